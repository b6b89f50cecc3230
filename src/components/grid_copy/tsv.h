// Tab-separated text as the clipboard carries it between the grid and spreadsheets: the
// reader of pasted text (quoted fields with doubled quotes and line breaks) and the writer of
// copies. Pure; UI thread callers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavoln::ui {

struct TsvSplit {
  std::string field;
  std::optional<char> separator;  // '\t' or '\n'; none at the end of the text
  std::string_view rest;
};

// The text before the first tab or line feed, that separator and what follows it.
TsvSplit split_tsv_field(std::string_view text);

// Rows of fields. An empty text is one row of one empty field. A field that opens with a
// quotation mark is quoted only when its closing mark ends the text or comes before a tab or
// line feed; otherwise it is read plainly, marks and all.
std::vector<std::vector<std::string>> parse_tsv(std::string_view text);

// Fields joined by tabs, rows by line feeds, no line feed at the end; a field holding a tab,
// line break or quotation mark is quoted with its marks doubled. `header` goes first.
std::string write_tsv(const std::optional<std::vector<std::string>>& header,
                      const std::vector<std::vector<std::string>>& rows);

}  // namespace tavoln::ui
