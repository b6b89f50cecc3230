// The key table's facts of each listed key: its size, time to live and a short preview of its
// value (RedisKeyMeta), read in pipelines of three commands per key. load_key_meta blocks
// (KeyBrowserModel runs it on the database pool); the command and reply helpers are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/redis/client.h"
#include "db/redis/keys.h"

namespace tavoln::db {

struct RedisKeyMeta {
  std::optional<std::uint64_t> size;   // elements, or bytes of a string; none for other types
  std::optional<std::int64_t> ttl_ms;  // none without expiry
  std::string preview;
  bool missing = false;  // PTTL said the key no longer exists
  friend bool operator==(const RedisKeyMeta&, const RedisKeyMeta&) = default;
};

inline constexpr std::size_t kKeyMetaBatch = 250;

// PTTL, the size command and the preview command of each key, in order.
std::vector<RedisCommand> key_meta_commands(const std::vector<RedisKeyEntry>& keys);
// One RedisKeyMeta per complete group of three replies.
std::vector<RedisKeyMeta> key_meta_from_replies(const std::vector<RedisKeyEntry>& keys,
                                                const std::vector<RespValue>& replies);
// key_meta_commands in batches of kKeyMetaBatch keys, one exchange each; the first failed
// exchange fails the whole call.
std::expected<std::vector<RedisKeyMeta>, std::string> load_key_meta(
    RedisClient& client, const std::vector<RedisKeyEntry>& keys);

}  // namespace tavoln::db
