// The images compiled into the executable: the kit's 74 icons (components/ui/icons.h) and
// the brand mark, SVG documents held as Qt resources. Asset paths are "icons/<Name>.svg"
// and "brand/tavoln-mark.svg".
// Immutable; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/ui/icons.h"

namespace tavoln::ui {

inline constexpr std::string_view kBrandMarkPath = "brand/tavoln-mark.svg";

// The document behind an asset path, borrowed from the executable's data (no copy);
// none for a path that names no asset.
std::optional<std::string_view> asset_source_load(std::string_view path);
// Every asset path that begins with `prefix`: the icons in declaration order, then the
// brand mark.
std::vector<std::string> asset_source_list(std::string_view prefix);

}  // namespace tavoln::ui

namespace tavoln::ui {
// Registers the compiled resource data; call once before the first lookup (the data sit
// in a static library, whose unreferenced initialisers the linker would drop).
void register_assets();
}  // namespace tavoln::ui
