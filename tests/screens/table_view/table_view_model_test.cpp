// The table tab's data engine on real SQLite files and the PostgreSQL server: opening with the
// count, paging deep tables by keyset and views by OFFSET, stale results dropped, the filter and
// reload guards, applying and discarding edits, and the reload after a save.
#include "screens/table_view/table_view_model.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include "components/data_grid/copy_formats.h"
#include "components/data_grid/grid_edit.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "platform/background.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// One table tab without its widgets: the grid, the model that fills it and the toasts the model
// raises. The grid is declared before the model built on it, so the model is destroyed first. The
// slot captures this, so a Harness has to stay where it was built.
struct Harness {
  DataGridModel grid;
  std::unique_ptr<TableViewModel> model;
  std::vector<view_event::Toast> toasts;
  int applied_pages = 0;

  Harness(db::Connection c, db::QualifiedName table, bool is_view = false,
          std::vector<std::string> hidden = {}) {
    model = std::make_unique<TableViewModel>(std::move(c), std::move(table), is_view, grid,
                                             std::move(hidden));
    // A fixed page of 500 rows makes the loaded counts predictable: a table of 1234 rows opens
    // with 500, and one of 700 needs a second page of 200.
    model->set_page_rows_source([] { return std::uint64_t{500}; });
    // Keeps the toasts and lets the other view events pass; a test that needs those connects its
    // own slot beside this one.
    QObject::connect(model.get(), &TableViewModel::view_event, [this](const ViewEvent& e) {
      if (const auto* t = std::get_if<view_event::Toast>(&e)) toasts.push_back(*t);
    });
  }
  // Until nothing is in flight: no page, further page, apply, and the count is in.
  bool settle() {
    // qWaitFor runs the event loop, without which results queued for this thread would not be
    // delivered. It returns false after 60 seconds, so callers assert on it.
    return QTest::qWaitFor(
        [&] {
          // An error stands in for the count: after a failed read the count may not come, and the
          // wait would otherwise run to its limit.
          return !model->loading() && !model->loading_more() && !model->saving() &&
                 (model->row_count().has_value() || model->error().has_value());
        },
        60000);
  }
  // Reads the loaded rows in grid order. The column must hold integers: std::get throws on a NULL
  // or a text cell.
  std::vector<std::int64_t> ids(std::size_t column = 0) const {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < grid.loaded_row_count(); ++i)
      out.push_back(std::get<std::int64_t>(grid.loaded_cell(i, column)->v));
    return out;
  }
  // Each pass waits for its page before asking for the next, because a request made while one is
  // running is ignored. A failed ASSERT leaves only this function, not the test that called it;
  // the caller's own comparison of the rows then fails.
  void load_all() {
    while (grid.more_rows()) {
      model->load_more();
      ASSERT_TRUE(settle());
      ASSERT_FALSE(model->error()) << *model->error();
    }
  }
};

// Every thread of the shared pool taken by a job that waits until this goes away, as slow
// short work would take them: a job spawned there meanwhile cannot start.
class SharedPoolHeld {
 public:
  // Starts as many jobs as the pool has threads, so that none is left over. One job fewer would
  // leave a thread on which the work under test could still run.
  SharedPoolHeld() {
    for (int i = 0; i < QThreadPool::globalInstance()->maxThreadCount(); ++i) {
      platform::spawn_background([this] {
        std::unique_lock lock(mutex_);
        // The predicate covers wakeups without cause and a job that gets its thread only after the
        // release: it finds released_ set and returns without sleeping.
        released_cv_.wait(lock, [this] { return released_; });
      });
    }
  }
  // The waiting jobs hold a pointer to this object, so a copy would have a mutex and a flag that
  // no job looks at.
  SharedPoolHeld(const SharedPoolHeld&) = delete;
  SharedPoolHeld& operator=(const SharedPoolHeld&) = delete;
  // The flag is set under the mutex, so a job cannot test it, miss the change and then sleep
  // through the notification. The final wait keeps the mutex and the condition variable alive
  // until the jobs have let go of them.
  ~SharedPoolHeld() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
    platform::wait_for_background();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

// Gives each test its own SQLite file and an open session on it. The models get a copy of conn_,
// so the test's own SQL and the model's reads go through the same connection, while run_elsewhere
// opens another.
class TableViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name goes into the directory name, so two tests of this fixture never work on the
    // same file.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path_ = test::fresh_temp_dir("table-view-" + name) / "t.db";
    // This is the one call that passes true as the second argument, since the file does not exist
    // yet. The third is true only where a test wants a read-only session.
    auto c = db::open_sqlite_file(path_, true, false);
    ASSERT_TRUE(c) << c.error();
    conn_ = db::Connection{std::move(*c)};
  }
  void run(const std::string& sql) { ASSERT_TRUE(db::execute_script(conn_, sql)) << sql; }
  // A second session on the file: "outside the program".
  void run_elsewhere(const std::string& sql) {
    // The model is told nothing of what this session does; it can find out only when it next reads
    // or writes the table.
    auto other = db::open_sqlite_file(path_, false, false);
    ASSERT_TRUE(other);
    ASSERT_TRUE(db::execute_script(db::Connection{std::move(*other)}, sql)) << sql;
  }
  // Makes rows (1, 'v1') to (n, 'vn'), so a row's index in an unsorted, unfiltered grid is its id
  // minus 1. An n below 1 still inserts row 1, because the first term of the recursive query has
  // no condition. The table name goes in unquoted.
  void fill(const std::string& table, int n) {
    run("CREATE TABLE " + table +
        " (id INTEGER PRIMARY KEY, v TEXT);"
        "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
        std::to_string(n) + ") INSERT INTO " + table + " SELECT i, 'v' || i FROM s");
  }
  std::filesystem::path path_;
  db::Connection conn_;
};

