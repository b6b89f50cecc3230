// Typed cell text to values, per input kind: the editor's cases.
#include "components/grid_copy/cell_input.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavoln::ui {
namespace {

using db::CellValue;
using A = db::TypeAffinity;

TEST(ParseCellInputKinds, ByInputKind) {
  struct Case {
    const char* text;
    db::TypeAffinity kind;
    CellValue want;
  };
  const Case cases[] = {
      {" 42 ", A::Integer, CellValue::integer(42)},
      {" 42 ", A::Numeric, CellValue::integer(42)},
      {" 42 ", A::Real, CellValue::real(42)},
      {" 42 ", A::Text, CellValue::text(" 42 ")},
      {"42", A::Blob, CellValue::text("42")},
      {"1,5", A::Integer, CellValue::text("1,5")},
      {"1,5", A::Numeric, CellValue::numeric("1.5")},
      {" 1,50 ", A::Numeric, CellValue::numeric("1.50")},
      {"1,5", A::Real, CellValue::real(1.5)},
      {"2e3", A::Integer, CellValue::integer(2000)},
      {"+7", A::Integer, CellValue::integer(7)},
      {"-0012", A::Integer, CellValue::integer(-12)},
      {"9007199254740993", A::Integer, CellValue::integer(9007199254740993)},
      {"9007199254740992.0", A::Integer, CellValue::integer(9007199254740992)},
      {"9007199254740994.0", A::Integer, CellValue::text("9007199254740994.0")},
      {"99999999999999999999", A::Integer, CellValue::text("99999999999999999999")},
      {"99999999999999999999", A::Numeric, CellValue::numeric("99999999999999999999")},
      {"1e300", A::Integer, CellValue::text("1e300")},
      {"1e999", A::Real, CellValue::real(INFINITY)},
      {"-Infinity", A::Real, CellValue::real(-INFINITY)},
      {"inf", A::Numeric, CellValue::text("inf")},
      {".5", A::Real, CellValue::real(0.5)},
      {"5.", A::Numeric, CellValue::numeric("5.")},
      {".", A::Real, CellValue::text(".")},
      {"", A::Integer, CellValue::text("")},
      {"", A::Real, CellValue::text("")},
      {"", A::Numeric, CellValue::text("")},
      {"", A::Text, CellValue::text("")},
      {"\u00a0 \u2003", A::Integer, CellValue::text("\u00a0 \u2003")},
      {"\u00a0"
       "12\u2003",
       A::Integer, CellValue::integer(12)},
      {"abc", A::Integer, CellValue::text("abc")},
      {"12abc", A::Real, CellValue::text("12abc")},
      {"-", A::Integer, CellValue::text("-")},
      {"--1", A::Real, CellValue::text("--1")},
      {"1e", A::Real, CellValue::text("1e")},
      {"0x10", A::Integer, CellValue::text("0x10")},
      {"nan", A::Numeric, CellValue::text("nan")},
      {"NaN", A::Integer, CellValue::text("NaN")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " kind " + std::to_string(int(c.kind)));
    EXPECT_EQ(parse_cell_input(c.text, c.kind), c.want);
  }
}

TEST(ParseCellInputKinds, NanIsAFloatForRealColumns) {
  const CellValue v = parse_cell_input("nan", A::Real);
  ASSERT_TRUE(std::holds_alternative<double>(v.v));
  EXPECT_TRUE(std::isnan(std::get<double>(v.v)));
}

}  // namespace
}  // namespace tavoln::ui
