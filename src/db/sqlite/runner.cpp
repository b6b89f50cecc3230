// run_sqlite_script: splits, prepares span by span, pages row results, counts changes, and
// lets a watchdog thread interrupt the run when the query time limit passes.
#include "db/sqlite/runner.h"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "db/base/query_timeout.h"
#include "db/base/utf8.h"
#include "db/sql/splitter.h"
#include "db/sqlite/connection.h"
#include "platform/child_process.h"
#include "platform/mutex.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// Shared by one run and its watchdog thread. The watchdog interrupts only while `done` is
// false and under `mutex`, so a late deadline never reaches the next run's statements.
struct WatchdogState {
  // Guards `done` and goes with `cv`. The watchdog thread holds it from start to end, except while
  // it waits.
  platform::Mutex mutex;
  platform::CondVar cv;
  // Set once, by the Watchdog destructor, when the run is over.
  bool done GUARDED_BY(mutex) = false;
  // Atomic because the run reads it without taking `mutex`.
  std::atomic<bool> timed_out{false};
};

// Takes its shared pointers by value: the run does not join this thread, which may still be
// finishing after the Watchdog object is gone.
void sqlite_timeout_watchdog_thread(std::shared_ptr<WatchdogState> state,
                                    std::chrono::seconds limit,
                                    std::shared_ptr<SqliteInterrupt> interrupt) {
  const platform::MutexLock lock(state->mutex);
  // Fixed once, before the loop, so that a spurious wake-up waits for the remaining time and not
  // for the full limit again.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!state->done) {
    if (!state->cv.wait_until(state->mutex, deadline)) break;
  }
  // Asked again after a timeout: the run may have finished while this thread was waiting to get
  // the mutex back.
  if (state->done) return;
  // Stored before the interrupt, so that a run whose statement fails because of it already finds
  // the flag set and reports the time limit.
  state->timed_out.store(true);
  interrupt->interrupt();
}

// Ties the time limit to a scope: the constructor starts the thread, the destructor calls it off.
class Watchdog {
 public:
  Watchdog(std::uint32_t secs, std::shared_ptr<SqliteInterrupt> interrupt)
      : state_(std::make_shared<WatchdogState>()) {
    try {
      platform::spawn_own_thread([state = state_, limit = std::chrono::seconds(secs),
                                  interrupt = std::move(interrupt)]() mutable {
        sqlite_timeout_watchdog_thread(std::move(state), limit, std::move(interrupt));
      });
    } catch (const std::system_error&) {
      // No thread: the run goes on without a time limit rather than not at all.
    }
  }
  // Takes the mutex, so it waits out an interrupt in progress; once it returns, the thread can no
  // longer interrupt anything. The notify wakes the thread early, instead of leaving it asleep
  // until the deadline.
  ~Watchdog() {
    {
      const platform::MutexLock lock(state_->mutex);
      state_->done = true;
    }
    state_->cv.notify_all();
  }
  bool timed_out() const { return state_->timed_out.load(); }

 private:
  std::shared_ptr<WatchdogState> state_;
};

// No values are ever bound for a script, hence the fixed "Got 0". The count is the highest
// parameter number, so a statement with only ?5 needs 5.
SqliteError parameter_error(sqlite3_stmt* stmt) {
  return sqlite_binding_error(
      fmt::format("Wrong number of parameters passed to query. Got 0, needed {}",
                  sqlite3_bind_parameter_count(stmt)));
}

// `n` is the length in bytes, so a zero byte inside the text does not end it. With an arena, valid
// UTF-8 is handed over straight from SQLite's buffer, without a string in between; invalid bytes
// go through utf8_lossy first.
SharedText text_of(const unsigned char* p, int n, TextArena* arena) {
  std::string_view raw(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
  if (!arena) return SharedText(utf8_lossy(raw));
  return is_valid_utf8(raw) ? arena->make(raw) : arena->make(utf8_lossy(raw));
}

// SQLite gives null for what it does not have, such as the declared type of an expression; that
// becomes an empty SharedText.
SharedText opt_text(const char* p) { return p ? SharedText(std::string(p)) : SharedText(); }

}  // namespace

