// The texts every import writer shares: failures by row range, column lists and batch sizes.
#include "db/import/import_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/sql/quoting.h"

namespace tavoln::db {

// Runs the mark as an ordinary statement and drops the value a success returns; only the error is
// passed on.
std::expected<void, std::string> ImportWriter::run_script_mark(std::string_view sql) {
  auto ran = execute_statement(sql);
  if (!ran) return std::unexpected(ran.error());
  return {};
}

// This version reads neither argument and always fails with the same text.
std::expected<void, std::string> ImportWriter::copy_from_stdin(std::string_view, std::string_view) {
  return std::unexpected(std::string(kCopyFromStdinOnlyPostgres));
}

// Names the place as closely as the error allows: its own row first, then the range of its batch,
// and the caller's `position` only when the error has neither.
std::string import_error_text(std::string_view position_label, const RowError& error,
                              std::uint64_t position, std::string_view current_table) {
  // The file's position alone does not say where the row went when a file fills several
  // tables: the table is named whenever it is known.
  const std::string_view table = error.row && !error.table.empty() ? error.table : current_table;
  const std::string of = table.empty() ? std::string() : fmt::format(" de \"{}\"", table);
  if (error.row) return fmt::format("{} {}{}: {}", position_label, *error.row, of, error.message);
  // The plural is made by adding "s" to the label, so the label must be a word that takes it:
  // "Linha" gives "Linhas 1 a 500".
  if (error.batch) {
    return fmt::format("{}s {} a {}{}: {}", position_label, error.batch->first, error.batch->second,
                       of, error.message);
  }
  return fmt::format("{} {}{}: {}", position_label, position, of, error.message);
}

// Keeps rows times columns within 65000, with 1 to 500 rows: 10 columns give 500 rows, 200 columns
// give 325. The inner max avoids a division by zero when there are no columns, and the outer one
// lets a very wide table still send one row at a time.
std::size_t import_batch_rows(std::size_t column_count) {
  return std::min<std::size_t>(
      500, std::max<std::size_t>(1, 65000 / std::max<std::size_t>(1, column_count)));
}

std::string import_range_text(std::uint64_t first, std::uint64_t last, std::string_view message) {
  return fmt::format("linhas {} a {}: {}", first, last, message);
}

std::string import_batch_failure_text(const RowError& error) {
  if (error.row)
    return fmt::format("linha {} de \"{}\": {}", *error.row, error.table, error.message);
  if (error.batch) return import_range_text(error.batch->first, error.batch->second, error.message);
  return error.message;
}

// Strict decoding: a line break, a blank or a length that is no multiple of 4 gives none, so the
// caller can keep the text as it was. An empty text decodes to no bytes.
std::optional<std::string> import_base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    // "=" pads only the last group: one or two of them.
    std::size_t pad = 0;
    if (i + 4 == text.size() && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Padded places count as zero bits; an "=" anywhere else reaches digit() and refuses the
      // text. "TQ==" has pad 2, with T = 19 and Q = 16, and gives the single byte 77, "M".
      const int d = k + pad >= 4 ? 0 : digit(text[i + k]);
      if (d < 0) return std::nullopt;
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<char>(v >> 16));
    if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(v & 0xff));
  }
  return out;
}

// Accepts a bit literal (b'101') or a plain decimal number, and returns the value's bytes with the
// highest first and no leading zero bytes: both b'100000001' and "257" give the bytes 1 and 1.
std::optional<std::string> import_bit_bytes(std::string_view text) {
  std::uint64_t v = 0;
  if ((text.starts_with("b'") || text.starts_with("B'")) && text.size() > 3 &&
      text.ends_with('\'')) {
    const std::string_view bits = text.substr(2, text.size() - 3);
    if (bits.find_first_not_of("01") != std::string_view::npos) return std::nullopt;
    const std::size_t first = bits.find('1');
    // Only the bits from the first 1 on count against the 64 that `v` holds; leading zeros may
    // make the literal longer.
    if (first != std::string_view::npos && bits.size() - first > 64) return std::nullopt;
    for (char c : bits) v = (v << 1) | static_cast<std::uint64_t>(c == '1');
  } else {
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, v);
    // from_chars for an unsigned type takes no minus sign, so negative numbers give none, as do
    // values over 64 bits.
    if (text.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
  }
  std::string out;
  // The body runs once even for zero, which therefore gives one zero byte and not an empty string.
  do {
    out.insert(out.begin(), static_cast<char>(v & 0xff));
    v >>= 8;
  } while (v != 0);
  return out;
}

