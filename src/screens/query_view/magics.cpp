// Reading column-name magics.
#include "screens/query_view/magics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "components/data_grid/cell_display.h"
#include "components/data_grid/grid_model.h"
#include "db/base/ascii.h"
#include "db/base/overloaded.h"

namespace tavoln::ui {

namespace {

// Reads a whole piece as a finite number. strtod needs a terminated string, hence the copy, and it
// must consume every character: "12" passes, "12px" does not. The isfinite test turns away "inf",
// "nan" and overflows such as "1e999", so callers can compare and clamp the result freely.
std::optional<double> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string copy(s);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Splits on "__" and drops empty pieces, so "money____usd" still gives "money" and "usd", and an
// empty `rest` gives no pieces. Stepping past the last piece sets `at` to size + 2, which ends the
// loop.
std::vector<std::string> pieces(std::string_view rest) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= rest.size()) {
    std::size_t next = rest.find("__", at);
    if (next == std::string_view::npos) next = rest.size();
    if (next > at) out.emplace_back(rest.substr(at, next - at));
    at = next + 2;
  }
  return out;
}

// The first piece picks the format, ignoring ASCII case; the others are its arguments. A missing
// or unusable argument falls back to a default, whereas an unknown key, or an enum without a name,
// yields nothing and so makes read_column_magic leave the column plain.
std::optional<ColumnFormat> format_of(const std::vector<std::string>& p) {
  if (p.empty()) return std::nullopt;
  const std::string key = db::ascii_lower(p[0]);
  auto arg = [&](std::size_t i) { return i < p.size() ? number(p[i]) : std::nullopt; };
  if (key == "stars") {
    auto x = arg(1);
    // The clamp comes before the cast because converting a double beyond int's range is undefined.
    // "3.9" gives 3 stars, "50" gives 20, and "0" or "abc" gives 5.
    return StarsFormat{x && *x >= 1 ? static_cast<int>(std::min(std::trunc(*x), 20.0)) : 5};
  }
  if (key == "progress") {
    auto x = arg(1);
    return ProgressFormat{x && *x > 0 ? *x : 100};
  }
  if (key == "link") return LinkFormat{};
  if (key == "email") return EmailFormat{};
  if (key == "check") return CheckFormat{};
  if (key == "image") {
    ImageFormat f;
    // Each dimension is judged alone: "image__abc__40" leaves the width unset and keeps a height
    // of 40. Values are cut to whole pixels and capped at 1000 before the cast.
    auto size = [&](std::size_t i) -> std::optional<int> {
      auto x = arg(i);
      if (!x || *x < 1) return std::nullopt;
      return static_cast<int>(std::min(std::trunc(*x), 1000.0));
    };
    f.width = size(1);
    f.height = size(2);
    return f;
  }
  if (key == "money") return MoneyFormat{p.size() > 1 ? db::ascii_upper(p[1]) : std::string("BRL")};
  if (key == "enum") {
    if (p.size() < 2) return std::nullopt;
    // The name keeps the spelling from the alias; missing_enum_names ignores case when it compares
    // it with the labels.
    return EnumFormat{p[1]};
  }
  if (key == "unixtime") {
    UnixTimeFormat f;
    // Options may come in any order. Unknown ones are skipped, and when two units are given the
    // later one wins.
    for (std::size_t i = 1; i < p.size(); ++i) {
      const std::string a = db::ascii_lower(p[i]);
      if (a == "s") f.unit = TimeUnit::Seconds;
      else if (a == "ms") f.unit = TimeUnit::Milliseconds;
      else if (a == "us") f.unit = TimeUnit::Microseconds;
      else if (a == "ns") f.unit = TimeUnit::Nanoseconds;
      else if (a == "utc") f.utc = true;
      else if (a == "iso") f.iso = true;
    }
    return f;
  }
  return std::nullopt;
}

}  // namespace

ColumnMagic read_column_magic(std::string_view name) {
  ColumnMagic plain{std::string(name), std::nullopt, {}};
  // Lowercased only to find the markers. The offsets found here then cut `name` itself, so
  // lowercasing must leave every byte position unchanged.
  const std::string lower = db::ascii_lower(name);
  const std::size_t f = lower.find("__format__");
  const std::size_t g = lower.find("__goto__");
  if (f == std::string::npos && g == std::string::npos) return plain;
  // The earlier marker decides, and the later one becomes ordinary pieces:
  // "a__goto__t__format__link" is a goto with the parts "t", "format" and "link".
  const bool is_goto = g != std::string::npos && (f == std::string::npos || g < f);
  const std::size_t p = is_goto ? g : f;
  // The lengths of "__goto__" and "__format__"; they must follow any change to the markers
  // searched for above.
  const std::size_t marker = is_goto ? 8 : 10;
  const std::vector<std::string> parts = pieces(name.substr(p + marker));
  ColumnMagic out;
  // A name that starts with the marker has nothing before it to show, so it keeps its whole text
  // as the header while the magic still applies.
  out.display = p == 0 ? std::string(name) : std::string(name.substr(0, p));
  if (is_goto) {
    if (parts.empty() || parts.size() > 3) return plain;
    out.goto_parts = parts;
    return out;
  }
  out.format = format_of(parts);
  if (!out.format) return plain;
  return out;
}

