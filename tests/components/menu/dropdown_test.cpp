// Dropdown: opening and closing, the change event, the one open list, placement.
#include "components/menu/dropdown.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "components/kit_fixture.h"
#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

// Drives Dropdown with real mouse, key and wheel events inside a shown window and checks its
// selection, its changed signal and the list it opens. A test makes a trigger, opens its list with
// toggle or a key, then acts on the list through list(), which is there only while open. Closing
// starts a short guard period in which toggle doesn't open the list again, so tests that toggle
// the same dropdown twice wait it out first. Only one list is open at a time, which open_dropdown
// reports.
class DropdownTest : public test::KitTest {
 protected:
  Dropdown* make(std::vector<std::string> options, int x, int y, int width = 170) {
    // The window is the parent and deletes the dropdown, so tests hold a plain pointer.
    auto* d = new Dropdown(std::move(options), "—", 0, width, window_.get());
    // The trigger is 150 pixels wide whatever `width` says, which lets the placement test tell the
    // two apart.
    d->setGeometry(x, y, 150, 28);
    d->show();
    return d;
  }
  void SetUp() override {
    // The base creates window_, so it must run before the window is shown.
    KitTest::SetUp();
    window_->show();
  }
};

// Five options, so 4 is the last valid index in the key and selection tests.
const std::vector<std::string> kOps = {"igual a", "diferente de", "maior que", "menor que",
                                       "contém"};

TEST_F(DropdownTest, ChoosingADifferentOptionEmitsOnce) {
  Dropdown* d = make(kOps, 10, 10);
  QSignalSpy changed(d, &Dropdown::changed);
  d->toggle();
  ASSERT_NE(d->list(), nullptr);
  QTest::mouseClick(d->list(), Qt::LeftButton, {}, d->list()->row_rect(2).center());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(d->selected(), 2u);
  EXPECT_FALSE(d->is_open());
  // Picking a row has just closed the list, and a toggle within the guard time would leave it
  // closed.
  QTest::qWait(Dropdown::kReopenGuardMs + 20);
  d->toggle();
  QTest::mouseClick(d->list(), Qt::LeftButton, {}, d->list()->row_rect(2).center());
  EXPECT_EQ(changed.count(), 1) << "the same option again emits nothing";
  EXPECT_FALSE(d->is_open());
}

// Closed, the arrows pick at once; open, they walk the list, Enter or Space picks the walked
// row and closes the list, Escape closes it with nothing picked, and Tab away closes it.
TEST_F(DropdownTest, KeysPickFromTheTriggerAndWalkTheOpenList) {
  Dropdown* d = make(kOps, 10, 10);
  EXPECT_EQ(d->focusPolicy(), Qt::TabFocus);
  QSignalSpy changed(d, &Dropdown::changed);
  struct Step {
    Qt::Key key;
    std::size_t selected;
  };
  // Starting from 0 the selection goes 1, 2, 1, 4, 4, 0, 0. Down on the last option and Up on the
  // first stay put, so seven keys make five changes.
  for (Step s :
       {Step{Qt::Key_Down, 1}, Step{Qt::Key_Down, 2}, Step{Qt::Key_Up, 1}, Step{Qt::Key_End, 4},
        Step{Qt::Key_Down, 4}, Step{Qt::Key_Home, 0}, Step{Qt::Key_Up, 0}}) {
    QTest::keyClick(d, s.key);
    EXPECT_EQ(d->selected(), s.selected);
  }
  EXPECT_EQ(changed.count(), 5) << "only a different option emits";
  struct Open {
    Qt::Key opens;
    std::vector<Qt::Key> walk;
    Qt::Key ends;
    int highlighted;  // the list's walked row before the end
    std::size_t selected;
  };
  window_->activateWindow();
  // A widget has the focus only in an active window, and the open list depends on the trigger's
  // focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  d->setFocus();
  ASSERT_TRUE(d->hasFocus());
  // Each entry starts from the selection the one before left. Opened at 0, two Downs walk to 2 and
  // Return picks it; opened at 2, one Up gives 1. End then walks to 4, but Escape keeps 1.
  for (const Open& o :
       std::vector<Open>{{Qt::Key_Space, {Qt::Key_Down, Qt::Key_Down}, Qt::Key_Return, 2, 2},
                         {Qt::Key_Return, {Qt::Key_Up}, Qt::Key_Space, 1, 1},
                         {Qt::Key_Return, {Qt::Key_End}, Qt::Key_Escape, 4, 1},
                         {Qt::Key_Return, {Qt::Key_Home, Qt::Key_Up}, Qt::Key_Enter, 0, 0}}) {
    // Keys go to the trigger even while the list is open, and opening by key right after a close
    // needs no guard wait.
    QTest::keyClick(d, o.opens);
    ASSERT_TRUE(d->is_open());
    ASSERT_NE(d->list(), nullptr);
    for (Qt::Key k : o.walk) QTest::keyClick(d, k);
    EXPECT_EQ(d->list()->highlighted(), o.highlighted);
    QTest::keyClick(d, o.ends);
    EXPECT_FALSE(d->is_open()) << QKeySequence(o.ends).toString().toStdString();
    EXPECT_EQ(d->selected(), o.selected);
  }
  QTest::keyClick(d, Qt::Key_Return);
  ASSERT_TRUE(d->is_open());
  d->clearFocus();
  EXPECT_FALSE(d->is_open()) << "the list goes with the focus";
  d->set_keyboard_focusable(false);
  EXPECT_EQ(d->focusPolicy(), Qt::NoFocus);
  QTest::keyClick(d, Qt::Key_Down);
  EXPECT_EQ(d->selected(), 0u) << "not focusable: keys do nothing";
}

