// Guarded runs: the read-only check first, then the client's run, then the wording.
#include "db/redis/exec.h"

#include <optional>

#include "db/redis/errors.h"
#include "db/redis/read_only.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// Bounds the retries on a key that other clients keep changing; without a limit the loop could run
// as long as they write.
constexpr int kLoadedAttempts = 3;

// Looks at the top level only: an error nested in EXEC's array stays unseen until that array is
// unpacked and passed in by itself. The earliest error wins.
std::optional<std::string> first_error(const std::vector<RespValue>& replies) {
  for (const RespValue& r : replies)
    if (const auto* e = std::get_if<RespError>(&r.v)) return redis_error_text(e->text);
  return std::nullopt;
}

}  // namespace

std::expected<RespValue, std::string> redis_exec_command(RedisClient& client,
                                                         RedisCommand command) {
  // The check has to come before the move on the next line, which may leave the command empty.
  TAVOLN_CHECK(check_read_only_command(client, command));
  TAVOLN_TRY(auto reply, redis_run_command(client, std::move(command)));
  // Two kinds of failure meet here: a failed run has already left through the macro above, while a
  // refusal by the server arrives as an ordinary reply value.
  if (const auto* e = std::get_if<RespError>(&reply.v))
    return std::unexpected(redis_error_text(e->text));
  return reply;
}

std::expected<void, std::string> redis_exec_done(RedisClient& client, RedisCommand command) {
  TAVOLN_CHECK(redis_exec_command(client, std::move(command)));
  return {};
}

std::expected<std::optional<std::vector<RespValue>>, std::string> redis_exec_transaction(
    RedisClient& client, std::vector<RedisCommand> batch) {
  // A separate loop, finished before the first move: if the third command is refused, the first
  // two have not been sent either.
  for (const RedisCommand& c : batch) TAVOLN_CHECK(check_read_only_command(client, c));
  std::vector<RedisCommand> transaction;
  // Two extra places for MULTI and EXEC. A batch of two commands sends four and normally gets OK,
  // QUEUED, QUEUED and EXEC's array.
  transaction.reserve(batch.size() + 2);
  transaction.push_back({"MULTI"});
  for (RedisCommand& c : batch) transaction.push_back(std::move(c));
  transaction.push_back({"EXEC"});
  TAVOLN_TRY(auto replies, redis_run_pipeline(client, transaction));
  // Covers errors raised while queueing. EXEC then answers EXECABORT as the last reply, but the
  // scan runs from the front, so the user reads the actual cause.
  if (auto e = first_error(replies)) return std::unexpected(*e);
  // An empty optional means that nothing ran. An empty batch is different: it yields an optional
  // holding an empty vector.
  if (std::holds_alternative<RespNil>(replies.back().v))
    return std::optional<std::vector<RespValue>>();
  std::vector<RespValue> results = reply_into_list(std::move(replies.back()));
  // Redis does not roll back: when one command fails inside EXEC, the others keep their effect
  // even though this returns an error.
  if (auto e = first_error(results)) return std::unexpected(*e);
  return std::optional<std::vector<RespValue>>(std::move(results));
}

std::expected<void, std::string> redis_exec_pipeline(RedisClient& client,
                                                     std::vector<RedisCommand> batch) {
  // Only the error side is looked at, so a nil from EXEC passes as success. A caller that has set
  // a WATCH needs redis_exec_transaction to notice it.
  TAVOLN_CHECK(redis_exec_transaction(client, std::move(batch)));
  return {};
}

void redis_unwatch(RedisClient& client) { (void)redis_run_command(client, {"UNWATCH"}); }

