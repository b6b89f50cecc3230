// The structure change plan for MySQL and SQLite; PostgreSQL is planned in db/schema/pg_alter.cpp.
#include "db/schema/plan.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "db/schema/column_matching.h"
#include "db/schema/pg_alter.h"
#include "db/sql/quoting.h"
#include "db/sql/tokenizer.h"

namespace tavoln::db {

namespace {

// The separator goes in only once the result holds text, so an empty item at the front would get
// none after it.
std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const std::string& s : items) {
    if (!out.empty()) out += sep;
    out += s;
  }
  return out;
}

std::string qm(std::string_view name) { return quote_ident(DbKind::Mysql, name); }

// Presence is compared before anything is dereferenced: two absent references are equal, and one
// absent reference differs from any present one.
bool same_reference(const ColumnDesign& a, const ColumnDesign& b) {
  if (a.reference.has_value() != b.reference.has_value()) return false;
  if (!a.reference) return true;
  return a.reference->ref_table == b.reference->ref_table &&
         a.reference->ref_column == b.reference->ref_column;
}

// The first key over exactly this one column, or null. Composite keys are passed over, since a
// design row can stand only for a single-column reference. The pointer leads into the table and
// lives no longer than it.
const ForeignKeyInfo* single_column_key(const TableStructure& table, std::string_view column) {
  for (const ForeignKeyInfo& fk : table.foreign_keys)
    if (fk.columns.size() == 1 && fk.columns[0].view() == column) return &fk;
  return nullptr;
}

// Only an index with origin "u" counts, so clearing a column's unique flag leaves an index of
// another origin in place even if it covers the same column.
const IndexInfo* single_column_unique(const TableStructure& table, std::string_view column) {
  for (const IndexInfo& ix : table.indexes)
    if (ix.origin == "u" && ix.columns.size() == 1 && ix.columns[0].view() == column) return &ix;
  return nullptr;
}

const ColumnInfo* live_column(const TableStructure& table, std::string_view name) {
  for (const ColumnInfo& c : table.columns)
    if (c.name.view() == name) return &c;
  return nullptr;
}

