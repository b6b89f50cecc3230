// Part of the PostgreSQL values module (values.h): bytes written as hex, bytea's and uuid's.
#include <string>
#include <string_view>

#include "db/base/text_encoding.h"
#include "db/postgres/values_parts.h"

namespace tavoln::db::pg_values {

void append_uuid(std::string& out, const char* p) {
  // 8-4-4-4-12 lower-case digits from the 16 bytes, in one append.
  static constexpr char kDigits[] = "0123456789abcdef";
  char b[36];
  std::size_t at = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) b[at++] = '-';
    const auto c = static_cast<unsigned char>(p[i]);
    b[at++] = kDigits[c >> 4];
    b[at++] = kDigits[c & 0xF];
  }
  out.append(b, sizeof b);
}

std::string bytea_hex(std::string_view b) { return "\\x" + hex_lower(b); }

}  // namespace tavoln::db::pg_values
