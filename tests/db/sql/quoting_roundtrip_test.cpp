// Every kind of CellValue written by sql_literal and read back by the real engines:
// SQLite, PostgreSQL under both standard_conforming_strings settings and MariaDB with
// and without NO_BACKSLASH_ESCAPES.
#include <mysql.h>
#include <sqlite3.h>
#include <libpq-fe.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/sql/filter.h"
#include "db/sql/quoting.h"
#include "support/labels.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Characters 0x01 to 0x1F plus DEL. NUL is left out because PostgreSQL text cannot hold it and
// some of these engines get the statement as a C string.
std::string all_control_chars() {
  std::string s;
  for (int c = 1; c < 0x20; ++c) s.push_back(static_cast<char>(c));
  s.push_back('\x7f');
  return s;
}

// The values every engine must read back unchanged.
std::vector<CellValue> round_trip_values() {
  // Each group aims at one way to lose data. The integers include both 64-bit limits; 0.1 + 0.2
  // needs 17 significant digits and 5e-324 is the smallest positive double. The numerics "1,5",
  // "NaN" and "a\b" are not finite decimals, so the tests expect them back as text. "00123" and
  // "1e5" look like numbers but must stay text. The bytes include NUL, both quotes, a backslash
  // and values that are not valid UTF-8.
  return {
      CellValue::null(),
      CellValue::integer(0),
      CellValue::integer(-1),
      CellValue::integer(std::numeric_limits<std::int64_t>::max()),
      CellValue::integer(std::numeric_limits<std::int64_t>::min()),
      CellValue::real(0.5),
      CellValue::real(-2.25),
      CellValue::real(0.1 + 0.2),
      CellValue::real(1e21),
      CellValue::real(1e-7),
      CellValue::real(123456789.125),
      CellValue::real(1e300),
      CellValue::real(-2.5e-300),
      CellValue::real(5e-324),
      CellValue::real(kInf),
      CellValue::real(-kInf),
      CellValue::real(std::nan("")),
      CellValue::numeric("12.50"),
      CellValue::numeric("-0.001"),
      CellValue::numeric("123456789012345678901234567890.123456789"),
      CellValue::numeric("1,5"),
      CellValue::numeric("NaN"),
      CellValue::numeric("a\\b"),
      CellValue::text(""),
      CellValue::text("O'Brien"),
      CellValue::text("'"),
      CellValue::text("''"),
      CellValue::text("\\"),
      CellValue::text("\\'"),
      CellValue::text("a\\'); SELECT 1; -- x"),
      CellValue::text("c:\\new\\table\\x41\\0"),
      CellValue::text("\\\\ double \\\\"),
      CellValue::text(all_control_chars()),
      CellValue::text("tab\tnl\ncr\r end"),
      CellValue::text("emoji 😀 🇧🇷 ção"),
      CellValue::text("%_ like chars"),
      CellValue::text("00123"),
      CellValue::text("1e5"),
      CellValue::text("$$ dollar $tag$"),
      CellValue::text("\"double\" `back`"),
      CellValue::bytes({}),
      CellValue::bytes({0x00, 0xFF, 0x27, 0x5C, 0x22, 0x0A, 0x80}),
  };
}

std::string describe(const CellValue& v) { return value_literal_text(v); }

// NaN differs from itself, so an equality check cannot find it.
bool is_nan(const CellValue& v) {
  const double* d = std::get_if<double>(&v.v);
  return d && std::isnan(*d);
}

// --- SQLite --------------------------------------------------------------------------------

