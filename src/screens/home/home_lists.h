// What the home sidebar lists, worked out from the connection store: the category groups of
// the saved connections, the recent rows, the collapse keys, the rows' one-line subtitles and
// the Docker section's state texts. Pure functions over copies; the sidebar widgets
// (home_screen_sidebar.cpp) draw them. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screens/home/docker_discovery.h"
#include "store/connections.h"

namespace tavoln::ui {

inline constexpr std::size_t kRecentRowsShown = 12;
inline constexpr std::string_view kDockerSectionKey = "docker";
inline constexpr std::string_view kRecentSectionKey = "recent";

// The distinct non-empty categories, sorted by their lower-case form (stable); of those equal
// but for ASCII case the first written form stays.
std::vector<std::string> sidebar_categories(const ConnectionStore& store);

// "cat:" and the category in lower case ("cat:" alone for the group without category).
std::string category_key(std::string_view category);
bool section_collapsed(const ConnectionStore& store, std::string_view key);

struct SidebarGroup {
  std::string category;  // empty: the connections without category
  std::vector<SavedConnection> connections;  // by lower-case name, stable
  bool collapsed = false;
};
std::vector<SidebarGroup> sidebar_groups(const ConnectionStore& store);
// "Sem categoria" beside other groups, "Conexões salvas" alone; else the category.
std::string group_title(const SidebarGroup& group, bool any_category);

struct RecentRow {
  std::string label;
  std::optional<SavedConnection> twin;  // recent_twin of the entry
  RecentConnection entry;
  ConnectionColor color = ConnectionColor::Default;
  // What sets this row apart from another of the same title and server ("SSL: Exigir",
  // "via SSH bastion", "somente leitura", joined by " · "); empty when no other reads alike.
  std::string detail;
};
// The newest twelve entries, newest first (stable), with the details that tell apart rows
// that would read alike.
std::vector<RecentRow> recent_rows(const ConnectionStore& store);

// The first saved connection, in stored order, that is the same connection as `target`
// through the same SSH authentication (db::target_secret_account).
const SavedConnection* saved_twin(const ConnectionStore& store, const DbTarget& target);

// The saved connection a recent entry was opened as (none when it is gone); an entry of no
// saved connection (opened unsaved, or from an older file) has its saved_twin.
const SavedConnection* recent_twin(const ConnectionStore& store, const RecentConnection& entry);

// "user@host:port/db" (Redis without "@" when it has no user), " · via SSH host" for a
// tunnel; the folder of a SQLite file.
std::string connection_subtitle(const DbTarget& target);

inline constexpr std::string_view kMissingFileText = "Arquivo não encontrado";

// A saved row's subtitle: relative time (or "nunca aberta" for 0) and the description.
std::string saved_row_subtitle(std::uint64_t last_opened, const DbTarget& target, std::int64_t now);
// A recent row's: always the relative time of the last opening.
std::string recent_row_subtitle(std::uint64_t opened, const DbTarget& target, std::int64_t now);

// The SQLite path of a target, none for a server.
std::optional<std::string> sqlite_path(const DbTarget& target);

// --- Docker section -----------------------------------------------------------------------

// The containers the section shows: all, or only the running ones.
std::vector<DockerContainer> docker_rows_shown(const std::optional<DockerScanResult>& result,
                                               bool show_stopped);
// The muted line under the header; none when rows are shown.
std::optional<std::string> docker_state_message(const std::optional<DockerScanResult>& result,
                                                bool show_stopped);
std::string docker_row_subtitle(const DockerContainer& container);
// The toast of a container that publishes no port.
std::string docker_unpublished_text(const DockerContainer& container);

}  // namespace tavoln::ui