TEST_F(DropdownTest, PressOutsideClosesAndTheFollowingClickLeavesItClosed) {
  Dropdown* d = make(kOps, 10, 10);
  d->toggle();
  // The press is sent to the list because the open list's widget also covers the area around its
  // panel.
  QTest::mousePress(d->list(), Qt::LeftButton, {},
                    QPoint(15, 15));  // over the trigger, outside the list
  EXPECT_FALSE(d->is_open());
  // Without the guard this toggle would reopen the list the press has just closed.
  d->toggle();  // the click that follows the press
  EXPECT_FALSE(d->is_open());
  QTest::qWait(Dropdown::kReopenGuardMs + 20);
  d->toggle();
  EXPECT_TRUE(d->is_open());
}

TEST_F(DropdownTest, OpeningASecondClosesTheFirst) {
  Dropdown* a = make(kOps, 10, 10);
  Dropdown* b = make(kOps, 300, 10);
  a->toggle();
  b->toggle();
  EXPECT_FALSE(a->is_open());
  EXPECT_TRUE(b->is_open());
  EXPECT_EQ(open_dropdown(), b);
  b->close();
  EXPECT_EQ(open_dropdown(), nullptr);
}

TEST_F(DropdownTest, NoListBeforeTheTriggerIsLaidOut) {
  // Never shown or given a place in a window, so there is nothing to position a list against.
  Dropdown hidden(kOps, "—", 0, 170);
  hidden.toggle();
  EXPECT_FALSE(hidden.is_open());
}

TEST_F(DropdownTest, ListOpensAtTheTriggersWidthAndStaysInsideTheWindow) {
  Dropdown* d = make(kOps, 40, 100, 220);
  d->toggle();
  EXPECT_EQ(d->list()->panel_rect().left(), 40);
  // Trigger top 100, plus its height 28, plus a gap of 2, gives 130.
  EXPECT_EQ(d->list()->panel_rect().top(), 100 + 28 + 2);
  EXPECT_EQ(d->list()->panel_rect().width(), 150);
  d->close();
  // The trigger runs from 900 to 1050 in a window 1000 wide, and a list placed below it would
  // start at 670, so the list has to shift on both axes to keep its 8 pixel margin.
  Dropdown* edge = make(kOps, 900, 640, 220);
  QTest::qWait(Dropdown::kReopenGuardMs + 20);
  edge->toggle();
  QRect r = edge->list()->panel_rect();
  EXPECT_LE(r.right(), 1000 - 8);
  EXPECT_LE(r.bottom(), 700 - 8);
}

// The x where the first ink of `text_colour`-ish pixels starts in the rows [top, bottom).
int first_ink_x(const QImage& image, int top, int bottom, const QColor& text_colour) {
  // Columns are the outer loop, so the first match is the leftmost one in any row.
  for (int x = 0; x < image.width(); ++x)
    for (int y = top; y < bottom; ++y) {
      QColor c = image.pixelColor(x, y);
      if (std::abs(c.lightness() - text_colour.lightness()) < 50 &&
          std::abs(c.hue() - text_colour.hue()) < 40 &&
          contrast_ratio(c, color(ThemeRole::RaisedSurface)) > 3)
        return x;
    }
  // The caller asserts a result of at least 0, so two missing texts can't pass as equal.
  return -1;
}

