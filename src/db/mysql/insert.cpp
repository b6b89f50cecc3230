// mysql_insert_batch: statement text from names and row count, values bound as parameters.
#include "db/mysql/insert.h"

#include <mysql.h>

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "db/mysql/connection.h"
#include "db/mysql/libmariadb_loader.h"
#include "db/sql/quoting.h"

namespace tavoln::db {

// Builds one "(?, ?)" group from the column count and repeats it per row, so two columns and three
// rows give six markers, numbered row by row. Names cannot be bound as parameters, hence the
// quoting. The caller passes at least one row: with zero, the text ends at "VALUES ".
std::string mysql_insert_sql(std::string_view table, const std::vector<std::string>& columns,
                             std::size_t row_count) {
  std::string names;
  std::string group = "(";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) {
      names += ", ";
      group += ", ";
    }
    names += quote_ident(DbKind::Mysql, columns[i]);
    group += "?";
  }
  group += ")";
  std::string sql = "INSERT INTO " + quote_ident(DbKind::Mysql, table) + " (" + names + ") VALUES ";
  for (std::size_t r = 0; r < row_count; ++r) {
    if (r) sql += ", ";
    sql += group;
  }
  return sql;
}

namespace {

// Lets a unique_ptr close the statement on each early return, through the loaded function table.
struct StmtCloser {
  void operator()(MYSQL_STMT* s) const { libmariadb().mysql_stmt_close(s); }
};

// Binds the rows' values to the prepared statement's markers, in order, and runs it.
std::expected<void, MysqlError> bind_and_execute(MYSQL_STMT* s, st_mysql* client,
                                                 const std::vector<std::vector<MysqlParam>>& rows) {
  auto fail = [&](MYSQL_STMT* st) { return std::unexpected(mysql_stmt_error_of(st, client)); };
  // Each row must hold one value per column, in column order: the comparison below is of totals,
  // such as 2 rows of 3 values against 6 markers.
  std::size_t count = 0;
  for (const auto& row : rows) count += row.size();
  // The library reads one bind per marker: a short list would be read past its end.
  if (count != libmariadb().mysql_stmt_param_count(s))
    return std::unexpected(
        MysqlError{2034, "HY000",
                   fmt::format("Número de valores ({}) diferente do número de parâmetros ({})",
                               count, libmariadb().mysql_stmt_param_count(s))});
  // Sized once and never grown: the binds keep pointers into `lengths` and `times`, which a
  // reallocation would leave dangling. Values are not copied either, so `rows` must stay unchanged
  // until the execute returns.
  std::vector<MYSQL_BIND> binds(count);
  std::vector<unsigned long> lengths(count);
  std::vector<MYSQL_TIME> times(count);
  // Runs on across rows to match the marker order: with 3 columns, the last value of the second
  // row is bind 5.
  std::size_t k = 0;
  for (const auto& row : rows) {
    for (const MysqlParam& v : row) {
      MYSQL_BIND& b = binds[k];
      b = MYSQL_BIND{};
      // The case numbers are positions in the MysqlParam variant, so reordering its alternatives
      // means renumbering here.
      switch (v.index()) {
        case 0: b.buffer_type = MYSQL_TYPE_NULL; break;
        case 1:
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.buffer = const_cast<std::int64_t*>(&std::get<1>(v));
          break;
        case 2:
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          // Without this flag 18446744073709551615 would be sent as -1.
          b.is_unsigned = 1;
          b.buffer = const_cast<std::uint64_t*>(&std::get<2>(v));
          break;
        case 3:
          b.buffer_type = MYSQL_TYPE_DOUBLE;
          b.buffer = const_cast<double*>(&std::get<3>(v));
          break;
        case 4: {
          const std::string& text = std::get<4>(v);
          b.buffer_type = MYSQL_TYPE_STRING;
          b.buffer = const_cast<char*>(text.data());
          // The explicit byte count lets binary data with zero bytes through whole, and keeps an
          // empty string distinct from NULL.
          b.buffer_length = lengths[k] = text.size();
          b.length = &lengths[k];
          break;
        }
        // Index 5, the date/time alternative; one added after it would also land here and make
        // std::get<5> throw.
        default: {
          const MysqlTimeParam& t = std::get<5>(v);
          MYSQL_TIME& mt = times[k];
          mt = MYSQL_TIME{};
          mt.year = t.year, mt.month = t.month, mt.day = t.day;
          mt.hour = t.hour, mt.minute = t.minute, mt.second = t.second;
          mt.second_part = t.microsecond;
          mt.neg = t.negative;
          using K = MysqlTimeParam::Kind;
          mt.time_type = t.kind == K::Date   ? MYSQL_TIMESTAMP_DATE
                         : t.kind == K::Time ? MYSQL_TIMESTAMP_TIME
                                             : MYSQL_TIMESTAMP_DATETIME;
          b.buffer_type = t.kind == K::Date   ? MYSQL_TYPE_DATE
                          : t.kind == K::Time ? MYSQL_TYPE_TIME
                                              : MYSQL_TYPE_DATETIME;
          b.buffer = &mt;
          break;
        }
      }
      ++k;
    }
  }
  if (!binds.empty() && libmariadb().mysql_stmt_bind_param(s, binds.data()) != 0) return fail(s);
  if (libmariadb().mysql_stmt_execute(s) != 0) return fail(s);
  // If the statement returns rows, they are read off and dropped, because unread rows would block
  // the connection's next command.
  if (libmariadb().mysql_stmt_field_count(s) > 0) {
    while (libmariadb().mysql_stmt_fetch(s) == 0) {
    }
  }
  return {};
}

}  // namespace

