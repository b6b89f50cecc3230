// The JSON document and JSON Lines readers: shapes, values, positions and error texts, read
// through small buffers so that tokens cross every refill.
#include "db/import/json_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/import/import_fakes.h"
#include "db/import/import_reading.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

using test::null_field;
using test::RecordingSink;
using test::SinkRow;
using test::text_field;

// Integers that fit std::int64_t are expected as integer values; the other number forms go through
// numeric_field below.
ImportField int_field(std::string name, std::int64_t v) {
  return {std::move(name), ImportValue::integer(v)};
}
// The number is given as a string so that a case can state the exact spelling it expects, such as
// 1e3 or -2E-400000, with no trip through a double.
ImportField numeric_field(std::string name, std::string v) {
  return {std::move(name), ImportValue::numeric(std::move(v))};
}

// Keeps the sink beside the outcome, so that a case can also check which rows had been delivered
// before a reading failed.
struct Read {
  RecordingSink sink;
  std::expected<void, std::string> result;
};

// Read ahead on another thread, as a run and a preview read, every case gives the same rows,
// positions and outcome.
void expect_same_ahead(ImportFormat format, const std::string& text, std::size_t step,
                       const Read& alone) {
  // The text is read again from its start through a reader of its own, with the same buffer size
  // and step as the direct reading, so the two runs differ only in the path taken.
  Read ahead;
  auto reader = test::string_reader(text, 16, step);
  ImportOptions options;
  options.format = format;
  // The delimiter is there only because the call takes one; both callers pass a JSON format.
  ahead.result = read_import_rows(*reader, options, CsvDelimiter::Comma, ahead.sink);
  // Errors are compared as well as successes, so a failing document must give the same message and
  // the same rows before it on both paths. The text is cut to 200 bytes because one case is over
  // 100,000 bytes long.
  EXPECT_EQ(ahead.result, alone.result) << text.substr(0, 200);
  EXPECT_EQ(ahead.sink.rows, alone.sink.rows) << text.substr(0, 200);
}

// Reads a whole JSON document directly, then has expect_same_ahead repeat it, so each case built
// on this helper covers both paths. The default step of 1 puts a read boundary between every two
// bytes, inside escapes and multi-byte characters too.
Read read_doc(const std::string& text, std::size_t step = 1) {
  Read out;
  auto reader = test::string_reader(text, 16, step);
  out.result = read_json_rows(*reader, out.sink);
  expect_same_ahead(ImportFormat::Json, text, step, out);
  return out;
}

// The JSON Lines counterpart of read_doc. Three bytes per read do not divide the 16-byte buffer
// evenly, so read ends and buffer ends fall at different places.
Read read_lines(const std::string& text) {
  Read out;
  auto reader = test::string_reader(text, 16, 3);
  out.result = read_json_lines(*reader, out.sink);
  expect_same_ahead(ImportFormat::Jsonl, text, 3, out);
  return out;
}

TAVOLN_TEST_LABELS(JsonImport, threads);

