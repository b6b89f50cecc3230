// TextInput model: primitive edits, delta-based undo, movement, editing commands,
// completion popup state, input-method operations and pointer selection.
#include "components/text_input/text_input.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "components/syntax/boundaries.h"

namespace tavoln::ui {

namespace {

// Marks a snapshot that no edit has touched yet: push_undo stores it, and track replaces it with a
// real offset on the first edit. Restoring such a snapshot changes the selection but no text.
constexpr std::size_t kNoRegion = std::numeric_limits<std::size_t>::max();
// A pause this long or longer between two unforced edits opens a new undo step.
constexpr auto kTypingGroup = std::chrono::milliseconds(600);

// How far past a place the text is read for a local answer (a boundary, a word): reading
// there moves the gap at most that far, where the whole view would move every byte after it.
constexpr std::size_t kNear = 4096;

// The steps of TextInput::settle_step: each moves or reads a few milliseconds' worth.
constexpr std::size_t kSettleGapStep = 8u << 20;
constexpr std::size_t kSettleScanStep = 1u << 20;
// Starts are learnt up to this far before the caret (a request reads from there on).
constexpr std::size_t kSettleMargin = 4096;

// The view starts at offset 0, not near `pos`, so offsets found in it are text offsets as they
// stand.
std::string_view near(const TextBuffer& text, std::size_t pos) {
  return text.head(std::min(text.size(), pos) + kNear);
}

// `f` over the text near `pos`, or over the whole text when its answer reaches the end of the
// part read (a grapheme or word longer than that).
template <class F>
std::size_t forward(const TextBuffer& text, std::size_t pos, F f) {
  const std::string_view part = near(text, pos);
  const std::size_t r = f(part);
  // An answer within 64 bytes of the cut may have been shaped by the cut itself, so it is worked
  // out again on the whole text. `f` can therefore run twice, and anything it writes by reference
  // must be set afresh on each run.
  if (part.size() < text.size() && r + 64 >= part.size()) return f(text.view());
  return r;
}

// Brings any offset into the text and down to the start of the character it falls in. Offsets from
// popups, snapshots and pixel positions go through here before they become a selection.
std::size_t clamp_floor(const TextBuffer& text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return floor_char_boundary(near(text, offset), offset);
}

}  // namespace

// The caches are made once, before the capture, so successive requests through this provider share
// them through the same pointers.
CompletionProvider sql_completion_provider(db::CompletionEnv env) {
  if (!env.scan_cache) env.scan_cache = std::make_shared<db::CompletionScanCache>();
  if (!env.names) env.names = std::make_shared<db::CompletionNameIndex>();
  return std::make_shared<const CompletionFunction>(
      [env = std::move(env)](const TextBuffer& text, std::size_t caret, bool explicit_request) {
        // The caret's statement is read from the text up to a little past it; a statement
        // longer than that asks for more, up to the whole text.
        std::size_t reach = 16 << 10;
        while (true) {
          const std::string_view part = text.head(std::min(text.size(), caret) + reach);
          bool more = false;
          auto r = db::sql_completions(env, part, text.size(), caret, explicit_request, more);
          if (!more || part.size() == text.size()) return r;
          // The reach goes from 16 KiB to 64 KiB, then 256 KiB and so on; the loop ends at the
          // latest when the part is the whole text.
          reach *= 4;
        }
      });
}

// --- ShapedLine -----------------------------------------------------------------

std::size_t ShapedLine::closest_index_for_x(float x) const {
  std::size_t prev_index = 0;
  float prev_x = 0;
  if (ordered) {
    // Wrapping a long line asks this for every row: a scan would make it quadratic.
    auto it = std::lower_bound(glyphs.begin(), glyphs.end(), x,
                               [](const Glyph& g, float v) { return g.x < v; });
    if (it != glyphs.end()) {
      if (it != glyphs.begin()) {
        prev_index = std::prev(it)->index;
        prev_x = std::prev(it)->x;
      }
      // A tie goes to the glyph on the left. With glyphs at 0, 10 and 20, an x of 14 gives the one
      // at 10 and an x of 16 the one at 20.
      return (it->x - x) < (x - prev_x) ? it->index : prev_index;
    }
    // Here x lies beyond the left edge of the last glyph. A line one byte long still splits at its
    // middle, so with a width of 8 an x of 3 gives 0 and an x of 5 gives 1; longer lines give
    // their end.
    if (len == 1) return x > width / 2 ? 1 : 0;
    return len;
  }
  // Without `ordered` the x values cannot be searched by halves, so the glyphs are walked as
  // stored, with the same tie rule.
  for (const Glyph& g : glyphs) {
    if (g.x >= x) return (g.x - x) < (x - prev_x) ? g.index : prev_index;
    prev_index = g.index;
    prev_x = g.x;
  }
  if (len == 1) return x > width / 2 ? 1 : 0;
  return len;
}

// Needs the glyphs in ascending index order. An index inside a multi-byte glyph gets the x of the
// next glyph, and one past the last glyph gets the line's width.
float ShapedLine::x_for_index(std::size_t i) const {
  auto it = std::lower_bound(glyphs.begin(), glyphs.end(), i,
                             [](const Glyph& g, std::size_t v) { return g.index < v; });
  return it == glyphs.end() ? width : it->x;
}

// --- construction and primitive edits ---------------------------------------------

TextInput::TextInput() : clock([] { return std::chrono::steady_clock::now(); }) {}

// In a multiline input CRLF and a lone CR both become one newline. In a single-line input each CR
// and LF becomes a space, so CRLF gives two. The result can be shorter than the input, so callers
// must place the caret by the size of the result.
std::string TextInput::normalize(std::string_view in) const {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (multiline) {
      if (c == '\r') {
        if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
        out.push_back('\n');
      } else {
        out.push_back(c);
      }
    } else {
      out.push_back(c == '\r' || c == '\n' ? ' ' : c);
    }
  }
  return out;
}

