// Fuzzes the tokenizer, splitter, caret statement, warnings and formatter: no crash, token
// and statement ranges ordered, inside the text and on UTF-8 boundaries, the splitter's
// shortcuts agreeing with a plain token walk, and formatting keeping the tokens.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "db/base/utf8.h"
#include "db/sql/classify.h"
#include "db/sql/formatter.h"
#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"
#include "db/sql/warnings.h"
#include "support/reference_split.h"

namespace {

using namespace tavoln::db;

// Feeds one input, taken as SQL text, through the tokenizer, splitter and caret lookup for three
// dialects in turn, and aborts on the first broken property so that the fuzzer records the input.
// Each dialect starts a fresh running offset that its tokens must continue without a gap. The
// statement spans found next decide whether the caret lookup has to return something. Formatting
// is tested last, by comparing token_key of the text before and after.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// A byte of the form 10xxxxxx continues a character. In "é" (C3 A9) offset 1 sees A9 & C0 = 80 and
// is refused; offset 2 is the end and passes. Offsets past the end pass too, so callers check the
// range separately.
bool boundary(std::string_view s, std::uint64_t at) {
  return at == 0 || at >= s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
}

// Significant tokens with keywords upper-cased and comments right-trimmed.
std::string token_key(std::string_view text) {
  std::string key;
  for (const SqlToken& t : tokenize_sql(text, DbKind::Sqlite)) {
    if (t.kind == TokenKind::Whitespace) continue;
    std::string s(t.text(text));
    if (t.kind == TokenKind::Keyword) s = ascii_upper(s);
    if (t.kind == TokenKind::Comment)  // the formatter drops a comment's trailing whitespace
      while (!s.empty() &&
             (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    // The kind letter and the closing \x01 keep neighbours apart, so `a b` and `ab` give different
    // keys.
    key += static_cast<char>('A' + static_cast<int>(t.kind));
    key += s;
    key += '\x01';
  }
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool utf8 = is_valid_utf8(text);
  for (DbKind d : {DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql}) {
    std::uint64_t at = 0;
    for (const SqlToken& t : tokenize_sql(text, d)) {
      // White space counts as a token here: `SELECT 1` must give 0-6, 6-7 and 7-8.
      check(t.start == at && t.end > t.start && t.end <= text.size(), "tokens cover the text");
      if (utf8) check(boundary(text, t.end), "token ends on a character boundary");
      at = t.end;
    }
    check(at == text.size(), "tokens reach the end");
    if (d == DbKind::Postgres) {  // as read after SET standard_conforming_strings = off
      at = 0;
      for (const SqlToken& t : tokenize_sql(text, d, true)) {
        check(t.start == at && t.end > t.start && t.end <= text.size(),
              "backslash tokens cover the text");
        at = t.end;
      }
      check(at == text.size(), "backslash tokens reach the end");
    }

    const auto spans = split_statements(text, d);
    std::uint64_t prev_end = 0;
    for (const StatementSpan& s : spans) {
      // Unlike tokens, statements may have gaps between them, but none may overlap or be empty.
      check(s.start >= prev_end && s.end > s.start && s.end <= text.size(), "spans ordered");
      if (utf8) check(boundary(text, s.start) && boundary(text, s.end), "span on boundaries");
      prev_end = s.end;
      (void)dangerous_statement_warnings(s.text(text), d);
      (void)is_read_only_statement(s.text(text), d);
      (void)transaction_control_kind(s.text(text), d);
    }
    if (!tavoln::test::mentions_delimiter(text))
      check(spans == tavoln::test::reference_split(text, d), "splitter agrees with a token walk");

    // For 10 bytes the carets are 0, 3, 5 and 10. They are not moved to character boundaries, so
    // the lookup must cope with a caret inside a character.
    for (std::size_t caret : {std::size_t{0}, text.size() / 3, text.size() / 2, text.size()}) {
      auto got = statement_at_cursor(text, caret, d);
      check(got.has_value() == !spans.empty(), "caret statement exists when statements do");
      if (got) {
        check(got->start <= got->end && got->end <= text.size(), "caret statement inside the text");
        if (utf8)
          check(boundary(text, got->start) && boundary(text, got->end), "caret on boundaries");
      }
    }
  }
  if (size <= 4096) {
    const std::string formatted = format_sql(text);
    std::string a = token_key(formatted), b = token_key(text);
    // A token left open at the end takes in the trailing whitespace the formatter rewrites.
    auto rtrim = [](std::string& k) {
      // The break makes this run at most once, on the last token only: a key ending in `abc \x01`
      // then ends in `abc\x02`. An empty key stays as it is.
      while (k.size() > 1 && k.back() == '\x01') {
        k.pop_back();
        while (!k.empty() &&
               (k.back() == ' ' || k.back() == '\n' || k.back() == '\t' || k.back() == '\r'))
          k.pop_back();
        k.push_back('\x02');
        break;
      }
    };
    rtrim(a);
    rtrim(b);
    // Malformed text is still formatted, to catch crashes, but its tokens are not compared.
    if (utf8) check(a == b, "formatting keeps the token sequence");
  }
  return 0;
}
