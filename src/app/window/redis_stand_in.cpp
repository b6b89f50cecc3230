// The Redis connection's stand-in screen.
#include "app/window/redis_stand_in.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/style.h"

namespace tavoln::ui {

RedisStandIn::RedisStandIn(std::shared_ptr<db::RedisClient> client, std::string name,
                           QWidget* parent)
    : RootScreen(parent), client_(std::move(client)), name_(std::move(name)) {
  setObjectName(QStringLiteral("redis-stand-in"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(48, 48, 48, 48);
  col->setSpacing(10);
  // Spare height is split one part above and two below (the stretch after the button), so the
  // block sits a third of the way down: with 300 px to spare, 100 go above it.
  col->addStretch(1);
  auto* title =
      new ThemedLabel(QString::fromStdString(name_), slot::text_primary, 22, QFont::DemiBold);
  title->setObjectName(QStringLiteral("redis-stand-in-name"));
  title->setAlignment(Qt::AlignHCenter);
  col->addWidget(title);
  auto* line = new ThemedLabel(
      QStringLiteral("O navegador do Redis ainda não está disponível nesta versão."),
      slot::text_secondary, 13);
  line->setObjectName(QStringLiteral("redis-stand-in-line"));
  line->setAlignment(Qt::AlignHCenter);
  line->setWordWrap(true);
  col->addWidget(line);
  col->addSpacing(12);
  home_ = new Button(QStringLiteral("redis-back-home"), ButtonVariant::Bordered);
  home_->set_label(QStringLiteral("Voltar ao início")).set_icon(Icon::ArrowLeft).set_large(true);
  // The same way out as the menu's "Desconectar": nothing here asks to be kept.
  home_->on_click([this] {
    // RootView::set_screen listens for this and goes home. It replaces this screen during the
    // emission but deletes it later, so the click handler can still return.
    emit leave_confirmed(ScreenRequest{ScreenRequest::Kind::Disconnect, {}});
  });
  col->addWidget(home_, 0, Qt::AlignHCenter);
  col->addStretch(2);
  // Focus given to the screen lands on the button, which the hasFocus test in keyPressEvent
  // depends on.
  setFocusProxy(home_);
}

void RedisStandIn::keyPressEvent(QKeyEvent* event) {
  // Key_Enter is the keypad's key. With the focus elsewhere both keys go on to RootScreen like the
  // others.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && home_->hasFocus()) {
    home_->click();
    return;
  }
  RootScreen::keyPressEvent(event);
}

}  // namespace tavoln::ui
