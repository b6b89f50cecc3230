// SQLite catalogue readers over sqlite_schema and the table-valued pragma functions.
#include "db/sqlite/catalog.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/base/messages.h"
#include "db/sql/quoting.h"
#include "db/sqlite/connection.h"
#include "db/sqlite/errors.h"
#include "platform/mutex.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// Reads the schema by sending SQL through for_each_row, whose callbacks copy what they need out of
// the current row into the model's values. Functions given an SqliteDb lock its mutex themselves,
// while those given a raw handle run under the caller's lock, which lets sqlite_table_structure
// call sqlite_table_columns without locking again. The structure is built in a fixed order:
// existence and DDL, table flags, columns, foreign keys, indexes, then the optional row count. A
// failed flag or count query is ignored; a failure in the other reads ends the call with an error.
SharedText shared(sqlite3_stmt* s, int i) { return SharedText(sqlite_column_string(s, i)); }

// Runs `sql` with ?1 = arg, calling `each` per row.
template <typename F>
std::expected<void, SqliteError> for_each_row(sqlite3* db, std::string_view sql,
                                              std::string_view arg, F&& each) {
  TAVOLN_TRY(auto stmt, sqlite_prepare(db, sql));
  sqlite3_stmt* s = stmt.get();
  // Queries without ?1 pass an empty arg; binding index 1 there would be out of range, so it is
  // skipped.
  if (sqlite3_bind_parameter_count(s) > 0)
    sqlite3_bind_text(s, 1, arg.data(), static_cast<int>(arg.size()), SQLITE_TRANSIENT);
  // Column memory lasts only until the next step, so `each` must copy what it keeps.
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) each(s);
  // An error can come after some rows were already handed to `each`; callers drop their partial
  // lists by returning the error.
  if (rc != SQLITE_DONE) return std::unexpected(sqlite_last_error(db, rc));
  return {};
}

}  // namespace

std::expected<std::vector<TableEntry>, SqliteError> list_sqlite_tables(SqliteDb& db) {
  const platform::MutexLock lock(db.mutex);
  std::vector<TableEntry> out;
  // The underscore is escaped: unescaped it matches any character and hid tables such as
  // "sqlitedata".
  TAVOLN_CHECK(for_each_row(
      db.handle,
      "SELECT name, type FROM sqlite_schema\n"
      "             WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'\n"
      "             ORDER BY name COLLATE NOCASE",
      "", [&](sqlite3_stmt* s) {
        // The WHERE lets through two types, so whatever is not "view" is a table, virtual tables
        // included.
        out.push_back({shared(s, 0), sqlite_column_string(s, 1) == "view"});
      }));
  return out;
}

std::expected<std::vector<RoutineEntry>, SqliteError> list_sqlite_triggers(SqliteDb& db) {
  const platform::MutexLock lock(db.mutex);
  std::vector<RoutineEntry> out;
  TAVOLN_CHECK(for_each_row(
      db.handle,
      "SELECT name, tbl_name FROM sqlite_schema WHERE type = 'trigger' ORDER BY name COLLATE "
      "NOCASE",
      "", [&](sqlite3_stmt* s) {
        SharedText name = shared(s, 0);
        out.push_back({name, shared(s, 1), name, RoutineKind::Trigger});
      }));
  return out;
}

std::optional<std::string> sqlite_trigger_sql(SqliteDb& db, std::string_view name) {
  const platform::MutexLock lock(db.mutex);
  std::optional<std::string> out;
  auto r =
      for_each_row(db.handle, "SELECT sql FROM sqlite_schema WHERE type = 'trigger' AND name = ?1",
                   name, [&](sqlite3_stmt* s) {
                     // A NULL text leaves `out` empty, so it reads the same as a missing trigger.
                     if (!out && sqlite3_column_type(s, 0) != SQLITE_NULL)
                       out = sqlite_column_string(s, 0);
                   });
  if (!r) return std::nullopt;
  return out;
}

std::expected<std::vector<std::string>, SqliteError> sqlite_object_statements(
    SqliteDb& db, std::string_view name) {
  const platform::MutexLock lock(db.mutex);
  std::vector<std::string> out;
  // Creation order: a table t with index ix and trigger a gives t, ix, a, although a sorts before
  // ix, because indexes and triggers need their table first. Indexes SQLite makes by itself for
  // UNIQUE or PRIMARY KEY have no text and are left out.
  TAVOLN_CHECK(
      for_each_row(db.handle,
                   "SELECT sql FROM sqlite_schema WHERE tbl_name = ?1 AND sql IS NOT NULL\n"
                   "             ORDER BY CASE type WHEN 'index' THEN 1 WHEN 'trigger' THEN 2 "
                   "ELSE 0 END, name",
                   name, [&](sqlite3_stmt* s) { out.push_back(sqlite_column_string(s, 0)); }));
  return out;
}

