// The plain-text report of a comparison outcome (what "Copiar relatório" copies) and the
// display texts of keys and cells the compare tab shares with it. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "db/base/cell_value.h"
#include "db/compare/run.h"

namespace tavoln::db {

// A cell as the comparison shows it: loaded binary content in hexadecimal ("0x00ff", cut
// after 32 bytes with "…"), everything else by value_display_text.
std::string compare_cell_text(const CellValue& cell);

// One cell alone; any other number of cells between parentheses, joined by ", ".
std::string key_display_text(const std::vector<CellValue>& cells);

// "{column}: {source} → {target}".
std::string cell_diff_text(const CellDiff& cell);

// The whole report, each line ending in "\n".
std::string compare_report_text(const CompareOutcome& outcome);

}  // namespace tavoln::db
