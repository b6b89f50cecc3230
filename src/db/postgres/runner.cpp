// run_postgres: session settings, cursor paging, column origins, transaction tracking and
// error positions for PostgreSQL scripts.
#include "db/postgres/runner.h"

#include <libpq-fe.h>

#include <algorithm>

#include <fmt/format.h>

#include "db/sql/qualified_name.h"
#include "db/postgres/rows.h"
#include "db/postgres/session.h"
#include "db/postgres/util.h"
#include "db/query_timeout.h"
#include "db/sql/classify.h"
#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"

namespace tavoln::db {

namespace {

constexpr const char* kCursor = "tavoln_page";
constexpr std::string_view kDeclarePrefix = "DECLARE tavoln_page NO SCROLL CURSOR FOR ";

// Byte offset of the P-th character (1-based) of `text`.
std::size_t char_position_offset(std::string_view text, int p) {
  if (p <= 1) return 0;
  int seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (++seen == p) return i;
    }
  }
  return text.size();
}

std::string error_message(const PgError& e, std::string_view sql, const StatementSpan& span,
                          int position_shift) {
  std::string text = translate_pg_error(e);
  if (e.report && e.report->position > position_shift) {
    std::string_view stmt = span.text(sql);
    std::size_t off = char_position_offset(stmt, e.report->position - position_shift);
    LineCol lc = line_col_at(sql, span.start + off);
    text = fmt::format("{} (linha {}, coluna {})", text, lc.line, lc.column);
  }
  return text;
}

std::uint8_t state_of(PGconn* conn) {
  if (PQstatus(conn) != CONNECTION_OK) return kTxUnknown;
  switch (PQtransactionStatus(conn)) {
    case PQTRANS_IDLE: return static_cast<std::uint8_t>(TransactionState::None);
    case PQTRANS_INTRANS: return static_cast<std::uint8_t>(TransactionState::Open);
    case PQTRANS_INERROR: return static_cast<std::uint8_t>(TransactionState::Aborted);
    default: return kTxUnknown;
  }
}

void apply_session_settings(const PostgresConnection& connection, PgShared& shared, PGconn* conn) {
  std::lock_guard lock(shared.state_mutex);
  std::vector<std::string> batch;
  if (!shared.state.setup_done) batch.emplace_back("SET synchronize_seqscans = off");
  std::optional<std::uint32_t> timeout;
  if (connection.query_timeout) {
    std::uint32_t want = current_query_timeout_secs();
    if (want != shared.applied_timeout.load()) {
      batch.push_back(want ? fmt::format("SET statement_timeout = {}",
                                         static_cast<std::uint64_t>(want) * 1000)
                           : std::string("RESET statement_timeout"));
      timeout = want;
    }
  }
  if (!batch.empty()) {
    std::string joined;
    for (const std::string& s : batch) {
      if (!joined.empty()) joined += "; ";
      joined += s;
    }
    PgResult r(PQexec(conn, joined.c_str()));  // a failure here is ignored on purpose
    pg_drain(conn);
  }
  shared.state.setup_done = true;
  if (timeout) shared.applied_timeout.store(*timeout);
}

struct Outcome {
  StatementOutcome outcome;
  bool server_error = false;
};

