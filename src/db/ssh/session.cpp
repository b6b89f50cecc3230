// Opening an SSH session: TCP or bastion-channel transport, handshake, host-key check,
// password / key-file / agent login and keyboard-interactive follow-ups.
#include "db/ssh/session.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/network_messages.h"
#include "db/ssh/agent_auth.h"
#include "db/ssh/libssh_loader.h"
#include "db/ssh/private_key.h"
#include "platform/os_errors.h"
#include "platform/try.h"

namespace tavoln::db {
namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Hop {
  std::string host;
  std::uint16_t port;
  std::string label;
  std::string user;
  std::string short_label;
};

// A session whose socket has ended still says it is connected; its status knows better.
bool session_alive(ssh_session s) {
  return libssh().ssh_is_connected(s) &&
         !(libssh().ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR));
}

// libssh never closes a socket it was handed (SSH_OPTIONS_FD) on disconnect, so the socket
// is closed here with its session: otherwise every login, failed or not, keeps the server's
// session alive until the process ends. When libssh saw the connection fail it closed the
// socket itself (and forgot it): its number may belong to another file by now.
// REQUIRES: ssh_connect was called on `s` with `fd`.
void free_session(ssh_session s, int fd) {
  const bool still_ours = !s || libssh().ssh_get_fd(s) == fd;
  if (s) {
    libssh().ssh_disconnect(s);
    libssh().ssh_free(s);
  }
  if (fd >= 0 && still_ours) ::close(fd);
}

void set_tcp_keepalive(int fd, std::uint32_t secs) {
  int nodelay = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
  if (secs == 0) return;
  int on = 1;
  int idle = static_cast<int>(std::min<std::uint32_t>(secs, 32767));
  int count = 3;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// A TCP connection within the time limit; addresses are tried in the resolver's order.
std::expected<int, std::string> tcp_connect(const Hop& hop, milliseconds limit,
                                            std::uint32_t keepalive_secs) {
  const auto deadline = Clock::now() + limit;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* list = nullptr;
  std::string port = std::to_string(hop.port);
  int rc = ::getaddrinfo(hop.host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    return std::unexpected(fmt::format("Não foi possível conectar no {} {}:{}: {}", hop.label,
                                       hop.host, hop.port, platform::resolver_error_text(rc)));
  }
  std::string last_error = "nenhum endereço";
  bool timed_out = false;
  int connected = -1;
  for (addrinfo* a = list; a && connected < 0; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      last_error = platform::os_error_text(errno);
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      connected = fd;
      break;
    }
    if (errno != EINPROGRESS) {
      last_error = platform::os_error_text(errno);
      ::close(fd);
      continue;
    }
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLOUT, 0};
    int r = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
    if (r == 0) {
      timed_out = true;
      ::close(fd);
      break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (r < 0 || err != 0) {
      last_error = platform::os_error_text(r < 0 ? errno : err);
      ::close(fd);
      continue;
    }
    connected = fd;
  }
  ::freeaddrinfo(list);
  if (connected < 0) {
    if (timed_out) return std::unexpected(no_answer_message(hop.label, hop.host, hop.port, limit));
    return std::unexpected(fmt::format("Não foi possível conectar no {} {}:{}: {}", hop.label,
                                       hop.host, hop.port, last_error));
  }
  int flags = ::fcntl(connected, F_GETFL);
  ::fcntl(connected, F_SETFL, flags & ~O_NONBLOCK);
  set_tcp_keepalive(connected, keepalive_secs);
  return connected;
}

std::optional<SshHostKey> server_key(ssh_session s) {
  ssh_key key = nullptr;
  if (libssh().ssh_get_server_publickey(s, &key) != SSH_OK || !key) return std::nullopt;
  char* b64 = nullptr;
  int rc = libssh().ssh_pki_export_pubkey_base64(key, &b64);
  libssh().ssh_key_free(key);
  if (rc != SSH_OK || !b64) return std::nullopt;
  std::optional<std::string> blob = base64_decode(b64);
  libssh().ssh_string_free_char(b64);
  if (!blob) return std::nullopt;
  std::string type = ssh_blob_type(*blob);
  if (type.empty()) return std::nullopt;
  return SshHostKey{type, *blob};
}

