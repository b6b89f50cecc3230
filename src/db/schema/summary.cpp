// Schema summary text for AI assistants.
#include "db/schema/summary.h"

#include <fmt/format.h>

#include "db/base/ascii.h"

namespace tavoln::db {

namespace {

// Counted in characters, not bytes, and after runs of whitespace have been reduced to single
// spaces.
constexpr std::size_t kViewBodyChars = 700;

std::string_view engine_label(DbKind dialect) {
  switch (dialect) {
    case DbKind::Postgres: return "PostgreSQL";
    case DbKind::Mysql: return "MySQL";
    case DbKind::Sqlite: break;
  }
  return "SQLite";
}

// A flag marks the first item, instead of a test for empty output, so an item whose text is empty
// still gets its separator.
template <typename List, typename Fn>
std::string join_map(const List& items, std::string_view sep, Fn fn) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += sep;
    first = false;
    out += fn(item);
  }
  return out;
}

std::string names(const std::vector<SharedText>& list, std::string_view sep) {
  return join_map(list, sep, [](const SharedText& s) { return s.str(); });
}

// The first `max` characters of UTF-8 text, and whether anything was cut.
std::pair<std::string_view, bool> first_chars(std::string_view text, std::size_t max) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a cut falls only
    // where a new character starts. For "héllo" and max 2, the é takes bytes 1 and 2, and the cut
    // comes at byte 3. Text of exactly max characters is returned whole, with false.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == max) return {text.substr(0, i), true};
    ++chars;
  }
  return {text, false};
}

// Whitespace is normalized first, so that an AS standing on a line of its own is still found as "
// AS " and indentation does not use up the character limit.
std::string view_body(const std::string& ddl) {
  std::string normal;
  std::size_t i = 0;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (i < ddl.size()) {
    while (i < ddl.size() && space(ddl[i])) ++i;
    std::size_t start = i;
    while (i < ddl.size() && !space(ddl[i])) ++i;
    if (i > start) {
      if (!normal.empty()) normal += ' ';
      normal.append(ddl, start, i - start);
    }
  }
  // The first " AS " ends the view's header; later ones are column aliases and stay: CREATE VIEW v
  // AS SELECT a AS b gives SELECT a AS b. Changing ASCII case keeps the length, so the position
  // found in the upper-case copy is valid in normal. Without a match the whole text is kept.
  std::size_t as = ascii_upper(normal).find(" AS ");
  std::string body = as == std::string::npos ? normal : normal.substr(as + 4);
  auto [kept, cut] = first_chars(body, kViewBodyChars);
  return cut ? std::string(kept) + "…" : body;
}

// A foreign key may name only its table, in which case it means that table's primary key. The key
// column is looked up in structures; "rowid" is the answer when the table is not listed there or
// its key is not exactly one column.
std::string fk_target_column(const ForeignKeyInfo& fk,
                             const std::vector<TableStructure>& structures) {
  if (!fk.ref_columns.empty()) return fk.ref_columns[0].str();
  for (const TableStructure& s : structures)
    if (ascii_iequals(s.name.view(), fk.ref_table.view())) {
      auto key = primary_key_columns(s.columns);
      return key.size() == 1 ? key[0]->name.str() : "rowid";
    }
  return "rowid";
}

// Facts about one column go on that column's line, and those that span several get lines of their
// own below. A typical line reads: user_id INTEGER NN FK→users.id (on delete cascade).
void write_table(std::string& out, const TableStructure& t,
                 const std::vector<TableStructure>& structures) {
  out += "TABLE " + t.name.str();
  if (t.row_count) out += fmt::format(" (~{} rows)", *t.row_count);
  std::vector<std::string> options;
  if (t.without_rowid) options.emplace_back("WITHOUT ROWID");
  if (t.strict) options.emplace_back("STRICT");
  if (!options.empty())
    out += " [" + join_map(options, ", ", [](const std::string& s) { return s; }) + "]";
  out += "\n";
  const auto key = primary_key_columns(t.columns);
  const auto unique = unique_constraint_columns(t);
  for (const ColumnInfo& c : t.columns) {
    std::vector<std::string> parts{c.name.str()};
    if (!c.data_type.empty()) parts.push_back(c.data_type.str());
    // A composite key is not marked here but on the PK(...) line, as PK on each column would read
    // as several keys. NN is left off every key column, composite or not.
    if (c.pk_position > 0 && key.size() == 1) parts.emplace_back("PK");
    if (c.not_null && c.pk_position == 0) parts.emplace_back("NN");
    if (unique.contains(c.name.str())) parts.emplace_back("UQ");
    if (c.default_value) parts.push_back("default=" + c.default_value->str());
    // No break after a match: a column with two foreign keys gets two FK parts. Composite keys are
    // skipped here and written after the columns.
    for (const ForeignKeyInfo& fk : t.foreign_keys) {
      if (fk.columns.size() != 1 || fk.columns[0].view() != c.name.view()) continue;
      std::string part =
          fmt::format("FK→{}.{}", fk.ref_table.view(), fk_target_column(fk, structures));
      // NO ACTION is the SQL default, so only another rule is worth the space.
      if (fk.on_delete != "NO ACTION")
        part += fmt::format(" (on delete {})", ascii_lower(fk.on_delete));
      parts.push_back(std::move(part));
    }
    out += "  " + join_map(parts, " ", [](const std::string& s) { return s; }) + "\n";
  }
  if (key.size() > 1)
    out += "  PK(" + join_map(key, ", ", [](const ColumnInfo* c) { return c->name.str(); }) + ")\n";
  for (const ForeignKeyInfo& fk : t.foreign_keys)
    if (fk.columns.size() >= 2)
      out += fmt::format("  FK({}) → {}({})\n", names(fk.columns, ", "), fk.ref_table.view(),
                         names(fk.ref_columns, ", "));
  for (const std::string& body : check_constraints(t)) out += "  CHECK " + body + "\n";
  // Only indexes with origin "c" are listed; the others are left out of this line.
  std::vector<std::string> indexes;
  for (const IndexInfo& ix : t.indexes)
    if (ix.origin == "c")
      indexes.push_back(fmt::format("{}{}({})", ix.unique ? "unique " : "", ix.name.view(),
                                    names(ix.columns, ", ")));
  if (!indexes.empty())
    out += "  indexes: " + join_map(indexes, "; ", [](const std::string& s) { return s; }) + "\n";
  auto refs = referencing_entries(t, structures);
  if (!refs.empty())
    out +=
        "  referenced by: " + join_map(refs, ", ", [](const std::string& s) { return s; }) + "\n";
}