TEST(SqlLiteralRoundTrip, SqliteReadsBackEveryValue) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  // Declared outside the loop so that it outlives each statement guard; sqlite3_close refuses to
  // close while a statement is still open.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  for (const CellValue& v : round_trip_values()) {
    const std::string lit = sql_literal(DbKind::Sqlite, v);
    // Selecting the bare literal, with no table column involved, means no column affinity can
    // convert it and the reported type is the literal's own.
    const std::string sql = "SELECT " + lit;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db.get());
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(st, &sqlite3_finalize);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << sql;
    // Read before any value is fetched, because a fetch that converts the value leaves the type
    // undefined.
    const int type = sqlite3_column_type(st, 0);
    const std::string what = describe(v) + " as " + lit;
    // NaN has to be handled before the double branch below, where an equality check would fail for
    // it.
    if (v.is_null() || is_nan(v)) {
      EXPECT_EQ(type, SQLITE_NULL) << what;  // SQLite has no NaN
    } else if (auto* i = std::get_if<std::int64_t>(&v.v)) {
      ASSERT_EQ(type, SQLITE_INTEGER) << what;
      EXPECT_EQ(sqlite3_column_int64(st, 0), *i) << what;
    } else if (auto* d = std::get_if<double>(&v.v)) {
      // A whole number such as 1e21 may be stored either way; sqlite3_column_double converts, and
      // the next check demands the exact double.
      ASSERT_TRUE(type == SQLITE_FLOAT || type == SQLITE_INTEGER) << what;
      EXPECT_EQ(sqlite3_column_double(st, 0), *d) << what;
    } else if (auto* n = std::get_if<NumericValue>(&v.v);
               n && is_finite_decimal_text(n->text.view())) {
      // SQLite reads a decimal literal as a double, so the 39-digit value cannot come back digit
      // for digit. The tolerance is relative, about 1.25e-14 for 12.50, and fabs keeps it positive
      // for -0.001.
      const double want = std::strtod(n->text.str().c_str(), nullptr);
      EXPECT_NEAR(sqlite3_column_double(st, 0), want, std::fabs(want) * 1e-15) << what;
    } else if (auto* b = std::get_if<BytesValue>(&v.v)) {
      ASSERT_EQ(type, SQLITE_BLOB) << what;
      // For a zero-length blob SQLite returns a null pointer, and the byte count of 0 then makes
      // an empty range.
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 0));
      std::vector<std::uint8_t> got(p, p + sqlite3_column_bytes(st, 0));
      EXPECT_EQ(got, *b->bytes) << what;
    } else {
      // Takes text values and the numerics that are not finite decimals, so "1,5" has to arrive as
      // TEXT.
      ASSERT_EQ(type, SQLITE_TEXT) << what;
      std::string got(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                      static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
      EXPECT_EQ(got, value_to_string(v)) << what;
    }
  }
}

// --- PostgreSQL ----------------------------------------------------------------------------

using PgConn = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using PgRes = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The handle is returned even when connecting failed; callers check PQstatus before using it.
PgConn pg_connect() {
  const test::PgServer pg = test::pg_server();
  const std::string port = std::to_string(pg.port);
  // keys and values are parallel arrays ended by a null pointer, so an entry added to one needs
  // its partner at the same index in the other. The values point into pg and port, which must live
  // until the connect call returns. "verify-full" checks the certificate chain and the host name,
  // so the host must match the server's certificate.
  const char* keys[] = {"host",   "port",    "user",        "password",
                        "dbname", "sslmode", "sslrootcert", "connect_timeout",
                        nullptr};
  const char* values[] = {pg.host.c_str(),     port.c_str(),  pg.user.c_str(),
                          pg.password.c_str(), pg.db.c_str(), "verify-full",
                          pg.ca.c_str(),       "10",          nullptr};
  // The 0 turns off expansion of dbname, which is then taken as a plain name and not as a
  // connection string.
  return PgConn(PQconnectdbParams(keys, values, 0), &PQfinish);
}

// Runs `sql`; the single text value (nullopt for NULL), or the error text in `error`.
std::optional<std::string> pg_value(PGconn* conn, const std::string& sql, std::string& error) {
  PgRes r(PQexec(conn, sql.c_str()), &PQclear);
  // Cleared first so that callers can tell the two nullopt results apart: an empty error means the
  // value was NULL.
  error.clear();
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) {
    error = PQerrorMessage(conn);
    return std::nullopt;
  }
  if (PQgetisnull(r.get(), 0, 0)) return std::nullopt;
  return std::string(PQgetvalue(r.get(), 0, 0),
                     static_cast<std::size_t>(PQgetlength(r.get(), 0, 0)));
}

// Writes the high half of each byte first in lower case, so 0x5C gives "5c", the same form as
// PostgreSQL's encode(..., 'hex').
std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// The parameter is the standard_conforming_strings value to set, "off" or "on".
class SqlLiteralRoundTripPg : public ::testing::TestWithParam<const char*> {};

TAVOLN_TEST_LABELS(SqlLiteralRoundTripPg, pg);

