// DisplayRows: the laid-out rows of a text input, kept in blocks that each carry a pending
// shift of their rows' starts and line numbers. An edit rewrites the rows of one or two
// blocks and adds its shift to the blocks after them, so a keystroke in a long script does
// not touch every row after the caret. Reads behave as on a vector. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace tavoln::ui {

struct ShapedLine;

// One laid-out row. `line` is shaped on demand through TextInput::shaper.
struct DisplayRow {
  std::size_t start = 0;  // display byte offset
  std::size_t len = 0;    // display bytes
  std::size_t scale = 1;  // display bytes per text byte (3 when masked)
  bool starts_line = true;
  std::size_t line_number = 1;
  mutable std::shared_ptr<const ShapedLine> line;
};

class DisplayRows {
 public:
  // Rows per block when laying out afresh; a block grows to twice this before it splits.
  static constexpr std::size_t kBlock = 512;

  DisplayRows() = default;
  DisplayRows(std::initializer_list<DisplayRow> rows);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();
  void push_back(DisplayRow row);

  // A reference stays valid until the next change of the list.
  const DisplayRow& operator[](std::size_t i) const;
  const DisplayRow& at(std::size_t i) const;  // throws std::out_of_range
  const DisplayRow& back() const { return (*this)[size_ - 1]; }

  // How many rows start (in text bytes: start / scale) at or before `offset`; rows are in
  // order of their starts.
  std::size_t count_starting_at_or_before(std::size_t offset) const;

  // Rows [first, last) become `fresh`, and every row after them moves by `start_shift` bytes
  // and `line_shift` lines. REQUIRES: first <= last <= size().
  void replace(std::size_t first, std::size_t last, std::vector<DisplayRow> fresh,
               std::int64_t start_shift, std::int64_t line_shift);

 private:
  struct Block {
    std::vector<DisplayRow> rows;
    // Not yet applied to `rows`: applied when the block is read.
    std::int64_t start_shift = 0;
    std::int64_t line_shift = 0;
  };
  const Block& settled(std::size_t b) const;
  std::size_t block_of(std::size_t i) const;
  std::size_t first_start(std::size_t b) const;
  void renumber_from(std::size_t b);

  mutable std::vector<Block> blocks_;
  std::vector<std::size_t> first_;  // index of each block's first row
  std::size_t size_ = 0;
};

}  // namespace tavoln::ui
