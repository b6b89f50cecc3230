// The app actions and the shell's process-wide changes: font zoom steps and their notices,
// theme mode choices stored as flags, settings changes and shortcut overrides, key texts.
#include "app/shell/globals.h"
#include "app/app_actions.h"

#include <fstream>
#include <sstream>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/window/main_window.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/kit_env.h"
#include "platform/background.h"
#include "store/save.h"
#include "store/settings_values.h"
#include "support/output.h"
#include "support/read_file.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

// Checks the pure choices first, zoom percentages and font families, and then drives a real main
// window through the action registry. The window tests share a fixture that builds the globals,
// the window and a data directory for each test. An action or a direct call changes the globals,
// and the test then compares up to three results: the live state, the notices in the window and
// the store read back from disk. Saves run in the background, so the disk is read only after
// waiting for them.
TEST(FontZoom, PercentPerLevelClampedToTheRange) {
  const int expected[] = {33, 50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 300, 400, 500};
  // The lowest level, -6, maps to index 0, so level 0 reads index 6, which is 100, and level 8
  // reads index 14, which is 500.
  for (int level = -6; level <= 8; ++level)
    EXPECT_EQ(font_zoom_percent_for(level), expected[level + 6]);
  EXPECT_EQ(font_zoom_percent_for(20), 500);
  EXPECT_EQ(font_zoom_percent_for(-100), 33);
  EXPECT_EQ(clamp_font_zoom(12), 8);
  EXPECT_EQ(clamp_font_zoom(-9), -6);
}

TEST(MonoFont, PrefersCascadiaThenConsolasThenAnInstalledStandIn) {
  EXPECT_EQ(choose_mono_font({"Arial", "Cascadia Mono", "Consolas"}), "Cascadia Mono");
  // Family names are compared with case, so the lower-case name is passed over.
  EXPECT_EQ(choose_mono_font({"cascadia mono", "Consolas"}), "Consolas");
  EXPECT_EQ(choose_mono_font({"DejaVu Sans", "DejaVu Sans Mono"}), "DejaVu Sans Mono");
  // With no known family installed the answer is still Consolas, even though it is not in the
  // list.
  EXPECT_EQ(choose_mono_font({"Arial"}), "Consolas");
}

TEST(UiFont, PrefersSegoeThenInterThenTheDesktopsFamily) {
  struct Case {
    QStringList installed;
    QString system;
    std::string chosen;
  } cases[] = {
      {{"Inter", "Segoe UI", "DejaVu Sans"}, "DejaVu Sans", "Segoe UI"},
      {{"DejaVu Sans", "Inter"}, "DejaVu Sans", "Inter"},
      {{"inter", "Cantarell"}, "Cantarell", "Cantarell"},
      {{"Cantarell"}, "Sans Serif", "DejaVu Sans"},
  };
  // In the third case "inter" fails on case and the desktop's family wins. In the fourth the
  // desktop's family is not in the installed list, so the fixed DejaVu Sans is used.
  for (const Case& c : cases)
    EXPECT_EQ(choose_ui_font(c.installed, c.system), c.chosen) << c.chosen;
}

class AppShell : public testing::Test {
 protected:
  // The variable is set before the globals and the window are built, so anything they read from it
  // already points at this test's directory. The registry that receives the actions lives in the
  // globals, so these come before the registration.
  void SetUp() override {
    dir_ = test::fresh_temp_dir(std::string("app-") +
                                testing::UnitTest::GetInstance()->current_test_info()->name());
    qputenv("TAVOLN_DATA_DIR", QByteArray::fromStdString(dir_.string()));
    globals_ = std::make_unique<AppGlobals>();
    globals_->connections.path = dir_ / "connections.json";
    register_app_actions();
    window_ = open_main_window(std::nullopt);
    // Closing the window must not free it, because TearDown deletes it through the raw pointer.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
  }
  // The window goes first, while the globals it was opened with still exist. Pending background
  // work is then finished before the globals are released. The published settings outlive the
  // fixture, so they are put back to their defaults for the next test.
  void TearDown() override {
    delete window_;
    platform::wait_for_background();
    globals_.reset();
    apply_settings(Settings{});
    qunsetenv("TAVOLN_DATA_DIR");
  }

