// What a grid cell's text is under its column format (Money, Enum, UnixTime), the numbers the
// format widgets read, and the column widths computed from cell texts. Pure functions; any
// thread (the local time zone is read through the C library).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/data_grid/grid_types.h"
#include "components/data_grid/loaded_rows.h"
#include "db/base/cell_value.h"

namespace tavoln::ui {

// A finite number for Int, Float, Numeric and numeric-looking Text ("12,5" too); else absent.
std::optional<double> cell_numeric_value(const db::CellValue& value);

// Brazilian decimal text: "1.234.567,89".
std::string format_decimal_br(double value, int decimals, bool trim_zeros);

// The formatted text, or absent when the format does not apply (the cell shows its usual text).
std::optional<std::string> format_cell_display(const ColumnFormat& format,
                                               const db::CellValue& value,
                                               const FormatLabels& labels);

// The stars a Stars widget fills for the value: round(value) within 0..count; absent without a
// numeric value. Never converts a value that does not fit.
std::optional<int> stars_filled(const db::CellValue& value, int count);

std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars);

// Characters (scalar values) of the value's display text.
std::size_t cell_text_chars(const db::CellValue& value);
// Characters of UTF-8 text, counted without decoding.
std::size_t utf8_chars(std::string_view text);

// zoom / 100 × 7.6 × characters + 28 px.
float column_width_for_chars(std::size_t chars, int zoom);

// The widest a column's content width gets: 360 px at 100 %, scaled by the zoom.
float content_width_limit(int zoom);

// The width a column starts with: its longest text among the first 200 rows, within
// 56 px..content_width_limit(zoom).
float initial_column_width(std::size_t column, const LoadedRows& rows, int zoom);

// The row-number gutter: 20 + 7.5 × max(4, digits of the loaded-row count) px.
float gutter_width(std::size_t loaded_rows);

// Whether a type name or, failing that, the first row's value makes a column numeric.
bool column_is_numeric(std::string_view type_name, const db::CellValue* first_value);

// An inline (single-line) editor shows a cell's text with every CR and LF as a space; NULL and
// DEFAULT open as the empty text.
std::string inline_editor_text(const std::optional<db::CellValue>& value);
// Committing an inline edit records nothing when the editor still holds the text it opened
// with, so NULL never becomes '' and a lone CR never becomes a space by merely opening a cell.
bool inline_edit_unchanged(const std::optional<db::CellValue>& value, std::string_view editor_text);

}  // namespace tavoln::ui
