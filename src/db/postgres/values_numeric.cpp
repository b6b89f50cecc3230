// Part of the PostgreSQL values module (values.h): numeric's binary form as text.
#include <string>
#include <string_view>

#include "db/postgres/values_parts.h"

namespace tavoln::db::pg_values {

namespace {

// The text of numeric digits group by group: also right for a corrupt digit above 9999,
// which is written in full.
void append_numeric_groups(std::string& out, const char* p, int n, int w, std::uint16_t s, int d) {
  auto digit = [&](int i) -> unsigned { return (i < 0 || i >= n) ? 0 : be16(p + 8 + 2 * i); };
  auto group = [&](unsigned v) {
    if (v > 9999) return append_padded(out, v, 4);
    char g[4];
    put4(g, v);
    out.append(g, 4);
  };
  if (s == 0x4000) out += '-';
  if (w < 0) {
    out += '0';
  } else {
    append_padded(out, digit(0), 1);
    for (int i = 1; i <= w; ++i) group(digit(i));
  }
  if (d > 0) {
    out += '.';
    const std::size_t start = out.size();
    for (int i = w + 1; out.size() - start < static_cast<std::size_t>(d); ++i) group(digit(i));
    out.resize(start + static_cast<std::size_t>(d));
  }
}

}  // namespace

bool append_numeric(std::string& out, std::string_view b) {
  if (b.size() < 8) return false;
  const char* p = b.data();
  const int n = be16(p);
  const int w = static_cast<std::int16_t>(be16(p + 2));
  const std::uint16_t s = be16(p + 4);
  const int d = be16(p + 6);
  if (s == 0xC000) return out += "NaN", true;
  if (s == 0xD000) return out += "Infinity", true;
  if (s == 0xF000) return out += "-Infinity", true;
  if (b.size() < 8 + 2 * static_cast<std::size_t>(n)) return false;
  for (int i = 0; i < n; ++i)
    if (be16(p + 8 + 2 * i) > 9999) return append_numeric_groups(out, p, n, w, s, d), true;
  // Base-10000 digits written in place: room for the sign, the integer groups, the point and
  // the scale rounded up to whole groups.
  auto digit = [&](int i) -> unsigned { return (i < 0 || i >= n) ? 0 : be16(p + 8 + 2 * i); };
  const std::size_t start = out.size();
  const std::size_t room = 1 + (w < 0 ? 1 : 4 + 4 * static_cast<std::size_t>(w)) +
                           (d > 0 ? 1 + static_cast<std::size_t>(d) + 3 : 0);
  out.resize(start + room);
  char* const base = out.data();
  char* o = base + start;
  if (s == 0x4000) *o++ = '-';
  if (w < 0) {
    *o++ = '0';
  } else {
    const unsigned first = digit(0);
    const int width = first >= 1000 ? 4 : first >= 100 ? 3 : first >= 10 ? 2 : 1;
    char g[4];
    put4(g, first);
    std::memcpy(o, g + 4 - width, static_cast<std::size_t>(width));
    o += width;
    for (int i = 1; i <= w; ++i, o += 4) put4(o, digit(i));
  }
  if (d > 0) {
    *o++ = '.';
    char* const fraction = o;
    for (int i = w + 1; o - fraction < d; ++i, o += 4) put4(o, digit(i));
    o = fraction + d;
  }
  out.resize(static_cast<std::size_t>(o - base));
  return true;
}

std::expected<std::string, std::string> numeric_text(std::string_view b) {
  std::string out;
  if (!append_numeric(out, b)) return std::unexpected(std::string("numeric inválido"));
  return out;
}

}  // namespace tavoln::db::pg_values
