// A plain token-by-token statement splitter (default mode only, no DELIMITER lines): the
// reference the real splitter's shortcuts are checked against by tests and the fuzzer.
#pragma once

#include <string_view>
#include <vector>

#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"

namespace tavoln::test {

// PostgreSQL's standard_conforming_strings is taken as on throughout (no SET in the text).
inline std::vector<db::StatementSpan> reference_split(std::string_view text, db::DbKind dialect) {
  using namespace tavoln::db;
  const bool mysql = dialect == DbKind::Mysql;
  std::vector<StatementSpan> out;
  BlockTracker tracker;
  std::size_t parens = 0;
  bool code = false;
  std::size_t start = 0;
  SqlLexer lexer(text, dialect, 0, false);
  lexer.set_engine_exact(true);
  SqlToken t;
  while (lexer.next(t)) {
    if (t.kind == TokenKind::Whitespace) continue;
    std::string_view tok = t.text(text);
    if (t.kind == TokenKind::Comment && !(mysql && tok.starts_with("/*!"))) continue;
    const std::string_view rest = text.substr(t.start);
    if (!code && mysql && rest.size() > 2 && rest.starts_with("--") &&
        std::string_view(" \t\n\r\f").find(rest[2]) == std::string_view::npos) {
      // A "--x" line before any code is dropped by the MySQL client.
      const std::size_t lf = text.find('\n', t.start);
      start = lf == std::string_view::npos ? text.size() : lf;
      lexer = SqlLexer(text, dialect, start, false);
      lexer.set_engine_exact(true);
      continue;
    }
    const bool go = mysql && (rest.starts_with("\\g") || rest.starts_with("\\G"));
    if (!go) tracker.feed(tok);
    if (dialect == DbKind::Postgres && t.kind == TokenKind::Punctuation) {
      if (tok == "(") ++parens;
      else if (tok == ")" && parens > 0) --parens;
    }
    if (go || (t.kind == TokenKind::Punctuation && tok == ";" && tracker.depth == 0 && parens == 0)) {
      if (code) {
        StatementSpan s = trim_range(text, start, t.start);
        if (s.end > s.start) out.push_back(s);
      }
      tracker = BlockTracker{};
      parens = 0;
      code = false;
      start = t.start + (go ? 2 : 1);
      if (go) {
        lexer = SqlLexer(text, dialect, start, false);
        lexer.set_engine_exact(true);
      }
      continue;
    }
    code = true;
  }
  if (code) {
    StatementSpan s = trim_range(text, start, text.size());
    if (s.end > s.start) out.push_back(s);
  }
  return out;
}

// True when the text holds `word` in any case.
inline bool mentions(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
    if (db::ascii_iequals(text.substr(i, word.size()), word)) return true;
  return false;
}

// True when the text holds the word DELIMITER in any case (the reference ignores such lines).
inline bool mentions_delimiter(std::string_view text) { return mentions(text, "delimiter"); }

}  // namespace tavoln::test
