// Statement under the caret, read-only and transaction classification, view candidates
// and CREATE object names.
#include "db/sql/classify.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// Checks the SQL classifiers against literal statements: which statement a caret belongs to,
// whether a statement only reads, what it does to a transaction, and where a CREATE names its
// object. Each table of rows is walked by one loop, and a failure prints the row's text. The
// read-only and transaction rows run under each dialect in kAll, so an expected value there must
// hold for all three. The caret rows carry their own dialect, SQLite unless given.
constexpr DbKind kAll[] = {DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql};

std::string at_cursor(std::string_view text, std::size_t caret, DbKind dialect = DbKind::Sqlite) {
  auto span = statement_at_cursor(text, caret, dialect);
  return span ? std::string(span->text(text)) : std::string("<none>");
}

TEST(StatementAtCursor, PiecesWhereAStatementClearlyStartsOnANewLine) {
  struct Case {
    const char* text;
    // The first occurrence counts, so a marker must be long enough to be unique. "TABLE u" is used
    // where plain "TABLE" would stop at the earlier ALTER TABLE.
    const char* marker;  // the caret goes just before this text
    const char* expected;
    DbKind dialect = DbKind::Sqlite;
  };
  // A line that begins with a statement keyword starts a new statement only if the one before can
  // end there. A UNION, an open parenthesis, a trailing comma, ON CONFLICT ... DO or a trigger
  // body keeps the next line attached, while a column named begin opens no body. In the gap after
  // a ";" the answer is the statement before: in "SELECT 1;   \n\n  SELECT 2;" the caret is at 10,
  // past the ";" at 8, and still gives "SELECT 1".
  const Case cases[] = {
      {"SELECT 1\nSELECT 2", "2", "SELECT 2"},
      {"SELECT 1\nSELECT 2", "1", "SELECT 1"},
      {"SELECT 1\nUNION\nSELECT 2", "2", "SELECT 1\nUNION\nSELECT 2"},
      {"INSERT INTO t (a)\nSELECT 1", "1", "INSERT INTO t (a)\nSELECT 1"},
      {"UPDATE t SET a = 1\nDELETE FROM t", "FROM", "DELETE FROM t"},
      {"INSERT INTO t VALUES (1)\nON CONFLICT (a) DO\nUPDATE SET a = 2", "SET",
       "INSERT INTO t VALUES (1)\nON CONFLICT (a) DO\nUPDATE SET a = 2"},
      {"ALTER TABLE t ADD c INT,\nDROP COLUMN d", "COLUMN",
       "ALTER TABLE t ADD c INT,\nDROP COLUMN d"},
      {"ALTER TABLE t ADD c INT\n\nDROP TABLE u", "TABLE u", "DROP TABLE u"},
      {"SELECT * FROM t WHERE a IN (\nSELECT b FROM u)", "b FROM",
       "SELECT * FROM t WHERE a IN (\nSELECT b FROM u)"},
      {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN\nUPDATE c SET n = 1;\nEND;", "c SET",
       "CREATE TRIGGER tr AFTER INSERT ON t BEGIN\nUPDATE c SET n = 1;\nEND"},
      {"SELECT 1;   \n\n  SELECT 2;", "  \n\n", "SELECT 1"},
      {"  \n SELECT 1; SELECT 2", " \n SELECT", "SELECT 1"},
      {"SELECT 1; SELECT 2  ", "  ", "SELECT 2"},
      {"SELECT 1\n-- note\n\nSELECT 2", "-- note", "SELECT 1"},
      {"SELECT 1; SELECT 2", "; S", "SELECT 1"},
      {"DELIMITER $$\nCREATE PROCEDURE p() BEGIN\nSELECT 1;\nEND$$\nDELIMITER ;\nCALL p();", "1;",
       "CREATE PROCEDURE p() BEGIN\nSELECT 1;\nEND"},
      {"DELIMITER $$\nCREATE PROCEDURE p() BEGIN\nSELECT 1;\nEND$$\nDELIMITER ;\nCALL p();", "p();",
       "CALL p()"},
      {"ALTER TABLE t ADD begin INT\nSELECT 1", "1", "SELECT 1"},
      // psql reads '\'' as an escaped quote once the script turns standard strings off.
      {"SET standard_conforming_strings = off;\nSELECT 'a\\'\nDROP TABLE x';", "TABLE",
       "SELECT 'a\\'\nDROP TABLE x'", DbKind::Postgres},
      {"SELECT 'a\\'\nDROP TABLE x';", "TABLE", "DROP TABLE x';", DbKind::Postgres},
      {"SELECT ARRAY['a]']\nSELECT 2", "2", "SELECT 2", DbKind::Postgres},
      // A caret right after a statement's last character is in it; one right after its ";"
      // is where the next one starts.
      {"SELECT 1;SELECT 2;", "SELECT 2", "SELECT 2"},
      {"SELECT 1;SELECT 2;", ";SELECT 2", "SELECT 1"},
      {"SELECT 1\nSELECT 2\nSELECT 3", "\nSELECT 3", "SELECT 2"},
      {"SELECT 1\nSELECT 2", "\nSELECT 2", "SELECT 1"},
  };
  for (const Case& c : cases) {
    std::string_view text = c.text;
    std::size_t caret = text.find(c.marker);
    // A mistyped marker has to stop the test here: npos passed on as a caret would count as a
    // place past the end, which is accepted, and the row would check something else.
    ASSERT_NE(caret, std::string_view::npos) << c.text;
    EXPECT_EQ(at_cursor(text, caret, c.dialect), c.expected) << c.text << " @" << caret;
  }
  EXPECT_EQ(at_cursor("SELECT 1; SELECT 2", 18), "SELECT 2");
  EXPECT_EQ(at_cursor("  -- nothing", 3), "<none>");
  EXPECT_EQ(at_cursor("", 0), "<none>");
  // A caret past the end gives the same answer as one at the end, which is 8 for this text.
  EXPECT_EQ(at_cursor("SELECT 1", 500), "SELECT 1");
  EXPECT_EQ(at_cursor("SELECT 1", 8), "SELECT 1");
  EXPECT_EQ(at_cursor("SELECT 1\nSELECT 2", 17), "SELECT 2");
  EXPECT_EQ(at_cursor("SELECT 1;\nSELECT 2;", 18), "SELECT 2");
  // A "statement" that trims to nothing (a vertical tab) is no statement.
  EXPECT_EQ(at_cursor(";\v; SELECT 1", 0), "SELECT 1");
}