// The host-key algorithms to offer: the types the known_hosts files list for this host,
// so a known host cannot be talked into showing a key of a type never seen for it.
// Names this libssh does not support are left out.
std::string pinned_host_key_algorithms(const Hop& hop, const HostKeyCheckSetup& setup) {
  std::vector<std::filesystem::path> files;
  if (setup.user_file) files.push_back(*setup.user_file);
  if (setup.program_file) files.push_back(*setup.program_file);
  std::vector<std::string> types = known_host_key_types(files, hop.host, hop.port);
  if (types.empty()) return {};
  ssh_session probe = libssh().ssh_new();
  if (!probe) return {};
  std::string algos;
  for (const std::string& t : types) {
    std::vector<std::string> names = {t};
    if (t == "ssh-rsa") names = {"rsa-sha2-512", "rsa-sha2-256", "ssh-rsa"};
    for (const std::string& n : names) {
      if (libssh().ssh_options_set(probe, SSH_OPTIONS_HOSTKEYS, n.c_str()) == SSH_OK) {
        algos += (algos.empty() ? "" : ",") + n;
      }
    }
  }
  libssh().ssh_free(probe);
  return algos;
}

std::string lib_error(ssh_session s) {
  const std::string text = libssh().ssh_get_error(s);
  return network_reason_text(text).value_or(text);
}

}  // namespace

// The bastion session and the channel that carries the server connection, pumped by a
// thread of its own between the channel and one end of a socketpair.
class BastionLink {
 public:
  BastionLink(HopSession s, std::uint32_t keepalive_secs)
      : session_(s.session), fd_(s.fd), keepalive_secs_(keepalive_secs) {}
  ~BastionLink() {
    stop();
    free_session(session_, fd_);
  }

  // Only the flag: the bastion session belongs to the pump thread, which clears it when
  // the channel or the bastion connection ends.
  bool is_open() const { return open_.load(); }

  // A new byte stream to host:port through the bastion; the returned fd goes to libssh.
  std::expected<int, std::string> open_stream(const std::string& host, std::uint16_t port,
                                              milliseconds limit) {
    stop();
    ssh_channel ch = libssh().ssh_channel_new(session_);
    if (!ch)
      return std::unexpected(fmt::format("O bastion não conseguiu chegar em {}:{}: {}", host, port,
                                         lib_error(session_)));
    // Bounded wait for the bastion's answer, so a silent bastion cannot hang the tunnel.
    libssh().ssh_set_blocking(session_, 0);
    const auto deadline = Clock::now() + limit;
    int rc = SSH_AGAIN;
    while (rc == SSH_AGAIN && Clock::now() < deadline) {
      rc = libssh().ssh_channel_open_forward(ch, host.c_str(), port, "127.0.0.1", 0);
      if (rc == SSH_AGAIN) {
        pollfd p{libssh().ssh_get_fd(session_), POLLIN, 0};
        ::poll(&p, 1, 50);
      }
    }
    libssh().ssh_set_blocking(session_, 1);
    if (rc != SSH_OK) {
      std::string why =
          rc == SSH_AGAIN
              ? fmt::format("não houve resposta em {} segundos",
                            std::chrono::duration_cast<std::chrono::seconds>(limit).count())
              : lib_error(session_);
      libssh().ssh_channel_free(ch);
      return std::unexpected(
          fmt::format("O bastion não conseguiu chegar em {}:{}: {}", host, port, why));
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
      libssh().ssh_channel_free(ch);
      return std::unexpected(fmt::format("O bastion não conseguiu chegar em {}:{}: {}", host, port,
                                         platform::os_error_text(errno)));
    }
    channel_ = ch;
    local_ = pair[1];
    open_ = true;
    thread_ = std::thread([this] { pump(); });
    return pair[0];
  }

 private:
  void stop() {
    if (!thread_.joinable()) return;
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &b, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(local_);
    libssh().ssh_channel_free(channel_);
    channel_ = nullptr;
  }

