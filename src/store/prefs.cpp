// "databases.json": writer and reader of the per-connection preferences and saved tabs.
#include "store/prefs.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/try.h"
#include "store/identity.h"
#include "store/save.h"

namespace tavoln {

namespace {

// Each row becomes a three-element array of column, operator name and value, for instance ["age",
// "Greater", "30"], with null in the first slot when the row has no column. read_filter_row
// depends on exactly this order and length.
void write_filter(JsonWriter& w, const FilterSnapshot& f) {
  w.begin_object();
  w.key("rows");
  w.begin_array();
  for (const FilterRow& row : f.rows) {
    w.begin_array();
    if (row.column) w.string(*row.column);
    else w.null();
    // The operator is stored by name, so the file doesn't depend on the enum's numbers. The enum
    // value indexes kFilterOpNames directly, so both must keep the same order; the static_assert
    // in the header ties only the last value to the table's size and wouldn't notice two swapped
    // names.
    w.string(kFilterOpNames[static_cast<std::size_t>(row.op)]);
    w.string(row.value);
    w.end_array();
  }
  w.end_array();
  w.member_bool("match_any", f.match_any);
  w.member_bool("sql_mode", f.sql_mode);
  w.member("sql", f.sql);
  w.key("applied");
  if (f.applied) w.string(*f.applied);
  else w.null();
  w.end_object();
}

// The keys "filter" and "structure" must be written even at their defaults, because
// read_table_view_state requires them. The other two could be missing, but are written as null
// when unset.
void write_table_state(JsonWriter& w, const TableViewState& s) {
  w.begin_object();
  w.key("filter");
  write_filter(w, s.filter);
  w.key("applied_filter");
  if (s.applied_filter) w.string(*s.applied_filter);
  else w.null();
  w.key("sort");
  // A sort is a pair such as ["name", "Desc"]. Null means no sort, which the reader tells apart
  // before it calls read_sort_value.
  if (s.sort) {
    w.begin_array();
    w.string(s.sort->first);
    w.string(kSortDirNames[static_cast<std::size_t>(s.sort->second)]);
    w.end_array();
  } else {
    w.null();
  }
  w.member_bool("structure", s.structure);
  w.end_object();
}

// Writes the tag first, then the fields of whichever alternative the variant holds. A UsersTab
// matches none of the branches and is stored as its "kind" alone.
void write_tab(JsonWriter& w, const SessionTab& tab) {
  w.begin_object();
  // The variant index picks the tag, so a QueryTab, index 1, is written as "query". The order of
  // the alternatives in SessionTab, the names in kSessionTabKindNames and the case numbers in
  // read_session_tab must change together, or saved tabs come back as another kind.
  w.member("kind", kSessionTabKindNames[tab.index()]);
  if (const auto* t = std::get_if<TableTab>(&tab)) {
    w.member("name", t->name);
    w.member_bool("view", t->view);
    // A tab without a view state leaves the key out altogether; the reader treats a missing
    // "state" and a null one alike.
    if (t->state) {
      w.key("state");
      write_table_state(w, *t->state);
    }
  } else if (const auto* q = std::get_if<QueryTab>(&tab)) {
    w.member("title", q->title);
    w.member("sql", q->sql);
    w.key("saved_id");
    if (q->saved_id) w.uint(*q->saved_id);
    else w.null();
    // Written only when set. The reader leaves the field false when the key is missing, so nothing
    // is lost.
    if (q->manual_tx) w.member_bool("manual_tx", true);
  } else if (const auto* e = std::get_if<ErdTab>(&tab)) {
    w.key("focus");
    if (e->focus) w.string(*e->focus);
    else w.null();
  }
  w.end_object();
}

void write_session(JsonWriter& w, const Session& s) {
  w.begin_object();
  w.key("tabs");
  w.begin_array();
  for (const SessionTab& tab : s.tabs) write_tab(w, tab);
  w.end_array();
  w.key("active");
  if (s.active) w.uint(*s.active);
  else w.null();
  w.member_uint("next_query_number", s.next_query_number);
  w.end_object();
}

// Reverses the row arrays of write_filter. The length is checked before any element is touched,
// which is what makes the fixed indexes 0 to 2 valid.
std::expected<FilterRow, std::string> read_filter_row(const JsonValue& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a tuple of size 3"));
  if (v.items.size() != 3) {
    return std::unexpected(at_position(
        fmt::format("invalid length {}, expected a tuple of size 3", v.items.size()), v.end));
  }
  FilterRow row;
  TAVOLN_TRY(row.column, read_optional_string(v.items[0]));
  TAVOLN_TRY(std::size_t op, read_enum(v.items[1], kFilterOpNames, true, true));
  // The cast relies on read_enum giving the position of the name within kFilterOpNames:
  // "NotEquals" is at 1 and becomes the operator whose value is 1.
  row.op = static_cast<FilterOp>(op);
  TAVOLN_TRY(row.value, read_string(v.items[2]));
  return row;
}

// Accepts whole numbers as well as fractions, since a coordinate such as 120 may parse as an
// integer kind. Conversion to float rounds large integers: 16777217 becomes 16777216.
std::expected<float, std::string> read_coordinate(const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::Kind::UInt: return static_cast<float>(v.uint_value);
    case JsonValue::Kind::Int: return static_cast<float>(v.int_value);
    case JsonValue::Kind::Float: return static_cast<float>(v.float_value);
    // The writer puts null for a coordinate that is not finite; reading it back keeps the
    // file readable instead of setting the whole of it aside.
    case JsonValue::Kind::Null: return std::numeric_limits<float>::quiet_NaN();
    default: return std::unexpected(invalid_type(v, "f32"));
  }
}

std::expected<std::array<float, 2>, std::string> read_position(const JsonValue& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "an array of length 2"));
  if (v.items.size() != 2) {
    return std::unexpected(at_position(
        fmt::format("invalid length {}, expected an array of length 2", v.items.size()), v.end));
  }
  std::array<float, 2> p{};
  TAVOLN_TRY(p[0], read_coordinate(v.items[0]));
  TAVOLN_TRY(p[1], read_coordinate(v.items[1]));
  return p;
}