// Reads a paged SELECT through a cursor: MOVE past the skipped rows, FETCH limit + 1.
std::expected<QueryRows, PgError> read_through_cursor(PGconn* conn, PgTypeCache& types,
                                                      const PGresult* described,
                                                      std::string_view stmt, bool own_tx,
                                                      std::uint64_t skip, std::uint64_t limit) {
  auto fail = [&](PgError e) -> std::expected<QueryRows, PgError> {
    if (own_tx) {
      PgResult r(PQexec(conn, "ROLLBACK"));
    }
    return std::unexpected(std::move(e));
  };
  if (own_tx) {
    PgResult r(PQexec(conn, "START TRANSACTION"));
    if (!pg_result_ok(r.get())) return std::unexpected(pg_error_of(r.get(), conn));
  }
  QueryRows page;
  page.columns = pg_result_columns(types, described);
  std::string declare(kDeclarePrefix);
  declare += stmt;
  {
    PgResult r(PQexec(conn, declare.c_str()));
    if (!pg_result_ok(r.get())) {
      PgError e = pg_error_of(r.get(), conn);
      if (e.report) e.report->position -= std::min<int>(e.report->position, static_cast<int>(kDeclarePrefix.size()));
      return fail(std::move(e));
    }
  }
  bool ended = false;
  if (skip > 0) {
    // MOVE skips on the server without sending the rows.
    std::string move = fmt::format("MOVE FORWARD {} IN {}", skip, kCursor);
    PgResult r(PQexec(conn, move.c_str()));
    if (!pg_result_ok(r.get())) return fail(pg_error_of(r.get(), conn));
    const char* n = PQcmdTuples(r.get());
    if (std::strtoull(n, nullptr, 10) < skip) ended = true;
  }
  if (!ended) {
    std::uint64_t fetch = std::min<std::uint64_t>(limit + 1, 2147483647ULL);
    std::string sql = fmt::format("FETCH FORWARD {} FROM {}", fetch, kCursor);
    PgResult r(PQexecParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return fail(pg_error_of(r.get(), conn));
    const int got = PQntuples(r.get());
    const std::uint64_t keep = std::min<std::uint64_t>(static_cast<std::uint64_t>(got), limit);
    page.more = static_cast<std::uint64_t>(got) > limit;
    page.rows.reserve(keep);
    PgServerTexts server;
    for (std::uint64_t i = 0; i < keep; ++i) {
      auto row = pg_row_values(types, r.get(), static_cast<int>(i), &server);
      if (!row) return fail(PgError{std::nullopt, row.error()});
      page.rows.push_back(std::move(*row));
    }
    // Values only the server can write as text: fetch those texts, then decode again.
    if (server.wants_any()) {
      server.fetch(conn);
      for (std::uint64_t i = 0; i < keep; ++i) {
        auto row = pg_row_values(types, r.get(), static_cast<int>(i), &server);
        if (!row) return fail(PgError{std::nullopt, row.error()});
        page.rows[i] = std::move(*row);
      }
    }
  }
  if (own_tx) {
    PgResult r(PQexec(conn, "COMMIT"));
    if (!pg_result_ok(r.get())) return std::unexpected(pg_error_of(r.get(), conn));
  } else {
    PgResult r(PQexec(conn, "CLOSE tavoln_page"));
  }
  return page;
}

std::expected<std::uint64_t, PgError> execute_done(PGconn* conn) {
  if (!PQsendQueryPrepared(conn, "", 0, nullptr, nullptr, nullptr, 1))
    return std::unexpected(pg_error_of(nullptr, conn));
  std::optional<PgError> error;
  std::uint64_t affected = 0;
  while (PGresult* raw = PQgetResult(conn)) {
    PgResult r(raw);
    ExecStatusType st = PQresultStatus(raw);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
      affected = std::strtoull(PQcmdTuples(raw), nullptr, 10);
    } else {
      pg_note_other_result(conn, raw, error);
    }
  }
  if (error) return std::unexpected(std::move(*error));
  return affected;
}

}  // namespace

