// Table pages, counts, structures, export reading and cell bytes, per engine.
#include "db/table_reads.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "db/mysql/table_access.h"
#include "db/postgres/table_access.h"
#include "db/sql/filter_where.h"
#include "db/sqlite/table_access.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// Each row named by its primary key's values, in key order; a table without one (a view) gives
// empty identities, which name no row.
std::vector<RowIdentity> key_identities(const TableStructure& structure,
                                        const std::vector<ResultColumn>& columns,
                                        const RowBatch& rows) {
  // Works in two passes: first the position of each key column among the result columns is found
  // once, then the rows are read by position. With key (b, a) and columns a, b, c, the positions
  // are (b, 1), (a, 0), so the row 7, 9, x is named b = 9, a = 7.
  std::vector<RowIdentity> keys;
  keys.reserve(rows.size());
  std::vector<std::pair<SharedText, std::size_t>> key_columns;
  for (const ColumnInfo* k : primary_key_columns(structure.columns)) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].name.view() == k->name.view()) {
        key_columns.emplace_back(columns[i].name, i);
        // The first column of that name wins; without the break a repeated name would enter the
        // identity twice.
        break;
      }
    }
  }
  for (const auto& row : rows) {
    PrimaryKeyIdentity id;
    for (const auto& [name, i] : key_columns) {
      // The position comes from the column list, so it is checked against the row's own length
      // before the cell is read.
      if (i < row.size()) id.columns.emplace_back(name, row[i]);
    }
    // Appended even when the identity is empty, so that keys[n] still belongs to row n.
    keys.emplace_back(std::move(id));
  }
  return keys;
}

// Names the rows of a page that was read without an identity column, from the cells already loaded
// and with no further query.
std::vector<RowIdentity> column_identities(const Connection& connection,
                                           const TableStructure& structure,
                                           const std::vector<ResultColumn>& columns,
                                           const RowBatch& rows) {
  return on_engine(
      connection, [&](const SqliteConnection&) { return key_identities(structure, columns, rows); },
      [&](const PostgresConnection&) { return key_identities(structure, columns, rows); },
      [&](const MysqlConnection& c) {
        // A MySQL table without a primary key has nothing shorter to name a row by, so the values
        // of all its columns are used. A view also lacks a key but is kept out of this branch:
        // key_identities gives it empty identities, which name no row.
        if (!structure.is_view && primary_key_columns(structure.columns).empty())
          return mysql_all_columns_identities(columns, rows, c.mariadb);
        return key_identities(structure, columns, rows);
      });
}

// A row's identity from the value the page read in front of its columns.
RowIdentity identity_from_cell(const Connection& connection, const CellValue& cell,
                               const std::string& column) {
  // SQLite needs the column's name as well as the value, because its row-id alias depends on the
  // table. PostgreSQL's identity is built from the cell alone.
  return on_engine(
      connection, [&](const SqliteConnection&) { return sqlite_row_identity(cell, column); },
      [&](const PostgresConnection&) { return pg_tuple_identity(cell); },
      // MySQL's pages read no identity column.
      [](const MysqlConnection&) { return RowIdentity(PrimaryKeyIdentity{}); });
}

// The names are views into the structure's own text, so they hold no longer than the structure
// does; here they are used within this one call. With quoted_only set the check is limited to
// quoted names, which read_table_page asks for before its first read, and it passes false after a
// failed one.
bool filter_names_gone_column(std::string_view where, const TableStructure& structure,
                              bool quoted_only) {
  std::vector<std::string_view> names;
  names.reserve(structure.columns.size());
  for (const ColumnInfo& c : structure.columns) names.push_back(c.name.view());
  return filter_names_unknown_column(where, structure.engine, names, quoted_only);
}

}  // namespace

std::optional<std::string> page_identity_column(const TableStructure& structure) {
  switch (structure.engine) {
    case DbKind::Sqlite: return sqlite_page_identity(structure);
    case DbKind::Postgres: return pg_page_identity(structure);
    // MySQL never gets an identity column, so read_table_page names its rows through
    // column_identities instead.
    case DbKind::Mysql: break;
  }
  return std::nullopt;
}

