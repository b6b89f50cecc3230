// run_postgres: session settings, cursor paging, column origins, transaction tracking and
// error positions for PostgreSQL scripts.
#include "db/postgres/runner.h"

#include <libpq-fe.h>

#include <algorithm>

#include <fmt/format.h>

#include "db/base/messages.h"
#include "db/base/parse_int.h"
#include "db/base/query_timeout.h"
#include "db/postgres/libpq_loader.h"
#include "db/postgres/rows.h"
#include "db/postgres/session.h"
#include "db/postgres/util.h"
#include "db/sql/classify.h"
#include "db/sql/qualified_name.h"
#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"
#include "platform/mutex.h"
#include "platform/try.h"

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
  if (libpq().PQstatus(conn) != CONNECTION_OK) return kTxUnknown;
  switch (libpq().PQtransactionStatus(conn)) {
    case PQTRANS_IDLE: return static_cast<std::uint8_t>(TransactionState::None);
    case PQTRANS_INTRANS: return static_cast<std::uint8_t>(TransactionState::Open);
    case PQTRANS_INERROR: return static_cast<std::uint8_t>(TransactionState::Aborted);
    default: return kTxUnknown;
  }
}

void apply_session_settings(const PostgresConnection& connection, PgShared& shared, PGconn* conn) {
  const platform::MutexLock lock(shared.state_mutex);
  std::vector<std::string> batch;
  if (!shared.state.setup_done) batch.emplace_back("SET synchronize_seqscans = off");
  std::optional<std::uint32_t> timeout;
  if (connection.query_timeout) {
    std::uint32_t want = current_query_timeout_secs();
    if (want != shared.applied_timeout.load()) {
      batch.push_back(
          want ? fmt::format("SET statement_timeout = {}", static_cast<std::uint64_t>(want) * 1000)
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
    PgResult r(libpq().PQexec(conn, joined.c_str()));  // a failure here is ignored on purpose
    // ... but a limit the server refused is not in force: leave it unrecorded to retry.
    if (!r || libpq().PQresultStatus(r.get()) != PGRES_COMMAND_OK) timeout.reset();
    pg_drain(conn);
  }
  shared.state.setup_done = true;
  if (timeout) shared.applied_timeout.store(*timeout);
}

struct Outcome {
  StatementOutcome outcome;
  bool server_error = false;
};

// Rows of a FETCH: a page this size goes in one FETCH; a larger one in FETCHes of this size,
// so the raw result of the whole page is never held next to its decoded rows.
constexpr std::uint64_t kFetchChunk = 50000;
// The first FETCHes are this size: the first rows are decoded while the server still sends
// the rest, and each piece is decoded while it is still in the cache (2500 was slower).
constexpr std::uint64_t kFirstPieces = 1000;
// The server sends a page's rows faster than they are decoded only at the end: the rows of
// the last FETCH are decoded after the server is done. So the last pieces of a page halve
// down to this size, and little is left to decode once the last row is in.
constexpr std::uint64_t kLastPiece = 100;

// The FETCH sizes of `rows` rows in pieces of kFirstPieces; with `halving`, the last ones
// halve down to kLastPiece.
std::vector<std::uint64_t> piece_sizes(std::uint64_t rows, bool halving) {
  std::vector<std::uint64_t> sizes;
  for (std::uint64_t left = rows; left > 0;) {
    std::uint64_t n = std::min(kFirstPieces, left);
    if (halving && left <= 2 * kFirstPieces) n = std::min(left, std::max(left / 2, kLastPiece));
    sizes.push_back(n);
    left -= n;
  }
  return sizes;
}

// Decodes fetched rows into a page, keeping the results whose rows need the server's texts
// of some values, to decode them again once those are fetched.
class PageFiller {
 public:
  PageFiller(const PgTypeCache& types, const PGresult* described, QueryRows& page,
             std::uint64_t limit)
      : decoder_(types, described), page_(page), limit_(limit) {}

  std::expected<void, PgError> add(PgResult result) {
    const int got = libpq().PQntuples(result.get());
    const std::size_t first = page_.rows.size();
    const std::size_t wanted = server_.wanted_count();
    for (int i = 0; i < got; ++i) {
      if (page_.rows.size() >= limit_) {
        page_.more = true;
        break;
      }
      auto row = decoder_.add_row(page_.rows, result.get(), i, &server_);
      if (!row) return std::unexpected(PgError{std::nullopt, row.error()});
    }
    if (server_.wanted_count() != wanted) again_.emplace_back(first, std::move(result));
    return {};
  }

  // Values only the server can write as text: fetch those texts, then decode again.
  // REQUIRES: no query in progress.
  std::expected<void, PgError> finish(PGconn* conn) {
    if (!server_.wants_any()) return {};
    server_.fetch(conn);
    for (auto& [first, result] : again_) {
      for (std::size_t i = first;
           i < page_.rows.size() && static_cast<int>(i - first) < libpq().PQntuples(result.get());
           ++i) {
        auto row = decoder_.row(result.get(), static_cast<int>(i - first), &server_);
        if (!row) return std::unexpected(PgError{std::nullopt, row.error()});
        page_.rows.replace(i, *row);
      }
    }
    return {};
  }

 private:
  PgRowDecoder decoder_;
  QueryRows& page_;
  std::uint64_t limit_;
  PgServerTexts server_;
  std::vector<std::pair<std::size_t, PgResult>> again_;
};

// The FETCHes after the first pieces, kFetchChunk rows each up to `fetch` rows in all, until
// one comes back short. Each next FETCH is sent before the last one's rows are decoded, so
// the server reads and sends while the rows are decoded here.
std::expected<void, PgError> fetch_rest(PGconn* conn, PageFiller& filler, std::uint64_t got,
                                        std::uint64_t fetch) {
  if (!libpq().PQenterPipelineMode(conn)) return std::unexpected(pg_error_of(nullptr, conn));
  std::optional<PgError> error;
  std::uint64_t asked = got;
  std::vector<std::uint64_t> sizes;  // of the FETCHes on their way, oldest first
  bool ended = false;
  auto ask = [&] {
    const std::uint64_t n = std::min(kFetchChunk, fetch - asked);
    const std::string sql = fmt::format("FETCH FORWARD {} FROM {}", n, kCursor);
    if (!libpq().PQsendQueryParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1) ||
        !libpq().PQpipelineSync(conn)) {
      if (!error) error = pg_error_of(nullptr, conn);
      ended = true;
      return;
    }
    asked += n;
    sizes.push_back(n);
  };
  ask();
  while (!sizes.empty()) {
    if (!ended && !error && asked < fetch) ask();
    const std::uint64_t expected = sizes.front();
    sizes.erase(sizes.begin());
    // This FETCH's results, up to its sync.
    std::uint64_t last = 0;
    while (true) {
      PGresult* raw = libpq().PQgetResult(conn);
      if (!raw) {
        if (libpq().PQstatus(conn) != CONNECTION_OK) {
          if (!error) error = pg_error_of(nullptr, conn);
          sizes.clear();
          break;
        }
        continue;  // end of the FETCH's results; its sync follows
      }
      PgResult r(raw);
      const ExecStatusType st = libpq().PQresultStatus(raw);
      if (st == PGRES_PIPELINE_SYNC) break;
      if (st == PGRES_PIPELINE_ABORTED) continue;
      if (st != PGRES_TUPLES_OK) {
        if (!error) error = pg_error_of(raw, conn);
        continue;
      }
      last = static_cast<std::uint64_t>(libpq().PQntuples(raw));
      if (!error && !ended)
        if (auto added = filler.add(std::move(r)); !added) error = added.error();
    }
    if (last < expected || error) ended = true;  // the rows ran out: nothing more to ask
  }
  libpq().PQexitPipelineMode(conn);
  if (error) return std::unexpected(std::move(*error));
  return {};
}

// Reads a paged SELECT through a cursor: MOVE past the skipped rows, FETCH limit + 1. The
// cursor lets the server stop after the page (a huge result is not computed nor sent) and
// skip without sending rows; its transaction gives the statement one snapshot. All of it
// goes to the server in one pipeline, one round trip for a page up to kFetchChunk rows; its
// rows come in pieces of kFirstPieces, the last ones of a page smaller.
std::expected<QueryRows, PgError> read_through_cursor(PGconn* conn, PgTypeCache& types,
                                                      const PGresult* described,
                                                      std::string_view stmt, bool own_tx,
                                                      std::uint64_t skip, std::uint64_t limit) {
  QueryRows page;
  page.columns = pg_result_columns(types, described);
  // No regrowth while a page fills.
  page.rows.reserve(std::min(limit, kFetchChunk), page.columns.size());
  PageFiller filler(types, described, page, limit);
  std::string declare(kDeclarePrefix);
  declare += stmt;
  const std::uint64_t fetch = std::min<std::uint64_t>(limit + 1, 2147483647ULL);
  const std::uint64_t first_fetch = std::min(fetch, kFetchChunk);
  const bool one_fetch = first_fetch == fetch;
  std::vector<std::string> pieces;
  for (const std::uint64_t n : piece_sizes(first_fetch, one_fetch))
    pieces.push_back(fmt::format("FETCH FORWARD {} FROM {}", n, kCursor));
  const std::string move = fmt::format("MOVE FORWARD {} IN {}", skip, kCursor);
  const char* end_sql = own_tx ? "COMMIT" : "CLOSE tavoln_page";

  enum class Step { Begin, Declare, Move, Fetch, End };
  std::vector<Step> steps;
  std::optional<PgError> error;
  if (!libpq().PQenterPipelineMode(conn)) return std::unexpected(pg_error_of(nullptr, conn));
  auto send = [&](Step step, const char* sql, int format) {
    if (error) return;
    if (libpq().PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, format))
      steps.push_back(step);
    else error = pg_error_of(nullptr, conn);
  };
  if (own_tx) send(Step::Begin, "START TRANSACTION", 0);
  send(Step::Declare, declare.c_str(), 0);
  if (skip > 0) send(Step::Move, move.c_str(), 0);  // skips on the server without sending rows
  for (const std::string& piece : pieces) send(Step::Fetch, piece.c_str(), 1);
  if (one_fetch) send(Step::End, end_sql, 0);
  const bool synced = libpq().PQpipelineSync(conn) != 0;
  if (!synced && !error) error = pg_error_of(nullptr, conn);
  std::uint64_t got = 0;
  for (std::size_t index = 0; synced;) {
    PGresult* raw = libpq().PQgetResult(conn);
    if (!raw) {
      if (libpq().PQstatus(conn) != CONNECTION_OK) {
        if (!error) error = pg_error_of(nullptr, conn);
        break;
      }
      ++index;  // end of one command's results
      continue;
    }
    PgResult r(raw);
    const ExecStatusType st = libpq().PQresultStatus(raw);
    if (st == PGRES_PIPELINE_SYNC) break;
    if (st == PGRES_PIPELINE_ABORTED || index >= steps.size()) continue;
    if (!pg_result_ok(raw)) {
      if (!error) {
        error = pg_error_of(raw, conn);
        if (steps[index] == Step::Declare && error->report)
          error->report->position -=
              std::min<int>(error->report->position, static_cast<int>(kDeclarePrefix.size()));
      }
      continue;
    }
    if (steps[index] == Step::Fetch && !error) {
      got += static_cast<std::uint64_t>(libpq().PQntuples(raw));
      if (auto added = filler.add(std::move(r)); !added) error = added.error();
    }
  }
  libpq().PQexitPipelineMode(conn);
  auto fail = [&](PgError e) -> std::expected<QueryRows, PgError> {
    if (own_tx && libpq().PQtransactionStatus(conn) != PQTRANS_IDLE) {
      PgResult r(libpq().PQexec(conn, "ROLLBACK"));
    }
    return std::unexpected(std::move(e));
  };
  if (error) return fail(std::move(*error));
  if (!one_fetch && got == first_fetch)
    if (auto rest = fetch_rest(conn, filler, got, fetch); !rest) return fail(rest.error());
  if (auto done = filler.finish(conn); !done) return fail(done.error());
  if (!one_fetch) {
    PgResult r(libpq().PQexec(conn, end_sql));
    if (own_tx && !pg_result_ok(r.get())) return std::unexpected(pg_error_of(r.get(), conn));
  }
  return page;
}

