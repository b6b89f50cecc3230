// The delimited text reader: records cut from raw bytes by a quote-aware state machine, the
// header's names made unique, every field decoded in the file's encoding.
#include "db/import/delimited_reader.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "db/base/text_case.h"
#include "db/base/utf8.h"
#include "db/import/read_ahead.h"

namespace tavoln::db {

namespace {

std::unexpected<std::string> cancelled_error() {
  return std::unexpected(std::string(kImportCancelledText));
}

// A field's bytes decoded where they are: text already valid in its encoding stays put.
void decode_in_place(ImportEncoding encoding, std::string& bytes, std::uint64_t* replaced) {
  if (encoding == ImportEncoding::Windows1252) {
    if (std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      return;
  } else if (is_valid_utf8(bytes)) {
    return;
  }
  bytes = decode_import_text(encoding, std::move(bytes), replaced);
}

}  // namespace

std::expected<std::optional<std::uint64_t>, std::string> split_csv_record(
    CsvCursor& cursor, std::vector<CsvField>& fields) {
  // The fields of the last record are refilled in place: their buffers outlive the record,
  // but for a large one, which goes rather than stay for the rest of the file.
  constexpr std::size_t kKeptField = std::size_t{1} << 16;
  std::size_t count = 0;
  auto next_field = [&]() -> CsvField& {
    if (count == fields.size()) fields.emplace_back();
    CsvField& f = fields[count++];
    if (f.bytes.capacity() > kKeptField) f.bytes = std::string();
    else f.bytes.clear();
    f.quoted = false;
    return f;
  };
  std::string& line = cursor.line;
  const ImportLimits& limits = cursor.limits;
  // One byte past the record's limit tells a line that is too long.
  auto read_line = [&](std::size_t used) -> std::expected<std::size_t, std::string> {
    const std::size_t room = limits.record - std::min(used, limits.record);
    const std::size_t limit = room + (room < static_cast<std::size_t>(-1) ? 1 : 0);
    if (cursor.watch) return read_line_watched(cursor.reader, line, limit, *cursor.watch);
    return cursor.reader.read_line(line, limit);
  };
  std::size_t record = 0;
  for (;;) {
    line.clear();
    auto n = read_line(0);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) {
      fields.clear();
      return std::nullopt;
    }
    ++cursor.lines;
    if (*n > limits.record)
      return std::unexpected(import_record_too_big(cursor.lines, limits.record));
    if (line.find_first_not_of("\r\n") != std::string::npos) break;
  }
  record = line.size();
  const std::uint64_t start = cursor.lines;
  const char delimiter = cursor.delimiter;
  CsvField* field = &next_field();
  bool in_quotes = false;
  std::uint64_t quote_line = 0;
  auto field_too_big = [&] {
    return std::unexpected(import_field_too_big(cursor.lines, limits.field));
  };
  for (;;) {
    const char* s = line.data();
    const std::size_t size = line.size();
    std::size_t i = 0;
    while (i < size) {
      if (in_quotes) {
        // A run up to the next quote at once.
        const void* q = std::memchr(s + i, '"', size - i);
        const std::size_t stop =
            q ? static_cast<std::size_t>(static_cast<const char*>(q) - s) : size;
        field->bytes.append(s + i, stop - i);
        if (field->bytes.size() > limits.field) return field_too_big();
        i = stop;
        if (i >= size) break;
        if (i + 1 < size && s[i + 1] == '"') {
          field->bytes += '"';
          i += 2;
        } else {
          in_quotes = false;
          ++i;
        }
        continue;
      }
      // Outside quotes: a run of plain bytes first.
      std::size_t j = i;
      while (j < size && s[j] != delimiter && s[j] != '"' && s[j] != '\n' && s[j] != '\r') ++j;
      field->bytes.append(s + i, j - i);
      if (field->bytes.size() > limits.field) return field_too_big();
      i = j;
      if (i >= size) break;
      const char c = s[i];
      if (c == delimiter) {
        if (cursor.watch && cursor.watch->cancelled()) return cancelled_error();
        field = &next_field();
      } else if (c == '"') {
        if (field->bytes.empty() && !field->quoted) {
          field->quoted = true;
          in_quotes = true;
          quote_line = cursor.lines;
        } else {
          field->bytes += c;
        }
      } else if (c == '\r') {
        if (i + 2 < size) field->bytes += c;  // only a line-ending CR is dropped
      }  // a line feed is dropped
      ++i;
    }
    if (!in_quotes) break;
    if (cursor.watch && cursor.watch->cancelled()) return cancelled_error();
    line.clear();
    auto n = read_line(record);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) {
      return std::unexpected(fmt::format(
          "Linha {}: as aspas abertas nesta linha não se fecham até o fim do arquivo", quote_line));
    }
    ++cursor.lines;
    record += *n;
    if (record > limits.record) {
      return std::unexpected(fmt::format("{}; as aspas abertas na linha {} não se fecharam?",
                                         import_record_too_big(start, limits.record), quote_line));
    }
  }
  fields.resize(count);
  return start;
}

