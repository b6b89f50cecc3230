// Filter bar: rows and modes against the WHERE text, the owner's events, and snapshots.
#include "components/filter_bar/filter_bar.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "components/kit_fixture.h"
#include "components/menu/dropdown.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

using db::FilterColumn;
using db::FilterOp;
using db::FilterSnapshot;
using db::ValueAffinity;

class FilterBarTest : public test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    bar_ = new FilterBar(db::DbKind::Sqlite, window_.get());
    bar_->setGeometry(0, 40, 1000, 120);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    bar_->set_columns({{"id", ValueAffinity::Integer}, {"nome", ValueAffinity::Text}});
    // The owner accepts every request, as the table view does when nothing is pending.
    QObject::connect(bar_, &FilterBar::apply_requested, bar_, [this](std::optional<std::string> w) {
      requests_.push_back(w);
      if (accept_) bar_->set_applied(w);
    });
  }
  void type(std::size_t row, const char* text) {
    TextInputView* edit = bar_->row(row).value->view();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }
  static void pick(Dropdown* d, std::size_t i) {
    QTest::qWait(Dropdown::kReopenGuardMs + 10);
    d->toggle();
    d->choose(i);
  }

  FilterBar* bar_ = nullptr;
  std::vector<std::optional<std::string>> requests_;
  bool accept_ = true;
};

TEST_F(FilterBarTest, FreshBarHasOneEmptyRowAndNothingToApply) {
  EXPECT_EQ(bar_->row_count(), 1u);
  EXPECT_EQ(bar_->row(0).column->selected(), 0u);
  EXPECT_EQ(bar_->row(0).op->selected(), 0u);
  EXPECT_FALSE(bar_->apply_button()->isEnabled());
  EXPECT_EQ(bar_->apply_button()->variant(), ButtonVariant::Bordered);
  EXPECT_FALSE(bar_->clear_button()->isVisibleTo(bar_));
  EXPECT_EQ(bar_->row(0).remove->toolTip(), "Limpar condição");
}

TEST_F(FilterBarTest, ItsButtonsAreTabStopsThatAClickLeavesTheFocusAlone) {
  bar_->add_condition(false);
  auto* join = bar_->findChild<Button*>(QStringLiteral("filter-join-1"));
  for (Button* b : {bar_->add_button(), bar_->sql_button(), bar_->clear_button(),
                    bar_->row(0).remove, bar_->row(1).remove, join}) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->focusPolicy(), Qt::TabFocus) << b->objectName().toStdString();
  }
  // A click on the join leaves the caret in the value being typed.
  type(0, "7");
  QTest::mouseClick(join, Qt::LeftButton);
  EXPECT_EQ(join->label(), "OU");
  EXPECT_EQ(QApplication::focusWidget(), bar_->row(0).value->view());
  // A focused remove button takes its Space.
  bar_->row(1).remove->setFocus(Qt::TabFocusReason);
  QTest::keyClick(bar_->row(1).remove, Qt::Key_Space);
  EXPECT_EQ(bar_->row_count(), 1u);
}

TEST_F(FilterBarTest, TypingEnablesApplyAndEnterAppliesUntilInSync) {
  type(0, "7");
  EXPECT_TRUE(bar_->apply_button()->isEnabled());
  EXPECT_EQ(bar_->apply_button()->variant(), ButtonVariant::Accent);
  QTest::keyClick(bar_->row(0).value->view(), Qt::Key_Return);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0], "\"id\" = 7");
  EXPECT_FALSE(bar_->apply_button()->isEnabled());
  auto* where = bar_->findChild<ThemedLabel*>("filter-where");
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(where->role(), ThemeRole::Accent);
}

TEST_F(FilterBarTest, RemovingWhileAppliedReappliesWithTheRest) {
  type(0, "7");
  bar_->add_condition(true);
  pick(bar_->row(1).column, 1);
  type(1, "ana");
  bar_->apply();
  EXPECT_EQ(requests_.back(), "\"id\" = 7 AND \"nome\" = 'ana'");
  EXPECT_EQ(bar_->row(1).remove->toolTip(), "Remover condição");
  QTest::mouseClick(bar_->row(0).remove, Qt::LeftButton);
  EXPECT_EQ(bar_->row_count(), 1u);
  EXPECT_EQ(requests_.back(), "\"nome\" = 'ana'");
  QTest::mouseClick(bar_->row(0).remove, Qt::LeftButton);  // the last row only empties
  EXPECT_EQ(bar_->row_count(), 1u);
  EXPECT_EQ(bar_->row(0).value->text(), "");
  EXPECT_EQ(requests_.back(), std::nullopt);
}

