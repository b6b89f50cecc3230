// The shared Redis client handle that opening a Redis target yields: the connection under
// its lock, what the server said about itself at open, and the parameters for reconnecting.
// Safe to share between threads; calls on one client run one after another.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/base/target.h"
#include "db/redis/connection.h"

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

class RedisClient {
 public:
  RedisClient(std::unique_ptr<RedisConnection> connection, RedisConnectOptions options,
              RedisConfig config, RedisServerInfo server);
  ~RedisClient();

  const RedisServerInfo& server() const { return server_; }
  const RedisConfig& config() const { return config_; }
  const RedisConnectOptions& connect_options() const { return options_; }
  std::uint32_t database() const { return database_; }
  int control_socket() const;  // a duplicate of the current connection's socket; -1 when none

  // Breaks off the batch running now, from any thread: that exchange fails and the next
  // batch reconnects. Does nothing between batches.
  void cancel();

  // One batch under the lock; a failed exchange drops the connection, and the next batch
  // opens a new one. Error replies are values.
  std::expected<std::vector<RespValue>, std::string> exchange(
      const std::vector<RedisCommand>& batch);

 private:
  std::mutex mutex_;
  std::unique_ptr<RedisConnection> connection_;  // none after a failed exchange
  RedisConnectOptions options_;
  RedisConfig config_;
  RedisServerInfo server_;
  std::uint32_t database_;
  void follow_connection();
  mutable std::mutex control_mutex_;  // guards control_ and running_; never held while waiting
  int control_ = -1;
  bool running_ = false;
};

// Connects to a Redis target (the tunnel and TLS already prepared in `options`) and probes
// the server with one pipeline of INFO server, INFO cluster and CONFIG GET databases.
std::expected<std::shared_ptr<RedisClient>, std::string> open_redis_client(
    RedisConnectOptions options, const RedisConfig& config);

}  // namespace tavoln::db
