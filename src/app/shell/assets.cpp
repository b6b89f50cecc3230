// Asset lookup over the Qt resource data compiled from assets/assets.qrc (stored
// uncompressed, so a lookup hands out the resource bytes themselves).
#include "assets.h"

#include <QResource>
#include <QString>

namespace tavoln::ui {
namespace {

// Refuses compressed data, since the caller would get packed bytes instead of the SVG text. The
// view outlives the local QResource because it points into the registered data, not into that
// object.
std::optional<std::string_view> resource_bytes(std::string_view path) {
  QResource resource(QStringLiteral(":/") + QString::fromUtf8(path.data(), qsizetype(path.size())));
  if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression) {
    return std::nullopt;
  }
  return std::string_view(reinterpret_cast<const char*>(resource.data()),
                          static_cast<size_t>(resource.size()));
}

}  // namespace

// The brand mark matches by its exact path; any other path must name a known icon.
std::optional<std::string_view> asset_source_load(std::string_view path) {
  if (path == kBrandMarkPath) return resource_bytes(path);
  constexpr std::string_view kPrefix = "icons/", kSuffix = ".svg";
  // 10 is the length of "icons/" (6) plus ".svg" (4). For "icons/Foo.svg", 13 characters, the name
  // below is substr(6, 3), "Foo".
  if (path.size() < 10 || !path.starts_with(kPrefix) || !path.ends_with(kSuffix))
    return std::nullopt;
  std::string_view name =
      path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
  if (!icon_named(name)) return std::nullopt;
  return resource_bytes(path);
}

// An empty prefix matches every path.
std::vector<std::string> asset_source_list(std::string_view prefix) {
  std::vector<std::string> out;
  for (int i = 0; i < kIconCount; ++i) {
    std::string path = icon_path(static_cast<Icon>(i));
    if (path.starts_with(prefix)) out.push_back(std::move(path));
  }
  if (kBrandMarkPath.starts_with(prefix)) out.emplace_back(kBrandMarkPath);
  return out;
}

}  // namespace tavoln::ui

// Q_INIT_RESOURCE declares an external function, so it must be expanded outside any namespace;
// that is why this helper is global.
static void init_asset_resource() { Q_INIT_RESOURCE(assets); }

void tavoln::ui::register_assets() { init_asset_resource(); }
