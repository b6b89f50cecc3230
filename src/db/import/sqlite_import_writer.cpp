// SqliteImportWriter: catalogue lookups, DDL and one INSERT per row through the statement cache.
#include "db/import/sqlite_import_writer.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/text_case.h"
#include "db/sql/quoting.h"
#include "db/sqlite/catalog.h"
#include "db/sqlite/errors.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// Puts imported rows and script statements into one SQLite database, inside a transaction that is
// already open when the writer starts. Schema changes go through run, which executes plain text.
// Rows go through insert_row, which takes a prepared INSERT from the statement cache, binds the
// values and steps it at once. Script statements go through execute_statement under an authorizer.
// The operations share lost_: a failure that turns out to have ended the transaction fills it, and
// from then on they refuse to work, because SQLite would commit each later statement on its own.
constexpr const char* kFindTableSql =
    "SELECT type, name FROM sqlite_schema\n"
    "                 WHERE name = ?1 COLLATE NOCASE AND type IN ('table', 'view')";

// Names reach the SQL text only through this quoting, since SQLite cannot bind an identifier as a
// parameter.
std::string sql_name(std::string_view name) { return quote_ident(DbKind::Sqlite, name); }

// The table built while a column is retyped, renamed to the import's table after.
constexpr std::string_view kRetypeTable = "tavoln_import_retype";

// The engine's own message comes first, so the user sees the cause before the consequence.
std::string lost_text(const std::string& message) {
  return fmt::format("{}; o SQLite desfez a transação e a importação parou", message);
}

}  // namespace

// The list owns the statements and the map points into it, so both must change together. The
// returned pointer is borrowed: it dies when its entry is dropped or the cache is replaced.
std::expected<sqlite3_stmt*, SqliteError> SqliteStatementCache::get(sqlite3* db,
                                                                    const std::string& sql) {
  if (auto hit = map_.find(sql); hit != map_.end()) {
    // Splicing moves the node without copying it, so the iterator kept in the map stays valid.
    order_.splice(order_.begin(), order_, hit->second);
    sqlite3_stmt* s = hit->second->second.get();
    sqlite3_reset(s);
    // A reset keeps the old bindings, so they are cleared separately; otherwise a parameter left
    // unbound would repeat the value of an earlier row.
    sqlite3_clear_bindings(s);
    return s;
  }
  TAVOLN_TRY(auto stmt, sqlite_prepare(db, sql));
  // SQLite prepares blank or comment-only text successfully but yields a null statement, which
  // must not enter the cache.
  if (!stmt.get()) return std::unexpected(sqlite_binding_error("comando vazio"));
  order_.emplace_front(sql, std::move(stmt));
  map_[sql] = order_.begin();
  // With a capacity of 64, preparing a 65th distinct text drops the entry at the back, the one
  // unused for longest. The new entry is at the front and stays.
  while (map_.size() > capacity_) {
    // The map entry goes first because its key is read from the list node that pop_back destroys.
    map_.erase(order_.back().first);
    order_.pop_back();
  }
  return order_.front().second.get();
}

// Autocommit is off while a transaction is open. The job's transaction should span the writer's
// life, so finding autocommit on after a failure means SQLite rolled it back, as it may on a full
// disk. The first such message is kept, and later failures do not replace it.
void SqliteImportWriter::check_transaction(const std::string& message) {
  if (!lost_ && sqlite3_get_autocommit(db_)) lost_ = lost_text(message);
}

// Used for statements without parameters or rows. The failing call itself returns the plain
// translated error; the calls after it return the text in lost_ if the transaction went with it.
std::expected<void, std::string> SqliteImportWriter::run(const std::string& sql) {
  if (lost_) return std::unexpected(*lost_);
  if (auto r = sqlite_exec(db_, sql); !r) {
    std::string message = translate_sqlite_error(r.error());
    check_transaction(message);
    return std::unexpected(std::move(message));
  }
  return {};
}

// The name is bound, not quoted, and matched without regard to ASCII case. The result carries the
// spelling stored in the catalogue, so looking up "clientes" can return "Clientes". No match is a
// success with a default FoundTable, not an error.
std::expected<FoundTable, std::string> SqliteImportWriter::find_table(std::string_view name) {
  if (lost_) return std::unexpected(*lost_);
  auto rows = sqlite_query_texts(db_, kFindTableSql, name);
  if (!rows) return std::unexpected(translate_sqlite_error(rows.error()));
  if (rows->empty()) return FoundTable{};
  const auto& row = rows->front();
  return FoundTable{row[0] == "view" ? FoundTable::Kind::View : FoundTable::Kind::Table, row[1]};
}

