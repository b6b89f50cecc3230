// MysqlImportWriter: catalogue lookups, DDL, batches through mysql_insert_batch, and the record
// of what the server committed by itself.
#include "db/import/mysql_import_writer.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/base/messages.h"
#include "db/mysql/catalog.h"
#include "db/mysql/runner.h"
#include "db/sql/quoting.h"
#include "db/sql/tokenizer.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

constexpr const char* kFindTableSql =
    "SELECT TABLE_TYPE, TABLE_NAME FROM information_schema.TABLES\n"
    "                 WHERE TABLE_SCHEMA = DATABASE() AND LOWER(TABLE_NAME) = LOWER(?)\n"
    "                 ORDER BY TABLE_NAME = ? DESC LIMIT 1";

constexpr const char* kColumnsSql =
    "SELECT COLUMN_NAME FROM information_schema.COLUMNS\n"
    "                     WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND EXTRA NOT LIKE "
    "'%VIRTUAL%' AND EXTRA NOT LIKE '%STORED%' AND EXTRA NOT LIKE '%PERSISTENT%'\n"
    "                     ORDER BY ORDINAL_POSITION";

constexpr const char* kSavepoint = "SAVEPOINT tavoln_import";
constexpr const char* kRelease = "RELEASE SAVEPOINT tavoln_import";
constexpr const char* kRollbackTo = "ROLLBACK TO SAVEPOINT tavoln_import";

std::string sql_name(std::string_view name) { return quote_ident(DbKind::Mysql, name); }

std::size_t batch_rows(std::size_t columns) {
  return std::min<std::size_t>(500,
                               std::max<std::size_t>(1, 65000 / std::max<std::size_t>(1, columns)));
}

MysqlParam param_of(ImportValue& v) {
  switch (v.kind) {
    case ImportValue::Kind::Null: return std::monostate{};
    case ImportValue::Kind::Int: return v.int_value;
    case ImportValue::Kind::Float: return v.float_value;
    case ImportValue::Kind::Numeric:
    case ImportValue::Kind::Text:
    case ImportValue::Kind::Bytes: return std::move(v.text);
  }
  return std::monostate{};
}

// Bytes a value takes in the execute packet, with its type and length prefix.
std::size_t param_bytes(const MysqlParam& p) {
  if (const auto* s = std::get_if<std::string>(&p)) return s->size() + 11;
  return 11;
}

}  // namespace

bool mysql_commits_implicitly(std::string_view sql) {
  const std::vector<std::string> words = significant_tokens(sql, 3, DbKind::Mysql);
  if (words.empty()) return false;
  const std::string& w = words[0];
  const bool temporary = words.size() > 1 && words[1] == "TEMPORARY";
  if (w == "CREATE" || w == "DROP") return !temporary;
  static constexpr std::string_view kCommitting[] = {
      "ALTER",   "RENAME",    "TRUNCATE", "GRANT",   "REVOKE", "LOCK",  "UNLOCK",
      "INSTALL", "UNINSTALL", "OPTIMIZE", "ANALYZE", "REPAIR", "FLUSH", "CACHE",
      "RESET",   "START",     "BEGIN",    "LOAD",    "XA",     "PURGE"};
  if (w == "SET" && words.size() > 1 && words[1] == "PASSWORD") return true;
  if (w == "LOAD" && words.size() > 1 && words[1] == "DATA") return false;
  return std::find(std::begin(kCommitting), std::end(kCommitting), w) != std::end(kCommitting);
}

std::expected<void, std::string> MysqlImportWriter::run(const std::string& sql) {
  if (auto r = mysql_run_statement(client_, sql, 0, 0); !r)
    return std::unexpected(translate_mysql_error(r.error()));
  return {};
}

void MysqlImportWriter::committed_implicitly() {
  for (auto& [table, work] : open_work_) {
    TableWork& kept = kept_work_[table];
    kept.emptied = kept.emptied || work.emptied;
    kept.rows += work.rows;
  }
  open_work_.clear();
  kept_statements_ += std::exchange(open_statements_, 0);
}

