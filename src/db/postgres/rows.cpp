// Result columns, row streams and column origins of prepared PostgreSQL statements.
#include "db/postgres/rows.h"

#include <libpq-fe.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "db/base/parse_int.h"
#include "db/postgres/libpq_loader.h"
#include "db/postgres/util.h"
#include "db/sql/qualified_name.h"

namespace tavoln::db {

// Only fields the server called ?column? get a new name; other names pass through unchanged,
// duplicates included. Field order is kept, so index i here is field i of the result, which
// pg_fill_origins relies on.
std::vector<ResultColumn> pg_result_columns(const PgTypeCache& types, const pg_result* described) {
  const int n = libpq().PQnfields(described);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.emplace_back(libpq().PQfname(described, i));
  std::vector<std::string> given;
  std::vector<ResultColumn> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    std::string name = names[i];
    if (name == "?column?") {
      const std::string base = fmt::format("coluna_{}", i + 1);
      name = base;
      auto taken = [&](const std::string& s) {
        return std::find(names.begin(), names.end(), s) != names.end() ||
               std::find(given.begin(), given.end(), s) != given.end();
      };
      // A candidate must differ from every server name, later fields included, and from names
      // already given out. With fields "?column?" and "coluna_1", the first tries coluna_1, finds
      // it taken and becomes coluna_1_2.
      for (int k = 2; taken(name); ++k) name = fmt::format("{}_{}", base, k);
    }
    given.push_back(name);
    out.push_back(ResultColumn{
        SharedText(name), SharedText(pg_type_display_name(types, libpq().PQftype(described, i))),
        std::nullopt});
  }
  return out;
}

std::expected<QueryRows, PgError> pg_query_rows(pg_conn* conn, const PgTypeCache& types,
                                                const pg_result* described, std::uint64_t skip,
                                                std::uint64_t limit) {
  QueryRows page;
  page.columns = pg_result_columns(types, described);
  // The empty name runs whatever unnamed statement was prepared last, so it must still be the one
  // `described` came from. The final 1 asks for binary values.
  if (!libpq().PQsendQueryPrepared(conn, "", 0, nullptr, nullptr, nullptr, 1))
    return std::unexpected(pg_error_of(nullptr, conn));
  // Must come after the send and before the first PQgetResult; libpq accepts the mode only then.
  libpq().PQsetSingleRowMode(conn);
  std::uint64_t seen = 0;
  std::optional<PgError> error;
  bool full = false;
  // Rows holding values only the server can write as text are decoded again once the stream
  // has ended and those texts are fetched.
  PgServerTexts server;
  PgRowDecoder decoder(types, described);
  std::vector<std::pair<std::size_t, PgResult>> again;
  while (PGresult* raw = libpq().PQgetResult(conn)) {
    PgResult r(raw);
    ExecStatusType st = libpq().PQresultStatus(raw);
    if (st == PGRES_SINGLE_TUPLE) {
      // The loop keeps reading until PQgetResult returns null, because the connection takes no new
      // command before that.
      if (error || full) continue;  // drain
      if (seen++ < skip) continue;
      // Checked before decoding, so the extra row only sets the flag. With skip 100 and limit 50,
      // rows 101 to 150 are kept and row 151 sets more.
      if (page.rows.size() >= limit) {
        page.more = true;
        full = true;
        continue;
      }
      const std::size_t wanted = server.wanted_count();
      auto row = decoder.add_row(page.rows, raw, 0, &server);
      if (!row) {
        error = PgError{std::nullopt, row.error()};
        continue;
      }
      // A grown count means this row needs server text. Its raw result is kept with its page
      // index; other results are freed at the end of their turn.
      if (server.wanted_count() != wanted) again.emplace_back(page.rows.size() - 1, std::move(r));
    } else if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) {
      // end of the stream
    } else {
      pg_note_other_result(conn, raw, error);
    }
  }
  // An error discards the whole page, including rows decoded before it.
  if (error) return std::unexpected(std::move(*error));
  if (server.wants_any()) {
    // Runs its own query on the same connection, so it has to wait until the stream above is
    // drained.
    server.fetch(conn);
    for (auto& [index, result] : again) {
      auto row = decoder.row(result.get(), 0, &server);
      if (!row) return std::unexpected(PgError{std::nullopt, row.error()});
      page.rows.replace(index, *row);
    }
  }
  return page;
}

