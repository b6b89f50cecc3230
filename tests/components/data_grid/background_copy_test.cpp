// Copies built on the pool: the text equals the one built on the UI thread in every format,
// the grid shows its progress and leaves the clipboard alone until the text is done, a
// cancelled copy never reaches the clipboard, and the copy reads the cells as they were when
// it started however the grid changes meanwhile.
#include "components/data_grid/background_copy.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include "components/data_grid/copy_progress.h"
#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_fixture.h"
#include "components/data_grid/grid_rows.h"
#include "components/kit_fixture.h"
#include "components/ui/button.h"
#include "platform/background.h"
#include "support/labels.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// The id column is there whatever n is, so n counts it: columns(6) gives id and c1 to c5.
std::vector<test::Col> columns(std::size_t n) {
  std::vector<test::Col> out{{"id", "int8"}};
  for (std::size_t c = 1; c < n; ++c) out.push_back({"c" + std::to_string(c), "text"});
  return out;
}

// Texts that need quoting, NULLs, numbers of each kind and a cut text among plain cells.
std::vector<db::Row> rows(std::size_t n, std::size_t width, const std::string& tag) {
  const std::vector<CellValue> odd = {
      CellValue::null(),           CellValue::text("a\tb"),
      CellValue::text("um\ndois"), CellValue::text("diz \"oi\""),
      CellValue::real(2.5),        CellValue::numeric("10.50"),
      CellValue::text("ç😀"),      CellValue::cut_text("começo", 5000),
      CellValue::blob(12)};
  std::vector<db::Row> out;
  out.reserve(n);
  for (std::size_t r = 0; r < n; ++r) {
    db::Row row{CellValue::integer(static_cast<std::int64_t>(r))};
    // One cell in seven along a row is odd, the rest are plain. Row 2, column 1 gives "v21"; row
    // 3, column 4 has 3 + 4 = 7 and takes odd[13 % 9], the real 2.5. The r * 10 + c numbers stay
    // distinct only while width is at most 10.
    for (std::size_t c = 1; c < width; ++c) {
      row.push_back((r + c) % 7 == 0 ? odd[(r * 3 + c) % odd.size()]
                                     : CellValue::text(tag + std::to_string(r * 10 + c)));
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::string text_of(const QByteArray& bytes) { return bytes.toStdString(); }

TEST(BackgroundCopyText, EqualsTheCopyBuiltOnTheUiThread) {
  DataGridModel grid;
  test::fill_grid(grid, columns(6), rows(500, 6, "v"));
  grid.set_table_source(db::SharedText("t"), db::DbKind::Postgres);
  test::make_editable(grid);
  grid.add_row();
  // From here the grid gets state that a snapshot has to carry over: a new row, edits not yet
  // saved (one with a tab, one to NULL), an order other than the loaded one and a hidden column. A
  // snapshot that took the loaded rows as they came would differ from the direct copy.
  grid.set_pending_edit(RowRef::new_row(0), 1, CellValue::text("novo\tvalor"));
  grid.set_pending_edit(RowRef::loaded(3), 2, CellValue::text("editado"));
  grid.set_pending_edit(RowRef::loaded(4), 2, CellValue::null());
  grid.sort_in_memory(2, SortDirection::Descending);
  grid.set_column_hidden(4, true);
  grid.refresh_visible_columns();

  struct Case {
    const char* what;
    CopyFormat format;
    GridTarget target;
  };
  const std::vector<Case> cases = {
      {"all as TSV", CopyFormat::Tsv, AllTarget{}},
      {"all as TSV with header", CopyFormat::TsvWithHeader, AllTarget{}},
      {"all as JSON", CopyFormat::Json, AllTarget{}},
      {"all as Markdown", CopyFormat::Markdown, AllTarget{}},
      {"all as INSERT", CopyFormat::SqlInsert, AllTarget{}},
      {"one column", CopyFormat::Tsv, ColumnTarget{3}},
      {"one row", CopyFormat::Tsv, RowTarget{RowRef::loaded(7)}},
      {"the new row", CopyFormat::Tsv, RowTarget{RowRef::new_row(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The direct copy is the reference. Both texts come from the same unchanged grid, so a
    // difference can only come from the snapshot or from the build.
    const CopyText want = copy_selection_text(grid, c.format, c.target);
    CopyControl control;
    const auto built = build_copy_text(take_copy_snapshot(grid, c.format, c.target), control);
    ASSERT_TRUE(built);
    EXPECT_EQ(text_of(built->text), want.text);
    EXPECT_EQ(built->notice.text, want.notice.text);
    EXPECT_EQ(built->notice.error, want.notice.error);
    // The counter has to end at the snapshot's row count, also for targets of one row, or the
    // progress would not reach its end.
    EXPECT_EQ(control.rows_done.load(), take_copy_snapshot(grid, c.format, c.target).rows.size());
  }
  // A cancelled build gives nothing.
  CopyControl cancelled;
  // The flag is set before the build starts, so this covers a job cancelled while it still waits
  // its turn.
  cancelled.cancelled = true;
  EXPECT_FALSE(build_copy_text(take_copy_snapshot(grid, CopyFormat::Tsv, AllTarget{}), cancelled));
}

class BackgroundCopyTest : public test::GridViewTest, protected test::GridEventLog {
 protected:
  // 30,000 rows of 10 columns make 300,000 cells. Lowering either number may turn these copies
  // into immediate ones, and the checks on a running copy would then fail.
  static constexpr std::size_t kRows = 30'000, kWidth = 10;  // past the background threshold

  DataGrid& make_grid() {
    // The window is the Qt parent and deletes the grid, so the fixture needs no delete of its own.
    grid_ = new DataGrid(window_.get());
    grid_->setGeometry(0, 0, 900, 500);
    test::fill_grid(grid_->model(), columns(kWidth), rows(kRows, kWidth, "v"));
    // Recording starts after the fill, which keeps the fill out of the log the tests count notices
    // in.
    record_events(grid_->model());
    window_->show();
    grid_->refresh();
    return *grid_;
  }
  // The order matters: the job has to end on the pool before the UI thread handles what it left
  // there. Processing events first could return before the result has been posted.
  void finish_jobs() {
    platform::wait_for_background();
    QCoreApplication::processEvents();
  }
  std::vector<Notice> notices() const { return events_of<Notice>(); }
  QClipboard* clipboard() const { return QGuiApplication::clipboard(); }
};

TAVOLN_TEST_LABELS(BackgroundCopyTest, threads);

TEST_F(BackgroundCopyTest, CopyAllIsBuiltOnThePoolUnderAProgressNotice) {
  DataGrid& grid = make_grid();
  // Taken before the grid is refilled below, so it holds the cells as they were when the copy
  // started.
  const std::string want = copy_selection_text(grid.model(), CopyFormat::Tsv, AllTarget{}).text;
  clipboard()->setText(QStringLiteral("antes"));
  ASSERT_TRUE(env_.actions().trigger(&grid, "data_grid::SelectAll"));
  ASSERT_TRUE(env_.actions().trigger(&grid, "data_grid::CopyCell"));
  // Nothing on the clipboard yet: the notice shows the copy under way.
  EXPECT_EQ(clipboard()->text(), QStringLiteral("antes"));
  // These checks don't depend on how fast the pool is: the test runs no events between the trigger
  // and finish_jobs, so even a finished job can't deliver its text yet.
  EXPECT_TRUE(grid.copy_running());
  ASSERT_NE(grid.copy_progress(), nullptr);
  EXPECT_TRUE(grid.copy_progress()->isVisible());
  EXPECT_EQ(grid.copy_progress()->text().toStdString(), "Copiando 30.000 linhas… 0%");
  EXPECT_EQ(grid.copy_progress()->cancel_button()->label(), QStringLiteral("Cancelar"));
  // The notice sits inside the grid, clear of its edges.
  const QRect box = grid.copy_progress()->geometry();
  EXPECT_TRUE(grid.viewport()->rect().contains(box)) << box.x() << "," << box.y();
  // The box is at least as wide as its size hint, so fitting it inside the viewport doesn't
  // squeeze the text.
  EXPECT_GE(box.width(), grid.copy_progress()->sizeHint().width());
  EXPECT_TRUE(notices().empty());

  // The grid changes while the copy runs: the copy keeps the cells it started with.
  test::fill_grid(grid.model(), columns(kWidth), rows(50, kWidth, "outro"));
  // The model now has 50 rows tagged "outro" in another order. A job that read the live model
  // would give that text, or read rows while they are being replaced.
  grid.model().sort_in_memory(1, SortDirection::Descending);
  grid.refresh();

  finish_jobs();
  EXPECT_FALSE(grid.copy_running());
  EXPECT_FALSE(grid.copy_progress()->isVisible());
  EXPECT_EQ(clipboard()->text().toStdString(), want);
  ASSERT_EQ(notices().size(), 1u);
  // rfind with position 0 tests for a prefix, so whatever follows the row count in the notice is
  // left open.
  EXPECT_EQ(notices()[0].text.rfind("30.000 linhas copiadas", 0), 0u) << notices()[0].text;
}

TEST_F(BackgroundCopyTest, ACancelledCopyLeavesTheClipboardAlone) {
  DataGrid& grid = make_grid();
  struct Case {
    const char* what;
    std::function<void(DataGrid&)> cancel;
  };
  const std::vector<Case> cases = {
      {"the Cancelar button", [](DataGrid& g) { g.copy_progress()->cancel_button()->click(); }},
      {"Escape", [this](DataGrid& g) { env_.actions().trigger(&g, "data_grid::Cancel"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Notices of the previous round would break the count of exactly one.
    events_.clear();
    clipboard()->setText(QStringLiteral("antes"));
    // The selection is made for the check at the end of the round: Escape has to stop the copy and
    // leave this selection standing.
    grid.model().select_target(AllTarget{});
    grid.copy_cells(CopyFormat::Json, AllTarget{});
    ASSERT_TRUE(grid.copy_running());
    c.cancel(grid);
    // Cancelling takes effect at once for the grid, though the job may still be running on the
    // pool.
    EXPECT_FALSE(grid.copy_running());
    EXPECT_FALSE(grid.copy_progress()->isVisible());
    // Gives the cancelled job its chance to deliver late. Without this wait the clipboard check
    // would pass even if the text arrived afterwards.
    finish_jobs();
    EXPECT_EQ(clipboard()->text(), QStringLiteral("antes"));
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].text, kCopyCancelled);
    // Escape went to the copy, not to the selection.
    EXPECT_TRUE(grid.model().selection());
  }
  // A later copy replaces one under way: only the later text lands.
  events_.clear();
  grid.copy_cells(CopyFormat::Json, AllTarget{});
  // Started while the JSON copy is still under way. The single notice expected below means the
  // replaced copy reports neither an end nor a cancellation.
  grid.copy_cells(CopyFormat::Tsv, ColumnTarget{0});
  finish_jobs();
  const std::string want = copy_selection_text(grid.model(), CopyFormat::Tsv, ColumnTarget{0}).text;
  EXPECT_EQ(clipboard()->text().toStdString(), want);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].text, "Coluna \"id\" copiada");
}

TEST_F(BackgroundCopyTest, ASmallCopyGoesToTheClipboardAtOnce) {
  DataGrid& grid = make_grid();
  grid.copy_cells(CopyFormat::Tsv, RowTarget{RowRef::loaded(2)});
  // One row of 10 cells is ready when copy_cells returns, so no finish_jobs is needed before
  // reading the clipboard. The text starts with id 2 and a tab.
  EXPECT_FALSE(grid.copy_running());
  EXPECT_TRUE(clipboard()->text().startsWith(QStringLiteral("2\t")));
}

}  // namespace
}  // namespace tavoln::ui
