/*
 * Stores result rows compactly: each cell is a one-byte tag and a 64-bit slot in two parallel
 * arrays, row after row. Numbers live in the slot itself, texts in reference-counted blocks that
 * the slot points into, and byte values and cut texts in side arrays that the slot indexes. A
 * writer adds the cells of a row and then calls end_row, or abandon_row to drop them; cell()
 * rebuilds a value from tag and slot. Copies of a batch share the text blocks, so whoever takes
 * over or shares blocks must close the current one before more text is written.
 */
#include "db/base/row_batch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "db/base/overloaded.h"

namespace tavoln::db {

namespace {

// Each tag equals the index of its alternative in CellVariant. The assertions below stop the build
// when the variant is reordered.
constexpr std::uint8_t kNull = 0, kInt = 1, kFloat = 2, kNumeric = 3, kText = 4, kBlob = 5,
                       kBytes = 6;
// A tag with no alternative of its own: it marks a Blob whose first part is kept in cuts_, and it
// is read back as a BlobValue.
constexpr std::uint8_t kCut = 7;
static_assert(std::is_same_v<std::variant_alternative_t<kNull, CellVariant>, NullValue>);
static_assert(std::is_same_v<std::variant_alternative_t<kInt, CellVariant>, std::int64_t>);
static_assert(std::is_same_v<std::variant_alternative_t<kFloat, CellVariant>, double>);
static_assert(std::is_same_v<std::variant_alternative_t<kNumeric, CellVariant>, NumericValue>);
static_assert(std::is_same_v<std::variant_alternative_t<kText, CellVariant>, TextValue>);
static_assert(std::is_same_v<std::variant_alternative_t<kBlob, CellVariant>, BlobValue>);
static_assert(std::is_same_v<std::variant_alternative_t<kBytes, CellVariant>, BytesValue>);
// kCut must stay one past the last alternative; a new alternative would otherwise take the same
// number.
static_assert(std::variant_size_v<CellVariant> == kCut);

// A text slot: block index (high 32 bits), offset in the block (16 bits), size (16 bits).
// Texts above kOwnBlock get a block of their own, marked by kWholeBlock as size.
constexpr std::size_t kFirstBlock = 4 * 1024 - 64;
constexpr std::size_t kLastBlock = 64 * 1024 - 64;  // offsets stay below 2^16
constexpr std::size_t kOwnBlock = 16 * 1024;
// Cannot be mistaken for a real size: a text that shares a block has at most 16384 bytes, far
// below 65535.
constexpr std::uint64_t kWholeBlock = 0xFFFF;

// kCut is left out on purpose: its slot is an index into cuts_, not a place in a block.
bool is_text(std::uint8_t tag) { return tag == kNumeric || tag == kText; }

// Relaxed order is enough, because the caller already reaches the block through a holder that
// keeps it alive.
void retain(SharedText::Block* b) { b->refs.fetch_add(1, std::memory_order_relaxed); }

// The acquire-release order makes the other holders' use of the block happen before the last one
// frees it.
void release(SharedText::Block* b) {
  if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) ::operator delete(b);
}

}  // namespace

std::size_t BatchRow::size() const { return batch_->width(); }

// Does no bounds check; at() is the checked form.
CellValue BatchRow::operator[](std::size_t column) const { return batch_->cell(row_, column); }

CellValue BatchRow::at(std::size_t column) const {
  if (column >= size()) throw std::out_of_range("BatchRow::at");
  return (*this)[column];
}

// The row is only a pointer to this batch and an index, so it must not outlive the batch or be
// used after the batch was moved from.
BatchRow RowBatch::at(std::size_t row) const {
  if (row >= rows_) throw std::out_of_range("RowBatch::at");
  return {this, row};
}

Row BatchRow::to_row() const {
  Row out;
  out.reserve(size());
  for (std::size_t c = 0; c < size(); ++c) out.push_back((*this)[c]);
  return out;
}

bool operator==(const BatchRow& a, const Row& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t c = 0; c < b.size(); ++c)
    if (!(a[c] == b[c])) return false;
  return true;
}

bool operator==(const BatchRow& a, const BatchRow& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t c = 0; c < a.size(); ++c)
    if (!(a[c] == b[c])) return false;
  return true;
}

RowBatch::RowBatch(std::initializer_list<Row> rows) {
  for (const Row& r : rows) push_back(r);
}

RowBatch::RowBatch(const std::vector<Row>& rows) {
  // The first row's width is taken for all rows; it only sizes the arrays, and end_row still evens
  // out rows of another length.
  if (!rows.empty()) reserve(rows.size(), rows.front().size());
  for (const Row& r : rows) push_back(r);
}

