// HomeScreen: what a main window shows while no connection is open. The sidebar lists the
// saved connections by category, the Docker containers and the recent connections; the main
// area holds the engine cards or the connection form (form_view.h) over ConnectionFormModel.
// It also owns the row menu, the removal confirmation and the Docker scan loop, and emits the
// opened connection for the root view to show. Reads and changes the process-wide
// ConnectionStore and tells its observers. UI thread only.
// Defined in home_screen.cpp and home_screen_sidebar.cpp (the sidebar).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QPointer>

#include "db/open.h"
#include "host/root_screen.h"
#include "screens/home/connection_form_model.h"
#include "screens/home/docker_discovery.h"
#include "screens/home/home_lists.h"

class QScrollArea;
class QWindow;
class QTimer;
class QVBoxLayout;

namespace tavoln::ui {

class Button;
class ConnectionFormView;
class ContextMenu;
class ModalFrame;

// A vertical scroll area over the screen's own painted background.
QScrollArea* home_scroll_area(const QString& id, QWidget* content);

// What the row menu was opened on: a whole saved connection, or a recent entry (its target
// and the saved connection it was opened as).
using HomeMenuTarget = std::variant<SavedConnection, RecentConnection>;

class HomeScreen : public RootScreen {
  Q_OBJECT
 public:
  static constexpr int kSidebarWidth = 280;
  static constexpr auto kDockerTick = std::chrono::seconds(2);
  static constexpr auto kDockerRescan = std::chrono::seconds(15);

  explicit HomeScreen(ConnectionStore& store, QWidget* parent = nullptr);
  ~HomeScreen() override;

  UiScreen kind() const override { return UiScreen::Home; }

  ConnectionFormModel& model() { return model_; }
  ConnectionFormView* form_view() const { return form_view_; }
  QWidget* sidebar_list() const { return list_; }

  // Opens `request`, in place of a connect still running; closes the row menu.
  void start_connect(const ConnectRequest& request);
  // The target of the connect running now, or of the last one.
  const std::optional<DbTarget>& last_connect() const { return model_.last_connect; }

  void open_home_menu(QPoint window_pos, HomeMenuTarget target);
  void close_home_menu();
  ContextMenu* menu() const { return menu_; }
  const std::optional<HomeMenuTarget>& menu_target() const { return menu_target_; }

  void ask_remove_connection(std::uint64_t id);
  void cancel_remove_connection();
  void remove_saved_connection();
  ModalFrame* confirm_modal() const { return modal_; }
  std::optional<std::uint64_t> confirm_remove_id() const { return confirm_remove_id_; }

  // Docker section state.
  void docker_tick();
  void refresh_docker();
  void start_docker_container(const DockerContainer& container);
  void docker_row_click(const DockerContainer& container, int count);
  const std::optional<DockerScanResult>& docker_result() const { return docker_result_; }
  bool docker_scanning() const { return docker_scanning_; }
  const std::optional<std::string>& docker_starting() const { return docker_starting_; }

  // Rebuilds the sidebar at the next turn of the event loop (one rebuild however many asks).
  void schedule_sidebar();
  // Rebuilds it now (tests call it to look at the rows at once). Connection rows are built
  // when they first come near the visible part; until then a blank of the same height holds
  // their place.
  void rebuild_sidebar();
  // How many connection rows still wait for their first showing.
  std::size_t rows_not_built() const { return pending_rows_.size(); }

 signals:
  // The home screen's event: a connection was opened, from the saved connection `saved_id`
  // or from an unsaved one.
  void connection_opened(std::shared_ptr<tavoln::db::OpenedConnection> connection,
                         std::optional<std::uint64_t> saved_id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Shown again, or its window active again: the SQLite files are looked at anew (a file
  // deleted meanwhile is flagged without waiting for a change of the store).
  void showEvent(QShowEvent* event) override;

 private:
  // A row not built yet: its place in the list's layout and what builds it.
  struct PendingRow {
    int index = 0;
    std::function<QWidget*()> make;
  };
  // The sidebar control that had the keyboard focus before a rebuild: its id and its place
  // in the list's layout (for a control that is gone: the one now in its place).
  struct SidebarFocus {
    QString id;
    int index = -1;
  };

  void build_sidebar_frame(QWidget* sidebar);
  // `id` is the row's; the row the focus is kept on is built at once.
  void add_pending_row(QVBoxLayout* list, const QString& id, std::function<QWidget*()> make);
  // Parks the focus on the list while its widgets are replaced.
  std::optional<SidebarFocus> take_sidebar_focus();
  void restore_sidebar_focus(const SidebarFocus& kept);
  // Focuses the sidebar control `id` (a row's action through its row); false when none.
  bool focus_sidebar_control(const QString& id);
  // Tab goes through the list in its order, rows built late included.
  void order_sidebar_tabs();
  // Builds the waiting rows that lie within a quarter screen of the visible part.
  void build_shown_rows();
  QWidget* saved_row(const SavedConnection& saved);
  QWidget* recent_row(const RecentRow& row, const QString& id,
                      const std::optional<DbTarget>& form_target);
  void add_docker_section(QVBoxLayout* list);
  QWidget* more_button(const QString& row_id, HomeMenuTarget target);
  void toggle_section(const std::string& key);
  void store_changed();
  void sync_form();
  void check_files();
  bool file_missing(const std::string& path) const;
  void register_actions();

  ConnectionStore& store_;
  ConnectionFormModel model_;
  ConnectionFormView* form_view_ = nullptr;
  QScrollArea* main_ = nullptr;
  QScrollArea* list_scroll_ = nullptr;
  QWidget* list_ = nullptr;
  Button* new_connection_ = nullptr;
  Button* export_ = nullptr;
  bool sidebar_scheduled_ = false;
  std::vector<PendingRow> pending_rows_;  // in layout order
  // During a rebuild: the row that holds the focus, and its place in the list.
  QString keep_row_id_;
  int keep_row_index_ = -1;

  // The sidebar control the row menu was opened from by keys; it has the focus again when
  // the menu closes.
  QString menu_return_id_;
  // Where the focus was when the removal question opened.
  QPointer<QWidget> remove_return_;

  QPointer<ContextMenu> menu_;
  std::optional<HomeMenuTarget> menu_target_;
  std::optional<std::uint64_t> confirm_remove_id_;
  QPointer<ModalFrame> modal_;

  // SQLite files found missing by the last check, by path; checked off the UI thread.
  std::map<std::string, bool> missing_;
  bool checking_files_ = false;
  QPointer<QWindow> watched_window_;  // its activation looks at the files again
  bool recheck_files_ = false;

  std::optional<DockerScanResult> docker_result_;
  bool docker_scanning_ = false;
  std::optional<std::chrono::steady_clock::time_point> docker_last_scan_;
  std::optional<std::string> docker_starting_;
  QTimer* docker_timer_ = nullptr;
};

}  // namespace tavoln::ui
