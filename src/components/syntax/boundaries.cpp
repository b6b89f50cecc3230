// Grapheme and word boundaries through ICU break iterators over UTF-8 (native indexes
// are byte offsets), plus the UTF-16 mapping of the input-method boundary.
#include "components/syntax/boundaries.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>

namespace tavoln::ui {

namespace {

struct BreakCloser {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

// One iterator per kind and thread; opening one costs far more than a boundary search.
UBreakIterator* iterator_for(UBreakIteratorType type, std::string_view text, UText*& ut) {
  // Any type other than UBRK_CHARACTER shares the `words` slot, so pass only the character and
  // word types. A call points the kind's iterator at new text, so two Breaks of one kind must not
  // be in use on a thread at the same time.
  thread_local std::unique_ptr<UBreakIterator, BreakCloser> chars, words;
  auto& slot = type == UBRK_CHARACTER ? chars : words;
  UErrorCode status = U_ZERO_ERROR;
  if (!slot) {
    slot.reset(ubrk_open(type, "", nullptr, 0, &status));
    if (U_FAILURE(status)) {
      slot.reset();
      return nullptr;
    }
  }
  status = U_ZERO_ERROR;
  ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return nullptr;
  ubrk_setUText(slot.get(), ut, &status);
  if (U_FAILURE(status)) {
    utext_close(ut);
    ut = nullptr;
    return nullptr;
  }
  return slot.get();
}

// Ties the shared iterator to one text for the length of a search and closes the UText afterwards;
// the iterator itself stays open for the next search. The text must outlive this object, and ok()
// must be true before a search.
class Breaks {
 public:
  Breaks(UBreakIteratorType type, std::string_view text) : bi_(iterator_for(type, text, ut_)) {}
  ~Breaks() {
    if (ut_) utext_close(ut_);
  }
  Breaks(const Breaks&) = delete;
  Breaks& operator=(const Breaks&) = delete;
  bool ok() const { return bi_ != nullptr; }
  // First boundary after `i`, or -1.
  std::int64_t following(std::size_t i) { return ubrk_following(bi_, static_cast<int32_t>(i)); }
  // Last boundary strictly before `i`, or -1.
  std::int64_t preceding(std::size_t i) { return ubrk_preceding(bi_, static_cast<int32_t>(i)); }

 private:
  // Must stay declared before `bi_`: the constructor fills it while initialising `bi_`, and in the
  // other order this null would overwrite the opened UText, which would then never be closed.
  UText* ut_ = nullptr;
  UBreakIterator* bi_ = nullptr;
};

bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// True for an empty range. Malformed bytes decode to U+FFFD, which is not white space, so they
// count as content.
bool blank_range(std::string_view text, std::size_t a, std::size_t b) {
  for (std::size_t i = a; i < b;) {
    std::size_t len = 1;
    if (!is_white_space(decode_utf8(text, i, len))) return false;
    i += len;
  }
  return true;
}

}  // namespace

bool is_char_boundary(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset == text.size()) return true;
  if (offset > text.size()) return false;
  return !is_cont(static_cast<unsigned char>(text[offset]));
}

// Steps back over continuation bytes. In "aé" (bytes 0, 1-2), offset 2 gives 1; offsets at or past
// the end give the text's size.
std::size_t floor_char_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  while (offset > 0 && !is_char_boundary(text, offset)) --offset;
  return offset;
}

std::size_t previous_char_boundary(std::string_view text, std::size_t offset) {
  if (offset == 0) return 0;
  return floor_char_boundary(text, std::min(offset, text.size()) - 1);
}

std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  Breaks b(UBRK_CHARACTER, text);
  if (!b.ok()) return std::min(text.size(), offset + 1);
  auto r = b.following(offset);
  return r < 0 ? text.size() : static_cast<std::size_t>(r);
}

// A base letter and its combining marks are one step: from the end of "e" plus U+0301 (3 bytes)
// the result is 0. Without an iterator it steps back by a single code point instead.
std::size_t previous_grapheme_boundary(std::string_view text, std::size_t offset) {
  if (offset == 0 || text.empty()) return 0;
  offset = std::min(offset, text.size());
  Breaks b(UBRK_CHARACTER, text);
  if (!b.ok()) return previous_char_boundary(text, offset);
  auto r = b.preceding(offset);
  return r < 0 ? 0 : static_cast<std::size_t>(r);
}

// The text's end is not included. For "e" plus U+0301 followed by "a", the result is {0, 3};
// without an iterator every code point start is listed.
std::vector<std::size_t> grapheme_starts(std::string_view text) {
  std::vector<std::size_t> out;
  if (text.empty()) return out;
  Breaks b(UBRK_CHARACTER, text);
  out.push_back(0);
  if (!b.ok()) {
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (is_char_boundary(text, i)) out.push_back(i);
    }
    return out;
  }
  for (auto r = b.following(0); r >= 0 && static_cast<std::size_t>(r) < text.size();
       r = b.following(static_cast<std::size_t>(r))) {
    out.push_back(static_cast<std::size_t>(r));
  }
  return out;
}

// Finds the segment's end after `offset`, then steps back from that end, so an offset on a
// segment's first byte still gives that segment. In "ab cd", offset 2 gives {2, 3} marked blank.
// On false, `out` is left untouched.
bool word_segment_at(std::string_view text, std::size_t offset, WordSegment& out) {
  if (offset >= text.size()) return false;
  Breaks b(UBRK_WORD, text);
  if (!b.ok()) return false;
  auto end = b.following(offset);
  std::size_t e = end < 0 ? text.size() : static_cast<std::size_t>(end);
  auto start = b.preceding(e);
  std::size_t s = start < 0 ? 0 : static_cast<std::size_t>(start);
  out = {s, e, blank_range(text, s, e)};
  return true;
}

