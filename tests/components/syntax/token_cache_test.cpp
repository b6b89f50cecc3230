// Incrementally kept tokens equal a fresh tokenization after any edit.
#include "components/syntax/token_cache.h"

#include <gtest/gtest.h>

#include <random>

namespace tavoln::ui {
namespace {

TEST(TokenCache, RandomEditsMatchAFullTokenization) {
  const std::vector<std::string> fragments = {"a",  " ",        "'",  "\"",   "/*",  "*/",
                                              "--", "\n",       "(",  "sel",  "ect", "1.5",
                                              ";",  "\xC3\xA9", "x(", "FROM "};
  std::mt19937 rng(7);
  std::string text;
  for (int i = 0; i < 9000; ++i) text += fragments[rng() % fragments.size()];
  TokenCache cache;
  cache.reset(text);
  for (int step = 0; step < 400; ++step) {
    // Remove a few bytes and insert a fragment, on character boundaries.
    std::size_t a = rng() % (text.size() + 1);
    while (a > 0 && a < text.size() && (static_cast<unsigned char>(text[a]) & 0xC0) == 0x80) --a;
    std::size_t b = std::min(text.size(), a + rng() % 4);
    while (b < text.size() && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) ++b;
    std::string ins = step % 3 == 0 ? "" : fragments[rng() % fragments.size()];
    text.replace(a, b - a, ins);
    cache.update(text, {a, b, a + ins.size(), false});
    ASSERT_EQ(cache.all(), db::tokenize_sql(text, db::DbKind::Sqlite)) << "step " << step;
  }
  auto part = cache.tokens_in(100, 110);
  ASSERT_FALSE(part.empty());
  EXPECT_LE(part.front().start, 100u);
  EXPECT_GT(part.front().end, 100u);
}

}  // namespace
}  // namespace tavoln::ui
