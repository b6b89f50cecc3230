// The query-result export: layouts, the loaded-rows path and the streamed re-run.
#include "db/export/query_export.h"

#include <deque>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "db/base/overloaded.h"
#include "db/base/table_data.h"
#include "db/export/value_writers.h"
#include "db/open.h"
#include "db/script.h"
#include "db/sql/classify.h"
#include "db/sql/quoting.h"
#include "db/sql/splitter.h"
#include "db/table_reads.h"
#include "platform/mutex.h"
#include "platform/private_files.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// The file's writes on a thread of their own, so that reading and formatting the rows do not
// wait for the disk: the bytes go in chunks, in order, with at most kQueued chunks waiting.
// The file is the thread's alone from the first append to finish().
class BackgroundFileWrites {
 public:
  // Keeps only a reference, so the file must outlive this object. No thread starts here: the first
  // hand_over() starts it, which leaves the owner free to write a heading directly before that.
  explicit BackgroundFileWrites(platform::StreamingFileWriter& file) : file_(file) {}
  // Joins the thread on early returns too, since destroying a std::thread that is still joinable
  // ends the process. An error found here is dropped; a caller that needs it calls finish() first.
  ~BackgroundFileWrites() { (void)finish(); }
  BackgroundFileWrites(const BackgroundFileWrites&) = delete;
  BackgroundFileWrites& operator=(const BackgroundFileWrites&) = delete;

  // The system's error of an earlier write, if one failed.
  std::expected<void, std::string> append(std::string_view bytes) {
    // Below 1 MiB the bytes are only collected, so success here does not mean they are on disk. A
    // failed write shows up at a later hand-over or in finish().
    chunk_.append(bytes);
    if (chunk_.size() < kChunk) return {};
    return hand_over();
  }
  // Writes what is left and waits for every write.
  std::expected<void, std::string> finish() {
    // The outcome is held rather than returned at once, because the thread must be joined even
    // when this last hand-over fails.
    std::expected<void, std::string> last =
        chunk_.empty() ? std::expected<void, std::string>{} : hand_over();
    if (thread_.joinable()) {
      {
        // Set under the mutex so that run() cannot miss it between testing its loop condition and
        // going to sleep.
        const platform::MutexLock lock(mutex_);
        closing_ = true;
      }
      ready_.notify_one();
      thread_.join();
    }
    // Read after the join: the last chunk's write can fail after hand_over() has already reported
    // success, and only error_ tells of it.
    const platform::MutexLock lock(mutex_);
    if (error_) return std::unexpected(*error_);
    return last;
  }

 private:
  // A chunk is handed over once it reaches 1 MiB, so it may exceed that by part of the last row.
  // With four waiting, one being filled and one being written, some 6 MiB are held when rows are
  // small.
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  static constexpr std::size_t kQueued = 4;

  // Blocks while four chunks wait, which slows the reading of rows to the speed of the disk. A
  // failure also ends the wait, and from then on each call returns the first error.
  std::expected<void, std::string> hand_over() {
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    const platform::MutexLock lock(mutex_);
    while (queue_.size() >= kQueued && !failed_) room_.wait(mutex_);
    if (failed_) return std::unexpected(*error_);
    queue_.push_back(std::move(chunk_));
    // A moved-from string has unspecified contents, so a new one takes its place. The reserve of
    // 1.25 MiB lets the row that crosses the limit fit without growing the buffer, unless it is
    // very large.
    chunk_ = std::string();
    chunk_.reserve(kChunk + (kChunk >> 2));
    ready_.notify_one();
    return {};
  }

  void run() {
    while (true) {
      std::string chunk;
      {
        const platform::MutexLock lock(mutex_);
        while (queue_.empty() && !closing_) ready_.wait(mutex_);
        // An empty queue here means closing_ is set. Chunks queued before closing are still
        // written, as the loop ends only once none is left.
        if (queue_.empty()) return;
        chunk = std::move(queue_.front());
        queue_.pop_front();
      }
      // Written without holding the mutex, so the other side can queue more chunks while the disk
      // is busy.
      auto w = file_.write(chunk);
      const platform::MutexLock lock(mutex_);
      // Keeps the first error and drops the waiting chunks, since later bytes would leave a gap in
      // the file. The thread then stays until finish() closes it.
      if (!w && !failed_) {
        error_ = w.error();
        failed_ = true;
        queue_.clear();
      }
      room_.notify_one();
    }
  }

