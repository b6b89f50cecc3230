// Filter bar rows, modes, buttons, events and snapshots.
#include "components/filter_bar/filter_bar.h"

#include <array>
#include <string_view>

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "components/menu/dropdown.h"
#include "components/text_field/text_field.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/style.h"

namespace tavoln::ui {

namespace {

// Shared by the rows' lead cells and the WHERE label, so the inputs start at the same x in both
// modes.
constexpr int kLeadWidth = 44;

// What the bar shows for each operator, by index.
constexpr std::array<std::string_view, 14> kFilterOpLabels = {
    "igual a",          "diferente de", "maior que",  "maior ou igual a", "menor que",
    "menor ou igual a", "contém",       "não contém", "começa com",       "termina com",
    "está em (lista)",  "LIKE",         "é nulo",     "não é nulo"};
// Catches a label too many or too few, with NotNull as the last operator. It cannot catch a wrong
// order: each label must stand at its operator's numeric value.
static_assert(static_cast<std::size_t>(db::FilterOp::NotNull) + 1 == kFilterOpLabels.size());

std::vector<std::string> op_labels() { return {kFilterOpLabels.begin(), kFilterOpLabels.end()}; }

// The index in the dropdown is the operator's value, so a cast is enough. No selection reads as 0,
// "igual a".
db::FilterOp selected_filter_op(const Dropdown* op) {
  return static_cast<db::FilterOp>(op->selected().value_or(0));
}

// These operators take no value, so refresh hides the value field for them.
bool is_null_test(db::FilterOp op) {
  return op == db::FilterOp::IsNull || op == db::FilterOp::NotNull;
}

// A null child leaves an empty box to fill later: set_column_dropdown adds the column and refresh
// the lead cell. Both cast the box's layout to QHBoxLayout, so that type must stay.
QWidget* fixed_box(int width, QWidget* child) {
  auto* box = new QWidget;
  box->setFixedWidth(width);
  auto* l = new QHBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  if (child) l->addWidget(child);
  return box;
}

// Every control of a row is as high as the dropdowns beside it.
Button* control_height(Button* b) {
  b->setFixedHeight(kControlHeight);
  return b;
}

Button* small_ghost(const QString& id) {
  auto* b = control_height(new Button(id, ButtonVariant::Ghost));
  // A Tab stop for the keys, while a click leaves the focus in the row's input.
  b->setFocusPolicy(Qt::TabFocus);
  return b;
}

}  // namespace

FilterBar::FilterBar(db::DbKind dialect, QWidget* parent) : QWidget(parent), dialect_(dialect) {
  setObjectName(QStringLiteral("filter-bar"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* bar = new QHBoxLayout(this);
  bar->setContentsMargins(12, 7, 12, 8);  // the 1 px bottom border sits under the padding
  bar->setSpacing(10);
  bar->setAlignment(Qt::AlignTop);

  auto* content = new QWidget;
  auto* content_layout = new QVBoxLayout(content);
  content_layout->setContentsMargins(0, 0, 0, 0);
  // The rows and the SQL line share one column, and refresh shows one of them at a time. Both keep
  // their contents while hidden.
  rows_box_ = new QWidget;
  rows_layout_ = new QVBoxLayout(rows_box_);
  rows_layout_->setContentsMargins(0, 0, 0, 0);
  rows_layout_->setSpacing(6);
  content_layout->addWidget(rows_box_);

  sql_line_ = new QWidget;
  auto* sql_row = new QHBoxLayout(sql_line_);
  sql_row->setContentsMargins(0, 0, 0, 0);
  sql_row->setSpacing(8);
  where_label_ = new ThemedLabel(QStringLiteral("WHERE"), ThemeRole::MutedText, 12);
  where_label_->setFont(mono_font(12));
  where_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  sql_row->addWidget(fixed_box(kLeadWidth, where_label_));
  sql_input_ = new TextField(false);
  sql_input_->setFixedHeight(kControlHeight);
  sql_input_->set_placeholder("id > 10 AND nome LIKE '%ana%'");
  sql_row->addWidget(sql_input_, 1);
  content_layout->addWidget(sql_line_);
  bar->addWidget(content, 1);

  // The bar only asks for a filter. applied_ changes when the owner calls set_applied, restore or
  // set_quick_filter, not when apply_requested is emitted.
  connect(sql_input_, &TextField::input_event, this, [this](TextInputEvent e) {
    switch (e.kind) {
      case TextInputEvent::Kind::Changed: refresh(); break;
      case TextInputEvent::Kind::Submitted: emit apply_requested(requested_where()); break;
      case TextInputEvent::Kind::Cancelled:
        // Escape works in two steps: with text in the box it empties it and lifts a filter in
        // force; on an empty box it asks to be dismissed.
        if (!sql_input_->text().empty()) {
          sql_input_->set_text("");
          refresh();
          if (applied_) emit apply_requested(std::nullopt);
        } else {
          emit dismissed();
        }
        break;
      default: break;
    }
  });

  auto* tools = new QWidget;
  // One row high and aligned to the top, so the buttons stay beside the first condition as rows
  // are added.
  tools->setFixedHeight(kControlHeight);
  auto* tl = new QHBoxLayout(tools);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(6);
  add_ = small_ghost(QStringLiteral("filter-add"));
  add_->set_icon(Icon::Plus)
      .set_label(QStringLiteral("Condição"))
      .set_tooltip(QStringLiteral("Adicionar outra condição"));
  add_->on_click([this] { add_condition(true); });
  sql_ = small_ghost(QStringLiteral("filter-sql"));
  sql_->set_icon(Icon::Code).set_label(QStringLiteral("SQL"));
  sql_->on_click([this] { toggle_sql_mode(); });
  clear_ = small_ghost(QStringLiteral("filter-clear"));
  clear_->set_label(QStringLiteral("Limpar"));
  clear_->on_click([this] { clear(); });
  apply_ = control_height(new Button(QStringLiteral("filter-apply"), ButtonVariant::Accent));
  apply_->set_icon(Icon::Filter)
      .set_label(QStringLiteral("Aplicar"))
      .set_tooltip(QStringLiteral("Aplicar filtro (Enter)"));
  apply_->on_click([this] { apply(); });
  for (Button* b : {add_, sql_, clear_, apply_}) tl->addWidget(b);
  bar->addWidget(tools, 0, Qt::AlignTop);

  // Has to come last: it ends in refresh, which touches the SQL line, the label and all four
  // buttons.
  add_condition(false);
}

FilterBar::~FilterBar() = default;

// The options follow the order of columns_, so the selected index is also an index into columns_.
// A change of columns_ therefore needs new dropdowns, which set_columns builds.
Dropdown* FilterBar::column_dropdown(std::optional<std::size_t> selected) {
  std::vector<std::string> names;
  for (const db::FilterColumn& c : columns_) names.push_back(c.name);
  auto* d = new Dropdown(std::move(names), "coluna", selected, 220);
  connect(d, &Dropdown::changed, this, &FilterBar::refresh);
  return d;
}

void FilterBar::set_column_dropdown(ConditionRow& row, Dropdown* dropdown) {
  auto* layout = static_cast<QHBoxLayout*>(row.column_box->layout());
  // A row that add_condition has just made has no dropdown to replace.
  if (row.column) {
    row.column->close();
    row.column->deleteLater();
  }
  row.column = dropdown;
  layout->addWidget(dropdown);
}

// Returns rows_.size() for a row no longer in the bar, so the result must be checked before use.
std::size_t FilterBar::index_of(const ConditionRow* row) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].get() == row) return i;
  return rows_.size();
}

