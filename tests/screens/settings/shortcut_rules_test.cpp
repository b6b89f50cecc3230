// The key-binding editor's rules as tables: canonical forms, search, the lone-key rule, the
// conflict scan within one key context and the step one captured keystroke takes.
#include "screens/settings/shortcut_rules.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "db/base/overloaded.h"

namespace tavoln::ui {
namespace {

// Looks a command up by id for the tables below. The id must exist in the shortcut table, and a
// wrong one is printed with the failure.
const ShortcutCommand& cmd(std::string_view id) {
  const ShortcutCommand* c = find_shortcut_command(id);
  EXPECT_NE(c, nullptr) << id;
  return *c;
}

// Turns a table's text into the pressed Keystroke that capture_step takes. A text that does not
// parse fails the test and yields an empty keystroke, so the remaining cases still run.
Keystroke key(std::string_view text) {
  auto k = parse_keystroke_text(text);
  EXPECT_TRUE(k) << text;
  return k.value_or(Keystroke{});
}

// What a step is, as one line: "ignore", "end", "reject: …", "conflict <id>: …", "add a,b".
std::string describe(const CaptureStep& step) {
  // One lambda for each kind of step: std::visit compiles only when every alternative is handled,
  // so a new kind of step needs a line here.
  return std::visit(db::Overloaded{
                        [](const capture::Ignore&) { return std::string("ignore"); },
                        [](const capture::End&) { return std::string("end"); },
                        [](const capture::Reject& r) { return "reject: " + r.message; },
                        [](const capture::Conflict& c) {
                          // The id of the command that holds the keystroke comes first, so a case
                          // pins which command was found as well as the message the user reads.
                          return "conflict " + std::string(c.other->id) + " " + c.keystroke + ": " +
                                 c.message;
                        },
                        [](const capture::Add& a) {
                          // The step carries the command's whole new list, not just the captured
                          // key, joined here with spaces: F7 pressed for run-query gives "add
                          // ctrl-enter f5 f7".
                          std::string out = "add";
                          for (const std::string& k : a.keystrokes) out += " " + k;
                          return out;
                        },
                    },
                    step);
}

TEST(ShortcutKeystrokes, CanonicalFormsAndLabels) {
  struct Case {
    const char* text;
    const char* canonical;
    const char* label;
  };
  // Modifiers may be typed in any order, but the canonical form has one: fn, ctrl, alt, win,
  // shift. Labels use another, with Shift before Win and Fn last. "secondary" comes out as ctrl
  // and "super" as win. In "secondary--" the last hyphen is the key itself.
  for (const Case& c : std::initializer_list<Case>{
           {"secondary-shift-n", "ctrl-shift-n", "Ctrl+Shift+N"},
           {"shift-secondary-n", "ctrl-shift-n", "Ctrl+Shift+N"},
           {"win-alt-ctrl-fn-shift-f5", "fn-ctrl-alt-win-shift-f5", "Ctrl+Alt+Shift+Win+Fn+F5"},
           {"secondary--", "ctrl--", "Ctrl+-"},
           {"secondary-=", "ctrl-=", "Ctrl+="},
           {"ctrl-/", "ctrl-/", "Ctrl+/"},
           {"super-k", "win-k", "Win+K"},
           {"shift-escape", "shift-escape", "Shift+Esc"},
           {"secondary-enter", "ctrl-enter", "Ctrl+Enter"},
       }) {
    // The label is made from the canonical form, not from the typed text, so both spellings of
    // Ctrl+Shift+N end in the same label.
    EXPECT_EQ(parse_keystroke(c.text), std::optional<std::string>(c.canonical)) << c.text;
    EXPECT_EQ(keystroke_label(c.canonical), c.label) << c.text;
  }
  // Four ways to fail: no text, an unknown modifier, a modifier with no key after it, and an
  // unknown key name.
  for (const char* bad : {"", "hyper-k", "ctrl-", "ctrl-notakey"})
    EXPECT_FALSE(parse_keystroke(bad).has_value()) << bad;
}

TEST(ShortcutSearch, MatchesLabelsGroupsAndShownKeysButNotIds) {
  // Flattens the sections into ids in the order they are listed, so the comparisons with whole
  // vectors below check the order too.
  auto ids = [](std::string_view q, const KeybindingOverrides& o = {}) {
    std::vector<std::string> out;
    for (const ShortcutSection& s : shortcut_sections(q, o))
      for (const ShortcutCommand* c : s.commands) out.emplace_back(c->id);
    return out;
  };
  auto groups = [](std::string_view q) {
    std::vector<std::string> out;
    for (const ShortcutSection& s : shortcut_sections(q, {})) out.emplace_back(s.group);
    return out;
  };
  // These counts pin what an empty query lists. A command or group added to that list has to
  // change them.
  EXPECT_EQ(ids("").size(), 41u);
  EXPECT_EQ(groups("").size(), 9u);
  // The query is trimmed and its case ignored: "  SALVAR " finds the same commands as "salvar"
  // would.
  EXPECT_EQ(ids("  SALVAR "), (std::vector<std::string>{"save-query", "save-connection"}));
  // None of these ids contains the word, so the match comes from the texts shown with them.
  EXPECT_EQ(ids("redis"),
            (std::vector<std::string>{"refresh-keys", "focus-key-filter", "new-key"}));
  // The query matches part of a shown key: new-window is found because its Ctrl+Shift+N begins
  // with "ctrl+s". Only the presence of these ids is checked, not the full list.
  const std::vector<std::string> ctrl_s = ids("ctrl+s");
  for (const char* id : {"save-query", "save-changes", "save-structure", "save-connection",
                         "new-window", "refresh-schema", "copy-row", "prev-tab"})
    EXPECT_NE(std::ranges::find(ctrl_s, id), ctrl_s.end()) << id;
  // The default of new-query is Ctrl+T, which does not contain "ctrl+s".
  EXPECT_EQ(std::ranges::find(ctrl_s, "new-query"), ctrl_s.end());
  // The stored spelling with a hyphen finds nothing, since the labels join keys with a plus sign.
  EXPECT_TRUE(ids("ctrl-s").empty());
  EXPECT_TRUE(ids("new-window").empty());
  EXPECT_TRUE(ids("nada disso existe").empty());
  // Full Unicode lower-casing: "ÁREA" finds the workspace group.
  EXPECT_EQ(groups("ÁREA DE"), (std::vector<std::string>{"Área de trabalho"}));
  // An override is searched by what it shows.
  EXPECT_EQ(ids("ctrl+alt+q", {{"run-query", {"ctrl-alt-q"}}}),
            (std::vector<std::string>{"run-query"}));
}

TEST(ShortcutLoneKey, OnlyFKeysAndOwnDefaultsGoWithoutCtrlAltWinFn) {
  struct Case {
    const char* command;
    const char* keystroke;
    bool allowed;
  };
  // Shift alone does not free a key from the rule, because Shift+N still types a letter. A default
  // is matched with its modifiers: edit-in-modal may take shift-enter but not enter. It must also
  // be the command's own, so delete suits delete-row and not add-row.
  for (const Case& c : std::initializer_list<Case>{
           {"run-query", "n", false},
           {"run-query", "shift-n", false},
           {"run-query", "f7", true},
           {"run-query", "shift-f7", true},
           {"run-query", "ctrl-n", true},
           {"run-query", "alt-n", true},
           {"run-query", "win-n", true},
           {"run-query", "fn-n", true},
           {"run-query", "delete", false},
           {"delete-row", "delete", true},
           {"add-row", "delete", false},
           {"add-row", "insert", true},
           {"edit-in-modal", "shift-enter", true},
           {"edit-in-modal", "enter", false},
           {"run-query", "shift-escape", false},
       }) {
    // No overrides are passed: the exception rests on the built-in defaults, even when the user
    // has removed them.
    EXPECT_EQ(lone_key_allowed(cmd(c.command), c.keystroke), c.allowed)
        << c.command << " " << c.keystroke;
  }
}

TEST(ShortcutConflict, FoundOnlyWithinTheSameKeyContext) {
  struct Case {
    const char* command;
    const char* keystroke;
    const char* other;  // "" for none
  };
  for (const Case& c : std::initializer_list<Case>{
           {"run-query", "ctrl-s", "save-query"},
           {"open-settings", "ctrl-s", ""},       // every Ctrl+S belongs to a view's context
           {"font-bigger", "ctrl-0", "font-reset"},  // erd-fit holds it too, in ErdView
           {"erd-fit", "ctrl-=", "erd-zoom-in"},
           {"save-query", "ctrl-s", ""},          // its own keystroke is no conflict
           {"new-query", "ctrl-s", ""},
           {"refresh-data", "ctrl-f", "focus-filter"},
       }) {
    // With empty overrides every command holds its defaults, so the table depends on the built-in
    // bindings and changes with them.
    const ShortcutCommand* found = find_conflict(cmd(c.command), c.keystroke, {});
    // A null result is turned into an empty id, so one comparison covers both the cases with a
    // conflict and those without.
    EXPECT_EQ(found ? std::string(found->id) : std::string(), c.other)
        << c.command << " " << c.keystroke;
  }
  // After save-query gives up Ctrl+S, run-query may take it.
  EXPECT_EQ(find_conflict(cmd("run-query"), "ctrl-s", {{"save-query", {}}}), nullptr);
}

// A global binding held by a connection screen's command never runs while connected: the
// screen's wins all over it. A view's context covers part of a screen, the home screen comes
// before connecting, and a screen's binding over a global one runs on its screen.
TEST(ShortcutConflict, GlobalAgainstAConnectionScreensBinding) {
  struct Case {
    const char* command;
    const char* keystroke;
    const char* other;  // "" for none
  };
  // The relation is not symmetric: quick-search asking for Ctrl+T is told of new-query, while
  // new-query asking for Ctrl+K is told of nothing.
  for (const Case& c : std::initializer_list<Case>{
           {"quick-search", "ctrl-t", "new-query"},  // Workspace
           {"new-window", "ctrl-n", "new-key"},      // RedisScreen
           {"open-settings", "ctrl-w", "close-tab"},
           {"new-query", "ctrl-k", ""},        // the other way round
           {"new-key", "ctrl-0", ""},
           {"quick-search", "ctrl-enter", ""},  // QueryView: the rest of the workspace
           {"font-smaller", "ctrl-s", ""},      // Home, and QueryView
       }) {
    const ShortcutCommand* found = find_conflict(cmd(c.command), c.keystroke, {});
    EXPECT_EQ(found ? std::string(found->id) : std::string(), c.other)
        << c.command << " " << c.keystroke;
  }
  // The capture says so as for any other conflict.
  EXPECT_EQ(describe(capture_step(cmd("quick-search"), key("ctrl-t"), {})),
            "conflict new-query ctrl-t: Ctrl+T já é o atalho de \"Nova consulta\" (Área de "
            "trabalho)");
  // The defaults clash nowhere.
  for (const ShortcutCommand& c : shortcut_table())
    for (const std::string& k : command_keystrokes(c, {}))
      EXPECT_EQ(find_conflict(c, k, {}), nullptr) << c.id << " " << k;
}

TEST(ShortcutCapture, EachPressTakesOneStep) {
  struct Case {
    const char* command;
    Keystroke pressed;
    // Empty means that all commands keep their defaults. An entry with an empty list means that
    // its command has no keys at all.
    KeybindingOverrides overrides;
    const char* step;
  };
  // A press of Ctrl with no key yet. It must be ignored, or the capture would stop before the user
  // reaches the second key of a combination.
  Keystroke ctrl_alone;
  ctrl_alone.ctrl = true;
  // Plain Escape ends the capture, while Shift+Esc is treated as a candidate and rejected as a
  // lone key. A key the command already holds also ends it with no change: F5 for run-query, or
  // Delete for delete-row. With delete-row's keys removed by an override, the same Delete is added
  // again. New keys go to the end of the list.
  for (const Case& c : std::initializer_list<Case>{
           {"run-query", key("escape"), {}, "end"},
           {"run-query",
            key("shift-escape"),
            {},
            "reject: Shift+Esc sozinha atrapalharia a digitação: use junto com Ctrl ou Alt, ou "
            "uma tecla F"},
           {"run-query", ctrl_alone, {}, "ignore"},
           {"run-query", Keystroke{}, {}, "ignore"},
           {"run-query",
            key("n"),
            {},
            "reject: N sozinha atrapalharia a digitação: use junto com Ctrl ou Alt, ou uma "
            "tecla F"},
           {"run-query",
            key("shift-n"),
            {},
            "reject: Shift+N sozinha atrapalharia a digitação: use junto com Ctrl ou Alt, ou "
            "uma tecla F"},
           {"run-query", key("f7"), {}, "add ctrl-enter f5 f7"},
           {"run-query", key("f5"), {}, "end"},
           {"run-query",
            key("ctrl-s"),
            {},
            "conflict save-query ctrl-s: Ctrl+S já é o atalho de \"Salvar a consulta\" (Editor "
            "de consultas)"},
           {"open-settings", key("ctrl-s"), {}, "add ctrl-, ctrl-s"},
           {"font-bigger",
            key("ctrl-0"),
            {},
            "conflict font-reset ctrl-0: Ctrl+0 já é o atalho de \"Fonte no tamanho padrão\" "
            "(Geral)"},
           {"delete-row", key("delete"), {}, "end"},
           {"delete-row", key("delete"), {{"delete-row", {}}}, "add delete"},
           {"add-row",
            key("delete"),
            {},
            "reject: Delete sozinha atrapalharia a digitação: use junto com Ctrl ou Alt, ou uma "
            "tecla F"},
           {"new-window", key("ctrl-alt-win-k"), {}, "add ctrl-shift-n ctrl-alt-win-k"},
           // A keystroke in an override that does not parse is dropped with the next change.
           {"new-window",
            key("ctrl-j"),
            {{"new-window", {"ctrl-notakey", "ctrl-shift-n"}}},
            "add ctrl-shift-n ctrl-j"},
       }) {
    // The whole line is compared, so a change to the wording of a rejection or a conflict has to
    // be made here as well.
    EXPECT_EQ(describe(capture_step(cmd(c.command), c.pressed, c.overrides)), c.step)
        << c.command << " " << canonical_keystroke_text(c.pressed);
  }
}

TEST(ShortcutReset, TooltipNamesTheDefaults) {
  // The defaults are listed by label in their own order. In "Ctrl++" the second plus is the key.
  EXPECT_EQ(reset_tooltip(cmd("font-bigger")), "Voltar ao padrão (Ctrl+=, Ctrl++)");
  EXPECT_EQ(reset_tooltip(cmd("run-query")), "Voltar ao padrão (Ctrl+Enter, F5)");
  // Every occurrence goes, not just the first, and what remains keeps its place.
  EXPECT_EQ(without_keystroke({"ctrl-s", "f5", "ctrl-s"}, "ctrl-s"),
            (std::vector<std::string>{"f5"}));
}

}  // namespace
}  // namespace tavoln::ui
