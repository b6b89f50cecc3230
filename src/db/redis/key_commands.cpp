// Key creation, rename, TTL, deletes and the database switch.
#include "db/redis/key_commands.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/redis/errors.h"
#include "db/redis/exec.h"
#include "db/redis/item_edits.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

using Kind = RedisKeyType::Kind;

// Runs commands on whole keys and turns the server's answers into success or a Portuguese error
// text. Creation is the longest path: the command batch is built first, then the name is watched
// and checked, and only then does the transaction run. The other calls send a command directly,
// except a TTL change on a loaded key, which goes through a guarded exchange. Deletion splits its
// names into batches and sends them one after another.
constexpr const char* kKeyGone = "A chave não existe mais (recarregue a lista)";

}  // namespace

std::expected<void, std::string> create_key(RedisClient& client, const RedisNewKey& r) {
  const std::string& name = r.name;
  std::vector<RedisCommand> batch;
  switch (r.key_type.kind) {
    case Kind::String: {
      // One atomic command: an EXPIRE of its own could reach a key another client made.
      RedisCommand set{"SET", name, r.first, "NX"};
      if (r.seconds) set.insert(set.end(), {"EX", std::to_string(*r.seconds)});
      batch.push_back(std::move(set));
      break;
    }
    case Kind::Hash: batch.push_back({"HSET", name, r.first, r.second}); break;
    case Kind::List: batch.push_back({"RPUSH", name, r.first}); break;
    case Kind::Set: batch.push_back({"SADD", name, r.first}); break;
    case Kind::ZSet: {
      // The score is normalized while the batch is still being built, so a rejected one returns
      // before any WATCH is set on the connection.
      TAVOLN_TRY(auto score, normalize_score(r.second));
      batch.push_back({"ZADD", name, score, r.first});
      break;
    }
    case Kind::Stream: batch.push_back({"XADD", name, "*", r.first, r.second}); break;
    case Kind::Other:
      return std::unexpected(
          fmt::format("Não dá para criar chaves do tipo {}", key_type_name(r.key_type)));
  }
  // A string already carries its expiry inside SET. The other types need EXPIRE after the command
  // that makes the key, since EXPIRE on an absent key does nothing: a hash with 60 seconds queues
  // HSET, then EXPIRE name 60.
  if (r.seconds && r.key_type.kind != Kind::String)
    batch.push_back({"EXPIRE", name, std::to_string(*r.seconds)});

  TAVOLN_TRY(auto exists, redis_watch_and_read(client, name, {"EXISTS", name}));
  // The early return has to drop the watch itself, because no EXEC follows to end it; a watch left
  // behind could abort a later transaction on this connection.
  if (reply_as_i64(exists).value_or(0) > 0) {
    redis_unwatch(client);
    return std::unexpected(std::string(kKeyTaken));
  }
  TAVOLN_TRY(auto results, redis_exec_watched(client, std::move(batch), kKeyTaken));
  // Only the first result matters here, as the batch starts with the command that makes the key.
  // HSET, RPUSH, SADD and ZADD answer with a number and XADD with an id, so a nil means SET.
  if (!results.empty() && std::holds_alternative<RespNil>(results.front().v))
    return std::unexpected(std::string(kKeyTaken));  // SET … NX found the name taken
  return {};
}

std::expected<void, std::string> rename_key(RedisClient& client, const std::string& current,
                                            const std::string& new_name) {
  TAVOLN_TRY(auto reply, redis_exec_command(client, {"RENAMENX", current, new_name}));
  // RENAMENX answers 1 when it renamed and 0 when the new name exists; a missing source key is an
  // error reply, not a 0.
  if (reply_as_i64(reply) == 0) return std::unexpected(std::string(kKeyTaken));
  return {};
}

std::expected<void, std::string> set_key_ttl(RedisClient& client, const std::string& key,
                                             std::optional<std::uint64_t> seconds,
                                             const std::optional<RedisKeyType>& loaded) {
  if (loaded) {
    // PERSIST answers 0 for a key gone and for one without expiry alike: the watch tells.
    RedisCommand change = seconds ? RedisCommand{"EXPIRE", key, std::to_string(*seconds)}
                                  : RedisCommand{"PERSIST", key};
    TAVOLN_CHECK(redis_exec_on_loaded(client, key, loaded, {std::move(change)}));
    return {};
  }
  if (!seconds) return redis_exec_done(client, {"PERSIST", key});
  TAVOLN_TRY(auto reply, redis_exec_command(client, {"EXPIRE", key, std::to_string(*seconds)}));
  // 0: the key is gone; saying the TTL changed would be false.
  if (reply_as_i64(reply) == 0) return std::unexpected(std::string(kKeyGone));
  return {};
}

std::vector<RedisCommand> delete_batches(const std::vector<std::string>& names) {
  std::vector<RedisCommand> batches;
  // With 1200 names the ranges are 0 to 500, 500 to 1000 and 1000 to 1200, the end being clamped
  // to the list size. An empty list gives no commands, so delete_keys then succeeds without
  // contacting the server.
  for (std::size_t at = 0; at < names.size(); at += kDeleteBatch) {
    const std::size_t end = std::min(names.size(), at + kDeleteBatch);
    RedisCommand unlink{"UNLINK"};
    unlink.insert(unlink.end(), names.begin() + static_cast<std::ptrdiff_t>(at),
                  names.begin() + static_cast<std::ptrdiff_t>(end));
    batches.push_back(std::move(unlink));
  }
  return batches;
}

// Batches already deleted stay deleted when a later one fails.
std::expected<void, std::string> delete_keys(RedisClient& client,
                                             const std::vector<std::string>& names) {
  for (RedisCommand& unlink : delete_batches(names)) {
    // The command is passed without std::move because the fallback below reuses its key names.
    auto done = redis_exec_command(client, unlink);
    if (done) continue;
    // A server without UNLINK (before 4.0) gets DEL for this batch; the next tries UNLINK.
    if (done.error().find("desconhecido") == std::string::npos)
      return std::unexpected(done.error());
    // UNLINK and DEL take the same arguments, so replacing the first word is enough. The rejected
    // command deleted nothing, so the whole batch is sent again.
    unlink.front() = "DEL";
    TAVOLN_CHECK(redis_exec_done(client, std::move(unlink)));
  }
  return {};
}

std::expected<void, std::string> select_database(RedisClient& client, std::uint32_t database) {
  TAVOLN_TRY(auto reply, redis_run_command(client, {"SELECT", std::to_string(database)}));
  // An error reply arrives here as an ordinary value, so it needs its own check after the exchange
  // has succeeded.
  if (const auto* e = std::get_if<RespError>(&reply.v))
    return std::unexpected(redis_error_text(e->text));
  return {};
}

}  // namespace tavoln::db
