// Decoders for PostgreSQL's binary formats (big-endian throughout) and the type cache.
#include "db/postgres/values.h"

#include <arpa/inet.h>
#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "db/base/text_encoding.h"
#include "db/base/utf8.h"
#include "db/postgres/util.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

struct Builtin {
  std::uint32_t oid;
  const char* name;
  PgTypeKind kind;
  std::uint32_t member;
};

constexpr Builtin kBuiltins[] = {
    {16, "bool", PgTypeKind::Base, 0},
    {17, "bytea", PgTypeKind::Base, 0},
    {18, "char", PgTypeKind::Base, 0},
    {19, "name", PgTypeKind::Base, 0},
    {20, "int8", PgTypeKind::Base, 0},
    {21, "int2", PgTypeKind::Base, 0},
    {23, "int4", PgTypeKind::Base, 0},
    {25, "text", PgTypeKind::Base, 0},
    {26, "oid", PgTypeKind::Base, 0},
    {27, "tid", PgTypeKind::Base, 0},
    {114, "json", PgTypeKind::Base, 0},
    {142, "xml", PgTypeKind::Base, 0},
    {600, "point", PgTypeKind::Base, 0},
    {650, "cidr", PgTypeKind::Base, 0},
    {700, "float4", PgTypeKind::Base, 0},
    {701, "float8", PgTypeKind::Base, 0},
    {705, "unknown", PgTypeKind::Base, 0},
    {774, "macaddr8", PgTypeKind::Base, 0},
    {790, "money", PgTypeKind::Base, 0},
    {829, "macaddr", PgTypeKind::Base, 0},
    {869, "inet", PgTypeKind::Base, 0},
    {1042, "bpchar", PgTypeKind::Base, 0},
    {1043, "varchar", PgTypeKind::Base, 0},
    {1082, "date", PgTypeKind::Base, 0},
    {1083, "time", PgTypeKind::Base, 0},
    {1114, "timestamp", PgTypeKind::Base, 0},
    {1184, "timestamptz", PgTypeKind::Base, 0},
    {1186, "interval", PgTypeKind::Base, 0},
    {1266, "timetz", PgTypeKind::Base, 0},
    {1560, "bit", PgTypeKind::Base, 0},
    {1562, "varbit", PgTypeKind::Base, 0},
    {1700, "numeric", PgTypeKind::Base, 0},
    {2950, "uuid", PgTypeKind::Base, 0},
    {3802, "jsonb", PgTypeKind::Base, 0},
    // Array-shaped on the wire, but the server writes them space-separated ("1 2").
    {22, "int2vector", PgTypeKind::Other, 0},
    {30, "oidvector", PgTypeKind::Other, 0},
    {2249, "record", PgTypeKind::Record, 0},
    {2287, "_record", PgTypeKind::Array, 2249},
    {1000, "_bool", PgTypeKind::Array, 16},
    {1001, "_bytea", PgTypeKind::Array, 17},
    {1002, "_char", PgTypeKind::Array, 18},
    {1003, "_name", PgTypeKind::Array, 19},
    {1005, "_int2", PgTypeKind::Array, 21},
    {1007, "_int4", PgTypeKind::Array, 23},
    {1009, "_text", PgTypeKind::Array, 25},
    {1010, "_tid", PgTypeKind::Array, 27},
    {1014, "_bpchar", PgTypeKind::Array, 1042},
    {1015, "_varchar", PgTypeKind::Array, 1043},
    {1016, "_int8", PgTypeKind::Array, 20},
    {1017, "_point", PgTypeKind::Array, 600},
    {1021, "_float4", PgTypeKind::Array, 700},
    {1022, "_float8", PgTypeKind::Array, 701},
    {1028, "_oid", PgTypeKind::Array, 26},
    {1182, "_date", PgTypeKind::Array, 1082},
    {1183, "_time", PgTypeKind::Array, 1083},
    {1115, "_timestamp", PgTypeKind::Array, 1114},
    {1185, "_timestamptz", PgTypeKind::Array, 1184},
    {1187, "_interval", PgTypeKind::Array, 1186},
    {1231, "_numeric", PgTypeKind::Array, 1700},
    {1270, "_timetz", PgTypeKind::Array, 1266},
    {1561, "_bit", PgTypeKind::Array, 1560},
    {1563, "_varbit", PgTypeKind::Array, 1562},
    {2951, "_uuid", PgTypeKind::Array, 2950},
    {199, "_json", PgTypeKind::Array, 114},
    {3807, "_jsonb", PgTypeKind::Array, 3802},
    {143, "_xml", PgTypeKind::Array, 142},
    {1041, "_inet", PgTypeKind::Array, 869},
    {651, "_cidr", PgTypeKind::Array, 650},
    {1040, "_macaddr", PgTypeKind::Array, 829},
    {775, "_macaddr8", PgTypeKind::Array, 774},
    {791, "_money", PgTypeKind::Array, 790},
    {3904, "int4range", PgTypeKind::Range, 23},
    {3906, "numrange", PgTypeKind::Range, 1700},
    {3908, "tsrange", PgTypeKind::Range, 1114},
    {3910, "tstzrange", PgTypeKind::Range, 1184},
    {3912, "daterange", PgTypeKind::Range, 1082},
    {3926, "int8range", PgTypeKind::Range, 20},
};

constexpr std::uint32_t kLastBuiltinOid = 16383;  // FirstNormalObjectId - 1

// --- big-endian readers -------------------------------------------------------------