// Widens the snapshot's region to cover [start, end) and keeps the bytes that stood there before
// the step. It reads the text as it is before the edit, so it must run ahead of text.replace.
// Example: in abcdef, replacing c with XY stores c with a current_len of 2. Deleting bX next
// stores bc from offset 1 with a current_len of 1, the remaining Y. Undo then puts bc in place of
// Y and gives abcdef again.
void TextInput::track(EditSnapshot& snap, std::size_t start, std::size_t end,
                      std::size_t inserted) {
  std::size_t before = snap.bytes.size();
  if (snap.start == kNoRegion) {
    snap.start = start;
    snap.current_len = 0;
  }
  std::size_t s = snap.start, e = snap.start + snap.current_len;
  std::size_t lo = std::min(s, start), hi = std::max(e, end);
  std::string bytes;
  bytes.reserve((s - lo) + snap.bytes.size() + (hi - e));
  text.append_to(bytes, lo, s - lo);
  bytes += snap.bytes;
  text.append_to(bytes, e, hi - e);
  snap.bytes = std::move(bytes);
  snap.start = lo;
  snap.current_len = (hi - lo) - (end - start) + inserted;
  // undo_bytes_ counts the undo stack alone, so growth of a redo snapshot is left out of it.
  if (&snap == (undo_stack.empty() ? nullptr : &undo_stack.back())) {
    undo_bytes_ = undo_bytes_ - before + snap.bytes.size();
  }
}

// The provider and this input must hold the same scan cache: note_change reports edits to it,
// which is what `edits_reported` promises. A cache passed in `env` is replaced by a fresh one,
// while a name index passed in is kept.
void TextInput::use_sql_completion(db::CompletionEnv env) {
  if (!env.names) env.names = std::make_shared<db::CompletionNameIndex>();
  env.scan_cache = std::make_shared<db::CompletionScanCache>();
  env.scan_cache->edits_reported = true;
  completion_scan_cache = env.scan_cache;
  completion_dialect_ = env.db_kind;
  learnt_until_ = 0;
  completion_provider = sql_completion_provider(std::move(env));
}

// One slice of idle work, true while more is left: first the gap goes to the caret, then statement
// starts before the caret are learnt for the completion cache. Call it again until it returns
// false; an edit or a caret move gives it new work.
bool TextInput::settle_step() {
  const std::size_t c = caret();
  if (!text.move_gap_toward(c, kSettleGapStep)) return true;
  if (!completion_scan_cache) return false;
  // Read up to the caret only: the text before the gap is in one piece.
  if (c < kSettleMargin) return false;
  const std::size_t target = c - kSettleMargin;
  const auto& starts = completion_scan_cache->starts;
  auto after = std::upper_bound(starts.begin(), starts.end(), target);
  const std::size_t known = after == starts.begin() ? 0 : *std::prev(after);
  // learnt_until_ records how far the scan went even where it found no start, so the next step
  // goes on from there instead of reading the same stretch again.
  const std::size_t from = std::max(known, learnt_until_);
  if (target <= from) return false;
  const std::size_t until = std::min(target, from + kSettleScanStep);
  learnt_until_ = until;
  if (!db::learn_completion_starts(*completion_scan_cache, text.head(c), text.size(), until,
                                   completion_dialect_))
    return false;
  return until < target;
}

// Reports an edit that is about to happen and merges it into the pending change_. `a` and `b` are
// offsets in the text just before this edit; `inserted` is the size of what replaces them.
void TextInput::note_change(std::size_t a, std::size_t b, std::size_t inserted) {
  learnt_until_ = 0;
  if (completion_scan_cache) completion_scan_cache->text_changed(a, b - a, inserted);
  if (!change_) {
    change_ = TextChange{a, b, a + inserted, false};
    return;
  }
  // A full change already covers whatever comes after it.
  if (change_->full) return;
  // Positions past the changed region map to the old text shifted by its growth.
  std::size_t lo = std::min(change_->start, a);
  std::size_t hi = std::max(change_->new_end, b);
  // Example: three bytes inserted at 5 leave start 5, old end 5, new end 8. Deleting 10 to 12 next
  // gives hi 12, so the old end is 12 - 8 + 5 = 9 and the new end is 12 - 2 = 10.
  change_ =
      TextChange{lo, hi - change_->new_end + change_->old_end, hi - (b - a) + inserted, false};
}