// Returns the columns a row can fill and, on the way, records the form each one takes its values
// in. note_created_forms calls it for that second effect alone.
std::expected<std::vector<std::string>, std::string> SqliteImportWriter::table_columns(
    std::string_view table) {
  if (lost_) return std::unexpected(*lost_);
  auto columns = sqlite_table_columns(db_, table);
  if (!columns) return std::unexpected(translate_sqlite_error(columns.error()));
  std::vector<std::string> out;
  std::vector<std::pair<std::string, ImportColumnForm>> forms;
  for (const ColumnInfo& c : *columns) {
    // SQLite refuses an INSERT that names a generated column, so these are not offered as targets.
    if (c.generated != 0) continue;
    out.push_back(c.name.str());
    // The declared type's affinity, as SQLite reads it.
    const std::string type = ascii_upper(c.data_type.str());
    // The order of the tests matters: SQLite looks for INT before anything else. "FLOATING POINT"
    // holds both FLOA and the INT of POINT, so it has integer affinity and gets no form here,
    // while "VARCHAR(20)" gets Text and "DOUBLE" gets Float.
    const bool integer = type.find("INT") != std::string::npos;
    const bool text = type.find("CHAR") != std::string::npos ||
                      type.find("CLOB") != std::string::npos ||
                      type.find("TEXT") != std::string::npos;
    if (text && !integer) forms.emplace_back(c.name.str(), ImportColumnForm::Text);
    else if (!integer && !text && type.find("BLOB") != std::string::npos)
      forms.emplace_back(c.name.str(), ImportColumnForm::Binary);
    else if (!integer && !text &&
             (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
              type.find("DOUB") != std::string::npos))
      forms.emplace_back(c.name.str(), ImportColumnForm::Float);
  }
  // Called even when no column has a special form, so the table's current state is what gets
  // noted.
  note_column_forms(table, forms);
  return out;
}

// SQLite has no TRUNCATE. A DELETE without a condition stays inside the transaction, so a rollback
// brings the rows back.
std::expected<void, std::string> SqliteImportWriter::empty_table(std::string_view table) {
  return run("DELETE FROM " + sql_name(table));
}

std::expected<void, std::string> SqliteImportWriter::create_table(
    std::string_view table, std::span<const ImportColumnDef> columns) {
  TAVOLN_CHECK(run(fmt::format("CREATE TABLE {} ({})", sql_name(table),
                               import_column_defs(DbKind::Sqlite, columns))));
  return note_created_forms(table);
}

std::expected<void, std::string> SqliteImportWriter::note_created_forms(std::string_view table) {
  // The REAL columns the import makes take their numbers as doubles, as an existing one does.
  auto columns = table_columns(table);
  // Only success or failure matters here; the list of names is dropped.
  if (!columns) return std::unexpected(columns.error());
  return {};
}

std::expected<void, std::string> SqliteImportWriter::add_column(std::string_view table,
                                                                std::string_view column,
                                                                ImportColumnType type) {
  TAVOLN_CHECK(run(fmt::format("ALTER TABLE {} ADD COLUMN {}", sql_name(table),
                               import_column_def(DbKind::Sqlite, column, type))));
  return note_created_forms(table);
}

std::expected<void, std::string> SqliteImportWriter::change_column_type(std::string_view table,
                                                                        std::string_view column,
                                                                        ImportColumnType type) {
  // SQLite has no ALTER COLUMN ... TYPE, and a column's affinity changes what it stores
  // ("007" becomes 7 in an INTEGER column): the table the import created is built again with
  // the column retyped, its rows copied over.
  if (lost_) return std::unexpected(*lost_);
  // The definitions are read from the table as it stands now, so columns added earlier in the
  // import are carried over.
  auto info = sqlite_table_columns(db_, table);
  if (!info) return std::unexpected(translate_sqlite_error(info.error()));
  std::string defs;
  for (const ColumnInfo& c : *info) {
    if (!defs.empty()) defs += ", ";
    // Names are compared in lower case, but the new definition keeps the spelling the table
    // already has.
    const bool retyped = unicode_lower(c.name.str()) == unicode_lower(column);
    defs += retyped ? import_column_def(DbKind::Sqlite, c.name.str(), type)
                    : sql_name(c.name.str()) + " " + c.data_type.str();
  }
  // Statements over the old table go with it.
  last_stmt_ = nullptr;
  // last_stmt_ is cleared before this because the assignment finalizes the statement it pointed
  // to.
  cache_ = SqliteStatementCache(kSqliteImportStatementCache);
  const std::string old_name = sql_name(table);
  const std::string new_name = sql_name(kRetypeTable);
  TAVOLN_CHECK(run(fmt::format("CREATE TABLE {} ({})", new_name, defs)));
  // SELECT * copies by position, which works because defs lists the columns in the old table's
  // order. Storing the values in the new table applies the new affinity to them.
  TAVOLN_CHECK(run(fmt::format("INSERT INTO {} SELECT * FROM {}", new_name, old_name)));
  // The old table must go before the rename, as its name has to be free. A failure between these
  // steps undoes nothing here; the earlier steps stay in the open transaction until its owner
  // rolls back.
  TAVOLN_CHECK(run("DROP TABLE " + old_name));
  TAVOLN_CHECK(run(fmt::format("ALTER TABLE {} RENAME TO {}", new_name, old_name)));
  return note_created_forms(table);
}

