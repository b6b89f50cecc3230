// Engine-neutral table structure as the catalogue readers (SQLite, MySQL, PostgreSQL) fill it,
// and the change plan the SQLite rebuild carries out. Plain values: safe to copy between
// threads. The table designer's design records and the plan builder grow here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/cell_value.h"
#include "db/sql/dialect.h"

namespace tavoln::db {

struct ColumnInfo {
  SharedText name;
  SharedText data_type;
  std::optional<SharedText> default_value;
  std::optional<std::string> collation;  // MySQL only
  std::optional<std::string> on_update;  // MySQL only
  std::optional<std::string> comment;    // MySQL only
  std::int64_t pk_position = 0;          // 1-based position in the primary key, 0 = not in it
  std::int64_t generated = 0;            // 0 plain, 2 generated (virtual), 3 generated stored
  bool not_null = false;
  friend bool operator==(const ColumnInfo&, const ColumnInfo&) = default;
};

struct ForeignKeyInfo {
  SharedText name;  // empty for SQLite
  SharedText ref_table;
  std::vector<SharedText> columns;
  std::vector<SharedText> ref_columns;  // may be empty: the parent's primary key
  std::string on_update;
  std::string on_delete;
  friend bool operator==(const ForeignKeyInfo&, const ForeignKeyInfo&) = default;
};

struct IndexInfo {
  SharedText name;
  std::vector<SharedText> columns;
  std::string origin;  // "pk", "u" or "c"
  bool unique = false;
  friend bool operator==(const IndexInfo&, const IndexInfo&) = default;
};

struct TableStructure {
  SharedText name;
  std::optional<std::int64_t> row_count;
  std::vector<ColumnInfo> columns;
  std::vector<ForeignKeyInfo> foreign_keys;
  std::vector<IndexInfo> indexes;
  std::optional<std::string> ddl;
  bool is_view = false;
  bool without_rowid = false;
  bool strict = false;
  DbKind engine = DbKind::Sqlite;
  friend bool operator==(const TableStructure&, const TableStructure&) = default;
};

// How a SQLite table is rebuilt: the new table under `temp_table`, then the rows copied
// across by `column_map` (new name, old name).
struct SqliteRebuild {
  std::string temp_table;  // "_tavoln_tmp_" followed by the table's name
  std::string create_sql;  // CREATE TABLE of temp_table
  std::vector<std::pair<std::string, std::string>> column_map;
  std::vector<std::string> dropped_columns;
};

// What the change planner produced for a table; the SQLite rebuild reads the SQLite fields.
struct StructureChangePlan {
  std::vector<std::string> statements;
  std::vector<std::string> notes;
  std::vector<std::pair<std::string, std::string>> column_renames;  // (old, new)
  std::vector<std::string> added_columns;  // column definitions as ADD COLUMN takes them
  std::optional<SqliteRebuild> rebuild;
  std::optional<std::string> new_table_name;
};

}  // namespace tavoln::db
