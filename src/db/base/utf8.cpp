// Strict UTF-8 decoding, validity, lossy repair and white-space trimming.
#include "db/base/utf8.h"

namespace tavoln::db {

// The range from U+2000 ends at U+200A, so the zero width space U+200B does not count and trimming
// keeps it.
bool is_unicode_whitespace(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Gathers the payload bits of the lead byte, then six from each continuation byte: C3 A9 gives 3,
// then (3 << 6) | 0x29 = U+00E9. On a 0 return cp may hold a partial value and must not be used.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  std::uint32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    // A stray continuation byte (80 to BF) or a lead byte from F8 up cannot start a sequence.
    return 0;
  }
  // Must come before the loop, which reads up to i + len - 1; a sequence cut off by the end of the
  // text is invalid.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // min is the smallest value that needs this length, so the overlong C0 80, which decodes to 0,
  // is refused. ED A0 80 fails as the surrogate U+D800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // ASCII fast path, eight bytes at a time.
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      __builtin_memcpy(&word, text.data() + i, 8);
      // A set high bit marks a non-ASCII byte somewhere in the eight. The code below then moves on
      // by one code point and the fast path is tried again.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= text.size()) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {  // the short tail of a field
      ++i;
      continue;
    }
    std::uint32_t cp;
    std::size_t n = decode_utf8(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t cp;
    std::size_t n = decode_utf8(text, i, cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moving on by one byte lets decoding resume at the next valid lead byte. A truncated E2 82
      // thus gives two U+FFFD, one for each byte.
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// The result is a view into the caller's text, so it lives no longer than that text. Invalid bytes
// stop the trimming and are kept.
std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::uint32_t cp;
    std::size_t n = decode_utf8(text, begin, cp);
    if (n == 0 || !is_unicode_whitespace(cp)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::uint32_t cp;
    std::size_t n = decode_utf8(text, start, cp);
    // The sequence must end exactly at end. For a space followed by a stray 80, start lands on the
    // space and n is 1 against a span of 2, so nothing is cut.
    if (n != end - start || !is_unicode_whitespace(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Does not check cp: the caller must pass a valid code point, or the output is not valid UTF-8.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Never cuts inside a valid sequence: for "é€x" and a limit of 2 the result is 2 + 3 = 5 bytes.
std::size_t utf8_prefix_length(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < limit; ++count) {
    std::uint32_t cp = 0;
    const std::size_t n = decode_utf8(text, i, cp);
    i += n == 0 ? 1 : n;
  }
  return i;
}

}  // namespace tavoln::db
