// Agent logins against a real sshd and a private ssh-agent: several keys, the four-keys-
// per-connection rule, resuming after the server cut the login short (MaxAuthTries 2).
#include "db/ssh/agent_auth.h"

#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/ssh/session.h"
#include "db/ssh/test_sshd.h"
#include "support/labels.h"
#include "support/poll.h"
#include "support/read_file.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {
using namespace test_ssh;

// An ssh-agent of our own, holding the given keys in order.
class TestAgent {
 public:
  TestAgent(const fs::path& dir, const std::vector<fs::path>& keys) : socket_(dir / "agent.sock") {
    fs::remove(socket_);
    std::string out;
    FILE* p = ::popen(("ssh-agent -a " + socket_.string() + " -s 2>/dev/null").c_str(), "r");
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    if (p) ::pclose(p);
    size_t at = out.find("SSH_AGENT_PID=");
    if (at != std::string::npos) pid_ = std::atoi(out.c_str() + at + 14);
    for (const fs::path& k : keys) {
      sh("SSH_AUTH_SOCK=" + socket_.string() + " ssh-add -q " + k.string());
    }
  }
  ~TestAgent() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  std::string socket() const { return socket_.string(); }

 private:
  fs::path socket_;
  int pid_ = 0;
};

class SshAgentSsh : public ::testing::Test {
 protected:
  // The agent holds `strangers` keys the server does not know, with the authorised key
  // inserted at `right_at` (-1: not in the agent).
  void start(const std::string& extra, int strangers, int right_at) {
    dir = test::fresh_temp_dir("ssh-agent");
    ClientKey right = make_client_key(dir, "right", "-t ed25519 -N ''");
    std::vector<fs::path> keys;
    for (int i = 0; i < strangers; ++i) {
      keys.push_back(make_client_key(dir, fmt::format("stranger{}", i), "-t ed25519 -N ''").file);
    }
    if (right_at >= 0) keys.insert(keys.begin() + right_at, right.file);
    agent = std::make_unique<TestAgent>(dir, keys);
    sshd = std::make_unique<TestSshd>(dir / "sshd", std::vector<std::string>{right.pub}, extra);
    ASSERT_TRUE(sshd->start());
  }
  std::expected<std::unique_ptr<SshSession>, std::string> login(const std::string& agent_socket) {
    SshTunnelOptions o;
    o.host = "127.0.0.1";
    o.port = sshd->port();
    o.user = test_user();
    o.auth = {SshLoginMethod::Agent, {}};
    SshEnvironment env;
    env.host_keys = {dir / "user_kh", dir / "prog_kh", responder.sender()};
    env.agent_socket = agent_socket;
    return ssh_open_session(o, "", env);
  }
  // Connections that got as far as a key, from the server's log; waits up to 3 s for
  // `expected`, as session processes write their lines a moment later.
  int connections(int expected) const {
    int n = 0;
    test::poll_until([&] { return (n = count_connections()) >= expected; }, std::chrono::seconds(3),
                     std::chrono::milliseconds(20));
    return n;
  }
  int count_connections() const {
    std::istringstream log(test::read_file(sshd->dir() / "sshd.log"));
    std::set<std::string> ports;
    for (std::string line; std::getline(log, line);) {
      size_t at = line.find("publickey for ");
      size_t port = line.find(" port ");
      if (at != std::string::npos && port != std::string::npos &&
          line.find("Accepted key") == std::string::npos) {
        ports.insert(line.substr(port + 6, line.find(' ', port + 6) - port - 6));
      }
    }
    return static_cast<int>(ports.size());
  }

  fs::path dir;
  Responder responder;
  std::unique_ptr<TestAgent> agent;
  std::unique_ptr<TestSshd> sshd;
};

TAVOLN_TEST_LABELS(SshAgentSsh, ssh, threads);

TEST_F(SshAgentSsh, SixKeysWithMaxAuthTriesTwoResumeUntilTheRightOne) {
  start("MaxAuthTries 2", 5, 5);
  auto s = login(agent->socket());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(sshd->accepted_logins(1), 1);
  // Each connection is cut after its second refusal; the next one resumes where it ended.
  EXPECT_EQ(connections(5), 5);
}