RowBatch::RowBatch(const RowBatch& o)
    : tags_(o.tags_),
      slots_(o.slots_),
      blocks_(o.blocks_),
      bytes_(o.bytes_),
      cuts_(o.cuts_),
      rows_(o.rows_),
      width_(o.width_),
      row_cells_(o.row_cells_) {
  // Both batches now list the same blocks and each releases them when it ends, so each needs its
  // own count.
  for (auto* b : blocks_) retain(b);
  // The other batch may go on filling its last block; this one starts a block of its own.
  close_fill();
}

// The blocks change hands without touching their counts. The fill position moves along, so this
// batch can go on writing into the last block.
RowBatch::RowBatch(RowBatch&& o) noexcept
    : tags_(std::move(o.tags_)),
      slots_(std::move(o.slots_)),
      blocks_(std::move(o.blocks_)),
      bytes_(std::move(o.bytes_)),
      cuts_(std::move(o.cuts_)),
      rows_(std::exchange(o.rows_, 0)),
      width_(std::exchange(o.width_, 0)),
      row_cells_(std::exchange(o.row_cells_, 0)),
      used_(std::exchange(o.used_, 0)),
      capacity_(std::exchange(o.capacity_, 0)) {
  o.clear();
}

RowBatch& RowBatch::operator=(const RowBatch& o) {
  if (this != &o) {
    // The copy is finished before anything here changes, so a failed allocation leaves this batch
    // as it was.
    RowBatch copy(o);
    *this = std::move(copy);
  }
  return *this;
}