std::uint16_t be16(const char* p) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(p[0]) << 8) |
                                    static_cast<unsigned char>(p[1]));
}
std::uint32_t be32(const char* p) {
  return (std::uint32_t(static_cast<unsigned char>(p[0])) << 24) |
         (std::uint32_t(static_cast<unsigned char>(p[1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(p[2])) << 8) |
         std::uint32_t(static_cast<unsigned char>(p[3]));
}
std::uint64_t be64(const char* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }

std::unexpected<std::string> size_error(std::string_view type, std::size_t got) {
  return std::unexpected(fmt::format("invalid buffer size for {}: {} bytes", type, got));
}

// --- UTF-8 --------------------------------------------------------------------------

std::expected<PgDecodedValue, std::string> strict_text(std::string_view b) {
  if (!is_valid_utf8(b)) return std::unexpected(std::string("invalid utf-8 sequence"));
  return PgText{std::string(b)};
}

// --- numbers ------------------------------------------------------------------------

// Appends `v` in decimal, zero-padded to at least `width` (at most 20) digits, in one append
// (no fmt in the hot paths).
void append_padded(std::string& out, std::uint64_t v, int width) {
  char buf[24];
  char* const end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (end - p < width) *--p = '0';
  out.append(p, static_cast<std::size_t>(end - p));
}

// Two and four digits of `v` (below 100 and 10000) at `p`.
constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
void put2(char* p, unsigned v) { std::memcpy(p, kTwoDigits + 2 * v, 2); }
void put4(char* p, unsigned v) {
  put2(p, v / 100);
  put2(p + 2, v % 100);
}

std::string two(std::int64_t v) {
  std::string s;
  append_padded(s, static_cast<std::uint64_t>(v), 2);
  return s;
}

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

// Appends the text of a binary numeric; false when the bytes are not one.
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

// --- dates and times ----------------------------------------------------------------

constexpr std::int64_t kPgEpochDays = 10957;  // 2000-01-01 after 1970-01-01
constexpr std::int64_t kUsecPerDay = 86400000000LL;

struct Civil {
  std::int64_t y;
  unsigned m, d;
};

// Proleptic Gregorian date of a day count since 1970-01-01, in 64-bit arithmetic.
Civil civil_from_days_wide(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {y + (m <= 2), m, d};
}

// The same in 32-bit arithmetic (Neri and Schneider's Euclidean affine form), for the days
// of 27 million years around 1970: every date of a timestamp and almost every date.
constexpr std::int64_t kFastDaysFrom = -719468 - 146097LL * 82 + 1;
constexpr std::int64_t kFastDaysTo = 1000000000;
Civil civil_from_days(std::int64_t z) {
  if (z < kFastDaysFrom || z >= kFastDaysTo) return civil_from_days_wide(z);
  constexpr std::uint32_t kShift = 82;  // 400-year cycles moved so the count is never negative
  const auto n = static_cast<std::uint32_t>(z + 719468 + 146097LL * kShift);
  const std::uint32_t n1 = 4 * n + 3;
  const std::uint32_t century = n1 / 146097;
  const std::uint32_t n2 = (n1 % 146097) | 3;
  const std::uint64_t p2 = std::uint64_t{2939745} * n2;
  const auto year_of_century = static_cast<std::uint32_t>(p2 >> 32);
  const auto day_of_year = static_cast<std::uint32_t>(p2) / 2939745 / 4;
  const std::uint32_t n3 = 2141 * day_of_year + 197913;
  const std::uint32_t month = n3 >> 16;
  const std::uint32_t day = (n3 & 0xFFFF) / 2141 + 1;
  const bool january_or_february = day_of_year >= 306;
  const std::int64_t year = std::int64_t{100} * century + year_of_century -
                            std::int64_t{400} * kShift + (january_or_february ? 1 : 0);
  return {year, january_or_february ? month - 12 : month, day};
}

// Appends the date without the era; `bc` tells whether " BC" belongs after it.
void append_date(std::string& out, std::int64_t pg_days, bool& bc) {
  Civil c = civil_from_days(pg_days + kPgEpochDays);
  bc = c.y <= 0;
  std::int64_t year = bc ? 1 - c.y : c.y;
  if (year < 10000) {
    char b[10];
    put4(b, static_cast<unsigned>(year));
    b[4] = '-';
    put2(b + 5, c.m);
    b[7] = '-';
    put2(b + 8, c.d);
    out.append(b, 10);
    return;
  }
  append_padded(out, static_cast<std::uint64_t>(year), 4);
  char b[6] = {'-', 0, 0, '-', 0, 0};
  put2(b + 1, c.m);
  put2(b + 4, c.d);
  out.append(b, 6);
}

std::string date_text(std::int64_t pg_days, bool& bc) {
  std::string out;
  append_date(out, pg_days, bc);
  return out;
}

void append_time(std::string& out, std::uint64_t us) {
  const std::uint64_t secs = us / 1000000, frac = us % 1000000;
  const std::uint64_t hours = secs / 3600;
  char b[16];
  if (hours < 100) {
    put2(b, static_cast<unsigned>(hours));
    out.append(b, 2);
  } else {
    append_padded(out, hours, 2);
  }
  b[0] = ':';
  put2(b + 1, static_cast<unsigned>((secs / 60) % 60));
  b[3] = ':';
  put2(b + 4, static_cast<unsigned>(secs % 60));
  std::size_t n = 6;
  if (frac) {
    b[6] = '.';
    put2(b + 7, static_cast<unsigned>(frac / 10000));
    put4(b + 9, static_cast<unsigned>(frac % 10000));
    n = 13;
    while (b[n - 1] == '0') --n;
  }
  out.append(b, n);
}

std::string time_of_day(std::uint64_t us) {
  std::string out;
  append_time(out, us);
  return out;
}

void append_timestamp(std::string& out, std::int64_t us, bool tz) {
  if (us == INT64_MAX) return void(out += "infinity");
  if (us == INT64_MIN) return void(out += "-infinity");
  std::int64_t day = us / kUsecPerDay;
  std::int64_t rem = us % kUsecPerDay;
  if (rem < 0) {
    rem += kUsecPerDay;
    --day;
  }
  bool bc = false;
  append_date(out, day, bc);
  out += ' ';
  append_time(out, static_cast<std::uint64_t>(rem));
  if (tz) out += "+00";
  if (bc) out += " BC";
}

std::string timestamp_text(std::int64_t us, bool tz) {
  std::string out;
  append_timestamp(out, us, tz);
  return out;
}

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

std::string interval_text(std::int64_t us, std::int32_t days, std::int32_t months) {
  std::vector<std::string> parts;
  if (months < -11 || months > 11) {
    std::int32_t y = months / 12;
    parts.push_back(fmt::format("{} {}", y, (y == 1 || y == -1) ? "year" : "years"));
  }
  if (std::int32_t m = months % 12; m != 0)
    parts.push_back(fmt::format("{} {}", m, (m == 1 || m == -1) ? "mon" : "mons"));
  if (days != 0)
    parts.push_back(fmt::format("{} {}", days, (days == 1 || days == -1) ? "day" : "days"));
  if (us != 0 || parts.empty()) {
    std::uint64_t a = us < 0 ? 0 - static_cast<std::uint64_t>(us) : static_cast<std::uint64_t>(us);
    parts.push_back((us < 0 ? "-" : "") + time_of_day(a));
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// --- network ------------------------------------------------------------------------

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
  if (cidr || bits != full) out += "/" + std::to_string(bits);
  return out;
}

std::string hex_joined(std::string_view b, const char* sep) {
  std::string out;
  out.reserve(b.size() * 3);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) out += sep;
    append_hex(out, b.substr(i, 1));
  }
  return out;
}

std::string bytea_hex(std::string_view b) { return "\\x" + hex_lower(b); }

// --- element quoting ----------------------------------------------------------------

bool has_unicode_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return true;
    if (c == 0xC2 && i + 1 < s.size()) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if (d == 0x85 || d == 0xA0) return true;
    }
    if (c == 0xE1 && s.substr(i, 3) == "\xE1\x9A\x80") return true;
    if (c == 0xE2 && i + 2 < s.size()) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      unsigned char e = static_cast<unsigned char>(s[i + 2]);
      if (d == 0x80 && ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF))
        return true;
      if (d == 0x81 && e == 0x9F) return true;
    }
    if (c == 0xE3 && s.substr(i, 3) == "\xE3\x80\x80") return true;
  }
  return false;
}

