// RedisClient construction from the open probe, and its locked exchange with reconnection.
#include "db/redis/client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "db/redis/errors.h"
#include "db/sql/tokenizer.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

std::string info_field(const std::vector<std::pair<std::string, std::string>>& fields,
                       std::string_view name) {
  for (const auto& [k, v] : fields)
    if (k == name) return v;
  return {};
}

bool has_field(const std::vector<std::pair<std::string, std::string>>& fields,
               std::string_view name) {
  return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
}

}  // namespace

RedisServerInfo redis_server_info(const std::vector<RespValue>& replies) {
  RedisServerInfo info;
  const std::string server_text = !replies.empty() ? reply_to_string(replies[0]).value_or("") : "";
  const auto fields = parse_info(server_text);
  if (has_field(fields, "dragonfly_version")) {
    info.kind = RedisServerKind::Dragonfly;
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
    if (items.size() >= 2) {
      if (auto n = reply_as_i64(items[1]))
        info.databases = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*n, 1, 10000));
    }
  }
  return info;
}

RedisClient::RedisClient(std::unique_ptr<RedisConnection> connection, RedisConnectOptions options,
                         RedisConfig config, RedisServerInfo server)
    : connection_(std::move(connection)),
      options_(std::move(options)),
      config_(std::move(config)),
      server_(std::move(server)),
      database_(config_.database) {
  follow_connection();
}

RedisClient::~RedisClient() {
  if (control_ >= 0) ::close(control_);
}

// The cancel handle must be the socket of the connection in use, also after a reconnect.
void RedisClient::follow_connection() {
  const int fresh = connection_ ? ::fcntl(connection_->control_socket(), F_DUPFD_CLOEXEC, 0) : -1;
  std::lock_guard lock(control_mutex_);
  if (control_ >= 0) ::close(control_);
  control_ = fresh;
}

int RedisClient::control_socket() const {
  std::lock_guard lock(control_mutex_);
  return control_;
}

void RedisClient::cancel() {
  std::lock_guard lock(control_mutex_);
  if (running_ && control_ >= 0) ::shutdown(control_, SHUT_RDWR);
}

std::expected<std::vector<RespValue>, std::string> RedisClient::exchange(
    const std::vector<RedisCommand>& batch) {
  std::lock_guard lock(mutex_);
  if (!connection_) {
    TAVOLN_TRY(auto c, redis_connect_fallback(options_, database_));
    connection_ = std::move(c);
    follow_connection();
  }
  {
    std::lock_guard control(control_mutex_);
    running_ = true;
  }
  auto replies = connection_->write_commands_read_replies(batch);
  {
    std::lock_guard control(control_mutex_);
    running_ = false;
  }
  if (!replies) {
    // Its stream position is unknown now. Shut the socket down, not just close our handle:
    // control_ duplicates it, and a socket left open would keep the server's stray bytes.
    ::shutdown(connection_->control_socket(), SHUT_RDWR);
    connection_.reset();
    return std::unexpected(redis_io_error_text(replies.error()));
  }
  return std::move(*replies);
}

std::expected<std::shared_ptr<RedisClient>, std::string> open_redis_client(
    RedisConnectOptions options, const RedisConfig& config) {
  TAVOLN_TRY(auto connection, redis_connect_fallback(options, config.database));
  auto replies = (connection)
                     ->write_commands_read_replies(
                         {{"INFO", "server"}, {"INFO", "cluster"}, {"CONFIG", "GET", "databases"}});
  if (!replies) return std::unexpected(redis_io_error_text(replies.error()));
  RedisServerInfo info = redis_server_info(*replies);
  return std::make_shared<RedisClient>(std::move(connection), std::move(options), config,
                                       std::move(info));
}

}  // namespace tavoln::db
