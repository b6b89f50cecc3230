// The designer tab on real databases: a table created, altered and (on SQLite) rebuilt reads
// back as designed; a child table keeps its rows; dropping columns waits for the user's yes;
// a MySQL sequence that stops halfway is planned again from the table as it now is.
#include "screens/table_designer/table_designer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <fmt/format.h>

#include "components/kit_fixture.h"
#include "db/base/ascii.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "db/table_reads.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::ui {
namespace {

// Collects the view events of the designers a test opens through the fixture, in arrival order.
struct Events {
  std::vector<ViewEvent> all;
  template <typename T>
  const T* last() const {
    // Searches from the newest event back and gives null when there is none of that type. The
    // pointer goes into the vector, so a later event may leave it dangling: read it before
    // starting another job.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (const T* e = std::get_if<T>(&*it)) return e;
    return nullptr;
  }
};

// Shared by the three engines: a derived SetUp must fill conn_ before a designer is opened. The
// helpers edit the designer's state directly instead of typing into widgets, so the saved design
// and the reread one can be compared column by column.
class DesignerTestBase : public test::KitTest {
 protected:
  std::unique_ptr<TableDesigner> open_designer(std::optional<std::string> table) {
    auto d = std::make_unique<TableDesigner>(*conn_, std::move(table));
    // Connected before the wait, so events raised while the table loads are recorded too.
    QObject::connect(d.get(), &TabView::view_event,
                     [this](const ViewEvent& e) { events_.all.push_back(e); });
    wait(*d);
    EXPECT_FALSE(d->state().loading);
    return d;
  }
  // Call it straight after the step that starts a job, with no event processing between: the spy
  // counts only signals sent after it is made, so a job already finished would cost the full 20
  // seconds and fail. The ASSERT leaves only this helper; the calling test goes on.
  static void wait(TableDesigner& d) {
    QSignalSpy done(&d, &TableDesigner::job_finished);
    ASSERT_TRUE(done.wait(20000));
  }
  // Selects the type by its place in the row's own option list, ignoring case, and appends it when
  // the list lacks it, so type_index always points at a real entry.
  static void set_type(ColumnDraft& row, std::string_view type) {
    for (std::size_t i = 0; i < row.type_options.size(); ++i)
      if (db::ascii_iequals(row.type_options[i], type)) {
        row.type_index = i;
        return;
      }
    row.type_options.emplace_back(type);
    row.type_index = row.type_options.size() - 1;
  }
  // Types compare as the catalogue writes them: case aside, a display width allowed.
  static bool same_type(std::string a, std::string b) {
    db::ascii_lower_in_place(a);
    db::ascii_lower_in_place(b);
    // "INT" matches "int(11)" because the longer text starts with "int(". The bracket in the
    // prefix keeps "int" from matching "integer", and two different lengths, such as varchar(10)
    // and varchar(20), stay different.
    return a == b || a.starts_with(b + "(") || b.starts_with(a + "(");
  }
  static void expect_same(const db::TableDesign& got, const db::TableDesign& want) {
    // A fatal check, since the loop below indexes both lists by the wanted one's size. Columns are
    // compared by position, so their order counts as well.
    ASSERT_EQ(got.columns.size(), want.columns.size());
    EXPECT_EQ(got.auto_numbering, want.auto_numbering);
    for (std::size_t i = 0; i < want.columns.size(); ++i) {
      const db::ColumnDesign &g = got.columns[i], &w = want.columns[i];
      EXPECT_EQ(g.name, w.name);
      EXPECT_TRUE(same_type(g.data_type, w.data_type)) << g.data_type << " vs " << w.data_type;
      EXPECT_EQ(g.primary_key, w.primary_key) << w.name;
      // A SQLite INTEGER PRIMARY KEY is the row id: never NULL, though not declared NOT NULL.
      EXPECT_EQ(g.not_null || g.primary_key, w.not_null || w.primary_key) << w.name;
      EXPECT_EQ(g.unique, w.unique) << w.name;
      EXPECT_EQ(g.default_value, w.default_value) << w.name;
    }
  }
  // Creates "itens" (id, nome NOT NULL, qtd DEFAULT 0) through a new-table designer.
  // `name`: where it goes ("itens" in the connection's own schema).
  db::TableDesign create_items(std::string_view int_type, const std::string& name = "itens") {
    auto d = open_designer(std::nullopt);
    // A designer tab must not pass for a table tab in the strip.
    EXPECT_EQ(d->tab_icon(), Icon::Pencil);
    DesignerState& s = d->edit_state();
    // The spaces around the name are deliberate: the events checked below must carry the name
    // without them.
    s.table_name = " " + name + " ";
    // A new design starts with two rows: the first is the ready-made id key, left as it is, and
    // the second is still to be named.
    s.rows[1].name = "nome";
    s.rows[1].not_null = true;
    push_new_row(s);
    s.rows[2].name = "qtd";
    set_type(s.rows[2], int_type);
    s.rows[2].default_text = "0";
    // Taken before the save, so that it records what was asked for and not what the designer holds
    // afterwards.
    const db::TableDesign design = collect_designer_definition(s);
    d->save_action();
    wait(*d);
    EXPECT_FALSE(d->state().message) << *d->state().message;
    // A created table has no earlier name, so old_name must be empty.
    const auto* saved = events_.last<view_event::StructureSaved>();
    EXPECT_TRUE(saved && saved->table == name && !saved->old_name);
    const auto* toast = events_.last<view_event::Toast>();
    EXPECT_TRUE(toast && toast->text == "Tabela \"" + name + "\" criada");
    return design;
  }
  // Renames "nome", retypes "qtd", adds "obs"; returns the design saved.
  db::TableDesign alter_items(const std::string& table, std::string_view wide_type,
                              std::string_view text_type) {
    auto d = open_designer(table);
    EXPECT_EQ(d->tab_title(), "Estrutura: " + table);
    EXPECT_EQ(d->tab_icon(), Icon::Pencil);
    EXPECT_FALSE(d->tab_is_dirty());
    DesignerState& s = d->edit_state();
    s.rows[1].name = "titulo";
    set_type(s.rows[2], wide_type);
    push_new_row(s);
    // The loaded table has three columns, so the pushed row is at index 3.
    s.rows[3].name = "obs";
    set_type(s.rows[3], text_type);
    EXPECT_TRUE(d->tab_is_dirty());
    const db::TableDesign design = collect_designer_definition(s);
    d->save_action();
    wait(*d);
    EXPECT_FALSE(d->state().message) << *d->state().message;
    const auto* toast = events_.last<view_event::Toast>();
    EXPECT_TRUE(toast && toast->kind == ToastKind::Success) << (toast ? toast->text : "");
    return design;
  }
  db::TableDesign reread(const std::string& table) {
    auto d = open_designer(table);
    // A designer opened on a missing table falls back to the new-table form, which has columns of
    // its own. This check tells that case apart from a table that reads back wrongly.
    EXPECT_TRUE(d->state().existing_table) << table;
    return collect_designer_definition(d->state());
  }

