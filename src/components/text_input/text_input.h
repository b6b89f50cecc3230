// TextInput: the editing model behind every text field and editor of the program
// (buffer, selection, movement, editing commands, undo, completion popup state,
// input-method operations, pointer selection). No Qt: the view (text_input_view.h)
// owns one, feeds it geometry and forwards input. UI thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/syntax/token_cache.h"
#include "components/text_input/display_rows.h"
#include "components/text_input/text_buffer.h"
#include "db/sql/completion.h"

namespace tavoln::ui {

enum class HighlightMode : std::uint8_t { None = 0, Sql = 1, Json = 2, Markup = 3 };

struct TextInputEvent {
  enum class Kind : std::uint8_t { Pasted, Changed, Submitted, Cancelled, Focused, Blurred };
  Kind kind = Kind::Changed;
  bool replaced_all = false;  // Pasted only
  bool operator==(const TextInputEvent&) const = default;
};

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool empty() const { return start == end; }
  std::size_t size() const { return end - start; }
  bool operator==(const ByteRange&) const = default;
};

// A shaped row: glyph left edges by display byte index, in order.
struct ShapedLine {
  struct Glyph {
    std::size_t index = 0;
    float x = 0;
  };
  std::size_t len = 0;  // display bytes
  float width = 0;
  std::vector<Glyph> glyphs;
  bool ordered = false;  // every glyph's x at or after the one before (no right-to-left run)

  std::size_t closest_index_for_x(float x) const;
  float x_for_index(std::size_t i) const;
};

// The text as it was before an edit, stored as the bytes that turn the text after
// it back into that text: replace [start, start + current_len) with `bytes`.
struct EditSnapshot {
  std::size_t start = 0;
  std::size_t current_len = 0;
  std::string bytes;
  ByteRange selection;
};

struct CompletionPopup {
  std::vector<db::CompletionItem> items;  // never empty
  std::optional<std::size_t> scroll_request;
  std::size_t replace_start = 0;
  std::size_t replace_end = 0;
  std::size_t selected = 0;
  std::uint64_t revision = 0;  // text revision the range was computed for
};

// Asked with the editor's text, the caret and whether the user asked for the list.
using CompletionFunction =
    std::function<std::optional<db::CompletionResult>(const TextBuffer&, std::size_t, bool)>;
using CompletionProvider = std::shared_ptr<const CompletionFunction>;

// The SQL editor's provider: the completion engine over a fixed table list, snippet
// list and dialect, with its own scan cache.
CompletionProvider sql_completion_provider(db::CompletionEnv env);

struct PointF {
  float x = 0;
  float y = 0;
};
struct RectF {
  float x = 0, y = 0, w = 0, h = 0;
};

class TextInput {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kMaxUndo = 500;
  // Undo history is bounded by bytes too, so a huge script keeps no huge copies.
  static constexpr std::size_t kMaxUndoBytes = 64u << 20;

  TextInput();

  // Content and selection. Read it near the caret (TextBuffer::head, slice, find) where a
  // keystroke does: a whole view moves every byte after the last edit.
  TextBuffer text;
  ByteRange selection;
  bool reversed = false;
  std::optional<ByteRange> marked_range;
  std::optional<float> goal_x;
  std::string placeholder;

  // Undo
  std::deque<EditSnapshot> undo_stack;
  std::vector<EditSnapshot> redo_stack;
  std::optional<std::chrono::steady_clock::time_point> last_edit_at;

  // Completion
  std::optional<CompletionPopup> completion_popup;
  CompletionProvider completion_provider;
  // The provider's scan cache, told of every edit here so that it never compares the text
  // before the caret's statement (set by use_sql_completion).
  std::shared_ptr<db::CompletionScanCache> completion_scan_cache;

  // Layout record of the last paint
  DisplayRows rows;
  PointF text_origin;
  float scroll_x = 0;
  float line_height = 18.0f;
  std::function<std::shared_ptr<const ShapedLine>(const DisplayRow&)> shaper;

  // Modes and flags
  bool multiline = false;
  bool cell_editor = false;
  bool line_numbers = false;
  bool wrap = false;
  bool masked = false;
  bool revealable = false;
  bool read_only = false;
  // A form's multi-line field: Tab and Shift+Tab leave it as they leave a one-line field
  // instead of indenting.
  bool tab_moves_focus = false;
  bool selecting = false;
  bool scroll_to_caret = false;
  bool focused = false;
  HighlightMode highlight = HighlightMode::None;