TEST(JsonImport, DocumentShapes) {
  // A top-level array names no table, hence the std::nullopt. The last number of each expected row
  // is its position, counted from 1.
  Read a = read_doc("[{\"a\": 1}, {\"a\": 2.5, \"b\": null}]");
  ASSERT_TRUE(a.result) << a.result.error();
  EXPECT_EQ(a.sink.rows, (std::vector<SinkRow>{
                             {std::nullopt, {int_field("a", 1)}, 1},
                             {std::nullopt, {numeric_field("a", "2.5"), null_field("b")}, 2}}));
  // A top-level object gives one table per member. The byte order mark is skipped, the empty
  // "vazia" gives no row, and positions run on across tables: "clientes" has 1, "pedidos" has 2
  // and 3. A repeated member name stays as two fields, in file order.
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
  // 12345678901234567890 is above the std::int64_t maximum of 9223372036854775807, so it must come
  // back as numeric rather than wrap. Quoted digits stay text with their leading zeros. Escapes
  // are decoded in a plain string, but kept as written inside a nested object.
  Read r = read_doc(
      "[{\"big\": 12345678901234567890, \"e\": 1e3, \"neg\": -5, \"s\": \"007\", \"t\": true, "
      "\"f\": false, \"o\": {\"x\" : [1, 2], \"y\": \"a\\\"b\"}, \"esc\": \"\\u00e9\\n\", "
      "\"z\": -0}]");
  ASSERT_TRUE(r.result) << r.result.error();
  ASSERT_EQ(r.sink.rows.size(), 1u);
  EXPECT_EQ(r.sink.rows[0].row, (ImportRow{numeric_field("big", "12345678901234567890"),
                                           numeric_field("e", "1e3"),
                                           int_field("neg", -5),
                                           text_field("s", "007"),
                                           {"t", ImportValue::json_boolean(true)},
                                           {"f", ImportValue::json_boolean(false)},
                                           text_field("o", "{\"x\" : [1, 2], \"y\": \"a\\\"b\"}"),
                                           text_field("esc", "é\n"),
                                           numeric_field("z", "-0")}));
  // An array or object keeps the file's bytes whole, across lines and the reader's refills.
  const std::string nested = "{ \"b\": 1,\n  \"a\": [ [1e400], {\"\\u00e7\": null} ],\t\"b\" :2 }";
  // The nested text has a repeated key, odd spacing, an escape and 1e400, each of which would
  // change if the value were parsed and written out again.
  Read n = read_doc("[{\"o\": " + nested + ", \"l\": [\n]}]");
  ASSERT_TRUE(n.result) << n.result.error();
  ASSERT_EQ(n.sink.rows.size(), 1u);
  EXPECT_EQ(n.sink.rows[0].row, (ImportRow{text_field("o", nested), text_field("l", "[\n]")}));
  // Index 9 of the nested text is its line break. It is cut out because in JSON Lines a line break
  // ends the record.
  Read l = read_lines("{\"o\": " + nested.substr(0, 9) + nested.substr(10) + "}\n");
  ASSERT_TRUE(l.result) << l.result.error();
  ASSERT_EQ(l.sink.rows.size(), 1u);
  EXPECT_EQ(l.sink.rows[0].row,
            (ImportRow{text_field("o", nested.substr(0, 9) + nested.substr(10))}));
  // Single values follow the same rules as members: space around the value is dropped, while -1.50
  // keeps its final zero.
  EXPECT_EQ(import_value_from_json(" 42 "), ImportValue::integer(42));
  EXPECT_EQ(import_value_from_json("-1.50"), ImportValue::numeric("-1.50"));
  // -0 keeps its sign for a text column; a number column reads it as 0.
  EXPECT_EQ(import_value_from_json("-0"), ImportValue::numeric("-0"));
  EXPECT_EQ(import_value_from_json("0"), ImportValue::integer(0));
  EXPECT_EQ(import_value_from_json("\"x\""), ImportValue::of_text("x"));
  EXPECT_EQ(import_value_from_json("null"), ImportValue::null());
  EXPECT_EQ(import_value_from_json("[1, {\"b\": null}]"),
            ImportValue::of_text("[1, {\"b\": null}]"));
  EXPECT_EQ(import_value_from_json("true"), ImportValue::json_boolean(true));
  // Input that is not JSON falls back to text instead of failing.
  EXPECT_EQ(import_value_from_json("nope"), ImportValue::of_text("nope"));
}

TEST(JsonImport, DocumentErrors) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Every fault of the scanner and every wrong shape, in Portuguese with its line and column.
  const std::vector<Case> cases = {
      {"42",
       "JSON inválido na linha 1 coluna 2: veio o número inteiro 42, esperava-se um array de "
       "objetos, ou um objeto com um array por tabela"},
      {"{\"clientes\": {\"id\": 1}}",
       "JSON inválido na linha 1 coluna 14: veio um objeto, esperava-se uma lista de objetos em "
       "\"clientes\""},
      {"[1]",
       "JSON inválido na linha 1 coluna 2: veio o número inteiro 1, esperava-se um objeto { "
       "\"coluna\": valor }"},
      {"[[1]]",
       "JSON inválido na linha 1 coluna 2: veio uma lista, esperava-se um objeto { \"coluna\": "
       "valor }"},
      {"[\"x\"]",
       "JSON inválido na linha 1 coluna 4: veio o texto \"x\", esperava-se um objeto { "
       "\"coluna\": valor }"},
      {"[true]",
       "JSON inválido na linha 1 coluna 5: veio o booleano true, esperava-se um objeto { "
       "\"coluna\": valor }"},
      {"null",
       "JSON inválido na linha 1 coluna 4: veio null, esperava-se um array de objetos, ou um "
       "objeto com um array por tabela"},
      {"[{\"a\": 1},]", "JSON inválido na linha 1 coluna 11: vírgula sobrando antes do fechamento"},
      {"[{\"a\": 1}] x", "JSON inválido na linha 1 coluna 12: há mais texto depois do fim do JSON"},
      {"[{\"a\":\n\"b",
       "JSON inválido na linha 2 coluna 2: o arquivo acaba no meio de um texto entre aspas"},
      {"[{\"a\": \"\xE9\"}]",
       "JSON inválido na linha 1 coluna 9: bytes que não formam UTF-8 válido"},
      {"[{\"a\": \"x\x01\"}]",
       "JSON inválido na linha 1 coluna 10: caractere de controle (U+0000 a U+001F) dentro de "
       "um texto entre aspas"},
      {"[{\"a\": \"\\q\"}]", "JSON inválido na linha 1 coluna 10: sequência de escape inválida"},
      {"[{\"a\": \"\\uDC00\"}]",
       "JSON inválido na linha 1 coluna 14: escape \\u com metade de um par substituto"},
      {"[{\"a\": \"\\uD800x\"}]",
       "JSON inválido na linha 1 coluna 15: escape \\u incompleto (faltou a segunda metade do par)"},
      {"[{\"a\": 01}]", "JSON inválido na linha 1 coluna 9: número inválido"},
      {"[{\"a\": tru}]",
       "JSON inválido na linha 1 coluna 11: palavra desconhecida (esperava-se true, false ou null)"},
      {"[{\"a\" 1}]",
       "JSON inválido na linha 1 coluna 7: esperava-se \":\" depois do nome do campo"},
      {"[{\"a\": 1 2}]", "JSON inválido na linha 1 coluna 10: esperava-se \",\" ou \"}\""},
      {"[{\"a\": 1} {}]", "JSON inválido na linha 1 coluna 11: esperava-se \",\" ou \"]\""},
      {"[{1: 2}]", "JSON inválido na linha 1 coluna 3: o nome de um campo deve vir entre aspas"},
      {"[{\"a\": }]", "JSON inválido na linha 1 coluna 8: esperava-se um valor"},
      {"", "JSON inválido na linha 1 coluna 0: o arquivo acaba no meio de um valor"},
      {"[{\"a\": 1}",
       "JSON inválido na linha 1 coluna 9: o arquivo acaba antes de fechar uma lista (\"]\")"},
      {"[{\"a\": 1",
       "JSON inválido na linha 1 coluna 8: o arquivo acaba antes de fechar um objeto (\"}\")"},
      {"[{\"a\": " + std::string(200, '[') + std::string(200, ']') + "}]",
       "JSON inválido na linha 1 coluna 134: listas e objetos aninhados fundo demais (mais de 128 "
       "níveis)"},
  };
  // Columns count from 1 and point at the last byte read when the fault is known: 42 is reported
  // at column 2, its last digit, while a wrong list or object is reported at its opening bracket.
  // Empty input gives column 0. In the nesting case the inner brackets start at column 8 and two
  // levels are already open, so column 134 is the 127th inner bracket and level 129, the first
  // past 128.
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
  // The stop comes at the first row, so the broken tail after the second object must not turn the
  // result into an error.
  auto reader2 = test::string_reader("[{\"a\": 1}, {\"a\": 2}, garbage");
  EXPECT_TRUE(read_json_rows(*reader2, stopping));
  // Read ahead, the fault the reading meets after the stop stays unseen too.
  RecordingSink stopping_ahead;
  stopping_ahead.stop_at = 1;
  auto reader3 = test::string_reader("[{\"a\": 1}, {\"a\": 2}, garbage");
  ImportOptions json;
  json.format = ImportFormat::Json;
  EXPECT_TRUE(read_import_rows(*reader3, json, CsvDelimiter::Comma, stopping_ahead));
  EXPECT_EQ(stopping_ahead.rows.size(), 1u);
}

