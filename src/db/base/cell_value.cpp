// Display and plain text of cell values.
#include "db/base/cell_value.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "db/base/ascii.h"

namespace tavoln::db {

namespace {

// Counts references on shared text blocks, packs small texts into common blocks, and turns cell
// values and doubles into text. Whoever takes a block's count to zero frees it, be it a text or
// the arena. TextArena keeps a large share on its current block and settles it in drop_block, so
// its texts are copied and released like any others. value_to_string returns stored text where
// there is some and otherwise falls back on value_display_text, which shortens long texts and
// labels binary values by size.
void release(SharedText::Block* b) {
  if (b && b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) ::operator delete(b);
}

// Relaxed order is enough: the caller already holds a reference, so the block cannot be freed
// meanwhile. The release side does the ordering.
void retain(SharedText::Block* b) {
  if (b) b->refs.fetch_add(1, std::memory_order_relaxed);
}

// Arena blocks; a text larger than a quarter of one gets a block of its own.
constexpr std::size_t kArenaBlock = 64 * 1024 - 64;

// One static text serves all null cells, so showing them allocates nothing.
const SharedText& null_text() {
  static const SharedText text("NULL");
  return text;
}

constexpr std::size_t kDisplayChars = 160;
// A cut head must hold one character more than a cell shows; changing either constant alone stops
// the build.
static_assert(kCutHeadChars == kDisplayChars + 1);

// Whole values below 1e15 keep one decimal, so a float 3 shows as "3.0" and is not mistaken for an
// integer.
std::string float_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (std::fabs(x) < 1e15 && x - std::trunc(x) == 0.0) return fmt::format("{:.1f}", x);
  return round_trip_double_text(x);
}

// Length of the UTF-8 sequence a lead byte starts (1 for stray bytes).
std::size_t utf8_len(unsigned char c) {
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return 4;
}

SharedText display_of_text(const SharedText& t) {
  std::string_view s = t.view();
  // Characters never outnumber bytes, so a text this short needs no cut and is handed back on its
  // own buffer.
  if (s.size() <= kDisplayChars && s.find_first_of("\t\n\r") == std::string_view::npos) return t;
  std::string out;
  out.reserve(std::min<std::size_t>(s.size(), kDisplayChars * 4));
  std::size_t i = 0, chars = 0;
  while (i < s.size() && chars < kDisplayChars) {
    auto c = static_cast<unsigned char>(s[i]);
    // A sequence broken off by the end of the text is clamped, so neither the copy nor the index
    // runs past it.
    std::size_t n = std::min(utf8_len(c), s.size() - i);
    // Covers the control codes below 0x20, DEL, and U+0080 to U+009F, which UTF-8 writes as C2 and
    // a second byte; n == 2 guards the read of that byte. Each becomes one space, so a CR LF pair
    // leaves two.
    bool control = c < 0x20 || c == 0x7F ||
                   (c == 0xC2 && n == 2 && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(s[i + 1]) <= 0x9F);
    if (control) out.push_back(' ');
    else out.append(s.substr(i, n));
    i += n;
    ++chars;
  }
  return SharedText(out);
}

}  // namespace

// Header and characters share one allocation. The count starts at 1, the reference of whoever
// asked for the block.
SharedText::Block* SharedText::new_block(std::size_t capacity) {
  auto* b = static_cast<Block*>(::operator new(sizeof(Block) + capacity));
  new (b) Block{{1}, capacity};
  return b;
}

SharedText::SharedText(std::string_view text) {
  if (text.empty()) return;
  block_ = new_block(text.size());
  std::memcpy(block_->chars(), text.data(), text.size());
  // kLongSize sends size() to the block for the length, which works because a block made here
  // holds exactly one text.
  size_ = text.size() < kLongSize ? static_cast<std::uint32_t>(text.size()) : kLongSize;
}

SharedText::SharedText(const SharedText& o) noexcept
    : block_(o.block_), offset_(o.offset_), size_(o.size_) {
  retain(block_);
}

// The reference changes hands without touching the count, and the source is left as a valid empty
// text.
SharedText::SharedText(SharedText&& o) noexcept
    : block_(std::exchange(o.block_, nullptr)),
      offset_(std::exchange(o.offset_, 0)),
      size_(std::exchange(o.size_, 0)) {}

// Retaining before releasing makes self-assignment safe.
// NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
SharedText& SharedText::operator=(const SharedText& o) noexcept {
  retain(o.block_);
  release(block_);
  block_ = o.block_;
  offset_ = o.offset_;
  size_ = o.size_;
  return *this;
}

