// QueryView: the query tab of a SQL workspace, drawn from its QueryModel. An SQL editor above
// the result panel, with the toolbar, the transaction bar, the find bar, the history panel,
// the parameter prompt and the destructive-statement confirmation; input goes to the model,
// and the model's ViewEvents go on to the workspace. UI thread only.
// Defined in query_view.cpp and query_view_modals.cpp (runs from the editor and the modals).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QRect>
#include <QString>

#include "components/chart/chart_view.h"
#include "components/data_grid/grid_types.h"
#include "db/base/target.h"
#include "db/connection.h"
#include "db/sql/completion.h"
#include "screens/query_view/query_model.h"
#include "screens/query_view/query_state.h"
#include "screens/query_view/result_export.h"
#include "screens/query_view/result_sources.h"
#include "tabs/tab_view.h"

class QHBoxLayout;
class QVBoxLayout;

namespace tavoln {
class QueryHistory;
}

namespace tavoln::ui {

class Button;
class ChartView;
class DataGrid;
class DataGridModel;
class FindBar;
class HistoryPanel;
class ModalFrame;
class ResultPanel;
class Strip;
class TextField;

class QueryView : public TabView {
  Q_OBJECT
 public:
  // `connection`: the workspace's shared connection (the tab opens its own on the first run).
  QueryView(db::Connection connection, std::string title, const std::string& sql,
            QWidget* parent = nullptr);
  ~QueryView() override;

  QueryModel& model() const { return *model_; }

  TabKind tab_kind() const override { return TabKind::Query; }
  std::string tab_title() const override { return model_->title(); }
  Icon tab_icon() const override { return Icon::Code; }
  // Unsaved text of a saved query, or an open transaction.
  bool tab_is_dirty() const override;
  void focus_view() override;

  void set_title(std::string title) { model_->set_title(std::move(title)); }
  void set_saved_query(std::optional<SavedQueryBinding> binding) {
    model_->set_saved_query(std::move(binding));
  }
  std::string editor_text() const override;
  bool has_unsaved_changes() const;
  bool transaction_open() const override { return has_open_transaction(); }
  bool changed_since_saved() const override { return has_unsaved_changes(); }
  std::optional<std::uint64_t> bound_query_id() const override { return model_->bound_query_id(); }
  // Binds the tab to a saved query: its title and its text as saved (the editor keeps its text).
  void bind_saved_query(const SavedQuery& query) override;
  void unbind_saved_query() override { model_->unbind_saved_query(); }
  std::optional<SessionTab> session_tab() const override;
  std::optional<IdleFacts> idle_facts() const override { return model_->idle_facts(); }
  void drop_own_connection() override;
  bool insert_editor_text(const std::string& text) override;
  bool has_open_transaction() const { return model_->has_open_transaction(); }
  // Closing a tab with an open transaction asks first; `done(true)` when it may close.
  void confirm_close(std::function<void(bool)> done);

  // The workspace watchdog's per-tab checks.
  void check_lost_transaction() override { model_->check_lost_transaction(); }
  // Drops an idle own connection; true when it did.
  bool drop_idle_connection(std::chrono::steady_clock::duration idle_limit) {
    return model_->drop_idle_connection(idle_limit);
  }

  // Commands.
  void run_from_editor(bool statement_only);
  void run_with_parameters();
  void close_parameter_prompt();
  void confirm_destructive_run();
  void cancel_confirmation();
  void cancel_query() { model_->cancel_query(); }
  void explain_statement(bool analyze);
  void finish_transaction(bool commit) { model_->finish_transaction(commit); }
  void toggle_manual_tx() { model_->toggle_manual_tx(); }
  void set_manual_transaction(bool manual) { model_->set_manual_transaction(manual); }
  void load_more_rows(std::size_t run) { model_->load_more_rows(run); }
  void select_step(std::size_t run) { model_->select_step(run); }
  // Writes the selected result to `path` (the save dialog's choice).
  void export_result_to(const db::ExportOptions& options, const std::filesystem::path& path) {
    model_->export_result_to(options, path);
  }
  void cancel_export() { model_->cancel_export(); }
  // Shows a chart of the selected result in place of its grid, or the grid again.
  void toggle_result_chart();
  ChartView* chart() const { return chart_.data(); }
  bool exporting() const { return model_->exporting(); }
  void load_completion_schema() { model_->load_completion_schema(); }
  void format_sql();
  void save_snippet();
  // The SQL of the shown result when a view can be made of it (not a plain select-all).
  std::optional<std::string> view_source_sql() const { return model_->view_source_sql(); }
  bool can_create_view() const override { return view_source_sql().has_value(); }
  // Asks the workspace to create a view of the shown result's SELECT, or says why not.
  void request_create_view() override { model_->request_create_view(); }
  // Asks for a ".sql" path and writes the editor's whole text there in the background.
  void save_sql_file();
  // Writes the editor's whole text to `path` (the save dialog's choice) and says how it went.
  void write_sql_file_to(const std::filesystem::path& path);
  // Shows the history panel (empty search, focus in it) or hides it (focus to the editor).
  void set_history_open(bool open);
  bool history_open() const;
  // The panel, once it was first opened (hidden while closed).
  HistoryPanel* history_panel() const { return history_panel_; }