void TextInput::note_full_change() {
  learnt_until_ = 0;
  if (completion_scan_cache) completion_scan_cache->reset();
  change_ = TextChange{0, 0, 0, true};
}

// The single path for edits other than undo, redo and set_text. Tracking must come before the
// replace because it copies the bytes about to go. Just the top step of each stack is tracked: a
// deeper step's offsets refer to the text that exists once the steps above it are restored.
void TextInput::splice(std::size_t start, std::size_t end, std::string_view bytes) {
  if (!undo_stack.empty()) track(undo_stack.back(), start, end, bytes.size());
  if (!redo_stack.empty()) track(redo_stack.back(), start, end, bytes.size());
  note_change(start, end, bytes.size());
  text.replace(start, end - start, bytes);
  ++revision_;
  // track may have added bytes to the newest step, so the limits are checked again after the edit.
  trim_undo();
}

void TextInput::drop_history() {
  undo_stack.clear();
  redo_stack.clear();
  undo_bytes_ = 0;
}

// Drops the oldest steps first. The byte limit spares the last remaining step, so even a very
// large edit can be undone once.
void TextInput::trim_undo() {
  while (undo_stack.size() > kMaxUndo || (undo_stack.size() > 1 && undo_bytes_ > kMaxUndoBytes)) {
    undo_bytes_ -= undo_stack.front().bytes.size();
    undo_stack.pop_front();
  }
}

// Loads a new text rather than editing the old one: it cannot be undone, the history goes, and the
// caret lands at the end.
void TextInput::set_text(std::string value) {
  if (!multiline) {
    // A lone CR stays: data loaded and committed unchanged must come back unchanged.
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Both bytes of a CRLF turn into spaces, the CR here and the LF on the next pass, so the
      // length does not change.
      if (value[i] == '\n' || (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n')) {
        value[i] = ' ';
      }
    }
  }
  text = std::move(value);
  // An editor's first edit would otherwise copy the whole text to make room.
  if (multiline) text.reserve_gap();
  // A new revision makes a completion popup built on the old text unacceptable and must follow
  // each change of the bytes.
  ++revision_;
  note_full_change();
  selection = {text.size(), text.size()};
  reversed = false;
  marked_range.reset();
  completion_popup.reset();
  drop_history();
  send({TextInputEvent::Kind::Changed});
  notify();
}

void TextInput::replace_all(const std::string& value) {
  // An equal text returns early, so it adds no undo step and leaves the caret where it was.
  if (value == text) return;
  push_undo(true);
  replace_range({0, text.size()}, value);
  completion_popup.reset();
  reversed = false;
  // Set after replace_range, which leaves the caret at the end of the new text.
  selection = {0, 0};
  scroll_to_caret = true;
  notify();
}

// Opens no undo step itself: callers that want one call push_undo first, otherwise the edit joins
// the step on top of the stack.
void TextInput::replace_range(ByteRange range, std::string_view new_text) {
  std::string t = normalize(new_text);
  // The start is limited first, since the end is clamped against it: {8, 3} on a text of 5 bytes
  // becomes {5, 5}.
  range.start = std::min(range.start, text.size());
  range.end = std::clamp(range.end, range.start, text.size());
  splice(range.start, range.end, t);
  std::size_t c = range.start + t.size();
  selection = {c, c};
  reversed = false;
  marked_range.reset();
  goal_x.reset();
  scroll_to_caret = true;
  // The popup's range belongs to the old text; whoever wants it back refreshes it.
  completion_popup.reset();
  send({TextInputEvent::Kind::Changed});
  notify();
}

// --- undo -------------------------------------------------------------------------

void TextInput::push_undo(bool forced) {
  // Must run before the edit: the step is pushed empty, with the selection as it is now, and
  // splice fills it. Time is measured from the previous edit, not from the start of the group, so
  // keys at 0, 500 and 1000 ms share a step and one at 1600 ms opens another.
  auto now = clock();
  // With no step at all, a change could never be undone (typing right after set_text).
  bool take = forced || !last_edit_at || undo_stack.empty();
  if (!take) {
    auto elapsed =
        now > *last_edit_at ? now - *last_edit_at : std::chrono::steady_clock::duration::zero();
    take = elapsed >= kTypingGroup;
  }
  if (take) {
    undo_stack.push_back({kNoRegion, 0, {}, selection});
    trim_undo();
  }
  if (forced) {
    // With no last time, the next typed character opens its own step instead of joining this
    // command's.
    last_edit_at.reset();
  } else {
    last_edit_at = now;
  }
  // The redo steps describe a text that the coming edit abandons.
  redo_stack.clear();
}

// Builds the step that leads back from the restored text to the present one. It copies bytes from
// the current text, so it has to be called before restore_snapshot.
EditSnapshot TextInput::inverse_of(const EditSnapshot& s) const {
  EditSnapshot inv{kNoRegion, 0, {}, selection};
  if (s.start != kNoRegion) {
    inv.start = s.start;
    inv.current_len = s.bytes.size();
    inv.bytes = text.substr(s.start, s.current_len);
  }
  return inv;
}

