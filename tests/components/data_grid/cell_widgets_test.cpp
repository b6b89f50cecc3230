// The rules of formatted cells: check words, links, progress labels, image boxes, the row
// height image columns ask for and the foreign-key button's text.
#include "components/data_grid/cell_widgets.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

using db::CellValue;

// A number is checked when it is not zero, negative ones included. Text is trimmed and matched
// against known words; "Não" matches because only its N needs lowering. Values that are neither,
// such as "talvez" or a blob, give nullopt, which is not the same as false.
TEST(CheckValue, WordsNumbersAndOthers) {
  const std::pair<CellValue, std::optional<bool>> cases[] = {
      {CellValue::integer(2), true},
      {CellValue::integer(0), false},
      {CellValue::real(0.0), false},
      {CellValue::real(-0.5), true},
      {CellValue::text("SIM"), true},
      {CellValue::text("TRUE"), true},
      {CellValue::text("  Yes  "), true},
      {CellValue::text("Não"), false},
      {CellValue::text("NÃO"), std::nullopt},  // only ASCII letters are lower-cased
      {CellValue::text("off"), false},
      {CellValue::numeric("1"), true},
      {CellValue::text("talvez"), std::nullopt},
      {CellValue::blob(3), std::nullopt},
  };
  for (const auto& [value, want] : cases)
    EXPECT_EQ(check_value(value), want) << db::value_display_text(value).str();
}

TEST(LinkTarget, PrefixesAndRefusals) {
  struct Case {
    ColumnFormat format;
    const char* text;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {EmailFormat{}, "ana@x.com", "mailto:ana@x.com"},
      {EmailFormat{}, "MAILTO:ana@x.com", "MAILTO:ana@x.com"},
      {EmailFormat{}, "ana.x.com", std::nullopt},
      {LinkFormat{}, "www.x.com", "https://www.x.com"},
      {LinkFormat{}, " https://x.com/a ", "https://x.com/a"},
      {LinkFormat{}, "FTP://x.com/f", "FTP://x.com/f"},
      {LinkFormat{}, "https://x.com/a b", std::nullopt},
      {LinkFormat{}, "https://x.com/a\u00a0b", std::nullopt},
      {LinkFormat{}, "x.com", std::nullopt},
      {LinkFormat{}, "www", std::nullopt},
      {MoneyFormat{"BRL"}, "https://x.com", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(link_target(c.format, CellValue::text(c.text)), c.target) << c.text;
  // An integer has no target even in a link column.
  EXPECT_EQ(link_target(LinkFormat{}, CellValue::integer(1)), std::nullopt);
}

// With a maximum of 100 the label is a rounded percentage: 42.4 shows "42%" while the fraction
// stays at 0.424. With a maximum of 80 the label shows value and maximum, and 1234.5 fills the bar
// to 1.0 without being cut in the label.
TEST(ProgressLook, LabelsAndFill) {
  const auto percent = progress_look(ProgressFormat{100}, CellValue::real(42.4));
  ASSERT_TRUE(percent);
  EXPECT_EQ(percent->label, "42%");
  EXPECT_NEAR(percent->fraction, 0.424, 1e-9);
  EXPECT_FALSE(percent->full);
  const auto over = progress_look(ProgressFormat{80}, CellValue::real(1234.5));
  ASSERT_TRUE(over);
  EXPECT_EQ(over->label, "1.234,5 / 80");
  EXPECT_EQ(over->fraction, 1.0);
  EXPECT_TRUE(over->full);
  // Text that is not a number gives no look at all, not an empty bar.
  EXPECT_FALSE(progress_look(ProgressFormat{100}, CellValue::text("abc")));
}

// Without sizes the box is 60 by 40. A height of 300 is held to 152, and the width keeps the 3:2
// ratio at 228. A width of 500 is held to 80 when the second argument is 100.
TEST(ImageBoxAndRowHeight, SizesFollowTheFormat) {
  EXPECT_EQ(image_box(ImageFormat{}, 100), QSizeF(60, 40));
  EXPECT_EQ(image_box(ImageFormat{std::nullopt, 300}, 1000), QSizeF(228, 152));
  EXPECT_EQ(image_box(ImageFormat{500, std::nullopt}, 100), QSizeF(80, 40));
  // The numbers in braces below index this list: entry 0 has no format and so asks for no extra
  // height.
  const std::vector<std::optional<ColumnFormat>> formats = {
      std::nullopt, ColumnFormat{ImageFormat{}}, ColumnFormat{ImageFormat{std::nullopt, 200}}};
  EXPECT_EQ(grid_row_height(26, formats, {0}), 26);
  EXPECT_EQ(grid_row_height(26, formats, {0, 1}), 48);
  // The tallest image column decides. Rows are 8 higher than the box, so 40 gives 48 and 152 gives
  // 160; a base height of 52 already exceeds 48 and stays.
  EXPECT_EQ(grid_row_height(26, formats, {1, 2}), 160);
  EXPECT_EQ(grid_row_height(52, formats, {1}), 52);
}

// With neither target there is no text. A long value is cut to 23 characters plus the ellipsis, 24
// in all.
TEST(ForeignKeyText, GotoThenForeignKeyCutTo24) {
  ColumnMeta meta;
  EXPECT_EQ(foreign_key_text(meta, "7"), std::nullopt);
  meta.fk_target = FkTarget{"clientes", "id"};
  EXPECT_EQ(foreign_key_text(meta, "7"), "Abrir em clientes (id = 7)");
  EXPECT_EQ(foreign_key_text(meta, std::string(30, 'a')),
            "Abrir em clientes (id = " + std::string(23, 'a') + "…)");
  // The foreign key is still set here, so this shows that the goto target wins when both are
  // present.
  meta.goto_target = GotoTarget{"pedidos", std::nullopt};
  EXPECT_EQ(foreign_key_text(meta, "7"), "Ir para pedidos (7)");
}

}  // namespace
}  // namespace tavoln::ui
