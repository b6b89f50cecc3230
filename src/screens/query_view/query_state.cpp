// The query tab's state rules.
#include "screens/query_view/query_state.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "components/ui/builders.h"
#include "db/base/messages.h"
#include "db/base/overloaded.h"
#include "db/base/text_case.h"
#include "db/sql/classify.h"
#include "db/sql/splitter.h"

namespace tavoln::ui {

namespace {

// The first `n` characters (UTF-8 code points) of the text.
std::string first_chars(std::string_view text, std::size_t n) {
  // Steps over whole characters, taking each length from its lead byte, so a cut never falls
  // inside a character. For "né!" and n = 2, `i` goes 0, 1, 3 and the three bytes of "né" are
  // returned.
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and each would
    // count as a one-byte character.
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A text that ends in the middle of a character would push `i` past the end; the clamp keeps
    // it within the text.
    i = std::min(text.size(), i + len);
    ++count;
  }
  return std::string(text.substr(0, i));
}

std::string rows_text(std::uint64_t rows, bool more) {
  return fmt::format("{} linha{}{}", format_thousands(rows), db::plural_s(rows),
                     more ? " (há mais)" : "");
}

}  // namespace

QueryTabState::QueryTabState(db::Connection shared, bool manual)
    : connection(std::move(shared)), manual_transaction(manual) {
  // Reads the member, not `shared`, which has already been moved from.
  dialect = db::connection_dialect(connection);
}

// Clears a cancel left from earlier work, so that it can't mark this run as cancelled. The counter
// is raised before it is returned, so the first token is 1 and is_current() holds for it until the
// next begin_run() or replace_results().
std::uint64_t QueryTabState::begin_run() {
  running = true;
  cancel_requested = false;
  return ++run_counter;
}

Effects QueryTabState::drop_results() {
  Effects fx;
  statement_runs.reset();
  not_run_count = 0;
  selected_run = 0;
  fx.grid_count = 0;
  return fx;
}

// Emits TransactionChanged only on a real change, so callers can pass the state after each run
// without extra events. Changes of `manual_transaction` don't go through here and emit the event
// themselves.
void QueryTabState::set_transaction_state(db::TransactionState state, Effects& effects) {
  if (state == transaction_state) return;
  transaction_state = state;
  effects.events.emplace_back(view_event::TransactionChanged{});
}

bool QueryTabState::connection_opened(std::optional<db::Connection> opened, const std::string& sql,
                                      Effects& effects) {
  opening_connection = false;
  connection_fallback = !opened.has_value();
  // On fallback the slot holds the shared connection too, so a filled slot doesn't mean a private
  // session: `connection_fallback` is what tells them apart.
  own_connection = opened ? std::move(*opened) : connection;
  // Manual mode can't continue on the shared connection, so it is switched off and the user is
  // told. This comes before the cancel check, so it applies to a cancelled run as well.
  if (connection_fallback && manual_transaction) {
    manual_transaction = false;
    effects.events.emplace_back(view_event::Toast{kManualOnSharedRefused, ToastKind::Error});
    effects.events.emplace_back(view_event::TransactionChanged{});
  }
  // cancel() can only set the flag while the connection is still opening, as there is no session
  // to send it to; this is where that flag takes effect. The one Cancelled record takes the place
  // of a result.
  if (cancel_requested) {
    running = false;
    StatementRun run;
    run.sql = sql;
    run.outcome = RunKind::Cancelled;
    statement_runs = std::vector<StatementRun>{std::move(run)};
    not_run_count = 0;
    selected_run = 0;
    return false;
  }
  return true;
}

QueryTabState::Prepared QueryTabState::prepare_run(std::string sql) {
  last_run_at = std::chrono::steady_clock::now();
  // Must come before `sql` is moved into the request at the end.
  const RunClass c = classify_run(sql, dialect);
  // Only ever set here, never cleared: one session-changing text marks the tab for all later runs.
  if (c.stateful) stateful_session = true;
  Prepared p;
  p.schema_changing = c.schema_changing;
  p.request.transaction_open = transaction_state != db::TransactionState::None;
  p.request.generation = connection_generation;
  p.request.connection = own_connection ? *own_connection : connection;
  p.request.page_rows = page_rows;
  // A BEGIN is asked for only when manual mode is on, the connection is the tab's own, no
  // transaction is open, and the text writes without starting a transaction itself. So in manual
  // mode a plain SELECT opens nothing, the first UPDATE asks for a BEGIN, and a second UPDATE
  // inside that transaction doesn't.
  p.request.begin_first = manual_transaction && !connection_fallback &&
                          transaction_state == db::TransactionState::None && c.writing &&
                          !c.starts_transaction;
  p.request.read_enum_labels = c.reads_enum_labels;
  p.request.sql = std::move(sql);
  return p;
}