void FilterBar::add_condition(bool focus) {
  auto row = std::make_unique<ConditionRow>();
  // The row lives on the heap, so this pointer, which the handlers below capture, stays the same
  // when rows_ grows or shifts.
  ConditionRow* r = row.get();
  std::optional<std::size_t> selected;
  // A new condition starts on the column of the last one, as several conditions often test the
  // same column. The first row takes the first column, or none while the columns are unknown.
  if (!rows_.empty() && rows_.back()->column->selected())
    selected = rows_.back()->column->selected();
  else if (!columns_.empty()) selected = 0;

  r->line = new QWidget;
  auto* line = new QHBoxLayout(r->line);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  r->lead = fixed_box(kLeadWidth, nullptr);
  line->addWidget(r->lead);
  r->column_box = fixed_box(190, nullptr);
  line->addWidget(r->column_box);
  set_column_dropdown(*r, column_dropdown(selected));
  r->op = new Dropdown(op_labels(), "—", 0, 170);
  line->addWidget(fixed_box(150, r->op));
  r->value_box = new QWidget;
  auto* vl = new QHBoxLayout(r->value_box);
  vl->setContentsMargins(0, 0, 0, 0);
  r->value = new TextField(false);
  r->value->setFixedHeight(kControlHeight);
  r->value->set_placeholder("valor");
  vl->addWidget(r->value);
  line->addWidget(r->value_box, 1);
  r->remove = small_ghost(QStringLiteral("filter-remove"));
  r->remove->set_icon(Icon::Close);
  r->remove->setFixedWidth(kControlHeight);
  // The position is looked up at the click, since removing an earlier row shifts the later ones
  // and a stored index would point at the wrong row.
  r->remove->on_click([this, r] {
    std::size_t i = index_of(r);
    if (i < rows_.size()) remove_condition(i);
  });
  line->addWidget(r->remove);

  // Choosing an operator leads straight on to the value, so the keyboard can go on typing.
  connect(r->op, &Dropdown::changed, this, [this, r] {
    if (!is_null_test(selected_filter_op(r->op))) r->value->focus();
    // The value goes for a null test: a focus in it stays in the condition, on its operator.
    else if (QWidget* f = QApplication::focusWidget();
             f && (f == r->value || r->value->isAncestorOf(f)))
      r->op->setFocus(Qt::OtherFocusReason);
    refresh();
  });
  connect(r->value, &TextField::input_event, this, [this](TextInputEvent e) {
    switch (e.kind) {
      case TextInputEvent::Kind::Changed: refresh(); break;
      case TextInputEvent::Kind::Submitted: emit apply_requested(requested_where()); break;
      // A filter in force is cleared first (the rows keep what was typed); then Escape
      // hands the focus back.
      case TextInputEvent::Kind::Cancelled:
        if (applied_) emit apply_requested(std::nullopt);
        else emit dismissed();
        break;
      default: break;
    }
  });
  rows_layout_->addWidget(r->line);
  rows_.push_back(std::move(row));
  // After the push, because refresh builds the lead cell from the row's place in rows_. Focus
  // comes last, when the row is complete.
  refresh();
  if (focus) r->value->focus();
}

