// Key listing against the test servers' Redis: 100 000 keys from DEBUG POPULATE listed once
// in steps bounded by key count and the injected clock, MATCH and TYPE filters, binary and
// odd names in the folder tree, and the key table's metadata. Each test keeps to a database
// of its own and to names with this process's id, and removes its keys.
#include "screens/redis/key_browser_model.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "db/open.h"
#include "db/redis/client.h"
#include "db/redis/key_commands.h"
#include "db/redis/key_scan.h"
#include "db/redis/resp.h"
#include "platform/background.h"
#include "support/labels.h"
#include "support/redis_connect.h"
#include "support/servers.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using namespace std::string_literals;

// Databases no other test uses.
constexpr std::uint32_t kPopulateDb = 11, kFilterDb = 12, kTreeDb = 13, kAheadDb = 14,
                        kSwitchedDb = 15, kNextStepDb = 16;

std::string tag() { return "tk" + std::to_string(::getpid()); }

void run(db::RedisClient& c, const std::vector<db::RedisCommand>& batch) {
  auto r = c.exchange(batch);
  ASSERT_TRUE(r) << r.error();
  for (const db::RespValue& v : *r)
    ASSERT_FALSE(std::holds_alternative<db::RespError>(v.v)) << std::get<db::RespError>(v.v).text;
}

// Lists to the end, recording how many keys each step added.
void list_all(KeyBrowserModel& m, std::vector<std::size_t>* steps = nullptr) {
  m.reload_keys();
  std::size_t before = 0;
  for (;;) {
    TAVOLN_WAIT_UNTIL(!m.keys_loading());
    ASSERT_FALSE(m.keys_error()) << *m.keys_error();
    if (steps) steps->push_back(m.keys().size() - before);
    before = m.keys().size();
    if (!m.more_keys()) break;
    m.load_keys();
  }
}

db::RedisScanLimits frozen_clock(std::size_t max_keys = 500) {
  db::RedisScanLimits l;
  l.max_keys = max_keys;
  l.now = [] { return std::chrono::steady_clock::time_point{}; };
  return l;
}

class KeyScanRedis : public ::testing::Test {
 protected:
  void TearDown() override { platform::wait_for_background(); }
};

TAVOLN_TEST_LABELS(KeyScanRedis, redis);

