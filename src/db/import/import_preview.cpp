// analyze_import_file and its sink: the head of the file read by the format's own reader, the
// columns and the type each would get on a new table, and a few sample rows.
#include "db/import/import_preview.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/text_case.h"
#include "db/base/utf8.h"
#include "db/import/delimited_reader.h"
#include "db/import/import_reader.h"
#include "db/import/import_reading.h"
#include "db/sql/tokenizer.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// Two paths share one opened reader. An SQL script gives just its decoded first lines, while other
// formats are pushed through the collector, which types each column as rows arrive and keeps a few
// samples. Whether a column holds decimal commas is settled after the reading, because a later row
// can still rule it out; the preview tables are therefore built, and their samples rewritten, at
// the end. The result then narrows what a following run accepts.
constexpr std::size_t kSqlHeadBytes = 4096;
constexpr std::size_t kSqlHeadLines = 14;

// Up to `limit` bytes from the start of the reader.
std::expected<std::string, std::string> read_head(ImportBufReader& reader, std::size_t limit) {
  std::string out;
  while (out.size() < limit) {
    TAVOLN_TRY(const std::string_view buf, reader.fill_buf());
    if (buf.empty()) break;
    // A buffer larger than the remaining room is consumed in part, so the reader stays just past
    // the bytes taken.
    const std::size_t n = std::min(buf.size(), limit - out.size());
    out.append(buf.data(), n);
    reader.consume(n);
  }
  return out;
}

// The text of an SQL script's head: a UTF-8 character cut by a full read is left out rather
// than turning the whole head into Windows-1252.
std::string decode_sql_head(std::string bytes, bool full) {
  // A head shorter than the limit ended with the file, so invalid bytes there are no cut character
  // and go straight to decode_auto.
  if (full && !is_valid_utf8(bytes)) {
    for (std::size_t cut = 1; cut <= 3 && cut < bytes.size(); ++cut) {
      const std::string_view kept(bytes.data(), bytes.size() - cut);
      // The first byte dropped must be a lead byte. With a head ending in E2 82, cut 1 finds 82
      // and goes on; cut 2 finds E2 and keeps the 4094 bytes before it.
      const auto lead = static_cast<unsigned char>(bytes[bytes.size() - cut]);
      if (lead >= 0xC0 && is_valid_utf8(kept)) return std::string(kept);
    }
  }
  return decode_auto(std::move(bytes));
}

// Joins the first lines with a plain newline, whatever their ending. A text that ends in a newline
// within the line limit keeps it, since the empty rest counts as one more line: "a\n" gives "a\n".
std::string sql_head_text(const std::string& text) {
  std::string_view rest(text);
  while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  std::string out;
  std::size_t lines = 0;
  while (lines < kSqlHeadLines) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The \r goes only as part of a \r\n pair; on a last line without a newline it stays.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (lines) out += '\n';
    out += line;
    ++lines;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

// A sample's value, its text cut at a character's start past kPreviewSampleBytes.
ImportValue sample_value(ImportValue value) {
  std::string& text = value.text;
  if (text.size() > kPreviewSampleBytes) {
    std::size_t cut = kPreviewSampleBytes;
    // text[cut] is the first byte to be dropped; while it is a continuation byte its character
    // began earlier. A three-byte character at 1023 to 1025 moves the cut from 1024 to 1023. Other
    // kinds are cut at the exact byte.
    if (value.kind == ImportValue::Kind::Text) {
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    }
    text.resize(cut);
    // resize alone keeps the old capacity, so a huge field would hold its memory as long as the
    // sample lives.
    text.shrink_to_fit();
  }
  return value;
}

std::string_view engine_name(DbKind kind) {
  switch (kind) {
    case DbKind::Sqlite: return "SQLite";
    case DbKind::Postgres: return "PostgreSQL";
    case DbKind::Mysql: return "MySQL/MariaDB";
  }
  return "SQLite";
}

}  // namespace

std::size_t max_import_columns(DbKind kind) {
  switch (kind) {
    case DbKind::Sqlite: return 2000;
    case DbKind::Postgres: return 1600;
    case DbKind::Mysql: return 1017;
  }
  // A value outside the enum gets the smallest of the three limits.
  return 1017;
}

