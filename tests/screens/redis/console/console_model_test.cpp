// The console model against the harness's Redis 7, each test on a database of its own: the
// database it follows through MULTI, SELECT and EXEC or DISCARD, the second Enter of every
// dangerous command, masked passwords, a cancelled BLPOP and the next command, RESP3 replies
// after HELLO 3, the caps of a long reply, the change event, and the history and local clear
// (on a closed port).
#include "screens/redis/console/console_model.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include "app/shell/globals.h"
#include "db/redis/resp.h"
#include "db/redis_client.h"
#include "platform/background.h"
#include "support/labels.h"
#include "support/redis_connect.h"
#include "support/servers.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// The process id keeps two runs of the suite on one server apart, and the closing colon lets a
// test remove its keys with the pattern prefix plus "*".
std::string prefix(const std::string& test) {
  return "console_test:" + test + ":" + std::to_string(::getpid()) + ":";
}

// Gives the newest toast of the shared test shell, or an empty string when none is queued. Older
// toasts remain in the queue, so a match only proves something when the expected text differs from
// the toast before it.
std::string last_toast() {
  const auto& queued = tavoln::test::shell().pending_toasts;
  return queued.empty() ? std::string() : queued.back().text;
}

// Holds one console model and the client it was made from. A test calls make() first and then
// drives the model through run() and enter(), reading the outcome from last(), the history and the
// prompt database.
class ConsoleModelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The model is destroyed first, and only then does the wait let background work finish, so
    // nothing from this test is still running when the next one starts.
    model.reset();
    platform::wait_for_background();
  }
  void make(std::shared_ptr<db::RedisClient> screen) {
    // The fixture keeps its own share of the client, so a test can write and check keys through it
    // beside the console's connection.
    screen_ = std::move(screen);
    ASSERT_NE(screen_, nullptr);
    model = std::make_unique<ConsoleModel>(screen_);
  }
  // Types the line, presses Enter and waits for its entry when it ran.
  void run(const std::string& line) {
    // The check compares ids and not the number of entries: once the list is full, a new entry
    // pushes out an old one and the count stops growing.
    const std::uint64_t before = model->entries().empty() ? 0 : model->entries().back().id;
    model->edit_input(line);
    model->submit();
    // After submit() nothing may be running: the line was refused, waits for confirmation or was a
    // local clear. The helper then returns at once, and the caller checks what changed.
    if (model->running()) {
      TAVOLN_WAIT_UNTIL(!model->running());
      ASSERT_FALSE(model->entries().empty()) << line;
      ASSERT_GT(model->entries().back().id, before) << line;
    }
  }
  // Enter again on the line as it stands.
  void enter() {
    model->submit();
    TAVOLN_WAIT_UNTIL(!model->running());
  }
  // Needs at least one entry, so call it only after a command that has left one.
  const ConsoleEntry& last() const { return model->entries().back(); }
  std::shared_ptr<db::RedisClient> screen_;
  std::unique_ptr<ConsoleModel> model;
};

TAVOLN_TEST_LABELS(ConsoleModelTest, threads);

// Adds nothing to the fixture; the separate name gives the tests that need a server a label of
// their own.
class ConsoleModelRedis : public ConsoleModelTest {};
TAVOLN_TEST_LABELS(ConsoleModelRedis, redis, threads);

