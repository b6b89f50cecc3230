// The compare tab's state and operations: the mode, the source table, the target connection
// (this one or another saved SQL connection) and its table, the run and its outcome, and the
// report copied to the clipboard. Jobs run on the background pools on copies of the
// connections the model holds, never on the workspace's; a target result whose request has
// been overtaken is dropped. Owned by CompareView; UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "db/compare/run.h"
#include "db/connection.h"
#include "tabs/tab_view.h"

namespace tavoln::ui {

inline constexpr const char* kWholeDatabase = "(banco inteiro)";

struct CompareTargetOption {
  std::string label;
  std::optional<db::CompareTarget> target;  // none: "Esta conexão"
};

class CompareModel : public QObject {
  Q_OBJECT
 public:
  using ConnectJob = std::function<std::expected<db::ConnectedTarget, std::string>(
      const db::Connection&, const std::optional<db::CompareTarget>&)>;

  // Starts listing the source tables and connecting "Esta conexão" at once.
  CompareModel(const db::Connection& connection, std::optional<std::string> table,
               QObject* parent = nullptr);

  db::CompareMode mode() const { return mode_; }
  std::string source_label() const;
  // "(banco inteiro)" first, then the source's tables.
  std::vector<std::string> source_options() const;
  std::optional<std::size_t> source_selected() const { return source_selected_; }
  // The chosen source table; none for the whole database.
  std::optional<db::CompareTable> selected_source_table() const;
  const std::vector<CompareTargetOption>& targets() const { return targets_; }
  std::vector<std::string> target_options() const;
  std::size_t target_selected() const { return target_selected_; }
  std::vector<std::string> target_table_options() const;
  std::optional<std::size_t> target_table_selected() const { return target_table_selected_; }
  bool connecting() const { return connecting_; }
  bool running() const { return running_; }
  bool has_target_connection() const { return target_connection_.has_value(); }
  bool can_run() const { return !running_ && target_connection_.has_value(); }
  const std::optional<db::CompareOutcome>& outcome() const { return outcome_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::optional<std::string>& target_message() const { return target_message_; }
  std::uint64_t target_request() const { return target_request_; }

  void select_mode(db::CompareMode mode);
  void choose_source_table(std::optional<std::size_t> index);
  void choose_target(std::size_t index);
  void choose_target_table(std::optional<std::size_t> index);
  void start_run();
  // Puts the report on the clipboard and asks for the success toast; nothing without outcome.
  void copy_report();

  // Tests: what connects a target (connect_compare_target unless replaced).
  void set_connect_job(ConnectJob job) { connect_job_ = std::move(job); }

 signals:
  void changed();
  void view_event(const tavoln::ui::ViewEvent& event);

 private:
  void start_source_listing();
  void start_target_connect();
  void sync_target_table();
  void clear_results();

  db::Connection connection_;
  std::optional<std::string> opened_for_;
  db::CompareMode mode_ = db::CompareMode::Structure;
  std::vector<db::CompareTable> source_tables_;
  std::optional<std::size_t> source_selected_ = 0;
  std::vector<CompareTargetOption> targets_;
  std::size_t target_selected_ = 0;
  std::vector<db::CompareTable> target_tables_;
  std::vector<std::string> target_table_labels_;  // what the picker shows (kept after a failure)
  std::optional<std::size_t> target_table_selected_;
  std::optional<db::Connection> target_connection_;
  std::uint64_t target_request_ = 0;
  bool connecting_ = false;
  bool running_ = false;
  std::optional<db::CompareOutcome> outcome_;
  std::optional<std::string> message_;
  std::optional<std::string> target_message_;
  ConnectJob connect_job_;
};

// "{name} · {engine}" of a saved connection offered as target.
std::string compare_target_label(const std::string& name, const db::DbTarget& target);

}  // namespace tavoln::ui
