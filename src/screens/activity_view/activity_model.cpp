// ActivityModel: the refresh loop, the confirmation and the actions.
#include "screens/activity_view/activity_model.h"

#include <algorithm>
#include <cmath>

#include <QTimer>

#include "components/ui/builders.h"
#include "components/ui/jobs.h"
#include "db/open.h"
#include "host/host.h"

namespace tavoln::ui {

// Negative, NaN and infinite values fail the first test along with a missing one and give the
// dash, so the casts below only see finite numbers from zero up. The unit is chosen by size:
// tenths of a second under a minute, then minutes with seconds, then hours with minutes.
std::string duration_text(std::optional<double> seconds) {
  if (!seconds || !(*seconds >= 0) || std::isinf(*seconds)) return "—";
  const double x = *seconds;
  if (x < 60) {
    // Rounding to whole tenths before splitting lets the carry reach the seconds: 4.97 becomes 50
    // tenths and prints "5,0 s".
    const auto tenths = static_cast<std::uint64_t>(std::llround(x * 10));
    return format_thousands(tenths / 10) + "," + std::to_string(tenths % 10) + " s";
  }
  // From a minute on the fraction is cut, not rounded: 125.9 gives 125, so "2 min 05 s"; 7380
  // gives "2 h 03 min".
  const auto whole = static_cast<std::uint64_t>(x);
  auto two = [](std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  if (x < 3600) return format_thousands(whole / 60) + " min " + two(whole % 60) + " s";
  return format_thousands(whole / 3600) + " h " + two(whole / 60 % 60) + " min";
}

// Read-only is settled once here from the connection's identity. The timer is only set up; nothing
// is read until start_loop().
ActivityModel::ActivityModel(const db::Connection& connection, QObject* parent)
    : QObject(parent),
      connection_(connection),
      read_only_(db::target_read_only(db::connection_identity(connection))),
      refresh_timer_(new QTimer(this)) {
  refresh_timer_->setInterval(kActivityRefreshMs);
  connect(refresh_timer_, &QTimer::timeout, this, &ActivityModel::tick);
}

bool ActivityModel::is_armed(std::int64_t pid, db::SessionAction action) const {
  return armed_ && armed_->pid == pid && armed_->action == action;
}

// Counts the whole list, including sessions the "only active" switch hides. Twelve sessions with
// one active and two blocked give "12 sessões · 1 ativa · 2 bloqueadas"; the blocked part is left
// out at zero.
std::string ActivityModel::counts_text() const {
  std::uint64_t active = 0, blocked = 0;
  for (const auto& s : sessions_) {
    if (db::is_active_session_state(s.state)) ++active;
    if (!s.blocked_by.empty()) ++blocked;
  }
  std::string out = format_thousands(sessions_.size()) + " sessões · " + format_thousands(active) +
                    " ativa" + (active == 1 ? "" : "s");
  if (blocked > 0)
    out += " · " + format_thousands(blocked) + " bloqueada" + (blocked == 1 ? "" : "s");
  return out;
}

void ActivityModel::start_loop() {
  // A repeated call leaves the running timer alone, since starting it again would push back its
  // next tick.
  if (refresh_timer_->isActive()) return;
  refresh_timer_->start();
  tick();
}

void ActivityModel::tick() {
  // With automatic refresh off, ticks still read until a monitor connection is held, because
  // confirm_session_action() cannot send anything without one.
  if (auto_refresh_ || !monitor_) refresh();
}

void ActivityModel::refresh() {
  // A request made during a read is dropped, not queued; a later tick or click reads again.
  if (loading_) return;
  loading_ = true;
  ++loads_started_;
  emit changed();
  // The job works on copies of both connections, so the pool thread touches no member of the
  // model; the results are stored by the second callback.
  run_db_job(
      this, [c = connection_, m = monitor_] { return db::load_activity(c, m); },
      [this](db::ActivityLoad load) {
        loading_ = false;
        // Kept before the outcome is looked at, so a failed read can still supply the connection
        // that later reads and actions reuse.
        if (!monitor_) monitor_ = std::move(load.used);
        if (load.sessions) {
          replace_sessions(std::move(*load.sessions));
          return;
        }
        // The previous list stays on show beside the error; the next successful read clears it in
        // replace_sessions().
        error_ = load.sessions.error();
        emit changed();
      });
}

void ActivityModel::replace_sessions(std::vector<db::ActivitySession> sessions) {
  sessions_ = db::keep_listed_order(sessions_, std::move(sessions));
  error_.reset();
  // Must follow the new list, which it searches, and precede changed(), so no row is drawn with an
  // arm that no longer holds.
  drop_stale_arm();
  emit changed();
}

void ActivityModel::drop_stale_arm() {
  if (!armed_) return;
  const bool listed = std::ranges::any_of(sessions_, [&](const auto& s) {
    return s.pid == armed_->pid && s.started == armed_->started;
  });
  // Only the session it was armed for can be confirmed: one that left the list (or a new
  // session under its pid) takes the arm with it. A hidden or moved row keeps it, and the
  // button is drawn armed wherever the row is shown.
  if (!listed) armed_.reset();
}

void ActivityModel::toggle_auto_refresh() {
  auto_refresh_ = !auto_refresh_;
  emit changed();
}

void ActivityModel::toggle_only_active() {
  only_active_ = !only_active_;
  emit changed();
}

void ActivityModel::toggle_details(std::int64_t pid) {
  if (selected_ == pid) {
    selected_.reset();
  } else {
    selected_ = pid;
  }
  emit changed();
}

// The first click arms one action on one session and the second sends it. A click on another
// session or on the other action moves the arm there instead of sending.
void ActivityModel::confirm_session_action(std::int64_t pid, db::SessionAction action) {
  if (read_only_) return;
  if (is_armed(pid, action)) {
    // Disarmed before the job starts, so a third click arms again and does not send the signal
    // twice.
    armed_.reset();
    emit changed();
    if (!monitor_) return;
    run_db_job(
        this, [m = *monitor_, pid, action] { return db::signal_session(pid, m, action); },
        [this, pid, action](std::expected<void, std::string> r) {
          if (!r) {
            host().show_toast(ToastKind::Error, "Não foi possível: " + r.error());
          } else {
            const std::string id = std::to_string(pid);
            emit view_event(view_event::Toast{action == db::SessionAction::Cancel
                                                  ? "Consulta da sessão " + id + " cancelada"
                                                  : "Sessão " + id + " encerrada",
                                              ToastKind::Success});
          }
          // Reads again after a failure too, since the session may have ended by itself meanwhile.
          refresh();
        });
    return;
  }
  // The start time comes from the list on show; drop_stale_arm() compares it with each new list to
  // tell this session from a later one under the same pid.
  std::string started;
  for (const auto& s : sessions_)
    if (s.pid == pid) started = s.started;
  armed_ = ArmedAction{pid, std::move(started), action};
  emit changed();
}

void ActivityModel::open_session_query(const std::string& query) {
  emit view_event(view_event::OpenQuery{query});
}

}  // namespace tavoln::ui
