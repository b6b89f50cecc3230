// compare_report_text and the display texts of keys and cells.
#include "db/compare/report.h"

#include <fmt/format.h>

#include "db/base/overloaded.h"

namespace tavoln::db {

namespace {

// Turns a comparison outcome into plain text, appended line by line to one string.
// compare_report_text picks a branch by the alternative the outcome holds: a whole database's
// structure, one table pair's structure, or row data. In the data branch a changed row is built
// from its key text followed by its cell differences; both go through compare_cell_text, so a
// value reads the same in either place. Counts and lists are printed as the outcome holds them;
// nothing is compared again here.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

std::string compare_cell_text(const CellValue& cell) {
  if (const auto* b = std::get_if<BytesValue>(&cell.v)) {
    static constexpr std::size_t kShownBytes = 32;
    std::string out = "0x";
    // A null bytes pointer counts as zero bytes, so the cell reads as a bare "0x" and the loop
    // below never dereferences it.
    const std::size_t n = b->bytes ? b->bytes->size() : 0;
    // Each byte takes two digits with a leading zero: 0, 10 and 255 give "0x000aff".
    for (std::size_t i = 0; i < n && i < kShownBytes; ++i)
      out += fmt::format("{:02x}", (*b->bytes)[i]);
    // Exactly 32 bytes print in full without the mark; 33 bytes print 64 digits and then the mark.
    if (n > kShownBytes) out += "…";
    return out;
  }
  return value_display_text(cell).str();
}

std::string key_display_text(const std::vector<CellValue>& cells) {
  // A single key of 7 reads "7", a two-part key of 7 and 2 reads "(7, 2)", and an empty list reads
  // "()".
  if (cells.size() == 1) return compare_cell_text(cells.front());
  std::string out = "(";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += ", ";
    out += compare_cell_text(cells[i]);
  }
  return out + ")";
}

std::string cell_diff_text(const CellDiff& cell) {
  return fmt::format("{}: {} → {}", cell.column, compare_cell_text(cell.source),
                     compare_cell_text(cell.target));
}

std::string compare_report_text(const CompareOutcome& outcome) {
  std::string out;
  auto line = [&](const std::string& text) {
    out += text;
    out += '\n';
  };
  std::visit(
      Overloaded{
          [&](const compare_outcome::Database& d) {
            const SchemaDiff& s = d.diff;
            line(fmt::format(
                "Estrutura: {} iguais, {} diferentes, {} só na origem, {} só no destino",
                s.equal_count, s.changed.size(), s.only_in_source.size(), s.only_in_target.size()));
            for (const auto& t : s.only_in_source) line("- só na origem: " + t);
            for (const auto& t : s.only_in_target) line("- só no destino: " + t);
            for (const TableDiff& t : s.changed) {
              line("");
              line(t.table);
              for (const auto& l : t.differences) line("  - " + l);
            }
          },
          [&](const compare_outcome::Table& t) {
            line(fmt::format("Estrutura de {} x {}: {} diferença(s)", t.source_table,
                             t.target_table, t.differences.size()));
            for (const auto& l : t.differences) line("- " + l);
          },
          [&](const compare_outcome::Data& d) {
            const DataDiff& diff = d.diff;
            // Binary columns compared by size only are named beside the equal count: rows
            // counted equal there may hold different bytes.
            std::string size_only;
            // When the list is empty the text stays empty too, and the equal count is followed
            // directly by its comma.
            if (!diff.size_only_columns.empty())
              size_only = " (comparadas só pelo tamanho: " + joined(diff.size_only_columns) + ")";
            line(fmt::format(
                "Dados de {} x {} (chave: {}): {} iguais{}, {} diferentes, {} só na origem, {} só "
                "no destino",
                d.source_table, d.target_table, joined(diff.key_columns), diff.equal_count,
                size_only, diff.changed_count, diff.only_in_source_count,
                diff.only_in_target_count));
            for (const RowDiff& r : diff.changed_rows) {
              std::string text = "- " + key_display_text(r.key) + ":";
              // Each cell closes with a semicolon: key 7 with column nome going from a to b gives
              // "- 7: nome: a → b;".
              for (const CellDiff& c : r.cells) text += " " + cell_diff_text(c) + ";";
              line(text);
            }
            for (const auto& k : diff.only_in_source_rows)
              line("- só na origem: " + key_display_text(k));
            for (const auto& k : diff.only_in_target_rows)
              line("- só no destino: " + key_display_text(k));
          }},
      outcome);
  return out;
}

}  // namespace tavoln::db
