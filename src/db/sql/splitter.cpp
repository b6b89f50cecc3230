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

#include "db/sql/tokenizer.h"

namespace tavoln::db {

namespace {

enum class Word : std::uint8_t {
  None, If, For, Loop, While, Repeat, Case, Not, Begin, End, Create, Alter,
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
    {"ADD", Word::None, true},          {"ALTER", Word::Alter, false},
    {"AND", Word::None, true},          {"AS", Word::None, true},
    {"BEGIN", Word::Begin, false},      {"BY", Word::None, true},
    {"CALL", Word::None, true},         {"CASE", Word::Case, false},
    {"CHANGE", Word::None, true},       {"COLUMN", Word::None, true},
    {"CREATE", Word::Create, false},    {"DATABASE", Word::OtherKind, true},
    {"DISTINCT", Word::None, true},     {"DOMAIN", Word::OtherKind, true},
    {"END", Word::End, false},          {"EVENT", Word::Routine, true},
    {"EXTENSION", Word::OtherKind, true}, {"FOR", Word::For, false},
    {"FROM", Word::None, true},         {"FUNCTION", Word::Routine, true},
    {"IF", Word::If, false},            {"INDEX", Word::OtherKind, true},
    {"INTO", Word::None, true},         {"JOIN", Word::None, true},
    {"KEY", Word::None, true},          {"LOOP", Word::Loop, false},
    {"MODIFY", Word::None, true},       {"NOT", Word::Not, false},
    {"OF", Word::None, true},           {"ON", Word::None, true},
    {"OR", Word::None, true},           {"PROCEDURE", Word::Routine, true},
    {"RENAME", Word::None, true},       {"REPEAT", Word::Repeat, false},
    {"RETURNING", Word::None, true},    {"ROLE", Word::OtherKind, true},
    {"SCHEMA", Word::OtherKind, true},  {"SELECT", Word::None, true},
    {"SEQUENCE", Word::OtherKind, true}, {"SET", Word::None, true},
    {"TABLE", Word::OtherKind, true},   {"TO", Word::None, true},
    {"TRIGGER", Word::Routine, true},   {"TYPE", Word::OtherKind, true},
    {"UPDATE", Word::None, true},       {"USER", Word::OtherKind, true},
    {"USING", Word::None, true},        {"VIEW", Word::OtherKind, true},
    {"WHERE", Word::None, true},        {"WHILE", Word::While, false},
}};
static_assert(std::is_sorted(kWords.begin(), kWords.end(),
                             [](const WordEntry& a, const WordEntry& b) { return a.word < b.word; }));

constexpr WordEntry kNoWord{"", Word::None, false};

const WordEntry& classify_word(std::string_view tok) {
  if (tok.size() < 2 || tok.size() > 9) return kNoWord;
  char c0 = tok[0];
  if (!((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z'))) return kNoWord;
  char buf[9];
  for (std::size_t i = 0; i < tok.size(); ++i) {
    char c = tok[i];
    buf[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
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

enum : std::uint8_t { kPlain = 0, kStop = 1 };

constexpr std::array<std::uint8_t, 256> make_stops(bool mysql) {
  std::array<std::uint8_t, 256> t{};
  for (unsigned char c : std::string_view(";'\"`[-/")) t[c] = kStop;
  t[mysql ? '#' : '$'] = kStop;
  return t;
}
constexpr auto kStopsStd = make_stops(false);
constexpr auto kStopsMysql = make_stops(true);

inline bool is_word_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

#ifdef TAVOLN_SQL_SSE2
inline __m128i any_of(__m128i x, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(x, b));
}
#endif

// Offset of the first byte at or after i that the terminator scan must look at (n if none).
inline std::size_t skip_plain(const char* d, std::size_t i, std::size_t n, bool mysql,
                              const std::array<std::uint8_t, 256>& stops) {
#ifdef TAVOLN_SQL_SSE2
  const __m128i semi = _mm_set1_epi8(';'), quote = _mm_set1_epi8('\''), dquote = _mm_set1_epi8('"'),
                tick = _mm_set1_epi8('`'), bracket = _mm_set1_epi8('['), dash = _mm_set1_epi8('-'),
                slash = _mm_set1_epi8('/'), extra = _mm_set1_epi8(mysql ? '#' : '$');
  while (i + 16 <= n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i m = _mm_or_si128(_mm_or_si128(any_of(x, semi, quote), any_of(x, dquote, tick)),
                                   _mm_or_si128(any_of(x, bracket, dash), any_of(x, slash, extra)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(m));
    if (mask) return i + static_cast<std::size_t>(std::countr_zero(mask));
    i += 16;
  }
#else
  (void)mysql;
#endif
  while (i < n && stops[static_cast<unsigned char>(d[i])] == kPlain) ++i;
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

// Offset of the next ";" token at or after `from` (text length when none), stepping over
// strings, quoted names and comments exactly as the tokenizer would. `from` must be a
// token boundary.
std::size_t find_terminator(std::string_view s, std::size_t from, DbKind dialect) {
  const bool mysql = dialect == DbKind::Mysql;
  const auto& stops = mysql ? kStopsMysql : kStopsStd;
  const char* d = s.data();
  const std::size_t n = s.size();
  std::size_t i = from;
  while (true) {
    i = skip_plain(d, i, n, mysql, stops);
    if (i >= n) return n;
    const char c = d[i];
    switch (c) {
      case ';':
        return i;
      case '\'': {
        // E'...' when the E starts a word (not inside a number or a longer word).
        bool e_string = !mysql && i > from && (d[i - 1] == 'E' || d[i - 1] == 'e') &&
                        (i - 1 == from || !is_word_or_digit(d[i - 2]));
        i = skip_quoted(s, i + 1, '\'', mysql || e_string);
        break;
      }
      case '"':
        i = skip_quoted(s, i + 1, '"', mysql);
        break;
      case '`':
        i = skip_quoted(s, i + 1, '`', false);
        break;
      case '[': {
        const void* hit = std::memchr(d + i + 1, ']', n - i - 1);
        i = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - d) + 1 : n;
        break;
      }
      case '$': {
        std::size_t q = i + 1;
        if (q >= n || (d[q] >= '0' && d[q] <= '9')) {
          ++i;
          break;
        }
        while (q < n && is_word_or_digit(d[q])) ++q;
        if (q >= n || d[q] != '$') {
          ++i;
          break;
        }
        std::string_view delim = s.substr(i, q + 1 - i);
        std::size_t close = s.find(delim, q + 1);
        i = close == std::string_view::npos ? n : close + delim.size();
        break;
      }
      case '-':
        if (i + 1 < n && d[i + 1] == '-') {
          if (mysql && i + 2 < n) {
            char a = d[i + 2];
            if (a != '\t' && a != '\n' && a != '\f' && a != '\r' && a != ' ') {
              ++i;  // "-" alone; the next "-" may start a comment ("---- x")
              break;
            }
          }
          i = find_line_feed(s, i + 2);
        } else {
          ++i;
        }
        break;
      case '#':
        i = find_line_feed(s, i + 1);
        break;
      case '/':
        if (i + 1 < n && d[i + 1] == '*') {
          std::size_t close = s.find("*/", i + 2);
          i = close == std::string_view::npos ? n : close + 2;
        } else {
          ++i;
        }
        break;
      default:
        ++i;
    }
  }
}

// The whole split, handing each span to `emit`; emit returns false to stop.
template <class Emit>
void split_core(std::string_view text, DbKind dialect, Emit&& emit) {
  const std::size_t n = text.size();
  std::size_t offset = 0;
  std::optional<std::string> custom;  // current custom delimiter, if any

  auto switch_to = [&](const DelimiterChoice& choice, std::size_t line_end) {
    custom = choice.custom;
    offset = line_end;
  };

  while (offset < n) {
    if (!custom) {
      // Default mode: tokens, terminator ";" at block depth 0.
      SqlLexer lexer(text, dialect, offset, false);
      BlockTracker tracker;
      bool code = false;
      std::size_t start = offset;
      bool switched = false;
      SqlToken t;
      while (lexer.next(t)) {
        if (t.kind == TokenKind::Whitespace) continue;
        if (t.kind == TokenKind::Comment) {
          bool exec = dialect == DbKind::Mysql && t.end - t.start >= 3 && text[t.start + 2] == '!' &&
                      text[t.start + 1] == '*';
          if (!exec) continue;
        }
        std::string_view tok = t.text(text);
        if (!code && (tok[0] == 'd' || tok[0] == 'D')) {
          if (auto line = delimiter_line_at(text, t.start)) {
            switch_to(line->first, line->second);
            switched = true;
            break;
          }
        }
        tracker.feed(tok);
        std::size_t term = std::string_view::npos;
        if (t.kind == TokenKind::Punctuation && tok[0] == ';' && tracker.depth == 0) {
          term = t.start;
        } else {
          code = true;
          // Most statements can never open a block: jump straight to their terminator.
          if (!tracker.can_open_block()) term = find_terminator(text, t.end, dialect);
        }
        if (term != std::string_view::npos) {
          if (code) {
            if (!emit(trim_range(text, start, std::min(term, n)))) return;
          }
          if (term >= n) return;
          tracker = BlockTracker{};
          code = false;
          start = term + 1;
          lexer = SqlLexer(text, dialect, start, false);
        }
      }
      if (switched) continue;
      if (code) emit(trim_range(text, start, n));
      return;
    }

    // Custom-delimiter mode: bytes, the same in every dialect.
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
        if (code && !emit(trim_range(text, start, i))) return;
        i += delim.size();
        start = i;
        code = false;
        continue;
      }
      if (is_line_space(c)) {
        ++i;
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
          emit(trim_range(text, start, n));
          return;
        }
        code = true;
        i = j + 1;
        continue;
      }
      if (c == '#' || (c == '-' && i + 1 < n && text[i + 1] == '-')) {
        std::size_t e = find_line_feed(text, i + 1);
        if (e >= n) {
          if (code) emit(trim_range(text, start, n));
          return;
        }
        i = e;
        continue;
      }
      if (c == '/' && i + 1 < n && text[i + 1] == '*') {
        bool exec = i + 2 < n && text[i + 2] == '!';
        std::size_t close = text.find("*/", i + 2);
        if (exec) code = true;
        if (close == std::string_view::npos) {
          if (code) emit(trim_range(text, start, n));
          return;
        }
        i = close + 2;
        continue;
      }
      code = true;
      ++i;
    }
    if (switched) continue;
    if (code) emit(trim_range(text, start, n));
    return;
  }
}

}  // namespace

void BlockTracker::feed(std::string_view tok) {
  const WordEntry& entry = classify_word(tok);
  const Word w = entry.code;
  const bool name_pos = name_next_;
  const bool dot_before = after_dot_;
  const bool single = tok.size() == 1 && !((tok[0] >= 'a' && tok[0] <= 'z') ||
                                           (tok[0] >= 'A' && tok[0] <= 'Z') ||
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
      return;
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
    if (b(1) == 0x80) return (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF) &&
                                     b(2) >= 0x80 ? 3 : 0;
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
  split_core(text, dialect, [&](StatementSpan s) {
    if (s.end > s.start) out.push_back(s);
    return true;
  });
  return out;
}

std::vector<StatementSpan> split_statements_until(std::string_view text, DbKind dialect,
                                                  std::size_t offset) {
  std::vector<StatementSpan> out;
  split_core(text, dialect, [&](StatementSpan s) {
    if (s.end == s.start) return true;  // only whitespace once trimmed: not a statement
    out.push_back(s);
    return s.end < offset;
  });
  return out;
}

}  // namespace tavoln::db
