// Flattening the sidebar's lists into rows: filter, hidden rule, sections, groups, folders.
#include "screens/workspace/sidebar/sidebar_rows.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/overloaded.h"
#include "db/base/text_case.h"
#include "db/base/utf8.h"

namespace tavoln::ui {

namespace {

// Left indents in pixels. SidebarRow stores them in a uint8_t, so they must stay below 256.
constexpr std::uint8_t kGroupIndent = 12;
constexpr std::uint8_t kFolderIndent = 14;

// Indices of `lower` sorted by their text, stable.
std::vector<std::uint32_t> sorted_by(const std::vector<std::string>& lower) {
  // For {"b", "a", "b"} the result is {1, 0, 2}. Sorting indices leaves the lists themselves in
  // place, which the row indexes depend on. The comparison is by bytes, so a name starting with
  // "é" comes after one starting with "z".
  std::vector<std::uint32_t> order(lower.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return lower[a] < lower[b]; });
  return order;
}

}  // namespace

// The titles are also part of the header rows' element ids ("section-Tabelas"), so rewording one
// changes the id that row_id() returns.
std::string_view section_title(SidebarSection section) {
  switch (section) {
    case SidebarSection::Tables: return "Tabelas";
    case SidebarSection::Views: return "Views";
    case SidebarSection::Function: return "Funções";
    case SidebarSection::Procedure: return "Procedures";
    case SidebarSection::Sequence: return "Sequências";
    case SidebarSection::Trigger: return "Gatilhos";
    case SidebarSection::Queries: return "Consultas";
    case SidebarSection::Snippets: return "Snippets";
  }
  // Reached only by a value outside the enum. The switch has no default label, so a compiler can
  // warn when a new section lacks a title.
  return {};
}

SidebarSection section_of(db::RoutineKind kind) {
  switch (kind) {
    case db::RoutineKind::Function: return SidebarSection::Function;
    case db::RoutineKind::Procedure: return SidebarSection::Procedure;
    case db::RoutineKind::Sequence: return SidebarSection::Sequence;
    case db::RoutineKind::Trigger: return SidebarSection::Trigger;
  }
  return SidebarSection::Function;
}

// Goes into ids such as "other-Trigger-0" and stays apart from the worded form below, which can be
// reworded without changing ids.
std::string_view routine_id_word(db::RoutineKind kind) {
  switch (kind) {
    case db::RoutineKind::Function: return "Function";
    case db::RoutineKind::Procedure: return "Procedure";
    case db::RoutineKind::Sequence: return "Sequence";
    case db::RoutineKind::Trigger: return "Trigger";
  }
  return {};
}

std::string_view routine_kind_word(db::RoutineKind kind) {
  switch (kind) {
    case db::RoutineKind::Function: return "função";
    case db::RoutineKind::Procedure: return "procedure";
    case db::RoutineKind::Sequence: return "sequência";
    case db::RoutineKind::Trigger: return "gatilho";
  }
  return {};
}

// Text made up only of white space gives an empty needle, which matches() accepts for every name.
std::string filter_needle(std::string_view text) {
  return db::unicode_lower(db::trim_unicode_whitespace(text));
}

