// ExportDialogModel: the export dialog's state without widgets: the choices, the checks before
// a start, the plan of files (whose existing paths it asks the pool about when the plan
// changes), the running export with its shared progress and 100 ms redraw ticker, and the
// outcome. Owned by the ExportDialog view; tests drive it alone. UI thread only; the job and
// the file queries run on the pool.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QObject>
#include <QTimer>

#include "db/connection.h"
#include "db/export/options.h"
#include "screens/export_dialog/export_plan.h"

namespace tavoln::ui {

struct ExportStatus {
  std::string text;
  bool is_error = false;
  friend bool operator==(const ExportStatus&, const ExportStatus&) = default;
};

namespace export_run {
struct Idle {};
struct Running {
  bool cancel_requested = false;
  std::shared_ptr<db::ExportProgress> progress;
  std::vector<PlannedFile> targets;
};
struct Done {
  db::ExportSummary summary;
};
}  // namespace export_run

using ExportRunState = std::variant<export_run::Idle, export_run::Running, export_run::Done>;

namespace export_event {
struct Finished {
  std::string message;
  std::filesystem::path folder;
};
struct Close {};
}  // namespace export_event

using ExportDialogEvent = std::variant<export_event::Finished, export_event::Close>;

// The flags the option rows flip.
enum class ExportFlag : std::uint8_t {
  Multiple,
  CsvExcel,
  CsvHeader,
  JsonPretty,
  SqlSchema,
  SqlCreate,
  DeleteOnError,
};

using ExportOutcome = std::expected<db::ExportSummary, db::ExportError>;
// The export job as the model starts it on the database pool.
using ExportJob = std::function<ExportOutcome(std::vector<db::ExportTarget>, db::ExportOptions,
                                              db::Connection, std::shared_ptr<db::ExportProgress>)>;
// db::run_export.
ExportJob default_export_job();

struct ExportDialogSetup {
  db::Connection connection;
  // The workspace's tables and views, in its order; `checked` is ignored.
  std::vector<ExportTableChoice> tables;
  std::string table;
  // The folder of the workspace's last finished export.
  std::optional<std::filesystem::path> last_folder;
  ExportJob job = default_export_job();
};

class ExportDialogModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTickMs = 100;

  explicit ExportDialogModel(ExportDialogSetup setup, QObject* parent = nullptr);
  ~ExportDialogModel() override;

  // --- what the views read -----------------------------------------------------------------
  const ExportChoices& choices() const { return choices_; }
  const db::ExportOptions& options() const { return choices_.options; }
  const std::optional<ExportStatus>& status() const { return status_; }
  const ExportRunState& state() const { return state_; }
  bool idle() const { return std::holds_alternative<export_run::Idle>(state_); }
  bool running() const { return std::holds_alternative<export_run::Running>(state_); }
  bool done() const { return std::holds_alternative<export_run::Done>(state_); }
  std::vector<std::string> selected_export_tables() const;
  std::optional<std::string> combined_export_name() const;
  // One file holds several tables: set, and not CSV.
  bool combined_in_effect() const;
  std::vector<PlannedFile> plan_export_files() const;
  // How many of the current plan's paths exist, once the pool answered for this plan.
  std::optional<std::size_t> existing_planned() const;
  // The checklist entries the filter lists, in checklist order.
  std::vector<std::size_t> listed_entries() const;
  bool all_listed_checked(const std::vector<std::size_t>& listed) const;
  std::size_t checked_count() const;
  // The default folder was worked out (the pool answered).
  bool folder_resolved() const { return folder_resolved_; }
  // A start waits for the pool's answer about the folder.
  bool start_pending() const { return start_pending_; }

  // --- the text fields -----------------------------------------------------------------------
  void set_folder_text(std::string text);
  void set_name_text(std::string text);
  void set_chunk_text(std::string text);
  void set_filter_text(std::string text);
  // Enter in any field.
  void field_submitted() { start_export(); }
  // Escape that the folder, name or chunk field had no use for.
  void field_cancelled() { request_close(); }
  // Escape in the filter: empties it, or closes when it is empty.
  void filter_cancelled();

  // --- the controls ----------------------------------------------------------------------------
  void set_format(db::ExportFormat format);
  void set_delimiter(db::CsvDelimiter delimiter);
  void toggle_advanced();
  void set_combined(bool combined);
  void toggle_flag(ExportFlag flag);
  bool flag(ExportFlag flag) const;
  // `drawn_checked`: the entry's flag as the row showed it.
  void toggle_table(std::size_t index, bool drawn_checked);
  void toggle_all(const std::vector<std::size_t>& listed, bool all_checked);
  // A folder chosen in the picker; none when it was dismissed.
  void folder_chosen(const std::vector<std::string>& paths);

  // --- start, cancel and close -------------------------------------------------------------
  // "enter" on the dialog: starts while idle, closes when done.
  void start_action();
  void start_export();
  void cancel_export();
  // Refused while an export runs.
  void request_close();

 signals:
  void changed();
  void dialog_event(const tavoln::ui::ExportDialogEvent& event);

 private:
  void clear_status() { status_.reset(); }
  void fail(std::string text);
  // The plan changed: asks the pool which of its paths exist.
  void replan();
  void resolve_default_folder();
  void finish_start();
  void apply_outcome(ExportOutcome outcome);
  void tick();

  ExportChoices choices_;
  db::Connection connection_;
  ExportJob job_;
  std::optional<ExportStatus> status_;
  ExportRunState state_;
  QTimer ticker_;

  std::vector<PlannedFile> stat_plan_;
  std::optional<std::size_t> existing_;
  std::uint64_t stat_generation_ = 0;
  bool folder_resolved_ = false;
  bool folder_edited_ = false;
  bool start_pending_ = false;
  std::uint64_t start_generation_ = 0;
};

}  // namespace tavoln::ui
