// Date picker: calendar arithmetic, today in the user's own time zone, and the widget.
#include "components/date_picker/date_picker.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <ctime>

#include <QApplication>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include "components/kit_fixture.h"
#include "components/ui/tooltip.h"
#include "support/kit_tooltip.h"

namespace tavoln::ui {
namespace {

using D = CalendarDate;

TEST(CalendarMath, MonthShiftsCrossYears) {
  EXPECT_EQ(shift_month(2026, 1, -1), std::make_pair(2025, 12u));
  EXPECT_EQ(shift_month(2025, 12, +1), std::make_pair(2026, 1u));
  // Years are signed and year 0 is an ordinary year, so stepping back from its January gives -1
  // with no gap.
  EXPECT_EQ(shift_month(0, 1, -1), std::make_pair(-1, 12u));
  EXPECT_EQ(shift_month(2026, 6, +1), std::make_pair(2026, 7u));
}

// The grid is a flat run of 42 consecutive days, and an index divided by 7 gives the row. Days of
// the neighbouring months fill both ends, so the popup can use the same index for its day cells.
TEST(CalendarMath, GridStartsOnTheSundayAndAlwaysHasSixRows) {
  auto feb = month_grid(2026, 2);  // 1 February 2026 is a Sunday
  EXPECT_EQ(feb[0], (D{2026, 2, 1}));
  EXPECT_EQ(feb[27], (D{2026, 2, 28}));
  EXPECT_EQ(feb[28], (D{2026, 3, 1}));
  // February 2026 takes indexes 0 to 27, so the last cell, 41, is the 14th day of March.
  EXPECT_EQ(feb[41], (D{2026, 3, 14}));
  auto mar = month_grid(2026, 3);  // 1 March 2026 is a Sunday as well
  EXPECT_EQ(mar[0], (D{2026, 3, 1}));
  auto jan = month_grid(2026, 1);  // a Thursday
  // A Thursday is four days after Sunday, so four December days come first and 1 January sits at
  // index 4.
  EXPECT_EQ(jan[0], (D{2025, 12, 28}));
  EXPECT_EQ(jan[4], (D{2026, 1, 1}));
}

TEST(CalendarMath, QuickPickArithmetic) {
  // 29 February has no counterpart in 2029 and is clamped to the 28th instead of spilling into
  // March.
  EXPECT_EQ(add_one_year({2028, 2, 29}), (D{2029, 2, 28}));
  EXPECT_EQ(add_one_year({2026, 1, 31}), (D{2027, 1, 31}));
  // 16 days reach 31 December, and the other 14 give 14 January.
  EXPECT_EQ(add_days({2025, 12, 15}, 30), (D{2026, 1, 14}));
  EXPECT_EQ(add_days({2024, 2, 28}, 1), (D{2024, 2, 29}));
  // 2100 divides by 100 but not by 400, so it has no 29 February.
  EXPECT_EQ(add_days({2100, 2, 28}, 1), (D{2100, 3, 1}));
  EXPECT_EQ(civil_from_days(0), (D{1970, 1, 1}));
  // Day 0 is 1 January 1970. Thirty years of 365 days plus 7 leap days make 10957, and the 60 days
  // of January and February 2000 bring it to 11017.
  EXPECT_EQ(days_from_civil({2000, 3, 1}), 11017);
}

TEST(CalendarMath, TheDateIsTheLocalOne) {
  // UTC+14 and UTC-11 are 25 hours apart: their dates differ at every instant, by two days
  // from 10:00 to 10:59 UTC; a UTC date would be the same in both.
  struct Case {
    std::int64_t at;  // seconds since 1970, UTC
    D east, west;
  };
  const std::int64_t day = 20522;  // 2026-03-10
  // At 10:30 UTC the eastern clock reads 00:30 on the 11th and the western one 23:30 on the 9th,
  // which is the two-day gap. By 11:00 UTC the west has reached midnight of the 10th.
  for (const Case& c : std::vector<Case>{
           {day * 86400 + 30 * 60, {2026, 3, 10}, {2026, 3, 9}},             // 00:30 UTC
           {day * 86400 + 10 * 3600 + 30 * 60, {2026, 3, 11}, {2026, 3, 9}},  // 10:30 UTC
           {day * 86400 + 11 * 3600, {2026, 3, 11}, {2026, 3, 10}},          // 11:00 UTC
           {day * 86400 + 23 * 3600 + 59 * 60, {2026, 3, 11}, {2026, 3, 10}},  // 23:59 UTC
       }) {
    // TZ belongs to the whole process, and tzset makes the C library take up the new value before
    // the conversion.
    qputenv("TZ", "Pacific/Kiritimati");
    tzset();
    const D east = local_date_at(c.at);
    qputenv("TZ", "Pacific/Pago_Pago");
    tzset();
    const D west = local_date_at(c.at);
    // TZ is removed before the checks, so the comparison with today after the loop does not run in
    // the Pago Pago zone.
    qunsetenv("TZ");
    tzset();
    EXPECT_EQ(east, c.east) << c.at;
    EXPECT_EQ(west, c.west) << c.at;
  }
  // Now is a local date too: the same as the instant's.
  EXPECT_EQ(today_local(), local_date_at(QDateTime::currentSecsSinceEpoch()));
}

TEST(CalendarMath, Texts) {
  EXPECT_EQ(format_date({2025, 12, 31}), "31/12/2025");
  // The year is padded to four digits.
  EXPECT_EQ(format_date({987, 1, 2}), "02/01/0987");
  EXPECT_EQ(month_label(2026, 3), "março de 2026");
}

class DatePickerTest : public test::KitTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because window_ is the parent used on the next line.
    KitTest::SetUp();
    picker_ = new DatePicker("Nunca expira", D{2026, 3, 10}, false, window_.get());
    // A fixed today keeps the quick picks and the outlined day independent of the real clock. It
    // differs from the value, 10 March, so a test can tell which of the two was used.
    picker_->today = [] { return D{2026, 3, 20}; };
    picker_->setGeometry(40, 60, 220, 32);
    window_->show();
  }
  // A child of window_, which deletes it through Qt's parent ownership.
  DatePicker* picker_ = nullptr;
};

