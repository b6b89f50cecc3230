// The 74 icons the kit draws, by name. Each is an SVG document that the kit asks its
// environment for (kit_env.h); the shell compiles them in as "icons/<Name>.svg".
// Immutable; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavoln::ui {

enum class Icon {
  Database,
  Table,
  View,
  Search,
  Plus,
  Close,
  Play,
  PlayLine,
  Stop,
  Refresh,
  Folder,
  FilePlus,
  Star,
  StarFilled,
  ChevronRight,
  ChevronDown,
  ArrowUp,
  ArrowDown,
  ArrowLeft,
  Code,
  Key,
  Filter,
  Clock,
  Copy,
  Alert,
  Check,
  Columns,
  Minimize,
  Maximize,
  Restore,
  Trash,
  Pencil,
  More,
  Sparkles,
  Undo,
  Save,
  Download,
  Upload,
  Tag,
  Eye,
  EyeOff,
  Settings,
  ExternalLink,
  Clipboard,
  PanelRight,
  PanelLeft,
  Expand,
  Empty,
  Window,
  LogOut,
  Power,
  Wrench,
  Archive,
  ArchiveRestore,
  Users,
  User,
  Lock,
  Shield,
  ChevronLeft,
  Calendar,
  Dice,
  Link,
  Diagram,
  Layout,
  Mail,
  History,
  Commit,
  Function,
  Sequence,
  Zap,
  Sun,
  Moon,
  Pin,
  Container,
};
inline constexpr int kIconCount = 74;

// The member's own name ("ChevronRight"), which is also its file name.
std::string_view icon_name(Icon icon);
// "icons/" + name + ".svg".
std::string icon_path(Icon icon);
// The icon whose name is `name` exactly, or none.
std::optional<Icon> icon_named(std::string_view name);

}  // namespace tavoln::ui