  platform::StreamingFileWriter& file_;
  std::string chunk_;
  platform::Mutex mutex_;
  platform::CondVar ready_, room_;
  std::deque<std::string> queue_ GUARDED_BY(mutex_);
  bool closing_ GUARDED_BY(mutex_) = false;
  bool failed_ GUARDED_BY(mutex_) = false;
  std::optional<std::string> error_ GUARDED_BY(mutex_);
  std::thread thread_;
};

// The rows on their way to the file, each assembled in a scratch buffer and handed on in one
// piece.
class QueryExportWriter {
 public:
  // options_ refers into the job, so the job must outlive the writer. Names are escaped and the
  // INSERT prefix is built once here, as they are the same for each row.
  QueryExportWriter(const QueryExportJob& job, BackgroundFileWrites& file)
      : options_(job.options),
        dialect_(job.dialect),
        file_(file),
        target_(job.path),
        csv_(csv_style(job.options)) {
    for (std::size_t i = 0; i < job.columns.size(); ++i) {
      json_names_.push_back(write_json_string(job.columns[i]));
      // column_types may be shorter than columns or empty; a column without a type name is treated
      // as Plain.
      json_kinds_.push_back(i < job.column_types.size() ? json_column_kind(job.column_types[i])
                                                        : JsonColumnKind::Plain);
    }
    insert_prefix_ = "INSERT INTO " + quote_ident(dialect_, "resultado") + " (";
    for (std::size_t i = 0; i < job.columns.size(); ++i) {
      if (i) insert_prefix_ += ", ";
      insert_prefix_ += quote_ident(dialect_, job.columns[i]);
    }
    insert_prefix_ += ") VALUES (";
  }

  // JSON gets its "[" without a line break, because row() puts the break and the comma ahead of
  // each row. The SQL heading opens a transaction that closing() commits.
  std::string head(const std::vector<std::string>& columns) const {
    std::string out;
    switch (options_.format) {
      case ExportFormat::Csv:
        if (options_.csv_excel) out += "\xEF\xBB\xBF";
        if (options_.csv_header) {
          for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i) out.push_back(csv_.delimiter);
            out += write_csv_field(csv_, columns[i]);
          }
          out += "\r\n";
        }
        break;
      case ExportFormat::Json: out += "["; break;
      case ExportFormat::Jsonl: break;
      case ExportFormat::Sql:
        out += "-- Resultado de consulta exportado pelo Tavoln\n";
        out += sql_client_charset_statement(dialect_);
        out += "BEGIN;\n";
        break;
    }
    return out;
  }

  // Relies on rows_, so it must be called after the last row. Pretty JSON with rows ends in
  // "\n]\n", while an empty result gives "[]" on one line.
  std::string closing() const {
    switch (options_.format) {
      case ExportFormat::Json: return options_.json_pretty && rows_ > 0 ? "\n]\n" : "]\n";
      case ExportFormat::Sql: return "COMMIT;\n";
      case ExportFormat::Csv:
      case ExportFormat::Jsonl: return {};
    }
    return {};
  }

  // One buffer is cleared and reused, which keeps its capacity from row to row. Pretty JSON here
  // only puts each row on its own indented line; the members of a row stay together.
  std::expected<void, std::string> row(std::span<const ExportValue> values) {
    row_.clear();
    // Values beyond the known column names are left out of JSON, which keeps the index inside
    // json_names_ and json_kinds_.
    const std::size_t n = std::min(values.size(), json_names_.size());
    switch (options_.format) {
      case ExportFormat::Csv: write_csv_row(csv_, row_, values); break;
      case ExportFormat::Json:
      case ExportFormat::Jsonl:
        if (options_.format == ExportFormat::Json) {
          // The comma goes before a row, not after it, so the writer need not know which row is
          // the last. rows_ is still 0 for the first.
          if (rows_ != 0) row_.push_back(',');
          if (options_.json_pretty) row_ += "\n  ";
        }
        row_.push_back('{');
        for (std::size_t i = 0; i < n; ++i) {
          if (i) row_.push_back(',');
          row_ += json_names_[i];
          row_.push_back(':');
          write_json_cell(row_, values[i], json_kinds_[i]);
        }
        row_.push_back('}');
        if (options_.format == ExportFormat::Jsonl) row_.push_back('\n');
        break;
      case ExportFormat::Sql:
        row_ += insert_prefix_;
        for (std::size_t i = 0; i < values.size(); ++i) {
          if (i) row_ += ", ";
          write_sql_literal(row_, values[i], dialect_);
        }
        row_ += ");\n";
        break;
    }
    ++rows_;
    if (auto w = file_.append(row_); !w)
      return std::unexpected(
          fmt::format("Não foi possível gravar {}: {}", target_.string(), w.error()));
    return {};
  }

  // A loaded row: a BLOB known only by its size is written as NULL and counted.
  std::expected<void, std::string> cell_row(const BatchRow& cells) {
    // Turns loaded cells into the values the streamed path delivers, so both paths share row() and
    // its formatting.
    values_.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const CellValue cell = cells[i];
      values_.push_back(
          std::visit(Overloaded{
                         [](const NullValue&) -> ExportValue { return NullValue{}; },
                         [](std::int64_t x) -> ExportValue { return x; },
                         [](double x) -> ExportValue { return x; },
                         [](const NumericValue& x) -> ExportValue { return ExportNumeric{x.text}; },
                         [](const TextValue& x) -> ExportValue { return ExportText{x.text}; },
                         [this](const BlobValue&) -> ExportValue {
                           ++blobs_;
                           return NullValue{};
                         },
                         [](const BytesValue& x) -> ExportValue {
                           // A missing byte buffer is written as empty bytes, not as NULL.
                           return ExportBytes{x.bytes ? *x.bytes : std::vector<std::uint8_t>()};
                         },
                     },
                     cell.v));
    }
    return row(values_);
  }

  QueryExportStats stats() const { return {rows_, blobs_}; }

 private:
  const ExportOptions& options_;
  DbKind dialect_;
  BackgroundFileWrites& file_;
  std::filesystem::path target_;
  CsvStyle csv_;
  std::vector<std::string> json_names_;
  std::vector<JsonColumnKind> json_kinds_;
  std::string insert_prefix_;
  std::string row_;
  std::vector<ExportValue> values_;
  std::uint64_t rows_ = 0;
  std::uint64_t blobs_ = 0;
};

