// Statement splitter: default mode walks tokens, custom-delimiter mode walks bytes.
#include "db/sql/splitter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TAVOLN_SQL_SSE2 1
#endif

#include "db/base/ascii.h"
#include "db/sql/tokenizer.h"

namespace tavoln::db {

namespace {

enum class Word : std::uint8_t {
  None,
  If,
  For,
  Loop,
  While,
  Repeat,
  Case,
  Not,
  Begin,
  End,
  Create,
  Alter,
  Routine,    // an object that holds a BEGIN ... END body
  OtherKind,  // any other object kind after CREATE/ALTER
};

struct WordEntry {
  std::string_view word;
  Word code;
  bool name_next;  // a name, not a keyword, stands after it (SET begin = 1, TRIGGER begin)
};

// Sorted by word for binary search.
constexpr std::array<WordEntry, 50> kWords = {{
    {"ADD", Word::None, true},
    {"ALTER", Word::Alter, false},
    {"AND", Word::None, true},
    {"AS", Word::None, true},
    {"BEGIN", Word::Begin, false},
    {"BY", Word::None, true},
    {"CALL", Word::None, true},
    {"CASE", Word::Case, false},
    {"CHANGE", Word::None, true},
    {"COLUMN", Word::None, true},
    {"CREATE", Word::Create, false},
    {"DATABASE", Word::OtherKind, true},
    {"DISTINCT", Word::None, true},
    {"DOMAIN", Word::OtherKind, true},
    {"END", Word::End, false},
    {"EVENT", Word::Routine, true},
    {"EXTENSION", Word::OtherKind, true},
    {"FOR", Word::For, false},
    {"FROM", Word::None, true},
    {"FUNCTION", Word::Routine, true},
    {"IF", Word::If, false},
    {"INDEX", Word::OtherKind, true},
    {"INTO", Word::None, true},
    {"JOIN", Word::None, true},
    {"KEY", Word::None, true},
    {"LOOP", Word::Loop, false},
    {"MODIFY", Word::None, true},
    {"NOT", Word::Not, false},
    {"OF", Word::None, true},
    {"ON", Word::None, true},
    {"OR", Word::None, true},
    {"PROCEDURE", Word::Routine, true},
    {"RENAME", Word::None, true},
    {"REPEAT", Word::Repeat, false},
    {"RETURNING", Word::None, true},
    {"ROLE", Word::OtherKind, true},
    {"SCHEMA", Word::OtherKind, true},
    {"SELECT", Word::None, true},
    {"SEQUENCE", Word::OtherKind, true},
    {"SET", Word::None, true},
    {"TABLE", Word::OtherKind, true},
    {"TO", Word::None, true},
    {"TRIGGER", Word::Routine, true},
    {"TYPE", Word::OtherKind, true},
    {"UPDATE", Word::None, true},
    {"USER", Word::OtherKind, true},
    {"USING", Word::None, true},
    {"VIEW", Word::OtherKind, true},
    {"WHERE", Word::None, true},
    {"WHILE", Word::While, false},
}};
static_assert(std::is_sorted(kWords.begin(), kWords.end(),
                             [](const WordEntry& a, const WordEntry& b) {
                               return a.word < b.word;
                             }));

constexpr WordEntry kNoWord{"", Word::None, false};

const WordEntry& classify_word(std::string_view tok) {
  if (tok.size() < 2 || tok.size() > 9) return kNoWord;
  char c0 = tok[0];
  if (!((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z'))) return kNoWord;
  char buf[9];
  for (std::size_t i = 0; i < tok.size(); ++i) buf[i] = ascii_to_upper(tok[i]);
  std::string_view up(buf, tok.size());
  auto it = std::lower_bound(kWords.begin(), kWords.end(), up,
                             [](const WordEntry& e, std::string_view w) { return e.word < w; });
  if (it != kWords.end() && it->word == up) return *it;
  return kNoWord;
}

inline bool is_line_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
inline bool is_scan_space(char c) { return is_line_space(c) || c == '\f'; }

inline std::size_t find_line_feed(std::string_view s, std::size_t from) {
  if (from >= s.size()) return s.size();
  const void* hit = std::memchr(s.data() + from, '\n', s.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : s.size();
}

// The bytes the terminator scan must look at in each dialect: quotes, comment starts and
// the terminators, plus "[" names in SQLite, "$" quotes in PostgreSQL, "#" comments and "\G"
// in MySQL. Eight bytes at most (padded by repeating the last). PostgreSQL's parentheses
// are counted while skipping, not stopped at: INSERT rows hold many.
struct StopSet {
  std::array<char, 8> bytes{};
  std::array<std::uint8_t, 256> table{};
};

constexpr StopSet make_stops(std::string_view extra) {
  StopSet s;
  std::size_t k = 0;
  for (std::string_view part : {std::string_view(";'\"`-/"), extra})
    for (char c : part) {
      s.bytes[k++] = c;
      s.table[static_cast<unsigned char>(c)] = 1;
    }
  for (; k < s.bytes.size(); ++k) s.bytes[k] = s.bytes[k - 1];
  return s;
}
// Indexed by DbKind.
constexpr std::array<StopSet, 3> kStops = {make_stops("["), make_stops("$"), make_stops("#\\")};

inline bool is_word_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// A byte that continues a PostgreSQL name (after its first letter).
inline bool is_pg_name_byte(char c) { return is_word_or_digit(c) || c == '$'; }
inline bool is_number_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
}

// True when the PostgreSQL tokenizer, started at the token boundary `mark`, starts a token
// at `at`. Only bytes the terminator scan passes over (names, numbers, operators, white
// space) lie in [mark, at).
bool pg_token_starts_at(const char* d, std::size_t mark, std::size_t at) {
  std::size_t i = mark;
  while (i < at) {
    const char c = d[i];
    bool (*cont)(char) = nullptr;
    if (c >= '0' && c <= '9') cont = is_number_byte;
    else if (is_word_or_digit(c)) cont = is_pg_name_byte;
    ++i;
    if (!cont) continue;
    while (i < at && cont(d[i])) ++i;
    if (i == at) return !cont(d[at]);
  }
  return true;
}

// Applies the parentheses of one run of plain bytes (bit k of `open`/`close`: byte k is "("
// or ")") to `depth`, a ")" too many being ignored.
inline void count_parens(std::uint64_t& depth, unsigned open, unsigned close) {
  const auto closes = static_cast<std::uint64_t>(std::popcount(close));
  if (closes <= depth) {
    depth = depth + static_cast<std::uint64_t>(std::popcount(open)) - closes;
    return;
  }
  for (unsigned both = open | close; both; both &= both - 1) {
    const unsigned bit = both & (0u - both);
    if (open & bit) ++depth;
    else if (depth > 0) --depth;
  }
}

#ifdef TAVOLN_SQL_SSE2
struct StopVectors {
  __m128i v[8];
  __m128i open = _mm_set1_epi8('('), close = _mm_set1_epi8(')');
  explicit StopVectors(const StopSet& s) {
    for (std::size_t k = 0; k < 8; ++k) v[k] = _mm_set1_epi8(s.bytes[k]);
  }
};

inline __m128i any_of(__m128i x, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(x, b));
}
#else
struct StopVectors {
  explicit StopVectors(const StopSet&) {}
};
#endif

// Offset of the first byte at or after i that the terminator scan must look at (n if none).
// With kParens, the parentheses passed over are counted into `parens`.
template <bool kParens>
inline std::size_t skip_plain(const char* d, std::size_t i, std::size_t n, const StopSet& stops,
                              [[maybe_unused]] const StopVectors& sv, std::uint64_t& parens) {
#ifdef TAVOLN_SQL_SSE2
  const __m128i* v = sv.v;
  while (i + 16 <= n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i m = _mm_or_si128(_mm_or_si128(any_of(x, v[0], v[1]), any_of(x, v[2], v[3])),
                                   _mm_or_si128(any_of(x, v[4], v[5]), any_of(x, v[6], v[7])));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(m));
    if constexpr (kParens) {
      const unsigned before = mask ? (mask & (0u - mask)) - 1 : 0xFFFFu;  // bytes before the stop
      const unsigned open =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, sv.open))) & before;
      const unsigned close =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, sv.close))) & before;
      if (open | close) count_parens(parens, open, close);
    }
    if (mask) return i + static_cast<std::size_t>(std::countr_zero(mask));
    i += 16;
  }
