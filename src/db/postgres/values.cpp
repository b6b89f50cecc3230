// The PostgreSQL values module's dispatch: a binary value decoded by its type's kind, the
// built-in base types one by one, and cell values written back as parameters. The families
// live in values_*.cpp (values.h lists them).
#include "db/postgres/values.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "db/base/utf8.h"
#include "db/postgres/values_parts.h"
#include "platform/try.h"

namespace tavoln::db {

namespace pg_values {

namespace {

// Text that is not valid UTF-8 fails the decode here instead of being repaired, unlike the json
// and xml cases below, which go through utf8_lossy.
std::expected<PgDecodedValue, std::string> strict_text(std::string_view b) {
  if (!is_valid_utf8(b)) return std::unexpected(std::string("invalid utf-8 sequence"));
  return PgText{std::string(b)};
}

// Declared ahead of its body because element_text, defined in between, calls it for nested values.
std::expected<PgDecodedValue, std::string> decode(const PgTypeCache& types, const PgTypeInfo* t,
                                                  std::uint32_t oid, std::string_view bytes,
                                                  PgServerTexts* server, int depth);

// Stands in for a value that has no readable text: the type's name, or its OID in decimal when the
// type is unknown, between ‹ and ›. Callers return it as a successful PgText, so one such column
// does not fail the read; OID 12345 with no type info gives ‹12345›.
std::string unsupported_text(const PgTypeInfo* info, std::uint32_t oid) {
  return "\xE2\x80\xB9" + (info ? info->name : std::to_string(oid)) + "\xE2\x80\xBA";
}

// Picks the layout by the built-in types' fixed OIDs. The fixed-width cases check the size before
// the be16, be32 and be64 reads, which get only a pointer and no length; a new case must do the
// same.
std::expected<PgDecodedValue, std::string> base_value(const PgTypeInfo& t, std::string_view b) {
  const std::string& n = t.name;
  const char* p = b.data();
  switch (t.oid) {
    case 16:
      if (b.size() != 1) return size_error(n, b.size());
      return PgText{p[0] ? "true" : "false"};
    case 17: return PgBytes{b};
    // One raw byte, which need not be ASCII. From 0x80 up it is taken as a code point and written
    // as two UTF-8 bytes, so the result stays valid text: 0xE9 becomes 0xC3 0xA9.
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
    // Unsigned, unlike the four-byte integer above: the value is widened without a signed 32-bit
    // cast, so 4294967295 stays positive.
    case 26:
      if (b.size() != 4) return size_error(n, b.size());
      return PgInt{static_cast<std::int64_t>(be32(p))};
    case 700: {
      if (b.size() != 4) return size_error(n, b.size());
      std::uint32_t u = be32(p);
      float f;
      // The bits are copied rather than read through a cast pointer, which would break C++
      // aliasing rules.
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
      // The magnitude is taken in unsigned arithmetic because negating INT64_MIN as a signed value
      // would overflow. The sign is printed apart, since the whole part can be zero: -5 gives a =
      // 5 and the text "-0.05".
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
    // The binary form of jsonb starts with a version byte, which is not part of the text. The
    // empty check matters because substr(1) on an empty view throws.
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
      // A signed bit count comes first, then the bits packed from the highest bit of each byte.
      // Ten bits need (10 + 7) / 8 = 2 bytes after the count; a count of 3 with the byte 0xA0
      // reads as "101". The sum is done in size_t so that a count near INT32_MAX cannot overflow.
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
      // The two extreme day numbers are PostgreSQL's infinities, not dates, so they must be caught
      // before date_text does calendar arithmetic on them.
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
      // The wire holds the zone as seconds west of UTC, while the text shows the offset east,
      // hence the negation. It is widened to 64 bits first so that even INT32_MIN can be negated.
      // For -19800, east is 19800: sign +, 5 hours, 30 minutes.
      std::int64_t west = static_cast<std::int32_t>(be32(p + 8));
      std::int64_t east = -west;
      std::int64_t a = east < 0 ? -east : east;
      std::string s = time_of_day(be64(p));
      s += east >= 0 ? '+' : '-';
      s += two(a / 3600);
      if (a % 3600) s += ":" + two((a / 60) % 60);
      // Seconds left over also make a % 3600 nonzero, so the minutes have already been written
      // whenever this part is added.
      if (a % 60) s += ":" + two(a % 60);
      return PgText{std::move(s)};
    }
    case 1114:
    case 1184:
      if (b.size() != 8) return size_error(n, b.size());
      return PgText{timestamp_text(static_cast<std::int64_t>(be64(p)), t.oid == 1184)};
    case 1186:
      if (b.size() < 16) return std::unexpected(std::string("interval inválido"));
      // Microseconds, then days, then months: three separate fields, because a month has no fixed
      // number of days and a day no fixed number of hours.
      return PgText{interval_text(static_cast<std::int64_t>(be64(p)),
                                  static_cast<std::int32_t>(be32(p + 8)),
                                  static_cast<std::int32_t>(be32(p + 12)))};
    default: break;
  }
  // Extension types get their OID when the extension is installed, so it differs between databases
  // and only the name can identify them.
  if (n == "citext" || n == "ltree" || n == "lquery" || n == "ltxtquery") return strict_text(b);
  return PgText{unsupported_text(&t, t.oid)};
}

}  // namespace

// Flattens a decoded value to one string for use inside a larger text. The depth is passed on
// unchanged, so a caller that goes down a level must raise it itself for the nesting limit to
// count that level.
std::expected<std::string, std::string> element_text(const PgTypeCache& types, std::uint32_t oid,
                                                     std::string_view b, PgServerTexts* server,
                                                     int depth) {
  TAVOLN_TRY(auto v, decode(types, types.find(oid), oid, b, server, depth));
  // The visitor takes a mutable reference so that the text can be moved out of the local value.
  // Its last branch expects a `text` member, so a new alternative without one stops the build
  // here.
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

namespace {

// Records, arrays, ranges and domains nest by recursion: a value (or a catalogue) nested
// deeper than any schema would be must not run the stack out.
constexpr int kMaxValueDepth = 64;

std::expected<PgDecodedValue, std::string> decode(const PgTypeCache& types, const PgTypeInfo* t,
                                                  std::uint32_t oid, std::string_view bytes,
                                                  PgServerTexts* server, int depth) {
  // Top-level values start at 0, so depth 64 is still decoded and 65 is an error. This also ends a
  // chain of domains that leads back to itself.
  if (depth > kMaxValueDepth)
    return std::unexpected(std::string("valor com tipos aninhados demais"));
  // Comes before the null check and the switch, so types the server is asked about never reach the
  // local decoders, and `t` may still be null here.
  if (server && asks_server(types, t, oid)) {
    // A null pointer means no entry for this value yet: it is noted through want and shown as a
    // placeholder for now. An entry holding no text also gives the placeholder, but is not
    // requested again.
    if (const std::optional<std::string>* known = server->find(oid, bytes))
      return PgText{*known ? **known : unsupported_text(t, oid)};
    server->want(oid, bytes);
    return PgText{unsupported_text(t, oid)};
  }
  if (!t) return PgText{unsupported_text(nullptr, oid)};
  switch (t->kind) {
    case PgTypeKind::Enum: return strict_text(bytes);
    case PgTypeKind::Domain:
      // A domain's bytes are laid out as its underlying type, so they are decoded again unchanged
      // under the member's OID, one level deeper.
      return decode(types, types.find(t->member), t->member, bytes, server, depth + 1);
    case PgTypeKind::Array: return array_text(types, t->member, bytes, server, depth);
    case PgTypeKind::Range: return range_text(types, t->member, bytes, server, depth);
    case PgTypeKind::Record: return record_text(types, *t, bytes, server, depth);
    case PgTypeKind::Base: return base_value(*t, bytes);
    default: return PgText{unsupported_text(t, oid)};
  }
}

}  // namespace

}  // namespace pg_values

std::expected<PgDecodedValue, std::string> pg_value_to_text(const PgTypeCache& types,
                                                            std::uint32_t oid,
                                                            std::string_view bytes,
                                                            PgServerTexts* server) {
  return pg_decode_value(types, types.find(oid), oid, bytes, server);
}

// For callers that already hold the type's info, which saves a lookup per value. `oid` is still
// needed when `t` is null, for the placeholder.
std::expected<PgDecodedValue, std::string> pg_decode_value(const PgTypeCache& types,
                                                           const PgTypeInfo* t, std::uint32_t oid,
                                                           std::string_view bytes,
                                                           PgServerTexts* server) {
  return pg_values::decode(types, t, oid, bytes, server, 0);
}

// Two layers of result: the outer error refuses the edit, while an empty inner optional stands for
// SQL NULL. An empty text is a present, empty string, so the two stay distinct.
std::expected<std::optional<std::string>, std::string> pg_param_from_edit(const CellValue& value) {
  using R = std::expected<std::optional<std::string>, std::string>;
  return std::visit(
      [](const auto& x) -> R {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, NullValue>) return std::optional<std::string>{};
        else if constexpr (std::is_same_v<T, std::int64_t>)
          return std::optional<std::string>(std::to_string(x));
        else if constexpr (std::is_same_v<T, double>)
          return std::optional<std::string>(round_trip_double_text(x));
        else if constexpr (std::is_same_v<T, NumericValue> || std::is_same_v<T, TextValue>)
          return std::optional<std::string>(x.text.str());
        else if constexpr (std::is_same_v<T, BytesValue>) {
          // A null buffer is treated as zero bytes, not as NULL, and is written as an empty bytea.
          std::string_view b =
              x.bytes ? std::string_view(reinterpret_cast<const char*>(x.bytes->data()),
                                         x.bytes->size())
                      : std::string_view();
          return std::optional<std::string>(pg_values::bytea_hex(b));
        } else
          return std::unexpected(
              std::string("Para trocar um bytea, use \"Carregar de arquivo…\" no menu da célula"));
      },
      value.v);
}

}  // namespace tavoln::db
