// RedisClient construction from the open probe, and its locked runs with the idle ping,
// reconnection into the current database and cancel.
#include "db/redis/client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "db/base/ascii.h"
#include "db/redis/errors.h"
#include "db/sql/tokenizer.h"
#include "platform/mutex.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// Runs batches of Redis commands on one connection, one batch at a time, and replaces the
// connection when it is lost. redis_run_pipeline() is the central path: under mutex_ it drops a
// stale connection, reconnects, sends the batch and passes the replies to track_database() and
// track_session(). What those two record lets reconnect() return to the same database and
// protocol, and lets a lost WATCH be noticed. Cancelling works from another thread through
// control_, a duplicate of the socket with a mutex of its own.
std::string info_field(const std::vector<std::pair<std::string, std::string>>& fields,
                       std::string_view name) {
  for (const auto& [k, v] : fields)
    if (k == name) return v;
  return {};
}

// Needed beside info_field(), whose empty result does not tell a missing field from an empty one.
bool has_field(const std::vector<std::pair<std::string, std::string>>& fields,
               std::string_view name) {
  return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
}

}  // namespace

// Replies are read by position: INFO server, INFO cluster, CONFIG GET databases. Missing ones
// leave the defaults. The Dragonfly and Valkey version fields are tested first because those
// servers also report a redis_version for compatibility.
RedisServerInfo redis_server_info(const std::vector<RespValue>& replies) {
  RedisServerInfo info;
  const std::string server_text = !replies.empty() ? reply_to_string(replies[0]).value_or("") : "";
  const auto fields = parse_info(server_text);
  if (has_field(fields, "dragonfly_version")) {
    info.kind = RedisServerKind::Dragonfly;
    // "df-v1.20.1" becomes "1.20.1".
    std::string v = info_field(fields, "dragonfly_version");
    while (v.starts_with("df-v")) v.erase(0, 4);
    info.version = v;
  } else if (has_field(fields, "valkey_version")) {
    info.kind = RedisServerKind::Valkey;
    info.version = info_field(fields, "valkey_version");
  } else {
    const bool valkey = !fields.empty() && fields.front().first == "server_name" &&
                        ascii_iequals(fields.front().second, "valkey");
    if (valkey) info.kind = RedisServerKind::Valkey;
    else if (server_text.find("keydb") != std::string::npos) info.kind = RedisServerKind::KeyDb;
    info.version = info_field(fields, "redis_version");
  }
  if (replies.size() > 1) {
    const auto cluster = parse_info(reply_to_string(replies[1]).value_or(""));
    info.cluster = info_field(cluster, "cluster_enabled") == "1";
  }
  if (replies.size() > 2) {
    const std::vector<RespValue> items = reply_into_list(replies[2]);
    // CONFIG GET answers with name and value, so ["databases", "16"] gives 16. The clamp turns 0
    // into 1 and caps very large numbers.
    if (items.size() >= 2) {
      if (auto n = reply_as_i64(items[1]))
        info.databases = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*n, 1, 10000));
    }
  }
  return info;
}

// Members are initialised in the order the class declares them, so config_ must be declared before
// current_db_, and clock_ before last_used_. A null clock falls back to the steady clock, and null
// verdicts to a new set of its own.
RedisClient::RedisClient(std::unique_ptr<RedisConnection> connection, RedisConnectOptions options,
                         RedisConfig config, RedisServerInfo server, RedisClock clock,
                         std::shared_ptr<RedisCommandVerdicts> verdicts)
    : connection_(std::move(connection)),
      options_(std::move(options)),
      config_(std::move(config)),
      server_(std::move(server)),
      clock_(clock ? std::move(clock) : RedisClock(&std::chrono::steady_clock::now)),
      last_used_(clock_()),
      current_db_(config_.database),
      verdicts_(verdicts ? std::move(verdicts) : std::make_shared<RedisCommandVerdicts>()) {
  follow_connection();
}