namespace {

std::string column_name(std::size_t i) { return fmt::format("coluna_{}", i + 1); }

// The header's names made unique (or the target's columns for a file without one), told to
// the sink; false at the end of an empty file.
std::expected<bool, std::string> read_names(CsvCursor& cursor, const ImportOptions& options,
                                            ImportSink& sink, std::vector<std::string>& names,
                                            std::uint64_t* replaced) {
  const ImportEncoding encoding = options.encoding;
  if (!options.header) {
    auto given = sink.target_columns(std::nullopt);
    if (!given) return std::unexpected(given.error());
    if (*given) names = std::move(**given);
    return true;
  }
  std::vector<CsvField> fields;
  auto first = split_csv_record(cursor, fields);
  if (!first) return std::unexpected(first.error());
  if (!*first) return false;
  std::unordered_set<std::string> taken;
  // The next suffix to try per name: a header of one name repeated stays linear.
  std::unordered_map<std::string, int> next_suffix;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i % 1024 == 1023 && sink.cancelled()) return cancelled_error();
    std::string text = decode_import_text(encoding, std::move(fields[i].bytes), replaced);
    std::string name(trim_unicode_whitespace(text));
    if (name.empty()) name = column_name(i);
    std::string lower = unicode_lower(name);
    if (taken.contains(lower)) {
      int& next = next_suffix.try_emplace(lower, 2).first->second;
      for (int k = next;; ++k) {
        std::string candidate = fmt::format("{}_{}", name, k);
        std::string candidate_lower = unicode_lower(candidate);
        if (!taken.contains(candidate_lower)) {
          name = std::move(candidate);
          lower = std::move(candidate_lower);
          next = k + 1;
          break;
        }
      }
    }
    taken.insert(std::move(lower));
    names.push_back(std::move(name));
  }
  if (auto ok = sink.begin_table(std::nullopt, names); !ok) return std::unexpected(ok.error());
  return true;
}

// Whether a field stands for NULL: empty, unquoted, and the options read those as NULL.
bool null_field(std::string_view bytes, bool quoted, const ImportOptions& options) {
  return bytes.empty() && !quoted && options.empty_as_null;
}

// The last record's row refilled: its names stay where they repeat.
void name_row(ImportRow& row, std::size_t count, const std::vector<std::string>& names) {
  row.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    ImportField& out = row[i];
    if (i < names.size()) {
      if (out.name != names[i]) out.name = names[i];
    } else {
      out.name = column_name(i);
    }
    out.value.int_value = 0;
    out.value.float_value = 0;
  }
}

// The cursor past the byte-order mark and the names, or none at the end of an empty file.
std::expected<std::optional<CsvCursor>, std::string> begin_rows(
    ImportBufReader& reader, const ImportOptions& options, CsvDelimiter delimiter, ImportSink& sink,
    std::vector<std::string>& names, std::uint64_t* replaced) {
  auto head = reader.fill_at_least(3);
  if (!head) return std::unexpected(head.error());
  if (head->size() >= 3 && head->starts_with("\xEF\xBB\xBF")) reader.consume(3);
  CsvCursor cursor{reader, delimiter_byte(delimiter), 0, {}, options.limits, &sink};
  auto any = read_names(cursor, options, sink, names, replaced);
  if (!any) return std::unexpected(any.error());
  if (!*any) return std::nullopt;
  return cursor;
}