  // The store as saved on disk.
  ConnectionStore saved() {
    // Without this wait the file could still hold the previous state, or not exist yet.
    platform::wait_for_background();
    const std::string text = test::read_file(dir_ / "connections.json");
    auto store = read_store_json(text);
    EXPECT_TRUE(store) << text;
    // An unreadable file has already failed the expectation above. The empty store only lets the
    // caller go on.
    return store ? *store : ConnectionStore{};
  }

  // A failed assertion leaves this helper only, and the calling test goes on after it.
  void trigger(const char* action) { ASSERT_TRUE(globals_->actions.trigger(window_, action)); }

  fs::path dir_;
  std::unique_ptr<AppGlobals> globals_;
  MainWindow* window_ = nullptr;
};

TEST_F(AppShell, FontStepsStoreTheLevelAndSayTheNewSize) {
  trigger("app::FontBigger");
  EXPECT_EQ(globals_->current_font_zoom, 1);
  EXPECT_EQ(window_->notice_texts().back(), "Fonte do editor e da grade: 110%");
  EXPECT_EQ(saved().font_zoom, 1);
  trigger("app::FontReset");
  EXPECT_EQ(window_->notice_texts().back(), "Fonte do editor e da grade: 100%");
  EXPECT_EQ(saved().font_zoom, 0);
  // Setting the level directly skips the steps between: from 5 one step up gives level 6, which is
  // 300%.
  globals_->current_font_zoom = 5;
  trigger("app::FontBigger");
  EXPECT_EQ(window_->notice_texts().back(), "Fonte do editor e da grade: 300%");
}

TEST_F(AppShell, FontStepsAtTheEndsChangeNothing) {
  globals_->current_font_zoom = 8;
  trigger("app::FontBigger");
  // Comparing the whole list also shows that no size notice came with the refusal.
  EXPECT_EQ(window_->notice_texts(), std::vector<std::string>{"A fonte já está no tamanho máximo"});
  globals_->current_font_zoom = -6;
  trigger("app::FontSmaller");
  EXPECT_EQ(window_->notice_texts().back(), "A fonte já está no tamanho mínimo");
  EXPECT_EQ(globals_->toasts.toasts().back().kind, ToastKind::Refusal);
  globals_->current_font_zoom = 0;
  size_t before = window_->notice_texts().size();
  // Level 0 is already current, so the call reports no change, and the reset below adds no notice
  // either.
  EXPECT_FALSE(change_font_zoom(0));
  trigger("app::FontReset");
  EXPECT_EQ(window_->notice_texts().size(), before);
  platform::wait_for_background();
  // The directory started out empty, so a missing file proves that none of these refused steps
  // caused a save.
  EXPECT_FALSE(fs::exists(dir_ / "connections.json")) << "nothing was saved";
}

// The shell pushes zoom and theme into the text fields of its windows, hidden ones too.
TEST_F(AppShell, ZoomAndThemeArePushedIntoTextFields) {
  // The window is the field's parent and deletes it, so the test does not.
  auto* field = new TextField(true, window_);
  field->hide();
  trigger("app::FontBigger");
  EXPECT_EQ(field->view()->style().font_zoom_step, 1);
  set_theme_mode(ThemeMode::Light);
  EXPECT_TRUE(field->view()->style().light_theme);
  EXPECT_EQ(field->view()->style().bg_input,
            palette_color(light_palette(), ThemeRole::SunkenSurface).to_qcolor());
  set_theme_mode(ThemeMode::Dark);
  EXPECT_FALSE(field->view()->style().light_theme);
}

TEST_F(AppShell, FourZoomStepsShowOneNotice) {
  for (int i = 0; i < 4; ++i) trigger("app::FontBigger");
  // Each step replaces the notice before it, and four steps from level 0 end at level 4, which is
  // 175%.
  EXPECT_EQ(window_->notice_texts(), std::vector<std::string>{"Fonte do editor e da grade: 175%"});
}

TEST_F(AppShell, BriefNoticesLeaveAfterAMoment) {
  trigger("app::FontBigger");
  ASSERT_EQ(window_->notice_texts().size(), 1u);
  // The wait keeps the event loop running, which timers need, and returns as soon as the list is
  // empty.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->notice_texts().empty(); }, 3000));
}