std::string quote_element_if_needed(std::string text, std::string_view delimiters) {
  bool need = text.empty() || has_unicode_space(text);
  if (!need && text.size() == 4) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    need = lower == "null";
  }
  if (!need) {
    for (char c : text) {
      if (c == '"' || c == '\\' || delimiters.find(c) != std::string_view::npos) {
        need = true;
        break;
      }
    }
  }
  if (!need) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  out += '"';
  return out;
}

std::expected<PgDecodedValue, std::string> decode(const PgTypeCache& types, const PgTypeInfo* t,
                                                  std::uint32_t oid, std::string_view bytes,
                                                  PgServerTexts* server, int depth);

// The text of an array, range or record. Each level of nesting quotes the one inside it, so
// the text can double per level: a few hundred bytes nested thirty deep would make
// gigabytes. Ordinary values stay far below this many characters per byte.
std::expected<PgDecodedValue, std::string> container_text(std::string text, std::size_t bytes) {
  if (text.size() > 64 * bytes + (1u << 20))
    return std::unexpected(std::string("valor aninhado grande demais para mostrar"));
  return PgText{std::move(text)};
}

std::expected<std::string, std::string> element_text(const PgTypeCache& types, std::uint32_t oid,
                                                     std::string_view b, PgServerTexts* server,
                                                     int depth) {
  TAVOLN_TRY(auto v, decode(types, types.find(oid), oid, b, server, depth));
  return std::visit(
      [](auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, PgInt>) return std::to_string(x.v);
        else if constexpr (std::is_same_v<T, PgFloat>) return shortest_double_text(x.v);
        else if constexpr (std::is_same_v<T, PgBytes>) return bytea_hex(x.bytes);
        else return std::move(x.text);
      },
      v);
}

std::expected<PgDecodedValue, std::string> array_text(const PgTypeCache& types, std::uint32_t elem,
                                                      std::string_view b, PgServerTexts* server,
                                                      int depth) {
  if (b.size() < 12) return size_error("array", b.size());
  const char* p = b.data();
  std::int32_t ndim = static_cast<std::int32_t>(be32(p));
  if (ndim < 0 || ndim > 6) return std::unexpected(std::string("invalid array dimensions"));
  if (ndim == 0) return PgText{"{}"};
  std::size_t pos = 12;
  if (b.size() < pos + 8 * static_cast<std::size_t>(ndim)) return size_error("array", b.size());
  std::vector<std::int64_t> dims(ndim);
  std::int64_t total = 1;
  // The server writes the bounds first ("[2:3]={1,2}") when any lower bound is not 1.
  std::string bounds;
  bool default_bounds = true;
  for (int i = 0; i < ndim; ++i) {
    dims[i] = static_cast<std::int32_t>(be32(p + pos));
    if (dims[i] < 0) return std::unexpected(std::string("invalid array dimensions"));
    const std::int64_t lower = static_cast<std::int32_t>(be32(p + pos + 4));
    default_bounds = default_bounds && lower == 1;
    bounds += fmt::format("[{}:{}]", lower, lower + dims[i] - 1);
    // Capped, so that six dimensions cannot overflow; the cap is already too many items.
    total = std::min<std::int64_t>(total * dims[i], static_cast<std::int64_t>(b.size() / 4) + 1);
    pos += 8;
  }
  // As the server reads it, an array with a zero dimension is the empty array.
  if (total == 0) return PgText{"{}"};
  // Every item takes at least its 4-byte length: more than the bytes can hold is a corrupt
  // value, not a reason to reserve gigabytes.
  if (total > static_cast<std::int64_t>((b.size() - pos) / 4)) return size_error("array", b.size());
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(total));
  for (std::int64_t k = 0; k < total; ++k) {
    if (b.size() < pos + 4) return size_error("array", b.size());
    std::int32_t len = static_cast<std::int32_t>(be32(p + pos));
    pos += 4;
    if (len < 0) {
      items.emplace_back("NULL");
      continue;
    }
    if (b.size() < pos + static_cast<std::size_t>(len)) return size_error("array", b.size());
    TAVOLN_TRY(auto t, element_text(types, elem, b.substr(pos, len), server, depth + 1));
    items.push_back(quote_element_if_needed(std::move(t), "{},"));
    pos += len;
  }
  // Nest by dimension: the innermost dimension groups consecutive items.
  std::size_t idx = 0;
  std::string out = default_bounds ? std::string() : bounds + "=";
  auto emit = [&](auto& self, int level) -> void {
    out += '{';
    for (std::int64_t i = 0; i < dims[level]; ++i) {
      if (i) out += ',';
      if (level + 1 == ndim) out += items[idx++];
      else self(self, level + 1);
    }
    out += '}';
  };
  emit(emit, 0);
  return container_text(std::move(out), b.size());
}

