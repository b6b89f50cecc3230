// Short type labels and header measurement.
#include "components/data_grid/header_width.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "components/data_grid/grid_model.h"
#include "components/ui/shown_name.h"
#include "db/base/text_case.h"
#include "db/base/utf8.h"

namespace tavoln::ui {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The search resumes at the cut, so text already passed is not scanned again. An empty what would
// match forever without shortening the text.
void erase_all(std::string& s, std::string_view what) {
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at))
    s.erase(at, what.size());
}

// Runs of whitespace become one space and the ends are dropped: "  double   precision " gives
// "double precision".
std::string collapse_spaces(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > start) {
      if (!out.empty()) out += ' ';
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

// Keys are compared after short_type_label has cleaned the name, so they must be lower case,
// single-spaced and without a length, "unsigned" or "[]". A name that is not listed keeps its
// cleaned form.
const std::map<std::string, std::string, std::less<>>& canonical_names() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"int", "int"},
      {"int4", "int"},
      {"integer", "int"},
      {"smallint", "smallint"},
      {"int2", "smallint"},
      {"bigint", "bigint"},
      {"int8", "bigint"},
      {"bool", "bool"},
      {"boolean", "bool"},
      {"char", "char"},
      {"nchar", "char"},
      {"bpchar", "char"},
      {"character", "char"},
      {"varchar", "varchar"},
      {"nvarchar", "varchar"},
      {"varchar2", "varchar"},
      {"character varying", "varchar"},
      {"real", "real"},
      {"float4", "real"},
      {"double", "double"},
      {"float8", "double"},
      {"double precision", "double"},
      {"numeric", "numeric"},
      {"decimal", "numeric"},
      {"time", "time"},
      {"time without time zone", "time"},
      {"timetz", "timetz"},
      {"time with time zone", "timetz"},
      {"timestamp", "timestamp"},
      {"timestamp without time zone", "timestamp"},
      {"timestamptz", "timestamptz"},
      {"timestamp with time zone", "timestamptz"},
      {"varbit", "varbit"},
      {"bit varying", "varbit"},
  };
  return names;
}

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

// "TIMESTAMP(3) WITH TIME ZONE[]" is lowered, loses "(3)" and "[]", is found as "timestamp with
// time zone" and comes out as "timestamptz[]".
std::string short_type_label(std::string_view type_name) {
  std::string t = collapse_spaces(db::unicode_lower(db::trim_unicode_whitespace(type_name)));
  if (t.empty()) return {};
  // Both facts are noted before the erasing below removes their traces, and are added back to the
  // label at the end.
  const bool array = t.size() >= 2 && t.ends_with("[]");
  const bool is_unsigned = t.find("unsigned") != std::string::npos;
  if (const auto open = t.find('('); open != std::string::npos) {
    // Without a closing parenthesis the rest of the text goes: "varchar(20" becomes "varchar".
    const auto close = t.find(')', open);
    t.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
  }
  erase_all(t, "unsigned");
  erase_all(t, "zerofill");
  erase_all(t, "[]");
  // The erased words leave their spaces behind, and "int " would not match the key "int".
  t = collapse_spaces(t);
  if (const auto it = canonical_names().find(t); it != canonical_names().end()) t = it->second;
  if (is_unsigned) t += " u";
  if (array) t += "[]";
  return t;
}

// An editable grid outside table mode is the one case without the button.
bool filters_offered(const DataGridModel& grid) {
  return grid.settings().table_mode || !grid.settings().editable;
}

void measure_header(DataGridModel& grid, std::size_t column, const MeasureTextWidth& measure) {
  const auto& meta = grid.settings().column_meta;
  const bool primary_key = column < meta.size() && meta[column].primary_key;
  const bool foreign_key = column < meta.size() && meta[column].fk_target.has_value();
  const bool pinned = grid.pinned_columns().contains(column);
  const bool sortable = grid.settings().sortable;
  const bool filters = filters_offered(grid);
  const GridColumn& c = grid.columns()[column];
  // The \x01 separators keep name "ab" with type "c" apart from name "a" with type "bc".
  std::string key = c.name.str();
  key += '\x01';
  key += c.type_name.view();
  key += '\x01';
  // Each of these flags changes a width below. A new input to the measurement has to join the key
  // as well, or a stale width would be kept.
  for (const bool b : {primary_key, foreign_key, pinned, sortable, filters}) key += flag(b);
  if (key == c.header.key) return;

  // Measured as header_row draws them: bidirectional controls written out.
  const std::string full = shown_name(db::unicode_lower(c.type_name.view()));
  const std::string short_label = shown_name(short_type_label(c.type_name.view()));
  // Weights and sizes match the fonts header_row draws with. Rounding up keeps a fractional width
  // from cutting the last character.
  const float nw = std::ceil(measure(shown_name(c.name.view()), 600, 12.0f));
  const float sw = std::ceil(measure(short_label, 400, 10.5f));
  const float fw = std::ceil(measure(full, 400, 10.5f));
  // The 6 is the gap before the label in header_cell_layout; with no label, the gap goes too.
  const float sp = short_label.empty() ? 0.0f : sw + 6;
  // A name of 50 and a short label of 20 give 50 + 10 + 26 + 4 + 6 + 3 + 6 = 105, or 125 with the
  // sort button. The pin, key and foreign-key markers add their size plus a gap of 6.
  float base = nw + 10;
  base += sp;
  base += 4;
  base += 6;
  base += 3;
  if (pinned) base += 17;
  if (primary_key) base += 18;
  if (foreign_key) base += 17;
  base += 6;
  if (sortable) base += 20;
  HeaderMetrics m;
  // The button takes 20 px, plus a gap of 6 when the sort button stands beside it.
  m.filter_button_extra = filters ? (sortable ? 26.0f : 20.0f) : 0.0f;
  // What the whole type name needs beyond the short label: widths of 70 and 20 give 76 - 26 = 50.
  // It is 0 when the short label is the wider one.
  m.type_label_extra = std::ceil(std::max((full.empty() ? 0.0f : fw + 6) - sp, 0.0f));
  m.min_header_width = std::ceil(base);
  m.name_width = nw;
  m.short_type_width = sw;
  m.full_type_width = fw;
  m.key = std::move(key);
  grid.set_header_metrics(column, std::move(m));
}

}  // namespace tavoln::ui
