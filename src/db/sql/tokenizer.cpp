// SQL tokenizer: one left-to-right pass, one rule per leading byte.
#include "db/sql/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tavoln::db {

namespace {

// Cuts SQL text into adjacent tokens. SqlLexer::next looks up the class of the byte at pos_, lets
// that class (or, for the rest, the byte itself) choose a rule that finds the token's end, then
// moves pos_ there, so the next call resumes where this one stopped. Quoted runs and block
// comments left open reach to the end of the text instead of failing. Words are checked against an
// index built at compile time, and the dialect decides which quotes, comments and escapes apply.
// tokenize_sql collects the whole text, significant_tokens only the first few tokens that matter.
enum : std::uint8_t { kOther = 0, kSpace = 1, kPunct = 2, kWord = 4, kDigit = 8 };

// A byte gets exactly one class, so next can switch on the value directly, while the separate bits
// let a scanning loop test for two classes with one mask. Bytes not set here stay kOther and are
// sorted out by the inner switch in next.
constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  t['\t'] = t['\n'] = t['\r'] = t[' '] = kSpace;
  t['('] = t[')'] = t[','] = t['.'] = t[';'] = kPunct;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kWord;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kWord;
  t['_'] = kWord;
  // Bytes from 0x80 up are word bytes, which keeps a multi-byte UTF-8 character inside one token:
  // "é" is C3 A9, and both bytes continue the word.
  for (int c = 0x80; c < 0x100; ++c) t[c] = kWord;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  return t;
}
constexpr auto kClass = make_classes();

// The cast matters where char is signed: byte 0xC3 would otherwise become a negative index.
inline std::uint8_t cls(char c) { return kClass[static_cast<unsigned char>(c)]; }

