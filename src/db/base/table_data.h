// Plain values the table operations produce: table pages and export batches. Safe to copy
// and to move between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/base/cell_value.h"
#include "db/base/results.h"

namespace tavoln::db {

struct TableSort {
  std::string column;
  bool descending = false;
};

struct TablePage {
  QueryRows rows;                               // more is always false here
  std::optional<std::vector<CellValue>> next;   // keyset values for the next page
};

// One whole value of a row read for export (binary content included). Texts are shared, so
// a batch can pack them into one arena.
struct ExportNumeric {
  SharedText text;
};
struct ExportText {
  SharedText text;
};
struct ExportBytes {
  std::vector<std::uint8_t> bytes;
};
using ExportValue =
    std::variant<NullValue, std::int64_t, double, ExportNumeric, ExportText, ExportBytes>;

// The value as the grid shows it: bytes become a Blob of their size.
CellValue export_value_to_cell(const ExportValue& value);

struct ExportBatch {
  std::vector<ResultColumn> columns;  // first batch only on servers; every batch on SQLite
  std::vector<std::vector<ExportValue>> rows;
};

// Receives each batch as soon as it is read; an error (write failed, export cancelled) stops
// the read and is returned unchanged.
using ExportWriter = std::function<std::expected<void, std::string>(const ExportBatch&)>;

// A statement run again for an export gave no result columns.
inline constexpr const char* kQueryHasNoRows = "O comando não devolveu linhas";
// A statement run again for an export must be one, without parameters.
inline constexpr const char* kExportOneStatement =
    "Para exportar todas as linhas, o texto deve ter um só comando";
inline constexpr const char* kExportNoParameters =
    "Um comando com parâmetros não pode ser executado de novo para exportar";

// The bytes of a text value (a cell read back for saving to a file).
inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace tavoln::db
