// A routine row's label: the name stays whole wherever it fits, the arguments get what is
// left, and a name too long for the room is cut with "…".
#include "screens/workspace/sidebar/sidebar_paint.h"

#include <gtest/gtest.h>

#include "components/ui/style.h"
#include "support/test_shell.h"

namespace tavoln::ui {
namespace {

using sidebar_paint::routine_label;

TEST(SidebarPaint, RoutineNamesStayWholeWhereTheyFit) {
  test::shell();
  const QFont name_font = ui_font(13), detail_font = ui_font(11);
  // Short names beside their arguments in a sidebar row's room, and each name in a room just
  // as wide as the name itself.
  for (const char* name : {"soma", "media", "max", "fn", "total", "abc_def", "calcula", "lucro",
                           "normaliza_cpf", "atualiza_estoque", "x", "wwww", "iiii", "Soma2"}) {
    SCOPED_TRACE(name);
    const QString n = QString::fromUtf8(name);
    const auto beside = routine_label(name_font, detail_font, n, "a integer, b integer", 200);
    EXPECT_EQ(beside.name, n);
    EXPECT_FALSE(beside.detail.isEmpty());
    EXPECT_GE(beside.name_width, QFontMetricsF(name_font).horizontalAdvance(n));
    const int exact = static_cast<int>(std::ceil(QFontMetricsF(name_font).horizontalAdvance(n)));
    const auto alone = routine_label(name_font, detail_font, n, "a integer", exact);
    EXPECT_EQ(alone.name, n);
    EXPECT_TRUE(alone.detail.isEmpty()) << "no room left for the arguments";
  }
  struct Case {
    const char* name;
    const char* detail;
    int room;
    bool name_whole;
    bool detail_shown;
  };
  const Case cases[] = {
      {"soma", "", 200, true, false},
      {"calcula_total_do_pedido_com_impostos_e_frete", "p integer", 120, false, false},
      {"soma", "a integer, b integer, c integer, d integer, e integer", 120, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto label = routine_label(name_font, detail_font, QString::fromUtf8(c.name),
                                     QString::fromUtf8(c.detail), c.room);
    EXPECT_EQ(label.name == QString::fromUtf8(c.name), c.name_whole);
    if (!c.name_whole) {
      EXPECT_TRUE(label.name.endsWith(QChar(0x2026)));
    }
    EXPECT_EQ(!label.detail.isEmpty(), c.detail_shown);
    EXPECT_LE(label.name_width, c.room);
  }
}

}  // namespace
}  // namespace tavoln::ui