// Entries must be upper case, because a lookup folds only the word it is given. The array size has
// to match the list: a spare slot would be an empty string, which no bucket takes, and the
// static_assert on kIndex would then stop the build.
constexpr std::array<std::string_view, 147> kKeywords = {"ABORT",
                                                         "ACTION",
                                                         "ADD",
                                                         "AFTER",
                                                         "ALL",
                                                         "ALTER",
                                                         "ALWAYS",
                                                         "ANALYZE",
                                                         "AND",
                                                         "AS",
                                                         "ASC",
                                                         "ATTACH",
                                                         "AUTOINCREMENT",
                                                         "BEFORE",
                                                         "BEGIN",
                                                         "BETWEEN",
                                                         "BY",
                                                         "CASCADE",
                                                         "CASE",
                                                         "CAST",
                                                         "CHECK",
                                                         "COLLATE",
                                                         "COLUMN",
                                                         "COMMIT",
                                                         "CONFLICT",
                                                         "CONSTRAINT",
                                                         "CREATE",
                                                         "CROSS",
                                                         "CURRENT",
                                                         "CURRENT_DATE",
                                                         "CURRENT_TIME",
                                                         "CURRENT_TIMESTAMP",
                                                         "DATABASE",
                                                         "DEFAULT",
                                                         "DEFERRABLE",
                                                         "DEFERRED",
                                                         "DELETE",
                                                         "DESC",
                                                         "DETACH",
                                                         "DISTINCT",
                                                         "DO",
                                                         "DROP",
                                                         "EACH",
                                                         "ELSE",
                                                         "END",
                                                         "ESCAPE",
                                                         "EXCEPT",
                                                         "EXCLUSIVE",
                                                         "EXISTS",
                                                         "EXPLAIN",
                                                         "FAIL",
                                                         "FALSE",
                                                         "FILTER",
                                                         "FOLLOWING",
                                                         "FOR",
                                                         "FOREIGN",
                                                         "FROM",
                                                         "FULL",
                                                         "GENERATED",
                                                         "GLOB",
                                                         "GROUP",
                                                         "HAVING",
                                                         "IF",
                                                         "IGNORE",
                                                         "IMMEDIATE",
                                                         "IN",
                                                         "INDEX",
                                                         "INDEXED",
                                                         "INITIALLY",
                                                         "INNER",
                                                         "INSERT",
                                                         "INSTEAD",
                                                         "INTERSECT",
                                                         "INTO",
                                                         "IS",
                                                         "ISNULL",
                                                         "JOIN",
                                                         "KEY",
                                                         "LAST",
                                                         "LEFT",
                                                         "LIKE",
                                                         "LIMIT",
                                                         "MATCH",
                                                         "MATERIALIZED",
                                                         "NATURAL",
                                                         "NO",
                                                         "NOT",
                                                         "NOTHING",
                                                         "NOTNULL",
                                                         "NULL",
                                                         "NULLS",
                                                         "OF",
                                                         "OFFSET",
                                                         "ON",
                                                         "OR",
                                                         "ORDER",
                                                         "OUTER",
                                                         "OVER",
                                                         "PARTITION",
                                                         "PLAN",
                                                         "PRAGMA",
                                                         "PRECEDING",
                                                         "PRIMARY",
                                                         "QUERY",
                                                         "RAISE",
                                                         "RANGE",
                                                         "RECURSIVE",
                                                         "REFERENCES",
                                                         "REGEXP",
                                                         "REINDEX",
                                                         "RELEASE",
                                                         "RENAME",
                                                         "REPLACE",
                                                         "RESTRICT",
                                                         "RETURNING",
                                                         "RIGHT",
                                                         "ROLLBACK",
                                                         "ROW",
                                                         "ROWID",
                                                         "ROWS",
                                                         "SAVEPOINT",
                                                         "SELECT",
                                                         "SET",
                                                         "STRICT",
                                                         "TABLE",
                                                         "TEMP",
                                                         "TEMPORARY",
                                                         "THEN",
                                                         "TIES",
                                                         "TO",
                                                         "TRANSACTION",
                                                         "TRIGGER",
                                                         "TRUE",
                                                         "UNBOUNDED",
                                                         "UNION",
                                                         "UNIQUE",
                                                         "UPDATE",
                                                         "USING",
                                                         "VACUUM",
                                                         "VALUES",
                                                         "VIEW",
                                                         "VIRTUAL",
                                                         "WHEN",
                                                         "WHERE",
                                                         "WINDOW",
                                                         "WITH",
                                                         "WITHOUT"};

// These share the index with kKeywords, so is_sql_keyword answers true for them and a lexed DATE
// or VARCHAR is a Keyword token.
constexpr std::array<std::string_view, 14> kTypeWords = {
    "INT",    "BLOB",    "CHAR",    "DATE",    "REAL",    "TEXT",    "FLOAT",
    "DOUBLE", "BOOLEAN", "DECIMAL", "INTEGER", "NUMERIC", "VARCHAR", "DATETIME"};

