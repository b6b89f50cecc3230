// Typed and pasted cell text by input kind: one table of cases per rule.
#include "components/grid_copy/cell_input.h"

#include <gtest/gtest.h>

#include <cmath>

#include "components/grid_copy/input_check.h"

namespace tavoln::ui {
namespace {

using db::CellValue;
using A = db::TypeAffinity;

// Checks how cell text becomes a value for each column affinity, and which numbers are refused as
// ambiguous. Each Case goes from the instantiated table through GetParam into parse_cell_input,
// and the result is compared with the wanted value. The ambiguity tests then ask
// ambiguous_number_message about the same kind of text, so the two functions must agree: text such
// as "1.000" stays text in a number column and also gets a message.
struct Case {
  const char* text;
  db::TypeAffinity kind;
  CellValue want;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter in
// test listings and failures. The cast is needed because a scoped enum has no stream output of its
// own.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << "\" kind " << int(c.kind); }

class ParseCellInput : public ::testing::TestWithParam<Case> {};

// Runs once per Case, so a wrong row fails alone and the others still report.
TEST_P(ParseCellInput, GivesTheValueOfItsKind) {
  const Case& c = GetParam();
  EXPECT_EQ(parse_cell_input(c.text, c.kind), c.want)
      << "\"" << c.text << "\" kind " << int(c.kind);
}

// One text can give three results: "2e3" is the integer 2000 for Integer, keeps its spelling as
// numeric "2e3" for Numeric, and is the double 2000 for Real. Out of range also differs: "1e400"
// stays text for Numeric but becomes infinity for Real, and "1e-400" becomes zero there.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ParseCellInput,
    ::testing::Values(
        Case{" 42 ", A::Integer, CellValue::integer(42)},
        Case{" 42 ", A::Numeric, CellValue::integer(42)},
        Case{" 42 ", A::Real, CellValue::real(42)}, Case{" 42 ", A::Text, CellValue::text(" 42 ")},
        Case{" 42 ", A::Blob, CellValue::text(" 42 ")},
        Case{"1,5", A::Integer, CellValue::text("1,5")},
        Case{"1,5", A::Numeric, CellValue::numeric("1.5")},
        Case{"1,5", A::Real, CellValue::real(1.5)},
        Case{"1,50", A::Numeric, CellValue::numeric("1.50")},
        Case{"2e3", A::Integer, CellValue::integer(2000)},
        Case{"2e3", A::Numeric, CellValue::numeric("2e3")},
        Case{"2e3", A::Real, CellValue::real(2000)},
        // Above 2^53 but within 64 bits: the integer step keeps every digit.
        Case{"9007199254740993", A::Integer, CellValue::integer(9007199254740993)},
        Case{"9007199254740993", A::Numeric, CellValue::integer(9007199254740993)},
        Case{"-9223372036854775808", A::Integer, CellValue::integer(INT64_MIN)},
        // Past 64 bits: a decimal reading would round, so Integer keeps the text.
        Case{"9223372036854775808", A::Integer, CellValue::text("9223372036854775808")},
        Case{"9223372036854775808", A::Numeric, CellValue::numeric("9223372036854775808")},
        Case{"9007199254740992.0", A::Integer, CellValue::integer(9007199254740992)},
        Case{"9007199254740994.0", A::Integer, CellValue::text("9007199254740994.0")},
        Case{"1e300", A::Integer, CellValue::text("1e300")},
        Case{"1e300", A::Real, CellValue::real(1e300)},
        Case{"1e300", A::Numeric, CellValue::numeric("1e300")},
        Case{"1e400", A::Numeric, CellValue::text("1e400")},
        Case{"1e400", A::Real, CellValue::real(HUGE_VAL)},
        Case{"1e-400", A::Real, CellValue::real(0)}, Case{"", A::Integer, CellValue::text("")},
        Case{"", A::Real, CellValue::text("")}, Case{"", A::Numeric, CellValue::text("")},
        Case{"  ", A::Integer, CellValue::text("  ")}, Case{"-", A::Integer, CellValue::text("-")},
        Case{"-", A::Real, CellValue::text("-")}, Case{"-", A::Numeric, CellValue::text("-")},
        Case{"+7", A::Integer, CellValue::integer(7)},
        Case{"abc", A::Integer, CellValue::text("abc")},
        Case{"abc", A::Real, CellValue::text("abc")},
        Case{"nan", A::Integer, CellValue::text("nan")},
        Case{"nan", A::Numeric, CellValue::text("nan")},
        Case{"-Infinity", A::Real, CellValue::real(-HUGE_VAL)},
        Case{"inf", A::Numeric, CellValue::text("inf")}, Case{".5", A::Real, CellValue::real(0.5)},
        Case{"5.", A::Integer, CellValue::integer(5)},
        Case{"1.5", A::Integer, CellValue::text("1.5")},
        // "1.000" is one thousand to this program's users: never read as one.
        Case{"1.000", A::Integer, CellValue::text("1.000")},
        Case{"1.000", A::Real, CellValue::text("1.000")},
        Case{"-12.500", A::Numeric, CellValue::text("-12.500")},
        Case{"0.500", A::Numeric, CellValue::numeric("0.500")},
        Case{"1.0000", A::Real, CellValue::real(1)}));

TEST(ParseCellInput, NanIsAFloatForRealColumns) {
  // NaN differs from itself, so this value is tested with std::isnan and not as a table row.
  const CellValue v = parse_cell_input("nan", A::Real);
  ASSERT_TRUE(std::holds_alternative<double>(v.v));
  EXPECT_TRUE(std::isnan(std::get<double>(v.v)));
}

// The refused shape is an optional minus, one to three digits that don't start with zero, a point,
// and exactly three digits.
TEST(AmbiguousNumber, RefusedOnlyInNumericColumns) {
  const auto message = ambiguous_number_message(" 1.000 ", A::Integer);
  // The message may only be dereferenced once it is known to exist.
  ASSERT_TRUE(message);
  // The outer spaces of the input are gone from the quoted text, and both readings are offered in
  // a spelling that parses unambiguously.
  EXPECT_EQ(*message, "\"1.000\" é ambíguo: escreva 1000 para o milhar ou 1,000 para a fração");
  EXPECT_TRUE(ambiguous_number_message("12.345", A::Real));
  EXPECT_TRUE(ambiguous_number_message("-999.999", A::Numeric));
  // Each text misses the shape by one trait: "1.5" and "1.0000" by the digits after the point,
  // "1234.000" by four digits before it, "0.123" by its leading zero, "1.000.000" by a second
  // point.
  for (const char* plain : {"1.5", "1.0000", "1234.000", "0.123", "1,000", "1.000.000", "a.bcd"})
    EXPECT_FALSE(ambiguous_number_message(plain, A::Numeric)) << plain;
  EXPECT_FALSE(ambiguous_number_message("1.000", A::Text));
  EXPECT_FALSE(ambiguous_number_message("1.000", A::Blob));
}

}  // namespace
}  // namespace tavoln::ui