// The numbers passed to the record reader are positions in kFields, so reordering or inserting a
// name means renumbering the calls below. The first four fields must be present.
std::expected<SavedQuery, std::string> read_saved_query(const JsonValue& v) {
  static constexpr std::array<std::string_view, 5> kFields = {"id", "name", "sql", "updated",
                                                              "folder"};
  TAVOLN_TRY(auto r, RecordReader::open(v, "struct SavedQuery", kFields));
  SavedQuery q;
  TAVOLN_TRY(const JsonValue* id, r.required(0));
  TAVOLN_TRY(q.id, read_u64(*id));
  TAVOLN_TRY(const JsonValue* name, r.required(1));
  TAVOLN_TRY(q.name, read_string(*name));
  TAVOLN_TRY(const JsonValue* sql, r.required(2));
  TAVOLN_TRY(q.sql, read_string(*sql));
  TAVOLN_TRY(const JsonValue* updated, r.required(3));
  TAVOLN_TRY(q.updated, read_u64(*updated));
  // A missing folder leaves the string empty, the same state for which the writer omits the key.
  if (r[4]) {
    TAVOLN_TRY(q.folder, read_string(*r[4]));
  }
  return q;
}

// Only the tab list is required. Without the other two keys the session has no active tab and a
// next query number of 0. The active value isn't compared with the number of tabs here, so code
// that uses it as an index must check the range itself.
std::expected<Session, std::string> read_session(const JsonValue& v) {
  static constexpr std::array<std::string_view, 3> kFields = {"tabs", "active",
                                                              "next_query_number"};
  TAVOLN_TRY(auto r, RecordReader::open(v, "struct Session", kFields));
  Session s;
  TAVOLN_TRY(const JsonValue* tabs, r.required(0));
  TAVOLN_TRY(s.tabs, read_list<SessionTab>(*tabs, read_session_tab));
  if (r[1]) {
    TAVOLN_TRY(s.active, read_optional_u64(*r[1]));
  }
  if (r[2]) {
    TAVOLN_TRY(s.next_query_number, read_u64(*r[2]));
  }
  return s;
}