// PQprepare of the unnamed statement and PQdescribePrepared in one round trip. When the
// prepare fails the describe result is not looked at.
std::pair<PgResult, PgResult> prepare_and_describe(PGconn* conn, const char* sql) {
  PgResult prepared, described;
  if (libpq().PQenterPipelineMode(conn) && libpq().PQsendPrepare(conn, "", sql, 0, nullptr) &&
      libpq().PQsendDescribePrepared(conn, "") && libpq().PQpipelineSync(conn)) {
    for (int index = 0;;) {
      PGresult* raw = libpq().PQgetResult(conn);
      if (!raw) {
        if (libpq().PQstatus(conn) != CONNECTION_OK) break;
        ++index;
        continue;
      }
      PgResult r(raw);
      if (libpq().PQresultStatus(raw) == PGRES_PIPELINE_SYNC) break;
      PgResult& slot = index == 0 ? prepared : described;
      if (!slot) slot = std::move(r);
    }
  }
  libpq().PQexitPipelineMode(conn);
  return {std::move(prepared), std::move(described)};
}

std::expected<std::uint64_t, PgError> execute_done(PGconn* conn) {
  if (!libpq().PQsendQueryPrepared(conn, "", 0, nullptr, nullptr, nullptr, 1))
    return std::unexpected(pg_error_of(nullptr, conn));
  std::optional<PgError> error;
  std::uint64_t affected = 0;
  while (PGresult* raw = libpq().PQgetResult(conn)) {
    PgResult r(raw);
    ExecStatusType st = libpq().PQresultStatus(raw);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
      affected = parse_int<std::uint64_t>(libpq().PQcmdTuples(raw)).value_or(0);
    } else {
      pg_note_other_result(conn, raw, error);
    }
  }
  if (error) return std::unexpected(std::move(*error));
  return affected;
}

}  // namespace

