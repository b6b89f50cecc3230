// Foreign-key lookups for the row details panel.
#include "tabs/foreign_key_lookup.h"

#include <map>
#include <optional>
#include <utility>

#include "components/data_grid/grid_model.h"
#include "db/schema/model.h"
#include "db/sql/filter.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "db/table_reads.h"

namespace tavoln::ui {

// Answers each lookup by finding the column to match, building an equality condition on it and
// reading the referenced row. A lookup that names its column skips the key search; otherwise the
// table's structure supplies the column. Failures are stored as that lookup's state and the loop
// goes on, so there is one answer per lookup, in the same order. keep_related_answers later moves
// those states into the grid.
std::vector<RelatedAnswer> foreign_key_lookup_job(const db::Connection& connection,
                                                  const std::vector<RelatedLookup>& lookups) {
  const db::DbKind dialect = db::connection_dialect(connection);
  // Several cells of one row often point into the same table: its key is read once.
  std::map<std::string, std::expected<std::string, std::string>> key_of;
  std::vector<RelatedAnswer> out;
  out.reserve(lookups.size());
  for (const RelatedLookup& lookup : lookups) {
    RelatedAnswer answer{lookup.column_index, lookup.value, RelatedPending{}};
    const db::QualifiedName table = db::relation_of_display_name(lookup.table, dialect);
    // The empty string is only a placeholder: without a column in the lookup, it is replaced below
    // by the key or an error.
    std::expected<std::string, std::string> column(lookup.column.value_or(std::string()));
    if (!lookup.column) {
      auto known = key_of.find(lookup.table);
      if (known == key_of.end()) {
        auto structure = db::load_table_structure(connection, table);
        std::expected<std::string, std::string> key(std::string("rowid"));
        if (!structure) {
          key = std::unexpected(structure.error());
        } else if (const auto columns = db::primary_key_columns(structure->columns);
                   !columns.empty()) {
          // For a key of several columns only the first is matched, so the condition may fit more
          // than one row; the first row returned is used.
          key = columns.front()->name.str();
        } else if (const auto alias = db::sqlite_rowid_alias(*structure)) {
          key = std::string(*alias);  // a user column may be named "rowid"
        }
        // Errors are kept too. If the structure of one table cannot be read, three lookups into it
        // cost one attempt and all three get that error.
        known = key_of.emplace(lookup.table, std::move(key)).first;
      }
      column = known->second;
    }
    if (!column) {
      answer.state = RelatedFailed{column.error()};
      out.push_back(std::move(answer));
      continue;
    }
    const std::string condition =
        db::value_filter_condition_sql(*column, db::FilterOp::Equals, lookup.value, dialect);
    auto page = db::fetch_table_page(connection, table, condition, std::nullopt, std::nullopt, 1,
                                     db::KeysetCursor{});
    if (!page) {
      answer.state = RelatedFailed{page.error()};
    } else if (page->rows.rows.empty()) {
      answer.state = RelatedMissing{};
    } else {
      RelatedFound found;
      const db::Row& row = page->rows.rows.front();
      // Stops at the shorter of the two lists, so a row with fewer cells than columns is not read
      // past its end.
      for (std::size_t i = 0; i < page->rows.columns.size() && i < row.size(); ++i)
        found.cells.emplace_back(page->rows.columns[i].name, row[i]);
      answer.state = std::move(found);
    }
    out.push_back(std::move(answer));
  }
  return out;
}

// The key is the column index plus the value's literal text, so two answers for the same column
// and value share one entry. The states are moved out of the answers, which are taken by value for
// that reason.
void keep_related_answers(DataGridModel& grid, std::vector<RelatedAnswer> answers) {
  for (RelatedAnswer& a : answers)
    grid.set_related(RelatedKey{a.column_index, db::value_literal_text(a.value)},
                     std::move(a.state));
}

}  // namespace tavoln::ui
