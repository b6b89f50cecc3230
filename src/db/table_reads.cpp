// Table pages, counts, structures, export reading and cell bytes, per engine.
#include "db/table_reads.h"

#include "db/mysql/table_access.h"
#include "db/postgres/table_access.h"
#include "db/sqlite/table_access.h"

namespace tavoln::db {

std::expected<TablePage, std::string> fetch_table_page(const Connection& connection,
                                                       const QualifiedName& table,
                                                       const std::optional<std::string>& filter,
                                                       const std::optional<TableSort>& sort,
                                                       const std::optional<std::string>& identity,
                                                       std::uint64_t page_size,
                                                       const KeysetCursor& cursor) {
  return on_engine(
      connection,
      [&](const SqliteConnection& c) {
        return on_own_table(DbKind::Sqlite, table, [&](const std::string& name) {
          return sqlite_table_page(c, name, filter, sort, identity, page_size, cursor);
        });
      },
      [&](const PostgresConnection& c) {
        return pg_table_page(c, table, filter, sort, identity, page_size, cursor);
      },
      [&](const MysqlConnection& c) {
        return on_own_table(DbKind::Mysql, table, [&](const std::string& name) {
          return mysql_table_page(c, name, filter, sort, page_size, cursor);
        });
      });
}

std::expected<std::uint64_t, std::string> count_table_rows(
    const Connection& connection, const QualifiedName& table,
    const std::optional<std::string>& filter) {
  const std::string where = filter_where_text(filter);
  return on_engine(
      connection,
      [&](const SqliteConnection& c) {
        return on_own_table(DbKind::Sqlite, table, [&](const std::string& name) {
          return sqlite_count_table_rows(c, name, where);
        });
      },
      [&](const PostgresConnection& c) { return pg_count_table_rows(c, table, where); },
      [&](const MysqlConnection& c) {
        return on_own_table(DbKind::Mysql, table, [&](const std::string& name) {
          return mysql_count_table_rows(c, name, where);
        });
      });
}

std::expected<TableStructure, std::string> load_table_structure(const Connection& connection,
                                                                const QualifiedName& table) {
  return on_engine(
      connection,
      [&](const SqliteConnection& c) {
        return on_own_table(DbKind::Sqlite, table, [&](const std::string& name) {
          return sqlite_load_table_structure(c, name);
        });
      },
      [&](const PostgresConnection& c) { return pg_load_table_structure(c, table); },
      [&](const MysqlConnection& c) {
        return on_own_table(DbKind::Mysql, table, [&](const std::string& name) {
          return mysql_load_table_structure(c, name);
        });
      });
}

std::expected<TableStructure, std::string> load_page_structure(const Connection& connection,
                                                               const QualifiedName& table,
                                                               bool fresh) {
  return on_engine(
      connection, [&](const SqliteConnection&) { return load_table_structure(connection, table); },
      [&](const PostgresConnection& c) { return pg_load_page_structure(c, table, fresh); },
      [&](const MysqlConnection&) { return load_table_structure(connection, table); });
}

std::expected<std::vector<TableStructure>, std::string> load_all_table_structures(
    const Connection& connection, bool with_row_count) {
  return on_engine(
      connection,
      [&](const SqliteConnection& c) {
        return sqlite_load_all_table_structures(c, with_row_count);
      },
      [&](const PostgresConnection& c) { return pg_load_all_table_structures(c, with_row_count); },
      [&](const MysqlConnection& c) { return mysql_load_all_table_structures(c, with_row_count); });
}

std::expected<void, std::string> export_table_rows(const Connection& connection,
                                                   const QualifiedName& table,
                                                   const std::optional<std::string>& rowid_alias,
                                                   std::uint64_t batch_size,
                                                   const ExportWriter& writer) {
  if (batch_size == 0) batch_size = 1;
  return on_engine(
      connection,
      [&](const SqliteConnection& c) {
        return on_own_table(DbKind::Sqlite, table, [&](const std::string& name) {
          return sqlite_export_table(c, name, rowid_alias, batch_size, writer);
        });
      },
      [&](const PostgresConnection& c) { return pg_export_table(c, table, batch_size, writer); },
      [&](const MysqlConnection& c) {
        return on_own_table(DbKind::Mysql, table, [&](const std::string& name) {
          return mysql_export_table(c, name, batch_size, writer);
        });
      });
}

std::expected<void, std::string> export_query_rows(const Connection& connection,
                                                   const std::string& sql, std::uint64_t batch_size,
                                                   const ExportWriter& writer) {
  return on_engine(
      connection,
      [&](const SqliteConnection& c) { return sqlite_export_query(c, sql, batch_size, writer); },
      [&](const PostgresConnection& c) { return pg_export_query(c, sql, batch_size, writer); },
      [&](const MysqlConnection& c) { return mysql_export_query(c, sql, batch_size, writer); });
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> fetch_cell_bytes(
    const Connection& connection, const QualifiedName& table, const RowIdentity& row,
    const std::string& column) {
  return on_engine(
      connection,
      [&](const SqliteConnection& c) {
        return on_own_table(DbKind::Sqlite, table, [&](const std::string& name) {
          return sqlite_cell_bytes(c, name, row, column);
        });
      },
      [&](const PostgresConnection& c) { return pg_cell_bytes(c, table, row, column); },
      [&](const MysqlConnection& c) {
        return on_own_table(DbKind::Mysql, table, [&](const std::string& name) {
          return mysql_cell_bytes(c, name, row, column);
        });
      });
}

}  // namespace tavoln::db
