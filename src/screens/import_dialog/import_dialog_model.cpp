// The import dialog's state, checks, background work and outcome.
#include "screens/import_dialog/import_dialog_model.h"

#include <algorithm>

#include <QString>

#include "components/ui/jobs.h"
#include "db/base/overloaded.h"
#include "db/base/text_case.h"
#include "platform/try.h"
#include "tabs/import_files.h"

namespace tavoln::ui {
// Keeps the dialog's state on the UI thread and moves it on with the answers of background jobs.
// start() launches the analysis, the column load and the table listing; the jobs work on copies,
// and what they share with the model is an atomic cancel flag or the progress object. Setters
// change options_ and then either start a new analysis or just emit changed(). preview_generation_
// tells the wanted analysis from older ones. start_import() checks everything and takes state_
// from Idle to Running, and apply_run() ends in Done, or back in Idle after an error or a
// cancellation.
ImportDialogJobs ImportDialogJobs::real() {
  ImportDialogJobs jobs;
  // Each job checks the file before it opens it: the file may have changed since the last.
  jobs.analyze =
      [](const db::ImportOptions& o, const std::string& path, bool detect, db::DbKind kind,
         const std::atomic<bool>* cancel) -> std::expected<db::ImportPreview, std::string> {
    TAVOLN_CHECK(check_import_file(path));
    return db::analyze_import_file(o, path, detect, kind, cancel);
  };
  jobs.list_tables = [](const db::Connection& c) { return db::list_import_target_tables(c); };
  jobs.load_structure = [](const db::Connection& c, const std::string& table) {
    return db::load_import_target_structure(c, table);
  };
  jobs.run = [](const db::ImportOptions& o, const std::string& path, const db::Connection& c,
                std::shared_ptr<db::ImportProgress> progress)
      -> std::expected<db::ImportResult, db::ImportRunError> {
    // The error is built with its cancelled flag false and nothing kept, so apply_run() reports it
    // as a failure with " · nada foi gravado".
    if (auto kind = check_import_file(path); !kind)
      return std::unexpected(db::ImportRunError{kind.error(), {}, false, {}});
    return db::run_import(o, path, c, std::move(progress));
  };
  return jobs;
}

// A target given by the opener switches auto_target_ off, so the file's name no longer decides
// where rows go. Members are initialised in the order of their declaration: auto_target_ reads
// target_table_ and table_name_ reads path_, so those two must stay declared before them.
ImportDialogModel::ImportDialogModel(ImportDialogOpen open, ImportDialogJobs jobs, QObject* parent)
    : QObject(parent),
      jobs_(std::move(jobs)),
      path_(std::move(open.path)),
      tables_(std::move(open.tables)),
      new_table_(!open.target_table),
      target_table_(std::move(open.target_table)),
      auto_target_(!target_table_),
      table_name_(table_name_from_path(path_)),
      connection_(std::move(open.connection)) {
  // An unknown extension falls back to CSV here, whereas switch_file() refuses such a file.
  options_.format = import_format_from_path(path_).value_or(db::ImportFormat::Csv);
  // Progress is polled: the run reports through the shared progress object, and a redraw every 100
  // ms picks it up.
  ticker_.setInterval(kRedrawIntervalMs);
  // Each tick redraws; the first tick after the run ended is the last.
  connect(&ticker_, &QTimer::timeout, this, [this] {
    if (!running()) ticker_.stop();
    emit changed();
  });
}

ImportDialogModel::~ImportDialogModel() {
  // The job holds its own reference to the flag, so the flag outlives the model and the analysis
  // can still read it.
  if (preview_cancel_) preview_cancel_->store(true);
}

void ImportDialogModel::start() {
  match_target_to_file();
  start_import_preview(true);
  // Needed for a dialog opened with a target: match_target_to_file() returns at once then and
  // loads no columns.
  load_target_columns();
  ui::run_db_job(
      this, [list = jobs_.list_tables, c = connection_] { return list(c); },
      [this](std::expected<std::vector<db::TableEntry>, std::string> r) {
        // A failed listing keeps the workspace's names.
        if (!r) return;
        // Views are left out, so they are not offered as a destination.
        std::vector<std::string> names;
        for (const db::TableEntry& e : *r)
          if (!e.is_view) names.push_back(e.name.str());
        tables_ = std::move(names);
        // The fresh list may hold a table with the file's name that the first list lacked. This
        // changes the target only while the user has not chosen one.
        match_target_to_file();
        emit changed();
      });
}

db::DbKind ImportDialogModel::kind() const { return db::connection_dialect(connection_); }

// --- what the views show -----------------------------------------------------------------

bool ImportDialogModel::has_named_tables() const {
  return preview_ && std::ranges::any_of(preview_->tables, [](const db::PreviewTable& t) {
           return t.name.has_value();
         });
}

bool ImportDialogModel::has_unnamed_rows() const {
  // Counting a missing preview as true keeps the destination on show while the first analysis runs
  // and after one fails. A preview with no tables gives false.
  return !preview_ || std::ranges::any_of(preview_->tables, [](const db::PreviewTable& t) {
    return !t.name.has_value();
  });
}

bool ImportDialogModel::shows_destination() const {
  // checked_target() uses the same condition. They have to agree, or a run could demand a target
  // that the form does not offer.
  return options_.format != db::ImportFormat::Sql && has_unnamed_rows();
}

std::vector<std::string> ImportDialogModel::filtered_tables() const {
  // Both sides are lowered, so "CLI" finds "clientes"; an empty filter lets every table through.
  const std::string needle = db::unicode_lower(filter_);
  std::vector<std::string> out;
  for (const std::string& t : tables_)
    if (needle.empty() || db::unicode_lower(t).find(needle) != std::string::npos) out.push_back(t);
  return out;
}

std::optional<std::string> ImportDialogModel::clashing_table() const {
  return find_table(tables_, table_name_);
}

bool ImportDialogModel::file_table_exists(const db::PreviewTable& table) const {
  return table.name && find_table(tables_, *table.name).has_value();
}

std::vector<ColumnMapping> ImportDialogModel::shown_mappings() const {
  // show_file_table() stores its index unchecked, so the bound is tested here. The argument holds
  // pointers to the members and is meant for this one call.
  if (!preview_ || preview_->sql_text || preview_table_ >= preview_->tables.size()) return {};
  return column_mappings({&preview_->tables[preview_table_], &tables_, new_table_, &target_table_,
                          &target_columns_, options_.header, options_.format});
}

// --- analysis and target -----------------------------------------------------------------

void ImportDialogModel::start_import_preview(bool detect_delimiter) {
  // Each request takes the next number, and only the answer with the latest number counts. If
  // request 2 starts while 1 still runs, the answer to 1 finds 2 here and is dropped, and
  // preview_loading_ stays true until 2 answers. The old preview_ stays in place meanwhile.
  const std::uint64_t generation = ++preview_generation_;
  preview_loading_ = true;
  clear_status();
  if (detect_delimiter) detected_encoding_.reset();
  // The analysis before this one is no longer wanted: it stops instead of running on.
  if (preview_cancel_) preview_cancel_->store(true);
  // A new flag for each analysis: clearing and reusing the old one would let the analysis just
  // cancelled run on.
  preview_cancel_ = std::make_shared<std::atomic<bool>>(false);
  ui::run_job(
      this,
      [analyze = jobs_.analyze, options = options_, path = path_, detect_delimiter, k = kind(),
       cancel = preview_cancel_] {
        // A plain pointer is enough because the closure's shared_ptr keeps the flag alive as long
        // as the job.
        return analyze(options, path, detect_delimiter, k, cancel.get());
      },
      [this, generation](std::expected<db::ImportPreview, std::string> r) {
        apply_preview(generation, std::move(r));
      });
  emit changed();
}

void ImportDialogModel::apply_preview(std::uint64_t generation,
                                      std::expected<db::ImportPreview, std::string> r) {
  ++analyses_answered_;
  // A newer request is on its way: this answer is stale.
  if (generation != preview_generation_) return;
  preview_loading_ = false;
  if (!r) {
    // An old preview next to a new error would describe a reading that no longer holds. The
    // options stay as they were, so the user can change one and try again.
    preview_.reset();
    preview_error_ = std::move(r.error());
  } else {
    // Written straight to options_: set_delimiter() would start another analysis for a result that
    // was already read this way.
    if (r->detected_delimiter) options_.delimiter = *r->detected_delimiter;
    if (r->detected_encoding) detected_encoding_ = *r->detected_encoding;
    // Keeps the shown table if it still exists. Index 5 with 3 tables becomes 2; an empty list is
    // handled apart because size() - 1 would wrap around to a huge number.
    preview_table_ = r->tables.empty() ? 0 : std::min(preview_table_, r->tables.size() - 1);
    preview_error_.reset();
    // Moved last, since the lines before still read from `r`.
    preview_ = std::move(*r);
  }
  emit changed();
}

void ImportDialogModel::match_target_to_file() {
  // Set to false by an explicit choice, so neither a late listing nor another match overrides the
  // user.
  if (!auto_target_) return;
  if (auto found = find_table(tables_, table_name_from_path(path_))) {
    new_table_ = false;
    target_table_ = std::move(found);
    load_target_columns();
  } else {
    // target_table_ may keep an older name here; new_table_ is what decides whether it is used.
    new_table_ = true;
  }
}

void ImportDialogModel::load_target_columns() {
  if (!target_table_ || new_table_) return;
  // The columns are stored together with their table's name, so choosing the same table again
  // costs no query, while another name starts a load.
  if (target_columns_ && target_columns_->first == *target_table_) return;
  const std::string table = *target_table_;
  ui::run_db_job(
      this, [load = jobs_.load_structure, c = connection_, table] { return load(c, table); },
      [this, table](std::expected<db::TableStructure, std::string> r) {
        // A failed load is ignored; the next request tries again.
        if (!r) return;
        std::vector<std::string> names;
        // Generated columns are computed by the database and take no imported value, so they are
        // left out of the mapping.
        for (const db::ColumnInfo& col : r->columns)
          if (col.generated == 0) names.push_back(col.name.str());
        target_columns_ = std::pair{table, std::move(names)};
        emit changed();
      });
}

void ImportDialogModel::switch_file(const std::string& path) {
  const auto format = import_format_from_path(path);
  // Tested before any member changes: a refused file leaves the current one, its preview and its
  // options in place and only sets the error.
  if (!format) {
    set_error(unsupported_file_message(path));
    emit changed();
    return;
  }
  options_.format = *format;
  clear_status();
  table_name_ = table_name_from_path(path);
  path_ = path;
  // Dropped at once, as its tables belong to the previous file and would otherwise decide which
  // sections show.
  preview_.reset();
  preview_table_ = 0;
  // An earlier choice of table was made for the other file, so the name decides again.
  auto_target_ = true;
  match_target_to_file();
  start_import_preview(true);
}

// --- start, run and outcome --------------------------------------------------------------

std::expected<std::pair<db::ImportTarget, std::string>, std::string>
ImportDialogModel::checked_target() const {
  const bool needed = options_.format != db::ImportFormat::Sql && has_unnamed_rows();
  // A script or a file that names all its tables needs no target; the empty name with NewTable
  // only fills the pair.
  if (!needed) return std::pair{db::ImportTarget::NewTable, std::string()};
  if (!new_table_) {
    if (!target_table_) return std::unexpected(std::string("Escolha a tabela de destino"));
    return std::pair{db::ImportTarget::ExistingTable, *target_table_};
  }
  // Spaces around the name are dropped for the run: "  vendas " becomes "vendas", and a name of
  // spaces alone counts as missing.
  const std::string name = QString::fromStdString(table_name_).trimmed().toStdString();
  if (name.empty()) return std::unexpected(std::string("Dê um nome para a nova tabela"));
  if (table_name_taken(tables_, name))
    return std::unexpected("Já existe uma tabela chamada \"" + name +
                           "\". Escolha \"Tabela existente\" para acrescentar as linhas nela.");
  return std::pair{db::ImportTarget::NewTable, name};
}

void ImportDialogModel::start_import() {
  // A second Enter or click finds Running or Done and starts nothing.
  if (!idle()) return;
  std::optional<std::string> failure;
  // The first reason found is the one shown. Loading comes first because preview_error_ can still
  // hold the message of the analysis before, which the pending answer may clear.
  if (preview_loading_) failure = "Aguarde: ainda lendo o arquivo…";
  else if (preview_error_) failure = *preview_error_;
  else if (preview_ && preview_->tables.empty() && !preview_->sql_text)
    failure = "O arquivo não tem nenhuma linha para importar";
  else if (has_ragged_rows() && !options_.accept_ragged)
    failure =
        "Há linhas com outro número de campos que o cabeçalho: marque \"Aceitar linhas com "
        "outro número de campos\" para importar assim, ou corrija o arquivo";
  // Checked last, so a problem with the file is reported before a missing target. Past the block
  // below, `target` is sure to hold a value.
  auto target = checked_target();
  if (!failure && !target) failure = target.error();
  if (failure) {
    set_error(std::move(*failure));
    emit changed();
    return;
  }
  // A copy, so the target and whatever the preview binds apply to this run alone and options_
  // keeps the user's choices.
  db::ImportOptions options = options_;
  options.target = target->first;
  options.table = target->second;
  // The run reads the file the preview read, and no table it could not have shown.
  if (preview_ && options.format != db::ImportFormat::Sql)
    db::bind_run_to_preview(*preview_, options);
  clear_status();
  // Shared by state_, which draws it and sets its cancelled flag, and by the job, which works with
  // it in the background.
  auto progress = std::make_shared<db::ImportProgress>();
  state_ = import_state::Running{progress, false};
  emit changed();
  ui::run_db_job(
      this,
      // The run opens a connection of its own to the same database.
      [run = jobs_.run, options = std::move(options), path = path_, c = connection_, progress] {
        return run(options, path, c, progress);
      },
      [this](std::expected<db::ImportResult, db::ImportRunError> r) { apply_run(std::move(r)); });
  // Should the run be over already, the first tick finds running() false and stops the timer.
  ticker_.start();
}

void ImportDialogModel::apply_run(std::expected<db::ImportResult, db::ImportRunError> r) {
  // The outcome's own redraw is the last one of the run.
  ticker_.stop();
  if (!r) {
    // Back to Idle and not Done, so the form returns with its choices and the import can be tried
    // again.
    state_ = import_state::Idle{};
    if (r.error().cancelled) {
      status_ = ImportStatus{"Importação cancelada: o banco ficou como estava", false};
    } else {
      std::string text = r.error().message;
      // The causes follow the message in order: "falha" with the causes "a" and "b" gives "falha:
      // a: b", then the note on what was written.
      for (const std::string& cause : r.error().causes) text += ": " + cause;
      // What the server committed by itself stays: the note says so instead.
      const std::string& kept = r.error().kept;
      set_error(text + (kept.empty() ? " · nada foi gravado" : " · " + kept));
    }
    emit changed();
    return;
  }
  // The summary and the names are read from the result before it is moved into Done.
  std::string summary = import_summary_text(*r, options_.format);
  // Stays without a value for a script, which is not the same as an empty list: the receiver
  // learns that the tables are not named.
  std::optional<std::vector<std::string>> names;
  if (options_.format != db::ImportFormat::Sql) {
    names.emplace();
    for (const db::TableImportCount& t : r->tables) names->push_back(t.name);
  }
  state_ = import_state::Done{std::move(*r)};
  emit dialog_event(dialog_event::Imported{std::move(summary), std::move(names)});
  emit changed();
}

void ImportDialogModel::request_close() {
  // A run has to end or be cancelled first; closing is ignored until then.
  if (running()) return;
  emit dialog_event(dialog_event::Close{});
}

void ImportDialogModel::start_or_close() {
  // std::visit needs a handler for each state, so a state added to the variant fails to compile
  // here until its Enter behaviour is decided.
  std::visit(db::Overloaded{[this](const import_state::Idle&) { start_import(); },
                            [](const import_state::Running&) {},
                            [this](const import_state::Done&) { request_close(); }},
             state_);
}

void ImportDialogModel::cancel_import() {
  auto* run = std::get_if<import_state::Running>(&state_);
  if (!run) return;
  // This only asks. The state stays Running until the job answers, and a run that finishes anyway
  // still ends in Done.
  run->progress->cancelled = true;
  run->cancel_requested = true;
  emit changed();
}

void ImportDialogModel::open_table(const std::string& name) {
  emit dialog_event(dialog_event::OpenTable{name});
}

// --- choices -----------------------------------------------------------------------------

void ImportDialogModel::choose_new_table() {
  new_table_ = true;
  auto_target_ = false;
  clear_status();
  emit changed();
}

void ImportDialogModel::choose_existing_mode() {
  // An earlier target_table_ is kept and counts again. With none, checked_target() asks for a
  // table when the import starts.
  new_table_ = false;
  auto_target_ = false;
  clear_status();
  load_target_columns();
  emit changed();
}

void ImportDialogModel::choose_table(const std::string& name) {
  new_table_ = false;
  auto_target_ = false;
  // Set before load_target_columns(), which reads the name from this member.
  target_table_ = name;
  clear_status();
  load_target_columns();
  emit changed();
}

void ImportDialogModel::show_file_table(std::size_t index) {
  preview_table_ = index;
  emit changed();
}

void ImportDialogModel::set_error_policy(db::ImportErrorPolicy policy) {
  options_.on_error = policy;
  emit changed();
}

void ImportDialogModel::set_delimiter(db::CsvDelimiter delimiter) {
  // A click on the chip already selected must not read the file again.
  if (delimiter == options_.delimiter) return;
  options_.delimiter = delimiter;
  // No detection, which could replace the delimiter just chosen.
  start_import_preview(false);
}

void ImportDialogModel::set_encoding(db::ImportEncoding encoding) {
  if (encoding == options_.encoding) return;
  options_.encoding = encoding;
  start_import_preview(false);
}

void ImportDialogModel::toggle_header() {
  clear_status();
  options_.header = !options_.header;
  // The first row turns from names into data or back, so column names and types have to be worked
  // out again.
  start_import_preview(false);
}

void ImportDialogModel::toggle_empty_as_null() {
  clear_status();
  options_.empty_as_null = !options_.empty_as_null;
  // An empty field's reading changes the columns' types.
  start_import_preview(false);
}

void ImportDialogModel::toggle_decimal_comma() {
  clear_status();
  options_.decimal_comma = !options_.decimal_comma;
  start_import_preview(false);
}

void ImportDialogModel::toggle_accept_ragged() {
  clear_status();
  // The preview has already counted the short and long rows; this only changes whether
  // start_import() refuses them, so no new analysis is needed.
  options_.accept_ragged = !options_.accept_ragged;
  emit changed();
}

bool ImportDialogModel::has_ragged_rows() const {
  // Rows are measured against the header, so without one there is nothing to differ from.
  if (!preview_ || options_.format != db::ImportFormat::Csv || !options_.header) return false;
  return std::ranges::any_of(preview_->tables, [](const db::PreviewTable& t) {
    return t.short_rows > 0 || t.long_rows > 0;
  });
}

bool ImportDialogModel::offers_decimal_comma() const {
  return options_.format == db::ImportFormat::Csv &&
         options_.delimiter == db::CsvDelimiter::Semicolon;
}

void ImportDialogModel::toggle_truncate() {
  clear_status();
  options_.truncate = !options_.truncate;
  emit changed();
}

void ImportDialogModel::table_name_changed(const std::string& text) {
  // Kept exactly as typed, so a space does not vanish under the cursor.
  table_name_ = text;
  clear_status();
  emit changed();
}

void ImportDialogModel::filter_changed(const std::string& text) {
  // The status stays, because a filter changes what is listed and not what is imported.
  filter_ = text;
  emit changed();
}

void ImportDialogModel::filter_cancelled() {
  // With "cli" typed, the first Escape empties the filter and the second asks to close.
  if (filter_.empty()) {
    request_close();
    return;
  }
  filter_changed("");
}

}  // namespace tavoln::ui
