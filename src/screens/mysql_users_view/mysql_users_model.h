// The MySQL and MariaDB users tab's state and operations: the account list, the one account
// open in the editor with its fields, presets and generated password, the save and the
// two-press drop, each run on the database pool on a copy of the tab's connection, and the
// unsaved-work rule. Owned by MysqlUsersView; UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "db/accounts.h"
#include "db/connection.h"
#include "tabs/tab_view.h"

namespace tavoln::ui {

class MysqlUsersModel : public QObject {
  Q_OBJECT
 public:
  // A connection of another engine lists nothing and shows the error. Starts the first read.
  explicit MysqlUsersModel(const db::Connection& connection, QObject* parent = nullptr);

  const std::string& database() const { return database_; }
  bool read_only() const { return read_only_; }
  const std::vector<db::MysqlAccount>& accounts() const { return accounts_; }
  const std::optional<std::string>& load_error() const { return load_error_; }
  bool loading() const { return loading_; }
  bool backslash_escapes() const { return backslash_escapes_; }
  const std::optional<db::MysqlUserForm>& form() const { return form_; }
  const db::MysqlFormTexts& texts() const { return texts_; }
  bool saving() const { return saving_; }
  bool show_sql() const { return show_sql_; }
  bool confirm_drop() const { return confirm_drop_; }
  // "Senha" for a new account, "Deixe vazio para não mudar" for a listed one.
  const std::string& password_placeholder() const { return password_placeholder_; }
  // Bumped whenever the model replaces the fields' texts (the view then shows them).
  std::uint64_t fields_generation() const { return fields_generation_; }

  // The row of `accounts` matching the open form's saved account; none otherwise.
  std::optional<std::size_t> selected_index() const;
  // The statements a save would run, for the server; empty when there are none.
  std::vector<std::string> pending_statements() const;
  // The same with the password masked, for the screen.
  std::vector<std::string> shown_statements() const;
  // What the workspace asks before closing the tab.
  bool has_unsaved_changes() const;

  void load_accounts(std::optional<db::MysqlAccount> reselect = std::nullopt);
  void select_account(std::optional<db::MysqlAccount> account);
  void new_user() { select_account(std::nullopt); }
  void toggle_sql();
  void apply_preset(db::MysqlPreset preset);
  // Fills the password field with a strong one and copies it as a secret.
  void generate_password();
  void toggle_locked();
  void toggle_privilege(std::size_t index);
  // The view's fields, as the user edits them.
  void set_user_text(std::string text);
  void set_host_text(std::string text);
  void set_password_text(std::string text);
  void save();
  void drop_click();

 signals:
  void changed();
  void view_event(const tavoln::ui::ViewEvent& event);

 private:
  void replace_texts(db::MysqlFormTexts texts);
  void toast_success(std::string text);

  db::Connection connection_;
  std::string database_;
  bool read_only_ = false;
  std::vector<db::MysqlAccount> accounts_;
  std::optional<std::string> load_error_;
  bool loading_ = false;
  bool backslash_escapes_ = true;
  std::optional<db::MysqlUserForm> form_;
  db::MysqlFormTexts texts_;
  std::string password_placeholder_ = "Senha";
  std::uint64_t fields_generation_ = 0;
  std::uint64_t selection_ = 0;  // a grants read for an older selection is dropped
  bool saving_ = false;
  bool show_sql_ = false;
  bool confirm_drop_ = false;
};

}  // namespace tavoln::ui
