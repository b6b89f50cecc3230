/*
 * Turns a grid selection into clipboard text in three steps. take_copy_snapshot gathers the rows,
 * columns, edits and names that the copy needs, so that build_copy_text works from the snapshot
 * and not from the grid. Tab-separated formats are written in parallel chunks, while the others
 * collect their values first and pass them to copy_text_of. The builder shares a CopyControl with
 * its caller, reading the cancel flag and reporting rows done; a cancelled build returns nothing.
 * write_clipboard_bytes then hands the finished bytes to the clipboard.
 */
#include "components/data_grid/background_copy.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "components/data_grid/parallel.h"
#include "components/ui/builders.h"

namespace tavoln::ui {

namespace {

// append_row compares raw tags with these, so they must change together with CellValue's order of
// kinds.
constexpr std::size_t kNumericTag = 3, kTextTag = 4;  // CellValue::tag()
// Rows between two looks at the cancel flag (and two progress steps).
constexpr std::size_t kStep = 4096;

// Text kept in large blocks: each is its own mapping (above malloc's mmap threshold), so its
// untouched tail takes no memory and it goes back to the system as soon as it is freed.
class BlockText {
 public:
  static constexpr std::size_t kBlock = std::size_t{64} << 20;

  // Splits text over block borders: with 10 bytes left, a 25-byte text puts 10 in this block and
  // 15 in a new one. A block is added only when there is text for it, so the last one is never
  // empty.
  void append(std::string_view s) {
    while (!s.empty()) {
      if (blocks_.empty() || used_ == kBlock) {
        // Plain new char[] leaves the memory unwritten; make_unique would zero the block and so
        // touch all 64 MiB of it.
        blocks_.emplace_back(new char[kBlock]);
        used_ = 0;
      }
      const std::size_t n = std::min(s.size(), kBlock - used_);
      std::memcpy(blocks_.back().get() + used_, s.data(), n);
      used_ += n;
      size_ += n;
      s.remove_prefix(n);
    }
  }
  void push(char c) { append(std::string_view(&c, 1)); }
  std::size_t size() const { return size_; }
  // Copies the text to `out` and frees each block once copied.
  char* move_into(char* out) {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const std::size_t n = i + 1 == blocks_.size() ? used_ : kBlock;
      std::memcpy(out, blocks_[i].get(), n);
      out += n;
      blocks_[i].reset();
    }
    blocks_.clear();
    size_ = used_ = 0;
    return out;
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;  // of the last block
  std::size_t size_ = 0;
};

// As the clipboard's tab-separated writer: a field with a tab, line break or quotation mark is
// quoted, its marks doubled.
void append_field(BlockText& out, std::string_view field) {
  // Most of the work is saved for plain fields, which go straight to the output. A field a"b
  // becomes "a""b" with its outer marks.
  if (field.find_first_of("\t\n\r\"") == std::string_view::npos) {
    out.append(field);
    return;
  }
  std::string quoted;
  quoted.reserve(field.size() + 2);
  quoted.push_back('"');
  for (const char c : field) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  out.append(quoted);
}

// A new row is looked up by its index in new_rows, a loaded one by its handle. An edit wins over
// the loaded value, and a cell found nowhere counts as null.
db::CellValue snapshot_cell(const CopySnapshot& s, RowRef row, std::size_t column) {
  if (row.kind == RowRef::Kind::New) {
    if (row.index < s.new_rows.size() && column < s.new_rows[row.index].size() &&
        s.new_rows[row.index][column])
      return *s.new_rows[row.index][column];
    return db::CellValue::null();
  }
  if (const auto it = s.edits.find({row.index, column}); it != s.edits.end()) return it->second;
  return s.loaded.find(row.index, column).value_or(db::CellValue::null());
}

// One row's fields; texts are read in place, other values built. Counts cut texts.
void append_row(BlockText& out, const CopySnapshot& s, RowRef row, std::size_t& cut_texts) {
  for (std::size_t i = 0; i < s.columns.size(); ++i) {
    if (i > 0) out.push('\t');
    const std::size_t c = s.columns[i];
    // The direct read is allowed only for cells without an edit, or the copy would show the old
    // value. Testing for an empty edit map first saves a lookup per cell.
    if (row.kind == RowRef::Kind::Loaded && s.loaded.has(row.index, c) &&
        (s.edits.empty() || !s.edits.contains({row.index, c}))) {
      const std::size_t tag = s.loaded.tag(row.index, c);
      if (tag == kTextTag || tag == kNumericTag) {
        append_field(out, s.loaded.text(row.index, c));
        continue;
      }
    }
    const db::CellValue v = snapshot_cell(s, row, c);
    // The tab is already written, so a null leaves an empty field and later columns keep their
    // place.
    if (v.is_null()) continue;
    if (db::is_cut_text(v)) ++cut_texts;
    append_field(out, db::value_to_string(v));
  }
}

// Tab-separated text, written in row ranges on several threads.
std::optional<BuiltCopy> build_tsv(const CopySnapshot& s, CopyControl& control) {
  const std::size_t n = s.rows.size();
  const std::size_t chunks = chunk_count(n, 20'000);
  // Each chunk writes only its own part and its own counter, so the threads need no lock; the
  // parts are joined in order afterwards.
  std::vector<BlockText> parts(chunks);
  std::vector<std::size_t> cuts(chunks, 0);
  const bool header = s.format == CopyFormat::TsvWithHeader;
  for_each_chunk(n, chunks, [&](std::size_t k, std::size_t begin, std::size_t end) {
    BlockText& out = parts[k];
    if (k == 0 && header) {
      for (std::size_t i = 0; i < s.names.size(); ++i) {
        if (i > 0) out.push('\t');
        append_field(out, s.names[i]);
      }
    }
    for (std::size_t r = begin; r < end; ++r) {
      // Progress is added in full steps only. A chunk of 10,000 rows adds 4096 twice, and its last
      // 1808 rows are covered by the final store of n.
      if ((r - begin) % kStep == 0) {
        if (control.cancelled.load(std::memory_order_relaxed)) return;
        if (r > begin) control.rows_done.fetch_add(kStep, std::memory_order_relaxed);
      }
      // The line break goes before a row, not after it. Chunks therefore join without extra
      // handling and the text does not end in a break.
      if (r > 0 || header) out.push('\n');
      append_row(out, s, s.rows[r], cuts[k]);
    }
  });
  // A cancelled chunk returns early with a partial text, so this test must come before the parts
  // are joined.
  if (control.cancelled.load()) return std::nullopt;
  std::size_t total = 0;
  for (const auto& p : parts) total += p.size();
  // The exact size is known, so the bytes are left uninitialized and move_into fills them all.
  // Each block is freed once copied, which keeps the text from being held twice in full.
  QByteArray text(static_cast<qsizetype>(total), Qt::Uninitialized);
  char* at = text.data();
  std::size_t cut_texts = 0;
  for (std::size_t k = 0; k < chunks; ++k) {
    at = parts[k].move_into(at);
    cut_texts += cuts[k];
  }
  control.rows_done.store(n);
  std::string notice = s.notice;
  if (header) notice += " como TSV";
  const std::string lost = copy_losses_text(cut_texts);
  notice += lost;
  return BuiltCopy{std::move(text), Notice{std::move(notice), !lost.empty()}};
}

}  // namespace

std::string copy_progress_text(std::size_t rows, std::size_t done) {
  // Capped at 99, so the text never claims completion while it is shown: 2 of 3 rows gives 66, and
  // 3 of 3 gives 99.
  const std::size_t percent = rows == 0 ? 0 : std::min<std::size_t>(done * 100 / rows, 99);
  return fmt::format("Copiando {} linha{}… {}%", format_thousands(rows), rows == 1 ? "" : "s",
                     percent);
}

CopySnapshot take_copy_snapshot(const DataGridModel& grid, CopyFormat format,
                                const GridTarget& target) {
  CopySnapshot s;
  s.format = format;
  s.target = target;
  TargetCells cells = target_rows_and_columns(grid, target);
  // Must run before the rows and columns are moved out of cells below.
  s.notice = copy_notice_base(grid, target, cells);
  s.loaded = LoadedRows::of(grid.rows_snapshot());
  s.rows = std::move(cells.rows);
  for (RowRef& r : s.rows) {
    if (r.kind == RowRef::Kind::Loaded)
      r.index =
          r.index < grid.loaded_row_count() ? grid.handle_at(r.index) : grid.loaded_row_count();
  }
  s.new_rows = grid.new_rows();
  s.edits = grid.edits();
  s.columns = std::move(cells.columns);
  // A column outside the grid gets an empty name, which keeps names and columns the same length.
  for (const std::size_t c : s.columns)
    s.names.push_back(c < grid.columns().size() ? grid.columns()[c].name.str() : std::string());
  s.dialect = grid.settings().dialect;
  s.table_name = grid.settings().table_name;
  return s;
}

std::optional<BuiltCopy> build_copy_text(const CopySnapshot& s, CopyControl& control) {
  if (s.format == CopyFormat::Tsv || s.format == CopyFormat::TsvWithHeader)
    return build_tsv(s, control);
  CopyInput in;
  in.names = s.names;
  in.dialect = s.dialect;
  in.table_name = s.table_name;
  in.notice = s.notice;
  in.values.reserve(s.rows.size());
  for (std::size_t r = 0; r < s.rows.size(); ++r) {
    if (r % kStep == 0) {
      if (control.cancelled.load(std::memory_order_relaxed)) return std::nullopt;
      // At row 8192 this reports 4096; the second half is credited only after copy_text_of is
      // done.
      control.rows_done.store(r / 2, std::memory_order_relaxed);  // reading is half the work
    }
    auto& row = in.values.emplace_back();
    row.reserve(s.columns.size());
    for (const std::size_t c : s.columns) row.push_back(snapshot_cell(s, s.rows[r], c));
  }
  CopyText out = copy_text_of(in, s.format, s.target);
  // copy_text_of does not receive the control, so a cancel during it takes effect only here.
  if (control.cancelled.load()) return std::nullopt;
  control.rows_done.store(s.rows.size());
  return BuiltCopy{QByteArray::fromStdString(out.text), std::move(out.notice)};
}

void write_clipboard_bytes(const QByteArray& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  // Both entries share the one buffer (implicitly shared), so the text is held once.
  auto* data = new QMimeData;
  data->setData(QStringLiteral("text/plain;charset=utf-8"), text);
  data->setData(QStringLiteral("text/plain"), text);
  // The clipboard takes ownership of the data object, so it must not be deleted here.
  clipboard->setMimeData(data);
}

}  // namespace tavoln::ui