TEST_F(ConsoleModelRedis, SelectInsideMultiMovesOnlyWithASuccessfulExec) {
  TAVOLN_REQUIRE_REDIS();
  make(tavoln::test::redis_test_client(40));
  const std::string p = prefix("multi");
  model->open_connection();
  TAVOLN_WAIT_UNTIL(model->connected());
  EXPECT_EQ(model->prompt_db(), 40u);

  // sent_to is the database recorded on the entry, and after is the one the prompt shows once the
  // reply is in.
  struct Step {
    std::string line;
    std::string output;
    std::uint32_t sent_to;
    std::uint32_t after;
  };
  // A SELECT inside MULTI is only queued, so the prompt stays at 40 after "QUEUED", and DISCARD
  // throws the SELECT 3 away. The second half watches a key and queues SELECT 41 with a SET, ready
  // for the EXEC below.
  const std::vector<Step> steps = {
      {"MULTI", "OK", 40, 40},
      {"SELECT 3", "QUEUED", 40, 40},
      {"DISCARD", "OK", 40, 40},
      {"SET " + p + "k here", "OK", 40, 40},
      {"WATCH " + p + "k", "OK", 40, 40},
      {"MULTI", "OK", 40, 40},
      {"SELECT 41", "QUEUED", 40, 40},
      {"SET " + p + "k changed-by-another", "QUEUED", 40, 40},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    run(s.line);
    EXPECT_EQ(last().output, s.output);
    EXPECT_EQ(last().db, s.sent_to);
    EXPECT_EQ(model->prompt_db(), s.after);
  }
  // Another client changes the WATCHed key: EXEC runs nothing and the database stays.
  auto admin = tavoln::test::redis_admin_connection();
  ASSERT_NE(admin, nullptr);
  // The SET has to land in database 40, where the watched key lives, or it would not break the
  // WATCH.
  ASSERT_TRUE(admin->write_commands_read_replies({{"SELECT", "40"}, {"SET", p + "k", "other"}}));
  run("EXEC");
  EXPECT_EQ(last().output, "(nil)");
  EXPECT_EQ(model->prompt_db(), 40u);
  // Without the WATCH the queued SELECT runs, and the console follows it.
  for (const char* line : {"MULTI", "SELECT 41", "PING"}) run(line);
  EXPECT_EQ(model->prompt_db(), 40u);
  run("EXEC");
  // The list holds one reply for each queued command. The OK in the first place belongs to the
  // SELECT, and with it the prompt moves to 41.
  EXPECT_EQ(last().output, "1) OK\n2) PONG");
  EXPECT_EQ(model->prompt_db(), 41u);
  run("EXISTS " + p + "k");
  EXPECT_EQ(last().db, 41u);
  // The key exists in 40, so a zero here shows that commands really reach 41 and not just that the
  // prompt says so.
  EXPECT_EQ(last().output, "(integer) 0");
  // A queued SELECT of a database that does not exist fails inside EXEC: nothing moves.
  for (const char* line : {"MULTI", "SELECT 9999", "EXEC"}) run(line);
  EXPECT_EQ(model->prompt_db(), 41u);
  run("SELECT 40");
  EXPECT_EQ(last().db, 41u);  // the entry keeps the database it was sent to
  EXPECT_EQ(model->prompt_db(), 40u);
  run("GET " + p + "k");
  // The value is the other client's, so the SET queued before the failed EXEC never ran.
  EXPECT_EQ(last().output, "\"other\"");
  // The key browser's client never moved.
  EXPECT_EQ(screen_->database(), 40u);
  tavoln::test::drop_redis_keys(*screen_, p + "*");
}

TEST_F(ConsoleModelRedis, EachDangerousCommandAsksForASecondEnter) {
  TAVOLN_REQUIRE_REDIS();
  // Read-only: the second Enter hands the command to the run, whose guard stops it before
  // the server sees it.
  make(tavoln::test::redis_test_client(42, true));
  const std::vector<std::string> lines = {
      "FLUSHDB",      "flushall async",        "DEBUG SLEEP 0",  "SWAPDB 12 13",
      "SHUTDOWN",     "REPLICAOF 127.0.0.1 1", "SLAVEOF no one", "FAILOVER ABORT",
      "SCRIPT FLUSH", "function flush sync",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::size_t entries = model->entries().size();
    const std::size_t history = model->history().size();
    // The first Enter only arms the warning: nothing runs, so run() returns at once, the entries
    // and the history stay as they were, and the line waits in the input.
    run(line);
    EXPECT_EQ(model->pending_confirm(), line);
    EXPECT_EQ(model->entries().size(), entries);
    EXPECT_EQ(model->history().size(), history);
    EXPECT_EQ(model->input_text(), line);
    // An edit in between re-arms the warning.
    model->edit_input(line + " ");
    EXPECT_FALSE(model->pending_confirm());
    model->edit_input(line);
    model->submit();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->pending_confirm(), line);
    // This Enter follows the warning with no edit between, so the command goes through.
    enter();
    EXPECT_FALSE(model->pending_confirm());
    ASSERT_EQ(model->entries().size(), entries + 1);
    EXPECT_TRUE(last().is_error);
    EXPECT_TRUE(last().output.starts_with("Conexão somente leitura: ")) << last().output;
    // A confirmed command enters the history and empties the input even though the guard stopped
    // it.
    EXPECT_EQ(model->history().back(), line);
    EXPECT_EQ(model->input_text(), "");
  }
  // Another dangerous line replaces the pending one and runs nothing.
  run("flushdb");
  run("flushall");
  // Confirming one line must not count for another: the second warning takes the place of the
  // first.
  EXPECT_EQ(model->pending_confirm(), "flushall");
}