RedisClient::~RedisClient() {
  if (control_ >= 0) ::close(control_);
}

// The cancel handle must be the socket of the connection in use, also after a reconnect.
// A "prefer" reconnect may land in plain text where the first connect had TLS, or back.
void RedisClient::follow_connection() {
  if (connection_) without_tls_ = options_.tls.has_value() && !connection_->uses_tls();
  // With no connection, or when duplicating fails, control_ becomes -1 and a cancel has no socket
  // to shut down.
  const int fresh = connection_ ? ::fcntl(connection_->control_socket(), F_DUPFD_CLOEXEC, 0) : -1;
  // Closing and replacing happen under the lock, so a concurrent cancel cannot shut down a
  // descriptor number that was just closed and reused.
  const platform::MutexLock lock(control_mutex_);
  if (control_ >= 0) ::close(control_);
  control_ = fresh;
}

// Its stream position may be unknown. Shut the socket down, not just close our handle:
// control_ duplicates it, and a socket left open would keep the server's stray bytes.
void RedisClient::drop_connection() {
  in_multi_ = false;  // a new connection starts outside any transaction
  queued_selects_.clear();
  if (!connection_) return;
  ::shutdown(connection_->control_socket(), SHUT_RDWR);
  // current_db_ and protocol_ are kept for reconnect(). control_ still refers to the old socket
  // until follow_connection() replaces it.
  connection_.reset();
}

// The client keeps ownership of the descriptor and may close it at the next reconnect; -1 means
// there is none.
int RedisClient::control_socket() const {
  const platform::MutexLock lock(control_mutex_);
  return control_;
}

void RedisClient::cancel() { cancel_running_command(*this); }

std::expected<std::vector<RespValue>, std::string> RedisClient::exchange(
    const std::vector<RedisCommand>& batch) {
  return redis_run_pipeline(*this, batch);
}

// Does not take mutex_, which the running batch holds while it waits for replies. The flags are
// set before the shutdown, so the woken run finds the cancel recorded. Shutting down the duplicate
// also ends the connection's own descriptor, as both share one socket.
void cancel_running_command(RedisClient& client) {
  client.cancel_requested_ = true;
  client.reconnect_requested_ = true;
  const platform::MutexLock lock(client.control_mutex_);
  if (client.control_ >= 0) ::shutdown(client.control_, SHUT_RDWR);
}

namespace {

// A SELECT argument as the server takes it: decimal digits with an optional '+', in 32 bits.
std::optional<std::uint32_t> database_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Ten digits hold the largest 32-bit value, 4294967295, and cannot overflow the 64-bit sum;
  // 9999999999 gets this far and fails the range check below.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

}  // namespace

// Keeps current_db_ in step with the server, so that a reconnect selects the right database.
// Inside MULTI a SELECT takes effect only at EXEC, so it is stored with its slot in the EXEC
// reply. For MULTI, SET, SELECT 3, EXEC the SET takes slot 0 and the SELECT slot 1; if slot 1
// holds no error, the database becomes 3.
void RedisClient::track_database(const RedisCommand& c, const RespValue& reply) {
  if (c.empty()) return;
  const bool error = std::holds_alternative<RespError>(reply.v);
  if (ascii_iequals(c[0], "reset")) {  // runs at once, also inside MULTI
    const auto* status = std::get_if<RespSimple>(&reply.v);
    if (!status || status->text != "RESET") return;
    in_multi_ = false;
    queued_selects_.clear();
    current_db_ = 0;
    return;
  }
  if (ascii_iequals(c[0], "multi")) {
    // A nested MULTI is an error and leaves the open transaction, with its queued selects, as it
    // was.
    if (error || in_multi_) return;
    in_multi_ = true;
    queued_count_ = 0;
    queued_selects_.clear();
    return;
  }
  if (in_multi_) {
    if (ascii_iequals(c[0], "exec") || ascii_iequals(c[0], "discard")) {
      // A nil EXEC (a WATCHed key changed) or an aborted one ran nothing.
      if (const auto* ran = std::get_if<RespArray>(&reply.v); ran && ascii_iequals(c[0], "exec"))
        for (const auto& [slot, database] : queued_selects_)
          if (slot < ran->size() && !std::holds_alternative<RespError>((*ran)[slot].v))
            current_db_ = database;
      in_multi_ = false;
      queued_selects_.clear();
      return;
    }
    const auto* status = std::get_if<RespSimple>(&reply.v);
    // A command refused while queueing gets no slot in the EXEC reply, so it must not advance
    // queued_count_.
    if (!status || status->text != "QUEUED") return;
    if (c.size() == 2 && ascii_iequals(c[0], "select"))
      if (auto n = database_number(c[1])) queued_selects_.emplace_back(queued_count_, *n);
    ++queued_count_;
    return;
  }
  if (c.size() < 2 || !ascii_iequals(c[0], "select") || error) return;
  if (auto n = database_number(c[1])) current_db_ = *n;
}

