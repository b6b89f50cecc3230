// Bidirectional controls of a name written as visible text.
#include "components/ui/shown_name.h"

#include <cstdint>

#include <fmt/format.h>

#include "db/base/utf8.h"

namespace tavoln::ui {

namespace {

// The controls that reorder what follows them when drawn; a label shows them instead.
bool is_bidi_control(std::uint32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string shown_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    std::uint32_t cp = 0;
    const std::size_t n = db::decode_utf8(name, i, cp);
    if (n == 0) {
      out.push_back(name[i++]);
      continue;
    }
    if (is_bidi_control(cp)) out += fmt::format("<U+{:04X}>", cp);
    else out.append(name.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace tavoln::ui
