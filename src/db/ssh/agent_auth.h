// Login with the keys of the user's SSH agent ($SSH_AUTH_SOCK), at most four keys per
// connection, resuming on the next connection after the server cut the login short.
// Called on a tunnel's session thread; starts one short-lived proxy thread per call.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <libssh/libssh.h>

namespace tavoln::db {

inline constexpr std::uint64_t kAgentKeysPerConnection = 4;
// One request to the agent and its whole reply, however the reply's bytes are spread out.
inline constexpr std::chrono::milliseconds kAgentExchangeLimit{10000};

// The server ended the login before every agent key was offered; connect again.
struct MoreAgentKeys {
  static constexpr std::string_view text =
      "o servidor recusou as chaves do agente antes de todas serem tentadas";
};

// A login result of libssh (SSH_AUTH_SUCCESS, SSH_AUTH_PARTIAL or SSH_AUTH_DENIED).
struct AgentLoginResult {
  int rc;
};

using AgentAuthOutcome = std::variant<AgentLoginResult, std::string, MoreAgentKeys>;

// One identity as the agent lists it.
struct AgentIdentity {
  std::string blob;
  std::string comment;
};

// Asks the agent at `socket_path` for its identities, the whole reply within `limit`; the
// error is the reason text.
std::expected<std::vector<AgentIdentity>, std::string> agent_list_identities(
    const std::string& socket_path, std::chrono::milliseconds limit = kAgentExchangeLimit);

// REQUIRES: `session` is connected, its host key accepted, and no login sent yet on it
// except earlier calls of this function. `keys_tried` counts identities answered on
// earlier connections of the same hop and only grows.
AgentAuthOutcome ssh_agent_auth(ssh_session session, const std::string& agent_socket,
                                std::string_view short_label, std::uint64_t& keys_tried);

}  // namespace tavoln::db
