// Test helpers for the SSH suites: a private sshd on a free loopback port with its own
// configuration and host keys, a responder for prompt requests, and an echo server.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/ssh/prompt_channel.h"
#include "db/ssh/ssh_options.h"
#include "support/output.h"
#include "support/poll.h"
#include "support/read_file.h"

namespace tavoln::db::test_ssh {
namespace fs = std::filesystem;

inline int sh(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str());
}

inline std::string env_or(const char* name, const std::string& fallback = "") {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

inline std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline bool port_accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Login name for the test sshd: the harness's test user, else the user running the tests
// (then only key and agent logins can be tested).
inline std::string test_user() {
  if (std::string u = env_or("TAVOLN_TEST_SSH_USER"); !u.empty()) return u;
  return env_or("USER", "root");
}
inline std::string test_password() { return env_or("TAVOLN_TEST_SSH_PASSWORD"); }

// A client key pair made for this run and authorised on every TestSshd.
struct ClientKey {
  fs::path file;
  std::string pub;
};

inline ClientKey make_client_key(const fs::path& dir, const std::string& name,
                                 const std::string& args) {
  fs::path f = dir / name;
  sh("ssh-keygen -q " + args + " -C " + name + " -f " + f.string());
  std::string pub = test::read_file(f.string() + ".pub");
  while (!pub.empty() && pub.back() == '\n') pub.pop_back();
  return {f, pub};
}

class TestSshd {
 public:
  // `extra` lines go at the top of sshd_config (first setting wins in sshd).
  TestSshd(const fs::path& dir, std::vector<std::string> authorized, std::string extra = "")
      : dir_(dir), authorized_(std::move(authorized)), extra_(std::move(extra)) {
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    regenerate_host_key();
    std::ofstream ak(dir_ / "authorized_keys");
    for (const std::string& k : authorized_) ak << k << "\n";
    ak.close();
    fs::permissions(dir_ / "authorized_keys", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
  }
  ~TestSshd() { stop(); }

  // An Ed25519 key (the one clients pick by default) and an ECDSA key.
  void regenerate_host_key() {
    for (const char* t : {"ed25519", "ecdsa"}) {
      fs::path f = dir_ / (std::string("host_") + t);
      fs::remove(f);
      fs::remove(f.string() + ".pub");
      sh("ssh-keygen -q -t " + std::string(t) + " -N '' -f " + f.string());
    }
  }

  bool start() {
    sh("mkdir -p /run/sshd");
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = free_port();
      std::ofstream cfg(dir_ / "sshd_config");
      cfg << extra_ << "\n"
          << "Port " << port_ << "\nListenAddress 127.0.0.1\n"
          << "HostKey " << (dir_ / "host_ed25519").string() << "\n"
          << "HostKey " << (dir_ / "host_ecdsa").string() << "\n"
          << "PidFile " << (dir_ / "sshd.pid").string() << "\n"
          << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n"
          << "StrictModes no\nPermitRootLogin yes\nUsePAM yes\nPasswordAuthentication yes\n"
          << "KbdInteractiveAuthentication yes\nAllowTcpForwarding yes\nAllowAgentForwarding no\n"
          << "PermitTTY no\nX11Forwarding no\nPrintMotd no\nMaxStartups 200\nLogLevel DEBUG1\n";
      cfg.close();
      if (sh("/usr/sbin/sshd -f " + (dir_ / "sshd_config").string() + " -E " +
             (dir_ / "sshd.log").string()) != 0) {
        continue;
      }
      for (int i = 0; i < 100; ++i) {
        std::string pid = test::read_file(dir_ / "sshd.pid");
        if (!pid.empty() && pid.back() == '\n' && port_accepts(port_)) {
          pid_ = std::stoi(pid);
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      // Not ready in time: do not leave it running.
      std::string pid = test::read_file(dir_ / "sshd.pid");
      if (!pid.empty()) ::kill(std::stoi(pid), SIGTERM);
    }
    return false;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill_sessions();
    ::kill(pid_, SIGTERM);
    test::poll_until([&] { return !port_accepts(port_); }, std::chrono::seconds(2),
                     std::chrono::milliseconds(20));
    pid_ = 0;
  }

  // Ends every logged-in connection: kills each process holding a socket connected to
  // this server's port (sessions are not children of the listener).
  void kill_sessions() {
    std::vector<std::string> inodes;
    std::istringstream tcp(test::read_file("/proc/net/tcp"));
    std::string line;
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
      std::istringstream ls(line);
      std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
      ls >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode;
      size_t colon = local.find(':');
      if (colon == std::string::npos || st != "01") continue;  // established only
      if (std::stoul(local.substr(colon + 1), nullptr, 16) == port_)
        inodes.push_back("socket:[" + inode + "]");
    }
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      for (const auto& fd : fs::directory_iterator(e.path() / "fd", ec)) {
        std::string target = fs::read_symlink(fd.path(), ec).string();
        if (std::find(inodes.begin(), inodes.end(), target) != inodes.end()) {
          ::kill(std::stoi(name), SIGKILL);
          break;
        }
      }
    }
  }

  // Successful logins so far, from the server's log; waits up to 3 s for `at_least`, as
  // the session processes write their lines a moment after the client is in.
  int accepted_logins(int at_least = 0) const {
    int n = 0;
    test::poll_until([&] { return (n = count_accepted()) >= at_least; }, std::chrono::seconds(3),
                     std::chrono::milliseconds(20));
    return n;
  }

  int count_accepted() const {
    std::istringstream log(test::read_file(dir_ / "sshd.log"));
    int n = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.find("Accepted ") != std::string::npos &&
          line.find("Accepted key") == std::string::npos) {
        ++n;
      }
    }
    return n;
  }

  std::uint16_t port() const { return port_; }
  const fs::path& dir() const { return dir_; }
  std::string host_key_pub(const char* type = "ed25519") const {
    return test::read_file(dir_ / (std::string("host_") + type + ".pub"));
  }

 private:
  fs::path dir_;
  std::vector<std::string> authorized_;
  std::string extra_;
  std::uint16_t port_ = 0;
  int pid_ = 0;
};