TEST(JsonImport, NumbersBeyondTheDoubleRangeAreKeptAsText) {
  // The first number overflows a double and -2E-400000 would underflow to zero, so both must keep
  // their written digits, including the capital E.
  Read r = read_doc(
      "[{\"a\": 1e400, \"b\": 0.30000000000000004}, {\"a\": -2E-400000, \"b\": "
      "1.7976931348623157e308}]");
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.sink.rows[0].row,
            (ImportRow{numeric_field("a", "1e400"), numeric_field("b", "0.30000000000000004")}));
  EXPECT_EQ(r.sink.rows[1].row, (ImportRow{numeric_field("a", "-2E-400000"),
                                           numeric_field("b", "1.7976931348623157e308")}));
  Read l = read_lines("{\"a\": 1e400}\n");
  ASSERT_TRUE(l.result) << l.result.error();
  EXPECT_EQ(l.sink.rows[0].row, (ImportRow{numeric_field("a", "1e400")}));
}

TEST(JsonImport, LongTokensAcrossReads) {
  // A string and a number far longer than the 16-byte buffer, one byte per read.
  const std::string long_text(100000, 'z');
  const std::string digits(300, '7');
  // The two UTF-8 bytes of the é arrive in separate reads, so a character split by a refill must
  // still be accepted.
  Read r = read_doc("[{\"s\": \"" + long_text + "é\", \"n\": " + digits + ".5}]", 1);
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.sink.rows[0].row,
            (ImportRow{text_field("s", long_text + "é"), numeric_field("n", digits + ".5")}));
}

TEST(JsonImport, Lines) {
  // Positions here are file lines, so the blank second line counts but gives no row. A text
  // "_table" names the row's table and is left out of its fields; the number 5 names none and is
  // left out too. On the last line the first "_table" wins and the second becomes an ordinary
  // field. The lone byte E9 is read as é here, whereas the document reader rejects it as invalid
  // UTF-8.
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
  EXPECT_EQ(bad.result.error(), "Linha 2: JSON inválido na coluna 7: esperava-se um valor");
  EXPECT_EQ(bad.sink.rows.size(), 1u);
  Read array = read_lines("[1]\n");
  EXPECT_EQ(array.result.error(),
            "Linha 1: JSON inválido na coluna 1: veio uma lista, esperava-se um objeto { "
            "\"coluna\": valor }");
  Read control = read_lines("{\"v\": 1}\n{\"v\": \"a\x1F\"}\n");
  EXPECT_EQ(control.result.error(),
            "Linha 2: JSON inválido na coluna 9: caractere de controle (U+0000 a U+001F) dentro "
            "de um texto entre aspas");
}

}  // namespace
}  // namespace tavoln::db
