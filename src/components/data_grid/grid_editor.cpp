// The open cell edit: inline editor placement, the long value editor's signals, commits.
#include "components/data_grid/grid_editor.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QRegion>
#include <QWidget>

#include "components/data_grid/cell_display.h"
#include "components/text_field/long_value_editor.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/kit_env.h"
#include "components/ui/style.h"

namespace tavoln::ui {

// Keeps at most one cell edit, held in opening_: a plan made from the model chooses between a text
// field laid over the cell and the long value window, and the stored opening later tells the
// commit which cell the text belongs to. The inline route empties opening_ before it closes its
// field, while the window route leaves that to the window's finished and cancelled signals.
// Recorded text is announced with EditsChanged, and the host is then asked to redraw. Input
// methods and plain typing come in through type_to_edit and end in begin_edit as well.
GridEditor::GridEditor(GridHost& host) : host_(host) {}

GridEditor::~GridEditor() {
  if (field_) disconnect(field_, nullptr, this, nullptr);
  if (long_) {
    // Cut before cancel(), so that the cancelled handler cannot run on an object being destroyed.
    disconnect(long_, nullptr, this, nullptr);
    long_->cancel();
  }
}

TextField* GridEditor::inline_field() const { return field_; }
LongValueEditor* GridEditor::long_editor() const { return long_; }

void GridEditor::notice(std::string text, bool error) {
  host_.grid_model().post_event(Notice{std::move(text), error});
}

void GridEditor::focus_grid() { host_.grid_widget()->setFocus(Qt::OtherFocusReason); }

void GridEditor::begin_edit(RowRef row, std::size_t column, const std::optional<std::string>& typed,
                            bool in_window) {
  if (!kit_env()) return;
  // A cut text opens once its whole value is read (the owner opens the edit again then).
  if (host_.grid_model().request_whole_cell(row, column, in_window)) return;
  // Three outcomes: an error becomes a notice, an empty plan ends silently, an opening goes on.
  // Planning comes before the commit below, so a refused cell does not close the edit under way.
  auto plan = plan_cell_edit(host_.grid_model(), row, column, typed, in_window);
  if (!plan) return notice(plan.error(), true);
  if (!*plan) return;
  if (is_open()) {
    commit_edit();
    // The commit may have changed what the cell holds.
    plan = plan_cell_edit(host_.grid_model(), row, column, typed, in_window);
    if (!plan) return notice(plan.error(), true);
    if (!*plan) return;
  }
  DataGridModel& model = host_.grid_model();
  model.close_menu();
  model.select_target(CellTarget{row, column});
  const EditOpening opening = **plan;
  // Set before the editor is built: open_inline calls follow_cell, which returns at once without
  // an opening and would leave the field unplaced.
  opening_ = opening;
  if (opening.window) open_window(opening, typed);
  else open_inline(opening);
  host_.grid_changed();
}

void GridEditor::open_inline(const EditOpening& opening) {
  auto* field = new TextField(false, host_.cell_layer());
  field_ = field;
  TextInputView* view = field->view();
  TextInput& input = view->model();
  // The cell editor's look, and Escape cancels at once even with the text selected.
  input.cell_editor = true;
  // Lifts the field's own height limits, so follow_cell can give it exactly the cell's height.
  view->setMinimumHeight(0);
  view->setMaximumHeight(QWIDGETSIZE_MAX);
  // At 100 percent zoom the size is 12.5, at 120 percent it is 15.
  field->setFont(mono_font(12.5 * zoom_percent(font_zoom_step()) / 100.0));
  field->set_text(opening.editor_text);
  if (opening.select_all) input.select_range(0, input.text.size());
  input.scroll_x = 0;
  input.scroll_to_caret = true;
  view->refresh();
  connect(field, &TextField::input_event, this, &GridEditor::on_inline_event);
  // Gives the field its geometry before show(), so it first appears over the cell.
  follow_cell();
  field->show();
  field->raise();
  field->focus();
}

void GridEditor::open_window(const EditOpening& opening, const std::optional<std::string>& typed) {
  auto* editor =
      LongValueEditor::open(host_.grid_widget()->window(), opening.cell_text, opening.column_name,
                            opening.type_text, kCommitLongEditAction);
  long_ = editor;
  // Typing on a long cell starts from the typed text; the cell's text stays the reference.
  if (typed) editor->input()->set_text(*typed);
  connect(editor, &LongValueEditor::finished, this, [this](std::optional<std::string> text) {
    if (!opening_ || !opening_->window) return;
    // Taken out first, so is_open() is already false when the model and the host are told. An
    // absent text closes the window without recording anything.
    const EditOpening o = *std::exchange(opening_, std::nullopt);
    long_ = nullptr;
    if (text) {
      record_cell_text(host_.grid_model(), o.row, o.column, *text);
      host_.grid_model().post_event(EditsChanged{});
    }
    focus_grid();
    host_.grid_changed();
  });
  connect(editor, &LongValueEditor::cancelled, this, [this] {
    if (opening_ && opening_->window) opening_.reset();
    long_ = nullptr;
    focus_grid();
    host_.grid_changed();
  });
  connect(editor, &LongValueEditor::notice, this,
          [this](const QString& text) { notice(text.toStdString(), false); });
}

void GridEditor::close_inline() {
  // Does nothing without a field. The pointer is cleared and the signals are cut first, because
  // focus_grid takes the focus away and the Blurred event would otherwise reach on_inline_event in
  // the middle of closing.
  TextField* field = field_;
  field_ = nullptr;
  if (!field) return;
  disconnect(field, nullptr, this, nullptr);
  // Hiding the focused editor would hand the focus to whatever Qt picks next.
  if (field->has_focus()) focus_grid();
  field->hide();
  // Not deleted at once: this can run inside the field's own input_event signal, which still has
  // to return to it.
  field->deleteLater();
}

void GridEditor::commit_edit() {
  if (!opening_) return;
  if (opening_->window) {
    // The editor answers with `finished`, which records the text.
    if (long_) long_->apply();
    else opening_.reset();
    return;
  }
  const EditOpening o = *std::exchange(opening_, std::nullopt);
  // Read before close_inline clears field_. If the field is gone, the text it was opened with
  // stands in.
  const std::string text = field_ ? field_->text() : o.editor_text;
  close_inline();
  if (commit_inline_text(host_.grid_model(), o, text))
    host_.grid_model().post_event(EditsChanged{});
  host_.grid_changed();
}

void GridEditor::cancel_edit() {
  // The cancelled handler empties opening_, moves the focus and redraws, so the window case ends
  // here.
  if (opening_ && opening_->window && long_) {
    long_->cancel();
    return;
  }
  opening_.reset();
  close_inline();
  focus_grid();
  host_.grid_changed();
}

void GridEditor::drop_edit() {
  if (!opening_) return;
  opening_.reset();
  close_inline();
  if (LongValueEditor* editor = long_) {
    long_ = nullptr;
    // Cut before cancel(), because the cancelled handler would give the grid the focus, which a
    // drop must not do.
    disconnect(editor, nullptr, this, nullptr);
    editor->cancel();
  }
}

void GridEditor::on_inline_event(TextInputEvent event) {
  switch (event.kind) {
    case TextInputEvent::Kind::Submitted:
      commit_edit();
      focus_grid();
      host_.grid_model().move_active(1, 0);
      host_.grid_changed();
      break;
    case TextInputEvent::Kind::Cancelled: cancel_edit(); break;
    // Losing the focus records the text; it does not discard it.
    case TextInputEvent::Kind::Blurred: commit_edit(); break;
    default: break;
  }
}

void GridEditor::follow_cell() {
  if (!opening_) return;
  const DataGridModel& model = host_.grid_model();
  const EditOpening& o = *opening_;
  if (!edit_still_in_place(model, o)) {
    drop_edit();
    return;
  }
  if (!field_) return;
  const auto box = host_.cell_box(model.shape().display_row(o.row), o.column);
  if (!box) {
    // A hidden or unknown cell hides the field but keeps the edit open; the last line of this
    // method shows it again once there is a box.
    field_->hide();
    return;
  }
  // Only the part of the cell that is in view: not over the header or the frozen columns.
  const QRect rect = box->toAlignedRect();
  const QRect seen = rect & host_.cell_area(o.column).toAlignedRect();
  if (seen.isEmpty()) {
    // Scrolled away: parked outside the layer rather than hidden, so it keeps the focus and
    // the edit goes on when the cell comes back.
    field_->clearMask();
    // A cell of 120 by 24 goes to (-121, -25) and covers x from -121 to -2, just outside the
    // layer.
    field_->setGeometry(QRect(QPoint(-rect.width() - 1, -rect.height() - 1), rect.size()));
    return;
  }
  field_->setGeometry(rect);
  if (seen == rect) field_->clearMask();
  else field_->setMask(QRegion(seen.translated(-rect.topLeft())));
  if (!field_->isVisible()) field_->show();
}

bool GridEditor::type_to_edit(const QString& text, bool command_modifier,
                              bool input_method_commit) {
  const DataGridModel& model = host_.grid_model();
  if (!model.settings().editable || is_open() || model.chooser_flags() || command_modifier)
    return false;
  const std::string typed = text.toStdString();
  if (!starts_typed_edit(typed, input_method_commit)) return false;
  const auto cell = type_to_edit_cell(model);
  if (!cell) return false;
  begin_edit(cell->row, cell->column, typed, false);
  // True even when begin_edit refused with a notice: the key has been dealt with.
  return true;
}

bool GridEditor::input_method_event(QInputMethodEvent* event) {
  const QString& commit = event->commitString();
  const QString& preedit = event->preeditString();
  if (!commit.isEmpty()) {
    if (!type_to_edit(commit, false, true)) return false;
  } else if (!preedit.isEmpty()) {
    // A composition starts: open an empty editor for it to compose in.
    const DataGridModel& model = host_.grid_model();
    if (!model.settings().editable || is_open()) return false;
    const auto cell = type_to_edit_cell(model);
    if (!cell) return false;
    begin_edit(cell->row, cell->column, std::string(), false);
    // begin_edit may have refused or be waiting for the whole value, and then there is nothing to
    // compose in.
    if (!is_open()) return false;
  } else {
    return false;
  }
  if (!preedit.isEmpty()) {
    QWidget* target = field_  ? static_cast<QWidget*>(field_->view())
                      : long_ ? static_cast<QWidget*>(long_->input()->view())
                              : nullptr;
    if (target) {
      // Sends on the composition without the commit string, which is already the editor's starting
      // text and would otherwise be inserted twice.
      QInputMethodEvent rest(preedit, event->attributes());
      QCoreApplication::sendEvent(target, &rest);
    }
  }
  return true;
}

}  // namespace tavoln::ui
