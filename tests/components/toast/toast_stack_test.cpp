// The toast model: de-duplication by text, the per-window limit, timers by kind, idempotent
// dismissal, copying and actions.
#include "components/toast/toast_stack.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QWidget>

#include "support/wait.h"

namespace tavoln::ui {
namespace {

std::vector<std::string> texts(const ToastStack& s, ToastWindow w) {
  std::vector<std::string> out;
  for (const Toast* t : s.visible_in(w)) out.push_back(t->message);
  return out;
}

TEST(ToastStackModel, SameTextReplacesTheOldToastWhateverItsKindOrWindow) {
  QWidget a, b;
  ToastStack s;
  EXPECT_EQ(s.push(ToastKind::Brief, "Resposta copiada", std::nullopt, &a), 1u);
  EXPECT_EQ(s.push(ToastKind::Success, "Salvo", std::nullopt, &a), 2u);
  EXPECT_EQ(s.push(ToastKind::Brief, "Resposta copiada", std::nullopt, &a), 3u);
  ASSERT_EQ(s.toasts().size(), 2u);
  EXPECT_EQ(s.toasts()[0].message, "Salvo");
  EXPECT_EQ(s.toasts()[1].id, 3u);
  s.push(ToastKind::Error, "Salvo", std::nullopt, &b);
  EXPECT_EQ(texts(s, &a), std::vector<std::string>{"Resposta copiada"});
  EXPECT_EQ(texts(s, &b), std::vector<std::string>{"Salvo"});
  EXPECT_EQ(s.find(4)->kind, ToastKind::Error);
}

// Four zoom steps in a row leave one notice; a refusal takes its place; others stay.
TEST(ToastStackModel, BriefAndRefusalToastsReplaceTheBriefOnesOfTheirWindow) {
  QWidget a, b;
  ToastStack s;
  s.push(ToastKind::Success, "Conexão salva", std::nullopt, &a);
  s.push(ToastKind::Brief, "Fonte do editor e da grade: 90%", std::nullopt, &b);
  for (const char* text : {"Fonte do editor e da grade: 110%", "Fonte do editor e da grade: 125%",
                           "Fonte do editor e da grade: 150%", "Fonte do editor e da grade: 175%"})
    s.push(ToastKind::Brief, text, std::nullopt, &a);
  EXPECT_EQ(texts(s, &a),
            (std::vector<std::string>{"Conexão salva", "Fonte do editor e da grade: 175%"}));
  s.push(ToastKind::Refusal, "A fonte já está no tamanho máximo", std::nullopt, &a);
  EXPECT_EQ(texts(s, &a),
            (std::vector<std::string>{"Conexão salva", "A fonte já está no tamanho máximo"}));
  EXPECT_EQ(texts(s, &b), std::vector<std::string>{"Fonte do editor e da grade: 90%"});
  EXPECT_EQ(ToastStack::duration_ms(ToastKind::Refusal), 2400);
}

TEST(ToastStackModel, AtMostFourPerWindowAndWindowlessCountAmongThemselves) {
  QWidget a, b;
  ToastStack s;
  for (int i = 1; i <= 5; ++i)
    s.push(ToastKind::Success, "a" + std::to_string(i), std::nullopt, &a);
  s.push(ToastKind::Success, "b1", std::nullopt, &b);
  for (int i = 1; i <= 3; ++i)
    s.push(ToastKind::Success, "n" + std::to_string(i), std::nullopt, nullptr);
  EXPECT_EQ(texts(s, &a), (std::vector<std::string>{"a2", "a3", "a4", "a5", "n1", "n2", "n3"}));
  s.push(ToastKind::Success, "n4", std::nullopt, nullptr);
  s.push(ToastKind::Success, "n5", std::nullopt, nullptr);
  EXPECT_EQ(texts(s, &b), (std::vector<std::string>{"b1", "n2", "n3", "n4", "n5"}));
  // Ids keep growing after removals.
  EXPECT_EQ(s.next_id(), 11u);
}

TEST(ToastStackModel, DurationsByKind) {
  EXPECT_EQ(ToastStack::duration_ms(ToastKind::Success), 3200);
  EXPECT_EQ(ToastStack::duration_ms(ToastKind::Error), 6500);
  EXPECT_EQ(ToastStack::duration_ms(ToastKind::Brief), 1300);
  EXPECT_EQ(ToastStack::duration_ms(ToastKind::Notice), 15000);
}

TEST(ToastStackModel, BriefToastLeavesAfterItsTimeAndIsRemovedAfterTheExit) {
  // Its time is DurationsByKind's; here the order of what happens.
  ToastStack s;
  std::uint64_t id = s.push(ToastKind::Brief, "Padrão copiado", std::nullopt, nullptr);
  QCoreApplication::processEvents();
  ASSERT_NE(s.find(id), nullptr);
  EXPECT_FALSE(s.find(id)->leaving);
  TAVOLN_WAIT_UNTIL_MS(s.find(id) == nullptr || s.find(id)->leaving, 5000);
  // Shown leaving for the exit before it is removed.
  ASSERT_NE(s.find(id), nullptr);
  EXPECT_TRUE(s.find(id)->leaving);
  TAVOLN_WAIT_UNTIL_MS(s.find(id) == nullptr, 5000);
}

TEST(ToastStackModel, DismissTwiceRunsTheExitOnce) {
  ToastStack s;
  std::uint64_t id = s.push(ToastKind::Notice, "Nova versão", std::nullopt, nullptr);
  int changes = 0;
  QObject::connect(&s, &ToastStack::changed, [&] { ++changes; });
  s.dismiss(id);
  s.dismiss(id);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(s.find(id)->leaving);
  TAVOLN_WAIT_UNTIL_MS(s.find(id) == nullptr, 3000);
  EXPECT_EQ(changes, 2);
  s.dismiss(id);  // gone: nothing happens
  s.copy_message(id);
  EXPECT_EQ(changes, 2);
}

TEST(ToastStackModel, CopyPutsTheExactMessageOnTheClipboardAndKeepsTheToast) {
  ToastStack s;
  std::uint64_t id =
      s.push(ToastKind::Error, "Falha ao conectar: tempo esgotado\n(5 s)", std::nullopt, nullptr);
  s.copy_message(id);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "Falha ao conectar: tempo esgotado\n(5 s)");
  EXPECT_TRUE(s.find(id)->copied);
  EXPECT_FALSE(s.find(id)->leaving);
}

TEST(ToastStackModel, ActionRunsOnceThenTheToastLeaves) {
  ToastStack s;
  QWidget window;
  QWidget* seen = nullptr;
  int runs = 0;
  ToastAction restart{"Reiniciar", [&](QWidget* w) {
                        ++runs;
                        seen = w;
                      }};
  std::uint64_t id = s.push(ToastKind::Notice, "Atualização pronta", restart, &window);
  s.run_action(id, s.find(id)->action->handler, &window);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen, &window);
  EXPECT_TRUE(s.find(id)->leaving);
}

