// The toast layer of a window: which toasts it shows, where, and what its buttons do.
#include "components/toast/toast_layer.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QLabel>
#include <QTest>

#include "components/kit_fixture.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "support/hostile_texts.h"

namespace tavoln::ui {
namespace {

using ToastLayerTest = test::KitTest;

// Placement and visibility are read right after each push or inset change, with no sync() between,
// so the layer has to follow the stack by itself.
TEST_F(ToastLayerTest, ShowsOnlyItsWindowsToastsAnchoredBottomRight) {
  // Declared before the layer in each test: locals die in reverse order, so the stack outlives the
  // layer that was given its address.
  ToastStack stack;
  QWidget other;
  ToastLayer layer(window_.get(), &stack);
  window_->show();
  // A toast belongs to the window given as the last argument. This one names another widget, so
  // the layer of window_ has nothing to show and stays hidden.
  stack.push(ToastKind::Success, "em outra janela", std::nullopt, &other);
  EXPECT_FALSE(layer.isVisible());
  stack.push(ToastKind::Success, "Conexão salva", std::nullopt, window_.get());
  EXPECT_TRUE(layer.isVisible());
  EXPECT_EQ(layer.anchor(), QPoint(986, 636));
  // An inset lifts the anchor by its own height and leaves x alone: 636 - 44 = 592. Clearing it
  // brings back 636.
  stack.raise_inset(window_.get(), 44);
  EXPECT_EQ(layer.anchor(), QPoint(986, 592));
  stack.clear_inset(window_.get());
  EXPECT_EQ(layer.anchor(), QPoint(986, 636));
}

TEST_F(ToastLayerTest, NewestIsLowestAndButtonsCallTheStack) {
  ToastStack stack;
  ToastLayer layer(window_.get(), &stack);
  window_->show();
  std::uint64_t first = stack.push(ToastKind::Success, "Primeiro", std::nullopt, window_.get());
  std::uint64_t error =
      stack.push(ToastKind::Error, "Falhou: recusado", std::nullopt, window_.get());
  // Brings the cards in line with the stack before they are looked up by toast id.
  layer.sync();
  ASSERT_NE(layer.card(first), nullptr);
  ASSERT_NE(layer.card(error), nullptr);
  // Strictly less: QRect::bottom() is the last row inside the card, so the older card ends above
  // the first row of the newer one.
  EXPECT_LT(layer.card(first)->geometry().bottom(), layer.card(error)->geometry().top());
  // Button names end in the toast's id, so a lookup can't pick up another card's button. A success
  // toast has no copy button; the error below has one.
  EXPECT_EQ(layer.card(first)->findChild<QWidget*>(QString("toast-copy-%1").arg(first)), nullptr);
  auto* copy = layer.card(error)->findChild<QWidget*>(QString("toast-copy-%1").arg(error));
  ASSERT_NE(copy, nullptr);
  QTest::mouseClick(copy, Qt::LeftButton);
  EXPECT_TRUE(stack.find(error)->copied);
  EXPECT_EQ(copy->toolTip(), "Copiado");
  auto* close = layer.card(first)->findChild<QWidget*>(QString("toast-close-%1").arg(first));
  QTest::mouseClick(close, Qt::LeftButton);
  // Closing only marks the toast as leaving. It is still in the stack and still has its card at
  // this point, which is why both can be read after the click.
  EXPECT_TRUE(stack.find(first)->leaving);
  EXPECT_TRUE(layer.card(first)->leaving());
}

TEST_F(ToastLayerTest, PressesBesideAToastReachTheScreenBelow) {
  ToastStack stack;
  // Made before window_ is shown, so it appears along with it; a child added to a window already
  // on screen stays hidden until it is shown itself.
  auto* below = new QWidget(window_.get());
  below->setGeometry(0, 0, 1000, 700);
  ToastLayer layer(window_.get(), &stack);
  window_->show();
  std::uint64_t id = stack.push(ToastKind::Success, "Salvo", std::nullopt, window_.get());
  layer.sync();
  QTest::qWait(300);  // the entry slide ends
  layer.sync();
  // The card's geometry is used below as window coordinates, which holds only while the card's
  // parent shares the window's origin.
  QRect card = layer.card(id)->geometry();
  // x + width is the edge just past the card, the same 986 as the anchor's x. QRect::right() would
  // give 985.
  EXPECT_EQ(card.x() + card.width(), 986);
  // childAt() returns the deepest widget at the point, so a label or button inside the card counts
  // as a hit too.
  QWidget* hit = window_->childAt(card.center());
  EXPECT_TRUE(hit == layer.card(id) || layer.card(id)->isAncestorOf(hit));
  // The points 10 px left of the card and 12 px under its last row must give the screen's widget,
  // not the layer: the empty space around a card takes no presses.
  EXPECT_EQ(window_->childAt(card.left() - 10, card.center().y()), below);
  EXPECT_EQ(window_->childAt(card.center().x(), card.bottom() + 12), below);
}

// The hue of the most saturated pixel of a toast's kind badge.
int badge_hue(QWidget* card) {
  QWidget* badge = card->findChild<QWidget*>("toast-badge");
  // No hue is negative, so a missing badge fails the comparisons in the caller instead of passing
  // for a colour.
  if (!badge) return -1;
  QImage image = badge->grab().toImage();
  QColor best;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).hsvSaturation() > best.hsvSaturation())
        best = image.pixelColor(x, y);
  return best.hsvHue();
}

