// The ER diagram tab: the toolbar (title, counts, depth, "Só chaves", arrange, fit, zoom,
// reload) over the canvas, the context menu of a table, and the erd:: actions in the "ErdView"
// key context. Made by the workspace's tab maker; owns its ErdModel. UI thread only.
#pragma once

#include <optional>
#include <string>

#include <QPointer>

#include "db/connection.h"
#include "tabs/tab_view.h"

namespace tavoln::ui {

class Button;
class ContextMenu;
class ErdCanvas;
class ErdModel;
class ThemedLabel;
class CheckBox;

class ErdView : public TabView {
  Q_OBJECT
 public:
  ErdView(const db::Connection& connection, std::optional<std::string> focus,
          QWidget* parent = nullptr);

  TabKind tab_kind() const override { return TabKind::Erd; }
  std::string tab_title() const override;
  Icon tab_icon() const override { return Icon::Diagram; }
  std::optional<SessionTab> session_tab() const override;
  void focus_view() override;

  ErdModel& model() { return *model_; }
  ErdCanvas* canvas() const { return canvas_; }
  ContextMenu* open_menu() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void build_toolbar(QWidget* bar);
  void install_actions();
  void refresh();
  void sync_menu();

  ErdModel* model_;
  ErdCanvas* canvas_ = nullptr;
  ThemedLabel* subject_ = nullptr;
  ThemedLabel* counts_ = nullptr;
  QWidget* depth_group_ = nullptr;
  ThemedLabel* depth_ = nullptr;
  Button* depth_less_ = nullptr;
  Button* depth_more_ = nullptr;
  CheckBox* keys_only_ = nullptr;
  Button* arrange_ = nullptr;
  Button* fit_ = nullptr;
  Button* zoom_out_ = nullptr;
  Button* zoom_reset_ = nullptr;
  Button* zoom_in_ = nullptr;
  Button* reload_ = nullptr;
  QPointer<ContextMenu> menu_;
  std::optional<std::size_t> menu_table_;
};

}  // namespace tavoln::ui
