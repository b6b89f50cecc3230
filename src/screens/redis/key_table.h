// The texts of the key table beside the key list: a row of a listed key with its facts
// (db::RedisKeyMeta, read by db/redis/key_meta), its time to live and size.
// Used by the key table view and the screen model; pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

#include "db/redis/key_meta.h"
#include "db/redis_client.h"
#include "screens/redis/key_list.h"

namespace tavoln::ui {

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

KeyTableRow key_table_row(std::uint32_t key_index, const KeyEntry& key,
                          const db::RedisKeyMeta* meta);

}  // namespace tavoln::ui
