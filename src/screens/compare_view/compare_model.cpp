// CompareModel: the pickers' rules, the three jobs and the report.
#include "screens/compare_view/compare_model.h"

#include <QClipboard>
#include <QGuiApplication>

#include "components/ui/jobs.h"
#include "db/compare/report.h"
#include "db/open.h"
#include "host/host.h"
#include "store/connections.h"
#include "store/identity.h"

namespace tavoln::ui {

namespace {

// A session of the tab's own to the workspace's target, so a long run never holds the
// workspace's; the workspace's copy when none can be opened.
db::Connection own_session(const db::Connection& workspace) {
  // Opening a connection can block, so this is called only from within the database jobs.
  auto own = db::open_unlimited_connection(workspace);
  if (!own) return workspace;
  return std::move(*own);
}

}  // namespace

std::string compare_target_label(const std::string& name, const db::DbTarget& target) {
  // Any target that is neither SQLite nor PostgreSQL is labelled MySQL, so Redis must be sorted
  // out beforehand, as the constructor does.
  const char* engine = std::holds_alternative<db::SqliteTarget>(target) ? "SQLite"
                       : std::holds_alternative<db::PgConfig>(target)   ? "PostgreSQL"
                                                                        : "MySQL";
  return name + " · " + engine;
}

CompareModel::CompareModel(const db::Connection& connection, std::optional<std::string> table,
                           QObject* parent)
    : QObject(parent),
      connection_(connection),
      opened_for_(std::move(table)),
      connect_job_(&db::connect_compare_target) {
  // Opened from a table, the tab starts in data mode; the table itself is picked once the source
  // list arrives.
  if (opened_for_) mode_ = db::CompareMode::Data;
  // Must stay first: index 0 without a target stands for this connection, and sync_target_table()
  // tests for that index.
  targets_.push_back(CompareTargetOption{"Esta conexão", std::nullopt});
  const db::DbTarget self = db::connection_identity(connection_);
  // Redis connections are left out, and so is a saved entry for this same connection, which the
  // first option already covers.
  for (const SavedConnection& s : host().connection_store().saved) {
    if (std::holds_alternative<db::RedisConfig>(s.target) || db::same_connection(s.target, self))
      continue;
    // The keyring account under which the home screen keeps a saved connection's secrets.
    targets_.push_back(
        CompareTargetOption{compare_target_label(s.name, s.target),
                            db::CompareTarget{s.target, "saved:" + std::to_string(s.id)}});
  }
  start_source_listing();
  // The first target job starts once the caller had a chance to replace the connect job.
  post_to_ui(this, [this] {
    // Still 0 only if no connect has begun; a target chosen in the meantime has already started
    // its own job and must not be connected twice.
    if (target_request_ == 0) start_target_connect();
  });
}

std::string CompareModel::source_label() const {
  return "Esta conexão · " + target_short_name(db::connection_identity(connection_));
}

// The whole database comes first, so the table at index i is option i + 1; selected_source_table()
// undoes that shift.
std::vector<std::string> CompareModel::source_options() const {
  std::vector<std::string> out{kWholeDatabase};
  for (const auto& t : source_tables_) out.push_back(t.shown);
  return out;
}

std::optional<db::CompareTable> CompareModel::selected_source_table() const {
  // Option 0 and an index past the end both mean no single table. With three tables, option 3
  // gives the one at index 2 and option 4 gives none.
  if (!source_selected_ || *source_selected_ < 1 || *source_selected_ > source_tables_.size())
    return std::nullopt;
  return source_tables_[*source_selected_ - 1];
}

std::vector<std::string> CompareModel::target_options() const {
  std::vector<std::string> out;
  for (const auto& t : targets_) out.push_back(t.label);
  return out;
}

std::vector<std::string> CompareModel::target_table_options() const { return target_table_labels_; }

void CompareModel::clear_results() {
  outcome_.reset();
  message_.reset();
}

void CompareModel::start_source_listing() {
  run_db_job(
      this, [c = connection_] { return db::list_compare_tables(c); },
      [this](std::expected<std::vector<db::CompareTable>, std::string> r) {
        if (!r) {
          // Only the message changes on failure; the picker keeps the options it had.
          message_ = r.error();
          emit changed();
          return;
        }
        source_tables_ = std::move(*r);
        // Falls back to the whole database when the tab was opened without a table or its name is
        // not in the list.
        source_selected_ = 0;
        if (opened_for_)
          for (std::size_t i = 0; i < source_tables_.size(); ++i)
            if (source_tables_[i].shown == *opened_for_) source_selected_ = i + 1;
        clear_results();
        // The source and target lists arrive in either order, so both callbacks run this match and
        // the later one finds both filled.
        sync_target_table();
        emit changed();
      });
}

void CompareModel::start_target_connect() {
  // Numbers this attempt. If target 2 is picked while target 1 still connects, the counter goes
  // from 1 to 2 and the first answer is discarded on arrival.
  const std::uint64_t request = ++target_request_;
  std::optional<db::CompareTarget> target;
  // Copied here on the UI thread, so the job does not read the list of targets from the pool.
  if (target_selected_ < targets_.size()) target = targets_[target_selected_].target;
  // Dropped at once, so the previous target's connection is not kept while the new one is being
  // opened.
  target_connection_.reset();
  connecting_ = true;
  target_message_.reset();
  emit changed();
  run_db_job(
      this,
      [job = connect_job_, c = connection_, target] {
        // Comparing within this connection gets a session of its own; for another target the
        // workspace's connection is passed along as it is.
        return job(target ? c : own_session(c), target);
      },
      [this, request](std::expected<db::ConnectedTarget, std::string> r) {
        if (request != target_request_) return;  // a later pick owns the target now
        connecting_ = false;
        if (!r) {
          target_tables_.clear();
          target_message_ = "Não foi possível conectar no destino: " + r.error() +
                            ". Se a senha não está salva, abra essa conexão uma vez pela tela "
                            "inicial.";
          emit changed();
          return;
        }
        target_connection_ = std::move(r->connection);
        target_tables_ = std::move(r->tables);
        target_table_labels_.clear();
        for (const auto& t : target_tables_) target_table_labels_.push_back(t.shown);
        // The old index pointed into the previous target's tables and would name an unrelated one
        // in the new list.
        target_table_selected_.reset();
        sync_target_table();
        emit changed();
      });
}

// Preselects the target table whose name matches the chosen source. Without a single source table
// the current choice is left alone; with one, it is cleared first, so a failed match leaves
// nothing selected.
void CompareModel::sync_target_table() {
  const auto source = selected_source_table();
  if (!source) return;
  target_table_selected_.reset();
  // Within the same connection the matching name would be the source table itself, so the choice
  // is left to the user.
  if (target_selected_ == 0) return;
  for (std::size_t i = 0; i < target_tables_.size(); ++i) {
    // The first match in list order wins.
    if (db::names_match(target_tables_[i].shown, source->shown)) {
      target_table_selected_ = i;
      return;
    }
  }
}

void CompareModel::select_mode(db::CompareMode mode) {
  mode_ = mode;
  clear_results();
  emit changed();
}

// Also replaces the target table by the match for the new source, even one picked by hand.
void CompareModel::choose_source_table(std::optional<std::size_t> index) {
  source_selected_ = index;
  clear_results();
  sync_target_table();
  emit changed();
}

void CompareModel::choose_target(std::size_t index) {
  if (index >= targets_.size()) return;
  target_selected_ = index;
  clear_results();
  // Emits changed() itself, so the new selection and the connecting state are drawn together.
  start_target_connect();
}

void CompareModel::choose_target_table(std::optional<std::size_t> index) {
  target_table_selected_ = index;
  emit changed();
}

// Checks the choices, then runs the comparison as a job. A refused start leaves its reason in the
// message and starts nothing.
void CompareModel::start_run() {
  if (!can_run()) return;
  const auto source = selected_source_table();
  std::optional<db::CompareTable> target;
  // The bounds check turns an index left from a longer list into no table, which the test below
  // reports.
  if (target_table_selected_ && *target_table_selected_ < target_tables_.size())
    target = target_tables_[*target_table_selected_];
  // Only data mode needs a single table; other modes may go on with the whole database.
  if (!source && mode_ == db::CompareMode::Data) {
    message_ = "Para comparar dados, escolha uma tabela na origem";
    emit changed();
    return;
  }
  if (source && !target) {
    message_ = "Escolha a tabela do destino";
    emit changed();
    return;
  }
  // Set and announced before the job starts, so the view can show the run; clearing the results
  // also removes an earlier message.
  running_ = true;
  clear_results();
  emit changed();
  run_db_job(
      this,
      [request =
           db::CompareRequest{source, target, connection_, *target_connection_, mode_}]() mutable {
        // Swapped on the pool thread, as opening may block; the request holds copies, so choices
        // changed during the run do not affect it.
        request.source = own_session(request.source);
        return db::run_compare(request);
      },
      [this](std::expected<db::CompareOutcome, std::string> r) {
        // Reset on success and failure alike; just one of outcome and message is then filled.
        running_ = false;
        if (r) {
          outcome_ = std::move(*r);
        } else {
          message_ = r.error();
        }
        emit changed();
      });
}

void CompareModel::copy_report() {
  // Nothing is copied before a run has succeeded, and the clipboard keeps what it had.
  if (!outcome_) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(db::compare_report_text(*outcome_)));
  emit view_event(view_event::Toast{"Relatório da comparação copiado", ToastKind::Success});
}

}  // namespace tavoln::ui
