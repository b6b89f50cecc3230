// The query tab's model: binding, history, grids and their events, export, files, completion.
// Runs and transactions are in query_model_run.cpp.
#include "screens/query_view/query_model.h"

#include <algorithm>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

#include "components/data_grid/grid_model.h"
#include "components/ui/jobs.h"
#include "db/base/overloaded.h"
#include "db/base/utf8.h"
#include "db/cancel.h"
#include "db/open.h"
#include "db/script.h"
#include "db/sql/classify.h"
#include "db/sql/view_sql.h"
#include "db/table_ops.h"
#include "host/host.h"
#include "platform/background.h"
#include "platform/mutex.h"
#include "store/connections.h"
#include "store/history.h"
#include "store/saved_queries.h"
#include "store/settings_values.h"
#include "tabs/foreign_key_lookup.h"
#include "tabs/key_target.h"
#include "tabs/saved_query_export.h"

namespace tavoln::ui {

namespace {

// Kept as a plain string in the connection store's `collapsed` list: present means new query tabs
// start in manual transaction mode, absent means they don't.
constexpr const char* kManualFlag = "ui:manual-tx";

}  // namespace

// Order matters at the end: `target_` is worked out first, because the read-only mark and the
// history key are both derived from it. No own connection is opened here; `start_run` or another
// command does that when it first needs one.
QueryModel::QueryModel(db::Connection connection, std::string title, QObject* parent)
    : QObject(parent), title_(std::move(title)), state_(std::move(connection)) {
  const auto& flags = host().connection_store().collapsed;
  state_.manual_transaction = std::find(flags.begin(), flags.end(), kManualFlag) != flags.end();
  history_ = &host().query_history();
  // The setting is raised to `kMinResultPageRows` when it is lower. `start_run` works the value
  // out again for each run, so this one only serves until then.
  state_.page_rows = std::max(settings_values().result_page_rows(), kMinResultPageRows);
  target_ = db::connection_identity(state_.connection);
  read_only_ = db::target_read_only(target_);
  history_db_ = db::connection_key(target_);
}

// A result still open on the own session would otherwise outlive the tab that could read it. The
// job gets its own copy of the connection handle and never touches the model, so it may run after
// this destructor.
QueryModel::~QueryModel() { end_kept_rows_in_background(); }

// A nonzero `kept_open` on any statement of the last run counts. Without an own connection the
// answer is false, which is what lets the caller below dereference `own_connection` unchecked.
bool QueryModel::has_kept_rows() const {
  if (!state_.statement_runs || !state_.own_connection) return false;
  return std::ranges::any_of(*state_.statement_runs,
                             [](const StatementRun& r) { return r.kept_open != 0; });
}

// Call this while `own_connection` is still set: after a reset there is nothing left to end the
// rows on, and `has_kept_rows` answers false.
void QueryModel::end_kept_rows_in_background() {
  if (!has_kept_rows()) return;
  // Ending it talks to the server; the session may go with it, so it ends on the pool.
  platform::spawn_database_job([conn = *state_.own_connection] { db::end_kept_rows(conn); });
}

// Both lists are emptied because `grids_` may point into `own_grids_`. The model has no grids
// until the next `keep_grids` call asks the new keeper for them.
void QueryModel::set_grid_keeper(GridKeeper keeper) {
  keeper_ = std::move(keeper);
  own_grids_.clear();
  grids_.clear();
}

// Brings the number of grids to exactly `count`. With a keeper its list is taken as it is; without
// one, surplus models are dropped from the end and missing ones added there, so the surviving
// grids keep their index. Going from 3 to 1 keeps grid 0.
void QueryModel::keep_grids(std::size_t count) {
  if (keeper_) {
    grids_ = keeper_(count);
    return;
  }
  while (own_grids_.size() > count) own_grids_.pop_back();
  while (own_grids_.size() < count) {
    auto grid = std::make_unique<DataGridModel>();
    DataGridModel* raw = grid.get();
    // The sink holds the model's raw address. That stays valid when `own_grids_` grows, since the
    // vector moves the unique_ptrs and not the models they own.
    grid->set_event_sink([this, raw](const DataGridEvent& e) { handle_grid_event(*raw, e); });
    own_grids_.push_back(std::move(grid));
  }
  // Rebuilt from scratch, because after a shrink the old list still has pointers to models that
  // were just destroyed.
  grids_.clear();
  for (const auto& g : own_grids_) grids_.push_back(g.get());
}

// Grids are matched by address, not content. Nullopt means the grid is no longer among the current
// ones, and the event handlers then drop the event.
std::optional<std::size_t> QueryModel::grid_index(const DataGridModel& grid) const {
  const auto it = std::find(grids_.begin(), grids_.end(), &grid);
  if (it == grids_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - grids_.begin());
}

void QueryModel::set_saved_query(std::optional<SavedQueryBinding> binding) {
  saved_query_ = std::move(binding);
  emit changed();
}

// Keeps the saved text beside the id, as `changed_since_saved` compares the editor with this copy
// and not with the store. After a save the binding has to be set again, or the tab stays marked as
// changed.
void QueryModel::bind_saved_query(const SavedQuery& query) {
  saved_query_ = SavedQueryBinding{query.id, query.sql};
  title_ = query.name;
  emit changed();
}

void QueryModel::unbind_saved_query() {
  saved_query_.reset();
  emit changed();
}

bool QueryModel::changed_since_saved(std::string_view editor_text) const {
  // Asked on every keystroke (the tab strip's dirty dot): compare in place, never copy.
  return saved_query_ && editor_text != saved_query_->sql;
}

// Gives a tab in every case, never nullopt; an unbound tab simply carries no saved query id. The
// manual mode goes along so that it can be restored with `set_manual_transaction`.
std::optional<SessionTab> QueryModel::session_tab(std::string editor_text) const {
  return QueryTab{title_, std::move(editor_text), bound_query_id(), state_.manual_transaction};
}

TabView::IdleFacts QueryModel::idle_facts() const {
  TabView::IdleFacts f;
  f.has_own_connection = state_.own_connection.has_value();
  // Any work that may be using the connection counts as busy: a run, opening the connection, a
  // commit or rollback, or a load of more rows.
  f.busy = state_.running || state_.opening_connection || state_.finishing_transaction ||
           state_.loading_more.has_value();
  f.stateful_session = state_.stateful_session;
  f.transaction_open = has_open_transaction();
  f.shared_fallback = state_.connection_fallback;
  f.last_activity = state_.last_run_at;
  return f;
}

// The override stays for the life of the model and wins over the setting in `start_run`. Values
// under the minimum are raised to it, so 0 gives `kMinResultPageRows`, not an empty page.
void QueryModel::set_page_rows(std::uint64_t rows) {
  page_rows_override_ = std::max<std::uint64_t>(rows, kMinResultPageRows);
  state_.page_rows = *page_rows_override_;
}

void QueryModel::send(const std::vector<ViewEvent>& events) {
  for (const ViewEvent& e : events) emit view_event(e);
}

void QueryModel::toast(std::string text, ToastKind kind) {
  send({view_event::Toast{std::move(text), kind}});
}

// --- history ---------------------------------------------------------------------------

void QueryModel::open_history_item_in_tab(const std::string& sql) {
  send({view_event::OpenQuery{sql}});
}

void QueryModel::copy_history_item(const std::string& sql) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(sql));
  toast("SQL copiado", ToastKind::Success);
}

