// CellValue: one value of a result or table row, whatever engine produced it, and its
// engine-neutral text forms. Cheap to copy (texts and bytes are shared); safe to copy
// between threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavoln::db {

class TextArena;
class RowBatch;

// Immutable UTF-8 text shared by reference count; copies share one buffer. The buffer is a
// block of its own, or a slice of a block a TextArena filled with the texts of a whole batch
// (no allocation per text). A view stays valid while any copy of the text, or of another
// text of the same block, lives.
class SharedText {
 public:
  SharedText() noexcept = default;
  explicit SharedText(std::string_view text);
  explicit SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
  SharedText(const char* text) : SharedText(std::string_view(text)) {}
  SharedText(const SharedText& other) noexcept;
  SharedText(SharedText&& other) noexcept;
  SharedText& operator=(const SharedText& other) noexcept;
  SharedText& operator=(SharedText&& other) noexcept;
  ~SharedText();

  std::string_view view() const {
    return block_ ? std::string_view(block_->chars() + offset_, size()) : std::string_view();
  }
  std::string str() const { return std::string(view()); }
  std::size_t size() const { return size_ != kLongSize ? size_ : block_->size; }
  bool empty() const { return size_ == 0; }
  // True when both share one buffer (display text handed back without a copy).
  bool same_buffer(const SharedText& other) const {
    return block_ == other.block_ && offset_ == other.offset_ && size_ == other.size_;
  }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.view() == b.view(); }

  // Reference count and size, then the characters.
  struct Block {
    std::atomic<std::size_t> refs;
    std::size_t size;
    const char* chars() const { return reinterpret_cast<const char*>(this + 1); }
    char* chars() { return reinterpret_cast<char*>(this + 1); }
  };

 private:
  friend class TextArena;
  friend class RowBatch;
  // A text of 4 GiB or more has a block of its own and takes its size from there.
  static constexpr std::uint32_t kLongSize = UINT32_MAX;
  static Block* new_block(std::size_t capacity);

  // 16 bytes, so a cell stays as small as a shared pointer made it.
  Block* block_ = nullptr;
  std::uint32_t offset_ = 0;
  std::uint32_t size_ = 0;
};

// Packs many texts into shared blocks: a batch of rows pays one allocation per block, not
// one per cell. Texts it made keep their block alive after the arena is gone. Not shared
// between threads while filling; the texts it hands out are.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena();
  SharedText make(std::string_view text);

 private:
  void drop_block();

  SharedText::Block* block_ = nullptr;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::size_t handed_ = 0;  // texts made from the current block
};

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct NullValue {
  friend bool operator==(NullValue, NullValue) { return true; }
};
struct NumericValue {
  SharedText text;  // exact decimal text as the server gave it
  friend bool operator==(const NumericValue&, const NumericValue&) = default;
};
struct TextValue {
  SharedText text;
  friend bool operator==(const TextValue&, const TextValue&) = default;
};
// A value whose content was not loaded: a BLOB of which only the length is known, or a text
// too long for a grid, read cut to its head (what the grid shows). A cut text goes every way
// an unloaded BLOB goes: never written back, copied or exported as if it were the value.
struct BlobValue {
  std::uint64_t size = 0;  // bytes of the whole value
  SharedText head;         // a cut text's first characters; empty for a BLOB
  bool cut_text() const { return !head.empty(); }
  friend bool operator==(const BlobValue&, const BlobValue&) = default;
};
struct BytesValue {
  SharedBytes bytes;
  friend bool operator==(const BytesValue& a, const BytesValue& b) {
    if (a.bytes == b.bytes) return true;
    if (!a.bytes || !b.bytes) return false;
    return *a.bytes == *b.bytes;
  }
};

// Variant order is the tag number: Null, Int, Float, Numeric, Text, Blob, Bytes.
using CellVariant =
    std::variant<NullValue, std::int64_t, double, NumericValue, TextValue, BlobValue, BytesValue>;

struct CellValue {
  CellVariant v;

