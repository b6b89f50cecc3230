// The Redis server pane without widgets: the last INFO report and error, the collapsed
// sections, and the refreshes, manual and every 5 s while the pane is shown and automatic
// refresh is on, one fetch at a time. Built by ServerView; the fetch runs on the database
// pool, state changes on the UI thread only. It sends nothing to the screen: the screen
// only tells it when the server pane is shown or left (set_shown).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "screens/redis/server/server_info.h"

class QTimer;

namespace tavoln::db {
class RedisClient;
}

namespace tavoln::ui {

inline constexpr std::chrono::milliseconds kServerRefreshPeriod{5000};

class ServerModel : public QObject {
  Q_OBJECT

 public:
  // `client` is a copy of the screen's handle: INFO queues behind the key browser's commands.
  explicit ServerModel(std::shared_ptr<db::RedisClient> client, QObject* parent = nullptr);

  // --- state, read by the view ---
  // The last good report, in reply order (sections without items included).
  const InfoSections& sections() const { return sections_; }
  // The last failed fetch's text; cleared by the next good one.
  const std::optional<std::string>& error() const { return error_; }
  const SectionNames& collapsed_sections() const { return collapsed_; }
  bool section_collapsed(std::string_view name) const { return collapsed_.contains(name); }
  bool all_sections_collapsed() const;
  // Derived from the report at each call.
  std::vector<SummaryCard> summary_cards() const;
  bool loading() const { return loading_; }
  bool auto_refresh() const { return auto_refresh_; }
  bool shown() const { return shown_; }
  // Fetches started so far.
  std::uint64_t fetch_count() const { return fetch_count_; }
  // Runs only while the pane is shown and automatic refresh is on; its timeout is
  // auto_refresh_check.
  const QTimer& auto_timer() const { return *timer_; }

  // --- operations ---
  // The screen's pane switch: true when the server pane is now on screen; turning true
  // fetches at once.
  void set_shown(bool shown);
  // Starts a fetch unless one runs (a refresh asked for meanwhile is dropped, not queued).
  void refresh_server_info();
  // Applies a fetch's outcome: a good one replaces the report and clears the error, a
  // failed one keeps the report under its error text.
  void apply_server_info(std::expected<InfoSections, std::string> outcome);
  void toggle_section(std::string_view name);
  // Expands everything when all is collapsed, else collapses every section with items.
  void toggle_all_sections();
  // Flips automatic refresh; fetches nothing by itself.
  void toggle_auto_refresh();
  // One automatic check: fetches when shown and switched on.
  void auto_refresh_check();
  // The time between checks (kServerRefreshPeriod); tests shorten or lengthen it.
  void set_refresh_period(std::chrono::milliseconds period);

 signals:
  void changed();

 private:
  void arm_timer();

  std::shared_ptr<db::RedisClient> client_;
  QTimer* timer_;
  InfoSections sections_;
  std::optional<std::string> error_;
  SectionNames collapsed_;
  std::uint64_t fetch_count_ = 0;
  bool loading_ = false;
  bool auto_refresh_ = true;
  bool shown_ = false;
};

}  // namespace tavoln::ui