namespace {

// Reads the current row's values into `out`, which takes each kind by its own call.
template <class Out>
std::expected<void, SqliteError> read_row(sqlite3_stmt* stmt, int column_count, Out&& out) {
  // Asked for every row, because sqlite3_step can prepare the statement again after a schema
  // change, and the count taken before the first step may then be too high.
  const int available = sqlite3_column_count(stmt);
  for (int i = 0; i < column_count; ++i) {
    if (i >= available)
      return std::unexpected(sqlite_binding_error(fmt::format("Invalid column index: {}", i)));
    // Set before the value is passed on: BatchOut::text uses it to find the column's entry in
    // `cut`.
    out.column = i;
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER: out.integer(sqlite3_column_int64(stmt, i)); break;
      case SQLITE_FLOAT: out.real(sqlite3_column_double(stmt, i)); break;
      case SQLITE_TEXT: {
        // The text is fetched before its size: the first call may convert the value to UTF-8, and
        // the byte count has to be that of the converted text.
        const unsigned char* p = sqlite3_column_text(stmt, i);
        out.text(p, sqlite3_column_bytes(stmt, i));
        break;
      }
      // Only the size is read; the bytes are not fetched.
      case SQLITE_BLOB: out.blob(static_cast<std::uint64_t>(sqlite3_column_bytes(stmt, i))); break;
      default: out.null(); break;
    }
  }
  return {};
}

struct RowOut {
  std::vector<CellValue>& row;
  TextArena* arena;
  int column = 0;
  void integer(std::int64_t i) { row.push_back(CellValue::integer(i)); }
  void real(double d) { row.push_back(CellValue::real(d)); }
  void text(const unsigned char* p, int n) { row.push_back({TextValue{text_of(p, n, arena)}}); }
  void blob(std::uint64_t n) { row.push_back(CellValue::blob(n)); }
  void null() { row.push_back(CellValue::null()); }
};

// Sends the values of one row into the batch column by column; sqlite_read_result closes the row
// with end_row once all of them are in.
struct BatchOut {
  RowBatch& batch;
  const std::vector<bool>& cut;  // per column: a long text is kept cut; empty for none
  int column = 0;
  void integer(std::int64_t i) { batch.add_integer(i); }
  void real(double d) { batch.add_real(d); }
  void text(const unsigned char* p, int n) {
    std::string_view raw(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    const auto at = static_cast<std::size_t>(column);
    // The bound on `at` is what makes an empty `cut` mean that no column is cut.
    if (raw.size() > kCutTextBytes && at < cut.size() && cut[at]) {
      // Only the head is copied: SQLite's own buffer holds the one whole value meanwhile.
      const std::string_view head = text_head(raw);
      // Only the head is checked and repaired, so the cost does not grow with the value. The full
      // size in bytes goes along with it, so the batch is told how long the whole text is.
      if (is_valid_utf8(head)) batch.add_cut_text(head, raw.size());
      else batch.add_cut_text(utf8_lossy(head), raw.size());
      return;
    }
    if (is_valid_utf8(raw)) batch.add_text(raw);
    else batch.add_text(utf8_lossy(raw));
  }
  void blob(std::uint64_t n) { batch.add_blob(n); }
  void null() { batch.add_null(); }
};

}  // namespace

// One flag per result column, true where a long text may be cut. For columns id, corpo, nota and
// `whole` holding nota, the result is true, true, false. Names are compared exactly, and two
// columns of the same name are both spared.
std::vector<bool> sqlite_cut_columns(sqlite3_stmt* stmt, LongCells cells,
                                     const std::vector<std::string>& whole) {
  if (cells == LongCells::Whole) return {};
  const int n = sqlite3_column_count(stmt);
  std::vector<bool> out(static_cast<std::size_t>(n), true);
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    for (const std::string& w : whole)
      if (name && w == name) out[static_cast<std::size_t>(i)] = false;
  }
  return out;
}

// Needs a statement that has not been stepped yet, since `skip` counts from the first row. The
// columns are described before any step, so even an empty result has its headings.
std::expected<QueryRows, SqliteError> sqlite_read_result(sqlite3_stmt* stmt, std::uint64_t skip,
                                                         std::uint64_t limit,
                                                         const std::vector<bool>& cut) {
  sqlite3* db = sqlite3_db_handle(stmt);
  QueryRows out;
  const int n = sqlite3_column_count(stmt);
  out.columns.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    ResultColumn col;
    col.name = opt_text(sqlite3_column_name(stmt, i));
    col.type_name = opt_text(sqlite3_column_decltype(stmt, i));
    const char* dbname = sqlite3_column_database_name(stmt, i);
    const char* table = sqlite3_column_table_name(stmt, i);
    const char* origin = sqlite3_column_origin_name(stmt, i);
    // An origin is given only to a column taken directly from a table of the main database:
    // expressions have none, nor do attached and temporary databases. It holds the real name
    // behind an alias: for SELECT nome AS n FROM pessoas, name is n and origin is pessoas, nome.
    if (dbname && std::string_view(dbname) == "main" && table && origin)
      col.origin = ColumnOrigin{SharedText(std::string(table)), SharedText(std::string(origin))};
    out.columns.push_back(std::move(col));
  }
  // Refused before the first step: SQLite would read unbound parameters as NULL and give a
  // misleading result.
  if (sqlite3_bind_parameter_count(stmt) > 0) return std::unexpected(parameter_error(stmt));
  int rc = SQLITE_ROW;
  // Skipped rows are really produced and thrown away, so a later page costs more than an early
  // one. When the rows run out here, the result has columns, no rows and `more` false.
  for (std::uint64_t skipped = 0; skipped < skip; ++skipped) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return out;
    if (rc != SQLITE_ROW) return std::unexpected(sqlite_last_error(db, rc));
  }
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // Tested after the step, so one row beyond the page is fetched to learn whether there is more.
    // With skip 200 and limit 100, rows 201 to 300 are kept, and a row 301 only sets `more`.
    if (out.rows.size() >= limit) {
      out.more = true;
      return out;
    }
    TAVOLN_CHECK(read_row(stmt, n, BatchOut{out.rows, cut}));
    out.rows.end_row();
  }
  // An error halfway drops the rows already read: the caller gets a whole page or the error.
  if (rc != SQLITE_DONE) return std::unexpected(sqlite_last_error(db, rc));
  return out;
}

