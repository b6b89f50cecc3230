// Tunnel options from stored SSH settings, and this process's SSH environment.
#include "db/ssh/ssh_options.h"

#include <cstdlib>
#include <type_traits>

#include "db/base/target.h"

namespace tavoln::db {

// Turns stored SSH settings into the plain values a tunnel logs in with, and fills in the
// process-level ones beside them. Neither result carries the password, which open_ssh_tunnel takes
// separately.
SshEnvironment default_ssh_environment() {
  SshEnvironment env;
  env.host_keys = default_host_key_setup();
  // getenv returns null for an unset variable, which a std::string must not be assigned;
  // agent_socket then stays empty.
  if (const char* sock = std::getenv("SSH_AUTH_SOCK")) env.agent_socket = sock;
  env.connect_timeout = connect_limit();
  env.channel_timeout = connect_limit();
  return env;
}

SshTunnelOptions ssh_tunnel_options(const SshConfig& config) {
  SshTunnelOptions o;
  o.host = config.host;
  o.port = config.port;
  o.user = config.user;
  o.keepalive_secs = config.keepalive_secs;
  std::visit(
      [&](const auto& auth) {
        using T = std::decay_t<decltype(auth)>;
        if constexpr (std::is_same_v<T, SshPassword>) {
          o.auth = {SshLoginMethod::Password, {}};
        } else if constexpr (std::is_same_v<T, SshKeyFile>) {
          o.auth = {SshLoginMethod::KeyFile, auth.path};
        } else {
          // Takes any alternative not tested above, so one added to the variant would compile and
          // log in through the agent.
          o.auth = {SshLoginMethod::Agent, {}};
        }
      },
      config.auth);
  if (config.bastion)
    o.bastion = SshJumpHost{config.bastion->host, config.bastion->port, config.bastion->user};
  return o;
}

}  // namespace tavoln::db
