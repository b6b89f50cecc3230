// The items of a collection key (hash, list, set, sorted set, stream) read a page at a time,
// keeping names and values as bytes. The value panel and the key dialogs share these types;
// load_collection_page blocks and runs on background threads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/redis/keys.h"

namespace tavoln::db {

class RedisClient;

inline constexpr std::uint64_t kCollectionPageSize = 200;

struct CollectionField {  // hash
  std::string field;
  std::string value;
  friend bool operator==(const CollectionField&, const CollectionField&) = default;
};
struct CollectionIndexed {  // list: the position when it was read
  std::uint64_t index = 0;
  std::string value;
  friend bool operator==(const CollectionIndexed&, const CollectionIndexed&) = default;
};
struct CollectionMember {  // set
  std::string member;
  friend bool operator==(const CollectionMember&, const CollectionMember&) = default;
};
struct CollectionScored {  // sorted set: the score as the server wrote it
  std::string member;
  std::string score;
  friend bool operator==(const CollectionScored&, const CollectionScored&) = default;
};
struct CollectionEntry {  // stream
  std::string id;
  std::vector<std::pair<std::string, std::string>> fields;
  friend bool operator==(const CollectionEntry&, const CollectionEntry&) = default;
};
using CollectionItem = std::variant<CollectionField, CollectionIndexed, CollectionMember,
                                    CollectionScored, CollectionEntry>;

// Where a page starts.
struct PageStart {
  friend bool operator==(const PageStart&, const PageStart&) = default;
};
struct PageCursor {  // HSCAN / SSCAN
  std::uint64_t cursor = 0;
  friend bool operator==(const PageCursor&, const PageCursor&) = default;
};
struct PageOffset {  // LRANGE / ZRANGE
  std::uint64_t offset = 0;
  friend bool operator==(const PageOffset&, const PageOffset&) = default;
};
struct PageAfterId {  // XRANGE, exclusive of this id
  std::string id;
  friend bool operator==(const PageAfterId&, const PageAfterId&) = default;
};
using PageMarker = std::variant<PageStart, PageCursor, PageOffset, PageAfterId>;

struct CollectionPage {
  std::vector<CollectionItem> items;
  std::optional<PageMarker> next;  // none: read to the end
};

// One page of `key` from `from`; a string or other type fails with "Esta chave não é uma
// coleção" without sending anything.
std::expected<CollectionPage, std::string> load_collection_page(RedisClient& client,
                                                                const std::string& key,
                                                                const RedisKeyType& type,
                                                                const PageMarker& from);

// The page a reply holds: the reply to the command load_collection_page sends for `type` from
// `from`. Pure; load_collection_page uses it.
CollectionPage collection_page_from_reply(const RedisKeyType& type, const PageMarker& from,
                                          RespValue reply);

}  // namespace tavoln::db