#endif
  while (i < n && stops.table[static_cast<unsigned char>(d[i])] == 0) {
    if constexpr (kParens) {
      if (d[i] == '(') ++parens;
      else if (d[i] == ')' && parens > 0) --parens;
    }
    ++i;
  }
  return i;
}

// Offset of the first q or backslash at or after i (n if none).
inline std::size_t find_quote_or_backslash(const char* d, std::size_t i, std::size_t n, char q) {
#ifdef TAVOLN_SQL_SSE2
  const __m128i a = _mm_set1_epi8(q), b = _mm_set1_epi8('\\');
  while (i + 16 <= n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(any_of(x, a, b)));
    if (mask) return i + static_cast<std::size_t>(std::countr_zero(mask));
    i += 16;
  }
#endif
  while (i < n && d[i] != q && d[i] != '\\') ++i;
  return i;
}

// Offset past a quoted run whose opening quote is at from - 1 (as the tokenizer scans it).
inline std::size_t skip_quoted(std::string_view s, std::size_t from, char q, bool backslash) {
  const char* d = s.data();
  const std::size_t n = s.size();
  std::size_t i = from;
  while (i < n) {
    if (backslash) {
      i = find_quote_or_backslash(d, i, n, q);
    } else {
      const void* hit = std::memchr(d + i, q, n - i);
      i = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - d) : n;
    }
    if (i >= n) return n;
    if (d[i] == '\\') {
      i += 2;
      continue;
    }
    if (i + 1 < n && d[i + 1] == q) {
      i += 2;
      continue;
    }
    return i + 1;
  }
  return n;
}

