// Keystroke syntax, the binding tables, overrides and the shortcut display texts.
#include "store/keymap.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace tavoln {
namespace {

// Pins how keystroke text is brought to one spelling, how the command table, the fixed bindings
// and the user's overrides combine into the registered list, and how keystrokes are shown.
// parse_keystroke is the gate: text it refuses drops out of an override, and text it accepts has a
// single canonical form, so bindings can be compared as plain strings. The functions take the
// overrides as an argument, and {} means the defaults.
TEST(Keystroke, ParsesToTheCanonicalText) {
  // Modifiers may come in any order and leave as fn, ctrl, alt, win, shift, with `secondary`
  // turned into ctrl. A dash is both separator and key: `secondary--` is ctrl with the dash key,
  // while `ctrl-` has no key and fails. Function keys run from f1 to f35 without a leading zero.
  // Other keys are one character or a known name, so `ctrl-ab` fails.
  struct Case {
    std::string text;
    std::optional<std::string> canonical;
  } cases[] = {
      {"secondary-shift-n", "ctrl-shift-n"},
      {"shift-ctrl-N", "ctrl-shift-n"},
      {"f5", "f5"},
      {"secondary-=", "ctrl-="},
      {"secondary--", "ctrl--"},
      {"-", "-"},
      {"alt-win-shift-fn-ctrl-x", "fn-ctrl-alt-win-shift-x"},
      {"secondary-,", "ctrl-,"},
      {"ctrl-shift-tab", "ctrl-shift-tab"},
      {"PageUp", "pageup"},
      {"ctrl-ç", "ctrl-ç"},
      {"", std::nullopt},
      {"ctrl-", std::nullopt},
      {"ctrl--x", std::nullopt},
      {"hyper-x", std::nullopt},
      {"ctrl-foo", std::nullopt},
      {"f0", std::nullopt},
      {"f36", std::nullopt},
      {"-x", std::nullopt},
      {"ctrl-ab", std::nullopt},
      {"F1", "f1"},
      {"F35", "f35"},
      {"shift-f35", "shift-f35"},
      {"F01", std::nullopt},
      {"f350", std::nullopt},
      {"f1x", std::nullopt},
      {" ", std::nullopt},
      {"ctrl- ", std::nullopt},
      {"\t", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_keystroke(c.text), c.canonical) << c.text;
}

TEST(Keystroke, CanonicalTextsParseToThemselves) {
  for (const KeyBinding& b : all_key_bindings({})) {
    // A failed parse gives nullopt, which is unequal to any string, so a binding that does not
    // parse is caught here too.
    EXPECT_EQ(parse_keystroke(b.keystroke), b.keystroke);
    EXPECT_NE(keystroke_label(b.keystroke), b.keystroke);  // a label, not the text handed back
  }
}

TEST(Keystroke, LabelsJoinModifiersAndKeyNames) {
  // Labels have their own modifier order: fn comes first in the canonical text but after Win here.
  // Uppercasing can lengthen a key, as ß becomes SS. Text that does not parse is returned
  // unchanged.
  struct Case {
    std::string text;
    std::string label;
  } cases[] = {
      {"secondary-shift-n", "Ctrl+Shift+N"},
      {"ctrl-shift-tab", "Ctrl+Shift+Tab"},
      {"secondary--", "Ctrl+-"},
      {"secondary-=", "Ctrl+="},
      {"f5", "F5"},
      {"shift-enter", "Shift+Enter"},
      {"delete", "Delete"},
      {"secondary-.", "Ctrl+."},
      {"ctrl-up", "Ctrl+↑"},
      {"ctrl-space", "Ctrl+Espaço"},
      {"escape", "Esc"},
      {"pagedown", "PgDn"},
      {"alt-win-fn-ç", "Alt+Win+Fn+Ç"},
      {"ctrl-ß", "Ctrl+SS"},
      {"not a key", "not a key"},
  };
  for (const Case& c : cases) EXPECT_EQ(keystroke_label(c.text), c.label) << c.text;
}

TEST(ShortcutTable, HasTheCommandsInOrderWithValidDefaults) {
  auto table = shortcut_table();
  // Adding or removing a command means changing this count, and the first or last id below if the
  // ends of the table move.
  ASSERT_EQ(table.size(), 41u);
  EXPECT_EQ(table.front().id, "new-window");
  EXPECT_EQ(table.back().id, "erd-fit");
  std::set<std::string_view> ids;
  for (const ShortcutCommand& c : table) {
    EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    // command_keystrokes drops what does not parse, so a list shorter than the defaults means a
    // misspelled default.
    EXPECT_EQ(command_keystrokes(c, {}).size(), c.default_keystrokes.size()) << c.id;
  }
}

TEST(KeyBindings, FixedAndDefaultBindingsNeverConflictWithinAContext) {
  auto all = all_key_bindings({});
  auto editor = text_input_key_bindings();
  EXPECT_EQ(editor.size(), 37u);
  std::set<std::string> editor_actions;
  for (const KeyBinding& b : editor) {
    EXPECT_EQ(b.context, "TextInput");
    editor_actions.insert(b.action);
  }
  // There are 37 bindings but 35 actions, because some actions answer to more than one keystroke.
  EXPECT_EQ(editor_actions.size(), 35u);
  // Registration order: tab, shift-tab, then the editor's, then the rest.
  EXPECT_EQ(all[0], (KeyBinding{"tab", "text_input::Tab", ""}));
  EXPECT_EQ(all[1], (KeyBinding{"shift-tab", "text_input::ShiftTab", ""}));
  // The two tab bindings come first, so the 37 editor bindings fill positions 2 to 38.
  EXPECT_EQ(std::vector<KeyBinding>(all.begin() + 2, all.begin() + 39), editor);
  std::map<std::pair<std::string, std::string>, std::string> seen;
  for (const KeyBinding& b : all) {
    // The key is the pair of context and keystroke, so the same keystroke in two contexts is no
    // conflict. try_emplace keeps the first action, which lets the message name both.
    auto [it, fresh] = seen.try_emplace({b.context, b.keystroke}, b.action);
    EXPECT_TRUE(fresh) << b.context << " " << b.keystroke << ": " << it->second << " and "
                       << b.action;
  }
}

TEST(KeyBindings, F5RunsTheQueryAndRefreshesTablesAndKeysInTheirContexts) {
  auto all = all_key_bindings({});
  std::set<std::string> f5;
  for (const KeyBinding& b : all) {
    // A binding without a context would show up as `=action`, so a global f5 would fail the
    // comparison as well.
    if (b.keystroke == "f5") f5.insert(b.context + "=" + b.action);
  }
  EXPECT_EQ(f5, (std::set<std::string>{"QueryView=query_view::RunQuery",
                                       "TableView=table_view::RefreshData",
                                       "RedisScreen=redis_view::RefreshKeys"}));
}

TEST(KeyBindings, OverridesReplaceDefaultsCompletely) {
  const ShortcutCommand& run = *find_shortcut_command("run-query");
  EXPECT_EQ(command_keystrokes(run, {}), (std::vector<std::string>{"ctrl-enter", "f5"}));
  EXPECT_EQ(command_keystrokes(run, {{"run-query", {"f5"}}}), std::vector<std::string>{"f5"});
  // The unknown keystroke is dropped and the valid one is kept in canonical form.
  EXPECT_EQ(command_keystrokes(run, {{"run-query", {"bogus-key", "secondary-r"}}}),
            std::vector<std::string>{"ctrl-r"});
  // An empty list unbinds the command instead of restoring its defaults, and so does a list with
  // no valid keystroke.
  EXPECT_TRUE(command_keystrokes(run, {{"run-query", {}}}).empty());
  EXPECT_TRUE(command_keystrokes(run, {{"run-query", {"nope"}}}).empty());

  KeybindingOverrides overrides = {
      {"new-window", {}}, {"no-such-command", {"f1"}}, {"run-query", {"f9"}}};
  auto all = all_key_bindings(overrides);
  std::size_t defaults = all_key_bindings({}).size();
  // new-window loses its one binding and run-query goes from two to one, which makes two fewer in
  // all. The unknown command adds nothing.
  EXPECT_EQ(all.size(), defaults - 1 /* new-window */ - 1 /* run-query had two */);
  for (const KeyBinding& b : all) {
    EXPECT_NE(b.action, "app::NewWindow");
    EXPECT_NE(b.keystroke, "f1");
    if (b.action == "query_view::RunQuery") {
      EXPECT_EQ(b.keystroke, "f9");
    }
  }
}

TEST(KeyBindings, AnOverrideTakingAnotherCommandsKeysIsRegisteredAfterTheDefaults) {
  // Both bind ctrl-k without a context; the later registration (the table order) wins in the
  // registry, so the conflict is visible to whoever lists the bindings.
  auto all = all_key_bindings({{"new-window", {"secondary-k"}}});
  std::vector<std::string> ctrl_k;
  for (const KeyBinding& b : all) {
    if (b.keystroke == "ctrl-k" && b.context.empty()) ctrl_k.push_back(b.action);
  }
  EXPECT_EQ(ctrl_k, (std::vector<std::string>{"app::NewWindow", "app::QuickSearch"}));
}

TEST(ShortcutLabel, FollowsTheOverrides) {
  // Only the first keystroke is shown, so the second one, f5, does not appear.
  EXPECT_EQ(shortcut_label("run-query", {}), "Ctrl+Enter");
  // An unbound command and an unknown id both give nullopt, and label_with_shortcut then leaves
  // out the parentheses.
  EXPECT_EQ(shortcut_label("new-window", {{"new-window", {}}}), std::nullopt);
  EXPECT_EQ(shortcut_label("nope", {}), std::nullopt);
  EXPECT_EQ(label_with_shortcut("Nova janela", "new-window", {}), "Nova janela (Ctrl+Shift+N)");
  EXPECT_EQ(label_with_shortcut("Nova janela", "new-window", {{"new-window", {"f2", "f3"}}}),
            "Nova janela (F2)");
  EXPECT_EQ(label_with_shortcut("Nova janela", "new-window", {{"new-window", {}}}), "Nova janela");
  EXPECT_EQ(label_with_shortcut("Aumentar", "font-bigger", {}), "Aumentar (Ctrl+=)");
}

TEST(ParseKeystrokes, KeepsTheValidOnesInOrder) {
  std::vector<std::string> in = {"secondary-=", "nonsense", "secondary-+"};
  EXPECT_EQ(parse_keystrokes(in), (std::vector<std::string>{"ctrl-=", "ctrl-+"}));
}

}  // namespace
}  // namespace tavoln