bool MysqlImportWriter::is_created(std::string_view table) const {
  return std::find(created_.begin(), created_.end(), table) != created_.end();
}

std::string MysqlImportWriter::kept_text() const {
  std::vector<std::string> items;
  for (const auto& [table, work] : kept_work_) {
    if (is_created(table)) continue;
    if (work.emptied) items.push_back(fmt::format("\"{}\" esvaziada", table));
    if (work.rows > 0)
      items.push_back(fmt::format(
          "{} em \"{}\"", count_text(static_cast<long long>(work.rows), "linha", "linhas"), table));
  }
  if (kept_statements_ > 0)
    items.push_back(count_text(static_cast<long long>(kept_statements_), "comando do script",
                               "comandos do script"));
  if (items.empty()) return {};
  std::string text = "o servidor já tinha gravado ";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
  return text;
}

std::size_t MysqlImportWriter::byte_budget() const {
  // Half the packet limit leaves room for the statement's own framing.
  return static_cast<std::size_t>(std::max<std::uint64_t>(max_packet_ / 2, 1024));
}

std::expected<FoundTable, std::string> MysqlImportWriter::find_table(std::string_view name) {
  MysqlClientRows source(client_);
  const std::string n(name);
  auto rows = source.query(kFindTableSql, {n, n});
  if (!rows) return std::unexpected(translate_mysql_error(rows.error()));
  if (rows->empty()) return FoundTable{};
  const auto& row = rows->front();
  const std::string type = row[0].value_or("");
  return FoundTable{type == "VIEW" ? FoundTable::Kind::View : FoundTable::Kind::Table,
                    row[1].value_or(n)};
}

std::expected<std::vector<std::string>, std::string> MysqlImportWriter::table_columns(
    std::string_view table) {
  MysqlClientRows source(client_);
  auto rows = source.query(kColumnsSql, {std::string(table)});
  if (!rows) return std::unexpected(translate_mysql_error(rows.error()));
  std::vector<std::string> out;
  for (const auto& row : *rows) out.push_back(row[0].value_or(""));
  return out;
}

std::expected<void, std::string> MysqlImportWriter::write_pending() {
  if (auto r = flush(); !r) {
    if (!r.error().batch) return std::unexpected(r.error().message);
    return std::unexpected(fmt::format("linhas {} a {}: {}", r.error().batch->first,
                                       r.error().batch->second, r.error().message));
  }
  return {};
}

std::expected<void, std::string> MysqlImportWriter::empty_table(std::string_view table) {
  TAVOLN_CHECK(write_pending());
  TAVOLN_CHECK(run("DELETE FROM " + sql_name(table)));
  open_work_[std::string(table)].emptied = true;
  return {};
}

std::expected<void, std::string> MysqlImportWriter::create_table(
    std::string_view table, std::span<const ImportColumnDef> columns) {
  TAVOLN_CHECK(write_pending());
  std::string defs;
  for (const ImportColumnDef& c : columns) {
    if (!defs.empty()) defs += ", ";
    defs += sql_name(c.name) + " " + std::string(column_type_name(c.type, DbKind::Mysql));
  }
  const std::string sql = fmt::format("CREATE TABLE {} ({})", sql_name(table), defs);
  if (side_) {
    // On the second session the CREATE commits only itself, never the rows and the emptying
    // this session has done so far.
    auto database = mysql_first_value(client_, "SELECT DATABASE()");
    if (!database) return std::unexpected(translate_mysql_error(database.error()));
    const std::string target = *database && !(*database)->empty()
                                   ? sql_name(**database) + "." + sql_name(table)
                                   : sql_name(table);
    TAVOLN_CHECK(side_(fmt::format("CREATE TABLE {} ({})", target, defs)));
  } else {
    committed_implicitly();
    TAVOLN_CHECK(run(sql));
  }
  created_.emplace_back(table);
  return {};
}