// Offset of the next line feed at or after `from`, or the text length.
inline std::size_t line_end(std::string_view s, std::size_t from) {
  // Covers a comment marker that ends the text, and keeps the subtraction below from wrapping
  // round for an offset past the end.
  if (from >= s.size()) return s.size();
  const void* hit = std::memchr(s.data() + from, '\n', s.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : s.size();
}

// Scans a quoted run opened at p (quote byte q) and returns the offset past its close.
// Doubled quotes stand for one; with `backslash`, a backslash skips the next byte.
inline std::size_t quoted_end(std::string_view s, std::size_t from, char q, bool backslash) {
  const char* data = s.data();
  const std::size_t n = s.size();
  std::size_t i = from;
  while (i < n) {
    // With escapes on, the scan has to stop at a backslash as well as at the quote, so memchr for
    // a single byte cannot be used.
    if (backslash) {
      while (i < n && data[i] != q && data[i] != '\\') ++i;
    } else {
      const void* hit = std::memchr(data + i, q, n - i);
      i = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : n;
    }
    // No closing quote: the run takes the rest of the text.
    if (i >= n) return n;
    if (data[i] == '\\') {
      // Skipping both bytes keeps an escaped quote from closing the run. A backslash as the last
      // byte moves i to n + 1, which is why the function finishes with n and not i.
      i += 2;
      continue;
    }
    // In 'it''s' scanning starts at 1 and finds the quote at 3; the one at 4 makes it a pair, so
    // scanning resumes at 5, and the quote at 6 closes the run with 7 returned.
    if (i + 1 < n && data[i + 1] == q) {
      i += 2;
      continue;
    }
    return i + 1;
  }
  return n;
}

// Bytes allowed between the two "$" of a PostgreSQL dollar-quote tag. That the first one is not a
// digit is checked by the caller.
inline bool is_tag_byte(char c) { return (cls(c) & (kWord | kDigit)) != 0; }

constexpr std::size_t kMaxKeyword = 17;  // CURRENT_TIMESTAMP

// Keywords and type words bucketed by length and first letter, so a word is compared with
// the few entries that can match it.
struct KeywordIndex {
  // All words in one array, ordered by length and then by first letter, so that each bucket is a
  // contiguous slice.
  std::array<std::string_view, kKeywords.size() + kTypeWords.size()> words{};
  // Bucket (len, letter) runs from first[len][letter] up to, not including, first[len][letter +
  // 1]. The 27th column exists so that Z has an end too.
  std::array<std::array<std::uint8_t, 27>, kMaxKeyword + 1> first{};  // bucket starts

  // Fills the buckets in order, noting before each one how many words are already placed. No word
  // has length 1; at length 2, AS, BY and DO take slots 0 to 2 and IF, IN and IS slots 3 to 5, so
  // first[2][8] is 3 and first[2][9] is 6.
  constexpr KeywordIndex() {
    std::size_t n = 0;
    for (std::size_t len = 1; len <= kMaxKeyword; ++len) {
      for (int letter = 0; letter < 26; ++letter) {
        first[len][letter] = static_cast<std::uint8_t>(n);
        for (std::string_view w : kKeywords)
          if (w.size() == len && w[0] == 'A' + letter) words[n++] = w;
        for (std::string_view w : kTypeWords)
          if (w.size() == len && w[0] == 'A' + letter) words[n++] = w;
      }
      first[len][26] = static_cast<std::uint8_t>(n);
    }
  }
};
constexpr KeywordIndex kIndex;
// Proves that every entry found a bucket. A word longer than kMaxKeyword, an empty one or one not
// starting with A to Z would be left out and make the count fall short; a total above 255 would
// not fit the uint8_t starts and fails here as well.
static_assert(kIndex.first[kMaxKeyword][26] == kKeywords.size() + kTypeWords.size());

}  // namespace

// ASCII case is ignored. Length and first letter select a bucket and only its words are compared:
// "in" is checked against IF and then IN, and nothing else.
bool is_sql_keyword(std::string_view word) {
  // Words over 20 bytes are never keywords; none of the list is longer than 17.
  if (word.empty() || word.size() > kMaxKeyword) return false;
  const char c0 = ascii_to_upper(word[0]);
  // Words may also start with "_" or a byte from 0x80 up; those have no bucket, and the
  // subtraction below would index outside the row.
  if (c0 < 'A' || c0 > 'Z') return false;
  const auto& row = kIndex.first[word.size()];
  const int letter = c0 - 'A';
  for (std::size_t k = row[letter]; k < row[letter + 1]; ++k) {
    std::string_view kw = kIndex.words[k];
    // The bucket already guarantees an equal length and first letter, so comparison starts at the
    // second byte and kw[i] stays in range.
    std::size_t i = 1;
    while (i < word.size() && ascii_to_upper(word[i]) == kw[i]) ++i;
    if (i == word.size()) return true;
  }
  return false;
}