// The session's statement time limit, switched off for the re-run. PostgreSQL records the
// limit as unknown, so the tab's next run sets it again; MySQL's is put back here.
class TimeLimitOff {
 public:
  explicit TimeLimitOff(Connection& conn) : conn_(conn) {
    (void)switch_off_pg_time_limit(conn_);
    set_query_timeout(conn_, false);
    const char* var = on_engine(
        conn_, [](const SqliteConnection&) -> const char* { return nullptr; },
        [](const PostgresConnection&) -> const char* { return nullptr; },
        [](const MysqlConnection& m) {
          return m.mariadb ? "max_statement_time" : "max_execution_time";
        });
    // Null for SQLite and PostgreSQL, which skip this step. The old limit is read before it is
    // changed; if it cannot be read, the limit stays as it is and nothing is restored later.
    if (var) {
      auto r = run_script(conn_, fmt::format("SELECT @@SESSION.{}", var), 0, 1);
      if (!r || r->rows.empty() || r->rows[0].empty()) return;
      const std::string old = value_to_string(r->rows[0][0]);
      // The value is pasted into a SET statement, so only plain number text is accepted.
      if (!is_decimal_number_text(old)) return;
      // With an old value of 30000 on MySQL, this holds "SET SESSION max_execution_time = 30000"
      // for the destructor, while the next statement sets 0. It is stored first, so the limit is
      // put back whatever that statement returns.
      restore_ = fmt::format("SET SESSION {} = {}", var, old);
      (void)execute_script(conn_, fmt::format("SET SESSION {} = 0", var));
    }
  }
  ~TimeLimitOff() {
    if (restore_) (void)execute_script(conn_, *restore_);
  }
  TimeLimitOff(const TimeLimitOff&) = delete;
  TimeLimitOff& operator=(const TimeLimitOff&) = delete;

 private:
  Connection& conn_;
  std::optional<std::string> restore_;
};

// Every statement of the text only reads: running it again cannot repeat a write.
bool reads_only(const std::string& sql, DbKind dialect) {
  const auto spans = split_statements(sql, dialect);
  // Text without a statement is refused, as the loop below would otherwise accept it for want of
  // anything to test.
  if (spans.empty()) return false;
  for (const StatementSpan& span : spans)
    if (!is_read_only_statement(span.text(sql), dialect)) return false;
  return true;
}

