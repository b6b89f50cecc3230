// run_mysql_script and its helpers: one plain-text query per statement, read through
// mysql_use_result so rows past the page are dropped as they arrive.
#include "db/mysql/runner.h"

#include <mysql.h>

#include <atomic>

#include <fmt/format.h>

#include "db/base/query_timeout.h"
#include "db/base/target.h"
#include "db/base/utf8.h"
#include "db/mysql/connection.h"
#include "db/mysql/libmariadb_loader.h"
#include "db/mysql/values.h"
#include "db/sql/classify.h"
#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"
#include "platform/child_process.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

std::string field_text(const char* p, unsigned length) {
  return p ? utf8_lossy(std::string_view(p, length)) : std::string();
}

// After a statement succeeded: the server's own status says whether a transaction is open, so
// statements that commit implicitly (DDL, LOCK TABLES, SET autocommit ...) are followed too.
void track_transaction(MysqlShared& shared, const st_mysql* client) {
  shared.in_transaction.store((client->server_status & SERVER_STATUS_IN_TRANS) != 0);
}

bool is_commit(std::string_view stmt) {
  std::vector<std::string> words = significant_tokens(stmt, 1, DbKind::Mysql);
  return !words.empty() && words[0] == "COMMIT";
}

void apply_time_limit(const MysqlConnection& connection, st_mysql* client) {
  MysqlShared& shared = *connection.shared;
  const std::uint32_t want = current_query_timeout_secs();
  if (want == shared.applied_timeout.load()) return;
  std::string sql;
  if (connection.mariadb) {
    sql = want ? fmt::format("SET SESSION max_statement_time = {}", want)
               : "SET SESSION max_statement_time = DEFAULT";
  } else {
    sql = want ? fmt::format("SET SESSION max_execution_time = {}",
                             static_cast<std::uint64_t>(want) * 1000)
               : "SET SESSION max_execution_time = DEFAULT";
  }
  // A limit the server refused is not in force: leave it unrecorded so the next run retries.
  if (libmariadb().mysql_real_query(client, sql.data(), sql.size()) == 0)
    shared.applied_timeout.store(want);
}

}  // namespace

namespace {

std::atomic<std::uint64_t> next_kept_id{1};

// The unread rest of a result left open on its session. Ending it before its last row asks
// the server to stop the statement (KILL QUERY from a second connection) so that only the rows
// already on the way are read and dropped, not the whole rest.
struct MysqlKeptResult {
  MYSQL_RES* res = nullptr;
  std::vector<MysqlColumnKind> kinds;
  std::vector<FetchedValue> next;  // the row read past the page: it told that more exist
  std::uint64_t id = 0;
  std::shared_ptr<const MysqlConnectOptions> options;
  std::uint32_t connection_id = 0;

  MysqlKeptResult() = default;
  MysqlKeptResult(const MysqlKeptResult&) = delete;
  MysqlKeptResult& operator=(const MysqlKeptResult&) = delete;
  ~MysqlKeptResult() {
    if (!res) return;
    mysql_kill_query_thread(options, connection_id);
    libmariadb().mysql_free_result(res);  // reads what was already sent up to the end or the kill
  }
};

MysqlKeptResult* kept_of(MysqlShared& shared) EXCLUSIVE_LOCKS_REQUIRED(shared.session.mutex) {
  return static_cast<MysqlKeptResult*>(shared.session.kept.get());
}

// Reads rows into `out` until it holds `limit` rows after `skip`, then one more (kept in
// `*peek` when given, else dropped with the rest). True when a row past the page exists.
bool read_rows(MYSQL_RES* res, const std::vector<MysqlColumnKind>& kinds, std::uint64_t skip,
               std::uint64_t limit, RowBatch& out, std::vector<FetchedValue>* peek) {
  std::uint64_t seen = 0;
  bool more = false;
  while (MYSQL_ROW row = libmariadb().mysql_fetch_row(res)) {
    if (seen++ < skip) continue;
    if (out.size() >= limit) {
      more = true;
      if (peek) {
        *peek = mysql_row_values(row, libmariadb().mysql_fetch_lengths(res), kinds);
        return true;
      }
      continue;  // read and drop the rest of the answer
    }
    add_cell_values(out, mysql_row_values(row, libmariadb().mysql_fetch_lengths(res), kinds));
  }
  return more;
}

}  // namespace

