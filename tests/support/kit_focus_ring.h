// The kit's focus ring as a widget test finds it on a painted control or row: the control's
// picture with the focus is its picture without the focus with ui::paint_focus_ring drawn over
// it, pixel for pixel. Widget tests only (the widget shown in an active window); UI thread.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "components/ui/style.h"
#include "support/output.h"

namespace tavoln::test {

// Pixels where the two pictures differ (every pixel when their sizes differ).
inline int differing_pixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int n = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col) n += x.pixel(col, row) != y.pixel(col, row);
  return n;
}

// `plain` with the kit's ring drawn round `box` (in the picture's own coordinates).
inline QImage with_kit_focus_ring(const QImage& plain, const QRectF& box, qreal radius,
                                  const QColor& behind = {}) {
  QImage out = plain.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&out);
  ui::paint_focus_ring(p, box, radius, behind);
  return out;
}

// Gives `target` the focus and pictures `painted` (the widget that paints the ring: the target
// or the viewport it paints on), then takes the focus away and pictures it again. Succeeds when
// the first picture is the second with the kit's ring round `box` (in `painted`'s coordinates)
// over `behind`, and that ring shows. The pictures go to the output folder as `name`-*.png.
inline testing::AssertionResult draws_kit_focus_ring(QWidget* target, QWidget* painted,
                                                     const QRectF& box, qreal radius,
                                                     const QColor& behind,
                                                     const std::string& name) {
  target->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  if (!target->hasFocus()) return testing::AssertionFailure() << name << ": no focus";
  const QImage focused = painted->grab().toImage();
  target->clearFocus();
  QApplication::processEvents();
  if (target->hasFocus()) return testing::AssertionFailure() << name << ": focus kept";
  const QImage plain = painted->grab().toImage();
  const QImage expected = with_kit_focus_ring(plain, box, radius, behind);
  const int wrong = differing_pixels(focused, expected);
  if (wrong == 0 && differing_pixels(plain, expected) > 0) return testing::AssertionSuccess();
  const auto file = [&](const char* what) {
    return QString::fromStdString((output_dir() / (name + "-" + what + ".png")).string());
  };
  focused.save(file("focused"));
  expected.save(file("kit-ring"));
  return testing::AssertionFailure()
         << name << ": " << wrong << " pixels differ from the kit's ring (pictures in "
         << output_dir().string() << ")";
}

}  // namespace tavoln::test
