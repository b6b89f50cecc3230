// The designer's model on real SQLite files, with no widget: a table loaded, its form edited,
// the save planned and applied, and the table read again as saved; dropping columns waits for
// the user's yes; an invalid or empty form runs nothing.
#include "screens/table_designer/designer_model.h"

#include <gtest/gtest.h>

#include <functional>

#include <QSignalSpy>

#include "db/script.h"
#include "db/sqlite/connection.h"
#include "db/table_reads.h"
#include "support/output.h"

namespace tavoln::ui {
namespace {

// Runs DesignerModel against a temporary SQLite file that SetUp fills with one table and two rows.
// Each test opens a model, edits it through its own methods, saves, and waits for job_finished
// before looking at the result. The outcome is then checked by reading the structure through
// conn_, by opening a second model, or from the view events gathered in events_.
class DesignerModelSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c =
        db::open_sqlite_file(tavoln::test::fresh_temp_dir("designer-model") / "d.db", true, false);
    ASSERT_TRUE(c.has_value());
    conn_ = db::Connection(*c);
    ASSERT_TRUE(db::execute_script(
        *conn_,
        "CREATE TABLE itens (id INTEGER PRIMARY KEY, nome TEXT NOT NULL, qtd INTEGER DEFAULT 0);"
        "INSERT INTO itens (nome, qtd) VALUES ('a', 1), ('b', 2)"));
  }
  std::unique_ptr<DesignerModel> open(std::optional<std::string> table) {
    auto m = std::make_unique<DesignerModel>(*conn_, std::move(table));
    // Connected before the wait, so events sent while the load finishes are kept too. The handler
    // captures the fixture, which outlives the models held by the test bodies.
    QObject::connect(m.get(), &DesignerModel::view_event,
                     [this](const ViewEvent& e) { events_.push_back(e); });
    wait(*m);
    EXPECT_FALSE(m->state().loading);
    return m;
  }
  // The spy sees only signals emitted after it is built, so call this right after starting a job
  // and before the event loop runs again.
  static void wait(DesignerModel& m) {
    QSignalSpy done(&m, &DesignerModel::job_finished);
    ASSERT_TRUE(done.wait(20000));
  }
  // A failed read is reported and gives an empty list, so the caller's comparison fails instead of
  // dereferencing an error.
  std::vector<std::string> column_names(const std::string& table) const {
    auto t = db::load_table_structure(*conn_, {{}, table});
    EXPECT_TRUE(t) << (t ? "" : t.error());
    std::vector<std::string> out;
    if (t)
      for (const db::ColumnInfo& c : t->columns) out.push_back(c.name.str());
    return out;
  }
  // Searches from the newest event back. The pointer leads into events_, so use it before another
  // event arrives or the list is cleared.
  template <typename T>
  const T* last_event() const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
      if (const T* e = std::get_if<T>(&*it)) return e;
    return nullptr;
  }
  // Looks a row up by its current draft name, and gives nullopt when no row has it.
  std::optional<std::uint64_t> row_id(const DesignerModel& m, std::string_view name) const {
    for (const ColumnDraft& r : m.state().rows)
      if (r.name == name) return r.id;
    return std::nullopt;
  }

  std::optional<db::Connection> conn_;
  std::vector<ViewEvent> events_;
};

