// PostgreSQL binary decoders, checked through SELECTs of literals on a real server.
#include "db/postgres/values.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "db/postgres/runner.h"
#include "db/script.h"
#include "db/table_reads.h"
#include "pg_test_support.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

// Checks decoded cells against fixed expectations or against the server's own ::text of the same
// value. value_of turns an expression into a cell through run_script; the larger tests build whole
// SELECTs and also go through the unpaged and export reads, so that the read paths are held to the
// same texts. The plain TESTs need no server: they hand pg_value_to_text arrays and records built
// byte by byte, with an empty PgTypeCache, or turn edited cells into parameter texts.
class PgDecodePg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    conn_ = test::open_pg();
  }
  CellValue value_of(const std::string& expr) {
    auto rows = run_script(*conn_, "SELECT " + expr, 0, 10);
    EXPECT_TRUE(rows.has_value()) << expr << ": " << (rows ? "" : rows.error());
    // A marker no case expects: after a failed read the caller's comparison fails too, instead of
    // an empty result being indexed.
    if (!rows || rows->rows.empty()) return CellValue::text("<no row>");
    return rows->rows[0][0];
  }
  std::optional<Connection> conn_;
};

TAVOLN_TEST_LABELS(PgDecodePg, pg);

TEST_F(PgDecodePg, LiteralsDecodeToTheirDisplayForms) {
  struct Case {
    const char* expr;
    CellValue want;
  };
  // Rules worth knowing before changing a form: numeric keeps its scale, so 0::numeric(10,2) is
  // 0.00 and 0.000001230 keeps its last zero; bytea is shown by size alone, 'ab' as blob(2); inet
  // drops a full-length mask and cidr keeps it, also inside arrays. There is no year 0, so the day
  // before 0001-01-01 is 0001-12-31 BC. In intervals 14 months become 1 year 2 mons, but 36 hours
  // never turn into days.
  const Case cases[] = {
      {"1::int2", CellValue::integer(1)},
      {"(-2147483648)::int4", CellValue::integer(-2147483648LL)},
      {"9223372036854775807::int8", CellValue::integer(INT64_MAX)},
      {"4294967295::oid", CellValue::integer(4294967295LL)},
      {"1.5::float4", CellValue::real(1.5)},
      {"'-Infinity'::float8", CellValue::real(-std::numeric_limits<double>::infinity())},
      {"true", CellValue::text("true")},
      {"'NaN'::numeric", CellValue::numeric("NaN")},
      {"'Infinity'::numeric", CellValue::numeric("Infinity")},
      {"'-Infinity'::numeric", CellValue::numeric("-Infinity")},
      {"0::numeric(10,2)", CellValue::numeric("0.00")},
      {"(-0.5)::numeric", CellValue::numeric("-0.5")},
      {"123456789::numeric", CellValue::numeric("123456789")},
      {"10000::numeric", CellValue::numeric("10000")},
      {"1.25::numeric", CellValue::numeric("1.25")},
      {"0.000001230::numeric", CellValue::numeric("0.000001230")},
      {"(-0.05)::money", CellValue::numeric("-0.05")},
      {"0::money", CellValue::numeric("0.00")},
      {"1234.5::money", CellValue::numeric("1234.50")},
      {"'ab'::bytea", CellValue::blob(2)},
      {"'x'::\"char\"", CellValue::text("x")},
      {"'olá'::text", CellValue::text("olá")},
      {"'a  '::char(3)", CellValue::text("a  ")},
      {"'{\"a\": 1}'::jsonb", CellValue::text("{\"a\": 1}")},
      {"'{\"a\":1}'::json", CellValue::text("{\"a\":1}")},
      {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid",
       CellValue::text("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")},
      {"'08:00:2b:01:02:03'::macaddr", CellValue::text("08:00:2b:01:02:03")},
      {"'08:00:2b:01:02:03:04:05'::macaddr8", CellValue::text("08:00:2b:01:02:03:04:05")},
      {"'10.0.0.1/32'::inet", CellValue::text("10.0.0.1")},
      {"'10.0.0.1/24'::inet", CellValue::text("10.0.0.1/24")},
      {"'10.0.0.0/8'::cidr", CellValue::text("10.0.0.0/8")},
      {"'2001:db8::1'::inet", CellValue::text("2001:db8::1")},
      {"'10.0.0.1/32'::cidr", CellValue::text("10.0.0.1/32")},
      {"'2001:db8::1/128'::cidr", CellValue::text("2001:db8::1/128")},
      {"'2001:db8::1/128'::inet", CellValue::text("2001:db8::1")},
      {"ARRAY['10.0.0.1/32'::cidr]", CellValue::text("{10.0.0.1/32}")},
      {"'(1,2.5)'::point", CellValue::text("(1,2.5)")},
      {"'(0,1)'::tid", CellValue::text("(0,1)")},
      {"B'10110'::bit(5)", CellValue::text("10110")},
      {"B'101100101'::varbit", CellValue::text("101100101")},
      {"'2024-02-29'::date", CellValue::text("2024-02-29")},
      {"'2000-01-01'::date", CellValue::text("2000-01-01")},
      {"'1999-12-31'::date", CellValue::text("1999-12-31")},
      {"'0001-12-31 BC'::date", CellValue::text("0001-12-31 BC")},
      {"'infinity'::date", CellValue::text("infinity")},
      {"'-infinity'::date", CellValue::text("-infinity")},
      {"'5874897-12-31'::date", CellValue::text("5874897-12-31")},
      {"'4713-01-01 BC'::date", CellValue::text("4713-01-01 BC")},
      {"'13:45:00.5'::time", CellValue::text("13:45:00.5")},
      {"'00:00:00.000123'::time", CellValue::text("00:00:00.000123")},
      {"'13:45:00+02'::timetz", CellValue::text("13:45:00+02")},
      {"'13:45:00-03:30'::timetz", CellValue::text("13:45:00-03:30")},
      {"'13:45:00+05:30'::timetz", CellValue::text("13:45:00+05:30")},
      {"'08:00:00-01'::timetz", CellValue::text("08:00:00-01")},
      {"'2000-01-01'::timestamp - interval '1 microsecond'",
       CellValue::text("1999-12-31 23:59:59.999999")},
      {"'0044-03-15 12:00:00 BC'::timestamp", CellValue::text("0044-03-15 12:00:00 BC")},
      {"'294276-12-31 23:59:59'::timestamp", CellValue::text("294276-12-31 23:59:59")},
      {"'infinity'::timestamp", CellValue::text("infinity")},
      {"'-infinity'::timestamptz", CellValue::text("-infinity")},
      {"'2024-01-15 13:45:00+00'::timestamptz", CellValue::text("2024-01-15 13:45:00+00")},
      {"interval '14 months'", CellValue::text("1 year 2 mons")},
      {"interval '-1 day'", CellValue::text("-1 day")},
      {"interval '90 minutes'", CellValue::text("01:30:00")},
      {"interval '0'", CellValue::text("00:00:00")},
      {"interval '3 days -01:30:00'", CellValue::text("3 days -01:30:00")},
      {"interval '-1 year'", CellValue::text("-1 year")},
      {"interval '36 hours'", CellValue::text("36:00:00")},
      {"ARRAY[1,NULL,3]::int4[]", CellValue::text("{1,NULL,3}")},
      {"ARRAY['a b','','NULL','x\"y','c\\d']::text[]",
       CellValue::text("{\"a b\",\"\",\"NULL\",\"x\\\"y\",\"c\\\\d\"}")},
      {"ARRAY[1.0,2.5]::float8[]", CellValue::text("{1,2.5}")},
      {"ARRAY[[1,2],[3,4]]", CellValue::text("{{1,2},{3,4}}")},
      {"'{}'::int4[]", CellValue::text("{}")},
      {"ARRAY['10.0.0.1/32'::inet]", CellValue::text("{10.0.0.1}")},
      {"'empty'::int4range", CellValue::text("empty")},
      {"int4range(1,10)", CellValue::text("[1,10)")},
      {"'(,5]'::numrange", CellValue::text("(,5]")},
      {"daterange('2024-01-01', NULL)", CellValue::text("[2024-01-01,)")},
      {"ROW(1, 'abc', NULL)", CellValue::text("(1,abc,)")},
      {"ROW(1, '')", CellValue::text("(1,\"\")")},
      {"'a b'::tsvector", CellValue::text("'a' 'b'")},
      {"ARRAY['a'::tsvector, 'b'::tsvector]", CellValue::text("{'a','b'}")},
      {"NULL::int4", CellValue::null()},
  };
  // The expression goes into the message, since the loop's line number is the same for all the
  // cases.
  for (const Case& c : cases) {
    CellValue got = value_of(c.expr);
    EXPECT_EQ(got, c.want) << c.expr << " gave " << value_to_string(got);
  }
}