  // Wiring set by the view (or a test).
  std::function<void(TextInputEvent)> on_event;
  std::function<void()> on_redraw;
  std::function<std::optional<std::string>()> clipboard_read;
  std::function<void(const std::string&)> clipboard_write;
  Clock clock;

  // Grows on every change of `text`; layout caches key on it.
  std::uint64_t revision() const { return revision_; }
  std::size_t caret() const { return reversed ? selection.start : selection.end; }
  std::size_t undo_bytes() const { return undo_bytes_; }
  // The text changes since the last call, merged into one range (for incremental
  // highlighting); nothing when the text did not change.
  std::optional<TextChange> take_change() { return std::exchange(change_, std::nullopt); }

  // Text replacement
  void set_text(std::string value);
  void set_text_str(std::string_view value) { set_text(std::string(value)); }
  void replace_all(const std::string& value);
  void replace_range(ByteRange range, std::string_view new_text);

  // Undo
  void push_undo(bool forced);
  void restore_snapshot(const EditSnapshot& snapshot);

  // Selection and clipboard
  void select_range(std::size_t start, std::size_t end);
  void copy_selection();

  // Movement (geometry from `rows`)
  std::size_t row_of_offset(std::size_t offset) const;
  std::size_t offset_for_x(std::size_t row, float x) const;
  std::size_t vertical_target(int delta);
  void move_caret_to(std::size_t offset);
  void extend_selection_to(std::size_t offset);
  const ShapedLine& shaped(std::size_t row) const;

  // Runs a "text_input::Name" action; false when the input lets it pass to its
  // containers (Tab in a single-line field, Up without a popup, ...).
  bool handle_action(std::string_view action);

  // Completion popup
  void update_completions(bool explicit_request);
  void accept_completion(std::optional<std::size_t> index = std::nullopt);
  void close_completions();

  // Input method (UTF-16 offsets)
  ByteRange selected_range16() const;
  std::optional<ByteRange> marked_range16() const;
  std::string text_for_range16(ByteRange range16, ByteRange* used16) const;
  void replace_text_in_range16(std::optional<ByteRange> range16, std::string_view new_text);
  void replace_and_mark_text_in_range16(std::optional<ByteRange> range16, std::string_view new_text,
                                        std::optional<ByteRange> selected16);
  void unmark_text() { marked_range.reset(); }
  std::optional<RectF> bounds_for_range16(ByteRange range16) const;
  std::size_t character_index_for_point(PointF p) const;
  // Typed text in byte terms (the same path as the input method's commit).
  // The SQL completion engine as this input's provider, with a scan cache it keeps told of
  // every edit: each request then reads the caret's statement only.
  void use_sql_completion(db::CompletionEnv env);
  // One step of the work done ahead of the next keystroke, in idle time: the buffer's gap
  // brought to the caret, and the statement starts before the caret learnt for completion,
  // so that the first key typed there moves and reads only what is near it. True while
  // steps remain.
  bool settle_step();
  void type_text(std::string_view new_text) { replace_text_in_range16(std::nullopt, new_text); }

  // Pointer
  std::size_t offset_for_point(PointF p) const;
  void pointer_press(PointF p, int click_count, bool shift);
  void pointer_drag(PointF p, bool left_down);
  void end_pointer_selection() { selecting = false; }

  // Focus
  void focus_gained();
  void focus_lost();

 private:
  void send(TextInputEvent e) {
    if (on_event) on_event(e);
  }
  void notify() {
    if (on_redraw) on_redraw();
  }
  // Every change of `text` goes through here so the open undo and redo steps follow it.
  void splice(std::size_t start, std::size_t end, std::string_view bytes);
  void track(EditSnapshot& snap, std::size_t start, std::size_t end, std::size_t inserted);
  void drop_history();
  void trim_undo();
  EditSnapshot inverse_of(const EditSnapshot& s) const;
  std::string normalize(std::string_view in) const;
  ByteRange edit_range() const { return marked_range ? *marked_range : selection; }
  void edit_with(std::string_view t);
  void extend_to(std::size_t t);
  void collapse_to(std::size_t t) { move_caret_to(t); }
  void popup_step(int delta);
  void delete_towards(std::size_t target_if_empty, bool refresh);
  std::size_t backspace_target() const;
  bool outdent();

  void note_change(std::size_t start, std::size_t end, std::size_t inserted);
  void note_full_change();

  std::uint64_t revision_ = 0;
  std::optional<TextChange> change_;
  db::DbKind completion_dialect_ = db::DbKind::Sqlite;
  std::size_t learnt_until_ = 0;  // how far settle_step read for completion since the last edit
  std::size_t undo_bytes_ = 0;
};

}  // namespace tavoln::ui