  std::optional<db::Connection> conn_;
  Events events_;
};

class TableDesignerSqlite : public DesignerTestBase {
 protected:
  void SetUp() override {
    DesignerTestBase::SetUp();
    auto c = db::open_sqlite_file(tavoln::test::fresh_temp_dir("designer") / "d.db", true, false);
    ASSERT_TRUE(c.has_value());
    conn_ = db::Connection(*c);
  }
};

TEST_F(TableDesignerSqlite, CreatesAltersAndRebuildsKeepingChildRows) {
  expect_same(reread("itens"), create_items("INTEGER"));
  ASSERT_TRUE(
      db::execute_script(*conn_,
                         "INSERT INTO itens (id, nome) VALUES (1, 'a'), (2, 'b');"
                         "CREATE TABLE filho (iid INTEGER REFERENCES itens (id) ON DELETE CASCADE);"
                         "INSERT INTO filho VALUES (1), (2), (2)"));
  // A new type needs the table rebuilt; the cascade must not empty the child.
  expect_same(reread("itens"), alter_items("itens", "NUMERIC", "TEXT"));
  // With foreign keys enforced, SQLite's DROP TABLE first deletes the table's rows, which would
  // cascade into filho and leave 0 there instead of 3. Naming titulo makes the query fail if the
  // rename was lost.
  auto n = db::run_script(*conn_,
                          "SELECT (SELECT count(*) FROM filho), (SELECT count(*) FROM itens), "
                          "(SELECT group_concat(titulo) FROM itens)",
                          0, 1);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(std::get<std::int64_t>(n->rows[0][0].v), 3);
  EXPECT_EQ(std::get<std::int64_t>(n->rows[0][1].v), 2);
  // Enforcement is a setting of the connection, so it must be on again once the rebuild is over.
  auto fk = db::run_script(*conn_, "PRAGMA foreign_keys", 0, 1);
  ASSERT_TRUE(fk);
  EXPECT_EQ(std::get<std::int64_t>(fk->rows[0][0].v), 1);
}

TEST_F(TableDesignerSqlite, RemovingAColumnWaitsForTheUsersYes) {
  create_items("INTEGER");
  auto d = open_designer("itens");
  DesignerState& s = d->edit_state();
  ASSERT_TRUE(remove_row(s, s.rows[2].id));
  // Made before the first save attempt, so the zero count below proves that neither asking nor
  // cancelling ran a job.
  QSignalSpy done(d.get(), &TableDesigner::job_finished);
  d->save_structure();
  EXPECT_EQ(d->state().pending_confirmation, "A coluna \"qtd\" será apagada com seus dados.");
  EXPECT_FALSE(d->state().saving);
  d->cancel_removal();
  EXPECT_FALSE(d->state().pending_confirmation);
  // Read from the database, not from the form: the draft has already lost the row, while the table
  // must still have its three columns.
  auto kept = db::load_table_structure(*conn_, {{}, "itens"});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->columns.size(), 3u);
  EXPECT_EQ(done.count(), 0);

