// DataGridModel's side of cell files: the bytes a save is for and the results of a load or a
// save, reported as Notices.
#include <fmt/format.h>

#include <utility>

#include "components/data_grid/cell_files.h"
#include "components/data_grid/grid_model.h"

namespace tavoln::ui {

// Handles the grid's half of moving cell content to and from files; the dialogs and the reading
// and writing are left to the callers. A save begins here by asking for bytes, and its outcome
// comes back later as a Notice. File loads and whole-value reads finish by looking the cell up
// again through an anchor. A file's bytes become a pending edit, while a whole value replaces the
// stored one and creates no edit.
std::optional<db::SharedBytes> DataGridModel::cell_bytes_to_save(RowRef row,
                                                                 std::size_t column) const {
  const auto value = effective_cell_value(row, column);
  if (value && row.kind == RowRef::Kind::Loaded &&
      std::holds_alternative<db::BlobValue>(value->v)) {
    // Sends the row's handle, not its shown index, which another sort or filter would change.
    if (column < columns_.size())
      send_event(SaveCellRequested{columns_[column].name.str(), rows_[row.index]});
    return std::nullopt;
  }
  if (value) {
    if (const auto* b = std::get_if<db::BytesValue>(&value->v)) return b->bytes;
  }
  // Text, numbers and absent values end here, and so does a BlobValue in a new row, since the
  // branch above takes loaded rows only.
  send_event(Notice{kNothingToSave, true});
  return std::nullopt;
}

void DataGridModel::finish_cell_load(const CellAnchor& anchor,
                                     std::expected<db::SharedBytes, std::string> read) {
  if (!read) {
    send_event(Notice{fmt::format("Não foi possível carregar: {}", read.error()), true});
    return;
  }
  // The rows may have moved while the dialog was open and the file was read: the bytes go to
  // the cell that was chosen, never to whichever row took its place.
  const auto row = find_anchor(anchor);
  if (!row) {
    send_event(Notice{fmt::format("Não foi possível carregar: {}", kCellLeftGrid), true});
    return;
  }
  // Read before the bytes are moved into the edit; a null buffer counts as 0 bytes.
  const std::uint64_t size = *read ? (*read)->size() : 0;
  set_pending_edit(*row, anchor.column, db::CellValue{db::BytesValue{std::move(*read)}});
  send_event(EditsChanged{});
  send_event(Notice{fmt::format("Arquivo carregado ({}). Salve as alterações para gravar no banco.",
                                cell_file_size_text(size)),
                    false});
}

bool DataGridModel::request_whole_cell(RowRef row, std::size_t column, bool in_window) const {
  // column_meta may be shorter than the columns, so its bound is tested before it is indexed: with
  // 5 columns and 3 metas, column 4 gives false.
  if (!settings_.editable || !settings_.can_fetch_blobs || row.kind != RowRef::Kind::Loaded ||
      row.index >= rows_.size() || column >= columns_.size() ||
      column >= settings_.column_meta.size() || !settings_.column_meta[column].editable ||
      deleted_rows().contains(rows_[row.index]))
    return false;
  const auto value = effective_cell_value(row, column);
  if (!value || !db::is_cut_text(*value)) return false;
  // The generation and handle let finish_whole_cell rebuild an anchor and drop an answer meant for
  // an earlier result.
  send_event(LoadCellRequested{columns_[column].name.str(), rows_[row.index], result_generation_,
                               column, in_window});
  return true;
}

std::optional<RowRef> DataGridModel::finish_whole_cell(const LoadCellRequested& request,
                                                       const db::CellValue& whole) {
  const auto at = find_anchor(
      CellAnchor{RowRef::Kind::Loaded, request.generation, request.row, request.column_index});
  if (!at) return std::nullopt;
  // Only a value that is still cut is replaced, so a second answer arriving after the whole text
  // is in place returns none.
  const auto stored = loaded_.find(request.row, request.column_index);
  if (!stored || !db::is_cut_text(*stored)) return std::nullopt;
  loaded_.replace_cell(request.row, request.column_index, whole);
  return at;
}

void DataGridModel::finish_cell_save(std::string_view shown_path,
                                     const std::expected<void, std::string>& written) const {
  if (!written) {
    send_event(Notice{fmt::format("Não foi possível salvar: {}", written.error()), true});
    return;
  }
  send_event(Notice{fmt::format("Salvo em {}", shown_path), false});
}

}  // namespace tavoln::ui