Effects QueryTabState::apply_run(RunOutcome outcome, bool schema_changing,
                                 const std::string& history_db, std::uint64_t now_unix) {
  Effects fx;
  running = false;
  elapsed_last = outcome.elapsed;
  if (outcome.transaction_lost)
    fx.events.emplace_back(view_event::Toast{kTransactionLost, ToastKind::Error});
  // Takes over the current reconnect count, which prepare_run() puts in the next request as the
  // session it expects.
  if (own_connection) connection_generation = db::reconnect_count(*own_connection);
  set_transaction_state(outcome.transaction_state, fx);
  if (outcome.enum_labels && !*outcome.enum_labels)
    fx.events.emplace_back(view_event::Toast{outcome.enum_labels->error(), ToastKind::Error});
  // Always a valid pointer: labels that were not read, or failed to be read, give an empty set.
  fx.enum_labels = std::make_shared<const EnumLabels>(outcome.enum_labels && *outcome.enum_labels
                                                          ? std::move(**outcome.enum_labels)
                                                          : EnumLabels{});
  // The flag is only read here; begin_run() and begin_load_more() clear it.
  const bool cancelled = cancel_requested;
  std::vector<StatementRun> runs;
  // The run failed as a whole, with no per-statement results, so one record stands for the entire
  // text.
  if (!outcome.result) {
    StatementRun run;
    run.sql = outcome.sql;
    run.elapsed = outcome.elapsed;
    if (cancelled) {
      run.outcome = RunKind::Cancelled;
    } else {
      run.outcome = RunKind::Error;
      run.message = db::capitalize_first(outcome.result.error());
    }
    runs.push_back(std::move(run));
    not_run_count = 0;
    selected_run = 0;
  } else {
    // Counts result sets, not statements. For SELECT, UPDATE, SELECT the grids are 0 and 1 while
    // the records are 0, 1 and 2; `result_index` links the two.
    std::size_t k = 0;
    db::ScriptResults& results = *outcome.result;
    for (db::StatementResult& r : results.results) {
      StatementRun run;
      // Offsets are clamped to the text, and the end to at least the start, so substr() can't
      // throw and the length can't wrap. With 10 bytes of text, offsets 12 and 15 both become 10
      // and give an empty string.
      const std::size_t start = std::min<std::size_t>(r.start, outcome.sql.size());
      const std::size_t end = std::clamp<std::size_t>(r.end, start, outcome.sql.size());
      run.sql = outcome.sql.substr(start, end - start);
      run.elapsed = r.elapsed;
      std::visit(db::Overloaded{
                     [&](db::StatementDone& done) {
                       run.outcome = RunKind::Done;
                       run.rows_affected = done.rows_affected;
                     },
                     [&](db::StatementError& err) {
                       run.outcome = cancelled ? RunKind::Cancelled : RunKind::Error;
                       if (!cancelled) run.message = db::capitalize_first(err.message);
                     },
                     [&](db::QueryRows& rows) {
                       run.outcome = RunKind::Rows;
                       // Relies on `run.sql` having been set before the visit.
                       run.re_runnable = db::is_read_only_statement(run.sql, dialect);
                       run.more = rows.more;
                       // The size has to be read before the rows are moved into the fill below.
                       run.rows_loaded = rows.rows.size();
                       run.kept_open = rows.kept_open;
                       run.result_index = k;
                       fx.fills.push_back({k, std::move(rows.columns), std::move(rows.rows),
                                           run.re_runnable && rows.more, true});
                       ++k;
                     },
                 },
                 r.outcome);
      runs.push_back(std::move(run));
    }
    fx.grid_count = k;
    // Selects the last failed or cancelled statement, else the last one with rows, else the last
    // of all. For Rows, Done, Rows, Done it picks index 2.
    std::optional<std::size_t> pick;
    for (std::size_t i = runs.size(); i-- > 0 && !pick;)
      if (runs[i].outcome == RunKind::Error || runs[i].outcome == RunKind::Cancelled) pick = i;
    for (std::size_t i = runs.size(); i-- > 0 && !pick;)
      if (runs[i].outcome == RunKind::Rows) pick = i;
    selected_run = pick.value_or(runs.empty() ? 0 : runs.size() - 1);
    // A CALL may hand back more result sets than the statements the splitter found.
    not_run_count = results.statement_count > results.results.size()
                        ? results.statement_count - results.results.size()
                        : 0;
  }
  // Stored before the history item is built, because outcome_summary() reads the member.
  statement_runs = std::move(runs);

  const std::string_view trimmed =
      db::trim_range(outcome.sql, 0, outcome.sql.size()).text(outcome.sql);
  if (!trimmed.empty()) {
    HistoryItem item;
    item.db = history_db;
    item.sql = first_chars(trimmed, 20000);
    item.at = now_unix;
    item.ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(outcome.elapsed).count());
    item.outcome = HistoryOutcome::Ok;
    bool found = false;
    // The last error or cancellation decides the history outcome. Only a run with neither keeps Ok
    // and takes its summary from outcome_summary().
    for (std::size_t i = statement_runs->size(); i-- > 0 && !found;) {
      const StatementRun& r = (*statement_runs)[i];
      if (r.outcome == RunKind::Error) {
        item.outcome = HistoryOutcome::Error;
        item.summary = first_chars(r.message, 300);
        found = true;
      } else if (r.outcome == RunKind::Cancelled) {
        item.outcome = HistoryOutcome::Cancelled;
        item.summary = "Cancelada";
        found = true;
      }
    }
    if (!found) {
      auto s = outcome_summary();
      item.summary = s ? s->text : std::string();
    }
    item.runs = 1;
    fx.history = std::move(item);
  }
  if (schema_changing) {
    fx.events.emplace_back(view_event::SchemaChanged{});
    fx.reload_completion = true;
  }
  return fx;
}