// What psql prints for the same expressions (checked with psql -At), as the cells show it.
TEST_F(PgDecodePg, CellsShowWhatTheServerWrites) {
  struct Case {
    const char* expr;
    const char* shown;
  };
  // The same number has two forms by place: 1e20 is written out as a cell but stays 1e+20 inside
  // an array or a point. 0.1::float4 must be shortened as a float, because widened to double it
  // would print as 0.10000000149011612. Once one dimension has a lower bound other than 1, the
  // bounds of all dimensions are written. box[] separates its items with a semicolon, and an item
  // is quoted where its text has a space, as 'b' 'c' does. A void result shows as empty text.
  const Case cases[] = {
      // Float cells: the shortest digits of their own width, placed without an exponent but
      // at the extremes; inside arrays and points the server's own text.
      {"0.1::float4", "0.1"},
      {"3.4e38::float4", "3.4e+38"},
      {"1e-5::float4", "0.00001"},
      {"1e308::float8", "1e+308"},
      {"5e-324::float8", "5e-324"},
      {"1.5e-7::float8", "0.00000015"},
      {"1e15::float8", "1000000000000000"},
      {"1e20::float8", "100000000000000000000"},
      {"0.0001::float8", "0.0001"},
      {"'{0.1,1e20}'::float4[]", "{0.1,1e+20}"},
      {"'{1e308,0.5,5e-324}'::float8[]", "{1e+308,0.5,5e-324}"},
      {"'(1e20,0.1)'::point", "(1e+20,0.1)"},
      // Arrays keep lower bounds other than 1.
      {"'[2:3]={1,2}'::int[]", "[2:3]={1,2}"},
      {"'[0:1]={a,b}'::text[]", "[0:1]={a,b}"},
      {"'[-2:-1][3:4]={{1,2},{3,4}}'::int[]", "[-2:-1][3:4]={{1,2},{3,4}}"},
      {"'[1:2][0:1]={{1,2},{3,4}}'::int[]", "[1:2][0:1]={{1,2},{3,4}}"},
      // Offsets with seconds.
      {"'12:00:00-12:34:56'::timetz", "12:00:00-12:34:56"},
      {"'12:00:00+00:00:01'::timetz", "12:00:00+00:00:01"},
      {"'12:00:00+05:30'::timetz", "12:00:00+05:30"},
      // Types without a decoder show the server's own text.
      {"'((0,0),(1,1))'::lseg", "[(0,0),(1,1)]"},
      {"'(1,1),(0,0)'::box", "(1,1),(0,0)"},
      {"'{(1,1),(0,0);(3,3),(2,2)}'::box[]", "{(1,1),(0,0);(3,3),(2,2)}"},
      {"'<(1,2),3>'::circle", "<(1,2),3>"},
      {"'[(0,0),(1,1)]'::path", "[(0,0),(1,1)]"},
      {"'((0,0),(1,1),(1,0))'::polygon", "((0,0),(1,1),(1,0))"},
      {"'{1,2,3}'::line", "{1,2,3}"},
      {"'{[1,3),[5,7)}'::int4multirange", "{[1,3),[5,7)}"},
      {"'pg_class'::regclass", "pg_class"},
      {"'int4'::regtype", "integer"},
      {"'a & b'::tsquery", "'a' & 'b'"},
      {"'16/B374D848'::pg_lsn", "16/B374D848"},
      {"'42'::xid", "42"},
      {"'10:20:10,14,15'::txid_snapshot", "10:20:10,14,15"},
      {"ARRAY['a'::tsvector, 'b c'::tsvector]", "{'a',\"'b' 'c'\"}"},
      {"ARRAY['pg_class'::regclass]", "{pg_class}"},
      {"'{}'::tsvector[]", "{}"},
      {"'1 2'::int2vector", "1 2"},
      {"'23 25'::oidvector", "23 25"},
      {"ARRAY['1 2'::int2vector]", "{\"1 2\"}"},
      {"ROW(1, 'a b'::tsvector)", "(1,\"'a' 'b'\")"},
      {"ARRAY[ROW(1, 'x'::tsvector)]", "{\"(1,'x')\"}"},
      {"pg_sleep(0)", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_display_text(value_of(c.expr)).str(), c.shown) << c.expr;
  }
}