// Takes the loaded rows unless a re-run was asked for and a session can be had; with neither
// connection nor shared set, a re-run falls back to the loaded rows.
std::expected<void, std::string> write_rows(QueryExportJob& job, QueryExportWriter& writer) {
  if (!job.rerun || (!job.connection && !job.shared)) {
    for (std::size_t i = 0; i < job.rows.size(); ++i) {
      TAVOLN_CHECK(writer.cell_row(job.rows[i]));
      // Checked after every 2000 rows: with 4500 rows, after 2000 and 4000. A cancel during the
      // last 500 is caught by export_query_result.
      if ((i + 1) % kQueryExportChunkRows == 0 && job.cancel->load())
        return std::unexpected(std::string(kExportCancelled));
    }
    return {};
  }
  if (!reads_only(job.sql, job.dialect)) return std::unexpected(std::string(kLoadMoreRefused));
  // The tab's own session comes first, then a new unlimited one opened from shared, and shared
  // itself when that cannot be opened.
  Connection conn;
  if (job.connection) {
    conn = *job.connection;
  } else if (auto opened = open_unlimited_connection(*job.shared)) {
    conn = std::move(*opened);  // the tab's session was dropped for idleness
  } else {
    conn = *job.shared;
  }
  {
    // Published before the limit is lifted and the query starts, so a cancel finds the session for
    // the whole run.
    const platform::MutexLock lock(job.session->mutex);
    job.session->connection = conn;
  }
  // The result is kept instead of returned at once, so that the time limit is restored and the
  // session withdrawn after a failure as well.
  std::expected<void, std::string> streamed;
  {
    TimeLimitOff off(conn);
    streamed = export_query_rows(conn, job.sql, kQueryExportChunkRows,
                                 [&](const ExportBatch& batch) -> std::expected<void, std::string> {
                                   // Checked before a batch is written, so a cancel takes effect
                                   // at the next batch of rows.
                                   if (job.cancel->load())
                                     return std::unexpected(std::string(kExportCancelled));
                                   for (const auto& row : batch.rows) TAVOLN_CHECK(writer.row(row));
                                   return {};
                                 });
  }
  {
    // Withdrawn once the run is over, so a late cancel does not interrupt other work on the same
    // session.
    const platform::MutexLock lock(job.session->mutex);
    job.session->connection.reset();
  }
  // The flag goes before the streamed result: a query interrupted by a cancel can come back as a
  // database error, and the user should read it as a cancel.
  if (job.cancel->load()) return std::unexpected(std::string(kExportCancelled));
  return streamed;
}

}  // namespace

std::expected<QueryExportStats, std::string> export_query_result(QueryExportJob job) {
  const std::filesystem::path target = job.path;
  auto created = platform::StreamingFileWriter::create(target);
  if (!created)
    return std::unexpected(
        fmt::format("Não foi possível criar {}: {}", target.string(), created.error()));
  platform::StreamingFileWriter file = std::move(*created);
  // Declared after file and so destroyed before it: on an early return the thread is joined while
  // the file still exists.
  BackgroundFileWrites rows_file(file);
  QueryExportWriter writer(job, rows_file);
  // Adds the path to errors from direct writes. Errors of write_rows do not pass through it,
  // because the writer's row() has already added the path.
  const auto written = [&](std::expected<void, std::string> w) -> std::expected<void, std::string> {
    if (!w)
      return std::unexpected(
          fmt::format("Não foi possível gravar {}: {}", target.string(), w.error()));
    return {};
  };
  // On any failure the writer goes and takes its temporary file with it: the file that was
  // at the target stays as it was.
  TAVOLN_CHECK(written(file.write(writer.head(job.columns))));
  TAVOLN_CHECK(write_rows(job, writer));
  // Must come before the closing text: up to here rows may still be waiting in memory, and the
  // thread may be using the file.
  TAVOLN_CHECK(written(rows_file.finish()));
  // The last look at the flag; a cancel after this point no longer stops the commit.
  if (job.cancel->load()) return std::unexpected(std::string(kExportCancelled));
  TAVOLN_CHECK(written(file.write(writer.closing())));
  TAVOLN_CHECK(written(file.commit()));
  return writer.stats();
}

}  // namespace tavoln::db
