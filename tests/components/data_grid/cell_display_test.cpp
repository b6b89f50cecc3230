// Formatted cell texts, widths and the edit and widget helpers built on them.
#include "components/data_grid/cell_display.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavoln::ui {
namespace {

using db::CellValue;

TEST(FormatCellDisplay, MoneyEnumAndUnixTime) {
  FormatLabels labels;
  // Labels are keyed by the lower-case name and by the value's text. The cases ask for "STATUS",
  // and integer 1, real 1.0 and text "1" all have to arrive at the key "1".
  labels["status"]["1"] = "Ativo";
  struct Case {
    const char* what;
    ColumnFormat format;
    CellValue value;
    std::optional<std::string> expected;
  };
  // The two flags of UnixTimeFormat are UTC and ISO text, in that order. Instants before 1970
  // round down: -1 ms is second -1 with fraction .999, where cutting towards zero would land in
  // 1970. For the range case, 1e11 seconds are 1e20 nanoseconds, beyond the 9.2e18 or so that 64
  // signed bits hold. An expected nullopt means that the format has no text for the value.
  const std::vector<Case> cases = {
      {"BRL negative", MoneyFormat{"BRL"}, CellValue::real(-1234.5), "-R$ 1.234,50"},
      {"JPY no decimals", MoneyFormat{"JPY"}, CellValue::real(1234.4), "JP¥ 1.234"},
      {"unknown code", MoneyFormat{"CHF"}, CellValue::integer(5), "CHF 5,00"},
      {"EUR on comma text", MoneyFormat{"EUR"}, CellValue::text("12,5"), "€ 12,50"},
      {"money on non-number", MoneyFormat{"BRL"}, CellValue::text("abc"), std::nullopt},
      {"money on NULL", MoneyFormat{"BRL"}, CellValue::null(), std::nullopt},
      {"enum Int", EnumFormat{"STATUS"}, CellValue::integer(1), "Ativo"},
      {"enum Float 1.0", EnumFormat{"STATUS"}, CellValue::real(1.0), "Ativo"},
      {"enum Text", EnumFormat{"STATUS"}, CellValue::text("1"), "Ativo"},
      {"enum no label", EnumFormat{"STATUS"}, CellValue::integer(2), std::nullopt},
      {"ms UTC", UnixTimeFormat{TimeUnit::Milliseconds, true, false}, CellValue::integer(0),
       "01/01/1970 00:00:00 UTC"},
      {"ms UTC ISO", UnixTimeFormat{TimeUnit::Milliseconds, true, true}, CellValue::integer(1500),
       "1970-01-01T00:00:01.500Z"},
      {"before 1970", UnixTimeFormat{TimeUnit::Seconds, true, false}, CellValue::integer(-1),
       "31/12/1969 23:59:59 UTC"},
      {"negative ms fraction", UnixTimeFormat{TimeUnit::Milliseconds, true, true},
       CellValue::integer(-1), "1969-12-31T23:59:59.999Z"},
      // Past what 64-bit nanoseconds hold: no date rather than a wrapped or saturated one.
      {"seconds out of range", UnixTimeFormat{TimeUnit::Seconds, true, false},
       CellValue::real(1e11), std::nullopt},
      {"huge negative", UnixTimeFormat{TimeUnit::Seconds, true, true}, CellValue::real(-1e300),
       std::nullopt},
      {"stars has no text", StarsFormat{5}, CellValue::integer(3), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_cell_display(c.format, c.value, labels), c.expected) << c.what;
  // With no labels at all the lookup must fail quietly, without needing an entry for the name.
  EXPECT_EQ(format_cell_display(EnumFormat{"status"}, CellValue::integer(1), {}), std::nullopt);
}

TEST(FormatCellDisplay, LocalTimeUsesTheMachineZone) {
  setenv("TZ", "America/Sao_Paulo", 1);
  // The C library rereads TZ on tzset, so each change of the variable is followed by one. At
  // -03:00, instant 0 falls at 21:00 on the day before.
  tzset();
  EXPECT_EQ(format_cell_display(UnixTimeFormat{TimeUnit::Seconds, false, true},
                                CellValue::integer(0), {}),
            "1969-12-31T21:00:00.000-03:00");
  EXPECT_EQ(format_cell_display(UnixTimeFormat{TimeUnit::Seconds, false, false},
                                CellValue::integer(0), {}),
            "31/12/1969 21:00:00");
  // The checks above are EXPECT, not ASSERT, so a failure still gets here and the zone doesn't
  // leak into later tests of the process.
  unsetenv("TZ");
  tzset();
}

TEST(FormatDecimalBr, GroupsAndTrims) {
  EXPECT_EQ(format_decimal_br(1234567.891, 2, false), "1.234.567,89");
  // The last argument drops trailing zeros: 2.5 with three decimals is "2,5" rather than "2,500",
  // and 3 loses its comma as well.
  EXPECT_EQ(format_decimal_br(2.5, 3, true), "2,5");
  EXPECT_EQ(format_decimal_br(3, 2, true), "3");
  // The minus sign is not counted as a digit, or three digits would get a separator.
  EXPECT_EQ(format_decimal_br(-999, 0, false), "-999");
  EXPECT_EQ(format_decimal_br(1000, 0, false), "1.000");
}

TEST(CellNumericValue, KindsAndTexts) {
  // Text is trimmed and its comma read as a decimal point, so " 1,5e2 " becomes 1.5e2 = 150.
  EXPECT_EQ(cell_numeric_value(CellValue::text(" 1,5e2 ")), 150.0);
  EXPECT_EQ(cell_numeric_value(CellValue::numeric("12.25")), 12.25);
  EXPECT_EQ(cell_numeric_value(CellValue::numeric(" 1")), std::nullopt);  // Numeric is not trimmed
  EXPECT_EQ(cell_numeric_value(CellValue::real(std::numeric_limits<double>::infinity())),
            std::nullopt);
  // "NaN" is refused like infinity above, so callers that do arithmetic receive finite numbers
  // only.
  EXPECT_EQ(cell_numeric_value(CellValue::text("NaN")), std::nullopt);
  EXPECT_EQ(cell_numeric_value(CellValue::blob(3)), std::nullopt);
}

TEST(StarsFilled, RoundsClampsAndNeverOverflows) {
  EXPECT_EQ(stars_filled(CellValue::text("3,6"), 5), 4);
  EXPECT_EQ(stars_filled(CellValue::integer(-2), 5), 0);
  EXPECT_EQ(stars_filled(CellValue::integer(9), 5), 5);
  // The limit has to apply while the value is still a double: converting 1e300 to an integer type
  // is undefined in C++.
  EXPECT_EQ(stars_filled(CellValue::real(1e300), 5), 5);
  EXPECT_EQ(stars_filled(CellValue::real(-1e300), 5), 0);
  EXPECT_EQ(stars_filled(CellValue::null(), 5), std::nullopt);
}

TEST(TruncateWithEllipsis, CountsCharactersNotBytes) {
  EXPECT_EQ(truncate_with_ellipsis("ááá", 3), "ááá");
  // The ellipsis counts towards the limit: four characters with a limit of 3 keep two and add "…".
  // The first case has 6 bytes but 3 characters, so it stays whole.
  EXPECT_EQ(truncate_with_ellipsis("áááá", 3), "áá…");
  EXPECT_EQ(truncate_with_ellipsis("ab", 1), "…");
}

TEST(ColumnWidths, InitialWidthAndGutter) {
  // Builds a one-column result of rows_n equal texts and returns its starting width. With rows_n
  // at 0 there is nothing to measure.
  const auto width_for = [](std::size_t chars, std::size_t rows_n) {
    LoadedRows rows;
    std::vector<db::Row> batch;
    for (std::size_t i = 0; i < rows_n; ++i)
      batch.push_back({CellValue::text(std::string(chars, 'x'))});
    rows.append(std::move(batch));
    return initial_column_width(0, rows, 100);
  };
  // Ten characters fall between the bounds, fifty reach the upper bound of 360 and an empty result
  // gets the lower one of 56.
  EXPECT_FLOAT_EQ(width_for(10, 1), 104.0f);
  EXPECT_FLOAT_EQ(width_for(50, 1), 360.0f);
  EXPECT_FLOAT_EQ(width_for(0, 0), 56.0f);
  // Only the first 200 rows are read.
  LoadedRows rows;
  std::vector<db::Row> batch(200, db::Row{CellValue::text("a")});
  // This is row 201. Ten characters already need 104, so reading its forty would push the width
  // well past the expected 56.
  batch.push_back({CellValue::text(std::string(40, 'x'))});
  rows.append(std::move(batch));
  EXPECT_FLOAT_EQ(initial_column_width(0, rows, 100), 56.0f);
  EXPECT_FLOAT_EQ(gutter_width(12345), 57.5f);
  // One digit and no rows at all share the minimum of 50; five digits need more.
  EXPECT_FLOAT_EQ(gutter_width(7), 50.0f);
  EXPECT_FLOAT_EQ(gutter_width(0), 50.0f);
}

TEST(ColumnIsNumeric, TypeNameThenFirstValue) {
  const CellValue text = CellValue::text("1"), real = CellValue::real(1);
  // A known type name outweighs the value, and "1" being text doesn't count as a number. An
  // unknown name falls back on the first value. The pointer may be null, for a column without one.
  EXPECT_FALSE(column_is_numeric("VARCHAR", &text));
  EXPECT_TRUE(column_is_numeric("whatever", &real));
  EXPECT_TRUE(column_is_numeric("point", nullptr));
  EXPECT_TRUE(column_is_numeric("enum", nullptr));
  EXPECT_FALSE(column_is_numeric("text", nullptr));
}

TEST(InlineEditUnchanged, ComparesWithWhatTheEditorOpenedWith) {
  struct Case {
    const char* what;
    std::optional<CellValue> cell;
    const char* editor_text;
    bool unchanged;
  };
  // A cell of nullopt stands for DEFAULT. The editor shows "a\rb" as "a b", so the comparison has
  // to use the shown text: comparing with the stored one would report an edit on a cell only
  // opened and closed, and overwrite its CR with a space.
  const std::vector<Case> cases = {
      {"NULL left empty", CellValue::null(), "", true},
      {"NULL typed into", CellValue::null(), "x", false},
      {"DEFAULT left empty", std::nullopt, "", true},
      {"lone CR shown as space", CellValue::text("a\rb"), "a b", true},
      {"text edited", CellValue::text("a\rb"), "a bc", false},
      {"Int as text", CellValue::integer(5), "5", true},
      {"empty text kept", CellValue::text(""), "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(inline_edit_unchanged(c.cell, c.editor_text), c.unchanged) << c.what;
}

}  // namespace
}  // namespace tavoln::ui