// Each text depends on g, so one put in the wrong row or reused from another is noticed: row 7
// must read (7,0),(0,0) and 'a7'.
TEST_F(PgDecodePg, ServerTextsServeEveryRowAndEveryReadPath) {
  // Distinct values in many rows, read through the cursor (paged), without one (unpaged) and
  // inside the user's transaction, which stays usable afterwards.
  const std::string sql =
      "SELECT g, ('(' || g || ',0),(0,0)')::box AS b, ('a' || g)::tsvector AS t "
      "FROM generate_series(1, 1500) g ORDER BY g";
  // Both limits lie above the 1500 rows, so both reads must return them all; what changes is the
  // path taken.
  for (std::uint64_t limit : {std::uint64_t{2000}, kNoRowLimit}) {
    auto rows = run_script(*conn_, sql, 0, limit);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->rows.size(), 1500u);
    for (std::size_t i = 0; i < rows->rows.size(); ++i) {
      // Rows count from 0 and g from 1.
      const std::string g = std::to_string(i + 1);
      ASSERT_EQ(value_to_string(rows->rows[i][1]), "(" + g + ",0),(0,0)") << i;
      ASSERT_EQ(value_to_string(rows->rows[i][2]), "'a" + g + "'") << i;
    }
  }
  // An error inside a transaction makes PostgreSQL refuse what follows until a ROLLBACK. The plain
  // SELECT 1 below would therefore fail if fetching the pg_lsn text had broken the user's
  // transaction.
  ASSERT_TRUE(execute_script(*conn_, "BEGIN"));
  auto in_tx = run_script(*conn_, "SELECT '1/0'::pg_lsn, txid_current() IS NOT NULL", 0, 10);
  ASSERT_TRUE(in_tx) << in_tx.error();
  EXPECT_EQ(value_to_string(in_tx->rows[0][0]), "1/0");
  auto after = run_script(*conn_, "SELECT 1", 0, 10);
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(execute_script(*conn_, "ROLLBACK"));
}

