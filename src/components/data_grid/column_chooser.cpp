/*
 * Builds the column chooser's widgets and keeps them in step with the grid model's pending flags.
 * Data goes one way: a click calls a handler, the handler's owner changes the model, and sync()
 * copies the flags back into the check rows, the count, the warning and the apply button. Rows
 * never toggle themselves, so without a sync() after a change the view goes on showing the old
 * state. The model is read during the constructor and sync() but not stored, and row i stands for
 * column i throughout.
 */
#include "components/data_grid/column_chooser.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "components/data_grid/grid_model.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/check_box.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "db/base/text_case.h"

namespace tavoln::ui {
namespace {

// A 1 px line in the border colour: across the middle, or along the top edge.
class Rule : public QWidget {
 public:
  // `inset` shortens the line at both ends; `middle` chooses between the centre and the top edge.
  // It is a plain widget, so it can also carry a layout, as the footer does.
  Rule(bool middle, int inset) : middle_(middle), inset_(inset) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int y = middle_ ? height() / 2 : 0;
    p.fillRect(QRect(inset_, y, width() - 2 * inset_, 1), color(ThemeRole::Border));
  }

 private:
  bool middle_;
  int inset_;
};

}  // namespace

// The fixed 30 px is also counted on by the list height in ColumnChooserView. WA_Hover makes Qt
// repaint the row when the pointer enters or leaves, which the hover background needs.
ChooserRow::ChooserRow(const QString& id, const QString& name, const QString& type, bool bold,
                       QWidget* parent)
    : ClickableWidget(parent), name_(name), type_(type), bold_(bold) {
  setObjectName(id);
  setFixedHeight(30);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

// Emits no signal, so sync() can call it freely without setting off the click handlers; an
// unchanged state costs no repaint.
void ChooserRow::set_checked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  update();
}

void ChooserRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered()) {
    p.setPen(Qt::NoPen);
    p.setBrush(color(ThemeRole::HoverOverlay));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  paint_check_box(p, QRectF(10, height() / 2.0 - 8, kCheckBoxSize, kCheckBoxSize),
                  {checked_, true, hovered()});
  // The label: the name cut with "…" where it must, then the type name, which never shrinks.
  const qreal left = 10 + 16 + 10;
  const qreal right = width() - 10;
  QFont type_font = ui_font(11);
  // The extra pixel, here and for the name, keeps fractional text widths from being clipped.
  const qreal type_w = type_.isEmpty() ? 0 : QFontMetricsF(type_font).horizontalAdvance(type_) + 1;
  QFont name_font = ui_font(13, bold_ ? QFont::DemiBold : QFont::Normal);
  // The type's width and its 8 px gap are taken off first. In a 400 px row with a 41 px type, the
  // name may use 390 - 36 - 49 = 305 px.
  const qreal name_room = std::max<qreal>(0, right - left - (type_w > 0 ? type_w + 8 : 0));
  const QString name = QFontMetricsF(name_font).elidedText(name_, Qt::ElideRight, name_room);
  const qreal name_w = std::min(name_room, QFontMetricsF(name_font).horizontalAdvance(name) + 1);
  p.setFont(name_font);
  p.setPen(color(ThemeRole::Text));
  p.drawText(QRectF(left, 0, name_w, height()), Qt::AlignVCenter | Qt::AlignLeft, name);
  if (type_w > 0) {
    p.setFont(type_font);
    p.setPen(color(ThemeRole::MutedText));
    // The type follows the name directly instead of lining up at the right edge, so its position
    // varies from row to row.
    p.drawText(QRectF(left + name_w + 8, 0, type_w, height()), Qt::AlignVCenter | Qt::AlignLeft,
               type_);
  }
}

