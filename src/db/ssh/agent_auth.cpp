// Agent login: lists the agent's identities ourselves and lets libssh see exactly one at
// a time through a small filtering agent on a socketpair, so each key's answer is known.
#include "db/ssh/agent_auth.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "db/ssh/libssh_loader.h"
#include "platform/mutex.h"
#include "platform/os_errors.h"
#include "platform/try.h"

namespace tavoln::db {
namespace {

constexpr unsigned char kAgentFailure = 5;
constexpr unsigned char kRequestIdentities = 11;
constexpr unsigned char kIdentitiesAnswer = 12;
constexpr unsigned char kSignRequest = 13;
constexpr std::uint32_t kMaxMessage = 256 * 1024;

using Clock = std::chrono::steady_clock;

// Why a message could not be moved: the text shown after "Não foi possível falar com o
// agente SSH: ".
using Moved = std::expected<void, std::string>;

// Waits until `fd` is ready for `events`; false once the deadline has passed.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 3600 * 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r != 0) return true;  // ready, or an error that the next call reports
  }
}

Moved write_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    if (!wait_ready(fd, POLLOUT, deadline))
      return std::unexpected("o agente não respondeu a tempo");
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) return std::unexpected(platform::os_error_text(errno));
    if (n == 0) return std::unexpected("o agente fechou a conexão");
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The deadline holds for the whole read: an agent trickling a byte at a time must not keep
// a login waiting, as a limit per read would let it.
Moved read_all(int fd, char* out, size_t len, Clock::time_point deadline) {
  while (len > 0) {
    if (!wait_ready(fd, POLLIN, deadline)) return std::unexpected("o agente não respondeu a tempo");
    ssize_t n = ::recv(fd, out, len, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) return std::unexpected(platform::os_error_text(errno));
    if (n == 0) return std::unexpected("o agente fechou a conexão");
    out += n;
    len -= static_cast<size_t>(n);
  }
  return {};
}

