// The tunnel thread: local listeners (Unix socket and loopback TCP), peer checks,
// forwarding between local sockets and SSH channels, keepalive and reconnection.
#include "db/ssh/tunnel.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <libssh/libssh.h>
#include <openssl/crypto.h>

#include "db/base/parse_int.h"
#include "db/ssh/libssh_loader.h"
#include "db/ssh/session.h"
#include "platform/os_errors.h"
#include "platform/try.h"
#include "platform/xdg_dirs.h"

namespace tavoln::db {
namespace fs = std::filesystem;
namespace {
using Clock = std::chrono::steady_clock;

// Bytes moved per forward and direction in one turn: large enough that ten busy channels
// cost few passes of the poll loop per megabyte.
constexpr size_t kChunk = 256 * 1024;
// Encrypted bytes the session may hold beyond what its socket took before local reads stop:
// the thread keeps encrypting while the server drains, instead of waiting on each write.
constexpr size_t kBacklog = 4 * 1024 * 1024;
// After a failed accept the listeners rest this long: a failure that persists (out of
// descriptors) leaves the connection queued and the listener readable, and polling it
// again at once would spin.
constexpr auto kAcceptRetry = std::chrono::milliseconds(200);

// The owner of a loopback TCP peer, from the kernel's socket table.
std::optional<uid_t> loopback_peer_uid(const sockaddr_in& peer, const sockaddr_in& self) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string sl, local, remote, st, queues, timer, retr;
    unsigned long uid = 0;
    if (!(ls >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid)) continue;
    auto parse = [](const std::string& s, std::uint32_t& addr, unsigned& port) {
      size_t colon = s.find(':');
      if (colon == std::string::npos) return false;
      const auto a = parse_int<std::uint32_t>(s.substr(0, colon), PlusSign::Rejected, 16);
      const auto p = parse_int<unsigned>(s.substr(colon + 1), PlusSign::Rejected, 16);
      if (!a || !p) return false;
      addr = *a;
      port = *p;
      return true;
    };
    std::uint32_t la = 0, ra = 0;
    unsigned lp = 0, rp = 0;
    if (!parse(local, la, lp) || !parse(remote, ra, rp)) continue;
    if (la == peer.sin_addr.s_addr && lp == ntohs(peer.sin_port) && ra == self.sin_addr.s_addr &&
        rp == ntohs(self.sin_port)) {
      return static_cast<uid_t>(uid);
    }
  }
  return std::nullopt;
}

bool peer_is_us_tcp(int fd) {
  sockaddr_in peer{}, self{};
  socklen_t pl = sizeof peer, sl = sizeof self;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) return false;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &sl) != 0) return false;
  std::optional<uid_t> uid = loopback_peer_uid(peer, self);
  return uid && *uid == ::getuid();
}

bool peer_is_us_unix(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

struct Forward {
  int fd = -1;
  ssh_channel channel = nullptr;
  bool local_eof = false;
  bool eof_sent = false;
  bool remote_eof = false;
  std::string pending;   // channel data not yet taken by the local socket
  std::string outgoing;  // local data not yet taken by the channel (during a key exchange)
};

}  // namespace

struct SshTunnel::Impl {
  SshTunnelOptions options;
  std::string secret;
  std::string host;
  std::uint16_t port = 0;
  SshEnvironment env;

  std::unique_ptr<SshSession> session;
  // Reads what arrives for the session itself (server keepalive probes, global
  // requests) while no channel read would.
  ssh_event event = nullptr;
  int tcp_listener = -1;
  int unix_listener = -1;
  std::uint16_t local_port = 0;
  fs::path socket_dir;
  fs::path socket_path;
  int wake[2] = {-1, -1};
  std::atomic<std::uint64_t> sessions{0};
  std::atomic<std::uint64_t> failed_accepts{0};
  Clock::time_point accept_again{};  // the listeners are not polled before this
  size_t unflushed = 0;  // written to channels since the session's output was last empty
  std::list<Forward> forwards;
  std::thread thread;

  ~Impl() {
    OPENSSL_cleanse(secret.data(), secret.size());
    if (wake[0] >= 0) ::close(wake[0]);
    if (wake[1] >= 0) ::close(wake[1]);
  }

  std::expected<void, std::string> start() {
    TAVOLN_TRY(auto s, ssh_open_session(options, secret, env));
    set_session(std::move(s));
    sessions = 1;
    if (auto l = listen(); !l) {
      set_session(nullptr);
      return l;
    }
    return {};
  }