TEST_F(ConsoleModelRedis, ConfirmedFlushdbRunsOnTheSecondEnter) {
  TAVOLN_REQUIRE_REDIS();
  make(tavoln::test::redis_test_client(42));
  const std::string p = prefix("flush");
  // The key is the witness: it must survive the first Enter and be gone after the second. The
  // flush also clears up after the test.
  ASSERT_TRUE(screen_->exchange({{"SET", p + "a", "1"}}));
  run("FLUSHDB");
  EXPECT_TRUE(model->entries().empty());
  // Read through the screen's client, not the console, so the answer is independent of the model
  // under test.
  auto kept = screen_->exchange({{"EXISTS", p + "a"}});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->front(), db::RespValue{std::int64_t{1}});
  // The spy is attached after the first Enter, so the single event counted below belongs to the
  // confirmed run.
  QSignalSpy changed(model.get(), &ConsoleModel::data_changed);
  enter();
  ASSERT_EQ(model->entries().size(), 1u);
  EXPECT_EQ(last().output, "OK");
  EXPECT_EQ(changed.count(), 1);
  auto gone = screen_->exchange({{"EXISTS", p + "a"}});
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->front(), db::RespValue{std::int64_t{0}});
}

TEST_F(ConsoleModelRedis, PasswordsAreMaskedInHistoryAndOutput) {
  TAVOLN_REQUIRE_REDIS();
  make(tavoln::test::redis_test_client(44));
  const std::string password = tavoln::test::redis_server().password;
  run("AUTH " + password);
  EXPECT_EQ(last().output, "OK");
  EXPECT_EQ(last().command, "AUTH ********");
  run("AUTH default \"" + password + "\"");
  EXPECT_EQ(last().command, "AUTH default ********");
  // The password sits in the middle of the line here, so the mask must leave the SETNAME option
  // after it in place.
  run("HELLO 2 AUTH default " + password + " SETNAME console-test");
  EXPECT_FALSE(last().is_error) << last().output;
  EXPECT_EQ(last().command, "HELLO 2 AUTH default ******** SETNAME console-test");
  // The wrong password contains the real one, so the searches below would also find it if this
  // failed attempt were kept or echoed in clear.
  run("AUTH wrong-" + password);
  EXPECT_TRUE(last().is_error);
  for (const std::string& line : model->history())
    EXPECT_EQ(line.find(password), std::string::npos);
  for (const ConsoleEntry& e : model->entries()) {
    EXPECT_EQ(e.command.find(password), std::string::npos);
    EXPECT_EQ(e.output.find(password), std::string::npos);
  }
  EXPECT_EQ(model->history().front(), "AUTH ********");
}

// The console's connection is blocked in BLPOP on the server.
bool blocked_in_blpop(db::RedisConnection& admin, std::uint32_t database) {
  // CLIENT LIST answers with one line per connection, made of name=value fields parted by spaces.
  auto list = admin.write_commands_read_replies({{"CLIENT", "LIST", "TYPE", "normal"}});
  // A failed query counts as not blocked yet, so the waiting caller simply asks again.
  if (!list) return false;
  const std::string text = db::reply_to_string(list->front()).value_or("");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // The spaces around the db field make the number match whole, so 4 is not found in 43. All
    // three fields must be on the same line, and the b flag says that the client is waiting in a
    // blocking call.
    if (line.find(" db=" + std::to_string(database) + " ") != std::string::npos &&
        line.find("cmd=blpop") != std::string::npos && line.find("flags=b") != std::string::npos)
      return true;
    start = end + 1;
  }
  return false;
}