void QueryModel::clear_connection_history_items() {
  // `set_history` may have been given null, which means that runs are not recorded; then there is
  // nothing to clear and no toast.
  if (!history_) return;
  clear_connection_history(*history_, history_db_);
  toast("Histórico desta conexão apagado", ToastKind::Success);
}

// --- views, snippets, files ------------------------------------------------------------

std::optional<std::string> QueryModel::view_source_sql() const {
  // The selected step can lie past the end of the list, so it is checked before indexing. No run,
  // a step out of range and a step that returned no rows all give nullopt.
  if (!state_.statement_runs || state_.selected_run >= state_.statement_runs->size())
    return std::nullopt;
  const StatementRun& run = (*state_.statement_runs)[state_.selected_run];
  if (run.outcome != RunKind::Rows) return std::nullopt;
  return db::view_candidate_sql(run.sql, state_.dialect);
}

void QueryModel::request_create_view() {
  // The SQL comes from the statement that ran, not from the editor, so edits made since the run
  // don't reach the view.
  if (auto sql = view_source_sql())
    send({view_event::CreateView{std::move(*sql), db::view_name_suggestion(title_)}});
  else toast("Execute um SELECT válido para criar uma view com ele", ToastKind::Error);
}

void QueryModel::save_snippet(std::string_view selection) {
  // `body` is a view into the caller's text, so it is copied into a string before it leaves in the
  // event. A selection of only whitespace counts as empty.
  const std::string_view body = db::trim_unicode_whitespace(selection);
  if (body.empty()) {
    toast("Escreva (ou selecione) o SQL que vai virar snippet", ToastKind::Error);
    return;
  }
  send({view_event::SaveSnippet{std::string(body)}});
}