TEST_F(TableViewModelTest, OpensWithPageCountAndEditableGrid) {
  fill("t", 1234);
  Harness h(conn_, {"", "t"});
  h.model->load_page(h.model->page_rows(), false);
  // No event has been processed since the call, so no result can have arrived: the flag must be
  // set by load_page itself.
  EXPECT_TRUE(h.model->loading());
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.grid.loaded_row_count(), 500u);
  EXPECT_EQ(h.model->row_keys().size(), 500u);
  EXPECT_TRUE(h.grid.more_rows());
  // The count covers the whole table, not the loaded page, so it reads 1234 while the grid holds
  // 500 rows.
  EXPECT_EQ(*h.model->row_count(), 1234u);
  EXPECT_EQ(h.model->status_text(), "500 de 1.234 linhas");
  EXPECT_TRUE(h.model->editable());
  EXPECT_TRUE(h.model->rows_have_identity());
  ASSERT_EQ(h.grid.settings().column_meta.size(), 2u);
  // An INTEGER PRIMARY KEY is an alias of SQLite's row id and gets a value when the insert leaves
  // it out, hence "auto". The plain column v would become NULL.
  EXPECT_EQ(h.grid.settings().column_meta[0].placeholder.view(), "auto");
  EXPECT_EQ(h.grid.settings().column_meta[1].placeholder.view(), "NULL");
  EXPECT_EQ(h.grid.settings().empty_text.view(), "Tabela vazia");
  EXPECT_EQ(h.model->filter_columns(),
            (std::vector<db::FilterColumn>{{"id", db::ValueAffinity::Integer},
                                           {"v", db::ValueAffinity::Text}}));
}

// Pages and counts may take minutes on a big table: they never wait for the shared pool.
TEST_F(TableViewModelTest, PagesAndCountAreReadWhileTheSharedPoolIsHeld) {
  fill("t", 700);
  const SharedPoolHeld held;
  // Declared after held, so the model is destroyed while the pool is still blocked. If a page or
  // the count were queued on that pool, settle would run out its 60 seconds and return false.
  Harness h(conn_, {"", "t"});
  h.model->load_page(h.model->page_rows(), false);
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.grid.loaded_row_count(), 500u);
  EXPECT_EQ(*h.model->row_count(), 700u);
  h.model->load_more();
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.grid.loaded_row_count(), 700u);
  EXPECT_FALSE(h.grid.more_rows());
}

TEST_F(TableViewModelTest, PagesDeepTableByKeysetAndViewByOffset) {
  fill("t", 25000);
  // The view holds the even ids, 12500 rows, which is exactly 25 pages of 500: its end falls on a
  // page border.
  run("CREATE VIEW vw AS SELECT id, v FROM t WHERE id % 2 = 0");
  std::vector<std::int64_t> expected(25000);
  for (int i = 0; i < 25000; ++i) expected[static_cast<std::size_t>(i)] = i + 1;

  Harness table(conn_, {"", "t"});
  table.model->load_page(table.model->page_rows(), false);
  ASSERT_TRUE(table.settle());
  EXPECT_TRUE(table.model->next_page_cursor().has_value());  // keyset
  table.load_all();
  // Comparing the whole sequence rather than its length catches a row skipped at one page border
  // even if another is read twice elsewhere.
  EXPECT_EQ(table.ids(), expected);
  EXPECT_EQ(table.model->row_keys().size(), 25000u);
  EXPECT_EQ(table.model->status_text(), "25.000 de 25.000 linhas");

  Harness view(conn_, {"", "vw"}, true);
  view.model->load_page(view.model->page_rows(), false);
  ASSERT_TRUE(view.settle());
  EXPECT_FALSE(view.model->next_page_cursor().has_value());  // no key: OFFSET
  EXPECT_FALSE(view.model->editable());
  view.load_all();
  std::vector<std::int64_t> even;
  for (std::int64_t i = 2; i <= 25000; i += 2) even.push_back(i);
  EXPECT_EQ(view.ids(), even);
}

TEST_F(TableViewModelTest, OnlyTheNewestRequestIsApplied) {
  fill("t", 300);
  Harness h(conn_, {"", "t"});
  QObject::connect(h.model.get(), &TableViewModel::changed, [&] {
    if (!h.model->loading()) ++h.applied_pages;
  });
  // The two filters follow each other without the event loop running in between, so the second
  // request exists before any result of the first can be delivered.
  h.model->apply_where("id <= 10");
  h.model->apply_where("id > 290");
  EXPECT_EQ(h.model->request_generation(), 2u);
  ASSERT_TRUE(h.settle());
  TAVOLN_WAIT_UNTIL_MS(h.grid.loaded_row_count() == 10, 60000);
  // Both filters match ten rows, ids 1 to 10 and 291 to 300, so the number of rows does not tell
  // them apart. Only the first id shows which result was kept.
  EXPECT_EQ(h.ids().front(), 291);
  EXPECT_EQ(*h.model->row_count(), 10u);
  // A further page asked for before a reload is dropped when it arrives.
  h.model->apply_where(std::nullopt);
  ASSERT_TRUE(h.settle());
  h.model->load_more();  // its rows must not join: the reload below starts a new generation
  h.model->refresh();
  ASSERT_TRUE(h.settle());
  // Every job has ended and every result has been handed over.
  platform::wait_for_background();
  // The jobs' results are queued for this thread, so waiting for the jobs is not enough: the queue
  // has to run before a late page could show up in the grid.
  QCoreApplication::processEvents();
  EXPECT_EQ(h.grid.loaded_row_count(), 300u);
  // Keys and rows are parallel lists. A stale page joined to only one of them would leave edits
  // addressing the wrong row.
  EXPECT_EQ(h.model->row_keys().size(), h.grid.loaded_row_count());
  EXPECT_EQ(h.grid.settings().empty_text.view(), "Tabela vazia");
}

