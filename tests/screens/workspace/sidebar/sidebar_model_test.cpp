// The sidebar's model alone, no widget built, on a real SQLite file: loads and their order,
// a failed load, row clicks and the stored hidden objects.
#include "screens/workspace/sidebar/sidebar_model.h"

#include <fstream>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "db/open.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "store/identity.h"
#include "support/output.h"

namespace tavoln::ui {
namespace {

// Each test gets its own file with two tables and a trigger, and preferences that already hold
// saved query 7 in a folder. The stores belong to the fixture and not to the model, so they
// survive when a test drops one model and makes another.
class SidebarModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = tavoln::test::fresh_temp_dir("sidebar_model") / "loja.db";
    auto c = db::open_sqlite_file(path_, true, false);
    ASSERT_TRUE(c.has_value());
    conn_ = db::Connection(*c);
    ASSERT_TRUE(db::execute_script(*conn_, R"(
      CREATE TABLE clientes (id INTEGER PRIMARY KEY);
      CREATE TABLE pedidos (id INTEGER PRIMARY KEY);
      CREATE TRIGGER marca AFTER INSERT ON pedidos BEGIN SELECT 1; END;
    )"));
    SavedQuery q;
    q.id = 7;
    q.name = "mensal";
    q.folder = "relatórios";
    q.sql = "SELECT 1";
    DbPrefs entry;
    // The key must equal the one the model works out from the target given in make(). Otherwise
    // the entry isn't found and the rows for the query and its folder are missing.
    entry.key = connection_key(db::connection_identity(*conn_));
    entry.queries = {q};
    prefs_.entries = {entry};
  }
  std::unique_ptr<SidebarModel> make() {
    return std::make_unique<SidebarModel>(*conn_, db::SqliteTarget{path_.string(), false}, prefs_,
                                          snippets_);
  }
  // Returns once the load has ended, whether it worked or not: a failed load sends schema_loaded
  // too, which the error test relies on.
  static void load(SidebarModel& m) {
    QSignalSpy loaded(&m, &SidebarModel::schema_loaded);
    m.reload_schema();
    ASSERT_TRUE(loaded.wait(5000));
  }
  static std::vector<std::string> ids(const SidebarModel& m) {
    std::vector<std::string> out;
    for (const SidebarRow& r : m.rows().rows()) out.push_back(m.rows().row_id(r));
    return out;
  }
  // A count, not a yes or no, so an object listed twice would also fail a check for 1.
  static long shown(const SidebarModel& m, std::string_view id) {
    const auto listed = ids(m);
    return std::count(listed.begin(), listed.end(), id);
  }
  // The reference points into the model's own rows, so fetch it again after each click that may
  // rebuild them. A missing id throws, which gtest reports as a failure.
  static const SidebarRow& row(const SidebarModel& m, std::string_view id) {
    for (const SidebarRow& r : m.rows().rows())
      if (m.rows().row_id(r) == id) return r;
    throw std::runtime_error("no row " + std::string(id));
  }

  std::filesystem::path path_;
  std::optional<db::Connection> conn_;
  DbPrefsStore prefs_;
  SnippetStore snippets_;
};

TEST_F(SidebarModelTest, OnlyTheNewestLoadIsApplied) {
  auto m = make();
  std::uint64_t counter = 0;
  std::uint64_t newest = 0;
  std::vector<std::uint64_t> applied;
  // The first hook numbers a load when it starts, the second decides whether its answer is taken.
  // Both reloads start before the event loop delivers an answer, so newest is already 2 when load
  // 1 is judged, and it is refused.
  m->set_load_hooks({[&] { return newest = ++counter; },
                     [&](std::uint64_t generation, const auto&, const auto&) {
                       if (generation != newest) return false;
                       applied.push_back(generation);
                       return true;
                     }});
  QSignalSpy loaded(m.get(), &SidebarModel::schema_loaded);
  m->reload_schema();
  m->reload_schema();
  ASSERT_TRUE(loaded.wait(5000));
  QTest::qWait(50);  // the first job's answer, if it were applied, arrives by now
  EXPECT_EQ(applied, (std::vector<std::uint64_t>{2}));
  // A refused answer sends no schema_loaded, so two reloads give one signal.
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_FALSE(m->rows().schema_loading);
  EXPECT_EQ(m->rows().tables().size(), 2u);
}

TEST_F(SidebarModelTest, AFailedLoadKeepsTheListedObjectsAndShowsTheError) {
  auto m = make();
  load(*m);
  ASSERT_EQ(m->rows().tables().size(), 2u);
  {
    // Not a database any more: the next read fails.
    std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite's header is the first 100 bytes of the file, and these overwrite it in place. Opening
    // with in and out keeps the rest; out alone would empty the file, which SQLite accepts as a
    // new database. The block closes the file, so the bytes are written before the load.
    const std::string junk(100, 'x');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  load(*m);
  EXPECT_TRUE(m->rows().schema_error.has_value());
  EXPECT_EQ(m->rows().tables().size(), 2u);
  EXPECT_FALSE(m->rows().schema_loading);
}

TEST_F(SidebarModelTest, RowClicksOpenOrFoldWhatTheRowShows) {
  auto m = make();
  load(*m);
  std::vector<std::string> events;
  QObject::connect(m.get(), &SidebarModel::open_table, [&](const db::TableEntry& e, bool) {
    events.push_back("table " + e.name.str());
  });
  QObject::connect(m.get(), &SidebarModel::open_saved_query,
                   [&](const SavedQuery& q) { events.push_back("query " + q.name); });
  m->activate_row(row(*m, "object-pedidos"));
  m->activate_row(row(*m, "query-7"));
  EXPECT_EQ(events, (std::vector<std::string>{"table pedidos", "query mensal"}));

  const std::string folder = "query-folder-relatórios";
  // A folder's row folds on the first click and opens on the second. It is looked up anew each
  // time because folding changes the rows.
  m->activate_row(row(*m, folder));
  EXPECT_EQ(shown(*m, "query-7"), 0);
  m->activate_row(row(*m, folder));
  EXPECT_EQ(shown(*m, "query-7"), 1);

  m->activate_row(row(*m, "section-Tabelas"));
  EXPECT_EQ(shown(*m, "object-pedidos"), 0);
}

TEST_F(SidebarModelTest, HiddenObjectsOutliveTheModel) {
  {
    auto m = make();
    load(*m);
    m->toggle_object_hidden("pedidos");
    const auto entries = m->menu_entries(ObjectTarget{{"pedidos", false}});
    // The menu's label follows the stored state: once hidden, the object is offered to be shown.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const SidebarMenuEntry& e) {
      return e.label == "Mostrar na barra lateral";
    }));
  }
  // The first model is gone by now, so this one can know about the hidden table only through the
  // shared preferences.
  auto again = make();
  load(*again);
  EXPECT_TRUE(again->rows().is_hidden("pedidos"));
  const auto listed = ids(*again);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "object-pedidos"), 0);
  EXPECT_EQ(listed.front(), "toggle-hidden");
}

}  // namespace
}  // namespace tavoln::ui
