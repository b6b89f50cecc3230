// What the Redis screen asks of the server itself: the INFO report's text for the server
// pane, and whether it answers a PING (the key browser's connection check). Both block on the
// client: background work only (ServerModel and KeyBrowserModel run them on the database pool).
#pragma once

#include <expected>
#include <string>

#include "db/redis/client.h"

namespace tavoln::db {

// INFO everything, then plain INFO when that fails (servers that refuse the argument); the
// second failure's text. A reply that is no string or number reads as an empty report.
std::expected<std::string, std::string> fetch_server_info_text(RedisClient& client);

// PING answered with something other than an error reply.
bool server_answers_ping(RedisClient& client);

}  // namespace tavoln::db