inline bool is_g(char c) { return c == 'G' || c == 'g'; }

// Offset of the next terminator token at or after `from` (text length when none), stepping
// over strings, quoted names and comments exactly as the tokenizer would: a ";" outside
// parentheses in PostgreSQL (`parens` are open at `from`), a ";" anywhere elsewhere, or a
// MySQL "\G" (two bytes). `from` must be a token boundary.
std::size_t find_terminator(std::string_view s, std::size_t from, DbKind dialect,
                            std::uint64_t parens, bool backslash_quotes) {
  const bool mysql = dialect == DbKind::Mysql;
  const bool postgres = dialect == DbKind::Postgres;
  const StopSet& stops = kStops[static_cast<std::size_t>(dialect)];
  const StopVectors sv(stops);
  const char* d = s.data();
  const std::size_t n = s.size();
  std::size_t i = from;
  // A token boundary at or before i with only passed-over bytes between (PostgreSQL needs it
  // to tell a "$" or an E that starts a token from one inside a name).
  std::size_t mark = from;
  while (true) {
    i = postgres ? skip_plain<true>(d, i, n, stops, sv, parens)
                 : skip_plain<false>(d, i, n, stops, sv, parens);
    if (i >= n) return n;
    const char c = d[i];
    switch (c) {
      case ';':
        if (parens == 0) return i;
        mark = ++i;
        break;
      case '\'': {
        bool escapes = mysql || backslash_quotes;
        if (postgres && !escapes && i > mark && (d[i - 1] == 'E' || d[i - 1] == 'e'))
          escapes = pg_token_starts_at(d, mark, i - 1);  // E'...' when the E starts a word
        i = mark = skip_quoted(s, i + 1, '\'', escapes);
        break;
      }
      case '"': i = mark = skip_quoted(s, i + 1, '"', mysql); break;
      case '`': i = mark = skip_quoted(s, i + 1, '`', false); break;
      case '[': {
        const void* hit = std::memchr(d + i + 1, ']', n - i - 1);
        i = mark = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - d) + 1 : n;
        break;
      }
      case '$': {
        if (i > mark && is_pg_name_byte(d[i - 1]) && !pg_token_starts_at(d, mark, i)) {
          ++i;  // inside a name such as a$b$: pass the rest of it
          while (i < n && is_pg_name_byte(d[i])) ++i;
          mark = i;
          break;
        }
        std::size_t q = i + 1;
        if (q >= n || (d[q] >= '0' && d[q] <= '9')) {
          mark = ++i;
          break;
        }
        while (q < n && is_word_or_digit(d[q])) ++q;
        if (q >= n || d[q] != '$') {
          mark = ++i;
          break;
        }
        std::string_view delim = s.substr(i, q + 1 - i);
        std::size_t close = s.find(delim, q + 1);
        i = mark = close == std::string_view::npos ? n : close + delim.size();
        break;
      }
      case '-':
        if (i + 1 < n && d[i + 1] == '-') {
          if (mysql && i + 2 < n) {
            char a = d[i + 2];
            if (a != '\t' && a != '\n' && a != '\f' && a != '\r' && a != ' ') {
              mark = ++i;  // "-" alone; the next "-" may start a comment ("---- x")
              break;
            }
          }
          i = mark = find_line_feed(s, i + 2);
        } else {
          mark = ++i;
        }
        break;
      case '#': i = mark = find_line_feed(s, i + 1); break;
      case '\\':
        if (i + 1 < n && is_g(d[i + 1])) return i;
        mark = ++i;
        break;
      case '/':
        if (i + 1 < n && d[i + 1] == '*') {
          i = mark = block_comment_end(s, i, postgres);
        } else {
          mark = ++i;
        }
        break;
      default: mark = ++i;
    }
  }
}

