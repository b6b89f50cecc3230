// The mariadb client's versioned comments and psql's reading of a script.
#include "db/sql/client_script.h"

#include <utility>

#include "db/base/ascii.h"
#include "db/sql/tokenizer.h"

namespace tavoln::db {

namespace {

// Works out what the client program makes of a script before the server sees it. For MySQL,
// mysql_statement_as_run rewrites one statement by resolving its versioned comments. For
// PostgreSQL, PsqlScriptReader cuts a whole text into statements, backslash lines and COPY data,
// while PsqlLineTracker follows the script byte by byte across pieces of any size. Both psql
// readers carry quoting mode and pending COPY data from one statement to the next, so each needs
// its script in order from the start. They share is_copy_from_stdin and standard_strings_setting
// to decide those changes; the functions after them are stateless token scans.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A versioned comment's marker at `at`: where its body starts and whether the server runs it.
struct VersionedMarker {
  std::size_t body = 0;
  bool runs = false;
};

// MariaDB takes "/*!" followed by 50700 to 99999 for MySQL 5.7 and later, whose syntax it
// may not share, and skips them; its own "/*M!" runs by the version alone.
constexpr std::uint32_t kMysqlOnlyFirst = 50700;
constexpr std::uint32_t kMysqlOnlyLast = 99999;

// The marker of the "/*" at `at`, or nothing when the server reads a plain comment there.
std::optional<VersionedMarker> versioned_marker(std::string_view text, std::size_t at,
                                                const MysqlScriptServer& server) {
  std::size_t p = 0;
  bool mariadb_only = false;
  if (text.substr(at, 3) == "/*!") {
    p = at + 3;
  } else if (server.mariadb && text.substr(at, 4) == "/*M!") {
    p = at + 4;
    mariadb_only = true;
  } else {
    return std::nullopt;
  }
  std::size_t digits = 0;
  while (p + digits < text.size() && digits < 6 && is_digit(text[p + digits])) ++digits;
  // Five digits are a version (3.23.02 is 32302); MariaDB also reads a sixth (10.1.0 is
  // 100100). Fewer digits are no version: they are the body's, which always runs.
  if (digits < 5) return VersionedMarker{p, true};
  const std::size_t length = digits == 6 && server.mariadb ? 6 : 5;
  std::uint32_t version = 0;
  for (std::size_t i = 0; i < length; ++i)
    version = version * 10 + static_cast<std::uint32_t>(text[p + i] - '0');
  bool runs = version <= server.version;
  if (server.mariadb && !mariadb_only && version >= kMysqlOnlyFirst && version <= kMysqlOnlyLast)
    runs = false;
  return VersionedMarker{p + length, runs};
}

// Just past the "*/" of a comment the server skips, read from `from`: while `nesting` allows,
// an inner "/*" needs its own "*/". Quotes mean nothing there. npos when the text ends first.
std::size_t skipped_comment_end(std::string_view text, std::size_t from, int nesting) {
  std::size_t i = from;
  while (i < text.size()) {
    const char c = text[i++];
    if (nesting > 0 && c == '/' && i < text.size() && text[i] == '*') {
      i = skipped_comment_end(text, i + 1, nesting - 1);
      if (i == std::string_view::npos) return i;
      continue;
    }
    if (c == '*' && i < text.size() && text[i] == '/') return i + 1;
  }
  return std::string_view::npos;
}

constexpr std::string_view kUnclosedComment =
    "o comando tem um comentário /* sem o */ que o fecha, e o servidor o recusa";

bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Gives the text's size when no line feed follows, so the result can always be used as a position.
std::size_t line_after(std::string_view text, std::size_t from) {
  const std::size_t feed = text.find('\n', from);
  return feed == std::string_view::npos ? text.size() : feed + 1;
}

}  // namespace

std::expected<std::string, std::string> mysql_statement_as_run(std::string_view statement,
                                                               const MysqlScriptServer& server) {
  std::string out;
  out.reserve(statement.size());
  // Inside the body of a versioned comment the server runs: the next "*/" ends it.
  bool in_body = false;
  SqlLexer lexer(statement, DbKind::Mysql, 0, false);
  // The new lexer still gets the whole statement and only a later start, so token offsets remain
  // offsets into `statement`.
  auto jump = [&](std::size_t to) { lexer = SqlLexer(statement, DbKind::Mysql, to, false); };
  SqlToken t;
  while (lexer.next(t)) {
    const std::string_view text = t.text(statement);
    if (t.kind == TokenKind::Comment && text.starts_with("/*")) {
      if (auto marker = versioned_marker(statement, t.start, server)) {
        // The space keeps the words on either side of the marker from joining into one token.
        out += ' ';
        if (marker->runs) {
          in_body = true;
          jump(marker->body);
          continue;
        }
        const std::size_t end = skipped_comment_end(statement, marker->body, 1);
        if (end == std::string_view::npos) return std::unexpected(std::string(kUnclosedComment));
        jump(end);
        continue;
      }
      if (text.size() < 4 || !text.ends_with("*/"))
        return std::unexpected(std::string(kUnclosedComment));
      // MySQL reads MariaDB's "/*M!" as a plain comment: it runs nothing.
      if (text.starts_with("/*M!")) out += ' ';
      else out += text;
      continue;
    }
    // The lexer knows nothing of the open body, so its end shows up as a "*" token with a "/"
    // right after it.
    if (in_body && text == "*" && t.end < statement.size() && statement[t.end] == '/') {
      in_body = false;
      out += ' ';
      jump(t.end + 1);
      continue;
    }
    out += text;
  }
  if (in_body) return std::unexpected(std::string(kUnclosedComment));
  return out;
}

// Each call starts a new lexer at pos_, because the statement before may have changed
// backslash_quotes_ and with it where literals end.
std::optional<PsqlPiece> PsqlScriptReader::next() {
  const std::size_t n = text_.size();
  if (copy_data_next_) {
    copy_data_next_ = false;
    const std::size_t start = pos_;
    // Data is read by lines and not by tokens, since quotes and semicolons in it mean nothing. The
    // span stops before the "\." line, so it is empty when that line comes first.
    for (std::size_t line = pos_; line < n;) {
      std::size_t end = text_.find('\n', line);
      if (end == std::string_view::npos) end = n;
      std::string_view row = text_.substr(line, end - line);
      // Lets a script with CRLF line ends close its data as well.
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
    // A lone ";" is an empty statement and yields no piece.
    if (text_[t.start] == ';') {
      pos_ = t.end;
      continue;
    }
    // Only a backslash that comes first after blanks and comments gets here; one further inside a
    // statement is left to the splitter.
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
    // The splitter saw only `rest`, so its offsets are moved by t.start to count from the start of
    // the script.
    const StatementSpan span{spans.front().start + t.start, spans.front().end + t.start};
    std::size_t after = span.end;
    while (after < n && is_space_byte(text_[after])) ++after;
    // Takes in the ";" even when blanks stand before it, so the next call does not meet it again.
    pos_ = after < n && text_[after] == ';' ? after + 1 : std::max<std::size_t>(after, span.end);
    // Guarantees progress: if the position did not move past this statement's start, the reader
    // ends instead of returning the same piece for ever.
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

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes from 0x80 up count as letters, so a name with accented UTF-8 characters stays one word
// even when a piece ends in the middle of a character.
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

constexpr std::size_t kWordLooked = 16;  // longer than "procedure"
// A tag that grows past this is read as ordinary code, which bounds tag_.
constexpr std::size_t kTagLimit = 1024;

}  // namespace

// Text over the limit clears kept_whole_, and end_statement then does not judge the statement from
// a cut copy.
void PsqlLineTracker::keep(char c) {
  if (kept_.size() < kPsqlKeptStatement) kept_ += c;
  else kept_whole_ = false;
}

void PsqlLineTracker::end_word() {
  in_word_ = false;
  // A word over the limit counts as empty, so its kept beginning cannot be taken for a keyword.
  const std::string_view w = word_long_ ? std::string_view() : std::string_view(word_);
  if (first_word_next_) {
    first_word_next_ = false;
    first_word_ = std::string(w);
    // No other first word can change how later lines are read, so the copy is dropped at once.
    if (w != "copy" && w != "set" && w != "reset") {
      keeping_ = false;
      kept_.clear();
    }
  }
  // psql's own guess at a CREATE FUNCTION or PROCEDURE's BEGIN ... END body, whose ";" ends
  // no statement.
  if (words_ < heads_.size()) {
    const bool head =
        w == "create" || w == "function" || w == "procedure" || w == "or" || w == "replace";
    // One letter per word is enough because only these five words leave one: "create or replace
    // function" gives c, o, r, f.
    heads_[words_] = head ? w[0] : '\0';
  }
  ++words_;
  const bool creates =
      heads_[0] == 'c' &&
      (heads_[1] == 'f' || heads_[1] == 'p' ||
       (heads_[1] == 'o' && heads_[2] == 'r' && (heads_[3] == 'f' || heads_[3] == 'p')));
  if (creates && parens_ == 0) {
    if (w == "begin") ++begins_;
    else if (w == "case" && begins_ >= 1) ++begins_;
    else if (w == "end" && begins_ > 0) --begins_;
  }
}

void PsqlLineTracker::end_statement() {
  if (keeping_ && kept_whole_) {
    // feed() keeps a byte before code_byte sees it, so the ";" that led here is already in the
    // copy.
    if (kept_.ends_with(';')) kept_.pop_back();
    if (first_word_ == "copy" && is_copy_from_stdin(kept_)) mode_ = Mode::CopyRest;
    else if (auto on = standard_strings_setting(kept_)) backslash_next_line_ = !*on;
  }
  first_word_.clear();
  has_code_ = false;
  words_ = 0;
  heads_ = {};
  parens_ = 0;
  begins_ = 0;
  kept_.clear();
  keeping_ = false;
  kept_whole_ = true;
}

// Takes one byte outside quotes, comments and data. What a byte means may depend on the next one,
// so an open tag, a pending "-" or "/" and an open word are settled first, in that order, before
// the byte itself is looked at.
void PsqlLineTracker::code_byte(char c) {
  if (in_tag_) {
    if (c == '$') {
      in_tag_ = false;
      mode_ = Mode::Dollar;
      tag_matched_ = 0;
      return;
    }
    if (tag_.size() < kTagLimit && (is_letter(c) || (!tag_.empty() && is_digit(c)))) {
      tag_ += c;
      return;
    }
    // No quote: psql reads the "$" alone and goes on with what followed it.
    in_tag_ = false;
    const std::string read = std::exchange(tag_, std::string());
    // The tag is empty by now and holds no "$", so this replay cannot open another tag.
    for (char t : read) code_byte(t);
  }
  if (pending_ != 0) {
    const char before = std::exchange(pending_, '\0');
    if (before == '-' && c == '-') {
      mode_ = Mode::LineComment;
      return;
    }
    if (before == '/' && c == '*') {
      mode_ = Mode::BlockComment;
      depth_ = 1;
      return;
    }
    has_code_ = true;  // an operator
  }
  bool after_e = false;
  bool after_bit = false;
  if (in_word_) {
    // A "$" inside a word belongs to it, so "a$b$" opens no dollar quote.
    if (is_letter(c) || is_digit(c) || c == '$') {
      if (word_.size() < kWordLooked) word_ += lower(c);
      else word_long_ = true;
      return;
    }
    after_e = !word_long_ && word_ == "e";
    after_bit = !word_long_ && (word_ == "b" || word_ == "x");
    end_word();
  }
  switch (c) {
    case '\'':
      mode_ = Mode::Quote;
      // E'...' always takes backslash escapes; B'...' and X'...' do not, even while
      // backslash_quotes_ is set.
      escapes_ = after_e || (backslash_quotes_ && !after_bit);
      has_code_ = true;
      return;
    case '"':
      mode_ = Mode::DoubleQuote;
      has_code_ = true;
      return;
    case '$':
      in_tag_ = true;
      tag_.clear();
      has_code_ = true;
      return;
    case '-':
    case '/': pending_ = c; return;
    case '\\': mode_ = Mode::Command; return;
    case '(': ++parens_; break;
    case ')':
      if (parens_ > 0) --parens_;
      break;
    case ';':
      // A ";" inside parentheses or a BEGIN block falls through and counts as plain code.
      if (parens_ == 0 && begins_ == 0) {
        end_statement();
        return;
      }
      break;
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '\f':
    // Blanks leave has_code_ alone, so the next letter can still start the statement's first word.
    case '\v': return;
    default: break;
  }
  if (is_letter(c)) {
    in_word_ = true;
    word_long_ = false;
    word_.assign(1, lower(c));
    if (!has_code_) {
      first_word_next_ = true;
      keeping_ = true;
      kept_.clear();
      kept_whole_ = true;
      // feed() tested keeping_ before this byte turned it on, so the first letter must be added
      // here.
      keep(c);
    }
  }
  has_code_ = true;
}

void PsqlLineTracker::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (keeping_) keep(c);
    switch (mode_) {
      case Mode::Code: code_byte(c); break;
      case Mode::LineComment:
      case Mode::Command:
        if (c == '\n') mode_ = Mode::Code;
        break;
      case Mode::BlockComment: {
        const char before = std::exchange(pending_, '\0');
        if (before == '/' && c == '*') {
          ++depth_;
        } else if (before == '*' && c == '/') {
          if (--depth_ == 0) mode_ = Mode::Code;
        } else if (c == '/' || c == '*') {
          pending_ = c;
        }
        break;
      }
      case Mode::Quote:
      case Mode::DoubleQuote: {
        const char quote = mode_ == Mode::Quote ? '\'' : '"';
        // Whether a quote closes shows only at the next byte, which may come in a later call; that
        // byte is then read as code.
        if (quote_closing_) {
          quote_closing_ = false;
          if (c == quote) break;  // a doubled quote: still inside
          mode_ = Mode::Code;
          code_byte(c);
          break;
        }
        if (escaped_) {
          escaped_ = false;
        } else if (mode_ == Mode::Quote && escapes_ && c == '\\') {
          escaped_ = true;
        } else if (c == quote) {
          quote_closing_ = true;
        }
        break;
      }
      case Mode::Dollar: {
        const std::size_t length = tag_.size() + 2;
        const char want =
            tag_matched_ == 0 || tag_matched_ == length - 1 ? '$' : tag_[tag_matched_ - 1];
        if (c == want) {
          if (++tag_matched_ == length) mode_ = Mode::Code;
        } else {
          // A tag holds no "$", so a mismatch can only restart at a fresh "$". With tag "fn", the
          // text "$f$fn$" falls back to 1 at the second "$" and closes at the last.
          tag_matched_ = c == '$' ? 1 : 0;
        }
        break;
      }
      case Mode::CopyRest:
        if (c == '\n') {
          mode_ = Mode::CopyData;
          copy_line_.clear();
          copy_line_open_ = true;
        }
        break;
      case Mode::CopyData:
        if (c == '\n') {
          if (copy_line_open_ && (copy_line_ == "\\." || copy_line_ == "\\.\r")) mode_ = Mode::Code;
          copy_line_.clear();
          copy_line_open_ = true;
        } else if (copy_line_open_) {
          // Three bytes are enough to tell "\." with or without a carriage return; a fourth rules
          // the line out, so long rows take no memory.
          if (copy_line_.size() < 3) copy_line_ += c;
          else copy_line_open_ = false;
        }
        break;
    }
    // psql takes standard_conforming_strings from the server as it starts each line.
    if (c == '\n' && backslash_next_line_) {
      backslash_quotes_ = *backslash_next_line_;
      backslash_next_line_.reset();
    }
  }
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
    // Only a FROM outside parentheses counts, so "COPY (SELECT a FROM t) TO STDOUT" is not
    // mistaken for one that reads data.
    if (word == "(") ++depth;
    else if (word == ")" && depth > 0) --depth;
    else if (depth == 0 && ascii_iequals(word, "FROM")) after_from = true;
  }
  return false;
}

