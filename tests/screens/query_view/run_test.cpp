// The run helpers: which text runs, placeholders and literals, classification, texts.
#include "screens/query_view/run.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tavoln::ui {
namespace {

using db::DbKind;

// run_text takes the selection's two ends, then the cursor offset, then the flag that picks the
// cursor's statement over the whole text. The expectations follow that order of priority.
TEST(QueryRunText, SelectionWinsThenStatementOrWholeText) {
  const std::string text = "SELECT 1;\nSELECT 2;";
  // The cursor at 15 lies in the second statement, yet bytes 0 to 6 are selected, so only "SELECT"
  // runs.
  EXPECT_EQ(run_text(text, 0, 6, 15, true, DbKind::Sqlite), "SELECT");
  // Equal ends mean no selection. The second statement starts at offset 10, after nine characters
  // and a line feed, so offset 12 falls inside it; it comes back without its semicolon.
  EXPECT_EQ(run_text(text, 12, 12, 12, true, DbKind::Sqlite), "SELECT 2");
  EXPECT_EQ(run_text(text, 12, 12, 12, false, DbKind::Sqlite), text);
  // The no-break space takes two bytes in UTF-8, so a blank check that knows only ASCII spaces
  // would fail here. A comment, on the next line, counts as text.
  EXPECT_TRUE(is_blank(" \n\t\u00a0"));
  EXPECT_FALSE(is_blank(" -- x"));
}

TEST(QueryPlaceholders, FoundOutsideStringsCommentsAndCasts) {
  struct Case {
    const char* sql;
    DbKind dialect;
    std::vector<std::string> names;
  };
  // A repeated name is listed once under its first spelling, so :Id and :id give one entry. Casts,
  // array slices, decimals such as $1.5, dollar-quoted bodies, strings and comments must give
  // none, otherwise the user would be asked for values the statement does not take.
  const Case cases[] = {
      {"SELECT :Id, :id", DbKind::Sqlite, {":Id"}},
      {"SELECT * FROM t WHERE a = $1 AND b = $1 OR c = $12", DbKind::Postgres, {"$1", "$12"}},
      {"SELECT x::int, a[1:2]", DbKind::Postgres, {}},
      {"SELECT ':id', \":id\" -- :id\n/* $1 */", DbKind::Postgres, {}},
      {"SELECT $$ :id $1 $$, $tag$ :x $tag$", DbKind::Postgres, {}},
      {"SELECT $1.5, :'s', :from", DbKind::Postgres, {":from"}},
      {":start", DbKind::Sqlite, {":start"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const QueryParam& p : find_placeholders(c.sql, c.dialect)) names.push_back(p.name);
    // Comparing whole vectors also pins the order: names come in order of first appearance.
    EXPECT_EQ(names, c.names) << c.sql;
  }
  auto params = find_placeholders("SELECT :Id, :id", DbKind::Sqlite);
  ASSERT_EQ(params.size(), 1u);
  // One parameter keeps both places it was found, whatever their letter case; substitution relies
  // on this to fill each of them.
  EXPECT_EQ(params[0].occurrences.size(), 2u);
}

TEST(QueryPlaceholders, SubstitutionReplacesEveryOccurrence) {
  const std::string sql = "SELECT :a, ':a', :b, :A";
  auto params = find_placeholders(sql, DbKind::Sqlite);
  ASSERT_EQ(params.size(), 2u);
  // Values pair with parameters by index: "1" goes to :a and :A, the second value to :b. They are
  // pasted as given, so text has to arrive already quoted, as "'x'" does here.
  EXPECT_EQ(substitute_params(sql, params, {"1", "'x'"}), "SELECT 1, ':a', 'x', 1");
}

TEST(QueryPlaceholders, ValueLiterals) {
  // Keywords and plain numbers lose the spaces around them, while any other text is quoted with
  // its spaces kept. Spellings such as "+5", "1.", "00" and "1e3" stay text, so what was typed is
  // not altered by reading it as a number. Text already in quotes passes through, and an inner
  // quote is doubled.
  const std::pair<const char*, const char*> cases[] = {
      {"true", "TRUE"}, {" FaLsE ", "FALSE"}, {"null", "NULL"},   {"'007'", "'007'"},
      {"-5", "-5"},     {"0.25", "0.25"},     {" 42 ", "42"},     {"+5", "'+5'"},
      {"1.", "'1.'"},   {".5", "'.5'"},       {"00", "'00'"},     {"1e3", "'1e3'"},
      {"", "''"},       {" abc ", "' abc '"}, {"it's", "'it''s'"}};
  for (const auto& [raw, literal] : cases)
    EXPECT_EQ(value_literal(raw, DbKind::Postgres), literal) << raw;
  // A MySQL text with a backslash is written without one, whatever the server's escape mode.
  EXPECT_EQ(value_literal("a\\b", DbKind::Mysql).find('\\'), std::string::npos);
}

TEST(QueryDestructive, ListsEveryDangerousStatement) {
  auto w =
      destructive_warnings("DROP TABLE a; SELECT 1; DELETE FROM b; TRUNCATE c", DbKind::Sqlite);
  // A fatal check, because the lines below index three elements.
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].statement, "DROP TABLE a");
  EXPECT_EQ(w[1].statement, "DELETE FROM b");
  EXPECT_EQ(w[2].statement, "TRUNCATE c");
  // The WHERE clause alone separates this DELETE from the one reported above.
  EXPECT_TRUE(destructive_warnings("DELETE FROM b WHERE id = 1", DbKind::Sqlite).empty());
}