// While a job of the screen runs its WATCH, nothing else of the screen sends MULTI, EXEC or
// UNWATCH on the client.
std::expected<RespValue, std::string> redis_watch_and_read(RedisClient& client,
                                                           const std::string& key,
                                                           RedisCommand probe) {
  // WATCH goes first so that a change made after the probe was read still makes EXEC answer nil.
  // In the opposite order, a write between the two would go unnoticed.
  TAVOLN_TRY(auto replies, redis_run_pipeline(client, {{"WATCH", key}, std::move(probe)}));
  if (auto e = first_error(replies)) {
    redis_unwatch(client);
    return std::unexpected(*e);
  }
  return std::move(replies.back());
}

std::expected<std::vector<RespValue>, std::string> redis_exec_watched(
    RedisClient& client, std::vector<RedisCommand> batch, std::string_view changed) {
  auto results = redis_exec_transaction(client, std::move(batch));
  if (!results) {
    // Needed when the read-only check refuses the batch, because no EXEC was sent to clear the
    // watch. After an EXEC, UNWATCH has nothing left to clear and does no harm.
    redis_unwatch(client);
    return std::unexpected(results.error());
  }
  if (!*results) return std::unexpected(std::string(changed));
  return std::move(**results);
}

std::expected<std::vector<RespValue>, std::string> redis_watch_loaded(
    RedisClient& client, const std::string& key, const std::optional<RedisKeyType>& type,
    std::vector<RedisCommand> probes) {
  std::vector<RedisCommand> batch;
  // The replies keep this order: WATCH at 0, TYPE at 1, the probes from 2 on.
  batch.reserve(probes.size() + 2);
  batch.push_back({"WATCH", key});
  batch.push_back({"TYPE", key});
  for (RedisCommand& p : probes) batch.push_back(std::move(p));
  TAVOLN_TRY(auto replies, redis_run_pipeline(client, batch));
  // The type first: a probe of another type's command answers WRONGTYPE.
  const std::string now = replies.size() < 2 || std::holds_alternative<RespError>(replies[1].v)
                              ? std::string()
                              : reply_to_string(replies[1]).value_or("");
  std::optional<std::string> refusal;
  // "none" is what TYPE answers for a key that does not exist.
  if (now == "none") {
    refusal = kRedisKeyGoneText;
  } else if (!now.empty() && type && parse_key_type(now) != *type) {
    refusal = kRedisKeyRetypedText;
  } else {
    // Reached when the type fits, when the caller gave none, or when TYPE gave no usable answer;
    // an error to WATCH, TYPE or a probe then becomes the refusal.
    refusal = first_error(replies);
  }
  if (refusal) {
    redis_unwatch(client);
    return std::unexpected(std::move(*refusal));
  }
  // Drops the WATCH and TYPE replies, so the caller finds its first probe at index 0. Without
  // probes the result is empty.
  replies.erase(replies.begin(), replies.begin() + 2);
  return replies;
}

std::expected<std::vector<RespValue>, std::string> redis_exec_on_loaded(
    RedisClient& client, const std::string& key, const std::optional<RedisKeyType>& type,
    const std::vector<RedisCommand>& batch) {
  // EXEC clears the watch even when it answers nil, so each round has to watch and check again.
  // The batch is copied for every round because the transaction consumes its argument.
  for (int attempt = 0; attempt < kLoadedAttempts; ++attempt) {
    TAVOLN_CHECK(redis_watch_loaded(client, key, type));
    auto results = redis_exec_transaction(client, batch);
    if (!results) {
      redis_unwatch(client);
      return std::unexpected(results.error());
    }
    if (*results) return std::move(**results);
  }
  return std::unexpected(std::string(kRedisKeyBusyText));
}

std::expected<std::uint64_t, std::string> redis_dbsize(RedisClient& client) {
  TAVOLN_TRY(auto reply, redis_run_command(client, {"DBSIZE"}));
  if (const auto* e = std::get_if<RespError>(&reply.v))
    return std::unexpected(redis_error_text(e->text));
  // A reply that is no integer counts as 0, and the test below keeps a negative number from
  // wrapping to a huge unsigned one.
  const std::int64_t n = reply_as_i64(reply).value_or(0);
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

}  // namespace tavoln::db
