// The query tab's state without widgets: the run in progress and its staleness counter, the
// tab's own connection slot, the transaction it knows of, and the per-statement records of
// the last run. Each operation returns what the view must do (grids to fill, events to emit,
// a history item to record), so the rules are tested without a window. UI thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/base/results.h"
#include "db/connection.h"
#include "db/explain/plan.h"
#include "screens/query_view/run.h"
#include "store/history.h"
#include "tabs/tab_view.h"

namespace tavoln::ui {

enum class RunKind : std::uint8_t { Rows, Done, Error, Cancelled, Plan };

struct StatementRun {
  std::string sql;
  std::chrono::nanoseconds elapsed{0};
  RunKind outcome = RunKind::Done;
  bool more = false;
  bool re_runnable = false;
  bool more_failed = false;
  std::uint64_t rows_loaded = 0;
  // Rows: the rest of the result is open on the tab's session under this id (MySQL); the next
  // rows continue it. 0: more rows come by running the statement again.
  std::uint64_t kept_open = 0;
  std::size_t result_index = 0;  // Rows: which result grid holds the rows
  std::uint64_t rows_affected = 0;
  std::string message;
  std::shared_ptr<const db::QueryPlan> plan;
  bool transaction_lost = false;  // Error: no run, the open transaction ended with its session
  bool rolled_back = false;       // Done: no run, the user undid the transaction (ROLLBACK)
};

// One result set for the view's grid at `index`.
struct GridFill {
  std::size_t index = 0;
  std::vector<db::ResultColumn> columns;
  db::RowBatch rows;
  bool load_more = false;
  bool replace = true;  // a new result; false: rows appended to the loaded ones
};

struct Effects {
  std::vector<ViewEvent> events;
  std::vector<GridFill> fills;
  std::optional<std::size_t> grid_count;  // keep this many grids (drop the rest)
  std::optional<HistoryItem> history;
  bool reload_completion = false;
  // A finished run: the enum labels every grid it fills keeps (empty when not read).
  std::shared_ptr<const EnumLabels> enum_labels;
};

enum class SummaryTone : std::uint8_t { Success, Warning, Danger, Accent };
struct OutcomeSummary {
  SummaryTone tone = SummaryTone::Success;
  Icon icon = Icon::Check;
  std::string text;
};

struct LoadMoreRequest {
  std::size_t run = 0;
  std::string sql;
  std::uint64_t skip = 0;
  std::uint64_t limit = 0;
  std::optional<db::Connection> own;
  std::uint64_t kept_open = 0;  // the run's result still open on `own`
  std::uint64_t token = 0;
};

// How a background job got its connection.
enum class ConnectionOrigin : std::uint8_t { Slot, Opened, Shared };

inline constexpr const char* kTransactionLostSummary = "Transação desfeita pelo servidor";
inline constexpr const char* kRolledBack = "Transação desfeita (ROLLBACK)";

inline constexpr const char* kManualOnSharedRefused =
    "A transação manual precisa de uma conexão só desta aba, e esta aba está usando a conexão "
    "principal: continua o auto-commit";

class QueryTabState {
 public:
  explicit QueryTabState(db::Connection shared, bool manual_transaction = false);

  db::Connection connection;  // the workspace's shared connection
  db::DbKind dialect = db::DbKind::Sqlite;
  std::optional<db::Connection> own_connection;
  bool connection_fallback = false;
  bool opening_connection = false;
  std::uint64_t connection_generation = 0;
  bool stateful_session = false;
  std::chrono::steady_clock::time_point last_run_at = std::chrono::steady_clock::now();

  bool running = false;
  bool cancel_requested = false;
  std::uint64_t run_counter = 0;
  bool manual_transaction = false;
  db::TransactionState transaction_state = db::TransactionState::None;
  bool finishing_transaction = false;

  std::optional<std::vector<StatementRun>> statement_runs;
  std::size_t not_run_count = 0;
  std::size_t selected_run = 0;
  std::optional<std::chrono::nanoseconds> elapsed_last;
  std::optional<std::size_t> loading_more;
  std::uint64_t page_rows = 10000;

  // Whether a run command may start now (nothing in progress).
  bool can_start() const { return !running && !loading_more && !finishing_transaction; }
  // Marks the start of a run or EXPLAIN; its token ties later results to it.
  std::uint64_t begin_run();
  // A new run starts: the last run's results go now, not when the new ones arrive, so that
  // two results are never held at once. The grids to keep (none).
  Effects drop_results();
  bool is_current(std::uint64_t token) const { return token == run_counter; }

  // The tab's connection arrived (or the fallback to the shared one). When a cancel came
  // first, the run ends as cancelled and false is returned: nothing is to run.
  bool connection_opened(std::optional<db::Connection> opened, const std::string& sql,
                         Effects& effects);

  // The request for a run of `sql` on the slot's connection; marks a session-changing text.
  struct Prepared {
    RunRequest request;
    bool schema_changing = false;
  };
  Prepared prepare_run(std::string sql);

  // A finished run. `history_db`: the connection's key for the history.
  Effects apply_run(RunOutcome outcome, bool schema_changing, const std::string& history_db,
                    std::uint64_t now_unix);

  // A finished EXPLAIN.
  Effects apply_explain(std::string sql, std::expected<db::QueryPlan, std::string> plan,
                        std::chrono::nanoseconds elapsed, std::optional<db::Connection> used,
                        ConnectionOrigin origin);

  // Load-more: nothing when not allowed now.
  std::optional<LoadMoreRequest> begin_load_more(std::size_t run);
  Effects apply_more_rows(const LoadMoreRequest& request,
                          std::expected<db::QueryRows, std::string> rows,
                          std::optional<db::Connection> used, ConnectionOrigin origin);

  // The connection a cancel goes to, when one should be sent.
  std::optional<db::Connection> cancel();

  // COMMIT / ROLLBACK: the connection to run it on, or nothing when it may not start.
  std::optional<db::Connection> begin_finish_transaction();
  // `result`: none when the session had been re-established (nothing ran).
  struct FinishResult {
    std::optional<std::string> error;
    db::TransactionState state = db::TransactionState::None;
  };
  Effects apply_finish_transaction(bool commit, std::optional<FinishResult> result);

  // The watchdog found the tab's session re-established under its open transaction: the
  // transaction is gone, and the pane says so in place of what ran inside it.
  Effects apply_transaction_lost();

  // Flips the mode; refuses to switch it on while the tab runs on the shared connection.
  Effects toggle_manual_transaction();

  std::optional<OutcomeSummary> outcome_summary() const;

 private:
  void adopt(std::optional<db::Connection> used, ConnectionOrigin origin);
  void set_transaction_state(db::TransactionState state, Effects& effects);
  // The results give way to `run` alone: rows still on their way, and a chart, belong to
  // what it replaces.
  void replace_results(StatementRun run, Effects& effects);
  // The results give way to an error saying the transaction they ran in is gone.
  void replace_with_lost_transaction(std::string message, Effects& effects);
};

}  // namespace tavoln::ui
