// The title bar of a main window: the update notice's texts, moving and maximizing by the
// drag area, long titles and the update notice between two drag areas; screenshots are saved.
#include "app/window/title_bar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include "app/window/window_fixture.h"

namespace tavoln::ui {
namespace {

using TitleBarShell = test::WindowTest;
using test::StandInScreen;

// Under a window manager the drag hands the move to the system, which follows the real
// pointer, not the test's synthetic one. Offscreen the drag area moves the window itself.
bool system_moves() { return QGuiApplication::platformName() != QStringLiteral("offscreen"); }

TEST(UpdateNotice, TextsAndPercent) {
  EXPECT_EQ(download_percent(0, 0), 0);
  EXPECT_EQ(download_percent(5, 0), 0);
  EXPECT_EQ(download_percent(0, 1000), 0);
  EXPECT_EQ(download_percent(999, 1000), 99);
  EXPECT_EQ(download_percent(2000, 1000), 100);
  EXPECT_EQ(download_percent(UINT64_MAX, UINT64_MAX), 100);
  using K = UpdateNotice::Kind;
  EXPECT_EQ(update_notice_text({K::Idle, "0.2.0", 0, 0}), "");
  EXPECT_EQ(update_notice_text({K::Available, "0.2.0", 0, 0}), "Versão 0.2.0 disponível ·");
  EXPECT_EQ(update_notice_text({K::Downloading, "0.2.0", 50, 200}), "Baixando a versão 0.2.0… 25%");
  EXPECT_EQ(update_notice_text({K::Ready, "0.2.0", 0, 0}), "Versão 0.2.0 pronta ·");
}

TEST_F(TitleBarShell, DragAreaMovesAndDoubleClickMaximizes) {
  QWidget* drag = root()->title_bar()->drag_area();
  QPoint origin = window_->pos();
  QTest::mousePress(drag, Qt::LeftButton, {}, QPoint(40, 10));
  QTest::mouseMove(drag, QPoint(90, 30));
  QTest::mouseRelease(drag, Qt::LeftButton, {}, QPoint(90, 30));
  QApplication::processEvents();
  if (!system_moves()) {
    EXPECT_EQ(window_->pos(), origin + QPoint(50, 20));
  }
  QTest::mouseDClick(drag, Qt::LeftButton, {}, QPoint(40, 10));
  EXPECT_TRUE(window_->isMaximized());
  QTest::mouseDClick(drag, Qt::LeftButton, {}, QPoint(40, 10));
  EXPECT_FALSE(window_->isMaximized());
  // The buttons act on the window directly.
  QTest::mouseClick(window_->findChild<QWidget*>(QStringLiteral("win-max")), Qt::LeftButton);
  EXPECT_TRUE(window_->isMaximized());
}

TEST_F(TitleBarShell, MoveStartsOnlyPastTheDragDistance) {
  const int distance = QGuiApplication::styleHints()->startDragDistance();
  struct Case {
    const char* what;
    QPoint moved_to;  // none: a plain click
    int moves;
  } cases[] = {
      {"plain click", QPoint(40, 10), 0},
      {"jitter under the distance", QPoint(40 + distance - 1, 10), 0},
      {"drag", QPoint(40 + distance + 5, 10), 1},
  };
  for (QWidget* drag : {root()->title_bar()->drag_area(), root()->title_bar()->drag_area_right()}) {
    root()->title_bar()->set_update_notice({UpdateNotice::Kind::Available, "0.2.0", 0, 0});
    QApplication::processEvents();
    ASSERT_GT(drag->width(), 60);
    for (const Case& c : cases) {
      const int before = system_move_requests();
      const QPoint origin = window_->pos();
      QTest::mousePress(drag, Qt::LeftButton, {}, QPoint(40, 10));
      if (c.moved_to != QPoint(40, 10)) QTest::mouseMove(drag, c.moved_to);
      QTest::mouseRelease(drag, Qt::LeftButton, {}, c.moved_to);
      // After the release the window stays where it is, whatever the pointer does.
      QTest::mouseMove(drag, c.moved_to + QPoint(30, 20));
      QApplication::processEvents();
      EXPECT_EQ(system_move_requests() - before, c.moves) << c.what;
      if (c.moves == 0) {
        EXPECT_EQ(window_->pos(), origin) << c.what;
      } else if (!system_moves()) {
        EXPECT_EQ(window_->pos(), origin + c.moved_to - QPoint(40, 10)) << c.what;
      }
      QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    }
  }
}

TEST_F(TitleBarShell, LongTitleLeavesTheWindowButtonsVisible) {
  StandInScreen* s = new StandInScreen(UiScreen::Workspace);
  s->title_text = std::string(600, 'x');
  root()->set_screen(s);
  QApplication::processEvents();
  EXPECT_EQ(root()->title_bar()->title(), s->title_text);
  auto* close = window_->findChild<QWidget*>(QStringLiteral("win-close"));
  EXPECT_EQ(close->mapTo(window_, QPoint(close->width(), 0)).x(), window_->width());
  EXPECT_GE(root()->title_bar()->drag_area()->width(), 0);
  s->title_text =
      "Banco de produção com um nome bem comprido demais para a barra de título da janela principal";
  root()->refresh();
  root()->title_bar()->set_update_notice({UpdateNotice::Kind::Ready, "0.2.0", 0, 0});
  window_->resize(900, 560);
  save_shot(window_, "main_window_long_title.png");
  EXPECT_EQ(close->mapTo(window_, QPoint(close->width(), 0)).x(), window_->width());
}

TEST_F(TitleBarShell, UpdateNoticeSitsBetweenTwoDragAreas) {
  TitleBar* bar = root()->title_bar();
  int starts = 0;
  bar->on_update_start = [&] { ++starts; };
  bar->set_update_notice({UpdateNotice::Kind::Available, "0.2.0", 0, 0});
  QApplication::processEvents();
  EXPECT_TRUE(bar->update_area()->isVisible());
  EXPECT_TRUE(bar->drag_area_right()->isVisible());
  auto* start = bar->findChild<QWidget*>(QStringLiteral("update-start"));
  ASSERT_NE(start, nullptr);
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(starts, 1);
  bar->set_update_notice({UpdateNotice::Kind::Ready, "0.2.0", 0, 0});
  EXPECT_EQ(bar->findChild<QWidget*>(QStringLiteral("update-start")), nullptr);
  ASSERT_NE(bar->findChild<QWidget*>(QStringLiteral("update-restart")), nullptr);
  bar->set_update_notice({UpdateNotice::Kind::Downloading, "0.2.0", 0, 100});
  EXPECT_NE(bar->findChild<QWidget*>(QStringLiteral("update-spinner")), nullptr);
  save_shot(window_, "main_window_update_downloading.png");
  bar->set_update_notice({});
  EXPECT_FALSE(bar->update_area()->isVisible());
}

// With an update notice shown, the title takes the room it needs before the two drag areas
// share what is left; it is cut only when the bar is really too narrow.
TEST_F(TitleBarShell, TitleIsCutOnlyWhenTheBarHasNoRoomLeft) {
  StandInScreen* s = new StandInScreen(UiScreen::Workspace);
  s->title_text = "loja_producao @ db-principal.interno.exemplo.com.br:5432";
  root()->set_screen(s);
  TitleBar* bar = root()->title_bar();
  bar->set_update_notice({UpdateNotice::Kind::Available, "0.2.0", 0, 0});
  window_->resize(1000, 600);
  QApplication::processEvents();
  const int free_room = bar->drag_area()->width() + bar->drag_area_right()->width() -
                        bar->drag_area()->sizeHint().width();
  ASSERT_GT(free_room, bar->width() / 10) << "the case needs room to spare";
  EXPECT_FALSE(bar->title_elided());
  // The title's last letters are on screen: ink reaches the end of the title's own width.
  QImage image = bar->drag_area()->grab().toImage();
  const int end = bar->drag_area()->sizeHint().width() - 4;
  int last_ink = 0;
  const QColor bg = image.pixelColor(image.width() - 1, image.height() / 2);
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixelColor(x, y) != bg) last_ink = std::max(last_ink, x);
  EXPECT_GT(last_ink, end - 12);
  s->title_text = std::string(300, 'x');
  root()->refresh();
  QApplication::processEvents();
  EXPECT_TRUE(bar->title_elided());
}

// Rows of `image` holding ink (pixels away from the corner's background), and the strongest.
std::pair<int, int> ink_rows_and_peak(const QImage& image) {
  const QColor bg = image.pixelColor(0, 0);
  int rows = 0, peak = 0;
  for (int y = 0; y < image.height(); ++y) {
    int row_peak = 0;
    for (int x = 0; x < image.width(); ++x) {
      QColor c = image.pixelColor(x, y);
      row_peak = std::max(row_peak, std::abs(c.lightness() - bg.lightness()));
    }
    if (row_peak > 8) ++rows;
    peak = std::max(peak, row_peak);
  }
  return {rows, peak};
}

// The minimize bar sits on one pixel row, as strong as the maximize square's edge.
TEST_F(TitleBarShell, MinimizeBarIsCrispAndAsStrongAsItsNeighbours) {
  for (bool light : {false, true}) {
    globals_->light_palette = light;
    auto* min = window_->findChild<QWidget*>(QStringLiteral("win-min"));
    auto* max = window_->findChild<QWidget*>(QStringLiteral("win-max"));
    auto [min_rows, min_peak] = ink_rows_and_peak(min->grab().toImage());
    auto [max_rows, max_peak] = ink_rows_and_peak(max->grab().toImage());
    EXPECT_EQ(min_rows, 1) << light;
    EXPECT_GE(min_peak, max_peak - 10) << light;
  }
  globals_->light_palette = false;
}

TEST_F(TitleBarShell, WindowButtonsSayWhatTheyDo) {
  auto tip = [&](const char* id) {
    return window_->findChild<QWidget*>(QString::fromLatin1(id))->toolTip();
  };
  window_->showNormal();
  QApplication::processEvents();
  EXPECT_EQ(tip("win-min"), "Minimizar");
  EXPECT_EQ(tip("win-max"), "Maximizar");
  EXPECT_EQ(tip("win-close"), "Fechar");
  window_->showMaximized();
  QApplication::processEvents();
  EXPECT_EQ(tip("win-max"), "Restaurar");
  window_->showNormal();
}

}  // namespace
}  // namespace tavoln::ui