void FilterBar::remove_condition(std::size_t i) {
  if (i >= rows_.size()) return;
  // The last remaining row is never removed, only its value emptied. clear and set_quick_filter
  // rely on this when they use rows_[0].
  if (rows_.size() >= 2) {
    std::unique_ptr<ConditionRow> gone = std::move(rows_[i]);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
    gone->column->close();
    gone->op->close();
    // The click that leads here comes from a button inside this line, so the widgets must survive
    // until control is back in the event loop.
    gone->line->deleteLater();
  } else {
    rows_[0]->value->set_text("");
  }
  refresh();
  // With a filter in force the removal takes effect at once, without waiting for "Aplicar";
  // otherwise only the rows change.
  if (applied_) emit apply_requested(where_clause());
  focus();
}

void FilterBar::drop_rows_after_first() {
  while (rows_.size() > 1) {
    std::unique_ptr<ConditionRow> gone = std::move(rows_.back());
    rows_.pop_back();
    gone->column->close();
    gone->op->close();
    gone->line->deleteLater();
  }
}

// Empties the values but keeps the first row's column and operator, the E/OU choice and the
// current mode. A request goes out only if a filter is in force.
void FilterBar::clear() {
  quick_.reset();
  drop_rows_after_first();
  rows_[0]->value->set_text("");
  sql_input_->set_text("");
  refresh();
  if (applied_) emit apply_requested(std::nullopt);
  focus();
}

// One flag joins all conditions, so every join button shows the same word and E and OU cannot be
// mixed. Nothing is requested here: refresh enables "Aplicar" if the clause now differs.
void FilterBar::toggle_join() {
  match_any_ = !match_any_;
  refresh();
}

void FilterBar::toggle_sql_mode() {
  // The text goes one way only. Leaving SQL mode does not parse it back, and the rows return as
  // they were left. With neither conditions nor a filter, the box keeps its earlier text.
  if (!sql_mode_) {
    // Entering: the box shows the rows' own WHERE text, else the text in effect.
    if (auto w = conditions_where()) sql_input_->set_text(*w);
    else if (applied_) sql_input_->set_text(db::free_sql_text(*applied_));
  }
  sql_mode_ = !sql_mode_;
  refresh();
  focus();
}

void FilterBar::apply() { emit apply_requested(requested_where()); }

// Compares what the bar would ask for with what is in force. In row mode no clause and no filter
// are equal, so an untouched bar counts as in sync.
bool FilterBar::in_sync() const {
  if (sql_mode_) return db::free_sql_matches(sql_input_->text(), applied_);
  return where_clause() == applied_;
}

