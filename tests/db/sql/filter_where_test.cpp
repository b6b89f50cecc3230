// Filter WHERE texts: which rows take part and how they are joined, and every operator's
// predicate run on real SQLite, PostgreSQL and MariaDB tables whose values hold "%", "_",
// "\", "'", accents, mixed case and numbers.
#include "db/sql/filter_where.h"

#include <mysql.h>
#include <sqlite3.h>
#include <libpq-fe.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/labels.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

// Conditions refer to these columns by position, and the affinity decides how an operand is
// written.
const std::vector<FilterColumn> kColumns = {{"id", ValueAffinity::Integer},
                                            {"nome", ValueAffinity::Text},
                                            {"qtd", ValueAffinity::Integer},
                                            {"valor", ValueAffinity::Real}};
// Positions in kColumns; a change of order there must be repeated here.
constexpr std::size_t kId = 0, kNome = 1, kQtd = 2, kValor = 3;

// Of the five conditions only the null test is left. A column index past the end (9, with four
// columns) drops its row instead of failing.
TEST(FilterWhere, RowsWithoutColumnOrValueAreLeftOut) {
  std::vector<FilterCondition> rows = {
      {std::nullopt, FilterOp::Equals, "1"},  // no column chosen yet
      {kId, FilterOp::Equals, "   "},         // blank value
      {kNome, FilterOp::IsNull, "  "},        // null tests need no value
      {kId, FilterOp::In, " , ,"},            // no item
      {9, FilterOp::Equals, "1"},             // past the columns
  };
  EXPECT_EQ(conditions_where(kColumns, rows, false, DbKind::Sqlite), "\"nome\" IS NULL");
  // With nothing to filter, the answer is nullopt and not an empty text, so a caller can tell that
  // no WHERE is needed.
  EXPECT_EQ(conditions_where(kColumns, {}, false, DbKind::Sqlite), std::nullopt);
}

TEST(FilterWhere, JoinsWithAndOrParenthesisedOr) {
  // The blanks around 1 are trimmed by conditions_where; filter_condition_sql alone would compare
  // with the text ' 1 '.
  std::vector<FilterCondition> rows = {{kId, FilterOp::Equals, " 1 "},
                                       {kNome, FilterOp::IsNull, ""}};
  EXPECT_EQ(conditions_where(kColumns, rows, false, DbKind::Sqlite),
            "\"id\" = 1 AND \"nome\" IS NULL");
  // AND binds tighter than OR, so without the parentheses an appended AND would apply to the last
  // condition alone.
  EXPECT_EQ(conditions_where(kColumns, rows, true, DbKind::Sqlite),
            "(\"id\" = 1 OR \"nome\" IS NULL)");
  std::vector<FilterCondition> one = {{kId, FilterOp::Equals, "1"}};
  // A single condition has no OR to protect and gets no parentheses.
  EXPECT_EQ(conditions_where(kColumns, one, true, DbKind::Sqlite), "\"id\" = 1");
  // The blank item is dropped, and items that are not numbers are quoted even for an integer
  // column.
  std::vector<FilterCondition> in = {{kId, FilterOp::In, "a, , b"}};
  EXPECT_EQ(conditions_where(kColumns, in, false, DbKind::Postgres), "\"id\" IN ('a', 'b')");
}

// The closing parenthesis goes on a new line because a trailing "--" comment would swallow it on
// the same one.
TEST(FilterWhere, FreeSqlIsTrimmedAndClosedOnItsOwnLine) {
  EXPECT_EQ(free_sql_where("  id > 10 -- recentes \n"), "(id > 10 -- recentes\n)");
  EXPECT_EQ(free_sql_where(" \n\t"), std::nullopt);
}

// Bare names match in any case, quoted ones exactly, against the columns id and Nome.
TEST(FilterWhere, NamesUnknownColumnQuotedExactlyBareInAnyCase) {
  const std::vector<std::string_view> columns = {"id", "Nome"};
  struct Case {
    const char* where;
    DbKind dialect;
    // When set, only quoted names are judged: `gone` is reported, a bare gone is not.
    bool quoted_only;
    bool unknown;
  };
  const Case cases[] = {
      {"id > 1 AND NOME = 'x'", DbKind::Sqlite, false, false},
      {"\"Nome\" = 'x'", DbKind::Postgres, false, false},
      {"\"nome\" = 'x'", DbKind::Postgres, false, true},  // quoted: the case counts
      {"`Nome` = 'x'", DbKind::Mysql, true, false},
      {"`gone` = 1", DbKind::Mysql, true, true},
      {"gone = 1", DbKind::Sqlite, true, false},  // bare names left to the server
      {"gone = 1", DbKind::Sqlite, false, true},
      {"'gone' = nome", DbKind::Postgres, false, false},  // a string is no name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter_names_unknown_column(c.where, c.dialect, columns, c.quoted_only), c.unknown)
        << c.where;
  }
}

