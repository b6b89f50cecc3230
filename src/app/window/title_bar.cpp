// The title bar: menu button, title, update notice, drag areas and window buttons.
#include "title_bar.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QSvgRenderer>
#include <QWindow>

#include "app/shell/assets.h"
#include "components/ui/builders.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

// Counts the presses that turned into drags; it rises before the system is asked, so a refused
// move counts too.
int g_system_move_requests = 0;

// Hover as the pointer stands now: a leave that never arrived (the pointer left through an
// overlay or another window) keeps no button lit.
bool hovered(const QWidget* w) {
  // Both tests are needed: underMouse() can stay set after a lost leave, and the position alone
  // would also be true while an overlay covers the widget.
  return w->underMouse() && w->rect().contains(w->mapFromGlobal(QCursor::pos()));
}

// The application menu button: brand mark, "Tavoln" and a chevron.
class MenuButton : public QWidget {
 public:
  explicit MenuButton(TitleBar* bar) : QWidget(bar), bar_(bar) {
    setObjectName(QStringLiteral("app-menu"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedSize(sizeHint());
  }
  QSize sizeHint() const override {
    QFontMetrics fm(ui_font(13, QFont::DemiBold));
    // From left to right: padding 8, mark 15, gap 7, text, gap 7, chevron 11, padding 6. A 50 px
    // text gives 104. paintEvent walks the same offsets, so change both together.
    return {8 + 15 + 7 + fm.horizontalAdvance(QStringLiteral("Tavoln")) + 7 + 11 + 6, 26};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Reads the bar's menu state at paint time, so the button stays tinted while the menu is open
    // even when the pointer is elsewhere; the open state wins over hover.
    if (bar_->menu_open() || hovered(this)) {
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()), 6, 6);
      p.fillPath(path, bar_->menu_open() ? selected_tint() : hover_tint());
    }
    int x = 8;
    // If the asset does not load, the mark is left blank, but x still advances past its slot, so
    // the text and chevron keep their places.
    if (auto svg = asset_source_load(kBrandMarkPath)) {
      QSvgRenderer mark(QByteArray(svg->data(), static_cast<qsizetype>(svg->size())));
      mark.render(&p, QRectF(x, (height() - 15) / 2.0, 15, 15));
    }
    x += 15 + 7;
    QFont font = ui_font(13, QFont::DemiBold);
    p.setFont(font);
    p.setPen(color(ThemeRole::Text));
    int text_width = QFontMetrics(font).horizontalAdvance(QStringLiteral("Tavoln"));
    p.drawText(QRect(x, 0, text_width, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Tavoln"));
    x += text_width + 7;
    paint_icon(p, QRectF(x, (height() - 11) / 2.0, 11, 11), Icon::ChevronDown, 11,
               color(ThemeRole::MutedText));
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    event->accept();
    // Reacts to the press, not the release, and only announces it. The open look comes back later
    // through TitleBar::set_menu_open.
    emit bar_->menu_pressed();
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  TitleBar* bar_;
};

// Only switches the window state; the maximize button learns of it from the window's state change
// event, so a double click on a drag area updates the icon as well.
void toggle_maximized(QWidget* window) {
  if (window->isMaximized()) window->showNormal();
  else window->showMaximized();
}

// A part of the bar that moves the window; the left one also draws the title.
class DragArea : public QWidget {
 public:
  // `title` is kept as a pointer, not copied: it must outlive the area, and whoever changes the
  // string must also ask for a new layout and a repaint. Null makes a blank area that only moves
  // the window.
  DragArea(const QString& id, QWidget* window, QWidget* parent, const std::string* title)
      : QWidget(parent), window_(window), title_(title) {
    setObjectName(id);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
  // The whole title: the bar hands out its free room to both areas only after the title fits.
  QSize sizeHint() const override {
    if (!title_ || title_->empty()) return {0, TitleBar::kHeight};
    QFontMetrics fm(ui_font(13));
    // The same offsets as in paintEvent. With a 5 px slash and a 100 px title this is 4 + 5 + 8 +
    // 100 + 4 = 121; at that width the painter has 121 - 17 - 4 = 100 px for the title, so nothing
    // is elided.
    return {4 + fm.horizontalAdvance(QStringLiteral("/")) + 8 +
                fm.horizontalAdvance(qs(shown_name(*title_))) + 4,
            TitleBar::kHeight};
  }
  // Lets the layout squeeze the area below its title, which is then elided, rather than have a
  // long title set a minimum width for the window.
  QSize minimumSizeHint() const override { return {0, 0}; }
  // Compares the laid out width with the full hint, so the answer is meaningful only after the
  // layout has run for the current title.
  bool title_elided() const { return title_ && !title_->empty() && width() < sizeHint().width(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!title_ || title_->empty()) return;
    QPainter p(this);
    QFont font = ui_font(13);
    p.setFont(font);
    QFontMetrics fm(font);
    int x = 4;
    p.setPen(color(ThemeRole::MutedText));
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("/"));
    x += fm.horizontalAdvance(QStringLiteral("/")) + 8;
    // The clamp keeps the width from going negative once the area is narrower than the slash and
    // its gaps.
    QString text =
        fm.elidedText(qs(shown_name(*title_)), Qt::ElideRight, std::max(0, width() - x - 4));
    p.setPen(color(ThemeRole::SecondaryText));
    p.drawText(QRect(x, 0, std::max(0, width() - x), height()), Qt::AlignVCenter | Qt::AlignLeft,
               text);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    event->accept();
    // Nothing moves yet. The pointer and window positions at the press are kept so that a manual
    // move can later be worked out from them.
    press_global_ = event->globalPosition().toPoint();
    press_origin_ = window_->pos();
    pressed_ = true;
    manual_ = false;
  }
  // The move starts only past the drag distance: a system move begun on the press of a plain
  // click goes on following the pointer after the release under some window managers.
  // Where the system cannot move the window itself, the area follows the pointer.
  void mouseMoveEvent(QMouseEvent* event) override {
    // A release may never reach this widget, for instance when the system took over the move; the
    // next move without the left button then drops the stale state.
    if (!(event->buttons() & Qt::LeftButton)) pressed_ = manual_ = false;
    const QPoint global = event->globalPosition().toPoint();
    if (pressed_) {
      // Horizontal and vertical travel are added up: with a drag distance of 10, 6 px right and 5
      // px down make 11 and start the move, while 5 and 4 do not.
      if ((global - press_global_).manhattanLength() <
          QGuiApplication::styleHints()->startDragDistance())
        return;
      // Cleared before asking, so one press leads to at most one system move request.
      pressed_ = false;
      ++g_system_move_requests;
      QWindow* handle = window_->windowHandle();
      // There is no handle until the native window exists; that case and a refusal both fall
      // through to the manual move.
      if (handle && handle->startSystemMove()) return;
      manual_ = true;
    }
    // A maximized window is not moved by hand; a system move was already tried above whatever the
    // window state.
    if (!manual_ || window_->isMaximized()) return;
    // Measured from the press, not from the last event, so rounding or skipped events add no
    // drift. Window at (100, 50), press at (300, 60), pointer now at (320, 75): the window goes to
    // (120, 65).
    window_->move(press_origin_ + global - press_global_);
  }
  void mouseReleaseEvent(QMouseEvent*) override { pressed_ = manual_ = false; }
  // Qt delivers the second press of a double click here instead of to mousePressEvent, so pressed_
  // stays false and a small wobble during it starts no drag.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    event->accept();
    toggle_maximized(window_);
  }

 private:
  QWidget* window_;
  const std::string* title_;
  QPoint press_global_;
  QPoint press_origin_;
  bool pressed_ = false;  // down, not moved past the drag distance yet
  bool manual_ = false;
};

// The order matters: the values index kIds in the WindowButton constructor.
enum class WindowButtonKind { Minimize, Maximize, Close };

// Acts on the top-level window directly, without going through the bar, and watches that window's
// events to keep its own icon and tooltip current.
class WindowButton : public QWidget {
 public:
  WindowButton(WindowButtonKind kind, QWidget* window, QWidget* parent)
      : QWidget(parent), kind_(kind), window_(window) {
    static const char* const kIds[] = {"win-min", "win-max", "win-close"};
    setObjectName(QString::fromLatin1(kIds[static_cast<int>(kind)]));
    setAttribute(Qt::WA_Hover);
    setFixedWidth(TitleBar::kWindowButtonWidth);
    refresh_tooltip();
    window->installEventFilter(this);  // maximize and restore swap the icon and its tooltip
  }
  void refresh_tooltip() {
    switch (kind_) {
      case WindowButtonKind::Minimize: setToolTip(QStringLiteral("Minimizar")); break;
      case WindowButtonKind::Maximize:
        // Names what a click will do, not the present state, so it must be set again whenever the
        // window is maximized or restored.
        setToolTip(window_->isMaximized() ? QStringLiteral("Restaurar")
                                          : QStringLiteral("Maximizar"));
        break;
      case WindowButtonKind::Close: setToolTip(QStringLiteral("Fechar")); break;
    }
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::WindowStateChange) {
      refresh_tooltip();
      update();
    }
    // The filter only observes: returning true would keep the event from the window itself.
    return false;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    bool hover = hovered(this);
    QColor tint = color(hover ? ThemeRole::Text : ThemeRole::SecondaryText);
    if (hover && kind_ == WindowButtonKind::Close) {
      // A fixed red instead of a theme colour, which is why the glyph on it is forced to white
      // below.
      p.fillRect(rect(), QColor::fromHslF(0.0f, 0.75f, 0.48f));
      tint = Qt::white;
    } else if (hover) {
      p.fillRect(rect(), hover_tint());
    }
    if (kind_ == WindowButtonKind::Minimize) {
      // The drawing's 1 px bar falls between two pixel rows at this size and shows as a pale
      // 2 px smear; it is filled on the pixel grid instead, as wide as the other glyphs.
      const qreal ratio = devicePixelRatioF();
      // One device pixel in logical units: at a ratio of 1.5 this is 0.67.
      const qreal unit = 1.0 / ratio;
      // The bar starts at 6 of 24 units in a centred 14 px box. For a 46 px wide button at ratio 1
      // that is 16 + 3.5 = 19.5, rounded to 20. Scaling to device pixels before rounding and back
      // after it keeps the edge on the grid at fractional ratios too.
      const qreal left = std::round(((width() - 14) / 2.0 + 14 * 6.0 / 24) * ratio) / ratio;
      const qreal top = std::round((height() / 2.0) * ratio) / ratio;
      p.setRenderHint(QPainter::Antialiasing, false);
      // The bar is 12 of 24 units, so 7 px at ratio 1; at 1.5 it is 10.5, rounded to 11 device
      // pixels.
      p.fillRect(QRectF(left, top, std::round(14 * 12.0 / 24 * ratio) / ratio, unit), tint);
      return;
    }
    Icon icon = kind_ == WindowButtonKind::Minimize ? Icon::Minimize
                : kind_ == WindowButtonKind::Close  ? Icon::Close
                : window_->isMaximized()            ? Icon::Restore
                                                    : Icon::Maximize;
    paint_icon(p, QRectF((width() - 14) / 2.0, (height() - 14) / 2.0, 14, 14), icon, 14, tint);
  }
  // Accepted so that the press does not travel on to the parent; the action itself waits for the
  // release.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Releasing outside the button cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    switch (kind_) {
      case WindowButtonKind::Minimize: window_->showMinimized(); break;
      case WindowButtonKind::Maximize: toggle_maximized(window_); break;
      // An ordinary close request: the window's close check decides.
      case WindowButtonKind::Close: window_->close(); break;
    }
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  WindowButtonKind kind_;
  QWidget* window_;
};

