// The settings dialog's model over the program's own shell: what it reads in force, and every
// control landing in "connections.json" at once, the key-binding changes included.
#include "screens/settings/settings_dialog_model.h"

#include <filesystem>
#include <fstream>

#include <QTest>

#include <gtest/gtest.h>

#include "app/shell/globals.h"
#include "platform/background.h"
#include "store/connections.h"
#include "store/settings_values.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// Built afresh on each call from the shell's directory, so stored() and start_with() work on the
// same path.
std::filesystem::path file() { return test::shell_dir() / "connections.json"; }

// What the file holds once the background writes are done.
ConnectionStore stored() {
  // Changes reach the disk in the background; a read before they finish could still find the
  // previous contents.
  platform::wait_for_background();
  return load_connection_store(file());
}

// Loads a "connections.json" as start-up does.
void start_with(const std::string& json) {
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // load below.
  std::ofstream(file()) << json;
  AppGlobals& g = test::shell();
  g.connections = load_connection_store(file());
  // Loading alone only fills the store; this call puts the loaded values in force, where
  // settings_values() reads them.
  apply_settings(g.connections.settings);
}

// The lookup's result is dereferenced unchecked, so the id must be one the command table has.
const ShortcutCommand& cmd(std::string_view id) { return *find_shortcut_command(id); }

Keystroke key(std::string_view text) { return *parse_keystroke_text(text); }

// The theme is not a field of the settings: it is kept as "ui:theme-light" or "ui:theme-dark" in
// the same list as the collapsed entries, and neither flag means following the system.
bool has_flag(const ConnectionStore& s, std::string_view flag) {
  return std::ranges::find(s.collapsed, flag) != s.collapsed.end();
}

// The action a keystroke runs in a key context, as the registry has it now.
std::string bound(std::string_view keystroke, std::string_view context) {
  std::string action;
  // The loop runs to the end without stopping at a match, so the last matching binding wins. With
  // no match the result is an empty string. Keys are compared through their label: "ctrl-s"
  // becomes "Ctrl+S" and then a key sequence.
  for (const auto& b : test::shell().actions.bindings()) {
    if (b.context == context &&
        b.keys == QKeySequence(QString::fromStdString(keystroke_label(keystroke))))
      action = b.action;
  }
  return action;
}

TEST(SettingsDialogModelStore, ValuesInForceAreReadAndSavedBackAfterAnotherChange) {
  // Mixes values that match a choice (250 rows, 30 seconds) with values that match none (20 rows,
  // 15 minutes), plus a key binding that no choice list covers.
  start_with(R"({"settings": {"result_page_rows": 20, "table_page_rows": 250, "idle_minutes": 15,
                 "query_timeout_secs": 30, "docker_stopped": true,
                 "keybindings": {"new-window": ["ctrl-alt-n"]}}})");
  SettingsDialogModel model;
  // 20 is in force as 100, which no choice carries; 15 minutes neither.
  EXPECT_EQ(model.selection(SettingsChoice::ResultRows), std::nullopt);
  EXPECT_EQ(model.selection(SettingsChoice::TableRows), std::optional<std::size_t>(1));
  EXPECT_EQ(model.selection(SettingsChoice::Idle), std::nullopt);
  EXPECT_EQ(model.selection(SettingsChoice::Timeout), std::optional<std::size_t>(2));
  EXPECT_EQ(model.selection(SettingsChoice::Theme), std::optional<std::size_t>(0));
  EXPECT_FALSE(model.docker());
  EXPECT_TRUE(model.docker_stopped());

  // Only the table rows change here, yet the checks below cover the other settings too, because a
  // careless save would reset them.
  model.choose(SettingsChoice::TableRows, 0);
  const Settings saved = stored().settings;
  // The file had 20; what is saved back is the value in force, 100.
  EXPECT_EQ(saved.result_page_rows, 100u);
  EXPECT_EQ(saved.table_page_rows, 100u);
  EXPECT_EQ(settings_values().table_page_rows(), 100u);
  // Nothing the dialog does not show is lost.
  EXPECT_EQ(saved.idle_minutes, 15u);
  // This value and the 15 minutes must come from the settings themselves, not from the selected
  // choices: 15 minutes has no choice to be rebuilt from.
  EXPECT_EQ(saved.query_timeout_secs, 30u);
  EXPECT_TRUE(saved.docker_stopped);
  EXPECT_EQ(saved.keybindings,
            (KeybindingOverrides{{"new-window", std::vector<std::string>{"ctrl-alt-n"}}}));
}