TEST_F(TableViewModelTest, LoadMoreWhileLoadingStartsNothingAndSmallPagesAreRaised) {
  fill("t", 120);
  Harness h(conn_, {"", "t"});
  h.model->set_page_rows_source([] { return std::uint64_t{10}; });
  // The source asks for 10 rows and the model raises that to its minimum of 50.
  EXPECT_EQ(h.model->page_rows(), 50u);
  h.model->load_page(h.model->page_rows(), false);
  h.model->handle_grid_event(LoadMore{});
  EXPECT_FALSE(h.model->loading_more());
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.grid.loaded_row_count(), 50u);
  h.model->handle_grid_event(LoadMore{});
  EXPECT_TRUE(h.model->loading_more());
  h.model->handle_grid_event(LoadMore{});  // a second one while the first runs: ignored
  ASSERT_TRUE(h.settle());
  platform::wait_for_background();
  QCoreApplication::processEvents();
  // The first page and one further page give 50 + 50 = 100 of the 120 rows. Had either ignored
  // request run as well, the remaining 20 would be here too.
  EXPECT_EQ(h.grid.loaded_row_count(), 100u);
  EXPECT_EQ(h.ids().back(), 100);
}

TEST_F(TableViewModelTest, FilterMatchingNothingAndFailingFilter) {
  fill("t", 5);
  Harness h(conn_, {"", "t"});
  // The filter ends in a SQL line comment. Whatever the model writes after it has to start on a
  // new line, or the comment would swallow it.
  h.model->apply_where("id > 100 -- nada");
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.grid.loaded_row_count(), 0u);
  EXPECT_EQ(h.grid.settings().empty_text.view(), "Nenhuma linha corresponde ao filtro");
  EXPECT_EQ(*h.model->row_count(), 0u);
  h.model->apply_where("id > 1 OR id < 0");
  ASSERT_TRUE(h.settle());
  // Ids 2 to 5 match. These four rows are what the failing filter below must leave in place.
  EXPECT_EQ(h.grid.loaded_row_count(), 4u);
  h.model->apply_where("no_such_column = 1");
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(h.model->error().has_value());
  EXPECT_EQ(h.grid.loaded_row_count(), 4u);  // the rows already shown stay
  // ... and so does the filter they were read with, which the tab keeps as applied.
  EXPECT_EQ(h.model->applied_where(), "id > 1 OR id < 0");
  EXPECT_TRUE(h.model->filter_refused());
}

TEST_F(TableViewModelTest, PendingEditsBlockReloadAndFilter) {
  fill("t", 3);
  Harness h(conn_, {"", "t"});
  h.model->load_page(h.model->page_rows(), false);
  ASSERT_TRUE(h.settle());
  h.grid.set_pending_edit(RowRef::loaded(0), 1, CellValue::text("novo"));
  // Each request for a first page raises the generation. Finding it unchanged below shows that the
  // refused calls started no read at all, rather than reading and dropping the result.
  const auto generation = h.model->request_generation();
  h.model->refresh();
  h.model->apply_where("id = 1");
  h.model->apply_filter("id", db::FilterOp::Equals, CellValue::integer(1));
  ASSERT_EQ(h.toasts.size(), 3u);
  EXPECT_EQ(h.toasts[0].text, "Aplique ou descarte as alterações antes de recarregar");
  EXPECT_EQ(h.toasts[1].text, "Aplique ou descarte as alterações antes de filtrar");
  EXPECT_EQ(h.toasts[2].text, "Aplique ou descarte as alterações antes de filtrar");
  EXPECT_EQ(h.toasts[0].kind, ToastKind::Error);
  EXPECT_EQ(h.model->request_generation(), generation);
  EXPECT_EQ(h.grid.edits().size(), 1u);
  EXPECT_FALSE(h.model->applied_where());
  EXPECT_TRUE(h.model->discard_action());
  EXPECT_EQ(h.toasts.back().text, "Alterações descartadas");
  EXPECT_TRUE(h.grid.edits().empty());
  EXPECT_FALSE(h.model->discard_action());  // nothing pending: Esc goes on
}

TEST_F(TableViewModelTest, FailedApplyKeepsEditsAndSavesNothing) {
  fill("t", 3);
  Harness h(conn_, {"", "t"});
  h.model->load_page(h.model->page_rows(), false);
  ASSERT_TRUE(h.settle());
  h.grid.set_pending_edit(RowRef::loaded(0), 1, CellValue::text("A"));
  h.grid.set_pending_edit(RowRef::loaded(1), 1, CellValue::text("B"));
  // Takes away the row of the second edit only. The first edit would still find its row, which is
  // what makes the check for a partial save meaningful.
  run_elsewhere("DELETE FROM t WHERE id = 2");
  h.model->save_changes();
  EXPECT_TRUE(h.model->saving());
  h.model->save_changes();  // a second apply while one runs is ignored
  TAVOLN_WAIT_UNTIL_MS(!h.model->saving(), 60000);
  ASSERT_EQ(h.toasts.size(), 1u);
  const std::string message =
      "Atualização 2: a linha não foi encontrada (talvez tenha sido alterada fora do Tavoln). "
      "Recarregue a tabela.";
  // The toast puts "Nada foi gravado" before the message, while error() holds the message alone.
  // The updates are numbered from 1, so the edit of the second row is "Atualização 2".
  EXPECT_EQ(h.toasts[0].text, "Nada foi gravado: " + message);
  EXPECT_EQ(h.toasts[0].kind, ToastKind::Error);
  EXPECT_EQ(h.model->error(), message);
  EXPECT_EQ(h.grid.edits().size(), 2u);
  // Read from the table and not from the grid, where the edit is still pending. Finding 'v1' shows
  // that the first update was not kept when the second one failed.
  auto rows = db::run_script(conn_, "SELECT v FROM t WHERE id = 1", 0, 1);
  EXPECT_EQ(rows->rows[0][0], CellValue::text("v1"));
}

