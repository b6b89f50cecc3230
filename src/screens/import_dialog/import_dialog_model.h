// ImportDialogModel: the state and rules of the import dialog, without a widget: the file and
// its analysis, the target table, the checks before a run, the run itself and its outcome.
// The ImportDialog view owns one and draws it; tests drive it alone. Background work goes
// through ui::run_job (files) or ui::run_db_job (the database) and comes back only while the
// model lives. UI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QObject>
#include <QTimer>

#include "db/connection.h"
#include "db/import/import_preview.h"
#include "db/import/import_types.h"
#include "db/import/jobs/import_jobs.h"
#include "db/schema/model.h"
#include "screens/import_dialog/import_rules.h"
#include "tabs/data_dialog_port.h"

namespace tavoln::ui {

// The blocking work the dialog hands to the background executor. Tests put fakes here.
struct ImportDialogJobs {
  // `cancel` is set once the answer is no longer wanted (a newer analysis, a closed dialog).
  std::function<std::expected<db::ImportPreview, std::string>(
      const db::ImportOptions&, const std::string& path, bool detect_delimiter, db::DbKind,
      const std::atomic<bool>* cancel)>
      analyze;
  std::function<std::expected<std::vector<db::TableEntry>, std::string>(const db::Connection&)>
      list_tables;
  std::function<std::expected<db::TableStructure, std::string>(const db::Connection&,
                                                               const std::string& table)>
      load_structure;
  std::function<std::expected<db::ImportResult, db::ImportRunError>(
      const db::ImportOptions&, const std::string& path, const db::Connection&,
      std::shared_ptr<db::ImportProgress>)>
      run;

  // The engine's jobs.
  static ImportDialogJobs real();
};

namespace import_state {
struct Idle {};
struct Running {
  std::shared_ptr<db::ImportProgress> progress;
  bool cancel_requested = false;
};
struct Done {
  db::ImportResult result;
};
}  // namespace import_state
using ImportRunState = std::variant<import_state::Idle, import_state::Running, import_state::Done>;

struct ImportStatus {
  std::string text;
  bool is_error = false;
  friend bool operator==(const ImportStatus&, const ImportStatus&) = default;
};

class ImportDialogModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRedrawIntervalMs = 100;

  // The state of a new dialog; `start()` begins its background work.
  ImportDialogModel(ImportDialogOpen open, ImportDialogJobs jobs = ImportDialogJobs::real(),
                    QObject* parent = nullptr);
  // Cancels the analysis still running.
  ~ImportDialogModel() override;
  ImportDialogModel(const ImportDialogModel&) = delete;
  ImportDialogModel& operator=(const ImportDialogModel&) = delete;
  // Chooses the target from the file's name, starts the analysis (with delimiter detection),
  // the target's column load and the listing of the database's tables.
  void start();

  // --- state -------------------------------------------------------------------------------
  const db::ImportOptions& options() const { return options_; }
  const std::string& path() const { return path_; }
  const std::optional<db::ImportPreview>& preview() const { return preview_; }
  const std::optional<std::string>& preview_error() const { return preview_error_; }
  bool preview_loading() const { return preview_loading_; }
  std::uint64_t preview_generation() const { return preview_generation_; }
  std::size_t preview_table() const { return preview_table_; }
  const std::optional<db::ImportEncoding>& detected_encoding() const { return detected_encoding_; }
  const std::vector<std::string>& tables() const { return tables_; }
  bool new_table() const { return new_table_; }
  const std::optional<std::string>& target_table() const { return target_table_; }
  bool auto_target() const { return auto_target_; }
  const std::optional<std::pair<std::string, std::vector<std::string>>>& target_columns() const {
    return target_columns_;
  }
  const std::string& table_name_text() const { return table_name_; }
  const std::string& filter_text() const { return filter_; }
  const std::optional<ImportStatus>& status() const { return status_; }
  const ImportRunState& state() const { return state_; }
  bool running() const { return std::holds_alternative<import_state::Running>(state_); }
  bool idle() const { return std::holds_alternative<import_state::Idle>(state_); }
  // Answers of analyses that came back, applied or dropped as stale.
  std::uint64_t analyses_answered() const { return analyses_answered_; }

