// Header measurements of the data grid: the short form of a database type name and the widths
// one header cell needs, cached in its GridColumn under a key of their inputs so that an
// unchanged header costs one comparison. Pure; the view passes its text measurer. UI thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tavoln::ui {

class DataGridModel;

// "character varying(255)" → "varchar", "INT(11) UNSIGNED ZEROFILL" → "int u"; empty for a
// blank type name.
std::string short_type_label(std::string_view type_name);

// Width in px of one line of code-font text at a weight and pixel size; 0 for empty text.
using MeasureTextWidth = std::function<float(std::string_view text, int weight, float px)>;

// Whether the header offers its filter button: a table view filters on the server, and a
// read-only result filters its loaded rows.
bool filters_offered(const DataGridModel& grid);

// Brings the column's header measurements up to date and widens the column to fit them (never
// narrows it). Measures again only when the column's header key changed.
// REQUIRES: column < grid.columns().size().
void measure_header(DataGridModel& grid, std::size_t column, const MeasureTextWidth& measure);

}  // namespace tavoln::ui