// When in sync the applied text itself is returned, so pressing Enter again repeats exactly the
// clause in force and not another spelling of it.
std::optional<std::string> FilterBar::requested_where() const {
  return in_sync() ? applied_ : where_clause();
}

void FilterBar::focus() {
  if (sql_mode_) sql_input_->focus();
  else if (!rows_.empty()) rows_[0]->value->focus();
}

// Columns are passed as indexes into columns_. The value is passed for null tests too, although
// its field is hidden.
std::vector<db::FilterCondition> FilterBar::conditions() const {
  std::vector<db::FilterCondition> out;
  for (const auto& r : rows_)
    out.push_back({r->column->selected(), selected_filter_op(r->op), r->value->text()});
  return out;
}

std::optional<std::string> FilterBar::conditions_where() const {
  // A quick filter's own text holds as long as its single row is unchanged. Editing the column,
  // operator or value, or adding a row, makes the comparison fail, and the clause is then built
  // from the rows; undoing the edit brings the given text back.
  if (quick_ && rows_.size() == 1 && snapshot().rows.front() == quick_->first)
    return quick_->second;
  return db::conditions_where(columns_, conditions(), match_any_, dialect_);
}

std::optional<std::string> FilterBar::where_clause() const {
  if (sql_mode_) return db::free_sql_where(sql_input_->text());
  return conditions_where();
}

// The owner reports the filter now in force. The rows and the SQL text stay as typed, and refresh
// works out whether they still match it.
void FilterBar::set_applied(std::optional<std::string> where) {
  applied_ = std::move(where);
  refresh();
}

void FilterBar::set_columns(std::vector<db::FilterColumn> columns) {
  columns_ = std::move(columns);
  for (auto& r : rows_) {
    // The selection is carried over by name because positions can change: "nome" at index 2 is
    // found again at index 4 of the new list.
    std::optional<std::size_t> keep;
    if (auto sel = r->column->selected(); sel && *sel < r->column->options().size()) {
      const std::string& name = r->column->options()[*sel];
      for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == name) keep = i;
    }
    // A column that is gone falls back to the first one; with no columns nothing is selected.
    if (!keep && !columns_.empty()) keep = 0;
    set_column_dropdown(*r, column_dropdown(keep));
  }
  refresh();
}

// Saves the rows and the SQL text whichever mode is active. Columns are stored by name, not index,
// so that restore can work before the table's columns are known. conditions_where also uses this
// to read the rows.
db::FilterSnapshot FilterBar::snapshot() const {
  db::FilterSnapshot s;
  for (const auto& r : rows_) {
    db::FilterRow row;
    if (auto sel = r->column->selected(); sel && *sel < r->column->options().size())
      row.column = r->column->options()[*sel];
    row.op = selected_filter_op(r->op);
    row.value = r->value->text();
    s.rows.push_back(std::move(row));
  }
  s.match_any = match_any_;
  s.sql_mode = sql_mode_;
  s.sql = sql_input_->text();
  s.applied = applied_;
  return s;
}

void FilterBar::restore(const db::FilterSnapshot& snapshot) {
  quick_.reset();
  for (auto& r : rows_) {
    r->column->close();
    r->op->close();
    r->line->deleteLater();
  }
  // Both lists are emptied before the rows are rebuilt, because add_condition takes its starting
  // column from them.
  rows_.clear();
  columns_.clear();
  for (const db::FilterRow& saved : snapshot.rows) {
    add_condition(false);
    ConditionRow& r = *rows_.back();
    // A single option with index 0 stands for the saved name; set_columns later finds that name in
    // the real list and replaces the dropdown.
    if (saved.column) {
      // Only the saved name until the owner supplies the table's columns.
      auto* d = new Dropdown({*saved.column}, "coluna", 0, 220);
      connect(d, &Dropdown::changed, this, &FilterBar::refresh);
      set_column_dropdown(r, d);
    }
    r.op->set_selected(static_cast<std::size_t>(saved.op));
    r.value->set_text(saved.value);
  }
  // Keeps the rule that the bar has at least one row, even for a snapshot without rows.
  if (rows_.empty()) add_condition(false);
  match_any_ = snapshot.match_any;
  sql_mode_ = snapshot.sql_mode;
  sql_input_->set_text(snapshot.sql);
  // Taken over as already in force, so no apply_requested is emitted here.
  applied_ = snapshot.applied;
  refresh();
}

