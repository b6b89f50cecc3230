// GridEditor: the grid's one open cell edit. Short single-line values are edited in the kit's
// text editor laid over the cell; long or multi-line ones in the long value editor. It starts
// edits (from a double press, Enter, F2 or typed text, input-method commits included), records
// the committed text as a pending edit and reports refusals as Notices. The DataGrid owns one.
// UI thread only; editing needs an installed kit environment.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>

#include "components/data_grid/grid_edit.h"
#include "components/data_grid/grid_host.h"
#include "components/text_input/text_input.h"

class QInputMethodEvent;
class QString;

namespace tavoln::ui {

class LongValueEditor;
class TextField;

inline constexpr const char* kCommitLongEditAction = "data_grid::CommitLongEdit";

class GridEditor : public QObject {
  Q_OBJECT
 public:
  explicit GridEditor(GridHost& host);
  ~GridEditor() override;

  bool is_open() const { return opening_.has_value(); }
  bool inline_open() const { return opening_ && !opening_->window; }
  bool window_open() const { return opening_ && opening_->window; }
  const std::optional<EditOpening>& opening() const { return opening_; }
  TextField* inline_field() const;
  LongValueEditor* long_editor() const;

  // Opens an editor on the cell, committing the open edit first; a refusal is a Notice and
  // leaves the open edit alone.
  void begin_edit(RowRef row, std::size_t column, const std::optional<std::string>& typed,
                  bool in_window);
  // Closes the open edit and records its text (nothing when unchanged).
  void commit_edit();
  // Closes the open edit without recording; the grid takes the focus.
  void cancel_edit();
  // Closes the open edit without recording and without moving the focus (its cell is gone).
  void drop_edit();
  // Keeps the inline editor over its cell after a scroll, resize or model change, and drops an
  // edit whose cell is no longer in place (edit_still_in_place).
  void follow_cell();

  // Typing on the grid: starts an edit of the active cell with the text; true when it did.
  bool type_to_edit(const QString& text, bool command_modifier, bool input_method_commit);
  // An input method's event on the grid: its commit starts an edit, and a composition under
  // way moves into the new editor. True when the event was taken.
  bool input_method_event(QInputMethodEvent* event);

 private:
  void open_inline(const EditOpening& opening);
  void open_window(const EditOpening& opening, const std::optional<std::string>& typed);
  void on_inline_event(TextInputEvent event);
  void close_inline();
  void focus_grid();
  void notice(std::string text, bool error);

  GridHost& host_;
  std::optional<EditOpening> opening_;
  QPointer<TextField> field_;
  QPointer<LongValueEditor> long_;
};

}  // namespace tavoln::ui
