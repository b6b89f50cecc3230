// The string save on servers that refuse SET … KEEPTTL, against a small RESP stand-in on
// loopback: a syntax error falls back to PTTL and SET … PX with the time left (or no PX for a
// key without expiry); any other error is the save's error and nothing more is sent. The same
// stand-in refuses INFO everything, as servers before 7 do, for the server view's fallback.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <mutex>
#include <string>
#include <vector>

#include "db/redis/server_info.h"
#include "db/redis/value_io.h"
#include "support/labels.h"
#include "support/loopback.h"

namespace tavoln::db {
namespace {

// Answers each command with `reply(command)` and records every command after the handshake but
// the watched transaction's own (WATCH, TYPE, MULTI, EXEC, UNWATCH): the key is a string, and
// inside MULTI a reply is queued unless it is an error, which aborts EXEC.
class StandIn {
 public:
  explicit StandIn(std::function<std::string(const db::RedisCommand&)> reply)
      : reply_(std::move(reply)), server_([this](int c, int) { serve(c); }) {}
  std::uint16_t port() const { return server_.port(); }
  std::vector<db::RedisCommand> commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  // One complete command from the front of `buf`, or none yet.
  static std::optional<db::RedisCommand> take(std::string& buf) {
    std::size_t p = 0;
    auto line = [&]() -> std::optional<std::string> {
      const std::size_t e = buf.find("\r\n", p);
      if (e == std::string::npos) return std::nullopt;
      std::string s = buf.substr(p + 1, e - p - 1);
      p = e + 2;
      return s;
    };
    if (buf.empty() || buf[0] != '*') return std::nullopt;
    auto n = line();
    if (!n) return std::nullopt;
    db::RedisCommand c;
    for (int i = 0; i < std::stoi(*n); ++i) {
      auto len = line();
      if (!len) return std::nullopt;
      const std::size_t l = std::stoul(*len);
      if (buf.size() < p + l + 2) return std::nullopt;
      c.push_back(buf.substr(p, l));
      p += l + 2;
    }
    buf.erase(0, p);
    return c;
  }
  void serve(int fd) {
    std::string buf;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buf.append(chunk, static_cast<std::size_t>(n));
      while (auto c = take(buf)) {
        std::string out;
        const std::string& name = (*c)[0];
        if (name == "CLIENT" || name == "PING" || name == "WATCH" || name == "UNWATCH") {
          out = name == "PING" ? "+PONG\r\n" : "+OK\r\n";
        } else if (name == "TYPE") {
          out = "+string\r\n";
        } else if (name == "MULTI") {
          in_multi_ = true;
          aborted_ = false;
          queued_.clear();
          out = "+OK\r\n";
        } else if (name == "EXEC") {
          in_multi_ = false;
          out = aborted_ ? "-EXECABORT Transaction discarded because of previous errors.\r\n"
                         : "*" + std::to_string(queued_.size()) + "\r\n";
          if (!aborted_)
            for (const std::string& q : queued_) out += q;
        } else {
          {
            std::lock_guard lock(mutex_);
            commands_.push_back(*c);
          }
          out = reply_(*c);
          if (in_multi_) {
            if (out.starts_with("-")) {
              aborted_ = true;
            } else {
              queued_.push_back(out);
              out = "+QUEUED\r\n";
            }
          }
        }
        if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) return;
      }
    }
  }
  std::function<std::string(const db::RedisCommand&)> reply_;
  std::mutex mutex_;
  std::vector<db::RedisCommand> commands_;
  bool in_multi_ = false;  // of the one connection served
  bool aborted_ = false;
  std::vector<std::string> queued_;
  test::LoopbackServer server_;
};

std::shared_ptr<db::RedisClient> client_of(std::uint16_t port) {
  db::RedisConnectOptions o;
  o.host = "127.0.0.1";
  o.tls_server_name = o.host;
  o.port = port;
  db::RedisConfig config;
  config.host = o.host;
  config.port = port;
  return std::make_shared<db::RedisClient>(nullptr, o, config, db::RedisServerInfo{});
}

TAVOLN_TEST_LABELS(ValueSaveFallback, threads);

TEST(ValueSaveFallback, KeepTtlRefusedBySyntaxFallsBackToPx) {
  struct Case {
    const char* set_error;  // the reply to SET … KEEPTTL
    const char* pttl;
    std::vector<db::RedisCommand> sent;
    bool ok;
  } cases[] = {
      {"-ERR Syntax error\r\n",
       ":90000\r\n",
       {{"SET", "k", "v", "KEEPTTL"}, {"PTTL", "k"}, {"SET", "k", "v", "PX", "90000"}},
       true},
      {"-ERR syntax error\r\n",
       ":-1\r\n",
       {{"SET", "k", "v", "KEEPTTL"}, {"PTTL", "k"}, {"SET", "k", "v"}},
       true},
      {"-OOM command not allowed when used memory > 'maxmemory'\r\n",
       ":5\r\n",
       {{"SET", "k", "v", "KEEPTTL"}},
       false},
      {"+OK\r\n", ":5\r\n", {{"SET", "k", "v", "KEEPTTL"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set_error);
    StandIn server([&](const db::RedisCommand& cmd) -> std::string {
      if (cmd[0] == "PTTL") return c.pttl;
      if (cmd.size() == 4 && cmd[3] == "KEEPTTL") return c.set_error;
      return "+OK\r\n";
    });
    auto client = client_of(server.port());
    auto saved = save_string_value(*client, "k", "v");
    EXPECT_EQ(saved.has_value(), c.ok) << (saved ? "" : saved.error());
    if (!c.ok) {
      EXPECT_EQ(saved.error(), "O servidor está sem memória (maxmemory) e recusou o comando");
    }
    EXPECT_EQ(server.commands(), c.sent);
  }
}

TEST(ValueSaveFallback, InfoEverythingRefusedFallsBackToPlainInfo) {
  const std::string report = "# Server\r\nredis_version:6.0.0\r\n";
  const std::string bulk = "$" + std::to_string(report.size()) + "\r\n" + report + "\r\n";
  struct Case {
    const char* everything;  // the reply to INFO everything
    const char* plain;       // the reply to INFO
    std::vector<db::RedisCommand> sent;
    bool ok;
  } cases[] = {
      {"-ERR wrong number of arguments for 'info' command\r\n",
       nullptr,
       {{"INFO", "everything"}, {"INFO"}},
       true},
      {nullptr, nullptr, {{"INFO", "everything"}}, true},
      {"-ERR unknown\r\n",
       "-NOPERM this user has no permissions\r\n",
       {{"INFO", "everything"}, {"INFO"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.size());
    StandIn server([&](const db::RedisCommand& cmd) -> std::string {
      const char* refusal = cmd.size() == 2 ? c.everything : c.plain;
      return refusal ? std::string(refusal) : bulk;
    });
    auto client = client_of(server.port());
    auto text = fetch_server_info_text(*client);
    ASSERT_EQ(text.has_value(), c.ok) << (text ? *text : text.error());
    if (c.ok) {
      EXPECT_EQ(*text, report);
    }
    EXPECT_EQ(server.commands(), c.sent);
  }
}

}  // namespace
}  // namespace tavoln::db
