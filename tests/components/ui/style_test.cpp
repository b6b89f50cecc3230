// Stock Qt widgets under the application look: colours sampled from their pictures in
// both themes.
#include "components/ui/style.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include "components/kit_fixture.h"
#include "support/shown.h"

namespace tavoln::ui {
namespace {

class StockLookTest : public test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    saved_palette_ = QApplication::palette();
    saved_style_ = QApplication::style()->name();
  }
  void TearDown() override {
    QApplication::setStyle(QStyleFactory::create(saved_style_));
    QApplication::setPalette(saved_palette_);
    KitTest::TearDown();
  }

  QPalette saved_palette_;
  QString saved_style_;
};

// The pixel of `image` whose colour is farthest from `from`.
QColor farthest_from(const QImage& image, const QColor& from) {
  QColor best = from;
  int best_d = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      QColor c = image.pixelColor(x, y);
      int d = std::abs(c.red() - from.red()) + std::abs(c.green() - from.green()) +
              std::abs(c.blue() - from.blue());
      if (d > best_d) best_d = d, best = c;
    }
  }
  return best;
}

TEST_F(StockLookTest, StockWidgetsDrawInTheThemeInBothThemes) {
  for (bool light : {false, true}) {
    SCOPED_TRACE(light ? "light" : "dark");
    set_light(light);
    apply_stock_look();
    const QColor panel = color(ThemeRole::Surface), input = color(ThemeRole::SunkenSurface),
                 text = color(ThemeRole::Text);

    QWidget host;
    host.setAutoFillBackground(true);
    auto* l = new QVBoxLayout(&host);
    auto* title = new QLabel(QStringLiteral("Título do diálogo"));
    auto* edit = new QLineEdit;
    edit->setMinimumWidth(200);
    auto* box = new QCheckBox(QStringLiteral("Lembrar"));
    auto* combo = new QComboBox;
    combo->addItem(QStringLiteral("UTF-8"));
    auto* long_text = new QPlainTextEdit(QString(QStringLiteral("linha\n")).repeated(200));
    long_text->setFixedHeight(120);
    for (QWidget* w :
         {static_cast<QWidget*>(title), static_cast<QWidget*>(edit), static_cast<QWidget*>(box),
          static_cast<QWidget*>(combo), static_cast<QWidget*>(long_text)})
      l->addWidget(w);
    host.resize(320, 320);
    ASSERT_TRUE(::tavoln::test::show_active(&host));
    QApplication::processEvents();

    // The panel, and the title's ink is the theme's text colour, not black on dark.
    QImage host_image = host.grab().toImage();
    EXPECT_EQ(host_image.pixelColor(1, 1), panel);
    QImage title_image = title->grab().toImage();
    QColor ink = farthest_from(title_image, panel);
    EXPECT_LT(std::abs(ink.lightness() - text.lightness()), 40) << ink.name().toStdString();
    EXPECT_GE(contrast_ratio(ink, panel), 4.5) << ink.name().toStdString();

    // A line edit's inside is the input colour, with focus a frame of the theme's accent.
    QImage edit_image = edit->grab().toImage();
    EXPECT_EQ(edit_image.pixelColor(edit_image.width() / 2, edit_image.height() / 2), input);
    edit->setFocus();
    QApplication::processEvents();
    QImage focused = edit->grab().toImage();
    QColor frame = focused.pixelColor(focused.width() / 2, 0);
    EXPECT_GT(frame.blue(), frame.red() + 40) << frame.name().toStdString();

    // An unchecked check box shows its box: the edge reads on the panel.
    QStyleOptionButton opt;
    opt.initFrom(box);
    QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
    QImage box_image = box->grab().toImage().copy(indicator);
    EXPECT_GE(contrast_ratio(farthest_from(box_image, panel), panel), 3.0);

    // The long text's scroll bar is no light desktop bar in the dark theme.
    QScrollBar* bar = long_text->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    QImage bar_image = bar->grab().toImage();
    QColor groove = bar_image.pixelColor(bar_image.width() / 2, bar_image.height() - 20);
    EXPECT_LT(std::abs(groove.lightness() - panel.lightness()), 40)
        << groove.name().toStdString() << " vs " << panel.name().toStdString();

    // The combo box's face is no desktop grey either.
    QImage combo_image = combo->grab().toImage();
    QColor face = combo_image.pixelColor(combo_image.width() - 30, combo_image.height() / 2);
    EXPECT_LT(std::abs(face.lightness() - panel.lightness()), 40) << face.name().toStdString();
  }
}

