// Readers of a MySQL/MariaDB database's catalogue (information_schema of DATABASE()): the
// table list, one table or view as a TableStructure, SHOW CREATE TABLE, and the row keys for
// keyset paging. Readers take their rows from a MysqlRowSource so recorded rows can drive
// them; MysqlClientRows is the live source (prepared statements on a locked client).
// Background work only; the client's session lock must be held while a live source is used.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/base/messages.h"
#include "db/mysql/connection.h"
#include "db/schema/model.h"
#include "db/sql/paging.h"

namespace tavoln::db {

using MysqlCell = std::optional<std::string>;  // none for NULL
using MysqlRows = std::vector<std::vector<MysqlCell>>;

class MysqlRowSource {
 public:
  virtual ~MysqlRowSource() = default;
  // Every row of `sql` with each "?" bound, in order, to a text of `params`.
  virtual std::expected<MysqlRows, MysqlError> query(std::string_view sql,
                                                     const std::vector<std::string>& params) = 0;
};

// Prepared statements on a client whose session lock the caller holds.
class MysqlClientRows : public MysqlRowSource {
 public:
  explicit MysqlClientRows(st_mysql* client) : client_(client) {}
  std::expected<MysqlRows, MysqlError> query(std::string_view sql,
                                             const std::vector<std::string>& params) override;

 private:
  st_mysql* client_;
};

std::expected<std::vector<TableEntry>, std::string> list_mysql_tables(
    const MysqlConnection& connection);

std::expected<TableStructure, std::string> mysql_table_structure(MysqlRowSource& rows,
                                                                 std::string_view table,
                                                                 bool count_rows, bool is_mariadb);

std::expected<std::string, std::string> mysql_show_create_table(MysqlRowSource& rows,
                                                                std::string_view table);

// Functions, procedures and triggers of DATABASE(), by type then name.
std::expected<std::vector<RoutineEntry>, std::string> mysql_list_routines(MysqlRowSource& rows);

// SHOW CREATE FUNCTION / PROCEDURE / TRIGGER of `entry`, as the server writes it.
std::expected<std::string, std::string> mysql_routine_definition(MysqlRowSource& rows,
                                                                 const RoutineEntry& entry);

// SHOW CREATE TABLE of `table`, then each of its triggers' statements by name (a trigger the
// server shows without text gives an empty statement; one that is gone is skipped).
std::expected<std::vector<std::string>, std::string> mysql_object_statements(
    MysqlRowSource& rows, std::string_view table);

// The user's sort column (name, descending) first, then the primary key or the first unique
// index of NOT NULL columns.
std::expected<std::vector<SortKey>, std::string> mysql_row_edit_info(
    MysqlRowSource& rows, std::string_view table,
    const std::optional<std::pair<std::string, bool>>& sort);

}  // namespace tavoln::db
