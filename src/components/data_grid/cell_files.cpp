// Cell files: the background reads and writes, the model's handling of their results and the
// grid's file dialogs.
#include "components/data_grid/cell_files.h"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>

#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_model.h"
#include "components/ui/jobs.h"
#include "platform/private_files.h"

namespace tavoln::ui {

std::string cell_file_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1024 * 1024) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return mib_text(bytes);
}

std::string mib_text(std::uint64_t bytes) {
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

std::expected<db::SharedBytes, std::string> read_cell_file(const std::filesystem::path& path) {
  auto file = platform::read_chosen_file(path, kCellFileLimit);
  if (!file) return std::unexpected(std::move(file.error()));
  if (file->too_large) {
    return std::unexpected(fmt::format("O arquivo tem {}: o limite para carregar numa célula é {}",
                                       mib_text(file->size), mib_text(kCellFileLimit)));
  }
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(file->bytes));
}

std::expected<void, std::string> write_cell_file(const std::filesystem::path& path,
                                                 const db::SharedBytes& bytes) {
  const std::string_view view =
      bytes ? std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())
            : std::string_view();
  return platform::replace_chosen_file(path, view);
}

std::filesystem::path cell_save_start_folder() {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  const QString dir = downloads.isEmpty() ? QDir::tempPath() : downloads;
  return std::filesystem::path(QFile::encodeName(dir).toStdString());
}

std::string file_name_part(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || std::string_view("\\/.:*?\"<>|").find(c) != std::string_view::npos)
      c = '_';
  }
  return out;
}

std::string cell_save_file_name(std::string_view column) {
  return fmt::format("{}.bin", file_name_part(column));
}

// ---- the model

std::optional<db::SharedBytes> DataGridModel::cell_bytes_to_save(RowRef row,
                                                                 std::size_t column) const {
  const auto value = effective_cell_value(row, column);
  if (value && row.kind == RowRef::Kind::Loaded &&
      std::holds_alternative<db::BlobValue>(value->v)) {
    if (column < columns_.size())
      send_event(SaveCellRequested{columns_[column].name.str(), rows_[row.index]});
    return std::nullopt;
  }
  if (value) {
    if (const auto* b = std::get_if<db::BytesValue>(&value->v)) return b->bytes;
  }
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
  const std::uint64_t size = *read ? (*read)->size() : 0;
  set_pending_edit(*row, anchor.column, db::CellValue{db::BytesValue{std::move(*read)}});
  send_event(EditsChanged{});
  send_event(Notice{fmt::format("Arquivo carregado ({}). Salve as alterações para gravar no banco.",
                                cell_file_size_text(size)),
                    false});
}

void DataGridModel::finish_cell_save(std::string_view shown_path,
                                     const std::expected<void, std::string>& written) const {
  if (!written) {
    send_event(Notice{fmt::format("Não foi possível salvar: {}", written.error()), true});
    return;
  }
  send_event(Notice{fmt::format("Salvo em {}", shown_path), false});
}

// ---- the view

namespace {

std::filesystem::path chosen_path(const QString& chosen) {
  return std::filesystem::path(QFile::encodeName(chosen).toStdString());
}

QFileDialog* file_dialog(QWidget* parent, QFileDialog::AcceptMode mode) {
  auto* dialog = new QFileDialog(parent);
  dialog->setAcceptMode(mode);
  dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                      : QFileDialog::AnyFile);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  return dialog;
}

}  // namespace

void ask_save_path(QWidget* parent, const std::filesystem::path& folder, const std::string& name,
                   std::function<void(std::filesystem::path, std::string)> chosen) {
  auto* dialog = file_dialog(parent, QFileDialog::AcceptSave);
  if (!folder.empty()) dialog->setDirectory(QFile::decodeName(folder.c_str()));
  dialog->selectFile(QString::fromStdString(name));
  QObject::connect(dialog, &QFileDialog::fileSelected, parent,
                   [chosen = std::move(chosen)](const QString& path) {
                     if (path.isEmpty()) return;
                     chosen(chosen_path(path), QDir::toNativeSeparators(path).toStdString());
                   });
  dialog->open();
}

void DataGrid::load_cell_from_file(RowRef row, std::size_t column) {
  const CellAnchor anchor = model_.anchor_cell(row, column);
  auto* dialog = file_dialog(this, QFileDialog::AcceptOpen);
  dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Carregar"));
  connect(dialog, &QFileDialog::fileSelected, this, [this, anchor](const QString& chosen) {
    if (chosen.isEmpty()) return;
    run_job(
        this, [path = chosen_path(chosen)] { return read_cell_file(path); },
        [this, anchor](std::expected<db::SharedBytes, std::string> read) {
          model_.finish_cell_load(anchor, std::move(read));
          refresh();
        });
  });
  dialog->open();
}

void DataGrid::save_cell_to_file(RowRef row, std::size_t column) {
  auto bytes = model_.cell_bytes_to_save(row, column);
  if (!bytes) return;
  const auto& columns = model_.columns();
  const std::string name =
      cell_save_file_name(column < columns.size() ? columns[column].name.view() : "");
  ask_save_path(
      this, cell_save_start_folder(), name,
      [this, bytes = std::move(*bytes)](std::filesystem::path path, std::string shown) {
        run_job(
            this, [path = std::move(path), bytes] { return write_cell_file(path, bytes); },
            [this, shown = std::move(shown)](const std::expected<void, std::string>& written) {
              model_.finish_cell_save(shown, written);
            });
      });
}

}  // namespace tavoln::ui