// Reads one token at pos_, or returns false at the end of the text and leaves `token` untouched.
// Tokens have no gaps between them: whitespace and comments come out as tokens too, and dropping
// them is up to the caller.
bool SqlLexer::next(SqlToken& token) {
  const std::string_view s = text_;
  const std::size_t n = s.size();
  std::size_t p = pos_;
  if (p >= n) return false;
  const char* d = s.data();
  const char c = d[p];
  const bool mysql = dialect_ == DbKind::Mysql;
  const bool postgres = dialect_ == DbKind::Postgres;
  // The result when no rule below claims the byte: a one-byte Operator. So "<=" arrives as two
  // tokens, and since end is always past p, every call makes progress.
  std::size_t end = p + 1;
  TokenKind kind = TokenKind::Operator;

  switch (cls(c)) {
    case kSpace:
      while (end < n && cls(d[end]) == kSpace) ++end;
      kind = TokenKind::Whitespace;
      break;
    case kPunct: kind = TokenKind::Punctuation; break;
    case kDigit:
      // Letters and dots are taken along so that 0x1F and 1.5e3 stay whole. A sign is not: 1e+3
      // gives the number 1e, the operator + and the number 3.
      while (end < n) {
        const char b = d[end];
        if (!((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
              b == '.'))
          break;
        ++end;
      }
      kind = TokenKind::Number;
      break;
    case kWord:
      // Must come before the word scan, which would take the E as a name and leave the quote to
      // the plain string rule. In E'a\'b' the backslash at 3 hides the quote at 4, so the string
      // ends after the quote at 6, whatever backslash_quotes_ says.
      if ((c == 'E' || c == 'e') && postgres && end < n && d[end] == '\'') {
        end = quoted_end(s, p + 2, '\'', true);
        kind = TokenKind::String;
        break;
      }
      // PostgreSQL names may hold "$" after their first letter (a$b$ is a name, not a quote).
      while (end < n && ((cls(d[end]) & (kWord | kDigit)) || (postgres && d[end] == '$'))) ++end;
      // Without classification the keyword lookup is skipped and every word is an Identifier; the
      // token's range is the same either way.
      if (!classify_) {
        kind = TokenKind::Identifier;
      } else if (is_sql_keyword(s.substr(p, end - p))) {
        kind = TokenKind::Keyword;
      } else if (end < n && d[end] == '(') {
        kind = TokenKind::Function;
      } else {
        kind = TokenKind::Identifier;
      }
      break;
    default:
      switch (c) {
        case '\'':
          // Backslash escapes hold for MySQL regardless of the option, for PostgreSQL only while
          // backslash_quotes_ is set, and never for SQLite. Choosing wrongly moves the end of the
          // string, and with it every token that follows.
          end = quoted_end(s, p + 1, '\'', mysql || (postgres && backslash_quotes_));
          kind = TokenKind::String;
          break;
        case '"':
          // In MySQL a double-quoted run is a string with escapes; in the other dialects it is a
          // name, where a backslash is an ordinary byte.
          end = quoted_end(s, p + 1, '"', mysql);
          kind = mysql ? TokenKind::String : TokenKind::QuotedIdentifier;
          break;
        case '`':
          end = quoted_end(s, p + 1, '`', false);
          kind = TokenKind::QuotedIdentifier;
          break;
        case '[': {
          // Brackets quote names in SQLite only; elsewhere "[" is an operator (ARRAY['a]']).
          if (dialect_ != DbKind::Sqlite) break;
          // The first "]" closes the name. Unlike the quote characters, a doubled one does not
          // stand for itself.
          const void* hit = std::memchr(d + p + 1, ']', n - p - 1);
          end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - d) + 1 : n;
          kind = TokenKind::QuotedIdentifier;
          break;
        }
        case '$': {
          // A digit after "$" means a parameter such as $1, which comes out as the operator "$"
          // followed by a number.
          if (!postgres || p + 1 >= n || cls(d[p + 1]) == kDigit) break;
          std::size_t q = p + 1;
          while (q < n && is_tag_byte(d[q])) ++q;
          // Without a second "$" right after the tag this is no dollar quote; only the "$" is
          // consumed, and the letters after it are lexed as a word by the next call.
          if (q >= n || d[q] != '$') break;
          // The delimiter includes both "$" and must recur byte for byte, case included. For "$fn$
          // a $$ b $fn$" it is "$fn$", so the inner "$$" is plain content and the string ends at
          // 16. An empty tag gives "$$".
          std::string_view delim = s.substr(p, q + 1 - p);
          std::size_t close = s.find(delim, q + 1);
          end = close == std::string_view::npos ? n : close + delim.size();
          kind = TokenKind::String;
          break;
        }
        case '-':
          if (p + 1 < n && d[p + 1] == '-') {
            // MySQL takes "--" as a comment only when whitespace or the end of the text follows,
            // so 5--3 keeps its two minus operators there, while the other dialects read a comment
            // from the first one.
            if (mysql && p + 2 < n) {
              char a = d[p + 2];
              if (a != '\t' && a != '\n' && a != '\f' && a != '\r' && a != ' ') break;
            }
            // The line feed stays outside the comment and begins the next token.
            end = line_end(s, p + 2);
            kind = TokenKind::Comment;
          }
          break;
        case '#':
          // Only MySQL has "#" comments; elsewhere the byte remains an operator.
          if (mysql) {
            end = line_end(s, p + 1);
            kind = TokenKind::Comment;
          }
          break;
        case '/':
          if (p + 1 < n && d[p + 1] == '*') {
            end = block_comment_end(s, p, postgres);
            kind = TokenKind::Comment;
          }
          break;
        default: break;
      }
  }
  token.start = p;
  token.end = end;
  token.kind = kind;
  // The only state that changes between calls.
  pos_ = end;
  return true;
}

