// The Redis screen's chips, pane tabs, status bar and placeholders.
#include "screens/redis/redis_screen_parts.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "components/ui/button.h"
#include "components/ui/style.h"

namespace tavoln::ui {

namespace {

// Tab reaches it; a click does not leave a focus ring behind.
void take_tab_clicks(ClickableWidget* w) {
  // Qt::TabFocus leaves out click focus, so a mouse click activates the widget without moving the
  // keyboard focus to it.
  w->take_keyboard_clicks(Qt::TabFocus);
  w->setCursor(Qt::PointingHandCursor);
}

}  // namespace

// --- chips --------------------------------------------------------------------------------

TypeChip::TypeChip(int index, const QString& label, QWidget* parent)
    : ClickableWidget(parent), label_(label) {
  take_tab_clicks(this);
  setObjectName(QStringLiteral("redis-type-%1").arg(index));
  // The size is fixed once here, which works because label_ was set in the initializer list and
  // has no setter.
  setFixedSize(sizeHint());
}

QSize TypeChip::sizeHint() const {
  // The font must be the one paintEvent sets, or the label would not fit the room measured for it.
  // A label 30 px wide gives a chip of 16 + 30 + 2 = 48 by 22 px.
  return {16 + QFontMetrics(ui_font(10.5)).horizontalAdvance(label_) + 2, 22};
}

// Only this chip's state changes and no signal is sent, so the caller has to clear the other chips
// when the choice is exclusive.
void TypeChip::set_selected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void TypeChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half pixel inset centres the 1 px outline on whole pixels and keeps it inside the widget.
  // At 22 px high the box is 21 px, so the radius is 10.5 and the ends are half circles.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal r = box.height() / 2;
  if (selected_) {
    QColor fill = color(ThemeRole::Accent);
    fill.setAlphaF(light_theme() ? 0.12f : 0.16f);
    p.setBrush(fill);
    p.setPen(QPen(color(ThemeRole::Accent), 1));
  } else {
    p.setBrush(hovered() ? hover_tint() : QColor(Qt::transparent));
    p.setPen(QPen(color(ThemeRole::StrongBorder), 1));
  }
  p.drawRoundedRect(box, r, r);
  paint_focus(p, QRectF(rect()), r);
  p.setFont(ui_font(10.5));
  p.setPen(selected_ ? color(ThemeRole::Text) : color(ThemeRole::MutedText));
  p.drawText(rect(), Qt::AlignCenter, label_);
}

// --- pane tabs ----------------------------------------------------------------------------

PaneTab::PaneTab(const QString& id, const QString& label, Icon icon, QWidget* parent)
    : ClickableWidget(parent), label_(label), icon_(icon) {
  take_tab_clicks(this);
  setObjectName(id);
  // Only the width is fixed. The height may differ from the hinted 38 px, so paintEvent works from
  // height().
  setFixedWidth(sizeHint().width());
}

QSize PaneTab::sizeHint() const {
  // Left padding, icon, gap, label, right padding and one spare pixel. A 40 px label gives 85 px,
  // and paintEvent starts its text at 12 + 14 + 6 = 32, so these numbers must change together.
  return {12 + 14 + 6 + QFontMetrics(ui_font(13)).horizontalAdvance(label_) + 12 + 1, 38};
}

void PaneTab::set_selected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void PaneTab::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The hover band goes first so that the icon, label and accent line stay on top of it. In a 38
  // px tab it is 30 px high.
  if (hovered()) p.fillRect(rect().adjusted(0, 4, 0, -4), hover_tint());
  const QColor text = selected_ ? color(ThemeRole::Text) : color(ThemeRole::SecondaryText);
  paint_icon(p, QRectF(12, (height() - 14) / 2.0, 14, 14), icon_, 14, text);
  p.setFont(ui_font(13));
  p.setPen(text);
  p.drawText(QRect(12 + 14 + 6, 0, width() - 32, height()), Qt::AlignLeft | Qt::AlignVCenter,
             label_);
  if (selected_) p.fillRect(QRect(0, height() - 2, width(), 2), color(ThemeRole::Accent));
  paint_focus(p, QRectF(rect()).adjusted(1, 5, -1, -5), 4);
}

// --- status bar ---------------------------------------------------------------------------

namespace {

// kPad is the margin at both ends of the bar; kGap is the space kept between the left group and
// the server text.
constexpr int kPad = 10, kGap = 16;

// Measuring and painting both take the font from here, so the computed positions match the drawn
// text.
QFont status_font() { return ui_font(11); }

// A child widget rather than text painted by the bar, so it has its own tool tip beside the one
// the bar uses for the TLS notice.
class ClusterWarning : public QWidget {
 public:
  explicit ClusterWarning(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cluster-warning"));
    setToolTip(QStringLiteral("Servidor em modo cluster: a lista mostra só as chaves deste nó"));
    setFixedSize(sizeHint());
  }
  static QString text() { return QStringLiteral("cluster: só este nó"); }
  QSize sizeHint() const override {
    return {12 + 4 + QFontMetrics(status_font()).horizontalAdvance(text()) + 1, 16};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_icon(p, QRectF(0, 2, 12, 12), Icon::Alert, 12, color(ThemeRole::Warning));
    p.setFont(status_font());
    p.setPen(color(ThemeRole::Warning));
    p.drawText(QRect(16, 0, width() - 16, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  }
};

}  // namespace

RedisStatusBar::RedisStatusBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("redis-status"));
  setFixedHeight(kHeight);
  cluster_ = new ClusterWarning(this);
  // Hidden explicitly, so showing the bar does not show it too. This hidden flag is also the bar's
  // only record of the cluster state.
  cluster_->hide();
}