  void pump() {
    name_ssh_thread();
    std::vector<char> buf(64 * 1024);
    bool local_eof = false;
    auto last_sent = Clock::now();
    while (true) {
      int buffered = libssh().ssh_channel_poll(channel_, 0);
      if (buffered == SSH_ERROR || libssh().ssh_channel_is_closed(channel_)) break;
      int timeout = buffered > 0 ? 0 : 1000;
      pollfd p[3] = {{wake_[0], POLLIN, 0},
                     {libssh().ssh_get_fd(session_), POLLIN, 0},
                     {local_eof ? -1 : local_, POLLIN, 0}};
      if (::poll(p, 3, timeout) < 0 && errno != EINTR) break;
      if (p[0].revents) break;
      if (p[2].revents) {
        ssize_t n = ::read(local_, buf.data(), buf.size());
        if (n > 0) {
          if (libssh().ssh_channel_write(channel_, buf.data(), static_cast<uint32_t>(n)) < 0) break;
          last_sent = Clock::now();
        } else {
          local_eof = true;
          libssh().ssh_channel_send_eof(channel_);
        }
      }
      bool failed = false;
      while (true) {
        int n = libssh().ssh_channel_read_nonblocking(channel_, buf.data(),
                                                      static_cast<uint32_t>(buf.size()), 0);
        if (n == SSH_ERROR) {
          failed = true;
          break;
        }
        if (n <= 0) break;
        const char* d = buf.data();
        size_t left = static_cast<size_t>(n);
        while (left > 0) {
          ssize_t w = ::send(local_, d, left, MSG_NOSIGNAL);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) {
            failed = true;
            break;
          }
          d += w;
          left -= static_cast<size_t>(w);
        }
        if (failed) break;
      }
      if (failed) break;
      if (libssh().ssh_channel_is_eof(channel_)) ::shutdown(local_, SHUT_WR);
      if (keepalive_secs_ > 0 &&
          Clock::now() - last_sent >= std::chrono::seconds(keepalive_secs_)) {
        libssh().ssh_send_ignore(session_, "");
        last_sent = Clock::now();
      }
    }
    open_ = false;
    ::shutdown(local_, SHUT_RDWR);  // the server session sees its transport end
  }

  ssh_session session_;
  int fd_;
  std::uint32_t keepalive_secs_;
  ssh_channel channel_ = nullptr;
  int local_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> open_{false};
  std::thread thread_;
};

SshSession::SshSession(HopSession server, std::unique_ptr<BastionLink> bastion)
    : server_(server.session), fd_(server.fd), bastion_(std::move(bastion)) {}

SshSession::~SshSession() {
  free_session(server_, fd_);
  bastion_.reset();
}

bool SshSession::is_open() const {
  return session_alive(server_) && (!bastion_ || bastion_->is_open());
}

void name_ssh_thread() { ::pthread_setname_np(::pthread_self(), "tavoln-ssh"); }

namespace {

std::string refusal(const Hop& hop, SshLoginMethod m) {
  switch (m) {
    case SshLoginMethod::Password:
      return fmt::format("{}: usuário ou senha incorretos ({})", hop.short_label, hop.user);
    case SshLoginMethod::KeyFile:
      return fmt::format("{}: o servidor recusou a chave para o usuário {}", hop.short_label,
                         hop.user);
    case SshLoginMethod::Agent: break;
  }
  return fmt::format("{}: o servidor recusou as chaves do agente para o usuário {}",
                     hop.short_label, hop.user);
}

std::string unsupported_step(const Hop& hop) {
  return fmt::format(
      "{}: o servidor pede mais uma etapa de autenticação que o Tavoln não suporta ({})",
      hop.short_label, hop.user);
}

// Keyboard-interactive exchange; SSH_AUTH_SUCCESS, SSH_AUTH_DENIED or SSH_AUTH_PARTIAL,
// or an error message.
std::expected<int, std::string> keyboard_interactive(ssh_session s, const Hop& hop,
                                                     std::optional<std::string> saved_password,
                                                     const SshEnvironment& env) {
  int rc = libssh().ssh_userauth_kbdint(s, nullptr, nullptr);
  for (int replies = 1;; ++replies) {
    if (replies > 10) {
      return std::unexpected(
          fmt::format("{}: o servidor não terminou a autenticação", hop.short_label));
    }
    if (rc == SSH_AUTH_ERROR)
      return std::unexpected(fmt::format("{}: {}", hop.short_label, lib_error(s)));
    if (rc != SSH_AUTH_INFO) return rc;

    int n = libssh().ssh_userauth_kbdint_getnprompts(s);
    std::vector<SshPromptQuestion> questions;
    for (int i = 0; i < n; ++i) {
      char echo = 0;
      const char* text = libssh().ssh_userauth_kbdint_getprompt(s, static_cast<unsigned>(i), &echo);
      questions.push_back({text ? text : "", echo != 0});
    }
    std::vector<std::string> answers;
    if (questions.size() == 1 && !questions[0].echo && saved_password &&
        (ascii_lower(questions[0].text).find("password") != std::string::npos ||
         ascii_lower(questions[0].text).find("senha") != std::string::npos)) {
      answers.push_back(std::move(*saved_password));
      saved_password.reset();  // offered once per exchange
    } else if (!questions.empty()) {
      std::optional<SshPromptSender> prompts = env.host_keys.prompts;
      if (!prompts) {
        return std::unexpected(fmt::format(
            "{}: o servidor pediu uma resposta (ex.: código de verificação) e não há como perguntar",
            hop.short_label));
      }
      using Answer = std::optional<std::vector<std::string>>;
      auto [tx, rx] = OneShot<Answer>::make();
      const char* name = libssh().ssh_userauth_kbdint_getname(s);
      const char* instructions = libssh().ssh_userauth_kbdint_getinstruction(s);
      KeyboardInteractivePrompt req{hop.user + "@" + hop.host, name ? name : "",
                                    instructions ? instructions : "", questions, std::move(tx)};
      Answer answer;
      auto outcome = OneShot<Answer>::Receiver::Outcome::NoAnswer;
      if (prompts->send(std::move(req))) outcome = rx.wait_for(env.answer_timeout, answer);
      if (outcome == OneShot<Answer>::Receiver::Outcome::TimedOut) {
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(env.answer_timeout).count();
        std::string limit = secs >= 120 ? fmt::format("{} minutos", secs / 60)
                                        : fmt::format("{} segundos", std::max<long>(1, secs));
        return std::unexpected(fmt::format(
            "{}: a pergunta do servidor ficou sem resposta por {}; a autenticação foi cancelada",
            hop.short_label, limit));
      }
      if (outcome != OneShot<Answer>::Receiver::Outcome::Value || !answer) {
        return std::unexpected(fmt::format("{}: autenticação cancelada", hop.short_label));
      }
      answers = std::move(*answer);
    }
    for (size_t i = 0; i < answers.size() && i < questions.size(); ++i) {
      if (libssh().ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), answers[i].c_str()) <
          0) {
        return std::unexpected(fmt::format("{}: {}", hop.short_label, lib_error(s)));
      }
    }
    rc = libssh().ssh_userauth_kbdint(s, nullptr, nullptr);
  }
}

