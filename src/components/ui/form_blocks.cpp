// The users tabs' check row, section card and secret clipboard copy.
#include "components/ui/form_blocks.h"

#include <memory>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "components/ui/style.h"

namespace tavoln::ui {

// Builds a row in which the box and the text beside it run the same handler. A disabled row is
// laid out alike but gets no connections, so clicking it does nothing.
CheckRow::CheckRow(const QString& id, bool checked, bool enabled, const QString& label,
                   const QString& hint, std::function<void()> on_click, QWidget* parent)
    : ClickableWidget(parent), enabled_(enabled) {
  setObjectName(id);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  // The holder's 1 px top padding lines the box up with the label's first line.
  auto* holder = new QWidget;
  auto* hl = new QVBoxLayout(holder);
  hl->setContentsMargins(0, 1, 0, 0);
  box_ = new CheckBox(id + QStringLiteral("-box"), checked);
  box_->setEnabled(enabled);
  hl->addWidget(box_);
  holder->setFixedWidth(16);
  row->addWidget(holder, 0, Qt::AlignTop);
  auto* texts = new QWidget;
  // Mouse events pass through the texts to the row, which makes the label and the hint clickable
  // without handlers of their own.
  texts->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->setMinimumWidth(0);
  auto* col = new QVBoxLayout(texts);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  label_ = new ThemedLabel(label, ThemeRole::Text, 13);
  label_->setWordWrap(true);
  // Lets the wrapped label shrink with the row; otherwise its own minimum width could hold a
  // narrow form open.
  label_->setMinimumWidth(1);
  col->addWidget(label_);
  if (!hint.isEmpty()) {
    hint_ = hint_text(hint);
    hint_->setWordWrap(true);
    hint_->setMinimumWidth(1);
    col->addWidget(hint_);
  }
  row->addWidget(texts, 1, Qt::AlignTop);
  if (!enabled) return;
  setCursor(Qt::PointingHandCursor);
  take_keyboard_clicks();
  // Both connections share one handler object, so any state it captured is common to a click on
  // the box and one on the row.
  auto shared = std::make_shared<std::function<void()>>(std::move(on_click));
  // The box's release never reaches the row (ClickableWidget accepts it), so one click runs
  // the handler once.
  connect(box_, &ClickableWidget::clicked, this, [shared] { (*shared)(); });
  connect(this, &ClickableWidget::clicked, this, [shared] { (*shared)(); });
}

void CheckRow::paintEvent(QPaintEvent*) {
  if (!hasFocus()) return;
  // The focus ring goes round the box, where the keyboard acts.
  QPainter p(this);
  // The box sits inside the holder, so its own position is relative to that; mapTo gives it in the
  // row's coordinates, where the painter works.
  const QRectF box(box_->mapTo(this, QPoint(0, 0)), box_->size());
  paint_focus(p, box.adjusted(-3, -3, 3, 3), 7);
}

// The row is created without a parent; adding it to a layout gives it one, and until then the
// caller owns it.
CheckRow* check_row(const QString& id, bool checked, bool enabled, const QString& label,
                    const QString& hint, std::function<void()> on_click) {
  return new CheckRow(id, checked, enabled, label, hint, std::move(on_click));
}

SectionCard::SectionCard(const QString& title, QWidget* parent) : QWidget(parent) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 16, 16, 16);
  column_->setSpacing(12);
  title_ = new ThemedLabel(title, ThemeRole::Text, 13, QFont::DemiBold);
  title_->setObjectName(QStringLiteral("card-title"));
  column_->addWidget(title_);
}

// Children stack below the title in the order they are added, and the layout makes the card their
// parent.
void SectionCard::add(QWidget* child) { column_->addWidget(child); }

void SectionCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in on each side, a one-pixel outline falls on pixel centres instead of blurring
  // over two rows under antialiasing.
  paint_panel(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, color(ThemeRole::RaisedSurface),
              color(ThemeRole::Border));
}

SectionCard* section_card(const QString& title) { return new SectionCard(title); }

// The clipboard takes ownership of the data, so it is not deleted here. The timer hangs from the
// application, not from a widget, so the clearing still happens after the tab that copied the
// secret is closed.
void copy_secret_to_clipboard(const QString& secret, std::chrono::milliseconds keep) {
  auto* data = new QMimeData;
  data->setText(secret);
  // KDE's and other clipboard managers keep no history of data carrying this hint.
  data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  QApplication::clipboard()->setMimeData(data);
  QTimer::singleShot(keep, qApp, [secret] { clear_secret_from_clipboard(secret); });
}

void clear_secret_from_clipboard(const QString& secret) {
  QClipboard* clipboard = QApplication::clipboard();
  // Compared first, so that something the user copied in the meantime is left in place.
  if (clipboard->text() == secret) clipboard->clear();
}

}  // namespace tavoln::ui
