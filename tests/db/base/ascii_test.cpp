/*
 * Exercises the ASCII case helpers, partly with static_assert so that a regression stops the
 * build, and partly at run time for whole strings. The same rule is checked throughout: a byte
 * outside A-Z and a-z passes unchanged, whichever helper reads it.
 */
#include "db/base/ascii.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

static_assert(ascii_to_lower('Q') == 'q' && ascii_to_lower('q') == 'q' &&
              ascii_to_lower('@') == '@');
static_assert(ascii_to_upper('q') == 'Q' && ascii_to_upper('Q') == 'Q' &&
              ascii_to_upper('`') == '`');
static_assert(ascii_iequals("Select", "sELECT") && !ascii_iequals("select", "selec"));

TEST(AsciiCase, OnlyLatinLettersChange) {
  EXPECT_EQ(ascii_lower("SELECT Ação [Z]@`{"), "select ação [z]@`{");
  // The bytes of "ç" and "ã" stay lower case between the raised letters, so "ação" becomes "AçãO".
  EXPECT_EQ(ascii_upper("select ação [z]@`{"), "SELECT AçãO [Z]@`{");
  EXPECT_EQ(ascii_lower("\xC3\x80\xFF"), "\xC3\x80\xFF");
  EXPECT_EQ(ascii_upper(""), "");
  std::string s = "MiXeD";
  ascii_lower_in_place(s);
  EXPECT_EQ(s, "mixed");
  ascii_upper_in_place(s);
  EXPECT_EQ(s, "MIXED");
}

TEST(AsciiCase, EqualityIgnoresOnlyAsciiCase) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // "@" and "`", like "[" and "{", differ only by the case bit 0x20, so folding by that bit alone
  // would wrongly match them.
  const Case cases[] = {
      {"", "", true},       {"csv", "CSV", true},  {"Json", "jSON", true},
      {"ção", "ção", true}, {"ÇÃO", "ção", false}, {"csv", "csv ", false},
      {"@", "`", false},    {"[", "{", false},     {"inf", "INFINITY", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(AsciiCase, PrefixIgnoresAsciiCase) {
  EXPECT_TRUE(ascii_istarts_with("DELIMITER $$", "delimiter"));
  EXPECT_TRUE(ascii_istarts_with("abc", ""));
  EXPECT_FALSE(ascii_istarts_with("del", "delimiter"));
  EXPECT_FALSE(ascii_istarts_with("xdelimiter", "delimiter"));
}

}  // namespace
}  // namespace tavoln::db