TEST_F(TableViewModelTest, AppliedChangesReloadWithTheNewColumnsAfterAnAlter) {
  fill("t", 3);
  Harness h(conn_, {"", "t"});
  h.model->load_page(h.model->page_rows(), false);
  ASSERT_TRUE(h.settle());
  h.grid.set_pending_edit(RowRef::loaded(0), 1, CellValue::text("A"));
  // Row index 2 is id 3. With the edit of id 1 and the new row 10 this makes one update, one
  // delete and one insert, the three changes the toast counts.
  h.grid.set_row_deleted(2, true);
  h.grid.add_new_row({CellValue::integer(10), CellValue::text("novo")});
  // The page was read with two columns, and the reload after the save brings three. The default
  // fills the rows that already exist, so row 1 shows 'x' in the new column.
  run_elsewhere("ALTER TABLE t ADD COLUMN extra TEXT DEFAULT 'x'");
  h.model->save_changes();
  ASSERT_TRUE(h.settle());
  ASSERT_EQ(h.toasts.size(), 1u) << h.toasts.back().text;
  EXPECT_EQ(h.toasts[0].text, "3 alterações gravadas");
  EXPECT_EQ(h.toasts[0].kind, ToastKind::Success);
  ASSERT_EQ(h.grid.columns().size(), 3u);  // rebuilt, not rows wider than their columns
  EXPECT_EQ(h.ids(), (std::vector<std::int64_t>{1, 2, 10}));
  EXPECT_EQ(*h.grid.loaded_cell(0, 1), CellValue::text("A"));
  EXPECT_EQ(*h.grid.loaded_cell(0, 2), CellValue::text("x"));
  EXPECT_TRUE(h.grid.edits().empty());
  EXPECT_TRUE(h.grid.new_rows().empty());

  // A second save goes through the keys and columns the reload has just rebuilt, and a single
  // change also takes the singular wording.
  h.grid.set_pending_edit(RowRef::loaded(1), 1, CellValue::text("B"));
  h.model->save_changes();
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.toasts.back().text, "1 alteração gravada");
}

TEST_F(TableViewModelTest, HiddenColumnsSortAndSavedState) {
  fill("t", 5);
  // The hidden list names v and a column the table does not have; the unknown name must not
  // disturb the load or the SELECT.
  Harness h(conn_, {"", "t"}, false, {"v", "gone"});
  TableViewState saved;
  // The filter is saved in two forms: the SQL the rows are read with, and the rows of the filter
  // bar it was built from. Both have to come back for the tab to look as it did.
  saved.applied_filter = "id >= 2";
  saved.sort.emplace("id", SortDir::Desc);
  saved.filter.rows.push_back(FilterRow{"id", db::FilterOp::GreaterOrEqual, "2"});
  saved.filter.applied = "id >= 2";
  std::optional<FilterSnapshot> restored;
  // Connected before restore_state, so the signal is caught even if it is emitted during that
  // call.
  QObject::connect(h.model.get(), &TableViewModel::filter_restored,
                   [&](const FilterSnapshot& f) { restored = f; });
  h.model->restore_state(saved);
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->rows.size(), 1u);
  EXPECT_EQ(h.ids(), (std::vector<std::int64_t>{5, 4, 3, 2}));
  ASSERT_TRUE(h.grid.sort());
  EXPECT_EQ(h.grid.sort()->direction, SortDirection::Descending);
  // A hidden column keeps its place in the grid, so column indexes do not shift; only the SELECT
  // below leaves it out.
  EXPECT_TRUE(h.grid.columns()[1].hidden);
  EXPECT_TRUE(h.model->has_filter_or_hidden_columns());
  EXPECT_EQ(h.model->select_sql(),
            "SELECT \"id\"\nFROM \"t\"\nWHERE id >= 2\nORDER BY \"id\" DESC");
  EXPECT_EQ(h.model->state(*restored), saved);

  // A request without a direction clears the sort. The rows return to key order, and id 1 stays
  // out because the filter is still applied.
  h.model->handle_grid_event(SortRequested{0, std::nullopt});
  ASSERT_TRUE(h.settle());
  EXPECT_FALSE(h.model->sort());
  EXPECT_FALSE(h.grid.sort());
  EXPECT_EQ(h.ids(), (std::vector<std::int64_t>{2, 3, 4, 5}));
}