TEST_F(FilterBarTest, NullOperatorHidesTheValueAndKeepsFocus) {
  bar_->row(0).value->view()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), bar_->row(0).value->view());
  pick(bar_->row(0).op, 12);  // é nulo
  EXPECT_FALSE(bar_->row(0).value->isVisibleTo(bar_));
  // The hidden value's focus stays in its condition, on the operator.
  EXPECT_EQ(QApplication::focusWidget(), bar_->row(0).op);
  EXPECT_EQ(bar_->where_clause(), "\"id\" IS NULL");
  pick(bar_->row(0).op, 2);  // maior que
  EXPECT_TRUE(bar_->row(0).value->isVisibleTo(bar_));
  EXPECT_EQ(QApplication::focusWidget(), bar_->row(0).value->view());
}

TEST_F(FilterBarTest, JoinToggleChangesAllRowsAndOrIsParenthesised) {
  type(0, "1");
  bar_->add_condition(false);
  type(1, "2");
  EXPECT_EQ(bar_->findChild<Button*>("filter-join-0"), nullptr);
  auto* join = bar_->findChild<Button*>("filter-join-1");
  ASSERT_NE(join, nullptr);
  EXPECT_EQ(join->label(), "E");
  QTest::mouseClick(join, Qt::LeftButton);
  EXPECT_TRUE(bar_->match_any());
  EXPECT_EQ(bar_->where_clause(), "(\"id\" = 1 OR \"id\" = 2)");
  EXPECT_TRUE(requests_.empty()) << "toggling applies nothing";
}

TEST_F(FilterBarTest, EnteringSqlModeCopiesConditionsElseTheAppliedText) {
  type(0, "5");
  bar_->toggle_sql_mode();
  EXPECT_EQ(bar_->sql_input()->text(), "\"id\" = 5");
  EXPECT_EQ(bar_->where_clause(), "(\"id\" = 5\n)");
  bar_->toggle_sql_mode();
  EXPECT_EQ(bar_->row(0).value->text(), "5") << "rows kept as they were";
  type(0, "");
  bar_->set_applied("nome LIKE 'a%'");
  bar_->toggle_sql_mode();
  EXPECT_EQ(bar_->sql_input()->text(), "nome LIKE 'a%'");
  EXPECT_EQ(bar_->sql_button()->selected(), true);
  EXPECT_FALSE(bar_->add_button()->isVisibleTo(bar_));
}

// The SQL box showing the filter in effect, copied from the rows or typed there earlier, has
// nothing to apply; Enter there asks for the same text again, not a wrapped one.
TEST_F(FilterBarTest, SqlModeShowingTheFilterInEffectIsInSync) {
  type(0, "5");
  bar_->apply();
  ASSERT_EQ(bar_->applied(), "\"id\" = 5");
  bar_->toggle_sql_mode();
  EXPECT_FALSE(bar_->apply_button()->isEnabled());
  QTest::keyClick(bar_->sql_input()->view(), Qt::Key_Return);
  EXPECT_EQ(requests_.back(), "\"id\" = 5");
  QTest::keyClicks(bar_->sql_input()->view(), " AND id > 1");
  EXPECT_TRUE(bar_->apply_button()->isEnabled());
  QTest::keyClick(bar_->sql_input()->view(), Qt::Key_Return);
  EXPECT_EQ(requests_.back(), "(\"id\" = 5 AND id > 1\n)");
  EXPECT_FALSE(bar_->apply_button()->isEnabled());
  // Back to the rows and, with none usable, into the box again: the text in effect returns
  // as it was typed.
  bar_->toggle_sql_mode();
  type(0, "");
  bar_->toggle_sql_mode();
  EXPECT_EQ(bar_->sql_input()->text(), "\"id\" = 5 AND id > 1");
  EXPECT_FALSE(bar_->apply_button()->isEnabled());
  // Emptied, the box asks for no filter, which differs from the one in effect.
  bar_->sql_input()->set_text("  ");
  EXPECT_TRUE(bar_->apply_button()->isEnabled());
  accept_ = false;
  bar_->apply();
  EXPECT_EQ(requests_.back(), std::nullopt);
}

