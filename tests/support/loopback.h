// Loopback sockets for tests and benches that stand a small server of their own in front of
// (or instead of) a real one. Header-only, so bench/ can use it too.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace tavoln::test {

// A listening socket on a free loopback port; the port is written to `port`.
inline int listen_loopback(std::uint16_t& port, int backlog = 8) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  (void)::listen(fd, backlog);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A connection to the loopback port, or -1.
inline int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until one side ends or both are quiet for five seconds.
inline void pump_both_ways(int a, int b) {
  pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buf[16384];
  while (::poll(p, 2, 5000) > 0) {
    bool done = false;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
      if (n <= 0 || ::send(p[1 - i].fd, buf, n, MSG_NOSIGNAL) != n) done = true;
    }
    if (done) break;
  }
}

// Accepts connections on a free loopback port and hands each, with its number counting from
// 0, to `handle` on a thread of its own. The server owns the client descriptors: it shuts each
// down when its handler returns and closes them only after every handler is joined, so no
// descriptor number is reused while a handler may still hold it.
class LoopbackServer {
 public:
  using Handler = std::function<void(int client, int number)>;
  explicit LoopbackServer(Handler handle, int backlog = 8) : handle_(std::move(handle)) {
    listen_ = listen_loopback(port_, backlog);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    for (int c : clients_) ::shutdown(c, SHUT_RDWR);
    for (std::thread& h : handlers_) h.join();
    for (int c : clients_) ::close(c);
    ::close(listen_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    for (int number = 0;; ++number) {
      int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      clients_.push_back(c);
      handlers_.emplace_back([this, c, number] {
        handle_(c, number);
        ::shutdown(c, SHUT_RDWR);
      });
    }
  }
  Handler handle_;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::vector<int> clients_;  // written only by thread_, read after it is joined
  std::vector<std::thread> handlers_;
};

}  // namespace tavoln::test
