// Blocked row list: pending shifts per block, settled on read.
#include "components/text_input/display_rows.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace tavoln::ui {

namespace {

// Works in signed arithmetic because a deletion gives a negative shift: 100 moved by -30 is 70.
// The sum must stay at or above zero, since the cast back would turn a negative one into a huge
// offset.
std::size_t shifted(std::size_t v, std::int64_t by) {
  return static_cast<std::size_t>(static_cast<std::int64_t>(v) + by);
}

}  // namespace

DisplayRows::DisplayRows(std::initializer_list<DisplayRow> rows) {
  for (const DisplayRow& r : rows) push_back(r);
}

void DisplayRows::clear() {
  blocks_.clear();
  first_.clear();
  size_ = 0;
}

void DisplayRows::push_back(DisplayRow row) {
  // The last block can hold more than kBlock rows after replace(), hence >= and not ==. The new
  // entry in first_ is size_, the index this row is about to take.
  if (blocks_.empty() || blocks_.back().rows.size() >= kBlock) {
    blocks_.emplace_back();
    blocks_.back().rows.reserve(kBlock);
    first_.push_back(size_);
  }
  Block& b = blocks_.back();
  // The block's pending shift applies to every row it holds.
  row.start = shifted(row.start, -b.start_shift);
  row.line_number = shifted(row.line_number, -b.line_shift);
  b.rows.push_back(std::move(row));
  ++size_;
}

// Const readers can settle because blocks_ is mutable. Rows change in place, so references handed
// out earlier still point at the same rows. Zeroing the shifts keeps a second read from applying
// them twice.
const DisplayRows::Block& DisplayRows::settled(std::size_t b) const {
  Block& block = blocks_[b];
  if (block.start_shift != 0 || block.line_shift != 0) {
    for (DisplayRow& r : block.rows) {
      r.start = shifted(r.start, block.start_shift);
      r.line_number = shifted(r.line_number, block.line_shift);
    }
    block.start_shift = 0;
    block.line_shift = 0;
  }
  return block;
}

// REQUIRES a non-empty list. first_ starts at 0 and rises, so the holder is the entry before the
// first one greater than i: with {0, 512}, 511 is in block 0 and 512 in block 1.
std::size_t DisplayRows::block_of(std::size_t i) const {
  auto it = std::upper_bound(first_.begin(), first_.end(), i);
  return static_cast<std::size_t>(it - first_.begin()) - 1;
}

// Adds the pending shift to the value read instead of settling, so a binary search can probe a
// block without rewriting its rows.
std::size_t DisplayRows::first_start(std::size_t b) const {
  const Block& block = blocks_[b];
  const DisplayRow& r = block.rows.front();
  return shifted(r.start, block.start_shift) / r.scale;
}

const DisplayRow& DisplayRows::operator[](std::size_t i) const {
  std::size_t b = block_of(i);
  return settled(b).rows[i - first_[b]];
}

const DisplayRow& DisplayRows::at(std::size_t i) const {
  if (i >= size_) throw std::out_of_range("DisplayRows::at");
  return (*this)[i];
}

std::size_t DisplayRows::count_starting_at_or_before(std::size_t offset) const {
  // The last block whose first row starts at or before `offset`, then within it.
  std::size_t lo = 0, hi = blocks_.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (first_start(mid) <= offset) lo = mid + 1;
    else hi = mid;
  }
  // lo is now the number of blocks whose first row qualifies, so only the last of them needs a
  // search by row. Rows starting at 0, 10 and 20 give 2 for offset 10.
  if (lo == 0) return 0;
  const Block& block = settled(lo - 1);
  auto it =
      std::upper_bound(block.rows.begin(), block.rows.end(), offset,
                       [](std::size_t v, const DisplayRow& r) { return v < r.start / r.scale; });
  return first_[lo - 1] + static_cast<std::size_t>(it - block.rows.begin());
}

