// Asset lookup over the Qt resource data compiled from assets/assets.qrc (stored
// uncompressed, so a lookup hands out the resource bytes themselves).
#include "assets.h"

#include <QResource>
#include <QString>

namespace tavoln::ui {
namespace {

// Turns icons into names and paths, and paths into bytes held by Qt's resource system. This table
// links the steps: an Icon's numeric value is its index here, so the order must match the enum
// exactly. Too many names fail to compile, but too few would leave empty entries at the end.
// Loading accepts only paths built from this table or the brand mark, and register_assets has to
// run before the first load.
constexpr std::array<std::string_view, kIconCount> kIconNames = {
    "Database", "Table", "View", "Search", "Plus", "Close", "Play", "PlayLine", "Stop", "Refresh",
    "Folder", "FilePlus", "Star", "StarFilled", "ChevronRight", "ChevronDown", "ArrowUp",
    "ArrowDown", "ArrowLeft", "Code", "Key", "Filter", "Clock", "Copy", "Alert", "Check",
    "Columns", "Minimize", "Maximize", "Restore", "Trash", "Pencil", "More", "Sparkles", "Undo",
    "Save", "Download", "Upload", "Tag", "Eye", "EyeOff", "Settings", "ExternalLink", "Clipboard",
    "PanelRight", "PanelLeft", "Expand", "Empty", "Window", "LogOut", "Power", "Wrench", "Archive",
    "ArchiveRestore", "Users", "User", "Lock", "Shield", "ChevronLeft", "Calendar", "Dice", "Link",
    "Diagram", "Layout", "Mail", "History", "Commit", "Function", "Sequence", "Zap", "Sun", "Moon",
    "Pin", "Container",
};

// Compressed data is refused because data() would then return the packed bytes. The view stays
// valid after the QResource is gone, since it points into the compiled-in data.
std::optional<std::string_view> resource_bytes(std::string_view path) {
  QResource resource(QStringLiteral(":/") + QString::fromUtf8(path.data(), qsizetype(path.size())));
  if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression) {
    return std::nullopt;
  }
  return std::string_view(reinterpret_cast<const char*>(resource.data()),
                          static_cast<size_t>(resource.size()));
}

}  // namespace

std::string_view icon_name(Icon icon) { return kIconNames[static_cast<size_t>(icon)]; }

std::string icon_path(Icon icon) { return "icons/" + std::string(icon_name(icon)) + ".svg"; }

std::optional<std::string_view> asset_source_load(std::string_view path) {
  if (path == kBrandMarkPath) return resource_bytes(path);
  constexpr std::string_view kPrefix = "icons/", kSuffix = ".svg";
  // 10 is the length of prefix plus suffix (6 + 4), so the subtraction below cannot wrap.
  // "icons/Key.svg" has 13 bytes and leaves the 3 of "Key".
  if (path.size() < 10 || !path.starts_with(kPrefix) || !path.ends_with(kSuffix)) return std::nullopt;
  std::string_view name = path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
  for (std::string_view member : kIconNames) {
    if (member == name) return resource_bytes(path);
  }
  return std::nullopt;
}

// An empty prefix gives all 75 paths, and "icons/Arrow" gives three. Nothing is loaded here.
std::vector<std::string> asset_source_list(std::string_view prefix) {
  std::vector<std::string> out;
  for (size_t i = 0; i < kIconNames.size(); ++i) {
    std::string path = icon_path(static_cast<Icon>(i));
    if (path.starts_with(prefix)) out.push_back(std::move(path));
  }
  if (kBrandMarkPath.starts_with(prefix)) out.emplace_back(kBrandMarkPath);
  return out;
}

}  // namespace tavoln::ui

// Q_INIT_RESOURCE must be used outside any namespace, because it declares the resource's global
// initialiser; hence this helper at file level.
static void init_asset_resource() { Q_INIT_RESOURCE(assets); }

void tavoln::ui::register_assets() { init_asset_resource(); }