// True when a ";" fed now would end the statement (the block depth would be 0 after it).
bool closes_like_semicolon(const BlockTracker& tracker) {
  if (tracker.depth == 0) return true;
  if (!tracker.pending_end) return false;
  BlockTracker probe = tracker;
  probe.feed(";");
  return probe.depth == 0;
}

// "/*!" and MariaDB's "/*M!" at `i`: comments the server reads as code.
inline bool is_exec_comment(std::string_view text, std::size_t i) {
  return text.substr(i, 3) == "/*!" || text.substr(i, 4) == "/*M!";
}

inline bool is_dash_blank(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The whole split, handing each span to `emit` with whether its first code was read with
// backslash escapes in '...'; emit returns false to stop.
template <class Emit>
void split_core(std::string_view text, DbKind dialect, Emit&& emit, bool backslash_start = false) {
  const std::size_t n = text.size();
  const bool mysql = dialect == DbKind::Mysql;
  const bool postgres = dialect == DbKind::Postgres;
  std::size_t offset = 0;
  std::optional<std::string> custom;  // current custom delimiter, if any
  // psql reads standard_conforming_strings from the server as it starts each input line, so
  // a SET of it changes how '...' reads from the line after the statement on.
  bool backslash = backslash_start;
  bool pending = false;  // `backslash` becomes pending_value from offset pending_at on
  bool pending_value = false;
  std::size_t pending_at = 0;

  auto switch_to = [&](const DelimiterChoice& choice, std::size_t line_end) {
    custom = choice.custom;
    offset = line_end;
  };

  while (offset < n) {
    if (!custom) {
      // Default mode: tokens, terminator ";" at block depth 0.
      SqlLexer lexer(text, dialect, offset, false, backslash);
      BlockTracker tracker;
      bool code = false;
      bool code_backslash = backslash;
      std::size_t start = offset;
      bool switched = false;
      SqlToken t;
      while (lexer.next(t)) {
        if (pending && t.start >= pending_at) {
          backslash = pending_value;
          pending = false;
          lexer = SqlLexer(text, dialect, t.start, false, backslash);
          continue;
        }
        if (t.kind == TokenKind::Whitespace) continue;
        if (t.kind == TokenKind::Comment) {
          if (!mysql || !is_exec_comment(text, t.start)) continue;
        }
        std::string_view tok = t.text(text);
        if (!code) {
          if (tok[0] == 'd' || tok[0] == 'D') {
            if (auto line = delimiter_line_at(text, t.start)) {
              switch_to(line->first, line->second);
              switched = true;
              break;
            }
          }
          if (mysql && tok[0] == '-' && t.end < n && text[t.end] == '-') {
            // Before a statement's code the mariadb client drops a "--" line whatever
            // follows the dashes; the server would read "---- x" as code.
            start = find_line_feed(text, t.end);
            lexer = SqlLexer(text, dialect, start, false, backslash);
            continue;
          }
        }
        std::size_t term = std::string_view::npos;
        if (mysql && tok[0] == '\\' && t.end < n && is_g(text[t.end]) &&
            closes_like_semicolon(tracker)) {
          term = t.start;  // \G sends the statement like the delimiter
        } else {
          tracker.feed(tok);
          if (t.kind == TokenKind::Punctuation && tok[0] == ';' && tracker.depth == 0 &&
              (!postgres || tracker.paren_depth() == 0)) {
            term = t.start;
          } else {
            if (!code) code_backslash = backslash;
            code = true;
            // Most statements can never open a block: jump straight to their terminator.
            if (!pending && !tracker.can_open_block())
              term = find_terminator(text, t.end, dialect, postgres ? tracker.paren_depth() : 0,
                                     backslash);
          }
        }
        if (term != std::string_view::npos) {
          if (code) {
            const StatementSpan span = trim_range(text, start, std::min(term, n));
            if (postgres && (tracker.first_word == "SET" || tracker.first_word == "RESET")) {
              if (auto on = standard_strings_setting(span.text(text))) {
                pending = true;
                pending_value = !*on;
                pending_at = find_line_feed(text, term) + 1;
              }
            }
            if (!emit(span, code_backslash)) return;
          }
          if (term >= n) return;
          tracker = BlockTracker{};
          code = false;
          start = term + (text[term] == ';' ? 1 : 2);
          lexer = SqlLexer(text, dialect, start, false, backslash);
        }
      }
      if (switched) continue;
      if (code) emit(trim_range(text, start, n), code_backslash);
      return;
    }

    // Custom-delimiter mode: bytes, the same in every dialect but for MySQL's "--" and \G.
    const std::string& delim = *custom;
    std::size_t start = offset;
    bool code = false;
    std::size_t i = offset;
    bool switched = false;
    while (i < n) {
      const char c = text[i];
      if (!code && !is_scan_space(c) && c != '\v') {
        if (auto line = delimiter_line_at(text, i)) {
          switch_to(line->first, line->second);
          switched = true;
          break;
        }
      }
      if (c == delim[0] && text.compare(i, delim.size(), delim) == 0) {
        if (code && !emit(trim_range(text, start, i), false)) return;
        i += delim.size();
        start = i;
        code = false;
        continue;
      }
      if (is_line_space(c)) {
        ++i;
        continue;
      }
      if (mysql && c == '\\' && i + 1 < n && is_g(text[i + 1])) {
        if (code && !emit(trim_range(text, start, i), false)) return;
        i += 2;
        start = i;
        code = false;
        continue;
      }
      if (c == '\'' || c == '"' || c == '`') {
        std::size_t j = i + 1;
        bool closed = false;
        while (j < n) {
          if (text[j] == '\\' && c != '`') {
            j += 2;
            continue;
          }
          if (text[j] == c) {
            if (j + 1 < n && text[j + 1] == c) {
              j += 2;
              continue;
            }
            closed = true;
            break;
          }
          ++j;
        }
        if (!closed) {
          emit(trim_range(text, start, n), false);
          return;
        }
        code = true;
        i = j + 1;
        continue;
      }
      const bool dashes = c == '-' && i + 1 < n && text[i + 1] == '-';
      if (c == '#' || dashes) {
        // MySQL: in a statement "--" opens a comment only before a blank ("5--1" is
        // arithmetic); before its code the client drops the line whatever follows.
        const bool loose = dashes && mysql && i + 2 < n && !is_dash_blank(text[i + 2]);
        if (loose && code) {
          ++i;
          continue;
        }
        std::size_t e = find_line_feed(text, i + 1);
        if (loose) start = e;
        if (e >= n) {
          if (code) emit(trim_range(text, start, n), false);
          return;
        }
        i = e;
        continue;
      }
      if (c == '/' && i + 1 < n && text[i + 1] == '*') {
        bool exec = is_exec_comment(text, i);
        std::size_t close = text.find("*/", i + 2);
        if (exec) code = true;
        if (close == std::string_view::npos) {
          if (code) emit(trim_range(text, start, n), false);
          return;
        }
        i = close + 2;
        continue;
      }
      code = true;
      ++i;
    }
    if (switched) continue;
    if (code) emit(trim_range(text, start, n), false);
    return;
  }
}

}  // namespace

