// One key's value for the value panel: the fetch of its type, facts and value, the string save
// (SET … KEEPTTL, with a fallback for servers without it) and the PTTL read. Each blocks on
// the client: the value panel and the key dialogs run them on the database pool.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "db/redis/client.h"
#include "db/redis/collections.h"
#include "db/redis/keys.h"

namespace tavoln::db {

// Strings are read whole up to this size; longer ones only up to it.
inline constexpr std::uint64_t kRedisStringReadLimit = 4194304;

// The header facts of a loaded key.
struct RedisValueMeta {
  std::optional<std::int64_t> ttl_ms;   // none without expiry
  std::optional<std::uint64_t> memory;  // MEMORY USAGE bytes
  std::optional<std::uint64_t> length;  // STRLEN bytes or the collection's length
  std::optional<std::string> encoding;
  RedisKeyType key_type;
  friend bool operator==(const RedisValueMeta&, const RedisValueMeta&) = default;
};

// What fetch_key_value reads.
namespace redis_fetched {
struct String {
  std::string bytes;
  std::uint64_t total_len = 0;
  bool truncated = false;  // only the first kRedisStringReadLimit bytes were read
};
struct Json {  // a RedisJSON document's text
  std::string text;
};
struct Other {  // a type without a view (a module's), or an unreadable TYPE
  std::string type_name;
};
using Body = std::variant<String, Json, Other, CollectionPage>;
struct Missing {};  // TYPE said "none": expired or deleted
struct Loaded {
  RedisValueMeta meta;
  Body body;
};
struct Error {
  std::string text;
};
}  // namespace redis_fetched

using RedisFetchedValue =
    std::variant<redis_fetched::Error, redis_fetched::Missing, redis_fetched::Loaded>;

// TYPE, PTTL, MEMORY USAGE and OBJECT ENCODING in one pipeline, the length command, then the
// body: the string (at most kRedisStringReadLimit bytes), the RedisJSON text or the first page.
RedisFetchedValue fetch_key_value(RedisClient& client, const std::string& key);

// SET … KEEPTTL; on a server that calls KEEPTTL a syntax error, SET … PX with the PTTL read.
// Only on the string as loaded: watched, refused with kRedisKeyGoneText when the key is gone
// (an expired key is not made anew without its expiry) or kRedisKeyRetypedText.
std::expected<void, std::string> save_string_value(RedisClient& client, const std::string& key,
                                                   const std::string& bytes);

// PTTL of the key: the milliseconds left, -1 without expiry (or an answer that is no number),
// -2 when the key is gone.
std::expected<std::int64_t, std::string> read_key_ttl_ms(RedisClient& client,
                                                         const std::string& key);

}  // namespace tavoln::db
