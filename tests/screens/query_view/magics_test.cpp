// Column-name magics.
#include "screens/query_view/magics.h"

#include <variant>

#include <gtest/gtest.h>

#include "components/data_grid/cell_display.h"

namespace tavoln::ui {
namespace {

TEST(QueryMagics, FormatsAndGotos) {
  // The marker and the format name are recognised in mixed case, and the currency code comes out
  // in upper case, so usd gives USD.
  ColumnMagic money = read_column_magic("Preco__FORMAT__Money__usd");
  EXPECT_EQ(money.display, "Preco");
  ASSERT_TRUE(money.format);
  EXPECT_EQ(std::get<MoneyFormat>(*money.format).code, "USD");
  // Nothing stands before the marker, so there is no shorter header to show: the whole name stays
  // on display while the format still applies. Money without a code falls back to BRL.
  ColumnMagic start = read_column_magic("__format__money");
  EXPECT_EQ(start.display, "__format__money");
  EXPECT_EQ(std::get<MoneyFormat>(*start.format).code, "BRL");
  // The goto comes first and takes the rest of the name, so the later "format" and "money" become
  // its second and third parts instead of a format.
  ColumnMagic go = read_column_magic("total__goto__x__format__money");
  EXPECT_EQ(go.display, "total");
  EXPECT_FALSE(go.format);
  EXPECT_EQ(go.goto_parts, (std::vector<std::string>{"x", "format", "money"}));
  const std::pair<const char*, int> stars[] = {{"nota__format__stars__50", 20},
                                               {"nota__format__stars__0.5", 5},
                                               {"nota__format__stars__abc", 5},
                                               {"nota__format__stars__7.9", 7}};
  // The star count is cut to a whole number and held to 20: 7.9 gives 7 and 50 gives 20. Where no
  // whole star comes out, as with 0.5 or abc, the default of 5 is used.
  for (const auto& [name, count] : stars)
    EXPECT_EQ(std::get<StarsFormat>(*read_column_magic(name).format).count, count) << name;
  ImageFormat image = std::get<ImageFormat>(*read_column_magic("foto__format__image__200").format);
  EXPECT_EQ(image.width, 200);
  EXPECT_EQ(image.height, std::nullopt);
  // Four underscores are two separators with an empty argument between them. The empty one is
  // passed over, so 150 still becomes the width.
  image = std::get<ImageFormat>(*read_column_magic("foto__format__image____150").format);
  EXPECT_EQ(image.width, 150);
  UnixTimeFormat t =
      std::get<UnixTimeFormat>(*read_column_magic("t__format__unixtime__ms__utc__iso").format);
  EXPECT_EQ(t.unit, TimeUnit::Milliseconds);
  EXPECT_TRUE(t.utc && t.iso);
  // When two units are given the later one wins: ms and then s reads as seconds.
  t = std::get<UnixTimeFormat>(*read_column_magic("t__format__unixtime__ms__s").format);
  EXPECT_EQ(t.unit, TimeUnit::Seconds);
  for (const char* plain :
       {"x__format__enum", "x__format__unknown", "x__goto__a__b__c__d", "x__goto__"}) {
    // An unaccepted format, a goto with four parts (three were accepted above) and a goto with
    // none leave the name whole, marker included, so the user still sees what the query wrote.
    ColumnMagic m = read_column_magic(plain);
    EXPECT_EQ(m.display, plain);
    EXPECT_FALSE(m.format);
    EXPECT_TRUE(m.goto_parts.empty());
  }
}

TEST(QueryMagics, AppliedToAResult) {
  const db::ColumnOrigin origin{db::SharedText("clientes"), db::SharedText("id")};
  // The checks below go by position: 1 to 3 carry formats, 4 carries the goto, 0 and 5 are plain.
  std::vector<db::ResultColumn> cols = {
      {db::SharedText("id"), db::SharedText("INT"), origin},
      {db::SharedText("preco__format__money__usd"), db::SharedText("NUMERIC"), std::nullopt},
      {db::SharedText("v__format__check"), db::SharedText("INT"), std::nullopt},
      {db::SharedText("quando__format__unixtime__s__utc__iso"), db::SharedText("BIGINT"),
       std::nullopt},
      {db::SharedText("cliente__goto__clientes__id"), db::SharedText("INT"), origin},
      {db::SharedText("nota"), db::SharedText("TEXT"), std::nullopt}};
  const MagicColumns m = apply_column_magics(cols);
  // The three lists run parallel to the query's columns. These are assertions because the loops
  // below index them by column.
  ASSERT_EQ(m.columns.size(), cols.size());
  ASSERT_EQ(m.formats.size(), cols.size());
  ASSERT_EQ(m.gotos.size(), cols.size());
  // The headers the grid shows; types and origins stay those of the query's columns.
  const std::vector<std::string> headers = {"id", "preco", "v", "quando", "cliente", "nota"};
  for (std::size_t i = 0; i < cols.size(); ++i) {
    EXPECT_EQ(m.columns[i].name.view(), headers[i]) << i;
    EXPECT_EQ(m.columns[i].type_name.view(), cols[i].type_name.view()) << i;
    EXPECT_EQ(m.columns[i].origin, cols[i].origin) << i;
  }
  // What the cells of each column read: the formatted columns their format's text (the check
  // column draws a box, no text), the others their own value.
  const FormatLabels labels;
  // Falls back to the cell's own text both when the column has no format and when its format
  // yields no text.
  auto shown = [&](std::size_t c, const db::CellValue& v) -> std::string {
    if (m.formats[c]) {
      if (auto text = format_cell_display(*m.formats[c], v, labels)) return *text;
    }
    return std::string(db::value_display_text(v).view());
  };
  EXPECT_EQ(shown(0, db::CellValue::integer(1234)), "1234");
  // The currency sign follows the column's code, while the separators are the Brazilian ones:
  // 1234.5 shows a point for thousands and a comma for decimals.
  EXPECT_EQ(shown(1, db::CellValue::numeric("1234.5")), "US$ 1.234,50");
  // 86400 seconds are exactly one day after the epoch, hence midnight on 2 January.
  EXPECT_EQ(shown(3, db::CellValue::integer(86400)), "1970-01-02T00:00:00.000Z");
  EXPECT_EQ(shown(4, db::CellValue::integer(1234)), "1234");
  EXPECT_EQ(shown(5, db::CellValue::text("1234")), "1234");
  ASSERT_TRUE(m.formats[2]);
  EXPECT_TRUE(std::holds_alternative<CheckFormat>(*m.formats[2]));
  for (std::size_t c : {0u, 4u, 5u}) EXPECT_FALSE(m.formats[c]) << c;
  // Only the goto column points somewhere.
  const std::vector<std::string> none, clientes = {"clientes", "id"};
  for (std::size_t c = 0; c < cols.size(); ++c)
    EXPECT_EQ(m.gotos[c], c == 4 ? clientes : none) << c;
  // Without a format in the result the grid gets no formats, yet still the short names.
  cols.erase(cols.begin() + 1, cols.begin() + 4);
  // With positions 1 to 3 erased, id, cliente and nota remain, which moves the goto column from
  // index 4 to index 1.
  const MagicColumns plain = apply_column_magics(cols);
  // The list is empty, not three empty entries, so a reader of formats has to test for that before
  // indexing by column.
  EXPECT_TRUE(plain.formats.empty());
  ASSERT_EQ(plain.columns.size(), 3u);
  EXPECT_EQ(plain.columns[1].name.view(), "cliente");
  EXPECT_EQ(plain.gotos[1], (std::vector<std::string>{"clientes", "id"}));
}

}  // namespace
}  // namespace tavoln::ui