// sqlite_read_result for callers that want the user's sentence; code and offset are lost in the
// translation.
std::expected<QueryRows, std::string> sqlite_result_columns(sqlite3_stmt* statement,
                                                            std::uint64_t skip, std::uint64_t limit,
                                                            const std::vector<bool>& cut) {
  auto rows = sqlite_read_result(statement, skip, limit, cut);
  if (!rows) return std::unexpected(translate_sqlite_error(rows.error()));
  return std::move(*rows);
}

std::expected<SqliteValue, std::string> value_to_sqlite(const CellValue& value) {
  struct Visitor {
    std::expected<SqliteValue, std::string> operator()(NullValue) const { return SqliteValue{}; }
    std::expected<SqliteValue, std::string> operator()(std::int64_t i) const {
      return SqliteValue{i};
    }
    std::expected<SqliteValue, std::string> operator()(double d) const { return SqliteValue{d}; }
    // Becomes a double only if the whole text is a number in range: "12.50" gives 12.5. "12,5"
    // stops at the comma and "1e400" overflows, so both are passed on as text and not changed to
    // another number.
    std::expected<SqliteValue, std::string> operator()(const NumericValue& n) const {
      std::string_view s = n.text.view();
      double d = 0;
      auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
      if (ec == std::errc() && ptr == s.data() + s.size() && !s.empty()) return SqliteValue{d};
      return SqliteValue{std::string(s)};
    }
    std::expected<SqliteValue, std::string> operator()(const TextValue& t) const {
      return SqliteValue{t.text.str()};
    }
    // Refused because this kind has no content to write back: reading a row takes only the size of
    // a blob.
    std::expected<SqliteValue, std::string> operator()(const BlobValue&) const {
      return std::unexpected(std::string(kBlobNotEditable));
    }
    std::expected<SqliteValue, std::string> operator()(const BytesValue& b) const {
      SqliteBlobArg blob;
      if (b.bytes) blob.bytes = *b.bytes;
      return SqliteValue{std::move(blob)};
    }
  };
  return std::visit(Visitor{}, value.v);
}

