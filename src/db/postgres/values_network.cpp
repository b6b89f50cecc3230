// Part of the PostgreSQL values module (values.h): inet, cidr and MAC addresses.
#include <arpa/inet.h>

#include <string>
#include <string_view>

#include "db/base/text_encoding.h"
#include "db/postgres/values_parts.h"

namespace tavoln::db::pg_values {

// Writes network addresses as text: inet_text checks that the length byte accounts for the whole
// value before inet_ntop reads the address after the 4-byte header, and hex_joined writes bytes as
// separated hex pairs.
std::expected<std::string, std::string> inet_text(std::string_view b, bool cidr) {
  if (b.size() < 4) return size_error("inet", b.size());
  unsigned char family = static_cast<unsigned char>(b[0]);
  unsigned bits = static_cast<unsigned char>(b[1]);
  unsigned len = static_cast<unsigned char>(b[3]);
  if (b.size() != 4 + len) return size_error("inet", b.size());
  char buf[INET6_ADDRSTRLEN];
  unsigned full;
  if (family == 2 && len == 4) {
    full = 32;
    if (!inet_ntop(AF_INET, b.data() + 4, buf, sizeof buf)) return size_error("inet", b.size());
  } else if (family == 3 && len == 16) {
    full = 128;
    if (!inet_ntop(AF_INET6, b.data() + 4, buf, sizeof buf)) return size_error("inet", b.size());
  } else {
    return std::unexpected(std::string("invalid inet family"));
  }
  std::string out(buf);
  // A full-length prefix is left out for inet but kept for cidr: 32 bits on an IPv4 address print
  // as /32 only there.
  if (cidr || bits != full) out += "/" + std::to_string(bits);
  return out;
}

// The separator goes between bytes only, so empty input gives an empty string.
std::string hex_joined(std::string_view b, const char* sep) {
  std::string out;
  out.reserve(b.size() * 3);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) out += sep;
    append_hex(out, b.substr(i, 1));
  }
  return out;
}

}  // namespace tavoln::db::pg_values