void QueryModel::write_sql_file_to(const std::filesystem::path& path, std::string text) {
  write_sql_text(this, path, std::move(text));
}

// The job hangs on the application object instead of the model, so closing the tab does not take
// the completion's owner away. Only the toast depends on the tab, through the QPointer.
void QueryModel::write_sql_text(const QPointer<QueryModel>& self, const std::filesystem::path& path,
                                std::string text) {
  // The file gets exactly one added newline when the text lacks one: "SELECT 1" becomes "SELECT
  // 1\n", text already ending in a newline is left alone, and empty text becomes a single newline.
  if (!text.ends_with('\n')) text.push_back('\n');
  run_job(
      QCoreApplication::instance(),
      [path, text = std::move(text)] { return write_sql_file(path, text); },
      [self, path](const std::expected<void, std::string>& written) {
        // The QPointer turns null when the model is destroyed, so a tab closed during the write
        // ends here without a toast.
        if (!self) return;
        if (written) self->toast(exported_text(path), ToastKind::Success);
        else self->toast(export_failed_text(written.error()), ToastKind::Error);
      });
}

// --- completion ------------------------------------------------------------------------

void QueryModel::load_completion_schema() {
  // Copied on the UI thread so that the job works on its own handle and does not read `state_`,
  // which belongs to this thread.
  db::Connection conn = state_.connection;
  run_db_job(
      this, [conn] { return db::read_completion_schema(conn); },
      [this](std::expected<std::vector<db::CompletionTable>, std::string> tables) {
        if (!tables) return;  // completion keeps the list it had
        // A new list replaces the old one instead of being edited in place. Whoever still holds
        // the previous shared_ptr goes on reading an unchanged list.
        completion_schema_ =
            std::make_shared<const std::vector<db::CompletionTable>>(std::move(*tables));
        emit completion_loaded();
      });
}

std::shared_ptr<std::vector<db::CompletionSnippet>> QueryModel::completion_snippets() const {
  // Built anew from the store on each call, so snippets added or edited since the last call are
  // included.
  auto snippets = std::make_shared<std::vector<db::CompletionSnippet>>();
  for (const Snippet& s : host().snippet_store().snippets) snippets->push_back({s.name, s.body});
  return snippets;
}

// --- grids -----------------------------------------------------------------------------