// Keeps a connection that a background job obtained while the slot was empty. A filled slot is
// never replaced, and a job that used the slot's connection brings nothing new.
void QueryTabState::adopt(std::optional<db::Connection> used, ConnectionOrigin origin) {
  if (own_connection || !used || origin == ConnectionOrigin::Slot) return;
  own_connection = std::move(used);
  connection_fallback = origin == ConnectionOrigin::Shared;
}

Effects QueryTabState::apply_explain(std::string sql,
                                     std::expected<db::QueryPlan, std::string> plan,
                                     std::chrono::nanoseconds elapsed,
                                     std::optional<db::Connection> used, ConnectionOrigin origin) {
  Effects fx;
  running = false;
  elapsed_last = elapsed;
  adopt(std::move(used), origin);
  StatementRun run;
  run.sql = std::move(sql);
  run.elapsed = elapsed;
  // A plan that arrived is shown even if a cancel was requested; the flag only decides how a
  // failure is labelled.
  if (plan) {
    run.outcome = RunKind::Plan;
    run.plan = std::make_shared<const db::QueryPlan>(std::move(*plan));
  } else if (cancel_requested) {
    run.outcome = RunKind::Cancelled;
  } else {
    run.outcome = RunKind::Error;
    run.message = db::capitalize_first(plan.error());
  }
  statement_runs = std::vector<StatementRun>{std::move(run)};
  not_run_count = 0;
  selected_run = 0;
  return fx;
}

std::optional<LoadMoreRequest> QueryTabState::begin_load_more(std::size_t i) {
  if (running || loading_more || !statement_runs || i >= statement_runs->size())
    return std::nullopt;
  StatementRun& run = (*statement_runs)[i];
  // Loading more runs the statement again: only ever for one that only reads.
  if (run.outcome != RunKind::Rows || !run.more || !run.re_runnable ||
      !db::is_read_only_statement(run.sql, dialect))
    return std::nullopt;
  LoadMoreRequest r;
  r.run = i;
  r.sql = run.sql;
  // The rows already loaded are the offset of the next page: with 10000 loaded and pages of 10000,
  // this asks for rows from 10000 on, and the next request from 20000.
  r.skip = run.rows_loaded;
  r.limit = page_rows;
  r.own = own_connection;
  // An open result lives on the tab's own session, so its id is passed only together with that
  // connection.
  r.kept_open = own_connection ? run.kept_open : 0;
  // Uses the current token without raising it: the new rows belong to the run already shown.
  r.token = run_counter;
  loading_more = i;
  cancel_requested = false;
  last_run_at = std::chrono::steady_clock::now();
  return r;
}

