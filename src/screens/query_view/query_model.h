// QueryModel: the query tab without widgets. It owns the tab's state (its connection and own
// session, the transaction, the run and its cancel, the results and their grids' models, the
// saved-query binding, the pending prompt or confirmation, an export) and every operation on
// it; QueryView draws it on changed() and forwards its input here. UI thread only.
// Defined in query_model.cpp and query_model_run.cpp (runs and transactions).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>

#include "components/data_grid/grid_types.h"
#include "components/text_input/text_buffer.h"
#include "db/base/target.h"
#include "db/connection.h"
#include "db/sql/completion.h"
#include "screens/query_view/query_state.h"
#include "screens/query_view/result_export.h"
#include "screens/query_view/result_sources.h"
#include "tabs/tab_view.h"

namespace tavoln {
class QueryHistory;
}

namespace tavoln::ui {

class DataGridModel;

struct SavedQueryBinding {
  std::uint64_t id = 0;
  std::string sql;  // as last saved
};

// What a run command reads of the editor: its text, the selection and the caret (byte
// offsets into the text).
struct EditorText {
  std::string_view text;
  std::size_t selection_start = 0;
  std::size_t selection_end = 0;
  std::size_t caret = 0;
};

// The parameter prompt: the text to run and its placeholders, each with its last value.
struct ParameterPrompt {
  std::string sql;
  std::vector<QueryParam> params;
  std::vector<std::string> last_values;  // one per param; empty when never given
};

class QueryModel : public QObject {
  Q_OBJECT
 public:
  // Keeps exactly `count` result grids and hands back their models, in order. A new grid's
  // events go to handle_grid_event. Without one the model keeps grid models of its own.
  using GridKeeper = std::function<std::vector<DataGridModel*>(std::size_t count)>;

  // `connection`: the workspace's shared connection (the tab opens its own on the first run).
  QueryModel(db::Connection connection, std::string title, QObject* parent = nullptr);
  ~QueryModel() override;

  void set_grid_keeper(GridKeeper keeper);
  const std::vector<DataGridModel*>& grids() const { return grids_; }

  const QueryTabState& state() const { return state_; }
  const db::DbTarget& target() const { return target_; }
  bool read_only() const { return read_only_; }
  db::DbKind dialect() const { return state_.dialect; }

  // Title and saved query.
  const std::string& title() const { return title_; }
  void set_title(std::string title) { title_ = std::move(title); }
  const std::optional<SavedQueryBinding>& saved_query() const { return saved_query_; }
  void set_saved_query(std::optional<SavedQueryBinding> binding);
  // Binds the tab to a saved query: its title and its text as saved.
  void bind_saved_query(const SavedQuery& query);
  void unbind_saved_query();
  std::optional<std::uint64_t> bound_query_id() const {
    return saved_query_ ? std::optional(saved_query_->id) : std::nullopt;
  }
  // Whether `editor_text` differs from the bound saved query's text (false when unbound).
  bool changed_since_saved(std::string_view editor_text) const;
  // The same over the editor's own buffer, read where it lies (no whole view of it).
  bool changed_since_saved(const ui::TextBuffer& editor_text) const {
    return saved_query_ && !(editor_text == saved_query_->sql);
  }
  bool has_open_transaction() const {
    return state_.transaction_state != db::TransactionState::None;
  }
  std::optional<SessionTab> session_tab(std::string editor_text) const;
  TabView::IdleFacts idle_facts() const;

  // Rows per result set and per load of more rows (at least 100), in place of the setting
  // "Linhas por resultado", which each run otherwise reads anew.
  void set_page_rows(std::uint64_t rows);

  // History: where runs are recorded (none: not recorded) and the connection's key in it.
  void set_history(QueryHistory* history) { history_ = history; }
  QueryHistory* history() const { return history_; }
  const std::string& history_db() const { return history_db_; }
  void open_history_item_in_tab(const std::string& sql);
  void copy_history_item(const std::string& sql);
  void clear_connection_history_items();