  // Cancelling keeps the edit, so saving again asks again without removing the row a second time.
  d->save_action();
  ASSERT_TRUE(d->state().pending_confirmation);
  d->confirm_removal();
  EXPECT_TRUE(d->state().saving);
  wait(*d);
  auto gone = db::load_table_structure(*conn_, {{}, "itens"});
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->columns.size(), 2u);
}

TEST_F(TableDesignerSqlite, InvalidDesignShowsItsMessageAndRunsNothing) {
  auto d = open_designer(std::nullopt);
  d->save_action();
  EXPECT_EQ(d->state().message, "Dê um nome para a tabela.");
  EXPECT_FALSE(d->state().saving);
  create_items("INTEGER");
  auto unchanged = open_designer("itens");
  unchanged->save_action();
  // create_items has already left a "criada" toast in the same list, so the text is what shows
  // that this one came from the unchanged designer.
  const auto* toast = events_.last<view_event::Toast>();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->text, "Nenhuma alteração para salvar");
  EXPECT_FALSE(unchanged->state().saving);
}

class TableDesignerPg : public DesignerTestBase {
 protected:
  void SetUp() override {
    DesignerTestBase::SetUp();
    TAVOLN_REQUIRE_PG();
    conn_ = tavoln::test::open_pg();
    schema_ =
        fmt::format("designer_{}", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // PostgreSQL folds unquoted names to lower case. The schema is created unquoted but also
    // passed to the designer as part of the table's name, so both spellings must agree.
    db::ascii_lower_in_place(schema_);
    ASSERT_TRUE(db::execute_script(*conn_, fmt::format("DROP SCHEMA IF EXISTS {0} CASCADE; "
                                                       "CREATE SCHEMA {0}; SET search_path TO {0}",
                                                       schema_)));
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a skipped or failed SetUp, when there may be no
    // connection. The result is dropped so that a failed cleanup does not fail the test.
    if (conn_)
      (void)db::execute_script(*conn_, fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", schema_));
    DesignerTestBase::TearDown();
  }
  std::string schema_;
};

TAVOLN_TEST_LABELS(TableDesignerPg, pg);

TEST_F(TableDesignerPg, CreatesAndAltersAsDesigned) {
  const std::string table = schema_ + ".itens";
  // Named with its schema: the designer names "public" for a bare name, whatever the
  // session's search_path says.
  expect_same(reread(table), create_items("integer", table));
  // No id is given: the insert works only if the created key numbers itself. The bare name
  // resolves through the search_path set in SetUp.
  ASSERT_TRUE(db::execute_script(*conn_, "INSERT INTO itens (nome) VALUES ('a')"));
  expect_same(reread(table), alter_items(table, "bigint", "text"));
  auto n = db::run_script(*conn_, "SELECT titulo FROM itens", 0, 1);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(n->rows.size(), 1u);
}

class TableDesignerMysql : public DesignerTestBase {
 protected:
  void SetUp() override {
    DesignerTestBase::SetUp();
    TAVOLN_REQUIRE_MYSQL();
    database_ = tavoln::test::suite_database(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    auto c = tavoln::test::open_mysql_db(database_, true);
    ASSERT_TRUE(c) << c.error();
    conn_ = *c;
  }
  void TearDown() override {
    // The fixture lets go of its connection before the database under it is dropped.
    conn_.reset();
    tavoln::test::drop_mysql_db(database_);
    DesignerTestBase::TearDown();
  }
  std::string database_;
};

TAVOLN_TEST_LABELS(TableDesignerMysql, mysql);

TEST_F(TableDesignerMysql, CreatesAndAltersAsDesigned) {
  expect_same(reread("itens"), create_items("INT"));
  ASSERT_TRUE(db::execute_script(*conn_, "INSERT INTO itens (nome) VALUES ('a')"));
  expect_same(reread("itens"), alter_items("itens", "BIGINT", "TEXT"));
}

// MySQL commits each DDL statement by itself, so the column rename survives when the table rename
// hits the taken name "ocupada". The designer must then reload: with loaded_name still "nome", the
// next plan would rename a column that no longer exists.
TEST_F(TableDesignerMysql, AFailedSequenceIsPlannedAgainFromTheTableAsItIs) {
  create_items("INT");
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE ocupada (x INT)"));
  auto d = open_designer("itens");
  DesignerState& s = d->edit_state();
  s.rows[1].name = "titulo";
  s.table_name = "ocupada";  // the ALTER runs, the RENAME then fails
  d->save_action();
  wait(*d);
  ASSERT_TRUE(d->state().message);
  ASSERT_TRUE(d->state().existing_table);
  EXPECT_EQ(d->state().existing_table->columns[1].name.view(), "titulo");
  EXPECT_EQ(d->state().rows[1].loaded_name, "titulo");

  s.table_name = "livre";
  // The whole statement list is compared, so a repeated column change would show up here as an
  // extra entry before the RENAME.
  const DesignerPlan plan = plan_designer_save(d->state());
  ASSERT_TRUE(std::holds_alternative<designer_plan::Alter>(plan));
  EXPECT_EQ(std::get<designer_plan::Alter>(plan).plan.statements,
            (std::vector<std::string>{"RENAME TABLE `itens` TO `livre`"}));
  d->save_action();
  wait(*d);
  EXPECT_FALSE(d->state().message) << *d->state().message;
  auto moved = db::load_table_structure(*conn_, {{}, "livre"});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->columns[1].name.view(), "titulo");
}

}  // namespace
}  // namespace tavoln::ui