TEST_F(ConsoleModelRedis, CancelledBlpopEndsAndTheNextCommandWorks) {
  TAVOLN_REQUIRE_REDIS();
  make(tavoln::test::redis_test_client(43));
  const std::string p = prefix("blpop");
  model->open_connection();
  TAVOLN_WAIT_UNTIL(model->connected());
  // A discarded SELECT must not send the reconnect elsewhere.
  for (const char* line : {"MULTI", "SELECT 3", "DISCARD"}) run(line);
  run("CLIENT ID");
  // The server gives each connection its own id, so comparing it later tells whether the console
  // reconnected.
  const std::string first_id = last().output;
  auto admin = tavoln::test::redis_admin_connection();
  ASSERT_NE(admin, nullptr);
  // A timeout of 0 blocks until an item arrives, and nobody pushes one. run() would wait for an
  // end that does not come, so the line is typed and submitted by hand.
  model->edit_input("BLPOP " + p + "list 0");
  model->submit();
  ASSERT_TRUE(model->running());
  model->submit();  // Enter while it runs does nothing
  // Waits until the server itself reports the block, so the cancel hits a command that is really
  // under way.
  TAVOLN_WAIT_UNTIL(blocked_in_blpop(*admin, 43));
  model->edit_input("GET " + p + "x");
  model->submit();
  // A second command typed during the run is not started or queued, and its text stays in the
  // input.
  EXPECT_TRUE(model->running());
  EXPECT_EQ(model->input_text(), "GET " + p + "x");
  model->cancel();
  TAVOLN_WAIT_UNTIL(!model->running());
  EXPECT_EQ(last().output, "Comando cancelado");
  EXPECT_TRUE(last().is_error);
  // The entry names the command that was cancelled, not the text now in the input.
  EXPECT_EQ(last().command, "BLPOP " + p + "list 0");
  run("CLIENT ID");
  EXPECT_NE(last().output, first_id);  // a new connection
  run("SET " + p + "after 1");
  EXPECT_EQ(last().output, "OK");
  EXPECT_EQ(last().db, 43u);
  EXPECT_EQ(model->prompt_db(), 43u);
  // The screen's client finds the key in database 43, so the new connection selected the right
  // database before the SET.
  auto there = screen_->exchange({{"EXISTS", p + "after"}});
  ASSERT_TRUE(there);
  EXPECT_EQ(there->front(), db::RespValue{std::int64_t{1}});
  tavoln::test::drop_redis_keys(*screen_, p + "*");
}

