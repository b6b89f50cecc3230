#include "db/base/text_case.h"

#include <unicode/uchar.h>

#include <cstdint>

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
    if (n == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    i += n;
    if (cp == 0x130) {
      out.push_back('i');
      append_utf8(out, 0x307);
    } else {
      append_utf8(out, static_cast<std::uint32_t>(u_tolower(static_cast<UChar32>(cp))));
    }
  }
}

}  // namespace tavoln::db