std::expected<PgDecodedValue, std::string> range_text(const PgTypeCache& types, std::uint32_t sub,
                                                      std::string_view b, PgServerTexts* server,
                                                      int depth) {
  if (b.empty()) return std::unexpected(std::string("invalid message size"));
  unsigned flags = static_cast<unsigned char>(b[0]);
  if (flags & 0x01) {
    if (b.size() != 1) return std::unexpected(std::string("invalid message size"));
    return PgText{"empty"};
  }
  std::size_t pos = 1;
  auto bound = [&](bool infinite) -> std::expected<std::string, std::string> {
    if (infinite) return std::string();
    if (b.size() < pos + 4) return std::unexpected(std::string("invalid message size"));
    std::int32_t len = static_cast<std::int32_t>(be32(b.data() + pos));
    pos += 4;
    if (len < 0 || b.size() < pos + static_cast<std::size_t>(len))
      return std::unexpected(std::string("invalid message size"));
    TAVOLN_TRY(auto t, element_text(types, sub, b.substr(pos, len), server, depth + 1));
    pos += len;
    return quote_element_if_needed(std::move(t), ",()[]");
  };
  TAVOLN_TRY(auto lo, bound(flags & 0x08));
  TAVOLN_TRY(auto hi, bound(flags & 0x10));
  if (pos != b.size()) return std::unexpected(std::string("invalid message size"));
  std::string out;
  out += (flags & 0x02) ? '[' : '(';
  out += lo;
  out += ',';
  out += hi;
  out += (flags & 0x04) ? ']' : ')';
  return container_text(std::move(out), b.size());
}

std::expected<PgDecodedValue, std::string> record_text(const PgTypeCache& types,
                                                       const PgTypeInfo& info, std::string_view b,
                                                       PgServerTexts* server, int depth) {
  const std::string bad = "registro inválido";
  if (b.size() < 4) return std::unexpected(bad);
  std::int32_t n = static_cast<std::int32_t>(be32(b.data()));
  std::size_t pos = 4;
  std::string out = "(";
  for (std::int32_t i = 0; i < n; ++i) {
    if (b.size() < pos + 8) return std::unexpected(bad);
    std::uint32_t field_oid = be32(b.data() + pos);
    std::int32_t len = static_cast<std::int32_t>(be32(b.data() + pos + 4));
    pos += 8;
    if (i) out += ',';
    if (len < 0) continue;
    if (b.size() < pos + static_cast<std::size_t>(len)) return std::unexpected(bad);
    std::string_view fb = b.substr(pos, len);
    pos += len;
    std::string text;
    // Anonymous records (ROW(...)) have no catalogue fields: the value names each field's
    // type itself, which decodes correctly where the raw bytes would be binary noise.
    std::uint32_t use =
        static_cast<std::size_t>(i) < info.fields.size() ? info.fields[i] : field_oid;
    if (server || types.find(use)) {
      TAVOLN_TRY(auto t, element_text(types, use, fb, server, depth + 1));
      text = std::move(t);
    } else {
      text = utf8_lossy(fb);
    }
    out += quote_element_if_needed(std::move(text), ",()");
  }
  out += ')';
  return container_text(std::move(out), b.size());
}

std::string unsupported_text(const PgTypeInfo* info, std::uint32_t oid) {
  return "\xE2\x80\xB9" + (info ? info->name : std::to_string(oid)) + "\xE2\x80\xBA";
}