TEST_F(KeyScanRedis, HundredThousandKeysListedOnceInBoundedSteps) {
  TAVOLN_REQUIRE_REDIS();
  auto client = tavoln::test::redis_test_client(kPopulateDb);
  ASSERT_TRUE(client);
  const std::string prefix = tag() + "pop";
  run(*client, {{"DEBUG", "POPULATE", "100000", prefix}});
  struct Cleanup {
    db::RedisClient& c;
    std::string p;
    ~Cleanup() { test::drop_redis_keys(c, p + ":*"); }
  } cleanup{*client, prefix};

  // One step: the key bound ends it, well before the scan does.
  auto first =
      scan_keys(*client, {prefix + ":*", std::nullopt, 0, true, std::nullopt}, frozen_clock());
  ASSERT_TRUE(first) << first.error();
  EXPECT_GE(first->keys.size(), 500u);
  EXPECT_NE(first->next_cursor, 0u);
  ASSERT_TRUE(first->total_keys);
  EXPECT_GE(*first->total_keys, 100000u);
  EXPECT_TRUE(std::any_of(first->keyspace.begin(), first->keyspace.end(), [](const auto& e) {
    return e.first == kPopulateDb && e.second >= 100000;
  }));
  for (const KeyEntry& k : first->keys) EXPECT_EQ(k.key_type.kind, db::RedisKeyType::Kind::String);

  // The time bound, on a clock of our own: a step ends once more than the limit has passed,
  // and a step at exactly the limit goes on.
  for (const auto& [tick_ms, reads] : {std::pair{1000, 3}, std::pair{750, 4}, std::pair{500, 5}}) {
    int calls = 0;
    db::RedisScanLimits limits;
    limits.max_keys = 10'000'000;
    limits.now = [&calls, tick = tick_ms] {
      return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(tick * calls++);
    };
    auto step = scan_keys(*client, {prefix + ":*", std::nullopt, 0, false, std::nullopt}, limits);
    ASSERT_TRUE(step) << step.error();
    EXPECT_EQ(calls, reads) << tick_ms;
    EXPECT_NE(step->next_cursor, 0u);
    EXPECT_FALSE(step->has_counts);
  }

  // The whole listing through the model.
  KeyBrowserModel m(client);
  m.set_scan_limits(frozen_clock());
  m.set_filter_input(prefix + ":*");
  std::vector<std::size_t> steps;
  list_all(m, &steps);
  ASSERT_EQ(m.keys().size(), 100000u);
  std::set<std::string> names;
  for (const KeyEntry& k : m.keys()) names.insert(*k.name);
  EXPECT_EQ(names.size(), 100000u);
  EXPECT_TRUE(names.contains(prefix + ":0") && names.contains(prefix + ":99999"));
  for (std::size_t i = 0; i + 1 < steps.size(); ++i)
    EXPECT_GE(steps[i], 500u) << "step " << i << " of " << steps.size();
  for (std::size_t i = 1; i < m.key_order().size(); ++i)
    ASSERT_LT(*m.keys()[m.key_order()[i - 1]].name, *m.keys()[m.key_order()[i]].name);
  // More than 200 keys: the filter opened nothing, and one closed folder holds them all.
  ASSERT_EQ(m.key_list().row_count(), 1u);
  EXPECT_EQ(m.key_list().row(0),
            (KeyRow{KeyRow::Kind::Folder, prefix, prefix, 0, 100000, false, 0}));
  m.toggle_folder(prefix);
  EXPECT_EQ(m.key_list().row_count(), 100001u);
  EXPECT_EQ(m.key_list().row(1).label, "0");
  EXPECT_EQ(m.key_list().row(2).label, "1");
  EXPECT_EQ(m.key_list().row(3).label, "10");

  // The key table's metadata: only the rows in view (the first ones until the table says
  // which, among them the keys each step sorted into them), then the rows it scrolls to,
  // each once.
  const auto settle = [] {
    platform::wait_for_background();
    QCoreApplication::processEvents();
  };
  const auto with_meta = [&m](std::size_t first, std::size_t count) {
    std::size_t n = 0;
    for (std::size_t r = first; r < first + count; ++r) n += m.key_table_row(r).has_meta;
    return n;
  };
  TAVOLN_WAIT_UNTIL(with_meta(0, kKeyTableRowsShown) == kKeyTableRowsShown);
  settle();
  const std::size_t listed_meta = m.key_meta_count();
  EXPECT_LT(listed_meta, 5000u) << "keys never in view got their metadata";
  struct View {
    std::size_t first, count, added;
  } views[] = {
      {50000, 30, 30},
      {50010, 30, 40},  // ten rows new
      {50000, 30, 40},
      {99990, 40, 50},  // past the end: the last ten rows
  };
  for (const View& v : views) {
    m.show_key_table_rows(v.first, v.count);
    const std::size_t rows = std::min(v.count, m.key_table_row_count() - v.first);
    TAVOLN_WAIT_UNTIL(with_meta(v.first, rows) == rows);
    settle();
    EXPECT_EQ(m.key_meta_count(), listed_meta + v.added) << v.first;
  }
  EXPECT_FALSE(m.key_table_row(70000).has_meta);
  const KeyTableRow shown = m.key_table_row(50000);
  EXPECT_EQ(shown.preview, "value:" + shown.name.substr(prefix.size() + 1));
}

