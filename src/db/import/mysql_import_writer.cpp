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

// Writes imported rows to MySQL along one of two paths: plain INSERT batches, or chunks of
// tab-separated text streamed into a LOAD DATA that can span several batches. stage_row collects a
// batch and send_staged sends it. On the load path the outcome is known only when end_load settles
// the stream, and rows the server warned about or refused go again through insert_chunk. Rows
// written and tables emptied are tallied as open work, which committed_implicitly moves to kept
// work just before a statement that makes the server commit, so kept_text can tell what a rollback
// will not undo.
constexpr const char* kFindTableSql =
    "SELECT TABLE_TYPE, TABLE_NAME FROM information_schema.TABLES\n"
    "                 WHERE TABLE_SCHEMA = DATABASE() AND LOWER(TABLE_NAME) = LOWER(?)\n"
    "                 ORDER BY TABLE_NAME = ? DESC LIMIT 1";

// Generated columns are left out because they cannot be given values; PERSISTENT is MariaDB's word
// for a stored one. A column whose EXTRA is DEFAULT_GENERATED matches none of the patterns and
// stays in.
constexpr const char* kColumnsSql =
    "SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS\n"
    "                     WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND EXTRA NOT LIKE "
    "'%VIRTUAL%' AND EXTRA NOT LIKE '%STORED%' AND EXTRA NOT LIKE '%PERSISTENT%'\n"
    "                     ORDER BY ORDINAL_POSITION";

std::string sql_name(std::string_view name) { return quote_ident(DbKind::Mysql, name); }

// Moves the text out of the value, so the value must not be read afterwards. A Numeric goes as its
// text, which keeps digits a double would round.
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

// LOAD DATA's text is not bound by the packet limit. A chunk of a load ends by its rows (some
// hundred kilobytes of short values) or, for rows of long values, by its bytes.
constexpr std::size_t kLoadChunkCells = 64u << 10;
// 64 MiB, the limit byte_budget gives on the load path.
constexpr std::size_t kLoadChunkBytes = 64u << 20;
// The piece of a load's copy read back at a time to write its rows again by INSERTs.
constexpr std::size_t kLoadPieceBytes = 4u << 20;

// begin_load sets this savepoint before the stream takes the connection. end_load goes back to it
// when the load finished with warnings or a wrong row count, so that the INSERTs do not meet rows
// the load already wrote.
constexpr const char* kLoadSavepoint = "SAVEPOINT tavoln_import_load";
constexpr const char* kLoadRelease = "RELEASE SAVEPOINT tavoln_import_load";
constexpr const char* kLoadRollbackTo = "ROLLBACK TO SAVEPOINT tavoln_import_load";

// NULL is written as its bare marker, while text goes through the escaping, so the two stay
// distinct. end_load later splits the copy at newlines, so an escaped value must hold no raw
// newline. The 32 characters are enough: the shortest form of a double takes at most 24.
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

// The same measure as param_bytes, for values already turned into parameters: a row of NULL, 7 and
// "abc" counts 11 + 11 + 14 = 36.
std::size_t params_bytes(const std::vector<MysqlParam>& row) {
  std::size_t bytes = 0;
  for (const MysqlParam& p : row) {
    bytes += 11;
    if (const auto* text = std::get_if<std::string>(&p)) bytes += text->size();
  }
  return bytes;
}

}  // namespace

// A load still open fails here, before the job rolls back.
MysqlImportWriter::~MysqlImportWriter() = default;

// Decides by the leading words alone; a text without any token commits nothing. CREATE and DROP
// commit unless TEMPORARY follows directly.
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
  // Has to come before the list, which holds LOAD for its other forms, such as LOAD INDEX.
  if (w == "LOAD" && words.size() > 1 && words[1] == "DATA") return false;
  return std::find(std::begin(kCommitting), std::end(kCommitting), w) != std::end(kCommitting);
}

std::expected<void, std::string> MysqlImportWriter::run(const std::string& sql) {
  if (auto r = mysql_run_statement(client_, sql, 0, 0); !r)
    return std::unexpected(translate_mysql_error(r.error()));
  return {};
}

// Call it before running the committing statement: the server commits the open transaction first,
// so the work is kept even if the statement itself then fails. Totals add up per table: 100 rows
// kept and 50 open become 150 kept and none open. A second call in a row changes nothing.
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

// Empty when nothing was kept. Open work is not mentioned, since a rollback can still undo it.
// With just an emptied table t the text is: o servidor já tinha gravado "t" esvaziada.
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
  return loads_ ? kLoadChunkBytes : insert_byte_budget();
}

// A packet limit of 4194304 gives 2097152 bytes; a limit below 2048, zero included, gives the
// floor of 1024.
std::size_t MysqlImportWriter::insert_byte_budget() const {
  // Half the packet limit leaves room for the statement's own framing.
  return static_cast<std::size_t>(std::max<std::uint64_t>(max_packet_ / 2, 1024));
}

