// The find and replace bar.
#include "screens/query_view/find_bar.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <QPainter>

#include <fmt/format.h>

#include "components/text_field/text_field.h"
#include "components/text_input/find_replace.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "db/base/messages.h"
#include "screens/query_view/result_panel.h"
#include "screens/query_view/run.h"
#include "store/keymap.h"
#include "store/settings_values.h"

namespace tavoln::ui {

namespace {

// Builds the find and replace bar, turns its clicks and field events into searches and edits on
// the editor's model, and fits its widgets to the width at hand. Each count or replacement
// searches the editor's text again with the find field's text and match_case_, so edits made in
// the editor need no notice here. Methods that change the model then call the editor's refresh()
// and sync(). sync() brings buttons and counter up to date and ends in fit(), which also runs on
// every resize and moves the replace group between the two rows.
Button* icon_button(const char* id, Icon icon, const char* tip) {
  auto* b = new Button(id, ButtonVariant::Ghost);
  b->set_icon(icon).set_tooltip(tip);
  return b;
}

}  // namespace

// The empty search is tested first, so a cleared field shows nothing instead of "Nada encontrado".
// `current` counts from zero: 7 matches with current 1 give "2 de 7".
std::string find_counter_text(std::size_t n, std::optional<std::size_t> current, bool empty) {
  if (empty) return {};
  if (n == 0) return "Nada encontrado";
  if (current) return fmt::format("{} de {}", *current + 1, n);
  return fmt::format("{} ocorrência{}", n, db::plural_s(n));
}

// `editor` is used without a null check, in painting too, so it must be valid for as long as the
// bar is in use; `toast` may be empty. The bar ends up hidden until open() shows it.
FindBar::FindBar(TextInputView* editor, std::function<void(std::string)> toast, QWidget* parent)
    : QWidget(parent), editor_(editor), toast_(std::move(toast)) {
  setObjectName("find-bar");
  setFixedHeight(kRowHeight);
  auto* rows = new QVBoxLayout(this);
  // The bottom pixel is left free for the border line drawn in paintEvent(). fit() subtracts the
  // two side margins as 20, so the numbers change together.
  rows->setContentsMargins(10, 0, 10, 1);
  rows->setSpacing(0);
  auto* row = new QHBoxLayout;
  // row_width() and fit() count this gap as a literal 6.
  row->setSpacing(6);
  rows->addLayout(row);
  find_row_ = row;
  auto* icon = new Strip([](QPainter& p, const QRect& r) {
    paint_icon(p, QRectF(0, (r.height() - 14) / 2.0, 14, 14), Icon::Search, 14,
               color(ThemeRole::MutedText));
  });
  icon->setFixedWidth(14);
  row->addWidget(icon);
  find_ = new TextField(false);
  find_->setObjectName("find-input");
  find_->set_placeholder("Buscar");
  find_->setFixedWidth(kFindWidth);
  row->addWidget(find_);
  // The text is worked out at every paint, so an update() is enough to renew it. The red colour
  // depends on comparing with the exact wording of find_counter_text().
  counter_ = new Strip([this](QPainter& p, const QRect& r) {
    const bool none = !find_->text().empty() && counter_text() == "Nada encontrado";
    p.setFont(ui_font(12));
    p.setPen(color(none ? ThemeRole::Danger : ThemeRole::SecondaryText));
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, counter_text());
  });
  counter_->setMinimumWidth(90);
  row->addWidget(counter_);
  auto* prev = icon_button("find-prev", Icon::ArrowUp, "Anterior");
  prev->on_click([this] { select_match(-1); });
  row->addWidget(prev);
  auto* next = icon_button("find-next", Icon::ArrowDown, "Próxima (Enter)");
  next->on_click([this] { select_match(1); });
  row->addWidget(next);
  case_ = new Button("find-case", ButtonVariant::Ghost);
  case_->set_label("Aa").set_tooltip("Diferenciar maiúsculas de minúsculas");
  case_->on_click([this] { toggle_case(); });
  row->addWidget(case_);
  // The replace part: on the find row when both fit, else on a row of its own below.
  replace_group_ = new QWidget;
  auto* group = new QHBoxLayout(replace_group_);
  group->setContentsMargins(0, 0, 0, 0);
  group->setSpacing(6);
  divider_ = new Strip([](QPainter& p, const QRect& r) {
    p.fillRect(QRect(4, (r.height() - 18) / 2, 1, 18), color(ThemeRole::StrongBorder));
  });
  // A fixed width also sets the minimum width, which fit() reads even while the divider is hidden.
  divider_->setFixedWidth(9);
  group->addWidget(divider_);
  replace_ = new TextField(false);
  replace_->setObjectName("replace-input");
  replace_->set_placeholder("Substituir por");
  replace_->setFixedWidth(kReplaceWidth);
  group->addWidget(replace_);
  replace_one_ = new Button("replace-one", ButtonVariant::Bordered);
  replace_one_->set_label("Substituir")
      .set_tooltip("Troca a ocorrência selecionada e vai para a próxima (Enter)");
  replace_one_->on_click([this] { replace_current(); });
  group->addWidget(replace_one_);
  replace_all_ = new Button("replace-all", ButtonVariant::Bordered);
  replace_all_->set_label("Substituir tudo");
  replace_all_->on_click([this] { replace_all(); });
  group->addWidget(replace_all_);
  // On a row of its own the group is as wide as the bar; the stretch keeps the field and buttons
  // at the left.
  group->addStretch(1);
  row->addWidget(replace_group_);
  replace_row_ = new QHBoxLayout;
  replace_row_->setSpacing(6);
  rows->addLayout(replace_row_);
  show_replace_button_ = new Button("find-show-replace", ButtonVariant::Ghost);
  show_replace_button_->set_label("Substituir…")
      .set_tooltip(QString::fromStdString(
          label_with_shortcut("Substituir", "replace-text", current_keybindings())));
  show_replace_button_->on_click([this] { open(true); });
  row->addWidget(show_replace_button_);
  row->addStretch(1);
  auto* close = icon_button("find-close", Icon::Close, "Fechar (Esc)");
  close->on_click([this] { close_bar(); });
  row->addWidget(close);