// Formats and gotos are pushed once per column, so index i means the same column in all three
// vectors. The magic holds its own copies of the text, so the column's name can be replaced while
// it is in use.
MagicColumns apply_column_magics(std::vector<db::ResultColumn> columns) {
  MagicColumns out;
  bool any = false;
  for (db::ResultColumn& c : columns) {
    ColumnMagic m = read_column_magic(c.name.view());
    c.name = db::SharedText(m.display);
    any = any || m.format.has_value();
    out.formats.push_back(std::move(m.format));
    out.gotos.push_back(std::move(m.goto_parts));
  }
  // Only the formats collapse to an empty vector; the gotos keep one entry per column, possibly
  // empty.
  if (!any) out.formats.clear();
  out.columns = std::move(columns);
  return out;
}

namespace {

// The pointer aims into `format` and lives no longer than it. Each alternative is listed without a
// catch-all, so a format added to the variant stops the build here until it is handled.
const EnumFormat* enum_format(const ColumnFormat& format) {
  return std::visit(db::Overloaded{
                        [](const EnumFormat& e) { return &e; },
                        [](const StarsFormat&) -> const EnumFormat* { return nullptr; },
                        [](const ProgressFormat&) -> const EnumFormat* { return nullptr; },
                        [](const LinkFormat&) -> const EnumFormat* { return nullptr; },
                        [](const EmailFormat&) -> const EnumFormat* { return nullptr; },
                        [](const CheckFormat&) -> const EnumFormat* { return nullptr; },
                        [](const ImageFormat&) -> const EnumFormat* { return nullptr; },
                        [](const MoneyFormat&) -> const EnumFormat* { return nullptr; },
                        [](const UnixTimeFormat&) -> const EnumFormat* { return nullptr; },
                    },
                    format);
}

}  // namespace

void apply_format_widths(DataGridModel& grid,
                         const std::vector<std::optional<ColumnFormat>>& formats,
                         const FormatLabels& labels, int zoom) {
  const std::vector<GridColumn>& columns = grid.columns();
  const std::size_t rows = std::min<std::size_t>(grid.loaded_row_count(), 200);
  // Bounded by both lengths, since `formats` is empty when no column has a format.
  for (std::size_t c = 0; c < columns.size() && c < formats.size(); ++c) {
    if (!formats[c]) continue;
    const ColumnFormat& f = *formats[c];
    const GridColumn& column = columns[c];
    // A lambda so that only the formats measured by content pay for the scan. Cells that are not
    // loaded or have no formatted text are skipped, and the result is capped at 360 however long
    // the text.
    const auto text_width = [&] {
      std::size_t longest = 0;
      for (std::size_t r = 0; r < rows; ++r) {
        const std::optional<db::CellValue> cell = grid.loaded_cell(r, c);
        if (!cell) continue;
        if (auto text = format_cell_display(f, *cell, labels))
          longest = std::max(longest, utf8_chars(*text));
      }
      return std::min(column_width_for_chars(longest, zoom), 360.0f);
    };
    // An image column takes its pictures' width whatever it had; the others only grow.
    struct Width {
      float px = 0;
      bool replace = false;
    };
    const Width w = std::visit(
        db::Overloaded{
            [&](const ImageFormat& img) {
              // A given width wins; a height alone is taken as a 3:2 picture. A height of 40 gives
              // 1.5 * 40 + 24 = 84, and no size at all gives 60 + 24 = 84 too.
              const float px = (img.width    ? static_cast<float>(*img.width)
                                : img.height ? 1.5f * static_cast<float>(*img.height)
                                             : 60.0f) +
                               24.0f;
              return Width{std::max(px, std::max(column.header.min_header_width, 56.0f)), true};
            },
            [](const StarsFormat& stars) {
              // Five stars take 5 * 15 + 24 = 99.
              return Width{static_cast<float>(stars.count) * 15 + 24};
            },
            [](const ProgressFormat&) { return Width{170}; },
            [](const LinkFormat&) { return Width{140}; },
            [](const EmailFormat&) { return Width{140}; },
            [&](const CheckFormat&) { return Width{text_width()}; },
            [&](const MoneyFormat&) { return Width{text_width()}; },
            [&](const EnumFormat&) { return Width{text_width()}; },
            [&](const UnixTimeFormat&) { return Width{text_width()}; },
        },
        f);
    grid.set_column_width(c, w.replace ? w.px : std::max(column.width, w.px));
  }
}

std::vector<std::string> missing_enum_names(
    const std::vector<std::vector<std::optional<ColumnFormat>>>& formats,
    const EnumLabels& labels) {
  std::vector<std::string> out;
  for (const auto& grid : formats)
    for (const auto& f : grid) {
      const EnumFormat* e = f ? enum_format(*f) : nullptr;
      if (!e) continue;
      const std::string lower = db::ascii_lower(e->name);
      const bool known = std::any_of(labels.begin(), labels.end(), [&](const auto& l) {
        return db::ascii_lower(l.first) == lower;
      });
      // Known names are matched without case, but duplicates by exact spelling: if no label
      // matches, "Status" and "status" are both returned.
      if (!known && std::find(out.begin(), out.end(), e->name) == out.end()) out.push_back(e->name);
    }
  return out;
}

FormatLabels grid_labels(const EnumLabels& labels) {
  FormatLabels out;
  // Indexing creates the entry even when a name has no labels, so every name in `labels` is
  // present in the result.
  for (const auto& [name, entries] : labels) out[name].insert(entries.begin(), entries.end());
  return out;
}

}  // namespace tavoln::ui