TEST(SettingsDialogModelStore, EachControlLandsInTheFileAtOnce) {
  SettingsDialogModel model;
  struct Case {
    SettingsChoice which;
    std::size_t index;
    std::function<bool(const ConnectionStore&)> holds;
    const char* what;
  };
  // The order of the theme rows matters: light, then dark, then system, so each step must also
  // clear the flag set by the one before. Ending on system is what the theme check after the loop
  // relies on.
  for (const Case& c : std::initializer_list<Case>{
           {SettingsChoice::ResultRows, 4,
            [](const ConnectionStore& s) { return s.settings.result_page_rows == 100000; },
            "100.000 linhas"},
           {SettingsChoice::TableRows, 3,
            [](const ConnectionStore& s) { return s.settings.table_page_rows == 1000; },
            "1.000 linhas"},
           {SettingsChoice::Timeout, 4,
            [](const ConnectionStore& s) { return s.settings.query_timeout_secs == 300; }, "5 min"},
           {SettingsChoice::Idle, 0,
            [](const ConnectionStore& s) { return s.settings.idle_minutes == 0; }, "Nunca"},
           {SettingsChoice::Theme, 2,
            [](const ConnectionStore& s) {
              return has_flag(s, "ui:theme-light") && !has_flag(s, "ui:theme-dark");
            },
            "Claro"},
           {SettingsChoice::Theme, 1,
            [](const ConnectionStore& s) {
              return has_flag(s, "ui:theme-dark") && !has_flag(s, "ui:theme-light");
            },
            "Escuro"},
           {SettingsChoice::Theme, 0,
            [](const ConnectionStore& s) {
              return !has_flag(s, "ui:theme-dark") && !has_flag(s, "ui:theme-light");
            },
            "Seguir o sistema"},
       }) {
    // Ties the index to its visible label, so a reordered list fails here and not only in the
    // stored value.
    EXPECT_EQ(choice_list(c.which).labels[c.index], c.what);
    model.choose(c.which, c.index);
    EXPECT_TRUE(c.holds(stored())) << c.what;
    EXPECT_EQ(model.selection(c.which), std::optional<std::size_t>(c.index)) << c.what;
  }
  EXPECT_EQ(test::shell().theme_mode(), ThemeMode::System);

  // Docker: off keeps "docker_stopped"; on again shows it with its old state.
  model.toggle_docker();
  EXPECT_TRUE(stored().settings.docker);
  EXPECT_TRUE(settings_values().docker());
  model.toggle_docker_stopped();
  EXPECT_TRUE(stored().settings.docker_stopped);
  model.toggle_docker();
  // Switching Docker off clears only its own flag; the choice about stopped containers outlives
  // it.
  EXPECT_FALSE(stored().settings.docker);
  EXPECT_TRUE(stored().settings.docker_stopped);
  EXPECT_TRUE(model.docker_stopped());
  // A choice beyond the list does nothing.
  model.choose(SettingsChoice::Idle, 99);
  // The 0 comes from the "Nunca" row chosen in the loop above, so it shows that index 99 left the
  // setting alone.
  EXPECT_EQ(stored().settings.idle_minutes, 0u);
}

TEST(SettingsDialogModelStore, FontZoomStepsFromMinusSixToEight) {
  SettingsDialogModel model;
  // Ten presses from 0: the eighth reaches 8 and the last two stay there.
  const int expected_up[] = {1, 2, 3, 4, 5, 6, 7, 8, 8, 8};
  for (int want : expected_up) {
    model.zoom(1);
    EXPECT_EQ(test::shell().font_zoom(), want);
    EXPECT_EQ(stored().font_zoom, want);
  }
  EXPECT_EQ(zoom_percent_text(test::shell().font_zoom()), "500%");
  // A step of 0 means back to the normal size, not "add nothing": the zoom goes from 8 to 0.
  model.zoom(0);
  EXPECT_EQ(stored().font_zoom, 0);
  // Nine steps down from 0 reach -6 at the sixth; the last three change nothing.
  for (int i = 0; i < 9; ++i) model.zoom(-1);
  EXPECT_EQ(test::shell().font_zoom(), -6);
  EXPECT_EQ(stored().font_zoom, -6);
  EXPECT_EQ(zoom_percent_text(-6), "33%");
  // At the limit the shell reports that nothing changed by returning false.
  EXPECT_FALSE(test::shell().change_font_zoom(-1));
}

