// A plain token-by-token statement splitter (default mode only, no DELIMITER lines): the
// reference the real splitter's shortcuts are checked against by tests and the fuzzer.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"

namespace tavoln::test {

inline std::vector<db::StatementSpan> reference_split(std::string_view text, db::DbKind dialect) {
  using namespace tavoln::db;
  const bool mysql = dialect == DbKind::Mysql;
  const bool postgres = dialect == DbKind::Postgres;
  std::vector<StatementSpan> out;
  BlockTracker tracker;
  bool code = false;
  std::size_t start = 0;
  // psql takes a SET standard_conforming_strings into account from the next line on.
  bool backslash = false;
  std::optional<bool> pending;
  std::size_t pending_at = 0;
  auto end_statement = [&](std::size_t term) {
    if (code) {
      StatementSpan s = trim_range(text, start, term);
      if (s.end > s.start) out.push_back(s);
      if (postgres) {
        if (auto on = standard_strings_setting(s.text(text))) {
          pending = !*on;
          const std::size_t lf = text.find('\n', term);
          pending_at = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
        }
      }
    }
    tracker = BlockTracker{};
    code = false;
  };
  SqlLexer lexer(text, dialect, 0, true, backslash);
  SqlToken t;
  while (lexer.next(t)) {
    if (pending && t.start >= pending_at) {
      backslash = *pending;
      pending.reset();
      lexer = SqlLexer(text, dialect, t.start, true, backslash);
      continue;
    }
    if (t.kind == TokenKind::Whitespace) continue;
    std::string_view tok = t.text(text);
    if (t.kind == TokenKind::Comment && !(mysql && tok.starts_with("/*!"))) continue;
    // The mariadb client: "--" before a statement's code starts a comment line whatever
    // follows; "\G" ends a statement like ";".
    if (mysql && !code && tok == "-" && text.substr(t.end).starts_with("-")) {
      start = std::min(text.find('\n', t.end), text.size());
      lexer = SqlLexer(text, dialect, start, true, backslash);
      continue;
    }
    auto semicolon_would_end = [&] {
      BlockTracker probe = tracker;
      probe.feed(";");
      return probe.depth == 0;
    };
    if (mysql && tok == "\\" && t.end < text.size() && (text[t.end] == 'G' || text[t.end] == 'g') &&
        semicolon_would_end()) {
      end_statement(t.start);
      start = t.end + 1;
      lexer = SqlLexer(text, dialect, start, true, backslash);
      continue;
    }
    tracker.feed(tok);
    if (t.kind == TokenKind::Punctuation && tok == ";" && tracker.depth == 0 &&
        (!postgres || tracker.paren_depth() == 0)) {
      end_statement(t.start);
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
