// The table export job.
#include "db/export/export_job.h"

#include <optional>
#include <utility>

#include "db/export/table_export.h"
#include "db/export/value_writers.h"
#include "db/open.h"
#include "db/schema/model.h"
#include "db/table_reads.h"
#include "platform/background.h"
#include "platform/private_files.h"

namespace tavoln::db {

namespace {

ExportError failure(std::string message, std::string cause) {
  ExportFailure f;
  f.chain.push_back(std::move(message));
  if (!cause.empty()) f.chain.push_back(std::move(cause));
  return f;
}

std::string quoted_name(const QualifiedName& table) {
  return "\"" + export_display_name(table) + "\"";
}

// One table into the open file; the error is the job's, context included.
// The table's row count for the progress. With `beside`, a session other than the export's,
// it runs there on the database pool while the rows are read (a full count would otherwise
// hold back the first row by a whole scan of the table); it is shown once it arrives, unless
// the job has gone on to another table.
void count_for_progress(const Connection& conn, const std::optional<Connection>& beside,
                        const QualifiedName& table,
                        const std::shared_ptr<ExportProgress>& progress) {
  if (!beside) {
    auto count = count_table_rows(conn, table, std::nullopt);
    progress->rows_total.store(count ? *count : 0, std::memory_order_relaxed);
    return;
  }
  progress->rows_total.store(0, std::memory_order_relaxed);
  const std::uint64_t index = progress->table_index.load(std::memory_order_relaxed);
  platform::spawn_database_job([c = *beside, table, progress, index] {
    auto count = count_table_rows(c, table, std::nullopt);
    if (count && progress->table_index.load(std::memory_order_relaxed) == index)
      progress->rows_total.store(*count, std::memory_order_relaxed);
  });
}

std::expected<std::uint64_t, ExportError> export_one_table(
    const Connection& conn, const std::optional<Connection>& count_beside,
    const QualifiedName& table, const ExportOptions& options, bool combined, bool first,
    platform::StreamingFileWriter& file, const std::shared_ptr<ExportProgress>& shared_progress) {
  ExportProgress& progress = *shared_progress;
  const auto table_failure = [&](std::string cause) {
    return std::unexpected(failure("Erro ao exportar " + quoted_name(table), std::move(cause)));
  };
  count_for_progress(conn, count_beside, table, shared_progress);
  auto structure = load_table_structure(conn, table);
  if (!structure) return table_failure(std::move(structure.error()));
  std::optional<std::string> alias;
  if (auto a = sqlite_rowid_alias(*structure)) alias = std::string(*a);
  TableExportContext context;
  if (options.format == ExportFormat::Sql) {
    auto extras = read_table_export_extras(conn, table);
    if (!extras) return table_failure(std::move(extras.error()));
    context.extras = std::move(*extras);
  }
  context.options = &options;
  context.structure = &*structure;
  context.table = table;
  context.combined = combined;
  context.first = first;
  context.file = &file;
  context.progress = &progress;
  auto read = export_table_rows(
      conn, table, alias, std::max<std::uint64_t>(1, options.chunk_size),
      [&context](const ExportBatch& batch) { return write_table_export(context, batch); });
  if (context.cancelled) return std::unexpected(ExportCancelled{});
  if (!read) return table_failure(std::move(read.error()));
  if (!context.state) return table_failure(quoted_name(table) + " não devolveu nenhum lote");
  if (auto closed = file.write(table_export_closing(context)); !closed)
    return table_failure(std::move(closed.error()));
  return context.rows_written;
}

}  // namespace

// The job owns its inputs: the caller's copies may go while it runs on its own thread.
// NOLINTBEGIN(performance-unnecessary-value-param)
std::expected<ExportSummary, ExportError> run_export(std::vector<ExportTarget> targets,
                                                     ExportOptions options, Connection connection,
                                                     std::shared_ptr<ExportProgress> progress) {
  // NOLINTEND(performance-unnecessary-value-param)
  if (!progress) progress = std::make_shared<ExportProgress>();
  // The export must not stop at the query tabs' statement time limit.
  std::optional<Connection> unlimited;
  if (connection_dialect(connection) != DbKind::Sqlite) {
    if (auto opened = open_unlimited_connection(connection)) unlimited = std::move(*opened);
  }
  const Connection& conn = unlimited ? *unlimited : connection;
  // The counts go on the given session while the rows come over the export's own.
  std::optional<Connection> count_beside;
  if (unlimited) count_beside = connection;
  ExportSummary summary;
  for (const ExportTarget& target : targets) {
    // Nothing of this target exists yet: a cancel here leaves whatever is at its path.
    if (progress->cancelled.load(std::memory_order_relaxed))
      return std::unexpected(ExportCancelled{});
    auto created = platform::StreamingFileWriter::create(target.path);
    if (!created)
      return std::unexpected(
          failure("Não foi possível criar " + target.path.string(), std::move(created.error())));
    platform::StreamingFileWriter file = std::move(*created);
    const auto stop = [&](ExportError error) -> std::unexpected<ExportError> {
      // The temporary file goes; the file that was at the path stays as it was.
      if (options.delete_on_error) file.abandon();
      else file.keep_partial();
      return std::unexpected(std::move(error));
    };
    const bool combined = target.tables.size() >= 2;
    std::string framing;
    if (options.format == ExportFormat::Csv && options.csv_excel) framing = "\xEF\xBB\xBF";
    else if (options.format == ExportFormat::Json && combined) framing = "{";
    if (auto w = file.write(framing); !w)
      return stop(failure("Não foi possível gravar " + target.path.string(), w.error()));
    for (std::size_t i = 0; i < target.tables.size(); ++i) {
      progress->table_index.store(summary.tables, std::memory_order_relaxed);
      progress->rows_done.store(0, std::memory_order_relaxed);
      auto rows = export_one_table(conn, count_beside, target.tables[i], options, combined, i == 0,
                                   file, progress);
      if (!rows) return stop(std::move(rows.error()));
      ++summary.tables;
      summary.rows += *rows;
    }
    if (options.format == ExportFormat::Json && combined) {
      if (auto w = file.write(options.json_pretty ? "\n}\n" : "}\n"); !w)
        return stop(failure("Não foi possível gravar " + target.path.string(), w.error()));
    }
    if (auto done = file.commit(); !done)
      return stop(failure("Não foi possível gravar " + target.path.string(), done.error()));
    summary.files.push_back(target.path);
  }
  return summary;
}

}  // namespace tavoln::db