// Matches the member names by hand instead of through RecordReader, because one field has two
// accepted names. The first pass fills a table of pointers parallel to kFields; the second reads
// the values in a fixed order, whatever their order in the file. The pointers refer into v, which
// must outlive the call.
std::expected<DbPrefs, std::string> read_db_prefs(const JsonValue& v) {
  static constexpr std::array<std::string_view, 7> kFields = {
      "key", "hidden", "queries", "hidden_columns", "erd_layouts", "session", "last_query_id"};
  if (!v.is_object()) return std::unexpected(invalid_type(v, "struct DbPrefs"));
  // "path" is the older name of "key"; both together count as the key given twice.
  std::vector<const JsonValue*> fields(kFields.size(), nullptr);
  for (const JsonMember& m : v.members) {
    // The alias is resolved before the lookup, so {"path": "a", "key": "b"} finds slot 0 already
    // filled at the second member and fails with a duplicate `key`. A name that matches no slot
    // falls out of the inner loop and is ignored.
    std::string_view name = m.key == "path" ? std::string_view("key") : std::string_view(m.key);
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (name != kFields[i]) continue;
      if (fields[i])
        return std::unexpected(at_position(fmt::format("duplicate field `{}`", name), m.key_end));
      fields[i] = &m.value;
      break;
    }
  }
  const JsonValue* key = fields[0];
  DbPrefs p;
  // The key is the one mandatory field, as find_db_prefs has nothing else to match an entry by.
  // The remaining fields keep their defaults when absent.
  if (!key) return std::unexpected(at_position("missing field `key`", v.end));
  TAVOLN_TRY(p.key, read_string(*key));
  if (fields[1]) {
    TAVOLN_TRY(p.hidden, read_string_list(*fields[1]));
  }
  if (fields[2]) {
    TAVOLN_TRY(p.queries, read_list<SavedQuery>(*fields[2], read_saved_query));
  }
  if (const JsonValue* hc = fields[3]) {
    if (!hc->is_object()) return std::unexpected(invalid_type(*hc, "a map"));
    // Table names are data, not fixed fields, so there is no duplicate check: a table listed twice
    // keeps the later list.
    for (const JsonMember& m : hc->members) {
      TAVOLN_TRY(p.hidden_columns[m.key], read_string_list(m.value));
    }
  }
  if (const JsonValue* layouts = fields[4]) {
    if (!layouts->is_object()) return std::unexpected(invalid_type(*layouts, "a map"));
    for (const JsonMember& m : layouts->members) {
      if (!m.value.is_object()) return std::unexpected(invalid_type(m.value, "a map"));
      // Each layout is built on its own and then moved into place, so a repeated layout name
      // replaces the earlier one whole instead of merging their tables.
      DiagramLayout layout;
      for (const JsonMember& t : m.value.members) {
        TAVOLN_TRY(layout[t.key], read_position(t.value));
      }
      p.erd_layouts[m.key] = std::move(layout);
    }
  }
  // The writer puts null for a connection without a session, so null has to be accepted here like
  // a missing key; read_session would be handed a value that isn't a session.
  if (fields[5] && !fields[5]->is_null()) {
    TAVOLN_TRY(p.session, read_session(*fields[5]));
  }
  if (fields[6]) {
    TAVOLN_TRY(p.last_query_id, read_u64(*fields[6]));
  }
  return p;
}

}  // namespace

