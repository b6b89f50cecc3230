// Redis key types (parsed from TYPE replies, with their badge tags and Portuguese labels) and
// the pairing of scanned key names with their TYPE replies. Used by the key browser, the key
// table and the value panel. Pure functions; any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/redis/resp.h"

namespace tavoln::db {

struct RedisKeyType {
  enum class Kind { String, Hash, List, Set, ZSet, Stream, Other };
  Kind kind = Kind::String;
  std::string other;  // the server's name of a type of Other (a module's, a future one)
  friend bool operator==(const RedisKeyType&, const RedisKeyType&) = default;
};

// The type of a TYPE reply's text, compared exactly; anything unknown ("none" too) is Other.
RedisKeyType parse_key_type(std::string_view text);
// The type's name in commands ("string", "zset", or Other's own name).
std::string key_type_name(const RedisKeyType& type);
// "STR", "HASH", ... ; Other: "JSON" for RedisJSON, else its first 6 characters upper-cased.
std::string key_type_tag(const RedisKeyType& type);
// "texto (string)", "lista", ... ; Other: its name.
std::string key_type_label(const RedisKeyType& type);

// A key name shared by the lists that hold it.
using RedisKeyName = std::shared_ptr<const std::string>;

// One listed key; `name` (any bytes) is shared by the key list, its index and the metadata.
struct RedisKeyEntry {
  RedisKeyType key_type;
  RedisKeyName name;
};

RedisKeyEntry make_key_entry(RedisKeyType type, std::string name);

// Scanned names with the replies of one TYPE each (same order): keys whose reply has no text
// or reads "none" (deleted since the scan) are left out.
std::vector<std::pair<RedisKeyType, RedisKeyName>> pair_keys_with_types(
    const std::vector<std::string>& keys, const std::vector<RespValue>& types);

// A deep copy of a reply (RespValue copies are deep; this names it where it matters).
inline RespValue clone_resp_value(const RespValue& value) { return value; }

}  // namespace tavoln::db
