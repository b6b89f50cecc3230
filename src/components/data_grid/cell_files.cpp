// Cell files: the background reads and writes and the file dialogs.
#include "components/data_grid/cell_files.h"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include <QDir>
#include <QFile>

#include "components/ui/file_dialog.h"
#include "platform/private_files.h"
#include "platform/try.h"

namespace tavoln::ui {

// Units step by 1024: 1023 stays "1023 B", 1536 gives "1.5 KB", and from 1048576 bytes on mib_text
// takes over.
std::string cell_file_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1024 * 1024) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return mib_text(bytes);
}

std::string mib_text(std::uint64_t bytes) {
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

std::expected<db::SharedBytes, std::string> read_cell_file(const std::filesystem::path& path) {
  TAVOLN_TRY(auto file, platform::read_chosen_file(path, kCellFileLimit));
  if (file.too_large) {
    return std::unexpected(fmt::format("O arquivo tem {}: o limite para carregar numa célula é {}",
                                       mib_text(file.size), mib_text(kCellFileLimit)));
  }
  // Moves the bytes into the shared vector, so up to 64 MiB are not copied here. The vector is
  // const, so holders can share it without one changing another's content.
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(file.bytes));
}

std::expected<void, std::string> write_cell_file(const std::filesystem::path& path,
                                                 const db::SharedBytes& bytes) {
  // A null handle writes an empty file, just as an empty vector does.
  const std::string_view view =
      bytes ? std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())
            : std::string_view();
  return platform::replace_chosen_file(path, view);
}

std::string file_name_part(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    // Where char is signed, the bytes of accented UTF-8 letters are negative and would pass the <
    // 0x20 test. As unsigned they are kept: "ação/1.a" becomes "ação_1_a".
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || std::string_view("\\/.:*?\"<>|").find(c) != std::string_view::npos)
      c = '_';
  }
  return out;
}

std::string cell_save_file_name(std::string_view column) {
  // The suffix is added after the cleaning, so its dot survives: "foto.jpg" gives "foto_jpg.bin".
  return fmt::format("{}.bin", file_name_part(column));
}

void ask_open_path(QWidget* parent, std::function<void(std::filesystem::path)> chosen) {
  choose_file(parent, {FileChooser::Mode::Open, {}, {}, {}, QStringLiteral("Carregar")},
              std::move(chosen));
}

void ask_save_path(QWidget* parent, const std::filesystem::path& folder, const std::string& name,
                   std::function<void(std::filesystem::path, std::string)> chosen) {
  choose_file(parent, {FileChooser::Mode::Save, folder, {}, QString::fromStdString(name), {}},
              [chosen = std::move(chosen)](const std::filesystem::path& path) {
                // The callback gets two forms: the untouched path, to be used for file access, and
                // this text, decoded with Qt's file-name encoding and meant for display.
                const QString shown = QFile::decodeName(QByteArray::fromStdString(path.string()));
                chosen(path, QDir::toNativeSeparators(shown).toStdString());
              });
}

}  // namespace tavoln::ui
