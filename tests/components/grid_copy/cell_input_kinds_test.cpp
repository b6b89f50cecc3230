// Typed cell text to values, per input kind: the editor's cases.
#include "components/grid_copy/cell_input.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavoln::ui {
namespace {

using db::CellValue;

// Runs a table of typed texts through parse_cell_input and compares each result with the value its
// kind must give. Kinds 1 and 2 return the text untouched, spaces included, while kinds 0, 3 and 4
// try to read a number and fall back to the text exactly as typed. A decimal comma counts as a
// point for kinds 3 and 4 but not for kind 0. NaN has a test of its own because it never equals
// itself.
TEST(ParseCellInputKinds, ByInputKind) {
  struct Case {
    const char* text;
    std::uint8_t kind;
    CellValue want;
  };
  const Case cases[] = {
      {" 42 ", 0, CellValue::integer(42)},
      {" 42 ", 4, CellValue::integer(42)},
      {" 42 ", 3, CellValue::real(42)},
      {" 42 ", 1, CellValue::text(" 42 ")},
      {"42", 2, CellValue::text("42")},
      {"1,5", 0, CellValue::text("1,5")},
      {"1,5", 4, CellValue::numeric("1.5")},
      {" 1,50 ", 4, CellValue::numeric("1.50")},
      {"1,5", 3, CellValue::real(1.5)},
      {"2e3", 0, CellValue::integer(2000)},
      {"+7", 0, CellValue::integer(7)},
      {"-0012", 0, CellValue::integer(-12)},
      {"9007199254740993", 0, CellValue::integer(9007199254740993)},
      {"9007199254740992.0", 0, CellValue::integer(9007199254740992)},
      {"9007199254740994.0", 0, CellValue::text("9007199254740994.0")},
      {"99999999999999999999", 0, CellValue::text("99999999999999999999")},
      {"99999999999999999999", 4, CellValue::numeric("99999999999999999999")},
      {"1e300", 0, CellValue::text("1e300")},
      {"1e999", 3, CellValue::real(INFINITY)},
      {"-Infinity", 3, CellValue::real(-INFINITY)},
      {"inf", 4, CellValue::text("inf")},
      {".5", 3, CellValue::real(0.5)},
      {"5.", 4, CellValue::numeric("5.")},
      {".", 3, CellValue::text(".")},
      {"", 0, CellValue::text("")},
      {"", 3, CellValue::text("")},
      {"", 4, CellValue::text("")},
      {"", 1, CellValue::text("")},
      {"\u00a0 \u2003", 0, CellValue::text("\u00a0 \u2003")},
      {"\u00a0" "12\u2003", 0, CellValue::integer(12)},
      {"abc", 0, CellValue::text("abc")},
      {"12abc", 3, CellValue::text("12abc")},
      {"-", 0, CellValue::text("-")},
      {"--1", 3, CellValue::text("--1")},
      {"1e", 3, CellValue::text("1e")},
      {"0x10", 0, CellValue::text("0x10")},
      {"nan", 4, CellValue::text("nan")},
      {"NaN", 0, CellValue::text("NaN")},
  };
  for (const auto& c : cases) {
    // Names the row in a failure, since every row reaches the same EXPECT_EQ below.
    SCOPED_TRACE(std::string(c.text) + " kind " + std::to_string(c.kind));
    EXPECT_EQ(parse_cell_input(c.text, c.kind), c.want);
  }
}

TEST(ParseCellInputKinds, NanIsAFloatForRealColumns) {
  // The same word stays text for kinds 0 and 4 in the table above.
  const CellValue v = parse_cell_input("nan", 3);
  // Stops the test here if the value is held as another type, because std::get would then throw.
  ASSERT_TRUE(std::holds_alternative<double>(v.v));
  EXPECT_TRUE(std::isnan(std::get<double>(v.v)));
}

}  // namespace
}  // namespace tavoln::ui
