// The MySQL and MariaDB writer of a data import: multi-row prepared INSERTs capped by rows and
// by the server's packet limit (abort policy) or one row per savepoint (skip policy). It keeps
// the tables it creates, for the job's clean-up, and what the server committed on its own: a
// CREATE runs on a second session so it does not commit the import's work, but an ALTER, or a
// script's DDL, commits everything before it. The import job's thread only; REQUIRES: the
// session lock of the main client is held for the writer's whole life.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/import/import_writer.h"
#include "db/mysql/insert.h"

struct st_mysql;

namespace tavoln::db {

// Runs one statement on the second session (CREATE TABLE), or fails; empty: run on the main one.
using MysqlSideRunner = std::function<std::expected<void, std::string>(const std::string& sql)>;

class MysqlImportWriter final : public ImportWriter {
 public:
  // `max_packet`: the server's max_allowed_packet; a batch stays well under it.
  MysqlImportWriter(st_mysql* client, bool row_by_row, std::uint64_t max_packet,
                    MysqlSideRunner side = {})
      : client_(client), row_by_row_(row_by_row), max_packet_(max_packet), side_(std::move(side)) {}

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
  DbKind kind() const override { return DbKind::Mysql; }

  // The tables create_table made, in order; the job drops them after a failed run.
  const std::vector<std::string>& created_tables() const { return created_; }
  // What the server has committed on its own so far and a rollback will not undo (tables
  // the run creates are left out: the job drops them); empty when nothing.
  std::string kept_text() const;
  // Rows of the pending batch and the rows of each INSERT sent, in order (tests, benchmark).
  const std::vector<std::size_t>& sent_batches() const { return sent_batches_; }

 private:
  struct Batch {
    std::string table;
    std::vector<std::string> columns;
    std::vector<std::vector<MysqlParam>> rows;
    std::size_t bytes = 0;
    std::uint64_t first = 0, last = 0;
  };
  // Work done on a table since the last commit the server made by itself.
  struct TableWork {
    bool emptied = false;
    std::uint64_t rows = 0;
  };

  std::expected<void, std::string> write_pending();
  std::expected<void, std::string> send(const Batch& batch);
  std::expected<void, std::string> run(const std::string& sql);
  // A statement that makes the server commit the open transaction first (DDL on the main
  // session): everything done so far stays whatever happens next.
  void committed_implicitly();
  bool is_created(std::string_view table) const;
  std::size_t byte_budget() const;

  st_mysql* client_;
  bool row_by_row_;
  std::uint64_t max_packet_;
  MysqlSideRunner side_;
  std::optional<Batch> pending_;
  MysqlBatchInsert insert_;
  std::vector<std::string> created_;
  std::vector<std::size_t> sent_batches_;
  std::map<std::string, TableWork> open_work_;  // not yet committed
  std::map<std::string, TableWork> kept_work_;  // committed by the server on its own
  std::uint64_t open_statements_ = 0, kept_statements_ = 0;
};

// Whether MySQL commits the open transaction before running `sql` (DDL, account and lock
// statements); temporary tables excepted.
bool mysql_commits_implicitly(std::string_view sql);

}  // namespace tavoln::db
