// Part of the PostgreSQL values module (values.h): arrays, ranges and records, whose elements
// go back through the dispatch one level deeper, and the quoting of their elements.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/utf8.h"
#include "db/postgres/values.h"
#include "db/postgres/values_parts.h"
#include "platform/try.h"

namespace tavoln::db::pg_values {

namespace {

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
  if (!need) need = ascii_iequals(text, "null");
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

// The text of an array, range or record. Each level of nesting quotes the one inside it, so
// the text can double per level: a few hundred bytes nested thirty deep would make
// gigabytes. Ordinary values stay far below this many characters per byte.
std::expected<PgText, std::string> container_text(std::string text, std::size_t bytes) {
  if (text.size() > 64 * bytes + (1u << 20))
    return std::unexpected(std::string("valor aninhado grande demais para mostrar"));
  return PgText{std::move(text)};
}

}  // namespace

std::expected<PgText, std::string> array_text(const PgTypeCache& types, std::uint32_t elem,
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

std::expected<PgText, std::string> range_text(const PgTypeCache& types, std::uint32_t sub,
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

std::expected<PgText, std::string> record_text(const PgTypeCache& types, const PgTypeInfo& info,
                                               std::string_view b, PgServerTexts* server,
                                               int depth) {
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

}  // namespace tavoln::db::pg_values