// Collects the clauses of one ALTER TABLE in items. In each pair the first row is the edited one
// and the second the loaded one. Keys and indexes to remove come first and are named by the old
// columns; what is added comes last and uses the new names.
std::expected<StructureChangePlan, std::string> mysql_plan(const TableStructure& table,
                                                           const TableDesign& design) {
  ColumnMatching m = match_columns(table, design);
  StructureChangePlan plan;
  // Automatic numbering belongs to the table, not to a row, so the numbered column is worked out
  // for the old and the new design and compared column by column below.
  const std::optional<std::string> old_auto = auto_numbered_column(m.old_design);
  const std::optional<std::string> new_auto = auto_numbered_column(design);
  auto is_auto = [&](const ColumnDesign* c) {
    return new_auto && *new_auto == trim_space(c->name);
  };
  auto was_auto = [&](const ColumnDesign* partner) {
    return old_auto && *old_auto == partner->name;
  };
  if (design.auto_numbering && !new_auto)
    plan.notes.push_back(
        "O AUTO_INCREMENT só vale para uma chave primária de uma coluna inteira (INT, BIGINT...): foi "
        "ignorado.");

  std::vector<std::string> items;
  // MySQL has no clause that alters a foreign key, so a changed one is dropped here and added
  // again by the last loop. It also refuses to drop a column or index that a foreign key still
  // needs.
  for (auto [kept, partner] : m.pairs) {
    if (!partner->reference) continue;
    if (kept->reference && *kept->reference == *partner->reference &&
        kept->ref_actions == partner->ref_actions)
      continue;
    if (const ForeignKeyInfo* fk = single_column_key(table, partner->name))
      items.push_back("DROP FOREIGN KEY " + qm(fk->name.view()));
  }
  for (const ColumnDesign* gone : m.dropped)
    if (gone->reference)
      if (const ForeignKeyInfo* fk = single_column_key(table, gone->name))
        items.push_back("DROP FOREIGN KEY " + qm(fk->name.view()));

  // The old key is read under the new names so that a rename alone is no key change: key id
  // renamed to code gives {code} on both sides, and no DROP PRIMARY KEY. Both lists are ordered,
  // so the same columns in another order do count as a change.
  const std::vector<std::string> old_key =
      primary_key_under_new_names(m.old_design.columns, m.pairs);
  std::vector<std::string> new_key;
  for (const ColumnDesign* c : m.named)
    if (c->primary_key) new_key.emplace_back(trim_space(c->name));
  const bool key_changed = old_key != new_key;
  if (key_changed && !old_key.empty()) items.push_back("DROP PRIMARY KEY");

  // The index is dropped by its own name, looked up through the old column name. When no matching
  // index is found, no clause is written.
  for (auto [kept, partner] : m.pairs)
    if (partner->unique && !kept->unique)
      if (const IndexInfo* ix = single_column_unique(table, partner->name))
        items.push_back("DROP INDEX " + qm(ix->name.view()));

  for (const ColumnDesign* gone : m.dropped) items.push_back("DROP COLUMN " + qm(gone->name));

  for (auto [kept, partner] : m.pairs) {
    // Type case and outer spaces do not count as a change, so INT against " int" leaves the column
    // alone. A default is compared with its case, since 'a' and 'A' are different values. The
    // numbering test catches a column that only gains or loses AUTO_INCREMENT.
    const bool unchanged =
        trim_space(kept->name) == partner->name &&
        ascii_iequals(trim_space(kept->data_type), trim_space(partner->data_type)) &&
        kept->not_null == partner->not_null &&
        trim_space(kept->default_value) == trim_space(partner->default_value) &&
        was_auto(partner) == is_auto(kept);
    if (unchanged) continue;
    const ColumnInfo* live = live_column(table, partner->name);
    // Reached only for a column that changed, so a table with untouched generated columns can
    // still be planned. One that changed ends the whole plan, not just its own clause.
    if (live && live->generated > 1)
      return std::unexpected(fmt::format(
          "A coluna \"{}\" é gerada (GENERATED ALWAYS AS ...): mude-a pelo SQL.", partner->name));
    // CHANGE COLUMN replaces the whole definition, and MySQL drops whatever the new one leaves
    // out. Collation, ON UPDATE and comment have no place in the comparison above, so they are
    // carried over from the live column; a rename would otherwise lose them.
    std::optional<MysqlColumnExtras> extras;
    if (live) extras = MysqlColumnExtras{live->collation, live->on_update, live->comment};
    items.push_back("CHANGE COLUMN " + qm(partner->name) + " " +
                    mysql_column_definition(*kept, is_auto(kept), extras));
  }
  for (const ColumnDesign* c : m.added)
    items.push_back("ADD COLUMN " + mysql_column_definition(*c, is_auto(c), std::nullopt));
  // The old key must be gone first, as a table has one primary key at most. If the design has no
  // key columns left, the key is dropped and nothing replaces it.
  if (key_changed && !new_key.empty())
    items.push_back("ADD PRIMARY KEY (" + quoted_name_list(DbKind::Mysql, new_key) + ")");

  // Null for an added row and for a row whose original name matched no old column; takes_part
  // tells these two apart.
  auto partner_of = [&](const ColumnDesign* c) -> const ColumnDesign* {
    for (auto [kept, partner] : m.pairs)
      if (kept == c) return partner;
    return nullptr;
  };
  auto takes_part = [&](const ColumnDesign* c) {
    return !c->original_name || partner_of(c) != nullptr;  // rows naming no old column do nothing
  };
  for (const ColumnDesign* c : m.named) {
    if (!c->unique || !takes_part(c)) continue;
    // An index that was already there survives CHANGE COLUMN, even under a new name, so it must
    // not be added twice.
    if (const ColumnDesign* p = partner_of(c); p && p->unique) continue;
    // A key of one column is unique by itself. With a key (a, b), a alone may repeat, so a unique
    // flag on a still needs its own index.
    if (c->primary_key && new_key.size() == 1) continue;
    items.push_back("ADD UNIQUE (" + qm(trim_space(c->name)) + ")");
  }
  for (const ColumnDesign* c : m.named) {
    // A reference with an empty table counts as none: clearing the target drops the old foreign
    // key in the first loop and adds nothing here.
    if (!c->reference || c->reference->ref_table.empty() || !takes_part(c)) continue;
    // This test mirrors the one that decides the drops. If they came to differ, a key could be
    // dropped and not restored, or added a second time.
    if (const ColumnDesign* p = partner_of(c);
        p && p->reference && *p->reference == *c->reference && p->ref_actions == c->ref_actions)
      continue;
    items.push_back("ADD " + mysql_foreign_key_clause(*c));
  }

  // All clauses share one statement because some hold only together: MySQL demands that an
  // AUTO_INCREMENT column be part of a key, so dropping the key alone would be refused while the
  // column is still numbered.
  if (!items.empty()) {
    std::string statement = "ALTER TABLE " + qm(table.name.view()) + "\n  " + join(items, ",\n  ");
    std::erase(statement, '\0');
    plan.statements.push_back(std::move(statement));
  }
  const std::string new_name(trim_space(design.name));
  // The ALTER TABLE above names the table by its old name, so the rename must follow it.
  if (new_name != table.name.view()) {
    plan.statements.push_back("RENAME TABLE " + qm(table.name.view()) + " TO " + qm(new_name));
    plan.new_table_name = new_name;
  }
  if (!plan.statements.empty())
    plan.notes.push_back(
        "No MySQL a mudança vai num ALTER TABLE só: se ele falhar, a tabela fica como estava. Tabelas grandes podem "
        "ficar bloqueadas enquanto o servidor reescreve os dados.");
  return plan;
}