namespace {

// The run of `sql` cut into `spans`.
std::expected<ScriptResults, std::string> run_postgres_spans(
    const PostgresConnection& connection, std::string_view sql, std::uint64_t skip,
    std::uint64_t limit, const std::vector<StatementSpan>& spans) {
  TAVOLN_TRY(auto lock, lock_live_pg_client(connection));
  PgShared& shared = lock.shared();
  shared.client_mutex.assert_held();  // by `lock`
  PGconn* conn = lock.conn();
  shared.cancelled.store(false);
  TAVOLN_TRY(auto start_state, pg_in_transaction(shared, conn));
  if (start_state == TransactionState::None) apply_session_settings(connection, shared, conn);

  PgOriginCache origins;
  {
    const platform::MutexLock st(shared.state_mutex);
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
      auto [prepared, describe] = prepare_and_describe(conn, stmt.c_str());
      if (!pg_result_ok(prepared.get())) {
        set_error(pg_error_of(prepared.get(), conn));
        break;
      }
      described = std::move(describe);
      if (!pg_result_ok(described.get())) set_error(pg_error_of(described.get(), conn));
      // Loading new types runs catalogue queries, which replace the unnamed statement.
      else if (attempt > 0 || !shared.types.ensure_result(conn, described.get())) break;
    }
    if (!failed && shared.cancelled.exchange(false)) {
      outcome = StatementError{kQueryCancelled};
      failed = true;
    }
    if (!failed) {
      const bool has_rows = libpq().PQnfields(described.get()) > 0;
      const bool read_only = is_read_only_statement(stmt, DbKind::Postgres);
      if (has_rows && skip > 0 && !read_only) {
        // Skipping means running the statement again: never for one that writes.
        outcome = StatementError{kLoadMoreRefused};
        failed = true;
      } else if (has_rows) {
        const bool pageable =
            (first == "WITH" || first == "TABLE" || first == "SELECT" || first == "VALUES") &&
            limit != kNoRowLimit && (first != "WITH" || read_only);
        std::expected<QueryRows, PgError> rows =
            pageable ? read_through_cursor(
                           conn, shared.types, described.get(), stmt,
                           before == static_cast<std::uint8_t>(TransactionState::None), skip, limit)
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
        const platform::MutexLock st(shared.state_mutex);
        shared.state.setup_done = false;
        shared.applied_timeout.store(0);
      }
    }
    state = state_of(conn);
    out.results.push_back(
        StatementResult{std::move(outcome), elapsed_since(clock), span.start, span.end});
    if (failed) break;
  }
  {
    const platform::MutexLock st(shared.state_mutex);
    shared.state.transaction = state;
    shared.state.origins.swap(origins);
  }
  return out;
}

}  // namespace

