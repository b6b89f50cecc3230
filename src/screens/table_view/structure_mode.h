// The table tab's structure mode without widgets: the read of the table's structure with the
// summary of it and its related tables for an AI chat (background only: it blocks on the
// database), and the seven text columns of the structure grid (pure).
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "db/base/results.h"
#include "db/connection.h"
#include "db/schema/model.h"

namespace tavoln::ui {

struct StructureLoad {
  db::TableStructure structure;  // with its row count when counting worked
  std::string summary;
};

// `table` as the catalogue listing names it ("schema.name" on PostgreSQL outside "public").
// Fails with the catalogue's error, or "\"t\" não existe mais no banco" for a table gone.
std::expected<StructureLoad, std::string> load_structure_job(const db::Connection& connection,
                                                             const std::string& table);

struct StructureRows {
  std::vector<db::ResultColumn> columns;
  std::vector<db::Row> rows;  // one per table column, in the table's order
};

// "coluna", "tipo", "não nulo", "único", "padrão", "chave", "referência".
StructureRows structure_grid_rows(const db::TableStructure& structure);

}  // namespace tavoln::ui
