// The query tab's rows of a long MariaDB result, on the model alone: the first page while the
// server still sends the rest, "Carregar mais" continuing that same statement on the tab's own
// session, a new run dropping the last run's rows as it starts, and closing the tab ending the
// statement left open.
#include <gtest/gtest.h>

#include <chrono>

#include <QCoreApplication>

#include <fmt/format.h>

#include "components/data_grid/grid_model.h"
#include "db/mysql/mysql_test_support.h"
#include "db/script.h"
#include "platform/background.h"
#include "screens/query_view/query_model.h"
#include "support/labels.h"

namespace tavoln::ui {
namespace {

void settle(const QueryModel& model) {
  for (int i = 0; i < 50; ++i) {
    platform::wait_for_background();
    QCoreApplication::processEvents();
    if (!model.state().running && !model.state().loading_more) break;
  }
  for (int i = 0; i < 5; ++i) {
    platform::wait_for_background();
    QCoreApplication::processEvents();
  }
}

EditorText whole(const std::string& text) { return EditorText{text, 0, 0, text.size()}; }

constexpr const char* kSelect = "SELECT id, note FROM pq_qrows_big ORDER BY id";

class QueryModelRowsMysql : public ::testing::Test {
 protected:
  static std::string db_name() { return test::suite_database("qrows"); }
  static void SetUpTestSuite() {
    if (test::env_or_empty("TAVOLN_TEST_MYSQL_HOST").empty()) return;
    auto c = test::open_mysql_db(db_name(), true);
    ASSERT_TRUE(c.has_value()) << c.error();
    ASSERT_TRUE(db::execute_script(*c,
                                   "CREATE TABLE pq_qrows_big (id INT PRIMARY KEY, note "
                                   "VARCHAR(60)); INSERT INTO pq_qrows_big SELECT seq, "
                                   "CONCAT('uma nota de linha ', seq) FROM seq_1_to_300000")
                    .has_value());
  }
  static void TearDownTestSuite() {
    if (!test::env_or_empty("TAVOLN_TEST_MYSQL_HOST").empty()) test::drop_mysql_db(db_name());
  }
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    auto c = test::open_mysql_db(db_name());
    ASSERT_TRUE(c.has_value()) << c.error();
    conn_ = *c;
    auto w = test::open_mysql_db(db_name());
    ASSERT_TRUE(w.has_value()) << w.error();
    watcher_ = *w;
  }
  void TearDown() override {
    platform::wait_for_background();
    QCoreApplication::processEvents();
  }
  // What the session `id` runs as the server lists it, and that statement's id ("" when idle).
  std::pair<std::string, std::int64_t> running(std::uint32_t id) {
    auto r = db::run_script(*watcher_,
                            fmt::format("SELECT COMMAND, INFO, QUERY_ID FROM "
                                        "information_schema.PROCESSLIST WHERE ID = {}",
                                        id),
                            0, 1);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    if (!r || r->rows.empty() || db::value_to_string(r->rows[0][0]) != "Query") return {"", 0};
    return {db::value_to_string(r->rows[0][1]), std::get<std::int64_t>(r->rows[0][2].v)};
  }
  // The server lists a statement that ended for a moment after its last row: waits (at most
  // 20 s) for the session `id` to be idle; what it runs then.
  std::string idle_or_running(std::uint32_t id) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string info = running(id).first;
    while (!info.empty() && std::chrono::steady_clock::now() < give_up) info = running(id).first;
    return info;
  }
  static std::uint32_t session_id(const QueryModel& model) {
    return model.state().own_connection->mysql().shared->connection_id.load();
  }
  static std::int64_t id_at(const QueryModel& model, std::size_t row) {
    auto cell = model.grids()[0]->loaded_cell(row, 0);
    return cell ? std::get<std::int64_t>(cell->v) : -1;
  }
  std::optional<db::Connection> conn_;
  std::optional<db::Connection> watcher_;
};

TAVOLN_TEST_LABELS(QueryModelRowsMysql, mysql, threads);

TEST_F(QueryModelRowsMysql, LoadMoreContinuesTheOpenStatement) {
  QueryModel model(*conn_, "Consulta 1");
  model.set_page_rows(1000);
  model.run_from_editor(whole(kSelect), false);
  settle(model);
  ASSERT_EQ(model.grids().size(), 1u);
  ASSERT_EQ(model.grids()[0]->loaded_row_count(), 1000u);
  ASSERT_TRUE(model.state().own_connection);
  const std::uint32_t session = session_id(model);
  const auto [info, query_id] = running(session);
  EXPECT_EQ(info, kSelect);  // shown before the server finished sending
  for (std::size_t n = 2; n <= 3; ++n) {
    model.load_more_rows(0);
    settle(model);
    ASSERT_EQ(model.grids()[0]->loaded_row_count(), n * 1000);
    EXPECT_EQ(id_at(model, n * 1000 - 1), static_cast<std::int64_t>(n * 1000));
    EXPECT_EQ(session_id(model), session);
    EXPECT_EQ(running(session), std::make_pair(std::string(kSelect), query_id));
  }
  const StatementRun& run = model.state().statement_runs->front();
  EXPECT_TRUE(run.more);
  EXPECT_EQ(run.rows_loaded, 3000u);
}

// Another statement in the tab ends the open one first; the grid's rows go as it starts.
TEST_F(QueryModelRowsMysql, ANewRunDropsTheLastResultAsItStarts) {
  QueryModel model(*conn_, "Consulta 1");
  model.set_page_rows(1000);
  model.run_from_editor(whole(kSelect), false);
  settle(model);
  ASSERT_EQ(model.grids().size(), 1u);
  const std::uint32_t session = session_id(model);
  model.run_from_editor(whole("SELECT 42 AS resposta"), false);
  EXPECT_TRUE(model.state().running);
  EXPECT_TRUE(model.grids().empty());
  EXPECT_FALSE(model.state().statement_runs.has_value());
  settle(model);
  ASSERT_EQ(model.grids().size(), 1u);
  EXPECT_EQ(model.grids()[0]->loaded_row_count(), 1u);
  EXPECT_EQ(id_at(model, 0), 42);
  EXPECT_EQ(idle_or_running(session), "");
  // The old rows cannot be continued: more of the new result is nothing to load.
  EXPECT_FALSE(model.state().statement_runs->front().more);
}

TEST_F(QueryModelRowsMysql, ClosingTheTabEndsTheOpenStatement) {
  std::uint32_t session = 0;
  {
    QueryModel model(*conn_, "Consulta 1");
    model.set_page_rows(1000);
    model.run_from_editor(whole(kSelect), false);
    settle(model);
    ASSERT_TRUE(model.state().own_connection);
    session = session_id(model);
    EXPECT_EQ(running(session).first, kSelect);
  }
  platform::wait_for_background();
  EXPECT_EQ(idle_or_running(session), "");
}

}  // namespace
}  // namespace tavoln::ui