TEST_F(ConsoleModelRedis, Resp3RepliesAfterHello3) {
  TAVOLN_REQUIRE_REDIS();
  make(tavoln::test::redis_test_client(44));
  const std::string p = prefix("resp3");
  // The hash and the sorted set have replies whose shape differs between RESP2 and RESP3: a flat
  // list against a map, and a string against a double.
  ASSERT_TRUE(screen_->exchange({{"HSET", p + "h", "f", "v"}, {"ZADD", p + "z", "1.5", "m"}}));
  // Before any open: the run opens the console's connection and keeps it.
  EXPECT_FALSE(model->connected());
  run("HGETALL " + p + "h");
  EXPECT_TRUE(model->connected());
  // With a connection already kept by the run, opening starts nothing.
  model->open_connection();
  EXPECT_FALSE(model->connecting());
  EXPECT_EQ(last().output, "1) \"f\"\n2) \"v\"");
  EXPECT_FALSE(model->resp3());
  run("UNSUBSCRIBE");  // a reply in RESP2
  EXPECT_FALSE(last().is_error) << last().output;
  run("HELLO 3");
  EXPECT_TRUE(model->resp3());
  // The reply to HELLO is itself a map, so the new protocol already applies to the very answer
  // that confirms it.
  EXPECT_NE(last().output.find("\"proto\" => (integer) 3"), std::string::npos) << last().output;
  struct Case {
    std::string line;
    std::string output;
  };
  for (const Case& c :
       {Case{"HGETALL " + p + "h", "1) \"f\" => \"v\""},
        Case{"ZSCORE " + p + "z m", "(double) 1.5"}, Case{"GET " + p + "missing", "(nil)"},
        Case{"SISMEMBER " + p + "missing m", "(integer) 0"},
        Case{"HGETALL " + p + "missing", "(empty hash)"}}) {
    run(c.line);
    EXPECT_EQ(last().output, c.output) << c.line;
  }
  // Its reply would arrive as a push: refused rather than waited for.
  const std::size_t entries = model->entries().size();
  run("UNSUBSCRIBE");
  // A refused line leaves no entry, shows a toast and stays in the input to be corrected.
  EXPECT_EQ(model->entries().size(), entries);
  EXPECT_EQ(last_toast(),
            "UNSUBSCRIBE não é suportado no console (ele prende a conexão esperando mensagens)");
  EXPECT_EQ(model->input_text(), "UNSUBSCRIBE");
  run("HELLO 2");
  EXPECT_FALSE(model->resp3());
  tavoln::test::drop_redis_keys(*screen_, p + "*");
}

// What redis-cli prints for the same command on the same database, its last line feed off;
// RESP3 after HELLO 3 with `resp3`.
std::string redis_cli(const std::vector<std::string>& args, bool resp3) {
  const tavoln::test::RedisServer s = tavoln::test::redis_server();
  // Database 45 matches the one the calling test uses. --no-raw is needed because redis-cli prints
  // plain, undecorated replies when its output is not a terminal.
  QStringList argv{
      "-h", QString::fromStdString(s.host), "-p", QString::number(s.port), "-n", "45", "--no-raw"};
  if (resp3) argv << "-3";
  for (const std::string& a : args) argv << QString::fromStdString(a);
  QProcess cli;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // redis-cli reads the password from this variable, which keeps it off the command line.
  env.insert("REDISCLI_AUTH", QString::fromStdString(s.password));
  cli.setProcessEnvironment(env);
  cli.start("redis-cli", argv);
  // On a timeout the message takes the place of the output, so the caller's comparison fails and
  // shows why.
  if (!cli.waitForFinished(60000)) return "redis-cli did not finish";
  std::string out = cli.readAllStandardOutput().toStdString();
  // Takes off a single line feed; any others belong to the reply.
  if (out.ends_with('\n')) out.pop_back();
  return out;
}