std::expected<ScriptResults, std::string> run_postgres(const PostgresConnection& connection,
                                                       std::string_view sql, std::uint64_t skip,
                                                       std::uint64_t limit) {
  const std::vector<StatementSpan> spans = split_statements(sql, DbKind::Postgres);
  if (spans.empty()) return std::unexpected(kNothingToRun);
  return run_postgres_spans(connection, sql, skip, limit, spans);
}

std::expected<ScriptResults, std::string> run_postgres_single(const PostgresConnection& connection,
                                                              std::string_view sql,
                                                              std::uint64_t skip,
                                                              std::uint64_t limit) {
  return run_postgres_spans(connection, sql, skip, limit, {StatementSpan{0, sql.size()}});
}

std::expected<void, std::string> pg_switch_off_time_limit(const PostgresConnection& connection) {
  if (!connection.query_timeout) return {};
  TAVOLN_TRY(auto lock, lock_live_pg_client(connection));
  PgShared& shared = lock.shared();
  shared.client_mutex.assert_held();  // by `lock`
  if (shared.applied_timeout.load() == 0) return {};
  PgResult r(libpq().PQexec(lock.conn(), "SET statement_timeout = 0"));  // a failure is ignored
  pg_drain(lock.conn());
  shared.applied_timeout.store(kTimeoutUnknown);
  return {};
}

