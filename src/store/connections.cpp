// "connections.json": its records, the older list's merge, and the store's operations.
#include "store/connections.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "platform/data_dir.h"
#include "platform/try.h"
#include "store/identity.h"
#include "store/save.h"

namespace tavoln {

namespace {

// The entry's own members are taken out; the rest are the flattened target's.
struct SplitEntry {
  // Slot i holds the value of the i-th name given to split_entry, or nullptr when the entry lacks
  // it. The pointers lead into the parsed JsonValue, so that must outlive this struct.
  std::vector<const JsonValue*> own;
  JsonMembers target;
};

// Sorts the members in one pass. A name outside `own_names` is not an error here: it goes to
// `target` in its order, and judging it is left to the target reader.
std::expected<SplitEntry, std::string> split_entry(const JsonValue& v, std::string_view record,
                                                   std::span<const std::string_view> own_names) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, record));
  SplitEntry e;
  e.own.assign(own_names.size(), nullptr);
  for (const JsonMember& m : v.members) {
    auto it = std::find(own_names.begin(), own_names.end(), m.key);
    if (it == own_names.end()) {
      e.target.push_back(&m);
      continue;
    }
    const JsonValue*& slot = e.own[std::size_t(it - own_names.begin())];
    // A filled slot means the name came up before. Just the own names are checked this way; a
    // repeated target member is passed on twice.
    if (slot)
      return std::unexpected(at_position(fmt::format("duplicate field `{}`", m.key), m.key_end));
    slot = &m.value;
  }
  return e;
}

std::string missing_at(std::string_view field, JsonPos end) {
  return at_position(fmt::format("missing field `{}`", field), end);
}

// read_saved addresses the slots by position in this list (0 is "id", 4 is "last_opened"), so
// reordering the names means renumbering there.
constexpr std::array<std::string_view, 5> kSavedOwn = {"id", "name", "color", "category",
                                                       "last_opened"};

// After the split the order is id, target, name, then the optional members, so an entry with
// several errors reports the first in this order, not the first in the text. Absent optional
// members keep the struct's defaults.
std::expected<SavedConnection, std::string> read_saved(const JsonValue& v) {
  TAVOLN_TRY(SplitEntry e, split_entry(v, "struct SavedConnectionFile", kSavedOwn));
  SavedConnection c;
  if (!e.own[0]) return std::unexpected(missing_at("id", v.end));
  TAVOLN_TRY(c.id, read_u64(*e.own[0]));
  TAVOLN_TRY(c.target, read_target_file(e.target, v.end));
  if (!e.own[1]) return std::unexpected(missing_at("name", v.end));
  TAVOLN_TRY(c.name, read_string(*e.own[1]));
  if (e.own[2]) {
    TAVOLN_TRY(c.color, read_color_value(*e.own[2]));
  }
  if (e.own[3]) {
    TAVOLN_TRY(c.category, read_string(*e.own[3]));
  }
  if (e.own[4]) {
    TAVOLN_TRY(c.last_opened, read_u64(*e.own[4]));
  }
  return c;
}

constexpr std::array<std::string_view, 3> kRecentOwn = {"opened", "count", "saved_id"};

// Beside the target just "opened" is required. Without "count" the entry counts 0 openings, and
// without "saved_id" it belongs to no saved connection.
std::expected<RecentConnection, std::string> read_recent(const JsonValue& v) {
  TAVOLN_TRY(SplitEntry e, split_entry(v, "struct HistoryEntryFile", kRecentOwn));
  RecentConnection c;
  TAVOLN_TRY(c.target, read_target_file(e.target, v.end));
  if (!e.own[0]) return std::unexpected(missing_at("opened", v.end));
  TAVOLN_TRY(c.opened, read_u64(*e.own[0]));
  if (e.own[1]) {
    TAVOLN_TRY(c.count, read_u32(*e.own[1]));
  }
  if (e.own[2]) {
    TAVOLN_TRY(c.saved_id, read_u64(*e.own[2]));
  }
  return c;
}

struct LegacyConnection {
  std::string path;
  std::string name;
  bool favorite = false;
  std::uint64_t last_opened = 0;
};

// The older entry has a plain "path" instead of flattened target members, so its names form a
// closed list and RecordReader serves without split_entry.
std::expected<LegacyConnection, std::string> read_legacy(const JsonValue& v) {
  static constexpr std::array<std::string_view, 4> kFields = {"path", "name", "favorite",
                                                              "last_opened"};
  TAVOLN_TRY(auto r, RecordReader::open(v, "struct LegacyConnection", kFields));
  LegacyConnection c;
  TAVOLN_TRY(const JsonValue* path, r.required(0));
  TAVOLN_TRY(c.path, read_string(*path));
  TAVOLN_TRY(const JsonValue* name, r.required(1));
  TAVOLN_TRY(c.name, read_string(*name));
  if (r[2]) {
    TAVOLN_TRY(c.favorite, read_bool(*r[2]));
  }
  if (r[3]) {
    TAVOLN_TRY(c.last_opened, read_u64(*r[3]));
  }
  return c;
}

}  // namespace

