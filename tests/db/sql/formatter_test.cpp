// Formatter layout and the guarantee that formatting keeps the token sequence.
#include "db/sql/formatter.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// Compares whole results byte for byte, so line breaks, four-space indents and the final line feed
// all count. An empty input still yields one line feed.
TEST(SqlFormatter, Layouts) {
  struct Case {
    const char* text;
    const char* formatted;
  };
  // Some cases pin finer points. Blanks around an operator are kept or shrunk, not added: "a=1"
  // stays, "b  =  2" becomes "b = 2". The "and" between 1 and 5 belongs to BETWEEN and must not
  // start a line. A "--" comment runs to the line end, so the ";" after it goes on its own line or
  // it would become part of the comment. Names such as count and MyTable keep their case.
  const Case cases[] = {
      {"select a, b from t where x = 1 and y = 2 order by a",
       "SELECT\n    a,\n    b\nFROM t\nWHERE x = 1\n    AND y = 2\nORDER BY\n    a\n"},
      {"select * from (select a from t) x",
       "SELECT\n    *\nFROM (\n    SELECT\n        a\n    FROM t\n) x\n"},
      {"select a from t left outer join u on t.id = u.id and u.ok = 1",
       "SELECT\n    a\nFROM t\nLEFT OUTER JOIN u ON t.id = u.id\n    AND u.ok = 1\n"},
      {"select a from t where a between 1 and 5 and b = 2 and c = 3",
       "SELECT\n    a\nFROM t\nWHERE a BETWEEN 1 AND 5 AND b = 2\n    AND c = 3\n"},
      {"insert into t (a, b) values (1, 2)", "INSERT INTO t (a, b)\nVALUES (1, 2)\n"},
      {"update t set a = 1, b = 2 where id = 3",
       "UPDATE t\nSET\n    a = 1,\n    b = 2\nWHERE id = 3\n"},
      {"select 1; select 2", "SELECT\n    1;\n\nSELECT\n    2\n"},
      {"select x from t where x in (1,2)", "SELECT\n    x\nFROM t\nWHERE x IN (1, 2)\n"},
      {"select count(*), CAST(x AS INT) from MyTable",
       "SELECT\n    count(*),\n    CAST (x AS INT)\nFROM MyTable\n"},
      {"select a=1, b  =  2", "SELECT\n    a=1,\n    b = 2\n"},
      {"", "\n"},
      {"select 1 -- c\nfrom t", "SELECT\n    1 -- c\nFROM t\n"},
      {"select 1 -- c\n;select 2", "SELECT\n    1 -- c\n;\n\nSELECT\n    2\n"},
  };
  // All cases share one test, so the input is printed to tell which one failed.
  for (const Case& c : cases) EXPECT_EQ(format_sql(c.text), c.formatted) << c.text;
}

// Owns a copy of the text. A SqlToken needs its source string to give its text, and the two
// sequences compared come from different strings.
struct Tok {
  TokenKind kind;
  std::string text;
  // Compares kind as well as text, so a word that changes from identifier to keyword is a
  // difference even when spelled the same.
  friend bool operator==(const Tok&, const Tok&) = default;
  // GoogleTest finds this by argument-dependent lookup and uses it to print a mismatch as kind
  // number and text.
  friend void PrintTo(const Tok& t, std::ostream* os) {
    *os << int(t.kind) << "[" << t.text << "]";
  }
};

// Significant tokens with keywords upper-cased and comments right-trimmed: the part of
// the text that formatting must keep.
std::vector<Tok> token_sequence(std::string_view text) {
  std::vector<Tok> out;
  for (const SqlToken& t : tokenize_sql(text, DbKind::Sqlite)) {
    // Whitespace is what the formatter is free to change, so it takes no part in the comparison.
    if (t.kind == TokenKind::Whitespace) continue;
    std::string s(t.text(text));
    // Folding both sides makes "select" equal "SELECT"; other tokens keep their case, so a
    // re-cased identifier would still be reported.
    if (t.kind == TokenKind::Keyword) s = ascii_upper(s);
    if (t.kind == TokenKind::Comment)
      while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    out.push_back({t.kind, s});
  }
  // A token left open at the end (string, comment) takes in the final line feed.
  if (!out.empty())
    while (!out.back().text.empty() &&
           std::isspace(static_cast<unsigned char>(out.back().text.back())))
      out.back().text.pop_back();
  return out;
}

// Checks three properties of one pass: the tokens survive, a second pass changes nothing, and the
// text ends in exactly one line feed.
TEST(SqlFormatter, KeepsTheTokenSequence) {
  // Inputs where a blank matters or the structure is broken: joining "1 .5" would turn two tokens
  // into the number 1.5, and unbalanced parentheses or unterminated strings must still come out
  // with their tokens intact.
  const char* texts[] = {
      "select a, b from t where x = 1 and y = 2 order by a",
      "with x as (select 1 as a union all select 2) select * from x join y using (a);",
      "SELECT 1 .5, a . b, 1. 5, x-- c\n, 'it''s' /* k */ from t -- end\n; select 2",
      "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE c SET n = n + 1; END;",
      "select $$ a; b $$, E'\\'', [a b], `c`, \"d\" from t group by 1 having count(*) > 1",
      "insert into t values (1, 'a'), (2, 'b') on conflict (a) do update set b = excluded.b returning *",
      "delete from t where a in (select b from u where c between 1 and 2 or d is null)",
      "select -- only\n",
      "(((",
      ")))",
      "select a from t; ; ;",
      "/* unterminated",
      "select 'unterminated",
      "SELECT x FROM t WINDOW w AS (PARTITION BY a ORDER BY b ROWS BETWEEN 1 PRECEDING AND CURRENT ROW)",
  };
  for (const char* text : texts) {
    std::string once = format_sql(text);
    EXPECT_EQ(token_sequence(once), token_sequence(text)) << text << "\n---\n" << once;
    EXPECT_EQ(format_sql(once), once) << text;
    EXPECT_TRUE(once.ends_with("\n") && !once.ends_with("\n\n")) << text;
  }
}

TEST(ClauseKeyword, MatchesWholeEntriesOnly) {
  std::string_view text = "left outer join group by x";
  auto toks = tokenize_sql(text, DbKind::Sqlite);
  // With whitespace dropped, the indexes below are left 0, outer 1, join 2, group 3, by 4, x 5.
  std::vector<SqlToken> sig;
  for (auto t : toks)
    if (t.kind != TokenKind::Whitespace) sig.push_back(t);
  // The last two arguments are the first token and the number of tokens; the match comes back
  // upper-cased with single blanks.
  EXPECT_EQ(match_clause_keyword(text, sig, 0, 3).value_or(""), "LEFT OUTER JOIN");
  // "left outer" is only the start of an entry, and a prefix must not match.
  EXPECT_FALSE(match_clause_keyword(text, sig, 0, 2));
  EXPECT_EQ(match_clause_keyword(text, sig, 3, 2).value_or(""), "GROUP BY");
  // Six tokens exist, so two from index 5 would run past the end; the call has to give no match
  // there.
  EXPECT_FALSE(match_clause_keyword(text, sig, 5, 2));
}

}  // namespace
}  // namespace tavoln::db