std::uint32_t get_u32(const char* p) {
  auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

void put_string(std::string& out, std::string_view s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out.append(s);
}

// One agent message (type byte and body) without its length.
std::expected<std::string, std::string> read_message(int fd, Clock::time_point deadline) {
  char len[4];
  TAVOLN_CHECK(read_all(fd, len, 4, deadline));
  std::uint32_t n = get_u32(len);
  if (n == 0 || n > kMaxMessage) return std::unexpected("resposta inválida do agente");
  std::string body(n, '\0');
  TAVOLN_CHECK(read_all(fd, body.data(), n, deadline));
  return body;
}

Moved write_message(int fd, std::string_view body, Clock::time_point deadline) {
  std::string framed;
  put_u32(framed, static_cast<std::uint32_t>(body.size()));
  framed.append(body);
  return write_all(fd, framed, deadline);
}

std::expected<int, std::string> connect_agent(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return std::unexpected("SSH_AUTH_SOCK");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(platform::os_error_text(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    ::close(fd);
    return std::unexpected(platform::os_error_text(e));
  }
  return fd;
}

// One request and its whole reply within `limit`: a hung agent must not hang the login.
std::expected<std::string, std::string> agent_exchange(int fd, std::string_view request,
                                                       std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  TAVOLN_CHECK(write_message(fd, request, deadline));
  return read_message(fd, deadline);
}

std::expected<std::vector<AgentIdentity>, std::string> list_on(int fd,
                                                               std::chrono::milliseconds limit) {
  TAVOLN_TRY(auto reply,
             agent_exchange(fd, std::string(1, static_cast<char>(kRequestIdentities)), limit));
  if (static_cast<unsigned char>(reply[0]) != kIdentitiesAnswer || reply.size() < 5) {
    return std::unexpected("resposta inesperada do agente");
  }
  std::string_view rest = std::string_view(reply).substr(1);
  std::uint32_t count = get_u32(rest.data());
  rest.remove_prefix(4);
  std::vector<AgentIdentity> out;
  auto take = [&](std::string& s) {
    if (rest.size() < 4) return false;
    std::uint32_t n = get_u32(rest.data());
    if (n > rest.size() - 4) return false;
    s.assign(rest.substr(4, n));
    rest.remove_prefix(4 + n);
    return true;
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    AgentIdentity id;
    if (!take(id.blob) || !take(id.comment)) return std::unexpected("resposta inválida do agente");
    out.push_back(std::move(id));
  }
  return out;
}

// Serves libssh's agent requests on one end of a socketpair, listing only the identity
// currently allowed and passing signature requests for it to the real agent.
class FilteringAgent {
 public:
  FilteringAgent(int real_agent, int served) : real_(real_agent), served_(served) {
    thread_ = std::thread([this] { serve(); });
  }
  ~FilteringAgent() {
    ::shutdown(served_, SHUT_RDWR);
    thread_.join();
    ::close(served_);
  }
  void allow(const AgentIdentity& id) {
    const platform::MutexLock lock(mu_);
    allowed_ = id;
  }

 private:
  // libssh's side waits as long as the login does; only the real agent has a deadline.
  void serve() {
    while (auto req = read_message(served_, Clock::time_point::max())) {
      unsigned char type = static_cast<unsigned char>((*req)[0]);
      std::optional<AgentIdentity> allowed;
      {
        const platform::MutexLock lock(mu_);
        allowed = allowed_;
      }
      std::string reply(1, static_cast<char>(kAgentFailure));
      if (type == kRequestIdentities) {
        reply.assign(1, static_cast<char>(kIdentitiesAnswer));
        put_u32(reply, allowed ? 1 : 0);
        if (allowed) {
          put_string(reply, allowed->blob);
          put_string(reply, allowed->comment);
        }
      } else if (type == kSignRequest && allowed && req->size() >= 5) {
        std::uint32_t n = get_u32(req->data() + 1);
        if (n <= req->size() - 5 && req->substr(5, n) == allowed->blob) {
          // After a failed exchange the agent's stream stands somewhere inside a reply, so
          // it is not asked again.
          if (!real_failed_) {
            auto signed_reply = agent_exchange(real_, *req, kAgentExchangeLimit);
            if (signed_reply) reply = *signed_reply;
            else real_failed_ = true;
          }
        }
      }
      if (!write_message(served_, reply, Clock::time_point::max())) return;
    }
  }

  int real_;
  int served_;
  bool real_failed_ = false;  // the serving thread's alone
  platform::Mutex mu_;
  std::optional<AgentIdentity> allowed_ GUARDED_BY(mu_);
  std::thread thread_;
};

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string no_agent_message(std::string_view label) {
  return fmt::format(
      "{}: nenhum agente SSH encontrado. Inicie o ssh-agent (variável "
      "SSH_AUTH_SOCK) e carregue a chave",
      label);
}

bool session_alive(ssh_session s) {
  return libssh().ssh_is_connected(s) &&
         !(libssh().ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR));
}

// One agent login attempt. Run without blocking so that a server that disconnects instead
// of answering (MaxAuthTries reached) ends the wait at once: in blocking mode libssh only
// notices when its time limit runs out.
int agent_attempt(ssh_session s) {
  libssh().ssh_set_blocking(s, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int rc = libssh().ssh_userauth_agent(s, nullptr);
  while (rc == SSH_AUTH_AGAIN) {
    if (!session_alive(s) || std::chrono::steady_clock::now() > deadline) {
      rc = SSH_AUTH_ERROR;
      break;
    }
    pollfd p{libssh().ssh_get_fd(s), POLLIN, 0};
    ::poll(&p, 1, 50);
    rc = libssh().ssh_userauth_agent(s, nullptr);
  }
  libssh().ssh_set_blocking(s, 1);
  return rc;
}

}  // namespace

std::expected<std::vector<AgentIdentity>, std::string> agent_list_identities(
    const std::string& socket_path, std::chrono::milliseconds limit) {
  TAVOLN_TRY(auto fd, connect_agent(socket_path));
  FdCloser closer{fd};
  return list_on(fd, limit);
}

AgentAuthOutcome ssh_agent_auth(ssh_session session, const std::string& agent_socket,
                                std::string_view short_label, std::uint64_t& keys_tried) {
  auto real = connect_agent(agent_socket);
  if (!real) return no_agent_message(short_label);
  FdCloser real_closer{*real};

  auto identities = list_on(*real, kAgentExchangeLimit);
  if (!identities) {
    return fmt::format("{}: Não foi possível falar com o agente SSH: {}", short_label,
                       identities.error());
  }
  if (identities->empty()) {
    return fmt::format("{}: o agente SSH não tem nenhuma chave carregada (use ssh-add)",
                       short_label);
  }

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return fmt::format("{}: Não foi possível falar com o agente SSH: {}", short_label,
                       platform::os_error_text(errno));
  }
  // libssh owns pair[0] from here on and closes it with the session.
  if (libssh().ssh_set_agent_socket(session, pair[0]) != SSH_OK) {
    ::close(pair[0]);
    ::close(pair[1]);
    return fmt::format("{}: Não foi possível falar com o agente SSH: {}", short_label,
                       libssh().ssh_get_error(session));
  }
  FilteringAgent proxy(*real, pair[1]);

  std::optional<AgentLoginResult> last_failure;
  std::uint64_t attempts = 0;
  for (std::uint64_t index = 0; index < identities->size(); ++index) {
    if (index < keys_tried) continue;  // answered on an earlier connection
    if (attempts == kAgentKeysPerConnection) return MoreAgentKeys{};
    ++attempts;
    proxy.allow((*identities)[index]);
    int rc = agent_attempt(session);
    if (rc == SSH_AUTH_SUCCESS || rc == SSH_AUTH_PARTIAL || rc == SSH_AUTH_DENIED) {
      keys_tried = index + 1;
      if (rc != SSH_AUTH_DENIED) return AgentLoginResult{rc};
      last_failure = AgentLoginResult{rc};
      continue;
    }
    if (attempts >= 2 && !libssh().ssh_is_connected(session)) return MoreAgentKeys{};
    return fmt::format("O agente SSH não conseguiu assinar o login: {}",
                       libssh().ssh_get_error(session));
  }
  if (last_failure) return *last_failure;
  return fmt::format("{}: o agente SSH não tem nenhuma chave carregada (use ssh-add)", short_label);
}

}  // namespace tavoln::db