// Table-level clauses with renamed columns written under their new names.
std::string rename_columns_in_constraint(
    const std::string& text, const std::vector<std::pair<std::string, std::string>>& renames) {
  // The output is built from the tokens alone, so text inside a string literal stays as it is.
  // Each token is replaced at most once, which lets two columns swap names: with a to b and b to
  // a, CHECK (a > b) gets the two names exchanged, not the same name twice.
  std::string out;
  for (const SqlToken& t : tokenize_sql(text, DbKind::Sqlite)) {
    std::string_view piece = t.text(text);
    std::optional<std::string> name;
    // Keywords are tried too, because a column may bear a word that the tokenizer counts as one.
    if (t.kind == TokenKind::Keyword || t.kind == TokenKind::Identifier) {
      name = std::string(piece);
    } else if (t.kind == TokenKind::QuotedIdentifier && piece.size() > 1) {
      // Takes off the outer quotes and turns each doubled quote into one, so "a""b" is looked up
      // as a"b. The size test above keeps a lone quote from making the length negative.
      std::string inner;
      std::string_view body = piece.substr(1, piece.size() - 2);
      for (std::size_t i = 0; i < body.size(); ++i) {
        inner += body[i];
        if (body[i] == '"' && i + 1 < body.size() && body[i + 1] == '"') ++i;
      }
      name = std::move(inner);
    }
    bool replaced = false;
    if (name)
      for (const auto& [old_name, new_name] : renames)
        if (ascii_iequals(*name, old_name)) {
          out += quote_ident(DbKind::Sqlite, new_name);
          replaced = true;
          break;
        }
    if (!replaced) out.append(piece);
  }
  return out;
}

// Chooses between two ways: renames plus columns appended in place, or a rebuild through a
// temporary table. Any single change that SQLite's ALTER TABLE cannot make in place, or that is
// not attempted there, sets rebuild.
std::expected<StructureChangePlan, std::string> sqlite_plan(const TableStructure& table,
                                                            const TableDesign& design) {
  if (std::any_of(table.columns.begin(), table.columns.end(),
                  [](const ColumnInfo& c) { return c.generated > 1; }))
    return std::unexpected("Esta tabela tem colunas geradas (GENERATED); edite-a via SQL.");
  const TableDesign old_design = design_from_structure(table);
  const std::vector<const ColumnDesign*> named = collect_non_blank(design.columns);
  std::vector<const ColumnDesign*> kept, added;
  for (const ColumnDesign* c : named) (c->original_name ? kept : added).push_back(c);
  std::unordered_set<std::string> kept_originals;
  for (const ColumnDesign* c : kept) kept_originals.insert(*c->original_name);
  std::vector<const ColumnDesign*> dropped;
  std::vector<std::string> old_kept_order;
  for (const ColumnDesign& c : old_design.columns) {
    if (kept_originals.contains(c.name)) old_kept_order.push_back(c.name);
    else dropped.push_back(&c);
  }
  // Reads original_name unchecked, so it may be called for kept rows only. A null result forces a
  // rebuild below.
  auto partner_of = [&](const ColumnDesign* c) -> const ColumnDesign* {
    for (const ColumnDesign& o : old_design.columns)
      if (o.name == *c->original_name) return &o;
    return nullptr;
  };
  auto norm_default = [&](const ColumnDesign& c) {
    return default_value_sql(c.default_value, design.engine).value_or("");
  };

  StructureChangePlan plan;
  // Renames are recorded on both ways; a rename alone does not set rebuild.
  for (const ColumnDesign* c : kept)
    if (trim_space(c->name) != *c->original_name)
      plan.column_renames.emplace_back(*c->original_name, std::string(trim_space(c->name)));

  bool rebuild = design.auto_numbering != old_design.auto_numbering ||
                 design.without_rowid != old_design.without_rowid ||
                 design.strict != old_design.strict || !dropped.empty();
  for (const ColumnDesign* c : kept) {
    const ColumnDesign* p = partner_of(c);
    if (!p || !ascii_iequals(trim_space(c->data_type), trim_space(p->data_type)) ||
        c->primary_key != p->primary_key || c->not_null != p->not_null || c->unique != p->unique ||
        norm_default(*c) != norm_default(*p) || !same_reference(*c, *p))
      rebuild = true;
  }
  // Kept columns are compared by their old names, so only a move shows up, not a rename. SQLite
  // cannot reorder columns in place.
  std::vector<std::string> new_kept_order;
  for (const ColumnDesign* c : kept) new_kept_order.push_back(*c->original_name);
  if (new_kept_order != old_kept_order) rebuild = true;
  bool seen_added = false;
  for (const ColumnDesign* c : named) {
    if (!c->original_name) seen_added = true;
    else if (seen_added) rebuild = true;  // an added column stands before a kept one
  }
  for (const ColumnDesign* c : added) {
    // Follows SQLite's limits on ADD COLUMN, tested in order: no key or unique column, no NOT NULL
    // without a default, since existing rows would hold NULL, no default such as CURRENT_TIMESTAMP
    // or (1 + 1), and no reference with a default other than NULL.
    bool in_place;
    std::optional<std::string> d = default_value_sql(c->default_value, design.engine);
    if (c->primary_key || c->unique) {
      in_place = false;
    } else if (!d) {
      in_place = !c->not_null;
    } else if (std::string upper = ascii_upper(*d);
               upper.starts_with("CURRENT_") || upper.starts_with("(")) {
      in_place = false;
    } else if (c->reference) {
      in_place = *d == "NULL";
    } else {
      in_place = true;
    }
    if (!in_place) rebuild = true;
  }

  if (!rebuild) {
    const auto keys = std::count_if(named.begin(), named.end(),
                                    [](const ColumnDesign* c) { return c->primary_key; });
    plan.added_columns = column_definitions(added, keys == 1, design);
  } else {
    SqliteRebuild r;
    r.temp_table = "_tavoln_tmp_" + table.name.str();
    // The constraints still name the old columns while the design's rows carry the new names, so
    // they are rewritten in a copy before the CREATE TABLE is built.
    TableDesign copy = design;
    for (std::string& k : copy.table_constraints)
      k = rename_columns_in_constraint(k, plan.column_renames);
    r.create_sql = create_table_from_design(copy, r.temp_table);
    // Both sides are the new name, which fits an old table on which column_renames has already
    // run: a renamed to b gives the rename (a, b) and the pair (b, b). Added columns have no pair,
    // so the copy leaves them to their defaults.
    for (const ColumnDesign* c : kept)
      r.column_map.emplace_back(std::string(trim_space(c->name)), std::string(trim_space(c->name)));
    std::vector<std::string> gone;
    for (const ColumnDesign* c : dropped) gone.push_back(c->name);
    r.dropped_columns = gone;
    if (!gone.empty())
      plan.notes.push_back(
          fmt::format("Os dados das colunas removidas ({}) serão perdidos.", join(gone, ", ")));
    if (sql_has_word(table, "COLLATE"))
      plan.notes.push_back("COLLATE personalizados não são preservados na reconstrução.");
    plan.rebuild = std::move(r);
  }
  const std::string new_name(trim_space(design.name));
  if (new_name != table.name.view()) plan.new_table_name = new_name;
  return plan;
}

}  // namespace