// The cases follow the order of the alternatives in SqliteValue, so reordering them there means
// changing this switch. `index` counts from 1, as in SQLite, and the result code is left for the
// caller to check.
int bind_sqlite_value(sqlite3_stmt* stmt, int index, const SqliteValue& value) {
  switch (value.index()) {
    case 0: return sqlite3_bind_null(stmt, index);
    case 1: return sqlite3_bind_int64(stmt, index, std::get<1>(value));
    case 2: return sqlite3_bind_double(stmt, index, std::get<2>(value));
    case 3: {
      const std::string& s = std::get<3>(value);
      // SQLITE_TRANSIENT makes SQLite take its own copy during the call, so `value` may go before
      // the statement runs. The length is passed, so zero bytes inside the text are kept.
      return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default: {
      const auto& b = std::get<4>(value).bytes;
      return sqlite3_bind_blob64(stmt, index, b.data(), b.size(), SQLITE_TRANSIENT);
    }
  }
}

namespace {

// The run of `sql` cut into `spans`.
std::expected<ScriptResults, std::string> run_sqlite_script_spans(
    const SqliteConnection& connection, std::string_view sql, std::uint64_t skip,
    std::uint64_t limit, LongCells cells, const std::vector<StatementSpan>& spans) {
  SqliteDb& db = *connection.db;
  // Held for the whole script: the change counters and the last error belong to the handle, and a
  // statement from another copy of the connection would mix into them.
  const platform::MutexLock lock(db.mutex);
  sqlite3* h = db.handle;

  // Declared after the lock and so destroyed before it is released: the watchdog is called off
  // while no other run can have the handle yet. The limit is for the script as a whole, and time
  // spent waiting for the lock does not count.
  std::optional<Watchdog> watchdog;
  if (connection.query_timeout) {
    if (std::uint32_t secs = current_query_timeout_secs(); secs > 0)
      watchdog.emplace(secs, db.interrupt);
  }

  ScriptResults out;
  // Counts all statements of the script, while `results` ends at the first failure: if the second
  // of three fails, this is 3 and there are 2 results.
  out.statement_count = spans.size();
  out.results.reserve(spans.size());
  for (const StatementSpan& span : spans) {
    const auto start = std::chrono::steady_clock::now();
    StatementOutcome outcome;
    std::optional<SqliteError> failure;
    bool refused = false;
    // Prepared one at a time, just before it runs, so that a statement can use a table created by
    // an earlier one.
    auto stmt = sqlite_prepare(h, span.text(sql));
    if (!stmt) {
      failure = stmt.error();
    } else if (!stmt->get()) {
      outcome = StatementDone{0};
    } else if (sqlite3_column_count(stmt->get()) > 0 && skip > 0 &&
               !sqlite3_stmt_readonly(stmt->get())) {
      // Skipping means running the statement again: never for one that writes.
      outcome = StatementError{kLoadMoreRefused};
      // Stops the script like a failure, but keeps its own message, with no translation and no
      // position.
      refused = true;
    } else if (sqlite3_column_count(stmt->get()) > 0) {
      auto rows =
          sqlite_read_result(stmt->get(), skip, limit, sqlite_cut_columns(stmt->get(), cells, {}));
      if (rows) outcome = std::move(*rows);
      else failure = rows.error();
    } else if (sqlite3_bind_parameter_count(stmt->get()) > 0) {
      failure = parameter_error(stmt->get());
    } else {
      // The total also counts rows changed by triggers, so it only serves to tell whether anything
      // changed. An UPDATE of 3 rows whose trigger changes 2 more raises it by 5, and the result
      // still says 3.
      const sqlite3_int64 total_before = sqlite3_total_changes64(h);
      // One step is enough: a statement without result columns runs to its end in it.
      int rc = sqlite3_step(stmt->get());
      if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        sqlite3_reset(stmt->get());
        // sqlite3_changes64 keeps the count of the last INSERT/UPDATE/DELETE: a CREATE after
        // an INSERT would report the INSERT's rows. Nothing changed means 0.
        const bool changed = sqlite3_total_changes64(h) != total_before;
        outcome = StatementDone{changed ? static_cast<std::uint64_t>(sqlite3_changes64(h)) : 0u};
      } else {
        // Taken at once, before the statement is finalized or anything else runs on the handle.
        failure = sqlite_last_error(h, rc);
      }
    }
    if (failure) {
      std::string message;
      // SQLite reports a time limit and a cancel by the user alike, as an interrupted statement;
      // only the flag tells them apart. A statement that finished all the same keeps its result.
      if (watchdog && watchdog->timed_out()) {
        message = kSqliteTimedOut;
      } else {
        message = translate_sqlite_error(*failure);
        if (failure->offset >= 0) {
          // The offset counts from the start of this statement, so the span's start is added to
          // find the place in the whole script: a span starting at byte 40 with an error at 7
          // gives byte 47.
          LineCol lc = line_col_at(sql, span.start + static_cast<std::uint64_t>(failure->offset));
          message = fmt::format("{} (linha {}, coluna {})", message, lc.line, lc.column);
        }
      }
      outcome = StatementError{std::move(message)};
    }
    out.results.push_back(
        StatementResult{std::move(outcome), elapsed_since(start), span.start, span.end});
    // Later statements may depend on this one, so they are not run. Nothing is rolled back here:
    // what earlier statements did stays, and a transaction the script opened stays open.
    if (failure || refused) break;
  }
  return out;
}

}  // namespace

std::expected<ScriptResults, std::string> run_sqlite_script(const SqliteConnection& connection,
                                                            std::string_view sql,
                                                            std::uint64_t skip, std::uint64_t limit,
                                                            LongCells cells) {
  const std::vector<StatementSpan> spans = split_statements(sql, DbKind::Sqlite);
  // Text without a statement is an error here, so the function below gets at least one span.
  if (spans.empty()) return std::unexpected(std::string(kNothingToRun));
  return run_sqlite_script_spans(connection, sql, skip, limit, cells, spans);
}

// Treats the text as one statement, without the splitter: a single span covers it all, so error
// positions need no shift. A second statement in the text makes sqlite_prepare fail, and text of
// only comments gives one result with 0 rows changed.
std::expected<ScriptResults, std::string> run_sqlite_single(const SqliteConnection& connection,
                                                            std::string_view sql,
                                                            std::uint64_t skip, std::uint64_t limit,
                                                            LongCells cells) {
  return run_sqlite_script_spans(connection, sql, skip, limit, cells,
                                 {StatementSpan{0, sql.size()}});
}

}  // namespace tavoln::db
