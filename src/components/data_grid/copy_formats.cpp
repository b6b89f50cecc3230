// The grid's copy formats.
#include "components/data_grid/copy_formats.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include <QClipboard>
#include <QGuiApplication>

#include "components/grid_copy/tsv.h"
#include "components/ui/builders.h"
#include "db/base/messages.h"
#include "db/base/text_encoding.h"
#include "db/sql/quoting.h"

namespace tavoln::ui {

namespace {

// New rows come first and loaded rows after them, so a whole-column or whole-grid copy starts with
// the rows not yet saved.
std::vector<RowRef> every_row(const DataGridModel& grid) {
  std::vector<RowRef> rows;
  rows.reserve(grid.total_rows());
  for (std::size_t i = 0; i < grid.new_row_count(); ++i) rows.push_back(RowRef::new_row(i));
  for (std::size_t i = 0; i < grid.loaded_row_count(); ++i) rows.push_back(RowRef::loaded(i));
  return rows;
}

// A column index past the end gives an empty name instead of an out-of-bounds read, so the callers
// below pass their index on without a check.
std::string column_name(const DataGridModel& grid, std::size_t column) {
  return column < grid.columns().size() ? grid.columns()[column].name.str() : std::string();
}

// NULL becomes an empty field here, while markdown_text writes the word NULL.
std::string tsv_text(const db::CellValue& v) {
  if (v.is_null()) return {};
  return db::value_to_string(v);
}

std::string markdown_text(const db::CellValue& v) {
  if (v.is_null()) return "NULL";
  return db::value_to_string(v);
}

// In a Markdown table a bare pipe ends the cell and a line break ends the row, so the pipe gets a
// backslash and a break becomes an HTML one. The text stays on one table line whatever the cell
// holds in LF or CRLF breaks.
std::string markdown_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '|') {
      out += "\\|";
    } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      out += "<br>";
      // Steps over the LF of a CRLF pair, which would otherwise add a second break.
      ++i;
    } else if (c == '\n') {
      out += "<br>";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The fewest digits that read back, positional for decimal exponents -5..15, else with an
// exponent; a whole positional value keeps ".0".
std::string json_double(double x) {
  // JSON has no literal for NaN or the infinities, so they become null.
  if (!std::isfinite(x)) return "null";
  // The shortest scientific form of a double has at most 17 digits, a point and a short exponent,
  // so 64 bytes cannot run out and the result's error code needs no check.
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  // The sign was dropped by fabs and comes back from signbit below, so the text before the 'e' is
  // digits and perhaps a point. 1234.5 arrives as "1.2345e+03" and leaves digits "12345" with
  // exponent 3.
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars takes a leading minus but rejects a plus, and would leave the exponent at 0 for
  // "+03".
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // signbit, unlike a comparison with zero, also sees the sign of negative zero, which comes out
  // as "-0.0".
  std::string out = std::signbit(x) ? "-" : "";
  const auto n = static_cast<int>(digits.size());
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      // The point lies before all digits: 0.00015 has digits "15" and exponent -4, so three zeros
      // go between "0." and "15".
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else if (exponent + 1 >= n) {
      // The digits end at or before the units place: 1200 has digits "12" and exponent 3, so two
      // zeros fill it up to "1200" and ".0" follows.
      out += digits;
      out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
      out += ".0";
    } else {
      // The point falls inside the digits: "12345" with exponent 3 has four whole digits and gives
      // "1234.5". The case above took the shorter digit strings, so the fraction is not empty
      // here.
      const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
      out += digits.substr(0, whole);
      out.push_back('.');
      out += digits.substr(whole);
    }
    return out;
  }
  // The exponent is written with its sign but without padding zeros: 1e21 gives "1e+21" and 1.5e-7
  // gives "1.5e-7".
  out.push_back(digits.front());
  if (n > 1) {
    out.push_back('.');
    out += digits.substr(1);
  }
  out += fmt::format("e{}{}", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out;
}

}  // namespace

