// One cell read again by its row's identity, to a file or whole.
#include "screens/table_view/cell_fetch.h"

#include <memory>
#include <string_view>
#include <vector>

#include "components/data_grid/cell_files.h"
#include "db/base/utf8.h"
#include "db/table_reads.h"
#include "platform/try.h"

namespace tavoln::ui {

// Reads one stored cell through db::fetch_cell_bytes and delivers it either as a file or as a grid
// value. Both jobs treat an absent byte vector as NULL: the file job answers with an error before
// touching the path, the grid job with a null cell. An empty but present value is not NULL and
// goes on as zero bytes.
std::expected<std::uint64_t, std::string> fetch_cell_to_file_job(
    const db::Connection& connection, const db::QualifiedName& table, const db::RowIdentity& row,
    const std::string& column, const std::filesystem::path& path) {
  TAVOLN_TRY(auto bytes, db::fetch_cell_bytes(connection, table, row, column));
  if (!bytes) return std::unexpected(std::string(kEmptyCellToSave));
  // The size is taken first because the next line moves the bytes out.
  const std::uint64_t size = bytes->size();
  const auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  TAVOLN_CHECK(write_cell_file(path, shared));
  return size;
}

std::expected<db::CellValue, std::string> fetch_whole_cell_job(const db::Connection& connection,
                                                               const db::QualifiedName& table,
                                                               const db::RowIdentity& row,
                                                               const std::string& column) {
  TAVOLN_TRY(auto bytes, db::fetch_cell_bytes(connection, table, row, column));
  if (!bytes) return db::CellValue::null();
  // The view borrows from `bytes`, which must outlive it until the cell value is built.
  const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // As a page reads texts: bytes that are no UTF-8 shown replaced.
  if (db::is_valid_utf8(raw)) return db::CellValue::text(raw);
  return db::CellValue::text(db::utf8_lossy(raw));
}

}  // namespace tavoln::ui
