// The export's value writers, case by case: CSV quoting and the spreadsheet guard, the three
// float forms, JSON values, base64, SQL literals per dialect and the SQL table names.
#include "db/export/value_writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tavoln::db {
namespace {

// The helpers pick the ExportValue alternative by name, since the same characters are written
// differently by kind: text("NaN") and numeric("NaN") differ in meaning though both wrap a
// SharedText.
ExportValue text(const char* s) { return ExportText{SharedText(s)}; }
ExportValue numeric(const char* s) { return ExportNumeric{SharedText(s)}; }
ExportValue bytes(std::vector<std::uint8_t> b) { return ExportBytes{std::move(b)}; }
constexpr double kInf = std::numeric_limits<double>::infinity();
// std::nan is an ordinary function call here, so this is const and not constexpr like kInf.
const double kNan = std::nan("");

// Both switches off: decimals keep their point and a text such as =1+1 goes out as it is.
CsvStyle plain(char delimiter = ',') { return {delimiter, false, false}; }
// Both switches on. The default delimiter is the semicolon because the comma is then the decimal
// mark: 1.5 and 2.0 give 1,5;2.
CsvStyle excel(char delimiter = ';') { return {delimiter, true, true}; }

// The record is built in an empty string, so a case compares all of it, closing \r\n included.
std::string csv_row(const CsvStyle& style, std::vector<ExportValue> values) {
  std::string out;
  write_csv_row(style, out, values);
  return out;
}

TEST(ExpValueWriters, StyleFollowsTheOptions) {
  ExportOptions o;
  o.csv_delimiter = CsvDelimiter::Pipe;
  EXPECT_EQ(csv_style(o).delimiter, '|');
  EXPECT_FALSE(csv_style(o).guard_formulas);
  // The pipe chosen above is still in the options, yet the spreadsheet mode wins and the delimiter
  // becomes the semicolon.
  o.csv_excel = true;
  EXPECT_EQ(csv_style(o).delimiter, ';');
  EXPECT_TRUE(csv_style(o).decimal_comma);
  EXPECT_TRUE(csv_style(o).guard_formulas);
}

TEST(ExpValueWriters, CsvFieldsAndRecords) {
  struct Case {
    const char* what;
    CsvStyle style;
    std::vector<ExportValue> values;
    std::string expected;
  };
  // NULL is an empty field and empty text is a quoted one, so the two stay apart on reading.
  // Quoting depends on the delimiter in use: a,b needs quotes under the comma but not under the
  // tab. The guard puts an apostrophe before texts that start like a formula unless they read as a
  // number: "-" and the phone number get it, -12,5 and -inf do not, and " =1" starts with a space
  // and stays bare. With a lone tab the apostrophe comes first, then the quotes that the tab
  // delimiter calls for.
  const Case cases[] = {
      {"null between values", plain(), {std::int64_t{1}, NullValue{}, std::int64_t{2}}, "1,,2\r\n"},
      {"empty text", plain(), {text("")}, "\"\"\r\n"},
      {"quote inside", plain(), {text("a\"b")}, "\"a\"\"b\"\r\n"},
      {"line break kept", plain(), {text("a\nb")}, "\"a\nb\"\r\n"},
      {"carriage return", plain(), {text("a\rb")}, "\"a\rb\"\r\n"},
      {"text with the delimiter", plain(), {text("1,5"), numeric("1.5")}, "\"1,5\",1.5\r\n"},
      {"tab delimiter quotes tabs", plain('\t'), {text("a\tb"), text("a,b")}, "\"a\tb\"\ta,b\r\n"},
      {"empty record", plain(), {}, "\r\n"},
      {"bytes as base64", plain(), {bytes({0x00, 0xFF})}, "AP8=\r\n"},
      // Quoted, so that it reads back as empty, not as NULL.
      {"empty bytes beside NULL", plain(), {bytes({}), NullValue{}}, "\"\",\r\n"},
      {"floats plain",
       plain(),
       {1e15, 1e16, 0.000001, -0.0},
       "1000000000000000,10000000000000000,0.000001,-0\r\n"},
      {"far floats",
       plain(),
       {1e300, 1.2345678901234567e-300},
       "1e+300,1.2345678901234568e-300\r\n"},
      // The names PostgreSQL's COPY reads, as the JSON and SQL files write them.
      {"non-finite floats", plain(), {kNan, kInf, -kInf}, "NaN,Infinity,-Infinity\r\n"},
      {"huge integer",
       plain(),
       {std::numeric_limits<std::int64_t>::min()},
       "-9223372036854775808\r\n"},
      {"spreadsheet decimals",
       excel(),
       {1.5, numeric("1234.50"), 2.0, 1e-7},
       "1,5;1234,50;2;0,0000001\r\n"},
      {"spreadsheet formulas",
       excel(),
       {text("=SUM(A1:A3)"), text("@soma"), text("-"), text("+55 11 4000-0000")},
       "'=SUM(A1:A3);'@soma;'-;'+55 11 4000-0000\r\n"},
      {"spreadsheet numbers as text",
       excel(),
       {text("-12,5"), text("-inf"), text("+3.0e2"), text(" =1")},
       "-12,5;-inf;+3.0e2; =1\r\n"},
      {"spreadsheet tab alone", excel('\t'), {text("\t")}, "\"'\t\"\r\n"},
      {"plain mode never guards", plain(), {text("=1+1")}, "=1+1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(csv_row(c.style, c.values), c.expected);
  }
}

// The whole text has to be a number, so "1 " and "1e" are refused; digits on one side of the point
// are enough, none at all are not. The decimal comma is refused here, although the spreadsheet
// guard lets -12,5 through, so the guard accepts more than this function does for the raw text.
TEST(ExpValueWriters, NumberReading) {
  struct Case {
    const char* text;
    bool number;
    bool finite;
  };
  // Finite is asked of the value, not of the spelling: 1e400 overflows a double and is not finite,
  // 1e-400 only shrinks to zero and is, and a zero mantissa stays zero whatever its exponent.
  const Case cases[] = {
      {"1", true, true},         {"-1.5e3", true, true},  {"+.5", true, true},
      {"5.", true, true},        {"inf", true, false},    {"-Infinity", true, false},
      {"NaN", true, false},      {"1e400", true, false},  {"1e-400", true, true},
      {"0.0e99999", true, true}, {"", false, false},      {".", false, false},
      {"1e", false, false},      {"1 ", false, false},    {"1,5", false, false},
      {"0x10", false, false},    {"1.2.3", false, false}, {"infinite", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(reads_as_number(c.text), c.number);
    EXPECT_EQ(reads_as_finite_number(c.text), c.finite);
  }
}

// The general and JSON forms keep a ".0" or an exponent, so a whole float does not turn into an
// integer. They differ for small values: 0.00001 is 1e-5 in the general form but positional in
// JSON, and from 1e-6 down both use the exponent.
TEST(ExpValueWriters, FloatForms) {
  struct Case {
    double value;
    const char* general;
    const char* json;
  };
  // Texts are compared, which tells 0.0 from -0.0; as doubles the two would be equal.
  const Case cases[] = {
      {1.0, "1.0", "1.0"},
      {0.5, "0.5", "0.5"},
      {-0.0, "-0.0", "-0.0"},
      {0.0, "0.0", "0.0"},
      {123.25, "123.25", "123.25"},
      {1e15, "1000000000000000.0", "1000000000000000.0"},
      {1e16, "1e16", "1e16"},
      {0.00001, "1e-5", "0.00001"},
      {0.0001, "0.0001", "0.0001"},
      {0.000001, "1e-6", "1e-6"},
      {0.001234, "0.001234", "0.001234"},
      {1.5e-7, "1.5e-7", "1.5e-7"},
      {1.5e-5, "1.5e-5", "0.000015"},
      {-2.5e20, "-2.5e20", "-2.5e20"},
      {1.2345678901234568e20, "1.2345678901234568e20", "1.2345678901234568e20"},
      {12.34, "12.34", "12.34"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.general);
    EXPECT_EQ(float_general_text(c.value), c.general);
    EXPECT_EQ(float_json_text(c.value), c.json);
  }
  // write_json_value does not pass this null on: for NaN it writes the string "NaN".
  EXPECT_EQ(float_json_text(kNan), "null");
  // The plain form, as in the CSV cases, drops the ".0" and stays positional over a wider range:
  // 1.5e-7 is spelled out in full. Where it does use an exponent, a positive one carries its sign,
  // 1e+23.
  EXPECT_EQ(float_plain_text(100.0), "100");
  EXPECT_EQ(float_plain_text(0.0001), "0.0001");
  EXPECT_EQ(float_plain_text(-2.25e-300), "-2.25e-300");
  EXPECT_EQ(float_plain_text(5e-324), "5e-324");
  EXPECT_EQ(float_plain_text(1.5e-7), "0.00000015");
  EXPECT_EQ(float_plain_text(1e23), "1e+23");
}

TEST(ExpValueWriters, JsonValues) {
  struct Case {
    ExportValue value;
    const char* expected;
  };
  const Case cases[] = {
      {NullValue{}, "null"},
      {std::int64_t{-7}, "-7"},
      {1.0, "1.0"},
      {1e16, "1e16"},
      // JSON has no such numbers: their names as strings, which an import reads back.
      {kInf, "\"Infinity\""},
      {-kInf, "\"-Infinity\""},
      {kNan, "\"NaN\""},
      {numeric("12.50"), "12.50"},
      {numeric("NaN"), "\"NaN\""},
      {numeric("99999999999999999999999999.5"), "99999999999999999999999999.5"},
      {text("\x01"), "\"\\u0001\""},
      {text("a\"\\\b\f\n\r\tç\x7f"), "\"a\\\"\\\\\\b\\f\\n\\r\\tç\x7f\""},
      {text(""), "\"\""},
      {bytes({0x00, 0xFF}), "\"AP8=\""},
  };
  for (const Case& c : cases) {
    std::string out;
    write_json_value(out, c.value);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(ExpValueWriters, JsonCellsOfBooleanAndJsonColumns) {
  struct Case {
    const char* type;
    ExportValue value;
    const char* expected;
  };
  // A boolean cell turns into a JSON literal only for the full words true and false, so "t" stays
  // a string. The type name is matched without regard to case, and a column of another type, such
  // as text, keeps even "true" and "[1]" as strings.
  const Case cases[] = {
      {"boolean", text("true"), "true"},
      {"boolean", text("false"), "false"},
      {"bool", text("true"), "true"},
      {"boolean", NullValue{}, "null"},
      {"boolean", text("t"), "\"t\""},
      {"jsonb", text("{\"a\": [1, 2.50, null]}"), "{\"a\": [1, 2.50, null]}"},
      {"JSONB", text("[]"), "[]"},
      {"jsonb", text("-12"), "-12"},
      {"jsonb", text("true"), "true"},
      {"jsonb", text("false"), "false"},
      // As JSON these would read back as their content or as NULL: they stay their JSON text.
      {"jsonb", text("\"só\""), "\"\\\"só\\\"\""},
      {"jsonb", text("null"), "\"null\""},
      {"jsonb", text("{\"a\": }"), "\"{\\\"a\\\": }\""},
      {"jsonb", text(""), "\"\""},
      // json keeps its bytes: spacing, key order, repeated keys, escapes, big numbers.
      {"json", text("{ \"b\":1,\t\"a\" :[ ] , \"b\": 2}"), "{ \"b\":1,\t\"a\" :[ ] , \"b\": 2}"},
      {"json", text("{\"u\": \"\\u00e7\"}"), "{\"u\": \"\\u00e7\"}"},
      {"json", text("1e400"), "1e400"},
      {"JSON", text("12345678901234567890"), "12345678901234567890"},
      {"json", text("true"), "true"},
      // A line break, or white space the import would not see, keeps the text a string.
      {"json", text("{\"a\":\n 1}"), "\"{\\\"a\\\":\\n 1}\""},
      {"json", text("[1]\r\n"), "\"[1]\\r\\n\""},
      {"json", text(" [1]"), "\" [1]\""},
      {"json", text("[1] "), "\"[1] \""},
      {"json", text("\"s\""), "\"\\\"s\\\"\""},
      {"json", text("null"), "\"null\""},
      {"json", text("nul"), "\"nul\""},
      {"text", text("true"), "\"true\""},
      {"text", text("[1]"), "\"[1]\""},
  };
  for (const Case& c : cases) {
    std::string out;
    // The column's kind comes from its type name alone; the value then decides whether the cell
    // can go out bare.
    write_json_cell(out, c.value, json_column_kind(c.type));
    EXPECT_EQ(out, c.expected) << c.type;
  }
}

TEST(ExpValueWriters, Base64) {
  // The lengths run from 0 to 6 to cover each padding: one byte left over gives two characters and
  // "==", two give three and "=".
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, out] : cases) {
    const std::string s(in);
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>(s.begin(), s.end())), out) << in;
  }
  // Checks the last two characters of the standard alphabet: the bits of FB FF split into 62, 63
  // and 60, which are +, / and 8.
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(ExpValueWriters, SqlLiteralsPerDialect) {
  struct Case {
    ExportValue value;
    const char* sqlite;
    const char* postgres;
    const char* mysql;
  };
  // Quotes are doubled in each dialect, but the backslash only for MySQL, where it is an escape
  // character by default. PostgreSQL takes non-finite floats as quoted names; the others get NULL
  // for NaN and an overflowing 9e999 for infinity. A numeric NaN is different from a float one: it
  // is quoted in all three.
  const Case cases[] = {
      {NullValue{}, "NULL", "NULL", "NULL"},
      {std::int64_t{42}, "42", "42", "42"},
      {1.0, "1.0", "1.0", "1.0"},
      {1e16, "1e16", "1e16", "1e16"},
      {kNan, "NULL", "'NaN'", "NULL"},
      {kInf, "9e999", "'Infinity'", "9e999"},
      {-kInf, "-9e999", "'-Infinity'", "-9e999"},
      {numeric("12.50"), "12.50", "12.50", "12.50"},
      {numeric("NaN"), "'NaN'", "'NaN'", "'NaN'"},
      {text("a\\b'c"), "'a\\b''c'", "'a\\b''c'", "'a\\\\b''c'"},
      {bytes({0x00, 0xFF}), "X'00FF'", "'\\x00ff'::bytea", "X'00FF'"},
      {bytes({}), "X''", "'\\x'::bytea", "X''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sqlite);
    // Pairs each dialect with its own column of the case, so one value is checked three times.
    const std::pair<DbKind, const char*> dialects[] = {
        {DbKind::Sqlite, c.sqlite}, {DbKind::Postgres, c.postgres}, {DbKind::Mysql, c.mysql}};
    for (const auto& [dialect, expected] : dialects) {
      std::string out;
      write_sql_literal(out, c.value, dialect);
      EXPECT_EQ(out, expected) << static_cast<int>(dialect);
    }
  }
}

TEST(ExpValueWriters, SqlTableNames) {
  struct Case {
    QualifiedName table;
    bool qualify;
    DbKind dialect;
    const char* expected;
  };
  // With qualify set, an empty schema is filled in as main for SQLite and public for PostgreSQL,
  // while MySQL stays unqualified. Without it public is dropped but another schema, such as
  // vendas, is kept. The quote character inside a name is doubled.
  const Case cases[] = {
      {{"", "pedidos"}, true, DbKind::Sqlite, "\"main\".\"pedidos\""},
      {{"", "pedidos"}, false, DbKind::Sqlite, "\"pedidos\""},
      {{"public", "pedidos"}, false, DbKind::Postgres, "\"pedidos\""},
      {{"vendas", "pedidos"}, false, DbKind::Postgres, "\"vendas\".\"pedidos\""},
      {{"", "pedidos"}, true, DbKind::Postgres, "\"public\".\"pedidos\""},
      {{"", "pe\"d"}, false, DbKind::Postgres, "\"pe\"\"d\""},
      {{"", "pedidos"}, false, DbKind::Mysql, "`pedidos`"},
      {{"", "pe`d"}, true, DbKind::Mysql, "`pe``d`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_export_table_name(c.table, c.qualify, c.dialect), c.expected) << c.expected;
  }
}

}  // namespace
}  // namespace tavoln::db