  // Where runs are recorded and the history panel reads (the process's history unless set;
  // none: not recorded).
  void set_history(QueryHistory* history);
  // Rows per result set and per load of more rows (the setting's copy, at least 100).
  void set_page_rows(std::uint64_t rows) { model_->set_page_rows(rows); }

  const QueryTabState& state() const { return model_->state(); }
  // The outcome as the status at the toolbar's right end shows it now (elided only when the
  // toolbar has no more room; its tooltip then holds the whole text).
  QString status_text_shown() const;
  // Where the status strip draws the outcome's icon and its text, in the strip's coordinates.
  std::optional<QRect> status_icon_shown() const;
  QRect status_text_box() const;
  TextField* editor() const { return editor_; }
  ResultPanel* results() const { return results_; }
  FindBar* find_bar() const { return find_bar_; }
  QWidget* toolbar() const;
  QWidget* transaction_bar() const;
  ModalFrame* open_modal() const { return modal_; }
  // The confirmation's statements, while it is open.
  const std::vector<StatementWarning>& pending_warnings() const {
    return model_->pending_warnings();
  }
  bool parameter_prompt_open() const { return model_->parameter_prompt().has_value(); }
  std::vector<TextField*> parameter_inputs() const { return prompt_inputs_; }

 signals:
  void text_changed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The status strip's parts at a width: the elapsed time at its right end, then the text
  // (the outcome after its icon, or the run shortcut), elided when the room is short.
  struct StatusFit {
    QString elapsed;
    int elapsed_width = 0;
    QString text;
    QString shown;
    int text_left = 0;
    int text_width = 0;
    bool elided = false;
    int natural = 0;  // the width that shows everything whole
    std::optional<QRect> icon;  // the outcome's icon, left of the text; none without room
  };
  StatusFit status_fit(int width) const;
  void update_status_tip();
  EditorText editor_state() const;
  void set_toolbar_label(Button* button, const QString& label);
  int summary_natural_width() const;
  void fit_toolbar();
  void build_toolbar();
  void build_transaction_bar();
  void build_actions();
  void refresh();
  std::vector<DataGridModel*> keep_grids(std::size_t count);
  void use_completion();
  // Opens the prompt or the confirmation the model waits on, when not shown yet.
  void show_pending_modal();
  void open_parameter_prompt();
  void open_confirmation();
  void open_modal_frame(int width, QWidget* content, std::function<void()> dismiss);
  void close_modal();
  void open_export_dialog(const db::ExportOptions& options);
  void load_history_item(const std::string& sql);

  QueryModel* model_;

  std::vector<TextField*> prompt_inputs_;
  ModalFrame* modal_ = nullptr;
  bool prompt_shown_ = false;
  bool confirmation_shown_ = false;

  Strip* toolbar_ = nullptr;
  Strip* tx_bar_ = nullptr;
  TextField* editor_ = nullptr;
  FindBar* find_bar_ = nullptr;
  HistoryPanel* history_panel_ = nullptr;
  QHBoxLayout* body_ = nullptr;
  QWidget* editor_box_ = nullptr;
  ResultPanel* results_ = nullptr;
  int editor_height_ = 220;

  Button* run_query_ = nullptr;
  Button* run_statement_ = nullptr;
  Button* explain_ = nullptr;
  Button* cancel_ = nullptr;
  Button* tx_mode_ = nullptr;
  Button* save_query_ = nullptr;
  Button* export_ = nullptr;
  Button* history_button_ = nullptr;
  Button* chart_button_ = nullptr;
  Button* create_view_ = nullptr;
  std::map<Button*, QString> full_labels_;  // the labels of the buttons that can go icon-only
  QPointer<ChartView> chart_;
  std::size_t chart_run_ = 0;
  std::uint64_t chart_token_ = 0;
  std::filesystem::path last_export_folder_;  // where the last result export went
  Button* export_cancel_button_ = nullptr;
  Button* tx_commit_ = nullptr;
  Button* tx_rollback_ = nullptr;
  QWidget* running_label_ = nullptr;
  QWidget* summary_ = nullptr;
  QWidget* tx_busy_ = nullptr;
  QWidget* tx_divider_ = nullptr;
};

}  // namespace tavoln::ui
