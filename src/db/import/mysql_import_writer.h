// The MySQL and MariaDB writer of a data import: the shared batches of a table streamed through
// one LOAD DATA LOCAL from our own text while the next ones are read (INSERTs under the packet
// limit where the server refuses it, warns, or rows go one by one), a CREATE on a second session,
// and what the server committed on its own (an ALTER or a script's DDL). The import job's thread
// only (a load runs on a thread of its own, until the next statement); REQUIRES: the main client's
// session lock is held.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/import/batched_import_writer.h"
#include "db/mysql/insert.h"
#include "db/mysql/load_data.h"

struct st_mysql;

namespace tavoln::db {

// Runs one statement on the second session (CREATE TABLE), or fails; empty: run on the main one.
using MysqlSideRunner = std::function<std::expected<void, std::string>(const std::string& sql)>;

// How batches reach the server: LOAD DATA where it takes it, or INSERTs only.
enum class MysqlImportRows : std::uint8_t { LoadData, Inserts };

class MysqlImportWriter final : public BatchedImportWriter {
 public:
  // `max_packet`: the server's max_allowed_packet; an INSERT stays well under it.
  MysqlImportWriter(st_mysql* client, bool row_by_row, std::uint64_t max_packet,
                    MysqlSideRunner side = {}, MysqlImportRows rows = MysqlImportRows::LoadData)
      : BatchedImportWriter(DbKind::Mysql, row_by_row),
        client_(client),
        max_packet_(max_packet),
        side_(std::move(side)),
        loads_(!row_by_row && rows == MysqlImportRows::LoadData) {}
  MysqlImportWriter(const MysqlImportWriter&) = delete;
  MysqlImportWriter& operator=(const MysqlImportWriter&) = delete;
  ~MysqlImportWriter() override;

  std::expected<FoundTable, std::string> find_table(std::string_view name) override;
  std::expected<std::vector<std::string>, std::string> table_columns(
      std::string_view table) override;

  // The tables create_table made, in order; the job drops them after a failed run.
  const std::vector<std::string>& created_tables() const { return created_; }
  // What the server has committed on its own so far and a rollback will not undo (tables
  // the run creates are left out: the job drops them); empty when nothing.
  std::string kept_text() const;
  MysqlScriptServer script_server() const override;

 private:
  // Work done on a table since the last commit the server made by itself.
  struct TableWork {
    bool emptied = false;
    std::uint64_t rows = 0;
  };

  // A batch as LOAD DATA text, with each row's position.
  struct LoadChunk {
    std::string table;
    std::vector<std::string> columns;
    std::string text;
    std::vector<std::uint64_t> positions;
  };

  std::size_t row_bytes(std::span<const ImportValue> values) const override;
  std::size_t byte_budget() const override;
  // What one multi-row INSERT may carry.
  std::size_t insert_byte_budget() const;
  std::size_t batch_rows(std::size_t column_count) const override;
  bool keeps_rows() const override { return !loads_; }
  std::optional<RowError> own_failure() override;
  void stage_row(const ImportBatchShape& batch, std::span<ImportValue> values,
                 std::uint64_t position) override;
  std::expected<bool, std::string> send_staged(const ImportBatchShape& batch,
                                               SendMode mode) override;
  std::expected<void, std::string> run(const std::string& sql) override;
  std::expected<void, std::string> write_empty_table(std::string_view table) override;
  std::expected<void, std::string> write_create_table(
      std::string_view table, std::span<const ImportColumnDef> columns) override;
  std::expected<void, std::string> write_add_column(std::string_view table, std::string_view column,
                                                    ImportColumnType type) override;
  std::expected<void, std::string> write_column_type(std::string_view table,
                                                     std::string_view column,
                                                     ImportColumnType type) override;
  std::expected<void, std::string> run_script_statement(std::string_view sql) override;
  bool savepoint_holds(std::string_view sql) const override;

  // A statement that makes the server commit the open transaction first (DDL on the main
  // session): everything done so far stays whatever happens next.
  void committed_implicitly();
  bool is_created(std::string_view table) const;
  // Starts the load of the batch's table and columns, in a savepoint of its own.
  std::expected<void, std::string> begin_load(const ImportBatchShape& batch);
  // Ends the open load: its rows counted, else they go again by INSERTs from its savepoint.
  std::expected<void, std::string> end_load();
  // The chunk's rows by multi-row INSERTs; a failing one is written again row by row to name
  // the row at fault (failure_).
  std::expected<void, std::string> insert_chunk(const LoadChunk& chunk);
  std::expected<void, std::string> finish_sent() override;
  std::expected<void, std::string> run_batch_mark(const std::string& sql) override;

  st_mysql* client_;
  std::uint64_t max_packet_;
  MysqlSideRunner side_;
  std::vector<std::vector<MysqlParam>> staged_;  // the pending batch's rows
  MysqlBatchInsert insert_;
  std::vector<std::string> created_;
  std::map<std::string, TableWork> open_work_;  // not yet committed
  std::map<std::string, TableWork> kept_work_;  // committed by the server on its own
  std::uint64_t open_statements_ = 0, kept_statements_ = 0;
  // Whether batches are staged as LOAD DATA text; inserts_only_: they are sent by INSERTs all
  // the same, once the server refused a load or warned about one that INSERTs took.
  const bool loads_;
  bool inserts_only_ = false;
  LoadChunk staging_;
  // The load in progress: its stream, and a private copy of its text, should its rows have to
  // go again by INSERTs, with the rows' positions as runs (first, count).
  struct OpenLoad {
    std::string table;
    std::vector<std::string> columns;
    std::unique_ptr<MysqlLoadStream> stream;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> copy{nullptr, &std::fclose};
    bool copied = true;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    std::uint64_t rows = 0;
  };
  std::optional<OpenLoad> load_;
  std::optional<RowError> failure_;
  MysqlBatchInsert one_;  // the single-row INSERT that names a failing row
};

// Whether MySQL commits the open transaction before running `sql` (DDL, account and lock
// statements); temporary tables excepted.
bool mysql_commits_implicitly(std::string_view sql);

}  // namespace tavoln::db
