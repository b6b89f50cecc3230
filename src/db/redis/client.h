// The shared Redis client handle that opening a Redis target yields: one connection slot
// under its lock, the idle check, reconnects into the current database, the cancel, and what
// the server said about itself at open. Copies of the shared_ptr are the screen's handles;
// any thread may cancel, the run functions block and belong to background work only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/base/target.h"
#include "db/redis/connection.h"
#include "platform/mutex.h"

namespace tavoln::db {

enum class RedisServerKind { Redis = 0, Valkey = 1, KeyDb = 2, Dragonfly = 3 };

struct RedisServerInfo {
  std::string version;
  RedisServerKind kind = RedisServerKind::Redis;
  bool cluster = false;
  std::uint32_t databases = 16;
};

// What the three probe replies (INFO server, INFO cluster, CONFIG GET databases) say.
RedisServerInfo redis_server_info(const std::vector<RespValue>& replies);

// The read-only guard's verdicts by command key ("set", "config|get"): refused or not. One
// per client family: the screen's client and the console's opened from it share it.
struct RedisCommandVerdicts {
  platform::Mutex mutex;  // held for a lookup or a store only, never while a command runs
  std::map<std::string, bool, std::less<>> refused GUARDED_BY(mutex);
};

// The time the idle rule reads; steady_clock unless a test drives it.
using RedisClock = std::function<std::chrono::steady_clock::time_point()>;

// A connection idle for longer than this is pinged before it is used.
inline constexpr std::chrono::seconds kRedisIdlePing{30};

class RedisClient {
 public:
  RedisClient(std::unique_ptr<RedisConnection> connection, RedisConnectOptions options,
              RedisConfig config, RedisServerInfo server, RedisClock clock = {},
              std::shared_ptr<RedisCommandVerdicts> verdicts = {});
  ~RedisClient();
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  const RedisServerInfo& server() const { return server_; }
  const RedisConfig& config() const { return config_; }
  const RedisConnectOptions& connect_options() const { return options_; }
  // The database the connection uses: the saved one, then the last successful SELECT.
  std::uint32_t database() const { return current_db_.load(); }
  std::uint64_t reconnect_count() const { return reconnect_count_.load(); }
  // TLS was preferred and the server did not take it: the session runs in plain text.
  bool without_tls() const { return without_tls_.load(); }
  // The protocol the replies come in: 3 after a HELLO 3, kept across reconnects.
  int protocol() const { return protocol_.load(); }
  int control_socket() const;  // a duplicate of the current connection's socket; -1 when none
  const std::shared_ptr<RedisCommandVerdicts>& verdicts() const { return verdicts_; }

  // cancel_running_command and redis_run_pipeline under their older names.
  void cancel();
  std::expected<std::vector<RespValue>, std::string> exchange(
      const std::vector<RedisCommand>& batch);

 private:
  friend std::expected<std::vector<RespValue>, std::string> redis_run_pipeline(
      RedisClient& client, const std::vector<RedisCommand>& batch);
  friend void cancel_running_command(RedisClient& client);
  friend std::expected<std::shared_ptr<RedisClient>, std::string> open_redis_client(
      const RedisClient& source);
  void follow_connection() EXCLUSIVE_LOCKS_REQUIRED(mutex_) LOCKS_EXCLUDED(control_mutex_);
  void drop_connection() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void track_database(const RedisCommand& command, const RespValue& reply)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void track_session(const RedisCommand& command, const RespValue& reply)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  std::expected<void, std::string> reconnect() EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  platform::Mutex mutex_ ACQUIRED_BEFORE(control_mutex_);  // one run at a time
  std::unique_ptr<RedisConnection> connection_ GUARDED_BY(mutex_);  // none after a failed run
  RedisConnectOptions options_;
  RedisConfig config_;
  RedisServerInfo server_;
  RedisClock clock_;
  // By clock_, after each good exchange.
  std::chrono::steady_clock::time_point last_used_ GUARDED_BY(mutex_);
  std::atomic<bool> cancel_requested_ = false;
  std::atomic<bool> reconnect_requested_ = false;
  std::atomic<std::uint64_t> reconnect_count_ = 0;
  std::atomic<std::uint32_t> current_db_;
  // Inside MULTI a SELECT is only queued: it counts once EXEC ran it.
  bool in_multi_ GUARDED_BY(mutex_) = false;
  std::size_t queued_count_ GUARDED_BY(mutex_) = 0;
  // Queue slot, database.
  std::vector<std::pair<std::size_t, std::uint32_t>> queued_selects_ GUARDED_BY(mutex_);
  // The reconnect count when a WATCH last succeeded; none once EXEC, DISCARD, UNWATCH or
  // RESET ended it.
  std::optional<std::uint64_t> watched_since_ GUARDED_BY(mutex_);
  std::atomic<int> protocol_ = 2;
  std::atomic<bool> without_tls_ = false;
  std::shared_ptr<RedisCommandVerdicts> verdicts_;
  mutable platform::Mutex control_mutex_;  // never held while waiting
  int control_ GUARDED_BY(control_mutex_) = -1;
};

// One batch under the client's lock, one reply per command (error replies are values). It
// pings a connection idle for more than 30 s first, reconnects into the current database when
// the connection is gone, broken or a cancel asked for it, and remembers a successful SELECT
// (one inside MULTI once EXEC ran it; RESET goes back to database 0). A reconnect sends
// HELLO 3 again after one succeeded, and fails with kRedisResp3LostText when refused. A batch
// with EXEC after a WATCH whose connection was lost fails with kRedisWatchLostText, before it
// is sent or when its exchange fails.
// A failed exchange drops the connection; after a cancel it reads "Comando cancelado".
std::expected<std::vector<RespValue>, std::string> redis_run_pipeline(
    RedisClient& client, const std::vector<RedisCommand>& batch);
// One command's reply; no guard, error replies are values.
std::expected<RespValue, std::string> redis_run_command(RedisClient& client, RedisCommand command);

// Breaks off what runs on the client, from any thread, without waiting for its lock: the
// blocked exchange fails with "Comando cancelado" and the next run reconnects. Between runs it
// only makes the next run reconnect.
void cancel_running_command(RedisClient& client);

// Connects to a Redis target (the tunnel and TLS already prepared in `options`) and probes
// the server with one pipeline of INFO server, INFO cluster and CONFIG GET databases.
std::expected<std::shared_ptr<RedisClient>, std::string> open_redis_client(
    RedisConnectOptions options, const RedisConfig& config, RedisClock clock = {});

// A second, independent client on the source's target and current database (the console's):
// its own connection, lock and cancel; the source's settings, server facts and verdicts.
std::expected<std::shared_ptr<RedisClient>, std::string> open_redis_client(
    const RedisClient& source);

}  // namespace tavoln::db
