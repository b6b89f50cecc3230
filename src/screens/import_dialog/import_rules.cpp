// The import dialog's pure rules.
#include "screens/import_dialog/import_rules.h"

#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include <QList>
#include <QString>

#include "components/ui/builders.h"
#include "components/ui/qt_text.h"
#include "db/base/ascii.h"
#include "db/base/overloaded.h"

namespace tavoln::ui {
namespace {

// Plural ending for the Portuguese texts. Zero takes the plural too, as in "0 linhas".
const char* plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

}  // namespace

// Returns what stands before the last slash: "/data/a.csv" gives "/data" and "a.csv" gives an
// empty string. For "/a.csv" the slash itself is kept, since cutting before it would leave nothing
// to show for the root.
std::string parent_folder_text(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {};
  return qs(slash == 0 ? path.substr(0, 1) : path.substr(0, slash)).toStdString();
}

// Steps are powers of 1024: 1023 stays "1023 B" and 1536 becomes "1.5 KB". MB is the largest unit,
// so two gigabytes read "2048.0 MB".
std::string format_file_size(std::uint64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  if (n < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(n) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(n) / 1048576.0);
}

// Returns the first match in the spelling of the list and not in that of the caller, so the result
// can be used as the real name. column_mappings uses it for column names as well.
std::optional<std::string> find_table(const std::vector<std::string>& tables,
                                      std::string_view name) {
  for (const std::string& t : tables)
    if (db::ascii_iequals(t, name)) return t;
  return std::nullopt;
}

// Trims the name first, so a typed " users " counts as taken when users exists.
bool table_name_taken(const std::vector<std::string>& tables, std::string_view name) {
  return find_table(tables, qs(name).trimmed().toStdString()).has_value();
}

// MySQL gets its own text because such statements commit implicitly there, and the promise that
// nothing remains after a failure would not hold.
std::string sql_script_caption(db::DbKind kind) {
  if (kind == db::DbKind::Mysql)
    return "Tudo roda numa transação, mas no MySQL e no MariaDB CREATE, ALTER, DROP, RENAME e "
           "TRUNCATE confirmam a transação na hora: se um comando falhar depois de um deles, o que "
           "rodou até ali fica no banco. BEGIN/COMMIT do arquivo são ignorados.";
  return "Tudo roda numa transação: se um comando falhar, nada do script fica no banco. "
         "BEGIN/COMMIT do arquivo são ignorados.";
}

// A script is measured in commands, any other format in rows added up over all tables. Three rows
// into one table with one error read: 3 linhas importadas em "users" · 1 com erro.
std::string import_summary_text(const db::ImportResult& result, db::ImportFormat format) {
  std::string errors;
  if (result.error_count > 0) errors = " · " + format_thousands(result.error_count) + " com erro";
  if (format == db::ImportFormat::Sql)
    return fmt::format("{} comando{} executado{}{}", format_thousands(result.commands),
                       plural(result.commands), plural(result.commands), errors);
  std::uint64_t rows = 0;
  for (const db::TableImportCount& t : result.tables) rows += t.rows;
  // The table is named only when there is exactly one, which also guards front() against an empty
  // list; no tables read "em 0 tabelas".
  const std::string place = result.tables.size() == 1
                                ? "em \"" + result.tables.front().name + "\""
                                : fmt::format("em {} tabelas", result.tables.size());
  return fmt::format("{} linha{} importada{} {}{}", format_thousands(rows), plural(rows),
                     plural(rows), place, errors);
}

// With both counts above zero the unit is written once: "2 linhas com menos campos que o
// cabeçalho; 3 com mais". An empty result means there is nothing to tell, and the preview tests
// for it.
std::string ragged_rows_text(std::uint64_t short_rows, std::uint64_t long_rows) {
  const auto rows = [](std::uint64_t n) {
    return fmt::format("{} linha{}", format_thousands(n), plural(n));
  };
  if (short_rows > 0 && long_rows > 0)
    return fmt::format("{} com menos campos que o cabeçalho; {} com mais", rows(short_rows),
                       format_thousands(long_rows));
  if (short_rows > 0) return rows(short_rows) + " com menos campos que o cabeçalho";
  if (long_rows > 0) return rows(long_rows) + " com mais campos que o cabeçalho";
  return {};
}

std::string decimal_comma_text(const std::vector<std::string>& columns) {
  std::string list;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // The last name is joined with "e" and the ones before it with commas, so three columns read
    // "a", "b" e "c". Callers should pass at least one column, or the sentence ends without a
    // name.
    if (i) list += i + 1 == columns.size() ? " e " : ", ";
    list += "\"" + columns[i] + "\"";
  }
  return fmt::format("Números com vírgula decimal lidos como números em {}", list);
}