std::expected<PgDecodedValue, std::string> base_value(const PgTypeInfo& t, std::string_view b) {
  const std::string& n = t.name;
  const char* p = b.data();
  switch (t.oid) {
    case 16:
      if (b.size() != 1) return size_error(n, b.size());
      return PgText{p[0] ? "true" : "false"};
    case 17: return PgBytes{b};
    case 18: {
      if (b.size() != 1) return size_error(n, b.size());
      unsigned char c = static_cast<unsigned char>(p[0]);
      std::string s;
      if (c < 0x80) s += static_cast<char>(c);
      else {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
      }
      return PgText{std::move(s)};
    }
    case 21:
      if (b.size() != 2) return size_error(n, b.size());
      return PgInt{static_cast<std::int16_t>(be16(p))};
    case 23:
      if (b.size() != 4) return size_error(n, b.size());
      return PgInt{static_cast<std::int32_t>(be32(p))};
    case 20:
      if (b.size() != 8) return size_error(n, b.size());
      return PgInt{static_cast<std::int64_t>(be64(p))};
    case 26:
      if (b.size() != 4) return size_error(n, b.size());
      return PgInt{static_cast<std::int64_t>(be32(p))};
    case 700: {
      if (b.size() != 4) return size_error(n, b.size());
      std::uint32_t u = be32(p);
      float f;
      std::memcpy(&f, &u, 4);
      return PgFloat{float_as_double(f)};
    }
    case 701: {
      if (b.size() != 8) return size_error(n, b.size());
      std::uint64_t u = be64(p);
      double d;
      std::memcpy(&d, &u, 8);
      return PgFloat{d};
    }
    case 1700: {
      TAVOLN_TRY(auto t2, numeric_text(b));
      return PgNumeric{std::move(t2)};
    }
    case 790: {
      if (b.size() != 8) return size_error(n, b.size());
      std::int64_t cents = static_cast<std::int64_t>(be64(p));
      std::uint64_t a =
          cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
      return PgNumeric{fmt::format("{}{}.{:02}", cents < 0 ? "-" : "", a / 100, a % 100)};
    }
    case 25:
    case 1043:
    case 1042:
    case 19:
    case 705: return strict_text(b);
    case 114:
    case 142: return PgText{utf8_lossy(b)};
    case 3802: return PgText{b.empty() ? std::string() : utf8_lossy(b.substr(1))};
    case 2950: {
      if (b.size() != 16) return size_error(n, b.size());
      std::string h;
      append_uuid(h, p);
      return PgText{std::move(h)};
    }
    case 829:
      if (b.size() != 6) return size_error(n, b.size());
      return PgText{hex_joined(b, ":")};
    case 774:
      if (b.size() != 8) return size_error(n, b.size());
      return PgText{hex_joined(b, ":")};
    case 869:
    case 650: {
      TAVOLN_TRY(auto s, inet_text(b, t.oid == 650));
      return PgText{std::move(s)};
    }
    case 600: {
      if (b.size() != 16) return size_error(n, b.size());
      std::uint64_t ux = be64(p), uy = be64(p + 8);
      double x, y;
      std::memcpy(&x, &ux, 8);
      std::memcpy(&y, &uy, 8);
      return PgText{"(" + shortest_double_text(x) + "," + shortest_double_text(y) + ")"};
    }
    case 27:
      if (b.size() != 6) return std::unexpected(std::string("tid inválido"));
      return PgText{fmt::format("({},{})", be32(p), be16(p + 4))};
    case 1560:
    case 1562: {
      if (b.size() < 4) return size_error(n, b.size());
      std::int32_t bits = static_cast<std::int32_t>(be32(p));
      if (bits < 0 || b.size() < 4 + (static_cast<std::size_t>(bits) + 7) / 8)
        return size_error(n, b.size());
      std::string s;
      s.reserve(bits);
      for (std::int32_t i = 0; i < bits; ++i)
        s += ((static_cast<unsigned char>(p[4 + i / 8]) >> (7 - i % 8)) & 1) ? '1' : '0';
      return PgText{std::move(s)};
    }
    case 1082: {
      if (b.size() != 4) return size_error(n, b.size());
      std::int32_t d = static_cast<std::int32_t>(be32(p));
      if (d == INT32_MAX) return PgText{"infinity"};
      if (d == INT32_MIN) return PgText{"-infinity"};
      bool bc = false;
      std::string s = date_text(d, bc);
      if (bc) s += " BC";
      return PgText{std::move(s)};
    }
    case 1083:
      if (b.size() != 8) return size_error(n, b.size());
      return PgText{time_of_day(be64(p))};
    case 1266: {
      if (b.size() < 12) return std::unexpected(std::string("timetz inválido"));
      std::int64_t west = static_cast<std::int32_t>(be32(p + 8));
      std::int64_t east = -west;
      std::int64_t a = east < 0 ? -east : east;
      std::string s = time_of_day(be64(p));
      s += east >= 0 ? '+' : '-';
      s += two(a / 3600);
      if (a % 3600) s += ":" + two((a / 60) % 60);
      if (a % 60) s += ":" + two(a % 60);
      return PgText{std::move(s)};
    }
    case 1114:
    case 1184:
      if (b.size() != 8) return size_error(n, b.size());
      return PgText{timestamp_text(static_cast<std::int64_t>(be64(p)), t.oid == 1184)};
    case 1186:
      if (b.size() < 16) return std::unexpected(std::string("interval inválido"));
      return PgText{interval_text(static_cast<std::int64_t>(be64(p)),
                                  static_cast<std::int32_t>(be32(p + 8)),
                                  static_cast<std::int32_t>(be32(p + 12)))};
    default: break;
  }
  if (n == "citext" || n == "ltree" || n == "lquery" || n == "ltxtquery") return strict_text(b);
  return PgText{unsupported_text(&t, t.oid)};
}

bool is_supported_base(const PgTypeInfo& t) {
  if (t.oid <= kLastBuiltinOid) {
    for (const Builtin& bi : kBuiltins)
      if (bi.oid == t.oid && bi.kind == PgTypeKind::Base) return true;
  }
  const std::string& n = t.name;
  return n == "citext" || n == "ltree" || n == "lquery" || n == "ltxtquery";
}

bool supported(const PgTypeCache& types, std::uint32_t oid, int depth) {
  const PgTypeInfo* t = types.find(oid);
  if (!t || depth > 16) return false;
  switch (t->kind) {
    case PgTypeKind::Base: return is_supported_base(*t);
    case PgTypeKind::Enum: return true;
    case PgTypeKind::Domain:
    case PgTypeKind::Array:
    case PgTypeKind::Range: return supported(types, t->member, depth + 1);
    case PgTypeKind::Record:
      for (std::uint32_t f : t->fields)
        if (!supported(types, f, depth + 1)) return false;
      return true;
    default: return false;
  }
}

// Whether a value of this type is read as the server's own text: any type the decoders cannot
// read, except records and arrays of records, whose fields are read one by one (the server
// cannot take an anonymous record back as a parameter).
bool asks_server(const PgTypeCache& types, const PgTypeInfo* t, std::uint32_t oid) {
  if (t && t->kind == PgTypeKind::Record) return false;
  if (t && t->kind == PgTypeKind::Array) {
    const PgTypeInfo* e = types.find(t->member);
    if (e && e->kind == PgTypeKind::Record) return false;
  }
  return !supported(types, oid, 0);
}

}  // namespace

PgTypeCache::PgTypeCache() {
  for (const Builtin& b : kBuiltins)
    types_[b.oid] = PgTypeInfo{b.oid, b.name, b.kind, b.member, {}};
}

