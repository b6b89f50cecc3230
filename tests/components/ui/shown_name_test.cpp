// Names drawn as labels: bidirectional controls shown as visible text, the rest untouched.
#include "components/ui/shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace tavoln::ui {
namespace {

TEST(ShownName, BidirectionalControlsAreShownAndTheRestKept) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"users\u202etxt.exe", "users<U+202E>txt.exe"},
      {"a\u061Cb", "a<U+061C>b"},
      {"\u200Ea\u200F", "<U+200E>a<U+200F>"},
      {"\u202A\u202B\u202C\u202D", "<U+202A><U+202B><U+202C><U+202D>"},
      {"\u2066x\u2067y\u2068z\u2069", "<U+2066>x<U+2067>y<U+2068>z<U+2069>"},
      // Neighbours of the controls and other invisible or right-to-left text stay.
      {"\u2029\u202F\u2065\u206A\u200D\u200B", "\u2029\u202F\u2065\u206A\u200D\u200B"},
      {"clientes", "clientes"},
      {"ação.ñ 表 עברית", "ação.ñ 表 עברית"},
      {"", ""},
      // Bytes that are not UTF-8 go through as they are.
      {std::string("a\xff\xe2\x80", 4), std::string("a\xff\xe2\x80", 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_name(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace tavoln::ui
