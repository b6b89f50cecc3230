// Tunnel throughput against `ssh -L` on the same loopback path, measured in one run:
// 1 GB through one channel, and 1 GB split over 10 concurrent channels. Both use the cipher
// the tunnel's session negotiated; direct loopback TCP to the same sink is the limit. Each
// benchmark runs three rounds, the order of the tunnel and ssh -L swapping each round, and
// prints the medians and the ratio tunnel / ssh -L (throughput: higher is better). Needs
// the test servers (TAVOLN_TEST_SSH_*).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "db/ssh/session.h"
#include "db/ssh/test_sshd.h"
#include "db/ssh/tunnel.h"
#include "support/loopback.h"

namespace {
using namespace tavoln::db;
using namespace tavoln::db::test_ssh;
using Clock = std::chrono::steady_clock;

// Reads and discards each connection's bytes, then answers one byte at its end.
void discard_then_answer(int c, int /*number*/) {
  std::vector<char> buf(256 * 1024);
  while (::recv(c, buf.data(), buf.size(), 0) > 0) {
  }
  char ok = 1;
  ::send(c, &ok, 1, MSG_NOSIGNAL);
}

// Pushes `total` bytes over `streams` connections to the port; seconds taken, or -1.
double push(std::uint16_t port, size_t total, int streams) {
  std::atomic<bool> ok{true};
  auto start = Clock::now();
  std::vector<std::thread> ts;
  for (int i = 0; i < streams; ++i) {
    ts.emplace_back([&] {
      int fd = connect_tcp(port);
      if (fd < 0) {
        ok = false;
        return;
      }
      std::vector<char> buf(256 * 1024, 'x');
      size_t left = total / static_cast<size_t>(streams);
      while (left > 0) {
        ssize_t n = ::send(fd, buf.data(), std::min(left, buf.size()), MSG_NOSIGNAL);
        if (n <= 0) {
          ok = false;
          break;
        }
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
  SshL(std::uint16_t target, const std::string& cipher, const std::string& mac)
      : port_(free_port()) {
    std::string cfg = "/tmp/tavoln-bench-ssh-" + std::to_string(::getpid()) + ".conf";
    std::ofstream(cfg) << "Host bench\n  HostName " << env_or("TAVOLN_TEST_SSH_HOST") << "\n  Port "
                       << env_or("TAVOLN_TEST_SSH_PORT") << "\n  User "
                       << env_or("TAVOLN_TEST_SSH_USER") << "\n  IdentityFile "
                       << env_or("TAVOLN_TEST_SSH_KEY_ED25519")
                       << "\n  IdentitiesOnly yes\n  IdentityAgent none\n  BatchMode yes"
                       << "\n  UserKnownHostsFile " << env_or("TAVOLN_TEST_SSH_HOST_KEYS")
                       << "\n  StrictHostKeyChecking yes\n  Compression no\n  Ciphers " << cipher
                       << "\n";
    if (!mac.empty()) std::ofstream(cfg, std::ios::app) << "  MACs " << mac << "\n";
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

SshTunnelOptions tunnel_options() {
  SshTunnelOptions o;
  o.host = env_or("TAVOLN_TEST_SSH_HOST");
  o.port = static_cast<std::uint16_t>(std::atoi(env_or("TAVOLN_TEST_SSH_PORT").c_str()));
  o.user = env_or("TAVOLN_TEST_SSH_USER");
  o.auth = {SshLoginMethod::KeyFile, env_or("TAVOLN_TEST_SSH_KEY_ED25519")};
  return o;
}

SshEnvironment tunnel_environment() {
  SshEnvironment e;
  e.host_keys.user_file = env_or("TAVOLN_TEST_SSH_HOST_KEYS");
  return e;
}

// The cipher and MAC a tunnel session negotiates with the server (MAC empty for AEAD ciphers).
std::pair<std::string, std::string> negotiated_crypto() {
  auto s = ssh_open_session(tunnel_options(), "", tunnel_environment());
  if (!s) return {};
  std::string cipher = ssh_get_cipher_out((*s)->server());
  std::string mac = ssh_get_hmac_out((*s)->server());
  if (cipher.find("gcm") != std::string::npos || cipher.find("poly1305") != std::string::npos)
    mac.clear();
  return {cipher, mac};
}

void compare(benchmark::State& state, int streams) {
  if (env_or("TAVOLN_TEST_SSH_HOST").empty()) {
    state.SkipWithError("the test servers are not running (tests/servers/start)");
    return;
  }
  const size_t total = size_t{1} << 30;
  tavoln::test::LoopbackServer sink(discard_then_answer, 64);
  auto tunnel =
      open_ssh_tunnel(tunnel_options(), "", "127.0.0.1", sink.port(), tunnel_environment());
  if (!tunnel) {
    state.SkipWithError(tunnel.error().c_str());
    return;
  }
  const auto [cipher, mac] = negotiated_crypto();
  if (cipher.empty()) {
    state.SkipWithError("could not read the negotiated cipher");
    return;
  }
  SshL reference(sink.port(), cipher, mac);
  // Each path first carries a little, untimed, so no round pays for a cold connection.
  const size_t warm = size_t{64} << 20;
  if (push((*tunnel)->local_port(), warm, streams) < 0 ||
      push(reference.port(), warm, streams) < 0) {
    state.SkipWithError("a warm-up transfer failed");
    return;
  }
  std::vector<double> ours, theirs, direct;
  for (auto _ : state) {
    const bool ssh_first = ours.size() % 2 == 1;
    double t = 0, r = 0;
    if (ssh_first) r = push(reference.port(), total, streams);
    t = push((*tunnel)->local_port(), total, streams);
    if (!ssh_first) r = push(reference.port(), total, streams);
    const double d = push(sink.port(), total, streams);
    if (t < 0 || r < 0 || d < 0) {
      state.SkipWithError("a transfer failed");
      return;
    }
    ours.push_back(t);
    theirs.push_back(r);
    direct.push_back(d);
    const double gb = static_cast<double>(total) / 1e6;
    std::printf("\n  round %zu (%s first): tunnel %.0f MB/s, ssh -L %.0f MB/s, direct %.0f MB/s",
                ours.size(), ssh_first ? "ssh -L" : "tunnel", gb / t, gb / r, gb / d);
    state.SetIterationTime(t);
  }
  const double mb = static_cast<double>(total) / 1e6;
  const double o = mb / median(ours), s = mb / median(theirs), d = mb / median(direct);
  state.SetBytesProcessed(static_cast<int64_t>(total) * state.iterations());
  state.counters["tunnel_MBps"] = o;
  state.counters["ssh_L_MBps"] = s;
  state.counters["direct_MBps"] = d;
  state.counters["ratio"] = o / s;
  std::printf(
      "\n%d channel(s), 1 GB, %s%s%s, median of %zu: tunnel %.0f MB/s, ssh -L %.0f MB/s, "
      "direct TCP %.0f MB/s; ratio tunnel/ssh -L %.2fx (tunnel/direct %.2f, ssh -L/direct %.2f)\n",
      streams, cipher.c_str(), mac.empty() ? "" : " + ", mac.c_str(), ours.size(), o, s, d, o / s,
      o / d, s / d);
}

void BM_TunnelOneChannel1GB(benchmark::State& s) { compare(s, 1); }
void BM_TunnelTenChannels1GB(benchmark::State& s) { compare(s, 10); }
BENCHMARK(BM_TunnelOneChannel1GB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TunnelTenChannels1GB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
