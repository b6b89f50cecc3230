// The sink the import's file readers deliver tables and rows to: the import run's table logic
// and the file analysis's preview both implement it. Called on the reading job's thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/import/import_reader.h"
#include "db/import/import_types.h"

namespace tavoln::db {

// What push_row tells the reader.
enum class ImportFlow : std::uint8_t { Continue, Stop };

// Where readers deliver data. A table of none is the dialog's target. A reader stops at the
// first error and hands it back unchanged; it stops without error when push_row says Stop.
class ImportSink {
 public:
  virtual ~ImportSink() = default;
  // The column names a file declares (a CSV header, or the names chosen without one).
  virtual std::expected<void, std::string> begin_table(std::optional<std::string_view> table,
                                                       const std::vector<std::string>& columns) = 0;
  // `position`: the line where the record starts (CSV, JSON Lines) or the object's number
  // (JSON). The sink may move the row's contents out.
  virtual std::expected<ImportFlow, std::string> push_row(std::optional<std::string_view> table,
                                                          ImportRow& row,
                                                          std::uint64_t position) = 0;
  // The columns a CSV file without header maps to by position; none to keep "coluna_N".
  virtual std::expected<std::optional<std::vector<std::string>>, std::string> target_columns(
      std::optional<std::string_view> table) = 0;
  // The reading was cancelled: readers look between fields and stop with
  // kImportCancelledText. Any thread may set what it reads.
  virtual bool cancelled() const { return false; }
};

// As ImportBufReader::read_line up to `limit` bytes, in steps of a megabyte with a look at
// the sink's cancel between them, so a line that never ends still stops when cancelled.
inline std::expected<std::size_t, std::string> read_line_watched(ImportBufReader& reader,
                                                                 std::string& out,
                                                                 std::size_t limit,
                                                                 const ImportSink& sink) {
  constexpr std::size_t kStep = std::size_t{1} << 20;
  std::size_t total = 0;
  while (total < limit) {
    if (sink.cancelled()) return std::unexpected(std::string(kImportCancelledText));
    auto n = reader.read_line(out, std::min(kStep, limit - total));
    if (!n) return n;
    total += *n;
    if (*n == 0 || out.ends_with('\n')) break;
  }
  return total;
}

inline std::string_view import_position_label(ImportFormat format) {
  return format == ImportFormat::Json ? "Registro" : "Linha";
}

}  // namespace tavoln::db
