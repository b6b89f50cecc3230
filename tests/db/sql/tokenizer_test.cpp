// Tokenizer rules per dialect, the keyword test and significant tokens.
#include "db/sql/tokenizer.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// Checks the tokenizer by turning its tokens into one readable string and comparing that with the
// text expected in each dialect. kind_letter gives the letter of a token kind, render joins
// letters and token texts, and the table tests compare the result for SQLite, Postgres and MySQL.
// A further test ignores kinds and checks that the tokens cover the input without gaps. The
// keyword list and the significant tokens are tested directly, without render. A kind that the
// switch does not list comes out as '?', which no expected string uses as a kind letter, so it
// shows up as a mismatch.
char kind_letter(TokenKind k) {
  switch (k) {
    case TokenKind::Keyword: return 'K';
    case TokenKind::Function: return 'F';
    case TokenKind::String: return 'S';
    case TokenKind::Number: return 'N';
    case TokenKind::Comment: return 'C';
    case TokenKind::Identifier: return 'I';
    case TokenKind::QuotedIdentifier: return 'Q';
    case TokenKind::Operator: return 'O';
    case TokenKind::Punctuation: return 'P';
    case TokenKind::Whitespace: return 'W';
  }
  return '?';
}

// "K[select] W[ ] I[t]": kind letter and text of every token.
std::string render(std::string_view text, DbKind dialect, bool backslash_quotes = false) {
  // Stays empty when there are no tokens, which is what the "" row of the table expects.
  std::string out;
  for (const SqlToken& t : tokenize_sql(text, dialect, backslash_quotes)) {
    // The separator goes in front of every token but the first, so expected strings have no
    // trailing space. A space inside brackets belongs to the token itself.
    if (!out.empty()) out += ' ';
    out += kind_letter(t.kind);
    out += '[';
    // A token holds offsets and not characters, so it must be given the same text that was
    // tokenized.
    out += t.text(text);
    out += ']';
  }
  return out;
}

// For tests whose expectation is the same in all three dialects.
constexpr DbKind kAll[] = {DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql};

// Rows are filled by position, so the order sqlite, postgres, mysql must match the calls in the
// loop. Swapping two fields would still compile and check the wrong dialect.
struct Case {
  const char* text;
  const char* sqlite;
  const char* postgres;
  const char* mysql;
};

