// Text fields paint their own background from the theme and follow theme and zoom changes.
#include "components/ui/text_field.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "components/kit_fixture.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

using TextFieldTest = test::KitTest;

// The SQL editor's look: a multi-line field over a window whose palette is Qt's light grey.
TEST_F(TextFieldTest, EditorPaintsTheThemesInputBackgroundInBothThemes) {
  auto* field = new TextField(true, window_.get());
  QPalette grey = field->view()->viewport()->palette();
  grey.setColor(QPalette::Base, QColor(0xEF, 0xEF, 0xEF));
  grey.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
  field->view()->viewport()->setPalette(grey);
  field->set_highlight(HighlightMode::Sql);
  field->set_text("SELECT 1 FROM clientes -- total");
  field->setGeometry(10, 10, 400, 200);
  window_->show();
  for (bool light : {false, true}) {
    set_light(light);
    field->update();
    QApplication::processEvents();
    QImage image = field->view()->viewport()->grab().toImage();
    // Below the one line of text: nothing but the background.
    EXPECT_EQ(image.pixelColor(image.width() - 30, image.height() - 20), color(slot::bg_input)) << light;
  }
}

TEST_F(TextFieldTest, ThemeAndZoomReachTheViewAtTheNextPaint) {
  auto* field = new TextField(true, window_.get());
  field->setGeometry(10, 10, 300, 120);
  window_->show();
  QApplication::processEvents();
  EXPECT_EQ(field->view()->style().font_zoom_step, 0);
  env_.zoom = 3;
  env_.mono_family = "JetBrains Mono";
  set_light(true);
  field->update();
  QApplication::processEvents();
  EXPECT_EQ(field->view()->style().font_zoom_step, 3);
  EXPECT_EQ(field->view()->style().monospace_family, "JetBrains Mono");
  EXPECT_EQ(field->view()->style().bg_input, color(slot::bg_input));
  EXPECT_TRUE(field->view()->style().light_theme);
}

}  // namespace
}  // namespace tavoln::ui