// Entries of first_ before b must still be right, as the count goes on from them. Runs after
// blocks_ has its final shape, because block_of() depends on first_.
void DisplayRows::renumber_from(std::size_t b) {
  first_.resize(blocks_.size());
  std::size_t n = b == 0 ? 0 : first_[b - 1] + blocks_[b - 1].rows.size();
  for (std::size_t k = b; k < blocks_.size(); ++k) {
    first_[k] = n;
    n += blocks_[k].rows.size();
  }
  size_ = n;
}

void DisplayRows::replace(std::size_t first, std::size_t last, std::vector<DisplayRow> fresh,
                          std::int64_t start_shift, std::int64_t line_shift) {
  // With no rows to follow the new ones, both shifts have nothing to move.
  if (blocks_.empty()) {
    for (DisplayRow& r : fresh) push_back(std::move(r));
    return;
  }
  // Blocks [bf, bl] hold the replaced rows (the last block when appending at the end).
  const std::size_t bf = first < size_ ? block_of(first) : blocks_.size() - 1;
  std::size_t bl = last > first ? block_of(last - 1) : bf;
  // A small result joins the next block, so deletions never leave many tiny blocks.
  const std::size_t kept = first - first_[bf] + (first_[bl] + blocks_[bl].rows.size() - last);
  // The limit is 128 rows. `last` stays as it was, so the rows of the block taken in count as
  // following rows and get their shift in the merge below.
  if (kept + fresh.size() < kBlock / 4 && bl + 1 < blocks_.size()) ++bl;

  std::vector<DisplayRow> merged;
  merged.reserve(kept + fresh.size() + (bl > bf ? blocks_[bl].rows.size() : 0));
  for (std::size_t b = bf; b <= bl; ++b) {
    const Block& block = settled(b);
    const std::size_t base = first_[b];
    for (std::size_t k = 0; k < block.rows.size(); ++k) {
      const std::size_t i = base + k;
      // Checked before the old row is placed, so an insertion (first == last) lands ahead of the
      // row at that index. Fresh rows go in unshifted and must already carry their final starts
      // and line numbers.
      if (i == first) {
        std::move(fresh.begin(), fresh.end(), std::back_inserter(merged));
        fresh.clear();
      }
      if (i < first) {
        merged.push_back(std::move(blocks_[b].rows[k]));
      } else if (i >= last) {
        DisplayRow r = std::move(blocks_[b].rows[k]);
        r.start = shifted(r.start, start_shift);
        r.line_number = shifted(r.line_number, line_shift);
        merged.push_back(std::move(r));
      }
    }
  }
  // Appending at the end, or replacing up to the end of block bl.
  std::move(fresh.begin(), fresh.end(), std::back_inserter(merged));

  // Starts past bl because the merge has already shifted the rows up to there. Shifts from
  // successive edits add up here until the block is read.
  for (std::size_t b = bl + 1; b < blocks_.size(); ++b) {
    blocks_[b].start_shift += start_shift;
    blocks_[b].line_shift += line_shift;
  }
  std::vector<Block> pieces;
  // 1300 rows become pieces of 512 and 788. An empty merge makes no piece, so no block is left
  // without rows, which first_start() relies on.
  for (std::size_t i = 0; i < merged.size();) {
    // Split only what outgrew two blocks, into full blocks.
    std::size_t n = merged.size() - i <= 2 * kBlock ? merged.size() - i : kBlock;
    Block piece;
    piece.rows.assign(std::make_move_iterator(merged.begin() + static_cast<std::ptrdiff_t>(i)),
                      std::make_move_iterator(merged.begin() + static_cast<std::ptrdiff_t>(i + n)));
    pieces.push_back(std::move(piece));
    i += n;
  }
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(bf),
                blocks_.begin() + static_cast<std::ptrdiff_t>(bl + 1));
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(bf),
                 std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
  renumber_from(bf);
}

}  // namespace tavoln::ui