Effects QueryTabState::apply_more_rows(const LoadMoreRequest& request,
                                       std::expected<db::QueryRows, std::string> rows,
                                       std::optional<db::Connection> used,
                                       ConnectionOrigin origin) {
  Effects fx;
  // The first steps apply even to a stale reply: the tab must leave the loading state, keep a
  // newly obtained connection and drop the cancel flag, whatever happened to the results.
  loading_more.reset();
  adopt(std::move(used), origin);
  last_run_at = std::chrono::steady_clock::now();
  const bool cancelled = std::exchange(cancel_requested, false);
  // The results may have been replaced while the rows were on their way, for instance by a
  // finished transaction, since begin_finish_transaction() doesn't wait for a load. The token
  // catches that, and the late rows are dropped.
  if (!is_current(request.token) || !statement_runs || request.run >= statement_runs->size())
    return fx;
  StatementRun& run = (*statement_runs)[request.run];
  if (run.outcome != RunKind::Rows) return fx;
  if (rows) {
    run.rows_loaded += rows->rows.size();
    run.more = rows->more;
    run.kept_open = rows->kept_open;
    run.more_failed = false;
    fx.fills.push_back({run.result_index, {}, std::move(rows->rows), rows->more, false});
  } else {
    // `more` stays true, so begin_load_more() can be tried again; with `kept_open` at 0 it runs
    // the statement again from `rows_loaded`. The empty fill appends nothing and turns off loading
    // in the grid.
    run.more_failed = true;
    run.kept_open = 0;
    fx.fills.push_back({run.result_index, {}, {}, false, false});
    if (!cancelled)
      fx.events.emplace_back(view_event::Toast{
          "Não foi possível carregar mais linhas: " + db::capitalize_first(rows.error()),
          ToastKind::Error});
  }
  return fx;
}

std::optional<db::Connection> QueryTabState::cancel() {
  if (!running && !loading_more) return std::nullopt;
  // Set even when no connection is returned: connection_opened() and the apply methods read it
  // later to tell a cancellation from an error.
  cancel_requested = true;
  if (own_connection && !opening_connection) return *own_connection;
  return std::nullopt;
}

std::optional<db::Connection> QueryTabState::begin_finish_transaction() {
  if (running || finishing_transaction || !own_connection) return std::nullopt;
  // Holds can_start() at false until apply_finish_transaction() clears it, so no run slips in
  // before the COMMIT or ROLLBACK ends.
  finishing_transaction = true;
  return *own_connection;
}

Effects QueryTabState::apply_transaction_lost() {
  Effects fx;
  if (own_connection) connection_generation = db::reconnect_count(*own_connection);
  set_transaction_state(db::TransactionState::None, fx);
  fx.events.emplace_back(view_event::Toast{kTransactionLost, ToastKind::Error});
  replace_with_lost_transaction(kTransactionLost, fx);
  return fx;
}

void QueryTabState::replace_with_lost_transaction(std::string message, Effects& effects) {
  StatementRun run;
  run.outcome = RunKind::Error;
  run.message = std::move(message);
  run.transaction_lost = true;
  replace_results(std::move(run), effects);
}

void QueryTabState::replace_results(StatementRun run, Effects& effects) {
  // Makes older tokens stale, so apply_more_rows() ignores rows requested for the replaced
  // results.
  ++run_counter;
  statement_runs = std::vector<StatementRun>{std::move(run)};
  not_run_count = 0;
  selected_run = 0;
  elapsed_last.reset();
  effects.grid_count = 0;
}

