// MysqlUsersModel: list, select, edit, save and drop of MySQL accounts.
#include "screens/mysql_users_view/mysql_users_model.h"

#include <utility>

#include "components/ui/form_blocks.h"
#include "components/ui/jobs.h"
#include "db/base/password_generator.h"
#include "db/base/target.h"
#include "db/base/utf8.h"
#include "db/open.h"
#include "host/host.h"

namespace tavoln::ui {

namespace {

// Text for the toasts: user "ana" on host "%" gives "ana@%". Accounts are matched with
// same_account(), not by this string.
std::string key_of(const db::MysqlAccount& a) { return a.user + "@" + a.host; }

}  // namespace

MysqlUsersModel::MysqlUsersModel(const db::Connection& connection, QObject* parent)
    : QObject(parent),
      connection_(connection),
      database_(db::account_database(connection)),
      read_only_(db::target_read_only(db::connection_identity(connection))) {
  // This emits changed() while the object is still being constructed, before an owner can connect
  // to it. An owner must therefore draw its first state itself.
  load_accounts();
}

std::optional<std::size_t> MysqlUsersModel::selected_index() const {
  // A form for a new user has no saved account, and a listed one gets it when its grants arrive.
  // Until then no row counts as selected.
  if (!form_ || !form_->saved_account) return std::nullopt;
  const db::MysqlAccount& saved = form_->saved_account->account;
  for (std::size_t i = 0; i < accounts_.size(); ++i)
    if (accounts_[i].same_account(saved)) return i;
  return std::nullopt;
}

std::vector<std::string> MysqlUsersModel::pending_statements() const {
  auto plan = db::mysql_user_save_statements(form_, texts_, database_, backslash_escapes_);
  return plan ? std::move(plan->statements) : std::vector<std::string>{};
}

std::vector<std::string> MysqlUsersModel::shown_statements() const {
  auto plan = db::mysql_user_save_statements(form_, texts_, database_, backslash_escapes_,
                                             db::PasswordShown::Masked);
  return plan ? std::move(plan->statements) : std::vector<std::string>{};
}

bool MysqlUsersModel::has_unsaved_changes() const {
  if (!form_) return false;
  // A new form starts with the read and write preset already ticked. Without this check, opening
  // it and typing nothing would already count as unsaved work.
  if (!form_->saved_account && db::trim_unicode_whitespace(texts_.user).empty()) return false;
  return !pending_statements().empty();
}

// Reads the list in a job and, when `reselect` is given, opens the matching account afterwards,
// which reads its grants in a second job. Without `reselect` an open form is left as it is.
void MysqlUsersModel::load_accounts(std::optional<db::MysqlAccount> reselect) {
  loading_ = true;
  emit changed();
  run_db_job(
      this, [conn = connection_] { return db::list_accounts(conn); },
      [this,
       reselect = std::move(reselect)](std::expected<db::MysqlAccountList, std::string> listed) {
        loading_ = false;
        if (!listed) {
          // A failed read keeps the accounts of the last good one, so the list does not go blank;
          // load_error_ is cleared by the next success.
          load_error_ = listed.error();
        } else {
          accounts_ = std::move(listed->accounts);
          backslash_escapes_ = listed->backslash_escapes;
          load_error_.reset();
        }
        emit changed();
        if (!reselect) return;
        for (const db::MysqlAccount& a : accounts_)
          if (a.same_account(*reselect)) {
            select_account(a);
            return;
          }
      });
}

void MysqlUsersModel::replace_texts(db::MysqlFormTexts texts) {
  texts_ = std::move(texts);
  // The new number tells the view to write the texts into its fields. The set_*_text() methods
  // leave it alone, because there the text came from the field.
  ++fields_generation_;
}

void MysqlUsersModel::select_account(std::optional<db::MysqlAccount> account) {
  show_sql_ = false;
  confirm_drop_ = false;
  // Each selection gets its own number, which the job's reply carries back. If account A is opened
  // as 1 and B as 2 before A's grants arrive, A's reply finds 1 against 2 and is dropped.
  const std::uint64_t selection = ++selection_;
  replace_texts(account ? db::MysqlFormTexts{account->user, account->host, ""}
                        : db::MysqlFormTexts{"", "%", ""});
  password_placeholder_ = account ? "Deixe vazio para não mudar" : "Senha";
  form_ = db::MysqlUserForm{};
  form_->locked = account && account->locked;
  form_->loading = account.has_value();
  // A new user has nothing on the server to read, so the form is complete here. The raised
  // selection_ still discards the grants of an account opened just before.
  if (!account) {
    form_->privileges = db::mysql_preset_privileges(db::MysqlPreset::ReadWrite);
    emit changed();
    return;
  }
  run_db_job(
      this,
      [conn = connection_, a = *account, database = database_] {
        return db::read_account_grants(conn, a, database);
      },
      [this, selection, a = *account](std::expected<db::MysqlGrants, std::string> grants) {
        // A closed form, or one opened on another account since, takes nothing of it.
        if (!form_ || selection != selection_) return;
        form_->loading = false;
        if (!grants) {
          host().show_toast(ToastKind::Error,
                            "Não foi possível ler as permissões: " + grants.error());
        } else {
          // The privileges are copied out before the next line moves the whole of the grants into
          // saved_account; in the other order this would read a moved-from object.
          form_->privileges = grants->privileges;
          form_->saved_account = db::MysqlSavedAccount{a, std::move(*grants)};
        }
        emit changed();
      });
  // Shows the form at once, with its loading mark, while the grants are being read.
  emit changed();
}

void MysqlUsersModel::toggle_sql() {
  show_sql_ = !show_sql_;
  emit changed();
}

void MysqlUsersModel::apply_preset(db::MysqlPreset preset) {
  if (form_) form_->privileges = db::mysql_preset_privileges(preset);
  emit changed();
}

void MysqlUsersModel::generate_password() {
  if (!form_) return;
  auto password = db::generate_password();
  if (!password) {
    host().show_toast(ToastKind::Error, "Não foi possível gerar a senha: " + password.error());
    return;
  }
  // Starts from the current texts, so a user name and host typed so far survive when
  // replace_texts() swaps all three fields.
  db::MysqlFormTexts texts = texts_;
  texts.password = *password;
  replace_texts(std::move(texts));
  copy_secret_to_clipboard(QString::fromStdString(*password));
  toast_success("Senha gerada e copiada (ela só vale depois de Salvar)");
  emit changed();
}

void MysqlUsersModel::toggle_locked() {
  if (form_) form_->locked = !form_->locked;
  emit changed();
}

void MysqlUsersModel::toggle_privilege(std::size_t index) {
  // The form may be closed, or the index may lie beyond its privileges; then nothing is toggled.
  if (form_ && index < form_->privileges.size())
    form_->privileges[index] = !form_->privileges[index];
  emit changed();
}

// Typing does not redraw through changed(): the field shows its own text already. The view
// redraws what depends on the texts (pending statements, the save button) itself.
void MysqlUsersModel::set_user_text(std::string text) { texts_.user = std::move(text); }
void MysqlUsersModel::set_host_text(std::string text) { texts_.host = std::move(text); }
void MysqlUsersModel::set_password_text(std::string text) { texts_.password = std::move(text); }

void MysqlUsersModel::toast_success(std::string text) {
  emit view_event(view_event::Toast{std::move(text), ToastKind::Success});
}

void MysqlUsersModel::save() {
  if (read_only_) return;
  auto plan = db::mysql_user_save_statements(form_, texts_, database_, backslash_escapes_);
  if (!plan) return;
  // Checked before the statement count, so that a missing name is answered with a message instead
  // of a press that does nothing.
  if (plan->account.user.empty()) {
    host().show_toast(ToastKind::Error, "Dê um nome para o usuário");
    return;
  }
  // saving_ stays set until the job replies, so a second press meanwhile does not run the same
  // statements twice.
  if (plan->statements.empty() || saving_) return;
  saving_ = true;
  emit changed();
  // The job gets copies of the form and texts as they are now; what the user types while it runs
  // does not alter this save.
  run_db_job(
      this,
      [conn = connection_, form = *form_, texts = texts_, database = database_] {
        return db::save_account(conn, form, texts, database);
      },
      [this](db::MysqlSaveOutcome out) {
        saving_ = false;
        if (out.error) {
          host().show_toast(ToastKind::Error, "Não foi possível salvar: " + *out.error);
          // Part of it ran: the form no longer matches the server, so it is read again under
          // the name the account has there now (or closed when it does not exist).
          if (out.applied > 0) {
            if (!out.on_server) form_.reset();
            load_accounts(out.on_server);
            return;
          }
          emit changed();
          return;
        }
        toast_success("Usuário " + key_of(out.account) + " salvo");
        // Reading the list again and reselecting also reloads the grants and empties the password
        // field, so the form is compared with what the server now holds.
        load_accounts(out.account);
      });
}

void MysqlUsersModel::drop_click() {
  if (read_only_ || !form_ || !form_->saved_account) return;
  // The first press only arms the drop and relabels the button; the second runs it.
  // select_account() disarms it, so a confirmation begun on one account does not carry over to
  // another.
  if (!confirm_drop_) {
    confirm_drop_ = true;
    emit changed();
    return;
  }
  confirm_drop_ = false;
  // Copied because the reply needs the name for its toast, and form_ is reset before that toast is
  // built.
  const db::MysqlAccount account = form_->saved_account->account;
  emit changed();
  run_db_job(
      this, [conn = connection_, account] { return db::drop_account(conn, account); },
      [this, account](std::expected<void, std::string> dropped) {
        if (!dropped) {
          host().show_toast(ToastKind::Error, "Não foi possível excluir: " + dropped.error());
          emit changed();
          return;
        }
        form_.reset();
        toast_success("Usuário " + key_of(account) + " excluído");
        load_accounts();
      });
}

}  // namespace tavoln::ui
