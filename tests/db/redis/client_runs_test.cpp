// The client's runs against the harness's Redis 7: the cancel of a blocked command, the idle
// rule (driven by a test clock) and reconnects into the database of the last SELECT,
// transactions, and the read-only guard, watched through MONITOR on a second connection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "db/open.h"
#include "db/redis/client.h"
#include "db/redis/exec.h"
#include "db/redis/read_only.h"
#include "support/labels.h"
#include "support/redis_connect.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

// Points at the harness's server but carries no password; tests that open through
// `open_connection` pass it separately in `ConnectionSecrets`.
RedisConfig target(std::uint32_t database, bool read_only = false) {
  test::RedisServer s = test::redis_server();
  RedisConfig c;
  c.host = s.host;
  c.port = static_cast<std::uint16_t>(s.port);
  c.database = database;
  c.read_only = read_only;
  return c;
}

// Folds a failed run into "error: ..." so a comparison that fails prints the cause. A reply with
// no string form gives "", the same as an empty string.
std::string text(const std::expected<RespValue, std::string>& r) {
  return r ? reply_to_string(*r).value_or("") : "error: " + r.error();
}

// The server gives every connection a new id, so two different ids prove two connections. Asking
// is itself a run on the client: it needs a live connection and restarts the idle time. The result
// is dereferenced unchecked.
std::string client_id(RedisClient& client) {
  return std::to_string(reply_as_i64(*redis_run_command(client, {"CLIENT", "ID"})).value_or(-1));
}

// Drops the client's connection on the server's side and waits until it is gone.
void kill_from_server(RedisConnection& a, const std::string& id) {
  auto r = a.write_commands_read_replies({{"CLIENT", "KILL", "ID", id}});
  ASSERT_TRUE(r);
  // CLIENT KILL answers with the number of connections it closed, so 1 means the id was still
  // live. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ((*r)[0], RespValue{std::int64_t{1}});
}

TAVOLN_TEST_LABELS(RedisClientRunsRedis, redis, threads);

TEST(RedisClientRunsRedis, CancelOfABlockedPopThenTheSameDatabase) {
  TAVOLN_REQUIRE_REDIS();
  auto opened =
      open_connection(target(2), false, ConnectionSecrets{test::redis_server().password, ""});
  ASSERT_TRUE(opened) << opened.error();
  RedisClient& client = *opened->redis();
  // Moves away from the configured database 2, so that the db=6 check after the cancel tells the
  // last SELECT from the starting database.
  ASSERT_TRUE(redis_run_command(client, {"SELECT", "6"}));
  EXPECT_EQ(client.database(), 6u);
  // Read before the pop starts, because a blocked connection cannot answer; the polling below
  // finds the client by this id.
  const std::string id = client_id(client);
  const std::string key = "cancel_blpop_" + std::to_string(::getpid());

  std::expected<RespValue, std::string> blocked;
  // Timeout 0 blocks for good on a key that does not exist, so only the cancel ends the pop.
  // `blocked` belongs to the thread until the join.
  std::thread t([&] { blocked = redis_run_command(client, {"BLPOP", key, "0"}); });
  auto a = test::redis_admin_connection();
  ASSERT_TRUE(a);
  // Wait until the server holds the command blocked, then cancel.
  for (;;) {
    auto r = a->write_commands_read_replies({{"CLIENT", "LIST", "ID", id}});
    ASSERT_TRUE(r);
    const std::string line = reply_to_string((*r)[0]).value_or("");
    // Both marks are needed: cmd names the last command, and the b flag says the client is blocked
    // in it. Cancelling earlier could hit the client between runs, which is the next test's case.
    if (line.find("cmd=blpop") != std::string::npos && line.find("flags=b") != std::string::npos)
      break;
    std::this_thread::yield();
  }
  cancel_running_command(client);
  t.join();
  ASSERT_FALSE(blocked) << "the pop was not broken off";
  EXPECT_EQ(blocked.error(), "Comando cancelado");

  auto info = redis_run_command(client, {"CLIENT", "INFO"});
  ASSERT_TRUE(info) << info.error();
  // This run is the one that reconnects. The spaces around db=6 keep a number such as 60 from
  // matching.
  EXPECT_NE(text(info).find(" db=6 "), std::string::npos) << text(info);
  EXPECT_EQ(client.reconnect_count(), 1u);
  EXPECT_NE(client_id(client), id);
}