void QueryModel::handle_grid_event(DataGridModel& grid, const DataGridEvent& event) {
  // `std::visit` needs a handler for every event type, so the empty lambdas have to stay even
  // though they do nothing.
  std::visit(
      db::Overloaded{
          [&](const SortRequested& e) {
            grid.sort_in_memory(e.column, e.direction);
            emit changed();
          },
          [&](const LoadMore&) {
            const auto index = grid_index(grid);
            if (!index || !state_.statement_runs) return;
            // A grid's position is not its statement's position, as statements without rows have
            // no grid. After an INSERT and a SELECT whose `result_index` is 0, grid 0 belongs to
            // run 1, and that is the number `load_more_rows` expects.
            for (std::size_t i = 0; i < state_.statement_runs->size(); ++i) {
              const StatementRun& r = (*state_.statement_runs)[i];
              if (r.outcome == RunKind::Rows && r.result_index == *index) {
                // Posted instead of called directly, so the load starts after the grid has
                // finished handling its own event. By then the state may differ, which is why
                // `load_more_rows` asks the state again before doing anything.
                post_to_ui(this, [this, i] { load_more_rows(i); });
                return;
              }
            }
          },
          [&](const Notice& e) { toast(e.text, e.error ? ToastKind::Error : ToastKind::Notice); },
          [](const EditsChanged&) {},          // results are read-only
          [](const HiddenColumnsChanged&) {},  // not kept for query results
          [](const FilterRequested&) {},       // result grids filter locally
          [&](const OpenForeignKey& e) {
            // When the event already names the second half of the target it can be opened at once;
            // otherwise `open_key_target` gets the connection to work with and reports through the
            // same `send`.
            if (e.second) send({view_event::OpenReferenced{e.first, *e.second, e.value}});
            else
              open_key_target(this, state_.connection, e.first, e.value,
                              [this](const ViewEvent& v) { send({v}); });
          },
          [&](const FetchRelated& e) { look_up_related(grid, e.lookups); },
          [](const SaveCellRequested&) {},  // results are read-only
          [](const LoadCellRequested&) {},
      },
      event);
}

// Answers that arrive after another run started are dropped: that run's grids hold other rows
// (and a new result empties the details cache).
void QueryModel::look_up_related(DataGridModel& grid, const std::vector<RelatedLookup>& lookups) {
  const auto index = grid_index(grid);
  if (lookups.empty() || !index) return;
  // The run counter is the ticket for the answer: each new run changes it, and the completion
  // compares before it writes to a grid.
  const std::uint64_t token = state_.run_counter;
  run_db_job(
      this,
      [connection = state_.connection, lookups] {
        return foreign_key_lookup_job(connection, lookups);
      },
      [this, token, index = *index](std::vector<RelatedAnswer> answers) {
        // The index is checked again as well as the token, because the set of grids can have
        // changed between the question and the answer.
        if (!state_.is_current(token) || index >= grids_.size()) return;
        keep_related_answers(*grids_[index], std::move(answers));
        emit changed();
      });
}

void QueryModel::start_result_sources(std::vector<std::size_t> grids,
                                      std::vector<std::vector<ColumnSource>> sources) {
  // Table names are copied out of the completion schema for the job. If that schema has not been
  // loaded yet the list is just empty, and the job still runs.
  std::vector<std::string> known;
  if (completion_schema_)
    for (const db::CompletionTable& t : *completion_schema_) known.push_back(t.name);
  const std::uint64_t token = state_.run_counter;
  run_db_job(
      this,
      [sources = std::move(sources), known = std::move(known), conn = state_.connection] {
        return result_source_job(sources, known, conn);
      },
      [this, token, grids = std::move(grids)](std::vector<std::vector<ColumnLink>> links) {
        if (!state_.is_current(token)) return;
        // `links[i]` belongs to the grid numbered `grids[i]`, not to grid `i`: with `grids`
        // holding 0 and 2, the second set of links goes to grid 2. A result without links is
        // skipped and keeps the empty metadata it was given when filled.
        for (std::size_t i = 0; i < grids.size() && i < links.size(); ++i) {
          if (grids[i] >= grids_.size() || links[i].empty()) continue;
          std::vector<ColumnMeta> meta;
          for (const ColumnLink& link : links[i]) meta.push_back(column_meta_of(link));
          grids_[grids[i]]->set_column_meta(std::move(meta));
        }
        emit changed();
      });
}

// --- export ----------------------------------------------------------------------------

const StatementRun* QueryModel::shown_rows_run() const {
  // The returned pointer leads into `state_.statement_runs`, so use it at once and don't hold it
  // across anything that replaces the results.
  if (!state_.statement_runs || state_.selected_run >= state_.statement_runs->size())
    return nullptr;
  const StatementRun& r = (*state_.statement_runs)[state_.selected_run];
  return r.outcome == RunKind::Rows ? &r : nullptr;
}