// The open list is the trigger's width, and the chosen option's text starts at the x of the
// trigger's text, in both themes.
TEST_F(DropdownTest, ListTextStartsWhereTheTriggersTextStarts) {
  for (bool light : {false, true}) {
    set_light(light);
    Dropdown* d = make({"igual a", "diferente de"}, 40, 100, 220);
    d->toggle();
    QApplication::processEvents();
    QRect panel = d->list()->panel_rect();
    EXPECT_EQ(panel.width(), d->width());
    QImage image = window_->grab().toImage();
    const QColor text = color(ThemeRole::Text);
    // The trigger's text and the first row's, each in its own band of pixel rows.
    const int trigger_x = first_ink_x(image.copy(40, 100, 100, 28), 0, 28, text);
    // Both crops start at x 40, the left edge of trigger and panel alike, so the two offsets
    // compare directly.
    const int row_x = first_ink_x(image.copy(40, panel.top() + 6, 100, 26), 0, 26, text);
    ASSERT_GE(trigger_x, 0);
    EXPECT_EQ(row_x, trigger_x) << light;
    d->close();
    // Removed so that the next theme's trigger isn't drawn over this one at the same place.
    delete d;
    QTest::qWait(Dropdown::kReopenGuardMs + 10);
  }
}

TEST_F(DropdownTest, LongListsScrollWithin280Pixels) {
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back("coluna_" + std::to_string(i));
  Dropdown* d = make(many, 10, 10);
  d->toggle();
  EXPECT_EQ(d->list()->panel_rect().height(), DropdownList::kMaxHeight);
  QWheelEvent wheel(QPointF(20, 60), d->list()->mapToGlobal(QPointF(20, 60)), QPoint(),
                    QPoint(0, -4000), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(d->list(), &wheel);
  // 40 rows of 26 pixels plus 10 make 1050, and 280 of them show, so scrolling stops at 770
  // however far the wheel turns.
  EXPECT_EQ(d->list()->scroll(), 40 * 26 + 10 - 280);
}

TEST_F(DropdownTest, OwnerSelectionIsKeptWithinTheOptions) {
  Dropdown* d = make(kOps, 10, 10);
  // An index past the end clears the selection; it isn't clamped to the last option.
  d->set_selected(9);
  EXPECT_EQ(d->selected(), std::nullopt);
  d->set_selected(4);
  EXPECT_EQ(d->selected(), 4u);
}

TEST_F(DropdownTest, Picture) {
  Dropdown* d = make({"igual a", "diferente de",
                      "um rótulo de opção comprido demais para caber na linha", "é nulo"},
                     20, 20);
  // With nothing selected, this one puts the unselected trigger in the picture beside the open
  // one.
  auto* empty = new Dropdown(kOps, "coluna", std::nullopt, 220, window_.get());
  empty->setGeometry(200, 20, 150, 28);
  empty->show();
  d->toggle();
  QApplication::processEvents();
  QWidget* w = window_.get();
  snapshot(w, "dropdown", [&](const QImage& image) {
    DropdownList* list = d->list();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(w->rect().contains(list->panel_rect()));
    EXPECT_TRUE(
        same_colour(pixel(image, w, list,
                          QPoint(list->panel_rect().right() - 3, list->row_rect(0).center().y())),
                    role(ThemeRole::RaisedSurface)));
    // The short options fit their rows; only the long one is drawn elided.
    const std::vector<std::pair<QString, bool>> labels = {
        {"igual a", true},
        {"diferente de", true},
        {"um rótulo de opção comprido demais para caber na linha", false},
        {"é nulo", true}};
    // A row's text room is its width less 16 pixels, so the long label must fail to fit for the
    // picture to show elision.
    for (std::size_t i = 0; i < labels.size(); ++i)
      EXPECT_EQ(fits(list->font(), labels[i].first, list->row_rect(i).width() - 16),
                labels[i].second)
          << i;
  });
}

}  // namespace
}  // namespace tavoln::ui