const PgTypeInfo* PgTypeCache::find(std::uint32_t oid) const {
  auto it = types_.find(oid);
  return it == types_.end() ? nullptr : &it->second;
}

void PgTypeCache::forget_user_types() {
  for (auto it = types_.begin(); it != types_.end();) {
    if (it->first > kLastBuiltinOid) it = types_.erase(it);
    else ++it;
  }
}

bool PgTypeCache::ensure_result(pg_conn* conn, const pg_result* result) {
  std::vector<std::uint32_t> oids;
  for (int i = 0; i < PQnfields(result); ++i) oids.push_back(PQftype(result, i));
  return ensure(conn, oids);
}

bool PgTypeCache::ensure(pg_conn* conn, const std::vector<std::uint32_t>& wanted) {
  std::set<std::uint32_t> missing;
  for (std::uint32_t o : wanted)
    if (o && !find(o)) missing.insert(o);
  const bool asks = !missing.empty();
  for (int round = 0; round < 8 && !missing.empty(); ++round) {
    std::string list = "{";
    for (std::uint32_t o : missing) {
      if (list.size() > 1) list += ',';
      list += std::to_string(o);
    }
    list += '}';
    const char* params[] = {list.c_str()};
    PgResult r(PQexecParams(
        conn,
        "SELECT t.oid, t.typname, t.typtype, t.typelem, t.typbasetype, t.typrelid, "
        "COALESCE(r.rngsubtype, 0), t.typcategory "
        "FROM pg_catalog.pg_type t LEFT JOIN pg_catalog.pg_range r ON r.rngtypid = t.oid "
        "WHERE t.oid = ANY($1::oid[])",
        1, nullptr, params, nullptr, nullptr, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return asks;
    std::set<std::uint32_t> next;
    std::vector<std::uint32_t> relids;
    std::map<std::uint32_t, std::uint32_t> rel_to_type;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      PgTypeInfo info;
      info.oid = static_cast<std::uint32_t>(std::stoul(PQgetvalue(r.get(), i, 0)));
      info.name = PQgetvalue(r.get(), i, 1);
      char typtype = PQgetvalue(r.get(), i, 2)[0];
      auto num = [&](int c) {
        return static_cast<std::uint32_t>(std::stoul(PQgetvalue(r.get(), i, c)));
      };
      std::uint32_t elem = num(3), base = num(4), relid = num(5), sub = num(6);
      char category = PQgetvalue(r.get(), i, 7)[0];
      if (typtype == 'e') info.kind = PgTypeKind::Enum;
      else if (typtype == 'd') {
        info.kind = PgTypeKind::Domain;
        info.member = base;
      } else if (typtype == 'r') {
        info.kind = PgTypeKind::Range;
        info.member = sub;
      } else if (typtype == 'c') {
        info.kind = PgTypeKind::Record;
        relids.push_back(relid);
        rel_to_type[relid] = info.oid;
      } else if (typtype == 'b' && category == 'A' && elem) {
        info.kind = PgTypeKind::Array;
        info.member = elem;
      } else if (typtype == 'b') info.kind = PgTypeKind::Base;
      else info.kind = PgTypeKind::Other;
      if (info.member && !find(info.member)) next.insert(info.member);
      types_[info.oid] = std::move(info);
    }
    if (!relids.empty()) {
      std::string rl = "{";
      for (std::uint32_t o : relids) {
        if (rl.size() > 1) rl += ',';
        rl += std::to_string(o);
      }
      rl += '}';
      const char* p2[] = {rl.c_str()};
      PgResult a(PQexecParams(conn,
                              "SELECT attrelid, atttypid FROM pg_catalog.pg_attribute "
                              "WHERE attrelid = ANY($1::oid[]) AND attnum > 0 AND NOT attisdropped "
                              "ORDER BY attrelid, attnum",
                              1, nullptr, p2, nullptr, nullptr, 0));
      if (a && PQresultStatus(a.get()) == PGRES_TUPLES_OK) {
        for (int i = 0; i < PQntuples(a.get()); ++i) {
          std::uint32_t rel = static_cast<std::uint32_t>(std::stoul(PQgetvalue(a.get(), i, 0)));
          std::uint32_t ty = static_cast<std::uint32_t>(std::stoul(PQgetvalue(a.get(), i, 1)));
          types_[rel_to_type[rel]].fields.push_back(ty);
          if (!find(ty)) next.insert(ty);
        }
      }
    }
    for (std::uint32_t o : missing) {
      if (!find(o)) types_[o] = PgTypeInfo{o, std::to_string(o), PgTypeKind::Other, 0, {}};
    }
    missing = std::move(next);
  }
  return asks;
}

const std::optional<std::string>* PgServerTexts::find(std::uint32_t oid,
                                                      std::string_view bytes) const {
  auto it = known_.find(Key{oid, std::string(bytes)});
  return it == known_.end() ? nullptr : &it->second;
}

void PgServerTexts::want(std::uint32_t oid, std::string_view bytes) {
  wanted_.insert(Key{oid, std::string(bytes)});
}

void PgServerTexts::fetch(pg_conn* conn) {
  const bool in_block = PQtransactionStatus(conn) == PQTRANS_INTRANS;
  auto exec = [&](const char* sql) {
    PgResult r(PQexec(conn, sql));
    return pg_result_ok(r.get());
  };
  if (in_block && !exec("SAVEPOINT tavoln_server_texts")) {
    for (const Key& k : wanted_) known_.emplace(k, std::nullopt);
    wanted_.clear();
    return;
  }
  std::vector<Key> keys(wanted_.begin(), wanted_.end());
  wanted_.clear();
  // One row of text columns per batch (a select list holds at most 1664 entries); a batch
  // that fails is asked again value by value, so one bad value hides only itself.
  auto ask = [&](std::size_t from, std::size_t n) -> bool {
    std::string sql = "SELECT ";
    std::vector<Oid> oids;
    std::vector<const char*> values;
    std::vector<int> lengths, formats(n, 1);
    for (std::size_t i = 0; i < n; ++i) {
      const Key& k = keys[from + i];
      if (i) sql += ", ";
      sql += fmt::format("${}::text", i + 1);
      oids.push_back(k.first);
      values.push_back(k.second.data());
      lengths.push_back(static_cast<int>(k.second.size()));
    }
    PgResult r(PQexecParams(conn, sql.c_str(), static_cast<int>(n), oids.data(), values.data(),
                            lengths.data(), formats.data(), 0));
    const bool ok = r && PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1;
    if (ok) {
      for (std::size_t i = 0; i < n; ++i) {
        const int c = static_cast<int>(i);
        known_[keys[from + i]] = PQgetisnull(r.get(), 0, c)
                                     ? std::nullopt
                                     : std::optional<std::string>(utf8_lossy(std::string_view(
                                           PQgetvalue(r.get(), 0, c), PQgetlength(r.get(), 0, c))));
      }
    } else if (in_block) {
      exec("ROLLBACK TO SAVEPOINT tavoln_server_texts");
    }
    return ok;
  };
  constexpr std::size_t kBatch = 1000;
  for (std::size_t from = 0; from < keys.size(); from += kBatch) {
    const std::size_t n = std::min(kBatch, keys.size() - from);
    if (ask(from, n)) continue;
    for (std::size_t i = 0; i < n; ++i) {
      if (n == 1 || !ask(from + i, 1)) known_.emplace(keys[from + i], std::nullopt);
    }
  }
  if (in_block) exec("RELEASE SAVEPOINT tavoln_server_texts");
}

std::expected<PgDecodedValue, std::string> pg_value_to_text(const PgTypeCache& types,
                                                            std::uint32_t oid,
                                                            std::string_view bytes,
                                                            PgServerTexts* server) {
  return pg_decode_value(types, types.find(oid), oid, bytes, server);
}

std::expected<PgDecodedValue, std::string> pg_decode_value(const PgTypeCache& types,
                                                           const PgTypeInfo* t, std::uint32_t oid,
                                                           std::string_view bytes,
                                                           PgServerTexts* server) {
  return decode(types, t, oid, bytes, server, 0);
}

namespace {

// Records, arrays, ranges and domains nest by recursion: a value (or a catalogue) nested
// deeper than any schema would be must not run the stack out.
constexpr int kMaxValueDepth = 64;

std::expected<PgDecodedValue, std::string> decode(const PgTypeCache& types, const PgTypeInfo* t,
                                                  std::uint32_t oid, std::string_view bytes,
                                                  PgServerTexts* server, int depth) {
  if (depth > kMaxValueDepth)
    return std::unexpected(std::string("valor com tipos aninhados demais"));
  if (server && asks_server(types, t, oid)) {
    if (const std::optional<std::string>* known = server->find(oid, bytes))
      return PgText{*known ? **known : unsupported_text(t, oid)};
    server->want(oid, bytes);
    return PgText{unsupported_text(t, oid)};
  }
  if (!t) return PgText{unsupported_text(nullptr, oid)};
  switch (t->kind) {
    case PgTypeKind::Enum: return strict_text(bytes);
    case PgTypeKind::Domain:
      return decode(types, types.find(t->member), t->member, bytes, server, depth + 1);
    case PgTypeKind::Array: return array_text(types, t->member, bytes, server, depth);
    case PgTypeKind::Range: return range_text(types, t->member, bytes, server, depth);
    case PgTypeKind::Record: return record_text(types, *t, bytes, server, depth);
    case PgTypeKind::Base: return base_value(*t, bytes);
    default: return PgText{unsupported_text(t, oid)};
  }
}

}  // namespace

bool pg_type_supported(const PgTypeCache& types, std::uint32_t oid) {
  return supported(types, oid, 0);
}

std::string pg_type_display_name(const PgTypeCache& types, std::uint32_t oid) {
  const PgTypeInfo* t = types.find(oid);
  if (!t) return std::to_string(oid);
  if (t->kind == PgTypeKind::Array) return pg_type_display_name(types, t->member) + "[]";
  const std::string& n = t->name;
  if (n == "bool") return "boolean";
  if (n == "int8") return "bigint";
  if (n == "int2") return "smallint";
  if (n == "int4") return "integer";
  if (n == "float4") return "real";
  if (n == "float8") return "double precision";
  if (n == "bpchar") return "char";
  return n;
}

std::expected<PgCell, std::string> pg_decode_cell(const PgTypeCache& types, const PgTypeInfo* t,
                                                  std::uint32_t oid, std::string_view b,
                                                  std::string& scratch, PgServerTexts* server) {
  using K = PgCell::Kind;
  auto text = [](std::string_view v) { return PgCell{K::Text, 0, 0, v}; };
  // Built-in types with a fixed form: written straight into the scratch buffer. A size that
  // does not fit goes to pg_decode_value, which reports it.
  if (t && t->kind == PgTypeKind::Base) {
    const char* p = b.data();
    switch (t->oid) {
      case 16:
        if (b.size() == 1) return text(p[0] ? "true" : "false");
        break;
      case 21:
        if (b.size() == 2) return PgCell{K::Int, static_cast<std::int16_t>(be16(p)), 0, {}};
        break;
      case 23:
        if (b.size() == 4) return PgCell{K::Int, static_cast<std::int32_t>(be32(p)), 0, {}};
        break;
      case 20:
        if (b.size() == 8) return PgCell{K::Int, static_cast<std::int64_t>(be64(p)), 0, {}};
        break;
      case 26:
        if (b.size() == 4) return PgCell{K::Int, static_cast<std::int64_t>(be32(p)), 0, {}};
        break;
      case 701:
        if (b.size() == 8) {
          std::uint64_t u = be64(p);
          double d;
          std::memcpy(&d, &u, 8);
          return PgCell{K::Float, 0, d, {}};
        }
        break;
      case 1700:
        scratch.clear();
        if (append_numeric(scratch, b)) return PgCell{K::Numeric, 0, 0, scratch};
        break;
      case 25:
      case 1043:
      case 1042:
      case 19:
      case 705:
        if (is_valid_utf8(b)) return text(b);
        break;
      case 17: return PgCell{K::Bytes, 0, 0, b};
      case 1082:
        if (b.size() == 4) {
          const auto d = static_cast<std::int32_t>(be32(p));
          if (d == INT32_MAX) return text("infinity");
          if (d == INT32_MIN) return text("-infinity");
          scratch.clear();
          bool bc = false;
          append_date(scratch, d, bc);
          if (bc) scratch += " BC";
          return text(scratch);
        }
        break;
      case 1083:
        if (b.size() == 8) {
          scratch.clear();
          append_time(scratch, be64(p));
          return text(scratch);
        }
        break;
      case 1114:
      case 1184:
        if (b.size() == 8) {
          scratch.clear();
          append_timestamp(scratch, static_cast<std::int64_t>(be64(p)), t->oid == 1184);
          return text(scratch);
        }
        break;
      case 2950:
        if (b.size() == 16) {
          scratch.clear();
          append_uuid(scratch, p);
          return text(scratch);
        }
        break;
      default: break;
    }
  }
  TAVOLN_TRY(auto v, pg_decode_value(types, t, oid, b, server));
  return std::visit(
      [&](auto& x) -> PgCell {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, PgInt>) return PgCell{K::Int, x.v, 0, {}};
        else if constexpr (std::is_same_v<T, PgFloat>) return PgCell{K::Float, 0, x.v, {}};
        else if constexpr (std::is_same_v<T, PgBytes>) return PgCell{K::Bytes, 0, 0, x.bytes};
        else {
          scratch = std::move(x.text);
          return PgCell{std::is_same_v<T, PgNumeric> ? K::Numeric : K::Text, 0, 0, scratch};
        }
      },
      v);
}

