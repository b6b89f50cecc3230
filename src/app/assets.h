// The images compiled into the executable: 74 icons and the brand mark, SVG documents
// held as Qt resources. Asset paths are "icons/<Name>.svg" and "brand/tavoln-mark.svg".
// Immutable; safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavoln::ui {

enum class Icon {
  Database, Table, View, Search, Plus, Close, Play, PlayLine, Stop, Refresh, Folder, FilePlus,
  Star, StarFilled, ChevronRight, ChevronDown, ArrowUp, ArrowDown, ArrowLeft, Code, Key, Filter,
  Clock, Copy, Alert, Check, Columns, Minimize, Maximize, Restore, Trash, Pencil, More, Sparkles,
  Undo, Save, Download, Upload, Tag, Eye, EyeOff, Settings, ExternalLink, Clipboard, PanelRight,
  PanelLeft, Expand, Empty, Window, LogOut, Power, Wrench, Archive, ArchiveRestore, Users, User,
  Lock, Shield, ChevronLeft, Calendar, Dice, Link, Diagram, Layout, Mail, History, Commit,
  Function, Sequence, Zap, Sun, Moon, Pin, Container,
};
inline constexpr int kIconCount = 74;

inline constexpr std::string_view kBrandMarkPath = "brand/tavoln-mark.svg";

// The member's own name ("ChevronRight"), which is also its file name.
std::string_view icon_name(Icon icon);
// "icons/" + name + ".svg".
std::string icon_path(Icon icon);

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