// The structure is loaded first because the later choices rest on it: which identity column to ask
// for, whether the sort column still exists and whether the filter names a lost one. The page is
// then read, at most twice, and split into shown cells and row identities. On success there is one
// key for each row, in the same order.
std::expected<TablePageRead, std::string> read_table_page(const Connection& connection,
                                                          const TablePageRequest& request) {
  TAVOLN_TRY(auto structure,
             load_page_structure(connection, request.table, request.fresh_structure));
  // Decided once and used for both reads and for the split below. The page's column 0 is taken out
  // on the strength of this value, so the value passed to fetch_table_page and the one tested
  // later must be the same.
  const auto identity = page_identity_column(structure);
  std::optional<TableSort> sort = request.sort;
  // A sort on a renamed column would make the read fail. With columns id, name and a sort on
  // title, none match, so the sort is reset and sort_dropped tells the tab about it.
  const bool sort_gone = sort && std::ranges::none_of(structure.columns, [&](const auto& c) {
                           return c.name.view() == sort->column;
                         });
  if (sort_gone) sort.reset();
  // A quoted name of a gone column is dropped before the read: SQLite would take it for a
  // string and match no row, without an error.
  bool filter_gone = request.filter && request.drop_gone_filter &&
                     filter_names_gone_column(*request.filter, structure, true);
  // From here on the local filter is what the read uses; request.filter may still hold the dropped
  // text.
  const auto filter = filter_gone ? std::nullopt : request.filter;
  auto read = fetch_table_page(connection, request.table, filter, sort, identity, request.page_size,
                               request.cursor);
  // Second chance, taken when the read failed with a filter still in place. Now unquoted names
  // count too. Waiting for a failure means that a filter the engine accepts is not dropped because
  // of this wider check, and a failure with another cause, such as a syntax error over existing
  // columns, keeps its error and is not retried.
  if (!read && filter && request.drop_gone_filter &&
      filter_names_gone_column(*filter, structure, false)) {
    filter_gone = true;
    read = fetch_table_page(connection, request.table, std::nullopt, sort, identity,
                            request.page_size, request.cursor);
  }
  // After a retry this is the retry's error, since the first one was overwritten.
  if (!read) return std::unexpected(std::move(read.error()));
  auto& page = *read;
  TablePageRead out;
  out.sort_dropped = sort_gone;
  out.filter_dropped = filter_gone;
  // The local structure is moved from here, so the code below must use out.structure.
  out.structure = std::move(structure);
  out.columns = std::move(page.rows.columns);
  out.rows = std::move(page.rows.rows);
  out.next_cursor = std::move(page.next);
  // Without an identity, or when the page came back with no columns, there is no column 0 to take
  // out and the other branch runs.
  if (identity && !out.columns.empty()) {
    // Headers and cells must lose the same column. For columns rowid, a, b and the row 5, x, y,
    // the header becomes a, b, the key is made from 5 and the shown row is x, y.
    out.columns.erase(out.columns.begin());
    out.keys.reserve(out.rows.size());
    // The shown rows without the identity column.
    RowBatch shown;
    // Sized after the erase, so the column count is already that of the shown cells.
    shown.reserve(out.rows.size(), out.columns.size());
    for (const BatchRow row : out.rows) {
      // front() on an empty row would be undefined. The row still gets an empty identity and an
      // end_row, or the keys after it would belong to the wrong rows.
      if (row.empty()) {
        out.keys.emplace_back(PrimaryKeyIdentity{});
        shown.end_row();
        continue;
      }
      out.keys.push_back(identity_from_cell(connection, row.front(), *identity));
      // Starts at 1 because cell 0 is the identity just turned into a key.
      for (std::size_t c = 1; c < row.size(); ++c) shown.add(row[c]);
      shown.end_row();
    }
    // Replaced after the loop, which reads its cells from the old batch.
    out.rows = std::move(shown);
  } else {
    out.keys = column_identities(connection, out.structure, out.columns, out.rows);
  }
  return out;
}