TEST_F(AppShell, ThemeChoiceIsStoredAsExactlyOneFlag) {
  // The list also holds entries that are no theme flags. Choosing a mode takes out the old flag,
  // keeps "grupo" and appends the new flag at the end.
  globals_->connections.collapsed = {"ui:theme-light", "grupo"};
  set_theme_mode(ThemeMode::Dark);
  EXPECT_EQ(globals_->connections.collapsed, (std::vector<std::string>{"grupo", "ui:theme-dark"}));
  EXPECT_FALSE(globals_->light_palette);
  EXPECT_EQ(saved().collapsed, globals_->connections.collapsed);
  set_theme_mode(ThemeMode::Light);
  EXPECT_EQ(globals_->connections.collapsed, (std::vector<std::string>{"grupo", "ui:theme-light"}));
  EXPECT_TRUE(globals_->light_palette);
  EXPECT_EQ(&kit_env()->palette(), &light_palette());
  set_theme_mode(ThemeMode::System);
  // System mode is stored as the absence of both flags.
  EXPECT_EQ(globals_->connections.collapsed, std::vector<std::string>{"grupo"});
  EXPECT_EQ(globals_->current_theme_mode, ThemeMode::System);
}

TEST_F(AppShell, AppearanceChangesOnlyMatterInSystemMode) {
  set_theme_mode(ThemeMode::System);
  follow_window_appearance(platform::Appearance::Light);
  EXPECT_TRUE(globals_->light_palette);
  follow_window_appearance(platform::Appearance::Dark);
  EXPECT_FALSE(globals_->light_palette);
  // With a fixed mode the reported appearance is ignored, so the palette stays light.
  set_theme_mode(ThemeMode::Light);
  follow_window_appearance(platform::Appearance::Dark);
  EXPECT_TRUE(globals_->light_palette);
}

TEST_F(AppShell, SettingsChangeStoresThePublishedValues) {
  Settings stored;
  stored.result_page_rows = 20;
  globals_->connections.settings = stored;
  apply_settings(stored);
  // Publishing raises 20 rows to 100, while the store keeps 20 until the next update.
  EXPECT_EQ(settings_values().result_page_rows(), 100u);
  EXPECT_EQ(globals_->connections.settings.result_page_rows, 20u);
  update_settings([](Settings& s) { s.docker_stopped = true; });
  EXPECT_TRUE(settings_values().docker_stopped());
  // The update changed only the Docker flag, yet the row count became 100 too, because the
  // published values are what gets written back.
  EXPECT_EQ(globals_->connections.settings.result_page_rows, 100u);
  EXPECT_EQ(saved().settings.result_page_rows, 100u);
  EXPECT_TRUE(saved().settings.docker_stopped);
}

TEST_F(AppShell, ShortcutOverrideEqualToTheDefaultsIsRemoved) {
  const ShortcutCommand* command = find_shortcut_command("font-bigger");
  ASSERT_TRUE(command);
  set_shortcut(*command, {"ctrl-+", "ctrl-="});  // same keys, other order: an override
  EXPECT_EQ(current_keybindings().at("font-bigger"),
            (std::vector<std::string>{"ctrl-+", "ctrl-="}));
  // The defaults are parsed into the same form as an override, since the comparison is between
  // lists and order counts.
  auto defaults = parse_keystrokes(std::vector<std::string>(command->default_keystrokes.begin(),
                                                            command->default_keystrokes.end()));
  set_shortcut(*command, defaults);
  EXPECT_FALSE(current_keybindings().contains("font-bigger"));
  EXPECT_FALSE(saved().settings.keybindings.contains("font-bigger"));

  set_shortcut(*find_shortcut_command("new-window"), {"ctrl-alt-j"});
  EXPECT_EQ(globals_->actions.resolve(window_, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J)),
            "app::NewWindow");
  // An override replaces the default keys, so the old combination no longer resolves to anything.
  EXPECT_EQ(globals_->actions.resolve(window_, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)), "");
}

TEST_F(AppShell, NewWindowOpensAnotherMainWindow) {
  size_t before = QApplication::topLevelWidgets().size();
  trigger("app::NewWindow");
  QWidget* opened = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // The fixture's own window is skipped, so only a second visible main window counts.
    if (w != window_ && qobject_cast<MainWindow*>(w) && w->isVisible()) opened = w;
  }
  ASSERT_TRUE(opened);
  EXPECT_GT(QApplication::topLevelWidgets().size(), before);
  // TearDown knows only the first window, so this one is deleted here, while the globals still
  // exist.
  delete opened;
}

}  // namespace
}  // namespace tavoln::ui