TEST(StatementAtCursor, AgreesWithTheSplitterOnEveryCaret) {
  // The ";" inside the string, the comment, the blank line and the trailing space put carets in
  // places that belong to no statement. Even there the answer must be one of the splitter's own
  // spans, not a piece cut differently.
  const std::string text = "SELECT 1; -- a\nINSERT INTO t VALUES ('x;y');\n\nDELETE FROM t; ";
  for (DbKind dialect : kAll) {
    auto spans = split_statements(text, dialect);
    // The bound is inclusive because a caret may stand after the last character.
    for (std::size_t caret = 0; caret <= text.size(); ++caret) {
      auto got = statement_at_cursor(text, caret, dialect);
      ASSERT_TRUE(got);
      bool is_span = std::find(spans.begin(), spans.end(), *got) != spans.end();
      EXPECT_TRUE(is_span) << caret;
    }
  }
}

TEST(ReadOnlyStatement, Classification) {
  struct Case {
    const char* text;
    bool read_only;
  };
  // A call counts as a write unless the function is known to only read, so f(1) is refused while
  // now() and generate_series() pass. A name before a parenthesis is not always a call: x(a) after
  // WITH is a column list, and IN ( opens a subquery. EXPLAIN by itself runs nothing, so EXPLAIN
  // DELETE reads; with ANALYZE the inner statement is executed and decides the answer. Text
  // without any statement counts as reading.
  const Case cases[] = {
      {"SELECT now()", true},
      {"SELECT nextval('s')", false},
      {"SELECT * FROM t FOR UPDATE", false},
      {"SELECT * FROM t FOR SHARE", false},
      {"SELECT 1 INTO x", false},
      {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", false},
      {"WITH x AS (INSERT INTO t VALUES (1) RETURNING *) SELECT * FROM x", false},
      {"WITH x AS (update t set a = 1 returning a) SELECT * FROM x", false},
      {"WITH x AS (SELECT 1) SELECT * FROM x", true},
      {"WITH x(a) AS (SELECT 1) SELECT * FROM x", true},
      {"WITH x(a) AS NOT MATERIALIZED (SELECT 1) SELECT * FROM x", true},
      {"SELECT * FROM f(1) AS t(a, b)", false},
      {"SELECT * FROM generate_series(1, 3) AS t(a)", true},
      {"EXPLAIN DELETE FROM t", true},
      {"EXPLAIN ANALYZE DELETE FROM t", false},
      {"EXPLAIN (ANALYZE) DELETE FROM t", false},
      {"EXPLAIN (ANALYZE, BUFFERS) UPDATE t SET a = 1", false},
      {"EXPLAIN ANALYSE INSERT INTO t VALUES (1)", false},
      {"EXPLAIN ANALYZE WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x", false},
      {"EXPLAIN ANALYZE CREATE TABLE n AS SELECT 1", false},
      {"EXPLAIN ANALYZE EXECUTE p", false},
      {"EXPLAIN ANALYZE SELECT nextval('s')", false},
      {"EXPLAIN ANALYZE SELECT * FROM t", true},
      {"EXPLAIN (ANALYZE, FORMAT JSON) SELECT * FROM t", true},
      {"EXPLAIN FORMAT=JSON SELECT 1", true},
      {"SHOW TABLES", true},
      {"DESCRIBE t", true},
      {"PRAGMA table_info(t)", false},
      {"VALUES (1), (2)", true},
      {"TABLE t", true},
      {"SELECT `sleep`(1)", false},
      {"SELECT count(*) FROM t WHERE a IN (SELECT b FROM u)", true},
      {"SELECT pg_catalog.now()", true},
      {"SELECT a FROM t WHERE x IN (1, 2) AND EXISTS (SELECT 1)", true},
      {"", true},
      {"-- just a comment", true},
  };
  for (const Case& c : cases)
    for (DbKind dialect : kAll)
      EXPECT_EQ(is_read_only_statement(c.text, dialect), c.read_only) << c.text;
  // A quoted function name is still a call; double-quoted names are exact.
  EXPECT_FALSE(is_read_only_statement("SELECT \"nextval\"('s')", DbKind::Postgres));
  // PostgreSQL folds only unquoted names to lower case. "NOW" in quotes therefore names a function
  // other than now, and is treated like any unknown call.
  EXPECT_FALSE(is_read_only_statement("SELECT \"NOW\"()", DbKind::Postgres));
  EXPECT_TRUE(is_read_only_statement("SELECT \"now\"()", DbKind::Postgres));
}

TEST(TransactionControl, Kinds) {
  struct Case {
    const char* text;
    TransactionEffect effect;
  };
  // The first word is not enough to decide. COMMIT AND CHAIN starts the next transaction at once,
  // so it leaves one open. ROLLBACK TO SAVEPOINT stays inside the current one, and BEGIN NOT
  // ATOMIC opens a block of code rather than a transaction.
  const Case cases[] = {
      {"begin", TransactionEffect::Opens},
      {"BEGIN TRANSACTION", TransactionEffect::Opens},
      {"BEGIN NOT ATOMIC SELECT 1; END", TransactionEffect::NoEffect},
      {"START TRANSACTION READ ONLY", TransactionEffect::Opens},
      {"START SLAVE", TransactionEffect::NoEffect},
      {"commit", TransactionEffect::Closes},
      {"COMMIT AND CHAIN", TransactionEffect::Opens},
      {"COMMIT AND NO CHAIN", TransactionEffect::Closes},
      {"ROLLBACK TO SAVEPOINT s", TransactionEffect::NoEffect},
      {"ROLLBACK", TransactionEffect::Closes},
      {"ROLLBACK AND CHAIN", TransactionEffect::Opens},
      {"END", TransactionEffect::Closes},
      {"abort", TransactionEffect::Closes},
      {"SAVEPOINT s", TransactionEffect::NoEffect},
      {"SELECT 1", TransactionEffect::NoEffect},
      {"/* c */ -- x\n", TransactionEffect::NoEffect},
  };
  for (const Case& c : cases)
    for (DbKind dialect : kAll)
      EXPECT_EQ(transaction_control_kind(c.text, dialect), c.effect) << c.text;
}

TEST(CreateStatementName, SpanOfTheObjectName) {
  struct Case {
    const char* text;
    const char* name;  // nullptr: no name
  };
  // At most two parts of a dotted name are taken, so a.b.c gives "a.b". A dot with no name after
  // it gives no span, not just the part before it.
  const Case cases[] = {
      {"CREATE UNIQUE INDEX IF NOT EXISTS ix ON t (a)", "ix"},
      {"CREATE TABLE main.[t] (a)", "main.[t]"},
      {"CREATE FUNCTION f()", nullptr},
      {"create temp table \"x\".\"y\" (a)", "\"x\".\"y\""},
      {"CREATE VIEW a.b.c AS SELECT 1", "a.b"},
      {"CREATE TABLE s. (a)", nullptr},
      {"DROP TABLE t", nullptr},
      {"CREATE TABLE", nullptr},
  };
  for (const Case& c : cases) {
    std::string_view text = c.text;
    // The tokens must come from the same text that is passed on beside them.
    auto sig = significant_token_list(text, DbKind::Sqlite);
    auto span = create_statement_name_span(text, sig);
    if (!c.name) {
      EXPECT_FALSE(span) << c.text;
      continue;
    }
    ASSERT_TRUE(span) << c.text;
    auto [start, end, next] = *span;
    // The end is exclusive and quotes or brackets stay in the span: for main.[t] it runs from 13
    // to 21, eight characters.
    EXPECT_EQ(text.substr(start, end - start), c.name);
    // This index counts tokens, not characters, and may equal the size of the list, one past the
    // last token.
    EXPECT_LE(next, sig.size());
  }
}

}  // namespace
}  // namespace tavoln::db