// The pointer aims into `tables`, so adding another table may invalidate it: use it before the
// next call. Names that differ in ASCII case share one table, which keeps the first spelling.
PreviewCollector::Table* PreviewCollector::table_for(std::optional<std::string_view> name) {
  // The unnamed table's key cannot clash with a name: names are looked up with a leading 'n'.
  const std::string key = name ? "n" + ascii_lower(*name) : std::string("-");
  // The lookup comes before the limit, so tables already collected still take rows once the limit
  // is reached.
  if (auto it = table_index_.find(key); it != table_index_.end()) return &tables[it->second];
  if (tables.size() >= kPreviewTableLimit) return nullptr;
  // The size before the append is the new table's index.
  table_index_.emplace(key, tables.size());
  Table& t = tables.emplace_back();
  if (name) t.name = std::string(*name);
  return &t;
}

namespace {

std::unexpected<std::string> too_many_tables() {
  return std::unexpected(
      fmt::format("O arquivo cita mais de {} tabelas: divida-o em partes", kPreviewTableLimit));
}

}  // namespace

// Both flags are needed: comma_ok alone also holds for a column with no values or with plain
// numbers, which keeps its ordinary type.
bool PreviewCollector::comma_column(const Table& table, std::size_t column) const {
  return decimal_comma_ && table.comma_ok[column] && table.comma_seen[column];
}

std::expected<std::size_t, std::string> PreviewCollector::column(Table& table,
                                                                 const std::string& name) {
  // Names equal after lower-casing share a column: a header of "Valor" and "valor" gives one
  // column, spelled as the first.
  auto [it, added] = table.index.try_emplace(unicode_lower(name), table.columns.size());
  if (added) {
    const std::size_t max = max_import_columns(kind_);
    if (table.columns.size() >= max) {
      const std::string which =
          table.name ? fmt::format("A tabela \"{}\" do arquivo", *table.name) : "O arquivo";
      return std::unexpected(fmt::format("{} tem mais de {} colunas: o {} aceita no máximo {}",
                                         which, max, engine_name(kind_), max));
    }
    // These five vectors run in parallel, indexed by the positions held in `index`; a new
    // per-column vector must grow here too.
    table.columns.push_back(name);
    table.types.push_back(ImportColumnType::Unknown);
    table.comma_ok.push_back(true);
    table.comma_seen.push_back(false);
    table.comma_types.push_back(ImportColumnType::Unknown);
  }
  return it->second;
}

std::expected<void, std::string> PreviewCollector::begin_table(
    std::optional<std::string_view> table, const std::vector<std::string>& columns) {
  Table* found = table_for(table);
  if (!found) return too_many_tables();
  Table& t = *found;
  // Counts the header's fields, not the distinct columns, because push_row compares it with the
  // row's field count. A header with a repeated name still expects both fields.
  t.declared = columns.size();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Very wide headers and rows ask about cancelling once in 1024 fields, first at index 1023.
    if (i % 1024 == 1023 && cancelled()) return std::unexpected(std::string(kImportCancelledText));
    TAVOLN_CHECK(column(t, columns[i]));
  }
  return {};
}

std::expected<ImportFlow, std::string> PreviewCollector::push_row(
    std::optional<std::string_view> table, ImportRow& row, std::uint64_t) {
  if (cancelled()) return std::unexpected(std::string(kImportCancelledText));
  Table* found = table_for(table);
  if (!found) return too_many_tables();
  Table& t = *found;
  // Set before the row limit is looked at, so that even a row past the limit can show that the
  // file names its tables.
  named_ = named_ || table.has_value();
  // It takes row 501 to mark a table truncated. A file of exactly 500 rows ends without Stop and
  // still counts as complete.
  if (t.rows >= kPreviewRowLimit) {
    t.truncated = true;
    // A file that names its tables may name another further on.
    if (named_) return ImportFlow::Continue;
    stopped = true;
    return ImportFlow::Stop;
  }
  ++rows;
  ++t.rows;
  // Without a begin_table call `declared` is none and neither counter moves.
  if (t.declared && row.size() < *t.declared) ++t.short_rows;
  if (t.declared && row.size() > *t.declared) ++t.long_rows;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i % 1024 == 1023 && cancelled()) return std::unexpected(std::string(kImportCancelledText));
    const ImportField& f = row[i];
    // A field name not seen before adds a column, so the table can widen with any row.
    TAVOLN_TRY(const std::size_t at, column(t, f.name));
    // The ordinary type is merged even while the column may be a decimal-comma one, so it is
    // already complete if a later value rules that out.
    t.types[at] = merge_column_type(t.types[at], classify_import_value(f.value));
    // NULL decides nothing, and a column once ruled out is not tried again.
    if (!decimal_comma_ || !t.comma_ok[at] || f.value.is_null()) continue;
    // A value that is not Text yields no number here and so rules the column out.
    const auto number =
        f.value.kind == ImportValue::Kind::Text ? decimal_comma_number(f.value.text) : std::nullopt;
    if (!number) {
      t.comma_ok[at] = false;
      continue;
    }
    // A number returned exactly as written shows no comma, so it leaves the flag as it is.
    if (*number != f.value.text) t.comma_seen[at] = true;
    t.comma_types[at] = merge_column_type(t.comma_types[at], classify_import_text(*number));
  }
  // Must follow the typing loop: names and values are moved out of the caller's row here.
  if (t.samples.size() < kPreviewSampleRows) {
    ImportRow& kept = t.samples.emplace_back();
    kept.reserve(row.size());
    for (ImportField& f : row)
      kept.push_back({std::move(f.name), sample_value(std::move(f.value))});
  }
  return ImportFlow::Continue;
}

