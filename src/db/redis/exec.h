// The guarded runs the screens use: one command or a MULTI/EXEC transaction behind the
// read-only guard, with error replies worded in Portuguese, and the key count. They block:
// background work only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/redis/client.h"

namespace tavoln::db {

// One command behind the read-only guard; an error reply fails with its Portuguese text.
std::expected<RespValue, std::string> redis_exec_command(RedisClient& client, RedisCommand command);
// The commands as one MULTI/EXEC transaction behind the guard: every command is checked
// before anything is sent; the first error reply, while queueing or inside EXEC, fails it.
std::expected<void, std::string> redis_exec_pipeline(RedisClient& client,
                                                     std::vector<RedisCommand> batch);
// As redis_exec_pipeline, with EXEC's replies; none when EXEC answered nil (a key the
// connection WATCHed changed, so nothing ran).
std::expected<std::optional<std::vector<RespValue>>, std::string> redis_exec_transaction(
    RedisClient& client, std::vector<RedisCommand> batch);
// The key count of the current database (0 for a reply that is no positive integer).
std::expected<std::uint64_t, std::string> redis_dbsize(RedisClient& client);

}  // namespace tavoln::db
