// The guarded runs of the Redis front doors: one command or a MULTI/EXEC transaction behind
// the read-only guard, with error replies worded in Portuguese, the WATCH steps of an
// optimistic transaction, and the key count. They block: background work only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/redis/client.h"
#include "db/redis/errors.h"
#include "db/redis/keys.h"

namespace tavoln::db {

// One command behind the read-only guard; an error reply fails with its Portuguese text.
std::expected<RespValue, std::string> redis_exec_command(RedisClient& client, RedisCommand command);
// As redis_exec_command, for a command whose reply says nothing beyond success.
std::expected<void, std::string> redis_exec_done(RedisClient& client, RedisCommand command);
// The commands as one MULTI/EXEC transaction behind the guard: every command is checked
// before anything is sent; the first error reply, while queueing or inside EXEC, fails it.
std::expected<void, std::string> redis_exec_pipeline(RedisClient& client,
                                                     std::vector<RedisCommand> batch);
// As redis_exec_pipeline, with EXEC's replies; none when EXEC answered nil (a key the
// connection WATCHed changed, so nothing ran).
std::expected<std::optional<std::vector<RespValue>>, std::string> redis_exec_transaction(
    RedisClient& client, std::vector<RedisCommand> batch);
// WATCH of `key` and `probe` in one exchange, on the connection the transaction then uses;
// the probe's reply. An error reply to either unwatches and fails with its text.
std::expected<RespValue, std::string> redis_watch_and_read(RedisClient& client,
                                                           const std::string& key,
                                                           RedisCommand probe);
// The transaction after redis_watch_and_read: EXEC's replies, or `changed` when EXEC answered
// nil (the watched key changed). A refusal before EXEC unwatches, as the WATCH is still set.
std::expected<std::vector<RespValue>, std::string> redis_exec_watched(
    RedisClient& client, std::vector<RedisCommand> batch, std::string_view changed);
// WATCH of `key`, then TYPE and `probes` in one exchange: the probes' replies while the key
// still exists with `type` (none: of any type), the key then staying watched; otherwise
// unwatched and refused with kRedisKeyGoneText or kRedisKeyRetypedText.
std::expected<std::vector<RespValue>, std::string> redis_watch_loaded(
    RedisClient& client, const std::string& key, const std::optional<RedisKeyType>& type,
    std::vector<RedisCommand> probes = {});
// `batch` as one watched transaction on the key as loaded (redis_watch_loaded first). When
// EXEC answers nil the key changed in between: the check and the transaction run again, at
// most three times, so a key deleted meanwhile ends in kRedisKeyGoneText.
std::expected<std::vector<RespValue>, std::string> redis_exec_on_loaded(
    RedisClient& client, const std::string& key, const std::optional<RedisKeyType>& type,
    const std::vector<RedisCommand>& batch);

// UNWATCH, best effort: a WATCH left behind would make a later EXEC of this connection fail.
void redis_unwatch(RedisClient& client);

// The key count of the current database (0 for a reply that is no positive integer).
std::expected<std::uint64_t, std::string> redis_dbsize(RedisClient& client);

}  // namespace tavoln::db