std::expected<void, MysqlError> mysql_insert_batch(
    st_mysql* client, std::string_view table, const std::vector<std::string>& columns,
    const std::vector<std::vector<MysqlParam>>& rows) {
  const std::string sql = mysql_insert_sql(table, columns, rows.size());
  // The returned error is built before this pointer closes the statement, so it can still be read
  // from the handle.
  std::unique_ptr<MYSQL_STMT, StmtCloser> stmt(libmariadb().mysql_stmt_init(client));
  if (!stmt) return std::unexpected(mysql_error_of(client));
  MYSQL_STMT* s = stmt.get();
  if (libmariadb().mysql_stmt_prepare(s, sql.data(), sql.size()) != 0)
    return std::unexpected(mysql_stmt_error_of(s, client));
  return bind_and_execute(s, client, rows);
}

MysqlBatchInsert::~MysqlBatchInsert() {
  if (stmt_) libmariadb().mysql_stmt_close(stmt_);
}

std::expected<void, MysqlError> MysqlBatchInsert::run(
    st_mysql* client, std::string_view table, const std::vector<std::string>& columns,
    const std::vector<std::vector<MysqlParam>>& rows) {
  // For batches of 500, 500 and 120 rows, the second reuses the statement and the third prepares a
  // new one, since the marker count is part of the text.
  const bool same = stmt_ && rows_ == rows.size() && table_ == table && columns_ == columns;
  if (!same) {
    // Nulling the member first means a failed prepare below leaves nothing for the destructor to
    // close twice, and the next run prepares again.
    if (stmt_) libmariadb().mysql_stmt_close(std::exchange(stmt_, nullptr));
    const std::string sql = mysql_insert_sql(table, columns, rows.size());
    std::unique_ptr<MYSQL_STMT, StmtCloser> stmt(libmariadb().mysql_stmt_init(client));
    if (!stmt) return std::unexpected(mysql_error_of(client));
    if (libmariadb().mysql_stmt_prepare(stmt.get(), sql.data(), sql.size()) != 0)
      return std::unexpected(mysql_stmt_error_of(stmt.get(), client));
    // Ownership and the key fields change only after a successful prepare, so they always describe
    // the statement held.
    stmt_ = stmt.release();
    table_ = std::string(table);
    columns_ = columns;
    rows_ = rows.size();
  }
  // `done` takes the error before the statement is closed; a value count mismatch also discards
  // it.
  auto done = bind_and_execute(stmt_, client, rows);
  // A statement whose run failed is prepared afresh next time.
  if (!done) libmariadb().mysql_stmt_close(std::exchange(stmt_, nullptr));
  return done;
}

}  // namespace tavoln::db