void BlockTracker::feed(std::string_view tok) {
  const WordEntry& entry = classify_word(tok);
  const Word w = entry.code;
  const bool name_pos = name_next_;
  const bool dot_before = after_dot_;
  const bool single =
      tok.size() == 1 && !((tok[0] >= 'a' && tok[0] <= 'z') || (tok[0] >= 'A' && tok[0] <= 'Z') ||
                           (tok[0] >= '0' && tok[0] <= '9') || tok[0] == '_' ||
                           static_cast<unsigned char>(tok[0]) >= 0x80);
  [&] {
    if (pending_end) {
      pending_end = false;
      if (w == Word::If || w == Word::For || w == Word::Loop || w == Word::While ||
          w == Word::Repeat)
        return;
      if (depth > 0) --depth;
      if (w == Word::Case) return;
    }
    if (began_with_begin) {
      began_with_begin = false;
      if (w == Word::Not) ++depth;
    }
    if (!first_word) {
      first_word = ascii_upper(tok);
      began_with_begin = w == Word::Begin;
      ddl_ = w == Word::Create || w == Word::Alter;
      explain_ = *first_word == "EXPLAIN";
      return;
    }
    if (explain_) {
      // EXPLAIN [QUERY PLAN] CREATE TRIGGER ... holds the trigger's body, as SQLite parses it.
      if (w == Word::Create || w == Word::Alter) {
        explain_ = false;
        ddl_ = true;
        return;
      }
      if (ascii_iequals(tok, "QUERY") || ascii_iequals(tok, "PLAN")) return;
      explain_ = false;
    }
    // A CREATE/ALTER opens a body only when it defines a trigger, routine or event; a
    // word such as "begin" used as a column of a table is not a block opener.
    if (ddl_ && routine_ == Routine::Unknown && parens_ == 0 && depth == 0) {
      if (w == Word::Routine) routine_ = Routine::Yes;
      else if (w == Word::OtherKind) routine_ = Routine::No;
      else if (++kind_tokens_ > 16) routine_ = Routine::No;
    }
    if (w == Word::End) {
      if (depth > 0 && !name_pos) pending_end = true;
    } else if (w == Word::Case) {
      if (depth > 0 && !dot_before) ++depth;
    } else if (w == Word::Begin) {
      if (!name_pos && parens_ == 0 && (depth > 0 || routine_ == Routine::Yes)) ++depth;
    }
  }();
  if (single) {
    if (tok[0] == '(') ++parens_;
    else if (tok[0] == ')' && parens_ > 0) --parens_;
  }
  name_next_ = (single && tok[0] != ';' && tok[0] != ')' && tok[0] != ':') || entry.name_next;
  after_dot_ = single && tok[0] == '.';
}