TEST(SettingsDialogModelKeys, UsarAquiMovesTheKeystrokeAndRebinds) {
  // bound() looks in the registry, so the default keys have to be there before an override moves
  // one of them.
  bind_all_keys();
  SettingsDialogModel model;
  model.start_capture(cmd("run-query"));
  model.capture_keystroke(key("ctrl-s"));
  // A conflicting keystroke is not stored: the capture stays open with its message until it is
  // resolved. The assertion also guards the dereferences below.
  ASSERT_TRUE(model.capture() && model.capture()->conflict);
  EXPECT_EQ(*model.capture()->message,
            "Ctrl+S já é o atalho de \"Salvar a consulta\" (Editor de consultas)");
  // Ctrl alone keeps the box and its button.
  Keystroke ctrl;
  ctrl.ctrl = true;
  model.capture_keystroke(ctrl);
  ASSERT_TRUE(model.capture() && model.capture()->conflict);
  model.steal_keystroke();
  EXPECT_FALSE(model.capture());
  // An override holds a command's whole key list, not a difference: the defaults come first and
  // the new key is appended. An empty list means the command has no keys, whereas a missing entry
  // means its defaults apply.
  const KeybindingOverrides want = {
      {"run-query", {"ctrl-enter", "f5", "ctrl-s"}},
      {"save-query", {}},
  };
  EXPECT_EQ(current_keybindings(), want);
  EXPECT_EQ(stored().settings.keybindings, want);
  EXPECT_EQ(bound("ctrl-s", "QueryView"), "query_view::RunQuery");

  // Resetting one command erases its entry only; the list kept for "run-query" still holds ctrl-s.
  model.reset_shortcut(cmd("save-query"));
  EXPECT_EQ(stored().settings.keybindings,
            (KeybindingOverrides{{"run-query", {"ctrl-enter", "f5", "ctrl-s"}}}));
  model.reset_all_shortcuts();
  EXPECT_TRUE(current_keybindings().empty());
  EXPECT_TRUE(stored().settings.keybindings.empty());
  // Clearing the overrides must also rebind the registry, or ctrl-s would still run the query.
  EXPECT_EQ(bound("ctrl-s", "QueryView"), "query_view::SaveQuery");
}

TEST(SettingsDialogModelKeys, OverrideDropsOnlyWhenTheDefaultsComeBackInOrder) {
  SettingsDialogModel model;
  const ShortcutCommand& bigger = cmd("font-bigger");
  struct Case {
    std::vector<const char*> pressed;
    // No value means that no entry may remain for the command, which differs from an entry with an
    // empty list.
    std::optional<std::vector<std::string>> override_left;
  };
  // The defaults are ctrl-= and then ctrl-+. The same two keys in reverse order, or only one of
  // them, still count as an override.
  for (const Case& c : std::initializer_list<Case>{
           {{"ctrl-=", "ctrl-+"}, std::nullopt},
           {{"ctrl-+", "ctrl-="}, std::vector<std::string>{"ctrl-+", "ctrl-="}},
           {{"ctrl-="}, std::vector<std::string>{"ctrl-="}},
       }) {
    model.remove_keystroke(bigger, "ctrl-=");
    model.remove_keystroke(bigger, "ctrl-+");
    model.remove_keystroke(bigger, "ctrl-=");  // removing a keystroke it no longer holds
    // With every key removed the entry must exist and be empty; at() would throw if it had been
    // dropped.
    EXPECT_EQ(current_keybindings().at("font-bigger"), std::vector<std::string>{});
    for (const char* k : c.pressed) {
      // Each capture takes one keystroke and closes itself when there is no conflict, so every key
      // needs a new one.
      model.start_capture(bigger);
      model.capture_keystroke(key(k));
      EXPECT_FALSE(model.capture()) << k;
    }
    const KeybindingOverrides now = stored().settings.keybindings;
    auto it = now.find("font-bigger");
    EXPECT_EQ(it == now.end() ? std::nullopt : std::optional(it->second), c.override_left);
    // Returns to the defaults so that the next case does not start from this one's keys.
    model.reset_shortcut(bigger);
    EXPECT_TRUE(stored().settings.keybindings.empty());
  }
}