TEST_P(SqlLiteralRoundTripPg, ServerReadsBackEveryValue) {
  TAVOLN_REQUIRE_PG();
  PgConn conn = pg_connect();
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  const std::string setting = GetParam();
  std::string error;
  // With the setting off, a backslash in a plain '...' string starts an escape; with it on, it is
  // an ordinary character. A literal has to read the same in both cases. SET affects this session
  // only.
  PgRes set(PQexec(conn.get(), ("SET standard_conforming_strings = " + setting).c_str()), &PQclear);
  ASSERT_EQ(PQresultStatus(set.get()), PGRES_COMMAND_OK) << PQerrorMessage(conn.get());
  // Asks for enough digits in float output for strtod to rebuild the same double.
  PgRes digits(PQexec(conn.get(), "SET extra_float_digits = 3"), &PQclear);
  // Reads the setting back, since the loop proves nothing if it did not take effect.
  // value_or(error) puts the server's message into the failure text.
  ASSERT_EQ(pg_value(conn.get(), "SHOW standard_conforming_strings", error).value_or(error),
            setting);

  for (const CellValue& v : round_trip_values()) {
    const std::string lit = sql_literal(DbKind::Postgres, v);
    const std::string what =
        describe(v) + " as " + lit + " (standard_conforming_strings " + setting + ")";
    if (v.is_null()) {
      // A failed query also gives nullopt, so the empty error is what proves a real NULL.
      EXPECT_FALSE(pg_value(conn.get(), "SELECT " + lit, error)) << what;
      EXPECT_EQ(error, "") << what;
    } else if (auto* i = std::get_if<std::int64_t>(&v.v)) {
      // The parentheses matter for a negative literal: "::" binds tighter than the minus sign, so
      // without them the cast would apply to the digits alone.
      EXPECT_EQ(pg_value(conn.get(), "SELECT (" + lit + ")::text", error).value_or(error),
                std::to_string(*i))
          << what;
    } else if (auto* d = std::get_if<double>(&v.v)) {
      // The cast fixes the type whatever form the literal takes, and strtod reads the server's
      // "Infinity" and "NaN" spellings too.
      auto got = pg_value(conn.get(), "SELECT (" + lit + ")::float8", error);
      ASSERT_TRUE(got) << what << ": " << error;
      const double back = std::strtod(got->c_str(), nullptr);
      if (std::isnan(*d)) EXPECT_TRUE(std::isnan(back)) << what;
      else EXPECT_EQ(back, *d) << what << " gave " << *got;
    } else if (auto* n = std::get_if<NumericValue>(&v.v);
               n && is_finite_decimal_text(n->text.view())) {
      // Two checks, because numeric equality ignores scale: 12.50 equals 12.5. The text comparison
      // after it also demands the trailing zero.
      EXPECT_EQ(
          pg_value(conn.get(), "SELECT (" + lit + ") = '" + n->text.str() + "'::numeric", error)
              .value_or(error),
          "t")
          << what;
      EXPECT_EQ(pg_value(conn.get(), "SELECT (" + lit + ")::text", error).value_or(error),
                n->text.str())
          << what;
    } else if (auto* b = std::get_if<BytesValue>(&v.v)) {
      // Hex text from encode does not depend on the session's bytea_output format and carries the
      // zero byte as plain digits.
      EXPECT_EQ(pg_value(conn.get(), "SELECT encode(" + lit + ", 'hex')", error).value_or(error),
                hex_of(*b->bytes))
          << what;
    } else {
      EXPECT_EQ(pg_value(conn.get(), "SELECT (" + lit + ")::text", error).value_or(error),
                value_to_string(v))
          << what;
    }
  }
}