// The target's kind picks the wording. A selection is counted in cells only when it leaves out a
// visible column; one that spans them all is counted in rows, as the whole grid is. With five
// visible columns, three rows of two columns say "6 células copiadas", and three rows of all five
// say "3 linhas copiadas".
std::string copy_notice_base(const DataGridModel& grid, const GridTarget& target,
                             const TargetCells& cells) {
  const std::size_t rows = cells.rows.size();
  if (std::holds_alternative<CellTarget>(target)) return "Valor copiado";
  if (std::holds_alternative<RowTarget>(target)) return "Linha copiada";
  if (const auto* c = std::get_if<ColumnTarget>(&target))
    return fmt::format("Coluna \"{}\" copiada", column_name(grid, c->column));
  if (std::holds_alternative<SelectionTarget>(target) &&
      cells.columns.size() != grid.visible_columns().size()) {
    // Counts the full rectangle of rows and columns, which is what target_values reads, even where
    // separate selection blocks leave gaps in it.
    const std::size_t n = rows * cells.columns.size();
    return fmt::format("{} célula{} copiada{}", format_thousands(n), db::plural_s(n),
                       db::plural_s(n));
  }
  return fmt::format("{} linha{} copiada{}", format_thousands(rows), db::plural_s(rows),
                     db::plural_s(rows));
}

namespace {

// The plain TSV label is empty because copy_text_of adds no " como ..." for that format. The
// return after the switch only serves a value outside the enum.
const char* format_label(CopyFormat f) {
  switch (f) {
    case CopyFormat::Tsv: return "";
    case CopyFormat::TsvWithHeader: return "TSV";
    case CopyFormat::Json: return "JSON";
    case CopyFormat::Markdown: return "Markdown";
    case CopyFormat::SqlInsert: return "SQL";
  }
  return "";
}

// Values the INSERT text cannot carry and writes as NULL instead.
struct SqlLosses {
  std::size_t blobs = 0;       // content never loaded
  std::size_t cut_texts = 0;   // long texts of which only the head was read, as NULL
  // Counted for the formats other than INSERT, which carry the head; insert_value leaves it alone.
  std::size_t partial_texts = 0;  // the same, copied as their head
  std::size_t non_finite = 0;  // NaN or infinities the dialect cannot store
};

// Gives the SQL literal of one value and counts in `losses` what is replaced by NULL, so that the
// notice can tell the user. Cut texts and blobs are settled before sql_literal is asked, and do
// not reach it.
std::string insert_value(db::DbKind dialect, const db::CellValue& v, SqlLosses& losses) {
  if (db::is_cut_text(v)) {
    ++losses.cut_texts;
    return "NULL";
  }
  if (std::holds_alternative<db::BlobValue>(v.v)) {
    ++losses.blobs;
    return "NULL";
  }
  std::string literal = db::sql_literal(dialect, v);
  // A double is a value, so a NULL literal for it means the dialect could not write it. A cell
  // that really is NULL does not hold a double and is not counted as a loss.
  if (std::holds_alternative<double>(v.v) && literal == "NULL") ++losses.non_finite;
  return literal;
}

// Builds the tail of a notice from the counts above zero. Singular and plural are separate
// sentences because the verb changes too. The result is empty when nothing was lost, and
// copy_text_of relies on that to decide its notice's flag.
std::string losses_text(const SqlLosses& l) {
  std::vector<std::string> parts;
  if (l.blobs > 0) {
    parts.push_back(l.blobs == 1 ? std::string("1 BLOB não carregado ficou NULL")
                                 : fmt::format("{} BLOBs não carregados ficaram NULL",
                                               format_thousands(l.blobs)));
  }
  if (l.cut_texts > 0) {
    parts.push_back(l.cut_texts == 1 ? std::string("1 texto longo não carregado ficou NULL")
                                     : fmt::format("{} textos longos não carregados ficaram NULL",
                                                   format_thousands(l.cut_texts)));
  }
  if (l.partial_texts > 0) {
    parts.push_back(l.partial_texts == 1
                        ? std::string("1 texto longo foi copiado só em parte")
                        : fmt::format("{} textos longos foram copiados só em parte",
                                      format_thousands(l.partial_texts)));
  }
  if (l.non_finite > 0) {
    parts.push_back(l.non_finite == 1
                        ? std::string("1 número não finito (NaN ou infinito) ficou NULL")
                        : fmt::format("{} números não finitos (NaN ou infinito) ficaram NULL",
                                      format_thousands(l.non_finite)));
  }
  // The first part opens with ", mas " and later ones with "; ". One blob and two cut texts give
  // ", mas 1 BLOB não carregado ficou NULL; 2 textos longos não carregados ficaram NULL".
  std::string out;
  for (const auto& p : parts) {
    out += out.empty() ? ", mas " : "; ";
    out += p;
  }
  return out;
}

}  // namespace