// The table lost the column the tab sorts, filters or hides by (the designer renamed it): the
// reload and the restored tab read the rows without it and forget it, so the saved state is
// good again, instead of failing on it at every reload.
TEST_F(TableViewModelTest, ASortFilterOrHiddenColumnThatIsGoneIsDropped) {
  struct Case {
    const char* what;
    std::vector<std::string> hidden;
    std::function<void(Harness&)> before;  // on the table as it was; none: a restored tab
  };
  TableViewState saved;
  saved.sort.emplace("v", SortDir::Desc);
  // By default SQLite takes a double-quoted name that matches no column as a string. After the
  // rename this filter would compare 'v' with 'v2' and match nothing, without an error, so the
  // checks below ask for all five rows and not only for success.
  saved.applied_filter = "\"v\" = 'v2'";
  saved.filter.rows.push_back(FilterRow{"v", db::FilterOp::Equals, "v2"});
  saved.filter.applied = saved.applied_filter;
  const Case cases[] = {
      {"sorted",
       {},
       [](Harness& h) {
         h.model->handle_grid_event(SortRequested{1, SortDirection::Descending});
       }},
      {"filtered",
       {},
       [](Harness& h) { h.model->apply_filter("v", db::FilterOp::Equals, CellValue::text("v2")); }},
      {"hidden", {"v"}, [](Harness&) {}},
      {"restored", {"v"}, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a table of its own, t0 to t3, because the rename would otherwise carry over
    // into the next case.
    const std::string table = "t" + std::to_string(n++);
    fill(table, 5);
    Harness h(conn_, {"", table}, false, c.hidden);
    std::optional<FilterSnapshot> restored;
    QObject::connect(h.model.get(), &TableViewModel::filter_restored,
                     [&](const FilterSnapshot& f) { restored = f; });
    // An empty function is not the same as none: the "hidden" case still loads the table before
    // the rename and refreshes after it, while "restored" first meets the table when v is already
    // gone.
    if (c.before) {
      h.model->load_page(h.model->page_rows(), false);
      ASSERT_TRUE(h.settle());
      c.before(h);
      ASSERT_TRUE(h.settle());
      ASSERT_FALSE(h.model->error());
    }
    run_elsewhere("ALTER TABLE " + table + " RENAME COLUMN v TO w");
    if (c.before) h.model->refresh();
    else h.model->restore_state(saved);
    ASSERT_TRUE(h.settle());
    EXPECT_FALSE(h.model->error()) << *h.model->error();
    EXPECT_EQ(h.ids(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(*h.model->row_count(), 5u);
    EXPECT_FALSE(h.model->sort());
    EXPECT_FALSE(h.grid.sort());
    EXPECT_FALSE(h.model->applied_where());
    EXPECT_TRUE(h.model->hidden_columns().empty());
    // The filter bar's rows are passed in by the caller, so the snapshot last sent by
    // filter_restored is used, or an empty one if none came.
    const TableViewState now = h.model->state(restored.value_or(FilterSnapshot{}));
    EXPECT_FALSE(now.sort);
    EXPECT_FALSE(now.applied_filter);
    // These are the two cases whose filter came from rows of the bar or from a saved state. The
    // bar has to be told to empty itself, or it would go on showing a filter that no longer
    // applies.
    if (c.before == nullptr || std::string(c.what) == "filtered") {
      ASSERT_TRUE(restored);
      EXPECT_TRUE(restored->rows.empty());
    }
    // Reading again finds nothing left to drop.
    h.model->refresh();
    ASSERT_TRUE(h.settle());
    EXPECT_FALSE(h.model->error());
    EXPECT_EQ(h.grid.loaded_row_count(), 5u);
  }
}

// The grid learns which columns refuse NULL, so it does not offer to set one there.
TEST_F(TableViewModelTest, NotNullColumnsAreToldToTheGrid) {
  run("CREATE TABLE n (id INTEGER PRIMARY KEY, a TEXT NOT NULL, b TEXT);"
      "INSERT INTO n VALUES (1, 'x', NULL)");
  Harness h(conn_, {"", "n"});
  h.model->load_page(h.model->page_rows(), false);
  ASSERT_TRUE(h.settle());
  const auto& meta = h.grid.settings().column_meta;
  ASSERT_EQ(meta.size(), 3u);
  EXPECT_FALSE(meta[2].not_null);
  EXPECT_TRUE(meta[1].not_null);
}

TEST_F(TableViewModelTest, GeneratedColumnsAreNotOfferedForEditing) {
  // One generated column of each kind, VIRTUAL and STORED. SQLite refuses an UPDATE of either.
  run("CREATE TABLE g (id INTEGER PRIMARY KEY, a INT, b INT GENERATED ALWAYS AS (a * 2) VIRTUAL,"
      " c INT AS (a + 1) STORED);"
      "INSERT INTO g (id, a) VALUES (1, 5)");
  Harness h(conn_, {"", "g"});
  h.model->load_page(h.model->page_rows(), false);
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(h.model->editable());
  const auto& meta = h.grid.settings().column_meta;
  // Generated columns are still shown, so there are four entries; they differ from a only in not
  // being editable.
  ASSERT_EQ(meta.size(), 4u);
  EXPECT_TRUE(meta[1].editable);
  EXPECT_FALSE(meta[2].editable);
  EXPECT_FALSE(meta[3].editable);
}

TEST_F(TableViewModelTest, ReadOnlyConnectionsGridIsNotEditable) {
  fill("t", 3);
  auto ro = db::open_sqlite_file(path_, false, true);
  ASSERT_TRUE(ro) << ro.error();
  Harness h(db::Connection{std::move(*ro)}, {"", "t"});
  h.model->load_page(h.model->page_rows(), false);
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.grid.loaded_row_count(), 3u);
  EXPECT_TRUE(h.model->read_only());
  EXPECT_FALSE(h.model->editable());
  // The grid has its own flag beside the model's, and both must say no.
  EXPECT_FALSE(h.grid.settings().editable);
}

TEST_F(TableViewModelTest, SavingReloadsEveryLoadedPage) {
  fill("t", 1300);
  Harness h(conn_, {"", "t"});
  h.model->load_page(h.model->page_rows(), false);
  ASSERT_TRUE(h.settle());
  h.model->load_more();
  ASSERT_TRUE(h.settle());
  ASSERT_EQ(h.grid.loaded_row_count(), 1000u);
  // Row 900 lies on the second page. A reload of only the first 500 rows would lose both the row
  // and the user's place in the table.
  h.grid.set_pending_edit(RowRef::loaded(900), 1, CellValue::text("novo"));
  h.model->save_changes();
  ASSERT_TRUE(h.settle());
  ASSERT_EQ(h.toasts.size(), 1u);
  EXPECT_EQ(h.toasts[0].text, "1 alteração gravada");
  ASSERT_EQ(h.grid.loaded_row_count(), 1000u);
  EXPECT_EQ(*h.grid.loaded_cell(900, 1), CellValue::text("novo"));
  EXPECT_TRUE(h.grid.more_rows());
}

TEST_F(TableViewModelTest, ForeignKeyWithoutTargetColumnOpensByKeyOrRowIdName) {
  // p has a primary key to fall back on. q has none, and its own column called rowid hides the row
  // id under that name, so the lookup must use _rowid_, which still reaches it.
  run("CREATE TABLE p (code TEXT PRIMARY KEY); CREATE TABLE q (rowid TEXT, x TEXT)");
  // No table t exists in this test and no page is loaded; opening a foreign key depends only on
  // the table it names.
  Harness h(conn_, {"", "t"});
  std::vector<view_event::OpenReferenced> opened;
  QObject::connect(h.model.get(), &TableViewModel::view_event, [&](const ViewEvent& e) {
    if (const auto* o = std::get_if<view_event::OpenReferenced>(&e)) opened.push_back(*o);
  });
  h.model->handle_grid_event(OpenForeignKey{"p", std::nullopt, CellValue::text("A")});
  h.model->handle_grid_event(OpenForeignKey{"q", std::nullopt, CellValue::integer(3)});
  h.model->handle_grid_event(OpenForeignKey{"nada", std::nullopt, CellValue::integer(3)});
  TAVOLN_WAIT_UNTIL_MS(opened.size() == 2 && !h.toasts.empty(), 60000);
  // The lookups run side by side and may finish in either order.
  std::map<std::string, std::string> column_by_table;
  for (const auto& o : opened) column_by_table[o.table] = o.column;
  EXPECT_EQ(column_by_table, (std::map<std::string, std::string>{{"p", "code"}, {"q", "_rowid_"}}));
  EXPECT_TRUE(h.toasts[0].text.starts_with("Não foi possível abrir nada: ")) << h.toasts[0].text;
}

// The content is read again from the table: sizes in B, KB and MB; a NULL cell and a row
// that is gone write nothing.
TEST_F(TableViewModelTest, CellSavedToFileIsReadAgainByItsRow) {
  run("CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB);"
      "INSERT INTO t VALUES (1, zeroblob(1023)), (2, zeroblob(1536)), (3, zeroblob(1048576)),"
      "(4, NULL), (5, x'01')");
  Harness h(conn_, {"", "t"});
  h.model->load_page(h.model->page_rows(), false);
  ASSERT_TRUE(h.settle());
  // Deleted after the page was loaded, so the grid still has the row at index 4 while the table
  // does not.
  run("DELETE FROM t WHERE id = 5");
  const auto dir = path_.parent_path();
  // Units step at 1024: 1023 stays in bytes, 1536 / 1024 gives 1.5 KB and 1048576 is 1024 * 1024,
  // so 1.0 MB. The first member is the row's index in the grid, not its id.
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {0, "(1023 B)"},
      {1, "(1.5 KB)"},
      {2, "(1.0 MB)"},
      {3, "Não foi possível salvar: A célula está vazia (NULL)"},
      {4, "Não foi possível salvar: A linha não existe mais (recarregue a tabela)"},
  };
  for (const auto& [row, text] : cases) {
    const auto file = dir / fmt::format("cell-{}.bin", row);
    // Cleared before each save, so the wait below ends on this save's toast and not on the one
    // before.
    h.toasts.clear();
    h.model->save_cell_to_file(file, "shown", row, "b");
    TAVOLN_WAIT_UNTIL_MS(!h.toasts.empty(), 60000);
    if (row < 3) {
      EXPECT_EQ(h.toasts[0].text, "Salvo em shown " + text);
      EXPECT_EQ(h.toasts[0].kind, ToastKind::Success);
      EXPECT_EQ(std::filesystem::file_size(file),
                std::vector<std::uintmax_t>({1023, 1536, 1048576})[row]);
    } else {
      EXPECT_EQ(h.toasts[0].text, text);
      EXPECT_EQ(h.toasts[0].kind, ToastKind::Error);
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
  // Only a loaded row is asked about; a handle past the rows is ignored.
  std::vector<std::pair<std::string, std::size_t>> asked;
  QObject::connect(
      h.model.get(), &TableViewModel::save_cell_requested,
      [&](const std::string& column, std::size_t row) { asked.emplace_back(column, row); });
  h.model->handle_grid_event(SaveCellRequested{"b", 2});
  // The grid holds rows 0 to 4, so 5 is the first index past the end.
  h.model->handle_grid_event(SaveCellRequested{"b", 5});
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::size_t>>{{"b", 2}}));
}

// A text too long for the grid is held cut; an edit waits for the whole value, starts from
// it and writes it back exactly, and an edit of another column leaves it alone.
TEST_F(TableViewModelTest, CutTextIsReadWholeBeforeItsEditAndRoundTrips) {
  // The generated column yields 50 MB of text whenever it is read but takes no room in the file,
  // as a VIRTUAL column is not stored.
  run("CREATE TABLE big (id INTEGER PRIMARY KEY, t TEXT, n INTEGER,"
      " g TEXT GENERATED ALWAYS AS (CAST(zeroblob(50000000) AS TEXT)) VIRTUAL);"
      "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 150000)"
      " INSERT INTO big (id, t, n) SELECT 1, 'ç' || group_concat(printf('%06d', i), ''), 0"
      " FROM s");
  // Reads the text straight from the table, past the grid and its cutting. A failed read gives an
  // empty string, which cannot pass for the long text.
  auto whole = [&] {
    auto rows = db::run_script(conn_, "SELECT t FROM big", 0, 1);
    return rows ? db::value_to_string(rows->rows.cell(0, 0)) : std::string();
  };
  const std::string stored = whole();
  // 'ç' takes two bytes in UTF-8 and the 150000 numbers take six digits each: 2 + 900000.
  ASSERT_EQ(stored.size(), 900002u);
  Harness h(conn_, {"", "big"});
  h.model->load_page(h.model->page_rows(), false);
  ASSERT_TRUE(h.settle());
  ASSERT_FALSE(h.model->error()) << *h.model->error();
  constexpr std::size_t kT = 1, kN = 2, kG = 3;
  const RowRef row = RowRef::loaded(0);
  struct Held {
    std::size_t column;
    std::uint64_t size;
  };
  for (const Held& held : {Held{kT, 900002}, Held{kG, 50'000'000}}) {
    const auto cell = h.grid.loaded_cell(0, held.column);
    ASSERT_TRUE(cell && db::is_cut_text(*cell)) << held.column;
    const auto& cut = std::get<db::BlobValue>(cell->v);
    EXPECT_EQ(cut.size, held.size);
    // The head is limited in characters and measured here in bytes; a UTF-8 character takes at
    // most four.
    EXPECT_LE(cut.head.size(), db::kCutHeadChars * 4);
  }
  // The text starts with one two-byte character and goes on in ASCII, so kCutHeadChars characters
  // take kCutHeadChars + 1 bytes.
  EXPECT_EQ(std::get<db::BlobValue>(h.grid.loaded_cell(0, kT)->v).head.view(),
            std::string_view(stored).substr(0, db::kCutHeadChars + 1));
  // No edit starts from the head, and the generated column is never read for one.
  EXPECT_EQ(plan_cell_edit(h.grid, row, kT, std::nullopt, true),
            std::unexpected(std::string(kEditRefusedCut)));
  EXPECT_FALSE(h.grid.request_whole_cell(row, kG, false));
  // Copies say the value was not whole.
  const CellTarget target{row, kT};
  EXPECT_EQ(copy_selection_text(h.grid, CopyFormat::Tsv, target).notice.text,
            "Valor copiado, mas 1 texto longo foi copiado só em parte");
  EXPECT_EQ(copy_selection_text(h.grid, CopyFormat::SqlInsert, target).notice.text,
            "Valor copiado como SQL, mas 1 texto longo não carregado ficou NULL");

  std::vector<std::tuple<RowRef, std::size_t, bool>> opened;
  QObject::connect(h.model.get(), &TableViewModel::edit_cell_requested,
                   [&](RowRef r, std::size_t c, bool w) { opened.emplace_back(r, c, w); });
  // The grid only asks for the value here. The model reads it in the background, puts it in the
  // cell and then emits edit_cell_requested with the same row, column and flag.
  ASSERT_TRUE(h.grid.request_whole_cell(row, kT, true));
  TAVOLN_WAIT_UNTIL_MS(!opened.empty(), 60000);
  EXPECT_EQ(opened, (std::vector<std::tuple<RowRef, std::size_t, bool>>{{row, kT, true}}));
  EXPECT_EQ(h.grid.loaded_cell(0, kT), CellValue::text(stored));
  auto plan = plan_cell_edit(h.grid, row, kT, std::nullopt, true);
  // The plan is an optional inside an expected, so both levels are checked: no refusal, and an
  // editor to open.
  ASSERT_TRUE(plan && *plan);
  EXPECT_EQ((*plan)->editor_text, stored);

  h.grid.set_pending_edit(row, kT, CellValue::text(stored + "ü"));
  h.model->save_changes();
  TAVOLN_WAIT_UNTIL_MS(!h.model->saving(), 60000);
  ASSERT_TRUE(h.settle());
  ASSERT_FALSE(h.model->error()) << *h.model->error();
  EXPECT_EQ(whole(), stored + "ü");
  // The reload after the save cuts the text again, so the next edit is made while the grid holds
  // only its head.
  ASSERT_TRUE(db::is_cut_text(*h.grid.loaded_cell(0, kT)));
  // The update may write only the changed column. Writing the row as the grid holds it would
  // replace the 900 KB text with its head.
  h.grid.set_pending_edit(row, kN, CellValue::integer(7));
  h.model->save_changes();
  TAVOLN_WAIT_UNTIL_MS(!h.model->saving(), 60000);
  ASSERT_TRUE(h.settle());
  ASSERT_FALSE(h.model->error()) << *h.model->error();
  EXPECT_EQ(whole(), stored + "ü");
  auto n = db::run_script(conn_, "SELECT n FROM big", 0, 1);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->rows.cell(0, 0), CellValue::integer(7));
}

