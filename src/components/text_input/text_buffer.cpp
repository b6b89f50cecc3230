// The gap buffer under TextInput: gap moves, growth and reads across the gap.
#include "components/text_input/text_buffer.h"

#include <algorithm>
#include <cstring>

namespace tavoln::ui {

namespace {
// The least gap a growth leaves; beyond it the gap grows with the text (an eighth of it), so
// typing into a long script reallocates rarely.
constexpr std::size_t kMinGap = 64;
}  // namespace

TextBuffer& TextBuffer::operator=(std::string text) {
  bytes_ = std::move(text);
  // The old gap's length has to go with the old bytes: size() subtracts it, so a stale one would
  // cut the new text short.
  gap_ = 0;
  gap_len_ = 0;
  return *this;
}

// Slides the bytes between the old and new gap places across the gap, with memmove because the two
// ranges can overlap. With abcd, a gap of 3, then ef, moving to 1 copies bcd three places up and
// leaves a, the gap, then bcdef. `to` must not exceed size().
void TextBuffer::move_gap(std::size_t to) const {
  if (gap_len_ == 0) {
    gap_ = to;
    return;
  }
  char* d = bytes_.data();
  if (to < gap_) {
    std::memmove(d + to + gap_len_, d + to, gap_ - to);
  } else if (to > gap_) {
    std::memmove(d + gap_, d + gap_ + gap_len_, to - gap_);
  }
  gap_ = to;
}

void TextBuffer::reserve_gap() {
  const std::size_t n = size();
  // A text of 8000 bytes asks for a gap of 1000; below 520 bytes the minimum of 64 holds.
  const std::size_t want = std::max(kMinGap, n / 8);
  if (gap_len_ >= want) return;
  // With no gap yet the text is read whole first: the room goes at its end.
  const std::size_t at = gap_len_ == 0 ? n : std::min(gap_, n);
  std::string grown(n + want, '\0');
  append_to_at(grown.data(), 0, at);
  append_to_at(grown.data() + at + want, at, n - at);
  bytes_ = std::move(grown);
  gap_ = at;
  gap_len_ = want;
}

// From gap 100 to pos 1000 at 300 bytes a call, the gap stops at 400 and 700 with false, then at
// 1000 with true.
bool TextBuffer::move_gap_toward(std::size_t pos, std::size_t max_bytes) {
  pos = std::min(pos, size());
  if (gap_len_ == 0) {
    gap_ = pos;
    return true;
  }
  if (pos < gap_) move_gap(gap_ - std::min(gap_ - pos, max_bytes));
  else if (pos > gap_) move_gap(gap_ + std::min(pos - gap_, max_bytes));
  return gap_ == pos;
}

void TextBuffer::append_to_at(char* out, std::size_t pos, std::size_t len) const {
  const std::size_t end = pos + len;
  if (pos < gap_) {
    const std::size_t k = std::min(end, gap_) - pos;
    std::memcpy(out, bytes_.data() + pos, k);
    out += k;
  }
  if (end > gap_) {
    const std::size_t from = std::max(pos, gap_);
    std::memcpy(out, bytes_.data() + from + gap_len_, end - from);
  }
}

std::string_view TextBuffer::view() const {
  if (gap_ < size()) move_gap(size());
  return {bytes_.data(), size()};
}

std::string_view TextBuffer::head(std::size_t end) const {
  end = std::min(end, size());
  if (gap_ < end) move_gap(end);
  return {bytes_.data(), end};
}

std::string_view TextBuffer::slice(std::size_t pos, std::size_t len) const {
  pos = std::min(pos, size());
  len = std::min(len, size() - pos);
  const std::size_t end = pos + len;
  // A gap strictly inside the range would split it. With the range 10 to 20 and the gap at 13,
  // three bytes lie before it and seven after, so it moves to 10 and the slice is read from behind
  // it.
  if (gap_ > pos && gap_ < end) move_gap(gap_ - pos <= end - gap_ ? pos : end);
  return {bytes_.data() + (pos < gap_ ? pos : pos + gap_len_), len};
}

std::string TextBuffer::substr(std::size_t pos, std::size_t len) const {
  std::string out;
  pos = std::min(pos, size());
  append_to(out, pos, std::min(len, size() - pos));
  return out;
}

void TextBuffer::append_to(std::string& out, std::size_t pos, std::size_t len) const {
  const std::size_t end = pos + len;
  out.reserve(out.size() + len);
  if (pos < gap_) out.append(bytes_, pos, std::min(end, gap_) - pos);
  if (end > gap_) {
    const std::size_t from = std::max(pos, gap_);
    out.append(bytes_, from + gap_len_, end - from);
  }
}

std::size_t TextBuffer::find(char c, std::size_t from) const {
  const std::size_t n = size();
  if (from >= n) return npos;
  const char* d = bytes_.data();
  if (from < gap_) {
    const std::size_t until = std::min(gap_, n);
    if (const void* p = std::memchr(d + from, c, until - from))
      return static_cast<std::size_t>(static_cast<const char*>(p) - d);
    from = until;
  }
  if (from >= n) return npos;
  // Past the gap, storage offsets run gap_len_ ahead of text offsets, hence the subtraction.
  if (const void* p = std::memchr(d + from + gap_len_, c, n - from))
    return static_cast<std::size_t>(static_cast<const char*>(p) - d) - gap_len_;
  return npos;
}

// `bytes` must not view this buffer: the gap move and the growth below can shift or reallocate the
// store before they are copied in.
void TextBuffer::replace(std::size_t pos, std::size_t len, std::string_view bytes) {
  const std::size_t n = size();
  // The removed bytes end where the gap starts, then join it.
  if (gap_len_ == 0) {
    gap_ = pos + len;
  } else if (gap_ != pos + len) {
    move_gap(pos + len);
  }
  gap_ = pos;
  gap_len_ += len;
  if (gap_len_ < bytes.size()) {
    // Grow: the text after the gap moves to the end of the larger store.
    const std::size_t after = n - (pos + len);
    // Ten bytes without a gap, taking xyz at 4: want is 67, the store grows to 77, the six bytes
    // after move to its end, and a gap of 64 remains once xyz is in.
    const std::size_t want = bytes.size() + std::max(kMinGap, (n - len + bytes.size()) / 8);
    const std::size_t old_total = bytes_.size();
    bytes_.resize(old_total - gap_len_ + want);
    char* d = bytes_.data();
    std::memmove(d + bytes_.size() - after, d + old_total - after, after);
    gap_len_ = want;
  }
  if (!bytes.empty()) std::memcpy(bytes_.data() + gap_, bytes.data(), bytes.size());
  gap_ += bytes.size();
  gap_len_ -= bytes.size();
}

bool operator==(const TextBuffer& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Compared in two pieces, so the gap stays where it is and its leftover bytes do not count;
  // equal sizes keep both reads in range.
  const std::size_t g = std::min(a.gap_, a.size());
  return std::memcmp(a.bytes_.data(), b.data(), g) == 0 &&
         std::memcmp(a.bytes_.data() + g + a.gap_len_, b.data() + g, b.size() - g) == 0;
}

}  // namespace tavoln::ui
