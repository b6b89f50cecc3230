// The users tab of a MySQL or MariaDB connection: the account list on the left and, on the
// right, a message or the editor of one account (user, host, password with the generator,
// lock, the privilege boxes and presets, the server's grants and the pending statements).
// Owns a MysqlUsersModel and redraws from it on every changed(). UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QScrollArea>

#include "db/accounts.h"
#include "screens/mysql_users_view/mysql_users_model.h"
#include "tabs/tab_view.h"

class QBoxLayout;
class QLabel;
class QVBoxLayout;
class QStackedWidget;

namespace tavoln::ui {

class Button;
class TextField;
class ThemedLabel;
class CheckBox;

class MysqlUsersView : public TabView {
  Q_OBJECT
 public:
  explicit MysqlUsersView(const db::Connection& connection, QWidget* parent = nullptr);

  TabKind tab_kind() const override { return TabKind::MysqlUsers; }
  std::string tab_title() const override { return "Usuários"; }
  Icon tab_icon() const override { return Icon::Users; }
  bool tab_is_dirty() const override { return model_->has_unsaved_changes(); }
  std::optional<SessionTab> session_tab() const override { return UsersTab{}; }
  void focus_view() override;

  MysqlUsersModel& model() { return *model_; }

  // Tests look at these.
  QWidget* list_widget() const { return list_scroll_; }
  // The account rows, in list order.
  std::vector<QWidget*> account_rows() const;
  QWidget* form_widget() const { return form_scroll_; }
  ThemedLabel* message_label() const { return message_; }
  ThemedLabel* form_title() const { return title_; }
  ThemedLabel* password_label() const { return password_label_; }
  TextField* user_field() const { return user_; }
  TextField* host_field() const { return host_; }
  TextField* password_field() const { return password_; }
  CheckBox* locked_box() const { return locked_; }
  CheckBox* privilege_box(std::size_t i) const { return privileges_.at(i); }
  QWidget* grants_box() const { return grants_section_; }
  QWidget* statements_panel() const { return statements_; }
  QWidget* footer() const { return footer_; }
  Button* new_button() const { return new_; }
  Button* save_button() const { return save_; }
  Button* sql_button() const { return sql_; }
  Button* drop_button() const { return drop_; }
  QWidget* list_loading() const { return list_loading_; }
  QWidget* grants_loading() const { return grants_loading_; }

 signals:
  // The tab's unsaved mark changed: the workspace redraws the tab strip (the hook its query
  // tabs use for their text).
  void text_changed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fit_privileges_head();
  void refresh_view();
  void rebuild_list();
  // What follows the fields' texts: pending statements and the save button.
  void refresh_pending();
  QWidget* build_list_pane();
  QWidget* build_form();

  MysqlUsersModel* model_;
  bool shown_dirty_ = false;  // the unsaved mark the workspace was last told of
  std::uint64_t shown_generation_ = 0;
  std::vector<db::MysqlAccount> shown_accounts_;
  std::optional<std::size_t> shown_selected_;
  bool list_built_ = false;

  QScrollArea* list_scroll_ = nullptr;
  QWidget* list_content_ = nullptr;
  QWidget* list_loading_ = nullptr;
  Button* new_ = nullptr;
  QStackedWidget* right_ = nullptr;
  ThemedLabel* message_ = nullptr;
  QScrollArea* form_scroll_ = nullptr;
  ThemedLabel* title_ = nullptr;
  TextField* user_ = nullptr;
  TextField* host_ = nullptr;
  TextField* password_ = nullptr;
  ThemedLabel* password_label_ = nullptr;
  Button* generate_ = nullptr;
  CheckBox* locked_ = nullptr;
  ThemedLabel* privileges_title_ = nullptr;
  QBoxLayout* privileges_head_ = nullptr;
  QWidget* grants_loading_ = nullptr;
  std::array<CheckBox*, db::kMysqlPrivilegeCount> privileges_{};
  QWidget* grants_section_ = nullptr;
  QVBoxLayout* grants_lines_ = nullptr;
  QWidget* statements_ = nullptr;
  QVBoxLayout* statement_lines_ = nullptr;
  QWidget* footer_ = nullptr;
  Button* drop_ = nullptr;
  Button* sql_ = nullptr;
  Button* save_ = nullptr;
};

}  // namespace tavoln::ui
