// The icon names, in declaration order.
#include "components/ui/icons.h"

#include <array>

namespace tavoln::ui {
namespace {

// Maps each Icon value to its name and back through one table indexed by the enum's numeric value.
// The table must keep the order of the enum in icons.h: two swapped names still compile but yield
// each other's drawing, and a name too few leaves an empty last entry. The path is built from the
// name, so both lookups depend on the same order.
constexpr std::array<std::string_view, kIconCount> kIconNames = {
    "Database",     "Table",      "View",         "Search",      "Plus",        "Close",
    "Play",         "PlayLine",   "Stop",         "Refresh",     "Folder",      "FilePlus",
    "Star",         "StarFilled", "ChevronRight", "ChevronDown", "ArrowUp",     "ArrowDown",
    "ArrowLeft",    "Code",       "Key",          "Filter",      "Clock",       "Copy",
    "Alert",        "Check",      "Columns",      "Minimize",    "Maximize",    "Restore",
    "Trash",        "Pencil",     "More",         "Sparkles",    "Undo",        "Save",
    "Download",     "Upload",     "Tag",          "Eye",         "EyeOff",      "Settings",
    "ExternalLink", "Clipboard",  "PanelRight",   "PanelLeft",   "Expand",      "Empty",
    "Window",       "LogOut",     "Power",        "Wrench",      "Archive",     "ArchiveRestore",
    "Users",        "User",       "Lock",         "Shield",      "ChevronLeft", "Calendar",
    "Dice",         "Link",       "Diagram",      "Layout",      "Mail",        "History",
    "Commit",       "Function",   "Sequence",     "Zap",         "Sun",         "Moon",
    "Pin",          "Container",
};

}  // namespace

// `icon` must be a declared member, since the index is not checked: Icon::Play is 6 and reads the
// seventh entry, "Play".
std::string_view icon_name(Icon icon) { return kIconNames[static_cast<std::size_t>(icon)]; }

std::string icon_path(Icon icon) { return "icons/" + std::string(icon_name(icon)) + ".svg"; }

// Scans the table from the start; the match is case-sensitive, so "play" finds nothing.
std::optional<Icon> icon_named(std::string_view name) {
  for (std::size_t i = 0; i < kIconNames.size(); ++i) {
    if (kIconNames[i] == name) return static_cast<Icon>(i);
  }
  return std::nullopt;
}

}  // namespace tavoln::ui