// A refusal ("already at the smallest size") is no success: its badge is the warning colour.
TEST_F(ToastLayerTest, RefusalBadgeIsNotTheSuccessBadge) {
  for (bool light : {false, true}) {
    // Set before the layer and its cards are built, so the badges are painted in the theme that
    // color() is asked about below.
    set_light(light);
    ToastStack stack;
    ToastLayer layer(window_.get(), &stack);
    window_->show();
    std::uint64_t ok = stack.push(ToastKind::Success, "Conexão salva", std::nullopt, window_.get());
    std::uint64_t no = stack.push(ToastKind::Refusal, "A fonte já está no tamanho mínimo",
                                  std::nullopt, window_.get());
    layer.sync();
    ASSERT_NE(layer.card(ok), nullptr);
    ASSERT_NE(layer.card(no), nullptr);
    const int success_hue = badge_hue(layer.card(ok)), refusal_hue = badge_hue(layer.card(no));
    // Up to 8 degrees of hue are allowed, since the value is read from painted pixels and not from
    // the theme. The streamed flag tells which theme failed.
    EXPECT_NEAR(success_hue, color(ThemeRole::Success).hsvHue(), 8) << light;
    EXPECT_NEAR(refusal_hue, color(ThemeRole::Warning).hsvHue(), 8) << light;
  }
}

TEST_F(ToastLayerTest, Picture) {
  ToastStack stack;
  ToastLayer layer(window_.get(), &stack);
  window_->show();
  std::vector<std::uint64_t> ids;
  ids.push_back(stack.push(ToastKind::Success, "Conexão salva", std::nullopt, window_.get()));
  ids.push_back(stack.push(
      ToastKind::Error,
      "Não foi possível conectar: o servidor recusou a conexão em 127.0.0.1:5432 (verifique se ele está rodando)",
      std::nullopt, window_.get()));
  ids.push_back(stack.push(ToastKind::Notice, "Versão 0.1.4 pronta para instalar",
                           ToastAction{"Reiniciar", nullptr}, window_.get()));
  // A card still sliding in could stick out of the window and fail the containment check below.
  QTest::qWait(400);  // entry animations end
  layer.sync();
  snapshot(window_.get(), "toasts", [&](const QImage&) {
    for (std::uint64_t id : ids) {
      ToastCard* card = layer.card(id);
      ASSERT_NE(card, nullptr) << id;
      // mapTo() turns the card's corner into window coordinates, so the check does not depend on
      // which widget is the card's parent.
      EXPECT_TRUE(
          window_->rect().contains(QRect(card->mapTo(window_.get(), QPoint(0, 0)), card->size())))
          << id;
      // The long error wraps onto more lines instead of being cut.
      expect_labels_whole(card);
    }
  });
}

