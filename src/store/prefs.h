// Per-connection preferences of "databases.json": hidden sidebar objects, saved queries,
// hidden columns, diagram layouts and the saved workspace tabs with their table-view and
// filter state; the file's writer and reader, and the store's lookup and save.
// The store lives on the UI thread; saving serialises there and writes in the background.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/sql/filter.h"
#include "store/json.h"
#include "store/target.h"

namespace tavoln {

// The stored filter keeps the SQL builder's operators; kFilterOpNames is their stored form.
using FilterOp = db::FilterOp;
inline constexpr std::array<std::string_view, 14> kFilterOpNames = {
    "Equals",      "NotEquals", "Greater",     "GreaterOrEqual", "Less",
    "LessOrEqual", "Contains",  "NotContains", "StartsWith",     "EndsWith",
    "In",          "Like",      "IsNull",      "NotNull"};
static_assert(static_cast<std::size_t>(FilterOp::NotNull) + 1 == kFilterOpNames.size());

enum class SortDir : std::uint8_t { Asc, Desc };
inline constexpr std::array<std::string_view, 2> kSortDirNames = {"Asc", "Desc"};

// The filter bar's state as stored (db/sql/filter.h).
using FilterRow = db::FilterRow;
using FilterSnapshot = db::FilterSnapshot;

struct TableViewState {
  FilterSnapshot filter;
  std::optional<std::string> applied_filter;
  std::optional<std::pair<std::string, SortDir>> sort;
  bool structure = false;
  bool operator==(const TableViewState&) const = default;
};

struct TableTab {
  std::string name;
  bool view = false;
  std::optional<TableViewState> state;
  bool operator==(const TableTab&) const = default;
};
struct QueryTab {
  std::string title;
  std::string sql;
  std::optional<std::uint64_t> saved_id;
  bool manual_tx = false;
  bool operator==(const QueryTab&) const = default;
};
struct UsersTab {
  bool operator==(const UsersTab&) const = default;
};
struct ErdTab {
  std::optional<std::string> focus;
  bool operator==(const ErdTab&) const = default;
};
// Tagged by "kind": "table", "query", "users", "erd" (the variant index).
using SessionTab = std::variant<TableTab, QueryTab, UsersTab, ErdTab>;
inline constexpr std::array<std::string_view, 4> kSessionTabKindNames = {"table", "query", "users",
                                                                         "erd"};

struct Session {
  std::vector<SessionTab> tabs;
  std::optional<std::uint64_t> active;
  std::uint64_t next_query_number = 0;
  bool operator==(const Session&) const = default;
};

struct SavedQuery {
  std::uint64_t id = 0;
  std::string name;
  std::string sql;
  std::uint64_t updated = 0;
  std::string folder;  // empty: no folder
  bool operator==(const SavedQuery&) const = default;
};

using DiagramLayout = std::map<std::string, std::array<float, 2>>;  // table -> [x, y]

struct DbPrefs {
  std::string key;  // the connection's identity key
  std::vector<std::string> hidden;
  std::vector<SavedQuery> queries;
  std::map<std::string, std::vector<std::string>> hidden_columns;
  std::map<std::string, DiagramLayout> erd_layouts;
  std::optional<Session> session;
  // The largest saved-query id ever given here ("last_query_id"), so a deleted query's id is
  // never handed out again while a tab may still be bound to it.
  std::uint64_t last_query_id = 0;
  // Nothing worth keeping: no hidden item, query, column, layout or session.
  bool is_empty() const {
    return hidden.empty() && queries.empty() && hidden_columns.empty() && erd_layouts.empty() &&
           !session;
  }
  bool operator==(const DbPrefs&) const = default;
};

struct DbPrefsStore {
  std::vector<DbPrefs> entries;
  std::optional<std::filesystem::path> path;  // none: never written this run
  // Saved-query ids given this run per key; kept when an emptied entry is dropped, so a
  // window still bound to a deleted query never meets a new query under its id.
  std::map<std::string, std::uint64_t> issued_query_ids;
};

// The whole text of "databases.json", or a path/text encoding error.
std::expected<std::string, std::string> write_prefs_file_json(const std::vector<DbPrefs>& entries);
// Writes one object per entry into the open array.
void write_db_prefs_entries_json(JsonWriter& w, const std::vector<DbPrefs>& entries);

std::expected<std::vector<DbPrefs>, std::string> read_prefs_file(std::string_view text);

DbPrefsStore load_db_prefs(const std::filesystem::path& path);

// Writes the list in the background when `path` is set; failures are reported once.
void save_db_prefs(const std::optional<std::filesystem::path>& path,
                   const std::vector<DbPrefs>& entries);

// The same document written at once on the calling thread (the next save generation); used when
// a workspace closes. Failures are dropped.
void save_db_prefs_now(const std::optional<std::filesystem::path>& path,
                       const std::vector<DbPrefs>& entries);

// Drops the entries that hold nothing worth keeping.
void prune_empty_prefs(std::vector<DbPrefs>& entries);

// A copy of the target's entry, or a new empty one with its key; the list is not changed.
DbPrefs find_db_prefs(const std::vector<DbPrefs>& entries, const DbTarget& target);

std::expected<FilterSnapshot, std::string> read_filter_snapshot(const JsonValue& v);
std::expected<TableViewState, std::string> read_table_view_state(const JsonValue& v);
std::expected<std::pair<std::string, SortDir>, std::string> read_sort_value(const JsonValue& v);
std::expected<SessionTab, std::string> read_session_tab(const JsonValue& v);

}  // namespace tavoln