// Neither the table's nor the column's name can steer the proposed file into another folder.
TEST_F(TableViewModelTest, ProposedCellFileNameCleansTableAndColumn) {
  run("CREATE TABLE \"../a/b:c*\" (id INTEGER PRIMARY KEY, \"../a/b:c*\" BLOB)");
  Harness h(conn_, {"", "../a/b:c*"});
  const std::string name = h.model->cell_file_suggestion("../a/b:c*", 0);
  // Each of the characters . / : * becomes one underscore, so "../a/b:c*" turns into "___a_b_c_".
  // The row index is shown counted from 1: 0 gives 1, and 41 below gives 42.
  EXPECT_EQ(name, "___a_b_c_-___a_b_c_-1.bin");
  EXPECT_EQ(std::filesystem::path(name).filename().string(), name);
  EXPECT_EQ(h.model->cell_file_suggestion("foto", 41), "___a_b_c_-foto-42.bin");
}

TEST_F(TableViewModelTest, SelectHandedToTheWorkspace) {
  run("CREATE TABLE Clientes (id INTEGER PRIMARY KEY, nome TEXT)");
  Harness h(conn_, {"", "Clientes"});
  std::vector<ViewEvent> events;
  QObject::connect(h.model.get(), &TableViewModel::view_event,
                   [&](const ViewEvent& e) { events.push_back(e); });
  h.model->load_page(h.model->page_rows(), false);
  ASSERT_TRUE(h.settle());
  h.model->open_as_query();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<view_event::SaveAsQuery>(events[0]).name, "Clientes");

  h.model->apply_where("nome = 'x'");
  ASSERT_TRUE(h.settle());
  events.clear();
  h.model->open_as_query();
  h.model->create_view_from_query();
  ASSERT_EQ(events.size(), 2u);
  const auto& saved = std::get<view_event::SaveAsQuery>(events[0]);
  // An applied filter adds " filtrada" to the table's name. The view's name is built from the same
  // words in lower case, with "v_" in front and an underscore for the space.
  EXPECT_EQ(saved.name, "Clientes filtrada");
  // The saved query ends in a semicolon, while the view gets the bare SELECT.
  EXPECT_EQ(saved.sql, h.model->select_sql() + ";");
  EXPECT_NE(saved.sql.find("WHERE nome = 'x'"), std::string::npos) << saved.sql;
  const auto& view = std::get<view_event::CreateView>(events[1]);
  EXPECT_EQ(view.name, "v_clientes_filtrada");
  EXPECT_EQ(view.sql, h.model->select_sql());
}

