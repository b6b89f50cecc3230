// Engine-neutral table structure as the catalogue readers (SQLite, MySQL, PostgreSQL) fill it,
// the table designer's design records, the helpers the screens share over both, and the text
// builders for CREATE TABLE and MySQL column clauses. Plain values and pure functions: safe
// to copy and call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/base/cell_value.h"
#include "db/sql/dialect.h"
#include "db/sql/qualified_name.h"

namespace tavoln::db {

// One table or view of a catalogue listing.
struct TableEntry {
  SharedText name;
  bool is_view = false;
  friend bool operator==(const TableEntry&, const TableEntry&) = default;
};

enum class RoutineKind : std::uint8_t { Function = 0, Procedure = 1, Sequence = 2, Trigger = 3 };

// One function, procedure, sequence or trigger of a catalogue listing. `detail` is the
// identity arguments or the trigger's table; `id` what the definition lookup needs (the oid
// as text on PostgreSQL, the name elsewhere).
struct RoutineEntry {
  SharedText name;
  SharedText detail;
  SharedText id;
  RoutineKind kind = RoutineKind::Function;
  friend bool operator==(const RoutineEntry&, const RoutineEntry&) = default;
};

// White space removed at the end (and at the start when `trim_start`), every ";" at the end
// removed, then exactly one ";" appended: how every definition and script statement ends.
std::string close_sql_statement(std::string_view text, bool trim_start);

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

// The designer's single-column foreign key; an empty ref_column means the parent's key.
struct ColumnReference {
  std::string ref_table;
  std::string ref_column;
  friend bool operator==(const ColumnReference&, const ColumnReference&) = default;
};

// One row of the table designer. Names are trimmed by every consumer; a blank name means
// the row is ignored.
struct ColumnDesign {
  std::string name;
  std::string data_type;
  std::string default_value;  // as typed; empty = no default
  std::string ref_actions;    // "ON DELETE ... ON UPDATE ..." belonging to `reference`
  std::optional<std::string> original_name;  // the column's name in the loaded table
  std::optional<ColumnReference> reference;
  bool primary_key = false;
  bool not_null = false;
  bool unique = false;
  friend bool operator==(const ColumnDesign&, const ColumnDesign&) = default;
};

// The editable model behind the table designer.
struct TableDesign {
  std::string name;
  std::vector<ColumnDesign> columns;
  std::vector<std::string> table_constraints;  // CHECK, multi-column UNIQUE / FOREIGN KEY clauses
  bool auto_numbering = false;
  bool without_rowid = false;
  bool strict = false;
  DbKind engine = DbKind::Sqlite;
  friend bool operator==(const TableDesign&, const TableDesign&) = default;
};

// The live column's properties that only MySQL keeps and a redefinition must carry over.
struct MysqlColumnExtras {
  std::optional<std::string> collation;
  std::optional<std::string> on_update;
  std::optional<std::string> comment;
};

// ---------------------------------------------------------------------------------------
// Helpers over structures and designs

// The text without leading and trailing ASCII white space.
std::string_view trim_space(std::string_view text);

// Columns of the primary key in key order (stable for equal positions).
std::vector<const ColumnInfo*> primary_key_columns(const std::vector<ColumnInfo>& columns);

// The name under which SQLite still exposes the row id ("rowid", "_rowid_", "oid").
std::optional<std::string_view> sqlite_rowid_alias(const TableStructure& table);

// The word appears in the DDL as a keyword or bare identifier (ASCII case ignored).
bool sql_has_word(const TableStructure& table, std::string_view word);

// Bodies of the CHECK clauses of the DDL, white space collapsed, without parentheses.
std::vector<std::string> check_constraints(const TableStructure& table);

// Columns that carry a single-column UNIQUE constraint of their own.
std::unordered_set<std::string> unique_constraint_columns(const TableStructure& table);

// "ON DELETE x ON UPDATE y", leaving out NO ACTION; empty when both are NO ACTION.
std::string foreign_key_actions(const ForeignKeyInfo& key);

// Names quoted for the dialect and joined with ", ".
std::string quoted_name_list(DbKind dialect, const std::vector<SharedText>& names);
std::string quoted_name_list(DbKind dialect, const std::vector<std::string>& names);

// "GENERATED ... AS IDENTITY" written where a default goes.
bool is_identity_default(std::string_view text);

// Rows whose trimmed name is not empty, in order.
std::vector<const ColumnDesign*> collect_non_blank(const std::vector<ColumnDesign>& columns);

// The loaded table in the designer's terms.
TableDesign design_from_structure(const TableStructure& table);

// A blank design for a new table: an "id" key row and an empty row to type into.
TableDesign new_table_design(DbKind dialect);

// The first problem that keeps the design from being created, as the designer shows it.
std::optional<std::string> validate_design(const TableDesign& design);

// The trimmed name of the column that gets automatic numbering (single integer key).
std::optional<std::string> auto_numbered_column(const TableDesign& design);

// ---------------------------------------------------------------------------------------
// CREATE TABLE text

// The statement for the design under `table_name` (trimmed), without a trailing ";".
std::string create_table_from_design(const TableDesign& design, std::string_view table_name);

// One column's definition as CREATE TABLE and ADD COLUMN write it.
std::string column_definition(const ColumnDesign& column, bool inline_key, bool auto_numbering,
                              DbKind dialect);

// The expression to write after DEFAULT for a typed default; none for a blank one.
std::optional<std::string> default_value_sql(std::string_view text, DbKind dialect);

// ---------------------------------------------------------------------------------------
// MySQL column clauses

// The definition after CHANGE COLUMN / ADD COLUMN: nullability always stated, the live
// column's extras carried over when given.
std::string mysql_column_definition(const ColumnDesign& column, bool auto_numbered,
                                    const std::optional<MysqlColumnExtras>& extras);

// "FOREIGN KEY (`c`) REFERENCES `t`(`x`) actions"; empty without a reference.
std::string mysql_foreign_key_clause(const ColumnDesign& column);

// The table a reference names: PostgreSQL and MySQL read "schema.table" (as their catalogues
// write a table of another schema), SQLite one name.
QualifiedName relation_of_reference(std::string_view ref_table, DbKind dialect);

}  // namespace tavoln::db