std::size_t unicode_space_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  std::size_t left = s.size() - i;
  if (c == 0xC2 && left >= 2) return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
  if (left < 3) return 0;
  if (c == 0xE1) return (b(1) == 0x9A && b(2) == 0x80) ? 3 : 0;
  if (c == 0xE2) {
    if (b(1) == 0x80)
      return (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF) && b(2) >= 0x80 ? 3 : 0;
    if (b(1) == 0x81) return b(2) == 0x9F ? 3 : 0;
    return 0;
  }
  if (c == 0xE3) return (b(1) == 0x80 && b(2) == 0x80) ? 3 : 0;
  return 0;
}

std::size_t unicode_space_before(std::string_view s, std::size_t i) {
  for (std::size_t len = 1; len <= 3 && len <= i; ++len)
    if (unicode_space_at(s, i - len) == len) return len;
  return 0;
}

StatementSpan trim_range(std::string_view text, std::size_t start, std::size_t end) {
  end = std::min(end, text.size());
  while (start < end) {
    std::size_t k = unicode_space_at(text, start);
    if (k == 0 || start + k > end) break;
    start += k;
  }
  while (end > start) {
    std::size_t k = unicode_space_before(text, end);
    if (k == 0 || end - k < start) break;
    end -= k;
  }
  return {start, end};
}

