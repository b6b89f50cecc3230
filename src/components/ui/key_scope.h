// Where the keyboard's keys may go, as the action registry reads it: the modal scope (the modal
// frame, whose window's other widgets get no action while it shows), the controls whose own
// Enter wins over the bindings around them, and whether the focus came by the keyboard (the
// focus ring is the keyboard's). Marks are widget properties, read by the registry's
// application filter and the ring painter. UI thread only.
#pragma once

#include <functional>
#include <vector>

#include <QRectF>

class QWidget;

namespace tavoln::ui {

// Marks `widget`, an overlay child of its window, as a modal scope: an action asked inside it
// runs only on handlers inside it, and while one is shown, keys pressed anywhere else in the
// window but in an overlay of its layer or above (an open list, a menu it opened) run nothing.
void set_modal_scope(QWidget* widget);
// The modal scope shown on top of `window`'s others, or null when none is shown.
QWidget* shown_modal(const QWidget* window);

// Marks a control that a focused Enter presses (buttons, the dropdown's trigger): that Enter
// is the control's, not a binding's around it ("Cancelar" in a dialog whose Enter confirms).
// A destructive confirmation that Enter must never run is unmarked, and Space or a click press it.
void set_takes_enter(QWidget* widget, bool takes);
bool takes_enter(const QWidget* widget);

// False while the focused widget got the focus from a press of the pointer and no key has been
// pressed since: the focus ring is drawn only for the keyboard's focus. The registry's
// application filter keeps it; true where no filter runs.
bool focus_shown(const QWidget* focus);
// The registry's record of a focus change and of a key press on the focused widget.
void note_focus_in(QWidget* widget, bool by_pointer);
void note_key_on(QWidget* focus);

// The Tab stops inside `scope` (shown, enabled, taking Tab, not standing in for another), in
// reading order: as the layouts place them (a row from the left, a column from the top),
// whether or not they have been laid out yet; children no layout holds come after.
std::vector<QWidget*> tab_stops_in_reading_order(QWidget* scope);
// Where a dialog's keyboard starts: the first of `scope`'s Tab stops whose Enter is left to the
// bindings around it (a field, a check row), so Enter still confirms; null when it has none.
QWidget* opening_stop(QWidget* scope);
// Tab goes from each widget of `order` to the next one (a later one taking the focus chain's
// place after an earlier one): widgets built after others keep their place on screen.
void chain_tab_order(const std::vector<QWidget*>& order);

// The arrow keys move the focus among `members`, a row of choices that read as one group
// (option cards): Left and Up to the one before, Right and Down to the one after, round the
// ends; each member keeps its own Space and Enter. The members skipped are hidden or disabled.
void set_arrow_group(const std::vector<QWidget*>& members);

// Told of every focus ring painted on a widget: that widget and the ring's box in its
// coordinates. The widget tests that walk the screens by keys set it; the program never does.
void watch_focus_rings(std::function<void(const QWidget*, const QRectF&)> watcher);
void focus_ring_painted(const QWidget* on, const QRectF& box);

}  // namespace tavoln::ui