// Scroll bars are the kit's: a track with a rounded thumb, no arrow buttons. Paging and
// dragging the thumb still reach both ends.
TEST_F(StockLookTest, ScrollBarsHaveAThumbAndNoArrows) {
  for (bool light : {false, true}) {
    SCOPED_TRACE(light ? "light" : "dark");
    set_light(light);
    apply_stock_look();
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 900);
    bar.setPageStep(100);
    bar.resize(14, 400);
    bar.show();
    QApplication::processEvents();
    const QImage image = bar.grab().toImage();
    const QColor panel = color(ThemeRole::Surface);
    // The bottom end holds no arrow: all track, as is the track below the thumb.
    for (int y : {image.height() / 2, image.height() - 8, image.height() - 3})
      EXPECT_EQ(image.pixelColor(image.width() / 2, y), panel) << y;
    // The thumb is a tenth of the track (page 100 of 1 000) at the top, in the thumb colour.
    QStyleOptionSlider opt;
    opt.initFrom(&bar);
    opt.orientation = Qt::Vertical;
    opt.minimum = 0;
    opt.maximum = 900;
    opt.pageStep = 100;
    opt.sliderPosition = 0;
    const QRect handle =
        bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, &bar);
    EXPECT_EQ(handle.top(), 0);
    EXPECT_EQ(handle.height(), 40);
    // (The offscreen pointer may rest on the bar: the hover colour counts too.)
    const QColor drawn = image.pixelColor(image.width() / 2, 20);
    EXPECT_TRUE(drawn == color(ThemeRole::StrongBorder) || drawn == color(ThemeRole::MutedText))
        << drawn.name().toStdString();
    EXPECT_EQ(image.pixelColor(image.width() / 2, 1), panel);  // the thumb is inset
    // A click below the thumb pages down; a drag of the thumb to the bottom reaches the end.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(7, 300));
    EXPECT_EQ(bar.value(), 100);
    bar.setValue(0);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(7, 20));
    QMouseEvent move(QEvent::MouseMove, QPointF(7, 420), QPointF(7, 420), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(7, 420));
    EXPECT_EQ(bar.value(), 900);
  }
}

// Panels come from a kept tile where they can; whatever the size, place, scale or colours,
// they must look like Qt's own antialiased rounded rectangle (within the rounding of a
// coverage sum, 3 levels a channel), and never reach outside it.
TEST(PanelPainting, LooksLikeTheRoundedRectangleItStandsFor) {
  struct Case {
    QRectF rect;
    qreal radius;
    QColor fill, border;
    int ratio;
    QPoint translate;
  };
  const QColor input(30, 30, 35), line(80, 80, 90), glass(255, 255, 255, 30),
      tint(120, 160, 255, 90), none(Qt::transparent);
  const std::vector<Case> cases = {
      {{10, 10, 180, 28}, 5, input, line, 1, {}},      // a dropdown
      {{10.5, 10.5, 566, 272}, 8, none, line, 1, {}},  // a card drawn half a pixel in
      {{10, 10, 227, 28}, 7, input, glass, 1, {}},
      {{3, 4, 24, 24}, 5, input, line, 1, {}},
      {{3, 4, 24, 24}, 4.5, tint, none, 1, {}},
      {{0, 0, 200, 40}, 20, tint, line, 1, {}},     // a pill: too round for the tile
      {{6, 6, 120, 60}, 6, input, line, 2, {}},     // a doubled screen
      {{6.5, 6.5, 120, 60}, 6, glass, tint, 2, {}},
      {{6, 6, 120, 60}, 6, input, line, 1, {7, 9}},  // a translated painter
      {{5, 5, 11, 11}, 4, input, line, 1, {}},       // smaller than the tile
      {{5.25, 5, 100, 30}, 4, input, line, 1, {}},   // a fractional place: drawn
      {{5, 5, 100.5, 30}, 4, input, line, 1, {}},    // a fractional size: drawn
  };
  for (const Case& c : cases) {
    const QSize size(260 * c.ratio, 300 * c.ratio);
    QImage want(size, QImage::Format_ARGB32_Premultiplied), got = want;
    for (QImage* image : {&want, &got}) {
      image->setDevicePixelRatio(c.ratio);
      image->fill(QColor(20, 20, 24));
    }
    {
      QPainter p(&want);
      p.translate(c.translate);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(c.border.alpha() ? QPen(c.border, 1) : Qt::NoPen);
      p.setBrush(c.fill);
      p.drawRoundedRect(c.rect.adjusted(0.5, 0.5, -0.5, -0.5), c.radius, c.radius);
    }
    {
      QPainter p(&got);
      p.translate(c.translate);
      paint_panel(p, c.rect, c.radius, c.fill, c.border);
    }
    int worst = 0;
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) {
        const QColor a = want.pixelColor(x, y), b = got.pixelColor(x, y);
        worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                          std::abs(a.blue() - b.blue())});
      }
    }
    EXPECT_LE(worst, 3) << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x"
                        << c.rect.height() << " radius " << c.radius << " ratio " << c.ratio;
  }
}

// Every step, the ends, and what lies beyond them (a stored level from a newer build).
TEST(ZoomPercent, EveryStepAndBeyondTheEnds) {
  const std::vector<std::pair<int, int>> cases = {
      {-9, 33}, {-6, 33}, {-5, 50}, {-4, 67}, {-3, 75}, {-2, 80}, {-1, 90}, {0, 100}, {1, 110},
      {2, 125}, {3, 150}, {4, 175}, {5, 200}, {6, 300}, {7, 400}, {8, 500}, {40, 500}};
  for (const auto& [step, percent] : cases) EXPECT_EQ(zoom_percent(step), percent) << step;
}

}  // namespace
}  // namespace tavoln::ui
