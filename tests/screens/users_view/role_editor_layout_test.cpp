// The role editor's choice between the wide and the narrow layout, and the generator's label,
// over a table of widths.
#include <gtest/gtest.h>

#include "screens/users_view/role_editor.h"

namespace tavoln::ui {
namespace {

TEST(RoleEditorLayout, WidthsTable) {
  struct Case {
    int measured, window;
    int form_width;
    bool wide;
    int data_width;
    bool generator_label;  // "Gerar" beside the dice (data column at least 420)
  } cases[] = {
      {1020, 0, 360, true, 360, false},   // 0.34 x 1020 raised to 360; 660 + 360 = 1020
      {1019, 0, 360, false, 640, true},   // one pixel less: narrow
      {0, 1000, 360, false, 524, true},   // before the first measure: the window less 476
      {400, 0, 360, false, 400, false},   // narrow and small: the dice alone
      {1400, 0, 460, true, 460, true},    // 0.34 x 1400 capped at 460
      {1200, 0, 408, true, 408, false},   // 0.34 x 1200
      {1236, 0, 420, true, 420, true},    // 420.24
      {1235, 0, 419, true, 419, false},   // 419.9
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measured ? c.measured : c.window);
    const EditorLayout l = editor_layout(c.measured, c.window);
    EXPECT_EQ(l.form_width, c.form_width);
    EXPECT_EQ(l.wide, c.wide);
    EXPECT_EQ(l.data_width, c.data_width);
    EXPECT_EQ(l.data_width >= 420, c.generator_label);
  }
}

}  // namespace
}  // namespace tavoln::ui
