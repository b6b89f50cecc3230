// The PostgreSQL users tab: the roles panel on the left, the editor of the open role (or a
// hint) on the right, and the drop confirmation over the window, which answers the confirm
// and cancel keys of the "ConfirmModal" context itself. Owns a UsersModel, redraws from it on
// every changed() and forwards input to it. Made by the shell's tab makers. UI thread only.
#pragma once

#include <optional>
#include <string>

#include <QPointer>

#include "screens/users_view/users_model.h"
#include "tabs/tab_view.h"

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tavoln::ui {

class Button;
class ModalFrame;
class RoleEditor;

class UsersView : public TabView {
  Q_OBJECT
 public:
  explicit UsersView(const db::Connection& connection, QWidget* parent = nullptr);
  ~UsersView() override;

  TabKind tab_kind() const override { return TabKind::Users; }
  std::string tab_title() const override { return "Usuários e permissões"; }
  Icon tab_icon() const override { return Icon::Users; }
  bool tab_is_dirty() const override { return model_->tab_is_dirty(); }
  std::optional<SessionTab> session_tab() const override { return UsersTab{}; }
  void focus_view() override;

  UsersModel& model() { return *model_; }
  RoleEditor* editor() const { return editor_; }
  QWidget* roles_panel() const { return roles_panel_; }
  QWidget* roles_list() const { return list_content_; }
  QWidget* empty_hint() const { return hint_; }
  // The drop confirmation's content while it shows, else null.
  QWidget* drop_confirmation() const;

 signals:
  // The tab's unsaved mark changed: the workspace redraws the tab strip (the hook its query
  // tabs use for their text).
  void text_changed();

 private:
  void redraw();
  void rebuild_list();
  void sync_drop_confirm();
  void cancel_drop();

  UsersModel* model_;
  QWidget* roles_panel_;
  Button* refresh_;
  QScrollArea* list_scroll_;
  QWidget* list_content_ = nullptr;
  QStackedLayout* right_;
  QWidget* hint_;
  RoleEditor* editor_;
  QPointer<ModalFrame> confirm_frame_;
  std::uint64_t confirm_stamp_ = 0;
  bool shown_dirty_ = false;  // the unsaved mark the workspace was last told of
};

}  // namespace tavoln::ui