// Turns a target into the rows and columns to read. The visitor has one overload for each kind of
// target, so a new kind does not compile until it is handled here. Row, whole-grid and selection
// targets take visible columns only, while a cell or column target takes the column it names
// without looking at its visibility.
TargetCells target_rows_and_columns(const DataGridModel& grid, const GridTarget& target) {
  TargetCells out;
  const GridShape shape = grid.shape();
  struct Visitor {
    const DataGridModel& grid;
    const GridShape& shape;
    TargetCells& out;
    void operator()(const CellTarget& t) const {
      out.rows = {t.row};
      out.columns = {t.column};
    }
    void operator()(const RowTarget& t) const {
      out.rows = {t.row};
      out.columns = shape.visible;
    }
    void operator()(const ColumnTarget& t) const {
      out.rows = every_row(grid);
      out.columns = {t.column};
    }
    void operator()(const AllTarget&) const {
      out.rows = every_row(grid);
      out.columns = shape.visible;
    }
    void operator()(const SelectionTarget&) const {
      const auto& sel = grid.selection();
      // Without a selection both lists stay empty, and the copy then has no values.
      if (!sel) return;
      for (const std::size_t d : grid.selected_rows()) out.rows.push_back(shape.row_ref(d));
      // Walking the visible columns, not the blocks, keeps their order and lists a column once
      // even if several blocks cover it. The blocks are not kept apart: if one covers column 0 and
      // another column 2, both columns are copied for each selected row.
      for (const std::size_t c : shape.visible) {
        if (std::ranges::any_of(sel->blocks,
                                [&](const SelectionBlock& b) { return b.covers_column(c); }))
          out.columns.push_back(c);
      }
    }
  };
  std::visit(Visitor{grid, shape, out}, target);
  return out;
}

// The result is a full rectangle: each row has one value per entry of `columns`, in that order, so
// value i belongs to name i in the formats built from it.
std::vector<std::vector<db::CellValue>> target_values(const DataGridModel& grid,
                                                      const std::vector<RowRef>& rows,
                                                      const std::vector<std::size_t>& columns) {
  std::vector<std::vector<db::CellValue>> out;
  out.reserve(rows.size());
  for (const RowRef r : rows) {
    auto& row = out.emplace_back();
    row.reserve(columns.size());
    for (const std::size_t c : columns)
      row.push_back(grid.effective_cell_value(r, c).value_or(db::CellValue::null()));
  }
  return out;
}

// Integers, finite doubles and finite decimals are written as bare JSON numbers, and whatever is
// left goes through value_to_string into a quoted string.
std::string cell_json_value(const db::CellValue& value) {
  if (value.is_null()) return "null";
  if (const auto* i = std::get_if<std::int64_t>(&value.v)) return fmt::format("{}", *i);
  if (const auto* d = std::get_if<double>(&value.v)) return json_double(*d);
  if (const auto* n = std::get_if<db::NumericValue>(&value.v)) {
    // The decimal's own text is kept, since a trip through double could lose digits. A text that
    // is not a finite decimal, such as NaN, is no JSON number and falls through to the string.
    if (db::is_finite_decimal_text(n->text.view())) return n->text.str();
  }
  return db::json_string_literal(db::value_to_string(value));
}