RowBatch& RowBatch::operator=(RowBatch&& o) noexcept {
  if (this != &o) {
    // blocks_ holds plain pointers, so the counts must be given back before the list is
    // overwritten.
    release_blocks();
    tags_ = std::move(o.tags_);
    slots_ = std::move(o.slots_);
    blocks_ = std::move(o.blocks_);
    bytes_ = std::move(o.bytes_);
    cuts_ = std::move(o.cuts_);
    rows_ = std::exchange(o.rows_, 0);
    width_ = std::exchange(o.width_, 0);
    row_cells_ = std::exchange(o.row_cells_, 0);
    used_ = std::exchange(o.used_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
    o.clear();
  }
  return *this;
}

RowBatch::~RowBatch() { release_blocks(); }

// Leaves text slots that point to blocks no longer held; callers must replace or clear the cells
// as well. The fill is closed because there is no last block left to write into.
void RowBatch::release_blocks() {
  for (auto* b : blocks_) release(b);
  blocks_.clear();
  close_fill();
}

CellValue RowBatch::cell(std::size_t row, std::size_t column) const {
  const std::size_t i = at(row, column);
  const std::uint64_t s = slots_[i];
  switch (tags_[i]) {
    case kInt: return {static_cast<std::int64_t>(s)};
    case kFloat: return {std::bit_cast<double>(s)};
    case kNumeric:
    case kText: {
      SharedText t;
      const std::uint64_t size = s & 0xFFFF;
      // An empty text has slot 0 and owns no block, so blocks_ must not be read for it: the batch
      // may have none.
      if (size != 0) {
        auto* b = blocks_[s >> 32];
        // The returned text takes a count of its own, which keeps its block alive after the batch
        // has let it go.
        retain(b);
        t.block_ = b;
        t.offset_ = static_cast<std::uint32_t>((s >> 16) & 0xFFFF);
        // A whole-block text takes its size from the block, as the slot holds only the marker.
        // From kLongSize on, kLongSize itself is stored, since the real size may not fit in 32
        // bits.
        t.size_ = size != kWholeBlock               ? static_cast<std::uint32_t>(size)
                  : b->size < SharedText::kLongSize ? static_cast<std::uint32_t>(b->size)
                                                    : SharedText::kLongSize;
        if (size == kWholeBlock) t.offset_ = 0;
      }
      if (tags_[i] == kText) return {TextValue{std::move(t)}};
      return {NumericValue{std::move(t)}};
    }
    // Only the size of such a Blob was kept, so its head is empty.
    case kBlob: return {BlobValue{s, {}}};
    case kBytes: return {BytesValue{bytes_[s]}};
    case kCut: return {cuts_[s]};
    default: return CellValue::null();
  }
}

// Returns a view without taking a count, so it is valid only while the batch holds the block. A
// cell that is not a text or numeric gives the same empty view as an empty text; the caller must
// tell them apart by other means.
std::string_view RowBatch::text(std::size_t row, std::size_t column) const {
  const std::size_t i = at(row, column);
  if (!is_text(tags_[i])) return {};
  const std::uint64_t s = slots_[i];
  const std::uint64_t size = s & 0xFFFF;
  if (size == 0) return {};
  const auto* b = blocks_[s >> 32];
  if (size == kWholeBlock) return {b->chars(), b->size};
  return {b->chars() + ((s >> 16) & 0xFFFF), size};
}

// Makes room for tags and slots only; text blocks are still allocated as texts arrive.
void RowBatch::reserve(std::size_t rows, std::size_t width) {
  tags_.reserve(rows * width);
  slots_.reserve(rows * width);
}

void RowBatch::add_null() {
  tags_.push_back(kNull);
  slots_.push_back(0);
  ++row_cells_;
}

void RowBatch::add_integer(std::int64_t i) {
  tags_.push_back(kInt);
  slots_.push_back(static_cast<std::uint64_t>(i));
  ++row_cells_;
}

void RowBatch::add_real(double d) {
  tags_.push_back(kFloat);
  // Keeps the exact bits, so a negative zero or a NaN comes back unchanged.
  slots_.push_back(std::bit_cast<std::uint64_t>(d));
  ++row_cells_;
}

void RowBatch::add_numeric(std::string_view text) { add_text_kind(kNumeric, text); }

void RowBatch::add_text(std::string_view text) { add_text_kind(kText, text); }

void RowBatch::add_blob(std::uint64_t size) {
  tags_.push_back(kBlob);
  slots_.push_back(size);
  ++row_cells_;
}

void RowBatch::add_cut_text(std::string_view head, std::uint64_t size) {
  tags_.push_back(kCut);
  // The index is taken before the push, so it is that of the entry added next.
  slots_.push_back(cuts_.size());
  cuts_.push_back(BlobValue{size, SharedText(head)});
  ++row_cells_;
}

void RowBatch::add_bytes(SharedBytes bytes) {
  tags_.push_back(kBytes);
  slots_.push_back(bytes_.size());
  bytes_.push_back(std::move(bytes));
  ++row_cells_;
}

// Copies the text into a block and packs its place into the slot. Long texts get a block of
// exactly their size, short ones share the last block, and an empty one keeps slot 0.
void RowBatch::add_text_kind(std::uint8_t tag, std::string_view text) {
  std::uint64_t slot = 0;
  if (text.size() > kOwnBlock) {
    auto* b = SharedText::new_block(text.size());
    std::memcpy(b->chars(), text.data(), text.size());
    slot = (static_cast<std::uint64_t>(blocks_.size()) << 32) | kWholeBlock;
    blocks_.push_back(b);
    // Short texts go to the last block: the next one starts a block again.
    close_fill();
  } else if (!text.empty()) {
    // Texts do not span blocks: one that does not fit in the rest goes to a new block, and the
    // rest stays unused.
    if (capacity_ - used_ < text.size()) {
      // Blocks grow so a small result stays small and a large one pays few allocations.
      const std::size_t grown = capacity_ ? std::min(kLastBlock, capacity_ * 2) : kFirstBlock;
      // Capacities run 4032, 8064, 16128, 32256, 64512 and then stay at 65472. A first text of
      // 10000 bytes gets a block of 10000, because 4032 would not hold it.
      capacity_ = std::max(grown, text.size());
      used_ = 0;
      blocks_.push_back(SharedText::new_block(capacity_));
    }
    auto* b = blocks_.back();
    std::memcpy(b->chars() + used_, text.data(), text.size());
    // A 5-byte text at offset 100 of the third block is packed as 2 << 32 | 100 << 16 | 5.
    slot = (static_cast<std::uint64_t>(blocks_.size() - 1) << 32) |
           (static_cast<std::uint64_t>(used_) << 16) | text.size();
    used_ += text.size();
  }
  // The tag is what keeps an empty text apart from NULL, as both have slot 0.
  tags_.push_back(tag);
  slots_.push_back(slot);
  ++row_cells_;
}

void RowBatch::add(const CellValue& value) {
  std::visit(Overloaded{
                 [&](NullValue) { add_null(); },
                 [&](std::int64_t i) { add_integer(i); },
                 [&](double d) { add_real(d); },
                 [&](const NumericValue& n) { add_numeric(n.text.view()); },
                 [&](const TextValue& t) { add_text(t.text.view()); },
                 [&](const BlobValue& b) {
                   // With cut text the head must be kept too; add_blob would store the size alone.
                   if (b.cut_text()) add_cut_text(b.head.view(), b.size);
                   else add_blob(b.size);
                 },
                 [&](const BytesValue& b) { add_bytes(b.bytes); },
             },
             value.v);
}

// The first row sets the width, also after truncate(0). With a width of 3, a later row of 2 cells
// gains a NULL and one of 5 loses its last two.
void RowBatch::end_row() {
  if (rows_ == 0) width_ = row_cells_;
  for (; row_cells_ < width_; ++row_cells_) {
    tags_.push_back(kNull);
    slots_.push_back(0);
  }
  if (row_cells_ > width_) {
    tags_.resize(tags_.size() - (row_cells_ - width_));
    slots_.resize(slots_.size() - (row_cells_ - width_));
  }
  row_cells_ = 0;
  ++rows_;
}

// Removes only the cells since the last end_row. Their texts stay in the blocks, unused, until the
// blocks are released.
void RowBatch::abandon_row() {
  tags_.resize(tags_.size() - row_cells_);
  slots_.resize(slots_.size() - row_cells_);
  row_cells_ = 0;
}

// Adds the new cells behind the last row, copies their tags and slots over the old ones and cuts
// the tail off again. Call it only between rows, since it resets row_cells_. Missing values become
// NULL, extra ones are ignored, and the old texts keep their space in the blocks.
void RowBatch::replace(std::size_t row, const Row& values) {
  const std::size_t first = tags_.size();
  for (std::size_t c = 0; c < width_; ++c) add(c < values.size() ? values[c] : CellValue::null());
  for (std::size_t c = 0; c < width_; ++c) {
    tags_[at(row, c)] = tags_[first + c];
    slots_[at(row, c)] = slots_[first + c];
  }
  tags_.resize(first);
  slots_.resize(first);
  row_cells_ = 0;
}

void RowBatch::push_back(const Row& row) {
  for (const CellValue& v : row) add(v);
  end_row();
}

void RowBatch::push_back(const BatchRow& row) {
  // Each cell is read out as a value before it is added, so the row may belong to this same batch.
  for (std::size_t c = 0; c < row.size(); ++c) add(row[c]);
  end_row();
}

// Takes over the other batch's blocks without copying text when the widths agree. Both batches
// must be between rows, because leftover cells would shift those after them.
void RowBatch::append(RowBatch&& o) {
  if (o.rows_ == 0) return;
  if (rows_ == 0) {
    *this = std::move(o);
    return;
  }
  if (o.width_ != width_) {
    // Slots cannot be taken over with another width, so the rows are added cell by cell and
    // end_row pads or cuts them.
    for (const BatchRow r : o) push_back(r);
    o.clear();
    return;
  }
  const std::uint64_t block_base = blocks_.size();
  const std::uint64_t bytes_base = bytes_.size();
  const std::uint64_t cuts_base = cuts_.size();
  const std::size_t first = slots_.size();
  tags_.insert(tags_.end(), o.tags_.begin(), o.tags_.end());
  slots_.insert(slots_.end(), o.slots_.begin(), o.slots_.end());
  for (std::size_t i = first; i < slots_.size(); ++i) {
    // The other batch's indexes start at zero, so they move up by what is already here: with 3
    // blocks present, block 1 becomes 4. The shift touches only the high half, leaving offset and
    // size alone. Empty texts keep slot 0.
    if (is_text(tags_[i]) && (slots_[i] & 0xFFFF) != 0) slots_[i] += block_base << 32;
    else if (tags_[i] == kBytes) slots_[i] += bytes_base;
    else if (tags_[i] == kCut) slots_[i] += cuts_base;
  }
  blocks_.insert(blocks_.end(), o.blocks_.begin(), o.blocks_.end());
  // Emptied without a release: the counts now belong to this batch, and the clear() below must not
  // give them back.
  o.blocks_.clear();
  bytes_.insert(bytes_.end(), std::make_move_iterator(o.bytes_.begin()),
                std::make_move_iterator(o.bytes_.end()));
  cuts_.insert(cuts_.end(), std::make_move_iterator(o.cuts_.begin()),
               std::make_move_iterator(o.cuts_.end()));
  rows_ += o.rows_;
  // The last block is the other batch's now: new texts go to a fresh one.
  close_fill();
  o.clear();
}

// Drops tags and slots only; blocks, byte values and cut texts stay until clear() or the end of
// the batch. An unfinished row goes too, but only if rows are really cut.
void RowBatch::truncate(std::size_t rows) {
  if (rows >= rows_) return;
  rows_ = rows;
  tags_.resize(rows * width_);
  slots_.resize(rows * width_);
  row_cells_ = 0;
}

void RowBatch::clear() {
  release_blocks();
  tags_.clear();
  slots_.clear();
  bytes_.clear();
  cuts_.clear();
  // The width is forgotten as well, so the next row sets a new one.
  rows_ = width_ = row_cells_ = 0;
}

std::vector<Row> RowBatch::to_rows() const {
  std::vector<Row> out;
  out.reserve(rows_);
  for (const BatchRow r : *this) out.push_back(r.to_row());
  return out;
}

// Compares values, not storage, so equal rows match even when their texts lie in different blocks.
bool operator==(const RowBatch& a, const RowBatch& b) {
  if (a.size() != b.size() || a.width() != b.width()) return false;
  for (std::size_t r = 0; r < a.size(); ++r)
    if (!(a[r] == b[r])) return false;
  return true;
}

}  // namespace tavoln::db
