// The texts of a key table row.
#include "screens/redis/key_table.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/redis/key_meta.h"
#include "db/redis/resp_text.h"
#include "db/redis_client.h"

namespace tavoln::ui {

namespace {

using Kind = db::RedisKeyType::Kind;

}  // namespace

// Rounding up comes first, so a key with 1 ms left shows "1 s", and 59001 ms becomes 60 s and
// moves on to "1 min 00 s". Below that step the smaller unit is cut, not rounded: 3719000 ms is
// 3719 s and shows "1 h 01 min".
std::string format_ttl(std::int64_t ms) {
  const std::int64_t s = (ms + 999) / 1000;
  if (s < 60) return fmt::format("{} s", s);
  if (s < 3600) return fmt::format("{} min {:02} s", s / 60, s % 60);
  if (s < 86400) return fmt::format("{} h {:02} min", s / 3600, (s % 3600) / 60);
  return fmt::format("{} d {:02} h", s / 86400, (s % 86400) / 3600);
}

std::string format_key_size(const db::RedisKeyType& type, std::uint64_t n) {
  if (type.kind == Kind::String) {
    // The limits are binary: 1023 stays "1023 B", 1536 shows "1.5 KB".
    if (n < 1024) return fmt::format("{} B", n);
    if (n < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(n) / 1024);
    return fmt::format("{:.1f} MB", static_cast<double>(n) / 1048576);
  }
  if (type.kind == Kind::Other) return {};
  // Zero takes the plural, "0 itens".
  return fmt::format("{} ite{}", n, n == 1 ? "m" : "ns");
}

KeyTableRow key_table_row(std::uint32_t key_index, const KeyEntry& key,
                          const db::RedisKeyMeta* meta) {
  KeyTableRow row;
  row.key_index = key_index;
  row.name = db::bytes_display_text(*key.name);
  row.type_tag = db::key_type_tag(key.key_type);
  // With no metadata yet, size and ttl stay empty and has_meta false, so "not read" differs from
  // the dash of a key without expiry.
  if (!meta) {
    row.preview = "…";
    return row;
  }
  row.has_meta = true;
  row.preview = meta->preview;
  if (meta->size) row.size = format_key_size(key.key_type, *meta->size);
  row.expires = meta->ttl_ms.has_value();
  row.ttl = meta->ttl_ms ? format_ttl(*meta->ttl_ms) : "—";
  return row;
}

}  // namespace tavoln::ui