// --- the same predicates on the real engines --------------------------------------------------

struct Row {
  int id;
  const char* nome;  // null for NULL
  // Ten times the id, except in row 9, where it is NULL.
  std::optional<int> qtd;
  // Half the id, so each value is exact in binary and survives being printed with six decimals.
  double valor;
};
// Each special character has a row that holds it and one that a wrong escape would also match:
// "10_0" against "1000" for the underscore, "Ação" against "acao" for accents. Row 9 has NULL for
// nome and qtd, to show which predicates let NULL through.
const Row kRows[] = {
    {1, "ana", 10, 0.5},    {2, "ANA Maria", 20, 1.0}, {3, "100%", 30, 1.5},
    {4, "10_0", 40, 2.0},   {5, "c:\\temp", 50, 2.5},  {6, "O'Brien", 60, 3.0},
    {7, "Ação", 70, 3.5},   {8, "acao", 80, 4.0},      {9, nullptr, std::nullopt, 4.5},
    {10, "1000", 100, 5.0}, {11, "x%y", 110, 5.5},
};

using Ids = std::set<int>;

// One filter and the ids it must return. The engines have a set each because their rules on case
// and accents differ.
struct EngineCase {
  std::vector<FilterCondition> rows;
  bool match_any = false;
  Ids sqlite, pg, mysql;
  // Names the case in failure messages.
  const char* what;
};

