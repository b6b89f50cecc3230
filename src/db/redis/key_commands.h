// The commands on whole keys and the keyspace: a new key with its first item and expiry, the
// rename without overwriting, the TTL, deletes in batches, the database switch. Each blocks on
// the client: RedisDialogModel and RedisScreenModel run them on the database pool.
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

inline constexpr std::size_t kDeleteBatch = 500;

inline constexpr const char* kKeyTaken = "Já existe uma chave com esse nome";

// A key to create: `first` is its value or first item (the field of a hash or a stream entry),
// `second` the field's value or the typed score.
struct RedisNewKey {
  std::string name;
  std::string first;
  std::string second;
  RedisKeyType key_type;
  std::optional<std::uint64_t> seconds;  // the expiry; none: never
};

// WATCHes the name before checking that it is free, so that a key another client creates
// meanwhile aborts the transaction: the first item and the EXPIRE never reach that key.
std::expected<void, std::string> create_key(RedisClient& client, const RedisNewKey& key);
// RENAMENX: a taken name fails with kKeyTaken.
std::expected<void, std::string> rename_key(RedisClient& client, const std::string& current,
                                            const std::string& new_name);
// EXPIRE in seconds, or PERSIST for none; a key gone meanwhile fails. With `loaded` (the type
// the value panel shows) only on that key as loaded: watched, refused with kRedisKeyGoneText
// or kRedisKeyRetypedText.
std::expected<void, std::string> set_key_ttl(RedisClient& client, const std::string& key,
                                             std::optional<std::uint64_t> seconds,
                                             const std::optional<RedisKeyType>& loaded = {});
// UNLINK (DEL on a server without it) of at most kDeleteBatch names per command.
std::expected<void, std::string> delete_keys(RedisClient& client,
                                             const std::vector<std::string>& names);

// The UNLINK commands delete_keys sends, kDeleteBatch names each, in list order.
std::vector<RedisCommand> delete_batches(const std::vector<std::string>& names);

// SELECT of the database; an error reply fails with its Portuguese text. The client follows a
// successful switch (RedisClient::database()).
std::expected<void, std::string> select_database(RedisClient& client, std::uint32_t database);

}  // namespace tavoln::db
