// The kit's text field: what its listeners hear from the editor view it holds.
#include "components/ui/text_field.h"

#include <gtest/gtest.h>

#include <vector>

#include <QTest>

#include "components/kit_fixture.h"
#include "components/text_input/text_input_view.h"

namespace tavoln::ui {
namespace {

class TextFieldTest : public test::KitTest {};

TEST_F(TextFieldTest, DestroyingTheFocusedFieldReportsNothingFromTheHalfGoneField) {
  // Qt takes the focus away from the view while the field is already down to a QWidget; a
  // Blurred passed on from there reached listeners through a destroyed object.
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  auto* field = new TextField(false, window_.get());
  field->show();
  field->focus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->view()->hasFocus(); }, 2000));
  std::vector<TextInputEvent::Kind> heard;
  QObject listener;
  QObject::connect(field, &TextField::input_event, &listener,
                   [&](TextInputEvent e) { heard.push_back(e.kind); });
  delete field;
  EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace tavoln::ui
