// The read-only guard: on a connection saved as read-only, every command that could change
// data is refused before it is sent. Called by the guarded runs of the client and by the
// console, on background work (it may ask the server with COMMAND INFO).
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "db/redis/client.h"

namespace tavoln::db {

// Commands taken as reads on their own, by command key.
extern const std::array<std::string_view, 117> kRedisReadAllowlist;

// The key a verdict is kept under: the lower-cased name, and for the container commands
// (CONFIG, CLIENT, XINFO ...) with a subcommand, "name|subcommand" ("config|get").
std::string redis_command_key(const RedisCommand& command);

// Nothing when `command` may be sent on `client`, else the refusal text. Verdicts come from
// the allowlist and the server's COMMAND INFO flags, cached in the client's family. Must not
// be called while the client's lock is held.
std::expected<void, std::string> check_read_only_command(RedisClient& client,
                                                         const RedisCommand& command);

}  // namespace tavoln::db