PgRowDecoder::PgRowDecoder(const PgTypeCache& types, const pg_result* shape) : types_(types) {
  const int n = PQnfields(shape);
  oids_.reserve(n);
  infos_.reserve(n);
  for (int c = 0; c < n; ++c) {
    oids_.push_back(PQftype(shape, c));
    infos_.push_back(types.find(oids_.back()));
  }
}

template <class Out>
std::expected<void, std::string> PgRowDecoder::decode(const pg_result* result, int row,
                                                      PgServerTexts* server, Out& out) {
  const int n = static_cast<int>(oids_.size());
  for (int c = 0; c < n; ++c) {
    if (PQgetisnull(result, row, c)) {
      out.null();
      continue;
    }
    std::string_view b(PQgetvalue(result, row, c), PQgetlength(result, row, c));
    auto v = pg_decode_cell(types_, infos_[c], oids_[c], b, scratch_, server);
    if (!v) return std::unexpected(fmt::format("error deserializing column {}: {}", c, v.error()));
    switch (v->kind) {
      case PgCell::Kind::Int: out.integer(v->i); break;
      case PgCell::Kind::Float: out.real(v->d); break;
      case PgCell::Kind::Numeric: out.numeric(v->text); break;
      case PgCell::Kind::Text: out.text(v->text); break;
      case PgCell::Kind::Bytes: out.blob(v->text.size()); break;
    }
  }
  return {};
}