// The filter's pattern form: escaped wildcards match literally under both settings.
TEST_P(SqlLiteralRoundTripPg, LikePatternsWithEscapes) {
  TAVOLN_REQUIRE_PG();
  PgConn conn = pg_connect();
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  PgRes set(
      PQexec(conn.get(), (std::string("SET standard_conforming_strings = ") + GetParam()).c_str()),
      &PQclear);
  std::string error;
  // The temporary table belongs to this session and goes away with the connection, so runs do not
  // see each other's rows.
  std::string insert = "CREATE TEMP TABLE f (nome text); INSERT INTO f VALUES ";
  bool first = true;
  // The rows come in pairs: 10x would match if the percent sign acted as a wildcard, and c:xdir is
  // the near miss for the backslash.
  for (const char* row : {"10%", "10x", "c:\\dir", "c:xdir"}) {
    insert += std::string(first ? "" : ", ") + "(" +
              sql_literal(DbKind::Postgres, CellValue::text(row)) + ")";
    first = false;
  }
  // Both statements go in one PQexec, which stops at the first error and returns the last result,
  // so one status check covers the CREATE and the INSERT.
  PgRes table(PQexec(conn.get(), insert.c_str()), &PQclear);
  ASSERT_EQ(PQresultStatus(table.get()), PGRES_COMMAND_OK) << PQerrorMessage(conn.get());
  // Returns the matching names joined by commas, or the error text, so a rejected pattern shows up
  // in the comparison.
  auto count = [&](FilterOp op, const char* value) {
    return pg_value(
               conn.get(),
               "SELECT string_agg(nome, ',' ORDER BY nome) FROM f WHERE " +
                   filter_condition_sql(op, "nome", value, ValueAffinity::Text, DbKind::Postgres),
               error)
        .value_or(error);
  };
  // Left unescaped, the pattern would end in two wildcards and pick up 10x as well.
  EXPECT_EQ(count(FilterOp::EndsWith, "10%"), "10%");
  EXPECT_EQ(count(FilterOp::StartsWith, "c:\\"), "c:\\dir");
  // An unescaped percent sign would match all rows, and the negation would then leave none.
  EXPECT_EQ(count(FilterOp::NotContains, "%"), "10x,c:\\dir,c:xdir");
}

INSTANTIATE_TEST_SUITE_P(BothSettings, SqlLiteralRoundTripPg, ::testing::Values("off", "on"));

// --- MariaDB -------------------------------------------------------------------------------

using MysqlConn = std::unique_ptr<MYSQL, decltype(&mysql_close)>;

