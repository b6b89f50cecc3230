// Execution plans: the EXPLAIN statement each engine is asked, and the readers that turn its
// answer (SQLite's plan rows, PostgreSQL's JSON, MySQL's tree text, the table form of older
// servers) into one neutral tree. The readers are pure; explain_plan blocks on the server
// and runs on background work only. Called by the query view's EXPLAIN.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/results.h"
#include "db/connection.h"

namespace tavoln::db {

struct PlanNode {
  // Estimated plans: total cost with the children's; measured plans: total ms over all loops.
  std::optional<double> metric;
  std::optional<double> rows;
  std::string title;
  std::string detail;
  std::vector<PlanNode> children;
  std::optional<std::string> note;
};

struct QueryPlan {
  PlanNode root;
  std::vector<std::string> notes;
  bool with_execution = false;
};

inline constexpr const char* kFullScanNote = "lê a tabela inteira (sem índice)";
inline constexpr const char* kNoPlan = "o banco não devolveu um plano";
inline constexpr const char* kSqliteNoAnalyze =
    "O SQLite não mede tempos no EXPLAIN: use o plano sem execução";
inline constexpr const char* kAnalyzeOnlyReads =
    "O EXPLAIN com execução (ANALYZE) roda o comando de verdade: só é permitido em comandos que "
    "apenas leem";

// Two decimals at most, "." between thousands and "," before the decimals: 1.234.567,5.
std::string format_plan_number(double value);

// The number right after `key` in `text` (digits, "+", "-", ".", "e"); none when absent.
std::optional<double> number_after(std::string_view text, std::string_view key);

// SQLite's "EXPLAIN QUERY PLAN" rows (id, parent, notused, detail). Rows whose parent chain
// loops are dropped rather than followed.
QueryPlan read_sqlite_plan(const QueryRows& rows);

// The JSON text of PostgreSQL's "EXPLAIN (FORMAT JSON ...)".
std::expected<QueryPlan, std::string> read_pg_plan(std::string_view json, bool analyze);

// The text of MySQL's "EXPLAIN FORMAT=TREE" / "EXPLAIN ANALYZE".
QueryPlan read_mysql_tree_plan(std::string_view text, bool analyze);

// The table form ("EXPLAIN" / MariaDB's "ANALYZE"): one node per row; column names are
// matched whatever their letter case.
QueryPlan read_mysql_table_plan(const QueryRows& rows);

// Sends the engine's EXPLAIN for one prepared statement (no trailing ";") and reads it.
// REQUIRES: when analyze, the caller has checked that the statement only reads.
std::expected<QueryPlan, std::string> explain_plan(const Connection& connection,
                                                   std::string_view statement, bool analyze);

}  // namespace tavoln::db