namespace {

struct PgRowOut {
  Row& row;
  TextArena& arena;
  void null() { row.push_back(CellValue::null()); }
  void integer(std::int64_t i) { row.push_back(CellValue::integer(i)); }
  void real(double d) { row.push_back(CellValue::real(d)); }
  void numeric(std::string_view t) { row.push_back(CellValue::numeric_in(arena, t)); }
  void text(std::string_view t) { row.push_back(CellValue::text_in(arena, t)); }
  void blob(std::uint64_t n) { row.push_back(CellValue::blob(n)); }
};

struct PgBatchOut {
  RowBatch& batch;
  void null() { batch.add_null(); }
  void integer(std::int64_t i) { batch.add_integer(i); }
  void real(double d) { batch.add_real(d); }
  void numeric(std::string_view t) { batch.add_numeric(t); }
  void text(std::string_view t) { batch.add_text(t); }
  void blob(std::uint64_t n) { batch.add_blob(n); }
};

}  // namespace

std::expected<Row, std::string> PgRowDecoder::row(const pg_result* result, int row,
                                                  PgServerTexts* server) {
  Row out;
  out.reserve(oids_.size());
  PgRowOut sink{out, arena_};
  TAVOLN_CHECK(decode(result, row, server, sink));
  return out;
}

std::expected<void, std::string> PgRowDecoder::add_row(RowBatch& out, const pg_result* result,
                                                       int row, PgServerTexts* server) {
  PgBatchOut sink{out};
  auto done = decode(result, row, server, sink);
  if (!done) {
    out.abandon_row();
    return done;
  }
  out.end_row();
  return {};
}

std::expected<std::optional<std::string>, std::string> pg_param_from_edit(const CellValue& value) {
  using R = std::expected<std::optional<std::string>, std::string>;
  return std::visit(
      [](const auto& x) -> R {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, NullValue>) return std::optional<std::string>{};
        else if constexpr (std::is_same_v<T, std::int64_t>)
          return std::optional<std::string>(std::to_string(x));
        else if constexpr (std::is_same_v<T, double>)
          return std::optional<std::string>(shortest_plain_double(x));
        else if constexpr (std::is_same_v<T, NumericValue> || std::is_same_v<T, TextValue>)
          return std::optional<std::string>(x.text.str());
        else if constexpr (std::is_same_v<T, BytesValue>) {
          std::string_view b =
              x.bytes ? std::string_view(reinterpret_cast<const char*>(x.bytes->data()),
                                         x.bytes->size())
                      : std::string_view();
          return std::optional<std::string>(bytea_hex(b));
        } else
          return std::unexpected(
              std::string("Para trocar um bytea, use \"Carregar de arquivo…\" no menu da célula"));
      },
      value.v);
}

}  // namespace tavoln::db