// Shows a filter made elsewhere as one condition. The clause is recorded as applied without a
// request, so the bar is in sync while the row reads back as given.
void FilterBar::set_quick_filter(const db::FilterRow& row, std::string where) {
  drop_rows_after_first();
  ConditionRow& r = *rows_[0];
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (row.column && columns_[i].name == *row.column) at = i;
  if (at || !row.column) {
    set_column_dropdown(r, column_dropdown(at));
  } else {
    // A column the bar does not list yet: shown by its name until the columns arrive.
    auto* d = new Dropdown({*row.column}, "coluna", 0, 220);
    connect(d, &Dropdown::changed, this, &FilterBar::refresh);
    set_column_dropdown(r, d);
  }
  r.op->set_selected(static_cast<std::size_t>(row.op));
  r.value->set_text(row.value);
  sql_mode_ = false;
  // quick_ takes a copy of the clause, and only then is it moved into applied_. In the reverse
  // order quick_ would keep a moved-from string.
  quick_.emplace(row, where);
  applied_ = std::move(where);
  refresh();
}

// Derives everything visible from the current state: mode, rows, join word and applied filter.
// Each method that changes one of these must end up here; it requests nothing itself.
void FilterBar::refresh() {
  rows_box_->setVisible(!sql_mode_);
  sql_line_->setVisible(sql_mode_);
  where_label_->set_role(applied_ ? ThemeRole::Accent : ThemeRole::MutedText);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    ConditionRow& r = *rows_[i];
    auto* lead_layout = static_cast<QHBoxLayout*>(r.lead->layout());
    // The kind of child tells what the lead cell was built for: a label for the first row, a
    // button for the others. Only direct children count.
    auto* where = r.lead->findChild<ThemedLabel*>(QString(), Qt::FindDirectChildrenOnly);
    auto* join = r.lead->findChild<Button*>(QString(), Qt::FindDirectChildrenOnly);
    // With two rows, removing the first moves the second to index 0, where it still has its join
    // button and no label.
    if ((i == 0 && !where) || (i > 0 && !join)) {
      // The row's place changed (first row removed): rebuild its lead cell.
      while (QLayoutItem* item = lead_layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
          w->hide();
          w->setParent(nullptr);  // out of the next lookups before it is gone
          w->deleteLater();
        }
        // takeAt hands the item over to the caller, and deleting it does not delete the widget,
        // which is dealt with above. A stretch has no widget.
        delete item;
      }
      where = nullptr;
      join = nullptr;
      if (i == 0) {
        where = new ThemedLabel(QStringLiteral("Onde"), ThemeRole::MutedText, 12, QFont::Normal,
                                r.lead);
        where->setObjectName(QStringLiteral("filter-where"));
        where->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lead_layout->addWidget(where);
      } else {
        join = small_ghost(QString());
        join->setParent(r.lead);
        join->set_tooltip(QStringLiteral("Alternar entre E (todas) e OU (qualquer uma)"));
        join->on_click([this] { toggle_join(); });
        lead_layout->addStretch(1);
        lead_layout->addWidget(join);
      }
    }
    if (where) where->set_role(applied_ ? ThemeRole::Accent : ThemeRole::MutedText);
    if (join) {
      // Names carry the row's index and are set again on each pass, since a removal renumbers the
      // rows behind it.
      join->setObjectName(QStringLiteral("filter-join-%1").arg(i));
      join->set_label(match_any_ ? QStringLiteral("OU") : QStringLiteral("E"));
    }
    r.remove->setObjectName(QStringLiteral("filter-remove-%1").arg(i));
    r.remove->set_tooltip(rows_.size() == 1 ? QStringLiteral("Limpar condição")
                                            : QStringLiteral("Remover condição"));
    // Only hidden, so the typed value is back when the operator changes to one that needs it.
    r.value->setVisible(!is_null_test(selected_filter_op(r.op)));
  }
  add_->setVisible(!sql_mode_);
  sql_->set_selected(sql_mode_).set_tooltip(sql_mode_
                                                ? QStringLiteral("Voltar ao construtor de filtros")
                                                : QStringLiteral("Escrever o WHERE à mão"));
  clear_->setVisible(show_clear());
  const bool sync = in_sync();
  // With nothing new to apply the button is plain and disabled; Enter in a field still sends the
  // request.
  apply_->set_variant(sync ? ButtonVariant::Bordered : ButtonVariant::Accent).set_disabled(sync);
  update();
}

void FilterBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Surface));
  // The border is the last pixel row of the widget, inside the bottom margin, so no child covers
  // it.
  p.fillRect(QRect(0, height() - 1, width(), 1), color(ThemeRole::Border));
}

}  // namespace tavoln::ui