// The enum value is the index into the name table, so enumerators and names must stay in the same
// order: Red is 5 and takes "red".
void write_color_json(JsonWriter& w, ConnectionColor color) {
  w.member("color", kConnectionColorNames[static_cast<std::size_t>(color)]);
}

std::expected<ConnectionColor, std::string> read_color_value(const JsonValue& v) {
  TAVOLN_TRY(std::size_t i, read_enum(v, kConnectionColorNames, false, true));
  return static_cast<ConnectionColor>(i);
}

// The older "connections" list is not written, so once a merged store has been saved its entries
// live on in "saved" and "history" and are not merged a second time.
std::expected<std::string, std::string> write_store_json(const ConnectionStore& store) {
  JsonWriter w;
  w.begin_object();
  w.key("saved");
  w.begin_array();
  for (const SavedConnection& c : store.saved) {
    w.begin_object();
    w.member_uint("id", c.id);
    write_target_json(w, c.target);
    w.member("name", c.name);
    write_color_json(w, c.color);
    w.member("category", c.category);
    w.member_uint("last_opened", c.last_opened);
    w.end_object();
  }
  w.end_array();
  w.key("history");
  w.begin_array();
  for (const RecentConnection& c : store.history) {
    w.begin_object();
    write_target_json(w, c.target);
    w.member_uint("opened", c.opened);
    w.member_uint("count", c.count);
    // Older versions skip the member they do not know.
    if (c.saved_id) w.member_uint("saved_id", *c.saved_id);
    w.end_object();
  }
  w.end_array();
  w.key("collapsed");
  w.begin_array();
  for (const std::string& s : store.collapsed) w.string(s);
  // The flag may already be in `collapsed`, since the reader leaves it there; the search keeps
  // repeated loads and saves from adding another copy.
  if (store.onboarding_done && std::find(store.collapsed.begin(), store.collapsed.end(),
                                         kOnboardingDoneFlag) == store.collapsed.end())
    w.string(kOnboardingDoneFlag);
  w.end_array();
  if (store.onboarding_done) w.member_bool("onboarding_done", true);
  if (store.font_zoom != 0) {
    w.key("font_zoom");
    w.sint(store.font_zoom);
  }
  w.key("settings");
  write_settings_json(w, store.settings);
  w.end_object();
  return std::move(w).finish();
}

// The numbers in r[...] are positions in kFields, not the order of reading: "onboarding_done" is 6
// but is read before "settings", which is 4.
std::expected<ConnectionStore, std::string> read_store_json(std::string_view text) {
  TAVOLN_TRY(JsonValue root, parse_json(text));
  static constexpr std::array<std::string_view, 7> kFields = {
      "saved", "history", "collapsed", "font_zoom", "settings", "connections", "onboarding_done"};
  TAVOLN_TRY(auto r, RecordReader::open(root, "struct StoreFile", kFields, false));
  ConnectionStore store;
  if (r[0]) {
    TAVOLN_TRY(store.saved, read_list<SavedConnection>(*r[0], read_saved));
  }
  if (r[1]) {
    TAVOLN_TRY(store.history, read_list<RecentConnection>(*r[1], read_recent));
  }
  if (r[2]) {
    TAVOLN_TRY(store.collapsed, read_string_list(*r[2]));
  }
  if (r[3]) {
    TAVOLN_TRY(store.font_zoom, read_i32(*r[3]));
  }
  if (r[6]) {
    TAVOLN_TRY(store.onboarding_done, read_bool(*r[6]));
  }
  // Must follow both reads above. The flag can only switch the value on: a file with
  // "onboarding_done" false and the flag in "collapsed" still loads as done.
  if (std::find(store.collapsed.begin(), store.collapsed.end(), kOnboardingDoneFlag) !=
      store.collapsed.end())
    store.onboarding_done = true;
  if (r[4]) {
    TAVOLN_TRY(store.settings, read_settings(*r[4]));
  }
  if (r[5]) {
    TAVOLN_TRY(std::vector<LegacyConnection> legacy,
               read_list<LegacyConnection>(*r[5], read_legacy));
    // Counts every older entry, favorite or not, so a favorite's id is its place in the list:
    // favorites at places 1 and 3 get the ids 1 and 3. Counting starts from 1 because
    // upsert_saved_connection takes id 0 for a new connection.
    std::uint64_t number = 0;
    for (LegacyConnection& l : legacy) {
      ++number;
      SqliteTarget target{l.path, false};
      // Each older entry becomes a recent one with a count of 1, and a favorite is added to
      // `saved` as well. `target` is therefore copied, while the name is needed once and can be
      // moved.
      store.history.push_back({target, l.last_opened, 1});
      if (l.favorite) {
        store.saved.push_back(
            {number, target, std::move(l.name), ConnectionColor::Default, {}, l.last_opened});
      }
    }
  }
  return store;
}

