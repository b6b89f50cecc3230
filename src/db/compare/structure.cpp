// compare_table_structures and compare_schemas: columns by name, then key, foreign keys and
// relation kind; nothing else of the catalogue takes part.
#include "db/compare/structure.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/text_case.h"
#include "db/base/utf8.h"
#include "db/sql/type_affinity.h"

namespace tavoln::db {

namespace {

// Sets two catalogue descriptions side by side and writes each difference as one line of text.
// compare_schemas pairs the tables and runs compare_table_structures on each pair; an empty result
// there is what makes a pair equal. Inside a pair the order is fixed: source columns, columns left
// over in the target, primary key, foreign keys, relation kind. Equality is decided on normalised
// forms of types, defaults and names, so a difference in letter case alone does not produce a
// line. No state is kept between calls.
std::string type_text(std::string_view declared) {
  if (trim_unicode_whitespace(declared).empty()) return "sem tipo";
  return unicode_lower(declared);
}

// Within one engine the declared types must agree after trimming, ignoring ASCII case: "INTEGER"
// and " integer" match, "int" and "integer" do not. Across engines the same kind of data has
// different type names, so the affinity computed for each engine is compared instead.
bool same_type(const TableStructure& s, const ColumnInfo& sc, const TableStructure& t,
               const ColumnInfo& tc) {
  if (s.engine == t.engine)
    return ascii_iequals(trim_unicode_whitespace(sc.data_type.view()),
                         trim_unicode_whitespace(tc.data_type.view()));
  return type_affinity(s.engine, sc.data_type.view()) ==
         type_affinity(t.engine, tc.data_type.view());
}

// Used for the printed line; default_form is what decides whether two defaults differ.
std::optional<std::string> stored_default(const ColumnInfo& c) {
  if (!c.default_value) return std::nullopt;
  return c.default_value->str();
}

// The form used for comparing: CURRENT_TIMESTAMP and current_timestamp agree. A column without a
// default gives nullopt, which is unequal to a default whose text is empty.
std::optional<std::string> default_form(const ColumnInfo& c) {
  if (!c.default_value) return std::nullopt;
  return unicode_lower(trim_unicode_whitespace(c.default_value->view()));
}

const char* nullability(bool not_null) { return not_null ? "NOT NULL" : "aceita NULL"; }

// Names keep the order primary_key_columns gives them, and the caller compares the lists element
// by element, so the same columns in another order count as a different key.
std::vector<std::string> key_names(const std::vector<ColumnInfo>& columns) {
  std::vector<std::string> out;
  for (const ColumnInfo* c : primary_key_columns(columns))
    out.push_back(unicode_lower(c->name.view()));
  return out;
}

std::string join(const std::vector<SharedText>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i].view();
  }
  return out;
}