// A toast with an action waits while held (pointer over it, its button focused) and has its
// whole time again once let go; one without an action is not held. The order of the timers
// tells: a toast pushed after it, with the same time, leaves first while it is held.
TEST(ToastStackModel, HeldActionToastWaitsUntilLetGo) {
  ToastStack s;
  QWidget window, other;
  ToastAction undo{"Desfazer", [](QWidget*) {}};
  const std::uint64_t held = s.push(ToastKind::Brief, "Alterações descartadas", undo, &window);
  const std::uint64_t plain = s.push(ToastKind::Brief, "Copiado", std::nullopt, &other);
  s.set_held(held, true);
  s.set_held(plain, true);
  EXPECT_TRUE(s.find(held)->held);
  EXPECT_FALSE(s.find(plain)->held);
  TAVOLN_WAIT_UNTIL_MS(s.find(plain) == nullptr, 5000);
  ASSERT_NE(s.find(held), nullptr);
  EXPECT_FALSE(s.find(held)->leaving);
  s.set_held(held, false);
  EXPECT_FALSE(s.find(held)->leaving);
  TAVOLN_WAIT_UNTIL_MS(s.find(held) == nullptr, 5000);
}

// The pusher of an action toast gets a way to take it down, which says whether it still showed.
TEST(ToastStackModel, ActionToastCanBeTakenDownByItsPusher) {
  ToastStack s;
  std::function<bool()> take_down;
  ToastAction undo{"Desfazer", [](QWidget*) {},
                   [&](std::function<bool()> f) { take_down = std::move(f); }};
  const std::uint64_t id = s.push(ToastKind::Success, "Alterações descartadas", undo, nullptr);
  ASSERT_TRUE(take_down);
  EXPECT_TRUE(take_down());
  EXPECT_TRUE(s.find(id)->leaving);
  EXPECT_FALSE(take_down());
}

}  // namespace
}  // namespace tavoln::ui
