// MysqlImportWriter: catalogue lookups, DDL, batches through mysql_load_data (or
// mysql_insert_batch), and the record of what the server committed by itself.
#include "db/import/mysql_import_writer.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/messages.h"
#include "db/mysql/catalog.h"
#include "db/mysql/connection.h"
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
    "SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS\n"
    "                     WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND EXTRA NOT LIKE "
    "'%VIRTUAL%' AND EXTRA NOT LIKE '%STORED%' AND EXTRA NOT LIKE '%PERSISTENT%'\n"
    "                     ORDER BY ORDINAL_POSITION";

std::string sql_name(std::string_view name) { return quote_ident(DbKind::Mysql, name); }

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
std::size_t param_bytes(const ImportValue& v) {
  switch (v.kind) {
    case ImportValue::Kind::Null:
    case ImportValue::Kind::Int:
    case ImportValue::Kind::Float: return 11;
    case ImportValue::Kind::Numeric:
    case ImportValue::Kind::Text:
    case ImportValue::Kind::Bytes: return v.text.size() + 11;
  }
  return 11;
}

// LOAD DATA's text is not bound by the packet limit. A chunk ends by its rows, some megabytes of
// short values, so that the next one is staged while it loads; only rows of long values reach
// the byte cap, which ends a chunk without that overlap.
constexpr std::size_t kLoadChunkCells = 512u << 10;
constexpr std::size_t kLoadChunkBytes = 64u << 20;

void append_load_field(std::string& out, const ImportValue& v) {
  char digits[32];
  switch (v.kind) {
    case ImportValue::Kind::Null: out += kMysqlLoadNull; return;
    case ImportValue::Kind::Int: {
      const auto r = std::to_chars(std::begin(digits), std::end(digits), v.int_value);
      out.append(digits, r.ptr);
      return;
    }
    case ImportValue::Kind::Float: {
      // The shortest text that reads back as the same double.
      const auto r = std::to_chars(std::begin(digits), std::end(digits), v.float_value);
      out.append(digits, r.ptr);
      return;
    }
    case ImportValue::Kind::Numeric:
    case ImportValue::Kind::Text:
    case ImportValue::Kind::Bytes: mysql_load_append_escaped(out, v.text); return;
  }
}

std::size_t params_bytes(const std::vector<MysqlParam>& row) {
  std::size_t bytes = 0;
  for (const MysqlParam& p : row) {
    bytes += 11;
    if (const auto* text = std::get_if<std::string>(&p)) bytes += text->size();
  }
  return bytes;
}

}  // namespace

MysqlImportWriter::~MysqlImportWriter() { join_loader(); }

void MysqlImportWriter::join_loader() {
  if (loader_.joinable()) loader_.join();
}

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
  if (loads_) return kLoadChunkBytes;
  // Half the packet limit leaves room for the statement's own framing.
  return static_cast<std::size_t>(std::max<std::uint64_t>(max_packet_ / 2, 1024));
}

std::size_t MysqlImportWriter::batch_rows(std::size_t column_count) const {
  return loads_ ? std::max<std::size_t>(1, kLoadChunkCells / std::max<std::size_t>(1, column_count))
                : import_batch_rows(column_count);
}

std::expected<FoundTable, std::string> MysqlImportWriter::find_table(std::string_view name) {
  TAVOLN_CHECK(settle());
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
  TAVOLN_CHECK(settle());
  MysqlClientRows source(client_);
  auto rows = source.query(kColumnsSql, {std::string(table)});
  if (!rows) return std::unexpected(translate_mysql_error(rows.error()));
  std::vector<std::string> out;
  std::vector<std::pair<std::string, ImportColumnForm>> forms;
  static constexpr std::string_view kBinary[] = {"binary", "varbinary",  "tinyblob",
                                                 "blob",   "mediumblob", "longblob"};
  for (const auto& row : *rows) {
    out.push_back(row[0].value_or(""));
    const std::string type = ascii_lower(row[1].value_or(""));
    if (std::ranges::find(kBinary, type) != std::end(kBinary))
      forms.emplace_back(out.back(), ImportColumnForm::Binary);
  }
  note_column_forms(table, forms);
  return out;
}

std::size_t MysqlImportWriter::row_bytes(std::span<const ImportValue> values) const {
  std::size_t bytes = 0;
  for (const ImportValue& v : values) bytes += param_bytes(v);
  return bytes;
}

void MysqlImportWriter::stage_row(const ImportBatchShape& batch, std::span<ImportValue> values,
                                  std::uint64_t position) {
  if (loads_) {
    if (batch.rows == 0) {
      // Cleared, not replaced: the text's buffer is reused from chunk to chunk.
      staging_.table = batch.table;
      staging_.columns = batch.columns;
      staging_.text.clear();
      staging_.positions.clear();
    }
    staging_.positions.push_back(position);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) staging_.text.push_back('\t');
      append_load_field(staging_.text, values[i]);
    }
    staging_.text.push_back('\n');
    return;
  }
  if (batch.rows == 0) {
    staged_.clear();
    staged_.reserve(row_by_row() ? 1 : import_batch_rows(batch.columns.size()));
  }
  std::vector<MysqlParam>& row = staged_.emplace_back();
  row.reserve(values.size());
  for (ImportValue& v : values) row.push_back(param_of(v));
}

