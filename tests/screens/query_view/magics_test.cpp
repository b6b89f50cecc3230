// Column-name magics.
#include "screens/query_view/magics.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

TEST(QueryMagics, FormatsAndGotos) {
  ColumnMagic money = read_column_magic("Preco__FORMAT__Money__usd");
  EXPECT_EQ(money.display, "Preco");
  ASSERT_TRUE(money.format);
  EXPECT_EQ(std::get<MoneyFormat>(*money.format).code, "USD");
  ColumnMagic start = read_column_magic("__format__money");
  EXPECT_EQ(start.display, "__format__money");
  EXPECT_EQ(std::get<MoneyFormat>(*start.format).code, "BRL");
  ColumnMagic go = read_column_magic("total__goto__x__format__money");
  EXPECT_EQ(go.display, "total");
  EXPECT_FALSE(go.format);
  EXPECT_EQ(go.goto_parts, (std::vector<std::string>{"x", "format", "money"}));
  const std::pair<const char*, int> stars[] = {{"nota__format__stars__50", 20},
                                               {"nota__format__stars__0.5", 5},
                                               {"nota__format__stars__abc", 5},
                                               {"nota__format__stars__7.9", 7}};
  for (const auto& [name, count] : stars)
    EXPECT_EQ(std::get<StarsFormat>(*read_column_magic(name).format).count, count) << name;
  ImageFormat image = std::get<ImageFormat>(*read_column_magic("foto__format__image__200").format);
  EXPECT_EQ(image.width, 200);
  EXPECT_EQ(image.height, std::nullopt);
  image = std::get<ImageFormat>(*read_column_magic("foto__format__image____150").format);
  EXPECT_EQ(image.width, 150);
  UnixTimeFormat t =
      std::get<UnixTimeFormat>(*read_column_magic("t__format__unixtime__ms__utc__iso").format);
  EXPECT_EQ(t.unit, TimeUnit::Milliseconds);
  EXPECT_TRUE(t.utc && t.iso);
  t = std::get<UnixTimeFormat>(*read_column_magic("t__format__unixtime__ms__s").format);
  EXPECT_EQ(t.unit, TimeUnit::Seconds);
  for (const char* plain :
       {"x__format__enum", "x__format__unknown", "x__goto__a__b__c__d", "x__goto__"}) {
    ColumnMagic m = read_column_magic(plain);
    EXPECT_EQ(m.display, plain);
    EXPECT_FALSE(m.format);
    EXPECT_TRUE(m.goto_parts.empty());
  }
}

TEST(QueryMagics, AppliedToAResult) {
  std::vector<db::ResultColumn> cols = {
      {db::SharedText("id"), db::SharedText("INT"), std::nullopt},
      {db::SharedText("v__format__check"), db::SharedText("INT"), std::nullopt}};
  MagicColumns m = apply_column_magics(cols);
  EXPECT_EQ(m.columns[1].name.view(), "v");
  ASSERT_EQ(m.formats.size(), 2u);
  EXPECT_FALSE(m.formats[0]);
  EXPECT_TRUE(m.formats[1]);
  cols.pop_back();
  EXPECT_TRUE(apply_column_magics(cols).formats.empty());
}

}  // namespace
}  // namespace tavoln::ui