std::vector<EngineCase> engine_cases() {
  // All ids but 9, the row whose nome is NULL.
  const Ids all_named = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11};
  // The numbers can be checked against kRows: "3e1" is 30, so Less keeps 10 and 20, rows 1 and 2;
  // "2,0e1" is 20 and gives the same rows with LessOrEqual. NotContains "a" drops rows 1, 2, 7 and
  // 8 in either case, and row 9 because a NULL passes no comparison. Equals "ANA" finds row 1 in
  // MariaDB alone, whose collation ignores case.
  return {
      {{{kNome, FilterOp::Contains, "ana"}}, false, {1, 2}, {1, 2}, {1, 2}, "contains, any case"},
      {{{kNome, FilterOp::Contains, "%"}}, false, {3, 11}, {3, 11}, {3, 11}, "literal percent"},
      {{{kNome, FilterOp::Contains, "_"}}, false, {4}, {4}, {4}, "literal underscore"},
      {{{kNome, FilterOp::Contains, "\\"}}, false, {5}, {5}, {5}, "literal backslash"},
      {{{kNome, FilterOp::Contains, "'"}}, false, {6}, {6}, {6}, "quote"},
      {{{kNome, FilterOp::StartsWith, "c:\\"}}, false, {5}, {5}, {5}, "starts with backslash"},
      {{{kNome, FilterOp::StartsWith, "10"}},
       false,
       {3, 4, 10},
       {3, 4, 10},
       {3, 4, 10},
       "starts with digits"},
      {{{kNome, FilterOp::EndsWith, "%"}}, false, {3}, {3}, {3}, "ends with percent"},
      {{{kNome, FilterOp::NotContains, "a"}},
       false,
       {3, 4, 5, 6, 10, 11},
       {3, 4, 5, 6, 10, 11},
       {3, 4, 5, 6, 10, 11},
       "not contains skips NULL"},
      // MariaDB's utf8mb4 collations ignore accents; SQLite and PostgreSQL do not.
      {{{kNome, FilterOp::Contains, "ção"}}, false, {7}, {7}, {7, 8}, "accents"},
      {{{kNome, FilterOp::Like, "a%"}},
       false,
       {1, 2, 7, 8},
       {1, 2, 7, 8},
       {1, 2, 7, 8},
       "user pattern"},
      {{{kNome, FilterOp::Like, "10_0"}},
       false,
       {4, 10},
       {4, 10},
       {4, 10},
       "user underscore is a wildcard"},
      {{{kNome, FilterOp::Equals, "O'Brien"}}, false, {6}, {6}, {6}, "equals with quote"},
      {{{kNome, FilterOp::Equals, "c:\\temp"}}, false, {5}, {5}, {5}, "equals with backslash"},
      {{{kNome, FilterOp::Equals, "ANA"}},
       false,
       {},
       {},
       {1},
       "equals follows the engine's case rule"},
      {{{kNome, FilterOp::NotEquals, "ana"}},
       false,
       {2, 3, 4, 5, 6, 7, 8, 10, 11},
       {2, 3, 4, 5, 6, 7, 8, 10, 11},
       {2, 3, 4, 5, 6, 7, 8, 10, 11},
       "not equals"},
      {{{kNome, FilterOp::In, "ana, O'Brien, , c:\\temp"}},
       false,
       {1, 5, 6},
       {1, 5, 6},
       {1, 5, 6},
       "text list"},
      {{{kId, FilterOp::In, "1, 3,, 5"}}, false, {1, 3, 5}, {1, 3, 5}, {1, 3, 5}, "number list"},
      {{{kQtd, FilterOp::Greater, "50"}},
       false,
       {6, 7, 8, 10, 11},
       {6, 7, 8, 10, 11},
       {6, 7, 8, 10, 11},
       ">"},
      {{{kQtd, FilterOp::GreaterOrEqual, "100"}}, false, {10, 11}, {10, 11}, {10, 11}, ">="},
      {{{kQtd, FilterOp::Less, "3e1"}}, false, {1, 2}, {1, 2}, {1, 2}, "< with exponent"},
      {{{kQtd, FilterOp::LessOrEqual, "2,0e1"}}, false, {1, 2}, {1, 2}, {1, 2}, "<= with comma"},
      {{{kValor, FilterOp::LessOrEqual, "1,5"}},
       false,
       {1, 2, 3},
       {1, 2, 3},
       {1, 2, 3},
       "real with comma"},
      {{{kNome, FilterOp::IsNull, ""}}, false, {9}, {9}, {9}, "is null"},
      {{{kNome, FilterOp::NotNull, "ignored"}}, false, all_named, all_named, all_named, "not null"},
      {{{kQtd, FilterOp::Equals, "10"}, {kQtd, FilterOp::Equals, "110"}},
       true,
       {1, 11},
       {1, 11},
       {1, 11},
       "OR kept together before the appended AND"},
  };
}

// Text written as hexadecimal bytes, so the rows do not depend on the quoting under test.
std::string hex_text(DbKind dialect, std::string_view s) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  // The unsigned type matters: the bytes of accented letters are above 127, and as negative chars
  // they would index outside the digits. The letter a, 0x61, gives the digits 6 and 1.
  for (unsigned char c : s) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  switch (dialect) {
    // The cast takes the bytes of the blob as text without changing them.
    case DbKind::Sqlite: return "CAST(X'" + hex + "' AS TEXT)";
    // decode gives a bytea, and convert_from reads it as UTF-8. The hexadecimal digits hold no
    // backslash, so standard_conforming_strings has no effect on the rows.
    case DbKind::Postgres: return "convert_from(decode('" + hex + "', 'hex'), 'UTF8')";
    // Leaves the switch for the return after it, so the function ends in a return whatever the
    // value.
    case DbKind::Mysql: break;
  }
  return "CONVERT(X'" + hex + "' USING utf8mb4)";
}

// Builds one INSERT for all rows. The same table name and column order must be used by the CREATE
// TABLE of each engine and by the queries in check_engine.
std::string insert_sql(DbKind dialect) {
  std::string sql = "INSERT INTO filtro_t (id, nome, qtd, valor) VALUES ";
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const Row& r = kRows[i];
    if (i) sql += ", ";
    sql += "(" + std::to_string(r.id) + ", " +
           (r.nome ? hex_text(dialect, r.nome) : std::string("NULL")) + ", " +
           (r.qtd ? std::to_string(*r.qtd) : std::string("NULL")) + ", " + std::to_string(r.valor) +
           ")";
  }
  return sql;
}

// What must remain once "AND id > 5" is appended: {1, 11} becomes {11}.
Ids above_five(const Ids& ids) {
  Ids out;
  for (int id : ids)
    if (id > 5) out.insert(id);
  return out;
}