std::expected<std::vector<PgRelation>, std::string> pg_list_relations(
    const PostgresConnection& connection) {
  TAVOLN_TRY(auto lock, lock_pg_client(connection));
  PgResult r(
      libpq().PQexec(lock.conn(),
                     "SELECT n.nspname, c.relname, c.relkind::text\n"
                     "             FROM pg_catalog.pg_class c\n"
                     "             JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                     "             WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')\n"
                     "               AND NOT c.relispartition\n"
                     "               AND n.nspname <> 'information_schema'\n"
                     "               AND n.nspname NOT LIKE 'pg!_%' ESCAPE '!'\n"
                     "             ORDER BY n.nspname <> 'public', n.nspname, lower(c.relname)"));
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return std::unexpected(pg_raw_error_text(r.get(), lock.conn()));
  std::vector<PgRelation> out;
  for (int i = 0; i < libpq().PQntuples(r.get()); ++i) {
    std::string_view kind = libpq().PQgetvalue(r.get(), i, 2);
    QualifiedName table{libpq().PQgetvalue(r.get(), i, 0), libpq().PQgetvalue(r.get(), i, 1)};
    out.push_back(PgRelation{SharedText(display_qualified_name(table)), kind == "v" || kind == "m",
                             std::move(table)});
  }
  return out;
}

}  // namespace tavoln::db