// Answers none for every table: the columns come from the file alone.
std::expected<std::optional<std::vector<std::string>>, std::string>
PreviewCollector::target_columns(std::optional<std::string_view>) {
  return std::nullopt;
}

// InnoDB (16 KB pages, strict mode, as MariaDB creates tables by default) keeps a row within
// 8126 bytes: a text column costs its 20-byte pointer and a length byte, a number 8 bytes,
// every column a null bit, the row about 20. Measured on MariaDB: 383 LONGTEXT or 997
// BIGINT columns.
constexpr std::size_t kInnodbRowBytes = 8126;

// 383 text columns come to 20 + 48 + 383 * 21 = 8111 bytes and pass; 384 come to 8132 and fail.
// For numbers, 997 give 20 + 125 + 7976 = 8121 and 998 give 8129.
std::expected<void, std::string> PreviewCollector::check_row_width(const Table& table) const {
  if (kind_ != DbKind::Mysql) return {};
  std::size_t bytes = 20 + (table.types.size() + 7) / 8;
  // Any type but Integer and Real, Unknown included, is counted as text.
  for (ImportColumnType t : table.types)
    bytes += t == ImportColumnType::Integer || t == ImportColumnType::Real ? 8 : 21;
  if (bytes <= kInnodbRowBytes) return {};
  const std::string which = table.name
                                ? fmt::format("As {} colunas da tabela \"{}\" do arquivo",
                                              table.columns.size(), *table.name)
                                : fmt::format("As {} colunas do arquivo", table.columns.size());
  return std::unexpected(fmt::format(
      "{} não cabem numa linha do MySQL/MariaDB: o InnoDB guarda até {} bytes por linha (cerca "
      "de 380 colunas de texto ou 990 de números)",
      which, kInnodbRowBytes));
}

// Call it once the reading is over, when the comma flags are final; the table's own samples stay
// as they were read.
PreviewTable PreviewCollector::preview_table(const Table& table) const {
  PreviewTable out;
  out.columns = table.columns;
  for (std::size_t i = 0; i < table.types.size(); ++i) {
    const bool comma = comma_column(table, i);
    out.column_types.emplace_back(
        column_type_name(comma ? table.comma_types[i] : table.types[i], kind_));
    if (comma) out.decimal_comma_columns.push_back(table.columns[i]);
  }
  for (const ImportRow& row : table.samples) {
    // Each sample row is as wide as the whole table, even if later rows added columns; cells
    // without a field keep the default value.
    std::vector<ImportValue>& values = out.sample_rows.emplace_back(out.columns.size());
    // The first field of a name gives the cell, as a run matches it.
    std::vector<bool> filled(out.columns.size(), false);
    for (const ImportField& f : row) {
      auto it = table.index.find(unicode_lower(f.name));
      if (it == table.index.end() || filled[it->second]) continue;
      filled[it->second] = true;
      values[it->second] = f.value;
      if (comma_column(table, it->second) && f.value.kind == ImportValue::Kind::Text) {
        if (auto number = decimal_comma_number(f.value.text))
          values[it->second].text = std::move(*number);
      }
    }
  }
  out.name = table.name;
  out.rows_read = table.rows;
  out.truncated = table.truncated;
  out.short_rows = table.short_rows;
  out.long_rows = table.long_rows;
  return out;
}