  std::expected<void, std::string> listen() {
    auto fail = [&](std::string why) {
      close_listeners();
      return std::unexpected(fmt::format("Não foi possível abrir a porta local do túnel: {}", why));
    };
    tcp_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (tcp_listener < 0) return fail(platform::os_error_text(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only: no other machine
    socklen_t len = sizeof addr;
    if (::bind(tcp_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(tcp_listener, 64) != 0 ||
        ::getsockname(tcp_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return fail(platform::os_error_text(errno));
    }
    local_port = ntohs(addr.sin_port);

    // A private folder keeps other users away from the Unix socket.
    fs::path base = platform::xdg_runtime_dir();
    if (base.empty()) base = fs::temp_directory_path();
    std::string tmpl = (base / "tavoln-ssh-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return fail(platform::os_error_text(errno));
    socket_dir = tmpl;
    ::chmod(socket_dir.c_str(), 0700);
    socket_path = socket_dir / fmt::format(".s.PGSQL.{}", port ? port : kPostgresDefaultPort);
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    if (socket_path.string().size() >= sizeof un.sun_path)
      return fail("caminho do soquete longo demais");
    std::strcpy(un.sun_path, socket_path.c_str());
    unix_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (unix_listener < 0 ||
        ::bind(unix_listener, reinterpret_cast<sockaddr*>(&un), sizeof un) != 0 ||
        ::listen(unix_listener, 64) != 0) {
      return fail(platform::os_error_text(errno));
    }
    return {};
  }

  void set_session(std::unique_ptr<SshSession> next) {
    if (event) {
      if (session) libssh().ssh_event_remove_session(event, session->server());
      libssh().ssh_event_free(event);
      event = nullptr;
    }
    session = std::move(next);
    unflushed = 0;
    if (session) {
      // The pump never waits inside libssh: writes queue, and poll says when to flush.
      libssh().ssh_set_blocking(session->server(), 0);
      event = libssh().ssh_event_new();
      if (event && libssh().ssh_event_add_session(event, session->server()) != SSH_OK) {
        libssh().ssh_event_free(event);
        event = nullptr;
      }
    }
  }

  void close_listeners() {
    if (tcp_listener >= 0) ::close(tcp_listener);
    if (unix_listener >= 0) ::close(unix_listener);
    tcp_listener = unix_listener = -1;
    std::error_code ec;
    if (!socket_path.empty()) fs::remove(socket_path, ec);
    if (!socket_dir.empty()) fs::remove(socket_dir, ec);
  }

  void close_forward(std::list<Forward>::iterator it) {
    if (it->channel) {
      libssh().ssh_channel_close(it->channel);
      libssh().ssh_channel_free(it->channel);
    }
    ::close(it->fd);
    forwards.erase(it);
  }

  void close_all_forwards() {
    while (!forwards.empty()) close_forward(forwards.begin());
  }

  // A new local connection: the session is checked (and rebuilt when it closed), then a
  // channel to the database is opened for it. On any failure the connection is closed.
  void accept_from(int listener, bool tcp) {
    while (true) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          ++failed_accepts;
          accept_again = Clock::now() + kAcceptRetry;
        }
        return;  // poll comes back for the rest
      }
      if (!(tcp ? peer_is_us_tcp(fd) : peer_is_us_unix(fd))) {
        ::close(fd);
        continue;
      }
      if (!session || !session->is_open()) {
        close_all_forwards();
        set_session(nullptr);
        auto s = ssh_open_session(options, secret, env);
        if (!s) {
          ::close(fd);
          continue;
        }
        set_session(std::move(*s));
        ++sessions;
      }
      ssh_channel ch = libssh().ssh_channel_new(session->server());
      libssh().ssh_set_blocking(session->server(), 1);
      const int opened =
          ch ? libssh().ssh_channel_open_forward(ch, host.c_str(), port, "127.0.0.1", 0)
             : SSH_ERROR;
      libssh().ssh_set_blocking(session->server(), 0);
      if (opened != SSH_OK) {
        if (ch) libssh().ssh_channel_free(ch);
        ::close(fd);
        continue;
      }
      Forward f;
      f.fd = fd;
      f.channel = ch;
      forwards.push_back(std::move(f));
    }
  }

  // Moves what is ready in both directions; false when the forward is finished.
  bool pump(Forward& f, short revents, std::vector<char>& buf) {
    if (!f.pending.empty() && (revents & POLLOUT)) {
      ssize_t n = ::send(f.fd, f.pending.data(), f.pending.size(), MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (n > 0) f.pending.erase(0, static_cast<size_t>(n));
    }
    // Never more than the server's window for this channel: the write then takes it all
    // (but during a key exchange, when the rest waits in `outgoing`).
    auto to_channel = [&](const char* data, size_t n) {
      int w = libssh().ssh_channel_write(f.channel, data, static_cast<uint32_t>(n));
      if (w < 0) return false;
      unflushed += static_cast<size_t>(w);
      f.outgoing.assign(data + w, n - static_cast<size_t>(w));
      return true;
    };
    size_t window = libssh().ssh_channel_window_size(f.channel);
    if (!f.outgoing.empty() && window > 0) {
      std::string rest = std::move(f.outgoing);
      if (!to_channel(rest.data(), std::min(rest.size(), window))) return false;
      if (rest.size() > window) f.outgoing.append(rest, window);
      window = libssh().ssh_channel_window_size(f.channel);
    }
    // The local side is gone in both directions: nothing more can be delivered to it.
    if (f.local_eof && f.outgoing.empty() && (revents & (POLLHUP | POLLERR))) return false;
    if (!f.local_eof && f.outgoing.empty() && window > 0 && unflushed < kBacklog &&
        (revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = ::recv(f.fd, buf.data(), std::min(buf.size(), window), 0);
      if (n > 0) {
        if (!to_channel(buf.data(), static_cast<size_t>(n))) return false;
      } else if (n == 0) {
        f.local_eof = true;
      } else if (errno != EAGAIN && errno != EINTR) {
        return false;
      }
    }
    if (f.local_eof && !f.eof_sent && f.outgoing.empty()) {
      f.eof_sent = true;
      libssh().ssh_channel_send_eof(f.channel);
    }
    for (int round = 0; round < 8 && f.pending.empty(); ++round) {
      int n = libssh().ssh_channel_read_nonblocking(f.channel, buf.data(),
                                                    static_cast<uint32_t>(buf.size()), 0);
      if (n == SSH_ERROR) return false;
      if (n <= 0) break;
      ssize_t w = ::send(f.fd, buf.data(), static_cast<size_t>(n), MSG_NOSIGNAL);
      if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
      size_t sent = w > 0 ? static_cast<size_t>(w) : 0;
      if (sent < static_cast<size_t>(n))
        f.pending.assign(buf.data() + sent, static_cast<size_t>(n) - sent);
    }
    if (f.pending.empty() && !f.remote_eof && libssh().ssh_channel_is_eof(f.channel)) {
      f.remote_eof = true;
      ::shutdown(f.fd, SHUT_WR);
    }
    if (f.pending.empty() && libssh().ssh_channel_is_closed(f.channel)) return false;
    return !(f.eof_sent && f.remote_eof);
  }

  void run() {
    std::vector<char> buf(kChunk);
    std::vector<pollfd> fds;
    auto last_keepalive = Clock::now();
    const auto interval = std::chrono::seconds(options.keepalive_secs);
    while (true) {
      fds.clear();
      int timeout = 1000;
      // A negative descriptor leaves a listener out of this poll while it rests.
      const auto rest =
          std::chrono::ceil<std::chrono::milliseconds>(accept_again - Clock::now()).count();
      const bool resting = rest > 0;
      if (resting) timeout = static_cast<int>(std::min<long long>(timeout, rest));
      fds.push_back({wake[0], POLLIN, 0});
      fds.push_back({resting ? -1 : tcp_listener, POLLIN, 0});
      fds.push_back({resting ? -1 : unix_listener, POLLIN, 0});
      bool open = session && session->is_open();
      const bool backlog = open && (libssh().ssh_get_status(session->server()) & SSH_WRITE_PENDING);
      if (!backlog) unflushed = 0;
      fds.push_back({open ? libssh().ssh_get_fd(session->server()) : -1,
                     static_cast<short>(POLLIN | (backlog ? POLLOUT : 0)), 0});
      for (Forward& f : forwards) {
        short ev = 0;
        // A channel without window waits for the server's adjust on the session socket,
        // and every channel for the session's socket while its backlog is full.
        if (!f.local_eof && f.outgoing.empty() && unflushed < kBacklog &&
            libssh().ssh_channel_window_size(f.channel) > 0) {
          ev |= POLLIN;
        }
        if (!f.pending.empty()) ev |= POLLOUT;
        if (!f.outgoing.empty()) timeout = std::min(timeout, 10);  // a key exchange ends
        // Left out while it waits: a hang-up it reports would wake this poll at once and
        // keep waking it; it is seen once the forward reads again.
        const bool waiting = !f.local_eof && ev == 0;
        fds.push_back({waiting ? -1 : f.fd, ev, 0});
        if (f.pending.empty() && libssh().ssh_channel_poll(f.channel, 0) > 0) timeout = 0;
      }
      if (options.keepalive_secs > 0 && open) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        interval - (Clock::now() - last_keepalive))
                        .count();
        timeout = std::min<int>(timeout, static_cast<int>(std::max<long>(0, left)));
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
      if (fds[0].revents) break;
      // Reads what came for every channel and flushes the session's backlog.
      if (fds[3].revents && event) libssh().ssh_event_dopoll(event, 0);

      size_t i = 4;
      for (auto it = forwards.begin(); it != forwards.end(); ++i) {
        if (!pump(*it, fds[i].revents, buf)) {
          auto dead = it++;
          close_forward(dead);
        } else {
          ++it;
        }
      }
      if (fds[1].revents) accept_from(tcp_listener, true);
      if (fds[2].revents) accept_from(unix_listener, false);
      if (options.keepalive_secs > 0 && session && Clock::now() - last_keepalive >= interval) {
        if (session->is_open()) libssh().ssh_send_ignore(session->server(), "");
        last_keepalive = Clock::now();
      }
      if (session && !session->is_open() && !forwards.empty()) close_all_forwards();
    }
    close_all_forwards();
    set_session(nullptr);
    close_listeners();
  }
};

SshTunnel::SshTunnel(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

SshTunnel::~SshTunnel() {
  char b = 1;
  [[maybe_unused]] ssize_t n = ::write(impl_->wake[1], &b, 1);
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t SshTunnel::local_port() const { return impl_->local_port; }
const fs::path& SshTunnel::socket_path() const { return impl_->socket_path; }
fs::path SshTunnel::socket_dir() const { return impl_->socket_dir; }
std::uint16_t SshTunnel::socket_port() const {
  return impl_->port ? impl_->port : kPostgresDefaultPort;
}
std::uint64_t SshTunnel::sessions_opened() const { return impl_->sessions.load(); }
std::uint64_t SshTunnel::failed_accepts() const { return impl_->failed_accepts.load(); }

std::expected<std::shared_ptr<SshTunnel>, std::string> open_ssh_tunnel(
    const SshTunnelOptions& options, std::string secret, std::string host, std::uint16_t port,
    SshEnvironment env) {
  auto impl = std::make_shared<SshTunnel::Impl>();
  impl->options = options;
  impl->secret = std::move(secret);
  impl->host = std::move(host);
  impl->port = port;
  impl->env = std::move(env);
  if (::pipe2(impl->wake, O_CLOEXEC) != 0) {
    return std::unexpected(
        fmt::format("Não foi possível iniciar o túnel SSH: {}", platform::os_error_text(errno)));
  }
  using Started = std::expected<void, std::string>;
  auto [tx, rx] = OneShot<Started>::make();
  // The thread that opens the session is the one that drives it afterwards.
  impl->thread = std::thread([impl = impl.get(), tx = std::move(tx)]() mutable {
    name_ssh_thread();
    Started started = impl->start();
    bool ok = started.has_value();
    tx.send(std::move(started));
    if (ok) impl->run();
  });
  Started started;
  auto outcome = OneShot<Started>::Receiver::Outcome::TimedOut;
  while (outcome == OneShot<Started>::Receiver::Outcome::TimedOut) {
    outcome = rx.wait_for(std::chrono::hours(1), started);
  }
  if (outcome != OneShot<Started>::Receiver::Outcome::Value || !started) {
    impl->thread.join();
    std::string why = outcome == OneShot<Started>::Receiver::Outcome::Value
                          ? started.error()
                          : std::string("Não foi possível iniciar o túnel SSH");
    return std::unexpected(why);
  }
  return std::make_shared<SshTunnel>(std::move(impl));
}

std::expected<std::shared_ptr<SshTunnel>, std::string> open_ssh_tunnel(const SshConfig& config,
                                                                       std::string secret,
                                                                       std::string host,
                                                                       std::uint16_t port) {
  return open_ssh_tunnel(ssh_tunnel_options(config), std::move(secret), std::move(host), port);
}

}  // namespace tavoln::db