void QueryModel::export_result_to(const db::ExportOptions& options,
                                  const std::filesystem::path& path) {
  const StatementRun* run = shown_rows_run();
  // One export at a time, since the model holds a single cancel flag and a single session. A call
  // made during an export returns without a toast.
  if (!run || exporting() || run->result_index >= grids_.size()) return;
  const DataGridModel& grid = *grids_[run->result_index];
  db::QueryExportJob request;
  request.path = path;
  for (const GridColumn& c : grid.columns()) {
    request.columns.push_back(c.name.str());
    request.column_types.push_back(c.type_name.str());
  }
  request.sql = run->sql;
  request.dialect = state_.dialect;
  request.options = options;
  request.shared = state_.connection;
  if (state_.own_connection) request.connection = *state_.own_connection;
  // Every row of the result only when running it again cannot write and no local filter
  // narrows what the user sees.
  request.rerun = run->more && run->re_runnable && grid.local_filters().empty() &&
                  db::is_read_only_statement(run->sql, state_.dialect);
  // Without a rerun the loaded rows are copied here, on the UI thread, because the grid can't be
  // read from the job. A cell the grid doesn't have is written as null so that each row keeps its
  // full number of columns.
  if (!request.rerun)
    for (std::size_t i = 0; i < grid.loaded_row_count(); ++i) {
      for (std::size_t c = 0; c < grid.columns().size(); ++c) {
        const auto cell = grid.loaded_cell(i, c);
        request.rows.add(cell ? *cell : db::CellValue::null());
      }
      request.rows.end_row();
    }
  // The flag and session are shared with the job and must be taken before `request` is moved into
  // it. From here on `exporting()` is true.
  export_cancel_ = request.cancel;
  export_session_ = request.session;
  emit changed();
  auto cancel = request.cancel;
  run_db_job(
      this,
      [request = std::move(request)]() mutable {
        return db::export_query_result(std::move(request));
      },
      [this, cancel, path](std::expected<db::QueryExportStats, std::string> done) {
        export_cancel_.reset();
        export_session_.reset();
        // The completion keeps its own hold on the flag, as the member has just been reset. The
        // flag only matters if the export failed: one that finished before the cancel took effect
        // is still reported as done.
        if (!done && cancel->load()) {
          toast("Exportação cancelada (o arquivo incompleto foi apagado)", ToastKind::Success);
        } else if (!done) {
          toast("Não foi possível exportar: " + done.error(), ToastKind::Error);
        } else {
          toast(export_done_text(*done, path), ToastKind::Success);
        }
        emit changed();
      });
}

void QueryModel::cancel_export() {
  if (!export_cancel_) return;
  // The exchange lets only the first press through, so repeated presses don't send further cancels
  // to the server.
  if (!export_cancel_->exchange(true)) {
    std::optional<db::Connection> conn;
    {
      // The lock covers just the copy of the handle; the cancel, which may take time, runs outside
      // it. An empty connection means there is no query to cancel yet, and the flag alone carries
      // the request.
      const platform::MutexLock lock(export_session_->mutex);
      conn = export_session_->connection;
    }
    if (conn) db::cancel_running_query(*conn);
  }
  emit changed();
}

// --- transactions mode -----------------------------------------------------------------

void QueryModel::set_manual_transaction(bool manual) {
  if (state_.manual_transaction == manual) return;
  state_.manual_transaction = manual;
  emit changed();
}

void QueryModel::toggle_manual_tx() {
  Effects fx = state_.toggle_manual_transaction();
  ConnectionStore& store = host().connection_store();
  const bool stored = std::find(store.collapsed.begin(), store.collapsed.end(), kManualFlag) !=
                      store.collapsed.end();
  // The flag is toggled only when it disagrees with the tab's new mode; toggling blindly could
  // invert it. A tab restored as manual while the flag is absent, then switched to automatic,
  // already agrees with the store, so nothing is saved.
  if (stored != state_.manual_transaction) {
    toggle_stored_flag(store, kManualFlag);
    save_connection_store(store);
    emit host().connections_changed();
  }
  apply_effects(std::move(fx));
  emit changed();
}

}  // namespace tavoln::ui