// Joins the tokens after the first without blanks or comments, so "COPY public . clientes (id)"
// gives "public.clientes". It is empty for "COPY (SELECT ...", and a token that would pass the
// limit is left out whole.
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
  // Starts after the backslash, which is taken as given and not tested.
  std::size_t end = 1;
  while (end < line.size() && !is_space_byte(line[end])) ++end;
  if (end > kMax) {
    end = kMax;
    // Cut on a character boundary: back over UTF-8 continuation bytes.
    while (end > 1 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  }
  return line.substr(0, end);
}

// Looks at the first two significant tokens only. Nothing is returned for another statement, for a
// USE without a name, or for a name equal to `current` byte for byte.
std::optional<std::string> mysql_use_of_another_database(std::string_view statement,
                                                         std::string_view current) {
  SqlLexer lexer(statement, DbKind::Mysql, 0, false);
  SqlToken token;
  bool after_use = false;
  while (lexer.next(token)) {
    if (!is_significant(token.kind)) continue;
    const std::string_view text = token.text(statement);
    if (!after_use) {
      if (!ascii_iequals(text, "USE")) return std::nullopt;
      after_use = true;
      continue;
    }
    std::string name;
    if (text.size() >= 2 && (text.front() == '`' || text.front() == '"') &&
        text.back() == text.front()) {
      const char quote = text.front();
      const std::string_view inner = text.substr(1, text.size() - 2);
      for (std::size_t i = 0; i < inner.size(); ++i) {
        name += inner[i];
        // A doubled quote stands for one, so `a``b` is read as a`b.
        if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
      }
    } else {
      name = std::string(text);
    }
    if (name == current) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

}  // namespace tavoln::db