std::expected<bool, std::string> MysqlImportWriter::send_staged(const ImportBatchShape& batch,
                                                                SendMode mode) {
  if (loads_) {
    std::swap(staging_, flying_);
    if (inserts_only_ || mode == SendMode::Wait) {
      TAVOLN_CHECK(inserts_only_
                       ? insert_chunk(flying_)
                       : take_load(flying_, mysql_load_data(client_, flying_.table, flying_.columns,
                                                            flying_.text)));
      return false;
    }
    loader_ = std::thread([this] {
      flying_outcome_ = mysql_load_data(client_, flying_.table, flying_.columns, flying_.text);
    });
    return true;
  }
  const std::vector<std::vector<MysqlParam>> rows = std::exchange(staged_, {});
  if (auto r = insert_.run(client_, batch.table, batch.columns, rows); !r)
    return std::unexpected(translate_mysql_error(r.error()));
  open_work_[batch.table].rows += rows.size();
  return false;
}

std::expected<void, std::string> MysqlImportWriter::collect_sent() {
  join_loader();
  return take_load(flying_, std::move(flying_outcome_));
}

std::optional<RowError> MysqlImportWriter::own_failure() { return std::exchange(failure_, {}); }

std::expected<void, std::string> MysqlImportWriter::take_load(
    const LoadChunk& chunk, std::expected<MysqlLoadOutcome, MysqlError> outcome) {
  if (outcome && outcome->warnings == 0 && outcome->rows == chunk.positions.size()) {
    open_work_[chunk.table].rows += chunk.positions.size();
    return {};
  }
  if (!outcome && is_mysql_io_error(outcome.error().code))
    return std::unexpected(translate_mysql_error(outcome.error()));
  // A load turns what an INSERT refuses (a duplicate key, a value that does not fit) into a
  // warning: the chunk goes again by INSERTs, which refuse or take it as the import always has.
  TAVOLN_CHECK(run(kImportBatchRollbackTo));
  auto inserted = insert_chunk(chunk);
  // Refused by the server, or warned about and taken by INSERTs: loading the rest would only
  // do each chunk twice.
  if (!outcome ? mysql_local_files_disabled(outcome.error()) : inserted.has_value())
    inserts_only_ = true;
  return inserted;
}

std::expected<void, std::string> MysqlImportWriter::insert_chunk(const LoadChunk& chunk) {
  std::vector<std::vector<MysqlParam>> rows = mysql_load_parse(chunk.text, chunk.columns.size());
  const std::size_t most_rows = import_batch_rows(chunk.columns.size());
  const std::size_t most_bytes =
      static_cast<std::size_t>(std::max<std::uint64_t>(max_packet_ / 2, 1024));
  for (std::size_t start = 0; start < rows.size();) {
    std::size_t end = start, bytes = 0;
    while (end < rows.size() && end - start < most_rows) {
      const std::size_t b = params_bytes(rows[end]);
      if (end > start && bytes + b > most_bytes) break;
      bytes += b;
      ++end;
    }
    std::vector<std::vector<MysqlParam>> part(std::make_move_iterator(rows.begin() + start),
                                              std::make_move_iterator(rows.begin() + end));
    if (auto r = insert_.run(client_, chunk.table, chunk.columns, part); !r) {
      // A failed statement leaves nothing behind: its rows alone, up to the one at fault.
      for (std::size_t i = 0; i < part.size(); ++i) {
        if (auto one = one_.run(client_, chunk.table, chunk.columns, {part[i]}); !one) {
          failure_ = RowError{translate_mysql_error(one.error()), std::nullopt, false,
                              chunk.positions[start + i], chunk.table};
          return std::unexpected(failure_->message);
        }
      }
      return std::unexpected(translate_mysql_error(r.error()));
    }
    start = end;
  }
  open_work_[chunk.table].rows += rows.size();
  return {};
}

std::expected<void, std::string> MysqlImportWriter::write_empty_table(std::string_view table) {
  TAVOLN_CHECK(run("DELETE FROM " + sql_name(table)));
  open_work_[std::string(table)].emptied = true;
  return {};
}

std::expected<void, std::string> MysqlImportWriter::write_create_table(
    std::string_view table, std::span<const ImportColumnDef> columns) {
  const std::string defs = import_column_defs(DbKind::Mysql, columns);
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
    TAVOLN_CHECK(run(fmt::format("CREATE TABLE {} ({})", sql_name(table), defs)));
  }
  created_.emplace_back(table);
  return {};
}

std::expected<void, std::string> MysqlImportWriter::write_add_column(std::string_view table,
                                                                     std::string_view column,
                                                                     ImportColumnType type) {
  committed_implicitly();
  return run(fmt::format("ALTER TABLE {} ADD COLUMN {}", sql_name(table),
                         import_column_def(DbKind::Mysql, column, type)));
}

std::expected<void, std::string> MysqlImportWriter::write_column_type(std::string_view table,
                                                                      std::string_view column,
                                                                      ImportColumnType type) {
  committed_implicitly();
  return run(fmt::format("ALTER TABLE {} MODIFY COLUMN {}", sql_name(table),
                         import_column_def(DbKind::Mysql, column, type)));
}

MysqlScriptServer MysqlImportWriter::script_server() const { return mysql_script_server(client_); }

bool MysqlImportWriter::savepoint_holds(std::string_view sql) const {
  return !mysql_commits_implicitly(sql);
}

std::expected<void, std::string> MysqlImportWriter::run_script_statement(std::string_view sql) {
  const bool commits = mysql_commits_implicitly(sql);
  if (commits) committed_implicitly();
  TAVOLN_CHECK(run(std::string(sql)));
  if (commits) kept_statements_++;
  else open_statements_++;
  return {};
}

}  // namespace tavoln::db