// Widgets are made without a parent and get one when they are put into a layout or the scroll
// area, which then owns them through Qt's parent tree. An empty handler is allowed and its click
// does nothing.
ColumnChooserView::ColumnChooserView(const DataGridModel& grid, Handlers handlers, QWidget* parent)
    : QWidget(parent), handlers_(std::move(handlers)) {
  setObjectName(QStringLiteral("column-chooser"));
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);

  auto* title_row = new QHBoxLayout();
  title_row->setContentsMargins(18, 16, 18, 4);
  title_row->setSpacing(10);
  auto* icon = new QLabel();
  icon->setPixmap(icon_pixmap(Icon::Columns, 16, color(ThemeRole::Accent), devicePixelRatioF()));
  title_row->addWidget(icon);
  title_row->addWidget(
      new ThemedLabel(QString::fromUtf8(kChooserTitle), ThemeRole::Text, 13, QFont::DemiBold), 1);
  box->addLayout(title_row);

  count_ = new ThemedLabel(QString(), ThemeRole::MutedText, 12);
  count_->setObjectName(QStringLiteral("column-filter-count"));
  count_->setContentsMargins(18, 0, 18, 10);
  box->addWidget(count_);

  auto* list = new QWidget();
  list->setObjectName(QStringLiteral("column-filter-list"));
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  all_ =
      new ChooserRow(QStringLiteral("column-filter-all"), QStringLiteral("TODAS"), QString(), true);
  connect(all_, &ChooserRow::clicked, this, [this] {
    // Passes the state shown before the click: true means every column is checked at present, so
    // the handler can tell whether to set or clear them.
    if (handlers_.toggle_all) handlers_.toggle_all(all_->checked());
  });
  rows->addWidget(all_);
  auto* divider = new Rule(true, 10);
  // Nine pixels put the 1 px line at y = 4 with 4 px free on either side; the list height below
  // adds the same 9.
  divider->setFixedHeight(9);
  divider->setObjectName(QStringLiteral("column-filter-divider"));
  rows->addWidget(divider);
  for (std::size_t i = 0; i < grid.columns().size(); ++i) {
    const GridColumn& c = grid.columns()[i];
    auto* row = new ChooserRow(QStringLiteral("column-filter-%1").arg(i), qs(c.name.view()),
                               qs(db::unicode_lower(c.type_name.view())), false);
    // The index is captured by value, since `i` is gone by the time of the click.
    connect(row, &ChooserRow::clicked, this, [this, i] {
      if (handlers_.toggle) handlers_.toggle(i);
    });
    rows->addWidget(row);
    rows_.push_back(row);
  }
  auto* scroll = new QScrollArea();
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(list);
  scroll->viewport()->setAutoFillBackground(false);
  // Must come after setWidget(), which turns the list's background filling on; otherwise the list
  // would cover the modal's own surface.
  list->setAutoFillBackground(false);
  // One 30 px row per column, one for "TODAS", and the divider. Five columns give 189; eleven give
  // 369 and still fit, while twelve give 399 and scroll within 380.
  const int list_height = static_cast<int>(30 * (rows_.size() + 1) + 9);
  scroll->setFixedHeight(std::min(380, list_height));
  auto* list_margin = new QHBoxLayout();
  list_margin->setContentsMargins(8, 0, 8, 0);
  list_margin->addWidget(scroll);
  box->addLayout(list_margin);

  auto* footer = new Rule(false, 0);
  footer->setObjectName(QStringLiteral("column-filter-footer"));
  auto* f = new QHBoxLayout(footer);
  f->setContentsMargins(14, 14, 14, 14);
  f->setSpacing(8);
  warning_ = new ThemedLabel(QString::fromUtf8(kChooserNoneChecked), ThemeRole::Warning, 12);
  warning_->setObjectName(QStringLiteral("column-filter-warning"));
  f->addWidget(warning_, 1);
  // Takes up the free width while the warning is hidden, keeping the buttons at the right; a
  // hidden widget gets no room in a layout.
  f->addStretch(0);
  cancel_ = new Button(QStringLiteral("column-filter-cancel"), ButtonVariant::Ghost);
  cancel_->set_label(QStringLiteral("Cancelar")).set_large(true);
  cancel_->on_click([this] {
    if (handlers_.cancel) handlers_.cancel();
  });
  f->addWidget(cancel_);
  apply_ = new Button(QStringLiteral("column-filter-apply"), ButtonVariant::Accent);
  apply_->set_label(QStringLiteral("Aplicar")).set_large(true);
  apply_->on_click([this] {
    if (handlers_.apply) handlers_.apply();
  });
  f->addWidget(apply_);
  box->addSpacing(8);
  box->addWidget(footer);
  // Has to be last, as it uses the rows, labels and buttons made above.
  sync(grid);
}

// Without pending flags it leaves the view as it is. With 3 of 5 set, the count reads "3 de 5
// visíveis", "TODAS" is unchecked and apply is enabled; with none set, the warning shows and apply
// is disabled.
void ColumnChooserView::sync(const DataGridModel& grid) {
  const auto& flags = grid.chooser_flags();
  if (!flags) return;
  const auto checked = static_cast<std::size_t>(std::ranges::count(*flags, true));
  // A row beyond the end of the flags counts as unchecked, which also keeps the index in range.
  for (std::size_t i = 0; i < rows_.size(); ++i)
    rows_[i]->set_checked(i < flags->size() && (*flags)[i]);
  all_->set_checked(checked == flags->size());
  count_->setText(qs(fmt::format("{} de {} visíveis", format_thousands(checked),
                                 format_thousands(flags->size()))));
  warning_->setVisible(checked == 0);
  apply_->set_disabled(checked == 0);
}

QString ColumnChooserView::count_text() const { return count_->text(); }

// Asks for the label's own hidden flag, since isVisible() would also be false while the chooser
// itself is not on screen.
bool ColumnChooserView::warning_shown() const { return !warning_->isHidden(); }

}  // namespace tavoln::ui