SharedText& SharedText::operator=(SharedText&& o) noexcept {
  // Without this test, moving a text onto itself would release its block and then take it back,
  // possibly already freed.
  if (this != &o) {
    release(block_);
    block_ = std::exchange(o.block_, nullptr);
    offset_ = std::exchange(o.offset_, 0);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

SharedText::~SharedText() { release(block_); }

// The arena's own share of its current block: so large that the texts it hands out can drop
// theirs without reaching zero, while their references are added in one step when the arena
// lets the block go.
constexpr std::size_t kArenaShare = std::size_t{1} << 62;

void TextArena::drop_block() {
  if (!block_) return;
  // With three texts handed out, the arena gives back its share less 3, leaving one reference for
  // each. If one was already dropped, 2 remain; if all three were, the count equals give_back and
  // the arena frees the block itself.
  const std::size_t give_back = kArenaShare - handed_;
  if (block_->refs.fetch_sub(give_back, std::memory_order_acq_rel) == give_back)
    ::operator delete(block_);
  block_ = nullptr;
}

TextArena::~TextArena() { drop_block(); }

SharedText TextArena::make(std::string_view text) {
  if (text.empty()) return SharedText();
  // The limit is 16368 bytes, which also bounds the tail left unused when a text does not fit and
  // a new block is started.
  if (text.size() > kArenaBlock / 4) return SharedText(text);
  if (!block_ || capacity_ - used_ < text.size()) {
    drop_block();
    block_ = SharedText::new_block(kArenaBlock);
    // Replaces the count of 1 set by new_block; a plain store will do, as no text points at the
    // block yet.
    block_->refs.store(kArenaShare, std::memory_order_relaxed);
    used_ = 0;
    handed_ = 0;
    capacity_ = kArenaBlock;
  }
  std::memcpy(block_->chars() + used_, text.data(), text.size());
  SharedText out;
  out.block_ = block_;  // its reference is in the arena's share
  out.offset_ = static_cast<std::uint32_t>(used_);
  out.size_ = static_cast<std::uint32_t>(text.size());
  // Counted in an ordinary field, so making a text costs no atomic operation.
  ++handed_;
  used_ += text.size();
  return out;
}

// The result is a view into `text`, so the caller's buffer must outlive it.
std::string_view text_head(std::string_view text) {
  std::size_t i = 0, chars = 0;
  while (i < text.size() && chars < kCutHeadChars) {
    i += std::min(utf8_len(static_cast<unsigned char>(text[i])), text.size() - i);
    ++chars;
  }
  return text.substr(0, i);
}

std::string size_text(std::uint64_t n) {
  // The unit is chosen before rounding, so 1048575 bytes shows as "1024.0 KB".
  if (n < 1024) return fmt::format("{} B", n);
  if (n < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(n) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(n) / 1048576.0);
}

SharedText value_display_text(const CellValue& value) {
  struct Visitor {
    SharedText operator()(NullValue) const { return null_text(); }
    SharedText operator()(std::int64_t i) const { return SharedText(fmt::format("{}", i)); }
    SharedText operator()(double d) const { return SharedText(float_text(d)); }
    SharedText operator()(const NumericValue& n) const { return n.text; }
    SharedText operator()(const TextValue& t) const { return display_of_text(t.text); }
    SharedText operator()(const BlobValue& b) const {
      // The head's 161 characters are trimmed to 160 before the ellipsis is added.
      if (b.cut_text()) return SharedText(display_of_text(b.head).str() + "…");
      return SharedText("BLOB · " + size_text(b.size));
    }
    SharedText operator()(const BytesValue& b) const {
      return SharedText("BLOB · " + size_text(b.bytes ? b.bytes->size() : 0) + " (arquivo novo)");
    }
  };
  return std::visit(Visitor{}, value.v);
}

// For an unloaded BLOB, a cut text or new bytes this is the display label, not the content.
std::string value_to_string(const CellValue& value) {
  if (value.is_null()) return {};
  if (auto* n = std::get_if<NumericValue>(&value.v)) return n->text.str();
  if (auto* t = std::get_if<TextValue>(&value.v)) return t->text.str();
  return value_display_text(value).str();
}

std::vector<CellValue> clone_cell_values(const std::vector<CellValue>& values) { return values; }

std::string currency_code_or_default(const std::optional<std::string>& code) {
  if (!code) return "BRL";
  return ascii_upper(*code);
}

std::string round_trip_double_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  // signbit also catches negative zero, which x < 0 would miss; the digits below come from the
  // absolute value.
  std::string out = std::signbit(x) ? "-" : "";
  if (x == 0) return out + "0";
  // The shortest digits come from the scientific form: fixed notation would spell out the
  // binary value (1e23 as 99999999999999991611392) rather than the shortest digits.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  std::string_view exp = sci.substr(e + 1);
  if (exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
  const int n = static_cast<int>(digits.size());
  // 1234.5 is "1.2345e+03": digits 12345, point 4, so the dot goes after the fourth. 1e-7 has one
  // digit and point -6, giving "0.", six zeros and the 1.
  const int point = exponent + 1;  // digits before the decimal point
  // Counts the zeros positional form would add, including the one before the dot: 1e22 needs 22
  // and stays positional, 1e23 needs 23 and does not.
  const int zeros = point > n ? point - n : (point <= 0 ? 1 - point : 0);
  // 1e22 is the largest power of ten a double holds exactly; past it the zeros would stand for
  // digits the double does not have, and 1e-300 would take 300 places.
  constexpr int kMostFillerZeros = 22;
  if (zeros > kMostFillerZeros) return out + std::string(sci);  // "1e+23", "1.5e-300"
  if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else if (point > 0) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  }
  return out;
}

std::string shortest_double_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  int exponent = 0;
  std::string_view e = sci.substr(sci.find('e') + 1);
  if (e.front() == '+') e.remove_prefix(1);
  std::from_chars(e.data(), e.data() + e.size(), exponent);
  if (exponent < -4 || exponent >= 15) return std::string(sci);
  // Overwrites the buffer that `sci` views, so the exponent form has to be returned before this.
  r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

double float_as_double(float f) {
  if (!std::isfinite(f)) return static_cast<double>(f);
  char buf[32];
  // The float overload gives the float's own shortest digits; widening to double first would bring
  // in the extra ones.
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

}  // namespace tavoln::db
