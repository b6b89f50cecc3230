// The activity monitor tab's state and operations: the session list read every 3 s on a
// connection of the monitor's own, shown or not (never two reads at once), the switches, the
// expanded row, and cancel or terminate after a second, confirming click. Owned by
// ActivityView; UI thread only, jobs on the database pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "db/activity/sessions.h"
#include "db/connection.h"
#include "tabs/tab_view.h"

class QTimer;

namespace tavoln::ui {

inline constexpr int kActivityRefreshMs = 3000;

// The button waiting for its confirming click, on the session it was armed for: a pid and
// its start time, so a new session that takes the pid is not armed.
struct ArmedAction {
  std::int64_t pid = 0;
  std::string started;
  db::SessionAction action = db::SessionAction::Cancel;
};

class ActivityModel : public QObject {
  Q_OBJECT
 public:
  explicit ActivityModel(const db::Connection& connection, QObject* parent = nullptr);

  const std::vector<db::ActivitySession>& sessions() const { return sessions_; }
  const std::optional<std::string>& error() const { return error_; }
  bool loading() const { return loading_; }
  bool auto_refresh() const { return auto_refresh_; }
  bool only_active() const { return only_active_; }
  std::optional<std::int64_t> selected() const { return selected_; }
  const std::optional<ArmedAction>& armed() const { return armed_; }
  bool is_armed(std::int64_t pid, db::SessionAction action) const;
  bool has_monitor_connection() const { return monitor_.has_value(); }
  // Actions are refused on a connection saved read-only.
  bool read_only() const { return read_only_; }
  // The counts text of the toolbar.
  std::string counts_text() const;

  void refresh();
  void toggle_auto_refresh();
  void toggle_only_active();
  void toggle_details(std::int64_t pid);
  void confirm_session_action(std::int64_t pid, db::SessionAction action);
  void open_session_query(const std::string& query);
  // Starts the 3 s loop, its first pass at once; it runs until the model goes, whether the
  // tab is shown or not.
  void start_loop();
  // One pass of the loop (the timer's tick).
  void tick();
  // A successful read's list: replaces the shown one, the sessions still listed kept in their
  // places and new ones after them, and drops an arm whose session left it or is another
  // session under the same pid (another start time). The arm moves with its session's row.
  void replace_sessions(std::vector<db::ActivitySession> sessions);

  // Tests: the loop's timer.
  QTimer* refresh_timer() const { return refresh_timer_; }
  int loads_started() const { return loads_started_; }

 signals:
  void changed();
  void view_event(const tavoln::ui::ViewEvent& event);

 private:
  void drop_stale_arm();

  db::Connection connection_;
  std::optional<db::Connection> monitor_;
  std::vector<db::ActivitySession> sessions_;
  std::optional<std::string> error_;
  bool loading_ = false;
  bool auto_refresh_ = true;
  bool only_active_ = true;
  bool read_only_ = false;
  std::optional<std::int64_t> selected_;
  std::optional<ArmedAction> armed_;
  QTimer* refresh_timer_;
  int loads_started_ = 0;
};

// "—", "4,2 s", "2 min 05 s", "2 h 03 min".
std::string duration_text(std::optional<double> seconds);

}  // namespace tavoln::ui
