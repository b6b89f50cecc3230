// analyze_import_file and its sink: the head of the file read by the format's own reader, the
// columns and the type each would get on a new table, and a few sample rows.
#include "db/import/import_preview.h"

#include <algorithm>
#include <unordered_map>

#include "db/base/text_case.h"
#include "db/base/utf8.h"
#include "db/import/delimited_reader.h"
#include "db/import/import_reader.h"
#include "db/import/json_readers.h"
#include "db/sql/tokenizer.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

constexpr std::size_t kSqlHeadBytes = 4096;
constexpr std::size_t kSqlHeadLines = 14;

PreviewCollector::Table& collected(std::vector<PreviewCollector::Table>& tables,
                                   std::optional<std::string_view> name) {
  for (PreviewCollector::Table& t : tables) {
    if (!name ? !t.name : (t.name && ascii_iequals(*t.name, *name))) return t;
  }
  PreviewCollector::Table& t = tables.emplace_back();
  if (name) t.name = std::string(*name);
  return t;
}

// Up to `limit` bytes from the start of the reader.
std::expected<std::string, std::string> read_head(ImportBufReader& reader, std::size_t limit) {
  std::string out;
  while (out.size() < limit) {
    TAVOLN_TRY(const std::string_view buf, reader.fill_buf());
    if (buf.empty()) break;
    const std::size_t n = std::min(buf.size(), limit - out.size());
    out.append(buf.data(), n);
    reader.consume(n);
  }
  return out;
}

// The text of an SQL script's head: a UTF-8 character cut by a full read is left out rather
// than turning the whole head into Windows-1252.
std::string decode_sql_head(std::string bytes, bool full) {
  if (full && !is_valid_utf8(bytes)) {
    for (std::size_t cut = 1; cut <= 3 && cut < bytes.size(); ++cut) {
      const std::string_view kept(bytes.data(), bytes.size() - cut);
      const auto lead = static_cast<unsigned char>(bytes[bytes.size() - cut]);
      if (lead >= 0xC0 && is_valid_utf8(kept)) return std::string(kept);
    }
  }
  return decode_auto(std::move(bytes));
}

std::string sql_head_text(std::string text) {
  std::string_view rest(text);
  while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  std::string out;
  std::size_t lines = 0;
  while (lines < kSqlHeadLines) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (lines) out += '\n';
    out += line;
    ++lines;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

PreviewTable preview_table(PreviewCollector::Table& table, bool truncated, DbKind kind) {
  PreviewTable out;
  std::unordered_map<std::string, std::size_t> index;
  auto add = [&](const std::string& name) {
    if (index.try_emplace(unicode_lower(name), out.columns.size()).second)
      out.columns.push_back(name);
  };
  for (const std::string& name : table.columns) add(name);
  for (const ImportRow& row : table.rows)
    for (const ImportField& f : row) add(f.name);

  std::vector<ImportColumnType> types(out.columns.size(), ImportColumnType::Unknown);
  for (const ImportRow& row : table.rows) {
    for (const ImportField& f : row) {
      const std::size_t at = index.at(unicode_lower(f.name));
      types[at] = merge_column_type(types[at], classify_import_value(f.value));
    }
  }
  for (ImportColumnType t : types) out.column_types.emplace_back(column_type_name(t, kind));

  const std::size_t samples = std::min(kPreviewSampleRows, table.rows.size());
  for (std::size_t r = 0; r < samples; ++r) {
    std::vector<ImportValue>& values = out.sample_rows.emplace_back();
    for (const std::string& column : out.columns) {
      const ImportRow& row = table.rows[r];
      auto field = std::find_if(row.begin(), row.end(), [&](const ImportField& f) {
        return ascii_iequals(f.name, column);
      });
      values.push_back(field == row.end() ? ImportValue::null() : field->value);
    }
  }
  out.name = table.name;
  out.rows_read = table.rows.size();
  out.truncated = truncated;
  return out;
}

}  // namespace

std::expected<void, std::string> PreviewCollector::begin_table(
    std::optional<std::string_view> table, const std::vector<std::string>& columns) {
  collected(tables, table).columns = columns;
  return {};
}

std::expected<ImportFlow, std::string> PreviewCollector::push_row(
    std::optional<std::string_view> table, ImportRow& row, std::uint64_t) {
  if (rows >= kPreviewRowLimit) {
    truncated = true;
    return ImportFlow::Stop;
  }
  ++rows;
  collected(tables, table).rows.push_back(std::move(row));
  return ImportFlow::Continue;
}

std::expected<std::optional<std::vector<std::string>>, std::string>
PreviewCollector::target_columns(std::optional<std::string_view>) {
  return std::nullopt;
}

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
  if (semicolons > commas) chosen = CsvDelimiter::Semicolon, count = semicolons;
  if (tabs > std::max(commas, semicolons)) chosen = CsvDelimiter::Tab, count = tabs;
  if (pipes > count) chosen = CsvDelimiter::Pipe;
  return chosen;
}

std::expected<ImportPreview, std::string> analyze_import_file(const ImportOptions& options,
                                                              const std::string& path,
                                                              bool detect_delimiter, DbKind kind) {
  ImportOptions opts = options;
  TAVOLN_TRY(opts.encoding, import_read_encoding(options, path));
  TAVOLN_TRY(auto opened, open_import_file(path, opts.encoding, kImportAnalysisBuffer));
  ImportPreview preview;
  preview.file_size = opened.size;
  ImportBufReader& reader = *opened.reader;

  if (options.format == ImportFormat::Sql) {
    TAVOLN_TRY(std::string head, read_head(reader, kSqlHeadBytes));
    const bool full = head.size() == kSqlHeadBytes;
    preview.sql_text = sql_head_text(decode_sql_head(std::move(head), full));
    return preview;
  }
  if (opts.format == ImportFormat::Csv && options.encoding == ImportEncoding::Auto)
    preview.detected_encoding = opts.encoding;

  CsvDelimiter delimiter = opts.delimiter;
  if (opts.format == ImportFormat::Csv && detect_delimiter) {
    TAVOLN_TRY(const std::string_view head, reader.fill_buf());
    delimiter = detect_csv_delimiter(head);
    preview.detected_delimiter = delimiter;
  }

  PreviewCollector collector;
  switch (opts.format) {
    case ImportFormat::Csv:
      TAVOLN_CHECK(read_delimited_rows(reader, opts, delimiter, collector));
      break;
    case ImportFormat::Json: TAVOLN_CHECK(read_json_rows(reader, collector)); break;
    case ImportFormat::Jsonl: TAVOLN_CHECK(read_json_lines(reader, collector)); break;
    case ImportFormat::Sql: break;
  }
  for (PreviewCollector::Table& table : collector.tables)
    preview.tables.push_back(preview_table(table, collector.truncated, kind));
  return preview;
}

}  // namespace tavoln::db
