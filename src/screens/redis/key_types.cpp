// Key types and byte-name display text of the key browser.
#include "screens/redis/key_types.h"

#include <array>
#include <cctype>
#include <cstdint>

namespace tavoln::ui {

namespace {

struct KnownType {
  std::string_view name;
  RedisKeyType::Kind kind;
  std::string_view tag;
};
// Parsing, naming and tagging all search this table, so a type added here is known to the three at
// once. Other has no row; reaching the end of a search is what marks it.
constexpr std::array<KnownType, 6> kKnown{{
    {"string", RedisKeyType::Kind::String, "STR"},
    {"hash", RedisKeyType::Kind::Hash, "HASH"},
    {"list", RedisKeyType::Kind::List, "LIST"},
    {"set", RedisKeyType::Kind::Set, "SET"},
    {"zset", RedisKeyType::Kind::ZSet, "ZSET"},
    {"stream", RedisKeyType::Kind::Stream, "STREAM"},
}};

// Length of the UTF-8 sequence at `i`, or 0 when it is not a valid one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  // Bytes go through unsigned char because a plain char may be negative, which would break the
  // range tests. `i` must be inside `s`, as the first byte is read unchecked.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  // C0 and C1 could only start overlong forms, and F5 upward would pass U+10FFFF, so neither is
  // accepted as a lead byte.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  // A sequence cut off by the end of the text counts as invalid, which also keeps the loop below
  // in bounds.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC, which passes the
    // three-byte minimum of 0x800.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not text.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

bool control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

bool plain_text(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence(s, i);
    if (n == 0 || (n == 1 && control(static_cast<unsigned char>(s[i])))) return false;
    // C1 controls (U+0080 to U+009F) are control characters too.
    if (n == 2 && static_cast<unsigned char>(s[i]) == 0xC2 &&
        static_cast<unsigned char>(s[i + 1]) < 0xA0)
      return false;
    i += n;
  }
  return true;
}

}  // namespace

// The match is exact and case-sensitive. An unknown text is kept whole in `other`, so
// key_type_name gives it back unchanged.
RedisKeyType parse_key_type(std::string_view text) {
  for (const KnownType& k : kKnown)
    if (text == k.name) return RedisKeyType{k.kind, {}};
  return RedisKeyType{RedisKeyType::Kind::Other, std::string(text)};
}

std::string key_type_name(const RedisKeyType& type) {
  for (const KnownType& k : kKnown)
    if (type.kind == k.kind) return std::string(k.name);
  return type.other;
}

std::string key_type_tag(const RedisKeyType& type) {
  for (const KnownType& k : kKnown)
    if (type.kind == k.kind) return std::string(k.tag);
  std::string lower;
  for (char c : type.other) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "rejson-rl") return "JSON";
  // The cut counts code points, so a multi-byte character is not split; "MBbloom--" gives
  // "MBBLOO".
  std::string tag = type.other.substr(0, utf8_prefix_length(type.other, 6));
  for (char& c : tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tag;
}

// Escaping is all or nothing: a name holding only a tab comes back as it is, but once another byte
// forces escaping, its tabs, quotes and backslashes are escaped too.
std::string key_display_text(std::string_view bytes) {
  if (plain_text(bytes)) return std::string(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t n = utf8_sequence(bytes, i);
    // C1 controls are kept out of this copy and escaped byte by byte: C2 85 becomes \xc2, then the
    // lone 85 becomes \x85.
    if (n > 1 && !(n == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0)) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    // Must come before the switch, whose `continue` statements go straight to the next round of
    // the loop.
    ++i;
    switch (c) {
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (n == 1 && !control(c)) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::size_t utf8_prefix_length(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < limit; ++count) {
    const std::size_t n = utf8_sequence(text, i);
    // An invalid byte counts as one character, so the loop moves forward on any input.
    i += n == 0 ? 1 : n;
  }
  return i;
}

}  // namespace tavoln::ui
