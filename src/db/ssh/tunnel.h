// An SSH tunnel: one authenticated SSH connection and a local listener whose every
// connection is forwarded through its own direct-tcpip channel to the database host.
// open_ssh_tunnel blocks its caller (a background thread, never the UI thread); then one
// thread named "tavoln-ssh" drives the session and all forwards. Dropping the last
// reference stops that thread and closes every forwarded connection.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "db/ssh/ssh_options.h"

namespace tavoln::db {

class SshTunnel {
 public:
  struct Impl;
  explicit SshTunnel(std::shared_ptr<Impl> impl);
  ~SshTunnel();
  SshTunnel(const SshTunnel&) = delete;
  SshTunnel& operator=(const SshTunnel&) = delete;

  // TCP port on 127.0.0.1; connections from processes of other users are refused.
  std::uint16_t local_port() const;
  // Unix socket in a private (0700) folder of $XDG_RUNTIME_DIR. Its name is
  // ".s.PGSQL.<socket_port>", so libpq takes host=socket_dir(), port=socket_port().
  const std::filesystem::path& socket_path() const;
  std::filesystem::path socket_dir() const;
  std::uint16_t socket_port() const;
  // SSH logins made so far: 1 at start, plus one per reconnection.
  std::uint64_t sessions_opened() const;
  // Local accepts that failed (other than "none waiting"); each rests the listeners 200 ms.
  std::uint64_t failed_accepts() const;

 private:
  std::shared_ptr<Impl> impl_;
};

// Logs in (through the bastion when set) and starts listening. `host` and `port` are the
// database server as seen from the SSH server. The error is the Portuguese message.
std::expected<std::shared_ptr<SshTunnel>, std::string> open_ssh_tunnel(
    const SshTunnelOptions& options, std::string secret, std::string host, std::uint16_t port,
    SshEnvironment env = default_ssh_environment());

// The same for a stored connection's SSH settings.
std::expected<std::shared_ptr<SshTunnel>, std::string> open_ssh_tunnel(const SshConfig& config,
                                                                       std::string secret,
                                                                       std::string host,
                                                                       std::uint16_t port);

}  // namespace tavoln::db