// The types outlive the test, so the script first drops the ones an earlier run left; CASCADE
// takes along whatever depends on them.
TEST_F(PgDecodePg, UserTypesEnumCompositeDomain) {
  ASSERT_TRUE(execute_script(*conn_,
                             "DROP TYPE IF EXISTS pgdec_mood CASCADE;"
                             "DROP TYPE IF EXISTS pgdec_pair CASCADE;"
                             "DROP DOMAIN IF EXISTS pgdec_pos CASCADE;"
                             "CREATE TYPE pgdec_mood AS ENUM ('feliz', 'com sono');"
                             "CREATE TYPE pgdec_pair AS (a int4, b text);"
                             "CREATE DOMAIN pgdec_pos AS int4 CHECK (VALUE > 0);"));
  // A label alone is bare. Inside an array its space calls for quotes, which is why the next check
  // has them around com sono and not around feliz. In the composite it is the comma of x,y that
  // does it.
  EXPECT_EQ(value_of("'com sono'::pgdec_mood"), CellValue::text("com sono"));
  EXPECT_EQ(value_of("ARRAY['feliz','com sono']::pgdec_mood[]"),
            CellValue::text("{feliz,\"com sono\"}"));
  EXPECT_EQ(value_of("ROW(7, 'x,y')::pgdec_pair"), CellValue::text("(7,\"x,y\")"));
  // A domain reads as its base type, here an integer cell and not text.
  EXPECT_EQ(value_of("5::pgdec_pos"), CellValue::integer(5));
  // Read without a cursor too: loading new types must not lose the prepared statement.
  ASSERT_TRUE(execute_script(
      *conn_, "DROP TYPE IF EXISTS pgdec_fresh; CREATE TYPE pgdec_fresh AS ENUM ('x')"));
  // DROP and CREATE gave pgdec_fresh a new oid, so this connection can't know the type from an
  // earlier read. The integer beside it shows that the rest of the row still arrives once the type
  // has been looked up.
  auto unpaged = run_script(*conn_, "SELECT 'x'::pgdec_fresh, 2", 0, kNoRowLimit);
  ASSERT_TRUE(unpaged) << unpaged.error();
  EXPECT_EQ(unpaged->rows[0][0], CellValue::text("x"));
  EXPECT_EQ(unpaged->rows[0][1], CellValue::integer(2));
  auto rows = run_script(*conn_, "SELECT 5::pgdec_pos AS p, ARRAY[1]::int8[] AS a", 0, 1);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->columns[0].type_name.str(), "integer");  // result columns name the base type
  EXPECT_EQ(rows->columns[1].type_name.str(), "bigint[]");
}