// Keeps the first error, yet ends a COPY even when one is already set, as the caller's PQgetResult
// loop could not finish otherwise.
void pg_note_other_result(PGconn* conn, const PGresult* result, std::optional<PgError>& error) {
  const ExecStatusType st = libpq().PQresultStatus(result);
  if (st == PGRES_COPY_IN) {
    // The server answers this with an error result of its own; the message set below is already in
    // place by then and is not overwritten.
    libpq().PQputCopyEnd(conn, kCopyRefused);
    if (!error) error = PgError{std::nullopt, kCopyFromStdinRefused};
  } else if (st == PGRES_COPY_OUT) {
    char* buf = nullptr;
    while (libpq().PQgetCopyData(conn, &buf, 0) > 0) libpq().PQfreemem(buf);
    if (!error) error = PgError{std::nullopt, kCopyRefused};
  } else if (!error) {
    error = pg_error_of(result, conn);
  }
}

void pg_fill_origins(pg_conn* conn, const pg_result* described, PgOriginCache& cache,
                     std::vector<ResultColumn>& columns) {
  const int n = libpq().PQnfields(described);
  // A set, so a table behind several columns is asked for once.
  std::set<std::uint32_t> wanted;
  for (int i = 0; i < n; ++i) {
    Oid t = libpq().PQftable(described, i);
    if (t != InvalidOid && !cache.contains(t)) wanted.insert(t);
  }
  if (!wanted.empty()) {
    // Builds a PostgreSQL array literal such as {16384,16390}, passed as one text parameter.
    std::string list = "{";
    for (std::uint32_t o : wanted) {
      if (list.size() > 1) list += ',';
      list += std::to_string(o);
    }
    list += '}';
    const char* params[] = {list.c_str()};
    PgResult r(
        libpq().PQexecParams(conn,
                             "SELECT c.oid, n.nspname, c.relname, a.attnum, a.attname\n"
                             "               FROM pg_attribute a\n"
                             "               JOIN pg_class c ON c.oid = a.attrelid\n"
                             "               JOIN pg_namespace n ON n.oid = c.relnamespace\n"
                             "              WHERE a.attrelid = ANY($1) AND a.attnum > 0 AND NOT "
                             "a.attisdropped",
                             1, nullptr, params, nullptr, nullptr, 0));
    if (r && libpq().PQresultStatus(r.get()) == PGRES_TUPLES_OK) {
      for (int i = 0; i < libpq().PQntuples(r.get()); ++i) {
        std::uint32_t oid = parse_int<std::uint32_t>(libpq().PQgetvalue(r.get(), i, 0)).value_or(0);
        // One row arrives per column: the first row of a table creates its entry and names it, the
        // later ones only add columns.
        auto [it, fresh] = cache.try_emplace(oid);
        if (fresh)
          it->second.display_name = SharedText(display_qualified_name(
              libpq().PQgetvalue(r.get(), i, 1), libpq().PQgetvalue(r.get(), i, 2)));
        auto attnum = parse_int<std::int16_t>(libpq().PQgetvalue(r.get(), i, 3)).value_or(0);
        it->second.columns[attnum] = SharedText(libpq().PQgetvalue(r.get(), i, 4));
      }
    }
  }
  for (int i = 0; i < n && i < static_cast<int>(columns.size()); ++i) {
    Oid t = libpq().PQftable(described, i);
    int col = libpq().PQftablecol(described, i);
    // Expressions have no source table or column number, and system columns have negative numbers;
    // neither gets an origin.
    if (t == InvalidOid || col <= 0) continue;
    auto it = cache.find(t);
    if (it == cache.end()) continue;
    auto c = it->second.columns.find(static_cast<std::int16_t>(col));
    if (c == it->second.columns.end()) continue;
    columns[i].origin = ColumnOrigin{it->second.display_name, c->second};
  }
}

}  // namespace tavoln::db
