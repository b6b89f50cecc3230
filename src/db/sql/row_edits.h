// Statements for the table view's pending edits (UPDATE, DELETE, INSERT of one row each) and
// the condition that finds a loaded row again. Pure text building: safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/base/cell_value.h"
#include "db/sql/dialect.h"

namespace tavoln::db {

struct RowIdIdentity {
  std::int64_t id = 0;
  std::string alias = "rowid";  // the name the page read the row id under
};
struct PrimaryKeyIdentity {
  std::vector<std::pair<SharedText, CellValue>> columns;  // key order
};
struct PgSystemColumnsIdentity {
  SharedText ctid;  // "(block,offset)"
  std::int64_t table_oid = 0;
  std::int64_t xmin = 0;
};
struct AllColumnsEntry {
  SharedText column;
  CellValue value;
  bool json = false;
};
struct AllColumnsIdentity {
  std::vector<AllColumnsEntry> columns;
};
using RowIdentity =
    std::variant<RowIdIdentity, PrimaryKeyIdentity, PgSystemColumnsIdentity, AllColumnsIdentity>;

using Cells = std::vector<std::pair<std::string, CellValue>>;
struct RowUpdate {
  RowIdentity row;
  Cells cells;
};
struct RowDelete {
  RowIdentity row;
};
struct RowInsert {
  Cells cells;
};
using RowChange = std::variant<RowUpdate, RowDelete, RowInsert>;

// Literal mode (copy as SQL text) or parameter mode (values collected in placeholder order).
struct StatementArgs {
  DbKind dialect = DbKind::Sqlite;
  bool literals = false;
  std::vector<CellValue> params;
};

std::string bind_value(StatementArgs& args, const CellValue& value);
std::expected<std::string, std::string> row_where_clause(StatementArgs& args,
                                                         const RowIdentity& row);
std::expected<std::string, std::string> edits_to_sql(StatementArgs& args,
                                                     const std::string& table_ref,
                                                     const RowChange& change);

// Runs one built statement with its parameters: the rows it changed, or the engine's error in
// Portuguese. The engine half holds its lock and its transaction around the whole list.
using RunChangeStatement = std::function<std::expected<std::uint64_t, std::string>(
    const std::string& sql, const std::vector<CellValue>& params)>;

// Builds (parameter mode) and runs every change in order and adds up the changed rows. A
// failure, or an update or delete that changed no row, stops the list with the change's kind
// and its ordinal among its own kind ("Atualização 2: ..."); the caller then rolls back.
std::expected<std::uint64_t, std::string> run_row_changes(DbKind dialect,
                                                          const std::string& table_ref,
                                                          const std::vector<RowChange>& changes,
                                                          const RunChangeStatement& run);

inline constexpr const char* kNoKeyForRow =
    "Esta tabela não tem chave primária: não dá para saber qual linha alterar";
inline constexpr const char* kNoKeyBinaryRow =
    "Esta tabela não tem chave primária e a linha tem conteúdo binário: não dá para saber qual "
    "linha alterar";
inline constexpr const char* kRowGone = "A linha não existe mais (recarregue a tabela)";

}  // namespace tavoln::db