// Array headers from a hostile or broken stream: the dimensions promise more items than the
// bytes hold, or one dimension is zero.
TEST(PgArrayHeaders, DimensionsAreCheckedAgainstTheBytes) {
  // Four bytes, highest first: the byte order of PostgreSQL's binary formats.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // Builds the binary form of an array: number of dimensions, a flag word (0, no NULLs), the item
  // type's oid (20, int8), then a length and a lower bound of 1 for each dimension, then the items
  // as given. Nothing ties `dims` to `items`, which lets a case promise more than it holds. With
  // one dimension the header takes 12 + 8 = 20 bytes.
  auto array = [&](std::initializer_list<std::uint32_t> dims, std::string items) {
    std::string b = be32(static_cast<std::uint32_t>(dims.size())) + be32(0) + be32(20);
    for (std::uint32_t d : dims) b += be32(d) + be32(1);
    return b + items;
  };
  // An item is its byte length followed by its data: 8, then the int8 value 5, so 12 bytes in all.
  const std::string one_item = be32(8) + std::string(7, '\0') + "\x05";
  struct Case {
    std::string bytes;
    std::optional<std::string> text;  // none: an error
  };
  // Two lengths of 0x7FFFFFFF multiply to 1 in 32-bit arithmetic, which would match the single
  // item present; the product has to be taken wider or checked on the way. 0x2C080000 promises
  // over 738 million items in 12 bytes, and {2} just one too many. A zero dimension empties the
  // whole array, whatever the others say: {1 << 24, 0} must give {} and not 16777216 empty groups.
  const Case cases[] = {
      {array({1}, one_item), "{5}"},
      {array({0x7FFFFFFF, 0x7FFFFFFF}, one_item), std::nullopt},
      {array({0x2C080000}, one_item), std::nullopt},
      {array({2}, one_item), std::nullopt},
      {array({1 << 24, 0}, ""), "{}"},
      {array({0, 0x7FFFFFFF}, ""), "{}"},
  };
  // No type is loaded into it: int8[] has to decode without help from the server.
  const PgTypeCache types;
  for (const Case& c : cases) {
    auto v = pg_value_to_text(types, 1016, c.bytes);  // int8[]
    if (!c.text) {
      EXPECT_FALSE(v.has_value()) << testing::PrintToString(c.bytes);
      // An expected without a value must not be dereferenced below.
      continue;
    }
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(std::get<PgText>(*v).text, *c.text);
  }
}

