// Image cells: which texts name a picture and where, and the formats read from first bytes.
#include "components/data_grid/cell_image.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

using db::CellValue;

// Only Text values can name a picture: NULL and the integer 3 give no key, and neither does text
// that is blank once trimmed. Trimming reaches beyond ASCII, since a leading U+00A0 no-break space
// goes too.
TEST(ImageKey, TrimmedTextOnly) {
  EXPECT_EQ(image_key(CellValue::text("  https://x/a.png \n")), "https://x/a.png");
  EXPECT_EQ(image_key(CellValue::text("\u00a0/tmp/a.png")), "/tmp/a.png");
  EXPECT_EQ(image_key(CellValue::text("   ")), std::nullopt);
  EXPECT_EQ(image_key(CellValue::null()), std::nullopt);
  EXPECT_EQ(image_key(CellValue::integer(3)), std::nullopt);
}

TEST(ImageSource, AddressesFilesAndRefusals) {
  struct Case {
    const char* key;
    std::optional<ImageSource> source;
    // Stays empty in the rows that expect a source, where it is not read.
    const char* error = "";
  };
  const Case cases[] = {
      {"http://host/a.png", ImageSource{true, "http://host/a.png"}},
      {"HTTPS://host/a.png", ImageSource{true, "HTTPS://host/a.png"}},
      {"/home/u/a.png", ImageSource{false, "/home/u/a.png"}},
      {"file:///home/u/a.png", ImageSource{false, "/home/u/a.png"}},
      // Only the lower-case prefix is stripped; the rest is then not an absolute path.
      {"FILE:///home/u/a.png", std::nullopt, kImageNotAddress},
      {"\\\\server\\share\\a.png", std::nullopt, kImageNetworkPath},
      {"//server/share/a.png", std::nullopt, kImageNetworkPath},
      {"file:////server/a.png", std::nullopt, kImageNetworkPath},
      {"fotos/a.png", std::nullopt, kImageNotAddress},
      {"ftp://host/a.png", std::nullopt, kImageNotAddress},
      {"http:/", std::nullopt, kImageNotAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto got = image_source(c.key);
    if (c.source) {
      // The ASSERT has to come before the dereferences below; a failure ends the whole test, so
      // later cases are not tried.
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->web, c.source->web);
      EXPECT_EQ(got->target, c.source->target);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
  EXPECT_EQ(image_too_large_text(), "A imagem passa de 10 MB");
}

TEST(SniffPictureFormat, SignaturesThenSvg) {
  using F = PictureFormat;
  // Entries holding zero bytes pass an explicit length, because a plain literal would end at the
  // first zero. "RIFF", four zeros and "WEBPVP8 " make 16 bytes.
  const std::pair<std::string, std::optional<F>> cases[] = {
      {"\x89PNG\r\n", F::Png},
      {"\xFF\xD8\xFF", F::Jpeg},
      {"GIF89a", F::Gif},
      {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), F::WebP},
      {std::string("RIFF\0\0\0\0WEBP", 12), std::nullopt},  // needs more than 12 bytes
      {"BM", F::Bmp},
      {std::string("II*\0", 4), F::Tiff},
      {std::string("MM\0*", 4), F::Tiff},
      {"<?xml version=\"1.0\"?><SVG xmlns=\"http://www.w3.org/2000/svg\"/>", F::Svg},
      {std::string(600, ' ') + "<svg/>", std::nullopt},  // past the first 512 bytes
      {"\xFF\xFE<svg", F::Svg},
      {"", std::nullopt},
      {"hello", std::nullopt},
  };
  for (const auto& [bytes, format] : cases) {
    // Only the first 12 bytes go into the failure message, which keeps the 600-space case short.
    EXPECT_EQ(sniff_picture_format(bytes), format) << bytes.substr(0, 12);
  }
}

}  // namespace
}  // namespace tavoln::ui
