// An authenticated SSH connection for a tunnel: the server session and, when the server
// is reached through a jump host, the bastion session that carries it.
// Opened and then driven by one thread (the tunnel's "tavoln-ssh" thread); a bastion has
// its own pump thread that owns the bastion session after login.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <libssh/libssh.h>

#include "db/ssh/ssh_options.h"

namespace tavoln::db {

class BastionLink;

// One logged-in hop: the libssh session and the socket it runs on, which libssh leaves to
// its owner to close.
struct HopSession {
  ssh_session session = nullptr;
  int fd = -1;
};

class SshSession {
 public:
  SshSession(HopSession server, std::unique_ptr<BastionLink> bastion);
  ~SshSession();
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  ssh_session server() const { return server_; }
  // False once the server connection (or the bastion carrying it) has closed.
  bool is_open() const;

 private:
  ssh_session server_;
  int fd_;
  std::unique_ptr<BastionLink> bastion_;
};

// Connects every hop, checks host keys and logs in. Blocks the calling thread, which
// then owns the session. The error is the Portuguese message naming the failed hop.
std::expected<std::unique_ptr<SshSession>, std::string> ssh_open_session(
    const SshTunnelOptions& options, std::string_view secret, const SshEnvironment& env);

// Names the calling thread "tavoln-ssh".
void name_ssh_thread();

}  // namespace tavoln::db