std::expected<MysqlStatementOutcome, MysqlError> mysql_run_statement(
    st_mysql* client, std::string_view sql, std::uint64_t skip, std::uint64_t limit, RowBatch* into,
    MysqlShared* keep_on) {
  MysqlStatementOutcome out;
  if (libmariadb().mysql_real_query(client, sql.data(), sql.size()) != 0)
    return std::unexpected(mysql_error_of(client));
  bool seen_columns = false;
  while (true) {
    MYSQL_RES* res = libmariadb().mysql_use_result(client);
    if (!res) {
      if (libmariadb().mysql_field_count(client) != 0)
        return std::unexpected(mysql_error_of(client));
      if (!seen_columns) out.affected += libmariadb().mysql_affected_rows(client);
    } else {
      const bool may_keep = keep_on && !seen_columns;
      seen_columns = true;
      out.no_result_set = false;
      out.more = false;
      out.rows.clear();
      if (into) into->clear();
      out.columns.clear();
      const unsigned n = libmariadb().mysql_num_fields(res);
      MYSQL_FIELD* fields = libmariadb().mysql_fetch_fields(res);
      out.result_columns = mysql_result_columns(fields, n);
      std::vector<MysqlColumnKind> kinds;
      kinds.reserve(n);
      for (unsigned i = 0; i < n; ++i) {
        const MYSQL_FIELD& f = fields[i];
        out.columns.push_back(MysqlFieldInfo{
            field_text(f.name, f.name_length), field_text(f.db, f.db_length),
            field_text(f.org_table, f.org_table_length), field_text(f.org_name, f.org_name_length),
            static_cast<unsigned>(f.type), f.charsetnr});
        kinds.push_back({static_cast<unsigned>(f.type), f.charsetnr});
      }
      std::vector<FetchedValue> peek;
      if (into) {
        out.more = read_rows(res, kinds, skip, limit, *into, may_keep ? &peek : nullptr);
      } else {
        std::uint64_t seen = 0;
        while (MYSQL_ROW row = libmariadb().mysql_fetch_row(res)) {
          if (seen++ < skip) continue;
          if (out.rows.size() >= limit) {
            out.more = true;
            continue;  // read and drop the rest of the answer
          }
          out.rows.push_back(mysql_row_values(row, libmariadb().mysql_fetch_lengths(res), kinds));
        }
      }
      const bool failed = libmariadb().mysql_errno(client) != 0;
      if (!failed && may_keep && out.more) {
        // The rest stays on the wire: the next page continues this result.
        auto kept = std::make_shared<MysqlKeptResult>();
        kept->res = res;
        kept->kinds = std::move(kinds);
        kept->next = std::move(peek);
        kept->id = next_kept_id.fetch_add(1);
        kept->options = keep_on->options;
        kept->connection_id = keep_on->connection_id.load();
        out.kept_id = kept->id;
        keep_on->session.mutex.assert_held();  // the locked client's session
        keep_on->session.kept = std::move(kept);
        return out;
      }
      MysqlError error = failed ? mysql_error_of(client) : MysqlError{};
      libmariadb().mysql_free_result(res);
      if (failed) return std::unexpected(std::move(error));
    }
    int next = libmariadb().mysql_next_result(client);
    if (next < 0) break;
    if (next > 0) return std::unexpected(mysql_error_of(client));
  }
  return out;
}

std::optional<std::expected<QueryRows, std::string>> mysql_read_kept(
    const MysqlConnection& connection, std::uint64_t id, std::uint64_t limit) {
  auto lock = lock_mysql_conn(connection, false, true);
  if (!lock) return std::nullopt;
  MysqlShared& shared = lock->shared();
  shared.session.mutex.assert_held();  // by `lock`
  MysqlKeptResult* kept = kept_of(shared);
  if (!kept || kept->id != id) return std::nullopt;
  shared.cancelled.store(false);
  QueryRows out;
  if (limit > 0 && !kept->next.empty()) add_cell_values(out.rows, kept->next);
  kept->next.clear();
  out.more = read_rows(kept->res, kept->kinds, 0, limit, out.rows, &kept->next);
  st_mysql* client = lock->client();
  const unsigned error_code = libmariadb().mysql_errno(client);
  const bool failed = error_code != 0;
  const bool cancelled = shared.cancelled.exchange(false);
  if (failed || !out.more) {
    // Read to its end (or it ended in an error): nothing is left to stop.
    libmariadb().mysql_free_result(kept->res);
    kept->res = nullptr;
    shared.session.kept.reset();
    while (!failed && libmariadb().mysql_more_results(client) &&
           libmariadb().mysql_next_result(client) == 0)
      if (MYSQL_RES* rest = libmariadb().mysql_use_result(client))
        libmariadb().mysql_free_result(rest);
    if (failed) {
      if (is_mysql_io_error(error_code)) shared.session.last_use = {};
      if (cancelled) return std::expected<QueryRows, std::string>(std::unexpected(kQueryCancelled));
      return std::nullopt;
    }
    // The statement is over: its end may have changed the session's transaction.
    track_transaction(shared, client);
    return out;
  }
  out.kept_open = id;
  return out;
}

