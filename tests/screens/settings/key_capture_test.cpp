// The key-binding editor's capture with real key events in an offscreen main window: the
// capture takes every key of its window before the actions, AltGr and Meta become what the
// keystroke texts say, Escape cancels, and a key bound elsewhere shows the conflict.
#include "screens/settings/key_capture.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include "screens/settings/settings_fixture.h"
#include "screens/settings/settings_widgets.h"
#include "store/settings_values.h"

namespace tavoln::ui {
namespace {

using KeyCaptureWindow = test::SettingsTest;

// A press of a key QTest has no character for (AltGr, Meta), as the window system sends it.
void press_modifier(Qt::Key key, Qt::KeyboardModifiers mods) {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QKeyEvent down(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(focus, &down);
  QKeyEvent up(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(focus, &up);
}

TEST(KeyCaptureNames, QtKeysBecomeKeystrokeTexts) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;  // canonical_keystroke_text; "" key for a modifier alone
  };
  const auto ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier,
             meta = Qt::MetaModifier, altgr = Qt::GroupSwitchModifier, keypad = Qt::KeypadModifier;
  for (const Case& c : std::initializer_list<Case>{
           {Qt::Key_N, ctrl | shift, "ctrl-shift-n"},
           {Qt::Key_N, {}, "n"},
           {Qt::Key_F5, {}, "f5"},
           {Qt::Key_F12, alt, "alt-f12"},
           {Qt::Key_Return, ctrl, "ctrl-enter"},
           {Qt::Key_Enter, ctrl | keypad, "ctrl-enter"},
           {Qt::Key_Backtab, shift | ctrl, "ctrl-shift-tab"},
           {Qt::Key_Backtab, alt | shift, "alt-shift-tab"},
           // Some keyboards send Backtab without the Shift that made it.
           {Qt::Key_Backtab, ctrl, "ctrl-shift-tab"},
           {Qt::Key_Tab, ctrl, "ctrl-tab"},
           {Qt::Key_Escape, shift, "shift-escape"},
           {Qt::Key_K, meta, "win-k"},
           {Qt::Key_Meta, meta, "win-"},
           {Qt::Key_Super_L, meta, "win-"},
           {Qt::Key_Control, ctrl, "ctrl-"},
           {Qt::Key_AltGr, {}, ""},
           {Qt::Key_AltGr, altgr, ""},
           {Qt::Key_Mode_switch, altgr, ""},
           // ABNT2: AltGr+Q types "/", AltGr+E types "°"; AltGr itself is no modifier here.
           {Qt::Key_Slash, altgr, "/"},
           {Qt::Key_Slash, altgr | ctrl, "ctrl-/"},
           {Qt::Key_degree, altgr | ctrl, "ctrl-°"},
           {Qt::Key_Ccedilla, ctrl, "ctrl-ç"},
           {Qt::Key_Dead_Acute, {}, ""},
           // Ctrl+Shift+= types "+": kept as Ctrl++, as the action registry matches it.
           {Qt::Key_Plus, ctrl | shift, "ctrl-+"},
           {Qt::Key_Comma, ctrl, "ctrl-,"},
           {Qt::Key_Delete, {}, "delete"},
           {Qt::Key_Space, ctrl, "ctrl-space"},
       }) {
    EXPECT_EQ(canonical_keystroke_text(keystroke_of(c.key, c.mods)), c.text) << c.text;
  }
}

TEST_F(KeyCaptureWindow, CapturedKeysNeverReachTheWindowsActions) {
  std::vector<std::string> log;
  SettingsDialog* d = open();
  ASSERT_NE(d, nullptr);
  // Answered inside the dialog: nothing behind a modal answers its keys.
  for (const char* action : {"app::NewWindow", "app::OpenSettings"})
    globals_->actions.register_on(d, action, [&log, action] { log.push_back(action); });
  click("settings-tab-shortcuts");
  click("shortcut-add-new-key");
  ASSERT_NE(find("shortcut-capture-new-key"), nullptr);
  QWidget* focus = QApplication::focusWidget();
  ASSERT_EQ(focus, d);  // the search field stops taking keys

  // Modifiers alone, AltGr alone: the capture keeps waiting.
  QTest::keyClick(focus, Qt::Key_Control, Qt::ControlModifier);
  QTest::keyClick(focus, Qt::Key_Shift, Qt::ShiftModifier);
  press_modifier(Qt::Key_Meta, Qt::MetaModifier);
  press_modifier(Qt::Key_AltGr, Qt::GroupSwitchModifier);
  settle();
  ASSERT_NE(find("shortcut-capture-new-key"), nullptr);
  EXPECT_EQ(find("shortcut-message-text"), nullptr);

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  settle();
  EXPECT_TRUE(log.empty());  // no new window
  EXPECT_EQ(find("shortcut-capture-new-key"), nullptr);
  EXPECT_EQ(current_keybindings().at("new-key"),
            (std::vector<std::string>{"ctrl-n", "ctrl-shift-n"}));
  QWidget* remove = find("shortcut-remove-new-key-1");
  ASSERT_NE(remove, nullptr);
  auto* chip = qobject_cast<KeyChip*>(remove->parentWidget());
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->text(), "Ctrl+Shift+N");
  EXPECT_NE(find("shortcut-reset-new-key"), nullptr);
  // With the capture over, the keys reach the actions again.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(log, std::vector<std::string>{"app::OpenSettings"});
}

TEST_F(KeyCaptureWindow, AltGrAndMetaCombinations) {
  open();
  click("settings-tab-shortcuts");
  click("shortcut-add-toggle-history");
  // AltGr+Q on ABNT2 is "/" alone: a lone key.
  press_modifier(Qt::Key_AltGr, Qt::NoModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Slash, Qt::GroupSwitchModifier);
  auto* message = find<QLabel>("shortcut-message-text");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(),
            "/ sozinha atrapalharia a digitação: use junto com Ctrl ou Alt, ou uma tecla F");
  EXPECT_EQ(find("shortcut-steal-toggle-history"), nullptr);
  // Ctrl with AltGr+Q is Ctrl+/.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Slash,
                  Qt::ControlModifier | Qt::GroupSwitchModifier);
  settle();
  EXPECT_EQ(current_keybindings().at("toggle-history"),
            (std::vector<std::string>{"ctrl-shift-h", "ctrl-/"}));
  // Meta is "win".
  click("shortcut-add-toggle-history");
  press_modifier(Qt::Key_Meta, Qt::MetaModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::MetaModifier | Qt::AltModifier);
  settle();
  EXPECT_EQ(current_keybindings().at("toggle-history"),
            (std::vector<std::string>{"ctrl-shift-h", "ctrl-/", "alt-win-h"}));
  EXPECT_EQ(
      qobject_cast<KeyChip*>(find("shortcut-remove-toggle-history-2")->parentWidget())->text(),
      "Alt+Win+H");
}

