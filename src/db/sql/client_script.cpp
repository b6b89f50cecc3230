// The mariadb client's versioned comments and psql's reading of a script.
#include "db/sql/client_script.h"

#include "db/base/ascii.h"
#include "db/sql/tokenizer.h"

namespace tavoln::db {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A versioned comment's body, or nothing when the server reads it as a plain comment.
std::optional<std::string_view> versioned_body(std::string_view comment, MysqlScriptServer server) {
  std::size_t marker = 0;
  bool mariadb_only = false;
  if (comment.starts_with("/*!")) {
    marker = 3;
  } else if (comment.starts_with("/*M!")) {
    marker = 4;
    mariadb_only = true;
  } else {
    return std::nullopt;
  }
  if (mariadb_only && !server.mariadb) return std::nullopt;
  std::string_view rest = comment.substr(marker);
  if (rest.ends_with("*/")) rest.remove_suffix(2);
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 6 && is_digit(rest[digits])) ++digits;
  // Five digits are a version (3.23.02 is 32302); MariaDB also reads a sixth (10.1.0 is
  // 100100). Fewer digits are no version: the body always runs.
  if (digits < 5) return rest;
  const std::size_t length = digits == 6 && server.mariadb ? 6 : 5;
  std::uint32_t version = 0;
  for (std::size_t i = 0; i < length; ++i)
    version = version * 10 + static_cast<std::uint32_t>(rest[i] - '0');
  if (version > server.version) return std::nullopt;
  return rest.substr(length);
}

bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::size_t line_after(std::string_view text, std::size_t from) {
  const std::size_t feed = text.find('\n', from);
  return feed == std::string_view::npos ? text.size() : feed + 1;
}

}  // namespace

std::string mysql_statement_as_run(std::string_view statement, MysqlScriptServer server) {
  std::string out;
  out.reserve(statement.size());
  SqlLexer lexer(statement, DbKind::Mysql, 0, false);
  SqlToken t;
  while (lexer.next(t)) {
    const std::string_view text = t.text(statement);
    if (t.kind != TokenKind::Comment || !(text.starts_with("/*!") || text.starts_with("/*M!"))) {
      out += text;
      continue;
    }
    out += ' ';
    if (auto body = versioned_body(text, server)) {
      out += *body;
      out += ' ';
    }
  }
  return out;
}

std::optional<PsqlPiece> PsqlScriptReader::next() {
  const std::size_t n = text_.size();
  if (copy_data_next_) {
    copy_data_next_ = false;
    const std::size_t start = pos_;
    for (std::size_t line = pos_; line < n;) {
      std::size_t end = text_.find('\n', line);
      if (end == std::string_view::npos) end = n;
      std::string_view row = text_.substr(line, end - line);
      if (row.ends_with('\r')) row.remove_suffix(1);
      if (row == "\\.") {
        pos_ = std::min(end + 1, n);
        return PsqlPiece{PsqlPieceKind::CopyData, {start, line}, false};
      }
      line = std::min(end + 1, n);
    }
    pos_ = n;
    return PsqlPiece{PsqlPieceKind::CopyData, {start, n}, true};
  }
  while (pos_ < n) {
    SqlLexer lexer(text_, DbKind::Postgres, pos_, false, backslash_quotes_);
    SqlToken t;
    bool found = false;
    while (lexer.next(t)) {
      if (t.kind != TokenKind::Whitespace && t.kind != TokenKind::Comment) {
        found = true;
        break;
      }
    }
    if (!found) break;
    if (text_[t.start] == ';') {
      pos_ = t.end;
      continue;
    }
    if (text_[t.start] == '\\') {
      const std::size_t feed = text_.find('\n', t.start);
      const std::size_t end = feed == std::string_view::npos ? n : feed;
      pos_ = line_after(text_, t.start);
      return PsqlPiece{PsqlPieceKind::Backslash, trim_range(text_, t.start, end), false};
    }
    const std::string_view rest = text_.substr(t.start);
    const std::vector<StatementSpan> spans =
        split_statements_until(rest, DbKind::Postgres, 0, nullptr, backslash_quotes_);
    if (spans.empty()) break;
    const StatementSpan span{spans.front().start + t.start, spans.front().end + t.start};
    std::size_t after = span.end;
    while (after < n && is_space_byte(text_[after])) ++after;
    pos_ = after < n && text_[after] == ';' ? after + 1 : std::max<std::size_t>(after, span.end);
    if (pos_ <= t.start) pos_ = n;
    const std::string_view statement = span.text(text_);
    if (auto on = standard_strings_setting(statement)) backslash_quotes_ = !*on;
    if (is_copy_from_stdin(statement)) {
      // psql reads the data from the line after the statement's.
      pos_ = line_after(text_, pos_);
      copy_data_next_ = true;
    }
    return PsqlPiece{PsqlPieceKind::Statement, span, false};
  }
  pos_ = n;
  return std::nullopt;
}

bool is_copy_from_stdin(std::string_view statement) {
  SqlLexer lexer(statement, DbKind::Postgres, 0, false);
  SqlToken t;
  bool first = true;
  bool after_from = false;
  std::size_t depth = 0;
  while (lexer.next(t)) {
    if (t.kind == TokenKind::Whitespace || t.kind == TokenKind::Comment) continue;
    const std::string_view word = t.text(statement);
    if (first) {
      if (!ascii_iequals(word, "COPY")) return false;
      first = false;
      continue;
    }
    if (after_from) return ascii_iequals(word, "STDIN");
    if (word == "(") ++depth;
    else if (word == ")" && depth > 0) --depth;
    else if (depth == 0 && ascii_iequals(word, "FROM")) after_from = true;
  }
  return false;
}

std::string copy_target_text(std::string_view statement) {
  constexpr std::size_t kMax = 200;
  SqlLexer lexer(statement, DbKind::Postgres, 0, false);
  SqlToken t;
  bool first = true;
  std::string out;
  while (lexer.next(t)) {
    if (t.kind == TokenKind::Whitespace || t.kind == TokenKind::Comment) continue;
    const std::string_view word = t.text(statement);
    if (first) {
      first = false;
      continue;
    }
    if (word == "(" || ascii_iequals(word, "FROM") || ascii_iequals(word, "TO")) break;
    if (out.size() + word.size() > kMax) break;
    out += word;
  }
  return out;
}

std::string_view psql_command_word(std::string_view line) {
  constexpr std::size_t kMax = 40;
  std::size_t end = 1;
  while (end < line.size() && !is_space_byte(line[end])) ++end;
  if (end > kMax) {
    end = kMax;
    // Cut on a character boundary: back over UTF-8 continuation bytes.
    while (end > 1 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  }
  return line.substr(0, end);
}

}  // namespace tavoln::db
