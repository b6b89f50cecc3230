// Image cells: the state of one picture in the grid's image cache, the key a cell's text gives,
// where that text points (a web address or a local file) and the picture format read from the
// first bytes. Pure; the loader calls these on background threads, the grid on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "db/base/cell_value.h"

namespace tavoln::ui {

inline constexpr std::size_t kImageMaxBytes = 10485760;  // 10 MiB, from a file or the web
inline constexpr std::size_t kImageCacheKeep = 300;      // entries a new result keeps
inline constexpr int kImageTimeoutMs = 20000;
inline constexpr int kImageMaxRedirects = 5;
inline constexpr const char* kImageNetworkPath =
    "Caminhos de rede (\\\\servidor\\...) não são abertos: só arquivos deste computador ou URLs "
    "http/https";
inline constexpr const char* kImageNotAddress =
    "Não é uma URL (http/https) nem o caminho completo de um arquivo";
inline constexpr const char* kImageUnknownFormat = "Formato de imagem não reconhecido";
inline constexpr const char* kImageUnavailable = "imagem indisponível";
// "A imagem passa de 10 MB".
std::string image_too_large_text();

enum class PictureFormat : std::uint8_t { Png, Jpeg, Gif, WebP, Bmp, Tiff, Svg };

// A decoded picture; defined by the loader, which makes it off the UI thread.
struct CellPicture;

struct ImageLoading {};
struct ImageReady {
  PictureFormat format = PictureFormat::Png;
  std::shared_ptr<const CellPicture> picture;
};
struct ImageFailed {
  std::string message;
};
using CellImageState = std::variant<ImageLoading, ImageReady, ImageFailed>;

// The cache key of an image cell: its text trimmed; none for other values and blank text.
std::optional<std::string> image_key(const db::CellValue& value);

// Where a key points: an http(s) address, or the path of a local file.
struct ImageSource {
  bool web = false;
  std::string target;  // the address, or the absolute path
};
// Refuses network paths ("//server", "\\server") and what is neither an address nor an
// absolute path, with the message the cell shows.
std::expected<ImageSource, std::string> image_source(std::string_view key);

// The format the first bytes say; none when no known signature or "<svg" in the first 512.
std::optional<PictureFormat> sniff_picture_format(std::string_view bytes);

}  // namespace tavoln::ui
