// Dangerous-statement warnings, also for every statement of a script.
#include "db/sql/warnings.h"

#include <gtest/gtest.h>

#include "db/sql/splitter.h"

namespace tavoln::db {
namespace {

// Checks the warning shown before a statement that destroys data, comparing the exact messages
// below. One table runs each statement in all three dialects, a second covers Postgres DO blocks,
// and the last test splits a script first and then asks about its second statement. The splitter
// and the warnings are tested together there because a wrong split would hide the DROP from the
// check.
constexpr const char* kDrop = "DROP: apaga o objeto (e os dados dele) de vez";
constexpr const char* kTruncate = "TRUNCATE: esvazia a tabela inteira";
constexpr const char* kUpdate = "UPDATE sem WHERE: altera TODAS as linhas da tabela";
constexpr const char* kDelete = "DELETE sem WHERE: apaga TODAS as linhas da tabela";
constexpr const char* kAlter = "ALTER ... DROP: remove uma coluna ou restrição (e os dados dela)";

TEST(DangerousStatement, WarningsByVerb) {
  struct Case {
    const char* text;
    const char* warning;  // nullptr: none
  };
  // Only a WHERE of the statement itself counts. In the UPDATE whose value is a subselect, the
  // WHERE belongs to the inner SELECT, so the warning stays; a WHERE inside a comment does not
  // count either. A DELETE inside WITH is found even though the statement ends in a SELECT.
  const Case cases[] = {
      {"drop table if exists t", kDrop},
      {"DROP INDEX ix", kDrop},
      {"truncate t", kTruncate},
      {"UPDATE t SET a = 1", kUpdate},
      {"UPDATE t SET a = 1 WHERE id = 2", nullptr},
      {"UPDATE t SET a = (SELECT b FROM u WHERE u.id = 1)", kUpdate},
      {"DELETE FROM t", kDelete},
      {"DELETE FROM t WHERE id IN (SELECT id FROM u)", nullptr},
      {"DELETE /* WHERE */ FROM t", kDelete},
      {"DELETE FROM t -- WHERE id = 1", kDelete},
      {"ALTER TABLE t DROP COLUMN c", kAlter},
      {"ALTER TABLE t ADD COLUMN c INT", nullptr},
      {"ALTER TABLE t ADD CONSTRAINT c CHECK (x IN (SELECT 1 FROM (DROP)))", nullptr},
      {"WITH x AS (SELECT 1) DELETE FROM t", kDelete},
      {"WITH x AS (SELECT 1) DELETE FROM t WHERE a = 1", nullptr},
      {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", kDelete},
      {"WITH d AS (UPDATE t SET a = 1 WHERE b = 2 RETURNING *) SELECT * FROM d", nullptr},
      {"SELECT * FROM t", nullptr},
      {"INSERT INTO t VALUES (1)", nullptr},
      {"EXPLAIN DELETE FROM t", nullptr},
      // A compound statement runs its body now; a routine's body runs only when called.
      {"BEGIN NOT ATOMIC SELECT 1; DELETE FROM t; END", kDelete},
      {"BEGIN NOT ATOMIC DELETE FROM t WHERE a = 1; END", nullptr},
      {"BEGIN NOT ATOMIC BEGIN NOT ATOMIC DROP TABLE t; END; END", kDrop},
      {"CREATE PROCEDURE p() BEGIN DROP TABLE t; END", nullptr},
      {"BEGIN", nullptr},
      {"BEGIN NOT ATOMIC IF x THEN SELECT 1; END IF; TRUNCATE t; END lbl", kTruncate},
      {"-- comment only", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    for (DbKind dialect : {DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql}) {
      auto w = dangerous_statement_warnings(c.text, dialect);
      // value_or turns a missing warning into readable text, so the mismatch is reported without
      // reading an empty optional.
      if (c.warning) {
        EXPECT_EQ(w.value_or("<none>"), c.warning) << c.text;
      } else {
        EXPECT_FALSE(w) << c.text;
      }
    }
  }
}

TEST(DangerousStatement, PostgresDoBlockBodyIsChecked) {
  struct Case {
    const char* text;
    const char* warning;
  };
  // The body arrives as a string and has to be unwrapped first, whether dollar-quoted, plain with
  // doubled quotes or E''. In the $body$ row the UPDATE has its WHERE and passes, so the warning
  // comes from the DROP after it.
  const Case cases[] = {
      {"DO $$ BEGIN DELETE FROM t; END $$", kDelete},
      {"DO $body$\nDECLARE n int := 1;\nBEGIN\n  UPDATE t SET a = n WHERE id = 1;\n  DROP TABLE u;\nEND\n$body$",
       kDrop},
      {"DO LANGUAGE plpgsql 'BEGIN UPDATE t SET a = ''x''; END'", kUpdate},
      {"DO E'BEGIN TRUNCATE t; END'", kTruncate},
      {"DO $$ BEGIN PERFORM 1; END $$", nullptr},
      {"DO $$ unterminated", nullptr},
  };
  for (const Case& c : cases) {
    auto w = dangerous_statement_warnings(c.text, DbKind::Postgres);
    if (c.warning) EXPECT_EQ(w.value_or("<none>"), c.warning) << c.text;
    else EXPECT_FALSE(w) << c.text;
  }
  // Dollar quoting and DO blocks belong to Postgres, so the same text draws nothing in MySQL.
  EXPECT_FALSE(dangerous_statement_warnings("DO $$ BEGIN DELETE FROM t; END $$", DbKind::Mysql));
}

// A DROP after a statement that names a column "begin" is a statement of its own and
// must draw its warning.
TEST(DangerousStatement, DropAfterAColumnNamedBeginIsSeen) {
  // In the first three, begin is a column name and must not open a block that swallows the next
  // semicolon. In the trigger, BEGIN does open one, and the column named end must not close it
  // early.
  const char* scripts[] = {
      "ALTER TABLE t ADD begin INT; DROP TABLE u;",
      "CREATE TABLE t (begin INT); DROP TABLE u;",
      "CREATE TABLE t (\n  id INT,\n  begin DATE,\n  end DATE\n);\nDROP TABLE u;",
      "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE c SET end = 1; END; DROP TABLE u;",
  };
  for (const char* script : scripts) {
    for (DbKind dialect : {DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql}) {
      // The spans are offsets into this text, so the same view serves for splitting and for
      // reading them back.
      std::string_view text = script;
      auto spans = split_statements(text, dialect);
      // Must stop the test on failure, because spans[1] is read next.
      ASSERT_EQ(spans.size(), 2u) << script;
      EXPECT_EQ(dangerous_statement_warnings(spans[1].text(text), dialect).value_or(""), kDrop)
          << script;
    }
  }
}

}  // namespace
}  // namespace tavoln::db
