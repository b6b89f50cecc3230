// Small libpq helpers shared by the PostgreSQL modules: result ownership, error extraction
// and translation. Internal to src/db/postgres; same thread rules as the client they use.
#pragma once

#include <libpq-fe.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "db/base/messages.h"
#include "db/postgres/libpq_loader.h"

namespace tavoln::db {

struct PgResultDeleter {
  void operator()(PGresult* r) const { libpq().PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// The error of a failed result (server report when it carries a SQLSTATE), or of the client.
PgError pg_error_of(const PGresult* result, const PGconn* conn);

inline std::string pg_error_text(const PGresult* result, const PGconn* conn) {
  return translate_pg_error(pg_error_of(result, conn));
}

inline bool pg_result_ok(const PGresult* r) {
  if (!r) return false;
  auto s = libpq().PQresultStatus(r);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_SINGLE_TUPLE;
}

// The client library's own text of a failed result (or of the connection), untranslated.
inline std::string pg_raw_error_text(const PGresult* result, const PGconn* conn) {
  std::string t = result ? libpq().PQresultErrorMessage(result) : libpq().PQerrorMessage(conn);
  if (t.empty()) t = libpq().PQerrorMessage(conn);
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  return t;
}

// Runs a simple-protocol command and drops its rows; the translated error on failure.
std::expected<void, std::string> pg_exec(PGconn* conn, const char* sql);

// Reads and drops every pending result, so the client can take the next command.
void pg_drain(PGconn* conn);

// An operation's own transaction on the session, or, when the user has one open there, a
// savepoint inside it, so that the user's COMMIT or ROLLBACK stays theirs. Work that is not
// committed is rolled back when the object goes, so every early return undoes it.
// REQUIRES: the client lock is held for the object's whole life.
class PgOwnWork {
 public:
  // `begin_sql` opens the transaction when the session has none.
  static std::expected<PgOwnWork, std::string> begin(PGconn* conn, const char* begin_sql = "BEGIN");
  PgOwnWork(PgOwnWork&& other) noexcept
      : conn_(std::exchange(other.conn_, nullptr)), nested_(other.nested_) {}
  PgOwnWork& operator=(PgOwnWork&&) = delete;
  PgOwnWork(const PgOwnWork&) = delete;
  PgOwnWork& operator=(const PgOwnWork&) = delete;
  ~PgOwnWork() { rollback(); }

  bool nested() const { return nested_; }
  // COMMIT, or RELEASE of the savepoint. A failed COMMIT has ended the transaction on the
  // server; a failed RELEASE leaves the savepoint to roll back. `server_text`: the error is
  // the server's own words instead of our translation.
  std::expected<void, std::string> commit(bool server_text = false);
  void rollback();                            // ROLLBACK, or back to the savepoint; once

 private:
  PgOwnWork(PGconn* conn, bool nested) : conn_(conn), nested_(nested) {}
  PGconn* conn_;  // null once committed or rolled back
  bool nested_;
};

// For a result that is neither rows nor a command's end, while draining a query: ends a
// COPY the SQL started (refused, so the session does not hang) and keeps the first error
// in `error`.
void pg_note_other_result(PGconn* conn, const PGresult* result, std::optional<PgError>& error);

}  // namespace tavoln::db