std::expected<TablePage, std::string> fetch_table_page(const Connection& connection,
                                                       const QualifiedName& table,
                                                       const std::optional<std::string>& filter,
                                                       const std::optional<TableSort>& sort,
                                                       const std::optional<std::string>& identity,
                                                       std::uint64_t page_size,
                                                       const KeysetCursor& cursor) {
  // The identity is not passed on to MySQL, whose pages have no such column. The filter goes out
  // as the user's raw text, unlike in count_table_rows, which passes a prepared one.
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
  // Built once here, so the three engines count under the same condition text.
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
  // Just PostgreSQL has use for fresh: the other two go through load_table_structure, which asks
  // the engine on each call, so the flag changes nothing for them.
  return on_engine(
      connection, [&](const SqliteConnection&) { return load_table_structure(connection, table); },
      [&](const PostgresConnection& c) { return pg_load_page_structure(c, table, fresh); },
      [&](const MysqlConnection&) { return load_table_structure(connection, table); });
}

std::expected<std::vector<TableStructure>, std::string> load_all_table_structures(
    const Connection& connection, bool with_row_count) {
  // No table is named, so nothing passes through on_own_table; with_row_count goes to the engine
  // unchanged.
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
  // A batch of no rows could not move the export forward, so zero becomes 1 before an engine sees
  // it.
  if (batch_size == 0) batch_size = 1;
  return on_engine(
      connection,
      [&](const SqliteConnection& c) {
        return on_own_table(DbKind::Sqlite, table, [&](const std::string& name) {
          // The row-id alias matters to SQLite alone; the other two exports are called without it.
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

std::expected<TableExportExtras, std::string> read_table_export_extras(const Connection& connection,
                                                                       const QualifiedName& table) {
  // Each engine fills at most one member: SQLite the counter, PostgreSQL the enum types. MySQL
  // returns the struct as it starts, with an empty list and no counter.
  TableExportExtras extras;
  return on_engine(
      connection,
      [&](const SqliteConnection& c) -> std::expected<TableExportExtras, std::string> {
        // The callback's return type is written out because it has two ways to end, an error or
        // the struct; deduced from the last return it would be the plain struct, with no room for
        // an error.
        TAVOLN_TRY(extras.sqlite_sequence,
                   on_own_table(DbKind::Sqlite, table, [&](const std::string& name) {
                     return sqlite_autoincrement_counter(c, name);
                   }));
        return extras;
      },
      [&](const PostgresConnection& c) -> std::expected<TableExportExtras, std::string> {
        TAVOLN_TRY(extras.enum_types, pg_table_enum_types(c, table));
        return extras;
      },
      [&](const MysqlConnection&) -> std::expected<TableExportExtras, std::string> {
        return extras;
      });
}

std::expected<void, std::string> export_query_rows(const Connection& connection,
                                                   const std::string& sql, std::uint64_t batch_size,
                                                   const ExportWriter& writer) {
  // The statement goes to the engine as text, so unlike export_table_rows there is no table name
  // to resolve. Refusing statements that are not read-only is left to the engine's half.
  return on_engine(
      connection,
      [&](const SqliteConnection& c) { return sqlite_export_query(c, sql, batch_size, writer); },
      [&](const PostgresConnection& c) { return pg_export_query(c, sql, batch_size, writer); },
      [&](const MysqlConnection& c) { return mysql_export_query(c, sql, batch_size, writer); });
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> fetch_cell_bytes(
    const Connection& connection, const QualifiedName& table, const RowIdentity& row,
    const std::string& column) {
  // The result has two layers that callers must keep apart: an error means that the read failed,
  // while a success holding no bytes means that the cell is NULL. The row must be an identity made
  // for the same engine, such as a key from read_table_page.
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
