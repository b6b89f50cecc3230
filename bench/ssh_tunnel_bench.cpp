// Tunnel throughput against `ssh -L` on the same loopback path, measured in one run:
// 1 GB through one channel, and 1 GB split over 10 concurrent channels. Needs the test
// servers (TAVOLN_TEST_SSH_*); prints the ratio tunnel / ssh -L as a counter.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "db/ssh/tunnel.h"
#include "db/ssh/test_sshd.h"

extern char** environ;

namespace {
using namespace tavoln::db;
using namespace tavoln::db::test_ssh;
using Clock = std::chrono::steady_clock;

// Reads and discards each connection's bytes, then answers one byte at its end.
class Sink {
 public:
  Sink() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 64);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (true) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::thread([c] {
          std::vector<char> buf(256 * 1024);
          while (::recv(c, buf.data(), buf.size(), 0) > 0) {
          }
          char ok = 1;
          ::send(c, &ok, 1, MSG_NOSIGNAL);
          ::close(c);
        }).detach();
      }
    });
  }
  ~Sink() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_;
  std::thread thread_;
};

// Pushes `total` bytes over `streams` connections to the port; seconds taken, or -1.
double push(std::uint16_t port, size_t total, int streams) {
  std::atomic<bool> ok{true};
  auto start = Clock::now();
  std::vector<std::thread> ts;
  for (int i = 0; i < streams; ++i) {
    ts.emplace_back([&] {
      int fd = connect_tcp(port);
      if (fd < 0) { ok = false; return; }
      std::vector<char> buf(256 * 1024, 'x');
      size_t left = total / static_cast<size_t>(streams);
      while (left > 0) {
        ssize_t n = ::send(fd, buf.data(), std::min(left, buf.size()), MSG_NOSIGNAL);
        if (n <= 0) { ok = false; break; }
        left -= static_cast<size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      char c = 0;
      if (::recv(fd, &c, 1, 0) != 1) ok = false;
      ::close(fd);
    });
  }
  for (auto& t : ts) t.join();
  if (!ok) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// `ssh -N -L` to the sink through the harness sshd, as the reference.
class SshL {
 public:
  explicit SshL(std::uint16_t target) : port_(free_port()) {
    std::string cfg = "/tmp/tavoln-bench-ssh-" + std::to_string(::getpid()) + ".conf";
    std::ofstream(cfg) << "Host bench\n  HostName " << env_or("TAVOLN_TEST_SSH_HOST")
                       << "\n  Port " << env_or("TAVOLN_TEST_SSH_PORT")
                       << "\n  User " << env_or("TAVOLN_TEST_SSH_USER")
                       << "\n  IdentityFile " << env_or("TAVOLN_TEST_SSH_KEY_ED25519")
                       << "\n  IdentitiesOnly yes\n  IdentityAgent none\n  BatchMode yes"
                       << "\n  UserKnownHostsFile " << env_or("TAVOLN_TEST_SSH_HOST_KEYS")
                       << "\n  StrictHostKeyChecking yes\n";
    std::string forward = std::to_string(port_) + ":127.0.0.1:" + std::to_string(target);
    const char* argv[] = {"ssh", "-F", cfg.c_str(), "-N", "-L", forward.c_str(), "bench", nullptr};
    posix_spawnp(&pid_, "ssh", nullptr, nullptr, const_cast<char**>(argv), environ);
    for (int i = 0; i < 200; ++i) {
      int fd = connect_tcp(port_);
      if (fd >= 0) {
        ::close(fd);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~SshL() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
  pid_t pid_ = 0;
};

void compare(benchmark::State& state, int streams) {
  if (env_or("TAVOLN_TEST_SSH_HOST").empty()) {
    state.SkipWithError("the test servers are not running (tests/servers/start)");
    return;
  }
  const size_t total = size_t{1} << 30;
  Sink sink;
  SshTunnelOptions o;
  o.host = env_or("TAVOLN_TEST_SSH_HOST");
  o.port = static_cast<std::uint16_t>(std::atoi(env_or("TAVOLN_TEST_SSH_PORT").c_str()));
  o.user = env_or("TAVOLN_TEST_SSH_USER");
  o.auth = {SshLoginMethod::KeyFile, env_or("TAVOLN_TEST_SSH_KEY_ED25519")};
  SshEnvironment e;
  e.host_keys.user_file = env_or("TAVOLN_TEST_SSH_HOST_KEYS");
  auto tunnel = open_ssh_tunnel(o, "", "127.0.0.1", sink.port(), e);
  if (!tunnel) {
    state.SkipWithError(tunnel.error().c_str());
    return;
  }
  SshL reference(sink.port());
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours = push((*tunnel)->local_port(), total, streams);
    theirs = push(reference.port(), total, streams);
    if (ours < 0 || theirs < 0) {
      state.SkipWithError("a transfer failed");
      return;
    }
    state.SetIterationTime(ours);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total) * state.iterations());
  state.counters["tunnel_MBps"] = total / ours / 1e6;
  state.counters["ssh_L_MBps"] = total / theirs / 1e6;
  state.counters["ratio"] = theirs / ours;
}

void BM_TunnelOneChannel1GB(benchmark::State& s) { compare(s, 1); }
void BM_TunnelTenChannels1GB(benchmark::State& s) { compare(s, 10); }
BENCHMARK(BM_TunnelOneChannel1GB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TunnelTenChannels1GB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