TEST(RedisClientRunsRedis, CancelBetweenRunsOnlyReconnects) {
  TAVOLN_REQUIRE_REDIS();
  auto opened =
      open_connection(target(3), false, ConnectionSecrets{test::redis_server().password, ""});
  ASSERT_TRUE(opened) << opened.error();
  RedisClient& client = *opened->redis();
  // Nothing is running, so no run fails with the cancel text: the PING after it succeeds on a new
  // connection, counted as one reconnect.
  cancel_running_command(client);
  auto pong = redis_run_command(client, {"PING"});
  ASSERT_TRUE(pong) << pong.error();
  EXPECT_EQ(*pong, RespValue{RespSimple{"PONG"}});
  EXPECT_EQ(client.reconnect_count(), 1u);
  // An empty batch sends nothing and needs no connection.
  auto none = redis_run_pipeline(client, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(RedisClientRunsRedis, IdleRuleAndReconnectsIntoTheSelectedDatabase) {
  TAVOLN_REQUIRE_REDIS();
  const auto base = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::atomic<std::int64_t> now_ms = 0;
  // Time moves only when the test adds to `now_ms`, so idle spans are exact. The lambda holds
  // references to locals, which are declared before the client and so outlive it.
  auto clock = [&] { return base + std::chrono::milliseconds(now_ms.load()); };
  auto client = open_redis_client(test::redis_plain_options(), target(1), clock);
  ASSERT_TRUE(client) << client.error();
  RedisClient& c = **client;
  auto a = test::redis_admin_connection();
  ASSERT_TRUE(a);

  // SELECTs that count and those that do not.
  struct Select {
    // The cases share one client and run in order, so a refused SELECT must leave the database of
    // the one before: 3 holds through "+4", "x", "-1" and "99", then "SeLeCt" moves to 5, where
    // the rest of the test stays.
    RedisCommand command;
    std::uint32_t database_after;
  } selects[] = {
      {{"select", "3"}, 3},  {{"SELECT", "+4"}, 3}, {{"SELECT", "x"}, 3}, {{"SELECT", "-1"}, 3},
      {{"SELECT", "99"}, 3}, {{"SeLeCt", "5"}, 5},  {{"SELECT"}, 5},      {{"SELECT", " 7"}, 5},
  };
  for (const Select& s : selects) {
    // Holds for the refused SELECTs too: an error reply from the server is a value here, and only
    // a failed exchange is an error.
    ASSERT_TRUE(redis_run_command(c, s.command));
    EXPECT_EQ(c.database(), s.database_after) << s.command[0] << " " << s.command.back();
  }

  // Exactly 30 s idle: no PING, so the batch finds the dropped connection itself.
  kill_from_server(*a, client_id(c));
  // The idle time counts from the CLIENT ID run just before, at the same clock reading, so it is
  // exactly 30000 ms and not over the limit.
  now_ms += 30000;
  auto lost = redis_run_command(c, {"PING"});
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "a conexão com o servidor caiu");
  // The lost command is not sent again by itself; the next run opens the new connection, hence one
  // reconnect so far.
  EXPECT_EQ(text(redis_run_command(c, {"ECHO", "de volta"})), "de volta");
  EXPECT_EQ(c.reconnect_count(), 1u);

  // More than 30 s: the PING finds it, and the batch runs on a new connection in database 5.
  kill_from_server(*a, client_id(c));
  // 31000 ms is over the limit, so the loss shows in the client's own PING and the caller's
  // command succeeds, unlike the case above.
  now_ms += 31000;
  auto info = redis_run_command(c, {"CLIENT", "INFO"});
  ASSERT_TRUE(info) << info.error();
  EXPECT_NE(text(info).find(" db=5 "), std::string::npos) << text(info);
  EXPECT_EQ(c.reconnect_count(), 2u);

  // The console's own client starts in the current database, on its own connection.
  auto console = open_redis_client(c);
  ASSERT_TRUE(console) << console.error();
  EXPECT_EQ((*console)->database(), 5u);
  EXPECT_NE(text(redis_run_command(**console, {"CLIENT", "INFO"})).find(" db=5 "),
            std::string::npos);
  EXPECT_NE(client_id(**console), client_id(c));
  EXPECT_EQ((*console)->verdicts(), c.verdicts());
}

TEST(RedisClientRunsRedis, TransactionsReportTheirFirstError) {
  TAVOLN_REQUIRE_REDIS();
  auto opened =
      open_connection(target(4), false, ConnectionSecrets{test::redis_server().password, ""});
  ASSERT_TRUE(opened) << opened.error();
  RedisClient& client = *opened->redis();
  const std::string key = "transactions_" + std::to_string(::getpid());
  // The cases build on one key. The first leaves it at 2. In the second, SET lacks its value and
  // is refused while queuing, so EXEC runs nothing and the reported error is that one, not EXEC's
  // abort. In the third, LPUSH fails on a string inside EXEC, and the SET after it still stores
  // "b".
  struct Case {
    std::vector<RedisCommand> batch;
    std::string error;  // empty: succeeds
  } cases[] = {
      {{{"SET", key, "1"}, {"INCR", key}}, ""},
      {{{"INCR", key}, {"SET", key}}, "ERR wrong number of arguments for 'set' command"},
      {{{"SET", key, "a"}, {"LPUSH", key, "x"}, {"SET", key, "b"}},
       "A chave guarda outro tipo de valor (ex.: um hash, não um texto)"},
  };
  for (const Case& c : cases) {
    auto r = redis_exec_pipeline(client, c.batch);
    EXPECT_EQ(r ? std::string() : r.error(), c.error);
  }
  // The commands around the failed one inside EXEC ran.
  EXPECT_EQ(text(redis_exec_command(client, {"GET", key})), "b");
  // Unlike `redis_run_command`, this call turns the server's error reply into a failure, with the
  // WRONGTYPE text translated.
  auto wrong = redis_exec_command(client, {"LPUSH", key, "x"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "A chave guarda outro tipo de valor (ex.: um hash, não um texto)");
  auto keys = redis_dbsize(client);
  ASSERT_TRUE(keys) << keys.error();
  // Only a lower bound, since the database may hold other keys; this test's own key is there until
  // the DEL below.
  EXPECT_GE(*keys, 1u);
  ASSERT_TRUE(redis_exec_command(client, {"DEL", key}));
}

std::string refusal(const std::string& shown) {
  return "Conexão somente leitura: " + shown +
         " altera dados (desligue \"Somente leitura\" na conexão para usar)";
}

TAVOLN_TEST_LABELS(RedisReadOnlyGuardRedis, redis);

TEST(RedisReadOnlyGuardRedis, RefusesWritesBeforeSendingThem) {
  TAVOLN_REQUIRE_REDIS();
  auto opened =
      open_connection(target(5, true), false, ConnectionSecrets{test::redis_server().password, ""});
  ASSERT_TRUE(opened) << opened.error();
  RedisClient& client = *opened->redis();
  const std::string info = text(redis_run_command(client, {"CLIENT", "INFO"}));
  // The leading space keeps the search from stopping inside laddr=, the server's own address. The
  // 6 is the length of " addr=".
  const std::size_t at = info.find(" addr=");
  ASSERT_NE(at, std::string::npos) << info;
  const std::string addr = info.substr(at + 6, info.find(' ', at + 6) - at - 6);
  auto monitor = test::redis_admin_connection();
  ASSERT_TRUE(monitor);
  // Must come before the cases, or their commands go unseen. From here on this connection only
  // delivers monitor lines.
  ASSERT_TRUE(monitor->write_commands_read_replies({{"MONITOR"}}));

  const std::string key = "read_only_guard_" + std::to_string(::getpid());
  // A command the server does not know is refused like a write, and the refusal shows the name in
  // Unicode upper case, so ß becomes SS. For CONFIG the subcommand decides: SET is refused, GET
  // passes.
  struct Case {
    RedisCommand command;
    std::string refused;  // the refusal's command text; empty: allowed
  } cases[] = {
      {{"SET", key, "v"}, "SET"},
      {{"config", "set", "maxmemory", "0"}, "CONFIG SET"},
      {{"FLUSHDB"}, "FLUSHDB"},
      {{"MULTI"}, "MULTI"},
      {{"nosuchcmd_ß", "x"}, "NOSUCHCMD_SS"},
      {{"get", key}, ""},
      {{"CONFIG", "GET", "maxmemory"}, ""},
      {{"PING"}, ""},
      {{"SET", key, "again"}, "SET"},  // from the cache
  };
  for (const Case& c : cases) {
    auto r = redis_exec_command(client, c.command);
    if (c.refused.empty()) {
      EXPECT_TRUE(r) << c.command[0] << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.command[0];
      EXPECT_EQ(r.error(), refusal(c.refused));
    }
  }
  // One write refuses the whole batch, and the text names DEL, not the allowed GET ahead of it.
  auto transaction = redis_exec_pipeline(client, {{"GET", key}, {"DEL", key}});
  ASSERT_FALSE(transaction);
  EXPECT_EQ(transaction.error(), refusal("DEL"));
  // The console's client shares the verdicts: no second COMMAND INFO for SET.
  auto console = open_redis_client(client);
  ASSERT_TRUE(console) << console.error();
  EXPECT_EQ(check_read_only_command(**console, {"set", key, "x"}).error(), refusal("SET"));
  const std::string sentinel = "guard_done_" + std::to_string(::getpid());
  // Sent on the same connection after all the cases, so once the monitor shows it, their lines
  // have already been read. It also ends the loop below, which would otherwise wait for more
  // lines.
  ASSERT_TRUE(redis_run_command(client, {"ECHO", sentinel}));

  // What the server saw from our client, up to the sentinel.
  std::vector<std::string> seen;
  for (;;) {
    auto line = monitor->read_reply();
    ASSERT_TRUE(line) << line.error().text;
    const std::string l = reply_to_string(*line).value_or("");
    if (l.find(" " + addr + "]") == std::string::npos) continue;
    if (l.find(sentinel) != std::string::npos) break;
    seen.push_back(l.substr(l.find("] ") + 2));
  }
  int set_lookups = 0;
  for (const std::string& s : seen) {
    SCOPED_TRACE(s);
    // Tests only the start of the line, so the guard's own COMMAND INFO lookup, which has "set" as
    // an argument, does not count as a write.
    EXPECT_FALSE(s.starts_with("\"SET\"") || s.starts_with("\"set\""));
    EXPECT_FALSE(s.starts_with("\"config\" \"set\""));
    EXPECT_FALSE(s.starts_with("\"FLUSHDB\"") || s.starts_with("\"MULTI\"") ||
                 s.starts_with("\"DEL\""));
    if (s == "\"COMMAND\" \"INFO\" \"set\"") ++set_lookups;
  }
  // SET was tried twice on this connection, and the second refusal came from the cached verdict.
  EXPECT_EQ(set_lookups, 1);
  // Shows that allowed commands do reach the monitor, so the missing writes are not just an empty
  // list.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "\"get\" \"" + key + "\""), seen.end());
}

TEST(RedisReadOnlyGuard, CommandKeysAndAWritableConnection) {
  struct Case {
    // The key is the lower-cased name, joined by | to the subcommand for commands that have them:
    // CONFIG GET gives config|get, while SET KEY stays set because KEY is an argument. A byte that
    // is not valid UTF-8 becomes U+FFFD, the bytes EF BF BD.
    RedisCommand command;
    std::string key;
  } cases[] = {
      {{"GET", "k"}, "get"},
      {{"CONFIG", "GET", "x"}, "config|get"},
      {{"config"}, "config"},
      {{"XINFO", "Stream", "s"}, "xinfo|stream"},
      {{"SCRIPT", "FLUSH"}, "script|flush"},
      {{"SET", "KEY", "v"}, "set"},
      {{"Get\xff"}, "get\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(redis_command_key(c.command), c.key);
  // Pins both ends of the list, so an entry added before the first or after the last fails here.
  EXPECT_EQ(kRedisReadAllowlist.front(), "get");
  EXPECT_EQ(kRedisReadAllowlist.back(), "fcall_ro");
}

}  // namespace
}  // namespace tavoln::db
