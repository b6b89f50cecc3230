// What a tunnel needs to know to log in: the SSH server, the optional jump host and the
// login method, plus the process-level places the session uses (known_hosts files, the
// prompt channel, the agent socket, time limits). Plain values, safe to copy anywhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/base/connect_limit.h"
#include "db/base/target.h"
#include "db/ssh/known_hosts.h"

namespace tavoln::db {

struct SshConfig;  // db/base/target.h

enum class SshLoginMethod { Password, KeyFile, Agent };

struct SshLogin {
  SshLoginMethod method = SshLoginMethod::Password;
  std::filesystem::path key_path;  // KeyFile only
};

struct SshJumpHost {
  std::string host;
  std::uint16_t port = kSshDefaultPort;
  std::string user;  // blank: the SSH user
};

// The stored SSH settings of a server connection, as the tunnel reads them.
struct SshTunnelOptions {
  std::string host;
  std::uint16_t port = kSshDefaultPort;
  std::string user;
  SshLogin auth;
  std::optional<SshJumpHost> bastion;
  std::uint32_t keepalive_secs = 0;  // 0: no keepalive
};

struct SshEnvironment {
  HostKeyCheckSetup host_keys;
  std::string agent_socket;                           // empty: no agent
  std::chrono::milliseconds connect_timeout{kConnectLimit};  // TCP connect, and each handshake
  std::chrono::milliseconds channel_timeout{kConnectLimit};  // the bastion's channel to the server
  std::chrono::milliseconds answer_timeout{300000};  // a keyboard-interactive answer
};

// This process's known_hosts files, prompt channel and $SSH_AUTH_SOCK, with the shared
// connect limit.
SshEnvironment default_ssh_environment();

// The tunnel's view of a stored connection's SSH settings (a deep copy).
SshTunnelOptions ssh_tunnel_options(const SshConfig& config);

}  // namespace tavoln::db