TEST_F(DatePickerTest, PressOnTheTriggerWhileOpenClosesWithoutReopening) {
  QTest::mousePress(picker_, Qt::LeftButton, {}, QPoint(20, 16));
  ASSERT_TRUE(picker_->is_open());
  // The press lands on the popup's overlay (outside its panel), then reaches the trigger.
  QPoint on_trigger = picker_->mapTo(window_.get(), QPoint(20, 16));
  // The popup takes the point in window coordinates, because its overlay starts at the window's
  // origin.
  QTest::mousePress(picker_->popup(), Qt::LeftButton, {}, on_trigger);
  EXPECT_FALSE(picker_->is_open());
  // Stands for the same press arriving at the trigger. Without the guard this toggle would reopen
  // the popup that the press has just closed.
  picker_->toggle();
  EXPECT_FALSE(picker_->is_open());
  // The margin of 20 ms puts the next toggle clearly beyond the guard.
  QTest::qWait(DatePicker::kReopenGuardMs + 20);
  picker_->toggle();
  EXPECT_TRUE(picker_->is_open());
}

TEST_F(DatePickerTest, PickingEmitsOnlyForANewDate) {
  QSignalSpy changed(picker_, &DatePicker::changed);
  picker_->toggle();
  // Picking the date already held closes the popup but emits nothing.
  picker_->pick({2026, 3, 10});
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(picker_->is_open());
  picker_->clear();
  EXPECT_EQ(changed.count(), 1);
  // The value is already empty, so a second clear adds no signal.
  picker_->clear();
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(DatePickerTest, ClickingAGreyedDayOfTheNextMonthShowsThatMonthNextTime) {
  picker_->toggle();
  CalendarPopup* popup = picker_->popup();
  auto grid = month_grid(2026, 3);
  // March 2026 starts on a Sunday and fills indexes 0 to 30, so index 41 is 11 April.
  EXPECT_EQ(grid[41], (D{2026, 4, 11}));
  QTest::mouseClick(popup, Qt::LeftButton, {}, popup->day_rect(41).center());
  EXPECT_EQ(picker_->value(), (D{2026, 4, 11}));
  picker_->toggle();
  // The view follows the new value and no longer shows March, the month the click was made in.
  EXPECT_EQ(picker_->view_month(), 4u);
}

TEST_F(DatePickerTest, QuickPicksAndNavigation) {
  picker_->toggle();
  CalendarPopup* popup = picker_->popup();
  QTest::mouseClick(popup, Qt::LeftButton, {}, popup->prev_rect().center());
  EXPECT_EQ(picker_->view_month(), 2u);
  QTest::mouseClick(popup, Qt::LeftButton, {}, popup->chip_rect(0).center());
  // The chip counts 30 days from today, 20 March, and ignores both the February on view and the
  // old value, which would have given 9 April.
  EXPECT_EQ(picker_->value(), (D{2026, 4, 19}));
  // Reopens without a wait: closing by a choice in the popup does not hold back the next toggle as
  // a press on the overlay does.
  picker_->toggle();
  QTest::mouseClick(picker_->popup(), Qt::LeftButton, {}, picker_->popup()->today_rect().center());
  EXPECT_EQ(picker_->value(), (D{2026, 3, 20}));
  // The clear button is an area drawn on the trigger itself, so the click goes to the picker at
  // that position.
  QTest::mouseClick(picker_, Qt::LeftButton, {}, picker_->clear_button_rect().center());
  EXPECT_EQ(picker_->value(), std::nullopt);
  EXPECT_FALSE(picker_->is_open()) << "the clear button never toggles";
}

TEST_F(DatePickerTest, DrawnButtonsHaveTheKitsTips) {
  install_tooltips();

  // Tips depend on the position inside one widget: the same picker answers "Limpar" over its clear
  // button and nothing elsewhere.
  EXPECT_EQ(tavoln::test::kit_tooltip_at(picker_, picker_->clear_button_rect().center()), "Limpar");
  EXPECT_EQ(tavoln::test::kit_tooltip_at(picker_, QPoint(20, 16)), "");
  picker_->toggle();
  CalendarPopup* popup = picker_->popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(tavoln::test::kit_tooltip_at(popup, popup->prev_rect().center()), "Mês anterior");
  EXPECT_EQ(tavoln::test::kit_tooltip_at(popup, popup->next_rect().center()), "Próximo mês");
  EXPECT_EQ(tavoln::test::kit_tooltip_at(popup, popup->day_rect(10).center()), "");
}

TEST_F(DatePickerTest, DisabledIgnoresPresses) {
  // The third argument disables the picker. This one lives on the stack although it has a parent;
  // it is destroyed before the window and leaves the window's children by itself, so it is not
  // deleted twice.
  DatePicker off("Nunca expira", std::nullopt, true, window_.get());
  off.setGeometry(300, 60, 200, 32);
  // The window is already visible, and a child added afterwards stays hidden until it is shown.
  off.show();
  QTest::mousePress(&off, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_FALSE(off.is_open());
}

TEST_F(DatePickerTest, Picture) {
  picker_->toggle();
  QApplication::processEvents();
  CalendarPopup* popup = picker_->popup();
  ASSERT_NE(popup, nullptr);
  auto grid = month_grid(2026, 3);
  // Gives the position in the month grid, which is also the popup's day index: 10 March is 9. A
  // date outside the grid would give 42, one past the last cell.
  auto index_of = [&](D d) { return int(std::find(grid.begin(), grid.end(), d) - grid.begin()); };
  snapshot(window_.get(), "date_picker", [&](const QImage& image) {
    EXPECT_TRUE(window_->rect().contains(popup->panel_rect()));
    // The chosen day is filled with the accent; today is only outlined.
    auto top_middle = [&](int i) {
      // Samples near the top edge, away from the centre of the cell, and two pixels in, so that an
      // outline alone does not count as a fill.
      return QPoint(popup->day_rect(i).center().x(), popup->day_rect(i).top() + 2);
    };
    EXPECT_TRUE(
        same_colour(pixel(image, window_.get(), popup, top_middle(index_of(D{2026, 3, 10}))),
                    role(ThemeRole::Accent)));
    EXPECT_FALSE(
        same_colour(pixel(image, window_.get(), popup, top_middle(index_of(D{2026, 3, 20}))),
                    role(ThemeRole::Accent)));
    // An ordinary day next to the chosen one, as a check that the accent does not spread beyond
    // its cell.
    EXPECT_FALSE(
        same_colour(pixel(image, window_.get(), popup, top_middle(index_of(D{2026, 3, 11}))),
                    role(ThemeRole::Accent)));
  });
}

}  // namespace
}  // namespace tavoln::ui
