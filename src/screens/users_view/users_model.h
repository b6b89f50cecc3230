// The PostgreSQL users tab's state and operations: the roles list, the role open in the
// editor (RoleForm) with its grants read in the background, new users and groups, save,
// drop with its confirmation, "Ver SQL" and the generated password. Owned by UsersView, which
// draws from it on changed() and forwards every input here. UI thread only; every read and
// batch runs on the database pool under the session's client lock.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "db/connection.h"
#include "db/roles.h"
#include "tabs/tab_view.h"

namespace tavoln::ui {

// Which row of the roles list the open form stands for.
struct RoleSelection {
  enum class Kind : std::uint8_t { Nothing, NewRole, Existing };
  Kind kind = Kind::Nothing;
  bool new_is_group = false;  // NewRole: which section shows the "Novo ..." row
  std::string name;           // Existing: the saved name (byte-for-byte match)
};

// The five attribute rows of the editor; Group is the inverted login flag.
enum class RoleAttribute : std::uint8_t { Group, Inherit, CreateDb, CreateRole, Superuser };

// The footer's status line and whether it is drawn muted (else in the secondary colour).
struct FooterStatus {
  std::string text;
  bool muted = true;
};

class UsersModel : public QObject {
  Q_OBJECT
 public:
  // `connection` is the tab's own copy (the PostgreSQL variant). Nothing is read until
  // reload_roles().
  explicit UsersModel(const db::Connection& connection, QObject* parent = nullptr);

  // State.
  const std::vector<db::RoleInfo>& roles() const { return roles_; }
  const std::optional<std::string>& load_error() const { return load_error_; }
  bool loading() const { return loading_; }
  bool saving() const { return saving_; }
  bool read_only() const { return read_only_; }
  const std::optional<db::RoleForm>& form() const { return form_; }
  std::uint8_t editor_tab() const { return editor_tab_; }  // 0 "Dados", 1 "Permissões"
  const std::string& grants_filter() const { return grants_filter_; }
  // The password field shows its text in clear (after a generated password).
  bool password_visible() const { return password_visible_; }
  const db::Connection& connection() const { return connection_; }

  // Derived on every call, never stored.
  RoleSelection selection() const;
  // role_save_statements of the open form (passwords masked); empty without a form.
  std::expected<db::StatementList, std::string> pending() const;
  bool nothing_to_save() const;
  // Unsaved work for the workspace: a form whose pending list is non-empty.
  bool tab_is_dirty() const;
  // Every role but the one being edited (by saved name), in list order.
  std::vector<std::string> candidates() const;
  FooterStatus footer_status() const;
  // "Salvar", "Criar usuário" or "Criar grupo".
  std::string save_label() const;
  bool data_dirty() const;
  bool grants_dirty() const;

  // Operations.
  void reload_roles();
  // Replaces the open form (edits are dropped) and starts the grants read.
  void open_role_form(const std::optional<db::RoleInfo>& role);
  void new_role(bool group);
  void discard_role();
  void save_role();
  void request_drop();  // shows the confirmation
  void cancel_drop();
  void toggle_drop_cascade();
  void drop_role();
  // Opens the pending statements in a query tab (passwords masked), or says nothing changed.
  void view_sql();
  // Fills the password field with a new password shown in clear and returns it for the
  // clipboard; none (and an error toast) when the random source failed.
  std::optional<std::string> generate_password();
  void select_editor_tab(std::uint8_t index);
  void set_grants_filter(std::string text);

  // The editor's inputs.
  void set_name_text(std::string text);
  void set_password_text(std::string text);
  void set_conn_limit_text(std::string text);
  void set_valid_until(std::optional<db::ExpiryDate> date);
  void set_attribute(RoleAttribute attribute, bool checked);
  bool attribute_checked(RoleAttribute attribute) const;
  void toggle_membership(const std::string& name);

  // The grants grid's edits of edited_grants; each does nothing (but redraws) when no form
  // is open or the grants are not read yet. Objects are found by schema and name.
  void toggle_connect();
  void toggle_schema_privilege(const std::string& schema, bool create);
  void toggle_object_privilege(const db::QualifiedName& object, db::TablePrivilege privilege);
  void set_objects_privilege(const std::vector<db::QualifiedName>& objects,
                             db::TablePrivilege privilege, bool on);
  // Any other change of edited_grants (the quick grants).
  void edit_grants(const std::function<void(db::RoleGrants&)>& change);

  // Tests: the batches sent so far, passwords masked.
  const std::vector<db::StatementList>& sent_batches() const { return sent_batches_; }
  // Tests: grants reads whose result came back (applied or dropped).
  int grants_reads_done() const { return grants_reads_done_; }

 signals:
  void changed();
  void view_event(const tavoln::ui::ViewEvent& event);

 private:
  // What a batch runs on the pool (the statements, or the verifier and then the statements).
  using BatchWork = std::function<std::expected<void, std::string>(const db::Connection&)>;
  // `shown`: the statements with the password masked (what the tests may look at).
  void run_role_statements(BatchWork work, db::StatementList shown,
                           std::optional<db::RoleInfo> show_after, std::string success,
                           std::string failure_prefix);
  void start_grants_read();

  db::Connection connection_;
  std::vector<db::RoleInfo> roles_;
  std::optional<std::string> load_error_;
  bool loading_ = false;
  std::uint64_t roles_seq_ = 0;          // roles reads started
  std::uint64_t applied_roles_seq_ = 0;  // the latest one applied
  bool saving_ = false;
  bool read_only_ = false;
  std::optional<db::RoleForm> form_;
  std::uint64_t next_stamp_ = 0;
  std::uint8_t editor_tab_ = 0;
  std::string grants_filter_;
  bool password_visible_ = false;
  std::vector<db::StatementList> sent_batches_;
  int grants_reads_done_ = 0;
};

}  // namespace tavoln::ui
