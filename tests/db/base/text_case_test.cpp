/*
 * Pins how UTF-8 text is lowercased, uppercased and given a capital first letter, including
 * letters whose mapping grows to two code points. Invalid bytes are where the three part ways:
 * lowercasing and capitalizing keep them, uppercasing replaces them. Single code points are also
 * compared with ICU itself.
 */
#include "db/base/text_case.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// U+0130 becomes "i" and the combining dot U+0307, whose UTF-8 bytes are CC 87.
TEST(UnicodeLower, FullMappingAndInvalidBytesKept) {
  EXPECT_EQ(unicode_lower("ÁRVORE SS Ω"), "árvore ss ω");
  EXPECT_EQ(unicode_lower("İ"), "i\xCC\x87");
  EXPECT_EQ(unicode_lower("A\xFF"), "a\xFF");
  EXPECT_EQ(unicode_lower("ÇÃO"), "ção");
  EXPECT_EQ(unicode_lower(""), "");
}

// The Latin-1 letters mapped without asking ICU map as ICU does; U+0130 takes its full form.
TEST(UnicodeLower, CodePointsAsIcuMapsThem) {
  // Covers the code points that UTF-8 writes in one or two bytes. u_tolower returns a single code
  // point, so it cannot serve as the reference for U+0130.
  for (char32_t cp = 0; cp < 0x800; ++cp) {
    const LowerCodePoint lower = lower_code_point(cp);
    if (cp == 0x130) {
      EXPECT_EQ(lower.first, U'i');
      EXPECT_EQ(lower.second, char32_t{0x307});
      continue;
    }
    EXPECT_EQ(lower.first, static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))))
        << static_cast<std::uint32_t>(cp);
    EXPECT_EQ(lower.second, char32_t{0}) << static_cast<std::uint32_t>(cp);
  }
}

// EF BF BD is U+FFFD, the replacement character.
TEST(UnicodeUpper, FullMappingAndInvalidBytesReplaced) {
  EXPECT_EQ(unicode_upper("árvore ß ω"), "ÁRVORE SS Ω");
  EXPECT_EQ(unicode_upper("a\xFF"), "A\xEF\xBF\xBD");
  EXPECT_EQ(unicode_upper(""), "");
}

// Only the first character may change, and a quote, a digit or an invalid byte there leaves the
// whole text as it was.
TEST(CapitalizeFirst, AsciiAccentedAndOtherStarts) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"permissão negada", "Permissão negada"},
      {"é uma pasta", "É uma pasta"},
      {"ônibus", "Ônibus"},
      {"ação", "Ação"},
      {"ção", "Ção"},
      {"erro", "Erro"},
      {"ß x", "SS x"},
      {"Já existe", "Já existe"},
      {"\"x\" não existe", "\"x\" não existe"},
      {"", ""},
      {"1 linha", "1 linha"},
      {"\xFFx", "\xFFx"},
  };
  for (const Case& c : cases) EXPECT_EQ(capitalize_first(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tavoln::db
