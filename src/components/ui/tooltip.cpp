// Tooltip painting and the application-wide filter that shows it in place of Qt's.
#include "components/ui/tooltip.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QTimer>

#include "components/ui/style.h"

namespace tavoln::ui {

namespace {
constexpr int kPadX = 8, kPadY = 4, kMargin = 8;
}

Tooltip::Tooltip(QWidget* window, const QString& text)
    : Overlay(window, OverlayLayer::Tooltip), text_(text) {
  setObjectName(QStringLiteral("tooltip"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFont(ui_font(12));
}

int Tooltip::text_flags() const {
  // A tip wider than its window wraps between words; a word wider than the room is broken.
  const QFontMetrics fm(font());
  const int room = text_room();
  const QRect words = fm.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, text_);
  return words.width() <= room ? Qt::TextWordWrap : Qt::TextWrapAnywhere;
}

int Tooltip::text_room() const {
  if (!parentWidget()) return 100000;
  return std::max(40, parentWidget()->width() - 2 * kMargin - 2 * kPadX);
}

QSize Tooltip::sizeHint() const {
  QFontMetrics fm(font());
  QRect r = fm.boundingRect(QRect(0, 0, text_room(), 100000), text_flags(), text_);
  return {std::min(r.width(), text_room()) + 2 * kPadX + 2 * kShadowMargin,
          r.height() + 2 * kPadY + 2 * kShadowMargin};
}

void Tooltip::show_at(const QPoint& global_pos) {
  anchor_ = global_pos;
  show_overlay();
}

void Tooltip::place(const QSize& window_size) {
  if (!parentWidget()) return;
  QSize s = sizeHint();
  QPoint local = parentWidget()->mapFromGlobal(anchor_) + QPoint(0, 18);
  QRect box(local - QPoint(kShadowMargin, kShadowMargin), s);
  // Inside the window with a small margin; above the pointer when there is no room below.
  if (box.bottom() - kShadowMargin > window_size.height() - kMargin)
    box.moveTop(local.y() - 18 - 4 - s.height() + kShadowMargin);
  box.moveTop(std::max(box.top(), -kShadowMargin + kMargin));
  box.moveLeft(std::clamp(box.left(), -kShadowMargin + kMargin,
                          window_size.width() - s.width() + kShadowMargin - kMargin));
  setGeometry(box);
}

void Tooltip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF panel =
      QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
  paint_shadows(p, panel, 5, kMediumShadow);
  paint_panel(p, panel, 5, color(ThemeRole::RaisedSurface), color(ThemeRole::StrongBorder));
  p.setPen(color(ThemeRole::Text));
  p.drawText(panel.adjusted(kPadX, kPadY, -kPadX, -kPadY),
             Qt::AlignLeft | Qt::AlignVCenter | text_flags(), text_);
}

Tooltip* visible_tooltip(QWidget* window) {
  if (!window) return nullptr;
  for (auto* t : window->findChildren<Tooltip*>(Qt::FindDirectChildrenOnly))
    if (t->isVisible()) return t;
  return nullptr;
}

namespace {

// An item view's tip for the item under the pointer: Qt would show it as rich text when it
// looks like markup, and item texts come from servers and files.
QString item_tooltip(QWidget* viewport, const QPoint& pos) {
  auto* view = qobject_cast<QAbstractItemView*>(viewport->parentWidget());
  if (!view || view->viewport() != viewport) return {};
  const QModelIndex at = view->indexAt(pos);
  return at.isValid() ? at.data(Qt::ToolTipRole).toString() : QString();
}

// The tip of a button the widget (or the scroll area whose viewport it is) draws itself.
QString drawn_tooltip(QWidget* w, const QPoint& pos) {
  if (const auto* tips = dynamic_cast<const DrawnTips*>(w)) return tips->tip_at(pos);
  auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
  if (!area || area->viewport() != w) return {};
  const auto* tips = dynamic_cast<const DrawnTips*>(area);
  return tips ? tips->tip_at(pos) : QString();
}

// Shows the widget's tool tip text (or its item's, in an item view) in our box and hides it when
// the pointer leaves, a button is pressed or the widget goes away.
class TooltipFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    switch (event->type()) {
      case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        QString text = w->toolTip();
        if (text.isEmpty()) text = item_tooltip(w, help->pos());
        if (text.isEmpty()) text = drawn_tooltip(w, help->pos());
        if (text.isEmpty()) return false;
        hide_current();
        // Built fresh each time, so it shows the text the widget holds now.
        current_ = new Tooltip(w->window(), text);
        source_ = w;
        current_->show_at(help->globalPos());
        return true;
      }
      case QEvent::Leave:
      case QEvent::MouseButtonPress:
      case QEvent::Hide:
      case QEvent::WindowDeactivate:
        if (w == source_) hide_current();
        break;
      default: break;
    }
    return false;
  }

 private:
  void hide_current() {
    if (current_) current_->deleteLater();
    current_ = nullptr;
    source_ = nullptr;
  }

  QPointer<Tooltip> current_;
  QPointer<QWidget> source_;
};

}  // namespace

void install_tooltips() {
  const QString name = QStringLiteral("tavoln-tooltips");
  if (!qApp || qApp->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
  auto* filter = new TooltipFilter(qApp);
  filter->setObjectName(name);
  qApp->installEventFilter(filter);
}

}  // namespace tavoln::ui