// Replaces the text directly instead of through splice: the caller has just pushed the inverse
// step, and tracking this change into it would spoil its region.
void TextInput::restore_snapshot(const EditSnapshot& snapshot) {
  if (snapshot.start != kNoRegion) {
    note_change(snapshot.start, snapshot.start + snapshot.current_len, snapshot.bytes.size());
    text.replace(snapshot.start, snapshot.current_len, snapshot.bytes);
    ++revision_;
  }
  // Clamped after the replace, because the saved offsets refer to the restored text.
  selection.start = clamp_floor(text, snapshot.selection.start);
  selection.end = std::max(selection.start, clamp_floor(text, snapshot.selection.end));
  reversed = false;
  marked_range.reset();
  completion_popup.reset();
  last_edit_at.reset();
  scroll_to_caret = true;
  send({TextInputEvent::Kind::Changed});
  notify();
}

// --- selection and clipboard ------------------------------------------------------

void TextInput::select_range(std::size_t start, std::size_t end) {
  start = clamp_floor(text, start);
  // A range given backwards collapses to its start: 7 to 3 selects nothing, with the caret at 7.
  end = std::max(start, clamp_floor(text, end));
  selection = {start, end};
  reversed = false;
  marked_range.reset();
  goal_x.reset();
  scroll_to_caret = true;
  completion_popup.reset();
  notify();
}

void TextInput::copy_selection() {
  // Masked text must not reach the clipboard.
  if (masked || selection.empty() || !clipboard_write) return;
  clipboard_write(text.substr(selection.start, selection.size()));
}

// --- geometry and movement ----------------------------------------------------------

const ShapedLine& TextInput::shaped(std::size_t row) const {
  // Shapes a row on first use and keeps the result in the row. Without a shaper, or when it
  // returns nothing, a line without glyphs but with the row's length stands in, so callers need no
  // null check.
  const DisplayRow& r = rows[row];
  if (!r.line) {
    if (shaper) r.line = shaper(r);
    if (!r.line) {
      auto empty = std::make_shared<ShapedLine>();
      empty->len = r.len;
      r.line = std::move(empty);
    }
  }
  return *r.line;
}

// An offset where one wrapped row ends and the next starts counts as part of the later row.
std::size_t TextInput::row_of_offset(std::size_t offset) const {
  std::size_t n = rows.count_starting_at_or_before(offset);
  return n == 0 ? 0 : n - 1;
}

// Row starts, lengths and glyph indexes count displayed bytes, `scale` of them for each text byte.
// With a scale of 3, a displayed index of 7 is text offset 2 within the row.
std::size_t TextInput::offset_for_x(std::size_t row, float x) const {
  const DisplayRow& r = rows[row];
  std::size_t i = shaped(row).closest_index_for_x(x);
  std::size_t n = r.len / r.scale;
  std::size_t c = std::min(i / r.scale, n);
  std::size_t text_start = r.start / r.scale;
  // At a soft wrap the next row starts exactly where this one ends, so the end offset would show
  // the caret one row lower. For a row covering 0 to 10 in plain ASCII, a point past its end gives
  // 9. After a real newline the next row starts later and the end is kept.
  if (i / r.scale >= n && c > 0 && row + 1 < rows.size() &&
      rows[row + 1].start == r.start + r.len) {
    std::size_t at = clamp_floor(text, text_start + c);
    std::size_t back = previous_char_boundary(near(text, at), at);
    c = back > text_start ? back - text_start : 0;
  }
  return clamp_floor(text, text_start + c);
}

// The x of the first vertical move is kept in goal_x, so passing through a short line does not
// pull the caret left for the rows after it. Horizontal commands, edits and clicks reset it. Going
// past the first or last row gives the start or end of the text.
std::size_t TextInput::vertical_target(int delta) {
  if (rows.empty()) return delta < 0 ? 0 : text.size();
  std::size_t r = row_of_offset(caret());
  float x;
  if (!goal_x) {
    const DisplayRow& row = rows[r];
    std::size_t ts = row.start / row.scale;
    std::size_t diff = caret() > ts ? caret() - ts : 0;
    std::size_t d = row.scale * std::min(row.len / row.scale, diff);
    x = shaped(r).x_for_index(d);
    goal_x = x;
  } else {
    x = *goal_x;
  }
  long t = static_cast<long>(r) + delta;
  if (t < 0) return 0;
  if (static_cast<std::size_t>(t) >= rows.size()) return text.size();
  return offset_for_x(static_cast<std::size_t>(t), x);
}

// Leaves goal_x alone, since Up and Down come through here and need it to survive, and does not
// notify; both are left to the caller.
void TextInput::move_caret_to(std::size_t offset) {
  completion_popup.reset();
  offset = clamp_floor(text, offset);
  selection = {offset, offset};
  reversed = false;
  scroll_to_caret = true;
}

void TextInput::extend_selection_to(std::size_t offset) {
  offset = clamp_floor(text, offset);
  if (reversed) {
    selection.start = offset;
  } else {
    selection.end = offset;
  }
  // Crossing the anchor swaps the ends, so the anchor stays put. Extending {5, 8} to 3 first gives
  // {5, 3}, then {3, 5} with `reversed` set, and the caret is at 3.
  if (selection.end < selection.start) {
    std::swap(selection.start, selection.end);
    reversed = !reversed;
  }
}

