// The export dialog's model: choices, checks, plan, the running export and its outcome.
#include "screens/export_dialog/export_dialog_model.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <QStandardPaths>
#include <QString>

#include "components/ui/jobs.h"
#include "db/base/overloaded.h"
#include "db/base/text_case.h"
#include "db/base/utf8.h"
#include "db/export/export_job.h"

namespace tavoln::ui {

namespace {

// Turns edits of the export choices into a plan of files, then runs one export at a time and
// reports how it ended. Edits change choices_ and emit changed; several also call replan, which
// counts the planned paths that exist on the pool. A start passes through start_export, a folder
// query, finish_start, the database job and apply_outcome, while state_ goes from Idle to Running,
// then to Done on success or back to Idle on failure or cancel. Pool answers arrive later, so
// their callbacks check that the question still holds before acting.
constexpr std::string_view kDeletedSuffix = " · o arquivo incompleto foi apagado";

std::string trimmed(const std::string& s) {
  return QString::fromStdString(s).trimmed().toStdString();
}

// The error_code overload keeps a missing or unreadable path from throwing inside a pool job; such
// a path simply gives false.
bool names_directory(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

ExportJob default_export_job() {
  return [](std::vector<db::ExportTarget> targets, db::ExportOptions options,
            db::Connection connection, std::shared_ptr<db::ExportProgress> progress) {
    return db::run_export(std::move(targets), options, std::move(connection), std::move(progress));
  };
}

ExportDialogModel::ExportDialogModel(ExportDialogSetup setup, QObject* parent)
    : QObject(parent), connection_(std::move(setup.connection)), job_(std::move(setup.job)) {
  choices_.table = setup.table;
  choices_.tables = export_table_choices(setup.tables, setup.table);
  ticker_.setInterval(kTickMs);
  connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
  // A remembered folder counts as resolved at once and can be planned with. Otherwise the folder
  // text stays empty until the pool answers, and that callback makes the plan.
  if (setup.last_folder) {
    choices_.folder_text = setup.last_folder->string();
    folder_resolved_ = true;
    replan();
  } else {
    resolve_default_folder();
  }
}

ExportDialogModel::~ExportDialogModel() = default;

// --- reads ----------------------------------------------------------------------------------

std::vector<std::string> ExportDialogModel::selected_export_tables() const {
  return ::tavoln::ui::selected_export_tables(choices_);
}

std::optional<std::string> ExportDialogModel::combined_export_name() const {
  return ::tavoln::ui::combined_export_name(choices_);
}

// The combined choice survives a switch to CSV, where it merely has no effect, so going back to
// another format brings it back.
bool ExportDialogModel::combined_in_effect() const {
  return choices_.combined && choices_.options.format != db::ExportFormat::Csv;
}

std::vector<PlannedFile> ExportDialogModel::plan_export_files() const {
  return ::tavoln::ui::plan_export_files(choices_);
}

// The count belongs to stat_plan_, so it is withheld once the choices give another plan. This
// matters during an export, when edits are accepted but replan does nothing.
std::optional<std::size_t> ExportDialogModel::existing_planned() const {
  if (!existing_ || stat_plan_ != plan_export_files()) return std::nullopt;
  return existing_;
}

// Returns indexes into choices_.tables, not names. With clientes, pedidos and itens, the filter "
// PED " is trimmed and lowercased to "ped" and gives {1}; a blank filter lists everything.
std::vector<std::size_t> ExportDialogModel::listed_entries() const {
  const std::string filter = db::unicode_lower(trimmed(choices_.filter_text));
  std::vector<std::size_t> out;
  out.reserve(choices_.tables.size());
  for (std::size_t i = 0; i < choices_.tables.size(); ++i)
    if (filter.empty() ||
        db::unicode_lower(choices_.tables[i].name).find(filter) != std::string::npos)
      out.push_back(i);
  return out;
}

// An empty list gives false, because all_of alone would be true for it. The indexes are not range
// checked here, so they must come from listed_entries.
bool ExportDialogModel::all_listed_checked(const std::vector<std::size_t>& listed) const {
  return !listed.empty() &&
         std::ranges::all_of(listed, [this](std::size_t i) { return choices_.tables[i].checked; });
}

// Counts checked entries that the filter hides as well.
std::size_t ExportDialogModel::checked_count() const {
  return static_cast<std::size_t>(
      std::ranges::count_if(choices_.tables, [](const ExportTableChoice& c) { return c.checked; }));
}

bool ExportDialogModel::flag(ExportFlag flag) const {
  const db::ExportOptions& o = choices_.options;
  switch (flag) {
    case ExportFlag::Multiple: return choices_.multiple;
    case ExportFlag::CsvExcel: return o.csv_excel;
    case ExportFlag::CsvHeader: return o.csv_header;
    case ExportFlag::JsonPretty: return o.json_pretty;
    case ExportFlag::SqlSchema: return o.sql_schema;
    case ExportFlag::SqlCreate: return o.sql_create;
    case ExportFlag::DeleteOnError: return o.delete_on_error;
  }
  return false;
}

// --- fields ---------------------------------------------------------------------------------

void ExportDialogModel::set_folder_text(std::string text) {
  // Set before the equality test, so even an edit that leaves the text as it was stops the default
  // folder from replacing it later.
  folder_edited_ = true;
  if (text == choices_.folder_text) return;
  choices_.folder_text = std::move(text);
  clear_status();
  replan();
  emit changed();
}

void ExportDialogModel::set_name_text(std::string text) {
  if (text == choices_.name_text) return;
  choices_.name_text = std::move(text);
  clear_status();
  replan();
  emit changed();
}

void ExportDialogModel::set_chunk_text(std::string text) {
  if (text == choices_.chunk_text) return;
  choices_.chunk_text = std::move(text);
  clear_status();
  emit changed();
}

void ExportDialogModel::set_filter_text(std::string text) {
  if (text == choices_.filter_text) return;
  choices_.filter_text = std::move(text);
  // No replan here: the filter narrows the checklist and leaves the check marks alone.
  emit changed();
}

void ExportDialogModel::filter_cancelled() {
  if (!choices_.filter_text.empty()) set_filter_text({});
  else request_close();
}

// --- controls -------------------------------------------------------------------------------

void ExportDialogModel::set_format(db::ExportFormat format) {
  choices_.options.format = format;
  clear_status();
  replan();
  emit changed();
}

void ExportDialogModel::set_delimiter(db::CsvDelimiter delimiter) {
  choices_.options.csv_delimiter = delimiter;
  emit changed();
}

void ExportDialogModel::toggle_advanced() {
  choices_.advanced_open = !choices_.advanced_open;
  emit changed();
}

void ExportDialogModel::set_combined(bool combined) {
  choices_.combined = combined;
  replan();
  emit changed();
}

void ExportDialogModel::toggle_flag(ExportFlag flag) {
  db::ExportOptions& o = choices_.options;
  switch (flag) {
    case ExportFlag::Multiple: choices_.multiple = !choices_.multiple; break;
    case ExportFlag::CsvExcel: o.csv_excel = !o.csv_excel; break;
    case ExportFlag::CsvHeader: o.csv_header = !o.csv_header; break;
    case ExportFlag::JsonPretty: o.json_pretty = !o.json_pretty; break;
    case ExportFlag::SqlSchema: o.sql_schema = !o.sql_schema; break;
    case ExportFlag::SqlCreate: o.sql_create = !o.sql_create; break;
    case ExportFlag::DeleteOnError: o.delete_on_error = !o.delete_on_error; break;
  }
  clear_status();
  if (flag == ExportFlag::Multiple) replan();
  emit changed();
}

void ExportDialogModel::toggle_table(std::size_t index, bool drawn_checked) {
  if (index >= choices_.tables.size()) return;
  // Sets the opposite of what the row showed instead of flipping the stored value, so two clicks
  // on the same drawn row end in the same state.
  choices_.tables[index].checked = !drawn_checked;
  clear_status();
  replan();
  emit changed();
}

void ExportDialogModel::toggle_all(const std::vector<std::size_t>& listed, bool all_checked) {
  // Entries outside the listed ones keep their marks, so a filtered list can be toggled without
  // touching the hidden tables.
  for (std::size_t i : listed)
    if (i < choices_.tables.size()) choices_.tables[i].checked = !all_checked;
  clear_status();
  replan();
  emit changed();
}

void ExportDialogModel::folder_chosen(const std::vector<std::string>& paths) {
  if (paths.empty() || paths.front().empty()) return;
  set_folder_text(paths.front());
  // set_folder_text returns early when the picked folder equals the current text, so the old
  // status is cleared here for that case too.
  clear_status();
  emit changed();
}

// --- plan and default folder ----------------------------------------------------------------

void ExportDialogModel::replan() {
  // Edits made while an export runs start no file query; apply_outcome calls replan again once a
  // failed or cancelled run is back to Idle.
  if (!idle()) return;
  std::vector<PlannedFile> plan = plan_export_files();
  if (plan == stat_plan_ && existing_) return;
  stat_plan_ = plan;
  existing_.reset();
  // Only the newest query may answer. If plan A is asked as 1 and plan B as 2, a late answer for A
  // finds stat_generation_ at 2 and is dropped.
  const std::uint64_t generation = ++stat_generation_;
  std::vector<std::filesystem::path> paths;
  for (const PlannedFile& f : plan) paths.push_back(f.path);
  run_job(
      this,
      [paths = std::move(paths)] {
        std::size_t n = 0;
        for (const auto& p : paths) {
          std::error_code ec;
          // A query that follows links and opens nothing.
          if (!p.filename().empty() && std::filesystem::exists(p, ec)) ++n;
        }
        return n;
      },
      [this, generation](std::size_t n) {
        if (generation != stat_generation_) return;
        existing_ = n;
        emit changed();
      });
}

void ExportDialogModel::resolve_default_folder() {
  std::vector<std::filesystem::path> candidates;
  // Order is preference: downloads, then documents, then the folder of the SQLite file. The first
  // that exists wins; if none does, the text becomes empty and a start asks for a folder.
  for (auto location : {QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation}) {
    const QString p = QStandardPaths::writableLocation(location);
    if (!p.isEmpty()) candidates.emplace_back(p.toStdString());
  }
  // A SQLite path that is a bare file name, such as loja.db, has no parent path and adds no
  // candidate.
  if (const auto* sqlite = std::get_if<db::SqliteConnection>(&connection_.v);
      sqlite && sqlite->path && sqlite->path->has_parent_path())
    candidates.push_back(sqlite->path->parent_path());
  run_job(
      this,
      [candidates = std::move(candidates)]() -> std::string {
        for (const auto& c : candidates)
          if (names_directory(c)) return c.string();
        return {};
      },
      [this](std::string folder) {
        folder_resolved_ = true;
        // Text the user typed meanwhile wins.
        if (!folder_edited_) choices_.folder_text = std::move(folder);
        replan();
        emit changed();
      });
}

// --- start ----------------------------------------------------------------------------------

void ExportDialogModel::fail(std::string text) {
  // Only the status changes; state_ stays as it is, so a refused start can be tried again.
  status_ = ExportStatus{std::move(text), true};
  emit changed();
}

void ExportDialogModel::start_action() {
  std::visit(db::Overloaded{[this](const export_run::Idle&) { start_export(); },
                            [](const export_run::Running&) {},
                            [this](const export_run::Done&) { request_close(); }},
             state_);
}

// Also reached from Enter in a text field, where it does nothing after a finished export, unlike
// start_action, which then closes. start_pending_ blocks a second start while the folder query is
// out.
void ExportDialogModel::start_export() {
  if (!idle() || start_pending_) return;
  if (selected_export_tables().empty()) return fail("Selecione pelo menos uma tabela");
  const std::filesystem::path folder = export_folder_path(choices_.folder_text);
  if (folder.empty()) return fail("Escolha a pasta de destino");
  // The folder query runs on the pool; the later checks wait for its answer.
  start_pending_ = true;
  const std::uint64_t generation = ++start_generation_;
  run_job(
      this, [folder] { return names_directory(folder); },
      [this, generation, folder](bool exists) {
        if (generation != start_generation_) return;
        // Must be cleared before the restart below, or start_export would see a pending start and
        // return.
        start_pending_ = false;
        if (!idle()) return;
        // Edited while the query ran: the checks start over on the new text.
        if (export_folder_path(choices_.folder_text) != folder) return start_export();
        if (!exists) return fail("A pasta \"" + db::utf8_lossy(folder.string()) + "\" não existe");
        finish_start();
      });
}

void ExportDialogModel::finish_start() {
  // Checked again because the tables could be unchecked while the folder query ran.
  if (selected_export_tables().empty()) return fail("Selecione pelo menos uma tabela");
  // No value means no combined name is needed; a value that is empty means one is needed and was
  // not given.
  if (const auto name = combined_export_name(); name && name->empty())
    return fail("Dê um nome para o arquivo");
  const auto chunk = parse_chunk_size(choices_.chunk_text);
  if (!chunk) return fail("Chunk size precisa ser um número entre 1 e 1.000.000");
  // The typed text becomes a number only at this point, so options keep the previous chunk size
  // until a start gets this far.
  choices_.options.chunk_size = *chunk;
  std::vector<PlannedFile> plan = plan_export_files();
  auto progress = std::make_shared<db::ExportProgress>();
  clear_status();
  // Set before the job is queued, so further starts are refused. The state and the job share one
  // progress object, which is how a cancel reaches the pool.
  state_ = export_run::Running{false, progress, plan};
  emit changed();
  run_db_job(
      this,
      [job = job_, targets = export_targets(plan, db::connection_dialect(connection_)),
       options = choices_.options, connection = connection_, progress]() mutable {
        return job(std::move(targets), options, std::move(connection), progress);
      },
      [this](ExportOutcome outcome) { apply_outcome(std::move(outcome)); });
  ticker_.start();
}

void ExportDialogModel::apply_outcome(ExportOutcome outcome) {
  const std::string suffix = choices_.options.delete_on_error ? std::string(kDeletedSuffix) : "";
  if (!outcome) {
    // Idle has to come first, since replan returns at once in any other state.
    state_ = export_run::Idle{};
    // A cancel ends up here as an error value too, but its status is not marked as an error.
    const bool cancelled = db::is_export_cancelled(outcome.error());
    status_ = ExportStatus{db::export_error_text(outcome.error()) + suffix, !cancelled};
    replan();
    emit changed();
    return;
  }
  // Built before the summary is moved into the Done state below.
  std::string message = export_summary_text(*outcome);
  const std::filesystem::path folder = export_folder_path(choices_.folder_text);
  state_ = export_run::Done{std::move(*outcome)};
  emit dialog_event(export_event::Finished{std::move(message), folder});
  emit changed();
}

void ExportDialogModel::tick() {
  // apply_outcome leaves the ticker alone; the first tick after the run stops it and emits changed
  // one last time.
  if (!running()) ticker_.stop();
  emit changed();
}

void ExportDialogModel::cancel_export() {
  auto* run = std::get_if<export_run::Running>(&state_);
  if (!run) return;
  // Only asks the job to stop. The state stays Running until the outcome arrives, and the export
  // may still finish normally before it sees the flag.
  run->progress->cancelled.store(true);
  run->cancel_requested = true;
  emit changed();
}

void ExportDialogModel::request_close() {
  // To close during an export, cancel it and wait for its outcome first.
  if (running()) return;
  emit dialog_event(export_event::Close{});
}

}  // namespace tavoln::ui
