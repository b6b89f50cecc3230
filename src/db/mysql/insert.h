// Batch insert for MySQL/MariaDB: one prepared INSERT of many rows, every value a parameter.
// Blocks on the server; REQUIRES the session lock of the client (import background work).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/base/messages.h"

struct st_mysql;
struct st_mysql_stmt;

namespace tavoln::db {

struct MysqlTimeParam {
  enum class Kind : std::uint8_t { Date, DateTime, Time };
  Kind kind = Kind::DateTime;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  unsigned long microsecond = 0;
  bool negative = false;  // TIME only
};

// NULL, signed, unsigned, floating point, bytes (texts and binary), date/time.
using MysqlParam =
    std::variant<std::monostate, std::int64_t, std::uint64_t, double, std::string, MysqlTimeParam>;

// "INSERT INTO `t` (`a`, `b`) VALUES (?, ?), (?, ?)" for `row_count` rows.
std::string mysql_insert_sql(std::string_view table, const std::vector<std::string>& columns,
                             std::size_t row_count);

// The client library's error unchanged on failure.
std::expected<void, MysqlError> mysql_insert_batch(st_mysql* client, std::string_view table,
                                                   const std::vector<std::string>& columns,
                                                   const std::vector<std::vector<MysqlParam>>& rows);

// mysql_insert_batch that keeps its prepared statement for the next batch of the same table,
// columns and row count (the server parses a statement of thousands of markers once).
// REQUIRES: the same client, under its session lock, for the object's whole life.
class MysqlBatchInsert {
 public:
  MysqlBatchInsert() = default;
  MysqlBatchInsert(const MysqlBatchInsert&) = delete;
  MysqlBatchInsert& operator=(const MysqlBatchInsert&) = delete;
  ~MysqlBatchInsert();

  std::expected<void, MysqlError> run(st_mysql* client, std::string_view table,
                                      const std::vector<std::string>& columns,
                                      const std::vector<std::vector<MysqlParam>>& rows);

 private:
  st_mysql_stmt* stmt_ = nullptr;
  std::string table_;
  std::vector<std::string> columns_;
  std::size_t rows_ = 0;
};

}  // namespace tavoln::db
