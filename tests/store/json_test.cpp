// The stored files' JSON reader (error texts, positions, order-keeping) and printer layout.
#include "store/json.h"

#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tavoln {
namespace {

// Pins the JSON layer in both directions. Text goes through parse_json into a tree of JsonValue
// nodes, and read_u16, read_enum, RecordReader and the other readers turn a node into a value or
// into an English error that ends in the node's position. reader_error_text then works from that
// finished message alone, so changing the wording of an error also affects its Portuguese form.
// JsonWriter goes the other way, and its result or its failure comes out when finish is called.
TEST(JsonParse, ErrorsNameTheProblemAndItsPosition) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n{}", "trailing characters at line 2 column 1"},
      {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\": 1 \"b\"}", "expected `,` or `}` at line 1 column 9"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul!", "expected ident at line 1 column 4"},
      {"@", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    auto r = parse_json(c.text);
    // This has to stop the test, because error() on a result that holds a value is undefined.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(JsonParse, KeepsMembersInFileOrderWithDuplicates) {
  auto v = parse_json(R"({"b": 1, "a": [true, null], "b": "x\u00e9\ud83d\ude00"})");
  ASSERT_TRUE(v.has_value()) << v.error();
  // The parser keeps both members named `b`; refusing a repeated name is left to the reader of the
  // record.
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[0].key, "b");
  EXPECT_EQ(v->members[1].key, "a");
  EXPECT_EQ(v->members[2].value.text, "x\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonParse, NumbersKeepTheirKind) {
  // The kind follows the spelling and the range. 18446744073709551615 is the largest 64-bit
  // unsigned value, and one more no longer fits and becomes a Float. A minus sign gives Int, while
  // a fraction or an exponent gives Float even when the value is whole, as in 1e3.
  auto v = parse_json("[0, 18446744073709551615, -1, 5432.5, 1e3, 18446744073709551616]");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->items[0].kind, JsonValue::Kind::UInt);
  EXPECT_EQ(v->items[1].uint_value, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(v->items[2].kind, JsonValue::Kind::Int);
  EXPECT_EQ(v->items[3].kind, JsonValue::Kind::Float);
  EXPECT_EQ(v->items[4].kind, JsonValue::Kind::Float);
  EXPECT_EQ(v->items[5].kind, JsonValue::Kind::Float);
}

TEST(JsonRead, IntegerRangesAndTypesGiveTheReadersMessages) {
  // Each error points at the last character of its value: 65536 fills columns 2 to 6, so the
  // column is 6. That number is also the first one too large for a u16.
  auto v = parse_json("[65536, -1, 5432.5, \"5432\", null, true]");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(read_u16(v->items[0]).error(),
            "invalid value: integer `65536`, expected u16 at line 1 column 6");
  EXPECT_EQ(read_u16(v->items[1]).error(),
            "invalid value: integer `-1`, expected u16 at line 1 column 10");
  EXPECT_EQ(read_u16(v->items[2]).error(),
            "invalid type: floating point `5432.5`, expected u16 at line 1 column 18");
  EXPECT_EQ(read_u16(v->items[3]).error(),
            "invalid type: string \"5432\", expected u16 at line 1 column 26");
  EXPECT_EQ(read_string(v->items[4]).error(),
            "invalid type: null, expected a string at line 1 column 32");
  EXPECT_EQ(read_u32(v->items[5]).error(),
            "invalid type: boolean `true`, expected u32 at line 1 column 38");
}

TEST(JsonRead, RecordReaderRejectsDuplicatesAndReportsMissingFields) {
  static constexpr std::array<std::string_view, 2> kNames = {"host", "port"};
  // The reported column is the closing quote of the second `host`, not the end of its value. The
  // unlisted `x` before it raises no error.
  auto dup = parse_json("{\"host\": \"a\", \"x\": 1, \"host\": \"b\"}");
  auto r = RecordReader::open(*dup, "struct T", kNames);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "duplicate field `host` at line 1 column 28");

  auto missing = parse_json("{\"host\": \"a\"}");
  auto ok = RecordReader::open(*missing, "struct T", kNames);
  ASSERT_TRUE(ok.has_value());
  // The argument is an index into kNames, so 1 asks for `port`. Opening succeeds without the
  // field; its absence shows when it is asked for, at the object's closing brace in column 13.
  EXPECT_EQ(ok->required(1).error(), "missing field `port` at line 1 column 13");

  auto wrong = parse_json("\"x\"");
  EXPECT_EQ(RecordReader::open(*wrong, "struct T", kNames).error(),
            "invalid type: string \"x\", expected struct T at line 1 column 3");
}

// What the user reads of a reader's message: the fixed English forms in Portuguese, the
// file's own names and values kept.
TEST(JsonRead, ReaderMessagesAreWordedInPortuguese) {
  static constexpr std::array<std::string_view, 2> kNames = {"host", "port"};
  static constexpr std::array<std::string_view, 2> kOrder = {"Asc", "Desc"};
  // Gives a plain text for success too, so a case that unexpectedly reads shows up as a mismatch.
  auto error_of = [](const auto& r) { return r ? std::string("no error") : r.error(); };
  auto value = [](std::string_view text) { return parse_json(text).value(); };
  struct Case {
    std::string message;
    std::string want;
  };
  const Case cases[] = {
      {parse_json("").error(), "o arquivo acaba no meio de um valor (linha 1, coluna 0)"},
      {parse_json("{} x").error(), "há mais texto depois do fim do JSON (linha 1, coluna 4)"},
      {error_of(RecordReader::open(value(R"({"host": "a", "host": "b"})"), "struct T", kNames)),
       "o campo \"host\" aparece duas vezes (linha 1, coluna 20)"},
      {RecordReader::open(value(R"({"host": "a"})"), "struct T", kNames)->required(1).error(),
       "falta o campo \"port\" (linha 1, coluna 13)"},
      {error_of(RecordReader::open(value(R"("at line 9 column 9")"), "struct T", kNames)),
       "veio o texto \"at line 9 column 9\", esperava-se um objeto (linha 1, coluna 20)"},
      {error_of(read_u16(value("70000"))),
       "veio o número inteiro 70000, esperava-se um número inteiro de 0 a 65535 (linha 1, coluna "
       "5)"},
      {error_of(read_bool(value("1.5"))),
       "veio o número 1.5, esperava-se true ou false (linha 1, coluna 3)"},
      {error_of(read_string(value("[true]"))),
       "veio uma lista, esperava-se um texto (linha 1, coluna 6)"},
      {error_of(read_enum(value(R"("asc")"), kOrder, false, false)),
       "o valor \"asc\" não é conhecido (os aceitos são `Asc`, `Desc`) (linha 1, coluna 5)"},
      {error_of(RecordReader::open(value("[1, 2, 3]"), "struct T", kNames)),
       "veio uma lista de 3 elementos, esperava-se menos elementos na lista (linha 1, coluna 9)"},
      {"o texto do arquivo não está em UTF-8", "o texto do arquivo não está em UTF-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(reader_error_text(c.message), c.want) << c.message;
}

TEST(JsonRead, EnumerationsMatchExactlyAndListTheNames) {
  // The order matters: read_enum returns the index of the name in this list.
  static constexpr std::array<std::string_view, 2> kNames = {"Asc", "Desc"};
  auto v = parse_json(R"(["Desc", "asc", 1, 2, {"Asc": null}, {"Asc": null, "Desc": null}, true])");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(read_enum(v->items[0], kNames).value(), 1u);
  EXPECT_EQ(read_enum(v->items[1], kNames).error(),
            "unknown variant `asc`, expected one of `Asc`, `Desc` at line 1 column 14");
  // The third argument admits a number as an index. With two names 1 is the last valid index, so
  // the 2 below is refused.
  EXPECT_EQ(read_enum(v->items[2], kNames, true).value(), 1u);
  EXPECT_EQ(read_enum(v->items[3], kNames, true).error(),
            "invalid value: integer `2`, expected variant index 0 <= i < 2 at line 1 column 20");
  // The fourth argument admits an object whose one member is the name with a null value. Two
  // members are refused, and a boolean is refused even with both forms allowed.
  EXPECT_EQ(read_enum(v->items[4], kNames, false, true).value(), 0u);
  EXPECT_FALSE(read_enum(v->items[5], kNames, false, true).has_value());
  EXPECT_FALSE(read_enum(v->items[6], kNames, true, true).has_value());
}

TEST(JsonWriter, PrettyLayoutMatchesTheStoredFiles) {
  JsonWriter w;
  // The caller gives just the structure; the writer adds commas, line breaks and two spaces of
  // indent per level. A container closed right after it was opened stays on one line.
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.end_array();
  w.key("b");
  w.begin_object();
  w.end_object();
  w.key("c");
  w.begin_array();
  w.uint(1);
  w.begin_array();
  w.sint(-2);
  w.end_array();
  w.end_array();
  w.member("d", "\"\\\b\f\n\r\t\x01\x7f é");
  w.end_object();
  EXPECT_EQ(std::move(w).finish().value(),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    [\n      -2\n    ]\n  ],\n"
            "  \"d\": \"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\x7f é\"\n}");
}

TEST(JsonWriter, CompactLayoutHasNoWhitespace) {
  JsonWriter w(JsonWriter::Style::Compact);
  w.begin_object();
  w.member("a", "x y");
  w.key("b");
  w.begin_array();
  w.boolean(true);
  w.null();
  w.end_array();
  w.end_object();
  EXPECT_EQ(std::move(w).finish().value(), R"({"a":"x y","b":[true,null]})");
}

TEST(JsonWriter, FloatsAreShortestWithAFractionAndNonFiniteIsNull) {
  // The digits are the fewest that read back as the same float, so 0.1f gives 0.1 and not the
  // longer expansion of its double value. A whole number gets `.0`, but one written with an
  // exponent, such as 1e20, does not. JSON has no infinity or NaN, so both become null.
  struct Case {
    float f;
    std::string text;
  } cases[] = {{120.f, "120.0"},
               {0.f, "0.0"},
               {-40.5f, "-40.5"},
               {0.1f, "0.1"},
               {1e20f, "1e20"},
               {1.5e-7f, "1.5e-7"},
               {std::numeric_limits<float>::infinity(), "null"},
               {std::nanf(""), "null"}};
  for (const Case& c : cases) {
    JsonWriter w(JsonWriter::Style::Compact);
    w.f32(c.f);
    EXPECT_EQ(std::move(w).finish().value(), c.text);
  }
}

TEST(JsonWriter, InvalidUtf8FailsTheDocument) {
  JsonWriter w;
  w.begin_object();
  w.key("path");
  // The bad byte raises nothing here. The writer still takes the calls that follow, and finish
  // returns the error in place of the document.
  w.path("/tmp/\xff.db");
  w.end_object();
  EXPECT_EQ(std::move(w).finish().error(), "path contains invalid UTF-8 characters");
}

TEST(JsonText, ByteOrderMarksAndUnicodeWhitespace) {
  // Repeated marks are all removed, not just the first.
  EXPECT_EQ(strip_byte_order_marks("\xEF\xBB\xBF\xEF\xBB\xBF{}"), "{}");
  // U+3000 at the start and U+00A0 at the end count as whitespace; the space inside the text
  // stays.
  EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80 \t select 1\n\xC2\xA0"), "select 1");
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  // The invalid byte is replaced by U+FFFD. The literals are split because b is a hex digit and
  // would otherwise be read as part of the \x escape.
  EXPECT_EQ(utf8_lossy("a\xff"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_TRUE(is_valid_utf8("ação 😀"));
}

}  // namespace
}  // namespace tavoln