// Uses table_xinfo because table_info omits generated columns. An unknown table gives an empty
// list, not an error.
std::expected<std::vector<ColumnInfo>, SqliteError> sqlite_table_columns(sqlite3* db,
                                                                         std::string_view table) {
  std::vector<ColumnInfo> out;
  TAVOLN_CHECK(for_each_row(
      db, "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1)",
      table, [&](sqlite3_stmt* s) {
        std::int64_t hidden = sqlite3_column_int64(s, 5);
        // 1 marks a hidden column of a virtual table, which SELECT * does not show; 2 and 3 are
        // virtual and stored generated columns and stay in the list.
        if (hidden == 1) return;
        ColumnInfo c;
        c.name = shared(s, 0);
        c.data_type = shared(s, 1);
        // No default is a real NULL here, while a declared DEFAULT NULL arrives as the text
        // "NULL", so the two stay distinct.
        if (sqlite3_column_type(s, 3) != SQLITE_NULL) c.default_value = shared(s, 3);
        // One-based place within the key, 0 outside it: PRIMARY KEY (b, a) gives b 1 and a 2.
        c.pk_position = sqlite3_column_int64(s, 4);
        c.generated = hidden;
        c.not_null = sqlite3_column_int64(s, 2) != 0;
        out.push_back(std::move(c));
      }));
  return out;
}

std::expected<TableStructure, std::string> sqlite_table_structure(sqlite3* db,
                                                                  std::string_view name,
                                                                  bool count_rows) {
  TableStructure t;
  t.name = SharedText(std::string(name));
  t.engine = DbKind::Sqlite;
  bool found = false;
  auto obj = for_each_row(
      db, "SELECT type, sql FROM sqlite_schema WHERE name = ?1 AND type IN ('table', 'view')", name,
      [&](sqlite3_stmt* s) {
        if (found) return;
        found = true;
        t.is_view = sqlite_column_string(s, 0) == "view";
        t.ddl = sqlite_column_string(s, 1);
      });
  const std::string gone = object_gone_text(name);
  if (!obj) return std::unexpected(with_cause(gone, translate_sqlite_error(obj.error())));
  if (!found) return std::unexpected(gone);

  (void)for_each_row(db, "SELECT wr, strict FROM pragma_table_list(?1) WHERE schema = 'main'", name,
                     [&](sqlite3_stmt* s) {
                       t.without_rowid = sqlite3_column_int64(s, 0) != 0;
                       t.strict = sqlite3_column_int64(s, 1) != 0;
                     });

  auto columns = sqlite_table_columns(db, name);
  if (!columns) return std::unexpected(translate_sqlite_error(columns.error()));
  t.columns = std::move(*columns);

  std::int64_t last_id = -1;
  auto fks = for_each_row(db,
                          "SELECT id, \"table\", \"from\", \"to\", on_update, on_delete\n"
                          "         FROM pragma_foreign_key_list(?1) ORDER BY id, seq",
                          name, [&](sqlite3_stmt* s) {
                            std::int64_t id = sqlite3_column_int64(s, 0);
                            // One row arrives per column pair, sorted by id and seq: a two-column
                            // key gives two rows with one id, the first opening the entry and both
                            // adding a column to it.
                            if (t.foreign_keys.empty() || id != last_id) {
                              ForeignKeyInfo fk;
                              fk.ref_table = shared(s, 1);
                              fk.on_update = sqlite_column_string(s, 4);
                              fk.on_delete = sqlite_column_string(s, 5);
                              t.foreign_keys.push_back(std::move(fk));
                              last_id = id;
                            }
                            ForeignKeyInfo& fk = t.foreign_keys.back();
                            fk.columns.push_back(shared(s, 2));
                            // NULL means the key names no parent columns and refers to the
                            // parent's primary key; ref_columns then stays empty.
                            if (sqlite3_column_type(s, 3) != SQLITE_NULL)
                              fk.ref_columns.push_back(shared(s, 3));
                          });
  if (!fks) return std::unexpected(translate_sqlite_error(fks.error()));

  auto idx = for_each_row(db, "SELECT name, \"unique\", origin FROM pragma_index_list(?1)", name,
                          [&](sqlite3_stmt* s) {
                            IndexInfo i;
                            i.name = shared(s, 0);
                            i.unique = sqlite3_column_int64(s, 1) != 0;
                            i.origin = sqlite_column_string(s, 2);
                            t.indexes.push_back(std::move(i));
                          });
  if (!idx) return std::unexpected(translate_sqlite_error(idx.error()));
  for (IndexInfo& i : t.indexes) {
    auto cols = for_each_row(db, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno",
                             i.name.view(), [&](sqlite3_stmt* s) {
                               // Expressions and the rowid have no column name: an index on (a,
                               // lower(b)) lists only a.
                               if (sqlite3_column_type(s, 0) != SQLITE_NULL)
                                 i.columns.push_back(shared(s, 0));
                             });
    if (!cols) return std::unexpected(translate_sqlite_error(cols.error()));
  }
  // Sorted by bytes, so "B" comes before "a", unlike the NOCASE order of the sidebar lists.
  std::stable_sort(t.indexes.begin(), t.indexes.end(), [](const IndexInfo& a, const IndexInfo& b) {
    return a.name.view() < b.name.view();
  });

  // Views are not counted, since that would run their whole query. The name is quoted into the
  // text because a table name cannot be a bound parameter.
  if (count_rows && !t.is_view) {
    (void)for_each_row(db,
                       fmt::format("SELECT count(*) FROM {}", quote_ident(DbKind::Sqlite, name)),
                       "", [&](sqlite3_stmt* s) {
                         t.row_count = std::max<std::int64_t>(0, sqlite3_column_int64(s, 0));
                       });
  }
  return t;
}

}  // namespace tavoln::db