// A flat accent-coloured text button for the bar. Its size is fixed from the label when it is
// built, and the label does not change afterwards; a different label means a new button.
class TextButton : public QWidget {
 public:
  TextButton(const QString& id, const QString& label, std::function<void()> on_click,
             QWidget* parent)
      : QWidget(parent), label_(label), on_click_(std::move(on_click)) {
    setObjectName(id);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    QFontMetrics fm(ui_font(12, QFont::Medium));
    // 6 px of room on each side of the label: a 60 px text gives a button of 72 by 22.
    setFixedSize(fm.horizontalAdvance(label_) + 12, 22);
  }
  QString label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered(this)) {
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()), 5, 5);
      p.fillPath(path, hover_tint());
    }
    p.setFont(ui_font(12, QFont::Medium));
    p.setPen(color(ThemeRole::Accent));
    p.drawText(rect(), Qt::AlignCenter, label_);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        on_click_)
      on_click_();
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  QString label_;
  std::function<void()> on_click_;
};

}  // namespace

int system_move_requests() { return g_system_move_requests; }

int download_percent(std::uint64_t received, std::uint64_t total) {
  // An unknown size shows as 0% and avoids a division by zero.
  if (total == 0) return 0;
  // Divide first where the product could overflow.
  std::uint64_t percent =
      received > UINT64_MAX / 100 ? received / total * 100 : received * 100 / total;
  // More bytes than announced must not show above 100: 300 of 200 gives 150, cut to 100. In the
  // ordinary case 50 of 200 gives 5000 / 200 = 25.
  return static_cast<int>(std::min<std::uint64_t>(percent, 100));
}

