/*
 * Works out what an image cell points at and which picture format its bytes hold. image_key yields
 * the trimmed text, image_source sorts such a key into a web address, a local path or a refusal
 * message, and sniff_picture_format goes by signatures, not by file name. image_source does no
 * trimming of its own, so it relies on image_key for that.
 */
#include "components/data_grid/cell_image.h"

#include <fmt/format.h>

#include <algorithm>

#include "db/base/ascii.h"
#include "db/base/utf8.h"

namespace tavoln::ui {

std::string image_too_large_text() {
  return fmt::format("A imagem passa de {} MB", kImageMaxBytes / (1024 * 1024));
}

std::optional<std::string> image_key(const db::CellValue& value) {
  const auto* t = std::get_if<db::TextValue>(&value.v);
  if (!t) return std::nullopt;
  const std::string_view key = db::trim_unicode_whitespace(t->text.view());
  if (key.empty()) return std::nullopt;
  return std::string(key);
}

std::expected<ImageSource, std::string> image_source(std::string_view key) {
  const std::string lower = db::ascii_lower(key.substr(0, 8));
  if (key.size() >= 7 && (lower.starts_with("http://") || lower.starts_with("https://")))
    return ImageSource{true, std::string(key)};
  std::string_view path = key;
  if (key.size() >= 7 && key.starts_with("file://")) path.remove_prefix(7);
  const auto slash = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 2 && slash(path[0]) && slash(path[1]))
    return std::unexpected(std::string(kImageNetworkPath));
  if (path.empty() || path.front() != '/') return std::unexpected(std::string(kImageNotAddress));
  return ImageSource{false, std::string(path)};
}

std::optional<PictureFormat> sniff_picture_format(std::string_view b) {
  if (b.starts_with("\x89PNG")) return PictureFormat::Png;
  if (b.starts_with("\xFF\xD8\xFF")) return PictureFormat::Jpeg;
  if (b.starts_with("GIF8")) return PictureFormat::Gif;
  // RIFF also wraps WAV and AVI, so the type at bytes 8 to 11 decides.
  if (b.size() > 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP")
    return PictureFormat::WebP;
  if (b.starts_with("BM")) return PictureFormat::Bmp;
  // The lengths are explicit because these signatures contain a zero byte, where a plain literal
  // would be cut short.
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4)))
    return PictureFormat::Tiff;
  // Case-folding ASCII letters is enough: "<svg" is ASCII, and invalid bytes never match it.
  if (db::ascii_lower(b.substr(0, 512)).find("<svg") != std::string::npos)
    return PictureFormat::Svg;
  return std::nullopt;
}

}  // namespace tavoln::ui