// A quick filter from a cell keeps the bar's columns, so its row still gives its WHERE text.
TEST_F(FilterBarTest, QuickFilterKeepsTheColumns) {
  bar_->add_condition(false);
  bar_->toggle_sql_mode();
  bar_->set_quick_filter({"nome", FilterOp::Equals, "ana"}, "\"nome\" = 'ana'");
  EXPECT_EQ(bar_->row_count(), 1u);
  EXPECT_FALSE(bar_->sql_mode());
  EXPECT_EQ(bar_->columns().size(), 2u);
  EXPECT_EQ(bar_->row(0).column->selected(), 1u);
  EXPECT_EQ(bar_->where_clause(), "\"nome\" = 'ana'");
  EXPECT_FALSE(bar_->apply_button()->isEnabled());
  bar_->apply();
  EXPECT_EQ(requests_.back(), "\"nome\" = 'ana'");
}

TEST_F(FilterBarTest, EscapeInSqlBoxEmptiesThenDismisses) {
  QSignalSpy dismissed(bar_, &FilterBar::dismissed);
  bar_->toggle_sql_mode();
  bar_->sql_input()->focus();
  QTest::keyClicks(bar_->sql_input()->view(), "id > 3");
  QTest::keyClick(bar_->sql_input()->view(), Qt::Key_Return);
  EXPECT_EQ(requests_.back(), "(id > 3\n)");
  QTest::keyClick(bar_->sql_input()->view(), Qt::Key_Escape);
  EXPECT_EQ(bar_->sql_input()->text(), "");
  EXPECT_EQ(requests_.back(), std::nullopt);
  EXPECT_EQ(dismissed.count(), 0);
  QTest::keyClick(bar_->sql_input()->view(), Qt::Key_Escape);
  EXPECT_EQ(dismissed.count(), 1);
}

// Escape in a value box clears a filter in force, leaving what was typed; with none in
// force it hands the focus back.
TEST_F(FilterBarTest, EscapeInValueBoxClearsTheFilterThenDismisses) {
  QSignalSpy dismissed(bar_, &FilterBar::dismissed);
  type(0, "7");
  QTest::keyClick(bar_->row(0).value->view(), Qt::Key_Return);
  ASSERT_EQ(bar_->applied(), "\"id\" = 7");
  QTest::keyClick(bar_->row(0).value->view(), Qt::Key_Escape);
  EXPECT_EQ(requests_.back(), std::nullopt);
  EXPECT_EQ(bar_->applied(), std::nullopt);
  EXPECT_EQ(bar_->row(0).value->text(), "7");
  EXPECT_EQ(dismissed.count(), 0);
  QTest::keyClick(bar_->row(0).value->view(), Qt::Key_Escape);
  EXPECT_EQ(dismissed.count(), 1);
  EXPECT_EQ(requests_.size(), 2u);
  // A clear the owner refuses (pending edits) keeps the filter; Escape asks again.
  QTest::keyClick(bar_->row(0).value->view(), Qt::Key_Return);
  accept_ = false;
  QTest::keyClick(bar_->row(0).value->view(), Qt::Key_Escape);
  EXPECT_EQ(requests_.back(), std::nullopt);
  EXPECT_EQ(bar_->applied(), "\"id\" = 7");
  EXPECT_EQ(dismissed.count(), 1);
}

TEST_F(FilterBarTest, ClearKeepsTheFirstRowsColumnAndOperator) {
  pick(bar_->row(0).column, 1);
  pick(bar_->row(0).op, 6);
  type(0, "x");
  bar_->add_condition(false);
  bar_->add_condition(false);
  bar_->apply();
  EXPECT_TRUE(bar_->clear_button()->isVisibleTo(bar_));
  QTest::mouseClick(bar_->clear_button(), Qt::LeftButton);
  EXPECT_EQ(bar_->row_count(), 1u);
  EXPECT_EQ(bar_->row(0).column->selected(), 1u);
  EXPECT_EQ(bar_->row(0).op->selected(), 6u);
  EXPECT_EQ(bar_->row(0).value->text(), "");
  EXPECT_EQ(requests_.back(), std::nullopt);
}

TEST_F(FilterBarTest, NewColumnsKeepRowsByName) {
  pick(bar_->row(0).column, 1);
  bar_->add_condition(false);
  EXPECT_EQ(bar_->row(1).column->selected(), 1u) << "a new row starts from the last row's column";
  bar_->set_columns({{"criado", ValueAffinity::Text}, {"nome", ValueAffinity::Text}});
  EXPECT_EQ(bar_->row(0).column->selected(), 1u);
  bar_->set_columns({{"outra", ValueAffinity::Text}});
  EXPECT_EQ(bar_->row(0).column->selected(), 0u);
}