void TextInput::extend_to(std::size_t t) {
  completion_popup.reset();
  extend_selection_to(t);
  scroll_to_caret = true;
  notify();
}

// --- editing commands ----------------------------------------------------------------

void TextInput::edit_with(std::string_view t) {
  ByteRange r = edit_range();
  // Pushed before replace_range, so the step records the selection that stood before the edit.
  push_undo(true);
  marked_range.reset();
  replace_range(r, t);
}

std::size_t TextInput::backspace_target() const {
  std::size_t c = caret();
  const std::string_view t = near(text, c);
  if (multiline) {
    std::size_t ls = line_start_offset(t, c);
    // When nothing but spaces stands before the caret on its line, one press goes back to the
    // previous multiple of 4: from column 6 two spaces go, from column 8 four. A tab among them
    // turns this off, and the line's start is not crossed.
    if (c > ls && std::all_of(t.begin() + static_cast<std::ptrdiff_t>(ls),
                              t.begin() + static_cast<std::ptrdiff_t>(c),
                              [](char ch) { return ch == ' '; })) {
      std::size_t n = (c - ls) % 4;
      return c - (n == 0 ? 4 : n);
    }
  }
  return previous_grapheme_boundary(t, c);
}

void TextInput::delete_towards(std::size_t target, bool refresh) {
  // Read first, because extend_to and the edit both close the popup.
  bool was_open = completion_popup.has_value();
  if (selection.empty()) extend_to(target);
  // At either end of the text the target equals the caret, the selection stays empty and no undo
  // step is made.
  if (!read_only && !selection.empty()) edit_with("");
  if (refresh && was_open) update_completions(false);
}

// Takes up to four spaces from the start of the caret's line. False, with no undo step, when the
// line does not start with a space.
bool TextInput::outdent() {
  std::size_t c = caret();
  std::size_t l = line_start_offset(near(text, c), c);
  if (l >= text.size() || text[l] != ' ') return false;
  std::size_t n = 0;
  while (n < 4 && l + n < text.size() && text[l + n] == ' ') ++n;
  push_undo(true);
  marked_range.reset();  // its offsets would point past the removed spaces
  // splice is used rather than replace_range, which would put the caret where the spaces were.
  splice(l, l + n, "");
  // The caret moves back with its text but not onto the line before: at column 2 with four spaces
  // removed it stops at column 0.
  std::size_t nc = std::max(l, c >= n ? c - n : 0);
  nc = clamp_floor(text, nc);
  selection = {nc, nc};
  send({TextInputEvent::Kind::Changed});
  notify();
  return true;
}

// Requires an open popup, whose list is not empty because update_completions opens none without
// items.
void TextInput::popup_step(int delta) {
  auto& p = *completion_popup;
  std::size_t n = p.items.size();
  // Adding n before the remainder keeps the sum from going below zero: with 5 items, -1 from item
  // 0 gives (0 + 5 + 4) % 5 = 4, the last.
  p.selected = (p.selected + n + static_cast<std::size_t>(delta + static_cast<int>(n))) % n;
  p.scroll_request = p.selected;
  notify();
}

