// The export dialog's painted pieces and its progress and result views.
#include "screens/export_dialog/export_widgets.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "components/ui/dialog_blocks.h"
#include "components/ui/key_scope.h"
#include "components/ui/style.h"

namespace tavoln::ui {

namespace {

// Constructing the layout with `owner` installs it there, so the widget owns it. Margins are
// zeroed because Qt would otherwise use the style's defaults; callers that want some set them
// afterwards.
QVBoxLayout* bare_column(QWidget* owner, int gap) {
  auto* l = new QVBoxLayout(owner);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  return l;
}

// The label's constructor is given a size but no family, so the mono font is set on it afterwards.
// The label has no parent until a layout takes it.
QLabel* mono_label(const QString& text, qreal size, ThemeRole role) {
  auto* l = new ThemedLabel(text, role, size);
  l->setFont(mono_font(size));
  return l;
}

}  // namespace

// --- FormatCard ------------------------------------------------------------------------------

FormatCard::FormatCard(const ExportFormatTexts& texts, bool current, QWidget* parent)
    : ClickableWidget(parent),
      card_(QString::fromUtf8(texts.card)),
      extension_(QStringLiteral(".") + QString::fromUtf8(texts.extension)),
      current_(current) {
  // The extension makes the name differ from card to card, as in "export-format-csv", so a single
  // card can be looked up.
  setObjectName(QStringLiteral("export-format-") + QString::fromUtf8(texts.extension));
  setFixedHeight(46);
  setMinimumWidth(0);
  // Cards in a row share its width, and the 100 in sizeHint is only a preference. The height is
  // fixed at the same 46 that sizeHint reports; change both together.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  // A card picks like a button: Space or Enter on the focused one.
  take_keyboard_clicks();
  set_takes_enter(this, true);
}

void FormatCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = current_ ? color(ThemeRole::AccentSoft) : color(ThemeRole::SunkenSurface);
  QColor border = current_ ? color(ThemeRole::Accent) : color(ThemeRole::Border);
  // Hover restyles only a card that is not current, so the selected one keeps its accent colours
  // under the pointer. The tint is blended over the fill rather than replacing it.
  if (!current_ && hovered()) {
    fill = blend(hover_tint(), fill);
    border = color(ThemeRole::StrongBorder);
  }
  // The half pixel inset centres the 1 px border on whole pixels inside the widget; on the
  // widget's edge itself half of the line would be clipped.
  paint_panel(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, fill, border);
  const QFont name_font = ui_font(13, QFont::DemiBold);
  const QFont ext_font = mono_font(10.5);
  const QFontMetricsF nm(name_font), em(ext_font);
  // Name and extension are centred as one block with a 1 px gap. With line heights of 17 and 14
  // the block is 32 high, and in a 46 px card it starts at 7.
  const qreal total = nm.height() + 1 + em.height();
  const qreal top = (height() - total) / 2;
  p.setFont(name_font);
  p.setPen(current_ ? color(ThemeRole::Text) : color(ThemeRole::SecondaryText));
  p.drawText(QRectF(0, top, width(), nm.height()), Qt::AlignCenter, card_);
  p.setFont(ext_font);
  p.setPen(color(ThemeRole::MutedText));
  // The offset repeats the 1 px gap counted in `total`; changing one without the other would push
  // the block off centre.
  p.drawText(QRectF(0, top + nm.height() + 1, width(), em.height()), Qt::AlignCenter, extension_);
  // Painted last so that the panel and the texts cannot cover the focus mark.
  paint_focus(p, QRectF(rect()), 7, fill);
}

// --- FramedPanel -----------------------------------------------------------------------------

FramedPanel::FramedPanel(ThemeRole fill, ThemeRole border, qreal radius, QWidget* parent)
    : QWidget(parent), fill_(fill), border_(border), radius_(radius) {}

// The members hold theme roles, not colours, and are resolved on each paint, so a palette change
// needs a repaint but no new panel. The inset keeps the border inside the widget, as on the format
// card.
void FramedPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint_panel(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, color(fill_),
              color(border_));
}

// --- progress and result ---------------------------------------------------------------------