// The console prints what redis-cli prints: status, error and bulk replies from empty to a
// megabyte, integers, nil and nested arrays, in RESP2 and in RESP3 after HELLO 3. (Maps are
// numbered "1)" where redis-cli writes "1#".)
TEST_F(ConsoleModelRedis, RepliesShowAsRedisCliPrintsThem) {
  TAVOLN_REQUIRE_REDIS();
  if (QStandardPaths::findExecutable("redis-cli").isEmpty()) GTEST_SKIP() << "no redis-cli";
  make(tavoln::test::redis_test_client(45));
  const std::string p = prefix("cli");
  // Every command runs once in the console and once in redis-cli, so each must be repeatable. That
  // is why INCRBY adds 0: it gives the same integer both times.
  std::vector<std::vector<std::string>> commands = {
      {"PING"},
      {"GET", p + "missing"},
      {"INCRBY", p + "n", "0"},
      {"EVAL", "return {1, 'a', {2, {}}, {}, {{'x'}}}", "0"},
      {"LRANGE", p + "list", "0", "-1"},
      {"ZSCORE", p + "z", "m"},
      {"EVAL", "redis.setresp(3); return {true, false}", "0"},
  };
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{65536},
                              std::size_t{70000}, std::size_t{1} << 20}) {
    // The long strings are built by the Lua script on the server, so the command line stays short
    // whatever the reply's size.
    const std::string rep = "string.rep('x', " + std::to_string(n) + ")";
    commands.push_back({"EVAL", "return redis.status_reply(" + rep + ")", "0"});
    commands.push_back({"EVAL", "return redis.error_reply('ERR ' .. " + rep + ")", "0"});
    commands.push_back({"EVAL", "return {" + rep + ", {" + rep + "}}", "0"});
    ASSERT_TRUE(
        screen_->exchange({{"SELECT", "45"}, {"SET", p + std::to_string(n), std::string(n, 'y')}}));
    commands.push_back({"GET", p + std::to_string(n)});
  }
  std::vector<std::string> list_items = {"RPUSH", p + "list"};
  // Twelve items take the list into two-digit positions, where the numbers have to line up.
  for (int i = 0; i < 12; ++i) list_items.push_back("item " + std::to_string(i));
  ASSERT_TRUE(screen_->exchange({std::move(list_items), {"ZADD", p + "z", "1.5", "m"}}));
  for (const bool resp3 : {false, true}) {
    // HELLO 3 comes after the whole RESP2 round and stays in force for the second.
    if (resp3) run("HELLO 3");
    ASSERT_EQ(model->resp3(), resp3);
    for (const auto& c : commands) {
      SCOPED_TRACE(::testing::Message() << (resp3 ? "RESP3 " : "RESP2 ") << c[0] << " "
                                        << (c.size() > 1 ? c[1].substr(0, 60) : ""));
      std::string line;
      // Quoting each argument keeps scripts with spaces in one piece. It needs no escaping,
      // because the commands above hold neither double quotes nor backslashes; a new one that does
      // would have to be escaped here.
      for (const std::string& a : c) line += (line.empty() ? "" : " ") + ("\"" + a + "\"");
      run(line);
      const std::string want = redis_cli(c, resp3);
      EXPECT_EQ(last().output.size(), want.size());
      // A plain comparison with a clipped message, since printing both values in full could put
      // megabytes into the test log.
      EXPECT_TRUE(last().output == want) << last().output.substr(0, 200) << "\n  redis-cli:\n"
                                         << want.substr(0, 200);
    }
  }
  tavoln::test::drop_redis_keys(*screen_, p + "*");
}

// A connection lost after HELLO 3 comes back in RESP3: the replies keep their shape.
TEST_F(ConsoleModelRedis, Hello3HoldsWhenTheConnectionIsRenewed) {
  TAVOLN_REQUIRE_REDIS();
  make(tavoln::test::redis_test_client(45));
  const std::string p = prefix("renewed");
  ASSERT_TRUE(screen_->exchange({{"SELECT", "45"}, {"HSET", p + "h", "f", "v"}}));
  run("HELLO 3");
  ASSERT_TRUE(model->resp3());
  run("CLIENT ID");
  // Drops the "(integer) " label that the console puts before the number, leaving the bare id that
  // CLIENT KILL expects.
  const std::string id = last().output.substr(std::string("(integer) ").size());
  auto admin = tavoln::test::redis_admin_connection();
  ASSERT_NE(admin, nullptr);
  ASSERT_TRUE(admin->write_commands_read_replies({{"CLIENT", "KILL", "ID", id}}));
  run("PING");  // the dead connection's failure
  run("HGETALL " + p + "h");
  // The arrow form appears only with a RESP3 map, so the new connection must have negotiated the
  // protocol again; in RESP2 this would be two numbered lines.
  EXPECT_EQ(last().output, "1) \"f\" => \"v\"");
  EXPECT_TRUE(model->resp3());
  // A status reply longer than a scalar line keeps the connection.
  run("EVAL \"return redis.status_reply(string.rep('x', 70000))\" 0");
  // A status reply is shown without quotes, so the text is exactly the 70000 characters.
  EXPECT_EQ(last().output, std::string(70000, 'x'));
  run("HGETALL " + p + "h");
  EXPECT_EQ(last().output, "1) \"f\" => \"v\"");
  tavoln::test::drop_redis_keys(*screen_, p + "*");
}

