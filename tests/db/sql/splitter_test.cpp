// Statement ranges: terminators, blocks, DELIMITER lines, executable comments.
#include "db/sql/splitter.h"

#include <gtest/gtest.h>

#include "support/reference_split.h"

namespace tavoln::db {
namespace {

// Spans hold positions, not text, so each is resolved against the same input it was split from and
// copied into a string. That makes the expected values readable and drops the offsets from the
// comparison.
std::vector<std::string> texts(std::string_view text, DbKind dialect) {
  std::vector<std::string> out;
  for (const StatementSpan& s : split_statements(text, dialect)) out.emplace_back(s.text(text));
  return out;
}

using Texts = std::vector<std::string>;
// The dialect-neutral tables run against each of these, so a rule that differs between dialects
// belongs in DialectSpecificRanges instead.
constexpr DbKind kAll[] = {DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql};

TEST(StatementSplitter, RangesInEveryDialect) {
  // spans lists the statements in order, without their terminators and outer white space.
  struct Case {
    const char* text;
    Texts spans;
  };
  // Empty statements vanish, as does text with only a comment, but a comment before or after code
  // stays with its statement. Semicolons inside a BEGIN body do not split, while a plain BEGIN; is
  // a transaction start and ends at once. A CASE expression closes with END, and END IF or END
  // CASE must not close the body. A DELIMITER line is never part of a span and needs a word after
  // it: alone on its line it is ordinary text. The white space trimmed at the edges includes
  // Unicode spaces such as U+00A0 and U+3000.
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
      // EXPLAIN of a trigger holds its body, as SQLite parses it.
      {"EXPLAIN CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; SELECT 2; END; SELECT 3;",
       {"EXPLAIN CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; SELECT 2; END", "SELECT 3"}},
      {"explain query plan create trigger tr after insert on t begin select 1; end; select 3",
       {"explain query plan create trigger tr after insert on t begin select 1; end", "select 3"}},
      {"EXPLAIN SELECT 1; SELECT 2", {"EXPLAIN SELECT 1", "SELECT 2"}},
      // A "#" comment holds no custom delimiter.
      {"DELIMITER //\nSELECT 1 # note //\n//SELECT 2", {"SELECT 1 # note //", "SELECT 2"}},
  };
  // The dialect is streamed as its enum number, since the same text fails separately for each one.
  for (const Case& c : cases)
    for (DbKind dialect : kAll)
      EXPECT_EQ(texts(c.text, dialect), c.spans) << c.text << " / " << int(dialect);
}

// What each database's own client sends: psql, the mariadb client, the sqlite3 shell.
TEST(StatementSplitter, DialectSpecificRanges) {
  // Like the case type above, but tied to one dialect, because the same text splits differently
  // elsewhere.
  struct Case {
    DbKind dialect;
    const char* text;
    Texts spans;
  };
  // Short names keep the table readable, as many cases come in pairs that differ only in this
  // column.
  constexpr DbKind S = DbKind::Sqlite, P = DbKind::Postgres, M = DbKind::Mysql;
  // Most rules appear with a counterpart that shows where they stop. With 'a\';b' MySQL reads the
  // backslash as an escape and keeps one string, while SQLite closes it at the second quote and
  // splits at the semicolon. An open parenthesis holds semicolons back under PostgreSQL only, and
  // an unclosed one swallows the rest of the input. The standard_conforming_strings cases carry
  // state from one statement to later ones, but only from the next line on: 'j\' on the same line
  // as the SET still ends at its second quote.
  const Case cases[] = {
      // A $$ body keeps its semicolons under PostgreSQL.
      {P,
       "CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql; SELECT f()",
       {"CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql",
        "SELECT f()"}},
      {P, "SELECT $tag$ a; b $tag$; SELECT 2", {"SELECT $tag$ a; b $tag$", "SELECT 2"}},
      // An executable comment is code under MySQL only.
      {M, "/*!40101 SET NAMES utf8 */;", {"/*!40101 SET NAMES utf8 */"}},
      {S, "/*!40101 SET NAMES utf8 */;", {}},
      {P, "/*!40101 SET NAMES utf8 */;", {}},
      // MySQL backslash escapes inside strings.
      {M, "SELECT 'a\\';b'; SELECT 2", {"SELECT 'a\\';b'", "SELECT 2"}},
      {S, "SELECT 'a\\';b'; SELECT 2", {"SELECT 'a\\'", "b'; SELECT 2"}},
      // # is a comment under MySQL only.
      {M, "SELECT 1 # ;\n; SELECT 2", {"SELECT 1 # ;", "SELECT 2"}},
      // "[" quotes names in SQLite only; elsewhere it is an operator (arrays, JSON paths).
      {P, "SELECT ARRAY['a]']; SELECT 2;", {"SELECT ARRAY['a]']", "SELECT 2"}},
      {P, "SELECT a[1] FROM t; SELECT 2", {"SELECT a[1] FROM t", "SELECT 2"}},
      {M, "SELECT [a; SELECT 2]", {"SELECT [a", "SELECT 2]"}},
      {S, "SELECT 1 AS [a;b]; SELECT 2", {"SELECT 1 AS [a;b]", "SELECT 2"}},
      // psql ends a statement only outside parentheses.
      {P,
       "CREATE RULE r AS ON INSERT TO t DO ALSO (SELECT 1; SELECT 2); SELECT 3;",
       {"CREATE RULE r AS ON INSERT TO t DO ALSO (SELECT 1; SELECT 2)", "SELECT 3"}},
      {P,
       "INSERT INTO t VALUES (1), ((2); 3); SELECT 4",
       {"INSERT INTO t VALUES (1), ((2); 3)", "SELECT 4"}},
      {P, "SELECT 1); SELECT 2;", {"SELECT 1)", "SELECT 2"}},
      {P, "SELECT (1; SELECT 2", {"SELECT (1; SELECT 2"}},
      {M, "SELECT (1; SELECT 2)", {"SELECT (1", "SELECT 2)"}},
      {S, "SELECT (1; SELECT 2)", {"SELECT (1", "SELECT 2)"}},
      // PostgreSQL block comments nest.
      {P, "/* a /* b */ c; */ SELECT 1;", {"/* a /* b */ c; */ SELECT 1"}},
      {P, "SELECT 1 /* a /* b */ ; */; SELECT 2", {"SELECT 1 /* a /* b */ ; */", "SELECT 2"}},
      {S, "SELECT 1 /* a /* b */ ; */; SELECT 2", {"SELECT 1 /* a /* b */", "*/", "SELECT 2"}},
      // "$" inside a PostgreSQL name opens no dollar quote.
      {P,
       "SELECT 1 AS a$b$; SELECT 2; SELECT $b$ x;",
       {"SELECT 1 AS a$b$", "SELECT 2", "SELECT $b$ x;"}},
      {P, "SELECT x.a$b$, 1 AS é$c$; SELECT 2", {"SELECT x.a$b$, 1 AS é$c$", "SELECT 2"}},
      {P, "SELECT 1$b$; $b$; SELECT 2", {"SELECT 1$b$; $b$", "SELECT 2"}},
      {P, "SELECT a$e'x\\';'; SELECT 2", {"SELECT a$e'x\\'", "'; SELECT 2"}},
      // The fast quote scan reads an E-string holding both '' and \'.
      {P, "SELECT e'a''b\\';c'; SELECT 2", {"SELECT e'a''b\\';c'", "SELECT 2"}},
      // After SET standard_conforming_strings = off, psql reads a backslash in '...' as an
      // escape, from the next line on.
      {P,
       "SET standard_conforming_strings = off;\nSELECT 'a\\'; b';\nSELECT 2;",
       {"SET standard_conforming_strings = off", "SELECT 'a\\'; b'", "SELECT 2"}},
      {P,
       "set session standard_conforming_strings to 'off';\nSELECT 'a\\'; b', 'c\\'; d';",
       {"set session standard_conforming_strings to 'off'", "SELECT 'a\\'; b', 'c\\'; d'"}},
      {P,
       "SET standard_conforming_strings TO off; SELECT 'j\\'; SELECT 'k';\nSELECT 'l\\'; m';",
       {"SET standard_conforming_strings TO off", "SELECT 'j\\'", "SELECT 'k'",
        "SELECT 'l\\'; m'"}},
      {P,
       "SET standard_conforming_strings = off;\nSELECT 1;\nRESET standard_conforming_strings;\n"
       "SELECT 'f\\'; SELECT 6;",
       {"SET standard_conforming_strings = off", "SELECT 1", "RESET standard_conforming_strings",
        "SELECT 'f\\'", "SELECT 6"}},
      {P,
       "SET standard_conforming_strings = off;\nSELECT 1;\nRESET ALL;\nSELECT 'f\\'; SELECT 6;",
       {"SET standard_conforming_strings = off", "SELECT 1", "RESET ALL", "SELECT 'f\\'",
        "SELECT 6"}},
      {P,
       "SET standard_conforming_strings = false;\nSELECT 'a\\'; b';\n"
       "SET standard_conforming_strings = on;\nSELECT 'c\\'; SELECT 'd';",
       {"SET standard_conforming_strings = false", "SELECT 'a\\'; b'",
        "SET standard_conforming_strings = on", "SELECT 'c\\'", "SELECT 'd'"}},
      {P,
       "SET search_path = off;\nSELECT 'a\\'; SELECT 2;",
       {"SET search_path = off", "SELECT 'a\\'", "SELECT 2"}},
      {S,
       "SET standard_conforming_strings = off;\nSELECT 'a\\'; SELECT 2;",
       {"SET standard_conforming_strings = off", "SELECT 'a\\'", "SELECT 2"}},
      // Dollar quotes and E-strings are PostgreSQL's alone.
      {S, "SELECT 1 AS a$b$; SELECT 2;", {"SELECT 1 AS a$b$", "SELECT 2"}},
      {S, "SELECT $$a; b$$", {"SELECT $$a", "b$$"}},
      {S, "SELECT e'a\\'; SELECT 2;", {"SELECT e'a\\'", "SELECT 2"}},
      {M, "SELECT e'a\\'; SELECT 2;'", {"SELECT e'a\\'; SELECT 2;'"}},
      // The mariadb client drops a "--" line before a statement's first code, whatever follows
      // the dashes; inside a statement "--x" is code ("5--1" is arithmetic).
      {M, "SELECT 1;\n---- banner\nSELECT 2;", {"SELECT 1", "SELECT 2"}},
      {M, "-- note\n--x; y\n  ----\nSELECT 2", {"SELECT 2"}},
      {M, "SELECT 1; --x; SELECT 2;", {"SELECT 1"}},
      {M, "SELECT 6\n--x\n;", {"SELECT 6\n--x"}},
      {M, "SELECT 5--1; SELECT 2", {"SELECT 5--1", "SELECT 2"}},
      {M,
       "DELIMITER //\nSELECT 5--1//\n---- b\nSELECT 6 --x\n//SELECT 7 -- c //\n//",
       {"SELECT 5--1", "SELECT 6 --x", "SELECT 7 -- c //"}},
      {S, "DELIMITER //\nSELECT 5--1//\nSELECT 6//", {"SELECT 5--1//\nSELECT 6"}},
      {S, "SELECT 1;\n---- banner\nSELECT 2;", {"SELECT 1", "---- banner\nSELECT 2"}},
      // \G (and \g) ends a statement like the delimiter and is not sent.
      {M, "SELECT 9\\G SELECT 10;", {"SELECT 9", "SELECT 10"}},
      {M, "SELECT 9 \\G\n\\G\nSELECT 10\\gSELECT 11", {"SELECT 9", "SELECT 10", "SELECT 11"}},
      {M,
       "SELECT '\\G', `\\G`, \"\\G\" /* \\G */ # \\G\n\\G",
       {"SELECT '\\G', `\\G`, \"\\G\" /* \\G */ # \\G"}},
      {M, "DELIMITER //\nSELECT 1\\G SELECT 2//", {"SELECT 1", "SELECT 2"}},
      {M, "SELECT a\\N\\G", {"SELECT a\\N"}},
      {P, "SELECT 9\\G SELECT 10;", {"SELECT 9\\G SELECT 10"}},
      // A body stays whole without a DELIMITER line, and \G after it ends it.
      {M,
       "CREATE PROCEDURE p() BEGIN SELECT 1; END\\G CALL p()",
       {"CREATE PROCEDURE p() BEGIN SELECT 1; END", "CALL p()"}},
  };
  // Each case runs only in its own dialect.
  for (const Case& c : cases)
    EXPECT_EQ(texts(c.text, c.dialect), c.spans) << c.text << " / " << int(c.dialect);
}

// A word used as a name is not a block opener: each of these holds a second statement
// that the dangerous-statement check must see on its own.
TEST(StandardStringsSetting, WhatEachStatementDoesToIt) {
  // The optional has three outcomes: false when the statement turns the setting off, true when it
  // turns it on or restores the default, and empty when it leaves the splitter's state alone. SET
  // LOCAL counts as empty, as PostgreSQL limits it to the current transaction.
  struct Case {
    const char* statement;
    std::optional<bool> on;
  } cases[] = {
      {"SET standard_conforming_strings = off", false},
      {"set session standard_conforming_strings to 'on'", true},
      {"SET standard_conforming_strings TO DEFAULT", true},
      {"RESET standard_conforming_strings", true},
      // Every setting back to its default, this one included.
      {"RESET ALL", true},
      {"reset all", true},
      {"RESET search_path", std::nullopt},
      {"SET LOCAL standard_conforming_strings = off", std::nullopt},
      {"SET search_path = off", std::nullopt},
      {"SELECT 1", std::nullopt},
  };
  // Comparing whole optionals keeps "no change" distinct from "off"; testing the value as a bool
  // would merge the two.
  for (const Case& c : cases) EXPECT_EQ(standard_strings_setting(c.statement), c.on) << c.statement;
}

// Taking a name for a block opener would hide the following statement inside the first one, so
// most cases end in a separate DROP or DELETE that has to come out as its own span.
TEST(StatementSplitter, NamesCalledBeginOrEndOpenNoBlock) {
  struct Case {
    const char* text;
    Texts spans;
  };
  // What counts is where the word stands, not the word alone. In "ON begin BEGIN SELECT 1; END"
  // the first begin is the table and the second opens the body, and in "SET begin = 1, end = 2"
  // neither changes the depth. The last cases guard the other direction: a parameter called begin,
  // an event's DO BEGIN, BEGIN ATOMIC and a labelled inner block must still hold their semicolons.
  const Case cases[] = {
      {"ALTER TABLE t ADD begin INT; SELECT 1;", {"ALTER TABLE t ADD begin INT", "SELECT 1"}},
      {"CREATE TABLE t (begin INT); DROP TABLE u;", {"CREATE TABLE t (begin INT)", "DROP TABLE u"}},
      {"CREATE TABLE begin (a INT); DROP TABLE u;", {"CREATE TABLE begin (a INT)", "DROP TABLE u"}},
      {"ALTER TABLE t RENAME COLUMN a TO begin; DROP TABLE u",
       {"ALTER TABLE t RENAME COLUMN a TO begin", "DROP TABLE u"}},
      {"CREATE INDEX ix ON t (begin, end); DROP TABLE u",
       {"CREATE INDEX ix ON t (begin, end)", "DROP TABLE u"}},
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
       {"CREATE DEFINER=`root`@`%` PROCEDURE p(begin INT) BEGIN SELECT 1; SELECT 2; END",
        "SELECT 3"}},
      {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO BEGIN DELETE FROM t; END; SELECT 1",
       {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO BEGIN DELETE FROM t; END", "SELECT 1"}},
      {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END; SELECT 2",
       {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END", "SELECT 2"}},
      {"CREATE PROCEDURE p() BEGIN lbl: BEGIN SELECT 1; END lbl; SELECT 2; END; SELECT 3",
       {"CREATE PROCEDURE p() BEGIN lbl: BEGIN SELECT 1; END lbl; SELECT 2; END", "SELECT 3"}},
  };
  // Names and blocks follow the same rules in all dialects, so one expected list serves each.
  for (const Case& c : cases)
    for (DbKind dialect : kAll)
      EXPECT_EQ(texts(c.text, dialect), c.spans) << c.text << " / " << int(dialect);
}

// The splitter skips straight to the terminator of statements that cannot open a block;
// every combination of these fragments must split exactly as a plain token walk does.
TEST(StatementSplitter, AgreesWithAPlainTokenWalk) {
  const char* fragments[] = {"SELECT 1",
                             ";",
                             " ",
                             "'a;b'",
                             "e'x\\';y'",
                             "E'q'",
                             "\"c;d\"",
                             "`e;f`",
                             "[g;h]",
                             "$$i;j$$",
                             "$t$k;$t$",
                             "$1",
                             "-- l;\n",
                             "--m;\n",
                             "---- q;\n",
                             "---x;",
                             "# n;\n",
                             "/* o; */",
                             "/*! p; */",
                             "CREATE TRIGGER t BEGIN",
                             "END",
                             "BEGIN",
                             "CASE",
                             "1e'x'",
                             "x",
                             "é",
                             "'open",
                             "/* open",
                             "a$b$",
                             "1.e'r;'",
                             "(",
                             ")",
                             "/* s /* t; */ u; */",
                             "\\G",
                             "\\",
                             "EXPLAIN",
                             "SET standard_conforming_strings = off;\n"};
  // With 37 fragments there are 37 * 37 * 37 = 50653 texts, each split in three dialects. One more
  // fragment adds over 4000 texts, so the list is best kept short.
  const std::size_t n = std::size(fragments);
  std::string text;
  // Repeats and both orders are included, since what one fragment means can depend on the one
  // before it.
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t c = 0; c < n; ++c) {
        // INSERT cannot open a block, so the text starts on the fast path; a ";" fragment then
        // lets the next one begin a new statement, for example a trigger. The first two fragments
        // touch so that they can fuse into one token: x followed by $$i;j$$ is a name containing
        // dollar signs, not a dollar quote. The third is kept apart by a space. The closing SELECT
        // 2 shows whether the terminator before it was found.
        text = std::string("INSERT ") + fragments[a] + fragments[b] + " " + fragments[c] +
               "; SELECT 2";
        // The reference is compared span by span, not as text, and ASSERT stops at the first
        // mismatch instead of printing thousands of related ones.
        for (DbKind dialect : kAll)
          ASSERT_EQ(split_statements(text, dialect), test::reference_split(text, dialect))
              << text << " / " << int(dialect);
      }
}

TEST(StatementSplitter, StopsAfterTheSpanReachingAnOffset) {
  std::string text = "SELECT 1; SELECT 2; SELECT 3";
  // "SELECT 2" covers offsets 10 to 18, so offset 12 lies inside the second span and the third is
  // not returned.
  auto spans = split_statements_until(text, DbKind::Sqlite, 12);
  // Has to be an ASSERT, because the next line indexes the second span.
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1].text(text), "SELECT 2");
  // An offset beyond the end of the text is allowed and gives the full split.
  EXPECT_EQ(split_statements_until(text, DbKind::Sqlite, 1000).size(), 3u);
}

TEST(DelimiterLine, RecognisedForms) {
  // The second argument is where the line starts. The result pairs the delimiter with the offset
  // where the line ends.
  auto line = delimiter_line_at("DELIMITER $$ extra\nx", 0);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->first.custom, std::optional<std::string>("$$"));
  // "DELIMITER $$ extra" is 18 characters long, so the offset points at the newline and does not
  // pass it. Only the first word becomes the delimiter; the rest of the line is skipped.
  EXPECT_EQ(line->second, 18u);
  // The keyword is matched in any case, and the returned offset counts from the start of the text,
  // not of the line: 2 + 11 = 13.
  line = delimiter_line_at("x\ndelimiter ;", 2);
  ASSERT_TRUE(line);
  // Going back to ";" is stored as no custom delimiter, so callers see the same state as before
  // any DELIMITER line.
  EXPECT_FALSE(line->first.custom);
  EXPECT_EQ(line->second, 13u);
  // With Windows line endings the carriage return must not become part of the delimiter, or "GO"
  // would never match again.
  line = delimiter_line_at("DELIMITER GO\r\n", 0);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->first.custom, std::optional<std::string>("GO"));
  // The delimiter has to stand on the same line as the keyword; the // on the next line does not
  // count, with or without trailing spaces.
  EXPECT_FALSE(delimiter_line_at("DELIMITER\n//", 0));
  EXPECT_FALSE(delimiter_line_at("DELIMITER   \n//", 0));
  // A longer word that merely starts with the keyword is ordinary text.
  EXPECT_FALSE(delimiter_line_at("DELIMITERS x", 0));
  // The text is shorter than the keyword itself, so matching must not run past its end.
  EXPECT_FALSE(delimiter_line_at("DELIM", 0));
}

// Drives the tracker by hand, without the splitter, to pin down the state it holds between tokens.
TEST(BlockTracker, FedTokenByToken) {
  BlockTracker t;
  // The tokens are lower case, yet first_word is expected in upper case, so the tracker normalises
  // what it is fed. Only begin, coming after create trigger, raises the depth to 1.
  for (const char* tok : {"create", "trigger", "x", "begin"}) t.feed(tok);
  EXPECT_EQ(t.first_word, std::optional<std::string>("CREATE"));
  EXPECT_EQ(t.depth, 1u);
  // An end is not final yet, because the next word may turn it into END IF or END CASE, as in the
  // procedure bodies above. It is only marked as pending.
  t.feed("end");
  EXPECT_TRUE(t.pending_end);
  // The semicolon settles the pending end: the block closes, the depth returns to 0 and the mark
  // is cleared. At depth 0 a semicolon ends the statement again.
  t.feed(";");
  EXPECT_EQ(t.depth, 0u);
  EXPECT_FALSE(t.pending_end);
}

}  // namespace
}  // namespace tavoln::db
