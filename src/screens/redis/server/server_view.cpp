// The server pane's widgets: toolbar, error line and the scrolling body, redrawn from the model.
#include "screens/redis/server/server_view.h"

#include <algorithm>
#include <utility>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "screens/redis/server/info_body.h"
#include "screens/redis/server/server_model.h"

namespace tavoln::ui {

namespace {

// The 46 px strip on the bar background with its bottom border.
class ServerToolbar : public QWidget {
 public:
  ServerToolbar() {
    setObjectName(QStringLiteral("server-toolbar"));
    setFixedHeight(46);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), color(ThemeRole::Surface));
    p.fillRect(QRect(0, height() - 1, width(), 1), color(ThemeRole::Border));
  }
};

}  // namespace

// Builds the widgets and closes the loop between them and the model: buttons call the model, the
// model emits changed(), and redraw() shows the new state. The body reads the model itself and
// reports header toggles back by signal. redraw() comes last because it uses widgets made above
// it. Building starts no fetch; that waits for set_shown(true) or a click.
ServerView::ServerView(std::shared_ptr<db::RedisClient> client, QWidget* parent)
    : QWidget(parent), model_(new ServerModel(std::move(client), this)) {
  setObjectName(QStringLiteral("server-view"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* bar = new ServerToolbar;
  auto* row = new QHBoxLayout(bar);
  // The bottom margin of 1 keeps the buttons off the border line that the toolbar paints in its
  // last pixel row.
  row->setContentsMargins(12, 0, 12, 1);
  row->setSpacing(8);
  refresh_ = new Button(QStringLiteral("server-refresh"), ButtonVariant::Bordered);
  refresh_->set_label(QStringLiteral("Atualizar")).set_icon(Icon::Refresh).set_large(true);
  refresh_->on_click([this] { model_->refresh_server_info(); });
  auto_ = new Button(QStringLiteral("server-auto"), ButtonVariant::Ghost);
  auto_->set_label(QStringLiteral("A cada 5 s"))
      .set_icon(Icon::Clock)
      .set_large(true)
      .set_tooltip(QStringLiteral("Atualizar sozinho"));
  auto_->on_click([this] { model_->toggle_auto_refresh(); });
  loading_ = new LoadingDots(QStringLiteral("server-loading"));
  toggle_all_ = new Button(QStringLiteral("server-toggle-all"), ButtonVariant::Ghost);
  toggle_all_->set_large(true);
  toggle_all_->on_click([this] { model_->toggle_all_sections(); });
  row->addWidget(refresh_);
  row->addWidget(auto_);
  row->addWidget(loading_);
  row->addStretch(1);
  row->addWidget(toggle_all_);
  root->addWidget(bar);

  error_line_ = new QWidget;
  error_line_->setObjectName(QStringLiteral("server-error"));
  auto* error_row = new QHBoxLayout(error_line_);
  error_row->setContentsMargins(12, 8, 12, 8);
  auto* error_label = new ThemedLabel(QString(), ThemeRole::Danger, 12);
  error_label->setObjectName(QStringLiteral("server-error-text"));
  // QLabel guesses the format by default, so an error text containing tags could be drawn as rich
  // text; this shows it literally.
  error_label->setTextFormat(Qt::PlainText);
  error_label->setWordWrap(true);
  error_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  error_text_ = error_label;
  error_row->addWidget(error_label);
  root->addWidget(error_line_);

  body_ = new ServerInfoBody(*model_);
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("server-info"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setWidgetResizable(true);
  scroll_->setWidget(body_);
  // The body paints the pane background itself.
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  // Must come after setWidget(), which turns automatic background filling on for the widget it is
  // given.
  body_->setAutoFillBackground(false);
  root->addWidget(scroll_, 1);
  scroll_->viewport()->installEventFilter(this);

  connect(body_, &ServerInfoBody::section_toggled, this,
          [this](const QString& name) { model_->toggle_section(name.toStdString()); });
  connect(body_, &ServerInfoBody::reveal, this, [this](const QRect& r) {
    fit_body();
    // The margin is measured from the header's centre: half its height reaches its edge and 14 px
    // more stay free beyond. A 30 px header asks for 29 px above and below the centre.
    scroll_->ensureVisible(r.center().x(), r.center().y(), 0, r.height() / 2 + 14);
  });
  connect(model_, &ServerModel::changed, this, &ServerView::redraw);
  redraw();
}

ServerView::~ServerView() = default;

void ServerView::set_shown(bool shown) { model_->set_shown(shown); }

void ServerView::redraw() {
  auto_->set_selected(model_->auto_refresh());
  loading_->setVisible(model_->loading());
  toggle_all_->setVisible(!model_->sections().empty());
  const bool all = model_->all_sections_collapsed();
  // The label names what the next click does, matching toggle_all_sections: only a fully collapsed
  // report offers to expand.
  toggle_all_->set_label(all ? QStringLiteral("Expandir tudo") : QStringLiteral("Recolher tudo"))
      .set_icon(all ? Icon::ChevronDown : Icon::ChevronRight);
  const auto& error = model_->error();
  error_line_->setVisible(error.has_value());
  error_text_->setText(error ? QString::fromStdString(*error) : QString());
  // The body is laid out for the new state before fit_body() sizes it, so that the size fits the
  // current report and not the previous one.
  body_->rebuild();
  fit_body();
}

void ServerView::fit_body() {
  // The visible width and the body's width can differ: with a viewport of 600 and a minimum of
  // 900, the body becomes 900 wide and scrolls sideways while the cards still wrap at 600.
  body_->set_visible_width(scroll_->viewport()->width());
  // The scroll area would resize the body at its next layout pass; a header brought into view
  // must be measured against the new height already.
  const int w = std::max(scroll_->viewport()->width(), body_->minimum_body_width());
  const int h = std::max(scroll_->viewport()->height(), body_->heightForWidth(w));
  if (body_->size() != QSize(w, h)) body_->resize(w, h);
}

bool ServerView::eventFilter(QObject* watched, QEvent* event) {
  // The viewport can change width without any change of the model, for example when the window is
  // resized or a scroll bar appears, so redraw() alone would leave the cards wrapped at the old
  // width. The event is only observed here; the base class result lets the viewport handle it as
  // usual.
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
    body_->set_visible_width(scroll_->viewport()->width());
  return QWidget::eventFilter(watched, event);
}

void ServerView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Background));
}

}  // namespace tavoln::ui