TEST_F(ConsoleModelRedis, LongRepliesAreCappedAndCopiedWhole) {
  TAVOLN_REQUIRE_REDIS();
  make(tavoln::test::redis_test_client(44));
  const std::string p = prefix("caps");
  // 70000 bytes is more than the 60000 that console_display_text shows, yet far below the cap on
  // an entry, so the entry and the copy must both be whole.
  const std::string shown_size(70000, 'x');
  const std::string over_cap(kConsoleEntryBytes + 10, 'y');
  ASSERT_TRUE(screen_->exchange({{"SET", p + "mid", shown_size}, {"SET", p + "big", over_cap}}));
  run("GET " + p + "mid");
  EXPECT_EQ(last().output, "\"" + shown_size + "\"");
  EXPECT_FALSE(last().output_cut);
  model->copy_entry(model->entries().size() - 1);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "\"" + shown_size + "\"");
  EXPECT_EQ(last_toast(), "Resposta copiada");

  run("GET " + p + "big");
  EXPECT_TRUE(last().output_cut);
  // The stored text stops exactly at the cap, and the opening quote counts towards it.
  EXPECT_EQ(last().output.size(), kConsoleEntryBytes);
  // The copy of a cut entry ends with a note, so pasted text cannot pass for the full reply.
  const std::string copied = model->copy_text(model->entries().size() - 1);
  EXPECT_TRUE(copied.starts_with("\"yyy"));
  EXPECT_TRUE(copied.ends_with(
      "\n… (resposta cortada em 4 MiB: o console guarda só o começo de respostas maiores)"));
  // All entries together stay within 64 MiB: the oldest go.
  for (int i = 0; i < 17; ++i) run("GET " + p + "big");
  EXPECT_LE(model->output_bytes(), kConsoleTotalBytes);
  // With 4 MiB per entry and 64 MiB in all, 16 entries fit. Nineteen were made, one of 70000 bytes
  // and eighteen full ones, so the three oldest are gone.
  EXPECT_EQ(model->entries().size(), kConsoleTotalBytes / kConsoleEntryBytes);
  std::size_t sum = 0;
  for (const ConsoleEntry& e : model->entries()) sum += e.output.size();
  // The model's byte count must match a fresh sum, which would fail if dropping an old entry did
  // not subtract its size.
  EXPECT_EQ(sum, model->output_bytes());
  tavoln::test::drop_redis_keys(*screen_, p + "*");
}

TEST_F(ConsoleModelRedis, ChangeEventAfterCommandsThatMayWrite) {
  TAVOLN_REQUIRE_REDIS();
  make(tavoln::test::redis_test_client(44));
  const std::string p = prefix("change");
  QSignalSpy changed(model.get(), &ConsoleModel::data_changed);
  struct Case {
    std::string line;
    bool emits;
  };
  // The event needs both a command that may write and a reply that is not an error. CONFIG GET
  // emits although it only reads, because the name decides; INCR with an argument too many does
  // not, because it fails.
  for (const Case& c : {Case{"SET " + p + "a 1", true}, Case{"GET " + p + "a", false},
                        Case{"NOSUCHCOMMAND x", false}, Case{"CONFIG GET maxmemory", true},
                        Case{"INCR " + p + "a x", false}, Case{"DEL " + p + "a", true}}) {
    SCOPED_TRACE(c.line);
    // The spy keeps counting across the cases, so each one compares against the count before it.
    const int before = static_cast<int>(changed.count());
    run(c.line);
    EXPECT_EQ(changed.count() - before, c.emits ? 1 : 0);
  }
  run("NOSUCHCOMMAND x");
  EXPECT_TRUE(last().is_error);
  EXPECT_TRUE(last().output.starts_with("(error) ERR unknown command")) << last().output;
}

