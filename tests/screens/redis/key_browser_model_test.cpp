// The key browser model over pages it is handed: generations, duplicates across steps, the
// counts, folders opened by a filter, the key count after deletes and new keys, and a failed
// step. Its client points at a closed port, so any work it starts fails quietly.
#include "screens/redis/key_browser_model.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/redis/client.h"
#include "db/redis/key_meta.h"
#include "db/redis/key_scan.h"
#include "platform/background.h"
#include "support/labels.h"
#include "support/redis_connect.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

std::shared_ptr<db::RedisClient> unreachable_client() {
  db::RedisServerInfo server;
  server.databases = 4;
  return tavoln::test::unreachable_redis_client(server);
}

db::RedisKeyPage page(const std::vector<std::string>& names, std::uint64_t cursor,
                      std::optional<std::uint64_t> total = std::nullopt, bool counts = false) {
  db::RedisKeyPage p;
  for (const std::string& n : names)
    p.keys.push_back(make_key_entry(db::parse_key_type("hash"), n));
  p.next_cursor = cursor;
  p.has_counts = counts;
  p.total_keys = total;
  if (counts) p.keyspace = {{0, 7}, {2, 1}};
  return p;
}

std::vector<std::string> listed(const KeyBrowserModel& m) {
  std::vector<std::string> out;
  for (std::uint32_t i : m.key_order()) out.push_back(*m.keys()[i].name);
  return out;
}

class KeyBrowserModelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    model.reset();
    platform::wait_for_background();
  }
  std::unique_ptr<KeyBrowserModel> model = std::make_unique<KeyBrowserModel>(unreachable_client());
};

TAVOLN_TEST_LABELS(KeyBrowserModelTest, threads);

TEST_F(KeyBrowserModelTest, StepsMergeOnceAndCarryTheCounts) {
  KeyBrowserModel& m = *model;
  EXPECT_EQ(m.db_selector().options, (std::vector<std::string>{"db0", "db1", "db2", "db3"}));
  EXPECT_EQ(m.db_selector().selected, 0u);
  m.apply_key_page(0, page({"b", "a:2", "b"}, 17, 7, true));
  EXPECT_TRUE(m.scan_started());
  EXPECT_TRUE(m.more_keys());
  EXPECT_EQ(m.total_keys(), 7u);
  EXPECT_EQ(m.db_selector().options,
            (std::vector<std::string>{"db0 · 7 chaves", "db1", "db2 · 1 chave", "db3"}));
  // The scan is at its end, but the names it sent ahead wait for the next step.
  db::RedisKeyPage last = page({"a", "a:10"}, 0);
  last.ahead = std::vector<std::string>{"c"};
  m.apply_key_page(0, std::move(last));
  EXPECT_TRUE(m.more_keys());
  m.apply_key_page(0, page({"a", "a:2", "a:10"}, 0));
  EXPECT_FALSE(m.more_keys());
  EXPECT_EQ(listed(m), (std::vector<std::string>{"a", "a:10", "a:2", "b"}));
  EXPECT_EQ(m.total_keys(), 7u) << "a later step keeps the first step's count";
  ASSERT_EQ(m.key_table_row_count(), 4u);
  EXPECT_EQ(m.key_table_row(1).name, "a:10");
  EXPECT_EQ(m.key_table_row(1).preview, "…");
  // The step that completed the listing starts none again.
  m.load_keys();
  EXPECT_FALSE(m.keys_loading());
}

TEST_F(KeyBrowserModelTest, TotalKeysDropsByTheKeysActuallyRemoved) {
  struct Case {
    std::vector<std::string> removed;
    std::uint64_t total;
  } cases[] = {
      {{"a", "x", "y", "z", "a"}, 2},  // five names, one of them listed
      {{"a", "b", "c", "d", "e"}, 0},
      {{"nope"}, 3},
      {{}, 3},
  };
  for (const Case& c : cases) {
    model = std::make_unique<KeyBrowserModel>(unreachable_client());
    model->apply_key_page(0, page({"a", "b", "c"}, 0, 3, true));
    model->remove_keys_from_list(c.removed);
    EXPECT_EQ(model->total_keys(), c.total) << c.removed.size();
  }
  // A new key raises it once; one already listed does not.
  model->add_key(db::parse_key_type("string"), "n:1");
  model->add_key(db::parse_key_type("string"), "n:1");
  EXPECT_EQ(model->total_keys(), 4u);
  EXPECT_EQ(model->key_list().expanded_folders().count("n"), 1u);
  EXPECT_EQ(listed(*model), (std::vector<std::string>{"a", "b", "c", "n:1"}));
}