// Replaces all that was noted for the table before. Text columns go to the word set, Plain ones
// are not stored, and a table left with nothing is erased, so that convert_row can leave early
// when the maps are empty.
void ImportWriter::note_column_forms(
    std::string_view table, const std::vector<std::pair<std::string, ImportColumnForm>>& forms) {
  std::unordered_map<std::string, ImportColumnForm> special;
  std::unordered_set<std::string> words;
  for (const auto& [column, form] : forms) {
    if (form == ImportColumnForm::Text) words.insert(column);
    else if (form != ImportColumnForm::Plain) special.emplace(column, form);
  }
  if (special.empty()) forms_.erase(std::string(table));
  else forms_[std::string(table)] = std::move(special);
  if (words.empty()) word_columns_.erase(std::string(table));
  else word_columns_[std::string(table)] = std::move(words);
}

// Changes the values in place, pairing them with `columns` by index. A value that its column's
// form cannot convert stays as it is.
void ImportWriter::convert_row(std::string_view table, std::span<const std::string> columns,
                               std::span<ImportValue> values) const {
  const auto is_word = [](const ImportValue& v) {
    return v.kind == ImportValue::Kind::Int && !v.text.empty();
  };
  // Looking for a word first spares the rows without JSON booleans the table lookup and its key
  // string.
  if (!word_columns_.empty() && std::ranges::any_of(values, is_word)) {
    if (const auto words = word_columns_.find(std::string(table)); words != word_columns_.end()) {
      for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i)
        if (is_word(values[i]) && words->second.contains(columns[i]))
          values[i] = ImportValue::of_text(std::move(values[i].text));
    }
  }
  if (forms_.empty()) return;
  const auto found = forms_.find(std::string(table));
  if (found == forms_.end()) return;
  for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    ImportValue& v = values[i];
    const auto form = found->second.find(columns[i]);
    if (form == found->second.end()) continue;
    if (form->second == ImportColumnForm::Bit) {
      // The export writes a BIT's value as its number; the server would take the digits'
      // characters as the bits.
      std::optional<std::string> bits;
      // A negative integer has no bit form here and is left alone.
      if (v.kind == ImportValue::Kind::Int && v.int_value >= 0)
        bits = import_bit_bytes(std::to_string(v.int_value));
      else if (v.kind == ImportValue::Kind::Text || v.kind == ImportValue::Kind::Numeric)
        bits = import_bit_bytes(v.text);
      if (bits) v = ImportValue::bytes(std::move(*bits));
      continue;
    }
    if (form->second == ImportColumnForm::Float &&
        (v.kind == ImportValue::Kind::Text || v.kind == ImportValue::Kind::Numeric)) {
      const std::string_view t = v.text;
      const bool negative = t.starts_with('-');
      const std::string_view body = negative ? t.substr(1) : t;
      // Handled before from_chars, whose result is used only when finite; "nan" and numbers beyond
      // the range thus keep their text.
      if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity")) {
        v = ImportValue::real(negative ? -HUGE_VAL : HUGE_VAL);
        continue;
      }
      // SQLite's own reading of a number's text can land one unit off (3.40 takes the
      // shortest digits of 1.2345678901234568e-300 as another double): the number goes as the
      // double its digits name.
      double x = 0;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), x);
      if (r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(x))
        v = ImportValue::real(x);
      continue;
    }
    // Base64 comes only as text: Bytes are already in their final form, and numbers and NULLs pass
    // unchanged.
    if (v.kind != ImportValue::Kind::Text) continue;
    if (form->second == ImportColumnForm::Binary) {
      if (auto bytes = import_base64_decode(v.text)) v = ImportValue::bytes(std::move(*bytes));
    }
  }
}

std::string import_column_def(DbKind dialect, std::string_view column, ImportColumnType type) {
  return quote_ident(dialect, column) + " " + std::string(column_type_name(type, dialect));
}

// Gives the bare list without parentheses, in the order of `columns`; an empty span gives an empty
// string.
std::string import_column_defs(DbKind dialect, std::span<const ImportColumnDef> columns) {
  std::string defs;
  for (const ImportColumnDef& c : columns) {
    if (!defs.empty()) defs += ", ";
    defs += import_column_def(dialect, c.name, c.type);
  }
  return defs;
}

}  // namespace tavoln::db