TEST(QueryClassify, SessionSchemaAndWrites) {
  struct Case {
    const char* sql;
    DbKind dialect;
    bool stateful, schema, writing, starts_tx;
  };
  // One verdict covers the whole text, so a BEGIN or COMMIT beside another statement still counts,
  // and a DELETE inside a WITH makes the run a write. The word DROP inside a string sets the
  // schema flag too, though that SELECT is not marked as writing.
  const Case cases[] = {
      {"SET search_path TO x", DbKind::Postgres, true, false, true, false},
      {"SELECT set_config('a', 'b', false)", DbKind::Postgres, true, false, true, false},
      {"CREATE TEMP TABLE t(a int)", DbKind::Postgres, true, true, true, false},
      {"CREATE TABLE t(a int)", DbKind::Postgres, false, true, true, false},
      {"SELECT 'DROP ' || x FROM t", DbKind::Postgres, false, true, false, false},
      {"BEGIN; UPDATE t SET a = 1", DbKind::Postgres, false, false, true, true},
      {"SELECT 1; COMMIT", DbKind::Postgres, false, true, true, false},
      {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", DbKind::Postgres, false, false,
       true, false},
      {"select 1", DbKind::Sqlite, false, false, false, false},
  };
  for (const Case& c : cases) {
    const RunClass r = classify_run(c.sql, c.dialect);
    EXPECT_EQ(r.stateful, c.stateful) << c.sql;
    EXPECT_EQ(r.schema_changing, c.schema) << c.sql;
    EXPECT_EQ(r.writing, c.writing) << c.sql;
    EXPECT_EQ(r.starts_transaction, c.starts_tx) << c.sql;
  }
  // The flag is raised by a marker inside the column alias, so the alias spelling is part of the
  // contract.
  EXPECT_TRUE(classify_run("SELECT 1 AS x__FORMAT__ENUM__e", DbKind::Sqlite).reads_enum_labels);
}

TEST(QueryTexts, ElapsedAndPlaceholder) {
  using std::chrono::microseconds;
  EXPECT_EQ(format_elapsed(microseconds(400)), "< 1 ms");
  EXPECT_EQ(format_elapsed(microseconds(1000)), "1 ms");
  // Milliseconds are rounded, but the unit is picked from the unrounded time: 999.6 ms is still
  // under a second, so it reads "1000 ms" and not "1.00 s". Above that, seconds run on without
  // minutes.
  EXPECT_EQ(format_elapsed(microseconds(999400)), "999 ms");
  EXPECT_EQ(format_elapsed(microseconds(999600)), "1000 ms");
  EXPECT_EQ(format_elapsed(microseconds(1000000)), "1.00 s");
  EXPECT_EQ(format_elapsed(microseconds(75000000)), "75.00 s");
  // With no run shortcut the hint names only the suggestion key.
  EXPECT_EQ(editor_placeholder(std::nullopt), "Escreva sua consulta SQL…  (Ctrl+Espaço sugere)");
  EXPECT_EQ(editor_placeholder("Ctrl+Enter"),
            "Escreva sua consulta SQL…  (Ctrl+Enter executa · Ctrl+Espaço sugere)");
}

