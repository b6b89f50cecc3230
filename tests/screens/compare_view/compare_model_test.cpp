// The compare tab's model over real SQLite files and the program's shell: how it opens, the
// pickers' rules, the run's checks, a stale target result dropped, and the report copied.
#include "screens/compare_view/compare_model.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <future>

#include "db/script.h"
#include "db/sqlite/connection.h"
#include "host/host.h"
#include "store/connections.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// Not in the ThreadSanitizer run: reading a saved target's password goes through libsecret, whose
// D-Bus threads are uninstrumented.
TAVOLN_TEST_LABELS(CompareModel, keyring);

// Keeps the path beside the open connection, because a test may have to register the same file
// again as a saved target.
struct SqliteSide {
  std::filesystem::path path;
  db::Connection connection;
};

// Puts the database at name/name.db in a fresh directory, so the name given here turns up in the
// labels: "cmp-self" is why the source label ends in "cmp-self.db".
SqliteSide sqlite_side(const std::string& name, const std::string& sql) {
  const auto path = test::fresh_temp_dir(name) / (name + ".db");
  auto c = db::open_sqlite_file(path, true, false);
  if (!c) ADD_FAILURE() << c.error();
  db::Connection conn{std::move(*c)};
  auto r = db::execute_script(conn, sql);
  if (!r) ADD_FAILURE() << r.error();
  return {path, conn};
}

// Adds the entry straight to the host's store, which outlives the test; the tests that use it
// therefore clear it before and after. The id matters as well: the connect job sees id 1 as the
// account "saved:1".
void save_target(const std::string& name, db::DbTarget target, std::uint64_t id) {
  SavedConnection s;
  s.id = id;
  s.target = std::move(target);
  s.name = name;
  host().connection_store().saved.push_back(std::move(s));
}

db::SqliteTarget sqlite_target(const std::filesystem::path& path) {
  db::SqliteTarget t;
  t.path = path.string();
  return t;
}

TEST(CompareModel, OpensOnTheWholeDatabaseAgainstItself) {
  auto side =
      sqlite_side("cmp-self", "CREATE TABLE a (id INTEGER PRIMARY KEY); CREATE TABLE b (x TEXT);");
  // Without a table the model opens in Structure mode; with one, as in the next test, it opens in
  // Data mode.
  CompareModel m(side.connection, std::nullopt);
  EXPECT_EQ(m.mode(), db::CompareMode::Structure);
  EXPECT_EQ(m.target_options().at(0), "Esta conexão");
  // The lists arrive after the constructor returns. Three options are the whole-database entry
  // plus tables a and b.
  TAVOLN_WAIT_UNTIL(m.has_target_connection() && m.source_options().size() == 3);
  EXPECT_EQ(m.source_options(), (std::vector<std::string>{"(banco inteiro)", "a", "b"}));
  EXPECT_EQ(m.source_label(), "Esta conexão · cmp-self.db");
  EXPECT_FALSE(m.connecting());
  // The run is marked as running before start_run() returns, so the next checks need no wait.
  m.start_run();
  EXPECT_TRUE(m.running());
  EXPECT_FALSE(m.can_run());
  m.start_run();  // ignored while running
  TAVOLN_WAIT_UNTIL(!m.running());
  ASSERT_TRUE(m.outcome());
  const auto& d = std::get<db::compare_outcome::Database>(*m.outcome()).diff;
  EXPECT_EQ(d.equal_count, 2u);
  EXPECT_TRUE(d.changed.empty());
  // The report, copied, with the toast asked of the workspace.
  std::vector<ViewEvent> events;
  // Connected after the run has ended, so the list holds just what copy_report() sends.
  QObject::connect(&m, &CompareModel::view_event, [&](const ViewEvent& e) { events.push_back(e); });
  m.copy_report();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "Estrutura: 2 iguais, 0 diferentes, 0 só na origem, 0 só no destino\n");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<view_event::Toast>(events[0]).text, "Relatório da comparação copiado");
  // Another mode drops the outcome.
  m.select_mode(db::CompareMode::Data);
  EXPECT_FALSE(m.outcome());
}

TEST(CompareModel, RunChecksAndTheTableItWasOpenedFor) {
  auto side = sqlite_side("cmp-checks",
                          "CREATE TABLE t (id INTEGER PRIMARY KEY); CREATE TABLE u (id INT);");
  CompareModel m(side.connection, std::string("t"));
  EXPECT_EQ(m.mode(), db::CompareMode::Data);
  TAVOLN_WAIT_UNTIL(m.has_target_connection() && m.source_options().size() == 3);
  // Entry 0 is the whole database, which puts t at 1 and u at 2.
  ASSERT_EQ(m.source_selected(), 1u);
  // "Esta conexão": the target table stays empty.
  EXPECT_EQ(m.target_table_selected(), std::nullopt);
  // The source table is already set here, so the check that stops the run is the one for the
  // target table.
  m.start_run();
  EXPECT_EQ(m.message(), "Escolha a tabela do destino");
  // Entry 0 is the whole database, which has no rows to compare. Choosing it also clears the
  // earlier message.
  m.choose_source_table(0);
  EXPECT_FALSE(m.message());
  m.start_run();
  EXPECT_EQ(m.message(), "Para comparar dados, escolha uma tabela na origem");
  // Structure of the whole database runs whatever target table is chosen.
  m.select_mode(db::CompareMode::Structure);
  // The target list has no whole-database entry, so index 1 is u here, while index 1 of the source
  // list is t.
  m.choose_target_table(1);
  m.start_run();
  TAVOLN_WAIT_UNTIL(!m.running());
  EXPECT_TRUE(m.outcome() && std::holds_alternative<db::compare_outcome::Database>(*m.outcome()));
  // Choosing a target table keeps the outcome.
  m.choose_target_table(0);
  EXPECT_TRUE(m.outcome());
  // Data of t against u on the same connection.
  m.select_mode(db::CompareMode::Data);
  m.choose_source_table(1);
  m.choose_target_table(1);
  m.start_run();
  TAVOLN_WAIT_UNTIL(!m.running());
  ASSERT_TRUE(m.outcome()) << m.message().value_or("");
  EXPECT_EQ(std::get<db::compare_outcome::Data>(*m.outcome()).target_table, "u");
}

