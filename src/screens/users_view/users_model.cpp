// UsersModel: the roles list, the open form and its grants, save, drop and the editor's
// derived texts.
#include "screens/users_view/users_model.h"

#include <algorithm>
#include <utility>

#include "components/ui/jobs.h"
#include "db/base/password_generator.h"
#include "db/open.h"
#include "host/host.h"

namespace tavoln::ui {
namespace {}  // namespace

// Holds the state behind the users tab: the roles last read, at most one open form, and the flags
// of the running work. Edits change only the form; pending() derives the SQL from it, and the
// footer, the save label and the dirty flags are computed on demand rather than stored. Reads and
// writes run through run_db_job on a copy of the connection, and their callbacks check a sequence
// number or the form's stamp before touching state, because another read or form may have taken
// over. State changes are announced with changed(), from which views redraw.
UsersModel::UsersModel(const db::Connection& connection, QObject* parent)
    : QObject(parent),
      connection_(connection),
      read_only_(db::target_read_only(db::connection_identity(connection))) {}

// An existing role is identified by its saved name, so typing a new name does not lose the
// selected row. For an unsaved role the kind follows can_login, so ticking the group attribute
// moves its row to the other section.
RoleSelection UsersModel::selection() const {
  RoleSelection s;
  if (!form_) return s;
  if (!form_->saved_role) {
    s.kind = RoleSelection::Kind::NewRole;
    s.new_is_group = !form_->role.can_login;
    return s;
  }
  s.kind = RoleSelection::Kind::Existing;
  s.name = form_->saved_role->name;
  return s;
}

// No form gives an empty list, not an error; an error means the form cannot be turned into
// statements.
std::expected<db::StatementList, std::string> UsersModel::pending() const {
  if (!form_) return db::StatementList{};
  return db::role_save_statements(*form_);
}

// An error also counts as nothing to save, since there are no statements to run.
bool UsersModel::nothing_to_save() const {
  auto p = pending();
  return !p || p->empty();
}

bool UsersModel::tab_is_dirty() const { return form_ && !nothing_to_save(); }

// Leaves out the open role itself, so it is not offered as its own group. The saved name is
// compared, as the list still holds that one during a rename; a new role gets the full list.
std::vector<std::string> UsersModel::candidates() const {
  std::vector<std::string> out;
  for (const db::RoleInfo& r : roles_)
    if (!form_ || !form_->saved_role || r.name != form_->saved_role->name) out.push_back(r.name);
  return out;
}

// The order matters: a form error is shown even on a read-only connection, and read-only comes
// before the count. The flag is false only when there are statements to run: one gives "1 comando
// a executar", two give "2 comandos a executar".
FooterStatus UsersModel::footer_status() const {
  auto p = pending();
  if (!p) return {p.error(), true};
  if (read_only_) return {"Conexão em modo somente leitura: nada pode ser gravado.", true};
  if (p->empty()) return {"Nenhuma alteração", true};
  const std::size_t n = p->size();
  return {std::to_string(n) + " comando" + (n == 1 ? "" : "s") + " a executar", false};
}

std::string UsersModel::save_label() const {
  if (form_ && form_->saved_role) return "Salvar";
  return form_ && !form_->role.can_login ? "Criar grupo" : "Criar usuário";
}

bool UsersModel::data_dirty() const { return form_ && db::role_data_dirty(*form_); }

bool UsersModel::grants_dirty() const { return form_ && db::role_grants_dirty(*form_); }

void UsersModel::reload_roles() {
  loading_ = true;
  // Numbers this read, so that overlapping reads can be told apart when they finish.
  const std::uint64_t seq = ++roles_seq_;
  emit changed();
  run_db_job(
      this, [c = connection_] { return db::load_roles(c); },
      [this, seq](std::expected<std::vector<db::RoleInfo>, std::string> r) {
        // A read started later has the last word, whichever finishes first.
        if (seq < applied_roles_seq_) return;
        // With reads 1 and 2 running, if 2 ends first, applied becomes 2 and the late 1 is dropped
        // above. If 1 ends first, its roles are shown but loading_ stays on until 2 arrives.
        applied_roles_seq_ = seq;
        if (seq == roles_seq_) loading_ = false;
        if (r) {
          roles_ = std::move(*r);
          load_error_.reset();
        } else {
          // The roles from the last good read stay in place when a read fails.
          load_error_ = r.error();
        }
        emit changed();
      });
}

// Replaces the form, dropping its unsaved edits. The new stamp must be set before
// start_grants_read copies it, so that results meant for the previous form are recognised and
// ignored.
void UsersModel::open_role_form(const std::optional<db::RoleInfo>& role) {
  form_ = db::make_role_form(role);
  form_->stamp = ++next_stamp_;
  password_visible_ = false;
  start_grants_read();
  emit changed();
}

// Reads the grants for the saved name, or for an empty name when the role is new. The stamp tells
// whether the same form is still open, the name whether that form was saved as another role while
// the read ran.
void UsersModel::start_grants_read() {
  if (!form_) return;
  const std::uint64_t stamp = form_->stamp;
  const std::string name = form_->saved_role ? form_->saved_role->name : std::string();
  run_db_job(
      this, [c = connection_, name] { return db::load_role_grants(c, name); },
      [this, stamp, name](std::expected<db::RoleGrants, std::string> r) {
        // Counted before the checks, so ignored and failed reads are included.
        ++grants_reads_done_;
        if (!form_ || form_->stamp != stamp) return;  // another form is open now
        const std::string current = form_->saved_role ? form_->saved_role->name : std::string();
        if (name != current) {
          // The role was saved under another name meanwhile: these are another role's grants.
          if (!form_->grants) start_grants_read();
          return;
        }
        if (r) {
          // Two copies: grants stays as the baseline that was read, edited_grants takes the user's
          // changes.
          form_->grants = *r;
          form_->edited_grants = std::move(*r);
          form_->grants_error.reset();
        } else {
          form_->grants_error = r.error();
        }
        emit changed();
      });
}

// can_login is set after open_role_form because that call replaces the whole form; the second
// changed() shows the right kind.
void UsersModel::new_role(bool group) {
  open_role_form(std::nullopt);
  form_->role.can_login = !group;
  emit changed();
}

// A saved role is opened again from a copy, since the form that holds it is being replaced. A new
// role goes back to a blank form but keeps its kind, so a discarded group remains a group.
void UsersModel::discard_role() {
  if (!form_) return;
  if (form_->saved_role) {
    open_role_form(db::RoleInfo(*form_->saved_role));
    return;
  }
  const bool can_login = form_->role.can_login;
  open_role_form(std::nullopt);
  form_->role.can_login = can_login;
  emit changed();
}

// The statements for the record and the plan that is executed both come from the form as it is
// now, so later typing does not alter what is sent. desired is copied out before the plan moves
// into the job.
void UsersModel::save_role() {
  if (saving_ || read_only_ || !form_) return;
  auto shown = db::role_save_statements(*form_);
  if (!shown || shown->empty()) return;
  auto plan = db::role_save_plan(*form_);
  if (!plan) return;
  db::RoleInfo desired = plan->desired;
  auto work = [plan = std::move(*plan)](const db::Connection& c) { return db::save_role(c, plan); };
  run_role_statements(std::move(work), std::move(*shown), std::move(desired), "Usuário salvo",
                      "Não foi possível salvar: ");
}

// Sends nothing; it only marks the form, and drop_role does the work.
void UsersModel::request_drop() {
  if (!form_ || read_only_) return;
  form_->confirm_drop = true;
  emit changed();
}

void UsersModel::cancel_drop() {
  if (form_) form_->confirm_drop = false;
  emit changed();
}

void UsersModel::toggle_drop_cascade() {
  if (form_) form_->drop_cascade = !form_->drop_cascade;
  emit changed();
}

// An unsaved role exists only in the form, so closing the form is enough. Otherwise the name and
// the cascade choice are copied first, because the form is gone before the job starts.
void UsersModel::drop_role() {
  if (!form_ || saving_ || read_only_) return;
  if (!form_->saved_role) {
    form_.reset();
    emit changed();
    return;
  }
  const std::string name = form_->saved_role->name;
  const bool cascade = form_->drop_cascade;
  db::StatementList statements = db::role_drop_statements(name, cascade);
  form_.reset();
  auto work = [name, cascade](const db::Connection& c) { return db::drop_role(c, name, cascade); };
  run_role_statements(std::move(work), std::move(statements), std::nullopt, "Usuário excluído",
                      "Não foi possível excluir: ");
}

// The shared path for saving and dropping. saving_ stays on until the callback, which keeps
// save_role and drop_role from starting a second batch. show_after is the role the form should
// hold on success; a drop passes none.
void UsersModel::run_role_statements(BatchWork work, db::StatementList shown,
                                     std::optional<db::RoleInfo> show_after, std::string success,
                                     std::string failure_prefix) {
  saving_ = true;
  sent_batches_.push_back(std::move(shown));
  const std::uint64_t stamp = form_ ? form_->stamp : 0;
  emit changed();
  run_db_job(
      this, [c = connection_, work = std::move(work)] { return work(c); },
      [this, stamp, show_after = std::move(show_after), success = std::move(success),
       failure_prefix = std::move(failure_prefix)](std::expected<void, std::string> r) {
        saving_ = false;
        if (!r) {
          host().show_toast(ToastKind::Error, failure_prefix + r.error());
          emit changed();
          return;
        }
        emit view_event(view_event::Toast{success, ToastKind::Success});
        // The form is updated only if it is the one that was saved; if the user opened another
        // role meanwhile, only the list is reloaded.
        if (form_ && show_after && form_->stamp == stamp) {
          form_->saved_role = *show_after;
          form_->role = *show_after;
          // What was sent becomes the new baseline. Both copies take the new role name, as a save
          // may have renamed or created the role.
          form_->grants = form_->edited_grants;
          if (form_->grants) form_->grants->role = show_after->name;
          if (form_->edited_grants) form_->edited_grants->role = show_after->name;
          form_->password_text.clear();
        }
        // Also emits changed(), so the success path needs no emit of its own.
        reload_roles();
      });
}

// With a form error no tab is opened; footer_status already gives that message.
void UsersModel::view_sql() {
  if (!form_) return;
  auto p = pending();
  if (!p) return;
  if (p->empty()) {
    emit view_event(view_event::Toast{"Nada foi alterado", ToastKind::Success});
    return;
  }
  emit view_event(view_event::OpenQuery{db::join_for_query_tab(*p)});
}

// Returns the password so that the caller can use it, or nothing when there is no form, the
// connection is read-only or the generator failed. password_visible_ stays on until another form
// is opened.
std::optional<std::string> UsersModel::generate_password() {
  if (!form_ || read_only_) return std::nullopt;
  auto password = db::generate_password();
  if (!password) {
    host().show_toast(ToastKind::Error, "Não foi possível gerar a senha: " + password.error());
    return std::nullopt;
  }
  form_->password_text = *password;
  password_visible_ = true;
  emit view_event(
      view_event::Toast{"Senha gerada e copiada para a área de transferência", ToastKind::Success});
  emit changed();
  return *password;
}

// The tab index and the grants filter belong to the model, not to the form, so they survive a
// change of role.
void UsersModel::select_editor_tab(std::uint8_t index) {
  editor_tab_ = index;
  emit changed();
}

void UsersModel::set_grants_filter(std::string text) {
  grants_filter_ = std::move(text);
  emit changed();
}

void UsersModel::set_name_text(std::string text) {
  if (!form_) return;
  form_->name_text = std::move(text);
  emit changed();
}

void UsersModel::set_password_text(std::string text) {
  if (!form_) return;
  form_->password_text = std::move(text);
  emit changed();
}

void UsersModel::set_conn_limit_text(std::string text) {
  if (!form_) return;
  form_->conn_limit_text = std::move(text);
  emit changed();
}

void UsersModel::set_valid_until(std::optional<db::ExpiryDate> date) {
  if (!form_) return;
  form_->valid_until = date;
  emit changed();
}

// Group is the inverse of can_login, and set_attribute has to invert it the same way: ticking
// Group stores can_login = false.
bool UsersModel::attribute_checked(RoleAttribute attribute) const {
  if (!form_) return false;
  const db::RoleInfo& r = form_->role;
  switch (attribute) {
    case RoleAttribute::Group: return !r.can_login;
    case RoleAttribute::Inherit: return r.inherit;
    case RoleAttribute::CreateDb: return r.create_db;
    case RoleAttribute::CreateRole: return r.create_role;
    case RoleAttribute::Superuser: return r.superuser;
  }
  return false;
}

void UsersModel::set_attribute(RoleAttribute attribute, bool checked) {
  if (!form_ || read_only_) return;
  db::RoleInfo& r = form_->role;
  switch (attribute) {
    case RoleAttribute::Group: r.can_login = !checked; break;
    case RoleAttribute::Inherit: r.inherit = checked; break;
    case RoleAttribute::CreateDb: r.create_db = checked; break;
    case RoleAttribute::CreateRole: r.create_role = checked; break;
    case RoleAttribute::Superuser: r.superuser = checked; break;
  }
  emit changed();
}

// A name added again goes to the end: toggling a twice in [a, b] gives [b, a].
void UsersModel::toggle_membership(const std::string& name) {
  if (!form_ || read_only_) return;
  auto& list = form_->role.member_of;
  if (auto it = std::find(list.begin(), list.end(), name); it != list.end()) {
    list.erase(it);
  } else {
    list.push_back(name);
  }
  emit changed();
}

// The change runs only once the grants have been read and the connection allows writing. changed()
// is emitted regardless, so the view is redrawn from the model even when the click had no effect.
void UsersModel::edit_grants(const std::function<void(db::RoleGrants&)>& change) {
  if (form_ && form_->edited_grants && !read_only_) change(*form_->edited_grants);
  emit changed();
}

void UsersModel::toggle_connect() {
  edit_grants([](db::RoleGrants& g) { g.connect = !g.connect; });
}

// create picks between the schema's two flags. An unknown schema changes nothing.
void UsersModel::toggle_schema_privilege(const std::string& schema, bool create) {
  edit_grants([&](db::RoleGrants& g) {
    for (db::SchemaGrant& s : g.schemas)
      if (s.name == schema) {
        bool& flag = create ? s.create : s.usage;
        flag = !flag;
        return;
      }
  });
}

void UsersModel::toggle_object_privilege(const db::QualifiedName& object,
                                         db::TablePrivilege privilege) {
  edit_grants([&](db::RoleGrants& g) {
    for (db::ObjectGrant& o : g.objects)
      if (o.table == object) {
        o.privileges.set(privilege, !o.privileges.has(privilege));
        return;
      }
  });
}

// Sets rather than toggles, so a mixed selection ends up uniform: with the privilege on for one
// table and off for another, on = true leaves both on. Objects marked owner are skipped.
void UsersModel::set_objects_privilege(const std::vector<db::QualifiedName>& objects,
                                       db::TablePrivilege privilege, bool on) {
  edit_grants([&](db::RoleGrants& g) {
    for (db::ObjectGrant& o : g.objects)
      if (!o.owner && std::find(objects.begin(), objects.end(), o.table) != objects.end())
        o.privileges.set(privilege, on);
  });
}

}  // namespace tavoln::ui
