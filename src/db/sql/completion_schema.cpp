// Part of the SQL completion module (completion.h): names from the schema, looked up, quoted
// when the dialect needs it and described.
#include <unicode/uchar.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/base/text_case.h"
#include "db/sql/completion.h"
#include "db/sql/completion_parts.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"

namespace tavoln::db {

namespace sql_completion {

namespace {

// Produces candidates from the loaded schema and from the tables a statement refers to, and
// decides how each name has to be written in the dialect. References are resolved to tables by
// find_table_by_name, and tables_in_scope turns them into the scope that the column and alias
// functions read. Each add function appends to the same candidate vector; some filter by the typed
// prefix, others leave that to later scoring. Scope entries point into the table list, so that
// list has to stay unchanged while they are in use.
char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char c0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c0 < 0x80) return c0;
  std::size_t n = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC0 ? 2 : 1;
  if (n == 1 || i + n > s.size()) return 0xFFFD;
  char32_t cp = c0 & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  len = n;
  return cp;
}

bool alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }
// Wider than decimal digits: any character with a Unicode numeric type counts.
bool numeric(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

std::string table_detail(const CompletionTable& t) { return t.is_view ? "view" : "tabela"; }
CompletionKind table_kind(const CompletionTable& t) {
  return t.is_view ? CompletionKind::View : CompletionKind::Table;
}

// Resolves what stands before the dot, first as an alias, then as an unaliased table of the
// statement, then as any known table, and last as a schema. With "from sales.orders o", the
// qualifier "o" gives the columns of sales.orders, while "sales" gives the tables of that schema.
void add_qualified_names(std::vector<CompletionItem>& cands,
                         std::span<const CompletionTable> tables, std::span<const Reference> refs,
                         const std::string& qualifier, std::string_view lprefix, DbKind dialect) {
  const CompletionTable* found = nullptr;
  const Reference* match = nullptr;
  for (const auto& r : refs) {
    if (r.alias && ascii_iequals(*r.alias, qualifier)) {
      match = &r;
      break;
    }
  }
  if (!match) {
    for (const auto& r : refs) {
      if (!r.alias &&
          (ascii_iequals(r.name, qualifier) || ascii_iequals(after_first_dot(r.name), qualifier))) {
        match = &r;
        break;
      }
    }
  }
  if (match) found = find_table_by_name(tables, match->name, dialect);
  // Also reached when a reference matched but its table is not in the list, so the qualifier
  // itself gets a try.
  if (!found) found = find_table_by_name(tables, qualifier, dialect);
  if (found) {
    for (const auto& c : found->columns) {
      cands.push_back({std::nullopt, c.name, quote_ident_if_needed(c.name, dialect),
                       ascii_lower(c.data_type), 0, CompletionKind::Column});
    }
    return;
  }
  // The dot belongs to the searched text, otherwise "sales" would also accept tables of a schema
  // called "sales_old".
  std::string want = ascii_lower(qualifier) + ".";
  for (const auto& t : tables) {
    if (ascii_istarts_with(t.name, want) && icontains(after_first_dot(t.name), lprefix)) {
      std::string part(after_first_dot(t.name));
      cands.push_back({std::nullopt, part, quote_ident_if_needed(part, dialect), table_detail(t), 0,
                       table_kind(t)});
    }
  }
}

void add_ctes(std::vector<CompletionItem>& cands, std::span<const std::string> ctes,
              DbKind dialect) {
  for (const auto& c : ctes)
    cands.push_back(
        {std::nullopt, c, quote_ident_if_needed(c, dialect), "CTE", 0, CompletionKind::Table});
}

void add_tables(std::vector<CompletionItem>& cands, std::span<const CompletionTable> tables,
                std::string_view lprefix, DbKind dialect) {
  for (const auto& t : tables) {
    if (!icontains(t.name, lprefix)) continue;
    cands.push_back({std::nullopt, t.name, quote_qualified_if_needed(t.name, dialect),
                     table_detail(t), 0, table_kind(t)});
  }
}

void add_schemas(std::vector<CompletionItem>& cands, std::span<const CompletionTable> tables,
                 std::string_view lprefix, DbKind dialect) {
  std::vector<std::string_view> seen;
  for (const auto& t : tables) {
    auto dot = t.name.find('.');
    if (dot == std::string::npos) continue;
    std::string_view schema = std::string_view(t.name).substr(0, dot);
    if (std::find(seen.begin(), seen.end(), schema) != seen.end()) continue;
    // Recorded before the prefix test, so a rejected schema is not tested again for each of its
    // tables.
    seen.push_back(schema);
    if (!icontains(schema, lprefix)) continue;
    cands.push_back({std::nullopt, std::string(schema),
                     quote_ident_if_needed(schema, dialect) + ".", "schema", 0,
                     CompletionKind::Schema});
  }
}

// References without a known table, such as a CTE's name, drop out. A table joined to itself
// yields two entries, one for each alias.
std::vector<InScope> tables_in_scope(std::span<const CompletionTable> tables,
                                     std::span<const Reference> refs, DbKind dialect) {
  std::vector<InScope> scope;
  for (const auto& r : refs) {
    if (const auto* t = find_table_by_name(tables, r.name, dialect)) {
      scope.push_back(
          {r.alias ? *r.alias : std::string(after_first_dot(t->name)), t, r.is_write_target});
    }
  }
  return scope;
}

void add_scope_columns(std::vector<CompletionItem>& cands, std::span<const InScope> scope,
                       bool set_list, DbKind dialect) {
  // First pass: counts how many scope entries have each column, ignoring case. In "users a join
  // users b" every column counts at least 2, so the second pass offers a.id and b.id instead of a
  // bare id.
  std::vector<std::pair<std::string, int>> counts;
  for (const auto& s : scope) {
    for (const auto& c : s.table->columns) {
      std::string l = ascii_lower(c.name);
      auto it =
          std::find_if(counts.begin(), counts.end(), [&](const auto& p) { return p.first == l; });
      if (it == counts.end()) {
        counts.push_back({l, 1});
      } else {
        ++it->second;
      }
    }
  }
  for (const auto& s : scope) {
    for (const auto& c : s.table->columns) {
      std::string l = ascii_lower(c.name);
      int n = std::find_if(counts.begin(), counts.end(), [&](const auto& p) {
                return p.first == l;
              })->second;
      std::string type = ascii_lower(c.data_type);
      // The left side of an assignment in SET takes bare column names, so the written table's
      // columns go unqualified there even if another table shares them.
      if (n > 1 && !(set_list && s.is_write_target)) {
        cands.push_back({std::nullopt, s.qualifier + "." + c.name,
                         quote_ident_if_needed(s.qualifier, dialect) + "." +
                             quote_ident_if_needed(c.name, dialect),
                         type, 0, CompletionKind::Column});
      } else {
        // With a single table its name would say nothing new; with several, it shows where the
        // column comes from.
        std::string detail = scope.size() == 1 ? type : type + " · " + s.qualifier;
        cands.push_back({std::nullopt, c.name, quote_ident_if_needed(c.name, dialect), detail, 0,
                         CompletionKind::Column});
      }
    }
  }
}

void add_named_columns(std::vector<CompletionItem>& cands, CompletionNameIndex* names,
                       const std::vector<CompletionTable>& tables, std::string_view lprefix,
                       DbKind dialect) {
  // A name shared by many tables is offered once, with the first table that has it.
  CompletionNameIndex local;
  CompletionNameIndex& index = names ? *names : local;
  // The index is tied to one vector by address and its contents are not compared; emptying
  // index.columns makes the next call rebuild it. Without a shared index the local one is built on
  // each call.
  if (index.built_for != &tables || (index.columns.empty() && !tables.empty())) {
    index.built_for = &tables;
    index.columns.clear();
    std::unordered_set<std::string_view> offered;
    for (std::size_t i = 0; i < tables.size(); ++i) {
      for (const auto& c : tables[i].columns)
        if (offered.insert(c.name).second) index.columns.emplace_back(c.name, i);
    }
  }
  for (const auto& [name, i] : index.columns) {
    if (!icontains(name, lprefix)) continue;
    const CompletionTable& t = tables[i];
    // The search always succeeds while the index matches the tables, since each name was recorded
    // from this very table. That is why the result is used without a check.
    const auto c = std::find_if(t.columns.begin(), t.columns.end(),
                                [&](const CompletionColumn& col) { return col.name == name; });
    cands.push_back({std::nullopt, c->name, quote_ident_if_needed(c->name, dialect),
                     ascii_lower(c->data_type) + " · " + t.name, 0, CompletionKind::Column});
  }
}

void add_aliases_and_scope_tables(std::vector<CompletionItem>& cands,
                                  std::span<const Reference> refs, std::span<const InScope> scope,
                                  DbKind dialect) {
  for (const auto& r : refs) {
    if (r.alias)
      cands.push_back({std::nullopt, *r.alias, quote_ident_if_needed(*r.alias, dialect), r.name, 0,
                       CompletionKind::Alias});
  }
  for (const auto& s : scope) {
    // A scope entry whose qualifier is an alias was already offered by the loop above, so it is
    // skipped here.
    bool is_alias = std::any_of(refs.begin(), refs.end(), [&](const Reference& r) {
      return r.alias && *r.alias == s.qualifier;
    });
    if (!is_alias) {
      cands.push_back({std::nullopt, s.qualifier, quote_ident_if_needed(s.qualifier, dialect),
                       "em uso", 0, table_kind(*s.table)});
    }
  }
}

}  // namespace sql_completion

