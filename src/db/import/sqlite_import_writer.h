// The SQLite writer of a data import: every row is inserted at once through a cache of 64
// prepared statements keyed by their text; no batch, no savepoint; a type change rebuilds the
// table. The import
// job's thread only; REQUIRES: the SqliteDb's mutex is held and the job's transaction is open
// for the writer's whole life.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "db/import/import_writer.h"
#include "db/sqlite/connection.h"

namespace tavoln::db {

// Prepared statements by text, the least recently used dropped past `capacity`.
class SqliteStatementCache {
 public:
  explicit SqliteStatementCache(std::size_t capacity) : capacity_(capacity) {}
  // The statement of `sql`, reset and without bindings, prepared on first use.
  std::expected<sqlite3_stmt*, SqliteError> get(sqlite3* db, const std::string& sql);
  std::size_t size() const { return map_.size(); }

 private:
  using Entry = std::pair<std::string, SqliteStmt>;
  std::size_t capacity_;
  std::list<Entry> order_;  // most recent first
  std::unordered_map<std::string, std::list<Entry>::iterator> map_;
};

inline constexpr std::size_t kSqliteImportStatementCache = 64;

class SqliteImportWriter final : public ImportWriter {
 public:
  explicit SqliteImportWriter(sqlite3* db) : db_(db) {}

  std::expected<FoundTable, std::string> find_table(std::string_view name) override;
  std::expected<std::vector<std::string>, std::string> table_columns(
      std::string_view table) override;
  std::expected<void, std::string> empty_table(std::string_view table) override;
  std::expected<void, std::string> create_table(std::string_view table,
                                                std::span<const ImportColumnDef> columns) override;
  std::expected<void, std::string> add_column(std::string_view table, std::string_view column,
                                              ImportColumnType type) override;
  std::expected<void, std::string> change_column_type(std::string_view table,
                                                      std::string_view column,
                                                      ImportColumnType type) override;
  std::expected<void, RowError> insert_row(std::string_view table,
                                           std::span<const std::string> columns,
                                           std::span<ImportValue> values,
                                           std::uint64_t position) override;
  std::expected<void, RowError> flush() override;
  std::expected<ImportStatementOutcome, std::string> execute_statement(
      std::string_view sql) override;
  DbKind kind() const override { return DbKind::Sqlite; }

  // Set once a failure has ended the job's transaction (SQLite rolls back by itself on some
  // errors): every later operation fails with it, so nothing is autocommitted behind the job.
  const std::optional<std::string>& transaction_lost() const { return lost_; }

 private:
  std::expected<void, std::string> run(const std::string& sql);
  // After a failure: notes a transaction the engine ended.
  void check_transaction(const std::string& message);
  // After the import made or changed `table`: the forms its columns take values in.
  std::expected<void, std::string> note_created_forms(std::string_view table);

  std::expected<sqlite3_stmt*, RowError> prepare_insert(std::string_view table,
                                                        std::span<const std::string> columns);
  std::expected<void, RowError> step_insert(sqlite3_stmt* stmt, std::span<ImportValue> values);

  sqlite3* db_;
  SqliteStatementCache cache_{kSqliteImportStatementCache};
  // The last INSERT and its shape (owned by the cache, which keeps it while it is the newest).
  sqlite3_stmt* last_stmt_ = nullptr;
  std::string last_table_;
  std::vector<std::string> last_columns_;
  std::optional<std::string> lost_;
};

}  // namespace tavoln::db