// Errors end in what the user should do; the last line is the one that used to go missing.
TEST_F(ToastLayerTest, LongMessagesShowTheirLastLineAtEveryZoom) {
  const std::string ssh =
      "Não foi possível abrir o túnel SSH: a chave privada /home/ana/.ssh/id_rsa tem senha: "
      "informe a senha da chave no campo Senha da chave e tente de novo.";
  const std::string docker =
      "O contêiner não publica a porta do banco. Recrie-o publicando a porta com -p "
      "(ex.: -p 3306:3306) e atualize a lista de contêineres.";
  // The text is held by reference; ssh and docker are locals of the test and outlive the array.
  struct Case {
    ToastKind kind;
    const std::string& text;
    bool with_action;
  } cases[] = {{ToastKind::Error, ssh, false},
               {ToastKind::Error, docker, false},
               {ToastKind::Success, ssh, false},
               {ToastKind::Notice, docker, true}};
  window_->show();
  for (int zoom : {0, 5}) {  // 100 % and 200 %
    env_.zoom = zoom;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text + " at zoom step " + std::to_string(zoom));
      // A fresh stack and layer for each case: one card at a time, built at the zoom just set.
      ToastStack stack;
      ToastLayer layer(window_.get(), &stack);
      const std::uint64_t id = stack.push(
          c.kind, c.text,
          c.with_action ? std::optional(ToastAction{"Atualizar", nullptr}) : std::nullopt,
          window_.get());
      layer.sync();
      // Lets posted layout events run, so that the heights measured below are the final ones.
      QApplication::processEvents();
      ToastCard* card = layer.card(id);
      ASSERT_NE(card, nullptr);
      auto* message = card->findChild<QLabel*>(QStringLiteral("toast-message"));
      ASSERT_NE(message, nullptr);
      // heightForWidth() is the height the wrapped text needs at the width the label really got. A
      // shorter label would cut the last line.
      EXPECT_GE(message->height(), message->heightForWidth(message->width()));
      // A label of full height can still hang out of its card, so the card's bottom edge is
      // checked as well.
      EXPECT_GE(card->rect().bottom(), message->geometry().bottom());
      expect_labels_whole(card);
    }
  }
  env_.zoom = 0;
}

// A message too long for a card is capped; the pointer over it shows it whole.
TEST_F(ToastLayerTest, CappedMessageShowsWholeUnderThePointer) {
  std::string text;
  // 10 sentences of 29 characters and 30 of 30 make 1190 characters, enough to go over the cap.
  for (int i = 0; i < 40; ++i) text += "Linha " + std::to_string(i) + " do erro do servidor. ";
  window_->show();
  ToastStack stack;
  ToastLayer layer(window_.get(), &stack);
  const std::uint64_t id = stack.push(ToastKind::Error, text, std::nullopt, window_.get());
  layer.sync();
  ToastCard* card = layer.card(id);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->height(), ToastLayer::kCappedHeight);
  // Enter and leave are sent straight to the card, so the test does not depend on where the real
  // pointer is.
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), card->mapToGlobal(QPointF(10, 10)));
  QApplication::sendEvent(card, &enter);
  QApplication::processEvents();
  EXPECT_TRUE(card->expanded());
  EXPECT_EQ(card->height(), card->whole_height());
  expect_labels_whole(card);
  // Whole inside the window's height (it may still be sliding in from the left).
  EXPECT_GE(card->geometry().top(), 0);
  EXPECT_LE(card->geometry().bottom(), window_->height());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(card, &leave);
  // The card is back at its capped height as soon as the leave event is handled; no events are
  // processed in between.
  EXPECT_EQ(card->height(), ToastLayer::kCappedHeight);
  // Whole text can still be taken: selected with the mouse, or copied by the error's button.
  auto* message = card->findChild<QLabel*>(QStringLiteral("toast-message"));
  EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByMouse);
  // The cap limits only what is visible: the label keeps the full text, with nothing elided.
  EXPECT_EQ(message->text().toStdString(), text);
}

// The pointer over a card with an action, or the focus on its button, holds the toast.
TEST_F(ToastLayerTest, PointerOrFocusOnAnActionToastHoldsIt) {
  window_->show();
  window_->activateWindow();
  // Qt gives a widget keyboard focus only in the active window, so without this the focus half of
  // the test could not work.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  ToastStack stack;
  ToastLayer layer(window_.get(), &stack);
  const std::uint64_t id = stack.push(ToastKind::Success, "Alterações descartadas",
                                      ToastAction{"Desfazer", [](QWidget*) {}}, window_.get());
  layer.sync();
  ToastCard* card = layer.card(id);
  ASSERT_NE(card, nullptr);
  ASSERT_NE(card->action_button(), nullptr);
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), card->mapToGlobal(QPointF(10, 10)));
  QApplication::sendEvent(card, &enter);
  QApplication::processEvents();
  EXPECT_TRUE(stack.find(id)->held);
  // While held, the toast still has its whole time left.
  EXPECT_EQ(card->time_left(), 1.0);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(card, &leave);
  QApplication::processEvents();
  EXPECT_FALSE(stack.find(id)->held);
  // The pointer has already left and the hold is gone, so from here the focus alone must hold the
  // toast.
  card->action_button()->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_TRUE(stack.find(id)->held);
  card->action_button()->clearFocus();
  QApplication::processEvents();
  EXPECT_FALSE(stack.find(id)->held);
}