// Runs every case through `select` (SQL text -> ids, or an error text): the WHERE text alone,
// then with the owner's own condition appended.
template <typename Select>
void check_engine(DbKind dialect, Select select, Ids EngineCase::*expected) {
  // The argument expected is a pointer to a member of EngineCase, so one loop serves the three
  // engines, each with its own set of ids.
  for (const EngineCase& c : engine_cases()) {
    std::optional<std::string> where = conditions_where(kColumns, c.rows, c.match_any, dialect);
    // A case without a WHERE text would be a mistake in the table, and *where below needs a value.
    ASSERT_TRUE(where) << c.what;
    std::string error;
    Ids got = select("SELECT id FROM filtro_t WHERE " + *where + " ORDER BY id", error);
    EXPECT_EQ(error, "") << c.what << ": " << *where;
    EXPECT_EQ(got, c.*expected) << c.what << ": " << *where;
    // For the OR case, this is the check of the parentheses: without them "qtd = 10 OR qtd = 110
    // AND id > 5" would also return row 1.
    got = select("SELECT id FROM filtro_t WHERE " + *where + " AND id > 5 ORDER BY id", error);
    EXPECT_EQ(got, above_five(c.*expected)) << c.what << " with AND appended: " << *where;
  }
  // Free SQL ending in a comment still lets the owner append.
  std::string error;
  // Only row 1 has qtd 10, and its id is not above 5, so no id is left. An empty set is also what
  // select returns on failure, so the error check above the comparison is what shows that the text
  // parsed.
  Ids got = select("SELECT id FROM filtro_t WHERE " + *free_sql_where("qtd = 10 -- só o primeiro") +
                       " AND id > 5 ORDER BY id",
                   error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(got, Ids{});
}

// --- SQLite ---------------------------------------------------------------------------------

TEST(FilterWhereEngines, SqlitePredicatesReturnTheExpectedRows) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  // Takes ownership as soon as the open has succeeded; closing the connection also discards the
  // in-memory table.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  // sqlite3_exec runs both statements from the one text.
  std::string create =
      "CREATE TABLE filtro_t (id INTEGER PRIMARY KEY, nome TEXT, qtd INTEGER, valor REAL); " +
      insert_sql(DbKind::Sqlite);
  ASSERT_EQ(sqlite3_exec(db.get(), create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db.get());
  auto select = [&](const std::string& sql, std::string& error) {
    Ids ids;
    // check_engine passes the same string again, so an old message must not survive into the next
    // query.
    error.clear();
    sqlite3_stmt* stmt = nullptr;
    // When prepare fails, the statement stays null and there is nothing to finalize.
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      error = sqlite3_errmsg(db.get());
      return ids;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) ids.insert(sqlite3_column_int(stmt, 0));
    // A statement still open would keep sqlite3_close from closing the database.
    sqlite3_finalize(stmt);
    return ids;
  };
  check_engine(DbKind::Sqlite, select, &EngineCase::sqlite);
}

// --- PostgreSQL -----------------------------------------------------------------------------

TAVOLN_TEST_LABELS(FilterWhereEnginesPg, pg);