// Looks at the first line only, where a newline inside quotes does not end it. A doubled quote
// toggles twice and changes nothing. "a;b,c;d" has two semicolons against one comma and gives
// Semicolon.
CsvDelimiter detect_csv_delimiter(std::string_view head) {
  std::size_t commas = 0, semicolons = 0, tabs = 0, pipes = 0;
  bool quoted = false;
  for (char c : head) {
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == '\n') break;
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
    pipes += c == '|';
  }
  CsvDelimiter chosen = CsvDelimiter::Comma;
  std::size_t count = commas;
  // Each comparison is strict, so a tie goes to the delimiter tested earlier; `count` ends as the
  // highest of the first three for the pipe to beat.
  if (semicolons > commas) chosen = CsvDelimiter::Semicolon, count = semicolons;
  if (tabs > std::max(commas, semicolons)) chosen = CsvDelimiter::Tab, count = tabs;
  if (pipes > count) chosen = CsvDelimiter::Pipe;
  return chosen;
}

std::expected<ImportPreview, std::string> analyze_import_file(const ImportOptions& options,
                                                              const std::string& path,
                                                              bool detect_delimiter, DbKind kind,
                                                              const std::atomic<bool>* cancel) {
  // The copy takes the resolved encoding, while `options` keeps what was asked; the test for Auto
  // below relies on that.
  ImportOptions opts = options;
  TAVOLN_TRY(opts.encoding, import_read_encoding(options, path));
  TAVOLN_TRY(auto opened, open_import_file(path, opts.encoding, kImportAnalysisBuffer));
  ImportPreview preview;
  preview.file_size = opened.size;
  preview.file_identity = opened.identity;
  ImportBufReader& reader = *opened.reader;

  if (options.format == ImportFormat::Sql) {
    TAVOLN_TRY(std::string head, read_head(reader, kSqlHeadBytes));
    // A file of exactly this size also counts as full, which merely allows the check for a cut
    // character.
    const bool full = head.size() == kSqlHeadBytes;
    preview.sql_text = sql_head_text(decode_sql_head(std::move(head), full));
    return preview;
  }
  if (opts.format == ImportFormat::Csv && options.encoding == ImportEncoding::Auto)
    preview.detected_encoding = opts.encoding;

  CsvDelimiter delimiter = opts.delimiter;
  if (opts.format == ImportFormat::Csv && detect_delimiter) {
    // fill_buf consumes nothing, so read_import_rows still starts at the first byte.
    TAVOLN_TRY(const std::string_view head, reader.fill_buf());
    delimiter = detect_csv_delimiter(head);
    preview.detected_delimiter = delimiter;
  }

  // The preview shows rows of another field count rather than stop at them.
  opts.accept_ragged = true;
  // Depends on the delimiter in effect, so it has to come after the detection.
  const bool comma = opts.format == ImportFormat::Csv && delimiter == CsvDelimiter::Semicolon &&
                     opts.decimal_comma;
  PreviewCollector collector(kind, cancel, comma);
  TAVOLN_CHECK(read_import_rows(reader, opts, delimiter, collector));
  // The flag may be set after the last row was pushed, when the reading itself reports no error.
  if (collector.cancelled()) return std::unexpected(std::string(kImportCancelledText));
  // A truncated table does not make the preview incomplete: a file that names its tables is read
  // on to its end.
  preview.complete = !collector.stopped;
  for (const PreviewCollector::Table& table : collector.tables) {
    // Waits for the end because the width depends on the final types.
    TAVOLN_CHECK(collector.check_row_width(table));
    preview.tables.push_back(collector.preview_table(table));
  }
  return preview;
}

void bind_run_to_preview(const ImportPreview& preview, ImportOptions& options) {
  options.file_identity = preview.file_identity;
  // Emptied first, so that columns from an earlier preview do not remain when the option is off.
  options.decimal_comma_columns.clear();
  if (options.decimal_comma) {
    for (const PreviewTable& t : preview.tables)
      if (!t.name)
        options.decimal_comma_columns.insert(options.decimal_comma_columns.end(),
                                             t.decimal_comma_columns.begin(),
                                             t.decimal_comma_columns.end());
  }
  // A preview that stopped before the file's end may not have reached a later table.
  if (!preview.complete) {
    // None sets no restriction, unlike an empty list, which says that no named table was shown.
    options.preview_tables.reset();
    return;
  }
  std::vector<std::string> shown;
  for (const PreviewTable& t : preview.tables)
    if (t.name) shown.push_back(*t.name);
  options.preview_tables = std::move(shown);
}

}  // namespace tavoln::db