// A step sends the next step's SCAN ahead; a database switch before that step drops its names.
TEST_F(KeyScanRedis, TheNamesSentAheadStayWithTheirDatabase) {
  TAVOLN_REQUIRE_REDIS();
  auto client = tavoln::test::redis_test_client(kAheadDb);
  ASSERT_TRUE(client);
  const std::string p = tag() + "ah";
  run(*client, {{"DEBUG", "POPULATE", "5000", p + "a"}});
  run(*client, {{"SELECT", std::to_string(kSwitchedDb)},
                {"DEBUG", "POPULATE", "30", p + "b"},
                {"SELECT", std::to_string(kAheadDb)}});
  struct Cleanup {
    db::RedisClient& c;
    std::string p;
    ~Cleanup() {
      test::drop_redis_keys(c, p + "a:*");
      if (db::select_database(c, kSwitchedDb)) test::drop_redis_keys(c, p + "b:*");
    }
  } cleanup{*client, p};

  KeyBrowserModel m(client);
  m.set_scan_limits(frozen_clock(1));
  m.set_filter_input(p + "*");
  m.reload_keys();
  TAVOLN_WAIT_UNTIL(!m.keys_loading());
  ASSERT_FALSE(m.keys_error()) << *m.keys_error();
  ASSERT_TRUE(m.more_keys());
  const std::size_t first = m.keys().size();
  // The next step lists the names sent ahead: more than the one key its bound asks for.
  m.load_keys();
  TAVOLN_WAIT_UNTIL(!m.keys_loading());
  EXPECT_GT(m.keys().size(), first + 1);
  ASSERT_TRUE(m.more_keys());

  ASSERT_TRUE(db::select_database(*client, kSwitchedDb));
  std::vector<std::size_t> steps;
  list_all(m, &steps);
  std::vector<std::string> names;
  for (const KeyEntry& k : m.keys()) names.push_back(*k.name);
  EXPECT_EQ(names.size(), 30u);
  for (const std::string& n : names) EXPECT_TRUE(n.starts_with(p + "b:")) << n;
}

// Each applied step starts the next one before it is merged. What that step found is listed
// by the next load_keys only while the listing and its keys are as they were, and only soon
// after it answered; otherwise load_keys asks the server again.
TEST_F(KeyScanRedis, TheStepStartedAheadListsOnlyWhatIsStillThere) {
  TAVOLN_REQUIRE_REDIS();
  auto client = tavoln::test::redis_test_client(kNextStepDb);
  ASSERT_TRUE(client);
  const std::string p = tag() + "nx";
  struct Cleanup {
    db::RedisClient& c;
    std::string p;
    ~Cleanup() { test::drop_redis_keys(c, p + "*"); }
  } cleanup{*client, p};
  run(*client, {{"DEBUG", "POPULATE", "30", p + "b"}});
  // Milliseconds the model's clock runs ahead of the real one.
  auto ahead = std::make_shared<std::atomic<long long>>(0);

  enum class Change { Refilter, DeletedHere, AgedElsewhere, Nothing };
  for (const Change change :
       {Change::Refilter, Change::DeletedHere, Change::AgedElsewhere, Change::Nothing}) {
    SCOPED_TRACE(static_cast<int>(change));
    run(*client, {{"DEBUG", "POPULATE", "3000", p + "a"}});
    ahead->store(0);
    KeyBrowserModel m(client);
    db::RedisScanLimits limits;
    limits.now = [ahead] {
      return std::chrono::steady_clock::now() + std::chrono::milliseconds(ahead->load());
    };
    m.set_scan_limits(limits);
    m.set_filter_input(p + "a:*");
    m.reload_keys();
    TAVOLN_WAIT_UNTIL(!m.keys_loading());
    ASSERT_FALSE(m.keys_error()) << *m.keys_error();
    ASSERT_TRUE(m.more_keys());
    TAVOLN_WAIT_UNTIL(m.next_step_ready());
    std::set<std::string> listed;
    for (const KeyEntry& k : m.keys()) listed.insert(*k.name);
    // Every key the first step did not list, gone from the server.
    std::vector<std::string> others;
    db::RedisCommand unlink{"UNLINK"};
    for (int i = 0; i < 3000; ++i) {
      std::string name = p + "a:" + std::to_string(i);
      if (listed.contains(name)) continue;
      unlink.push_back(name);
      others.push_back(std::move(name));
    }
    if (change != Change::Nothing) run(*client, {unlink});
    switch (change) {
      case Change::Refilter:
        m.set_filter_input(p + "b:*");
        m.reload_keys();
        break;
      case Change::DeletedHere: m.remove_keys_from_list(others); break;
      case Change::AgedElsewhere: ahead->store(3000); break;
      case Change::Nothing: break;
    }
    if (change != Change::Refilter) m.load_keys();
    TAVOLN_WAIT_UNTIL(!m.keys_loading());
    ASSERT_FALSE(m.keys_error()) << *m.keys_error();
    std::size_t new_keys = 0, other_filter = 0;
    for (const KeyEntry& k : m.keys()) {
      if (!listed.contains(*k.name)) ++new_keys;
      if (!k.name->starts_with(p + "b:")) ++other_filter;
    }
    if (change == Change::Refilter) {
      EXPECT_EQ(m.keys().size(), 30u);
      EXPECT_EQ(other_filter, 0u) << "the old filter's step is not listed";
    } else if (change == Change::Nothing) {
      EXPECT_GT(new_keys, 0u) << "the step ahead is listed";
    } else {
      EXPECT_EQ(new_keys, 0u) << "the keys gone are not listed";
    }
    platform::wait_for_background();  // the model outlives its steps
  }
}

