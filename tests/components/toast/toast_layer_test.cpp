// The toast layer of a window: which toasts it shows, where, and what its buttons do.
#include "components/toast/toast_layer.h"

#include <gtest/gtest.h>

#include <QTest>

#include "components/kit_fixture.h"
#include "components/ui/button.h"
#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

using ToastLayerTest = test::KitTest;

TEST_F(ToastLayerTest, ShowsOnlyItsWindowsToastsAnchoredBottomRight) {
  ToastStack stack;
  QWidget other;
  ToastLayer layer(window_.get(), &stack);
  window_->show();
  stack.push(ToastKind::Success, "em outra janela", std::nullopt, &other);
  EXPECT_FALSE(layer.isVisible());
  stack.push(ToastKind::Success, "Conexão salva", std::nullopt, window_.get());
  EXPECT_TRUE(layer.isVisible());
  EXPECT_EQ(layer.anchor(), QPoint(986, 636));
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
  layer.sync();
  ASSERT_NE(layer.card(first), nullptr);
  ASSERT_NE(layer.card(error), nullptr);
  EXPECT_LT(layer.card(first)->geometry().bottom(), layer.card(error)->geometry().top());
  EXPECT_EQ(layer.card(first)->findChild<QWidget*>(QString("toast-copy-%1").arg(first)), nullptr);
  auto* copy = layer.card(error)->findChild<QWidget*>(QString("toast-copy-%1").arg(error));
  ASSERT_NE(copy, nullptr);
  QTest::mouseClick(copy, Qt::LeftButton);
  EXPECT_TRUE(stack.find(error)->copied);
  EXPECT_EQ(copy->toolTip(), "Copiado");
  auto* close = layer.card(first)->findChild<QWidget*>(QString("toast-close-%1").arg(first));
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_TRUE(stack.find(first)->leaving);
  EXPECT_TRUE(layer.card(first)->leaving());
}

TEST_F(ToastLayerTest, PressesBesideAToastReachTheScreenBelow) {
  ToastStack stack;
  auto* below = new QWidget(window_.get());
  below->setGeometry(0, 0, 1000, 700);
  ToastLayer layer(window_.get(), &stack);
  window_->show();
  std::uint64_t id = stack.push(ToastKind::Success, "Salvo", std::nullopt, window_.get());
  layer.sync();
  QTest::qWait(300);  // the entry slide ends
  layer.sync();
  QRect card = layer.card(id)->geometry();
  EXPECT_EQ(card.x() + card.width(), 986);
  QWidget* hit = window_->childAt(card.center());
  EXPECT_TRUE(hit == layer.card(id) || layer.card(id)->isAncestorOf(hit));
  EXPECT_EQ(window_->childAt(card.left() - 10, card.center().y()), below);
  EXPECT_EQ(window_->childAt(card.center().x(), card.bottom() + 12), below);
}

// The hue of the most saturated pixel of a toast's kind badge.
int badge_hue(QWidget* card) {
  QWidget* badge = card->findChild<QWidget*>("toast-badge");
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
    EXPECT_NEAR(success_hue, color(slot::success).hsvHue(), 8) << light;
    EXPECT_NEAR(refusal_hue, color(slot::warning).hsvHue(), 8) << light;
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
  QTest::qWait(400);  // entry animations end
  layer.sync();
  snapshot(window_.get(), "toasts", [&](const QImage&) {
    for (std::uint64_t id : ids) {
      ToastCard* card = layer.card(id);
      ASSERT_NE(card, nullptr) << id;
      EXPECT_TRUE(
          window_->rect().contains(QRect(card->mapTo(window_.get(), QPoint(0, 0)), card->size())))
          << id;
      // The long error wraps onto more lines instead of being cut.
      expect_labels_whole(card);
    }
  });
}

}  // namespace
}  // namespace tavoln::ui