// Answers prompt requests on its own thread: host keys with `trust`, keyboard-interactive
// questions with `answer` (nullopt cancels).
class Responder {
 public:
  using KbdAnswer =
      std::function<std::optional<std::vector<std::string>>(const KeyboardInteractivePrompt&)>;
  explicit Responder(bool trust = true, KbdAnswer answer = nullptr)
      : trust_(trust), answer_(std::move(answer)) {
    auto [tx, rx] = SshPromptChannel::make();
    sender_.emplace(std::move(tx));
    thread_ = std::thread([this, rx = std::move(rx)]() mutable {
      while (auto req = rx.receive()) {
        if (auto* hk = std::get_if<HostKeyPrompt>(&*req)) {
          ++host_key_questions;
          hk->answer.send(trust_.load());
        } else if (auto* kb = std::get_if<KeyboardInteractivePrompt>(&*req)) {
          ++kbd_questions;
          {
            std::lock_guard lock(mu_);
            last_kbd_target = kb->target;
            last_kbd_prompts = kb->prompts;
          }
          kb->answer.send(answer_ ? answer_(*kb) : std::nullopt);
        }
      }
    });
  }
  ~Responder() {
    sender_.reset();
    thread_.join();
  }
  const std::optional<SshPromptSender>& sender() const { return sender_; }
  void set_trust(bool t) { trust_ = t; }

  std::atomic<int> host_key_questions{0};
  std::atomic<int> kbd_questions{0};
  std::mutex mu_;
  std::string last_kbd_target;
  std::vector<SshPromptQuestion> last_kbd_prompts;

 private:
  std::atomic<bool> trust_;
  KbdAnswer answer_;
  std::optional<SshPromptSender> sender_;
  std::thread thread_;
};

// Echoes every byte back, one thread per connection.
class EchoServer {
 public:
  EchoServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    (void)::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    (void)::listen(fd_, 64);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (true) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        // Each connection's descriptor stays open until the server is destroyed, so no
        // number is closed twice or after the test.
        conns_.push_back(c);
        workers_.emplace_back([c] {
          char buf[65536];
          ssize_t n;
          while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) {
            for (ssize_t off = 0; off < n;) {
              ssize_t w = ::send(c, buf + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
              if (w <= 0) return;
              off += w;
            }
          }
        });
      }
    });
  }
  ~EchoServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    for (int c : conns_) ::shutdown(c, SHUT_RDWR);
    for (std::thread& w : workers_) w.join();
    for (int c : conns_) ::close(c);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_;
  std::thread thread_;
  std::vector<int> conns_;  // written only by thread_, read after it is joined
  std::vector<std::thread> workers_;
};

inline int connect_tcp(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline int connect_unix(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `text` and reads the same number of bytes back within 10 s; "" on failure.
inline std::string round_trip(int fd, const std::string& text) {
  if (fd < 0) return "";
  if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
    return "";
  std::string got;
  char buf[65536];
  while (got.size() < text.size()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace tavoln::db::test_ssh