TEST_F(KeyScanRedis, MatchAndTypeFilters) {
  TAVOLN_REQUIRE_REDIS();
  auto client = tavoln::test::redis_test_client(kFilterDb);
  ASSERT_TRUE(client);
  const std::string p = tag() + "f";
  run(*client, {{"SET", p + ":user:1", "v1"},
                {"HSET", p + ":user:2", "f", "v"},
                {"RPUSH", p + ":order:1", "a", "b"},
                {"SADD", p + ":xuserx", "m"},
                {"ZADD", p + ":u]b", "1", "z"},
                {"XADD", p + ":events", "1-0", "k", "v"},
                {"EXPIRE", p + ":user:1", "100000"}});
  struct Cleanup {
    db::RedisClient& c;
    std::string p;
    ~Cleanup() { test::drop_redis_keys(c, p + ":*"); }
  } cleanup{*client, p};

  struct Case {
    std::string filter;
    std::optional<std::string> type;
    std::set<std::string> names;  // without the prefix
  } cases[] = {
      {p + ":*", std::nullopt, {":user:1", ":user:2", ":order:1", ":xuserx", ":u]b", ":events"}},
      {"  " + p + ":user ", std::nullopt, {":user:1", ":user:2"}},
      {p + ":u]b", std::nullopt, {":u]b"}},
      {p + ":*user*", std::nullopt, {":user:1", ":user:2", ":xuserx"}},
      {p + ":*", "hash", {":user:2"}},
      {p + ":*", "stream", {":events"}},
      {p, "zset", {":u]b"}},
      {p + ":*", "ReJSON-RL", {}},
  };
  for (const Case& c : cases) {
    KeyBrowserModel m(client);
    m.set_filter_input(c.filter);
    if (c.type) m.set_type_filter(db::parse_key_type(*c.type));
    list_all(m);
    std::set<std::string> got;
    for (const KeyEntry& k : m.keys())
      if (k.name->starts_with(p)) got.insert(k.name->substr(p.size()));
    EXPECT_EQ(got, c.names) << c.filter << " " << c.type.value_or("");
    if (c.type) {
      for (const KeyEntry& k : m.keys()) EXPECT_EQ(db::key_type_name(k.key_type), *c.type);
    }
  }

  // The key table's metadata for every listed key (all six are in view).
  KeyBrowserModel m(client);
  m.set_filter_input(p + ":*");
  list_all(m);
  TAVOLN_WAIT_UNTIL(m.key_meta_count() == 6);
  std::map<std::string, KeyTableRow> rows;
  for (std::size_t i = 0; i < m.key_table_row_count(); ++i) {
    KeyTableRow r = m.key_table_row(i);
    rows[r.name.substr(p.size())] = r;
  }
  EXPECT_EQ(rows[":user:1"], (KeyTableRow{rows[":user:1"].key_index, p + ":user:1", "STR", "v1",
                                          "2 B", "1 d 03 h", true, true}));
  EXPECT_EQ(rows[":user:2"].preview, "f: v");
  EXPECT_EQ(rows[":order:1"].preview, "[a, b]");
  EXPECT_EQ(rows[":order:1"].size, "2 itens");
  EXPECT_EQ(rows[":xuserx"].preview, "{m}");
  EXPECT_EQ(rows[":u]b"].preview, "z (1)");
  EXPECT_EQ(rows[":events"].preview, "última 1-0: k=v");
  EXPECT_EQ(rows[":events"].ttl, "—");
}

