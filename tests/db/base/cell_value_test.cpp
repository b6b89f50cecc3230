// Display text and plain text of cell values.
#include "db/base/cell_value.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

TEST(CellValueDisplay, FloatsUseOneDecimalWhenWholeElseTheShortestDigitsPlaced) {
  struct Case {
    double x;
    const char* text;
  };
  // Whole values below 1e15 in magnitude carry ".0"; from 1e15 on they are bare digits. Digits are
  // the shortest that identify the double, padded with zeros: 1234567890123456789.0 needs 17
  // digits, 12345678901234568, and two zeros complete its 19 places. 1e22 is still written out
  // with 22 zeros, while 1e23 switches to the exponent form.
  const Case cases[] = {
      {3.0, "3.0"},
      {2.5, "2.5"},
      {-12.0, "-12.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0001, "0.0001"},
      {0.0000001, "0.0000001"},
      {1.5e-7, "0.00000015"},
      {123456.789, "123456.789"},
      {999999999999999.0, "999999999999999.0"},
      {1e15, "1000000000000000"},
      {1e16, "10000000000000000"},
      {1e20, "100000000000000000000"},
      {1e22, "10000000000000000000000"},
      {1234567890123456789.0, "1234567890123456800"},
      {-1.5e-22, "-0.00000000000000000000015"},
      // Past 22 zeros around the digits the exponent form says the same in fewer places.
      {1e23, "1e+23"},
      {1e-23, "1e-23"},
      {1e308, "1e+308"},
      {5e-324, "5e-324"},
      {-2.5e-300, "-2.5e-300"},
      {1.2345678901234567e-300, "1.2345678901234568e-300"},
      {float_as_double(0.1f), "0.1"},
      {float_as_double(3.4e38f), "3.4e+38"},
      {float_as_double(1.17549435e-38f), "1.1754944e-38"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_display_text(CellValue::real(c.x)).str(), c.text) << c.text;
  }
}

// Every text of a float the program writes reads back as the same double.
TEST(CellValueFloat, RoundTripTextReadsBackTheSameDouble) {
  // The values lie on both sides of the switch to exponent form (1e22 and 1e23, 1e-22 and 1e-23)
  // and at the ends of the double range, where a lost digit would read back as a neighbour.
  const double values[] = {0.1,
                           -0.0,
                           1e15,
                           1e22,
                           1e23,
                           1e-7,
                           1e-22,
                           1e-23,
                           5e-324,
                           1e308,
                           -1e300,
                           0.1 + 0.2,
                           1.2345678901234567e-300,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min()};
  for (const double x : values) {
    const std::string text = round_trip_double_text(x);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
    EXPECT_LE(text.size(), 42u) << text;
  }
  // The loop can't notice a lost sign, because -0.0 == 0.0 holds, so the text itself is compared
  // here. NaN needs the same treatment since it equals nothing. Infinities are spelled out here,
  // unlike the "inf" of the display text.
  EXPECT_EQ(round_trip_double_text(-0.0), "-0");
  EXPECT_EQ(round_trip_double_text(std::numeric_limits<double>::infinity()), "Infinity");
  EXPECT_EQ(round_trip_double_text(-std::numeric_limits<double>::infinity()), "-Infinity");
  EXPECT_EQ(round_trip_double_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

TEST(CellValueFloat, FloatsKeepTheirOwnDigitsOrderAndDistinctness) {
  // A plain cast of 0.1f to double gives 0.10000000149011612. The conversion goes by the float's
  // own shortest digits instead and yields the double nearest to 0.1.
  EXPECT_EQ(float_as_double(0.1f), 0.1);
  EXPECT_EQ(static_cast<float>(float_as_double(0.1f)), 0.1f);
  EXPECT_EQ(float_as_double(std::numeric_limits<float>::denorm_min()), 1e-45);
  EXPECT_TRUE(std::isinf(float_as_double(-std::numeric_limits<float>::infinity())));
  // Neighbouring floats stay distinct and ordered, and each reads back as itself.
  float f = 1.0f;
  // Starting at 1.0f, neighbours are 2^-23 apart, so rounding to too few decimal digits would make
  // two of them equal or turn their order round.
  for (int i = 0; i < 1000; ++i) {
    const float next = std::nextafter(f, 2.0f);
    EXPECT_LT(float_as_double(f), float_as_double(next));
    EXPECT_EQ(static_cast<float>(float_as_double(next)), next);
    f = next;
  }
}

TEST(CellValueDisplay, IntegersNullAndNumeric) {
  EXPECT_EQ(value_display_text(CellValue::integer(-42)).str(), "-42");
  // The magnitude of this value doesn't fit in an int64, so code that negates it before writing
  // the digits would overflow.
  EXPECT_EQ(value_display_text(CellValue::integer(std::numeric_limits<std::int64_t>::min())).str(),
            "-9223372036854775808");
  EXPECT_EQ(value_display_text(CellValue::null()).str(), "NULL");
  // These 26 digits exceed what a double can hold and end in zeros, so going through a number
  // would change the text. The display text shares the value's buffer.
  CellValue n = CellValue::numeric("12345678901234567890.000100");
  SharedText shown = value_display_text(n);
  EXPECT_EQ(shown.str(), "12345678901234567890.000100");
  EXPECT_TRUE(shown.same_buffer(std::get<NumericValue>(n.v).text));
}

TEST(CellValueDisplay, ShortTextsAreSharedLongOrBrokenOnesAreCleaned) {
  // The limit of 160 characters is inclusive: a text of exactly 160 is handed out without a copy,
  // and one of 161 is cut to 160 with no ellipsis added.
  std::string exactly160(160, 'a');
  CellValue t160 = CellValue::text(exactly160);
  EXPECT_TRUE(value_display_text(t160).same_buffer(std::get<TextValue>(t160.v).text));
  EXPECT_EQ(value_display_text(CellValue::text(std::string(161, 'a'))).str(), exactly160);
  EXPECT_EQ(value_display_text(CellValue::text(std::string(200, 'b'))).size(), 160u);

  EXPECT_EQ(value_display_text(CellValue::text("a\tb")).str(), "a b");
  // Each control character becomes its own space, so "\r\n" leaves two spaces; runs are not
  // collapsed.
  EXPECT_EQ(value_display_text(CellValue::text("um\r\ndois")).str(), "um  dois");
  // Other control characters survive in a short text without line breaks.
  EXPECT_EQ(value_display_text(CellValue::text("a\x01z")).str(), "a\x01z");
  // Once cleaning, C1 controls (U+0080..U+009F) and DEL turn into spaces too.
  EXPECT_EQ(value_display_text(CellValue::text("x\n\xC2\x85\x7F"
                                               "é"))
                .str(),
            "x   é");

  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "é";  // 200 bytes, 100 characters
  // The limit counts characters, not bytes: 200 bytes pass uncut because they hold only 100
  // characters.
  EXPECT_EQ(value_display_text(CellValue::text(accents)).str(), accents);
  // The line break forces cleaning, and the cut then falls after 160 characters, which is 320
  // bytes here. Cutting at 160 bytes would keep only 80 of them. The break at position 171 is past
  // the cut and leaves no space behind.
  std::string many;
  for (int i = 0; i < 170; ++i) many += "ç";
  std::string first160;
  for (int i = 0; i < 160; ++i) first160 += "ç";
  EXPECT_EQ(value_display_text(CellValue::text(many + "\n")).str(), first160);
}

TEST(CellValueDisplay, BlobSizes) {
  struct Case {
    std::uint64_t n;
    const char* text;
  };
  // The unit is chosen from the byte count before rounding: 1048575 is one byte short of a
  // megabyte, so it stays in KB and rounds up to 1024.0. An exact half can round down, as 1280 /
  // 1024 = 1.25 shows as 1.2. MB is the largest unit used here, even for 5 GB.
  const Case cases[] = {
      {0, "BLOB · 0 B"},          {1023, "BLOB · 1023 B"},          {1024, "BLOB · 1.0 KB"},
      {1280, "BLOB · 1.2 KB"},    {1536, "BLOB · 1.5 KB"},          {1048575, "BLOB · 1024.0 KB"},
      {1048576, "BLOB · 1.0 MB"}, {5ull << 30, "BLOB · 5120.0 MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_display_text(CellValue::blob(c.n)).str(), c.text);
  // A value that holds its bytes takes its size from them and gets a suffix, which sets it apart
  // from a blob known only by its length.
  EXPECT_EQ(value_display_text(CellValue::bytes(std::vector<std::uint8_t>(2048))).str(),
            "BLOB · 2.0 KB (arquivo novo)");
}

TEST(CellValueText, PlainTextKeepsEverything) {
  // Null gives an empty plain text, whereas its display text is "NULL".
  EXPECT_EQ(value_to_string(CellValue::null()), "");
  std::string lines = "linha 1\nlinha 2\t" + std::string(300, 'x');
  EXPECT_EQ(value_to_string(CellValue::text(lines)), lines);
  EXPECT_EQ(value_to_string(CellValue::real(3.0)), "3.0");
  // A blob value carries only a size, so its plain text is the same summary as its display text.
  EXPECT_EQ(value_to_string(CellValue::blob(10)), "BLOB · 10 B");
}

TEST(CellValueText, CurrencyCode) {
  EXPECT_EQ(currency_code_or_default(std::nullopt), "BRL");
  EXPECT_EQ(currency_code_or_default(std::string("usd")), "USD");
  // The default replaces only a missing code; an empty one is kept as empty.
  EXPECT_EQ(currency_code_or_default(std::string("")), "");
  EXPECT_EQ(currency_code_or_default(std::string("eu€r")), "EU€R");
}

TEST(CellValue, CopiesShareBuffersAndCompareByValue) {
  std::vector<CellValue> row = {CellValue::text("olá"), CellValue::bytes({1, 2, 3}),
                                CellValue::integer(1)};
  auto copy = clone_cell_values(row);
  EXPECT_EQ(copy, row);
  EXPECT_TRUE(std::get<TextValue>(copy[0].v).text.same_buffer(std::get<TextValue>(row[0].v).text));
  EXPECT_EQ(std::get<BytesValue>(copy[1].v).bytes, std::get<BytesValue>(row[1].v).bytes);
  // The kind takes part in equality: a text and a numeric with the same characters differ.
  EXPECT_NE(CellValue::text("1"), CellValue::numeric("1"));
  // Pins the tag numbers of null and bytes, so renumbering the kinds fails here.
  EXPECT_EQ(CellValue::null().tag(), 0u);
  EXPECT_EQ(CellValue::bytes({}).tag(), 6u);
}

TEST(TextArena, TextsOfABatchShareBlocksAndOutliveTheArena) {
  std::vector<CellValue> row;
  std::string big(20000, 'x');  // larger than a quarter block: a block of its own
  {
    // The arena is destroyed at the end of this scope, before any text is read. The values must
    // therefore keep its memory alive themselves.
    TextArena arena;
    for (int i = 0; i < 5000; ++i)
      row.push_back(CellValue::text_in(arena, "valor " + std::to_string(i)));
    row.push_back(CellValue::numeric_in(arena, "-12.50"));
    row.push_back(CellValue::text_in(arena, ""));
    row.push_back(CellValue::text_in(arena, big));
  }
  for (int i = 0; i < 5000; ++i)
    ASSERT_EQ(value_to_string(row[i]), "valor " + std::to_string(i)) << i;
  // Equality goes by content, so a value built in the arena equals one built without it.
  EXPECT_EQ(row[5000], CellValue::numeric("-12.50"));
  EXPECT_EQ(row[5001], CellValue::text(""));
  EXPECT_TRUE(std::get<TextValue>(row[5001].v).text.empty());
  EXPECT_EQ(value_to_string(row[5002]), big);
  EXPECT_EQ(value_display_text(row[5002]).size(), 160u);
  // Copies, moves and assignments keep every text, also after the originals are gone.
  std::vector<CellValue> copy = row;
  std::vector<CellValue> moved = std::move(row);
  row.clear();
  SharedText t = std::get<TextValue>(copy[7].v).text;
  EXPECT_TRUE(t.same_buffer(std::get<TextValue>(moved[7].v).text));
  // Neighbouring texts of one arena are still different buffers to same_buffer.
  EXPECT_FALSE(t.same_buffer(std::get<TextValue>(moved[8].v).text));
  moved.clear();
  // Assigning over t drops its hold on text 7 and takes one on text 9. The erase below then
  // removes the cell that text came from, and t must still read it.
  t = std::get<TextValue>(copy[9].v).text;
  copy.erase(copy.begin(), copy.begin() + 4999);
  EXPECT_EQ(t.view(), "valor 9");
  EXPECT_EQ(value_to_string(copy[0]), "valor 4999");
  SharedText taken = std::move(t);
  EXPECT_EQ(taken.str(), "valor 9");
  SharedText other("outro");
  // A moved-from text must accept a new value.
  t = other;
  EXPECT_EQ(t, SharedText("outro"));
  EXPECT_TRUE(t.same_buffer(other));
  EXPECT_TRUE(SharedText().empty());
  EXPECT_EQ(SharedText(), SharedText(""));
}

}  // namespace
}  // namespace tavoln::db
