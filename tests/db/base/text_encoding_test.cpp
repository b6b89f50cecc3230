// JSON string literals, hexadecimal, percent-encoding and quote-doubling: the one writer of
// each that stored files, SQL text, copies and exports share.
#include "db/base/text_encoding.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

using namespace std::string_view_literals;

TEST(JsonStringLiteral, EscapesQuotesBackslashAndControls) {
  struct Case {
    std::string_view text;
    std::string_view literal;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"/", R"("/")"},  // a solidus needs no escape
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"\x00z"sv, R"("\u0000z")"},  // an embedded NUL does not end the text
      {"\x0b", R"("\u000b")"},      // vertical tab has no letter escape in JSON
      {"\x7f", "\"\x7f\""},         // DEL is not a control character for JSON
      {"ação 😀", "\"ação 😀\""},   // non-ASCII stays UTF-8
      {"\xC3", "\"\xC3\""},         // bytes are copied; validity is the caller's check
      {"end\\", R"("end\\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_string_literal(c.text), c.literal) << testing::PrintToString(c.text);
    std::string out = "[";
    append_json_string(out, c.text);
    EXPECT_EQ(out, "[" + std::string(c.literal));
  }
}

TEST(Hex, TwoDigitsPerByteInEitherCase) {
  struct Case {
    std::string_view bytes;
    std::string_view lower;
    std::string_view upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"\x00"sv, "00", "00"},
      {"\x0f\xf0", "0ff0", "0FF0"},
      {"\xde\xad\xbe\xef", "deadbeef", "DEADBEEF"},
      {"Az", "417a", "417A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex_lower(c.bytes), c.lower);
    EXPECT_EQ(hex_upper(c.bytes), c.upper);
  }
  EXPECT_EQ(hex_lower(std::vector<std::uint8_t>{0x00, 0xab, 0x10}), "00ab10");
  std::string out = "\\x";
  append_hex(out, "\x01\xff", HexCase::Upper);
  EXPECT_EQ(out, "\\x01FF");
}

TEST(PercentEncode, KeepsUnreservedAndTheGivenCharacters) {
  struct Case {
    std::string_view text;
    std::string_view keep;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"", "", ""},
      {"AZaz09-._~", "", "AZaz09-._~"},
      {"/tmp/a b.db", "/", "/tmp/a%20b.db"},
      {"/tmp/a b.db", "", "%2Ftmp%2Fa%20b.db"},
      {"?#%&=", "", "%3F%23%25%26%3D"},
      {"é", "", "%C3%A9"},
      {"\x00"sv, "", "%00"},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_encode(c.text, c.keep), c.encoded);
  std::string out;
  append_percent_escape(out, 0xAB);
  EXPECT_EQ(out, "%AB");
}

TEST(QuotedWith, DoublesTheQuoteInside) {
  struct Case {
    std::string_view text;
    char quote;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"", '"', R"("")"},
      {"name", '"', R"("name")"},
      {R"(a"b)", '"', R"("a""b")"},
      {"it's", '\'', "'it''s'"},
      {"a`b", '`', "`a``b`"},
      {R"(a"b)", '`', R"(`a"b`)"},  // only the chosen quote is doubled
  };
  for (const Case& c : cases) EXPECT_EQ(quoted_with(c.text, c.quote), c.quoted);
}

}  // namespace
}  // namespace tavoln::db