std::string skipped_errors_text(std::uint64_t count, db::ImportFormat format) {
  // The noun, verb and participle must agree in number and gender: "1 comando com erro foi
  // pulado", but "2 linhas com erro foram puladas".
  const bool one = count == 1;
  // "linha" is feminine, "comando" masculine.
  const bool statements = format == db::ImportFormat::Sql;
  return fmt::format("{} {} com erro {} pulad{}{}", format_thousands(count),
                     statements ? (one ? "comando" : "comandos") : (one ? "linha" : "linhas"),
                     one ? "foi" : "foram", statements ? "o" : "a", one ? "" : "s");
}

// Gives exactly one mapping per file column, in file order, so callers can index both lists alike.
// A table name from the file decides first, then the choice of a new table, and last the columns
// of the chosen target. The table pointer must be set; the others are read only in the branches
// that need them.
std::vector<ColumnMapping> column_mappings(const MappingInputs& in) {
  std::vector<ColumnMapping> out;
  const db::PreviewTable& t = *in.table;
  const std::size_t n = t.columns.size();
  // A column without a deduced type gets an empty type name instead of a read past the end.
  auto new_column = [&](std::size_t j) -> ColumnMapping {
    return column_mapping::NewColumn{j < t.column_types.size() ? t.column_types[j] : ""};
  };
  // A table named by the file ignores the dialog's target. If it already exists its columns are
  // not at hand here, so the mappings stay unresolved; otherwise they are all new.
  if (t.name) {
    const bool exists = find_table(*in.tables, *t.name).has_value();
    for (std::size_t j = 0; j < n; ++j)
      out.push_back(exists ? ColumnMapping(column_mapping::Unresolved{}) : new_column(j));
    return out;
  }
  if (in.new_table) {
    for (std::size_t j = 0; j < n; ++j) out.push_back(new_column(j));
    return out;
  }
  const auto& target = *in.target_table;
  const auto& columns = *in.target_columns;
  // The column list carries the name of its table. After a change of target it may still belong to
  // the previous one, and matching against it would give wrong mappings, so the columns stay
  // unresolved until the names agree.
  if (!target || !columns || columns->first != *target) {
    out.assign(n, column_mapping::Unresolved{});
    return out;
  }
  const std::vector<std::string>& names = columns->second;
  // Only a CSV without a header has no column names of its own; it is matched by position.
  const bool by_name = in.header || in.format != db::ImportFormat::Csv;
  for (std::size_t j = 0; j < n; ++j) {
    if (by_name) {
      // Stores the table's spelling: "ID" in the file against "id" in the table maps to "id".
      const auto found = find_table(names, t.columns[j]);
      out.push_back(found ? ColumnMapping(column_mapping::Column{*found})
                          : ColumnMapping(column_mapping::Ignored{}));
    } else {
      // Four file columns into a table of three leave the fourth ignored.
      out.push_back(j < names.size() ? ColumnMapping(column_mapping::Column{names[j]})
                                     : ColumnMapping(column_mapping::Ignored{}));
    }
  }
  return out;
}

