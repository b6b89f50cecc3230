// Dangerous-statement warnings from the top-level words of one statement.
#include "db/sql/warnings.h"

#include <algorithm>

#include "db/sql/classify.h"
#include "db/sql/splitter.h"

namespace tavoln::db {

namespace {

// Finds the first reason to warn about a statement by looking at its leading verb and the
// top-level words after it. Statements that carry others inside them, such as compound blocks, DO
// bodies and CTEs, are unpacked and sent back through the same check, with a nesting count that
// bounds the recursion. The results are views of these constants, so they stay valid after the
// temporary strings built on the way are gone.
constexpr std::string_view kDrop = "DROP: apaga o objeto (e os dados dele) de vez";
constexpr std::string_view kTruncate = "TRUNCATE: esvazia a tabela inteira";
constexpr std::string_view kUpdate = "UPDATE sem WHERE: altera TODAS as linhas da tabela";
constexpr std::string_view kDelete = "DELETE sem WHERE: apaga TODAS as linhas da tabela";
constexpr std::string_view kAlterDrop =
    "ALTER ... DROP: remove uma coluna ou restrição (e os dados dela)";

// Checks the token kind as well as the byte, so a parenthesis inside a string or comment doesn't
// count. The token must come from this same text.
bool is_punct(std::string_view text, const SqlToken& t, char c) {
  return t.kind == TokenKind::Punctuation && t.end - t.start == 1 && text[t.start] == c;
}

// Declared ahead because warn and warn_block_body call each other.
std::optional<std::string_view> warn(std::string_view text, DbKind dialect, int nesting);

// The statements of a block body "... BEGIN stmt; stmt; END": each one that warns.
std::optional<std::string_view> warn_block_body(std::string_view body, DbKind dialect,
                                                int nesting) {
  // The block runs from the first BEGIN to the last END, which skips a DECLARE section in front
  // and keeps inner blocks whole. If either word is missing, nothing is reported.
  const std::vector<SqlToken> sig = significant_token_list(body, dialect);
  std::size_t begin = sig.size(), end = sig.size();
  for (std::size_t k = 0; k < sig.size(); ++k)
    if (ascii_iequals(sig[k].text(body), "BEGIN")) {
      begin = k;
      break;
    }
  for (std::size_t k = sig.size(); k-- > begin + 1;)
    if (ascii_iequals(sig[k].text(body), "END")) {
      end = k;
      break;
    }
  if (begin >= sig.size() || end >= sig.size()) return std::nullopt;
  std::size_t open = begin;
  // Moves past NOT ATOMIC so those words don't become the start of the first statement. For "BEGIN
  // NOT ATOMIC DELETE FROM t; END", open goes from 0 to 2 and inner is " DELETE FROM t; ".
  if (open + 2 < end && ascii_iequals(sig[open + 1].text(body), "NOT") &&
      ascii_iequals(sig[open + 2].text(body), "ATOMIC"))
    open += 2;
  std::string_view inner = body.substr(sig[open].end, sig[end].start - sig[open].end);
  // Statements are tried in order and the first warning ends the search.
  for (const StatementSpan& s : split_statements(inner, dialect))
    if (auto w = warn(s.text(inner), dialect, nesting + 1)) return w;
  return std::nullopt;
}

// The code of a PostgreSQL DO statement's string body.
std::string do_body(std::string_view lit) {
  if (lit.starts_with("$")) {
    std::size_t tag_end = lit.find('$', 1);
    if (tag_end == std::string_view::npos) return {};
    std::size_t open = tag_end + 1;
    // open is the length of the opening tag: 2 for $$, 4 for $fn$. Requiring room for two tags
    // keeps a lone "$$" from serving as its own closing tag; an unclosed body runs to the end.
    std::size_t close = lit.size() >= 2 * open && lit.ends_with(lit.substr(0, open))
                            ? lit.size() - open
                            : lit.size();
    return std::string(lit.substr(open, close > open ? close - open : 0));
  }
  bool escape = lit.starts_with("E'") || lit.starts_with("e'");
  std::string_view inner = lit.substr(escape ? 2 : 1);
  if (inner.ends_with("'")) inner.remove_suffix(1);
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    // Skips the first quote of a doubled pair and lets the push below add the second, so '' comes
    // out as a single '.
    if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    else if (escape && inner[i] == '\\' && i + 1 < inner.size()) ++i;
    out.push_back(inner[i]);
  }
  return out;
}

std::optional<std::string_view> warn(std::string_view text, DbKind dialect, int nesting) {
  const std::vector<SqlToken> sig = significant_token_list(text, dialect);
  const std::vector<std::string> words = top_level_words(sig, text);
  if (words.empty()) return std::nullopt;
  std::string verb = words[0];
  std::size_t verb_at = 0;
  // A MariaDB compound statement and a PostgreSQL DO block run their body at once: each
  // statement of the body warns as if it were run on its own.
  if (verb == "BEGIN" && words.size() > 2 && words[1] == "NOT" && words[2] == "ATOMIC") {
    // At nesting 16 bodies are no longer opened, which limits the depth of calls on deeply nested
    // input.
    return nesting < 16 ? warn_block_body(text, dialect, nesting) : std::nullopt;
  }
  if (verb == "DO" && dialect == DbKind::Postgres) {
    for (const SqlToken& t : sig)
      if (t.kind == TokenKind::String && nesting < 16) {
        const std::string body = do_body(t.text(text));
        return warn_block_body(body, dialect, nesting);
      }
    return std::nullopt;
  }
  if (verb == "WITH") {
    // A data-modifying CTE warns like the statement inside it.
    if (nesting < 16) {
      // Tracks only the outermost parentheses and checks the text between each pair as a
      // statement. In "WITH d AS (DELETE FROM t RETURNING id) SELECT * FROM d" the DELETE is
      // reported, although the main verb is SELECT.
      std::size_t depth = 0, open = 0;
      for (std::size_t i = 0; i < sig.size(); ++i) {
        if (is_punct(text, sig[i], '(')) {
          if (depth++ == 0) open = i;
        } else if (is_punct(text, sig[i], ')') && depth > 0) {
          if (--depth == 0) {
            std::size_t from = sig[open].end, to = sig[i].start;
            if (auto w = warn(text.substr(from, to - from), dialect, nesting + 1)) return w;
          }
        }
      }
    }
    // SELECT, INSERT and MERGE never warn, yet must be in the list so the search stops at them.
    // Otherwise "WITH a AS (SELECT 1) SELECT * FROM a FOR UPDATE" would take UPDATE as its verb.
    auto it = std::find_if(words.begin(), words.end(), [](const std::string& w) {
      return w == "MERGE" || w == "SELECT" || w == "INSERT" || w == "UPDATE" || w == "DELETE";
    });
    if (it == words.end()) return std::nullopt;
    verb = *it;
    verb_at = static_cast<std::size_t>(it - words.begin());
  }
  // Looks only behind the verb, which after a WITH may be well past the first word.
  auto after = [&](std::string_view w) {
    return std::find(words.begin() + static_cast<std::ptrdiff_t>(verb_at) + 1, words.end(), w) !=
           words.end();
  };
  if (verb == "DROP") return kDrop;
  if (verb == "TRUNCATE") return kTruncate;
  if (verb == "UPDATE") return after("WHERE") ? std::nullopt : std::optional(kUpdate);
  if (verb == "DELETE") return after("WHERE") ? std::nullopt : std::optional(kDelete);
  if (verb == "ALTER") return after("DROP") ? std::optional(kAlterDrop) : std::nullopt;
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> dangerous_statement_warnings(std::string_view statement,
                                                             DbKind dialect) {
  return warn(statement, dialect, 0);
}

}  // namespace tavoln::db