TEST(SettingsDialogModelFrame, SearchEscapeTabsAndCapture) {
  SettingsDialogModel model;
  int dismissed = 0;
  QObject::connect(&model, &SettingsDialogModel::dismissed, [&] { ++dismissed; });
  model.set_tab(SettingsTab::Shortcuts);
  model.set_search("salvar");
  EXPECT_EQ(model.sections().size(), 2u);
  // The first cancel finds text and only clears it; the second finds the field empty and asks for
  // the dialog to close.
  model.search_cancelled();
  EXPECT_EQ(model.search(), "");
  EXPECT_EQ(dismissed, 0);
  model.search_cancelled();
  EXPECT_EQ(dismissed, 1);
  // A second capture replaces the first; switching tabs ends it without storing.
  model.start_capture(cmd("run-query"));
  model.start_capture(cmd("new-key"));
  EXPECT_TRUE(model.capturing(cmd("new-key")));
  EXPECT_FALSE(model.capturing(cmd("run-query")));
  model.set_tab(SettingsTab::General);
  EXPECT_FALSE(model.capture());
  // With no capture running, a keystroke must be ignored and not bound to the last command
  // captured.
  model.capture_keystroke(key("ctrl-j"));
  EXPECT_TRUE(current_keybindings().empty());
}

TEST(SettingsDialogModelPortable, MenuEntryFollowsThePlatformAndToastsItsFailure) {
  const std::filesystem::path entry_file = test::shell_dir() / "tavoln-portable.desktop";
  bool fail = false;
  int opened = 0;
  // The callbacks stand in for the platform: whether the copy is portable, whether the entry
  // exists, creating or removing it, and opening the installer. The flag and the counter are
  // captured by reference so the test can change or read them after the model is built.
  PortableEntry entry{
      [] { return true; }, [entry_file] { return std::filesystem::exists(entry_file); },
      [&fail, entry_file](bool create) -> std::expected<void, std::string> {
        if (fail)
          return std::unexpected("Não foi possível criar a pasta do atalho: Permissão negada");
        if (create) std::ofstream(entry_file) << "[Desktop Entry]\n";
        else std::filesystem::remove(entry_file);
        return {};
      },
      [&opened] { ++opened; }};
  SettingsDialogModel model(entry);
  // The model learns that it is portable some time after construction, so the checks below must
  // wait for it.
  TAVOLN_WAIT_UNTIL_MS(model.portable(), 10000);
  EXPECT_FALSE(model.portable_shortcut());
  ASSERT_TRUE(model.can_open_installer());
  model.open_installer();
  EXPECT_EQ(opened, 1);
  model.toggle_start_menu();
  TAVOLN_WAIT_UNTIL_MS(model.portable_shortcut(), 10000);
  EXPECT_TRUE(std::filesystem::exists(entry_file));
  fail = true;
  // The entry exists, so this toggle tries to remove it and fails; the switch must stay on, in
  // step with the file.
  model.toggle_start_menu();
  // No window is open: the notice waits for one.
  TAVOLN_WAIT_UNTIL_MS(!test::shell().pending_toasts.empty(), 10000);
  EXPECT_EQ(test::shell().pending_toasts.back().kind, ToastKind::Error);
  EXPECT_EQ(test::shell().pending_toasts.back().text,
            "Não foi possível criar a pasta do atalho: Permissão negada");
  EXPECT_TRUE(model.portable_shortcut());
  EXPECT_TRUE(std::filesystem::exists(entry_file));
  // The state is the file itself: nothing of it goes to "connections.json".
  EXPECT_FALSE(std::filesystem::exists(file()));
  // A copy that is not portable offers no entry.
  SettingsDialogModel installed;
  // Both waits are needed before checking for false: the first ends the background work, the
  // second lets the event loop deliver its result. Otherwise false could just mean "not known
  // yet".
  platform::wait_for_background();
  QTest::qWait(0);
  EXPECT_FALSE(installed.portable());
  EXPECT_FALSE(installed.can_open_installer());
}

}  // namespace
}  // namespace tavoln::ui