// A failed connection is recorded as a test failure but the handle is still returned, so the
// caller must stop on mysql_errno.
MysqlConn mysql_connect() {
  const test::MysqlServer my = test::mysql_server();
  MysqlConn conn(mysql_init(nullptr), &mysql_close);
  // Forces TCP, because the client library otherwise uses a Unix socket for the host name
  // "localhost". These options take effect only if set before mysql_real_connect.
  unsigned int protocol = MYSQL_PROTOCOL_TCP;
  unsigned int timeout = 10;
  mysql_optionsv(conn.get(), MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(conn.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // Four-byte characters such as emoji need utf8mb4; MySQL's older utf8 stops at three bytes.
  mysql_optionsv(conn.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(conn.get(), my.host.c_str(), my.user.c_str(), my.password.c_str(),
                          my.db.c_str(), static_cast<unsigned int>(my.port), nullptr, 0))
    ADD_FAILURE() << mysql_error(conn.get());
  return conn;
}

// The single value of `sql` with its bytes (nullopt for NULL); errors in `error`.
std::optional<std::string> mysql_value(MYSQL* conn, const std::string& sql, std::string& error) {
  error.clear();
  if (mysql_real_query(conn, sql.data(), sql.size()) != 0) {
    error = mysql_error(conn);
    return std::nullopt;
  }
  // Fetches the whole result at once, leaving the connection free for the next query.
  std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> res(mysql_store_result(conn),
                                                               &mysql_free_result);
  if (!res) {
    error = mysql_error(conn);
    return std::nullopt;
  }
  MYSQL_ROW row = mysql_fetch_row(res.get());
  // The lengths belong to the row just fetched, so this has to follow mysql_fetch_row.
  unsigned long* lengths = mysql_fetch_lengths(res.get());
  if (!row || !row[0]) return std::nullopt;
  // Built with the explicit length because the bytes value starts with 0x00, where a C string
  // would end at once.
  return std::string(row[0], lengths[0]);
}

// The parameter is true for the run with NO_BACKSLASH_ESCAPES and false for the one without.
class SqlLiteralRoundTripMysql : public ::testing::TestWithParam<bool> {};

TAVOLN_TEST_LABELS(SqlLiteralRoundTripMysql, mysql);

TEST_P(SqlLiteralRoundTripMysql, ServerReadsBackEveryValue) {
  TAVOLN_REQUIRE_MYSQL();
  MysqlConn conn = mysql_connect();
  ASSERT_EQ(mysql_errno(conn.get()), 0u);
  const bool no_backslash = GetParam();
  std::string error;
  // Edits the current mode list instead of replacing it, so the server's other modes stay in
  // force.
  const std::string mode =
      no_backslash ? "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"
                   : "SET SESSION sql_mode = REPLACE(@@sql_mode, 'NO_BACKSLASH_ESCAPES', '')";
  ASSERT_EQ(mysql_query(conn.get(), mode.c_str()), 0) << mysql_error(conn.get());
  auto modes = mysql_value(conn.get(), "SELECT @@sql_mode", error);
  ASSERT_TRUE(modes) << error;
  // Confirms that the server is in the wanted mode; otherwise both runs could test the same one.
  ASSERT_EQ(modes->find("NO_BACKSLASH_ESCAPES") != std::string::npos, no_backslash) << *modes;

  for (const CellValue& v : round_trip_values()) {
    const std::string lit = sql_literal(DbKind::Mysql, v);
    const std::string what =
        describe(v) + " as " + lit + (no_backslash ? " (NO_BACKSLASH_ESCAPES)" : "");
    auto got = mysql_value(conn.get(), "SELECT " + lit, error);
    // Checked before the value, since a failed query gives nullopt and would pass for NULL in the
    // first two branches.
    ASSERT_EQ(error, "") << what;
    if (v.is_null()) {
      EXPECT_FALSE(got) << what;
    } else if (auto* d = std::get_if<double>(&v.v); d && !std::isfinite(*d)) {
      EXPECT_FALSE(got) << what;  // MySQL has no NaN or infinities: written as NULL
    } else if (auto* i = std::get_if<std::int64_t>(&v.v)) {
      EXPECT_EQ(got.value_or("NULL"), std::to_string(*i)) << what;
    } else if (d) {
      // d comes from the condition two branches up, where it is still in scope; infinities and NaN
      // have already been taken there, so plain equality works.
      ASSERT_TRUE(got) << what;
      EXPECT_EQ(std::strtod(got->c_str(), nullptr), *d) << what << " gave " << *got;
    } else if (auto* n = std::get_if<NumericValue>(&v.v);
               n && is_finite_decimal_text(n->text.view())) {
      // Compared as text, so the scale counts: 12.50 must not come back as 12.5.
      EXPECT_EQ(got.value_or("NULL"), n->text.str()) << what;
    } else if (auto* b = std::get_if<BytesValue>(&v.v)) {
      EXPECT_EQ(got.value_or("NULL"), std::string(b->bytes->begin(), b->bytes->end())) << what;
    } else {
      const std::string text = value_to_string(v);
      EXPECT_EQ(got.value_or("NULL"), text) << what;
      // Read as utf8mb4 characters, not as bytes of another character set.
      auto chars = mysql_value(conn.get(),
                               "SELECT CHAR_LENGTH(" + lit + ") = CHAR_LENGTH(CONVERT(X'" +
                                   hex_of({text.begin(), text.end()}) + "' USING utf8mb4))",
                               error);
      // The reference is built from hex digits, so it does not depend on the quoting under test.
      // An emoji such as 😀 counts as one character in utf8mb4 but as four in a single-byte
      // character set, which would make the comparison 0.
      EXPECT_EQ(chars.value_or(error), "1") << what;
    }
  }
  // The LIKE escape clause is accepted and matches literally.
  auto like = mysql_value(conn.get(),
                          "SELECT CONCAT('10%' LIKE " +
                              sql_literal(DbKind::Mysql, CellValue::text("%10\\%")) + " ESCAPE " +
                              sql_literal(DbKind::Mysql, CellValue::text("\\")) + ", '10x' LIKE " +
                              sql_literal(DbKind::Mysql, CellValue::text("%10\\%")) + " ESCAPE " +
                              sql_literal(DbKind::Mysql, CellValue::text("\\")) + ")",
                          error);
  // The two LIKE results are joined: 1 for '10%' and 0 for '10x'. A percent sign acting as a
  // wildcard would give "11". The escape character goes through sql_literal as well, because a
  // backslash in quotes is read differently in the two modes.
  EXPECT_EQ(like.value_or(error), "10") << error;
}

// Bool() supplies false and true, so the test runs once in each mode.
INSTANTIATE_TEST_SUITE_P(BothModes, SqlLiteralRoundTripMysql, ::testing::Bool());

}  // namespace
}  // namespace tavoln::db
