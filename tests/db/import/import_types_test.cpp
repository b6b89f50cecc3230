// Column type inference of imported values: classification, significant digits, merging and
// the engines' type names.
#include "db/import/import_types.h"

#include <gtest/gtest.h>

#include <string>

#include "db/import/delimited_reader.h"
#include "db/import/import_preview.h"
#include "db/import/import_reader.h"
#include "db/import/import_rows.h"
#include "db/import/import_tables.h"
#include "db/import/import_writer.h"
#include "db/import/jobs/import_jobs.h"
#include "db/import/json_readers.h"

namespace tavoln::db {
namespace {

using T = ImportColumnType;

TEST(ImportTypes, ClassifiesTexts) {
  struct Case {
    const char* text;
    ImportColumnType want;
  };
  const Case cases[] = {
      {"0", T::Integer},
      {"-0", T::Integer},
      {"00", T::Text},
      {"007", T::Text},
      {"-01", T::Text},
      {"0.5", T::Real},
      {"-0.5", T::Real},
      {"1.", T::Real},
      {".5", T::Text},
      {"+5", T::Text},
      {"-", T::Text},
      {" 5", T::Text},
      {"5 ", T::Text},
      // A blank text is sent as it is, which no number column takes.
      {"", T::Text},
      {"   ", T::Text},
      {"9223372036854775807", T::Integer},
      {"9223372036854775808", T::Text},
      {"-9223372036854775808", T::Integer},
      {"1.5e3", T::Real},
      {"1e400", T::Text},
      {"1-2", T::Text},
      // 16 and 17 digits: Real when a double writes them back as they are.
      {"123456789012345.6", T::Real},
      {"0.30000000000000004", T::Real},
      {"1.7976931348623157e308", T::Real},
      {"-2.2250738585072014E-308", T::Real},
      {"0.10000000000000001", T::Text},  // the double is 0.1: the last digit would be lost
      {"1.2345678901234567890", T::Text},
      {"1.7976931348623159e308", T::Text},
      {"12345678901234.50", T::Real},   // the trailing zero after the point does not count
      {"0.000000000000000012345", T::Real},
      {"abc", T::Text},
      {"1,5", T::Text},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_import_value(ImportValue::of_text(c.text)), c.want) << "'" << c.text << "'";
  }
}

TEST(ImportTypes, ClassifiesValueKinds) {
  EXPECT_EQ(classify_import_value(ImportValue::null()), T::Unknown);
  EXPECT_EQ(classify_import_value(ImportValue::integer(1)), T::Integer);
  EXPECT_EQ(classify_import_value(ImportValue::real(1.5)), T::Real);
  EXPECT_EQ(classify_import_value(ImportValue::bytes("x")), T::Text);
  EXPECT_EQ(classify_import_value(ImportValue::numeric("2.5")), T::Real);
  EXPECT_EQ(classify_import_value(ImportValue::numeric("-0")), T::Integer);
  EXPECT_EQ(classify_import_value(ImportValue::numeric("-2.5")), T::Real);
  EXPECT_EQ(classify_import_value(ImportValue::numeric("12345678901234567890")), T::Text);
  // JSON keeps a number as its text: beyond the double range it is Text, never refused.
  EXPECT_EQ(classify_import_value(ImportValue::numeric("1e400")), T::Text);
  EXPECT_EQ(classify_import_value(ImportValue::numeric("-1.5E+400")), T::Text);
  EXPECT_EQ(classify_import_value(ImportValue::numeric("0.30000000000000004")), T::Real);
  EXPECT_EQ(classify_import_value(ImportValue::numeric("1.7976931348623157e308")), T::Real);
}

TEST(ImportTypes, CountsSignificantDigits) {
  EXPECT_EQ(significant_digit_count("123456789012345.6"), 16u);
  EXPECT_EQ(significant_digit_count("12345678901234.50"), 15u);
  EXPECT_EQ(significant_digit_count("0.000000000000000012345"), 5u);
  EXPECT_EQ(significant_digit_count("1200"), 4u);  // no point: trailing zeros count
  EXPECT_EQ(significant_digit_count("1.25e300"), 3u);
  EXPECT_EQ(significant_digit_count("0"), 0u);
}

TEST(ImportTypes, MergesAndNamesTypes) {
  T t = T::Unknown;
  for (T seen : {T::Integer, T::Real, T::Integer}) t = merge_column_type(t, seen);
  EXPECT_EQ(t, T::Real);
  EXPECT_EQ(merge_column_type(T::Text, T::Integer), T::Text);
  EXPECT_EQ(merge_column_type(T::Integer, T::Unknown), T::Integer);
  EXPECT_EQ(column_type_name(T::Unknown, DbKind::Sqlite), "TEXT");
  EXPECT_EQ(column_type_name(T::Real, DbKind::Postgres), "numeric");
  EXPECT_EQ(column_type_name(T::Unknown, DbKind::Mysql), "LONGTEXT");
  EXPECT_EQ(column_type_name(T::Integer, DbKind::Mysql), "BIGINT");
  EXPECT_EQ(delimiter_byte(CsvDelimiter::Tab), '\t');
}

// The limit in the texts as a person reads it: whole units where they fit, the noun agreeing.
TEST(ImportTypes, LimitTextsReadAsWritten) {
  EXPECT_EQ(import_field_too_big(3, 1), "Linha 3: campo grande demais (mais de 1 byte)");
  EXPECT_EQ(import_field_too_big(3, 100), "Linha 3: campo grande demais (mais de 100 bytes)");
  EXPECT_EQ(import_record_too_big(7, std::size_t{64} << 20),
            "Linha 7: registro grande demais (mais de 64 MB)");
  EXPECT_EQ(import_record_too_big(7, 1536), "Linha 7: registro grande demais (mais de 1536 bytes)");
  EXPECT_EQ(import_record_too_big(7, 2048), "Linha 7: registro grande demais (mais de 2 KB)");
}

}  // namespace
}  // namespace tavoln::db