using namespace sql_completion;

std::string unquote_ident(std::string_view t) {
  if (t.empty()) return {};
  auto strip = [&](char q) {
    // Each end is stripped on its own, so a half-typed name with only its opening quote works too.
    std::size_t a = 0, b = t.size();
    while (a < b && t[a] == q) ++a;
    while (b > a && t[b - 1] == q) --b;
    std::string out;
    for (std::size_t i = a; i < b; ++i) {
      out.push_back(t[i]);
      // A doubled quote inside the name stands for one: "a""b" becomes a"b.
      if (t[i] == q && i + 1 < b && t[i + 1] == q) ++i;
    }
    return out;
  };
  if (t.front() == '"') return strip('"');
  if (t.front() == '`') return strip('`');
  if (t.front() == '[') {
    std::size_t a = 0, b = t.size();
    while (a < b && t[a] == '[') ++a;
    while (b > a && t[b - 1] == ']') --b;
    return std::string(t.substr(a, b - a));
  }
  return std::string(t);
}

// Compares without regard to case and returns a pointer into the given tables, or null. Full names
// are tried over the whole list first, so in Postgres "orders" finds a table listed as such before
// one listed as "sales.orders".
const CompletionTable* find_table_by_name(std::span<const CompletionTable> tables,
                                          std::string_view name, DbKind dialect) {
  // Requiring more than 7 characters leaves a bare "public." as it is instead of turning it into
  // an empty name.
  if (dialect == DbKind::Postgres && name.size() > 7 && ascii_istarts_with(name, "public."))
    name.remove_prefix(7);
  for (const auto& t : tables) {
    if (ascii_iequals(t.name, name)) return &t;
  }
  if (dialect == DbKind::Postgres) {
    for (const auto& t : tables) {
      if (ascii_iequals(after_first_dot(t.name), name)) return &t;
    }
  }
  return nullptr;
}

