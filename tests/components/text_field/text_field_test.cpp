// The kit's text field: what its listeners hear from the editor view it holds, and how it
// paints its own background from the theme and follows theme and zoom changes.
#include "components/text_field/text_field.h"

#include <gtest/gtest.h>

#include <vector>

#include <QApplication>
#include <QTest>

#include "components/kit_fixture.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/style.h"
#include "support/shown.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using TextFieldTest = test::KitTest;

TEST_F(TextFieldTest, DestroyingTheFocusedFieldReportsNothingFromTheHalfGoneField) {
  // Qt takes the focus away from the view while the field is already down to a QWidget; a
  // Blurred passed on from there reached listeners through a destroyed object.
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  auto* field = new TextField(false, window_.get());
  field->show();
  field->focus();
  TAVOLN_WAIT_UNTIL_MS(field->view()->hasFocus(), 2000);
  std::vector<TextInputEvent::Kind> heard;
  QObject listener;
  QObject::connect(field, &TextField::input_event, &listener,
                   [&](TextInputEvent e) { heard.push_back(e.kind); });
  delete field;
  EXPECT_TRUE(heard.empty());
}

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
    EXPECT_EQ(image.pixelColor(image.width() - 30, image.height() - 20),
              color(ThemeRole::SunkenSurface))
        << light;
  }
}

TEST_F(TextFieldTest, ThemeAndZoomReachTheViewAtTheNextPaint) {
  auto* field = new TextField(true, window_.get());
  field->setGeometry(10, 10, 300, 120);
  EXPECT_TRUE(::tavoln::test::show_active(window_.get()));
  QApplication::processEvents();
  EXPECT_EQ(field->view()->style().font_zoom_step, 0);
  env_.zoom = 3;
  env_.mono_family = "JetBrains Mono";
  set_light(true);
  field->update();
  QApplication::processEvents();
  EXPECT_EQ(field->view()->style().font_zoom_step, 3);
  EXPECT_EQ(field->view()->style().monospace_family, "JetBrains Mono");
  EXPECT_EQ(field->view()->style().bg_input, color(ThemeRole::SunkenSurface));
  EXPECT_TRUE(field->view()->style().light_theme);
}

}  // namespace
}  // namespace tavoln::ui
