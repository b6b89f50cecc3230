// The test run's own network: scripts/test and scripts/bench run the servers and every test in a
// network namespace with only loopback up (scripts/net-sandbox), so whatever tries to reach past
// this machine fails at once. This proves the namespace is really there. Single-threaded.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace tavoln {
namespace {

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool env_is(const char* name, std::string_view value) {
  const char* got = std::getenv(name);
  return got != nullptr && std::string_view(got) == value;
}

TEST(NetSandbox, NothingPastLoopbackAnswers) {
  if (env_is("TAVOLN_NET_SANDBOX", "0"))
    GTEST_SKIP() << "scripts/net-sandbox could not make a namespace here (it needs root)";
  if (!env_is("TAVOLN_NET_SANDBOX", "1")) {
    // CI runs through scripts/test, which always goes through scripts/net-sandbox.
    if (std::getenv("CI") != nullptr) FAIL() << "CI runs the tests without scripts/net-sandbox";
    GTEST_SKIP() << "not run through scripts/test";
  }

  // A documentation address (TEST-NET-1): no route, refused before a packet leaves.
  const Fd tcp(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_GE(tcp.fd, 0);
  sockaddr_in far{};
  far.sin_family = AF_INET;
  far.sin_port = htons(80);
  ASSERT_EQ(::inet_pton(AF_INET, "192.0.2.1", &far.sin_addr), 1);
  errno = 0;
  EXPECT_EQ(::connect(tcp.fd, reinterpret_cast<const sockaddr*>(&far), sizeof far), -1);
  EXPECT_EQ(errno, ENETUNREACH);

    // Name lookups have no server to ask.
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo("deb.debian.org", "443", nullptr, &found);
  if (found != nullptr) ::freeaddrinfo(found);
  EXPECT_NE(lookup, 0);

    // Loopback is up: the test servers live there.
  const Fd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_GE(server.fd, 0);
  sockaddr_in here{};
  here.sin_family = AF_INET;
  here.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server.fd, reinterpret_cast<const sockaddr*>(&here), sizeof here), 0);
  ASSERT_EQ(::listen(server.fd, 1), 0);
  socklen_t len = sizeof here;
  ASSERT_EQ(::getsockname(server.fd, reinterpret_cast<sockaddr*>(&here), &len), 0);
  const Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_GE(client.fd, 0);
  EXPECT_EQ(::connect(client.fd, reinterpret_cast<const sockaddr*>(&here), sizeof here), 0);
}

}  // namespace
}  // namespace tavoln
