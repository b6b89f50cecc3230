/*
 * Turns the home screen's form commands into store changes, keyring plans and background jobs, and
 * applies their results back to the form. A command changes the store in memory, hands its keyring
 * work to one queue and saves the store; loads and untyped connects wait until that queue is
 * empty. Tests and connects are matched to their results by tickets, so a superseded result is
 * recognised when it arrives. A separate count of form edits decides whether a failed row connect
 * may still overwrite what the form shows.
 */
#include "screens/home/connection_form_model.h"

#include <algorithm>
#include <utility>

#include "components/ui/jobs.h"
#include "platform/background.h"
#include "screens/home/form_validation.h"
#include "store/identity.h"

namespace tavoln::ui {

ConnectionFormModel::ConnectionFormModel(ConnectionStore& store, QObject* parent)
    : QObject(parent), store_(store) {}

// Refreshes the placeholder before the signal, so that a view redrawing on `changed` reads the new
// one. It does not count as an edit: callers that change the form for the user raise `form_edits_`
// themselves.
void ConnectionFormModel::notify_form() {
  update_name_placeholder(form);
  emit changed();
}

void ConnectionFormModel::form_changed() {
  ++form_edits_;
  notify_form();
}

void ConnectionFormModel::choose_kind(FormKind kind) {
  ++form_edits_;
  choose_form_kind(form, kind);
  notify_form();
}

void ConnectionFormModel::new_connection() {
  ++form_edits_;
  clear_connection_form(form);
  notify_form();
}

// For example, while saved connection 7 is connecting, loading 7 again leaves the count alone, but
// loading 8 raises it, and a later failure of 7 then only shows a toast. A recent target matches
// only when the running connect has no saved id, even if a saved connection has the same target.
void ConnectionFormModel::loading(const DbTarget& target, std::optional<std::uint64_t> saved_id) {
  // The row being connected loads itself first (a double click's first click): not a move.
  const bool same =
      saved_id ? saved_id == connect_saved_id_
               : !connect_saved_id_ && last_connect && same_connection(*last_connect, target);
  if (!connecting || !same) ++form_edits_;
}

void ConnectionFormModel::save_store() {
  save_connection_store(store_);
  emit store_changed();
}

// Both adds a plan and keeps the queue moving; an empty plan only does the latter. With plans A
// and B, A starts and B waits; A's completion calls back with an empty plan, which starts B, and
// B's completion finds the queue empty and releases the waiting reads.
void ConnectionFormModel::run_secrets(SecretsPlan plan, bool moves_old) {
  if (!plan.empty()) queued_secrets_.push_back({std::move(plan), moves_old});
  if (secrets_running_) return;
  if (queued_secrets_.empty()) {
    // Moved out before running, because a read may call back into this model and add to
    // `waiting_reads_` during the loop.
    std::vector<std::function<void()>> reads = std::move(waiting_reads_);
    waiting_reads_.clear();
    for (auto& read : reads) read();
    return;
  }
  secrets_running_ = true;
  QueuedSecrets next = std::move(queued_secrets_.front());
  queued_secrets_.erase(queued_secrets_.begin());
  run_job(
      this, [plan = std::move(next.plan)] { return apply_secrets_plan(plan); },
      [this, moves_old = next.moves_old](std::expected<void, std::string> done) {
        // Cleared before the call to run_secrets below, which would otherwise return at its guard
        // and leave the queue stuck. A failed plan moves the queue on too, so later plans and
        // waiting reads still get their turn.
        secrets_running_ = false;
        // A move that failed is tried again by the next home screen, without a word: the
        // commands that need the keyring say so themselves.
        if (!done && !moves_old) emit toast(ToastKind::Error, done.error());
        if (done && moves_old) mark_secrets_moved();
        run_secrets({});
      });
}

void ConnectionFormModel::after_secrets(std::function<void()> read) {
  if (secrets_pending()) waiting_reads_.push_back(std::move(read));
  else read();
}

// The flag is an entry in the store's `collapsed` list, added at most once. The store is saved
// directly, without `store_changed`.
void ConnectionFormModel::mark_secrets_moved() {
  if (std::ranges::find(store_.collapsed, kSecretsMovedFlag) != store_.collapsed.end()) return;
  store_.collapsed.emplace_back(kSecretsMovedFlag);
  save_connection_store(store_);
}

// The flag is set only once the plan has succeeded, so a failed move leaves it unset and can be
// tried again.
void ConnectionFormModel::move_old_secrets() {
  SecretsPlan plan = move_key_secrets(store_);
  if (plan.empty()) return;
  run_secrets(std::move(plan), true);
}

void ConnectionFormModel::save_connection_click() {
  auto target = validate_connection_form(form);
  if (!target) {
    emit toast(ToastKind::Error, target.error());
    return;
  }
  SavedFromForm saved = save_connection_from_form(store_, form, *target);
  // Queued, not awaited: the success toast below can appear before the keyring write ends, and a
  // failure there brings its own error toast.
  run_secrets(std::move(saved.secrets));
  save_store();
  emit toast(ToastKind::Success, "Conexão \"" + saved.name + "\" salva");
  notify_form();
}

void ConnectionFormModel::test_connection_click() {
  if (testing || connecting) return;
  auto target = validate_connection_form(form);
  if (!target) {
    emit toast(ToastKind::Error, target.error());
    return;
  }
  testing = true;
  // The result is accepted only if this number is still current. If test 4 is cancelled, the
  // counter becomes 5 and 4's late result is ignored, even when test 6 is running by then.
  const std::uint64_t ticket = ++test_ticket_;
  emit changed();
  // The job holds copies of the passwords and the target, so typing during the test does not
  // change what is tested.
  run_db_job(
      this,
      [passwords = form_passwords(form), target = *target] {
        return test_connection_worker(passwords, target);
      },
      [this, ticket](std::expected<TestReport, std::string> result) {
        if (ticket != test_ticket_) return;  // cancelled
        testing = false;
        emit changed();
        emit toast(result ? ToastKind::Success : ToastKind::Error, test_result_text(result));
      });
}

void ConnectionFormModel::connect_click() {
  auto target = validate_connection_form(form);
  if (!target) {
    emit toast(ToastKind::Error, target.error());
    return;
  }
  connect_target(*target, false);
}

// Unlike start_connect, which replaces a running connect, this refuses to begin a second one.
void ConnectionFormModel::connect_target(const DbTarget& target, bool create) {
  if (connecting) return;  // dropped before anything is saved
  ConnectFromForm prepared = connect_from_form(store_, form, target, create);
  run_secrets(std::move(prepared.secrets));
  if (prepared.saved) save_store();
  emit changed();
  start_connect(prepared.request);
  // Must follow start_connect, which empties `on_connect_` for the new attempt; set earlier, the
  // passwords to keep would be lost.
  on_connect_ = std::move(prepared.on_success);
}

namespace {

// A result nobody waits for any more: whatever it opened closes off the UI thread.
void close_late_result(ConnectOutcome outcome) {
  if (!outcome.result) return;
  auto late = std::make_shared<db::OpenedConnection>(std::move(*outcome.result));
  platform::spawn_database_job([late]() mutable { late.reset(); });
}

}  // namespace

void ConnectionFormModel::start_connect(const ConnectRequest& request) {
  // A connect still running is replaced: its result is closed when it comes.
  connecting = true;
  on_connect_ = {};
  last_connect = request.target;
  // Remembers the edit count at the start, to be compared when the result comes.
  connect_edits_ = form_edits_;
  connect_saved_id_ = request.saved_id;
  const std::uint64_t ticket = ++connect_ticket_;
  emit changed();
  auto open = [this, request, ticket] {
    if (ticket != connect_ticket_) return;  // cancelled or replaced while it waited
    run_db_job(
        this, [request] { return open_connection_worker(request); },
        [this, request, ticket](ConnectOutcome outcome) {
          if (ticket != connect_ticket_) {
            close_late_result(std::move(outcome));
            return;
          }
          apply_connect_result(request, std::move(outcome));
        });
  };
  // Stored secrets are read only after the keyring writes queued before this connect.
  if (request.typed) open();
  else after_secrets(std::move(open));
}

// Nothing interrupts the running job: moving both tickets on is what makes its result unwanted.
// The secrets held for a successful connect are dropped, so a cancelled one stores none of them.
void ConnectionFormModel::cancel_click() {
  if (!testing && !connecting) return;
  ++test_ticket_;
  ++connect_ticket_;
  testing = false;
  connecting = false;
  on_connect_ = {};
  emit changed();
}

void ConnectionFormModel::apply_connect_result(const ConnectRequest& request,
                                               ConnectOutcome outcome) {
  connecting = false;
  // Taken out before the outcome is looked at, so a failure discards the plan and a success queues
  // it exactly once.
  SecretsPlan kept = std::exchange(on_connect_, {});
  if (outcome.result) {
    run_secrets(std::move(kept));
    run_secrets(record_connection_use(store_, request.target, request.saved_id, now_seconds()));
    save_store();
    emit changed();
    emit connection_opened(std::make_shared<db::OpenedConnection>(std::move(*outcome.result)),
                           request.saved_id);
    return;
  }
  // A row's connect that failed is put in the form to be corrected; a form's stays as typed.
  // A form the user has moved on from (another row, some typing) is left as it is: the
  // failure is told, the form is theirs.
  if (!request.typed && form_edits_ != connect_edits_) {
    emit toast(ToastKind::Error,
               outcome.password_missing ? std::string(kPasswordWanted) : outcome.result.error());
    emit changed();
    return;
  }
  // A failed SQLite row is not loaded into the form; only the error is shown.
  if (!request.typed && !std::holds_alternative<db::SqliteTarget>(request.target)) {
    load_failed_connect_into_form(form, store_, request, outcome.stored);
  }
  if (outcome.password_missing) {
    emit toast(ToastKind::Error, std::string(kPasswordWanted));
    notify_form();
    // Typing meanwhile keeps the focus where the user types.
    if (form_edits_ == connect_edits_) emit password_wanted();
    return;
  }
  emit toast(ToastKind::Error, outcome.result.error());
  notify_form();
}

void ConnectionFormModel::duplicate_click(std::uint64_t saved_id) {
  auto copy = duplicate_saved_connection(store_, saved_id);
  if (!copy) return;
  run_secrets(duplicate_secrets(saved_id, copy->id));
  save_store();
  // The form shows the copy but reads the secrets under the original's id, so the passwords appear
  // even if writing the copy's keyring entries failed.
  load_saved_with(*copy, saved_id);
  emit toast(ToastKind::Success, "Conexão duplicada como \"" + copy->name + "\"");
}

void ConnectionFormModel::load_saved(const SavedConnection& saved) {
  load_saved_with(saved, saved.id);
}

void ConnectionFormModel::load_saved_with(const SavedConnection& saved, std::uint64_t secrets_of) {
  loading(saved.target, saved.id);
  // `saved` is captured by value because the reads finish later, when the store entry it came from
  // may have changed or gone.
  after_secrets([this, saved, secrets_of] {
    run_job(
        this, [target = saved.target, secrets_of] { return load_form_secrets(target, secrets_of); },
        [this, saved](const StoredSecrets& secrets) {
          load_saved_into_form(form, saved, secrets,
                               passwords_kept(store_, saved.id, secrets.password.has_value()));
          notify_form();
          emit form_loaded();
        });
  });
}

void ConnectionFormModel::load_recent(const DbTarget& target,
                                      const std::optional<std::string>& password) {
  loading(target, std::nullopt);
  after_secrets([this, target, password] {
    run_job(
        this, [target] { return load_form_secrets(target, std::nullopt); },
        [this, target, password](const StoredSecrets& secrets) {
          load_recent_into_form(form, target, secrets);
          // Has to come after the load, which fills the password from the stored secrets.
          if (password) form.password_input = *password;
          notify_form();
          emit form_loaded();
        });
  });
}

// The keyring removal joins the queue behind earlier writes, so a save made just before cannot put
// the secret back afterwards.
void ConnectionFormModel::remove_saved(std::uint64_t id) {
  run_secrets(remove_saved_connection(store_, id));
  save_store();
}

void ConnectionFormModel::remove_recent(const RecentConnection& entry) {
  run_secrets(remove_recent_connection(store_, entry));
  save_store();
}

}  // namespace tavoln::ui
