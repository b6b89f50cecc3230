// MySQL value kinds from type codes and character sets, binary-protocol dates and times,
// type names and value texts.
#include "db/mysql/values.h"

#include <mysql.h>

#include <bit>

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// Integer text that fits 64 signed bits becomes an integer; larger values, "-" and "" stay numeric
// text. BIT bytes are read with the highest first: 0x80 and seven zeros give 9223372036854775808,
// one past INT64_MAX and so numeric, while nine bytes fall back to text. An invalid byte becomes
// U+FFFD in a BLOB with charset 45, but with 63 the raw bytes are kept. Geometry is bytes even
// with 45.
TEST(MysqlValues, KindsFromBytes) {
  // Strings with zero bytes are built with an explicit length, since a plain literal would end at
  // the first zero. "\xFF" and "A" are separate literals because a hex escape would otherwise take
  // the A as another digit.
  struct Case {
    std::string bytes;
    unsigned type, charset;
    FetchedValue expected;
  } cases[] = {
      {"18446744073709551615", MYSQL_TYPE_LONGLONG, 63, FetchedNumeric{"18446744073709551615"}},
      {"9223372036854775807", MYSQL_TYPE_LONGLONG, 63, std::int64_t{INT64_MAX}},
      {"+42", MYSQL_TYPE_LONG, 63, std::int64_t{42}},
      {"-", MYSQL_TYPE_TINY, 63, FetchedNumeric{"-"}},
      {"", MYSQL_TYPE_LONG, 63, FetchedNumeric{""}},
      {"1.50", MYSQL_TYPE_NEWDECIMAL, 63, FetchedNumeric{"1.50"}},
      {"1e308", MYSQL_TYPE_DOUBLE, 63, 1e308},
      {"abc", MYSQL_TYPE_FLOAT, 63, FetchedText{"abc"}},
      {"\x01", MYSQL_TYPE_BIT, 63, std::int64_t{1}},
      {"", MYSQL_TYPE_BIT, 63, std::int64_t{0}},
      {std::string(8, '\xFF'), MYSQL_TYPE_BIT, 63, FetchedNumeric{"18446744073709551615"}},
      {std::string("\x80\0\0\0\0\0\0\0", 8), MYSQL_TYPE_BIT, 63,
       FetchedNumeric{"9223372036854775808"}},
      {std::string("\x7F") + std::string(7, '\xFF'), MYSQL_TYPE_BIT, 63, std::int64_t{INT64_MAX}},
      {std::string("\x01", 1) + std::string(8, '\0'), MYSQL_TYPE_BIT, 63,
       FetchedText{std::string("\x01", 1) + std::string(8, '\0')}},
      {"\xFF"
       "A",
       MYSQL_TYPE_BLOB, 45,
       FetchedText{"\xEF\xBF\xBD"
                   "A"}},
      {"\xFF"
       "A",
       MYSQL_TYPE_VAR_STRING, 63, FetchedBytes{{0xFF, 'A'}}},
      {"geo", MYSQL_TYPE_GEOMETRY, 45, FetchedBytes{{'g', 'e', 'o'}}},
      {"2024-02-29", MYSQL_TYPE_DATE, 63, FetchedText{"2024-02-29"}},
      {"{\"a\":1}", MYSQL_TYPE_JSON, 45, FetchedText{"{\"a\":1}"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mysql_value_from_bytes(c.bytes, c.type, c.charset), c.expected)
        << c.bytes << " " << c.type;
}

// The export reads the bytes by its own path: every type code, on every kind of input, must
// give the value the grid's reading gives.
TEST(MysqlValues, ExportValuesMatchTheGridsReading) {
  // Translates by position in the variant: null, integer, double, numeric, text, bytes. Reordering
  // the alternatives of FetchedValue would break this mapping.
  const auto as_export = [](const FetchedValue& v) -> ExportValue {
    switch (v.index()) {
      case 0: return NullValue{};
      case 1: return std::get<1>(v);
      case 2: return std::get<2>(v);
      case 3: return ExportNumeric{SharedText(std::get<3>(v).text)};
      case 4: return ExportText{SharedText(std::get<4>(v).text)};
      default: return ExportBytes{std::get<5>(v).bytes};
    }
  };
  const auto same = [](const ExportValue& a, const ExportValue& b) {
    // The kinds are compared first: once they are equal, the std::get calls below cannot throw for
    // b.
    if (a.index() != b.index()) return false;
    switch (a.index()) {
      case 0: return true;
      case 1: return std::get<1>(a) == std::get<1>(b);
      case 2:
        // Doubles are compared by their bits, because == treats -0.0 and 0.0 as equal and a NaN as
        // different from itself. A lost minus sign in "-0" would otherwise go unnoticed.
        return std::bit_cast<std::uint64_t>(std::get<2>(a)) ==
               std::bit_cast<std::uint64_t>(std::get<2>(b));
      case 3: return std::get<3>(a).text == std::get<3>(b).text;
      case 4: return std::get<4>(a).text == std::get<4>(b).text;
      default: return std::get<5>(a).bytes == std::get<5>(b).bytes;
    }
  };
  // Chosen around the limits of each reading: the last signed 64-bit integer and the next one, a
  // value just below the minimum, a double out of range, invalid UTF-8, leading zero bytes, and
  // nine bytes, one more than 64 bits hold.
  const std::string inputs[] = {"",
                                "0",
                                "-7",
                                "+42",
                                "9223372036854775807",
                                "9223372036854775808",
                                "18446744073709551615",
                                "-9223372036854775809",
                                "1.50",
                                "-0",
                                "1e308",
                                "1e999",
                                "nan",
                                "2024-02-29 13:05:09.000120",
                                "-838:59:59",
                                "a\"b,c\r\nd",
                                "\xC3\xA9\xE2\x9C\x93",
                                std::string("\xFF") + "A",
                                std::string("\x01", 1),
                                std::string("\0\0\x01", 3),
                                std::string(8, '\xFF'),
                                std::string("\x7F") + std::string(7, '\xFF'),
                                std::string(9, '\x01'),
                                "{\"a\":1}"};
  const unsigned types[] = {
      MYSQL_TYPE_DECIMAL,  MYSQL_TYPE_TINY,       MYSQL_TYPE_SHORT,       MYSQL_TYPE_LONG,
      MYSQL_TYPE_FLOAT,    MYSQL_TYPE_DOUBLE,     MYSQL_TYPE_NULL,        MYSQL_TYPE_TIMESTAMP,
      MYSQL_TYPE_LONGLONG, MYSQL_TYPE_INT24,      MYSQL_TYPE_DATE,        MYSQL_TYPE_TIME,
      MYSQL_TYPE_DATETIME, MYSQL_TYPE_YEAR,       MYSQL_TYPE_NEWDATE,     MYSQL_TYPE_VARCHAR,
      MYSQL_TYPE_BIT,      MYSQL_TYPE_JSON,       MYSQL_TYPE_NEWDECIMAL,  MYSQL_TYPE_ENUM,
      MYSQL_TYPE_SET,      MYSQL_TYPE_TINY_BLOB,  MYSQL_TYPE_MEDIUM_BLOB, MYSQL_TYPE_LONG_BLOB,
      MYSQL_TYPE_BLOB,     MYSQL_TYPE_VAR_STRING, MYSQL_TYPE_STRING,      MYSQL_TYPE_GEOMETRY};
  // Declared outside the loops, so it outlives each value converted with it. The loops cross 28
  // types, 2 charsets and 24 inputs, 1344 comparisons, including pairs a server would hardly send,
  // such as JSON text under BIT.
  TextArena arena;
  for (const unsigned type : types)
    for (const unsigned charset : {45U, kMysqlBinaryCharset})
      for (const std::string& in : inputs)
        EXPECT_TRUE(same(mysql_export_value(in, type, charset, arena),
                         as_export(mysql_value_from_bytes(in, type, charset))))
            << type << " " << charset << " " << in;
}

TEST(MysqlValues, BinaryProtocolKinds) {
  // An unsigned value stays an integer while it fits the signed range; UINT64_MAX does not, and is
  // kept as numeric text.
  EXPECT_EQ(mysql_value_from_unsigned(42), FetchedValue(std::int64_t{42}));
  EXPECT_EQ(mysql_value_from_unsigned(UINT64_MAX),
            FetchedValue(FetchedNumeric{"18446744073709551615"}));
  MYSQL_TIME dt{};
  dt.year = 2024, dt.month = 2, dt.day = 29, dt.hour = 13, dt.minute = 5, dt.second = 9;
  // The fraction is in microseconds and padded to six digits, so 120 is written as .000120. The
  // all-zero value further down shows that a zero fraction is left out.
  dt.second_part = 120;
  dt.time_type = MYSQL_TIMESTAMP_DATETIME;
  EXPECT_EQ(mysql_value_from_time(dt, MYSQL_TYPE_DATETIME),
            FetchedValue(FetchedText{"2024-02-29 13:05:09.000120"}));
  // The column type decides the form: the same structure read as DATE loses its time of day.
  EXPECT_EQ(mysql_value_from_time(dt, MYSQL_TYPE_DATE), FetchedValue(FetchedText{"2024-02-29"}));
  MYSQL_TIME zero{};
  zero.time_type = MYSQL_TIMESTAMP_DATETIME;
  EXPECT_EQ(mysql_value_from_time(zero, MYSQL_TYPE_DATETIME),
            FetchedValue(FetchedText{"0000-00-00 00:00:00"}));
  MYSQL_TIME t{};
  // Days are folded into the hours: 1 day and 2 hours make 26, and neg puts the sign in front,
  // giving -26:03:04.
  t.neg = 1, t.day = 1, t.hour = 2, t.minute = 3, t.second = 4;
  t.time_type = MYSQL_TIMESTAMP_TIME;
  EXPECT_EQ(mysql_value_from_time(t, MYSQL_TYPE_TIME), FetchedValue(FetchedText{"-26:03:04"}));
}

TEST(MysqlValues, CellValuesKeepOnlyTheSizeOfBytes) {
  std::vector<FetchedValue> row{FetchedValue{},      std::int64_t{1},  2.5,
                                FetchedNumeric{"3"}, FetchedText{"x"}, FetchedBytes{{1, 2, 3}}};
  // The bytes {1, 2, 3} become blob(3), so different contents of equal length give the same cell
  // value. The other kinds keep their content.
  EXPECT_EQ(
      to_cell_values(std::move(row)),
      (std::vector<CellValue>{CellValue::null(), CellValue::integer(1), CellValue::real(2.5),
                              CellValue::numeric("3"), CellValue::text("x"), CellValue::blob(3)}));
}

TEST(MysqlValues, TypeNamesByCodeAndCharset) {
  // One type code has two names depending on the charset: 253 is varbinary with 63 and varchar
  // with 45. Decimal keeps its name with 63, and code 6 yields an empty name.
  EXPECT_EQ(mysql_type_name(253, 63), "varbinary");
  EXPECT_EQ(mysql_type_name(253, 45), "varchar");
  EXPECT_EQ(mysql_type_name(252, 45), "text");
  EXPECT_EQ(mysql_type_name(252, 63), "blob");
  EXPECT_EQ(mysql_type_name(254, 63), "binary");
  EXPECT_EQ(mysql_type_name(6, 63), "");
  EXPECT_EQ(mysql_type_name(246, 63), "decimal");
}

TEST(MysqlValues, DiagnosticAndPlainTexts) {
  std::vector<MysqlRowValue> row = {std::string("ol\xC3\xA1\xFF"),
                                    std::uint64_t{18446744073709551615ULL},
                                    2.5,
                                    1e16,
                                    1.5e-7,
                                    1.0f,
                                    MysqlDateValue{2024, 1, 15, 0, 0, 0, 0},
                                    MysqlTimeValue{false, 1, 1, 30, 0, 0},
                                    NullValue{}};
  EXPECT_EQ(mysql_value_text_at(row, 0).value(), "olá\xEF\xBF\xBD");
  EXPECT_EQ(mysql_value_text_at(row, 1).value(), "18446744073709551615");
  EXPECT_EQ(mysql_value_text_at(row, 2).value(), "Double(2.5)");
  // The diagnostic text wraps a number in its type, uses an exponent for 1e16 and 1.5e-7, and
  // keeps the .0 of a whole float.
  EXPECT_EQ(mysql_value_text_at(row, 3).value(), "Double(1e16)");
  EXPECT_EQ(mysql_value_text_at(row, 4).value(), "Double(1.5e-7)");
  EXPECT_EQ(mysql_value_text_at(row, 5).value(), "Float(1.0)");
  EXPECT_EQ(mysql_value_text_at(row, 6).value(), "Date(\"'2024-01-15'\")");
  // One day and one hour make 25 hours, padded to three digits in the diagnostic text but written
  // as 25:30:00 in the plain one.
  EXPECT_EQ(mysql_value_text_at(row, 7).value(), "Time(\"'025:30:00'\")");
  // The row has nine values, so index 8 is its NULL and index 9 lies past the end; both give no
  // text instead of an error.
  EXPECT_FALSE(mysql_value_text_at(row, 8));
  EXPECT_FALSE(mysql_value_text_at(row, 9));
  // The bytes written to a file are the value, never the diagnostic text.
  EXPECT_EQ(mysql_value_plain_text(row[2]).value(), "2.5");
  EXPECT_EQ(mysql_value_plain_text(row[6]).value(), "2024-01-15");
  // Time of day appears once it is not all zero: the date at midnight above is written alone,
  // while 13:45 with 5 microseconds gets the full form.
  EXPECT_EQ(mysql_value_plain_text(MysqlDateValue{2024, 1, 15, 13, 45, 0, 5}).value(),
            "2024-01-15 13:45:00.000005");
  EXPECT_EQ(mysql_value_plain_text(row[7]).value(), "25:30:00");
}

// Overlong forms and surrogates from the server are not UTF-8: each byte becomes U+FFFD.
TEST(MysqlValues, InvalidTextBecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  // In order: an overlong form of "/", the surrogate U+D800, and a code point just above U+10FFFF.
  // The marks follow the number of bytes, not of sequences, so these give three, three and four.
  std::vector<MysqlRowValue> row = {std::string("a\xE0\x80\xAF"
                                                "b"),
                                    std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80")};
  EXPECT_EQ(mysql_value_text_at(row, 0).value(), "a" + r + r + r + "b");
  EXPECT_EQ(mysql_value_text_at(row, 1).value(), r + r + r);
  EXPECT_EQ(mysql_value_text_at(row, 2).value(), r + r + r + r);
}

}  // namespace
}  // namespace tavoln::db