// On the load path the 65536 cells are shared among the columns: 10 columns give 6553 rows. Zero
// columns count as one, and a table wider than the cell budget still gets one row per chunk.
std::size_t MysqlImportWriter::batch_rows(std::size_t column_count) const {
  return loads_ ? std::max<std::size_t>(1, kLoadChunkCells / std::max<std::size_t>(1, column_count))
                : import_batch_rows(column_count);
}

// Matches the name without regard to case but prefers the exact spelling when both exist, which is
// why the name is bound twice. The result carries the server's spelling, or is a default
// FoundTable when nothing matches. An open load occupies the connection, so it is settled before
// the query.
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

// Besides returning the writable columns in table order, notes which of them are binary, bit or
// text. Columns of other types get no form. An unknown table yields an empty list, not an error.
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
  // Text and json columns (MariaDB's JSON is a LONGTEXT).
  static constexpr std::string_view kText[] = {"char",       "varchar",  "tinytext", "text",
                                               "mediumtext", "longtext", "json"};
  for (const auto& row : *rows) {
    out.push_back(row[0].value_or(""));
    const std::string type = ascii_lower(row[1].value_or(""));
    if (std::ranges::find(kBinary, type) != std::end(kBinary))
      forms.emplace_back(out.back(), ImportColumnForm::Binary);
    else if (type == "bit") forms.emplace_back(out.back(), ImportColumnForm::Bit);
    else if (std::ranges::find(kText, type) != std::end(kText))
      forms.emplace_back(out.back(), ImportColumnForm::Text);
  }
  note_column_forms(table, forms);
  return out;
}

// Ask for this before stage_row, whose INSERT path moves the texts out of the values.
std::size_t MysqlImportWriter::row_bytes(std::span<const ImportValue> values) const {
  std::size_t bytes = 0;
  for (const ImportValue& v : values) bytes += param_bytes(v);
  return bytes;
}

// A batch with zero rows so far marks the start of a new one and drops what was staged before. The
// load path writes one line per row, with tabs between fields and a newline at the end; the INSERT
// path keeps parameters and has no use for the position.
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
    // Exactly one position per line: insert_chunk uses a row's index to find the position to
    // report.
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

// On the INSERT path an error belongs to this batch. On the load path it may concern any batch
// since the load began, because chunks are only streamed until end_load reads the outcome.
std::expected<bool, std::string> MysqlImportWriter::send_staged(const ImportBatchShape& batch,
                                                                SendMode mode) {
  if (loads_) {
    // Batches are still staged as load text after loads were given up, so insert_chunk parses them
    // back into rows.
    if (inserts_only_) {
      TAVOLN_CHECK(insert_chunk(staging_));
      return false;
    }
    // One LOAD DATA names a single table and column list, so a change in either ends the current
    // load first.
    if (load_ && (load_->table != batch.table || load_->columns != batch.columns))
      TAVOLN_CHECK(end_load());
    if (!load_) TAVOLN_CHECK(begin_load(batch));
    OpenLoad& load = *load_;
    // Positions are stored as runs of first and length, which keeps a long load small: 5, 6, 7, 10
    // become (5, 3) and (10, 1).
    for (std::uint64_t at : staging_.positions) {
      if (!load.runs.empty() && load.runs.back().first + load.runs.back().second == at)
        load.runs.back().second++;
      else load.runs.emplace_back(at, 1);
    }
    load.rows += staging_.positions.size();
    // A load that ended early (the server refused it) is settled now, this chunk with it.
    if (!load.stream->push(std::exchange(staging_.text, {})) || mode == SendMode::Wait)
      TAVOLN_CHECK(end_load());
    return false;
  }
  // Taking the rows out leaves the staging empty whether or not the INSERT succeeds; they are
  // counted only once it has.
  const std::vector<std::vector<MysqlParam>> rows = std::exchange(staged_, {});
  if (auto r = insert_.run(client_, batch.table, batch.columns, rows); !r)
    return std::unexpected(translate_mysql_error(r.error()));
  open_work_[batch.table].rows += rows.size();
  return false;
}

std::expected<void, std::string> MysqlImportWriter::run_batch_mark(const std::string& sql) {
  // A load holds the session until it ends, in a savepoint of its own.
  if (loads_ && !inserts_only_) return {};
  return run(sql);
}

// Hands the failure over once and clears it, so a later error is not blamed on the same row.
std::optional<RowError> MysqlImportWriter::own_failure() { return std::exchange(failure_, {}); }

std::expected<void, std::string> MysqlImportWriter::finish_sent() {
  if (load_) return end_load();
  return {};
}