TEST(QueryConfirmationTexts, LeadSaysWhetherRollbackCanUndoIt) {
  const std::string kFinal = "Depois de executar não dá para desfazer. Confira antes de continuar:";
  auto warn = [](std::string_view sql, DbKind dialect) {
    return destructive_warnings(sql, dialect);
  };
  struct Case {
    const char* sql;
    DbKind dialect;
    bool in_transaction;
    bool undoable;
  };
  // MySQL commits implicitly on DROP and TRUNCATE, so an open transaction cannot bring the data
  // back there, while Postgres can roll a DROP back. One such statement is enough to make the
  // whole text final, as in the DELETE followed by DROP.
  const Case cases[] = {
      {"DELETE FROM t", DbKind::Sqlite, false, false},
      {"DELETE FROM t", DbKind::Sqlite, true, true},
      {"DROP TABLE t", DbKind::Postgres, true, true},
      {"DELETE FROM t", DbKind::Mysql, true, true},
      {"DELETE FROM t; /* x */ DROP TABLE t", DbKind::Mysql, true, false},
      {"-- limpa\nTRUNCATE t", DbKind::Mysql, true, false},
      {"DROP TABLE t", DbKind::Mysql, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto warnings = warn(c.sql, c.dialect);
    ASSERT_FALSE(warnings.empty());
    const std::string lead = confirmation_lead_text(warnings, c.dialect, c.in_transaction);
    // Outside a transaction the exact sentence is pinned. Inside one, only the two key phrases are
    // checked, and exactly one of them must appear.
    if (!c.in_transaction) {
      EXPECT_EQ(lead, kFinal);
    }
    EXPECT_EQ(lead.find("não dá para desfazer") == std::string::npos, c.undoable) << lead;
    EXPECT_EQ(lead.find("Desfazer (ROLLBACK)") != std::string::npos, c.undoable) << lead;
  }
}

TEST(QueryConfirmationTexts, FiveBlocksThenTheRestCounted) {
  EXPECT_EQ(more_warnings_text(0), std::nullopt);
  EXPECT_EQ(more_warnings_text(5), std::nullopt);
  // Five warnings have blocks of their own, so six leave one over, in the singular, and 2005 leave
  // 2000.
  EXPECT_EQ(more_warnings_text(6), "+ 1 outro");
  EXPECT_EQ(more_warnings_text(8), "+ 3 outros");
  EXPECT_EQ(more_warnings_text(2005), "+ 2000 outros");
}

TEST(QueryConfirmationTexts, StatementBoxShowsItsFirstThreeLinesBounded) {
  std::string ten;
  // The CRLF endings check that no carriage return is left at the end of a preview line.
  for (int i = 1; i <= 10; ++i) ten += fmt::format("linha {}\r\n", i);
  EXPECT_EQ(statement_preview_lines(ten),
            (std::vector<std::string>{"linha 1", "linha 2", "linha 3"}));
  EXPECT_EQ(statement_preview_lines("DELETE FROM t"), std::vector<std::string>{"DELETE FROM t"});
  // One huge line keeps a bounded prefix cut on a character boundary.
  const std::string huge = "DELETE FROM t WHERE x = '" + std::string(1 << 20, '\xc3') + "'";
  std::string wide;
  // Each "é" takes two bytes, so this is a single line of 200000 bytes, and a cut at an odd offset
  // would split a character.
  for (int i = 0; i < 100000; ++i) wide += "é";
  const auto lines = statement_preview_lines(wide);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LT(lines[0].size(), 1000u);
  EXPECT_TRUE(lines[0].ends_with("é…"));
  // This line holds a million lead bytes with no continuation byte, so there is no valid character
  // boundary among them; the cut must still stay bounded.
  EXPECT_LT(statement_preview_lines(huge)[0].size(), 1000u);
}

}  // namespace
}  // namespace tavoln::ui