using Transport = std::function<std::expected<int, std::string>()>;

std::expected<HopSession, std::string> connect_hop(const Hop& hop, const SshTunnelOptions& opt,
                                                   std::string_view secret,
                                                   const SshEnvironment& env,
                                                   const Transport& transport) {
  std::uint64_t agent_keys_tried = 0;
  const std::string pinned = pinned_host_key_algorithms(hop, env.host_keys);
  while (true) {
    TAVOLN_TRY(auto fd, transport());

    ssh_session s = libssh().ssh_new();
    if (!s) {
      ::close(fd);
      return std::unexpected(fmt::format("Não foi possível conectar no {} {}:{}: sem memória",
                                         hop.label, hop.host, hop.port));
    }
    long timeout_s = std::max<long>(
        1, std::chrono::duration_cast<std::chrono::seconds>(env.connect_timeout).count());
    int off = 0;
    libssh().ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &off);
    libssh().ssh_options_set(s, SSH_OPTIONS_HOST, hop.host.c_str());
    unsigned int port = hop.port;
    libssh().ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    libssh().ssh_options_set(s, SSH_OPTIONS_USER, hop.user.c_str());
    libssh().ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout_s);
    libssh().ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    libssh().ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    if (!pinned.empty()) libssh().ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, pinned.c_str());
    socket_t sock = fd;
    libssh().ssh_options_set(s, SSH_OPTIONS_FD, &sock);

    const auto started = Clock::now();
    if (libssh().ssh_connect(s) != SSH_OK) {
      std::string why = lib_error(s);
      free_session(s, fd);
      if (Clock::now() - started >= env.connect_timeout - milliseconds(100)) {
        return std::unexpected(
            no_answer_message(hop.label, hop.host, hop.port, env.connect_timeout));
      }
      return std::unexpected(fmt::format("Não foi possível conectar no {} {}:{}: {}", hop.label,
                                         hop.host, hop.port, why));
    }

    // The key is judged before anything of the login is sent.
    std::optional<SshHostKey> key = server_key(s);
    HostKeyPromptFlags flags;
    HostKeyDecision decision = key ? check_host_key(env.host_keys, hop.host, hop.port, *key, flags)
                                   : HostKeyDecision::RefuseChanged;
    if (decision != HostKeyDecision::Accept) {
      free_session(s, fd);
      if (flags.refused) {
        return std::unexpected(fmt::format("Conexão cancelada: a chave do {} {}:{} não foi aceita",
                                           hop.label, hop.host, hop.port));
      }
      return std::unexpected(fmt::format("Não foi possível conectar no {} {}:{}: {}", hop.label,
                                         hop.host, hop.port, host_key_refusal_text(decision)));
    }

    int rc = SSH_AUTH_DENIED;
    const std::string secret_text(secret);
    switch (opt.auth.method) {
      case SshLoginMethod::Password:
        rc = libssh().ssh_userauth_password(s, nullptr, secret_text.c_str());
        break;
      case SshLoginMethod::KeyFile: {
        auto k = load_private_key(opt.auth.key_path, secret);
        if (!k) {
          free_session(s, fd);
          return std::unexpected(key_file_error_message(opt.auth.key_path, k.error()));
        }
        rc = libssh().ssh_userauth_publickey(s, nullptr, k->get());
        break;
      }
      case SshLoginMethod::Agent: {
        AgentAuthOutcome out =
            ssh_agent_auth(s, env.agent_socket, hop.short_label, agent_keys_tried);
        if (std::holds_alternative<MoreAgentKeys>(out)) {
          free_session(s, fd);
          continue;  // a new connection resumes with the keys not yet answered
        }
        if (auto* err = std::get_if<std::string>(&out)) {
          free_session(s, fd);
          return std::unexpected(*err);
        }
        rc = std::get<AgentLoginResult>(out).rc;
        break;
      }
    }
    if (rc == SSH_AUTH_SUCCESS) return HopSession{s, fd};
    if (rc == SSH_AUTH_ERROR) {
      std::string why = fmt::format("{}: {}", hop.short_label, lib_error(s));
      free_session(s, fd);
      return std::unexpected(why);
    }
    bool partial = rc == SSH_AUTH_PARTIAL;
    int methods = libssh().ssh_userauth_list(s, nullptr);
    std::string failure;
    if ((methods & SSH_AUTH_METHOD_INTERACTIVE) &&
        (partial || opt.auth.method == SshLoginMethod::Password)) {
      std::optional<std::string> saved;
      if (opt.auth.method == SshLoginMethod::Password && !secret.empty()) saved = secret_text;
      auto kb = keyboard_interactive(s, hop, std::move(saved), env);
      if (kb && *kb == SSH_AUTH_SUCCESS) return HopSession{s, fd};
      failure = !kb                       ? kb.error()
                : *kb == SSH_AUTH_PARTIAL ? unsupported_step(hop)
                                          : refusal(hop, opt.auth.method);
    } else {
      failure = partial ? unsupported_step(hop) : refusal(hop, opt.auth.method);
    }
    free_session(s, fd);
    return std::unexpected(failure);
  }
}

}  // namespace