void mysql_end_kept(const MysqlConnection& connection) {
  if (auto lock = lock_mysql_conn(connection, false, true)) {
    MysqlSession& session = lock->shared().session;
    session.mutex.assert_held();  // by `lock`
    session.kept.reset();
  }
}

std::string mysql_error_with_line(const MysqlError& error, std::string_view script,
                                  std::uint64_t statement_start) {
  std::string message = translate_mysql_error(error);
  std::size_t at = error.message.rfind("at line ");
  if (at == std::string::npos) return message;
  std::size_t i = at + 8;
  std::uint64_t n = 0;
  std::size_t digits = 0;
  while (i < error.message.size() && error.message[i] >= '0' && error.message[i] <= '9' &&
         digits < 18) {
    n = n * 10 + static_cast<std::uint64_t>(error.message[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0) return message;
  const std::uint64_t line = n + line_col_at(script, statement_start).line - 1;
  return fmt::format("{} (linha {} do script)", message, line);
}

namespace {

// The run of `sql` cut into `spans`.
std::expected<ScriptResults, std::string> run_mysql_script_spans(
    const MysqlConnection& connection, std::string_view sql, std::uint64_t skip,
    std::uint64_t limit, bool keep_rest, const std::vector<StatementSpan>& spans) {
  TAVOLN_TRY(auto lock, lock_mysql_conn(connection));
  MysqlShared& shared = lock.shared();
  shared.session.mutex.assert_held();  // by `lock`
  st_mysql* client = lock.client();
  if (connection.query_timeout) apply_time_limit(connection, client);
  if (keep_rest && !shared.write_wait_set.load()) {
    // A kept result waits for its reader while the user looks at the page; a refusal only
    // means the session may drop after a minute of that, and is retried at the next run.
    static constexpr std::string_view kWait =
        "SET SESSION net_write_timeout = @@session.wait_timeout";
    if (libmariadb().mysql_real_query(client, kWait.data(), kWait.size()) == 0)
      shared.write_wait_set.store(true);
  }
  shared.cancelled.store(false);

  ScriptResults out;
  out.statement_count = spans.size();
  out.results.reserve(spans.size());
  const std::string& database = shared.config->database;
  for (const StatementSpan& span : spans) {
    const std::string_view stmt = span.text(sql);
    const auto start = std::chrono::steady_clock::now();
    auto finish = [&](StatementOutcome outcome) {
      out.results.push_back(
          StatementResult{std::move(outcome), elapsed_since(start), span.start, span.end});
    };
    if (shared.transaction_lost.load() && is_commit(stmt)) {
      // COMMIT on the new session would "succeed" while the work it stands for is gone.
      shared.transaction_lost.store(false);
      finish(StatementError{kMysqlTransactionLost});
      break;
    }
    if (skip > 0 && !is_read_only_statement(stmt, DbKind::Mysql)) {
      // Skipping means running the statement again: never for one that may write. The text
      // protocol tells whether rows come only by running it, so every such statement stops.
      finish(StatementError{kLoadMoreRefused});
      break;
    }
    RowBatch kept;
    // Only the last statement may leave its rows open: the next one would end them.
    const bool keep = keep_rest && skip == 0 && limit > 0 && limit != kNoRowLimit &&
                      &span == &spans.back() && is_read_only_statement(stmt, DbKind::Mysql);
    auto ran = mysql_run_statement(client, stmt, skip, limit, &kept, keep ? &shared : nullptr);
    if (ran) {
      track_transaction(shared, client);
      if (transaction_control_kind(stmt, DbKind::Mysql) != TransactionEffect::NoEffect)
        shared.transaction_lost.store(false);
    } else if (ran.error().code == 1213) {
      shared.in_transaction.store(false);
    }
    const bool cancelled = shared.cancelled.exchange(false);
    if (!ran) {
      if (is_mysql_io_error(ran.error().code)) shared.session.last_use = {};  // ping next time
      finish(StatementError{cancelled ? std::string(kQueryCancelled)
                                      : mysql_error_with_line(ran.error(), sql, span.start)});
      break;
    }
    if (ran->no_result_set) {
      finish(StatementDone{ran->affected});
    } else {
      QueryRows rows;
      rows.columns = std::move(ran->result_columns);
      for (std::size_t i = 0; i < ran->columns.size(); ++i) {
        const MysqlFieldInfo& f = ran->columns[i];
        if (f.db == database && !f.org_table.empty() && !f.org_name.empty())
          rows.columns[i].origin = ColumnOrigin{SharedText(f.org_table), SharedText(f.org_name)};
      }
      rows.rows = std::move(kept);
      rows.more = ran->more;
      rows.kept_open = ran->kept_id;
      finish(std::move(rows));
    }
    // The statement finished before the KILL reached it: its outcome stands, the run stops.
    if (cancelled) break;
  }
  return out;
}

}  // namespace

std::expected<ScriptResults, std::string> run_mysql_script(const MysqlConnection& connection,
                                                           std::string_view sql, std::uint64_t skip,
                                                           std::uint64_t limit, bool keep_rest) {
  const std::vector<StatementSpan> spans = split_statements(sql, DbKind::Mysql);
  if (spans.empty()) return std::unexpected(std::string(kNothingToRun));
  return run_mysql_script_spans(connection, sql, skip, limit, keep_rest, spans);
}

std::expected<ScriptResults, std::string> run_mysql_single(const MysqlConnection& connection,
                                                           std::string_view sql, std::uint64_t skip,
                                                           std::uint64_t limit) {
  return run_mysql_script_spans(connection, sql, skip, limit, false,
                                {StatementSpan{0, sql.size()}});
}

std::expected<void, std::string> run_mysql_statements(const MysqlConnection& connection,
                                                      std::string_view sql) {
  TAVOLN_TRY(auto lock, lock_mysql_conn(connection));
  for (const StatementSpan& span : split_statements(sql, DbKind::Mysql)) {
    auto ran = mysql_run_statement(lock.client(), span.text(sql), 0, 0);
    if (!ran) return std::unexpected(translate_mysql_error(ran.error()));
  }
  return {};
}

void mysql_kill_query_thread(std::shared_ptr<const MysqlConnectOptions> options,
                             std::uint32_t connection_id) {
  if (!options) return;
  auto client = mysql_conn_new(*options);
  if (!client) return;
  const std::string sql = fmt::format("KILL QUERY {}", connection_id);
  libmariadb().mysql_real_query(*client, sql.data(), sql.size());  // outcome dropped on purpose
  libmariadb().mysql_close(*client);
}

void mysql_cancel_running(const MysqlConnection& connection) {
  const std::uint32_t id = connection.shared->connection_id.load();
  connection.shared->cancelled.store(true);
  platform::spawn_own_thread(
      [options = connection.shared->options, id] { mysql_kill_query_thread(options, id); });
}

namespace {

std::expected<void, std::string> own_work_exec(st_mysql* client, const char* sql) {
  auto r = mysql_run_statement(client, sql, 0, 0);
  if (!r) return std::unexpected(translate_mysql_error(r.error()));
  return {};
}

}  // namespace

std::expected<MysqlOwnWork, std::string> MysqlOwnWork::begin(const MysqlLock& lock,
                                                             const char* begin_sql) {
  const bool nested = lock.shared().in_transaction.load();
  TAVOLN_CHECK(own_work_exec(lock.client(), nested ? "SAVEPOINT tavoln_work" : begin_sql));
  return MysqlOwnWork(lock.client(), nested);
}

std::expected<void, std::string> MysqlOwnWork::commit() {
  if (auto r = own_work_exec(client_, nested_ ? "RELEASE SAVEPOINT tavoln_work" : "COMMIT"); !r)
    return r;
  client_ = nullptr;
  return {};
}

void MysqlOwnWork::rollback() {
  st_mysql* client = std::exchange(client_, nullptr);
  if (!client) return;
  if (!nested_) {
    (void)own_work_exec(client, "ROLLBACK");
    return;
  }
  (void)own_work_exec(client, "ROLLBACK TO SAVEPOINT tavoln_work");
  (void)own_work_exec(client, "RELEASE SAVEPOINT tavoln_work");
}

}  // namespace tavoln::db