// Start of the nearest non-blank segment that begins before the caret. In "foo bar", caret 6 gives
// 4; caret 4 skips the space and gives 0. Without an iterator the caret goes to the text's start.
std::size_t word_left_target(std::string_view text, std::size_t caret) {
  caret = std::min(caret, text.size());
  if (caret == 0) return 0;
  Breaks b(UBRK_WORD, text);
  if (!b.ok()) return 0;
  // Segments that start before the caret, newest first.
  std::size_t seg_end =
      static_cast<std::size_t>(b.following(caret - 1) < 0 ? text.size() : b.following(caret - 1));
  auto s = b.preceding(seg_end);
  while (s >= 0) {
    std::size_t start = static_cast<std::size_t>(s);
    if (!blank_range(text, start, seg_end)) return start;
    if (start == 0) break;
    seg_end = start;
    s = b.preceding(start);
  }
  return 0;
}

// End of the first non-blank segment ending after the caret. In "foo bar", caret 1 gives 3, and
// caret 3 skips the space and gives 7.
std::size_t word_right_target(std::string_view text, std::size_t caret) {
  if (caret >= text.size()) return text.size();
  Breaks b(UBRK_WORD, text);
  if (!b.ok()) return text.size();
  auto e = b.following(caret);
  std::size_t seg_start =
      static_cast<std::size_t>(std::max<std::int64_t>(0, b.preceding(e < 0 ? text.size() : e)));
  while (e >= 0) {
    std::size_t end = static_cast<std::size_t>(e);
    if (!blank_range(text, seg_start, end)) return end;
    seg_start = end;
    e = b.following(end);
  }
  return text.size();
}

std::size_t line_start_offset(std::string_view text, std::size_t caret) {
  caret = std::min(caret, text.size());
  if (caret == 0) return 0;
  // Searches from before the caret, since a newline at the caret ends this line. In "ab\ncd",
  // caret 2 gives 0 and caret 3 gives 3. At caret 0 the subtraction would wrap, hence the return
  // above.
  auto nl = text.rfind('\n', caret - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

std::size_t line_end_offset(std::string_view text, std::size_t caret) {
  auto nl = text.find('\n', std::min(caret, text.size()));
  return nl == std::string_view::npos ? text.size() : nl;
}

// Toggles between the first non-blank character and the line's start. In "  ab", caret 4 goes to
// 2, caret 2 to 0, and caret 0 back to 2.
std::size_t line_home_offset(std::string_view text, std::size_t caret) {
  std::size_t start = line_start_offset(text, caret);
  std::size_t end = line_end_offset(text, caret);
  std::size_t first = start;
  while (first < end) {
    std::size_t len = 1;
    if (!is_white_space(decode_utf8(text, first, len))) break;
    first += len;
  }
  first = std::min(first, end);
  return caret == first ? start : first;
}

// One pass finds both ends. In "a😀b", bytes 1 to 5 give {1, 3}, as the emoji takes two UTF-16
// units. An offset inside a character moves to that character's end, and one past the text gives
// its full length.
std::pair<std::size_t, std::size_t> utf16_range_from_bytes(std::string_view text, std::size_t start,
                                                           std::size_t end) {
  std::size_t a = 0, b = 0, units = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    char32_t c = decode_utf8(text, i, len);
    std::size_t w = c >= 0x10000 ? 2 : 1;
    if (i < start) a = units + w;
    if (i < end) b = units + w;
    if (i >= start && i >= end) break;
    units += w;
    i += len;
  }
  return {a, b};
}

// The reverse mapping: in "a😀b", units 1 to 3 give bytes {1, 5}. A position between the halves of
// a surrogate pair moves to the end of the character, so no byte offset splits one.
std::pair<std::size_t, std::size_t> byte_range_from_utf16(std::string_view text,
                                                          std::size_t start16, std::size_t end16) {
  std::size_t a = 0, b = 0, units = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    char32_t c = decode_utf8(text, i, len);
    if (units < start16) a = i + len;
    if (units < end16) b = i + len;
    if (units >= start16 && units >= end16) break;
    units += c >= 0x10000 ? 2 : 1;
    i += len;
  }
  return {a, b};
}

std::size_t utf16_length(std::string_view text) {
  return utf16_range_from_bytes(text, 0, text.size()).second;
}

// `i` must be less than the text's size. A stray continuation byte, a cut-off sequence or a wrong
// following byte gives U+FFFD with `len` 1, so loops that add `len` always move on.
char32_t decode_utf8(std::string_view text, std::size_t i, std::size_t& len) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c0 = at(i);
  len = 1;
  if (c0 < 0x80) return c0;
  std::size_t n = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC0 ? 2 : 1;
  if (n == 1 || i + n > text.size()) return 0xFFFD;
  // Keeps the lead byte's payload bits: for C3 A9, n is 2 and the mask 0x1F, giving 3, and then (3
  // << 6) | 0x29 = 0xE9.
  char32_t cp = c0 & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if (!is_cont(at(i + k))) return 0xFFFD;
    cp = (cp << 6) | (at(i + k) & 0x3F);
  }
  len = n;
  return cp;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool is_alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }
// Wider than decimal digits: characters such as ½ have a numeric type too.
bool is_numeric(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool is_word_char(char32_t c) { return c == '_' || is_alphabetic(c) || is_numeric(c); }

// Empty text gives false, and so do malformed bytes, as U+FFFD is not a word character.
bool all_word_chars(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    if (!is_word_char(decode_utf8(s, i, len))) return false;
    i += len;
  }
  return true;
}

}  // namespace tavoln::ui