std::expected<std::unique_ptr<SshSession>, std::string> ssh_open_session(
    const SshTunnelOptions& opt, std::string_view secret, const SshEnvironment& env) {
  TAVOLN_CHECK(load_libssh());
  const std::uint32_t ka = opt.keepalive_secs;
  if (opt.bastion) {
    const SshJumpHost& b = *opt.bastion;
    bool blank =
        std::all_of(b.user.begin(), b.user.end(), [](unsigned char c) { return std::isspace(c); });
    Hop first{b.host, b.port, "bastion", blank ? opt.user : b.user, "bastion"};
    TAVOLN_TRY(auto bastion, connect_hop(first, opt, secret, env, [&] {
                 return tcp_connect(first, env.connect_timeout, ka);
               }));
    auto link = std::make_unique<BastionLink>(bastion, ka);
    Hop second{opt.host, opt.port, "servidor SSH (pelo bastion)", opt.user, "SSH"};
    TAVOLN_TRY(auto server, connect_hop(second, opt, secret, env, [&] {
                 return link->open_stream(opt.host, opt.port, env.channel_timeout);
               }));  // the link closes the bastion
    return std::make_unique<SshSession>(server, std::move(link));
  }
  Hop only{opt.host, opt.port, "servidor SSH", opt.user, "SSH"};
  TAVOLN_TRY(auto server, connect_hop(only, opt, secret, env,
                                      [&] { return tcp_connect(only, env.connect_timeout, ka); }));
  return std::make_unique<SshSession>(server, nullptr);
}

}  // namespace tavoln::db
