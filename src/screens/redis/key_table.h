// The key table beside the key list: each listed key's size, time to live and value preview
// (KeyMeta), fetched in pipelines of three commands per key, and the texts of a table row.
// load_key_meta blocks (pool threads); the rest is pure and runs anywhere.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/redis_client.h"
#include "screens/redis/key_scan.h"

namespace tavoln::db {
class RedisClient;
}

namespace tavoln::ui {

struct KeyMeta {
  std::optional<std::uint64_t> size;  // elements, or bytes of a string; none for other types
  std::optional<std::int64_t> ttl_ms;  // none without expiry
  std::string preview;
  bool missing = false;  // PTTL said the key no longer exists
  friend bool operator==(const KeyMeta&, const KeyMeta&) = default;
};

inline constexpr std::size_t kKeyMetaBatch = 250;

// PTTL, the size command and the preview command of each key, in order.
std::vector<db::RedisCommand> key_meta_commands(const std::vector<KeyEntry>& keys);
// One KeyMeta per complete group of three replies.
std::vector<KeyMeta> key_meta_from_replies(const std::vector<KeyEntry>& keys,
                                           const std::vector<db::RespValue>& replies);
// key_meta_commands in batches of kKeyMetaBatch keys, one exchange each; the first failed
// exchange fails the whole call.
std::expected<std::vector<KeyMeta>, std::string> load_key_meta(db::RedisClient& client,
                                                               const std::vector<KeyEntry>& keys);

// "{} s", "{} min {:02} s", "{} h {:02} min", "{} d {:02} h", rounded up to whole seconds.
std::string format_ttl(std::int64_t ms);
// Bytes of a string ("B", "KB", "MB"), elements of a collection ("item"/"itens"), else "".
std::string format_key_size(const db::RedisKeyType& type, std::uint64_t n);

// What one row of the key table shows; all texts ready to draw.
struct KeyTableRow {
  std::uint32_t key_index = 0;
  std::string name;     // display text of the name
  std::string type_tag;
  std::string preview;  // "…" until the metadata arrives
  std::string size;
  std::string ttl;      // "—" without expiry, "" until the metadata arrives
  bool has_meta = false;
  bool expires = false;  // drawn in the warning colour
  friend bool operator==(const KeyTableRow&, const KeyTableRow&) = default;
};

KeyTableRow key_table_row(std::uint32_t key_index, const KeyEntry& key, const KeyMeta* meta);

}  // namespace tavoln::ui
