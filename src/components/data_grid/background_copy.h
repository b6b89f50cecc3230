// Copies of many cells built on the pool: the grid hands a snapshot of the cells (taken on the
// UI thread in a few milliseconds, valid however the grid changes afterwards) to
// build_copy_text, which runs on any thread, reports its progress and stops when cancelled.
// DataGrid starts it (data_grid_copy.cpp) and puts the text on the clipboard on the UI thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>

#include "components/data_grid/copy_formats.h"
#include "components/data_grid/grid_model.h"

namespace tavoln::ui {

// Targets of at least this many cells are copied in the background.
inline constexpr std::size_t kBackgroundCopyCells = 200'000;

inline constexpr const char* kCopyCancelled =
    "Cópia cancelada: a área de transferência não foi alterada";

// "Copiando 1000 linhas… 42%".
std::string copy_progress_text(std::size_t rows, std::size_t done);

// What a copy reads, detached from the grid.
struct CopySnapshot {
  CopyFormat format = CopyFormat::Tsv;
  GridTarget target;
  LoadedRows loaded;                   // shares the grid's rows, never written
  std::vector<RowRef> rows;            // display order; a loaded row's index is its handle
  std::vector<NewRow> new_rows;        // the new rows the target holds, by RowRef index
  PendingEdits edits;                  // of loaded rows, by handle
  std::vector<std::size_t> columns;
  std::vector<std::string> names;      // the columns' names
  db::DbKind dialect = db::DbKind::Sqlite;
  std::optional<db::SharedText> table_name;
  std::string notice;                  // copy_notice_base's text
};

// The cells `target` covers in `grid` now; cheap (the rows are shared, not copied).
CopySnapshot take_copy_snapshot(const DataGridModel& grid, CopyFormat format,
                                const GridTarget& target);

// Progress and cancellation, shared by the job and the view.
struct CopyControl {
  std::atomic<std::size_t> rows_done{0};
  std::atomic<bool> cancelled{false};
};

struct BuiltCopy {
  QByteArray text;  // UTF-8
  Notice notice;
};

// The copy's text and notice; none once cancelled. Any thread.
std::optional<BuiltCopy> build_copy_text(const CopySnapshot& snapshot, CopyControl& control);

// One plain-text clipboard item holding `text` as UTF-8 (no second, wide copy of it).
void write_clipboard_bytes(const QByteArray& text);

}  // namespace tavoln::ui
