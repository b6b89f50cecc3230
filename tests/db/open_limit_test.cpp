// One connect limit for every engine: a server that accepts and never answers, and one that
// answers a TLS hello in plain text, end the open with the same messages, whatever the engine.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "db/base/connect_limit.h"
#include "db/open.h"
#include "support/loopback.h"
#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln::db {
namespace {
using namespace std::chrono_literals;

// Reads whatever comes and never says a word, until the client goes.
void silent(int c, int) {
  char buf[4096];
  while (::recv(c, buf, sizeof buf, 0) > 0) {
  }
}

void send_text(int c, const std::string& text) {
  (void)::send(c, text.data(), text.size(), MSG_NOSIGNAL);
}

// A web server's answer to the first bytes the client sends (PostgreSQL's TLS request,
// Redis's TLS hello).
void plain_text_answer(int c, int) {
  char buf[4096];
  if (::recv(c, buf, sizeof buf, 0) <= 0) return;
  send_text(c, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  silent(c, 0);
}

// A MariaDB greeting that offers TLS, then the plain-text answer to the TLS hello.
void mariadb_greeting_then_plain_text(int c, int) {
  std::string p;
  p += '\x0a';
  p += std::string("5.5.5-10.11.0-MariaDB") + '\0';
  p += std::string("\x01\x00\x00\x00", 4);  // connection id
  p += "abcdefgh";                           // scramble, first part
  p += '\0';
  p += std::string("\xff\xff", 2);  // capabilities, low half: TLS among them
  p += '\x21';                       // utf8_general_ci
  p += std::string("\x02\x00", 2);   // status
  p += std::string("\x0f\x00", 2);   // capabilities, high half: plugin auth
  p += '\x15';                       // scramble length
  p += std::string(10, '\0');
  p += std::string("ijklmnopqrst") + '\0';
  p += std::string("mysql_native_password") + '\0';
  std::string packet;
  packet += static_cast<char>(p.size() & 0xff);
  packet += static_cast<char>((p.size() >> 8) & 0xff);
  packet += '\0';
  packet += '\0';  // sequence 0
  packet += p;
  send_text(c, packet);
  // The TLS request (36 bytes), then the hello.
  std::string got;
  char buf[4096];
  while (got.size() <= 36) {
    ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n <= 0) return;
    got.append(buf, static_cast<size_t>(n));
  }
  send_text(c, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  silent(c, 0);
}

TEST(ConnectLimit, EveryEngineGivesUpOnASilentServerAndOnePlainWhereTlsWasRequired) {
  const std::filesystem::path data = test::fresh_temp_dir("connect-limit");
  test::ScopedEnv data_dir("TAVOLN_DATA_DIR", data.string());
  const auto limit = connect_limit();
  set_connect_limit(2s);  // libpq's least
  test::LoopbackServer quiet(silent, 64);
  test::LoopbackServer web(plain_text_answer, 64);
  test::LoopbackServer fake_mariadb(mariadb_greeting_then_plain_text, 64);

  auto server = [](auto config, std::uint16_t port, SslMode ssl) {
    config.host = "127.0.0.1";
    config.port = port;
    config.user = "tavoln";
    config.ssl = ssl;
    return DbTarget{config};
  };
  const std::uint16_t q = quiet.port();
  SshConfig ssh{"127.0.0.1", q, "tavoln", SshPassword{}, std::nullopt, 0};
  PgConfig through_ssh;
  through_ssh.host = "127.0.0.1";
  through_ssh.port = 5432;
  through_ssh.ssh = ssh;

  struct Case {
    const char* what;
    DbTarget target;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"PostgreSQL, silent", server(PgConfig{}, q, SslMode::Require),
       no_answer_message("servidor", "127.0.0.1", q, 2s)},
      {"MariaDB, silent", server(MysqlConfig{}, q, SslMode::Require),
       no_answer_message("servidor", "127.0.0.1", q, 2s)},
      {"Redis, silent", server(RedisConfig{}, q, SslMode::Disable),
       no_answer_message("servidor", "127.0.0.1", q, 2s)},
      {"Redis with TLS required, silent", server(RedisConfig{}, q, SslMode::Require),
       no_answer_message("servidor", "127.0.0.1", q, 2s)},
      {"SSH, silent", through_ssh, no_answer_message("servidor SSH", "127.0.0.1", q, 2s)},
      {"PostgreSQL with TLS required, plain text", server(PgConfig{}, web.port(), SslMode::Require),
       no_tls_message("127.0.0.1", web.port())},
      {"MariaDB with TLS required, plain text",
       server(MysqlConfig{}, fake_mariadb.port(), SslMode::Require),
       no_tls_message("127.0.0.1", fake_mariadb.port())},
      {"Redis with TLS required, plain text", server(RedisConfig{}, web.port(), SslMode::Require),
       no_tls_message("127.0.0.1", web.port())},
  };
  // All at once: each waits out the limit on its own.
  std::vector<std::future<std::string>> opened;
  for (const Case& c : cases) {
    opened.push_back(std::async(std::launch::async, [&c] {
      auto o = open_connection(c.target, false, ConnectionSecrets{"x", "x"});
      return o ? std::string("<conectou>") : o.error();
    }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(opened[i].get(), cases[i].error) << cases[i].what;
  set_connect_limit(limit);
}

// The caller's flag is looked at between the steps: set before, nothing is dialled; set
// while the engine step runs, that step's result is dropped for the cancel.
TEST(ConnectLimit, ACancelledOpenEndsAtTheNextStep) {
  const std::filesystem::path data = test::fresh_temp_dir("connect-cancel");
  test::ScopedEnv data_dir("TAVOLN_DATA_DIR", data.string());
  const auto limit = connect_limit();
  set_connect_limit(2s);
  struct Case {
    const char* what;
    bool set_before;
    int dialled;
  };
  const Case cases[] = {{"set before the open", true, 0},
                        {"set while the server is dialled", false, 1}};
  for (const Case& c : cases) {
    std::atomic<bool> cancel{c.set_before};
    std::atomic<int> dialled{0};
    test::LoopbackServer server([&](int fd, int n) {
      ++dialled;
      cancel = true;
      silent(fd, n);
    });
    PgConfig pg;
    pg.host = "127.0.0.1";
    pg.port = server.port();
    pg.user = "tavoln";
    pg.ssl = SslMode::Disable;
    auto opened = open_connection(pg, false, ConnectionSecrets{"x", ""}, &cancel);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error(), kOpenCancelled) << c.what;
    EXPECT_EQ(dialled.load(), c.dialled) << c.what;
  }
  set_connect_limit(limit);
}

}  // namespace
}  // namespace tavoln::db
