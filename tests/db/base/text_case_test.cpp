#include "db/base/text_case.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

TEST(UnicodeLower, FullMappingAndInvalidBytesKept) {
  EXPECT_EQ(unicode_lower("ÁRVORE SS Ω"), "árvore ss ω");
  EXPECT_EQ(unicode_lower("İ"), "i\xCC\x87");
  EXPECT_EQ(unicode_lower("A\xFF"), "a\xFF");
  EXPECT_EQ(unicode_lower("ÇÃO"), "ção");
  EXPECT_EQ(unicode_lower(""), "");
}

}  // namespace
}  // namespace tavoln::db
