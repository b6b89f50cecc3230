// GTK's bookmarks file, read with the desktop files' capped reader.
#include "platform/gtk_bookmarks.h"

#include <system_error>

#include "platform/desktop_files.h"
#include "platform/file_portal.h"
#include "platform/xdg_dirs.h"

namespace tavoln::platform {

namespace fs = std::filesystem;

// Turns bookmark text into folders with labels, then keeps those that are directories on disk. The
// parser touches no file and eats lines off the front of its view, so a bad line costs only
// itself; the reader locates the file, runs the parser over its text and filters the result.
std::vector<GtkBookmark> parse_gtk_bookmarks(std::string_view text) {
  std::vector<GtkBookmark> out;
  while (!text.empty() && out.size() < kMaxGtkBookmarks) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.size() > kMaxGtkBookmarkLine) continue;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t space = line.find(' ');
    // Without a space, `space` is npos and the whole line is the URI.
    const std::string_view uri = line.substr(0, space);
    std::optional<std::string> folder = local_path_of_uri(uri);
    if (!folder || folder->empty()) continue;
    GtkBookmark bookmark;
    bookmark.folder = fs::path(std::move(*folder)).lexically_normal();
    if (space != std::string_view::npos) bookmark.label = std::string(line.substr(space + 1));
    if (bookmark.label.empty()) {
      fs::path named = bookmark.folder;
      // "/srv/dados/" has an empty filename, so its parent "/srv/dados" gives the label "dados";
      // "/" has no name at all and stays "/".
      if (!named.has_filename()) named = named.parent_path();
      bookmark.label = named.filename().empty() ? named.string() : named.filename().string();
    }
    out.push_back(std::move(bookmark));
  }
  return out;
}

std::vector<GtkBookmark> read_gtk_bookmarks() {
  const fs::path config = xdg_base_dir(XdgBase::Config);
  if (config.empty()) return {};
  auto text = read_desktop_file(config / "gtk-3.0" / "bookmarks");
  if (!text || !*text) return {};
  std::vector<GtkBookmark> found;
  for (GtkBookmark& bookmark : parse_gtk_bookmarks(**text)) {
    // With `ec` a failed lookup drops the bookmark instead of throwing.
    std::error_code ec;
    if (fs::is_directory(bookmark.folder, ec)) found.push_back(std::move(bookmark));
  }
  return found;
}

}  // namespace tavoln::platform