// The result is a view into name, whose storage must outlive it. "sales.orders" shows as "orders"
// on PostgreSQL and in full elsewhere, and a name without a dot is returned whole.
std::string_view object_display_name(db::DbKind dialect, std::string_view name) {
  if (dialect != db::DbKind::Postgres) return name;
  const std::size_t dot = name.find('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Returns a view into name or a literal, so the caller keeps name alive. It does not look at the
// dialect; add_object_rows() checks for PostgreSQL before grouping by it.
std::string_view entry_schema(std::string_view name) {
  const std::size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string_view("public") : name.substr(0, dot);
}

std::string offered_view_name(std::string_view base, const std::vector<db::TableEntry>& tables) {
  const auto taken = [&](std::string_view name) {
    return std::any_of(tables.begin(), tables.end(), [&](const db::TableEntry& t) {
      return db::ascii_iequals(t.name.view(), name);
    });
  };
  std::string candidate(base);
  // With "Orders" and "orders_2" listed, the base "orders" gives "orders_3". Every candidate
  // starts again from base, so suffixes do not pile up, and the loop ends because the list is
  // finite.
  for (int n = 2; taken(candidate); ++n) candidate = fmt::format("{}_{}", base, n);
  return candidate;
}

std::string table_copied_text(std::string_view copy, std::string_view source,
                              const std::vector<std::string>& notes) {
  std::string out = fmt::format("\"{}\" criada a partir de \"{}\"", copy, source);
  for (const std::string& note : notes) out += " · " + note;
  return out;
}

void SidebarRows::set_dialect(db::DbKind dialect, bool read_only) {
  dialect_ = dialect;
  read_only_ = read_only;
}

// table_lower_[i] must stay the lower-cased name of tables_[i], so both are replaced together.
// Existing rows hold indexes into the old list and are invalid until rebuild().
void SidebarRows::set_tables(std::vector<db::TableEntry> tables) {
  tables_ = std::move(tables);
  table_lower_.clear();
  table_lower_.reserve(tables_.size());
  for (const db::TableEntry& t : tables_) table_lower_.push_back(db::unicode_lower(t.name.view()));
}

void SidebarRows::set_objects(std::vector<db::TableEntry> tables,
                              std::vector<db::RoutineEntry> routines) {
  set_tables(std::move(tables));
  routines_ = std::move(routines);
  routine_lower_.clear();
  routine_lower_.reserve(routines_.size());
  for (const db::RoutineEntry& r : routines_)
    routine_lower_.push_back(db::unicode_lower(r.name.view()));
}

// Names and folders are lowered into two lists parallel to queries_, since the filter searches
// both and folders are sorted by the lowered form.
void SidebarRows::set_queries(std::vector<SavedQuery> queries) {
  queries_ = std::move(queries);
  query_lower_.clear();
  folder_lower_.clear();
  for (const SavedQuery& q : queries_) {
    query_lower_.push_back(db::unicode_lower(q.name));
    folder_lower_.push_back(db::unicode_lower(q.folder));
  }
}

void SidebarRows::set_snippets(std::vector<Snippet> snippets) {
  snippets_ = std::move(snippets);
  snippet_lower_.clear();
  for (const Snippet& s : snippets_) snippet_lower_.push_back(db::unicode_lower(s.name));
}

// hidden_ keeps the given order, and the set answers is_hidden(). Names are compared exactly, with
// their schema prefix and letter case.
void SidebarRows::set_hidden(std::vector<std::string> hidden) {
  hidden_ = std::move(hidden);
  hidden_set_ = {hidden_.begin(), hidden_.end()};
}

// filter_ keeps the text as given and decides filtering(), while needle_ is what matches() looks
// for: " Orders " gives the needle "orders". The names are lowered by the same function, so the
// two sides can be compared by bytes.
void SidebarRows::set_filter(std::string text) {
  filter_ = std::move(text);
  needle_ = filter_needle(filter_);
}

// A filter opens every section so that matches are not left out of sight. collapsed_sections is
// not changed, so clearing the filter brings the folded state back.
bool SidebarRows::is_section_expanded(SidebarSection section) const {
  return filtering() || !collapsed_sections.contains(section);
}

std::vector<db::TableEntry> SidebarRows::visible_objects() const {
  std::vector<db::TableEntry> out;
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    // Testing for an empty set first avoids is_hidden(), which builds a std::string for each
    // lookup. The hidden and filter tests here must agree with those in rebuild(), or
    // submit_filter() could open an object that is not listed.
    if (!show_hidden && !hidden_set_.empty() && is_hidden(tables_[i].name.view())) continue;
    if (!matches(table_lower_[i])) continue;
    out.push_back(tables_[i]);
  }
  return out;
}

// Neither the filter nor show_hidden matters, so the toggle row remains while hidden objects are
// being shown and can switch them off again. Hidden names without a listed object do not count:
// hidden "a" and "gone" with tables "a" and "b" gives 1.
std::size_t SidebarRows::hidden_count() const {
  if (hidden_set_.empty()) return 0;
  return static_cast<std::size_t>(std::count_if(
      tables_.begin(), tables_.end(), [&](const auto& t) { return is_hidden(t.name.view()); }));
}

void SidebarRows::add_object_rows(SidebarSection section,
                                  const std::vector<std::uint32_t>& entries) {
  // Groups appear only on PostgreSQL and only when some entry lies outside "public". The test sees
  // just the filtered entries of this section, so a filter that leaves only public tables drops
  // the group rows, and tables and views may differ.
  const bool grouped =
      dialect_ == db::DbKind::Postgres && std::any_of(entries.begin(), entries.end(), [&](auto i) {
        return entry_schema(tables_[i].name.view()) != "public";
      });
  if (!grouped) {
    for (std::uint32_t i : entries) rows_.push_back({RowKind::Object, section, i});
    return;
  }
  const std::string_view word = section == SidebarSection::Tables ? "tables" : "views";
  // Each pass takes a run of neighbours with the same schema: app, app, public gives a group of 2
  // and a group of 1. The entries of one schema must be adjacent in the list, or it would get
  // several groups sharing one key.
  for (std::size_t start = 0; start < entries.size();) {
    const std::string_view schema = entry_schema(tables_[entries[start]].name.view());
    std::size_t end = start + 1;
    while (end < entries.size() && entry_schema(tables_[entries[end]].name.view()) == schema) ++end;
    // Must have the same form as the part of row_id() after "schema-", which activate_row() hands
    // to toggle_group().
    const bool collapsed = collapsed_groups.contains(fmt::format("{}:{}", word, schema));
    // The index refers to tables_, not to entries; row_id() reads the schema name back from that
    // table. The group row and its count are added even when the group is collapsed.
    SidebarRow group{RowKind::SchemaGroup, section, entries[start]};
    group.count = static_cast<std::uint32_t>(end - start);
    group.expanded = !collapsed;
    rows_.push_back(group);
    if (!collapsed)
      for (std::size_t k = start; k < end; ++k) {
        SidebarRow row{RowKind::Object, section, entries[k]};
        row.indent = kGroupIndent;
        rows_.push_back(row);
      }
    start = end;
  }
}

// Starts from nothing each time and appends in display order, so moving a block here moves it in
// the list.
void SidebarRows::rebuild() {
  rows_.clear();
  // Adds the header and returns whether its contents should follow. Callers test for an empty list
  // before calling it, so that a section without entries gets no header.
  const auto header = [&](SidebarSection s, std::size_t count) {
    SidebarRow h{RowKind::Header, s};
    h.count = static_cast<std::uint32_t>(count);
    h.expanded = is_section_expanded(s);
    rows_.push_back(h);
    return h.expanded;
  };
  // During a reload with tables already listed, those stay in view instead of this row.
  if (schema_loading && tables_.empty()) rows_.push_back({RowKind::Loading});
  if (schema_error) rows_.push_back({RowKind::Error});
  if (hidden_count() != 0) rows_.push_back({RowKind::ToggleHidden});

  std::vector<std::uint32_t> tables, views;
  const bool any_hidden = !hidden_set_.empty();
  for (std::uint32_t i = 0; i < tables_.size(); ++i) {
    if (!show_hidden && any_hidden && is_hidden(tables_[i].name.view())) continue;
    if (!matches(table_lower_[i])) continue;
    (tables_[i].is_view ? views : tables).push_back(i);
  }
  // The Tables header is added even with a count of 0, unlike the other sections, so the empty
  // message has a place. That message waits while a load is running or has failed, and it also
  // appears when the filter matches no table.
  if (header(SidebarSection::Tables, tables.size())) {
    if (tables.empty() && !schema_loading && !schema_error)
      rows_.push_back({RowKind::EmptyMessage, SidebarSection::Tables});
    add_object_rows(SidebarSection::Tables, tables);
  }
  if (!views.empty() && header(SidebarSection::Views, views.size()))
    add_object_rows(SidebarSection::Views, views);

  for (db::RoutineKind kind : {db::RoutineKind::Function, db::RoutineKind::Procedure,
                               db::RoutineKind::Sequence, db::RoutineKind::Trigger}) {
    // Routines keep their list order and pass only the filter; the hidden rule does not apply to
    // them.
    std::vector<std::uint32_t> listed;
    for (std::uint32_t i = 0; i < routines_.size(); ++i)
      if (routines_[i].kind == kind && matches(routine_lower_[i])) listed.push_back(i);
    if (listed.empty()) continue;
    if (!header(section_of(kind), listed.size())) continue;
    for (std::uint32_t p = 0; p < listed.size(); ++p) {
      SidebarRow row{RowKind::Routine, section_of(kind), listed[p]};
      // Counted from 0 among the matches of this kind, so overloads with the same name still get
      // different ids. The number shifts when the filter changes.
      row.position = p;
      rows_.push_back(row);
    }
  }

  std::vector<std::uint32_t> queries;
  // A query is listed when its name or its folder contains the needle, so a match on a folder
  // brings in all its queries.
  for (std::uint32_t i : sorted_by(query_lower_))
    if (matches(query_lower_[i]) || (!needle_.empty() && matches(folder_lower_[i])))
      queries.push_back(i);
  if (!queries.empty() && header(SidebarSection::Queries, queries.size())) {
    for (std::uint32_t i : queries)
      if (queries_[i].folder.empty()) rows_.push_back({RowKind::Query, SidebarSection::Queries, i});
    // Folders: distinct names, by lower-cased name, ties in first-seen order.
    std::vector<std::uint32_t> folders;
    // Each folder is represented by the index of the first listed query in it. Names are told
    // apart by exact case but sorted in lower case: queries a in "Ops", b in "ops" and c in "Dev"
    // give the folders Dev, Ops, ops.
    for (std::uint32_t i : queries) {
      if (queries_[i].folder.empty()) continue;
      const bool seen = std::any_of(folders.begin(), folders.end(), [&](auto f) {
        return queries_[f].folder == queries_[i].folder;
      });
      if (!seen) folders.push_back(i);
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [&](auto a, auto b) { return folder_lower_[a] < folder_lower_[b]; });
    for (std::uint32_t f : folders) {
      const std::string& name = queries_[f].folder;
      SidebarRow folder{RowKind::Folder, SidebarSection::Queries, f};
      // Counts the queries that passed the filter, not everything stored in the folder.
      folder.count = static_cast<std::uint32_t>(std::count_if(
          queries.begin(), queries.end(), [&](auto i) { return queries_[i].folder == name; }));
      folder.expanded = filtering() || !collapsed_folders.contains(name);
      rows_.push_back(folder);
      if (!folder.expanded) continue;
      for (std::uint32_t i : queries) {
        if (queries_[i].folder != name) continue;
        SidebarRow row{RowKind::Query, SidebarSection::Queries, i};
        row.indent = kFolderIndent;
        rows_.push_back(row);
      }
    }
  }

  std::vector<std::uint32_t> snippets;
  for (std::uint32_t i : sorted_by(snippet_lower_))
    if (matches(snippet_lower_[i])) snippets.push_back(i);
  if (!snippets.empty() && header(SidebarSection::Snippets, snippets.size()))
    for (std::uint32_t i : snippets)
      rows_.push_back({RowKind::Snippet, SidebarSection::Snippets, i});
}

// Looks names and ids up through row.index, so the row must match the current lists. Queries and
// snippets use their stored id, which does not depend on the name, while objects use their full
// name.
std::string SidebarRows::row_id(const SidebarRow& row) const {
  switch (row.kind) {
    case RowKind::Loading: return "objects-loading";
    case RowKind::Error: return "schema-error";
    case RowKind::ToggleHidden: return "toggle-hidden";
    case RowKind::Header: return fmt::format("section-{}", section_title(row.section));
    case RowKind::EmptyMessage: return "tables-empty";
    case RowKind::SchemaGroup:
      return fmt::format("schema-{}:{}", row.section == SidebarSection::Tables ? "tables" : "views",
                         entry_schema(tables_[row.index].name.view()));
    case RowKind::Object: return fmt::format("object-{}", tables_[row.index].name.view());
    case RowKind::Routine:
      return fmt::format("other-{}-{}", routine_id_word(routines_[row.index].kind), row.position);
    case RowKind::Folder: return fmt::format("query-folder-{}", queries_[row.index].folder);
    case RowKind::Query: return fmt::format("query-{}", queries_[row.index].id);
    case RowKind::Snippet: return fmt::format("snippet-{}", snippets_[row.index].id);
  }
  return {};
}

// Returns a copy of the data, so an open menu keeps its target when the lists are replaced.
// Headers, groups, folders and message rows have none.
std::optional<ContextMenuTarget> SidebarRows::row_target(const SidebarRow& row) const {
  switch (row.kind) {
    case RowKind::Object: return ContextMenuTarget{ObjectTarget{tables_[row.index]}};
    case RowKind::Routine: return ContextMenuTarget{routines_[row.index]};
    case RowKind::Query: return ContextMenuTarget{queries_[row.index]};
    case RowKind::Snippet: return ContextMenuTarget{snippets_[row.index]};
    default: return std::nullopt;
  }
}

// Objects are matched by name and queries and snippets by id, so the target is still found after a
// refresh changes their other fields. Routines are compared whole, and one that differs in any
// compared field no longer matches.
bool SidebarRows::row_is_menu_target(const SidebarRow& row) const {
  if (!menu_target) return false;
  const auto kind = row.kind;
  const std::size_t i = row.index;
  return std::visit(
      db::Overloaded{
          [&](const ObjectTarget& t) {
            // The kind test must come first, since i indexes a different list for each kind and
            // could be out of range in this one.
            return kind == RowKind::Object && t.entry.name == tables_[i].name;
          },
          [&](const db::RoutineEntry& t) { return kind == RowKind::Routine && t == routines_[i]; },
          [&](const SavedQuery& t) { return kind == RowKind::Query && t.id == queries_[i].id; },
          [&](const Snippet& t) { return kind == RowKind::Snippet && t.id == snippets_[i].id; }},
      *menu_target);
}

// Views count here too, as they share the Object kind. The comparison uses the full name with its
// schema, not the shortened display name, and an unset active field matches no row.
bool SidebarRows::row_is_active(const SidebarRow& row) const {
  if (row.kind == RowKind::Object)
    return active_table && *active_table == tables_[row.index].name.view();
  if (row.kind == RowKind::Query) return active_query && *active_query == queries_[row.index].id;
  return false;
}

}  // namespace tavoln::ui
