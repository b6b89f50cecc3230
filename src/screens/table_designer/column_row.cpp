// The designer's column row widgets over one ColumnDraft.
#include "screens/table_designer/column_row.h"

#include <QHBoxLayout>
#include <QPainter>

#include "components/menu/dropdown.h"
#include "components/text_field/text_field.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/check_box.h"
#include "components/ui/style.h"
#include "screens/table_designer/table_designer.h"

namespace tavoln::ui {

namespace {

// The warning-coloured key beside the name of a primary-key column.
class KeyIcon : public QWidget {
 public:
  explicit KeyIcon(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pk-icon"));
    setFixedSize(13, 13);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint_icon(p, rect(), Icon::Key, 13, color(ThemeRole::Warning));
  }
};

// A fixed-width cell holding one widget at its left, vertically centred.
QWidget* cell(QWidget* content, int width) {
  // The cell takes the fixed width and the content keeps its own size, so the columns line up from
  // row to row.
  auto* box = new QWidget;
  box->setFixedWidth(width);
  auto* l = new QHBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(content, 0, Qt::AlignLeft | Qt::AlignVCenter);
  return box;
}

// The id in the object name keeps the boxes of different rows apart, as in "pk-7" and "nn-7" for
// column 7.
CheckCell* flag_box(const QString& name, std::uint64_t id, bool on) {
  auto* box = new CheckCell(name + "-" + QString::number(id), on, true);
  // The box and room for its focus ring.
  box->setFixedSize(kCheckBoxSize + 6, kCheckBoxSize + 6);
  return box;
}

}  // namespace

// Separates edits from events such as Submitted and Cancelled, so that those do not write to the
// model.
bool changes_text(const TextInputEvent& event) {
  return event.kind == TextInputEvent::Kind::Changed || event.kind == TextInputEvent::Kind::Pasted;
}

// A target without a column stands for the table alone: "users" against "users.id".
std::string reference_option_text(const ReferenceTarget& target) {
  return target.column.empty() ? target.table : target.table + "." + target.column;
}

// The row keeps the column's id and not the draft, which may be gone after this call. Edits go to
// the model by that id, and sync brings the model's state back to the widgets.
ColumnRow::ColumnRow(TableDesigner* designer, const ColumnDraft& draft, QWidget* parent)
    : QWidget(parent), designer_(designer), id_(draft.id) {
  using namespace designer_cells;
  setObjectName(QStringLiteral("column-row-%1").arg(id_));
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(kSidePadding, 6, kSidePadding, 7);  // 1 px of it is the bottom line
  row_->setSpacing(kGap);

  auto* name_cell = new QWidget;
  name_cell->setMinimumWidth(kNameMin);
  auto* name_row = new QHBoxLayout(name_cell);
  name_row->setContentsMargins(0, 0, 0, 0);
  name_row->setSpacing(6);
  key_icon_ = new KeyIcon(name_cell);
  name_ = new TextField(false);
  name_->setObjectName(QStringLiteral("col-name-%1").arg(id_));
  name_->setFixedHeight(kControlHeight);
  name_->set_placeholder("nome_da_coluna");
  name_->set_text(draft.name);
  name_row->addWidget(key_icon_);
  name_row->addWidget(name_, 1);
  row_->addWidget(name_cell, 1);

  type_ = make_type_select(draft);
  row_->addWidget(type_);

  pk_ = flag_box(QStringLiteral("pk"), id_, draft.primary_key);
  nn_ = flag_box(QStringLiteral("nn"), id_, draft.not_null);
  uq_ = flag_box(QStringLiteral("uq"), id_, draft.unique);
  row_->addWidget(cell(pk_, kPk));
  row_->addWidget(cell(nn_, kNotNull));
  row_->addWidget(cell(uq_, kUnique));

  default_ = new TextField(false);
  default_->setObjectName(QStringLiteral("col-default-%1").arg(id_));
  default_->setFixedSize(kDefault, kControlHeight);
  default_->set_placeholder("sem padrão");
  default_->set_text(draft.default_text);
  row_->addWidget(default_);

  reference_ = make_reference_select(draft, designer->state());
  row_->addWidget(reference_);

  remove_ = new Button(QStringLiteral("remove-col-%1").arg(id_), ButtonVariant::Ghost);
  remove_->set_icon(Icon::Trash).set_tooltip(QStringLiteral("Remover coluna"));
  remove_->setFixedSize(kRemove, kRemove);
  row_->addWidget(remove_);

  // Takes a pointer to the flag's member, so one lambda serves three boxes. The flag is flipped
  // from its value in the model, not from what the box displays.
  auto toggle = [this](bool ColumnDraft::*flag) {
    return [this, flag] { edit([flag](ColumnDraft& d) { d.*flag = !(d.*flag); }); };
  };
  connect(pk_, &CheckCell::clicked, this, toggle(&ColumnDraft::primary_key));
  connect(nn_, &CheckCell::clicked, this, toggle(&ColumnDraft::not_null));
  connect(uq_, &CheckCell::clicked, this, toggle(&ColumnDraft::unique));
  connect(name_, &TextField::input_event, this, [this](TextInputEvent e) {
    if (!changes_text(e)) return;
    // The text is copied into the change, so the change does not depend on the field.
    edit([text = name_->text()](ColumnDraft& d) { d.name = text; });
  });
  connect(default_, &TextField::input_event, this, [this](TextInputEvent e) {
    if (!changes_text(e)) return;
    edit([text = default_->text()](ColumnDraft& d) { d.default_text = text; });
  });
  // Removal also goes by id, so it stays right when other rows are added or removed around this
  // one.
  remove_->on_click([this] { designer_->model().remove_column(id_); });
  // Checks, key icon and tint are set here for the first time, by the same code that updates them
  // later.
  sync(draft, designer->state());
}

Dropdown* ColumnRow::make_type_select(const ColumnDraft& draft) {
  auto* d = new Dropdown(draft.type_options, "sem tipo", draft.type_index, 160);
  d->setObjectName(QStringLiteral("col-type-%1").arg(id_));
  d->setFixedSize(designer_cells::kType, kControlHeight);
  connect(d, &Dropdown::changed, this,
          [this, d] { edit([index = d->selected()](ColumnDraft& r) { r.type_index = index; }); });
  return d;
}

// Entry 0 is the dash for no reference, so entry i + 1 stands for reference_targets[i]: a
// reference_index of 2 means reference_targets[1].
Dropdown* ColumnRow::make_reference_select(const ColumnDraft& draft, const DesignerState& state) {
  std::vector<std::string> options{"—"};
  // Bounded by the draft's count and by the size of the list, so a count larger than the list
  // cannot read past its end.
  for (std::size_t i = 0; i < draft.reference_option_count && i < state.reference_targets.size();
       ++i)
    options.push_back(reference_option_text(state.reference_targets[i]));
  auto* d = new Dropdown(std::move(options), "—", draft.reference_index, 240);
  d->setObjectName(QStringLiteral("col-ref-%1").arg(id_));
  d->setFixedSize(designer_cells::kReference, kControlHeight);
  connect(d, &Dropdown::changed, this, [this, d] {
    // No selection is stored as 0, the dash entry.
    edit([index = d->selected().value_or(0)](ColumnDraft& r) { r.reference_index = index; });
  });
  return d;
}

void ColumnRow::edit(const std::function<void(ColumnDraft&)>& change) {
  designer_->model().edit_column(id_, change);
}

// Brings the widgets in line with the draft and touches a text or selection only where it differs.
// The field being typed in already equals the draft its own edit produced, so its text is not set
// again.
void ColumnRow::sync(const ColumnDraft& draft, const DesignerState& state) {
  if (name_->text() != draft.name) name_->set_text(draft.name);
  if (default_->text() != draft.default_text) default_->set_text(draft.default_text);
  // A changed list of types needs a new dropdown; with the same list, only the selection is moved.
  if (type_->options() != draft.type_options) {
    Dropdown* fresh = make_type_select(draft);
    // replaceWidget puts the new dropdown in the same place and hands back the old layout item,
    // which the caller has to delete. The old widget itself is not deleted by it.
    delete row_->replaceWidget(type_, fresh);
    // deleteLater keeps the old dropdown alive until control is back in the event loop, so a
    // signal handler of its own that is still running stays valid.
    type_->deleteLater();
    type_ = fresh;
  } else if (type_->selected() != draft.type_index) {
    type_->set_selected(draft.type_index);
  }
  // The extra one is the dash entry: three reference options mean four entries in the dropdown.
  if (reference_->options().size() != draft.reference_option_count + 1) {
    Dropdown* fresh = make_reference_select(draft, state);
    delete row_->replaceWidget(reference_, fresh);
    reference_->deleteLater();
    reference_ = fresh;
  } else if (reference_->selected() != draft.reference_index) {
    reference_->set_selected(draft.reference_index);
  }
  pk_->set_checked(draft.primary_key);
  nn_->set_checked(draft.not_null);
  uq_->set_checked(draft.unique);
  key_icon_->setVisible(draft.primary_key);
  // Marks a column that has no loaded name while an existing table is being edited. Without an
  // existing table no row is tinted, since every column would be new.
  const bool tint = !draft.loaded_name && state.existing_table.has_value();
  // A repaint is asked for only when the tint changes, as sync also runs for edits that leave it
  // alone.
  if (tint != tinted_) {
    tinted_ = tint;
    update();
  }
}

void ColumnRow::focus_name() { name_->focus(); }

void ColumnRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The tint covers the whole row, so it has to be painted before the bottom line.
  if (tinted_) p.fillRect(rect(), color(ThemeRole::SuccessSoft));
  p.fillRect(QRect(0, height() - 1, width(), 1), color(ThemeRole::Border));
}

}  // namespace tavoln::ui
