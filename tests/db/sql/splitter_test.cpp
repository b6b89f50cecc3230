// Statement ranges: terminators, blocks, DELIMITER lines, executable comments.
#include "db/sql/splitter.h"

#include <gtest/gtest.h>

#include "support/reference_split.h"

namespace tavoln::db {
namespace {

std::vector<std::string> texts(std::string_view text, DbKind dialect) {
  std::vector<std::string> out;
  for (const StatementSpan& s : split_statements(text, dialect)) out.emplace_back(s.text(text));
  return out;
}

using Texts = std::vector<std::string>;
constexpr DbKind kAll[] = {DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql};

TEST(StatementSplitter, RangesInEveryDialect) {
  struct Case {
    const char* text;
    Texts spans;
  };
  const Case cases[] = {
      {"", {}},
      {" ; ; ", {}},
      {"-- only a comment", {}},
      {"SELECT 1;;SELECT 2", {"SELECT 1", "SELECT 2"}},
      {"  SELECT 1  ;\n\tSELECT 2 \n", {"SELECT 1", "SELECT 2"}},
      {"SELECT 1 -- trailing", {"SELECT 1 -- trailing"}},
      {"SELECT 1; -- next\nSELECT 2", {"SELECT 1", "-- next\nSELECT 2"}},
      {"BEGIN; INSERT INTO t VALUES (1); COMMIT;", {"BEGIN", "INSERT INTO t VALUES (1)", "COMMIT"}},
      {"BEGIN TRANSACTION; SELECT 1", {"BEGIN TRANSACTION", "SELECT 1"}},
      {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE c SET n = n + 1; END; SELECT 1",
       {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE c SET n = n + 1; END", "SELECT 1"}},
      {"BEGIN NOT ATOMIC SELECT 1; END;", {"BEGIN NOT ATOMIC SELECT 1; END"}},
      {"SELECT CASE WHEN a THEN 1 END FROM t; SELECT 2",
       {"SELECT CASE WHEN a THEN 1 END FROM t", "SELECT 2"}},
      {"CREATE PROCEDURE p() BEGIN IF x THEN SELECT 1; END IF; CASE y WHEN 1 THEN SELECT 2; END "
       "CASE; END; SELECT 3",
       {"CREATE PROCEDURE p() BEGIN IF x THEN SELECT 1; END IF; CASE y WHEN 1 THEN SELECT 2; END "
        "CASE; END",
        "SELECT 3"}},
      {"CREATE TRIGGER tr BEFORE UPDATE ON t FOR EACH ROW BEGIN\n  IF NEW.a > 0 THEN\n    SET "
       "NEW.b = CASE WHEN NEW.a > 9 THEN 1 ELSE 2 END;\n  END IF;\nEND;\nDROP TABLE u;",
       {"CREATE TRIGGER tr BEFORE UPDATE ON t FOR EACH ROW BEGIN\n  IF NEW.a > 0 THEN\n    SET "
        "NEW.b = CASE WHEN NEW.a > 9 THEN 1 ELSE 2 END;\n  END IF;\nEND",
        "DROP TABLE u"}},
      {"DELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 1; END$$\nDELIMITER ;\nCALL p();",
       {"CREATE PROCEDURE p() BEGIN SELECT 1; END", "CALL p()"}},
      {"delimiter\t//\nSELECT 1; SELECT 2//SELECT '//'//\n", {"SELECT 1; SELECT 2", "SELECT '//'"}},
      {"DELIMITER //\n-- c // x\nSELECT 1 //", {"-- c // x\nSELECT 1"}},
      {"DELIMITER //\nSELECT 'open", {"SELECT 'open"}},
      {"DELIMITER\nSELECT 1", {"DELIMITER\nSELECT 1"}},
      {"DELIMITERS x; SELECT 1", {"DELIMITERS x", "SELECT 1"}},
      {"SELECT ';', \"a;b\", `c;d` /* ; */ -- ;\n; SELECT 2",
       {"SELECT ';', \"a;b\", `c;d` /* ; */ -- ;", "SELECT 2"}},
      {"SELECT 1;\u00a0\u3000", {"SELECT 1"}},
      {"\u2003SELECT 1\u2003", {"SELECT 1"}},
  };
  for (const Case& c : cases)
    for (DbKind d : kAll) EXPECT_EQ(texts(c.text, d), c.spans) << c.text << " / " << int(d);
}

TEST(StatementSplitter, DialectSpecificRanges) {
  // A $$ body keeps its semicolons under PostgreSQL.
  const char* fn =
      "CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql; SELECT f()";
  EXPECT_EQ(texts(fn, DbKind::Postgres),
            (Texts{"CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql",
                   "SELECT f()"}));
  EXPECT_EQ(texts("SELECT $tag$ a; b $tag$; SELECT 2", DbKind::Postgres),
            (Texts{"SELECT $tag$ a; b $tag$", "SELECT 2"}));
  // An executable comment is code under MySQL only.
  EXPECT_EQ(texts("/*!40101 SET NAMES utf8 */;", DbKind::Mysql), (Texts{"/*!40101 SET NAMES utf8 */"}));
  EXPECT_EQ(texts("/*!40101 SET NAMES utf8 */;", DbKind::Sqlite), Texts{});
  EXPECT_EQ(texts("/*!40101 SET NAMES utf8 */;", DbKind::Postgres), Texts{});
  // MySQL backslash escapes inside strings.
  EXPECT_EQ(texts("SELECT 'a\\';b'; SELECT 2", DbKind::Mysql), (Texts{"SELECT 'a\\';b'", "SELECT 2"}));
  EXPECT_EQ(texts("SELECT 'a\\';b'; SELECT 2", DbKind::Sqlite), (Texts{"SELECT 'a\\'", "b'; SELECT 2"}));
  // # is a comment under MySQL only.
  EXPECT_EQ(texts("SELECT 1 # ;\n; SELECT 2", DbKind::Mysql), (Texts{"SELECT 1 # ;", "SELECT 2"}));
}

// A word used as a name is not a block opener: each of these holds a second statement
// that the dangerous-statement check must see on its own.
TEST(StatementSplitter, NamesCalledBeginOrEndOpenNoBlock) {
  struct Case {
    const char* text;
    Texts spans;
  };
  const Case cases[] = {
      {"ALTER TABLE t ADD begin INT; SELECT 1;", {"ALTER TABLE t ADD begin INT", "SELECT 1"}},
      {"CREATE TABLE t (begin INT); DROP TABLE u;", {"CREATE TABLE t (begin INT)", "DROP TABLE u"}},
      {"CREATE TABLE begin (a INT); DROP TABLE u;", {"CREATE TABLE begin (a INT)", "DROP TABLE u"}},
      {"ALTER TABLE t RENAME COLUMN a TO begin; DROP TABLE u",
       {"ALTER TABLE t RENAME COLUMN a TO begin", "DROP TABLE u"}},
      {"CREATE INDEX ix ON t (begin, end); DROP TABLE u", {"CREATE INDEX ix ON t (begin, end)", "DROP TABLE u"}},
      {"CREATE VIEW v AS SELECT begin, end FROM t; DELETE FROM u",
       {"CREATE VIEW v AS SELECT begin, end FROM t", "DELETE FROM u"}},
      {"ALTER TABLE t ADD COLUMN begin INT, ADD COLUMN end INT; DROP TABLE u;",
       {"ALTER TABLE t ADD COLUMN begin INT, ADD COLUMN end INT", "DROP TABLE u"}},
      // Inside a trigger body, a column called begin or end neither opens nor closes.
      {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE c SET begin = 1, end = 2; END; DROP TABLE u",
       {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE c SET begin = 1, end = 2; END",
        "DROP TABLE u"}},
      {"CREATE TRIGGER tr AFTER UPDATE OF begin ON t BEGIN INSERT INTO log (begin) VALUES (1); END; "
       "DROP TABLE u",
       {"CREATE TRIGGER tr AFTER UPDATE OF begin ON t BEGIN INSERT INTO log (begin) VALUES (1); END",
        "DROP TABLE u"}},
      {"SELECT begin FROM t; DROP TABLE u", {"SELECT begin FROM t", "DROP TABLE u"}},
      {"CREATE TRIGGER begin AFTER INSERT ON t BEGIN SELECT 1; END; DROP TABLE u",
       {"CREATE TRIGGER begin AFTER INSERT ON t BEGIN SELECT 1; END", "DROP TABLE u"}},
      {"CREATE TRIGGER tr AFTER INSERT ON begin BEGIN SELECT 1; END; DROP TABLE u",
       {"CREATE TRIGGER tr AFTER INSERT ON begin BEGIN SELECT 1; END", "DROP TABLE u"}},
      // Real bodies still hold together.
      {"CREATE DEFINER=`root`@`%` PROCEDURE p(begin INT) BEGIN SELECT 1; SELECT 2; END; SELECT 3",
       {"CREATE DEFINER=`root`@`%` PROCEDURE p(begin INT) BEGIN SELECT 1; SELECT 2; END", "SELECT 3"}},
      {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO BEGIN DELETE FROM t; END; SELECT 1",
       {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO BEGIN DELETE FROM t; END", "SELECT 1"}},
      {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END; SELECT 2",
       {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END", "SELECT 2"}},
      {"CREATE PROCEDURE p() BEGIN lbl: BEGIN SELECT 1; END lbl; SELECT 2; END; SELECT 3",
       {"CREATE PROCEDURE p() BEGIN lbl: BEGIN SELECT 1; END lbl; SELECT 2; END", "SELECT 3"}},
  };
  for (const Case& c : cases)
    for (DbKind d : kAll) EXPECT_EQ(texts(c.text, d), c.spans) << c.text << " / " << int(d);
}

// The splitter skips straight to the terminator of statements that cannot open a block;
// every combination of these fragments must split exactly as a plain token walk does.
TEST(StatementSplitter, AgreesWithAPlainTokenWalk) {
  const char* fragments[] = {"SELECT 1", ";", " ", "'a;b'", "e'x\\';y'", "E'q'", "\"c;d\"", "`e;f`",
                             "[g;h]", "$$i;j$$", "$t$k;$t$", "$1", "-- l;\n", "--m;\n", "---- q;\n", "---x;", "# n;\n",
                             "/* o; */", "/*! p; */", "CREATE TRIGGER t BEGIN", "END", "BEGIN",
                             "CASE", "1e'x'", "x", "é", "'open", "/* open"};
  const std::size_t n = std::size(fragments);
  std::string text;
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t c = 0; c < n; ++c) {
        text = std::string("INSERT ") + fragments[a] + fragments[b] + " " + fragments[c] + "; SELECT 2";
        for (DbKind d : kAll)
          ASSERT_EQ(split_statements(text, d), test::reference_split(text, d)) << text << " / " << int(d);
      }
}

TEST(StatementSplitter, StopsAfterTheSpanReachingAnOffset) {
  std::string text = "SELECT 1; SELECT 2; SELECT 3";
  auto spans = split_statements_until(text, DbKind::Sqlite, 12);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1].text(text), "SELECT 2");
  EXPECT_EQ(split_statements_until(text, DbKind::Sqlite, 1000).size(), 3u);
}

TEST(DelimiterLine, RecognisedForms) {
  auto line = delimiter_line_at("DELIMITER $$ extra\nx", 0);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->first.custom, std::optional<std::string>("$$"));
  EXPECT_EQ(line->second, 18u);
  line = delimiter_line_at("x\ndelimiter ;", 2);
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->first.custom);
  EXPECT_EQ(line->second, 13u);
  line = delimiter_line_at("DELIMITER GO\r\n", 0);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->first.custom, std::optional<std::string>("GO"));
  EXPECT_FALSE(delimiter_line_at("DELIMITER\n//", 0));
  EXPECT_FALSE(delimiter_line_at("DELIMITER   \n//", 0));
  EXPECT_FALSE(delimiter_line_at("DELIMITERS x", 0));
  EXPECT_FALSE(delimiter_line_at("DELIM", 0));
}

TEST(BlockTracker, FedTokenByToken) {
  BlockTracker t;
  for (const char* tok : {"create", "trigger", "x", "begin"}) t.feed(tok);
  EXPECT_EQ(t.first_word, std::optional<std::string>("CREATE"));
  EXPECT_EQ(t.depth, 1u);
  t.feed("end");
  EXPECT_TRUE(t.pending_end);
  t.feed(";");
  EXPECT_EQ(t.depth, 0u);
  EXPECT_FALSE(t.pending_end);
}

}  // namespace
}  // namespace tavoln::db