// Leaves a name bare only if it begins with a letter or underscore, goes on with letters, digits
// or underscores, and is no keyword. An empty name is quoted, and so is one with malformed bytes,
// because decode's replacement character is neither letter nor number.
std::string quote_ident_if_needed(std::string_view name, DbKind dialect) {
  bool plain = !name.empty();
  for (std::size_t i = 0; plain && i < name.size();) {
    std::size_t len = 1;
    char32_t c = decode(name, i, len);
    bool ascii_letter = c < 0x80 && is_ascii_alpha(static_cast<unsigned char>(c));
    bool alpha = ascii_letter || c == '_' || (c >= 0xAA && alphabetic(c));
    // Digits are allowed later on but not first: "fa2" may stay bare, "2fa" may not.
    if (i == 0 && !alpha) plain = false;
    if (!alpha && !(c < 0x80 && is_ascii_digit(static_cast<unsigned char>(c))) &&
        !(c >= 0xB2 && numeric(c))) {
      plain = false;
    }
    // Postgres folds unquoted names to lower case, so a bare Users would refer to users.
    if (dialect == DbKind::Postgres) {
      if (c >= 'A' && c <= 'Z') plain = false;
      if (c >= 0xC0 && c <= 0x1F3FF && u_isUUppercase(static_cast<UChar32>(c))) plain = false;
    }
    i += len;
  }
  // A well-formed name can still be a reserved word: a table called "order" needs its quotes.
  if (plain && is_sql_keyword(name)) plain = false;
  return plain ? std::string(name) : quote_ident(dialect, name);
}

// The parts are quoted one by one, leaving the dot outside; quotes around the whole would make it
// a single identifier.
std::string quote_qualified_if_needed(std::string_view name, DbKind dialect) {
  const QualifiedName relation = relation_of_display_name(name, dialect);
  if (relation.schema.empty()) return quote_ident_if_needed(relation.name, dialect);
  return quote_ident_if_needed(relation.schema, dialect) + "." +
         quote_ident_if_needed(relation.name, dialect);
}

// Builds the table list row by row and compares only with the last entry, so rows of one table
// must arrive together. A row without a column still creates the table, and the view flag is taken
// from the table's first row.
void add_completion_column(std::vector<CompletionTable>& out, std::string table, bool view,
                           const std::optional<CompletionColumn>& column) {
  if (out.empty() || out.back().name != table)
    out.push_back(CompletionTable{std::move(table), {}, view});
  if (column) out.back().columns.push_back(*column);
}

}  // namespace tavoln::db
