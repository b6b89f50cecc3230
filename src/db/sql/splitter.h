// Statement splitter: cuts a script into the byte ranges of its statements, honouring
// BEGIN ... END bodies, MySQL-client DELIMITER lines and MySQL "/*!" and "/*M!" comments.
// Pure functions, callable from any thread; ranges are byte offsets into the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sql/dialect.h"

namespace tavoln::db {

// One statement: [start, end) in the split text, without its terminator and without
// surrounding whitespace; comments before its first code are kept.
struct StatementSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  std::string_view text(std::string_view source) const {
    return source.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  }
  friend bool operator==(const StatementSpan&, const StatementSpan&) = default;
};

// The block state of one statement being scanned; feed it every significant token.
// A terminator ends the statement only while depth is 0.
class BlockTracker {
 public:
  std::optional<std::string> first_word;
  std::uint64_t depth = 0;
  bool began_with_begin = false;
  bool pending_end = false;

  void feed(std::string_view token);

  // False once nothing fed later can open a block, so only the terminator matters.
  bool can_open_block() const {
    return depth > 0 || pending_end || began_with_begin || !first_word || explain_ ||
           (ddl_ && routine_ != Routine::No);
  }

  // Parentheses open at this point (a ")" too many is ignored); psql ends a statement only
  // outside them.
  std::uint64_t paren_depth() const { return parens_; }

 private:
  enum class Routine : std::uint8_t { Unknown, Yes, No };
  bool explain_ = false;           // EXPLAIN [QUERY PLAN] so far: a CREATE may follow
  bool ddl_ = false;               // first word is CREATE or ALTER, or EXPLAIN's statement's is
  Routine routine_ = Routine::Unknown;  // the CREATE/ALTER defines a body-holding object
  std::uint8_t kind_tokens_ = 0;   // tokens looked at while deciding routine_
  std::uint64_t parens_ = 0;
  bool name_next_ = false;  // the previous token puts a name, not a keyword, next
  bool after_dot_ = false;
};

// What a DELIMITER line asks for: nullopt is back to ";", otherwise the custom text.
struct DelimiterChoice {
  std::optional<std::string> custom;
  friend bool operator==(const DelimiterChoice&, const DelimiterChoice&) = default;
};

// A DELIMITER line starting at `offset`: the choice and the offset where the line ends
// (its line feed, or the text length).
std::optional<std::pair<DelimiterChoice, std::size_t>> delimiter_line_at(std::string_view text,
                                                                         std::size_t offset);

// Never fails; text without statements gives an empty list.
std::vector<StatementSpan> split_statements(std::string_view text, DbKind dialect);

// As split_statements, but stops after the first span that ends at or after `offset`
// (so the work is bounded by the text up to that statement). `backslash_quotes`, when
// given, receives one flag per span: whether its first code was read with a backslash
// escaping in '...' strings (SqlLexer's option of that name); `backslash_start` is that
// option at the start of the text.
std::vector<StatementSpan> split_statements_until(std::string_view text, DbKind dialect,
                                                  std::size_t offset,
                                                  std::vector<bool>* backslash_quotes = nullptr,
                                                  bool backslash_start = false);

// What a PostgreSQL statement does to standard_conforming_strings: true when it turns it on
// (SET ... = on, RESET, DEFAULT), false when off, nothing when it leaves it alone. psql reads
// a backslash in '...' as an escape while it is off.
std::optional<bool> standard_strings_setting(std::string_view statement);

// [start, end) narrowed past leading and before trailing Unicode whitespace.
StatementSpan trim_range(std::string_view text, std::size_t start, std::size_t end);

// Byte length of the Unicode whitespace character at `i` (0 when there is none), and of
// the one ending just before `i`.
std::size_t unicode_space_at(std::string_view text, std::size_t i);
std::size_t unicode_space_before(std::string_view text, std::size_t i);

}  // namespace tavoln::db