ExportProgressView::ExportProgressView(QWidget* parent) : QWidget(parent) {
  // The constructor builds every part once with empty texts, and set_texts later changes them in
  // place. The pointers kept as members stay valid as long as the view, which owns the widgets
  // through its layouts.
  setObjectName(QStringLiteral("export-progress"));
  auto* col = bare_column(this, 10);
  col->setContentsMargins(0, 18, 0, 18);
  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  table_ = new ElidedText({}, ThemeRole::Text, ui_font(13));
  table_->setObjectName(QStringLiteral("export-progress-table"));
  position_ = new ThemedLabel({}, ThemeRole::MutedText, 12);
  position_->setObjectName(QStringLiteral("export-progress-position"));
  // The position keeps its natural width while the table line has the row's stretch, so a long
  // table name gives way instead of the counter.
  position_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  top->addWidget(table_, 1, Qt::AlignVCenter);
  top->addWidget(position_, 0, Qt::AlignVCenter);
  // The labels of this row were created without a parent. Adding the row to `col`, which already
  // sits on this view, makes the view their parent.
  col->addLayout(top);
  track_ = new ProgressTrack;
  track_->setObjectName(QStringLiteral("export-progress-track"));
  col->addWidget(track_);
  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(10);
  file_ = mono_label({}, 11.5, ThemeRole::MutedText);
  file_->setObjectName(QStringLiteral("export-progress-file"));
  rows_ = mono_label({}, 11.5, ThemeRole::MutedText);
  rows_->setObjectName(QStringLiteral("export-progress-rows"));
  bottom->addWidget(file_);
  // The stretch takes the spare width, holding the file name at the left and the row counts at the
  // right.
  bottom->addStretch(1);
  bottom->addWidget(rows_);
  col->addLayout(bottom);
}

void ExportProgressView::set_texts(const ExportProgressTexts& texts) {
  table_->set_text(QString::fromStdString(texts.table_line));
  // Hidden for a run of a single table. The label then keeps its old text, which is harmless as it
  // is set again before a run with a position shows it.
  position_->setVisible(texts.position.has_value());
  if (texts.position) position_->setText(QString::fromStdString(*texts.position));
  track_->set_fraction(texts.fraction);
  file_->setText(QString::fromStdString(texts.file_name));
  rows_->setText(QString::fromStdString(texts.rows_line));
}

// The widget is returned without a parent, so the caller must place it in a layout or delete it.
// It is a snapshot: later changes to `summary` do not reach it.
QWidget* export_result_view(const db::ExportSummary& summary) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("export-result"));
  auto* col = bare_column(view, 8);
  col->setContentsMargins(0, 22, 0, 22);
  col->addWidget(new IconDisc(44, Icon::Check, 22, ThemeRole::SuccessSoft, ThemeRole::Success), 0,
                 Qt::AlignHCenter);
  auto* title =
      new ThemedLabel(QStringLiteral("Exportação concluída"), ThemeRole::Text, 15, QFont::DemiBold);
  col->addWidget(title, 0, Qt::AlignHCenter);
  auto* line = new ThemedLabel(QString::fromStdString(export_summary_text(summary)),
                               ThemeRole::SecondaryText, 13);
  line->setObjectName(QStringLiteral("export-result-summary"));
  col->addWidget(line, 0, Qt::AlignHCenter);
  // The names get a widget and column of their own so that they can sit without gaps, while the
  // outer column keeps 8 px between its blocks.
  auto* files = new QWidget;
  files->setObjectName(QStringLiteral("export-result-files"));
  auto* list = bare_column(files, 0);
  list->setContentsMargins(0, 4, 0, 0);
  const ExportResultFiles shown = export_result_files(summary.files);
  for (const std::string& name : shown.names)
    list->addWidget(mono_label(QString::fromStdString(name), 11.5, ThemeRole::MutedText), 0,
                    Qt::AlignHCenter);
  // Present only when export_result_files left names out, so this row follows the sixth name.
  if (shown.more)
    list->addWidget(mono_label(QString::fromStdString(*shown.more), 11.5, ThemeRole::MutedText), 0,
                    Qt::AlignHCenter);
  QLabel* folder = mono_label(QString::fromStdString(shown.folder), 11.5, ThemeRole::MutedText);
  folder->setObjectName(QStringLiteral("export-result-folder"));
  folder->setContentsMargins(0, 4, 0, 0);
  folder->setWordWrap(true);
  folder->setAlignment(Qt::AlignHCenter);
  // Added without a layout alignment, unlike the names above, so the label gets the full width to
  // wrap a long path in. Its own setAlignment then centres the wrapped lines.
  list->addWidget(folder);
  col->addWidget(files);
  return view;
}

}  // namespace tavoln::ui