// Runs a command by name, with or without the prefix. False means the key was not used here and
// may serve something else, such as moving the focus; a command that is known but has nothing to
// do, like Undo with an empty stack, mostly returns true.
bool TextInput::handle_action(std::string_view a) {
  constexpr std::string_view ns = "text_input::";
  if (a.substr(0, ns.size()) == ns) a.remove_prefix(ns.size());
  const std::size_t len = text.size();
  auto line_end = [&](std::size_t from) {
    const std::size_t nl = text.find('\n', from);
    return nl == TextBuffer::npos ? len : nl;
  };
  auto collapse = [&](std::size_t t) {
    move_caret_to(t);
    notify();
  };

  if (a == "Backspace") {
    delete_towards(backspace_target(), true);
  } else if (a == "Delete") {
    delete_towards(forward(text, caret(),
                           [&](std::string_view t) { return next_grapheme_boundary(t, caret()); }),
                   true);
  } else if (a == "DeleteWordLeft") {
    delete_towards(word_left_target(near(text, caret()), caret()), false);
  } else if (a == "DeleteWordRight") {
    delete_towards(
        forward(text, caret(), [&](std::string_view t) { return word_right_target(t, caret()); }),
        false);
  } else if (a == "Left") {
    collapse(selection.empty() ? previous_grapheme_boundary(near(text, caret()), caret())
                               : selection.start);
    goal_x.reset();
  } else if (a == "Right") {
    collapse(selection.empty()
                 ? forward(text, caret(),
                           [&](std::string_view t) { return next_grapheme_boundary(t, caret()); })
                 : selection.end);
    goal_x.reset();
  } else if (a == "Up" || a == "Down") {
    int d = a == "Up" ? -1 : 1;
    // An open popup takes the arrows before the caret does, and Enter, Tab and Escape follow the
    // same order.
    if (completion_popup) {
      popup_step(d);
    } else if (multiline) {
      collapse(vertical_target(d));
    } else {
      return false;
    }
  } else if (a == "Home") {
    collapse(
        forward(text, caret(), [&](std::string_view t) { return line_home_offset(t, caret()); }));
    goal_x.reset();
  } else if (a == "End") {
    collapse(line_end(caret()));
    goal_x.reset();
  } else if (a == "DocStart") {
    collapse(0);
  } else if (a == "DocEnd") {
    collapse(len);
  } else if (a == "WordLeft") {
    collapse(word_left_target(near(text, caret()), caret()));
    goal_x.reset();
  } else if (a == "WordRight") {
    collapse(
        forward(text, caret(), [&](std::string_view t) { return word_right_target(t, caret()); }));
    goal_x.reset();
  } else if (a == "SelectLeft") {
    goal_x.reset();
    extend_to(previous_grapheme_boundary(near(text, caret()), caret()));
  } else if (a == "SelectRight") {
    goal_x.reset();
    extend_to(forward(text, caret(),
                      [&](std::string_view t) { return next_grapheme_boundary(t, caret()); }));
  } else if (a == "SelectUp" || a == "SelectDown") {
    if (multiline) {
      completion_popup.reset();
      extend_to(vertical_target(a == "SelectUp" ? -1 : 1));
    }
  } else if (a == "SelectHome") {
    extend_to(
        forward(text, caret(), [&](std::string_view t) { return line_home_offset(t, caret()); }));
  } else if (a == "SelectEnd") {
    extend_to(line_end(caret()));
  } else if (a == "SelectDocStart") {
    extend_to(0);
  } else if (a == "SelectDocEnd") {
    extend_to(len);
  } else if (a == "SelectWordLeft") {
    goal_x.reset();
    extend_to(word_left_target(near(text, caret()), caret()));
  } else if (a == "SelectWordRight") {
    goal_x.reset();
    extend_to(
        forward(text, caret(), [&](std::string_view t) { return word_right_target(t, caret()); }));
  } else if (a == "SelectAll") {
    selection = {0, len};
    reversed = false;
    // Accepting later would replace a range that no longer means anything.
    completion_popup.reset();
    notify();
  } else if (a == "Copy") {
    copy_selection();
  } else if (a == "Cut") {
    if (read_only) {
      copy_selection();
    } else if (!masked && !selection.empty()) {
      copy_selection();
      edit_with("");
    }
  } else if (a == "Paste") {
    if (read_only || !clipboard_read) return true;
    auto clip = clipboard_read();
    if (!clip || clip->empty()) return true;
    std::string prepared;
    prepared.reserve(clip->size());
    for (std::size_t i = 0; i < clip->size(); ++i) {
      char c = (*clip)[i];
      // The CR of a CRLF is dropped before normalize sees it, so a pasted line break becomes one
      // space in a single-line input, not two.
      if (c == '\r' && i + 1 < clip->size() && (*clip)[i + 1] == '\n') continue;
      prepared.push_back(!multiline && c == '\n' ? ' ' : c);
    }
    // Worked out before the edit, which changes both the text and the selection it looks at.
    bool replaced_all = text.empty() || (selection.start == 0 && selection.end == len);
    if (!prepared.empty() || !selection.empty()) edit_with(prepared);
    send({TextInputEvent::Kind::Pasted, replaced_all});
  } else if (a == "Undo") {
    if (read_only || undo_stack.empty()) return true;
    EditSnapshot snap = std::move(undo_stack.back());
    undo_stack.pop_back();
    undo_bytes_ -= snap.bytes.size();
    // The inverse is taken while the text still holds the change being undone; after
    // restore_snapshot those bytes are gone.
    redo_stack.push_back(inverse_of(snap));
    restore_snapshot(snap);
  } else if (a == "Redo") {
    if (read_only || redo_stack.empty()) return true;
    EditSnapshot snap = std::move(redo_stack.back());
    redo_stack.pop_back();
    undo_stack.push_back(inverse_of(snap));
    undo_bytes_ += undo_stack.back().bytes.size();
    trim_undo();
    restore_snapshot(snap);
  } else if (a == "Enter") {
    if (completion_popup) {
      accept_completion();
    } else if (multiline) {
      if (read_only) return true;
      std::size_t c = caret();
      std::size_t ls = line_start_offset(near(text, c), c);
      std::string insert = "\n";
      // The new line repeats the indentation of the current one, but no further than the caret:
      // Enter at column 2 of a line indented by 4 copies two spaces.
      for (std::size_t i = ls; i < c && (text[i] == ' ' || text[i] == '\t'); ++i)
        insert.push_back(text[i]);
      edit_with(insert);
    } else {
      send({TextInputEvent::Kind::Submitted});
    }
  } else if (a == "Tab") {
    if (completion_popup) {
      popup_step(1);
    } else if (multiline && !tab_moves_focus) {
      if (!read_only) edit_with("    ");
    } else {
      return false;
    }
  } else if (a == "ShiftTab") {
    if (completion_popup) {
      popup_step(-1);
    } else if (!multiline || tab_moves_focus) {
      return false;
    } else if (!read_only) {
      outdent();
    }
  } else if (a == "Escape") {
    if (completion_popup) {
      completion_popup.reset();
      notify();
    } else if (!selection.empty() && !cell_editor) {
      std::size_t c = caret();
      selection = {c, c};
      reversed = false;
      scroll_to_caret = true;
      notify();
    } else {
      send({TextInputEvent::Kind::Cancelled});
    }
  } else if (a == "ShowCompletions") {
    if (!completion_provider || read_only) return false;
    update_completions(true);
  } else {
    return false;
  }
  return true;
}