void write_view(std::string& out, const TableStructure& v) {
  out += fmt::format("VIEW {} ({})\n", v.name.view(),
                     join_map(v.columns, ", ", [](const ColumnInfo& c) { return c.name.str(); }));
  // Without a stored definition the view is described by its column names alone.
  if (v.ddl) out += "  = " + view_body(*v.ddl) + "\n";
}

void write_item(std::string& out, const TableStructure& s,
                const std::vector<TableStructure>& structures) {
  out += "\n";
  if (s.is_view) write_view(out, s);
  else write_table(out, s, structures);
}

}  // namespace

// One entry for each foreign key, not for each table, so a table pointing here twice is listed
// twice, and one that points to itself is included. A composite key is joined with plus signs, as
// in orders.a+b.
std::vector<std::string> referencing_entries(const TableStructure& described,
                                             const std::vector<TableStructure>& structures) {
  std::vector<std::string> out;
  for (const TableStructure& s : structures)
    for (const ForeignKeyInfo& fk : s.foreign_keys)
      if (ascii_iequals(fk.ref_table.view(), described.name.view()))
        out.push_back(s.name.str() + "." + names(fk.columns, "+"));
  return out;
}

// Looks both ways: tables whose foreign keys point to the chosen one, and tables that the chosen
// one points to. Each is listed once, in the order of structures. The pointers lead into that
// vector, so it must outlive the result.
std::vector<const TableStructure*> related_tables(std::string_view chosen,
                                                  const std::vector<TableStructure>& structures) {
  std::vector<const TableStructure*> out;
  for (const TableStructure& s : structures) {
    if (s.name.view() == chosen) continue;
    bool related = false;
    for (const ForeignKeyInfo& fk : s.foreign_keys)
      if (ascii_iequals(fk.ref_table.view(), chosen)) related = true;
    for (const TableStructure& c : structures) {
      if (related) break;
      if (c.name.view() != chosen) continue;
      for (const ForeignKeyInfo& fk : c.foreign_keys)
        if (ascii_iequals(fk.ref_table.view(), s.name.view())) related = true;
    }
    if (related) out.push_back(&s);
  }
  return out;
}

// Even for a single table, structures should hold the whole schema: the referenced-by line,
// implicit foreign key targets and related tables are all looked up there.
std::string schema_summary_text(DbKind dialect, std::string_view database_name,
                                const std::vector<TableStructure>& structures,
                                const std::optional<std::string>& table) {
  std::string out;
  const std::string_view label = engine_label(dialect);
  if (!table) {
    std::size_t views = 0;
    // Tables are what remains after the views: 5 structures with 2 views read as 3 tables, 2
    // views.
    for (const TableStructure& s : structures) views += s.is_view ? 1 : 0;
    out += fmt::format("{} database \"{}\" — {} tables, {} views.\n", label, database_name,
                       structures.size() - views, views);
  } else {
    out += fmt::format("Table \"{}\" from {} database \"{}\".\n", *table, label, database_name);
  }
  out += "Notation: PK primary key · NN not null · UQ unique · FK→table.column · default=expr\n";
  if (!table) {
    // Two passes put all tables before the views, each group keeping its given order.
    for (const TableStructure& s : structures)
      if (!s.is_view) write_item(out, s, structures);
    for (const TableStructure& s : structures)
      if (s.is_view) write_item(out, s, structures);
    return out;
  }
  // The name is compared with its case. If nothing matches, no entry is written, but the heading
  // and any related tables still are.
  for (const TableStructure& s : structures)
    if (s.name.view() == *table) write_item(out, s, structures);
  auto related = related_tables(*table, structures);
  if (!related.empty()) {
    out += "\nRelated tables:\n";
    for (const TableStructure* r : related)
      out += fmt::format("  {}({})\n", r->name.view(),
                         join_map(r->columns, ", ", [](const ColumnInfo& c) {
                           // In this short form each key column is marked, even in a composite
                           // key, since no separate PK(...) line follows.
                           return c.pk_position > 0 ? c.name.str() + " PK" : c.name.str();
                         }));
  }
  return out;
}

}  // namespace tavoln::db
