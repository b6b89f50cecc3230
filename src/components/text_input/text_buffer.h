// TextBuffer: the bytes of a TextInput, kept as a gap buffer so that an edit near the last
// one moves only the bytes between them, never the rest of a long script. Read by the
// editor's model, its view, the token cache and the completion provider.
// UI thread only: a const read may move the gap (no byte of the text changes), so two
// threads must never read one buffer at once.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace tavoln::ui {

class TextBuffer {
 public:
  static constexpr std::size_t npos = std::string::npos;

  TextBuffer() = default;
  explicit TextBuffer(std::string text) : bytes_(std::move(text)) {}
  // The whole text replaced (the string is taken as it is: no copy, no gap until an edit).
  TextBuffer& operator=(std::string text);

  std::size_t size() const { return bytes_.size() - gap_len_; }
  bool empty() const { return size() == 0; }
  char operator[](std::size_t i) const { return i < gap_ ? bytes_[i] : bytes_[i + gap_len_]; }
  char back() const { return (*this)[size() - 1]; }

  // Contiguous views, valid until the next edit or the next read that moves the gap (a
  // view read after `view()` never moves it: the gap then sits at the end).
  // The whole text: the gap moves to the end, once per edit.
  std::string_view view() const;
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  // [0, end): the gap moves up to `end` when it lies before it.
  std::string_view head(std::size_t end) const;
  // [pos, pos + len): the gap moves out of it (to its nearer side) when it lies inside.
  std::string_view slice(std::size_t pos, std::size_t len) const;

  // Copies, reading both sides of the gap without moving it.
  std::string str() const { return substr(0); }
  std::string substr(std::size_t pos, std::size_t len = npos) const;
  void append_to(std::string& out, std::size_t pos, std::size_t len) const;
  // The first `c` at or after `from`, without moving the gap; npos when none.
  std::size_t find(char c, std::size_t from = 0) const;
  // The first `needle` at or after `from` (over the whole view).
  std::size_t find(std::string_view needle, std::size_t from = 0) const {
    return view().find(needle, from);
  }

  // [pos, pos + len) becomes `bytes`. REQUIRES: pos + len <= size().
  void replace(std::size_t pos, std::size_t len, std::string_view bytes);

  // Room for the edits to come, made ahead of them (a first edit would otherwise copy the
  // whole text): the gap grows to an eighth of the text where it lies, in one copy.
  void reserve_gap();
  // The gap moved towards `pos` by at most `max_bytes` bytes, so that an edit there later
  // moves nothing: idle time takes the move in steps. True when the gap is at `pos`.
  bool move_gap_toward(std::size_t pos, std::size_t max_bytes);

  // Where the gap is, and its room (tests look at them).
  std::size_t gap_position() const { return gap_; }
  std::size_t gap_room() const { return gap_len_; }

  friend bool operator==(const TextBuffer& a, std::string_view b);
  friend bool operator==(const TextBuffer& a, const TextBuffer& b) { return a == b.view(); }
  friend std::ostream& operator<<(std::ostream& out, const TextBuffer& b) {
    return out << b.view();
  }

 private:
  void move_gap(std::size_t to) const;
  // [pos, pos + len) of the text copied to `out`.
  void append_to_at(char* out, std::size_t pos, std::size_t len) const;

  // The text before the gap, the gap's bytes, then the text after it.
  mutable std::string bytes_;
  mutable std::size_t gap_ = 0;  // logical offset of the gap; with no gap bytes it is unused
  std::size_t gap_len_ = 0;
};

}  // namespace tavoln::ui
