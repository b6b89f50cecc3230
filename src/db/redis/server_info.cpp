// The INFO fetch with its fallback, and the PING check.
#include "db/redis/server_info.h"

#include <variant>

#include "db/redis/errors.h"

namespace tavoln::db {

namespace {

// One INFO attempt: the reply's text, or why it failed.
std::expected<std::string, std::string> info_attempt(RedisClient& client, RedisCommand command) {
  auto reply = redis_run_command(client, std::move(command));
  if (!reply) return std::unexpected(reply.error());
  if (const auto* e = std::get_if<RespError>(&reply->v))
    return std::unexpected(redis_error_text(e->text));
  return reply_to_string(*reply).value_or("");
}

}  // namespace

std::expected<std::string, std::string> fetch_server_info_text(RedisClient& client) {
  auto text = info_attempt(client, {"INFO", "everything"});
  if (!text) text = info_attempt(client, {"INFO"});
  return text;
}

bool server_answers_ping(RedisClient& client) {
  auto r = redis_run_pipeline(client, {{"PING"}});
  return r && !std::holds_alternative<RespError>(r->front().v);
}

}  // namespace tavoln::db