// The row is written before the call returns, so an error belongs to this very row and the
// position argument is not needed. The last field of RowError is true when the transaction is
// gone, not just the row.
std::expected<void, RowError> SqliteImportWriter::insert_row(std::string_view table,
                                                             std::span<const std::string> columns,
                                                             std::span<ImportValue> values,
                                                             std::uint64_t) {
  if (lost_) return std::unexpected(RowError{*lost_, {}, true});
  convert_row(table, columns, values);
  // Consecutive rows of one shape skip building the text and the cache lookup.
  const bool same =
      last_stmt_ && last_table_ == table &&
      std::equal(last_columns_.begin(), last_columns_.end(), columns.begin(), columns.end());
  if (!same) {
    TAVOLN_TRY(last_stmt_, prepare_insert(table, columns));
    last_table_ = std::string(table);
    last_columns_.assign(columns.begin(), columns.end());
  } else {
    // Bindings are not cleared on this path, because step_insert binds the parameters again before
    // stepping.
    sqlite3_reset(last_stmt_);
  }
  return step_insert(last_stmt_, values);
}

std::expected<sqlite3_stmt*, RowError> SqliteImportWriter::prepare_insert(
    std::string_view table, std::span<const std::string> columns) {
  // Cleared first so that a failed prepare leaves no statement behind; the next row would
  // otherwise match the old shape and reuse it. The pointer could also dangle if the cache evicted
  // its entry.
  last_stmt_ = nullptr;
  std::string names, marks;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) {
      names += ", ";
      marks += ", ";
    }
    names += sql_name(columns[i]);
    // Parameters are numbered from 1 in column order, the numbering step_insert binds by. Columns
    // a and b give the marks "?1, ?2".
    marks += "?" + std::to_string(i + 1);
  }
  const std::string sql =
      fmt::format("INSERT INTO {} ({}) VALUES ({})", sql_name(table), names, marks);
  // The text is the cache key, so a file that alternates between a few tables or column sets
  // prepares each INSERT once while it stays cached.
  auto stmt = cache_.get(db_, sql);
  if (!stmt) {
    std::string message = translate_sqlite_error(stmt.error());
    check_transaction(message);
    return std::unexpected(RowError{lost_.value_or(message), {}, lost_.has_value()});
  }
  return *stmt;
}

std::expected<void, RowError> SqliteImportWriter::step_insert(sqlite3_stmt* s,
                                                              std::span<ImportValue> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ImportValue& v = values[i];
    const int at = static_cast<int>(i + 1);
    switch (v.kind) {
      case ImportValue::Kind::Null: sqlite3_bind_null(s, at); break;
      case ImportValue::Kind::Int: sqlite3_bind_int64(s, at, v.int_value); break;
      case ImportValue::Kind::Float: sqlite3_bind_double(s, at, v.float_value); break;
      case ImportValue::Kind::Numeric:
      case ImportValue::Kind::Text:
        // Numerics are bound as their text, which keeps the digits exact and leaves any conversion
        // to the column's affinity. SQLITE_STATIC means SQLite does not copy the bytes, so values
        // must stay alive and unchanged until the step below is done.
        sqlite3_bind_text64(s, at, v.text.data(), v.text.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      case ImportValue::Kind::Bytes:
        sqlite3_bind_blob64(s, at, v.text.data(), v.text.size(), SQLITE_STATIC);
        break;
    }
  }
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
    // Resetting at once ends the statement, so it does not stay active while the job goes on to
    // other work.
    sqlite3_reset(s);
    return {};
  }
  // The message is taken before the reset and before any other call on the connection, which could
  // replace the error SQLite holds.
  std::string message = translate_sqlite_error(sqlite_last_error(db_, rc));
  sqlite3_reset(s);
  check_transaction(message);
  return std::unexpected(RowError{lost_.value_or(message), {}, lost_.has_value()});
}