std::optional<std::pair<DelimiterChoice, std::size_t>> delimiter_line_at(std::string_view text,
                                                                         std::size_t offset) {
  constexpr std::string_view kWord = "DELIMITER";
  if (offset + kWord.size() + 1 > text.size()) return std::nullopt;
  if (!ascii_iequals(text.substr(offset, kWord.size()), kWord)) return std::nullopt;
  char after = text[offset + kWord.size()];
  if (after != ' ' && after != '\t') return std::nullopt;
  std::size_t line_end = find_line_feed(text, offset);
  std::size_t i = offset + kWord.size();
  while (i < line_end) {
    std::size_t k = unicode_space_at(text, i);
    if (k == 0) break;
    i += k;
  }
  if (i >= line_end) return std::nullopt;
  std::size_t j = i;
  while (j < line_end && unicode_space_at(text, j) == 0) ++j;
  std::string_view piece = text.substr(i, j - i);
  DelimiterChoice choice;
  if (piece != ";") choice.custom = std::string(piece);
  return std::make_pair(std::move(choice), line_end);
}

std::vector<StatementSpan> split_statements(std::string_view text, DbKind dialect) {
  std::vector<StatementSpan> out;
  split_core(text, dialect, [&](StatementSpan s, bool) {
    if (s.end > s.start) out.push_back(s);
    return true;
  });
  return out;
}

std::vector<StatementSpan> split_statements_until(std::string_view text, DbKind dialect,
                                                  std::size_t offset,
                                                  std::vector<bool>* backslash_quotes,
                                                  bool backslash_start) {
  std::vector<StatementSpan> out;
  if (backslash_quotes) backslash_quotes->clear();
  split_core(
      text, dialect,
      [&](StatementSpan s, bool backslash) {
        if (s.end == s.start) return true;  // only whitespace once trimmed: not a statement
        out.push_back(s);
        if (backslash_quotes) backslash_quotes->push_back(backslash);
        return s.end < offset;
      },
      backslash_start);
  return out;
}

namespace {

// PostgreSQL's reading of a boolean setting: on/off, true/false, yes/no (any prefix but "o"),
// 1/0, any case.
std::optional<bool> pg_bool(std::string_view v) {
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
  if (v.empty()) return std::nullopt;
  auto prefix_of = [&](std::string_view word, std::size_t min) {
    return v.size() >= min && v.size() <= word.size() && ascii_iequals(v, word.substr(0, v.size()));
  };
  if (v == "1" || prefix_of("TRUE", 1) || prefix_of("YES", 1) || prefix_of("ON", 2)) return true;
  if (v == "0" || prefix_of("FALSE", 1) || prefix_of("NO", 1) || prefix_of("OFF", 2)) return false;
  return std::nullopt;
}

}  // namespace

std::optional<bool> standard_strings_setting(std::string_view statement) {
  const std::vector<std::string> w = significant_tokens(statement, 6, DbKind::Postgres);
  constexpr std::string_view kName = "STANDARD_CONFORMING_STRINGS";
  if (w.size() == 2 && w[0] == "RESET" && (w[1] == kName || w[1] == "ALL")) return true;
  if (w.empty() || w[0] != "SET") return std::nullopt;
  // SET LOCAL lasts to the end of the transaction only; it is left alone.
  const std::size_t k = w.size() > 1 && w[1] == "SESSION" ? 2 : 1;
  if (w.size() != k + 3 || w[k] != kName || (w[k + 1] != "=" && w[k + 1] != "TO"))
    return std::nullopt;
  if (w[k + 2] == "DEFAULT") return true;
  return pg_bool(w[k + 2]);
}

}  // namespace tavoln::db