// The watch and the protocol belong to the connection: a new one starts without either.
void RedisClient::track_session(const RedisCommand& c, const RespValue& reply) {
  if (c.empty()) return;
  const bool error = std::holds_alternative<RespError>(reply.v);
  if (ascii_iequals(c[0], "reset")) {
    if (error) return;
    watched_since_.reset();
    protocol_ = 2;
  } else if (ascii_iequals(c[0], "watch")) {
    const auto* status = std::get_if<RespSimple>(&reply.v);
    // Stores which connection holds the watch, as the reconnect count at that moment. WATCH at
    // count 2 followed by a reconnect to 3 makes the next EXEC fail the comparison in
    // redis_run_pipeline().
    if (status && status->text == "OK") watched_since_ = reconnect_count_.load();
  } else if (ascii_iequals(c[0], "exec") || ascii_iequals(c[0], "discard") ||
             ascii_iequals(c[0], "unwatch")) {
    watched_since_.reset();
  } else if (ascii_iequals(c[0], "hello") && c.size() >= 2 && !error &&
             !std::holds_alternative<RespSimple>(reply.v)) {  // not QUEUED inside MULTI
    // Remembered so that reconnect() can ask for the same protocol on a new connection.
    if (c[1] == "3") protocol_ = 3;
    else if (c[1] == "2") protocol_ = 2;
  }
}

std::expected<void, std::string> RedisClient::reconnect() {
  TAVOLN_TRY(auto c, redis_connect_fallback(options_, current_db_.load()));
  connection_ = std::move(c);
  follow_connection();
  last_used_ = clock_();
  // Counted before the HELLO, so an earlier watch is already recognised as lost even if switching
  // the protocol fails.
  ++reconnect_count_;
  if (protocol_.load() < 3) return {};
  // The user asked for RESP3 replies; answering the next command in RESP2 would change the
  // protocol under them.
  auto hello = connection_->write_commands_read_replies({{"HELLO", "3"}});
  if (!hello) {
    drop_connection();
    return std::unexpected(redis_io_error_text(hello.error()));
  }
  // The new connection is kept and 2 is remembered: this run fails with the notice, and the next
  // one goes ahead in RESP2.
  if (std::holds_alternative<RespError>(hello->front().v)) {
    protocol_ = 2;
    return std::unexpected(std::string(kRedisResp3LostText));
  }
  return {};
}