TEST_F(DesignerModelSqlite, EditedColumnsArePlannedAppliedAndReadBack) {
  struct Case {
    const char* what;
    std::function<void(DesignerModel&)> edit;
    bool asks_first;  // drops a column with its data
    std::vector<std::string> columns;
  };
  // The cases build on each other in one file: nome becomes titulo, then obs is added, then qtd is
  // dropped. Each column list therefore assumes the earlier cases have run, and the order must
  // stay.
  const Case cases[] = {
      {"rename",
       [&](DesignerModel& m) {
         m.edit_column(*row_id(m, "nome"), [](ColumnDraft& d) { d.name = "titulo"; });
       },
       false,
       {"id", "titulo", "qtd"}},
      {"add",
       [&](DesignerModel& m) {
         // The new row starts without the name the case needs, so its id is used to fill that in.
         const std::uint64_t id = m.add_column();
         m.edit_column(id, [](ColumnDraft& d) { d.name = "obs"; });
       },
       false,
       {"id", "titulo", "qtd", "obs"}},
      {"remove",
       [&](DesignerModel& m) { m.remove_column(*row_id(m, "qtd")); },
       true,
       {"id", "titulo", "obs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = open("itens");
    ASSERT_TRUE(m->state().existing_table);
    EXPECT_FALSE(designer_is_dirty(m->state()));
    QSignalSpy changed(m.get(), &DesignerModel::changed);
    c.edit(*m);
    // A lower bound, because the add case makes two calls on the model.
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(designer_is_dirty(m->state()));
    const DesignerPlan plan = m->plan();
    ASSERT_FALSE(designer_plan_error(plan));
    EXPECT_FALSE(designer_plan_changes_nothing(plan));
    EXPECT_TRUE(designer_can_save(m->state(), plan));

    m->save_action();
    if (c.asks_first) {
      // Dropping a column stops at the question; the save starts only with confirm_removal.
      ASSERT_TRUE(m->state().pending_confirmation);
      EXPECT_FALSE(m->state().saving);
      m->confirm_removal();
    }
    // The flag is set before the call returns, while the job's end is seen only once wait runs the
    // event loop.
    EXPECT_TRUE(m->state().saving);
    wait(*m);
    ASSERT_FALSE(m->state().message) << *m->state().message;
    const auto* saved = last_event<view_event::StructureSaved>();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->table, "itens");
    EXPECT_EQ(column_names("itens"), c.columns);

    // A second model loads the table afresh, which shows that the form, and not just the database,
    // reflects the save.
    auto again = open("itens");
    std::vector<std::string> drafted;
    for (const ColumnDraft& r : again->state().rows) drafted.push_back(r.name);
    EXPECT_EQ(drafted, c.columns);
    // Without this, the next case could find this round's StructureSaved and pass on it.
    events_.clear();
  }
  auto rows = db::run_script(*conn_, "SELECT count(*) FROM itens", 0, 1);
  ASSERT_TRUE(rows) << rows.error();
  // Both rows inserted in SetUp must survive the rename, the addition and the drop.
  EXPECT_EQ(std::get<std::int64_t>(rows->rows[0][0].v), 2);
}

TEST_F(DesignerModelSqlite, RefusedAndEmptySavesRunNothing) {
  auto m = open("itens");
  // No wait follows, because an unchanged form starts no job and answers with a toast at once.
  m->save_action();
  const auto* toast = last_event<view_event::Toast>();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->text, "Nenhuma alteração para salvar");
  EXPECT_FALSE(m->state().saving);

  m->remove_column(*row_id(*m, "qtd"));
  m->save_structure();
  ASSERT_TRUE(m->state().pending_confirmation);
  // Declining clears the question without starting a save.
  m->cancel_removal();
  EXPECT_FALSE(m->state().pending_confirmation);
  EXPECT_FALSE(m->state().saving);

  m->set_table_name("");
  ASSERT_TRUE(designer_plan_error(m->plan()));
  m->save_structure();
  // The refused save leaves the plan's own error text in the message.
  EXPECT_EQ(m->state().message, designer_plan_error(m->plan()));
  EXPECT_FALSE(m->state().saving);
  // Read from the database: qtd is still there although its row was removed from the form.
  EXPECT_EQ(column_names("itens"), (std::vector<std::string>{"id", "nome", "qtd"}));
}

TEST_F(DesignerModelSqlite, NewTableIsCreatedAndOpensAsExisting) {
  auto m = open(std::nullopt);
  EXPECT_FALSE(m->state().existing_table);
  m->set_table_name("novos");
  // The option is passed as a pointer to a state member, and the call flips its value.
  m->toggle_option(&DesignerState::strict);
  EXPECT_TRUE(m->state().strict);
  // A new table starts with its key and one unnamed row.
  ASSERT_EQ(m->state().rows.size(), 2u);
  m->edit_column(m->state().rows[1].id, [](ColumnDraft& d) { d.name = "descricao"; });
  // A new table drops no columns, so the save goes ahead without a question.
  m->save_action();
  wait(*m);
  ASSERT_FALSE(m->state().message) << *m->state().message;
  const auto* saved = last_event<view_event::StructureSaved>();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->table, "novos");
  // No old name is reported, since the table did not exist before this save.
  EXPECT_FALSE(saved->old_name);

  auto again = open("novos");
  ASSERT_TRUE(again->state().existing_table);
  const db::TableDesign design = collect_designer_definition(again->state());
  EXPECT_EQ(design.name, "novos");
  ASSERT_FALSE(design.columns.empty());
  EXPECT_EQ(design.columns.back().name, "descricao");
}

}  // namespace
}  // namespace tavoln::ui
