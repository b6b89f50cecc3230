// The value panel's server work: the fetch of a key's type, facts and value, the removal of
// one collection item, the guarded edit of one list element and the save of a string. Each
// blocks on the client and belongs to background work (ValueModel runs them on the pool).
#pragma once

#include <expected>
#include <string>

#include "db/redis_client.h"
#include "screens/redis/value/value_state.h"

namespace tavoln::ui {

// "A lista mudou desde que foi carregada: atualize e tente de novo".
extern const char* const kListChangedText;

// TYPE, PTTL, MEMORY USAGE and OBJECT ENCODING in one pipeline, the length command, then the
// body: the string (at most kStringReadLimit bytes), the RedisJSON text or the first page.
FetchedValue fetch_key_value(db::RedisClient& client, const std::string& key);

// HDEL, SREM, ZREM or XDEL of the item; a list element is checked at its index under WATCH
// and replaced by a marker that LREM then removes, in one transaction.
std::expected<void, std::string> remove_collection_item(db::RedisClient& client,
                                                        const std::string& key,
                                                        const db::CollectionItem& item);

// LSET of the element at `loaded.index`, only while LINDEX there still reads `loaded.value`
// (checked under WATCH, so a change in between refuses it too).
std::expected<void, std::string> set_loaded_list_item(db::RedisClient& client,
                                                      const std::string& key,
                                                      const db::CollectionIndexed& loaded,
                                                      const std::string& value);

// SET … KEEPTTL; on a server that calls KEEPTTL a syntax error, SET … PX with the PTTL read.
std::expected<void, std::string> save_string_value(db::RedisClient& client, const std::string& key,
                                                   const std::string& bytes);

}  // namespace tavoln::ui