TEST_F(SshAgentSsh, AtMostFourKeysPerConnection) {
  start("MaxAuthTries 20", 6, 6);
  auto s = login(agent->socket());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(connections(2), 2);  // keys 0-3, then 4-6
}

TEST_F(SshAgentSsh, EveryKeyRefused) {
  start("MaxAuthTries 2", 3, -1);
  auto s = login(agent->socket());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "SSH: o servidor recusou as chaves do agente para o usuário " + test_user());
  EXPECT_EQ(connections(3), 3);
}

TEST_F(SshAgentSsh, NoAgentOrAnEmptyOne) {
  start("", 0, -1);
  auto none = login((dir / "no-such.sock").string());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "SSH: nenhum agente SSH encontrado. Inicie o ssh-agent (variável "
            "SSH_AUTH_SOCK) e carregue a chave");
  auto empty = login(agent->socket());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "SSH: o agente SSH não tem nenhuma chave carregada (use ssh-add)");
}

TEST_F(SshAgentSsh, HarnessAgentLogsIntoHarnessServer) {
  TAVOLN_REQUIRE_SSH();
  test::SshServer srv = test::ssh_server();
  SshTunnelOptions o;
  o.host = srv.host;
  o.port = static_cast<std::uint16_t>(srv.port);
  o.user = srv.user;
  o.auth = {SshLoginMethod::Agent, {}};
  SshEnvironment env;
  dir = test::fresh_temp_dir("ssh-agent-harness");
  env.host_keys = {srv.host_keys, dir / "prog_kh", std::nullopt};  // no question may be needed
  env.agent_socket = srv.agent_socket;
  auto s = ssh_open_session(o, "", env);
  EXPECT_TRUE(s) << (s ? "" : s.error());
}

TEST(AgentProtocol, ListsTheAgentsIdentitiesInOrder) {
  fs::path dir = test::fresh_temp_dir("agent-protocol");
  ClientKey a = make_client_key(dir, "a", "-t ed25519 -N ''");
  ClientKey b = make_client_key(dir, "b", "-t ecdsa -N ''");
  TestAgent agent(dir, {a.file, b.file});
  auto ids = agent_list_identities(agent.socket());
  ASSERT_TRUE(ids) << ids.error();
  ASSERT_EQ(ids->size(), 2u);
  EXPECT_EQ((*ids)[0].comment, "a");
  EXPECT_EQ((*ids)[1].comment, "b");
  EXPECT_FALSE(agent_list_identities((dir / "none").string()));
}

// An agent on a Unix socket that answers a request with a valid but long reply, one byte
// at a time with a pause after each: every single read is quick, the whole reply is not.
class TricklingAgent {
 public:
  explicit TricklingAgent(const fs::path& socket) : socket_(socket) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    // Identities answer, no identities, then padding up to the announced length.
    reply_ = std::string("\0\0\0\xc8\x0c\0\0\0\0", 9) + std::string(195, '\0');
    thread_ = std::thread([this] { serve(); });
  }
  ~TricklingAgent() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::size_t sent() const { return sent_; }
  std::size_t total() const { return reply_.size(); }

 private:
  void serve() {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    char request[64];
    if (::recv(fd, request, sizeof request, 0) > 0) {
      for (char c : reply_) {
        if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;  // the client gave up and closed
        ++sent_;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    ::close(fd);
  }

  fs::path socket_;
  int listener_ = -1;
  std::string reply_;
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
};

TEST(AgentProtocol, ATricklingAgentEndsAtTheDeadline) {
  fs::path dir = test::fresh_temp_dir("agent-trickle");
  TricklingAgent agent(dir / "agent.sock");
  // Sent whole, the reply would take about ten seconds; the deadline is far shorter.
  auto ids = agent_list_identities((dir / "agent.sock").string(), std::chrono::milliseconds(300));
  ASSERT_FALSE(ids) << "the agent's whole reply was read";
  EXPECT_EQ(ids.error(), "o agente não respondeu a tempo");
  EXPECT_LT(agent.sent(), agent.total());
}

}  // namespace
}  // namespace tavoln::db