TEST(StoreHiddenColumns, EmptyListDropsTheEntryAndTheRecord) {
  const DbTarget target = db::SqliteTarget{"/tmp/x.db", false};
  std::vector<DbPrefs> entries;
  store_hidden_columns(entries, target, "t", {"a", "b"});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].hidden_columns.at("t"), (std::vector<std::string>{"a", "b"}));
  // An empty list removes the entry of t, and the record goes with it since it held nothing else.
  // The repeated call then checks that storing nothing does not create a new record.
  store_hidden_columns(entries, target, "t", {});
  EXPECT_TRUE(entries.empty());
  store_hidden_columns(entries, target, "t", {});
  EXPECT_TRUE(entries.empty());
}

// Runs the model on a schema of the PostgreSQL server: q_ is the schema as written into SQL text,
// schema_ the name handed to the model.
class TableViewModelPg : public test::PgSchemaTest {
 protected:
  TableViewModelPg() : PgSchemaTest("tvm ") {}
};

TAVOLN_TEST_LABELS(TableViewModelPg, pg);

// On PostgreSQL a filter naming a gone column fails: typed bare in the filter bar's SQL, it is
// dropped on the reload with the sort, and the rows are read without them.
TEST_F(TableViewModelPg, ASortAndFilterOnAGoneColumnAreDroppedOnReload) {
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE " + q_ +
                                             ".ordena (a int PRIMARY KEY, b text);"
                                             "INSERT INTO " +
                                             q_ + ".ordena VALUES (1, 'x'), (2, 'y'), (3, 'z')"));
  Harness h(*conn_, {schema_, "ordena"});
  h.model->load_page(h.model->page_rows(), false);
  ASSERT_TRUE(h.settle());
  h.model->handle_grid_event(SortRequested{1, SortDirection::Descending});
  ASSERT_TRUE(h.settle());
  h.model->apply_where("b <> 'y'");
  ASSERT_TRUE(h.settle());
  // The filter leaves 1 and 3, and sorting by b downwards puts 'z' before 'x'. Once both are
  // dropped the rows come back as 1, 2, 3.
  ASSERT_EQ(h.ids(), (std::vector<std::int64_t>{3, 1}));
  db::Connection other = test::open_pg();
  ASSERT_TRUE(db::execute_script(other, "ALTER TABLE " + q_ + ".ordena RENAME COLUMN b TO c"));
  h.model->refresh();
  ASSERT_TRUE(h.settle());
  EXPECT_FALSE(h.model->error()) << *h.model->error();
  EXPECT_FALSE(h.model->sort());
  EXPECT_FALSE(h.model->applied_where());
  EXPECT_EQ(h.ids(), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(*h.model->row_count(), 3u);
  // A fresh filter that fails is still shown as its error, not dropped.
  h.model->apply_where("b = 'x'");
  ASSERT_TRUE(h.settle());
  EXPECT_TRUE(h.model->error());
  EXPECT_TRUE(h.model->filter_refused());
  EXPECT_FALSE(h.model->applied_where());
}

