// The folders the user bookmarked in GTK's file dialogs ($XDG_CONFIG_HOME/gtk-3.0/bookmarks,
// else ~/.config/gtk-3.0/bookmarks), which the program's own file chooser lists among its
// places. read_gtk_bookmarks reads files: background pool only; the parser is pure.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavoln::platform {

struct GtkBookmark {
  std::filesystem::path folder;  // the exact bytes the URI names
  std::string label;             // the line's label, else the folder's name; not checked text
};

// The most bookmarks taken, and the longest line read: the file is the user's, but a
// program of anyone's may have written it.
inline constexpr std::size_t kMaxGtkBookmarks = 100;
inline constexpr std::size_t kMaxGtkBookmarkLine = 4096;

// The file's lines "file:///path[ label]", in order; other schemes, remote hosts, broken
// escapes and overlong lines are left out.
std::vector<GtkBookmark> parse_gtk_bookmarks(std::string_view text);

// The bookmarks whose folder exists now; none when the file is missing or unreadable.
std::vector<GtkBookmark> read_gtk_bookmarks();

}  // namespace tavoln::platform
