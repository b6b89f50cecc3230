// RowBatch: the rows of a result stored compactly. Per cell one kind byte and one 8-byte slot
// holding the value itself (NULL, integers, doubles, blob sizes) or where its text lies in the
// batch's shared text blocks; no heap string and no vector per row. Cells are read back as
// CellValue, whose texts share the batch's blocks (nothing is copied). Safe to copy (texts
// are shared) and to move between threads; not written by two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "db/base/cell_value.h"

namespace tavoln::db {

using Row = std::vector<CellValue>;

class RowBatch;

// One row of a batch, read in place; valid while the batch lives unchanged.
class BatchRow {
 public:
  BatchRow(const RowBatch* batch, std::size_t row) : batch_(batch), row_(row) {}

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  CellValue operator[](std::size_t column) const;
  CellValue at(std::size_t column) const;  // throws std::out_of_range past the row
  CellValue front() const { return (*this)[0]; }
  CellValue back() const { return (*this)[size() - 1]; }
  std::size_t index() const { return row_; }
  Row to_row() const;
  operator Row() const { return to_row(); }  // NOLINT(google-explicit-constructor)

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = CellValue;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = CellValue;
    iterator() = default;
    iterator(const BatchRow* row, std::size_t column) : row_(row), column_(column) {}
    CellValue operator*() const { return (*row_)[column_]; }
    iterator& operator++() {
      ++column_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++column_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.column_ == b.column_; }

   private:
    const BatchRow* row_ = nullptr;
    std::size_t column_ = 0;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

  friend bool operator==(const BatchRow& a, const Row& b);
  friend bool operator==(const BatchRow& a, const BatchRow& b);

 private:
  const RowBatch* batch_;
  std::size_t row_;
};

class RowBatch {
 public:
  RowBatch() = default;
  RowBatch(std::initializer_list<Row> rows);
  RowBatch(const std::vector<Row>& rows);  // NOLINT(google-explicit-constructor)
  RowBatch(const RowBatch& other);
  RowBatch(RowBatch&& other) noexcept;
  RowBatch& operator=(const RowBatch& other);
  RowBatch& operator=(RowBatch&& other) noexcept;
  ~RowBatch();

  std::size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  // Cells per row: fixed by the first row.
  std::size_t width() const { return width_; }

  // REQUIRES: row < size(), column < width().
  CellValue cell(std::size_t row, std::size_t column) const;
  // The variant index CellValue::tag() of the cell, without building it.
  std::size_t tag(std::size_t row, std::size_t column) const {
    const std::uint8_t t = tags_[at(row, column)];
    return t == kCutTextTag ? kBlobTag : t;
  }
  // The stored text of a Numeric or Text cell, in place; empty for the other kinds. Valid while
  // the batch lives.
  std::string_view text(std::size_t row, std::size_t column) const;

  BatchRow operator[](std::size_t row) const { return {this, row}; }
  BatchRow at(std::size_t row) const;  // throws std::out_of_range past the rows
  BatchRow front() const { return {this, 0}; }
  BatchRow back() const { return {this, rows_ - 1}; }

  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = BatchRow;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = BatchRow;
    iterator() = default;
    iterator(const RowBatch* batch, std::size_t row) : batch_(batch), row_(row) {}
    BatchRow operator*() const { return {batch_, row_}; }
    BatchRow operator[](difference_type n) const { return {batch_, row_ + n}; }
    iterator& operator++() {
      ++row_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++row_;
      return old;
    }
    iterator& operator--() {
      --row_;
      return *this;
    }
    iterator operator--(int) {
      iterator old = *this;
      --row_;
      return old;
    }
    iterator& operator+=(difference_type n) {
      row_ += n;
      return *this;
    }
    iterator& operator-=(difference_type n) {
      row_ -= n;
      return *this;
    }
    friend iterator operator+(iterator it, difference_type n) { return it += n; }
    friend iterator operator+(difference_type n, iterator it) { return it += n; }
    friend iterator operator-(iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const iterator& a, const iterator& b) {
      return static_cast<difference_type>(a.row_) - static_cast<difference_type>(b.row_);
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.row_ == b.row_; }
    friend auto operator<=>(const iterator& a, const iterator& b) { return a.row_ <=> b.row_; }

   private:
    const RowBatch* batch_ = nullptr;
    std::size_t row_ = 0;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, rows_}; }

  // ---- building: the cells of a row in column order, then end_row(). A row of another width
  // than the first is cut or filled with NULL.
  void reserve(std::size_t rows, std::size_t width);
  void reserve(std::size_t rows) { reserve(rows, width_); }
  void add_null();
  void add_integer(std::int64_t i);
  void add_real(double d);
  void add_numeric(std::string_view text);
  void add_text(std::string_view text);
  void add_blob(std::uint64_t size);
  // A text of `size` bytes read cut to `head`: read back as CellValue::cut_text.
  void add_cut_text(std::string_view head, std::uint64_t size);
  void add_bytes(SharedBytes bytes);
  void add(const CellValue& value);
  void end_row();
  // Drops the cells added since the last end_row() (a row that failed half-way).
  void abandon_row();
  // Overwrites row `row` (new texts are added; the old ones stay until the batch goes).
  void replace(std::size_t row, const Row& values);

  void push_back(const Row& row);
  void push_back(const BatchRow& row);
  // Moves the rows of `other` to the end, texts untouched; `other` is left empty.
  void append(RowBatch&& other);
  // Keeps the first `rows` rows.
  void truncate(std::size_t rows);
  void clear();

  std::vector<Row> to_rows() const;

  friend bool operator==(const RowBatch& a, const RowBatch& b);

 private:
  // The kind byte of a cut text, beside the variant indexes; tag() gives it as a Blob.
  static constexpr std::uint8_t kCutTextTag = 7;
  static constexpr std::uint8_t kBlobTag = 5;
  std::size_t at(std::size_t row, std::size_t column) const { return row * width_ + column; }
  void add_text_kind(std::uint8_t tag, std::string_view text);
  void release_blocks();
  void close_fill() { used_ = capacity_ = 0; }

  std::vector<std::uint8_t> tags_;    // CellValue variant index, per cell
  std::vector<std::uint64_t> slots_;  // value or text place, per cell
  std::vector<SharedText::Block*> blocks_;  // one reference held on each
  std::vector<SharedBytes> bytes_;          // new file contents, rare
  std::vector<BlobValue> cuts_;             // cut texts, rare
  std::size_t rows_ = 0;
  std::size_t width_ = 0;
  std::size_t row_cells_ = 0;  // cells added to the row being built
  std::size_t used_ = 0;       // of the last block, while it takes texts
  std::size_t capacity_ = 0;
};

}  // namespace tavoln::db