TEST_F(TableViewModelPg, ConcurrentUpdateIsReportedAndEditsKept) {
  // The table has no primary key, yet its rows must still be identifiable and editable on
  // PostgreSQL.
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE " + q_ +
                                             ".t (n int, v text);"
                                             "INSERT INTO " +
                                             q_ + ".t VALUES (1, 'a'), (2, 'b')"));
  Harness h(*conn_, {schema_, "t"});
  h.model->load_page(h.model->page_rows(), false);
  ASSERT_TRUE(h.settle());
  // PostgreSQL writes an updated row as a new version, which may move it in an unsorted read.
  // Sorting by n keeps row 0 the one with n = 1 after the reload.
  h.model->handle_grid_event(SortRequested{0, SortDirection::Ascending});
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(h.model->sort());
  ASSERT_EQ(h.grid.loaded_row_count(), 2u);
  EXPECT_TRUE(h.model->rows_have_identity());
  EXPECT_TRUE(h.model->editable());
  h.grid.set_pending_edit(RowRef::loaded(0), 1, CellValue::text("A"));
  db::Connection other = test::open_pg();
  ASSERT_TRUE(db::execute_script(other, "UPDATE " + q_ + ".t SET v = 'z' WHERE n = 1"));
  h.model->save_changes();
  TAVOLN_WAIT_UNTIL_MS(!h.model->saving(), 60000);
  ASSERT_EQ(h.toasts.size(), 1u);
  EXPECT_TRUE(
      h.toasts[0].text.starts_with("Nada foi gravado: Atualização 1: a linha não foi "
                                   "encontrada"))
      << h.toasts[0].text;
  EXPECT_EQ(h.grid.edits().size(), 1u);
  auto v = db::run_script(*conn_, "SELECT v FROM " + q_ + ".t WHERE n = 1", 0, 1);
  // The other session's value must survive: the refused save may not overwrite 'z' with the edit.
  EXPECT_EQ(v->rows[0][0], CellValue::text("z"));
  // After a reload the row is found again by its new version.
  h.model->discard_changes();
  h.model->refresh();
  ASSERT_TRUE(h.settle());
  h.grid.set_pending_edit(RowRef::loaded(0), 1, CellValue::text("A"));
  h.model->save_changes();
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.toasts.back().text, "1 alteração gravada");
  EXPECT_EQ(*h.grid.loaded_cell(0, 1), CellValue::text("A"));
}

}  // namespace
}  // namespace tavoln::ui