// --- completion popup ---------------------------------------------------------------

void TextInput::close_completions() {
  if (!completion_popup) return;
  completion_popup.reset();
  notify();
}

// Replaces the popup with a fresh one, or closes it when there is a selection, a composition or no
// item to offer.
void TextInput::update_completions(bool explicit_request) {
  if (!completion_provider) return;
  std::optional<CompletionPopup> next;
  if (selection.empty() && !marked_range) {
    CompletionProvider keep = completion_provider;  // the owner may replace it meanwhile
    auto result = (*keep)(text, caret(), explicit_request);
    if (result && !result->items.empty()) {
      next = CompletionPopup{std::move(result->items),
                             std::nullopt,
                             result->replace_start,
                             result->replace_end,
                             0,
                             revision_};
    }
  }
  completion_popup = std::move(next);
  notify();
}

void TextInput::accept_completion(std::optional<std::size_t> index) {
  if (!completion_popup) return;
  // Moved out first: replace_range resets completion_popup, and `item` below still refers into the
  // list.
  CompletionPopup popup = std::move(*completion_popup);
  completion_popup.reset();
  std::size_t i = index.value_or(popup.selected);
  // A popup from an earlier revision has offsets into a text that no longer exists, so it closes
  // without inserting.
  if (i >= popup.items.size() || popup.revision != revision_) {
    notify();
    return;
  }
  const db::CompletionItem& item = popup.items[i];
  std::size_t c = caret();
  // The range is widened to take in the caret, so the inserted text replaces what lies between the
  // caret and the popup's range too.
  std::size_t a = clamp_floor(text, std::min(c, popup.replace_start));
  std::size_t b = clamp_floor(text, std::max(c, popup.replace_end));
  push_undo(true);
  replace_range({a, std::max(a, b)}, item.insert_text);
  // Puts the caret inside what was inserted: for an insert text of f() and a caret_back of 1, it
  // lands between the parentheses.
  if (item.caret_back != 0) {
    std::size_t nc = caret() >= item.caret_back ? caret() - item.caret_back : 0;
    nc = clamp_floor(text, nc);
    selection = {nc, nc};
  }
  // After a dot the next name is looked up at once, without another key.
  if (!item.insert_text.empty() && item.insert_text.back() == '.') update_completions(false);
  notify();
}

// --- input method --------------------------------------------------------------------

ByteRange TextInput::selected_range16() const {
  auto [a, b] =
      utf16_range_from_bytes(text.head(selection.end + 4), selection.start, selection.end);
  return {a, b};
}

std::optional<ByteRange> TextInput::marked_range16() const {
  if (!marked_range) return std::nullopt;
  auto [a, b] = utf16_range_from_bytes(text.head(marked_range->end + 4), marked_range->start,
                                       marked_range->end);
  return ByteRange{a, b};
}

std::string TextInput::text_for_range16(ByteRange range16, ByteRange* used16) const {
  auto [a, b] = byte_range_from_utf16(text, range16.start, std::max(range16.start, range16.end));
  auto [ua, ub] = utf16_range_from_bytes(text, a, b);
  // Converted back from the byte offsets, so the caller learns the range that the returned text
  // really covers.
  if (used16) *used16 = {ua, ub};
  return text.substr(a, b - a);
}

void TextInput::replace_text_in_range16(std::optional<ByteRange> range16,
                                        std::string_view new_text) {
  // An explicit range wins, then the composition, then the selection.
  ByteRange target = marked_range ? *marked_range : selection;
  if (range16) {
    auto [a, b] =
        byte_range_from_utf16(text, range16->start, std::max(range16->start, range16->end));
    target = {a, b};
  }
  if (read_only) return;
  // A composition opened its typing step when it began (see below).
  if (!marked_range) push_undo(false);
  for (std::size_t i = 0; i < new_text.size();) {
    std::size_t n = 1;
    if (!is_word_char(decode_utf8(new_text, i, n))) {
      // A character that is not part of a word closes the group after itself: typing "ab cd" gives
      // one step for "ab " and another for "cd". It has to follow push_undo, which sets the time
      // again.
      last_edit_at.reset();
      break;
    }
    i += n;
  }
  replace_range(target, new_text);
  if (completion_provider) {
    if (all_word_chars(new_text) || new_text == ".") {
      update_completions(false);
    } else {
      close_completions();
    }
  }
}