  // Running. A run of text with placeholders opens the parameter prompt; a destructive one
  // waits for the confirmation.
  void run_from_editor(const EditorText& editor, bool statement_only);
  const std::optional<ParameterPrompt>& parameter_prompt() const { return prompt_; }
  // `values`: what the prompt's inputs hold, in the placeholders' order.
  void run_with_parameters(const std::vector<std::string>& values);
  void close_parameter_prompt();
  bool confirmation_pending() const { return pending_sql_.has_value(); }
  const std::vector<StatementWarning>& pending_warnings() const { return pending_warnings_; }
  void confirm_destructive_run();
  void cancel_confirmation();
  void cancel_query();
  void explain_statement(const EditorText& editor, bool analyze);
  void load_more_rows(std::size_t run);
  void select_step(std::size_t run);
  // The rows result shown, when there is one with rows.
  const StatementRun* shown_rows_run() const;

  // Transactions and the tab's own connection.
  void finish_transaction(bool commit);
  void toggle_manual_tx();
  // The tab's mode as its session saved it; the stored preference of new tabs is left alone.
  void set_manual_transaction(bool manual);
  void check_lost_transaction();
  // Drops an idle own connection; true when it did.
  bool drop_idle_connection(std::chrono::steady_clock::duration idle_limit);

  // Result grids: every event of a grid the keeper handed out comes here.
  void handle_grid_event(DataGridModel& grid, const DataGridEvent& event);

  // Export of the shown result.
  void export_result_to(const db::ExportOptions& options, const std::filesystem::path& path);
  void cancel_export();
  bool exporting() const { return export_cancel_ != nullptr; }

  // Views, snippets and files.
  std::optional<std::string> view_source_sql() const;
  void request_create_view();
  // `selection`: the editor's selection, or its whole text without one.
  void save_snippet(std::string_view selection);
  // Writes `text` to `path` in the background and says how it went.
  void write_sql_file_to(const std::filesystem::path& path, std::string text);
  // The same for a tab that may close meanwhile: the file is written anyway, the toast only
  // while `model` lives.
  static void write_sql_text(const QPointer<QueryModel>& model, const std::filesystem::path& path,
                             std::string text);
  void request_save_query() { send({view_event::SaveQuery{}}); }

  // Completion: the schema is read in the background; completion_loaded() tells the view.
  void load_completion_schema();
  const std::shared_ptr<const std::vector<db::CompletionTable>>& completion_schema() const {
    return completion_schema_;
  }
  std::shared_ptr<std::vector<db::CompletionSnippet>> completion_snippets() const;

  // A toast from the tab (the view's editor commands say how they went through it).
  void toast(std::string text, ToastKind kind);

 signals:
  void changed();
  void view_event(const ViewEvent& event);
  void completion_loaded();

 private:
  void send(const std::vector<ViewEvent>& events);
  void apply_effects(Effects fx);
  void fill_grids(Effects& fx);
  void run_checked(std::string sql);
  void start_run(std::string sql);
  void execute_run(std::string sql);
  void start_result_sources(std::vector<std::size_t> grids,
                            std::vector<std::vector<ColumnSource>> sources);
  void look_up_related(DataGridModel& grid, const std::vector<RelatedLookup>& lookups);
  std::optional<std::size_t> grid_index(const DataGridModel& grid) const;
  void keep_grids(std::size_t count);
  // Whether a result of the last run is still open on the tab's session.
  bool has_kept_rows() const;
  void end_kept_rows_in_background();

  std::string title_;
  QueryTabState state_;
  db::DbTarget target_;
  bool read_only_ = false;
  std::optional<std::uint64_t> page_rows_override_;
  std::optional<SavedQueryBinding> saved_query_;
  QueryHistory* history_ = nullptr;
  std::string history_db_;
  std::shared_ptr<const std::vector<db::CompletionTable>> completion_schema_;

  std::map<std::string, std::string> last_param_values_;
  std::optional<ParameterPrompt> prompt_;
  std::optional<std::string> pending_sql_;
  std::vector<StatementWarning> pending_warnings_;

  std::shared_ptr<std::atomic<bool>> export_cancel_;
  std::shared_ptr<db::QueryExportSession> export_session_;

  GridKeeper keeper_;
  std::vector<std::unique_ptr<DataGridModel>> own_grids_;  // without a keeper
  std::vector<DataGridModel*> grids_;
};

}  // namespace tavoln::ui
