// What the schema sidebar lists, without a widget: the database's objects, the saved queries and
// the snippets, the filter, hidden objects and collapsed sections, schema groups and folders,
// flattened into the rows the painted list draws. Lower-cased names are kept beside the lists,
// so a filter keystroke only compares bytes. UI thread only (plain values, no Qt).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "db/schema/model.h"
#include "db/sql/dialect.h"
#include "store/prefs.h"
#include "store/snippets.h"

namespace tavoln::ui {

enum class SidebarSection : std::uint8_t {
  Tables,
  Views,
  Function,
  Procedure,
  Sequence,
  Trigger,
  Queries,
  Snippets
};

std::string_view section_title(SidebarSection section);
SidebarSection section_of(db::RoutineKind kind);
// "Function", "Procedure", "Sequence", "Trigger": the word of a routine row's element id.
std::string_view routine_id_word(db::RoutineKind kind);
// "função", "procedure", "sequência", "gatilho".
std::string_view routine_kind_word(db::RoutineKind kind);

// What an open context menu was opened on: a copy of the row's data.
struct ObjectTarget {
  db::TableEntry entry;
  bool operator==(const ObjectTarget&) const = default;
};
using ContextMenuTarget = std::variant<ObjectTarget, SavedQuery, db::RoutineEntry, Snippet>;

// The trimmed (Unicode white space), Unicode lower-cased filter text.
std::string filter_needle(std::string_view text);

// PostgreSQL shows the part after the first "."; other engines the whole name.
std::string_view object_display_name(db::DbKind dialect, std::string_view name);
// The schema an entry is grouped under: before the first "." ("public" without one).
std::string_view entry_schema(std::string_view name);

// The view name offered for `base`: `base`, or "{base}_{n}" from 2 up while it equals a listed
// table or view ignoring ASCII case.
std::string offered_view_name(std::string_view base, const std::vector<db::TableEntry>& tables);

// "\"{copy}\" criada a partir de \"{source}\"", each note after " · ".
std::string table_copied_text(std::string_view copy, std::string_view source,
                              const std::vector<std::string>& notes);

enum class RowKind : std::uint8_t {
  Loading,
  Error,
  ToggleHidden,
  Header,
  EmptyMessage,
  SchemaGroup,
  Object,
  Routine,
  Folder,
  Query,
  Snippet
};

// One row of the list. `index` points into the model's list of its kind (tables, routines,
// queries, snippets); for a schema group, into the table whose schema it shows; for a folder,
// into the query that first names it.
struct SidebarRow {
  RowKind kind = RowKind::Header;
  SidebarSection section = SidebarSection::Tables;
  std::uint32_t index = 0;
  std::uint32_t count = 0;  // headers, groups and folders
  std::uint32_t position = 0;  // a routine's place among the visible ones of its kind
  std::uint8_t indent = 0;  // px
  bool expanded = false;   // headers, groups, folders
};

class SidebarModel {
 public:
  // Inputs.
  void set_dialect(db::DbKind dialect, bool read_only);
  void set_objects(std::vector<db::TableEntry> tables, std::vector<db::RoutineEntry> routines);
  void set_tables(std::vector<db::TableEntry> tables);
  void set_queries(std::vector<SavedQuery> queries);
  void set_snippets(std::vector<Snippet> snippets);
  void set_hidden(std::vector<std::string> hidden);
  void set_filter(std::string text);

  db::DbKind dialect() const { return dialect_; }
  bool read_only() const { return read_only_; }
  const std::vector<db::TableEntry>& tables() const { return tables_; }
  const std::vector<db::RoutineEntry>& routines() const { return routines_; }
  const std::vector<SavedQuery>& queries() const { return queries_; }
  const std::vector<Snippet>& snippets() const { return snippets_; }
  const std::vector<std::string>& hidden() const { return hidden_; }
  const std::string& filter() const { return filter_; }
  bool filtering() const { return !filter_.empty(); }
  bool is_hidden(std::string_view name) const { return hidden_set_.contains(std::string(name)); }

  bool show_hidden = false;
  bool schema_loading = false;
  std::optional<std::string> schema_error;
  std::set<SidebarSection> collapsed_sections{SidebarSection::Function, SidebarSection::Procedure,
                                              SidebarSection::Sequence, SidebarSection::Trigger};
  std::set<std::string> collapsed_folders;
  std::set<std::string> collapsed_groups;  // "tables:sales", "views:sales"
  std::optional<std::string> active_table;
  std::optional<std::uint64_t> active_query;
  std::optional<ContextMenuTarget> menu_target;

  bool is_section_expanded(SidebarSection section) const;
  // The tables and views that pass the hidden rule and the filter, in list order.
  std::vector<db::TableEntry> visible_objects() const;
  // How many listed tables and views are hidden (shown or not).
  std::size_t hidden_count() const;

  // Recomputes the rows from the inputs; call after changing any of them.
  void rebuild();
  const std::vector<SidebarRow>& rows() const { return rows_; }

  // The row's element id ("section-Tabelas", "object-app.orders", "query-7" ...).
  std::string row_id(const SidebarRow& row) const;
  // Whether the row shows the menu's target now (drawn selected, More button kept).
  bool row_is_menu_target(const SidebarRow& row) const;
  bool row_is_active(const SidebarRow& row) const;
  std::optional<ContextMenuTarget> row_target(const SidebarRow& row) const;

 private:
  void add_object_rows(SidebarSection section, const std::vector<std::uint32_t>& entries);
  bool matches(const std::string& lower) const {
    return needle_.empty() || lower.find(needle_) != std::string::npos;
  }

  db::DbKind dialect_ = db::DbKind::Sqlite;
  bool read_only_ = false;
  std::vector<db::TableEntry> tables_;
  std::vector<std::string> table_lower_;
  std::vector<db::RoutineEntry> routines_;
  std::vector<std::string> routine_lower_;
  std::vector<SavedQuery> queries_;
  std::vector<std::string> query_lower_, folder_lower_;
  std::vector<Snippet> snippets_;
  std::vector<std::string> snippet_lower_;
  std::vector<std::string> hidden_;
  std::unordered_set<std::string> hidden_set_;
  std::string filter_;
  std::string needle_;
  std::vector<SidebarRow> rows_;
};

}  // namespace tavoln::ui