std::string update_notice_text(const UpdateNotice& n) {
  switch (n.kind) {
    case UpdateNotice::Kind::Idle: return {};
    // The closing dot separates the text from the button that follows it in the row; the
    // downloading text has no button after it and so no dot.
    case UpdateNotice::Kind::Available: return "Versão " + n.version + " disponível ·";
    case UpdateNotice::Kind::Downloading:
      return "Baixando a versão " + n.version + "… " +
             std::to_string(download_percent(n.received, n.total)) + "%";
    case UpdateNotice::Kind::Ready: return "Versão " + n.version + " pronta ·";
  }
  return {};
}

// The way for code outside this unit to get a TextButton, whose class is local to it; the result
// belongs to `parent`.
QWidget* title_bar_button(const QString& id, const QString& label, std::function<void()> on_click,
                          QWidget* parent) {
  return new TextButton(id, label, std::move(on_click), parent);
}

TitleBar::TitleBar(QWidget* window, QWidget* parent) : QWidget(parent), window_(window) {
  setObjectName(QStringLiteral("titlebar"));
  setFixedHeight(kHeight);
  auto* row = new QHBoxLayout(this);
  // The 1 px bottom margin keeps the children off the border line that paintEvent draws there.
  row->setContentsMargins(0, 0, 0, 1);
  row->setSpacing(0);

  auto* left = new QWidget(this);
  auto* left_row = new QHBoxLayout(left);
  left_row->setContentsMargins(6, 0, 0, 0);
  menu_button_ = new MenuButton(this);
  left_row->addWidget(menu_button_, 0, Qt::AlignVCenter);
  row->addWidget(left);

  // Hands over the address of title_, which is valid for as long as the area lives because the
  // area is a child of the bar.
  drag_ = new DragArea(QStringLiteral("titlebar-drag"), window, this, &title_);
  // No stretch factors: each area gets its size hint first (the left one the whole title), then
  // the two share what is left.
  row->addWidget(drag_);
  update_ = new QWidget(this);
  update_->setObjectName(QStringLiteral("update-notice"));
  update_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  // Left empty here; rebuild_update_area fills it and expects this layout to exist.
  new QHBoxLayout(update_);
  update_->layout()->setContentsMargins(0, 0, 0, 0);
  update_->layout()->setSpacing(6);
  row->addWidget(update_);
  drag_right_ = new DragArea(QStringLiteral("titlebar-drag-right"), window, this, nullptr);
  row->addWidget(drag_right_);

  buttons_ = new QWidget(this);
  auto* button_row = new QHBoxLayout(buttons_);
  button_row->setContentsMargins(0, 0, 0, 0);
  button_row->setSpacing(0);
  for (WindowButtonKind k :
       {WindowButtonKind::Minimize, WindowButtonKind::Maximize, WindowButtonKind::Close})
    button_row->addWidget(new WindowButton(k, window, buttons_));
  row->addWidget(buttons_);
  // Has to come after update_ and drag_right_ are created, since it shows or hides both.
  rebuild_update_area();
}

