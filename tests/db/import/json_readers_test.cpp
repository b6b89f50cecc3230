// The JSON document and JSON Lines readers: shapes, values, positions and error texts, read
// through small buffers so that tokens cross every refill.
#include "db/import/json_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/import/import_fakes.h"

namespace tavoln::db {
namespace {

using test::null_field;
using test::RecordingSink;
using test::SinkRow;
using test::text_field;

ImportField int_field(std::string name, std::int64_t v) {
  return {std::move(name), ImportValue::integer(v)};
}
ImportField numeric_field(std::string name, std::string v) {
  return {std::move(name), ImportValue::numeric(std::move(v))};
}

struct Read {
  RecordingSink sink;
  std::expected<void, std::string> result;
};

Read read_doc(const std::string& text, std::size_t step = 1) {
  Read out;
  auto reader = test::string_reader(text, 16, step);
  out.result = read_json_rows(*reader, out.sink);
  return out;
}

Read read_lines(const std::string& text) {
  Read out;
  auto reader = test::string_reader(text, 16, 3);
  out.result = read_json_lines(*reader, out.sink);
  return out;
}

TEST(JsonImport, DocumentShapes) {
  Read a = read_doc("[{\"a\": 1}, {\"a\": 2.5, \"b\": null}]");
  ASSERT_TRUE(a.result) << a.result.error();
  EXPECT_EQ(a.sink.rows, (std::vector<SinkRow>{
                             {std::nullopt, {int_field("a", 1)}, 1},
                             {std::nullopt, {numeric_field("a", "2.5"), null_field("b")}, 2}}));
  Read t = read_doc(
      "\xEF\xBB\xBF{\"clientes\": [{\"id\": 1}], \"vazia\": [], \"pedidos\": [{\"id\": 2}, "
      "{\"id\": 3, \"id\": 4}]}\n");
  ASSERT_TRUE(t.result) << t.result.error();
  EXPECT_EQ(t.sink.rows,
            (std::vector<SinkRow>{{"clientes", {int_field("id", 1)}, 1},
                                  {"pedidos", {int_field("id", 2)}, 2},
                                  {"pedidos", {int_field("id", 3), int_field("id", 4)}, 3}}));
}

TEST(JsonImport, MemberValues) {
  Read r = read_doc(
      "[{\"big\": 12345678901234567890, \"e\": 1e3, \"neg\": -5, \"s\": \"007\", \"t\": true, "
      "\"f\": false, \"o\": {\"x\" : [1, 2], \"y\": \"a\\\"b\"}, \"esc\": \"\\u00e9\\n\"}]");
  ASSERT_TRUE(r.result) << r.result.error();
  ASSERT_EQ(r.sink.rows.size(), 1u);
  EXPECT_EQ(
      r.sink.rows[0].row,
      (ImportRow{numeric_field("big", "12345678901234567890"), numeric_field("e", "1e3"),
                 int_field("neg", -5), text_field("s", "007"), int_field("t", 1), int_field("f", 0),
                 text_field("o", "{\"x\":[1,2],\"y\":\"a\\\"b\"}"), text_field("esc", "é\n")}));
  EXPECT_EQ(import_value_from_json(" 42 "), ImportValue::integer(42));
  EXPECT_EQ(import_value_from_json("-1.50"), ImportValue::numeric("-1.50"));
  EXPECT_EQ(import_value_from_json("\"x\""), ImportValue::of_text("x"));
  EXPECT_EQ(import_value_from_json("null"), ImportValue::null());
  EXPECT_EQ(import_value_from_json("[1, {\"b\": null}]"), ImportValue::of_text("[1,{\"b\":null}]"));
  EXPECT_EQ(import_value_from_json("nope"), ImportValue::of_text("nope"));
}

TEST(JsonImport, DocumentErrors) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"42",
       "JSON inválido: invalid type: integer `42`, expected um array de objetos, ou um objeto com "
       "um array por tabela at line 1 column 2"},
      {"{\"clientes\": {\"id\": 1}}",
       "JSON inválido: invalid type: map, expected uma lista de objetos em \"clientes\" at line 1 "
       "column 14"},
      {"[1]",
       "JSON inválido: invalid type: integer `1`, expected um objeto { \"coluna\": valor } at line "
       "1 column 2"},
      {"[{\"a\": 1},]", "JSON inválido: trailing comma at line 1 column 11"},
      {"[{\"a\": 1}] x", "JSON inválido: trailing characters at line 1 column 12"},
      {"[{\"a\":\n\"b", "JSON inválido: EOF while parsing a string at line 2 column 2"},
      {"[{\"a\": \"\xE9\"}]", "JSON inválido: invalid unicode code point at line 1 column 9"},
  };
  for (const Case& c : cases) {
    Read r = read_doc(c.text);
    ASSERT_FALSE(r.result) << c.text;
    EXPECT_EQ(r.result.error(), c.want);
  }
  // The sink's error passes unchanged; its stop ends the reading quietly.
  RecordingSink failing;
  failing.fail_at = 1;
  auto reader = test::string_reader("[{\"a\": 1}, {\"a\": 2}]");
  EXPECT_EQ(read_json_rows(*reader, failing).error(), "falhou aqui");
  RecordingSink stopping;
  stopping.stop_at = 1;
  auto reader2 = test::string_reader("[{\"a\": 1}, {\"a\": 2}, garbage");
  EXPECT_TRUE(read_json_rows(*reader2, stopping));
}

TEST(JsonImport, LongTokensAcrossReads) {
  // A string and a number far longer than the 16-byte buffer, one byte per read.
  const std::string long_text(100000, 'z');
  const std::string digits(300, '7');
  Read r = read_doc("[{\"s\": \"" + long_text + "é\", \"n\": " + digits + ".5}]", 1);
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.sink.rows[0].row,
            (ImportRow{text_field("s", long_text + "é"), numeric_field("n", digits + ".5")}));
}

TEST(JsonImport, Lines) {
  Read r = read_lines(
      "\xEF\xBB\xBF{\"v\": 1}\n\n{\"_table\": \"t\", \"v\": 2}\r\n{\"v\": 3, \"_table\": 5}\n"
      "  {\"_table\": \"x\", \"_table\": \"y\", \"v\": \"Jos\xE9\"}  \n");
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.sink.rows,
            (std::vector<SinkRow>{{std::nullopt, {int_field("v", 1)}, 1},
                                  {"t", {int_field("v", 2)}, 3},
                                  {std::nullopt, {int_field("v", 3)}, 4},
                                  {"x", {text_field("_table", "y"), text_field("v", "José")}, 5}}));
  Read bad = read_lines("{\"v\": 1}\n{\"v\": }\n{\"v\": 3}\n");
  ASSERT_FALSE(bad.result);
  EXPECT_EQ(bad.result.error(), "Linha 2: JSON inválido: expected value at line 1 column 7");
  EXPECT_EQ(bad.sink.rows.size(), 1u);
  Read array = read_lines("[1]\n");
  EXPECT_EQ(array.result.error(),
            "Linha 1: JSON inválido: invalid type: sequence, expected um objeto { \"coluna\": "
            "valor } at line 1 column 1");
}

}  // namespace
}  // namespace tavoln::db
