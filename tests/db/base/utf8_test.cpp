// Strict UTF-8 validity, lossy repair and white-space trimming, shared by every reader of
// outside text.
#include "db/base/utf8.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

TEST(Utf8, ValidityIsStrict) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii, longer than eight bytes", true},
      {"ação 😀 \xF4\x8F\xBF\xBF", true},    // U+10FFFF is the last code point
      {"\xC0\xAF", false},                   // overlong "/"
      {"\xE0\x80\xAF", false},               // overlong, three bytes
      {"\xED\xA0\x80", false},               // a surrogate
      {"\xF4\x90\x80\x80", false},           // past U+10FFFF
      {"abcdefgh\xC3", false},               // cut after the ASCII run
      {"\x80", false},                       // a lone continuation byte
      {"\xE2\x82", false},                   // cut short
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Utf8, LossyReplacesEachBadByteAndKeepsTheRest) {
  EXPECT_EQ(utf8_lossy("ação"), "ação");
  EXPECT_EQ(utf8_lossy("a\xC0\xAF"
                       "b"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8_lossy("x\xE2\x82"), "x\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, TrimStopsAtTheFirstCodePointThatIsNotWhiteSpace) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"\xE3\x80\x80 \t select 1\n\xC2\xA0", "select 1"},  // ideographic and no-break spaces
      {"\xE2\x80\xA8"
       "a b\xE2\x80\xA9",
       "a b"},          // line and paragraph separators
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // a zero-width space is not white space
      {"\xC2\xA0x\xFF ", "x\xFF"},  // an invalid byte is kept, and stops
      {"\xFF x", "\xFF x"},
      {" x\x80", "x\x80"},  // a lone continuation byte at the end
  };
  for (const Case& c : cases)
    EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace tavoln::db
