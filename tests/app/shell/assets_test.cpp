// The embedded assets: lookup by path, listing by prefix, and that every document is an
// SVG in the icon style that Qt can draw.
#include "app/shell/assets.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include "support/output.h"

namespace tavoln::ui {
namespace {

// Looks up embedded documents by path and lists them by prefix, then parses and paints the bytes
// with Qt's SVG renderer. The suite registers the assets once before its first test, and the tests
// then only read them, so they can run in any order. The icon tests go from an enum value to its
// path and then to its bytes, which also checks that the enum and the embedded table agree.
class Assets : public testing::Test {
 protected:
  static void SetUpTestSuite() { register_assets(); }
};

TEST_F(Assets, LoadsExactIconPathsOnly) {
  EXPECT_TRUE(asset_source_load("icons/ChevronRight.svg"));
  EXPECT_TRUE(asset_source_load("brand/tavoln-mark.svg"));
  for (const char* miss :
       {"icons/chevronright.svg", "icons/ChevronRight.SVG", "icons/Nope.svg", "icons/.svg",
        "brand/other.svg", "ChevronRight.svg", "", "icons/Zap.svg/"}) {
    // Matching is exact: wrong case, a missing folder, the empty path and a trailing slash each
    // give no asset.
    EXPECT_FALSE(asset_source_load(miss)) << miss;
  }
}

TEST_F(Assets, ListsByPrefixIconsFirstThenBrand) {
  // The result keeps the table's own order, not the alphabet's: Check stands between two chevrons.
  EXPECT_EQ(asset_source_list("icons/Ch"),
            (std::vector<std::string>{"icons/ChevronRight.svg", "icons/ChevronDown.svg",
                                      "icons/Check.svg", "icons/ChevronLeft.svg"}));
  EXPECT_EQ(asset_source_list("brand/"), std::vector<std::string>{"brand/tavoln-mark.svg"});
  auto all = asset_source_list("");
  // 75 entries are 74 icons at indexes 0 to 73 plus the brand mark at 74, so adding an icon shifts
  // these numbers.
  ASSERT_EQ(all.size(), 75u);
  EXPECT_EQ(all.front(), "icons/Database.svg");
  EXPECT_EQ(all[73], "icons/Container.svg");
  EXPECT_EQ(all.back(), "brand/tavoln-mark.svg");
}

TEST_F(Assets, EveryIconIsAStrokedTwentyFourGrid) {
  const QRegularExpression root(
      "^<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" "
      "fill=\"none\" stroke=\"#000\" stroke-width=\"1.8\" stroke-linecap=\"round\" stroke-linejoin=\"round\">");
  // These icons contain a black fill and no other icon may, so a new solid icon must be added
  // here.
  const std::vector<std::string> solid = {"Play", "PlayLine", "Stop", "StarFilled", "More", "Dice"};
  for (int i = 0; i < kIconCount; ++i) {
    Icon icon = static_cast<Icon>(i);
    SCOPED_TRACE(std::string(icon_name(icon)));
    auto bytes = asset_source_load(icon_path(icon));
    ASSERT_TRUE(bytes);
    QByteArray doc(bytes->data(), qsizetype(bytes->size()));
    EXPECT_TRUE(root.match(QString::fromUtf8(doc)).hasMatch());
    bool has_fill = doc.contains("fill=\"black\"");
    EXPECT_EQ(has_fill, std::ranges::find(solid, std::string(icon_name(icon))) != solid.end());
    QSvgRenderer renderer(doc);
    EXPECT_TRUE(renderer.isValid());
  }
}

TEST_F(Assets, SheetOfAllIconsRenders) {
  constexpr int kCell = 48;
  QImage sheet(kCell * 10, kCell * 8, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter painter(&sheet);
  for (int i = 0; i < kIconCount; ++i) {
    auto bytes = asset_source_load(icon_path(static_cast<Icon>(i)));
    ASSERT_TRUE(bytes);
    QSvgRenderer renderer(QByteArray(bytes->data(), qsizetype(bytes->size())));
    // Ten icons go in each row, and 32 pixels plus an 8 pixel margin on both sides make one 48
    // pixel cell. Icon 73 lands in column 3 of row 7.
    renderer.render(&painter, QRectF((i % 10) * kCell + 8, (i / 10) * kCell + 8, 32, 32));
  }
  auto brand = asset_source_load(kBrandMarkPath);
  // The mark takes column 4 of row 7, the cell right after icon 73. One more icon would be drawn
  // in the same cell.
  QSvgRenderer(QByteArray(brand->data(), qsizetype(brand->size())))
      .render(&painter, QRectF(4 * kCell + 4, 7 * kCell + 4, 40, 40));
  // Painting ends before the pixels are read and the image is saved.
  painter.end();
  // Every cell drew something.
  for (int i = 0; i < kIconCount; ++i) {
    // One non-white pixel is enough, and it stops both loops.
    bool inked = false;
    for (int y = 0; y < kCell && !inked; ++y) {
      for (int x = 0; x < kCell && !inked; ++x) {
        inked = sheet.pixel((i % 10) * kCell + x, (i / 10) * kCell + y) != qRgb(255, 255, 255);
      }
    }
    EXPECT_TRUE(inked) << icon_name(static_cast<Icon>(i));
  }
  // And the brand mark's cell.
  bool brand_inked = false;
  for (int y = 7 * kCell; y < 8 * kCell && !brand_inked; ++y)
    for (int x = 4 * kCell; x < 5 * kCell && !brand_inked; ++x)
      brand_inked = sheet.pixel(x, y) != qRgb(255, 255, 255);
  EXPECT_TRUE(brand_inked);
  EXPECT_TRUE(sheet.save(QString::fromStdString((test::output_dir() / "icons.png").string())));
}

TEST_F(Assets, BrandMarkFitsItsEnvelope) {
  auto bytes = asset_source_load(kBrandMarkPath);
  ASSERT_TRUE(bytes);
  QByteArray doc(bytes->data(), qsizetype(bytes->size()));
  for (const char* part : {"viewBox=\"8 8 112 112\"", "role=\"img\"", "aria-label=\"Tavoln\"",
                           "#7b93ff", "#9a7bff", "rx=\"30\"", "stroke-width=\"8\""}) {
    EXPECT_TRUE(doc.contains(part)) << part;
  }
  EXPECT_TRUE(QSvgRenderer(doc).isValid());
}

TEST_F(Assets, LookupBorrowsTheSameBytes) {
  auto a = asset_source_load("icons/Sun.svg");
  auto b = asset_source_load("icons/Sun.svg");
  ASSERT_TRUE(a && b);
  // Equal addresses show that a lookup hands out the stored bytes, not a fresh copy.
  EXPECT_EQ(a->data(), b->data());
}

}  // namespace
}  // namespace tavoln::ui
