// The server pane's state, its fetch guard and the automatic refresh timer.
#include "screens/redis/server/server_model.h"

#include <utility>

#include <QTimer>

#include "components/ui/jobs.h"
#include "db/redis/server_info.h"
#include "db/redis_client.h"
#include "platform/try.h"

namespace tavoln::ui {

// Holds the pane's state and turns timer ticks, clicks and pane switches into one fetch at a time.
// refresh_server_info sets loading_ and runs fetch and parse as a database job; its outcome goes
// to apply_server_info, which clears loading_ and stores the report or the error. Both emit
// changed(), the view's cue to redraw. The timer runs only while shown_ and auto_refresh_ are both
// true.
ServerModel::ServerModel(std::shared_ptr<db::RedisClient> client, QObject* parent)
    : QObject(parent), client_(std::move(client)), timer_(new QTimer(this)) {
  timer_->setInterval(kServerRefreshPeriod);
  connect(timer_, &QTimer::timeout, this, &ServerModel::auto_refresh_check);
}

bool ServerModel::all_sections_collapsed() const {
  return ui::all_sections_collapsed(sections_, collapsed_);
}

std::vector<SummaryCard> ServerModel::summary_cards() const { return ui::summary_cards(sections_); }

void ServerModel::arm_timer() {
  // Hidden or switched off, the pane wakes nothing up.
  if (shown_ && auto_refresh_) {
    // start() on a running QTimer begins its interval again, so an active one is left to finish.
    if (!timer_->isActive()) timer_->start();
  } else {
    timer_->stop();
  }
}

void ServerModel::set_shown(bool shown) {
  // Compared before shown_ is overwritten, so a repeated true does not fetch again.
  const bool appeared = shown && !shown_;
  shown_ = shown;
  arm_timer();
  if (appeared) refresh_server_info();
}

void ServerModel::refresh_server_info() {
  if (loading_ || !client_) return;
  // Set before changed() goes out, so a slot that asks for a refresh returns at the guard above.
  loading_ = true;
  ++fetch_count_;
  emit changed();
  run_db_job(
      this,
      [client = client_]() -> std::expected<InfoSections, std::string> {
        TAVOLN_TRY(auto text, db::fetch_server_info_text(*client));
        return parse_info_sections(text);
      },
      [this](std::expected<InfoSections, std::string> outcome) {
        apply_server_info(std::move(outcome));
      });
}

void ServerModel::apply_server_info(std::expected<InfoSections, std::string> outcome) {
  // Cleared for failures as well; left set, it would block every later refresh.
  loading_ = false;
  if (outcome) {
    sections_ = std::move(*outcome);
    error_.reset();
  } else {
    error_ = std::move(outcome.error());
  }
  emit changed();
}

void ServerModel::toggle_section(std::string_view name) {
  if (auto it = collapsed_.find(name); it != collapsed_.end()) {
    collapsed_.erase(it);
  } else {
    collapsed_.emplace(name);
  }
  emit changed();
}

void ServerModel::toggle_all_sections() {
  collapsed_ = toggled_all_sections(sections_, collapsed_);
  emit changed();
}

void ServerModel::toggle_auto_refresh() {
  auto_refresh_ = !auto_refresh_;
  arm_timer();
  emit changed();
}

void ServerModel::set_refresh_period(std::chrono::milliseconds period) {
  timer_->setInterval(period);
}

void ServerModel::auto_refresh_check() {
  if (shown_ && auto_refresh_) refresh_server_info();
}

}  // namespace tavoln::ui