TEST_F(FilterBarTest, SnapshotRoundTripAndRestoredRowsWaitForColumns) {
  pick(bar_->row(0).column, 1);
  pick(bar_->row(0).op, 8);
  type(0, " an ");
  bar_->add_condition(false);
  pick(bar_->row(1).column, 0);
  pick(bar_->row(1).op, 13);
  bar_->toggle_join();
  bar_->set_applied("x");
  FilterSnapshot saved = bar_->snapshot();
  ASSERT_EQ(saved.rows.size(), 2u);
  EXPECT_EQ(saved.rows[0].column, "nome");
  EXPECT_EQ(saved.rows[0].op, FilterOp::StartsWith);
  EXPECT_EQ(saved.rows[0].value, " an ");
  EXPECT_EQ(saved.rows[1].op, FilterOp::NotNull);
  EXPECT_TRUE(saved.match_any);
  EXPECT_EQ(saved.applied, "x");

  FilterBar other(db::DbKind::Postgres, window_.get());
  other.restore(saved);
  EXPECT_TRUE(other.columns().empty());
  EXPECT_EQ(other.snapshot(), saved);
  EXPECT_EQ(other.where_clause(), std::nullopt) << "no columns known yet";
  other.set_columns({{"id", ValueAffinity::Integer}, {"nome", ValueAffinity::Text}});
  EXPECT_EQ(other.where_clause(),
            "(CAST(\"nome\" AS text) ILIKE 'an%' ESCAPE E'\\\\' OR \"id\" IS NOT NULL)");
  FilterSnapshot missing = saved;
  missing.rows[0].column = "sumiu";
  other.restore(missing);
  other.set_columns({{"id", ValueAffinity::Integer}});
  EXPECT_EQ(other.row(0).column->selected(), 0u);
  FilterSnapshot none;
  other.restore(none);
  EXPECT_EQ(other.row_count(), 1u);
}

// The painted top and bottom edge of a control: the first and last row of `image`'s column
// `x` whose colour differs from the bar's background.
std::pair<int, int> painted_extent(const QImage& image, int x, const QColor& bg) {
  int top = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    QColor c = image.pixelColor(x, y);
    if (std::abs(c.lightness() - bg.lightness()) > 6) {
      if (top < 0) top = y;
      bottom = y;
    }
  }
  return {top, bottom};
}

// Dropdowns, the value field and the buttons of a row are one height, drawn top to bottom
// on the same lines, in both themes.
TEST_F(FilterBarTest, ControlsOfARowShareOneHeight) {
  type(0, "10");
  QApplication::processEvents();
  bar_->resize(1000, bar_->sizeHint().height());
  for (bool light : {false, true}) {
    set_light(light);
    bar_->update();
    QApplication::processEvents();
    const FilterBar::ConditionRow& r = bar_->row(0);
    QImage image = bar_->grab().toImage();
    const QColor bg = image.pixelColor(2, 2);
    struct Control {
      const char* name;
      QWidget* widget;
      int x;  // a column inside the control free of text and icons
    } controls[] = {
        {"column", r.column, r.column->width() - 40},
        {"op", r.op, r.op->width() - 40},
        {"value", r.value, r.value->width() - 20},
        {"apply", bar_->apply_button(), bar_->apply_button()->width() - 8},
    };
    std::optional<std::pair<int, int>> first;
    for (const Control& c : controls) {
      SCOPED_TRACE(std::string(c.name) + (light ? " light" : " dark"));
      EXPECT_EQ(c.widget->height(), kControlHeight);
      const int x = c.widget->mapTo(bar_, QPoint(c.x, 0)).x();
      // Only this control's own band of pixel rows counts (the bar's bottom border is below).
      const int top = c.widget->mapTo(bar_, QPoint(0, 0)).y();
      auto extent = painted_extent(image.copy(x, top - 2, 1, kControlHeight + 4), 0, bg);
      extent = {extent.first + top - 2, extent.second + top - 2};
      EXPECT_GE(extent.second - extent.first + 1, kControlHeight - 1);
      if (!first) first = extent;
      else EXPECT_EQ(extent, *first);
    }
  }
}

TEST_F(FilterBarTest, Picture) {
  type(0, "10");
  bar_->add_condition(false);
  pick(bar_->row(1).column, 1);
  pick(bar_->row(1).op, 6);
  type(1, "ana");
  bar_->apply();
  bar_->add_condition(false);
  pick(bar_->row(2).op, 12);
  QApplication::processEvents();
  bar_->adjustSize();
  bar_->resize(1000, bar_->sizeHint().height());
  snapshot(bar_, "filter_bar", [&](const QImage&) {
    EXPECT_GE(bar_->height(), bar_->sizeHint().height());
    expect_children_inside(bar_);
    expect_labels_whole(bar_);
  });
}

}  // namespace
}  // namespace tavoln::ui
