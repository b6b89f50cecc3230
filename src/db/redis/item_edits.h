// The writes of one collection item: adding one, changing one (a hash field renamed without
// overwriting, a list element only where it was loaded) and removing one, behind the read-only
// guard, each only on the key as loaded (watched: gone or retyped since, it is refused with
// kRedisKeyGoneText or kRedisKeyRetypedText, never made anew). Each blocks on the client: the value
// panel and the key dialogs run them on the pool.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/redis/client.h"
#include "db/redis/collections.h"
#include "db/redis/keys.h"

namespace tavoln::db {

// The value panel's refusal of a list element removal once the list changed under it.
extern const char* const kListChangedText;
// The item dialog's refusal of a list element edit once the list changed under it.
extern const char* const kListChangedReloadText;

// An item to add to `key` (no edited_item) or the new contents of `edited_item`: `first` is
// the field, element, member or stream field, `second` the value or the typed score.
struct RedisItemWrite {
  std::optional<CollectionItem> edited_item;
  std::string first;
  std::string second;
  RedisKeyType key_type;
  std::string key;
  bool at_head = false;  // a new list element goes to the head
};

// The score text ZADD receives: a decimal comma becomes a point, infinities lower-cased;
// anything else is refused with the Portuguese text.
std::expected<std::string, std::string> normalize_score(std::string_view typed);

// HSET, LPUSH/RPUSH, SADD, ZADD or XADD of a new item; for an edited item: HSET of its field
// (HDEL and HSET under WATCH when renamed, refused when the new name exists), the guarded LSET,
// SREM+SADD or ZREM+ZADD in one transaction; a stream entry never changes.
std::expected<void, std::string> write_collection_item(RedisClient& client,
                                                       const RedisItemWrite& write);

// HDEL, SREM, ZREM or XDEL of the item; a list element is checked at its index under WATCH
// and replaced by a marker that LREM then removes, in one transaction.
std::expected<void, std::string> remove_collection_item(RedisClient& client, const std::string& key,
                                                        const CollectionItem& item);

}  // namespace tavoln::db
