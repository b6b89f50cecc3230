// Part of the PostgreSQL values module (values.h): the server's own texts of the values the
// decoders cannot read.
#include <libpq-fe.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "db/base/utf8.h"
#include "db/postgres/libpq_loader.h"
#include "db/postgres/util.h"
#include "db/postgres/values.h"

namespace tavoln::db {

// Gets text for binary values by sending them back to the server as parameters cast to text.
// want() queues a type OID with its bytes, fetch() empties that queue into known_, and find()
// reads known_, so a value has an answer only after a fetch. A null pointer means not fetched yet,
// while a stored nullopt means the cast gave NULL or failed.
const std::optional<std::string>* PgServerTexts::find(std::uint32_t oid,
                                                      std::string_view bytes) const {
  auto it = known_.find(Key{oid, std::string(bytes)});
  return it == known_.end() ? nullptr : &it->second;
}

void PgServerTexts::want(std::uint32_t oid, std::string_view bytes) {
  wanted_.insert(Key{oid, std::string(bytes)});
}

void PgServerTexts::fetch(pg_conn* conn) {
  // An error inside an open transaction block aborts the whole block, so there a savepoint
  // confines a failed cast.
  const bool in_block = libpq().PQtransactionStatus(conn) == PQTRANS_INTRANS;
  auto exec = [&](const char* sql) {
    PgResult r(libpq().PQexec(conn, sql));
    return pg_result_ok(r.get());
  };
  if (in_block && !exec("SAVEPOINT tavoln_server_texts")) {
    for (const Key& k : wanted_) known_.emplace(k, std::nullopt);
    wanted_.clear();
    return;
  }
  // ask() hands libpq pointers into these strings, so the vector must stay unchanged until the
  // last batch is done.
  std::vector<Key> keys(wanted_.begin(), wanted_.end());
  wanted_.clear();
  // One row of text columns per batch (a select list holds at most 1664 entries); a batch
  // that fails is asked again value by value, so one bad value hides only itself.
  auto ask = [&](std::size_t from, std::size_t n) -> bool {
    std::string sql = "SELECT ";
    std::vector<Oid> oids;
    std::vector<const char*> values;
    // Format 1 marks every parameter as binary; the closing 0 of the call asks for results as
    // text.
    std::vector<int> lengths, formats(n, 1);
    for (std::size_t i = 0; i < n; ++i) {
      const Key& k = keys[from + i];
      if (i) sql += ", ";
      sql += fmt::format("${}::text", i + 1);
      oids.push_back(k.first);
      values.push_back(k.second.data());
      lengths.push_back(static_cast<int>(k.second.size()));
    }
    PgResult r(libpq().PQexecParams(conn, sql.c_str(), static_cast<int>(n), oids.data(),
                                    values.data(), lengths.data(), formats.data(), 0));
    const bool ok =
        r && libpq().PQresultStatus(r.get()) == PGRES_TUPLES_OK && libpq().PQntuples(r.get()) == 1;
    if (ok) {
      for (std::size_t i = 0; i < n; ++i) {
        const int c = static_cast<int>(i);
        known_[keys[from + i]] =
            libpq().PQgetisnull(r.get(), 0, c)
                ? std::nullopt
                : std::optional<std::string>(utf8_lossy(std::string_view(
                      libpq().PQgetvalue(r.get(), 0, c), libpq().PQgetlength(r.get(), 0, c))));
      }
    } else if (in_block) {
      // Rolling back keeps the savepoint itself, so a later failure can return to it again until
      // the release at the end.
      exec("ROLLBACK TO SAVEPOINT tavoln_server_texts");
    }
    return ok;
  };
  constexpr std::size_t kBatch = 1000;
  for (std::size_t from = 0; from < keys.size(); from += kBatch) {
    const std::size_t n = std::min(kBatch, keys.size() - from);
    if (ask(from, n)) continue;
    for (std::size_t i = 0; i < n; ++i) {
      // A batch of one is not repeated, because the same question has just failed.
      if (n == 1 || !ask(from + i, 1)) known_.emplace(keys[from + i], std::nullopt);
    }
  }
  if (in_block) exec("RELEASE SAVEPOINT tavoln_server_texts");
}

}  // namespace tavoln::db