// Emits bare objects, so the caller must have opened an array and must close it afterwards. The
// keys of the nested maps come out in std::map order, which keeps the text the same for equal
// preferences.
void write_db_prefs_entries_json(JsonWriter& w, const std::vector<DbPrefs>& entries) {
  for (const DbPrefs& p : entries) {
    w.begin_object();
    w.member("key", p.key);
    w.key("hidden");
    w.begin_array();
    for (const std::string& h : p.hidden) w.string(h);
    w.end_array();
    w.key("queries");
    w.begin_array();
    for (const SavedQuery& q : p.queries) {
      w.begin_object();
      w.member_uint("id", q.id);
      w.member("name", q.name);
      w.member("sql", q.sql);
      w.member_uint("updated", q.updated);
      // An empty folder and, further down, a last query id of 0 are left out; both are the
      // defaults that read_db_prefs ends up with when the keys are absent.
      if (!q.folder.empty()) w.member("folder", q.folder);
      w.end_object();
    }
    w.end_array();
    w.key("hidden_columns");
    w.begin_object();
    for (const auto& [table, columns] : p.hidden_columns) {
      w.key(table);
      w.begin_array();
      for (const std::string& c : columns) w.string(c);
      w.end_array();
    }
    w.end_object();
    w.key("erd_layouts");
    w.begin_object();
    for (const auto& [name, layout] : p.erd_layouts) {
      w.key(name);
      w.begin_object();
      for (const auto& [table, pos] : layout) {
        w.key(table);
        w.begin_array();
        w.f32(pos[0]);
        w.f32(pos[1]);
        w.end_array();
      }
      w.end_object();
    }
    w.end_object();
    w.key("session");
    if (p.session) write_session(w, *p.session);
    else w.null();
    if (p.last_query_id != 0) w.member_uint("last_query_id", p.last_query_id);
    w.end_object();
  }
}

// Wraps the entries in the object that read_prefs_file expects: {"databases": [...]}. An error
// from the writer surfaces only at finish, so no partial text is returned.
std::expected<std::string, std::string> write_prefs_file_json(const std::vector<DbPrefs>& entries) {
  JsonWriter w;
  w.begin_object();
  w.key("databases");
  w.begin_array();
  write_db_prefs_entries_json(w, entries);
  w.end_array();
  w.end_object();
  return std::move(w).finish();
}

// Four fields are required and only "applied" may be missing. Adding a required field here would
// make files written before the change unreadable, so a new one should be optional.
std::expected<FilterSnapshot, std::string> read_filter_snapshot(const JsonValue& v) {
  static constexpr std::array<std::string_view, 5> kFields = {"rows", "match_any", "sql_mode",
                                                              "sql", "applied"};
  TAVOLN_TRY(auto r, RecordReader::open(v, "struct FilterSnapshot", kFields));
  FilterSnapshot f;
  TAVOLN_TRY(const JsonValue* rows, r.required(0));
  TAVOLN_TRY(f.rows, read_list<FilterRow>(*rows, read_filter_row));
  TAVOLN_TRY(const JsonValue* any, r.required(1));
  TAVOLN_TRY(f.match_any, read_bool(*any));
  TAVOLN_TRY(const JsonValue* sql_mode, r.required(2));
  TAVOLN_TRY(f.sql_mode, read_bool(*sql_mode));
  TAVOLN_TRY(const JsonValue* sql, r.required(3));
  TAVOLN_TRY(f.sql, read_string(*sql));
  if (r[4]) {
    TAVOLN_TRY(f.applied, read_optional_string(*r[4]));
  }
  return f;
}