// The savepoint comes first, as the connection can run nothing else once the load is streaming. If
// no temporary file can be opened the load still goes ahead, but its rows cannot be written again
// by INSERTs, and a load that is not clean then ends in an error.
std::expected<void, std::string> MysqlImportWriter::begin_load(const ImportBatchShape& batch) {
  TAVOLN_CHECK(run(kLoadSavepoint));
  OpenLoad load;
  load.table = batch.table;
  load.columns = batch.columns;
  load.copy.reset(std::tmpfile());
  load.copied = load.copy != nullptr;
  load.stream =
      std::make_unique<MysqlLoadStream>(client_, batch.table, batch.columns, load.copy.get());
  load_.emplace(std::move(load));
  return {};
}

// Settles the open load, with three endings: accepted as it is, given up on a connection error, or
// written again from the copy by INSERTs. load_ must hold a load. It is emptied at once, so no
// early return leaves a finished load looking open.
std::expected<void, std::string> MysqlImportWriter::end_load() {
  OpenLoad load = std::move(*load_);
  load_.reset();
  auto outcome = load.stream->finish();
  // Read before the stream is destroyed. The stream writes to the copy, so it must be gone before
  // the copy is read back.
  load.copied = load.stream->copied();
  load.stream.reset();
  // The row count is compared as well as the warnings: 1000 rows sent and 999 reported is not
  // accepted, even with no warning.
  if (outcome && outcome->warnings == 0 && outcome->rows == load.rows) {
    open_work_[load.table].rows += load.rows;
    // Outside a transaction the server ended the savepoint with the load: nothing to release.
    (void)run(kLoadRelease);
    return {};
  }
  // With the connection gone there is nothing to send the rows through again.
  if (!outcome && is_mysql_io_error(outcome.error().code))
    return std::unexpected(translate_mysql_error(outcome.error()));
  // A load turns what an INSERT refuses (a duplicate key, a value that does not fit) into a
  // warning: its rows go again by INSERTs, which refuse or take them as the import always has.
  // A load that failed left nothing behind; one that warned is undone.
  if (outcome) TAVOLN_CHECK(run(kLoadRollbackTo));
  // Names the whole load, for when no single row can be blamed: runs (5, 3) and (10, 1) read
  // "linhas 5 a 10".
  const std::string range = fmt::format(
      "linhas {} a {}: {}", load.runs.empty() ? 0 : load.runs.front().first,
      load.runs.empty() ? 0 : load.runs.back().first + load.runs.back().second - 1,
      outcome ? "o servidor recusou parte das linhas" : translate_mysql_error(outcome.error()));
  // An incomplete copy would silently lose rows, so it is not used. The flush brings buffered
  // writes, and any failure in them, out before reading starts.
  if (!load.copied || std::fflush(load.copy.get()) != 0) return std::unexpected(range);
  std::rewind(load.copy.get());
  // The copy again, in pieces of whole lines, each with its rows' positions.
  LoadChunk piece{load.table, load.columns, {}, {}};
  // Holds the unfinished line at the end of a piece. Reading "1\ta\n2\t" and then "b\n" inserts
  // the line of 1, carries "2\t" over, and completes it as "2\tb\n".
  std::string carry;
  std::size_t run_at = 0;
  std::uint64_t in_run = 0;
  std::vector<char> buffer(kLoadPieceBytes);
  std::expected<void, std::string> inserted;
  while (inserted) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), load.copy.get());
    if (n == 0) break;
    piece.text = std::move(carry);
    piece.text.append(buffer.data(), n);
    const std::size_t cut = piece.text.rfind('\n');
    // With no newline in the piece, everything is carried and the next read extends it, so a line
    // longer than 4 MiB is still handled whole.
    carry = cut == std::string::npos ? std::move(piece.text) : piece.text.substr(cut + 1);
    if (cut == std::string::npos) continue;
    piece.text.resize(cut + 1);
    piece.positions.clear();
    const auto lines = static_cast<std::size_t>(std::ranges::count(piece.text, '\n'));
    // Walks the runs in step with the lines, resuming where the last piece stopped: runs (5, 2)
    // and (10, 1) give three lines the positions 5, 6 and 10.
    for (std::size_t i = 0; i < lines && run_at < load.runs.size(); ++i) {
      piece.positions.push_back(load.runs[run_at].first + in_run);
      if (++in_run == load.runs[run_at].second) {
        ++run_at;
        in_run = 0;
      }
    }
    // More lines than positions means rows can no longer be matched to their source, so the error
    // names the range instead of a wrong row.
    if (piece.positions.size() != lines) return std::unexpected(range);
    inserted = insert_chunk(piece);
  }
  // Refused by the server, or warned about and taken by INSERTs: loading the rest would only
  // write each row twice.
  if (!outcome ? mysql_local_files_disabled(outcome.error()) : inserted.has_value())
    inserts_only_ = true;
  TAVOLN_CHECK(inserted);
  (void)run(kLoadRelease);
  return {};
}

