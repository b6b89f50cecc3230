// Pairing a design's rows with the table's columns by original name.
#include "db/schema/column_matching.h"

#include <unordered_set>

namespace tavoln::db {

// Sorts a design's named rows into kept and added by original_name, and lists the old columns left
// without a partner as dropped. match_columns fills the result; kept_for then looks a pair up from
// the old side.
const ColumnDesign* ColumnMatching::kept_for(const ColumnDesign* old_column) const {
  for (auto [kept, partner] : pairs)
    if (partner == old_column) return kept;
  return nullptr;
}

ColumnMatching match_columns(const TableStructure& table, const TableDesign& design) {
  ColumnMatching m;
  // Set before the pairing, which stores pointers into its columns.
  m.old_design = design_from_structure(table);
  m.named = collect_non_blank(design.columns);
  std::unordered_set<const ColumnDesign*> partners;
  for (const ColumnDesign* c : m.named) {
    if (!c->original_name) {
      m.added.push_back(c);
      continue;
    }
    for (const ColumnDesign& o : m.old_design.columns)
      if (o.name == *c->original_name) {
        m.pairs.emplace_back(c, &o);
        partners.insert(&o);
        break;
      }
  }
  for (const ColumnDesign& o : m.old_design.columns)
    if (!partners.contains(&o)) m.dropped.push_back(&o);
  return m;
}

}  // namespace tavoln::db
