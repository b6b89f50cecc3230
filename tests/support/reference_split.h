// A plain token-by-token statement splitter (default mode only, no DELIMITER lines): the
// reference the real splitter's shortcuts are checked against by tests and the fuzzer.
#pragma once

#include <string_view>
#include <vector>

#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"

namespace tavoln::test {

inline std::vector<db::StatementSpan> reference_split(std::string_view text, db::DbKind dialect) {
  using namespace tavoln::db;
  std::vector<StatementSpan> out;
  BlockTracker tracker;
  bool code = false;
  std::size_t start = 0;
  for (const SqlToken& t : tokenize_sql(text, dialect)) {
    if (t.kind == TokenKind::Whitespace) continue;
    std::string_view tok = t.text(text);
    if (t.kind == TokenKind::Comment && !(dialect == DbKind::Mysql && tok.starts_with("/*!")))
      continue;
    tracker.feed(tok);
    if (t.kind == TokenKind::Punctuation && tok == ";" && tracker.depth == 0) {
      if (code) {
        StatementSpan s = trim_range(text, start, t.start);
        if (s.end > s.start) out.push_back(s);
      }
      tracker = BlockTracker{};
      code = false;
      start = t.end;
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

// True when the text holds the word DELIMITER in any case (the reference ignores such lines).
inline bool mentions_delimiter(std::string_view text) {
  for (std::size_t i = 0; i + 9 <= text.size(); ++i)
    if (db::ascii_iequals(text.substr(i, 9), "delimiter")) return true;
  return false;
}

}  // namespace tavoln::test
