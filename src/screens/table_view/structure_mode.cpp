// The structure read and the structure grid's rows.
#include "screens/table_view/structure_mode.h"

#include <algorithm>
#include <optional>

#include "db/base/messages.h"
#include "db/open.h"
#include "db/schema/summary.h"
#include "db/sql/qualified_name.h"
#include "db/table_reads.h"
#include "platform/try.h"
#include "store/identity.h"

namespace tavoln::ui {

// Loads a table's structure with a text summary, and lays a structure out as grid rows. The job
// reads every table's structure, picks the one whose name equals `table`, adds its row count when
// that can be had, and builds the summary from the whole set. structure_grid_rows then needs no
// connection: it works from the TableStructure alone.
std::expected<StructureLoad, std::string> load_structure_job(const db::Connection& connection,
                                                             const std::string& table) {
  TAVOLN_TRY(auto all, db::load_all_table_structures(connection, false));
  auto found = std::find_if(all.begin(), all.end(),
                            [&](const db::TableStructure& s) { return s.name.view() == table; });
  if (found != all.end()) {
    const db::DbKind dialect = db::connection_dialect(connection);
    db::QualifiedName name{"", table};
    if (dialect == db::DbKind::Postgres) {
      // PostgreSQL names may carry their schema: "sales.orders" becomes schema "sales" and table
      // "orders", split at the first dot. Other engines keep the dot as part of the name.
      if (const auto dot = table.find('.'); dot != std::string::npos)
        name = {table.substr(0, dot), table.substr(dot + 1)};
    }
    // A failed count only leaves the summary without it.
    if (auto n = db::count_table_rows(connection, name, std::nullopt))
      found->row_count = static_cast<std::int64_t>(*n);
  }
  const std::string database = target_short_name(db::connection_identity(connection));
  // The summary is built while `all` is still whole. The return below moves the found structure
  // out of it, and the count written above must already be in place.
  std::string summary =
      db::schema_summary_text(db::connection_dialect(connection), database, all, table);
  if (found == all.end()) return std::unexpected(db::object_gone_text(table));
  return StructureLoad{std::move(*found), std::move(summary)};
}

StructureRows structure_grid_rows(const db::TableStructure& s) {
  StructureRows out;
  for (const char* name : {"coluna", "tipo", "não nulo", "único", "padrão", "chave", "referência"})
    // No type name: the header shows the column's name alone.
    out.columns.push_back(db::ResultColumn{db::SharedText(name), db::SharedText(), {}});

  std::vector<std::string_view> unique;
  // Only single-column indexes of origin "u" count: UNIQUE (a, b) makes neither a nor b unique by
  // itself.
  for (const db::IndexInfo& ix : s.indexes)
    if (ix.columns.size() == 1 && ix.origin == "u") unique.push_back(ix.columns.front().view());

  for (const db::ColumnInfo& c : s.columns) {
    const bool is_unique = std::find(unique.begin(), unique.end(), c.name.view()) != unique.end();
    std::string reference;
    // The first foreign key covering the column wins. One to clients(id) shows "clients.id", and
    // one listing no referenced columns shows just "clients".
    for (const db::ForeignKeyInfo& fk : s.foreign_keys) {
      const bool covers = std::any_of(fk.columns.begin(), fk.columns.end(),
                                      [&](const db::SharedText& n) { return n == c.name; });
      if (!covers) continue;
      reference = fk.ref_table.str();
      if (!fk.ref_columns.empty()) reference += "." + fk.ref_columns.front().str();
      break;
    }
    // The cells must follow the order of the headings above. Absent properties become empty text,
    // a missing type a dash, and the second key column reads "PK 2".
    out.rows.push_back({
        db::CellValue::text(c.name.view()),
        db::CellValue::text(c.data_type.view().empty() ? std::string_view("—")
                                                       : c.data_type.view()),
        db::CellValue::text(c.not_null ? "sim" : ""),
        db::CellValue::text(is_unique ? "sim" : ""),
        db::CellValue::text(c.default_value ? c.default_value->view() : std::string_view()),
        db::CellValue::text(c.pk_position > 0 ? "PK " + std::to_string(c.pk_position)
                                              : std::string()),
        db::CellValue::text(reference),
    });
  }
  return out;
}

}  // namespace tavoln::ui