  // Typing selects with direction 0, as a change of case does; Enter steps forward like the next
  // button.
  connect(find_, &TextField::input_event, this, [this](TextInputEvent e) {
    if (e.kind == TextInputEvent::Kind::Changed) select_match(0);
    if (e.kind == TextInputEvent::Kind::Submitted) select_match(1);
    if (e.kind == TextInputEvent::Kind::Cancelled) close_bar();
  });
  connect(replace_, &TextField::input_event, this, [this](TextInputEvent e) {
    if (e.kind == TextInputEvent::Kind::Submitted) replace_current();
    if (e.kind == TextInputEvent::Kind::Cancelled) close_bar();
  });
  hide();
}

QString FindBar::counter_text() const {
  const std::string needle = find_->text();
  const TextInput& m = editor_->model();
  const auto matches = find_matches(m.text, needle, match_case_);
  std::optional<std::size_t> current;
  // The current match ends at the caret and is as long as the selection: for a match from 4 to 7,
  // the caret is at 7 with three bytes selected. Otherwise only the total is shown.
  for (std::size_t i = 0; i < matches.size(); ++i)
    if (matches[i].end == m.caret() && matches[i].size() == m.selection.size()) current = i;
  return QString::fromStdString(find_counter_text(matches.size(), current, needle.empty()));
}

// A hidden bar starts afresh: both fields are reset and case matching is off. A visible one keeps
// its state, and its search text changes only when the editor offers a seed.
void FindBar::open(bool replace) {
  const std::optional<std::string> seed = find_seed(editor_->model());
  if (!isVisible()) {
    find_->set_text(seed.value_or(std::string()));
    replace_->set_text("");
    match_case_ = false;
  } else if (seed) {
    find_->view()->model().set_text(*seed);  // a change: selects a match
    find_->view()->refresh();
  }
  // Set before sync(), which reads it to choose the visible widgets and the number of rows.
  show_replace_ = replace;
  sync();
  show();
  TextField* target = replace ? replace_ : find_;
  // The whole text is selected, so typing replaces it.
  target->view()->model().select_range(0, target->text().size());
  target->focus();
}

void FindBar::close_bar() {
  hide();
  editor_->setFocus();
  emit closed();
}

void FindBar::select_match(int direction) {
  // The `ui::` is needed: inside the class the plain name finds this method, not the free
  // function.
  ui::select_match(editor_->model(), find_->text(), match_case_, direction);
  editor_->refresh();
  sync();
}