TEST(FilterWhereEnginesPg, PredicatesReturnTheExpectedRows) {
  TAVOLN_REQUIRE_PG();
  const test::PgServer pg = test::pg_server();
  // Kept in a variable because the array of values points into it until the connection is made.
  const std::string port = std::to_string(pg.port);
  // The two arrays run in parallel and both end in a null pointer, so an entry added to one needs
  // its partner at the same position in the other. With verify-full, libpq checks the server's
  // certificate against the given root and the host name against the certificate.
  const char* keys[] = {"host",   "port",    "user",        "password",
                        "dbname", "sslmode", "sslrootcert", "connect_timeout",
                        nullptr};
  const char* values[] = {pg.host.c_str(),     port.c_str(),  pg.user.c_str(),
                          pg.password.c_str(), pg.db.c_str(), "verify-full",
                          pg.ca.c_str(),       "10",          nullptr};
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdbParams(keys, values, 0), &PQfinish);
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  auto exec = [&](const std::string& sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(conn.get(), sql.c_str()), &PQclear);
    return PQresultStatus(r.get()) == PGRES_COMMAND_OK ||
           PQresultStatus(r.get()) == PGRES_TUPLES_OK;
  };
  // A temporary table exists for this session alone, so the inserts and queries must share the
  // connection, and nothing has to be dropped afterwards.
  ASSERT_TRUE(exec(
      "CREATE TEMP TABLE filtro_t (id integer PRIMARY KEY, nome text, qtd integer, valor double precision)"))
      << PQerrorMessage(conn.get());
  ASSERT_TRUE(exec(insert_sql(DbKind::Postgres))) << PQerrorMessage(conn.get());
  // The setting decides whether a backslash in a plain '...' literal is an escape. The predicates
  // must return the same rows both ways, so literals with a backslash cannot depend on it. The
  // rows are inserted once, before the setting changes.
  for (const char* setting : {"on", "off"}) {
    ASSERT_TRUE(exec(std::string("SET standard_conforming_strings = ") + setting));
    auto select = [&](const std::string& sql, std::string& error) {
      Ids ids;
      error.clear();
      std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(conn.get(), sql.c_str()), &PQclear);
      // Only a result with rows counts as success, since select is given nothing but queries.
      if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        error = PQerrorMessage(conn.get());
        return ids;
      }
      // The ids arrive as text, the default format of PQexec.
      for (int i = 0; i < PQntuples(r.get()); ++i) ids.insert(std::atoi(PQgetvalue(r.get(), i, 0)));
      return ids;
    };
    // Adds the setting to each failure message, as both rounds run the same cases.
    SCOPED_TRACE(std::string("standard_conforming_strings = ") + setting);
    check_engine(DbKind::Postgres, select, &EngineCase::pg);
  }
}

// --- MariaDB --------------------------------------------------------------------------------

TAVOLN_TEST_LABELS(FilterWhereEnginesMysql, mysql);

TEST(FilterWhereEnginesMysql, PredicatesReturnTheExpectedRows) {
  TAVOLN_REQUIRE_MYSQL();
  const test::MysqlServer my = test::mysql_server();
  std::unique_ptr<MYSQL, decltype(&mysql_close)> conn(mysql_init(nullptr), &mysql_close);
  unsigned int protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(conn.get(), MYSQL_OPT_PROTOCOL, &protocol);
  // The filter values with accents are sent as UTF-8 and must be read as such by the server. Both
  // options have to come before the connection.
  mysql_optionsv(conn.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  ASSERT_TRUE(mysql_real_connect(conn.get(), my.host.c_str(), my.user.c_str(), my.password.c_str(),
                                 my.db.c_str(), static_cast<unsigned int>(my.port), nullptr, 0))
      << mysql_error(conn.get());
  auto exec = [&](const std::string& sql) {
    return mysql_real_query(conn.get(), sql.data(), sql.size()) == 0;
  };
  // The collation is fixed here because the expected ids rest on it: utf8mb4_unicode_ci ignores
  // case and accents, which is why "ção" also finds "acao". The server's default might not.
  ASSERT_TRUE(exec(
      "CREATE TEMPORARY TABLE filtro_t (id INT PRIMARY KEY, nome VARCHAR(100), qtd INT, valor DOUBLE) "
      "CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"))
      << mysql_error(conn.get());
  ASSERT_TRUE(exec(insert_sql(DbKind::Mysql))) << mysql_error(conn.get());
  // The values carry their own SQL quotes. With an empty mode a backslash escapes inside a
  // literal; with NO_BACKSLASH_ESCAPES it is an ordinary character. The same predicates must hold
  // in both.
  for (const char* mode : {"''", "'NO_BACKSLASH_ESCAPES'"}) {
    ASSERT_TRUE(exec(std::string("SET SESSION sql_mode = ") + mode)) << mysql_error(conn.get());
    auto select = [&](const std::string& sql, std::string& error) {
      Ids ids;
      error.clear();
      if (!exec(sql)) {
        error = mysql_error(conn.get());
        return ids;
      }
      // Storing the result reads all its rows at once, so the connection is free for the next
      // query.
      std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> res(mysql_store_result(conn.get()),
                                                                   &mysql_free_result);
      // A null result gives a null row and ends the loop at once.
      while (MYSQL_ROW row = res ? mysql_fetch_row(res.get()) : nullptr)
        ids.insert(std::atoi(row[0]));
      return ids;
    };
    SCOPED_TRACE(std::string("sql_mode = ") + mode);
    check_engine(DbKind::Mysql, select, &EngineCase::mysql);
  }
}

}  // namespace
}  // namespace tavoln::db
