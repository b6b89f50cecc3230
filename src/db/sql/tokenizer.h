// SQL tokenizer: per-dialect token model over UTF-8 text, the keyword test and the
// first significant words of a statement. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/ascii.h"
#include "db/sql/dialect.h"

namespace tavoln::db {

enum class TokenKind : std::uint8_t {
  Keyword = 0,
  Function = 1,
  String = 2,
  Number = 3,
  Comment = 4,
  Identifier = 5,
  QuotedIdentifier = 6,
  Operator = 7,
  Punctuation = 8,
  Whitespace = 9,
};

// One token: byte range [start, end) of the tokenized text. Token lists cover the text
// exactly once, in order, and every boundary falls on a UTF-8 character boundary.
struct SqlToken {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  TokenKind kind = TokenKind::Whitespace;

  std::string_view text(std::string_view source) const {
    return source.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  }
  friend bool operator==(const SqlToken&, const SqlToken&) = default;
};

// Streaming form of tokenize_sql: hands out one token at a time without building a
// list. With classify_words false, every word comes out as Identifier (cheaper; for
// callers that only need the structure of the text). With backslash_quotes, a backslash
// escapes the next byte in PostgreSQL '...' strings, as psql reads them once the script has
// turned standard_conforming_strings off.
class SqlLexer {
 public:
  SqlLexer(std::string_view text, DbKind dialect, std::size_t start = 0, bool classify_words = true,
           bool backslash_quotes = false)
      : text_(text),
        pos_(start),
        dialect_(dialect),
        classify_(classify_words),
        backslash_quotes_(backslash_quotes) {}

  // Writes the next token and returns true, or returns false at the end of the text.
  bool next(SqlToken& token);
  std::size_t position() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_;
  DbKind dialect_;
  bool classify_;
  bool backslash_quotes_;
};

// Never fails; an empty text gives an empty list. `backslash_quotes` as for SqlLexer.
std::vector<SqlToken> tokenize_sql(std::string_view text, DbKind dialect,
                                   bool backslash_quotes = false);

// True for the fixed keyword list and the fourteen type words, ASCII case-insensitive.
bool is_sql_keyword(std::string_view word);

// The first `max_count` tokens that are neither comments nor whitespace, each with its
// ASCII letters upper-cased.
std::vector<std::string> significant_tokens(std::string_view text, std::size_t max_count,
                                            DbKind dialect);

// Helpers shared by the rest of the SQL toolkit (its ASCII case helpers are db/base/ascii.h).
inline bool is_significant(TokenKind k) {
  return k != TokenKind::Whitespace && k != TokenKind::Comment;
}

// Offset just past the block comment opened by the "/*" at `open`, or the text length when it
// never closes. With `nested` (PostgreSQL), each inner "/*" needs its own "*/".
std::size_t block_comment_end(std::string_view text, std::size_t open, bool nested);

}  // namespace tavoln::db