TEST(SqlTokenizer, RulesPerDialect) {
  // Where dialects differ, the row shows where each one ends a token. For 'a\'b' SQLite closes the
  // string at the quote after the backslash, reads b as an identifier and takes the last quote as
  // a new string left open: S['a\'] I[b] S[']. MySQL treats the backslash as an escape and gives a
  // single string. Function needs the parenthesis right after the name, so "count(" is F but
  // "count (" is I, while cast stays K. The lone "f" checks that looking for that parenthesis
  // stops at the end of the text.
  const Case cases[] = {
      {"", "", "", ""},
      {"   ", "W[   ]", "W[   ]", "W[   ]"},
      {"select count(*) from t", "K[select] W[ ] F[count] P[(] O[*] P[)] W[ ] K[from] W[ ] I[t]",
       "K[select] W[ ] F[count] P[(] O[*] P[)] W[ ] K[from] W[ ] I[t]",
       "K[select] W[ ] F[count] P[(] O[*] P[)] W[ ] K[from] W[ ] I[t]"},
      {"count (x)", "I[count] W[ ] P[(] I[x] P[)]", "I[count] W[ ] P[(] I[x] P[)]",
       "I[count] W[ ] P[(] I[x] P[)]"},
      {"cast(x as int)", "K[cast] P[(] I[x] W[ ] K[as] W[ ] K[int] P[)]",
       "K[cast] P[(] I[x] W[ ] K[as] W[ ] K[int] P[)]",
       "K[cast] P[(] I[x] W[ ] K[as] W[ ] K[int] P[)]"},
      {"'it''s'", "S['it''s']", "S['it''s']", "S['it''s']"},
      {"'a\\'b'", "S['a\\'] I[b] S[']", "S['a\\'] I[b] S[']", "S['a\\'b']"},
      {"\"my col\"", "Q[\"my col\"]", "Q[\"my col\"]", "S[\"my col\"]"},
      {"\"a\\\"b\"", "Q[\"a\\\"] I[b] Q[\"]", "Q[\"a\\\"] I[b] Q[\"]", "S[\"a\\\"b\"]"},
      {"`a``b` x", "Q[`a``b`] W[ ] I[x]", "Q[`a``b`] W[ ] I[x]", "Q[`a``b`] W[ ] I[x]"},
      {"[my col]", "Q[[my col]]", "O[[] I[my] W[ ] I[col] O[]]", "O[[] I[my] W[ ] I[col] O[]]"},
      {"[open", "Q[[open]", "O[[] I[open]", "O[[] I[open]"},
      {"ARRAY['a]']", "I[ARRAY] Q[['a]] S[']]", "I[ARRAY] O[[] S['a]'] O[]]",
       "I[ARRAY] O[[] S['a]'] O[]]"},
      {"E'a\\'b'", "I[E] S['a\\'] I[b] S[']", "S[E'a\\'b']", "I[E] S['a\\'b']"},
      {"e'x'", "I[e] S['x']", "S[e'x']", "I[e] S['x']"},
      {"$fn$ body; $x$ $fn$",
       "O[$] I[fn] O[$] W[ ] I[body] P[;] W[ ] O[$] I[x] O[$] W[ ] O[$] I[fn] O[$]",
       "S[$fn$ body; $x$ $fn$]",
       "O[$] I[fn] O[$] W[ ] I[body] P[;] W[ ] O[$] I[x] O[$] W[ ] O[$] I[fn] O[$]"},
      {"$$a;b$$;", "O[$] O[$] I[a] P[;] I[b] O[$] O[$] P[;]", "S[$$a;b$$] P[;]",
       "O[$] O[$] I[a] P[;] I[b] O[$] O[$] P[;]"},
      {"a$b$ $b$", "I[a] O[$] I[b] O[$] W[ ] O[$] I[b] O[$]", "I[a$b$] W[ ] S[$b$]",
       "I[a] O[$] I[b] O[$] W[ ] O[$] I[b] O[$]"},
      {"$1", "O[$] N[1]", "O[$] N[1]", "O[$] N[1]"},
      {"$", "O[$]", "O[$]", "O[$]"},
      {"$a b", "O[$] I[a] W[ ] I[b]", "O[$] I[a] W[ ] I[b]", "O[$] I[a] W[ ] I[b]"},
      {"$q$ never closed", "O[$] I[q] O[$] W[ ] I[never] W[ ] I[closed]", "S[$q$ never closed]",
       "O[$] I[q] O[$] W[ ] I[never] W[ ] I[closed]"},
      {"--comment", "C[--comment]", "C[--comment]", "O[-] O[-] I[comment]"},
      {"-- c\nx", "C[-- c] W[\n] I[x]", "C[-- c] W[\n] I[x]", "C[-- c] W[\n] I[x]"},
      {"--", "C[--]", "C[--]", "C[--]"},
      {"a-b", "I[a] O[-] I[b]", "I[a] O[-] I[b]", "I[a] O[-] I[b]"},
      {"# note", "O[#] W[ ] I[note]", "O[#] W[ ] I[note]", "C[# note]"},
      {"/* unterminated", "C[/* unterminated]", "C[/* unterminated]", "C[/* unterminated]"},
      {"/*/ x */y", "C[/*/ x */] I[y]", "C[/*/ x */] I[y]", "C[/*/ x */] I[y]"},
      {"/* a /* b */ c */", "C[/* a /* b */] W[ ] I[c] W[ ] O[*] O[/]", "C[/* a /* b */ c */]",
       "C[/* a /* b */] W[ ] I[c] W[ ] O[*] O[/]"},
      {"/* a /* b */ c", "C[/* a /* b */] W[ ] I[c]", "C[/* a /* b */ c]",
       "C[/* a /* b */] W[ ] I[c]"},
      {"/*!40101 SET x */", "C[/*!40101 SET x */]", "C[/*!40101 SET x */]", "C[/*!40101 SET x */]"},
      {"1.5e10 0x1F 3.2.1 12abc 1e-5 .5",
       "N[1.5e10] W[ ] N[0x1F] W[ ] N[3.2.1] W[ ] N[12abc] W[ ] N[1e] O[-] N[5] W[ ] P[.] N[5]",
       "N[1.5e10] W[ ] N[0x1F] W[ ] N[3.2.1] W[ ] N[12abc] W[ ] N[1e] O[-] N[5] W[ ] P[.] N[5]",
       "N[1.5e10] W[ ] N[0x1F] W[ ] N[3.2.1] W[ ] N[12abc] W[ ] N[1e] O[-] N[5] W[ ] P[.] N[5]"},
      {"a<=b::c", "I[a] O[<] O[=] I[b] O[:] O[:] I[c]", "I[a] O[<] O[=] I[b] O[:] O[:] I[c]",
       "I[a] O[<] O[=] I[b] O[:] O[:] I[c]"},
      {"descrição=1", "I[descrição] O[=] N[1]", "I[descrição] O[=] N[1]", "I[descrição] O[=] N[1]"},
      {"a\fb", "I[a] O[\f] I[b]", "I[a] O[\f] I[b]", "I[a] O[\f] I[b]"},
      {"x = ? AND y = :name",
       "I[x] W[ ] O[=] W[ ] O[?] W[ ] K[AND] W[ ] I[y] W[ ] O[=] W[ ] O[:] I[name]",
       "I[x] W[ ] O[=] W[ ] O[?] W[ ] K[AND] W[ ] I[y] W[ ] O[=] W[ ] O[:] I[name]",
       "I[x] W[ ] O[=] W[ ] O[?] W[ ] K[AND] W[ ] I[y] W[ ] O[=] W[ ] O[:] I[name]"},
      {"'open", "S['open]", "S['open]", "S['open]"},
      {"f", "I[f]", "I[f]", "I[f]"},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed text tells which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(render(c.text, DbKind::Sqlite), c.sqlite) << c.text;
    EXPECT_EQ(render(c.text, DbKind::Postgres), c.postgres) << c.text;
    EXPECT_EQ(render(c.text, DbKind::Mysql), c.mysql) << c.text;
  }
}