  // --- what the views show -----------------------------------------------------------------
  // The preview holds a table that the file names.
  bool has_named_tables() const;
  // Rows go to the dialog's target: no preview, or a table without a name.
  bool has_unnamed_rows() const;
  // The "Destino" section shows: not a script, and rows go to the target.
  bool shows_destination() const;
  // The entries of `tables` whose lower-cased name holds the lower-cased filter.
  std::vector<std::string> filtered_tables() const;
  // The table the typed new name clashes with (as the database writes it).
  std::optional<std::string> clashing_table() const;
  // The preview read rows with fewer or more fields than the header.
  bool has_ragged_rows() const;
  // The decimal-comma choice applies: a CSV file read with ";".
  bool offers_decimal_comma() const;
  // A named file table that already exists in the database.
  bool file_table_exists(const db::PreviewTable& table) const;
  // Where each column of the shown preview table goes (empty without a shown table).
  std::vector<ColumnMapping> shown_mappings() const;
  // The line under an SQL script's preview, for the connection's engine.
  std::string script_caption() const { return sql_script_caption(kind()); }

  // --- operations --------------------------------------------------------------------------
  void start_import_preview(bool detect_delimiter);
  void match_target_to_file();
  void load_target_columns();
  void start_import();
  // Escape, "Cancelar", "Fechar", the backdrop: asks the workspace to close, unless running.
  void request_close();
  // "enter" on the dialog: starts when idle, closes when done.
  void start_or_close();
  void cancel_import();
  void open_table(const std::string& name);
  // The file chooser answered with this path.
  void switch_file(const std::string& path);

  void choose_new_table();
  void choose_existing_mode();
  void choose_table(const std::string& name);
  void show_file_table(std::size_t index);
  void set_error_policy(db::ImportErrorPolicy policy);
  void set_delimiter(db::CsvDelimiter delimiter);
  void set_encoding(db::ImportEncoding encoding);
  void toggle_header();
  void toggle_empty_as_null();
  void toggle_decimal_comma();
  void toggle_accept_ragged();
  void toggle_truncate();

  // The two text fields.
  void table_name_changed(const std::string& text);
  void filter_changed(const std::string& text);
  // Escape in the filter field: empties a filter that holds text, else closes.
  void filter_cancelled();

 signals:
  // The state changed: the view redraws.
  void changed();
  // To the workspace.
  void dialog_event(tavoln::ui::DataDialogEvent event);

 private:
  void clear_status() { status_.reset(); }
  void set_error(std::string text) { status_ = ImportStatus{std::move(text), true}; }
  void apply_preview(std::uint64_t generation, std::expected<db::ImportPreview, std::string> r);
  void apply_run(std::expected<db::ImportResult, db::ImportRunError> r);
  // The target the run gets, or the failed check's message.
  std::expected<std::pair<db::ImportTarget, std::string>, std::string> checked_target() const;
  db::DbKind kind() const;

  ImportDialogJobs jobs_;
  db::ImportOptions options_;
  std::string path_;
  std::optional<db::ImportPreview> preview_;
  std::optional<std::string> preview_error_;
  bool preview_loading_ = false;
  std::uint64_t preview_generation_ = 0;
  std::shared_ptr<std::atomic<bool>> preview_cancel_;  // of the analysis last started
  std::size_t preview_table_ = 0;
  std::optional<db::ImportEncoding> detected_encoding_;
  std::vector<std::string> tables_;
  bool new_table_ = true;
  std::optional<std::string> target_table_;
  bool auto_target_ = true;
  std::optional<std::pair<std::string, std::vector<std::string>>> target_columns_;
  std::string table_name_;
  std::string filter_;
  std::optional<ImportStatus> status_;
  ImportRunState state_ = import_state::Idle{};
  db::Connection connection_;
  QTimer ticker_;
  std::uint64_t analyses_answered_ = 0;
};

}  // namespace tavoln::ui
