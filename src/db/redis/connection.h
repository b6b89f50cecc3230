// One blocking connection to a Redis server: TCP with a connect time limit, optional TLS
// (OpenSSL), a pipelined handshake (AUTH, SELECT, CLIENT SETNAME, PING), and the write/read
// cycle every command goes through. Used by one thread at a time: background work only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/base/target.h"
#include "db/redis/resp.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tavoln::db {

class SshTunnel;

struct RedisTlsSettings {
  std::string ca_file;      // trusted alone when set; the system roots otherwise
  std::string cert_file;    // PEM client certificate, with
  std::string key_file;     // its PEM key
  bool verify_chain = true;
  bool verify_host = true;
  std::shared_ptr<const void> keep;  // private files the paths above point into
};

// The TLS settings of a target's mode and files (none for "disable"), with the same checks,
// identities and messages as the other engines' TLS.
std::expected<std::optional<RedisTlsSettings>, std::string> redis_tls_settings(
    SslMode mode, const SslFiles& files);

struct RedisConnectOptions {
  std::optional<RedisTlsSettings> tls;  // none: plain TCP
  std::string host;
  std::string tls_server_name;  // the saved host, also through a tunnel
  std::string user;
  std::string password;
  std::shared_ptr<SshTunnel> tunnel;  // kept running while the options live
  std::uint16_t port = kRedisDefaultPort;
  bool tls_fallback = false;  // TLS was only preferred: plain text when the server has none
};

using RedisCommand = std::vector<std::string>;

class RedisConnection : private RespByteSource {
 public:
  RedisConnection(const RedisConnection&) = delete;
  RedisConnection& operator=(const RedisConnection&) = delete;
  ~RedisConnection() override;

  // One reply per command, in order; error replies are values here.
  std::expected<std::vector<RespValue>, RedisIoError> write_commands_read_replies(
      const std::vector<RedisCommand>& batch);

  // One more reply without writing anything: what MONITOR or a blocking command sends later.
  std::expected<RespValue, RedisIoError> read_reply();

  std::chrono::steady_clock::time_point last_used() const { return last_used_; }
  int control_socket() const { return control_; }
  bool uses_tls() const { return ssl_ != nullptr; }

 private:
  friend std::expected<std::unique_ptr<RedisConnection>, std::string> redis_connect(
      const RedisConnectOptions&, std::uint32_t, const std::optional<RedisTlsSettings>&, bool*);
  RedisConnection(int socket, int control, SSL_CTX* ctx, SSL* ssl);
  std::expected<std::size_t, RedisIoError> read_some(char* out, std::size_t n) override;
  std::expected<void, RedisIoError> write_all(const std::string& bytes);

  int socket_;
  int control_;
  SSL_CTX* ctx_;
  SSL* ssl_;
  RespReader reader_;
  std::chrono::steady_clock::time_point last_used_;
};

// "host:port", with an IPv6 literal in brackets ("[::1]:6379"), as every text writes it.
std::string redis_address_text(std::string_view host, std::uint16_t port);

// The RESP encoding of a batch: arrays of bulk strings, one after the other.
std::string encode_redis_commands(const std::vector<RedisCommand>& batch);

// Opens a connection to the options' host and port with `database` selected, over TLS when
// `tls` is given. A host may be an IPv6 literal, with or without brackets. The first call
// makes the process ignore SIGPIPE: OpenSSL writes to the socket with write(), and a server
// that hung up must fail that write, not end the program. A failed handshake in which the server
// sent no TLS record at all sets `server_without_tls`.
std::expected<std::unique_ptr<RedisConnection>, std::string> redis_connect(
    const RedisConnectOptions& options, std::uint32_t database,
    const std::optional<RedisTlsSettings>& tls, bool* server_without_tls = nullptr);

// redis_connect with the options' TLS, retried in plain text when TLS was only preferred
// and the server does not speak TLS (never after a failed certificate check).
std::expected<std::unique_ptr<RedisConnection>, std::string> redis_connect_fallback(
    const RedisConnectOptions& options, std::uint32_t database);

}  // namespace tavoln::db