std::size_t block_comment_end(std::string_view s, std::size_t open, bool nested) {
  const std::size_t n = s.size();
  if (!nested) {
    std::size_t close = open + 2 <= n ? s.find("*/", open + 2) : std::string_view::npos;
    return close == std::string_view::npos ? n : close + 2;
  }
  const char* d = s.data();
  std::size_t depth = 1;
  std::size_t i = open + 2;
  while (i + 1 < n) {
    if (d[i] == '*' && d[i + 1] == '/') {
      i += 2;
      if (--depth == 0) return i;
    } else if (d[i] == '/' && d[i + 1] == '*') {
      i += 2;
      ++depth;
    } else {
      ++i;
    }
  }
  return n;
}

// The tokens hold offsets and not text, so the caller needs the same `text` to read them. Taken in
// order they cover it completely, whitespace and comments included.
std::vector<SqlToken> tokenize_sql(std::string_view text, DbKind dialect, bool backslash_quotes) {
  std::vector<SqlToken> out;
  // Dense SQL (INSERT data) averages about three bytes a token.
  out.reserve(text.size() / 3 + 16);
  SqlLexer lexer(text, dialect, 0, true, backslash_quotes);
  SqlToken t;
  while (lexer.next(t)) out.push_back(t);
  return out;
}

// Returns up to max_count tokens, upper-cased for comparing with fixed words. Folding applies to
// every kind, so the string 'abc' comes back as 'ABC'; use the result to recognise a statement,
// not to read values from it.
std::vector<std::string> significant_tokens(std::string_view text, std::size_t max_count,
                                            DbKind dialect) {
  std::vector<std::string> out;
  if (max_count == 0) return out;
  SqlLexer lexer(text, dialect, 0, false);
  SqlToken t;
  // The count is tested before lexing, so a long script is read no further than needed: "create
  // table t" with max_count 2 gives CREATE and TABLE, and t is never scanned.
  while (out.size() < max_count && lexer.next(t)) {
    if (is_significant(t.kind)) out.push_back(ascii_upper(t.text(text)));
  }
  return out;
}

}  // namespace tavoln::db