// A server's or file's message that looks like markup is shown as typed and reads no file.
TEST_F(ToastLayerTest, MessagesAreShownAsTyped) {
  const tavoln::test::HostileImage hostile;
  window_->show();
  ToastStack stack;
  ToastLayer layer(window_.get(), &stack);
  for (const auto& [name, text] : hostile.texts()) {
    SCOPED_TRACE(name);
    // One watch per text, set up before the push, so that an open while the card is being built is
    // noticed and traced to its text.
    tavoln::test::OpenWatch watch(hostile.path());
    // A watch that failed to start would never report an open, and the check below would pass
    // without proving anything.
    ASSERT_TRUE(watch.valid());
    const std::uint64_t id = stack.push(ToastKind::Error, text, std::nullopt, window_.get());
    layer.sync();
    ToastCard* card = layer.card(id);
    ASSERT_NE(card, nullptr);
    auto* message = card->findChild<QLabel*>(QStringLiteral("toast-message"));
    ASSERT_NE(message, nullptr);
    // Painting is forced here, so a file that would be read only when the label is drawn is caught
    // too.
    window_->grab();
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text().toStdString(), text);
    EXPECT_LE(card->width(), window_->width());
    EXPECT_FALSE(watch.opened());
    stack.dismiss(id);
    layer.sync();
  }
}

// Buttons a screen keeps clear (a bar of pending edits, a form's Conectar) are never under a
// toast; others may be.
TEST_F(ToastLayerTest, ToastsRiseAboveTheButtonsKeptClear) {
  // `covered` is the expected result. A button counts only when it is both kept clear and shown;
  // in the last two cases the toast must stay low and overlap it. The bar spans rows 630 to 673,
  // around the anchor's y of 636, so a toast that does not rise lands on it.
  struct Case {
    const char* what;
    QRect button;
    bool kept_clear;
    bool shown;
    int toasts;
    bool covered;
  } cases[] = {
      {"bar along the bottom", QRect(0, 630, 1000, 44), true, true, 1, false},
      {"form button under four toasts", QRect(820, 420, 110, 34), true, true, 4, false},
      {"form button clear of one toast", QRect(820, 300, 110, 34), true, true, 1, false},
      {"hidden bar", QRect(0, 630, 1000, 44), true, false, 1, true},
      {"button not kept clear", QRect(0, 630, 1000, 44), false, true, 1, true},
  };
  window_->show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToastStack stack;
    auto* button = new QWidget(window_.get());
    button->setGeometry(c.button);
    // The window is already on screen, so a new child has to be shown explicitly.
    button->setVisible(c.shown);
    if (c.kept_clear) keep_toasts_above(button);
    ToastLayer layer(window_.get(), &stack);
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < c.toasts; ++i) {
      ids.push_back(
          stack.push(ToastKind::Error,
                     "Falha " + std::to_string(i) +
                         ": o servidor recusou a conexão; confira a senha e tente de novo.",
                     std::nullopt, window_.get()));
    }
    layer.sync();
    bool covered = false;
    for (std::uint64_t id : ids) {
      QRect card = layer.card(id)->geometry();
      // setLeft() moves only the left edge, so the rectangle grows by 24 px and takes in the path
      // of the slide: a card must not cross the button on its way in either.
      card.setLeft(card.left() - 24);  // where it slides in from
      // One overlapping card is enough, which matters with four toasts, where only the upper ones
      // may reach the button.
      covered = covered || card.intersects(c.button);
    }
    EXPECT_EQ(covered, c.covered);
    // Shown later, the bar pushes the toasts up at once.
    if (!c.shown && c.kept_clear) {
      // No sync() follows: showing the button must itself move the cards before their geometry is
      // read.
      button->show();
      for (std::uint64_t id : ids) EXPECT_FALSE(layer.card(id)->geometry().intersects(c.button));
    }
    // window_ owns the button and outlives the loop, so without this the button would remain for
    // the next case and push its toasts up.
    delete button;
  }
}

}  // namespace
}  // namespace tavoln::ui