QString RedisStatusBar::connection_text() const {
  // A missing connection outranks the TLS state; the dot's colour in paintEvent follows the same
  // order.
  if (!connected_) return QStringLiteral("Sem conexão");
  return without_tls_ ? QStringLiteral("Conectado sem TLS") : QStringLiteral("Conectado");
}

void RedisStatusBar::set_state(bool connected, const std::string& key_text, bool cluster,
                               const std::string& server_text, bool without_tls) {
  const QString keys = QString::fromStdString(key_text);
  const QString server = QString::fromStdString(server_text);
  // isHidden() reads the warning's own flag. isVisible() would also be false while the bar itself
  // is not shown, and would make an unchanged cluster state look new.
  if (connected == connected_ && keys == key_text_ && server == server_text_ &&
      cluster == !cluster_->isHidden() && without_tls == without_tls_)
    return;  // redrawn only on a change
  connected_ = connected;
  without_tls_ = without_tls;
  setToolTip(without_tls ? QString::fromUtf8(kRedisNoTlsText) : QString());
  key_text_ = keys;
  server_text_ = server;
  cluster_->setVisible(cluster);
  // Must follow the new texts and connection flags, because their widths decide where the warning
  // sits and no resize event comes when they change.
  place_cluster();
  update();
}

int RedisStatusBar::left_group_right() const {
  const QFontMetrics fm(status_font());
  // The same steps as in paintEvent: dot, gap, connection text, then 6 + 9 + 6 around the divider,
  // then the key text. With texts of 60 and 50 px this is 10 + 12 + 60 + 21 + 50 = 153; a 100 px
  // warning makes it 259.
  int x = kPad + 6 + 6 + fm.horizontalAdvance(connection_text()) + 6 + 9 + 6 +
          fm.horizontalAdvance(key_text_);
  if (!cluster_->isHidden()) x += 6 + cluster_->width();
  return x;
}

void RedisStatusBar::place_cluster() {
  const QFontMetrics fm(status_font());
  // Repeats the sum in left_group_right() plus the 6 px gap, so a change to the spacing has to be
  // made in both and in paintEvent.
  const int x = kPad + 6 + 6 + fm.horizontalAdvance(connection_text()) + 6 + 9 + 6 +
                fm.horizontalAdvance(key_text_) + 6;
  cluster_->move(x, (height() - cluster_->height()) / 2);
}

void RedisStatusBar::resizeEvent(QResizeEvent*) { place_cluster(); }

QRect RedisStatusBar::server_box() const {
  const int left = left_group_right() + kGap;
  // Takes what the left group leaves over. With that group ending at 259 in a 600 px bar, the box
  // starts at 275 and is 315 px wide; in a narrow bar the width stops at 0 instead of going
  // negative.
  return QRect(left, 0, std::max(0, width() - kPad - left), height());
}

QString RedisStatusBar::shown_server_text() const {
  return QFontMetrics(status_font()).elidedText(server_text_, Qt::ElideRight, server_box().width());
}

void RedisStatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), color(ThemeRole::Surface));
  p.fillRect(QRect(0, 0, width(), 1), color(ThemeRole::Border));
  const QFontMetrics fm(status_font());
  p.setFont(status_font());
  int x = kPad;
  const int cy = height() / 2;
  p.setPen(Qt::NoPen);
  const ThemeRole dot = !connected_    ? ThemeRole::Danger
                        : without_tls_ ? ThemeRole::Warning
                                       : ThemeRole::Success;
  p.setBrush(color(dot));
  p.drawEllipse(QRectF(x, cy - 3, 6, 6));
  x += 6 + 6;
  p.setPen(color(ThemeRole::MutedText));
  const int cw = fm.horizontalAdvance(connection_text());
  p.drawText(QRect(x, 0, cw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, connection_text());
  // 6 + 4 before the 1 px divider and 4 + 6 after it add up to the 6 + 9 + 6 used by
  // left_group_right().
  x += cw + 6 + 4;
  p.fillRect(QRect(x, cy - 6, 1, 12), color(ThemeRole::Border));
  x += 1 + 4 + 6;
  p.setPen(color(ThemeRole::MutedText));
  p.drawText(QRect(x, 0, fm.horizontalAdvance(key_text_) + 1, height()),
             Qt::AlignLeft | Qt::AlignVCenter, key_text_);
  p.drawText(server_box(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
             shown_server_text());
}

}  // namespace tavoln::ui
