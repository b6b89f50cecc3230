// The query tab's model: runs (parameters, the confirmation, the tab's own connection),
// EXPLAIN, more rows, cancel, the results reaching the grids, and the transaction commands.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "components/data_grid/cell_display.h"
#include "components/data_grid/grid_model.h"
#include "components/ui/jobs.h"
#include "components/ui/kit_env.h"
#include "components/ui/style.h"
#include "db/base/ascii.h"
#include "db/cancel.h"
#include "db/open.h"
#include "db/script.h"
#include "db/sql/classify.h"
#include "db/sql/splitter.h"
#include "db/table_ops.h"
#include "screens/query_view/magics.h"
#include "screens/query_view/query_model.h"
#include "store/connections.h"
#include "store/history.h"
#include "store/settings_values.h"

namespace tavoln::ui {

namespace {

// Whole seconds since the Unix epoch. A clock set before 1970 gives 0 instead of wrapping round to
// a huge unsigned number.
std::uint64_t unix_now() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

// Remembered parameter values are keyed without regard to ASCII case, so a value given for `Id` is
// offered again for `ID`. Other letters are compared as they are.
std::string param_key(std::string name) {
  db::ascii_lower_in_place(name);
  return name;
}

}  // namespace

// --- starting a run --------------------------------------------------------------------

void QueryModel::run_from_editor(const EditorText& editor, bool statement_only) {
  // A prompt or confirmation that is still open blocks a new run; otherwise its pending SQL would
  // be replaced under the question the user is looking at.
  if (state_.running || state_.loading_more || pending_sql_ || prompt_) return;
  std::string sql = run_text(editor.text, editor.selection_start, editor.selection_end,
                             editor.caret, statement_only, state_.dialect);
  if (is_blank(sql)) return;
  // Text that is not blank can still hold no statement, for example only a comment. That gets a
  // message, whereas blank text is ignored silently.
  if (db::split_statements(sql, state_.dialect).empty()) {
    toast(kOnlyComments, ToastKind::Error);
    return;
  }
  std::vector<QueryParam> params = find_placeholders(sql, state_.dialect);
  if (params.empty()) {
    run_checked(std::move(sql));
    return;
  }
  ParameterPrompt prompt;
  // Keeps `last_values` the same length and order as `params`. A placeholder never filled in
  // before gets an empty string, so position i always means the same parameter in both lists.
  for (const QueryParam& p : params) {
    const auto it = last_param_values_.find(param_key(p.name));
    prompt.last_values.push_back(it != last_param_values_.end() ? it->second : std::string());
  }
  // The SQL is moved only now, after `find_placeholders` and the loop are done with it. Nothing
  // has run yet; `run_with_parameters` picks the text up from here.
  prompt.sql = std::move(sql);
  prompt.params = std::move(params);
  prompt_ = std::move(prompt);
  emit changed();
}

void QueryModel::close_parameter_prompt() {
  if (!prompt_) return;
  prompt_.reset();
  emit changed();
}

void QueryModel::run_with_parameters(const std::vector<std::string>& values) {
  if (!prompt_) return;
  // The prompt is taken out and cleared before the run starts, so it is already closed if
  // `run_checked` goes on to ask for a confirmation.
  ParameterPrompt prompt = std::move(*prompt_);
  prompt_.reset();
  std::vector<std::string> literals;
  for (std::size_t i = 0; i < prompt.params.size() && i < values.size(); ++i) {
    // Two forms of each value are needed: the literal for this dialect goes into the SQL, while
    // the text as typed is remembered, so the next prompt shows what the user wrote and not a
    // quoted form. The loop ends at the shorter of the two lists.
    literals.push_back(value_literal(values[i], state_.dialect));
    last_param_values_[param_key(prompt.params[i].name)] = values[i];
  }
  // The warnings are worked out on the substituted text, so they cover what will really be sent.
  run_checked(substitute_params(prompt.sql, prompt.params, literals));
  emit changed();
}

void QueryModel::run_checked(std::string sql) {
  // Read-only connections are asked too: the user's own SQL can switch read-only mode off.
  std::vector<StatementWarning> warnings = destructive_warnings(sql, state_.dialect);
  if (warnings.empty()) {
    start_run(std::move(sql));
    return;
  }
  // The text waits here unchanged until `confirm_destructive_run` or `cancel_confirmation`. While
  // it is set, `run_from_editor` refuses to start anything else.
  pending_sql_ = std::move(sql);
  pending_warnings_ = std::move(warnings);
  emit changed();
}

void QueryModel::confirm_destructive_run() {
  if (!pending_sql_) return;
  // The text is moved out and the pending state cleared before the run starts, so the `changed`
  // signal inside `start_run` already shows the confirmation closed. That is why there is no emit
  // here.
  std::string sql = std::move(*pending_sql_);
  pending_sql_.reset();
  pending_warnings_.clear();
  start_run(std::move(sql));
}

void QueryModel::cancel_confirmation() {
  if (!pending_sql_) return;
  pending_sql_.reset();
  pending_warnings_.clear();
  emit changed();
}

void QueryModel::start_run(std::string sql) {
  // The setting may have changed since the tab opened; a run takes it as it is now.
  state_.page_rows = page_rows_override_.value_or(
      std::max(settings_values().result_page_rows(), kMinResultPageRows));
  // Order matters: `begin_run` gives the token that marks this run as the current one, then the
  // old results are dropped, and only then is the view told. The token lets the connection
  // callback below notice that it has been overtaken.
  const std::uint64_t token = state_.begin_run();
  apply_effects(state_.drop_results());
  emit changed();
  // With an own connection the run goes straight on. Only the first run, or one after the idle
  // connection was dropped, has to open one first.
  if (state_.own_connection) {
    execute_run(std::move(sql));
    return;
  }
  state_.opening_connection = true;
  // The job opens a separate session from this handle, so the tab's transactions and session
  // settings stay apart from the workspace's shared connection.
  db::Connection shared = state_.connection;
  run_db_job(
      this,
      [shared]() -> std::expected<db::Connection, std::string> {
        return db::open_query_connection(shared);
      },
      [this, sql = std::move(sql),
       token](std::expected<db::Connection, std::string> opened) mutable {
        Effects fx;
        // A failed open does not end the run by itself: the user is told, and `connection_opened`
        // is handed an empty connection and decides whether to go on.
        if (!opened)
          fx.events.emplace_back(
              view_event::Toast{"Não foi possível abrir uma conexão só para esta aba (" +
                                    opened.error() + "). Ela vai usar a conexão principal.",
                                ToastKind::Error});
        std::optional<db::Connection> conn;
        if (opened) conn = std::move(*opened);
        const bool go = state_.connection_opened(std::move(conn), sql, fx);
        apply_effects(std::move(fx));
        // Both conditions are needed. The state may refuse to go on, and the run may no longer be
        // the current one by the time the connection is open; in either case the SQL is not sent.
        if (go && state_.is_current(token)) execute_run(std::move(sql));
        else emit changed();
      });
}

void QueryModel::execute_run(std::string sql) {
  QueryTabState::Prepared prepared = state_.prepare_run(std::move(sql));
  // Read before `prepared.request` is moved into the job, and carried to the completion because
  // `apply_run` needs it together with the outcome.
  const bool schema_changing = prepared.schema_changing;
  run_db_job(
      this, [request = std::move(prepared.request)] { return run_on_connection(request); },
      [this, schema_changing](RunOutcome outcome) {
        // The result passes through the state first, which turns it into effects; the grids,
        // history and toasts are touched only by `apply_effects`.
        apply_effects(
            state_.apply_run(std::move(outcome), schema_changing, history_db_, unix_now()));
        emit changed();
      });
}

// --- results reaching the grids --------------------------------------------------------

void QueryModel::apply_effects(Effects fx) {
  // Grids come first because the fills address them by index. Only those added now are set up:
  // going from 1 grid to 3 touches grids 1 and 2 and leaves grid 0 as it was.
  if (fx.grid_count) {
    const std::size_t before = grids_.size();
    keep_grids(*fx.grid_count);
    for (std::size_t i = before; i < grids_.size(); ++i) {
      grids_[i]->set_empty_text(db::SharedText("A consulta não retornou linhas"));
      grids_[i]->set_dialect(state_.dialect);
    }
  }
  // Must come before the events are sent, since filling can add a toast about missing enums to
  // `fx.events`.
  fill_grids(fx);
  // History is recorded only if the effects carry an entry and the tab has a history to write to;
  // a null `history_` skips it.
  if (fx.history && history_) record_history_run(*history_, std::move(*fx.history));
  send(fx.events);
  if (fx.reload_completion) load_completion_schema();
}

// Puts new rows into the grids, either appended to what is there or as a whole new result.
// `sourced`, `sources` and `run_formats` gain one entry per replaced result, and `sources[i]`
// describes the grid `sourced[i]`, so they have to grow together.
void QueryModel::fill_grids(Effects& fx) {
  std::shared_ptr<const FormatLabels> labels;
  if (fx.enum_labels) labels = std::make_shared<const FormatLabels>(grid_labels(*fx.enum_labels));
  std::vector<std::size_t> sourced;
  std::vector<std::vector<ColumnSource>> sources;
  std::vector<std::vector<std::optional<ColumnFormat>>> run_formats;
  for (GridFill& fill : fx.fills) {
    // A fill for a grid that doesn't exist is skipped before anything is added to the parallel
    // lists, which keeps them aligned.
    if (fill.index >= grids_.size()) continue;
    DataGridModel& model = *grids_[fill.index];
    // More rows of the same result: the columns, formats and links already on the grid stay valid,
    // so none of the setup below is repeated.
    if (!fill.replace) {
      model.append_rows_filtered(std::move(fill.rows), fill.load_more);
      continue;
    }
    // Takes the columns over and returns them with the formats and gotos read from them. From here
    // on use `magic.columns`, as `fill.columns` has been moved from.
    MagicColumns magic = apply_column_magics(std::move(fill.columns));
    std::vector<ColumnSource>& kept = sources.emplace_back();
    for (std::size_t i = 0; i < magic.columns.size(); ++i) {
      ColumnSource source;
      if (const auto& origin = magic.columns[i].origin) {
        source.origin_table = origin->table;
        source.origin_column = origin->column;
      }
      // There can be fewer gotos than columns; the columns beyond them keep an empty `goto_parts`.
      if (i < magic.gotos.size()) source.goto_parts = magic.gotos[i];
      kept.push_back(std::move(source));
    }
    sourced.push_back(fill.index);
    model.set_column_meta({});  // the links arrive with the result sources
    model.set_result(std::move(magic.columns), std::move(fill.rows), fill.load_more);
    if (labels) model.set_format_labels(labels);
    // Widths are worked out after `set_result`, when the model has the new columns, and after the
    // labels are set, as they are read back from the model's settings.
    if (!magic.formats.empty())
      apply_format_widths(model, magic.formats, *model.settings().format_labels,
                          zoom_percent(font_zoom_step()));
    // Copied before the next line moves the formats into the model, because the check for missing
    // enums needs them once all fills are done.
    run_formats.push_back(magic.formats);
    model.set_formats(std::move(magic.formats));
  }
  // The check runs once over all results, so a script with several of them gives a single toast
  // listing the names together.
  if (fx.enum_labels) {
    const std::vector<std::string> missing = missing_enum_names(run_formats, *fx.enum_labels);
    if (!missing.empty()) {
      const auto path = enums_cache_path();
      fx.events.emplace_back(view_event::Toast{
          fmt::format("Enum não encontrado: {} (defina em {})", fmt::join(missing, ", "),
                      path ? path->string() : std::string()),
          ToastKind::Error});
    }
  }
  // The lookup runs in the background and only when some column calls for it. Until it answers,
  // the grids already show their rows, just without links.
  if (needs_result_sources(sources)) start_result_sources(std::move(sourced), std::move(sources));
}

// --- more rows, steps, cancel, EXPLAIN -------------------------------------------------

void QueryModel::load_more_rows(std::size_t run) {
  // The state decides whether this step can load more and fills in the request; nullopt leaves
  // everything as it was, with no signal.
  std::optional<LoadMoreRequest> request = state_.begin_load_more(run);
  if (!request) return;
  emit changed();
  db::Connection shared = state_.connection;
  struct Fetched {
    std::expected<db::QueryRows, std::string> rows;
    std::optional<db::Connection> used;
    ConnectionOrigin origin = ConnectionOrigin::Slot;
  };
  run_db_job(
      this,
      [request = *request, shared]() -> Fetched {
        // `rows` starts as an empty error, only because an expected needs some value; one of the
        // branches below replaces it.
        Fetched f{std::unexpected(std::string()), std::nullopt, ConnectionOrigin::Slot};
        db::Connection conn;
        // Uses the tab's own session if there is one, else opens a new one, else falls back to the
        // shared connection. `origin` records which, so that the state can tell a newly opened
        // session from one it already had.
        if (request.own) {
          conn = *request.own;
        } else if (auto opened = db::open_query_connection(shared)) {
          conn = std::move(*opened);
          f.origin = ConnectionOrigin::Opened;
        } else {
          conn = shared;
          f.origin = ConnectionOrigin::Shared;
        }
        // The result still open on the tab's session goes on; else the statement runs again.
        std::optional<std::expected<db::QueryRows, std::string>> kept;
        if (request.kept_open) kept = db::read_kept_rows(conn, request.kept_open, request.limit);
        // A kept read that fails still counts as the answer and its error goes into `rows`. The
        // statement runs again, past `skip` rows and up to `limit`, only while `kept` is empty.
        if (kept) f.rows = std::move(*kept);
        else
          f.rows =
              db::run_script(conn, request.sql, request.skip, request.limit, db::LongCells::Cut);
        f.used = std::move(conn);
        return f;
      },
      [this, request = *request](Fetched f) {
        apply_effects(
            state_.apply_more_rows(request, std::move(f.rows), std::move(f.used), f.origin));
        emit changed();
      });
}

void QueryModel::select_step(std::size_t run) {
  // Ignores a step that is not in the current results, so `selected_run` is never set out of range
  // here.
  if (!state_.statement_runs || run >= state_.statement_runs->size()) return;
  state_.selected_run = run;
  emit changed();
}

void QueryModel::cancel_query() {
  // The state gives a connection only when there is something on the server to cancel; without
  // one, its own bookkeeping is all that happens.
  if (auto conn = state_.cancel()) db::cancel_running_query(*conn);
}

void QueryModel::explain_statement(const EditorText& editor, bool analyze) {
  if (state_.running || state_.loading_more) return;
  std::string sql = run_text(editor.text, editor.selection_start, editor.selection_end,
                             editor.caret, true, state_.dialect);
  if (is_blank(sql)) {
    toast("Ponha o cursor num comando (ou selecione um) para explicar", ToastKind::Error);
    return;
  }
  // A selection holding several statements is never explained: EXPLAIN would only cover the
  // first, and the engine might run the rest.
  if (db::split_statements(sql, state_.dialect).size() > 1) {
    toast("Selecione um comando só para explicar", ToastKind::Error);
    return;
  }
  state_.begin_run();
  // Counts as activity, so `drop_idle_connection` measures its limit from the start of this
  // EXPLAIN.
  state_.last_run_at = std::chrono::steady_clock::now();
  emit changed();
  struct Explained {
    std::string sql;
    std::expected<db::QueryPlan, std::string> plan;
    std::optional<db::Connection> used;
    ConnectionOrigin origin = ConnectionOrigin::Slot;
    std::chrono::nanoseconds elapsed{0};
  };
  db::Connection shared = state_.connection;
  // Copied here because the job must not read `state_`. If empty, the job opens a session itself
  // and hands it back in `used`.
  std::optional<db::Connection> slot = state_.own_connection;
  run_db_job(
      this,
      [sql = std::move(sql), shared, slot, analyze]() -> Explained {
        const auto start = std::chrono::steady_clock::now();
        Explained e{sql, std::unexpected(std::string()), std::nullopt, ConnectionOrigin::Slot, {}};
        db::Connection conn;
        if (slot) {
          conn = *slot;
        } else if (auto opened = db::open_query_connection(shared)) {
          conn = std::move(*opened);
          e.origin = ConnectionOrigin::Opened;
        } else {
          conn = shared;
          e.origin = ConnectionOrigin::Shared;
        }
        std::string_view text = sql;
        db::StatementSpan t = db::trim_range(text, 0, text.size());
        text = t.text(text);
        // Each removed semicolon can uncover more space and another semicolon, so the text is
        // trimmed again after each one: "SELECT 1 ; ;" ends as "SELECT 1". Text made only of
        // semicolons ends empty and gets the error below.
        while (!text.empty() && text.back() == ';') {
          text.remove_suffix(1);
          db::StatementSpan t2 = db::trim_range(text, 0, text.size());
          text = t2.text(text);
        }
        const db::DbKind dialect = db::connection_dialect(conn);
        // With `analyze` the statement really runs, so anything not recognised as read-only is
        // refused before it reaches the server. A plain EXPLAIN skips that test.
        if (text.empty()) e.plan = std::unexpected(std::string("Nada para explicar"));
        else if (analyze && !db::is_read_only_statement(text, dialect))
          e.plan = std::unexpected(std::string(db::kAnalyzeOnlyReads));
        else e.plan = db::explain_plan(conn, text, analyze);
        e.used = std::move(conn);
        e.elapsed = db::elapsed_since(start);
        return e;
      },
      [this](Explained e) {
        apply_effects(state_.apply_explain(std::move(e.sql), std::move(e.plan), e.elapsed,
                                           std::move(e.used), e.origin));
        emit changed();
      });
}

// --- transactions and the own connection -----------------------------------------------

void QueryModel::finish_transaction(bool commit) {
  std::optional<db::Connection> conn = state_.begin_finish_transaction();
  if (!conn) return;
  emit changed();
  // Names the session the transaction was opened on. The job compares it with the connection's
  // reconnect count to tell whether that session still exists.
  const std::uint64_t generation = state_.connection_generation;
  run_db_job(
      this,
      [conn = *conn, commit, generation]() -> std::optional<QueryTabState::FinishResult> {
        (void)db::ping_or_reconnect(conn);
        // If the ping had to reconnect, the transaction went with the old session. A COMMIT sent
        // on the new one could succeed without having saved anything, so nothing is sent and
        // nullopt reports the loss.
        if (db::reconnect_count(conn) != generation) return std::nullopt;
        QueryTabState::FinishResult r;
        if (auto done = db::execute_script(conn, commit ? "COMMIT" : "ROLLBACK"); !done)
          r.error = done.error();
        // Asked even after an error, since a failed COMMIT can leave the transaction open. If the
        // state can't be read it is taken as None.
        auto tx = db::in_transaction(conn);
        r.state = tx ? *tx : db::TransactionState::None;
        return r;
      },
      [this, commit](std::optional<QueryTabState::FinishResult> r) {
        apply_effects(state_.apply_finish_transaction(commit, std::move(r)));
        emit changed();
      });
}

void QueryModel::check_lost_transaction() {
  // Only an open transaction on an idle tab is checked; a ping in the middle of a run or a commit
  // would get in the way of that work.
  if (state_.transaction_state == db::TransactionState::None || state_.running ||
      state_.finishing_transaction || !state_.own_connection)
    return;
  const std::uint64_t g = state_.connection_generation;
  db::Connection conn = *state_.own_connection;
  run_db_job(
      this,
      [conn, g] {
        (void)db::ping_or_reconnect(conn);
        return db::reconnect_count(conn) != g;
      },
      [this, g](bool lost) {
        // All conditions are tested again because the user may have run, committed or changed
        // connection while the ping was out. An answer about an older generation says nothing
        // about the present transaction.
        if (!lost || state_.connection_generation != g ||
            state_.transaction_state == db::TransactionState::None || state_.running ||
            state_.finishing_transaction || !state_.own_connection)
          return;
        apply_effects(state_.apply_transaction_lost());
        emit changed();
      });
}

bool QueryModel::drop_idle_connection(std::chrono::steady_clock::duration idle_limit) {
  // Anything that lives only in the session keeps it open: a transaction, stateful settings, or
  // work in progress. A tab running on the shared connection has nothing of its own to drop.
  if (state_.running || state_.opening_connection || state_.finishing_transaction ||
      state_.loading_more || state_.stateful_session ||
      state_.transaction_state != db::TransactionState::None || state_.connection_fallback ||
      !state_.own_connection)
    return false;
  if (std::chrono::steady_clock::now() - state_.last_run_at < idle_limit) return false;
  // Comes before the reset, because it needs `own_connection` to find the session holding the open
  // rows. The next run then opens a new connection in `start_run`.
  end_kept_rows_in_background();
  state_.own_connection.reset();
  return true;
}

}  // namespace tavoln::ui