std::expected<ScriptResults, std::string> run_postgres(const PostgresConnection& connection,
                                                       std::string_view sql, std::uint64_t skip,
                                                       std::uint64_t limit) {
  const std::vector<StatementSpan> spans = split_statements(sql, DbKind::Postgres);
  if (spans.empty()) return std::unexpected(kNothingToRun);
  auto lock = lock_live_pg_client(connection);
  if (!lock) return std::unexpected(lock.error());
  PgShared& shared = lock->shared();
  PGconn* conn = lock->conn();
  auto start_state = pg_in_transaction(shared, conn);
  if (!start_state) return std::unexpected(start_state.error());
  if (*start_state == TransactionState::None) apply_session_settings(connection, shared, conn);

  PgOriginCache origins;
  {
    std::lock_guard st(shared.state_mutex);
    origins.swap(shared.state.origins);
  }

  ScriptResults out;
  out.statement_count = spans.size();
  std::uint8_t state = state_of(conn);
  for (const StatementSpan& span : spans) {
    const auto clock = std::chrono::steady_clock::now();
    const std::string stmt(span.text(sql));
    const std::vector<std::string> words = significant_tokens(stmt, 3, DbKind::Postgres);
    const std::string first = words.empty() ? std::string() : words[0];
    if (state == kTxUnknown) state = state_of(conn);
    const std::uint8_t before = state;

    StatementOutcome outcome = StatementDone{0};
    bool failed = false;
    auto set_error = [&](const PgError& e, int shift = 0) {
      outcome = StatementError{error_message(e, sql, span, shift)};
      failed = true;
    };

    PgResult described;
    for (int attempt = 0; !failed; ++attempt) {
      PgResult prepared(PQprepare(conn, "", stmt.c_str(), 0, nullptr));
      if (!pg_result_ok(prepared.get())) {
        set_error(pg_error_of(prepared.get(), conn));
        break;
      }
      described.reset(PQdescribePrepared(conn, ""));
      if (!pg_result_ok(described.get())) set_error(pg_error_of(described.get(), conn));
      // Loading new types runs catalogue queries, which replace the unnamed statement.
      else if (attempt > 0 || !shared.types.ensure_result(conn, described.get())) break;
    }
    if (!failed) {
      const bool has_rows = PQnfields(described.get()) > 0;
      const bool read_only = is_read_only_statement(stmt, DbKind::Postgres);
      if (has_rows && skip > 0 && !read_only) {
        // Skipping means running the statement again: never for one that writes.
        outcome = StatementError{kLoadMoreRefused};
        failed = true;
      } else if (has_rows) {
        const bool pageable = (first == "WITH" || first == "TABLE" || first == "SELECT" ||
                               first == "VALUES") &&
                              limit != kNoRowLimit && (first != "WITH" || read_only);
        std::expected<QueryRows, PgError> rows =
            pageable ? read_through_cursor(conn, shared.types, described.get(), stmt,
                                           before == static_cast<std::uint8_t>(TransactionState::None),
                                           skip, limit)
                     : pg_query_rows(conn, shared.types, described.get(), skip, limit);
        if (!rows) {
          set_error(rows.error());
        } else {
          pg_fill_origins(conn, described.get(), origins, rows->columns);
          outcome = std::move(*rows);
        }
      } else {
        auto done = execute_done(conn);
        if (!done) set_error(done.error());
        else outcome = StatementDone{*done};
      }
    }
    if (!failed) {
      if (first == "DROP" || first == "CREATE" || first == "ALTER") {
        origins.clear();
        shared.types.forget_user_types();
      }
      if (words.size() >= 2 && words[1] == "ALL" && (first == "DISCARD" || first == "RESET")) {
        std::lock_guard st(shared.state_mutex);
        shared.state.setup_done = false;
        shared.applied_timeout.store(0);
      }
    }
    state = state_of(conn);
    out.results.push_back(StatementResult{std::move(outcome), elapsed_since(clock), span.start, span.end});
    if (failed) break;
  }
  {
    std::lock_guard st(shared.state_mutex);
    shared.state.transaction = state;
    shared.state.origins.swap(origins);
  }
  return out;
}

std::expected<std::vector<PgRelation>, std::string> pg_list_relations(
    const PostgresConnection& connection) {
  auto lock = lock_pg_client(connection);
  if (!lock) return std::unexpected(lock.error());
  PgResult r(PQexec(lock->conn(),
                    "SELECT n.nspname, c.relname, c.relkind::text\n"
                    "             FROM pg_catalog.pg_class c\n"
                    "             JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                    "             WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')\n"
                    "               AND NOT c.relispartition\n"
                    "               AND n.nspname <> 'information_schema'\n"
                    "               AND n.nspname NOT LIKE 'pg!_%' ESCAPE '!'\n"
                    "             ORDER BY n.nspname <> 'public', n.nspname, lower(c.relname)"));
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_raw_error_text(r.get(), lock->conn()));
  std::vector<PgRelation> out;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    std::string_view kind = PQgetvalue(r.get(), i, 2);
    QualifiedName table{PQgetvalue(r.get(), i, 0), PQgetvalue(r.get(), i, 1)};
    out.push_back(PgRelation{SharedText(display_qualified_name(table)), kind == "v" || kind == "m",
                             std::move(table)});
  }
  return out;
}

}  // namespace tavoln::db
