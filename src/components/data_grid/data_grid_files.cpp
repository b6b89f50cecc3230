// DataGrid's cell files: the dialogs, the read or write in the background and the result
// handed to the model.
#include <utility>

#include "components/data_grid/cell_files.h"
#include "components/data_grid/data_grid.h"
#include "components/ui/file_dialog.h"
#include "components/ui/jobs.h"

namespace tavoln::ui {

void DataGrid::load_cell_from_file(RowRef row, std::size_t column) {
  // The cell is fixed as an anchor before the dialog opens, because the dialog and the background
  // read both answer later, when row and column may stand for another cell.
  const CellAnchor anchor = model_.anchor_cell(row, column);
  ask_open_path(this, [this, anchor](std::filesystem::path path) {
    run_job(
        this, [path = std::move(path)] { return read_cell_file(path); },
        [this, anchor](std::expected<db::SharedBytes, std::string> read) {
          // A failed read arrives here too, carrying its error text instead of bytes.
          model_.finish_cell_load(anchor, std::move(read));
          refresh();
        });
  });
}

void DataGrid::save_cell_to_file(RowRef row, std::size_t column) {
  // Fetched before the dialog opens; with no bytes the save ends here and no path is asked for.
  auto bytes = model_.cell_bytes_to_save(row, column);
  if (!bytes) return;
  const auto& columns = model_.columns();
  const std::string name =
      cell_save_file_name(column < columns.size() ? columns[column].name.view() : "");
  ask_save_path(
      this, save_start_folder(last_save_folder_), name,
      [this, bytes = std::move(*bytes)](std::filesystem::path path, std::string shown) {
        // Must precede the job, which moves path away. The folder is remembered even if the write
        // then fails.
        last_save_folder_ = path.parent_path();
        run_job(
            this, [path = std::move(path), bytes] { return write_cell_file(path, bytes); },
            [this, shown = std::move(shown)](const std::expected<void, std::string>& written) {
              model_.finish_cell_save(shown, written);
            });
      });
}

}  // namespace tavoln::ui
