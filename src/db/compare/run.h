// The comparison run and its two helper jobs: listing a connection's tables, connecting the
// chosen target, and running a structure or data comparison into an outcome. Called by the
// compare tab's model through its background jobs; every function blocks (network, files).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/base/target.h"
#include "db/compare/data.h"
#include "db/compare/structure.h"
#include "db/connection.h"
#include "db/sql/qualified_name.h"

namespace tavoln::db {

// One table or view of a side: the name the pickers show, and the relation it reads.
struct CompareTable {
  std::string shown;
  QualifiedName relation;
  friend bool operator==(const CompareTable&, const CompareTable&) = default;
};

enum class CompareMode : std::uint8_t { Structure = 0, Data = 1 };

struct CompareRequest {
  std::optional<CompareTable> source_table;  // none: the whole database
  std::optional<CompareTable> target_table;
  Connection source;
  Connection target;
  CompareMode mode = CompareMode::Structure;
};

namespace compare_outcome {
struct Database {
  SchemaDiff diff;
};
struct Table {
  std::string source_table;
  std::string target_table;
  std::vector<std::string> differences;
};
struct Data {
  std::string source_table;
  std::string target_table;
  DataDiff diff;
};
}  // namespace compare_outcome

using CompareOutcome =
    std::variant<compare_outcome::Database, compare_outcome::Table, compare_outcome::Data>;

// A saved connection chosen as target: its target and the keyring account of its secrets.
struct CompareTarget {
  DbTarget target;
  std::string secret_account;
};

struct ConnectedTarget {
  Connection connection;
  std::vector<CompareTable> tables;
};

// The connection's tables and views in the engine's listing order.
std::expected<std::vector<CompareTable>, std::string> list_compare_tables(
    const Connection& connection);

// Opens the saved target (none: the source itself is the target) and lists its tables.
std::expected<ConnectedTarget, std::string> connect_compare_target(
    const Connection& source, const std::optional<CompareTarget>& target);

std::expected<CompareOutcome, std::string> run_compare(const CompareRequest& request);

}  // namespace tavoln::db