// Writes load text by INSERTs, splitting it by row count and by bytes, since here the packet limit
// applies. If a statement fails, its rows are replayed singly to find the one to blame, which
// own_failure then hands out.
std::expected<void, std::string> MysqlImportWriter::insert_chunk(const LoadChunk& chunk) {
  std::vector<std::vector<MysqlParam>> rows = mysql_load_parse(chunk.text, chunk.columns.size());
  const std::size_t most_rows = import_batch_rows(chunk.columns.size());
  const std::size_t most_bytes = insert_byte_budget();
  for (std::size_t start = 0; start < rows.size();) {
    std::size_t end = start, bytes = 0;
    while (end < rows.size() && end - start < most_rows) {
      const std::size_t b = params_bytes(rows[end]);
      // The first row is taken whatever its size, or the loop would never advance. With a budget
      // of 1000, rows of 600, 300 and 200 bytes go as 900 and then 200.
      if (end > start && bytes + b > most_bytes) break;
      bytes += b;
      ++end;
    }
    // Only the contents are moved; rows keeps its length, which the loop and the final count rely
    // on.
    std::vector<std::vector<MysqlParam>> part(std::make_move_iterator(rows.begin() + start),
                                              std::make_move_iterator(rows.begin() + end));
    if (auto r = insert_.run(client_, chunk.table, chunk.columns, part); !r) {
      // A failed statement leaves nothing behind: its rows alone, up to the one at fault.
      for (std::size_t i = 0; i < part.size(); ++i) {
        if (auto one = one_.run(client_, chunk.table, chunk.columns, {part[i]}); !one) {
          // The index in the part is shifted by its start: row 3 of a part starting at 200 has its
          // position at 203.
          failure_ = RowError{translate_mysql_error(one.error()), std::nullopt, false,
                              chunk.positions[start + i], chunk.table};
          return std::unexpected(failure_->message);
        }
      }
      // Reached when every row passed alone: the error of the whole statement is returned and no
      // row is named.
      return std::unexpected(translate_mysql_error(r.error()));
    }
    start = end;
  }
  open_work_[chunk.table].rows += rows.size();
  return {};
}

// DELETE rather than TRUNCATE, which would commit the transaction; this way the emptying can still
// be rolled back.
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
    // The second session may have another default database, so the name is qualified with this
    // session's. Without one selected, the plain name is used.
    const std::string target = *database && !(*database)->empty()
                                   ? sql_name(**database) + "." + sql_name(table)
                                   : sql_name(table);
    TAVOLN_CHECK(side_(fmt::format("CREATE TABLE {} ({})", target, defs)));
  } else {
    // With no second session the CREATE commits this session's work, so that is recorded first.
    committed_implicitly();
    TAVOLN_CHECK(run(fmt::format("CREATE TABLE {} ({})", sql_name(table), defs)));
  }
  // Recorded only after the CREATE succeeded; kept_text leaves these tables out.
  created_.emplace_back(table);
  return {};
}

// ALTER TABLE commits whatever is open before it runs, so the work moves to kept first, even if
// the ALTER then fails.
std::expected<void, std::string> MysqlImportWriter::write_add_column(std::string_view table,
                                                                     std::string_view column,
                                                                     ImportColumnType type) {
  committed_implicitly();
  return run(fmt::format("ALTER TABLE {} ADD COLUMN {}", sql_name(table),
                         import_column_def(DbKind::Mysql, column, type)));
}

// Follows the same order as write_add_column, for the same commit.
std::expected<void, std::string> MysqlImportWriter::write_column_type(std::string_view table,
                                                                      std::string_view column,
                                                                      ImportColumnType type) {
  committed_implicitly();
  return run(fmt::format("ALTER TABLE {} MODIFY COLUMN {}", sql_name(table),
                         import_column_def(DbKind::Mysql, column, type)));
}

MysqlScriptServer MysqlImportWriter::script_server() const { return mysql_script_server(client_); }

// An implicit commit ends the transaction and its savepoints with it, so none can be relied on
// around such a statement.
bool MysqlImportWriter::savepoint_holds(std::string_view sql) const {
  return !mysql_commits_implicitly(sql);
}

// Earlier work is moved to kept before the statement runs, but the statement itself counts only if
// it succeeds. After two INSERTs, two are open; a CREATE TABLE then moves them to kept and adds
// itself, making three kept and none open.
std::expected<void, std::string> MysqlImportWriter::run_script_statement(std::string_view sql) {
  const bool commits = mysql_commits_implicitly(sql);
  if (commits) committed_implicitly();
  TAVOLN_CHECK(run(std::string(sql)));
  if (commits) kept_statements_++;
  else open_statements_++;
  return {};
}

}  // namespace tavoln::db