// A line buffer past this is let go once its record is delivered.
constexpr std::size_t kHugeLine = std::size_t{8} << 20;

// The records after the names, cut on this thread, to the sink.
std::expected<void, std::string> deliver_rows(CsvCursor& cursor, const ImportOptions& options,
                                              const std::vector<std::string>& names,
                                              ImportSink& sink, std::uint64_t* replaced) {
  std::vector<CsvField> fields;
  ImportRow row;
  // Per field position: its column's numbers are written with a decimal comma.
  std::unordered_set<std::string> comma_names;
  if (options.decimal_comma)
    for (const std::string& c : options.decimal_comma_columns) comma_names.insert(unicode_lower(c));
  std::vector<bool> comma_at;
  auto comma_field = [&](std::size_t i) {
    while (comma_at.size() <= i) {
      const std::size_t k = comma_at.size();
      const bool named = k < names.size() && comma_names.contains(unicode_lower(names[k]));
      comma_at.push_back(named || comma_names.contains(column_name(k)));
    }
    return comma_at[i];
  };
  for (;;) {
    auto line = split_csv_record(cursor, fields);
    if (!line) return std::unexpected(line.error());
    if (!*line) return {};
    if (options.header && !options.accept_ragged && fields.size() != names.size()) {
      return std::unexpected(fmt::format(
          "Linha {}: {} campo{}, mas o cabeçalho tem {} (marque \"Aceitar linhas com outro "
          "número de campos\" para importar assim)",
          **line, fields.size(), fields.size() == 1 ? "" : "s", names.size()));
    }
    // Each text trades buffers with its field.
    name_row(row, fields.size(), names);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i % 1024 == 1023 && sink.cancelled()) return cancelled_error();
      CsvField& f = fields[i];
      ImportValue& value = row[i].value;
      if (null_field(f.bytes, f.quoted, options)) {
        value.kind = ImportValue::Kind::Null;
        value.text.clear();
      } else {
        value.kind = ImportValue::Kind::Text;
        decode_in_place(options.encoding, f.bytes, replaced);
        value.text.swap(f.bytes);
        if (!comma_names.empty() && comma_field(i)) {
          if (auto number = decimal_comma_number(value.text)) value.text = std::move(*number);
        }
      }
    }
    auto flow = sink.push_row(std::nullopt, row, **line);
    if (!flow) return std::unexpected(flow.error());
    if (*flow == ImportFlow::Stop) return {};
    // A huge record's line goes rather than stay for the rest of the file.
    if (cursor.line.capacity() > kHugeLine) cursor.line = std::string();
  }
}

}  // namespace

std::expected<void, std::string> read_delimited_rows(ImportBufReader& reader,
                                                     const ImportOptions& options,
                                                     CsvDelimiter delimiter, ImportSink& sink,
                                                     std::uint64_t* replaced) {
  std::vector<std::string> names;
  auto cursor = begin_rows(reader, options, delimiter, sink, names, replaced);
  if (!cursor) return std::unexpected(cursor.error());
  if (!*cursor) return {};
  return deliver_rows(**cursor, options, names, sink, replaced);
}

std::expected<void, std::string> read_delimited_rows_ahead(ImportBufReader& reader,
                                                           const ImportOptions& options,
                                                           CsvDelimiter delimiter, ImportSink& sink,
                                                           std::uint64_t* replaced) {
  std::vector<std::string> names;
  auto cursor = begin_rows(reader, options, delimiter, sink, names, replaced);
  if (!cursor) return std::unexpected(cursor.error());
  if (!*cursor) return {};
  return read_rows_ahead(reader, sink, [&](ImportSink& ahead) {
    CsvCursor& records = **cursor;
    records.watch = &ahead;
    return deliver_rows(records, options, names, ahead, replaced);
  });
}

}  // namespace tavoln::db