std::expected<std::vector<RespValue>, std::string> redis_run_pipeline(
    RedisClient& client, const std::vector<RedisCommand>& batch) {
  if (batch.empty()) return std::vector<RespValue>();
  // Held for the whole exchange, so batches from different threads do not interleave and the
  // tracked state matches the order of commands on the wire.
  const platform::MutexLock lock(client.mutex_);
  if (client.reconnect_requested_.exchange(false)) {
    client.drop_connection();
  } else if (client.connection_ && client.clock_() - client.last_used_ > kRedisIdlePing) {
    // A server restarted or a middlebox that forgot us: find out before the batch does.
    if (client.connection_->write_commands_read_replies({{"PING"}}))
      client.last_used_ = client.clock_();
    else client.drop_connection();
  }
  if (!client.connection_) TAVOLN_CHECK(client.reconnect());
  // EXEC on a connection that never saw the WATCH would write unchecked.
  const bool execs = std::ranges::any_of(
      batch, [](const RedisCommand& c) { return !c.empty() && ascii_iequals(c[0], "exec"); });
  const bool watching = execs && client.watched_since_.has_value();
  // Has to follow the reconnect above, which may have raised the count. Clearing the mark makes
  // this refusal come once.
  if (watching && *client.watched_since_ != client.reconnect_count_.load()) {
    client.watched_since_.reset();
    return std::unexpected(std::string(kRedisWatchLostText));
  }
  // A cancel that came after an earlier batch had finished leaves the flag set; without this, an
  // ordinary failure of the present batch would be reported as cancelled.
  client.cancel_requested_ = false;
  auto replies = client.connection_->write_commands_read_replies(batch);
  if (!replies) {
    // The batch is not sent again, because the server may already have run part of it.
    client.drop_connection();
    // Takes precedence over the lost watch. The mark then stays, and a later EXEC is still refused
    // because the reconnect changes the count.
    if (client.cancel_requested_.exchange(false)) return std::unexpected("Comando cancelado");
    if (watching) {
      client.watched_since_.reset();
      return std::unexpected(std::string(kRedisWatchLostText));
    }
    return std::unexpected(redis_io_error_text(replies.error()));
  }
  client.last_used_ = client.clock_();
  for (std::size_t i = 0; i < batch.size() && i < replies->size(); ++i) {
    client.track_database(batch[i], (*replies)[i]);
    client.track_session(batch[i], (*replies)[i]);
  }
  return std::move(*replies);
}

// An error reply from the server comes back as an ordinary value; the unexpected branch carries
// failures of the run itself, such as a broken connection or a lost watch.
std::expected<RespValue, std::string> redis_run_command(RedisClient& client, RedisCommand command) {
  TAVOLN_TRY(auto replies, redis_run_pipeline(client, {std::move(command)}));
  return std::move(replies.front());
}

std::expected<std::shared_ptr<RedisClient>, std::string> open_redis_client(
    RedisConnectOptions options, const RedisConfig& config, RedisClock clock) {
  TAVOLN_TRY(auto connection, redis_connect_fallback(options, config.database));
  // The order of these commands must match the positions that redis_server_info() reads.
  auto replies = connection->write_commands_read_replies(
      {{"INFO", "server"}, {"INFO", "cluster"}, {"CONFIG", "GET", "databases"}});
  if (!replies) return std::unexpected(redis_io_error_text(replies.error()));
  RedisServerInfo info = redis_server_info(*replies);
  return std::make_shared<RedisClient>(std::move(connection), std::move(options), config,
                                       std::move(info), std::move(clock));
}

// Opens a second connection without probing again: server details are copied and the verdicts
// object is shared with the source.
std::expected<std::shared_ptr<RedisClient>, std::string> open_redis_client(
    const RedisClient& source) {
  // Read once, as the source may change database meanwhile; the connection and the new client must
  // agree on one number.
  const std::uint32_t database = source.database();
  TAVOLN_TRY(auto connection, redis_connect_fallback(source.connect_options(), database));
  RedisConfig config = source.config();
  auto client = std::make_shared<RedisClient>(std::move(connection), source.connect_options(),
                                              std::move(config), source.server(), RedisClock(),
                                              source.verdicts());
  // The constructor took the database from the configuration, which may differ from the one the
  // source has since selected.
  client->current_db_ = database;
  return client;
}

}  // namespace tavoln::db
