/*
 * Maps the case of UTF-8 text in two different ways. Lowering walks the text one code point at a
 * time through lower_code_point, which settles ASCII and Latin-1 itself and asks ICU for the rest.
 * Upper-casing goes through UTF-16 and back, because ICU's full mapping works on whole strings and
 * may change their length. capitalize_first applies that second path to the first code point only.
 */
#include "db/base/text_case.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <string>

#include "db/base/ascii.h"
#include "db/base/utf8.h"

namespace tavoln::db {

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_unicode_lower(out, text);
  return out;
}

void append_unicode_lower(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(ascii_to_lower(text[i]));
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    const std::size_t n = db::decode_utf8(text, i, cp);
    // Zero marks a byte that does not decode: it is copied and skipped alone, so decoding resumes
    // at the next byte.
    if (n == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    i += n;
    const LowerCodePoint lower = lower_code_point(cp);
    append_utf8(out, lower.first);
    if (lower.second) append_utf8(out, lower.second);
  }
}

LowerCodePoint lower_code_point(char32_t cp) {
  if (cp < 0x80) return {static_cast<char32_t>(ascii_to_lower(static_cast<char>(cp))), 0};
  if (cp < 0xC0) return {cp, 0};
  // Latin-1 letters as u_tolower maps them, without the call: upper-case À..Þ but ×.
  if (cp < 0x100) return {cp <= 0xDE && cp != 0xD7 ? cp + 0x20 : cp, 0};
  // The full mapping's two code points, which the simple one would cut to a bare "i".
  if (cp == 0x130) return {U'i', 0x307};
  return {static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))), 0};
}

std::string unicode_upper(std::string_view text) {
  std::string valid = utf8_lossy(text);
  std::u16string wide;
  wide.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    std::uint32_t cp = 0;
    // There is no branch for a zero length here, which would loop forever; the loop relies on
    // utf8_lossy having replaced invalid bytes first.
    i += decode_utf8(valid, i, cp);
    if (cp >= 0x10000) {
      // Splits into a surrogate pair. 0xD7C0 is 0xD800 less 0x40, the 0x10000 offset after the
      // shift: U+1F600 gives 0xD83D and 0xDE00.
      wide.push_back(static_cast<char16_t>(0xD7C0 + (cp >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(cp));
    }
  }
  // Full case mapping can lengthen the text ("ß" to "SS"): up to three units per unit.
  std::u16string upper(wide.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), wide.data(),
                                 static_cast<int32_t>(wide.size()), "", &status);
  // If ICU fails, the text comes back in its own case, with invalid bytes already replaced.
  if (U_FAILURE(status)) return valid;
  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    std::uint32_t cp = upper[static_cast<std::size_t>(i)];
    // Joins a surrogate pair again, the ++i consuming its second unit: 0xD83D and 0xDE00 give
    // U+1F600.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (upper[static_cast<std::size_t>(++i)] - 0xDC00);
    }
    append_utf8(out, cp);
  }
  return out;
}

std::string capitalize_first(std::string_view text) {
  std::uint32_t cp = 0;
  const std::size_t n = text.empty() ? 0 : decode_utf8(text, 0, cp);
  // Empty text, or text starting with an invalid byte, is returned unchanged.
  if (n == 0) return std::string(text);
  if (cp < 0x80) {
    std::string out(text);
    out[0] = ascii_to_upper(out[0]);
    return out;
  }
  // Only the first n bytes are mapped, so invalid bytes further on survive: "ßa" becomes "SSa".
  return unicode_upper(text.substr(0, n)) + std::string(text.substr(n));
}

}  // namespace tavoln::db