void TextInput::replace_and_mark_text_in_range16(std::optional<ByteRange> range16,
                                                 std::string_view new_text,
                                                 std::optional<ByteRange> selected16) {
  ByteRange target = marked_range ? *marked_range : selection;
  if (range16) {
    auto [a, b] =
        byte_range_from_utf16(text, range16->start, std::max(range16->start, range16->end));
    target = {a, b};
  }
  if (read_only) return;
  completion_popup.reset();
  // Composed text is typing: it joins or opens a step, so undo can always remove it.
  if (!marked_range) push_undo(false);
  target.start = std::min(target.start, text.size());
  target.end = std::clamp(target.end, target.start, text.size());
  // The composed text goes in through splice because replace_range would clear the mark and could
  // change the length that the offsets below rely on.
  splice(target.start, target.end, new_text);
  // Empty composed text ends the composition.
  if (new_text.empty()) {
    marked_range.reset();
  } else {
    marked_range = ByteRange{target.start, target.start + new_text.size()};
  }
  if (selected16) {
    // The selection is relative to the composed text, not the document. With né placed at 10, a
    // UTF-16 position of 2 is byte 3 and the caret goes to 13.
    auto [a, b] = byte_range_from_utf16(new_text, selected16->start,
                                        std::max(selected16->start, selected16->end));
    selection = {target.start + a, target.start + b};
  } else {
    std::size_t c = target.start + new_text.size();
    selection = {c, c};
  }
  send({TextInputEvent::Kind::Changed});
  notify();
}

// The rectangle covers one row, that of the range's start; a range running onto later rows is cut
// at the end of this one. None when there are no rows to measure.
std::optional<RectF> TextInput::bounds_for_range16(ByteRange range16) const {
  auto [s, e] = byte_range_from_utf16(text, range16.start, std::max(range16.start, range16.end));
  if (rows.empty()) return std::nullopt;
  std::size_t r = row_of_offset(s);
  const DisplayRow& row = rows[r];
  std::size_t ts = row.start / row.scale;
  const ShapedLine& line = shaped(r);
  float left = text_origin.x + line.x_for_index(row.scale * (s > ts ? s - ts : 0));
  float top = text_origin.y + static_cast<float>(r) * line_height;
  std::size_t e2 = std::min(row.len / row.scale, e > ts ? e - ts : 0);
  float right = text_origin.x + line.x_for_index(row.scale * e2);
  return RectF{left, top, right - left, line_height};
}

std::size_t TextInput::character_index_for_point(PointF p) const {
  if (text.empty()) return 0;
  std::size_t o = offset_for_point(p);
  return utf16_range_from_bytes(text.head(o + 4), 0, o).second;
}

// --- pointer --------------------------------------------------------------------------

std::size_t TextInput::offset_for_point(PointF p) const {
  if (text.empty() || rows.empty()) return 0;
  float dy = p.y - text_origin.y;
  if (std::signbit(dy)) return 0;
  float fr = std::floor(dy / line_height);
  // Written as a negated comparison so that a NaN, such as 0 / 0 from a zero line height, also
  // ends here and does not reach the cast to an index.
  if (!(fr < static_cast<float>(rows.size()))) return text.size();
  return clamp_floor(text, offset_for_x(static_cast<std::size_t>(fr), p.x - text_origin.x));
}

void TextInput::pointer_press(PointF p, int click_count, bool shift) {
  completion_popup.reset();
  goal_x.reset();
  std::size_t o = offset_for_point(p);
  if (click_count == 2) {
    WordSegment seg;
    bool found = false;
    // Called for what the lambda stores. The end it returns lets `forward` notice a word that runs
    // up to the cut and look at it again in the whole text.
    forward(text, o, [&](std::string_view t) {
      found = word_segment_at(t, o, seg);
      return found ? seg.end : o;
    });
    selection = found ? ByteRange{seg.start, seg.end} : ByteRange{o, o};
    reversed = false;
  } else if (click_count == 3) {
    std::size_t s = line_start_offset(near(text, o), o);
    std::size_t nl = text.find('\n', o);
    // The newline is part of the selection, so deleting after a triple click removes the line and
    // not just its contents.
    selection = {s, nl == TextBuffer::npos ? text.size() : nl + 1};
    reversed = false;
  } else {
    selecting = true;
    // Shift keeps the anchor of the present selection and moves its other end to the click.
    if (shift) {
      extend_selection_to(o);
    } else {
      selection = {o, o};
      reversed = false;
    }
    scroll_to_caret = true;
  }
  notify();
}

void TextInput::pointer_drag(PointF p, bool left_down) {
  // Movement counts after a press that began a selection, and while the button is still down.
  if (!selecting || !left_down) return;
  std::size_t o = offset_for_point(p);
  completion_popup.reset();
  extend_selection_to(o);
  scroll_to_caret = true;
  notify();
}

void TextInput::focus_gained() {
  if (focused) return;
  focused = true;
  send({TextInputEvent::Kind::Focused});
  notify();
}

void TextInput::focus_lost() {
  if (!focused) return;
  focused = false;
  // Ends a drag in progress, so later pointer movement does not go on extending the selection of
  // an input without focus.
  selecting = false;
  completion_popup.reset();
  send({TextInputEvent::Kind::Blurred});
  notify();
}

}  // namespace tavoln::ui