// Expects exactly two elements, column then direction. Null isn't accepted here: a caller that
// allows "no sort" must test for it first, as read_table_view_state does.
std::expected<std::pair<std::string, SortDir>, std::string> read_sort_value(const JsonValue& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a tuple of size 2"));
  if (v.items.size() != 2) {
    return std::unexpected(at_position(
        fmt::format("invalid length {}, expected a tuple of size 2", v.items.size()), v.end));
  }
  std::pair<std::string, SortDir> sort;
  TAVOLN_TRY(sort.first, read_string(v.items[0]));
  TAVOLN_TRY(std::size_t dir, read_enum(v.items[1], kSortDirNames, true, true));
  sort.second = static_cast<SortDir>(dir);
  return sort;
}

std::expected<TableViewState, std::string> read_table_view_state(const JsonValue& v) {
  static constexpr std::array<std::string_view, 4> kFields = {"filter", "applied_filter", "sort",
                                                              "structure"};
  // Runs before the record is opened, so an array that is too short gets one message about its
  // length, such as "invalid length 3", instead of an error about a single field. Objects and
  // longer arrays go on to the record reader.
  if (v.is_array() && v.items.size() < 4) {
    return std::unexpected(
        at_position(fmt::format("invalid length {}, expected struct TableViewState with 4 elements",
                                v.items.size()),
                    v.end));
  }
  TAVOLN_TRY(auto r, RecordReader::open(v, "struct TableViewState", kFields));
  TableViewState s;
  TAVOLN_TRY(const JsonValue* filter, r.required(0));
  TAVOLN_TRY(s.filter, read_filter_snapshot(*filter));
  if (r[1]) {
    TAVOLN_TRY(s.applied_filter, read_optional_string(*r[1]));
  }
  if (r[2] && !r[2]->is_null()) {
    TAVOLN_TRY(s.sort, read_sort_value(*r[2]));
  }
  TAVOLN_TRY(const JsonValue* structure, r.required(3));
  TAVOLN_TRY(s.structure, read_bool(*structure));
  return s;
}

// Reads in two steps because "kind" decides which fields are valid and may stand anywhere in the
// object. The loop sets the tag apart and collects the other members; the matching case then reads
// those against its own field list.
std::expected<SessionTab, std::string> read_session_tab(const JsonValue& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "internally tagged enum SessionTab"));
  const JsonValue* kind = nullptr;
  // Holds pointers to members of v, not copies, so v must stay unchanged until the chosen case has
  // read them.
  JsonMembers rest;
  for (const JsonMember& m : v.members) {
    if (m.key == "kind") {
      if (kind) return std::unexpected(at_position("duplicate field `kind`", m.key_end));
      kind = &m.value;
    } else {
      rest.push_back(&m);
    }
  }
  if (!kind) return std::unexpected(at_position("missing field `kind`", v.end));
  // The resulting index follows kSessionTabKindNames, so the cases below are 0 for "table", 1 for
  // "query", 2 for "users" and the default for "erd".
  TAVOLN_TRY(std::size_t index, read_enum(*kind, kSessionTabKindNames, true, false));
  switch (index) {
    case 0: {
      static constexpr std::array<std::string_view, 3> kFields = {"name", "view", "state"};
      TAVOLN_TRY(auto r, RecordReader::from_members(rest, kFields, v.end));
      TableTab t;
      TAVOLN_TRY(const JsonValue* name, r.required(0));
      TAVOLN_TRY(t.name, read_string(*name));
      if (r[1]) {
        TAVOLN_TRY(t.view, read_bool(*r[1]));
      }
      if (r[2] && !r[2]->is_null()) {
        TAVOLN_TRY(t.state, read_table_view_state(*r[2]));
      }
      return t;
    }
    case 1: {
      static constexpr std::array<std::string_view, 4> kFields = {"title", "sql", "saved_id",
                                                                  "manual_tx"};
      TAVOLN_TRY(auto r, RecordReader::from_members(rest, kFields, v.end));
      QueryTab q;
      TAVOLN_TRY(const JsonValue* title, r.required(0));
      TAVOLN_TRY(q.title, read_string(*title));
      TAVOLN_TRY(const JsonValue* sql, r.required(1));
      TAVOLN_TRY(q.sql, read_string(*sql));
      if (r[2]) {
        TAVOLN_TRY(q.saved_id, read_optional_u64(*r[2]));
      }
      if (r[3]) {
        TAVOLN_TRY(q.manual_tx, read_bool(*r[3]));
      }
      return q;
    }
    // The collected members are dropped unread, so extra keys on a users tab cause no error.
    case 2: return UsersTab{};
    // Stands for index 3. A kind added to the name table without its own case would land here and
    // be read as an ErdTab.
    default: {
      static constexpr std::array<std::string_view, 1> kFields = {"focus"};
      TAVOLN_TRY(auto r, RecordReader::from_members(rest, kFields, v.end));
      ErdTab e;
      if (r[0]) {
        TAVOLN_TRY(e.focus, read_optional_string(*r[0]));
      }
      return e;
    }
  }
}

