// Reading and writing tab-separated clipboard text.
#include "components/grid_copy/tsv.h"

namespace tavoln::ui {

// Reads and writes tab-separated text, one pass each way. parse_tsv walks a shrinking view of the
// text: quoted_field tries first, and when it declines, split_tsv_field cuts at the next tab or
// line feed. Each returns the field, its separator and the rest, which still points into the
// caller's text. write_tsv quotes the fields that this reader would otherwise split or unquote.
TsvSplit split_tsv_field(std::string_view text) {
  const std::size_t at = text.find_first_of("\t\n");
  if (at == std::string_view::npos) return {std::string(text), std::nullopt, {}};
  return {std::string(text.substr(0, at)), text[at], text.substr(at + 1)};
}

namespace {

// A quoted field at the start of `text`: the field, its separator and the rest; none when the
// field has to be read plainly.
std::optional<TsvSplit> quoted_field(std::string_view text) {
  // A lone mark cannot both open and close a field, so it is plain text.
  if (text.size() <= 1 || text.front() != '"') return std::nullopt;
  std::string field;
  std::size_t i = 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '"') {
      field.push_back(c);
      ++i;
      continue;
    }
    // Tested before the closing mark, so "a""b" in quotes yields one mark between a and b.
    if (i + 1 < text.size() && text[i + 1] == '"') {
      field.push_back('"');
      i += 2;
      continue;
    }
    // The closing mark.
    if (i + 1 == text.size()) return TsvSplit{std::move(field), std::nullopt, {}};
    const char next = text[i + 1];
    if (next == '\t' || next == '\n') return TsvSplit{std::move(field), next, text.substr(i + 2)};
    // Text after the closing mark: what was collected is dropped and the caller rereads the field
    // from its opening mark.
    return std::nullopt;
  }
  return std::nullopt;  // never closed
}

}  // namespace

std::vector<std::vector<std::string>> parse_tsv(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string_view rest = text;
  for (;;) {
    std::optional<TsvSplit> split = quoted_field(rest);
    if (!split) split = split_tsv_field(rest);
    row.push_back(std::move(split->field));
    // Only the end of the text has no separator, so "a\n" gives a second row with one empty field.
    if (!split->separator) {
      rows.push_back(std::move(row));
      return rows;
    }
    if (*split->separator == '\n') {
      rows.push_back(std::move(row));
      row.clear();
    }
    rest = split->rest;
  }
}

namespace {

void append_field(std::string& out, std::string_view field) {
  if (field.find_first_of("\t\n\r\"") == std::string_view::npos) {
    out += field;
    return;
  }
  out.push_back('"');
  for (const char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void append_line(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back('\t');
    append_field(out, fields[i]);
  }
}

}  // namespace

std::string write_tsv(const std::optional<std::vector<std::string>>& header,
                      const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  bool first = true;
  const auto line = [&](const std::vector<std::string>& fields) {
    // The line feed goes before each line but the first, so none is left at the end.
    if (!first) out.push_back('\n');
    first = false;
    append_line(out, fields);
  };
  if (header) line(*header);
  for (const auto& r : rows) line(r);
  return out;
}

}  // namespace tavoln::ui
