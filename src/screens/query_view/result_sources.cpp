// Result sources: origin-table structures, goto names and the grid links made of them.
#include "screens/query_view/result_sources.h"

#include <map>

#include "db/base/ascii.h"
#include "db/sql/qualified_name.h"
#include "db/table_reads.h"

namespace tavoln::ui {

namespace {

// Compares ignoring ASCII case, exactly as resolve_table_name does, so a name accepted here is one
// that function swaps for its known spelling.
bool is_known(const std::vector<std::string>& known, std::string_view name) {
  for (const std::string& k : known)
    if (db::ascii_iequals(k, name)) return true;
  return false;
}

}  // namespace

std::string resolve_table_name(const std::vector<std::string>& known, std::string_view name) {
  for (const std::string& k : known)
    if (db::ascii_iequals(k, name)) return k;
  return std::string(name);
}

// Lower-cases only the schema; the table part keeps its case, and resolve_table_name later settles
// it against the known names.
std::string qualify_goto_table(db::DbKind dialect, std::string_view schema,
                               std::string_view table) {
  if (dialect != db::DbKind::Postgres) return std::string(table);
  return db::display_qualified_name(db::ascii_lower(schema), table);
}

ColumnLink goto_link(const std::vector<std::string>& parts, const std::vector<std::string>& known,
                     db::DbKind dialect) {
  ColumnLink link;
  if (parts.size() == 3) {
    link.link_table = resolve_table_name(known, qualify_goto_table(dialect, parts[0], parts[1]));
    link.link_column = parts[2];
  } else if (parts.size() == 2) {
    const std::string q = qualify_goto_table(dialect, parts[0], parts[1]);
    // Two parts can mean schema.table or table.column. With "sales.orders" known, parts Sales and
    // orders link to that table with no column; if a table "sales" is known as well, or the
    // dialect is not PostgreSQL, they mean column orders of table sales.
    if (dialect == db::DbKind::Postgres && is_known(known, q) && !is_known(known, parts[0])) {
      link.link_table = resolve_table_name(known, q);
    } else {
      link.link_table = resolve_table_name(known, parts[0]);
      link.link_column = parts[1];
    }
  } else if (parts.size() == 1) {
    link.link_table = resolve_table_name(known, parts[0]);
  }
  return link;
}

std::vector<std::vector<ColumnLink>> resolve_result_sources(
    const std::vector<std::vector<ColumnSource>>& grids, const std::vector<std::string>& known,
    db::DbKind dialect, const StructureLoader& load) {
  // Shared by all grids and keyed by display name. Failed loads are stored too, so a table that
  // cannot be read is not asked for again by its next column.
  std::map<std::string, std::expected<db::TableStructure, std::string>> cache;
  std::vector<std::vector<ColumnLink>> out;
  for (const std::vector<ColumnSource>& sources : grids) {
    std::vector<ColumnLink> links;
    bool any = false;
    for (const ColumnSource& source : sources) {
      ColumnLink link;
      if (source.origin_table) {
        const std::string table = source.origin_table->str();
        auto it = cache.find(table);
        if (it == cache.end()) it = cache.emplace(table, load(table)).first;
        if (it->second) {
          const db::TableStructure& s = *it->second;
          const std::string_view column = source.origin_column.view();
          // Each member of a composite key gets the mark, so the flag alone does not say that the
          // column identifies a row.
          for (const db::ColumnInfo& c : s.columns)
            if (c.name.view() == column && c.pk_position > 0) link.is_primary_key = true;
          for (const db::ForeignKeyInfo& fk : s.foreign_keys) {
            // A composite foreign key is passed over because one cell cannot supply all its
            // values. The first matching single-column key wins.
            if (fk.columns.size() == 1 && fk.columns.front().view() == column) {
              link.link_table = fk.ref_table.str();
              if (!fk.ref_columns.empty()) link.link_column = fk.ref_columns.front().str();
              link.foreign_key = true;
              break;
            }
          }
          // A row link needs the column to be the whole key: with a key of (order_id, line) both
          // columns are marked but neither links to its row. A foreign key's link takes precedence
          // over this one.
          if (link.is_primary_key && !link.link_table && !s.is_view &&
              db::primary_key_columns(s.columns).size() == 1) {
            link.row_table = table;
            link.row_column = std::string(column);
          }
        }
      }
      if (!source.goto_parts.empty()) {
        // The goto replaces whatever the structure gave, foreign key and row link included; only
        // the key mark is carried over.
        ColumnLink go = goto_link(source.goto_parts, known, dialect);
        go.is_primary_key = link.is_primary_key;
        link = std::move(go);
      }
      any = any || link.link_table || link.row_table || link.is_primary_key;
      // Pushed even when it holds nothing, so that a link's index stays equal to its column's
      // index.
      links.push_back(std::move(link));
    }
    if (!any) links.clear();
    out.push_back(std::move(links));
  }
  return out;
}

std::vector<std::vector<ColumnLink>> result_source_job(
    const std::vector<std::vector<ColumnSource>>& grids, const std::vector<std::string>& known,
    const db::Connection& connection) {
  const db::DbKind dialect = db::connection_dialect(connection);
  // The loader gets display names, so each is turned back into a relation before the catalogue is
  // read.
  return resolve_result_sources(grids, known, dialect, [&](const std::string& table) {
    return db::load_table_structure(connection, db::relation_of_display_name(table, dialect));
  });
}

bool needs_result_sources(const std::vector<std::vector<ColumnSource>>& grids) {
  for (const auto& sources : grids)
    for (const ColumnSource& s : sources)
      if (s.origin_table || !s.goto_parts.empty()) return true;
  return false;
}

ColumnMeta column_meta_of(const ColumnLink& link) {
  ColumnMeta meta;
  meta.primary_key = link.is_primary_key;
  if (link.link_table) {
    meta.goto_target = GotoTarget{*link.link_table, link.link_column};
    // A foreign key whose referenced column is not listed still gets a goto target, but no
    // fk_target, which needs a column name.
    if (link.foreign_key && link.link_column)
      meta.fk_target = FkTarget{*link.link_table, *link.link_column};
  } else if (link.row_table) {
    meta.goto_target = GotoTarget{*link.row_table, link.row_column};
  }
  return meta;
}

}  // namespace tavoln::ui