// Parses the text into a tree that lives until the return; the record reader and the pointers it
// gives refer into that tree. An error at any of these steps is returned in place of a list.
std::expected<std::vector<DbPrefs>, std::string> read_prefs_file(std::string_view text) {
  TAVOLN_TRY(JsonValue root, parse_json(text));
  static constexpr std::array<std::string_view, 1> kFields = {"databases"};
  TAVOLN_TRY(auto r, RecordReader::open(root, "struct PrefsFile", kFields, false));
  TAVOLN_TRY(const JsonValue* dbs, r.required(0));
  return read_list<DbPrefs>(*dbs, read_db_prefs);
}

DbPrefsStore load_db_prefs(const std::filesystem::path& path) {
  DbPrefsStore store;
  // Nothing here assigns store.path; it is handed to load_store_file along with the reader. As
  // long as it stays empty, both save functions return without writing, which protects a file that
  // must not be overwritten.
  store.entries = load_store_file<std::vector<DbPrefs>>(path, read_prefs_file, store.path);
  return store;
}

// The text is complete before the background job starts, so the caller may change the entries as
// soon as this returns. If encoding fails, no save generation is taken and a save queued earlier
// still counts as the newest.
void save_db_prefs(const std::optional<std::filesystem::path>& path,
                   const std::vector<DbPrefs>& entries) {
  if (!path) return;
  auto bytes = write_prefs_file_json(entries);
  if (!bytes) return;
  save_store_bytes(*path, std::move(*bytes));
}

// Taking a new generation makes older queued jobs obsolete: if one holds 4 and this call takes 5,
// that job finds 5 in the table and skips its write. If it is already writing, this call waits for
// it and then replaces the file, so the thread may block on the disk.
void save_db_prefs_now(const std::optional<std::filesystem::path>& path,
                       const std::vector<DbPrefs>& entries) {
  if (!path) return;
  auto bytes = write_prefs_file_json(entries);
  if (!bytes) return;
  (void)write_store_file(*path, *bytes, next_save_generation(*path));
}

// The test ignores the key and last_query_id, so an entry with an id counter of 7 and nothing else
// is removed too. The counter then survives only in the store's issued_query_ids, which must be
// kept up to date separately.
void prune_empty_prefs(std::vector<DbPrefs>& entries) {
  std::erase_if(entries, [](const DbPrefs& p) { return p.is_empty(); });
}

// The first entry with the key wins. Since the result is a copy, changes to it have no effect
// until the caller puts it back into the list, and a fresh entry has to be added there.
DbPrefs find_db_prefs(const std::vector<DbPrefs>& entries, const DbTarget& target) {
  std::string key = connection_key(target);
  for (const DbPrefs& p : entries) {
    if (p.key == key) return p;
  }
  DbPrefs fresh;
  // Moving the key is fine only here, after the loop has finished comparing against it.
  fresh.key = std::move(key);
  return fresh;
}

}  // namespace tavoln
