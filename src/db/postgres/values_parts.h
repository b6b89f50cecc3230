// Private to the PostgreSQL values module (values.h): what its parts share, the byte readers,
// the digit writers and the texts of each type family. Included only by values.cpp and
// values_*.cpp. Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tavoln::db {

// Named by declaration only: values.cpp includes this header, so it cannot include values.h.
class PgTypeCache;
class PgServerTexts;
struct PgTypeInfo;
struct PgText;

namespace pg_values {

// --- big-endian readers -------------------------------------------------------------

inline std::uint16_t be16(const char* p) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(p[0]) << 8) |
                                    static_cast<unsigned char>(p[1]));
}
inline std::uint32_t be32(const char* p) {
  return (std::uint32_t(static_cast<unsigned char>(p[0])) << 24) |
         (std::uint32_t(static_cast<unsigned char>(p[1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(p[2])) << 8) |
         std::uint32_t(static_cast<unsigned char>(p[3]));
}
inline std::uint64_t be64(const char* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }

inline std::unexpected<std::string> size_error(std::string_view type, std::size_t got) {
  return std::unexpected(fmt::format("invalid buffer size for {}: {} bytes", type, got));
}

// --- digits -------------------------------------------------------------------------

// Appends `v` in decimal, zero-padded to at least `width` (at most 20) digits, in one append
// (no fmt in the hot paths).
inline void append_padded(std::string& out, std::uint64_t v, int width) {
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
inline constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
inline void put2(char* p, unsigned v) { std::memcpy(p, kTwoDigits + 2 * v, 2); }
inline void put4(char* p, unsigned v) {
  put2(p, v / 100);
  put2(p + 2, v % 100);
}

// --- numbers (values_numeric.cpp) -----------------------------------------------------

// Appends the text of a binary numeric; false when the bytes are not one.
bool append_numeric(std::string& out, std::string_view b);
std::expected<std::string, std::string> numeric_text(std::string_view b);

// --- dates and times (values_datetime.cpp) --------------------------------------------

// Appends the date without the era; `bc` tells whether " BC" belongs after it.
void append_date(std::string& out, std::int64_t pg_days, bool& bc);
std::string date_text(std::int64_t pg_days, bool& bc);
void append_time(std::string& out, std::uint64_t us);
std::string time_of_day(std::uint64_t us);
void append_timestamp(std::string& out, std::int64_t us, bool tz);
std::string timestamp_text(std::int64_t us, bool tz);
std::string interval_text(std::int64_t us, std::int32_t days, std::int32_t months);
std::string two(std::int64_t v);

// --- bytes (values_bytes.cpp) ---------------------------------------------------------

void append_uuid(std::string& out, const char* p);
std::string bytea_hex(std::string_view b);

// --- network (values_network.cpp) -----------------------------------------------------

std::expected<std::string, std::string> inet_text(std::string_view b, bool cidr);
std::string hex_joined(std::string_view b, const char* sep);

// --- arrays, ranges and records (values_containers.cpp) ---------------------------------

std::expected<PgText, std::string> array_text(const PgTypeCache& types, std::uint32_t elem,
                                              std::string_view b, PgServerTexts* server, int depth);
std::expected<PgText, std::string> range_text(const PgTypeCache& types, std::uint32_t sub,
                                              std::string_view b, PgServerTexts* server, int depth);
std::expected<PgText, std::string> record_text(const PgTypeCache& types, const PgTypeInfo& info,
                                               std::string_view b, PgServerTexts* server,
                                               int depth);

// --- the dispatch (values.cpp) ----------------------------------------------------------

// The text of a value nested in an array, range or record, one level deeper.
std::expected<std::string, std::string> element_text(const PgTypeCache& types, std::uint32_t oid,
                                                     std::string_view b, PgServerTexts* server,
                                                     int depth);

// --- types (values_types.cpp) -----------------------------------------------------------

bool supported(const PgTypeCache& types, std::uint32_t oid, int depth);
// Whether a value of this type is read as the server's own text: any type the decoders cannot
// read, except records and arrays of records, whose fields are read one by one (the server
// cannot take an anonymous record back as a parameter).
bool asks_server(const PgTypeCache& types, const PgTypeInfo* t, std::uint32_t oid);

}  // namespace pg_values
}  // namespace tavoln::db