// Anonymous records inside records, as deep as the bytes go: each level quotes the text of
// the one inside, doubling it, and a schema never nests this far; decoding must neither
// recurse without end nor build gigabytes from a few hundred bytes.
TEST(PgNestedValues, DeepNestingIsRefused) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // Wraps from the inside out. The core is a field count of 0, four bytes; each level puts 12
  // bytes before what it has: one field, its type oid (2249, record) and its length. Depth 1 is
  // thus 16 bytes, and depth 32 only 388.
  auto nested = [&](int depth) {
    std::string b = be32(0);  // the innermost record has no fields
    for (int i = 0; i < depth; ++i)
      b = be32(1) + be32(2249) + be32(static_cast<std::uint32_t>(b.size())) + b;
    return b;
  };
  struct Case {
    int depth;
    std::optional<std::string> error;  // none: decodes
  };
  // Two separate limits, each with its own message. Level n + 1 doubles the quotes of level n and
  // adds two, so they go 0, 2, 6, 14: depth 12 has 8190 and decodes, while depth 32 would need
  // 2^33 - 2, over eight billion characters, and is refused for its size. Depth 5000 is refused
  // for its nesting.
  const Case cases[] = {{0, std::nullopt},
                        {1, std::nullopt},
                        {12, std::nullopt},
                        {32, "valor aninhado grande demais para mostrar"},
                        {5000, "valor com tipos aninhados demais"}};
  // Anonymous records name their field types in the bytes, so an empty cache is enough here too.
  const PgTypeCache types;
  for (const Case& c : cases) {
    auto v = pg_value_to_text(types, 2249, nested(c.depth));
    ASSERT_EQ(v.has_value(), !c.error) << c.depth;
    if (c.error) {
      EXPECT_EQ(v.error(), *c.error) << c.depth;
    }
  }
  // The inner () is quoted because of its parentheses, giving ("()").
  EXPECT_EQ(std::get<PgText>(*pg_value_to_text(types, 2249, nested(1))).text, "(\"()\")");
}

// NULL becomes no text at all, which keeps it apart from an empty string. Reals are written out in
// full, infinity and NaN by the names PostgreSQL reads, and bytes in the \x hex form. Text passes
// unchanged, quote included: it is a parameter's value and not part of the SQL, so escaping it
// would alter the data.
TEST(PgParamFromEdit, CellValuesBecomeParameterTexts) {
  EXPECT_EQ(pg_param_from_edit(CellValue::null()).value(), std::nullopt);
  EXPECT_EQ(pg_param_from_edit(CellValue::integer(-3)).value(), "-3");
  EXPECT_EQ(pg_param_from_edit(CellValue::real(1e20)).value(), "100000000000000000000");
  EXPECT_EQ(pg_param_from_edit(CellValue::real(0.1)).value(), "0.1");
  EXPECT_EQ(pg_param_from_edit(CellValue::real(std::numeric_limits<double>::infinity())).value(),
            "Infinity");
  EXPECT_EQ(pg_param_from_edit(CellValue::real(std::nan(""))).value(), "NaN");
  EXPECT_EQ(pg_param_from_edit(CellValue::bytes({0x00, 0xff})).value(), "\\x00ff");
  EXPECT_EQ(pg_param_from_edit(CellValue::text("a'b")).value(), "a'b");
  // A blob cell holds a size and no bytes. There is nothing to send, so the edit is refused with a
  // hint instead of writing something else.
  auto blob = pg_param_from_edit(CellValue::blob(10));
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error(), "Para trocar um bytea, use \"Carregar de arquivo…\" no menu da célula");
}