TEST_F(KeyScanRedis, BinaryAndOddNamesInTheTree) {
  TAVOLN_REQUIRE_REDIS();
  auto client = tavoln::test::redis_test_client(kTreeDb);
  ASSERT_TRUE(client);
  const std::string t = tag();
  const std::string binary = "\xff" + t + ":\x01\x00"s;
  const std::vector<std::string> names{"a::b" + t, ":x" + t, "x" + t + ":", binary};
  std::vector<db::RedisCommand> sets;
  for (const std::string& n : names) sets.push_back({"SET", n, "1"});
  run(*client, sets);
  struct Cleanup {
    db::RedisClient& c;
    std::vector<std::string> names;
    ~Cleanup() {
      db::RedisCommand del{"DEL"};
      del.insert(del.end(), names.begin(), names.end());
      (void)c.exchange({del});
    }
  } cleanup{*client, names};

  KeyBrowserModel m(client);
  m.set_filter_input(t);  // matched anywhere; few keys, so their folders open
  list_all(m);
  ASSERT_EQ(m.keys().size(), 4u);
  std::vector<std::pair<std::string, std::size_t>> rows;
  for (std::size_t i = 0; i < m.key_list().row_count(); ++i) {
    const KeyRow r = m.key_list().row(i);
    rows.emplace_back((r.kind == KeyRow::Kind::Folder ? "+" + r.path : r.label), r.depth);
  }
  const std::vector<std::pair<std::string, std::size_t>> expected{
      {"+", 0},      {"x" + t, 1}, {"+a", 0},        {"+a:", 1},      {"b" + t, 2},
      {"+x" + t, 0}, {"", 1},      {"+\xff" + t, 0}, {"\x01\x00"s, 1}};
  EXPECT_EQ(rows, expected);
  // Byte order of the whole names, and their table cells escaped.
  EXPECT_EQ(*m.keys()[m.key_order()[0]].name, ":x" + t);
  EXPECT_EQ(*m.keys()[m.key_order()[3]].name, binary);
  EXPECT_EQ(m.key_table_row(3).name, "\\xff" + t + ":\\x01\\x00");

  // Upkeep after a delete and a rename on the server.
  run(*client, {{"DEL", ":x" + t}, {"RENAME", "a::b" + t, "a::c" + t}});
  m.remove_keys_from_list({":x" + t, "a::b" + t});
  m.add_key(db::parse_key_type("string"), "a::c" + t);
  ASSERT_EQ(m.keys().size(), 3u);
  EXPECT_EQ(m.key_list().row(0).path, "a");
  EXPECT_EQ(m.key_list().row(2).label, "c" + t);
  TAVOLN_WAIT_UNTIL(m.key_meta("a::c" + t) != nullptr);
  EXPECT_EQ(m.key_meta("a::c" + t)->preview, "1");
  cleanup.names.push_back("a::c" + t);
}

}  // namespace
}  // namespace tavoln::ui