// The database selector's count of the current database follows deletes and new keys as the
// status's total does; the other databases' counts stay.
TEST_F(KeyBrowserModelTest, TheSelectorCountFollowsDeletesAndNewKeys) {
  KeyBrowserModel& m = *model;
  m.apply_key_page(0, page({"a", "b", "c", "d", "e", "f", "g"}, 0, 7, true));
  m.remove_keys_from_list({"a", "b", "zz"});
  EXPECT_EQ(m.total_keys(), 5u);
  EXPECT_EQ(m.db_selector().options,
            (std::vector<std::string>{"db0 · 5 chaves", "db1", "db2 · 1 chave", "db3"}));
  m.remove_keys_from_list({"c", "d", "e", "f"});
  EXPECT_EQ(m.db_selector().options[0], "db0 · 1 chave");
  m.remove_keys_from_list({"g"});
  EXPECT_EQ(m.total_keys(), 0u);
  EXPECT_EQ(m.db_selector().options[0], "db0") << "an empty database as INFO shows it";
  m.add_key(db::parse_key_type("string"), "n");
  EXPECT_EQ(m.db_selector().options,
            (std::vector<std::string>{"db0 · 1 chave", "db1", "db2 · 1 chave", "db3"}));
  EXPECT_EQ(m.db_selector().selected, 0u);
}

TEST_F(KeyBrowserModelTest, AFilterOpensTheFoldersOfUpTo200Keys) {
  for (const std::size_t n : {150u, 200u, 201u, 250u}) {
    model = std::make_unique<KeyBrowserModel>(unreachable_client());
    model->set_filter_input("  user ");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) names.push_back("app:user:" + std::to_string(i));
    model->apply_key_page(0, page(names, 0));
    const auto& open = model->key_list().expanded_folders();
    EXPECT_EQ(open.size(), n <= 200 ? 2u : 0u) << n;
    EXPECT_EQ(model->key_list().row_count(), n <= 200 ? n + 2 : 1u) << n;
  }
  // Without a filter nothing opens by itself.
  model = std::make_unique<KeyBrowserModel>(unreachable_client());
  model->apply_key_page(0, page({"app:user:1"}, 0));
  EXPECT_TRUE(model->key_list().expanded_folders().empty());
}

TEST_F(KeyBrowserModelTest, AReloadDropsOlderStepsAndAFailedStepKeepsTheList) {
  KeyBrowserModel& m = *model;
  m.apply_key_page(0, page({"k:1"}, 5, 9, true));
  m.apply_key_page(0, std::unexpected(std::string("a conexão com o servidor caiu")));
  EXPECT_EQ(m.keys_error(), "a conexão com o servidor caiu");
  EXPECT_EQ(listed(m), std::vector<std::string>{"k:1"});
  EXPECT_EQ(m.scan_cursor(), 5u);
  // A later success keeps the error text; only a reload clears it.
  m.apply_key_page(0, page({"k:2"}, 6));
  EXPECT_TRUE(m.keys_error());
  m.apply_key_table_meta(
      0, std::vector{std::pair{m.keys()[0].name, db::RedisKeyMeta{1, {}, "x", false}}});
  EXPECT_EQ(m.key_meta_count(), 1u);

  m.reload_keys();
  EXPECT_EQ(m.keys_generation(), 1u);
  EXPECT_TRUE(m.keys_loading());
  EXPECT_TRUE(m.keys().empty());
  EXPECT_EQ(m.key_meta_count(), 0u);
  EXPECT_FALSE(m.keys_error());
  // The step of the old listing, and its metadata, land after the reload: dropped.
  m.apply_key_page(0, page({"old"}, 0));
  m.apply_key_table_meta(
      0, std::vector{std::pair{std::make_shared<const std::string>("old"), db::RedisKeyMeta{}}});
  EXPECT_TRUE(m.keys().empty());
  EXPECT_TRUE(m.keys_loading());
  // The new step runs against a closed port: its failure becomes the error text.
  TAVOLN_WAIT_UNTIL(!m.keys_loading());
  ASSERT_TRUE(m.keys_error());
  EXPECT_NE(m.keys_error()->find("127.0.0.1"), std::string::npos) << *m.keys_error();
  EXPECT_FALSE(m.scan_started());
  // Metadata for a key no longer listed is not stored.
  m.apply_key_page(1, page({"kept"}, 0));
  m.apply_key_table_meta(
      1, std::vector{std::pair{std::make_shared<const std::string>("gone"), db::RedisKeyMeta{}},
                     std::pair{std::make_shared<const std::string>("kept"),
                               db::RedisKeyMeta{2, {}, "", false}}});
  EXPECT_EQ(m.key_meta_count(), 1u);
  EXPECT_NE(m.key_meta("kept"), nullptr);
}

}  // namespace
}  // namespace tavoln::ui