// Pairs are matched by address, so old_columns must be the very vector their second pointers lead
// into; with a copy no rename would be found. A key column without a pair keeps its old name.
std::vector<std::string> primary_key_under_new_names(
    const std::vector<ColumnDesign>& old_columns,
    const std::vector<std::pair<const ColumnDesign*, const ColumnDesign*>>& pairs) {
  std::vector<std::string> out;
  for (const ColumnDesign& o : old_columns) {
    if (!o.primary_key) continue;
    std::string name = o.name;
    for (auto [kept, partner] : pairs)
      if (partner == &o) {
        name = std::string(trim_space(kept->name));
        break;
      }
    out.push_back(std::move(name));
  }
  return out;
}

std::vector<std::string> column_definitions(const std::vector<const ColumnDesign*>& columns,
                                            bool inline_key, const TableDesign& design) {
  std::vector<std::string> out;
  for (const ColumnDesign* c : columns)
    out.push_back(column_definition(*c, inline_key, false, design.engine));
  return out;
}

// A SQLite plan may hold nothing but renames, added columns, a rebuild or a new table name, so
// looking at the statements alone would miss it.
bool plan_is_empty(const StructureChangePlan& plan) {
  return plan.column_renames.empty() && plan.added_columns.empty() && plan.statements.empty() &&
         !plan.rebuild && !plan.new_table_name;
}

// The design is validated before the planner is chosen, so each of them may rely on it. The choice
// goes by the engine of the loaded table, not by the design's.
std::expected<StructureChangePlan, std::string> plan_structure_change(const TableStructure& table,
                                                                      const TableDesign& design) {
  if (auto problem = validate_design(design)) return std::unexpected(*problem);
  switch (table.engine) {
    case DbKind::Mysql: return mysql_plan(table, design);
    case DbKind::Postgres: return pg_alter_statements(table, design);
    case DbKind::Sqlite: break;
  }
  return sqlite_plan(table, design);
}

}  // namespace tavoln::db