// Once a script turns standard_conforming_strings off, psql reads a backslash in '...' as an
// escape; the other dialects and the other quotes are unchanged.
TEST(SqlTokenizer, BackslashQuotesOnlyChangePostgresStrings) {
  // Unescaped, the text reads 'a\'b' "c\" e'\'' and puts a backslash before a quote in a plain
  // string, a double-quoted name and an e'' string.
  const char* text = "'a\\'b' \"c\\\" e'\\''";
  EXPECT_EQ(render(text, DbKind::Postgres), "S['a\\'] I[b] S[' \"c\\\" e'] O[\\] S['']");
  // With the flag on, the first string runs to the quote after b. The name "c\" still ends at the
  // quote after its backslash, so the flag does not reach double quotes.
  EXPECT_EQ(render(text, DbKind::Postgres, true), "S['a\\'b'] W[ ] Q[\"c\\\"] W[ ] S[e'\\'']");
  // Compared with the same call without the flag and not with a fixed string, since only the lack
  // of any effect matters here.
  EXPECT_EQ(render(text, DbKind::Sqlite, true), render(text, DbKind::Sqlite));
  EXPECT_EQ(render(text, DbKind::Mysql, true), render(text, DbKind::Mysql));
}

TEST(SqlTokenizer, TokensCoverTheTextInOrder) {
  // Mixes the quoting and comment forms of all dialects, so each dialect meets some it does not
  // know. The last text is two bytes that are not valid UTF-8 followed by an unclosed quote, which
  // must still be covered.
  const char* texts[] = {"select 'a''b' from \"t\" -- x\n/* y */ $$z$$ `q` [w] #c\n1.5;",
                         "é'ü'\"ö\"", "\x80\xff'"};
  for (const char* text : texts) {
    for (DbKind dialect : kAll) {
      // End of the previous token, in bytes.
      std::uint64_t at = 0;
      for (const SqlToken& t : tokenize_sql(text, dialect)) {
        // Equality rules out both a gap and an overlap between neighbours.
        EXPECT_EQ(t.start, at);
        // An empty token would pass the check above without moving forward, so it is refused
        // separately.
        EXPECT_GT(t.end, t.start);
        at = t.end;
      }
      // Catches a tail that was dropped, and an empty token list for a text that is not empty. The
      // size is in bytes, so é counts as more than one.
      EXPECT_EQ(at, std::string_view(text).size());
    }
  }
}

TEST(SqlKeyword, ListAndTypeWordsCaseInsensitive) {
  for (const char* w : {"select", "Select", "CURRENT_TIMESTAMP", "int", "VarChar", "datetime",
                        "ABORT", "WITHOUT", "autoincrement"})
    EXPECT_TRUE(is_sql_keyword(w)) << w;
  // Covers near misses: a keyword with more letters after it, such as selectx, words far longer
  // than a real keyword, the empty word and one with accents.
  for (const char* w : {"count", "serial", "", "selectx", "descrição", "SELECTSELECTSELECTSELE",
                        "CURRENT_TIMESTAMPXXXX"})
    EXPECT_FALSE(is_sql_keyword(w)) << w;
}

TEST(SqlSignificantTokens, DropsCommentsAndWhitespaceAndUpperCases) {
  for (DbKind dialect : kAll) {
    // The second argument caps how many tokens come back. Comments and whitespace do not use up
    // the cap, so 2 is enough to reach the * here.
    EXPECT_EQ(significant_tokens("  -- c\n select  *", 2, dialect),
              (std::vector<std::string>{"SELECT", "*"}));
    // Fewer tokens than the cap is fine. Upper-casing also changes the inside of strings, 'abc' to
    // 'ABC', but leaves é alone, so the result suits comparing words and not reading values.
    EXPECT_EQ(significant_tokens("begin /* x */ 'abc' é", 5, dialect),
              (std::vector<std::string>{"BEGIN", "'ABC'", "é"}));
    EXPECT_TRUE(significant_tokens("select", 0, dialect).empty());
  }
}

}  // namespace
}  // namespace tavoln::db