  static CellValue null() { return {NullValue{}}; }
  static CellValue integer(std::int64_t i) { return {i}; }
  static CellValue real(double d) { return {d}; }
  static CellValue numeric(std::string_view s) { return {NumericValue{SharedText(s)}}; }
  static CellValue text(std::string_view s) { return {TextValue{SharedText(s)}}; }
  static CellValue numeric(const std::string& s) { return numeric(std::string_view(s)); }
  static CellValue text(const std::string& s) { return text(std::string_view(s)); }
  static CellValue numeric(const char* s) { return numeric(std::string_view(s)); }
  static CellValue text(const char* s) { return text(std::string_view(s)); }
  // The same with the text packed into a batch's arena.
  static CellValue numeric_in(TextArena& arena, std::string_view s) {
    return {NumericValue{arena.make(s)}};
  }
  static CellValue text_in(TextArena& arena, std::string_view s) {
    return {TextValue{arena.make(s)}};
  }
  static CellValue blob(std::uint64_t n) { return {BlobValue{n, {}}}; }
  // A text of `size` bytes read cut to `head` (text_head of it).
  static CellValue cut_text(SharedText head, std::uint64_t size) {
    return {BlobValue{size, std::move(head)}};
  }
  static CellValue bytes(std::vector<std::uint8_t> b) {
    return {BytesValue{std::make_shared<const std::vector<std::uint8_t>>(std::move(b))}};
  }

  std::size_t tag() const { return v.index(); }
  bool is_null() const { return std::holds_alternative<NullValue>(v); }

  friend bool operator==(const CellValue&, const CellValue&) = default;
};

// Texts longer than this are read cut for a grid (LongCells::Cut): the grid shows their first
// characters only, and holding whole values of hundreds of megabytes per cell would not fit.
inline constexpr std::size_t kCutTextBytes = 64 * 1024;
// Characters a cut text keeps: as many as a grid cell shows, and one more so it is seen to
// go on.
inline constexpr std::size_t kCutHeadChars = 161;

// How a read takes long texts: whole (exports, the program's own reads), or cut for a grid.
enum class LongCells : std::uint8_t { Whole, Cut };

// The first kCutHeadChars characters of `text`, cut at a character boundary.
std::string_view text_head(std::string_view text);

// Whether the cell holds a text read cut (a BlobValue with a head).
inline bool is_cut_text(const CellValue& value) {
  const auto* b = std::get_if<BlobValue>(&value.v);
  return b && b->cut_text();
}

// The one-line text a grid cell shows. Never fails; shares the stored buffer where it can.
SharedText value_display_text(const CellValue& value);

// Null gives ""; Numeric and Text give their full stored text; others their display text.
std::string value_to_string(const CellValue& value);

std::vector<CellValue> clone_cell_values(const std::vector<CellValue>& values);

// Absent gives "BRL"; otherwise ASCII a-z upper-cased, other bytes unchanged.
std::string currency_code_or_default(const std::optional<std::string>& code);

// "0 B", "1.5 KB", "5120.0 MB".
std::string size_text(std::uint64_t bytes);

// Shortest decimal text that reads back as the same double, the one text of a float that the
// program writes: positional ("0.1", "-0", "0.0000001", "100000000000000000000") while it needs
// at most 22 zeros around the digits, beyond that with an exponent ("1e+23", "1.5e-300");
// "NaN", "Infinity" and "-Infinity" (what PostgreSQL reads) for the values without digits.
std::string round_trip_double_text(double x);

// Shortest decimal text that reads back as the same double, positional from 1e-4 up to below
// 1e15 and in exponent form outside, as the servers print such values ("0.1", "1e+15",
// "5e-324", "1.5e-07"); "NaN", "Infinity" and "-Infinity" for the values without digits.
std::string shortest_double_text(double x);

// A 32-bit float as the Float kind holds it: the double nearest the float's shortest decimal
// text, so it shows, compares and writes back with the float's own digits (0.1f gives 0.1, not
// 0.10000000149011612). Order and distinctness of floats are kept.
double float_as_double(float f);

}  // namespace tavoln::db