// No rows are held back here, so there is nothing to write; the call just reports a transaction
// that is already lost.
std::expected<void, RowError> SqliteImportWriter::flush() {
  if (lost_) return std::unexpected(RowError{*lost_, {}, true});
  return {};
}

namespace {

// A script may not reach past the database it is imported into: ATTACH opens (or creates) any
// file, and an extension is code. SQLite asks at each prepare, and again at a step that
// prepares anew; `refused` keeps what it refused, for the message.
int script_authorizer(void* refused, int action, const char* /*first*/, const char* second,
                      const char* /*database*/, const char* /*trigger*/) {
  auto* what = static_cast<std::string*>(refused);
  switch (action) {
    case SQLITE_ATTACH: *what = "ATTACH"; return SQLITE_DENY;
    case SQLITE_DETACH: *what = "DETACH"; return SQLITE_DENY;
    case SQLITE_FUNCTION:
      // For a function call SQLite passes the function's name in the second text argument, which
      // may be null for other actions. The comparison ignores case, as SQL function names do.
      if (second != nullptr && ascii_iequals(second, "load_extension")) {
        *what = "load_extension";
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    default: return SQLITE_OK;
  }
}

// The authorizer for one script statement, removed when it has run.
class ScriptAuthorizer {
 public:
  // SQLite keeps the address of refused_ until the authorizer is removed, which is why the class
  // can be neither copied nor assigned. A connection has one authorizer at a time, so installing
  // this one replaces any other.
  explicit ScriptAuthorizer(sqlite3* db) : db_(db) {
    sqlite3_set_authorizer(db_, script_authorizer, &refused_);
  }
  // Without this the connection would go on calling back into a destroyed object, and the import's
  // own statements would be filtered as well.
  ~ScriptAuthorizer() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
  ScriptAuthorizer(const ScriptAuthorizer&) = delete;
  ScriptAuthorizer& operator=(const ScriptAuthorizer&) = delete;

  // The refusal's text, when the authorizer refused something.
  std::optional<std::string> refusal() const {
    if (refused_.empty()) return std::nullopt;
    if (refused_ == "load_extension")
      return std::string(
          "a função load_extension não é aceita: a importação de um script não carrega "
          "extensões do SQLite");
    return fmt::format(
        "o comando {} não é aceito: a importação de um script altera só este banco, sem abrir "
        "nem criar outros arquivos",
        refused_);
  }

 private:
  sqlite3* db_;
  std::string refused_;
};

}  // namespace

std::expected<ImportStatementOutcome, std::string> SqliteImportWriter::execute_statement(
    std::string_view sql) {
  if (lost_) return std::unexpected(*lost_);
  // Declared before the statement, so it is destroyed after it and covers its whole life,
  // including a step that prepares again.
  const ScriptAuthorizer authorizer(db_);
  auto stmt = sqlite_prepare(db_, sql);
  if (!stmt) {
    // A refusal also surfaces as a prepare error, so it is checked first to give its own text
    // instead of SQLite's general one.
    if (auto refused = authorizer.refusal()) return std::unexpected(std::move(*refused));
    // Text that stops in the middle of a statement, such as a trigger body cut at its first
    // semicolon, is reported as an outcome of its own and not as a failure.
    if (sqlite_error_text(stmt.error()).find("incomplete input") != std::string::npos)
      return ImportStatementOutcome::Incomplete;
    std::string message = translate_sqlite_error(stmt.error());
    check_transaction(message);
    return std::unexpected(lost_.value_or(message));
  }
  // Only blanks and comments: nothing to run.
  if (!stmt->get()) return ImportStatementOutcome::Done;
  // SQLite would run the statement with unbound parameters as NULL and store wrong data without an
  // error, so it is turned away before the first step.
  if (sqlite3_bind_parameter_count(stmt->get()) > 0)
    return std::unexpected(translate_sqlite_error(
        sqlite_binding_error("o comando tem parâmetros, que a importação não preenche")));
  int rc;
  // Rows are discarded, but the statement must be stepped to the end for its whole effect to take
  // place.
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    if (auto refused = authorizer.refusal()) return std::unexpected(std::move(*refused));
    std::string message = translate_sqlite_error(sqlite_last_error(db_, rc));
    check_transaction(message);
    return std::unexpected(lost_.value_or(message));
  }
  // A script statement that ends the job's transaction (COMMIT spelled another way) would
  // let every later one autocommit.
  if (sqlite3_get_autocommit(db_)) {
    // The statement itself succeeded, so no error led here; "END" is one example. Setting lost_
    // stops the calls that follow as well as this one.
    lost_ = "o comando encerrou a transação da importação, que parou aqui";
    return std::unexpected(*lost_);
  }
  return ImportStatementOutcome::Done;
}

}  // namespace tavoln::db