void TitleBar::set_title(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  // The area's size hint depends on the title, so the row must be laid out again; the repaint is
  // asked for separately because the new title may leave the geometry unchanged.
  drag_->updateGeometry();
  drag_->update();
}

// The cast holds because the constructor always creates drag_ as a DragArea.
bool TitleBar::title_elided() const { return static_cast<const DragArea*>(drag_)->title_elided(); }

void TitleBar::set_menu_open(bool open) {
  if (open == menu_open_) return;
  menu_open_ = open;
  menu_button_->update();
}

void TitleBar::set_update_notice(const UpdateNotice& notice) {
  if (notice == notice_) return;
  // The progress ticks change the text only: the row, its spinner included, stays.
  const bool same_row = notice.kind == notice_.kind && notice.version == notice_.version &&
                        notice.package == notice_.package && update_text_;
  notice_ = notice;
  if (!same_row) {
    rebuild_update_area();
    return;
  }
  update_text_->setText(qs(update_notice_text(notice_)));
  // The new text may be wider, as from 9% to 10%, and the area has a fixed size policy, so the bar
  // must read its hint again.
  update_->updateGeometry();
}

void TitleBar::set_window_buttons_visible(bool visible) { buttons_->setVisible(visible); }

void TitleBar::rebuild_update_area() {
  QLayout* row = update_->layout();
  // takeAt gives up ownership of the item, and deleting an item does not delete its widget, so
  // both are deleted here.
  while (QLayoutItem* item = row->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // The label it pointed to has just been deleted. While idle it stays null, which makes
  // set_update_notice rebuild the row for the next notice.
  update_text_ = nullptr;
  bool shown = notice_.kind != UpdateNotice::Kind::Idle;
  update_->setVisible(shown);
  // Without a notice the left area alone fills the space up to the window buttons; with one, the
  // right area keeps the room beyond the notice draggable.
  drag_right_->setVisible(shown);
  if (!shown) return;
  auto icon_label = [this](Icon icon, ThemeRole role) {
    auto* l = new QLabel(update_);
    l->setPixmap(icon_pixmap(icon, 13, color(role), devicePixelRatioF()));
    return l;
  };
  if (notice_.kind == UpdateNotice::Kind::Available)
    row->addWidget(icon_label(Icon::Download, ThemeRole::Accent));
  if (notice_.kind == UpdateNotice::Kind::Ready)
    row->addWidget(icon_label(Icon::Check, ThemeRole::Success));
  if (notice_.kind == UpdateNotice::Kind::Downloading)
    row->addWidget(loading_dots(QStringLiteral("update-spinner")));
  // Created without a parent; adding it to the layout below makes it a child of update_, which
  // then owns it.
  auto* text = new ThemedLabel(qs(update_notice_text(notice_)), ThemeRole::MutedText, 12);
  text->setObjectName(QStringLiteral("update-text"));
  update_text_ = text;
  row->addWidget(text);
  if (notice_.kind == UpdateNotice::Kind::Available) {
    row->addWidget(title_bar_button(
        QStringLiteral("update-start"), QStringLiteral("Atualizar"),
        [this] {
          // The callback is looked up at the click, so it may be set or replaced after the row was
          // built; an empty one makes the click do nothing.
          if (on_update_start) on_update_start();
        },
        update_));
  } else if (notice_.kind == UpdateNotice::Kind::Ready && notice_.package) {
    QWidget* b = title_bar_button(
        QStringLiteral("update-install"), QStringLiteral("Instalar"),
        [this] {
          if (on_update_install) on_update_install();
        },
        update_);
    b->setToolTip(QStringLiteral("Abre o pacote baixado no instalador de programas do sistema"));
    row->addWidget(b);
  } else if (notice_.kind == UpdateNotice::Kind::Ready) {
    QWidget* b = title_bar_button(
        QStringLiteral("update-restart"), QStringLiteral("Reiniciar para atualizar"),
        [this] {
          if (on_update_restart) on_update_restart();
        },
        update_);
    b->setToolTip(QStringLiteral(
        "Fecha e reabre o Tavoln já atualizado (se algo não estiver salvo, ele pergunta antes)"));
    row->addWidget(b);
  }
}

void TitleBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Background));
  // The border fills the last pixel row, the one left free by the layout's bottom margin.
  p.fillRect(QRect(0, height() - 1, width(), 1), color(ThemeRole::Border));
}

}  // namespace tavoln::ui