TEST_F(KeyCaptureWindow, ShiftTabIsCapturedWithItsShift) {
  open();
  click("settings-tab-shortcuts");
  click("shortcut-add-toggle-history");
  // Qt sends Shift+Tab as Backtab; the focus chain must not take it from the capture.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                  Qt::AltModifier | Qt::ShiftModifier);
  settle();
  EXPECT_EQ(find("shortcut-capture-toggle-history"), nullptr);
  EXPECT_EQ(current_keybindings().at("toggle-history"),
            (std::vector<std::string>{"ctrl-shift-h", "alt-shift-tab"}));
  EXPECT_EQ(
      qobject_cast<KeyChip*>(find("shortcut-remove-toggle-history-1")->parentWidget())->text(),
      "Alt+Shift+Tab");
}

TEST_F(KeyCaptureWindow, EscapeCancelsAndAConflictOffersUsarAqui) {
  SettingsDialog* d = open();
  click("settings-tab-shortcuts");
  click("shortcut-add-run-query");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(find("shortcut-capture-run-query"), nullptr);
  EXPECT_EQ(dialog(), d);  // the dialog stays open
  EXPECT_EQ(QApplication::focusWidget(), d);
  EXPECT_TRUE(current_keybindings().empty());

  click("shortcut-add-run-query");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
  auto* message = find<QLabel>("shortcut-message-text");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), "Ctrl+S já é o atalho de \"Salvar a consulta\" (Editor de consultas)");
  ASSERT_NE(find("shortcut-steal-run-query"), nullptr);
  EXPECT_TRUE(current_keybindings().empty());  // nothing stored yet
  // Shift+Esc is a key like any other: the lone-key message replaces the conflict.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape, Qt::ShiftModifier);
  message = find<QLabel>("shortcut-message-text");
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->text().startsWith("Shift+Esc sozinha"));
  EXPECT_EQ(find("shortcut-steal-run-query"), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
  click("shortcut-steal-run-query");
  EXPECT_EQ(find("shortcut-capture-run-query"), nullptr);
  EXPECT_NE(find("shortcut-none-save-query"), nullptr);  // "Sem atalho"
  EXPECT_NE(find("shortcut-reset-save-query"), nullptr);
  EXPECT_EQ(command_keystrokes(*find_shortcut_command("run-query"), current_keybindings()),
            (std::vector<std::string>{"ctrl-enter", "f5", "ctrl-s"}));
  // "Restaurar todos" puts every default back, and then is gone.
  ASSERT_NE(find("shortcuts-reset-all"), nullptr);
  click("shortcuts-reset-all");
  EXPECT_TRUE(current_keybindings().empty());
  EXPECT_EQ(find("shortcuts-reset-all"), nullptr);
  EXPECT_EQ(find("shortcut-reset-save-query"), nullptr);
}

TEST_F(KeyCaptureWindow, ACaptureTakesNoKeyOfAnotherWindow) {
  open();
  click("settings-tab-shortcuts");
  click("shortcut-add-new-key");
  QWidget other;
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  QTest::keyClick(&other, Qt::Key_J, Qt::ControlModifier);
  settle();
  EXPECT_NE(find("shortcut-capture-new-key"), nullptr);
  EXPECT_TRUE(current_keybindings().empty());
}

}  // namespace
}  // namespace tavoln::ui