TEST_F(ConsoleModelTest, HistoryClearAndRefusals) {
  make(tavoln::test::unreachable_redis_client());
  // A run without a server: an error entry, the line in the history.
  run("get a");
  EXPECT_TRUE(last().is_error);
  run("get a");
  // The same line twice in a row is stored once.
  EXPECT_EQ(model->history(), (std::vector<std::string>{"get a"}));
  run("get b");
  run("  get a  ");
  // The surrounding spaces are trimmed, and "get a" is stored again because "get b" stands between
  // the two.
  EXPECT_EQ(model->history(), (std::vector<std::string>{"get a", "get b", "get a"}));
  // Up, up, down, down: newest, older, newest, empty.
  std::vector<std::string> shown;
  model->history_prev();
  shown.push_back(model->input_text());
  model->history_prev();
  shown.push_back(model->input_text());
  model->history_next();
  shown.push_back(model->input_text());
  model->history_next();
  shown.push_back(model->input_text());
  // The walk starts past the newest line. Two steps up show "get a" and "get b", one down returns
  // to "get a", and another leaves the empty input.
  EXPECT_EQ(shown, (std::vector<std::string>{"get a", "get b", "get a", ""}));
  model->history_next();
  EXPECT_EQ(model->input_text(), "");
  for (int i = 0; i < 3; ++i) model->history_prev();
  EXPECT_EQ(model->input_text(), "get a");
  // The oldest and the newest line are both "get a", so the text alone could not tell them apart;
  // the cursor at 0 shows that it stopped at the oldest.
  EXPECT_EQ(model->history_cursor(), 0u);

  struct Refused {
    std::string line;
    std::string toast;
  };
  for (const Refused& r :
       {Refused{"subscribe news",
                "SUBSCRIBE não é suportado no console (ele prende a conexão esperando mensagens)"},
        Refused{"GET \"a", "Aspas duplas sem fechar"},
        Refused{"GET 'a", "Aspas simples sem fechar"}}) {
    SCOPED_TRACE(r.line);
    // A copy, not a reference, so the comparison after the run would notice a change.
    const auto history = model->history();
    const std::size_t entries = model->entries().size();
    run(r.line);
    EXPECT_EQ(last_toast(), r.toast);
    EXPECT_EQ(model->input_text(), r.line);
    // Refused lines are left out of the history as well; they stay in the input, where they can be
    // corrected.
    EXPECT_EQ(model->history(), history);
    EXPECT_EQ(model->entries().size(), entries);
  }
  run("  CLEAR ");
  // The clear is handled locally, so it works without a server, and it leaves no entry of its own
  // although the trimmed line goes into the history.
  EXPECT_TRUE(model->entries().empty());
  EXPECT_EQ(model->history().back(), "CLEAR");
  EXPECT_EQ(model->input_text(), "");
  for (int i = 0; i < 205; ++i) run("clear " + std::to_string(i));  // not local: sent
  EXPECT_EQ(model->history().size(), kConsoleMaxHistory);
  // The last line sent is "clear 204", so a list starting at "clear 5" holds the newest 200; the
  // lines from earlier in the test have been pushed out too.
  EXPECT_EQ(model->history().front(), "clear 5");
  // Without a server, the prompt follows the key browser's database; an open fails aloud.
  EXPECT_EQ(model->prompt_db(), 0u);
  model->open_connection();
  // The open runs in the background: connecting() is already true when the call returns, and the
  // failure arrives later as a toast.
  EXPECT_TRUE(model->connecting());
  model->open_connection();  // a second show while the first open runs starts nothing
  TAVOLN_WAIT_UNTIL(!model->connecting());
  EXPECT_TRUE(last_toast().starts_with("Console: ")) << last_toast();
  EXPECT_FALSE(model->connected());
}

TEST_F(ConsoleModelTest, ThreeHundredEntriesAtMost) {
  make(tavoln::test::unreachable_redis_client());
  for (int i = 0; i < 302; ++i) run("get k" + std::to_string(i));
  // 302 commands run, from k0 to k301. A list that starts at k2 has lost exactly the two oldest
  // and keeps 300; failed commands count as entries like any other.
  EXPECT_EQ(model->entries().size(), kConsoleMaxEntries);
  EXPECT_EQ(model->entries().front().command, "get k2");
}

}  // namespace
}  // namespace tavoln::ui
