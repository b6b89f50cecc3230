// The Redis screen a window shows for an open Redis connection: the key list pane at the left
// (header, database selector, filter, type chips, key list or folder tree, footer), the pane
// bar and the pane on the right (key table or open key, console, server), the status bar, and
// the key menu. A view over RedisScreenModel; the root view builds it. UI thread only.
//
// The children (value panel, console, server view, key dialogs) are made with the screen and wired
// to its model in redis_screen_children.cpp; what the screen asks of them leaves through model()'s
// signals (see redis_screen_model.h).
// Defined in redis_screen.cpp and redis_screen_children.cpp (the children and their wiring).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "host/root_screen.h"
#include "screens/redis/redis_screen_model.h"

class QStackedWidget;
class QLabel;

namespace tavoln::ui {

class Button;
class ConsoleView;
class ContextMenu;
class Dropdown;
class KeyListView;
class KeyTableHeader;
class KeyTableView;
class LoadingDots;
class PaneTab;
class RedisDialogModel;
class RedisDialogPresenter;
class RedisStatusBar;
class ServerView;
class ValueModel;
class TextField;
class ThemedLabel;
class TypeChip;

class RedisScreen : public RootScreen {
  Q_OBJECT
 public:
  static constexpr int kKeyPaneWidth = 300;

  RedisScreen(std::shared_ptr<db::RedisClient> client, std::optional<std::uint64_t> saved_id,
              QWidget* parent = nullptr);
  ~RedisScreen() override;

  UiScreen kind() const override { return UiScreen::Redis; }
  std::string title() const override { return model_->title(); }
  void open_quick_search() override { focus_key_filter(); }

  RedisScreenModel& model() { return *model_; }

  void focus_key_filter();

  // --- parts, for tests ---
  TextField* filter_field() const { return filter_; }
  Dropdown* db_selector() const { return db_select_; }
  KeyListView* key_list() const { return list_; }
  KeyTableView* key_table() const { return table_; }
  const std::vector<TypeChip*>& chips() const { return chips_; }
  const std::vector<PaneTab*>& pane_tabs() const { return tabs_; }
  RedisStatusBar* status_bar() const { return status_; }
  ContextMenu* key_menu() const { return menu_; }
  ConsoleView* console_view() const { return console_; }
  ServerView* server_view() const { return server_; }
  RedisDialogModel& dialogs() { return *dialogs_; }
  ValueModel& value() { return *value_; }
  QWidget* value_panel() const { return value_panel_; }
  QWidget* current_pane() const;
  QWidget* keys_page() const;
  Button* more_button() const { return more_; }
  QLabel* counter_label() const;
  QLabel* error_label() const;
  QLabel* empty_label() const;

 signals:
  // After every redraw (tests wait on it).
  void redrawn();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Enter, which a button leaves to its parent, presses the focused one.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* build_key_pane();
  QWidget* build_right_column();
  void register_actions();
  // The value panel, the console and server panes and the key dialogs, before the layout
  // places them (redis_screen_children.cpp).
  void attach_children();
  void open_ttl_dialog(const std::string& name, std::optional<std::int64_t> ttl_ms);
  void redraw();
  void sync_menu();
  void dismiss_menu_action();

  std::unique_ptr<RedisScreenModel> model_;
  // key pane
  ThemedLabel* name_ = nullptr;
  ThemedLabel* subtitle_ = nullptr;
  QWidget* name_box_ = nullptr;
  Button* new_key_ = nullptr;
  Button* refresh_ = nullptr;
  Button* close_ = nullptr;
  Dropdown* db_select_ = nullptr;
  Button* tree_ = nullptr;
  TextField* filter_ = nullptr;
  std::vector<TypeChip*> chips_;
  ThemedLabel* error_ = nullptr;
  ThemedLabel* empty_ = nullptr;
  KeyListView* list_ = nullptr;
  ThemedLabel* counter_ = nullptr;
  LoadingDots* loading_ = nullptr;
  Button* more_ = nullptr;
  // right column
  std::vector<PaneTab*> tabs_;
  QStackedWidget* panes_ = nullptr;
  QStackedWidget* keys_stack_ = nullptr;
  QWidget* table_page_ = nullptr;
  KeyTableHeader* table_header_ = nullptr;
  KeyTableView* table_ = nullptr;
  QWidget* table_empty_ = nullptr;
  ThemedLabel* table_empty_title_ = nullptr;
  ThemedLabel* table_empty_text_ = nullptr;
  QWidget* value_panel_ = nullptr;
  RedisStatusBar* status_ = nullptr;
  ConsoleView* console_ = nullptr;
  ServerView* server_ = nullptr;
  RedisDialogModel* dialogs_ = nullptr;
  RedisDialogPresenter* dialog_presenter_ = nullptr;
  ValueModel* value_ = nullptr;
  QPointer<ContextMenu> menu_;
  std::uint64_t menu_serial_shown_ = 0;
};

}  // namespace tavoln::ui