ConnectionStore load_connection_store(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> kept;
  ConnectionStore store = load_store_file<ConnectionStore>(path, read_store_json, kept);
  // Set last because the store from read_store_json has no path. If `kept` stays empty,
  // save_connection_store returns early for the whole run.
  store.path = kept;
  return store;
}

// The text is complete before it is handed over, so changes made to the store afterwards do not
// reach a write already under way.
void save_connection_store(const ConnectionStore& store) {
  if (!store.path) return;
  auto bytes = write_store_json(store);
  if (!bytes) return;
  save_store_bytes(*store.path, std::move(*bytes));
}

// Leaves out the id and the last opening, which mean something just within one store; an import
// assigns its own.
void write_exported_connection(JsonWriter& w, const ExportedConnection& c) {
  w.begin_object();
  write_target_json(w, c.target);
  w.member("name", c.name);
  write_color_json(w, c.color);
  w.member("category", c.category);
  w.end_object();
}

// Uses read_tagged_target, not the read_target_file of the store's entries, so the two target
// forms are not interchangeable. Color and category may be absent.
std::expected<ExportedConnection, std::string> read_exported_connection(const JsonValue& v) {
  static constexpr std::array<std::string_view, 3> kOwn = {"name", "color", "category"};
  TAVOLN_TRY(SplitEntry e, split_entry(v, "struct ExportedConnection", kOwn));
  ExportedConnection c;
  TAVOLN_TRY(c.target, read_tagged_target(e.target, v.end));
  if (!e.own[0]) return std::unexpected(missing_at("name", v.end));
  TAVOLN_TRY(c.name, read_string(*e.own[0]));
  if (e.own[1]) {
    TAVOLN_TRY(c.color, read_color_value(*e.own[1]));
  }
  if (e.own[2]) {
    TAVOLN_TRY(c.category, read_string(*e.own[2]));
  }
  return c;
}

// `text` must not view a string inside `collapsed`: the erase moves elements while it still
// compares against it.
void toggle_stored_flag(ConnectionStore& store, std::string_view text) {
  auto& list = store.collapsed;
  if (std::find(list.begin(), list.end(), text) != list.end()) {
    std::erase(list, text);
  } else {
    list.emplace_back(text);
  }
}

// Compares exactly, so "Work" and "work" are two categories if both are stored; folding case is
// left to upsert_saved_connection.
std::vector<std::string> connection_categories(const ConnectionStore& store) {
  std::vector<std::string> out;
  for (const SavedConnection& c : store.saved) {
    if (c.category.empty()) continue;
    if (std::find(out.begin(), out.end(), c.category) == out.end()) out.push_back(c.category);
  }
  return out;
}

std::uint64_t upsert_saved_connection(ConnectionStore& store, SavedConnection c) {
  c.name = std::string(trim_unicode_whitespace(c.name));
  c.category = std::string(trim_unicode_whitespace(c.category));
  // The first match in first-use order wins: with "Work" stored, " work " is trimmed and then
  // saved as "Work". An empty category stays empty, as the list holds no empty one.
  for (const std::string& existing : connection_categories(store)) {
    if (db::ascii_iequals(existing, c.category)) {
      c.category = existing;
      break;
    }
  }
  // An id that is no longer in the list falls through and is appended under a new id, so callers
  // must go on with the returned one.
  if (c.id != 0) {
    for (SavedConnection& s : store.saved) {
      if (s.id != c.id) continue;
      c.last_opened = s.last_opened;
      s = std::move(c);
      return s.id;
    }
  }
  // An empty list gives id 1, and the ids 1 and 3 give 4; gaps are not filled.
  std::uint64_t largest = 0;
  for (const SavedConnection& s : store.saved) largest = std::max(largest, s.id);
  c.id = largest + 1;
  c.last_opened = 0;
  // A connection used before it was saved takes over its last opening from the first history entry
  // with the same target; otherwise it stays 0.
  for (const RecentConnection& r : store.history) {
    if (same_connection(r.target, c.target)) {
      c.last_opened = r.opened;
      break;
    }
  }
  store.saved.push_back(std::move(c));
  return store.saved.back().id;
}

std::optional<std::filesystem::path> enums_cache_path() {
  std::filesystem::path dir = platform::data_dir();
  // Joining an empty folder with the name would give a path relative to the working directory.
  if (dir.empty()) return std::nullopt;
  return dir / "enums.json";
}

}  // namespace tavoln