// The opening brace is not indented, so the caller must already have written what stands before
// it. A value without a matching name gets an empty key.
void write_json_row(std::string& out, const std::vector<std::string>& names,
                    const std::vector<db::CellValue>& values, std::string_view indent) {
  out.push_back('{');
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    out += indent;
    out += "  ";
    out += db::json_string_literal(i < names.size() ? names[i] : std::string());
    out += ": ";
    out += cell_json_value(values[i]);
  }
  // An object without values closes at once as "{}".
  if (!values.empty()) {
    out.push_back('\n');
    out += indent;
  }
  out.push_back('}');
}

// Goes through losses_text so that the wording matches the notices of copy_text_of.
std::string copy_losses_text(std::size_t partial_texts) {
  SqlLosses l;
  l.partial_texts = partial_texts;
  return losses_text(l);
}

// Reads all that the copy needs from the grid into `in`. From there on copy_text_of works on that
// copy and no longer touches the grid.
CopyText copy_selection_text(const DataGridModel& grid, CopyFormat format,
                             const GridTarget& target) {
  const TargetCells cells = target_rows_and_columns(grid, target);
  CopyInput in;
  in.values = target_values(grid, cells.rows, cells.columns);
  in.names.reserve(cells.columns.size());
  for (const std::size_t c : cells.columns) in.names.push_back(column_name(grid, c));
  in.dialect = grid.settings().dialect;
  in.table_name = grid.settings().table_name;
  in.notice = copy_notice_base(grid, target, cells);
  return copy_text_of(in, format, target);
}

// Builds the text first, counting losses on the way, then the notice as base, format and losses:
// "3 linhas copiadas como JSON, mas 1 texto longo foi copiado só em parte". SqlInsert is the last
// else, so a new format needs its own branch before it.
CopyText copy_text_of(const CopyInput& in, CopyFormat format, const GridTarget& target) {
  const auto& values = in.values;
  const auto& names = in.names;
  std::string text;
  SqlLosses losses;
  // Turns the values into rows of strings for both TSV and Markdown; the function passed in
  // decides how NULL looks.
  const auto tsv_rows = [&](auto&& cell_text) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(values.size());
    for (const auto& r : values) {
      auto& fields = rows.emplace_back();
      for (const auto& v : r) fields.push_back(cell_text(v));
    }
    return rows;
  };
  // Must come before the general JSON branch: a single row is copied as a bare object, not as an
  // array of one.
  if (format == CopyFormat::Json && std::holds_alternative<RowTarget>(target)) {
    write_json_row(text, names, values.empty() ? std::vector<db::CellValue>{} : values.front(), "");
  } else if (format == CopyFormat::Tsv || format == CopyFormat::TsvWithHeader) {
    std::optional<std::vector<std::string>> header;
    if (format == CopyFormat::TsvWithHeader) header = names;
    text = write_tsv(header, tsv_rows(tsv_text));
  } else if (format == CopyFormat::Json) {
    // The brackets stand at the margin, each object at two spaces and its keys at four. Without
    // rows the text is "[]".
    text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
      text += i == 0 ? "\n  " : ",\n  ";
      write_json_row(text, names, values[i], "  ");
    }
    if (!values.empty()) text.push_back('\n');
    text.push_back(']');
  } else if (format == CopyFormat::Markdown) {
    const auto line = [&](const std::vector<std::string>& fields) {
      text += "| ";
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) text += " | ";
        text += markdown_escape(fields[i]);
      }
      text += " |\n";
    };
    line(names);
    text += "|";
    // The separator row Markdown needs under the header: two columns give "| --- | --- |".
    for (std::size_t i = 0; i < names.size(); ++i) text += i == 0 ? " --- " : "| --- ";
    text += "|\n";
    for (const auto& r : tsv_rows(markdown_text)) line(r);
  } else {
    const db::DbKind dialect = in.dialect;
    // The part up to the values is the same for each row, so it is built once. The table name goes
    // in as `in` holds it, without the quoting that the column names get here.
    std::string prefix = "INSERT INTO ";
    prefix += in.table_name ? in.table_name->str() : std::string("resultado");
    prefix += " (";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) prefix += ", ";
      prefix += db::quote_ident(dialect, names[i]);
    }
    prefix += ") VALUES (";
    for (std::size_t r = 0; r < values.size(); ++r) {
      // The break goes between statements, so the text does not end with one.
      if (r > 0) text.push_back('\n');
      text += prefix;
      for (std::size_t i = 0; i < values[r].size(); ++i) {
        if (i > 0) text += ", ";
        text += insert_value(dialect, values[r][i], losses);
      }
      text += ");";
    }
  }

  // For INSERT, insert_value has already counted the cut texts as NULL; counting them here too
  // would report each one twice.
  if (format != CopyFormat::SqlInsert) {
    for (const auto& r : values)
      losses.partial_texts += static_cast<std::size_t>(std::ranges::count_if(r, db::is_cut_text));
  }

  std::string notice = in.notice;
  if (format != CopyFormat::Tsv) notice += fmt::format(" como {}", format_label(format));
  const std::string lost = losses_text(losses);
  notice += lost;
  // The notice's flag is set when something was lost.
  return {std::move(text), Notice{std::move(notice), !lost.empty()}};
}