TEST(CompareModel, TargetOptionsAndPreselectedTable) {
  auto source = sqlite_side("cmp-opts-src", "CREATE TABLE clientes (id INTEGER PRIMARY KEY);");
  auto other =
      sqlite_side("cmp-opts-dst",
                  "CREATE TABLE Outra (x INT); CREATE TABLE Clientes (id INTEGER PRIMARY KEY);");
  auto& saved = host().connection_store().saved;
  saved.clear();
  // The same file as the source, so it is left out of the options, as is the Redis entry. The four
  // saved entries give two options after "Esta conexão", and choose_target() counts in that
  // shorter list: 1 is Prod and 2 is Outro.
  save_target("Mesmo", sqlite_target(source.path), 1);
  db::PgConfig prod;
  // A loopback port where no server is expected, so the failure checked at the end needs no
  // network.
  prod.host = "127.0.0.1";
  prod.port = 1;
  prod.user = "u";
  prod.database = "prod";
  save_target("Prod", prod, 2);
  save_target("Cache", db::RedisConfig{}, 3);
  save_target("Outro", sqlite_target(other.path), 4);
  CompareModel m(source.connection, std::string("clientes"));
  EXPECT_EQ(m.target_options(),
            (std::vector<std::string>{"Esta conexão", "Prod · PostgreSQL", "Outro · SQLite"}));
  TAVOLN_WAIT_UNTIL(m.has_target_connection() && m.source_options().size() == 2);
  m.choose_target(2);
  EXPECT_TRUE(m.connecting());
  EXPECT_FALSE(m.can_run());
  TAVOLN_WAIT_UNTIL(m.has_target_connection());
  // Sorted by name, not in the order of creation, which was Outra first.
  EXPECT_EQ(m.target_table_options(), (std::vector<std::string>{"Clientes", "Outra"}));
  EXPECT_EQ(m.target_table_selected(), 0u) << "clientes finds Clientes";
  // A target that cannot be reached says so beside the run button.
  m.choose_target(1);
  TAVOLN_WAIT_UNTIL(!m.connecting());
  ASSERT_TRUE(m.target_message());
  // Only the start and the end are compared, since the text between them comes from the failed
  // connection.
  EXPECT_TRUE(m.target_message()->starts_with("Não foi possível conectar no destino: "));
  EXPECT_TRUE(m.target_message()->ends_with(
      ". Se a senha não está salva, abra essa conexão uma vez pela tela inicial."));
  EXPECT_FALSE(m.can_run());
  saved.clear();
}

TEST(CompareModel, StaleTargetResultIsDropped) {
  auto source = sqlite_side("cmp-stale-src", "CREATE TABLE s (id INT);");
  auto a = sqlite_side("cmp-stale-a", "CREATE TABLE de_a (id INT);");
  auto b = sqlite_side("cmp-stale-b", "CREATE TABLE de_b (id INT);");
  auto& saved = host().connection_store().saved;
  saved.clear();
  save_target("A", sqlite_target(a.path), 1);
  save_target("B", sqlite_target(b.path), 2);
  CompareModel m(source.connection, std::nullopt);
  std::promise<void> release_a;
  // Shared because the job captures it by copy, which a plain std::future does not allow.
  std::shared_future<void> a_may_finish = release_a.get_future().share();
  // Written by the job and read by the test while it waits, hence atomic.
  std::atomic<bool> a_started = false, a_done = false;
  m.set_connect_job(
      [=, &a_started, &a_done](const db::Connection& c, const std::optional<db::CompareTarget>& t) {
        const bool is_a = t && t->secret_account == "saved:1";
        if (is_a) {
          a_started = true;
          // Holds A's job open until the test has seen B in place.
          a_may_finish.wait();
        }
        auto r = db::connect_compare_target(c, t);
        if (is_a) a_done = true;
        return r;
      });
  TAVOLN_WAIT_UNTIL(m.has_target_connection());
  m.choose_target(1);
  // B must be chosen while A's job is under way, or there would be no late result to drop.
  TAVOLN_WAIT_UNTIL(a_started.load());
  m.choose_target(2);
  TAVOLN_WAIT_UNTIL(m.has_target_connection());
  EXPECT_EQ(m.target_table_options(), (std::vector<std::string>{"de_b"}));
  const std::uint64_t request = m.target_request();
  bool changed_after = false;
  // Connected once B has settled, so a signal from here on would come from A's result.
  QObject::connect(&m, &CompareModel::changed, [&] { changed_after = true; });
  release_a.set_value();
  TAVOLN_WAIT_UNTIL(a_done.load());
  // a_done is set just before the job returns, so the result may still be on its way when the wait
  // above ends.
  QTest::qWait(200);  // lets A's queued result reach the UI thread
  EXPECT_FALSE(changed_after) << "A's late result was applied";
  EXPECT_EQ(m.target_request(), request);
  EXPECT_EQ(m.target_table_options(), (std::vector<std::string>{"de_b"}));
  EXPECT_TRUE(m.has_target_connection());
  saved.clear();
}

}  // namespace
}  // namespace tavoln::ui