std::expected<void, std::string> MysqlImportWriter::add_column(std::string_view table,
                                                               std::string_view column,
                                                               ImportColumnType type) {
  TAVOLN_CHECK(write_pending());
  committed_implicitly();
  return run(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", sql_name(table), sql_name(column),
                         column_type_name(type, DbKind::Mysql)));
}

std::expected<void, std::string> MysqlImportWriter::change_column_type(std::string_view table,
                                                                       std::string_view column,
                                                                       ImportColumnType type) {
  TAVOLN_CHECK(write_pending());
  committed_implicitly();
  return run(fmt::format("ALTER TABLE {} MODIFY COLUMN {} {}", sql_name(table), sql_name(column),
                         column_type_name(type, DbKind::Mysql)));
}

std::expected<void, std::string> MysqlImportWriter::send(const Batch& batch) {
  sent_batches_.push_back(batch.rows.size());
  if (auto r = insert_.run(client_, batch.table, batch.columns, batch.rows); !r)
    return std::unexpected(translate_mysql_error(r.error()));
  open_work_[batch.table].rows += batch.rows.size();
  return {};
}

std::expected<void, RowError> MysqlImportWriter::insert_row(std::string_view table,
                                                            std::span<const std::string> columns,
                                                            std::span<ImportValue> values,
                                                            std::uint64_t position) {
  std::vector<MysqlParam> row;
  row.reserve(values.size());
  std::size_t bytes = 0;
  for (ImportValue& v : values) {
    row.push_back(param_of(v));
    bytes += param_bytes(row.back());
  }
  if (row_by_row_) {
    if (auto s = run(kSavepoint); !s) return std::unexpected(RowError{s.error(), {}});
    Batch one{std::string(table), {columns.begin(), columns.end()}, {}, bytes, position, position};
    one.rows.push_back(std::move(row));
    if (auto r = send(one); !r) {
      (void)run(kRollbackTo);
      return std::unexpected(RowError{r.error(), {}});
    }
    if (auto s = run(kRelease); !s) return std::unexpected(RowError{s.error(), {}});
    return {};
  }
  if (pending_ && (pending_->table != table ||
                   !std::equal(pending_->columns.begin(), pending_->columns.end(), columns.begin(),
                               columns.end()) ||
                   pending_->bytes + bytes > byte_budget())) {
    TAVOLN_CHECK(flush());
  }
  if (!pending_) {
    pending_.emplace();
    pending_->table = std::string(table);
    pending_->columns.assign(columns.begin(), columns.end());
    pending_->first = position;
    pending_->rows.reserve(batch_rows(columns.size()));
  }
  pending_->rows.push_back(std::move(row));
  pending_->bytes += bytes;
  pending_->last = position;
  if (pending_->rows.size() >= batch_rows(pending_->columns.size())) return flush();
  return {};
}

std::expected<void, RowError> MysqlImportWriter::flush() {
  std::optional<Batch> batch = std::exchange(pending_, std::nullopt);
  if (!batch || batch->rows.empty()) return {};
  if (auto r = send(*batch); !r)
    return std::unexpected(RowError{std::move(r).error(), std::pair{batch->first, batch->last}});
  return {};
}

std::expected<ImportStatementOutcome, std::string> MysqlImportWriter::execute_statement(
    std::string_view sql) {
  TAVOLN_CHECK(write_pending());
  const bool commits = mysql_commits_implicitly(sql);
  if (commits) committed_implicitly();
  const std::string text(sql);
  if (row_by_row_ && !commits) {
    TAVOLN_CHECK(run(kSavepoint));
    if (auto r = run(text); !r) {
      (void)run(kRollbackTo);
      return std::unexpected(r.error());
    }
    TAVOLN_CHECK(run(kRelease));
  } else {
    TAVOLN_CHECK(run(text));
  }
  if (commits) kept_statements_++;
  else open_statements_++;
  return ImportStatementOutcome::Done;
}

}  // namespace tavoln::db