// Uses the target's first column only, whatever the number of columns. NULLs and repeats are
// dropped, and the values keep the order in which they first appear: 3, 1, 3 gives "IN (3, 1)".
std::optional<CopyText> copy_as_in_list_text(const DataGridModel& grid, const GridTarget& target) {
  const TargetCells cells = target_rows_and_columns(grid, target);
  if (cells.columns.empty()) return std::nullopt;
  const std::size_t column = cells.columns.front();
  const db::DbKind dialect = grid.settings().dialect;
  std::vector<std::string> literals;
  // The set only detects repeats; its sorted order is not used, which is why the literals are kept
  // in a vector as well.
  std::set<std::string> seen;
  for (const auto& row : target_values(grid, cells.rows, {column})) {
    const db::CellValue& v = row.front();
    const auto tag = v.tag();
    if (tag < 1 || tag > 4) continue;
    std::string literal = db::sql_literal(dialect, v);
    // A NaN the dialect writes as NULL would never match anything.
    if (literal == "NULL") continue;
    // insert takes a copy, so the literal is still whole when it is moved into the list.
    if (seen.insert(literal).second) literals.push_back(std::move(literal));
  }
  std::string text = db::quote_ident(dialect, column_name(grid, column)) + " IN (";
  for (std::size_t i = 0; i < literals.size(); ++i) {
    if (i > 0) text += ", ";
    text += literals[i];
  }
  text += ")";
  return CopyText{std::move(text), Notice{"Copiado como IN (...)", false}};
}

// The length is passed along because a string_view need not end in a zero byte.
void write_clipboard_text(std::string_view text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// The clipboard is written before the notice is posted, so the text is in place when the notice
// says so.
void copy_selection_as(const DataGridModel& grid, CopyFormat format, const GridTarget& target) {
  CopyText out = copy_selection_text(grid, format, target);
  write_clipboard_text(out.text);
  grid.post_event(std::move(out.notice));
}

void copy_as_in_list(const DataGridModel& grid, const GridTarget& target) {
  auto out = copy_as_in_list_text(grid, target);
  // Without a column, both the clipboard and the notices are left as they were.
  if (!out) return;
  write_clipboard_text(out->text);
  grid.post_event(std::move(out->notice));
}

// Copies the bare name, without the quoting that the SQL formats use.
void copy_column_name(const DataGridModel& grid, std::size_t column) {
  const std::string name = column_name(grid, column);
  write_clipboard_text(name);
  grid.post_event(Notice{fmt::format("Nome \"{}\" copiado", name), false});
}

// Joins the bare names of the visible columns in the grid's order; hidden ones are left out.
void copy_column_names(const DataGridModel& grid) {
  std::string text;
  for (const std::size_t c : grid.visible_columns()) {
    if (!text.empty()) text += ", ";
    text += column_name(grid, c);
  }
  write_clipboard_text(text);
  grid.post_event(Notice{"Nomes das colunas copiados", false});
}

}  // namespace tavoln::ui