// Builds one comparable text per foreign key, such as "(cliente_id) → clientes(id)". The columns,
// the referenced table and its columns are all that enters it, and column order inside a key
// matters. Sorting makes the order of the report lines independent of the catalogue's order.
std::vector<std::string> fk_signatures(const std::vector<ForeignKeyInfo>& keys) {
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (const ForeignKeyInfo& fk : keys)
    out.push_back(unicode_lower(
        fmt::format("({}) → {}({})", join(fk.columns), fk.ref_table.view(), join(fk.ref_columns))));
  std::sort(out.begin(), out.end());
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

bool names_match(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

std::string format_name_list(const std::vector<std::string>& names) {
  if (names.empty()) return "(nenhuma)";
  std::string out = "(";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out + ")";
}

std::string format_optional_value(const std::optional<std::string>& value) {
  return value ? *value : std::string("(nenhum)");
}

std::vector<std::string> compare_table_structures(const TableStructure& source,
                                                  const TableStructure& target) {
  std::vector<std::string> out;
  const bool same_dialect = source.engine == target.engine;
  for (const ColumnInfo& sc : source.columns) {
    auto tc = std::find_if(target.columns.begin(), target.columns.end(), [&](const ColumnInfo& c) {
      return names_match(sc.name.view(), c.name.view());
    });
    const std::string_view name = sc.name.view();
    if (tc == target.columns.end()) {
      out.push_back(
          fmt::format("coluna só na origem: {} ({})", name, type_text(sc.data_type.view())));
      // With no partner column, tc is the end iterator and the checks below would dereference it,
      // so the loop moves on.
      continue;
    }
    // The type, nullability and default checks are independent of each other, so one column can
    // add up to three lines.
    if (!same_type(source, sc, target, *tc))
      out.push_back(fmt::format("{}: tipo {} → {}", name, type_text(sc.data_type.view()),
                                type_text(tc->data_type.view())));
    if (sc.not_null != tc->not_null)
      out.push_back(
          fmt::format("{}: {} → {}", name, nullability(sc.not_null), nullability(tc->not_null)));
    // Default expressions are written in the engine's own SQL, so they are compared just when both
    // sides run the same engine. Between PostgreSQL and MySQL a differing default adds no line.
    if (same_dialect && default_form(sc) != default_form(*tc))
      out.push_back(fmt::format("{}: valor padrão {} → {}", name,
                                format_optional_value(stored_default(sc)),
                                format_optional_value(stored_default(*tc))));
  }
  // The loop above walks the source columns and cannot see a column that exists in the target
  // alone, hence this second pass.
  for (const ColumnInfo& tc : target.columns) {
    const bool paired = std::any_of(
        source.columns.begin(), source.columns.end(),
        [&](const ColumnInfo& c) { return names_match(c.name.view(), tc.name.view()); });
    if (!paired)
      out.push_back(fmt::format("coluna só no destino: {} ({})", tc.name.view(),
                                type_text(tc.data_type.view())));
  }
  const auto source_key = key_names(source.columns);
  const auto target_key = key_names(target.columns);
  // Two tables without a key compare equal here. If one side has a key on id and the other has
  // none, the line ends in "(id) → (nenhuma)".
  if (source_key != target_key)
    out.push_back(fmt::format("chave primária: {} → {}", format_name_list(source_key),
                              format_name_list(target_key)));
  const auto source_fks = fk_signatures(source.foreign_keys);
  const auto target_fks = fk_signatures(target.foreign_keys);
  // Signatures match whole or not at all, so a foreign key that now points to another table
  // appears twice: once as source only and once as target only.
  for (const std::string& s : source_fks)
    if (!contains(target_fks, s)) out.push_back("chave estrangeira só na origem: " + s);
  for (const std::string& t : target_fks)
    if (!contains(source_fks, t)) out.push_back("chave estrangeira só no destino: " + t);
  if (source.is_view != target.is_view) out.push_back("é tabela de um lado e view do outro");
  return out;
}

// Each source table ends in exactly one place: only_in_source, equal_count or changed. With A and
// B in the source and a and C in the target, A pairs with a, B is source only and C is target
// only.
SchemaDiff compare_schemas(const std::vector<TableStructure>& source,
                           const std::vector<TableStructure>& target) {
  SchemaDiff out;
  // The pointers refer to elements of target, which the caller keeps alive and unchanged during
  // the call.
  std::unordered_map<std::string, const TableStructure*> by_name;
  by_name.reserve(target.size());
  for (const TableStructure& t : target) by_name[unicode_lower(t.name.view())] = &t;
  std::unordered_map<std::string, bool> source_names;
  for (const TableStructure& s : source) {
    std::string key = unicode_lower(s.name.view());
    source_names.emplace(key, true);
    auto found = by_name.find(key);
    if (found == by_name.end()) {
      out.only_in_source.push_back(s.name.str());
      continue;
    }
    auto lines = compare_table_structures(s, *found->second);
    if (lines.empty()) ++out.equal_count;
    else out.changed.push_back(TableDiff{s.name.str(), std::move(lines)});
  }
  // Walks the target list itself rather than the map, so only_in_target keeps the target's order.
  // source_names serves as a set: its keys are tested and its bool values are never read.
  for (const TableStructure& t : target)
    if (!source_names.contains(unicode_lower(t.name.view())))
      out.only_in_target.push_back(t.name.str());
  return out;
}

}  // namespace tavoln::db