// Counts matched columns in a and ignored ones in b. New and unresolved columns count for neither,
// so a mapping made of those alone, or an empty one, has no summary.
std::optional<MappingSummary> mapping_summary(const std::vector<ColumnMapping>& mappings) {
  std::size_t a = 0, b = 0;
  for (const ColumnMapping& m : mappings)
    std::visit(db::Overloaded{[](const column_mapping::NewColumn&) {},
                              [&](const column_mapping::Column&) { ++a; },
                              [&](const column_mapping::Ignored&) { ++b; },
                              [](const column_mapping::Unresolved&) {}},
               m);
  if (a + b == 0) return std::nullopt;
  // Only a file with no matching column at all is a warning; a partial match is reported
  // neutrally.
  if (a == 0) return MappingSummary{"Nenhuma coluna do arquivo existe na tabela de destino", true};
  const std::size_t n = mappings.size();
  // With two of three columns matched this reads "2 de 3 colunas do arquivo entram na tabela · as
  // outras são ignoradas".
  return MappingSummary{
      fmt::format("{} de {} coluna{} do arquivo {} na tabela{}", a, n, plural(n),
                  a == 1 ? "entra" : "entram", b > 0 ? " · as outras são ignoradas" : ""),
      false};
}

std::string preview_cell_text(const db::ImportValue& value) {
  using Kind = db::ImportValue::Kind;
  switch (value.kind) {
    case Kind::Null: return "NULL";
    case Kind::Int: return std::to_string(value.int_value);
    case Kind::Float: {
      // Fixed notation writes no exponent, so 1e21 takes 22 digits and the largest doubles take
      // 309. The buffer is sized for that.
      char buf[400];
      auto r = std::to_chars(buf, buf + sizeof buf, value.float_value, std::chars_format::fixed);
      return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("NaN");
    }
    case Kind::Numeric: return value.text;
    case Kind::Text: {
      QString out;
      int count = 0;
      // Goes by code points and stops after 80, so a long value costs little to draw and the cut
      // cannot split a surrogate pair.
      for (char32_t c : qs(value.text).toUcs4()) {
        if (count++ == 80) break;
        // Control characters such as tabs and line feeds become spaces, which keeps the value on
        // the cell's single line.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = U' ';
        out += QString::fromUcs4(&c, 1);
      }
      return out.toStdString();
    }
    // Binary values show their size and not their content: 2048 bytes read "BLOB · 2.0 KB".
    case Kind::Bytes: return "BLOB · " + format_file_size(value.text.size());
  }
  return {};
}

// Returns a reference into the table, not a copy. A format without an entry falls back to the
// first one, so the table must not be empty.
const FormatTexts& format_texts(db::ImportFormat format) {
  for (const FormatTexts& t : kFormatTexts)
    if (t.format == format) return t;
  return kFormatTexts[0];
}

std::string_view encoding_variant_name(db::ImportEncoding encoding) {
  switch (encoding) {
    case db::ImportEncoding::Auto: return "Auto";
    case db::ImportEncoding::Utf8: return "Utf8";
    case db::ImportEncoding::Windows1252: return "Windows1252";
    case db::ImportEncoding::Utf16Le: return "Utf16Le";
    case db::ImportEncoding::Utf16Be: return "Utf16Be";
  }
  // A value outside the enum counts as automatic here, while encoding_label returns an empty text
  // for it.
  return "Auto";
}

std::string encoding_label(db::ImportEncoding encoding) {
  switch (encoding) {
    case db::ImportEncoding::Auto: return "Automática";
    case db::ImportEncoding::Utf8: return "UTF-8";
    case db::ImportEncoding::Windows1252: return "Windows-1252 (ANSI)";
    case db::ImportEncoding::Utf16Le: return "UTF-16 LE";
    case db::ImportEncoding::Utf16Be: return "UTF-16 BE";
  }
  return {};
}

// build_progress and update_progress both write the count through this, so the label keeps its
// form between ticks: "1 linha", "2 comandos".
std::string count_with_unit(std::uint64_t count, db::ImportFormat format) {
  return fmt::format("{} {}{}", format_thousands(count),
                     format == db::ImportFormat::Sql ? "comando" : "linha", plural(count));
}

// A total of zero, as before the size is known, gives an empty bar instead of a division by zero.
// The result never exceeds 1, so 120 done of 100 still shows a full bar.
float progress_fraction(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0.0f;
  const float f = static_cast<float>(done) / static_cast<float>(total);
  return f > 1.0f ? 1.0f : f;
}

}  // namespace tavoln::ui