// Numerics, dates, timestamps and uuids, each next to the server's own text of it, as the
// grid reads them and as the query export reads them.
TEST_F(PgDecodePg, NumbersDatesAndUuidsReadAsTheServerWritesThem) {
  // The wire form of numeric has base-10000 digits and leaves out zero groups at the ends, so 9999
  // and 10000 lie on two sides of a group boundary, 1e100 must get its zeros back, and -0.00005
  // starts below the first group after the point. Among the dates, 1900 and 2100 have no leap day
  // while 2000 has one, and 401 BC is a leap year because it counts as year -400. Timestamps
  // before 2000-01-01 are negative offsets, where the fraction must borrow from the day.
  const char* const exprs[] = {
      "NULL::numeric",
      "0::numeric",
      "(-0)::numeric(5,3)",
      "0.0001::numeric",
      "(-1)::numeric",
      "9999::numeric",
      "10000::numeric",
      "(-12345678.9)::numeric",
      "100000000.0001::numeric",
      "1e100::numeric",
      "(-1e-100)::numeric",
      "1.5e-20::numeric(40,25)",
      "123456789012345678901234567890.123456789::numeric",
      "(1/3::numeric)",
      "(2::numeric / 3)",
      "0.1::numeric(10,8)",
      "1000.5::numeric(20,1)",
      "'NaN'::numeric",
      "'-Infinity'::numeric",
      "round(1234.5678, 2)",
      "(-0.00005)::numeric",
      "555::numeric(10,6)",
      "NULL::date",
      "'4713-01-01 BC'::date",
      "'0001-01-01 BC'::date",
      "'0001-01-01'::date",
      "'0001-12-31 BC'::date",
      "'1582-10-15'::date",
      "'1900-02-28'::date",
      "'1900-03-01'::date",
      "'1969-12-31'::date",
      "'1970-01-01'::date",
      "'2000-02-29'::date",
      "'2100-03-01'::date",
      "'9999-12-31'::date",
      "'10000-01-01'::date",
      "'5874897-12-31'::date",
      "'infinity'::date",
      "'-infinity'::date",
      "'0401-02-29 BC'::date",
      "'4713-01-01 00:00:00 BC'::timestamp",
      "'0001-01-01 00:00:00'::timestamp - interval '1 us'",
      "'1969-12-31 23:59:59.999999'::timestamp",
      "'2024-02-29 12:34:56.5'::timestamp",
      "'294276-12-31 23:59:59.999999'::timestamp",
      "'infinity'::timestamp",
      "'2024-06-01 10:00:00-03'::timestamptz",
      "'1900-01-01 00:00:00+05:30'::timestamptz",
      "'0044-03-15 12:00:00+01 BC'::timestamptz",
      "'-infinity'::timestamptz",
      "'2000-01-01 00:00:00.000001+00'::timestamptz",
      "NULL::timestamptz",
      "'00000000-0000-0000-0000-000000000000'::uuid",
      "'ffffffff-ffff-ffff-ffff-ffffffffffff'::uuid",
      "'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid",
      "NULL::uuid",
  };
  // The ::text of a timestamptz follows the session's time zone. With UTC, 10:00:00-03 reads
  // 13:00:00+00 on whatever server runs the test.
  ASSERT_TRUE(execute_script(*conn_, "SET TIME ZONE 'UTC'"));
  // One row: each value and its text side by side.
  std::string select;
  // The parentheses make ::text apply to the whole expression; without them it would bind to the
  // last operand, as in - interval '1 us'::text. Expression i lands in column 2i and its text in
  // column 2i + 1, which the comparison loop relies on.
  for (const char* e : exprs)
    select += fmt::format("{}{}, ({})::text", select.empty() ? "SELECT " : ", ", e, e);
  auto page = run_script(*conn_, select, 0, 10);
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->rows.size(), 1u);
  std::vector<std::vector<std::string>> exported;
  // The cells become strings inside the callback, so nothing keeps hold of the batch once it
  // returns. Rows are appended, which works however many batches arrive.
  auto done = export_query_rows(*conn_, select, 1000, [&](const ExportBatch& b) {
    for (const auto& row : b.rows) {
      exported.emplace_back();
      for (const ExportValue& v : row)
        exported.back().push_back(value_to_string(export_value_to_cell(v)));
    }
    return std::expected<void, std::string>{};
  });
  ASSERT_TRUE(done) << done.error();
  ASSERT_EQ(exported.size(), 1u);
  for (std::size_t i = 0; i < std::size(exprs); ++i) {
    const CellValue shown = page->rows[0][2 * i];
    const CellValue server = page->rows[0][2 * i + 1];
    // The ::text of NULL is NULL as well, so there is no text to compare: the cell must be null,
    // and the export must give the string a null cell gives.
    if (server.is_null()) {
      EXPECT_TRUE(shown.is_null()) << exprs[i];
      EXPECT_EQ(exported[0][2 * i], value_to_string(CellValue::null())) << exprs[i];
      continue;
    }
    EXPECT_EQ(value_to_string(shown), value_to_string(server)) << exprs[i];
    EXPECT_EQ(exported[0][2 * i], value_to_string(server)) << exprs[i];
  }
}