Effects QueryTabState::apply_finish_transaction(bool commit, std::optional<FinishResult> result) {
  Effects fx;
  finishing_transaction = false;
  if (own_connection) connection_generation = db::reconnect_count(*own_connection);
  if (!result) {
    set_transaction_state(db::TransactionState::None, fx);
    fx.events.emplace_back(view_event::Toast{kTransactionLost, ToastKind::Error});
    // The successes shown ran in the transaction the server undid.
    replace_with_lost_transaction(kTransactionLost, fx);
    return fx;
  }
  // A failed command may leave the transaction open, so the state comes from the result and isn't
  // assumed to be None.
  set_transaction_state(result->state, fx);
  if (result->error) {
    fx.events.emplace_back(
        view_event::Toast{db::capitalize_first(*result->error), ToastKind::Error});
    // A COMMIT that failed and left no transaction behind kept nothing of it.
    if (commit && result->state == db::TransactionState::None)
      replace_with_lost_transaction(db::capitalize_first(*result->error), fx);
  } else
    fx.events.emplace_back(view_event::Toast{
        commit ? std::string("Transação confirmada (COMMIT)") : std::string(kRolledBack),
        ToastKind::Success});
  if (!commit && !result->error) {
    // What the results showed ran inside the transaction just undone: a success shown there
    // would claim changes that no longer exist.
    StatementRun run;
    run.outcome = RunKind::Done;
    run.message = kRolledBack;
    run.rolled_back = true;
    replace_results(std::move(run), fx);
  }
  fx.events.emplace_back(view_event::SchemaChanged{});
  fx.reload_completion = true;
  return fx;
}

Effects QueryTabState::toggle_manual_transaction() {
  Effects fx;
  // Only switching on is refused. Switching off is always allowed and leaves `transaction_state`
  // alone, so an open transaction stays open.
  if (!manual_transaction && connection_fallback) {
    fx.events.emplace_back(view_event::Toast{kManualOnSharedRefused, ToastKind::Error});
    return fx;
  }
  manual_transaction = !manual_transaction;
  fx.events.emplace_back(view_event::Toast{
      manual_transaction
          ? std::string("Transação manual: as alterações só valem depois de \"Confirmar\"")
          : std::string("Auto-commit: cada comando é confirmado assim que roda"),
      ToastKind::Success});
  fx.events.emplace_back(view_event::TransactionChanged{});
  return fx;
}

std::optional<OutcomeSummary> QueryTabState::outcome_summary() const {
  if (!statement_runs) return std::nullopt;
  const std::vector<StatementRun>& runs = *statement_runs;
  const std::size_t n = runs.size();
  const std::size_t total = n + not_run_count;
  // Also covers an empty list, which front() below could not handle.
  if (n != 1) {
    // Searches from the end, as apply_run() does. With three records, the last an error, and two
    // statements not run, the text is "Erro no comando 3 de 5".
    for (std::size_t i = n; i-- > 0;) {
      if (runs[i].outcome == RunKind::Error)
        return OutcomeSummary{SummaryTone::Danger, Icon::Alert,
                              fmt::format("Erro no comando {} de {}", i + 1, total)};
      if (runs[i].outcome == RunKind::Cancelled)
        return OutcomeSummary{SummaryTone::Warning, Icon::Stop,
                              fmt::format("Cancelada no comando {} de {}", i + 1, total)};
    }
    return OutcomeSummary{SummaryTone::Success, Icon::Check,
                          fmt::format("{} comandos executados", total)};
  }
  const StatementRun& r = runs.front();
  switch (r.outcome) {
    case RunKind::Rows:
      return OutcomeSummary{SummaryTone::Success, Icon::Check, rows_text(r.rows_loaded, r.more)};
    case RunKind::Done:
      if (r.rolled_back) return OutcomeSummary{SummaryTone::Warning, Icon::Undo, kRolledBack};
      return OutcomeSummary{
          SummaryTone::Success, Icon::Check,
          fmt::format("{} linha{} afetada{}", format_thousands(r.rows_affected),
                      db::plural_s(r.rows_affected), db::plural_s(r.rows_affected))};
    case RunKind::Error:
      if (r.transaction_lost)
        return OutcomeSummary{SummaryTone::Danger, Icon::Alert, kTransactionLostSummary};
      // One record can still belong to a longer script: if the first of four statements fails and
      // three don't run, this says "Erro no comando 1 de 4".
      return OutcomeSummary{
          SummaryTone::Danger, Icon::Alert,
          total <= 1 ? std::string("Erro") : fmt::format("Erro no comando 1 de {}", total)};
    case RunKind::Cancelled: return OutcomeSummary{SummaryTone::Warning, Icon::Stop, "Cancelada"};
    case RunKind::Plan:
      return OutcomeSummary{
          SummaryTone::Accent, Icon::Diagram,
          r.plan && r.plan->with_execution ? "Plano com execução" : "Plano estimado"};
  }
  return std::nullopt;
}

}  // namespace tavoln::ui