void FindBar::replace_current() {
  // The method is public; this keeps a call made while the bar is hidden from changing the SQL.
  if (!isVisible()) return;
  ui::replace_current(editor_->model(), find_->text(), replace_->text(), match_case_);
  editor_->refresh();
  sync();
}

void FindBar::replace_all() {
  if (!isVisible()) return;
  // A notice appears only when the replacement returns a text; the editor and the bar are
  // refreshed either way.
  if (auto text =
          replace_all_matches(editor_->model(), find_->text(), replace_->text(), match_case_))
    if (toast_) toast_(*text);
  editor_->refresh();
  sync();
}

void FindBar::toggle_case() {
  match_case_ = !match_case_;
  select_match(0);
}

void FindBar::sync() {
  case_->set_selected(match_case_);
  // Visibility is settled before fit(), because row_width() leaves out hidden widgets.
  replace_group_->setVisible(show_replace_);
  show_replace_button_->setVisible(!show_replace_);
  replace_all_->set_disabled(
      find_matches(editor_->model().text, find_->text(), match_case_).empty());
  counter_->update();
  fit();
}

// The width of `widgets` and the gaps between them, a field counted as `field` wide.
int FindBar::row_width(const std::vector<QWidget*>& widgets, int field) const {
  int need = 0;
  int shown = 0;
  for (QWidget* w : widgets) {
    // isHidden() is true only for widgets hidden themselves, so the sum is also right in open(),
    // where sync() runs before the bar is shown.
    if (w->isHidden()) continue;
    ++shown;
    need +=
        w == find_ || w == replace_ ? field : std::max(w->minimumWidth(), w->sizeHint().width());
  }
  // Fields count as shown even at width 0, so their gaps are included: three widgets add 12 px.
  return need + 6 * std::max(0, shown - 1);
}

// In a narrow editor the replace part takes a second row, and a field too wide for its row
// gives up width (down to kMinFieldWidth) before anything is drawn over another.
void FindBar::fit() {
  const int room = std::max(0, width() - 20 - 6);  // the margins and the stretch's gap
  std::vector<QWidget*> find_items;
  // The stretch has no widget and is skipped; the replace group is added separately below.
  for (int i = 0; i < find_row_->count(); ++i)
    if (QWidget* w = find_row_->itemAt(i)->widget(); w && w != replace_group_)
      find_items.push_back(w);
  const int find_fixed = row_width(find_items, 0);
  // Taken from the minimum width, 9 + 6 = 15, whether the divider is visible or not. Otherwise
  // hiding it on two rows would shrink `one_row` and could flip the choice back.
  const int divider = divider_->minimumWidth() + 6;
  const int group_fixed = row_width({replace_, replace_one_, replace_all_}, 0);
  const int one_row = find_fixed + kFindWidth + 6 + divider + group_fixed + kReplaceWidth;
  const bool two_rows = show_replace_ && one_row > room;
  // indexOf() gives -1 when the group is not on the second row, so it moves only when the
  // arrangement changes.
  if (two_rows != (replace_row_->indexOf(replace_group_) >= 0)) {
    if (two_rows) {
      find_row_->removeWidget(replace_group_);
      replace_row_->addWidget(replace_group_);
    } else {
      replace_row_->removeWidget(replace_group_);
      // Right after the case button, where the constructor first placed it.
      find_row_->insertWidget(find_row_->indexOf(case_) + 1, replace_group_);
    }
  }
  divider_->setVisible(!two_rows);
  // Two rows take 76 px. The height follows from the width alone, so the resize it causes reaches
  // the same result.
  setFixedHeight(two_rows ? 2 * kRowHeight - 4 : kRowHeight);
  const int beside = show_replace_ && !two_rows ? 6 + divider + group_fixed + kReplaceWidth : 0;
  // With room 500 and 320 px of fixed parts, the field gets 180. Beside the replace part it keeps
  // its full width, since one row is used only when everything fits.
  find_->setFixedWidth(std::clamp(room - find_fixed - beside, kMinFieldWidth, kFindWidth));
  const int replace_room = two_rows ? room - group_fixed : kReplaceWidth;
  replace_->setFixedWidth(std::clamp(replace_room, kMinFieldWidth, kReplaceWidth));
}

void FindBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit();
}

void FindBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Surface));
  p.fillRect(QRect(0, height() - 1, width(), 1), color(ThemeRole::Border));
}

}  // namespace tavoln::ui