// The process id in the table's name keeps two runs against the same server from using each
// other's table.
TEST_F(PgDecodePg, ManyValuesMatchTheServersOwnTextOnEveryReadPath) {
  // Each value next to the server's text of it, in a table of its own, read as a page and
  // as an export.
  const std::string table = "decode_many_" + std::to_string(::getpid());
  // The formulas spread over the awkward ranges. g - 1500 gives both signs and one zero; the power
  // of ten runs from -11 to 11 and the rounding from 0 to 8 decimals. Steps of 977 days carry the
  // dates back some 4000 years, well into BC. The times pass midnight after row 2327 and wrap. The
  // text is 0 to 39 two-byte characters, so some rows hold an empty string.
  ASSERT_TRUE(execute_script(
      *conn_,
      "CREATE TABLE " + table +
          " AS SELECT g, "
          "(g - 1500)::numeric * 10::numeric ^ (g % 23 - 11) AS n, "
          "round((g - 1500) / 7.0, g % 9) AS r, "
          "date '2000-01-01' + (g - 1500) * 977 AS d, "
          "time '00:00' + g * interval '37.123457 seconds' AS tm, "
          "timestamp '2000-01-01' + (g - 1500) * interval '1 day 3 hours 7.000301 seconds' AS ts, "
          "md5(g::text)::uuid AS u, g % 3 = 0 AS b, repeat('é', g % 40) AS t "
          "FROM generate_series(1, 3000) g"));
  // Must equal the number of columns named in the list below, as all the index arithmetic rests on
  // it.
  const int kinds = 8;
  std::string select = "SELECT g";
  for (const char* c : {"n", "r", "d", "tm", "ts", "u", "b", "t"})
    select += fmt::format(", {0}, {0}::text", c);
  select += " FROM " + table + " ORDER BY g";
  // After g, value k is in column 1 + 2k and the server's text of it in 2 + 2k. A failing ASSERT
  // leaves this lambda and not the test.
  auto check = [&](const std::vector<std::vector<std::string>>& rows) {
    ASSERT_EQ(rows.size(), 3000u);
    for (const auto& row : rows) {
      for (int k = 0; k < kinds; ++k) ASSERT_EQ(row[1 + 2 * k], row[2 + 2 * k]) << "row " << row[0];
    }
  };
  auto page = run_script(*conn_, select, 0, 5000);
  ASSERT_TRUE(page) << page.error();
  std::vector<std::vector<std::string>> texts;
  for (const Row& row : page->rows) {
    texts.emplace_back();
    for (const CellValue& v : row) texts.back().push_back(value_to_string(v));
  }
  check(texts);
  // The export below fills the same vector, so the page's rows have to go first.
  texts.clear();
  // This path reads the table itself, without the ::text columns: a row is g and then the eight
  // values, value k in column 1 + k. The server's texts to compare with come from the page read
  // above.
  auto exported =
      export_table_rows(*conn_, {"public", table}, std::nullopt, 700, [&](const ExportBatch& b) {
        for (const auto& row : b.rows) {
          texts.emplace_back();
          for (const ExportValue& v : row)
            texts.back().push_back(value_to_string(export_value_to_cell(v)));
        }
        return std::expected<void, std::string>{};
      });
  ASSERT_TRUE(exported) << exported.error();
  // No order is asked of the export, while the page is ordered by g. The sort goes by number,
  // since as text "10" would come before "2".
  std::sort(texts.begin(), texts.end(),
            [](const auto& a, const auto& b) { return std::stoi(a[0]) < std::stoi(b[0]); });
  ASSERT_EQ(texts.size(), 3000u);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Row i is the same g on both sides now: exported value k against text column 2 + 2k of the
    // page.
    for (int k = 0; k < kinds; ++k)
      ASSERT_EQ(texts[i][1 + k], value_to_string(page->rows[i][2 + 2 * k]))
          << "row " << texts[i][0];
  }
  ASSERT_TRUE(execute_script(*conn_, "DROP TABLE " + table));
}

}  // namespace
}  // namespace tavoln::db
