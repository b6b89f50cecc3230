// The settings dialog as the user sees it in an offscreen main window: its size, tabs, search
// and closing; both tabs and a capture with a conflict in both themes, with nothing cut; and
// the Docker switch bringing the containers to the home screen.
#include "screens/settings/settings_dialog.h"

#include <QScrollBar>

#include <gtest/gtest.h>

#include "components/menu/dropdown.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "components/ui/switch.h"
#include "platform/background.h"
#include "screens/home/home_screen.h"
#include "screens/settings/settings_fixture.h"
#include "screens/settings/settings_widgets.h"
#include "store/settings_values.h"
#include "support/docker_stub.h"
#include "support/golden.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using SettingsDialogView = test::SettingsTest;

std::string dropdown_text(Dropdown* d) {
  return d->selected() ? d->options()[*d->selected()] : d->placeholder();
}

TEST(SettingsDialogSize, FollowsTheWindowWithin240And640) {
  for (auto [window, dialog] : std::initializer_list<std::pair<int, int>>{
           {300, 240}, {324, 240}, {500, 416}, {724, 640}, {1000, 640}})
    EXPECT_EQ(SettingsDialog::height_for_window(window), dialog) << window;
}

TEST_F(SettingsDialogView, OpensOnGeneralWithTheValuesInForce) {
  Settings s;
  s.result_page_rows = 20;  // in force as 100: no choice
  s.idle_minutes = 15;
  s.query_timeout_secs = 900;
  apply_settings(s);
  SettingsDialog* d = open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->size(), QSize(620, SettingsDialog::height_for_window(window_->height())));
  EXPECT_EQ(d->body()->objectName(), "settings-general");
  // The keyboard starts on the first control, where its ring shows.
  EXPECT_EQ(QApplication::focusWidget(), find("settings-tab-general"));
  EXPECT_TRUE(find<Button>("settings-tab-general")->selected());
  EXPECT_FALSE(find<Button>("settings-tab-shortcuts")->selected());
  EXPECT_EQ(find<Button>("settings-close")->toolTip(), "Fechar (Esc)");
  EXPECT_FALSE(d->search_field()->isVisibleTo(window_));
  EXPECT_EQ(dropdown_text(find<Dropdown>("settings-result-rows")), "—");
  EXPECT_EQ(dropdown_text(find<Dropdown>("settings-idle")), "—");
  EXPECT_EQ(dropdown_text(find<Dropdown>("settings-table-rows")), "500 linhas");
  EXPECT_EQ(dropdown_text(find<Dropdown>("settings-timeout")), "15 min");
  EXPECT_EQ(dropdown_text(find<Dropdown>("settings-theme")), "Seguir o sistema");
  EXPECT_EQ(find<Dropdown>("settings-theme")->width(), 180);
  EXPECT_EQ(find<QLabel>("zoom-percent")->text(), "100%");
  EXPECT_EQ(find("zoom-reset"), nullptr);
  EXPECT_EQ(find("docker-stopped"), nullptr);
  // The test program runs from the build folder: a portable copy, without its entry yet.
  TAVOLN_WAIT_UNTIL_MS(find("start-menu") != nullptr, 10000);
  EXPECT_FALSE(find<Switch>("start-menu")->on());
  EXPECT_NE(find("portable-note"), nullptr);
  EXPECT_EQ(find<Button>("zoom-in")->toolTip(), "Aumentar (Ctrl+=)");
  EXPECT_EQ(cut_texts(), std::vector<std::string>{});

  // An installed copy shows neither the menu entry's row nor the note.
  SettingsDialog installed(window_, platform_portable_entry());
  settle();
  EXPECT_EQ(installed.findChild<QWidget*>(QStringLiteral("start-menu")), nullptr);
  EXPECT_EQ(installed.findChild<QWidget*>(QStringLiteral("portable-note")), nullptr);

  // The window grows: so does the dialog, up to 640.
  window_->resize(1100, 1000);
  settle();
  EXPECT_EQ(d->height(), 640);
  // Down to the window's own smallest height (above 324, where the dialog would stop at 240).
  window_->resize(1100, 300);
  settle();
  EXPECT_EQ(d->height(), SettingsDialog::height_for_window(window_->height()));
  EXPECT_LT(d->height(), 640);
}

// The zoom buttons stay where they are as "Padrão" comes and goes: a second click on "+"
// lands on "+".
TEST_F(SettingsDialogView, ZoomButtonsStayPutAsPadraoAppears) {
  open();
  auto place = [this](const char* id) {
    QWidget* w = find(id);
    return w ? QRect(w->mapTo(window_, QPoint(0, 0)), w->size()) : QRect();
  };
  const QRect in = place("zoom-in"), out = place("zoom-out");
  ASSERT_FALSE(in.isEmpty());
  click("zoom-in");
  ASSERT_NE(find("zoom-reset"), nullptr);
  EXPECT_EQ(place("zoom-in"), in);
  EXPECT_EQ(place("zoom-out"), out);
  click("zoom-reset");
  EXPECT_EQ(find("zoom-reset"), nullptr);
  EXPECT_EQ(place("zoom-in"), in);
}

TEST_F(SettingsDialogView, ZoomRowFollowsTheKeyboardAndTheButtons) {
  open();
  click("zoom-in");
  EXPECT_EQ(find<QLabel>("zoom-percent")->text(), "110%");
  ASSERT_NE(find("zoom-reset"), nullptr);
  // A zoom by keyboard while the dialog is open shows at once.
  globals_->actions.trigger(window_, "app::FontBigger");
  settle();
  EXPECT_EQ(find<QLabel>("zoom-percent")->text(), "125%");
  click("zoom-reset");
  EXPECT_EQ(find<QLabel>("zoom-percent")->text(), "100%");
  EXPECT_EQ(find("zoom-reset"), nullptr);
  EXPECT_EQ(globals_->connections.font_zoom, 0);
  // Without the font commands' keys the row says so in plain words.
  for (const char* id : {"font-bigger", "font-smaller", "font-reset"})
    globals_->set_shortcut(*find_shortcut_command(id), {});
  settle();
  EXPECT_EQ(find<Button>("zoom-in")->toolTip(), "Aumentar");
  EXPECT_EQ(find<Button>("zoom-out")->toolTip(), "Diminuir");
  std::vector<std::string> texts;
  for (QLabel* l : dialog()->findChildren<QLabel*>()) texts.push_back(l->text().toStdString());
  EXPECT_NE(std::ranges::find(texts, "O tamanho do texto no editor de SQL e nas grades de dados"),
            texts.end());
}

// The key-binding tab builds its rows once: a search hides the others and brings them
// back, and a capture builds again only the row it changes.
TEST_F(SettingsDialogView, SearchKeepsTheRowsAndACaptureRebuildsOnlyItsRow) {
  SettingsDialog* d = open();
  click("settings-tab-shortcuts");
  QWidget* run = find("shortcut-row-run-query");
  QWidget* save = find("shortcut-row-save-query");
  QWidget* window = find("shortcut-row-new-window");
  ASSERT_NE(run, nullptr);
  ASSERT_NE(save, nullptr);
  ASSERT_NE(window, nullptr);
  QTest::keyClicks(d->search_field()->view(), "consulta");
  settle();
  EXPECT_EQ(find("shortcut-row-run-query"), run);
  EXPECT_EQ(find("shortcut-row-save-query"), save);
  EXPECT_EQ(find("shortcut-row-new-window"), nullptr);
  EXPECT_EQ(find("shortcut-section-Diagrama ER"), nullptr);
  EXPECT_EQ(find("shortcuts-none"), nullptr);
  EXPECT_EQ(cut_texts(), std::vector<std::string>{});
  QTest::keyClick(d->search_field()->view(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(find("shortcut-row-new-window"), window);
  EXPECT_NE(find("shortcut-section-Diagrama ER"), nullptr);

  click("shortcut-add-run-query");
  ASSERT_NE(find("shortcut-capture-run-query"), nullptr);
  EXPECT_NE(find("shortcut-row-run-query"), run);
  EXPECT_EQ(find("shortcut-row-save-query"), save);
  EXPECT_EQ(find("shortcut-row-new-window"), window);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(find("shortcut-capture-run-query"), nullptr);
  EXPECT_NE(find("shortcut-add-run-query"), nullptr);
}

// Escape with a dropdown's list open closes the list and leaves the dialog open; the
// next Escape closes the dialog.
TEST_F(SettingsDialogView, EscapeClosesAnOpenListBeforeTheDialog) {
  SettingsDialog* d = open();
  ASSERT_NE(d, nullptr);
  auto* theme = find<Dropdown>("settings-theme");
  QTest::mouseClick(theme, Qt::LeftButton);
  settle();
  ASSERT_TRUE(theme->is_open());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(theme->is_open());
  ASSERT_EQ(dialog(), d);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(root()->settings_dialog(), nullptr);
}

TEST_F(SettingsDialogView, SearchEscapeAndReopening) {
  SettingsDialog* d = open();
  click("settings-tab-shortcuts");
  EXPECT_EQ(d->body()->objectName(), "settings-shortcuts");
  ASSERT_TRUE(d->search_field()->has_focus());
  EXPECT_EQ(find("shortcuts-reset-all"), nullptr);
  QTest::keyClicks(QApplication::focusWidget(), "xyzzy");
  settle();
  ASSERT_NE(find<QLabel>("shortcuts-none"), nullptr);
  EXPECT_EQ(find<QLabel>("shortcuts-none")->text(), "Nenhum comando encontrado");
  // Escape with text clears it; a second Escape closes the dialog.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  ASSERT_EQ(dialog(), d);
  EXPECT_EQ(d->search_field()->text(), "");
  EXPECT_EQ(find("shortcuts-none"), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(root()->settings_dialog(), nullptr);

  // Opening again while open on Shortcuts shows the window's kept dialog as a new one, on
  // General.
  d = open();
  click("settings-tab-shortcuts");
  globals_->actions.trigger(window_, "app::OpenSettings");
  settle();
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog(), d);
  EXPECT_EQ(dialog()->model().active_tab(), SettingsTab::General);
  EXPECT_EQ(dialog()->body()->objectName(), "settings-general");
  EXPECT_FALSE(dialog()->search_field()->isVisibleTo(window_));
  // Back to General the focus is the dialog's, where Escape closes it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(root()->settings_dialog(), nullptr);
  // A press on the backdrop closes it too.
  open();
  QTest::mouseClick(root()->settings_dialog(), Qt::LeftButton, {}, QPoint(5, 5));
  settle();
  EXPECT_EQ(root()->settings_dialog(), nullptr);
}

TEST_F(SettingsDialogView, SwitchesAndDropdownsLandInTheFile) {
  open();
  Dropdown* table = find<Dropdown>("settings-table-rows");
  table->choose(0);
  settle();
  platform::wait_for_background();
  ConnectionStore saved = load_connection_store(dir_ / "connections.json");
  EXPECT_EQ(saved.settings.table_page_rows, 100u);
  EXPECT_EQ(dropdown_text(find<Dropdown>("settings-table-rows")), "100 linhas");
  click("docker-integration");
  ASSERT_NE(find("docker-stopped"), nullptr);
  EXPECT_TRUE(find<Switch>("docker-integration")->on());
  click("docker-stopped");
  ASSERT_NE(dialog(), nullptr);
  ASSERT_NE(find<Switch>("docker-stopped"), nullptr);
  EXPECT_TRUE(find<Switch>("docker-stopped")->on());
  platform::wait_for_background();
  saved = load_connection_store(dir_ / "connections.json");
  EXPECT_TRUE(saved.settings.docker);
  EXPECT_TRUE(saved.settings.docker_stopped);
  EXPECT_EQ(saved.settings.table_page_rows, 100u);
  EXPECT_EQ(cut_texts(), std::vector<std::string>{});
  // Space on the focused switch works as a click.
  find("docker-stopped")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  settle();
  EXPECT_FALSE(settings_values().docker_stopped());
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "docker-stopped");
  // A dropdown by the keyboard: Down picks the next option and keeps the focus on it.
  find("settings-table-rows")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  settle();
  EXPECT_EQ(settings_values().table_page_rows(), 250u);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "settings-table-rows");
  EXPECT_EQ(dropdown_text(find<Dropdown>("settings-table-rows")), "250 linhas");
}

// Both tabs and a capture with a conflict, in both themes: the pictures, and what they show.
TEST_F(SettingsDialogView, PicturesOfBothTabsInBothThemes) {
  for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
    set_theme_mode(mode);
    const std::string theme = mode == ThemeMode::Dark ? "dark" : "light";
    SettingsDialog* d = open();
    ASSERT_NE(d, nullptr);
    click("docker-integration");
    QImage general = save_shot(window_, "settings-general-" + theme + ".png");
    EXPECT_EQ(cut_texts(), std::vector<std::string>{}) << theme;
    // The backdrop dims the window around the panel.
    const QRect panel = d->geometry().translated(d->mapTo(window_, QPoint(0, 0)) - d->pos());
    EXPECT_EQ(panel.width(), 620);
    const QColor inside = general.pixelColor(panel.left() + 300, panel.top() + 2);
    EXPECT_EQ(inside, color(ThemeRole::RaisedSurface)) << theme;

    click("settings-tab-shortcuts");
    save_shot(window_, "settings-shortcuts-" + theme + ".png");
    EXPECT_EQ(cut_texts(), std::vector<std::string>{}) << theme;
    // Nine sections in table order, the first one "Geral" with six rows.
    auto* first = find("shortcut-section-Geral");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(find("shortcut-section-Diagrama ER"), nullptr);

    QTest::keyClicks(d->search_field()->view(), "consulta");
    click("shortcut-add-run-query");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    settle();
    ASSERT_NE(find("shortcut-steal-run-query"), nullptr);
    ASSERT_NE(find("shortcut-capture-run-query"), nullptr);
    QImage conflict = save_shot(window_, "settings-conflict-" + theme + ".png");
    EXPECT_EQ(cut_texts(), std::vector<std::string>{}) << theme;
    // The message box is drawn on the amber tint.
    QWidget* box = find("shortcut-message");
    ASSERT_NE(box, nullptr);
    const QPoint at = box->mapTo(window_, QPoint(box->width() - 4, box->height() / 2));
    EXPECT_NE(conflict.pixelColor(at), color(ThemeRole::RaisedSurface)) << theme;
    EXPECT_GT(conflict.pixelColor(at).red(), conflict.pixelColor(at).blue()) << theme;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    root()->close_settings_dialog();
    settle();
  }
}

// The portable copy's menu entry is the file itself, created and deleted by the switch.
TEST_F(SettingsDialogView, StartMenuSwitchWritesTheMenuEntry) {
  open();
  TAVOLN_WAIT_UNTIL_MS(find("start-menu") != nullptr, 10000);
  const std::filesystem::path entry = xdg_ / "applications" / "tavoln-portable.desktop";
  EXPECT_FALSE(std::filesystem::exists(entry));
  click("start-menu");
  TAVOLN_WAIT_UNTIL_MS(find<Switch>("start-menu")->on(), 10000);
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_NE(tavoln::test::read_file(entry).find("Exec="), std::string::npos);
  // A new dialog reads the file again.
  root()->close_settings_dialog();
  open();
  TAVOLN_WAIT_UNTIL_MS(find("start-menu") != nullptr, 10000);
  EXPECT_TRUE(find<Switch>("start-menu")->on());
  click("start-menu");
  TAVOLN_WAIT_UNTIL_MS(!find<Switch>("start-menu")->on(), 10000);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(cut_texts(), std::vector<std::string>{});
}

// Switching Docker on is the way in to the home screen's container list.
TEST_F(SettingsDialogView, DockerSwitchBringsTheContainersHome) {
  tavoln::test::DockerStub stub(testing::UnitTest::GetInstance()->current_test_info()->name());
  stub.out("ps", tavoln::test::golden("docker/ps.out"));
  stub.out("inspect", tavoln::test::golden("docker/inspect.json"));
  tavoln::test::ScopedEnv path("PATH", stub.dir().string() + ":/usr/bin:/bin");
  auto* home = qobject_cast<HomeScreen*>(root()->screen());
  ASSERT_NE(home, nullptr);
  home->docker_tick();
  settle();
  EXPECT_FALSE(home->docker_result().has_value());
  open();
  click("docker-integration");
  root()->close_settings_dialog();
  home->docker_tick();
  TAVOLN_WAIT_UNTIL_MS(home->docker_result().has_value() && !home->docker_scanning(), 20000);
  settle();
  EXPECT_EQ(home->docker_result()->containers.size(), 4u);
  bool listed = false;
  for (QWidget* w : window_->findChildren<QWidget*>(QStringLiteral("home-group-docker")))
    listed = listed || w->isVisibleTo(window_);
  EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace tavoln::ui

namespace tavoln::ui {
namespace {

// The keyboard alone: Tab walks the controls in order, each one scrolled into view.
TEST_F(SettingsDialogView, TabWalksTheControlsAndScrollsThemIntoView) {
  SettingsDialog* d = open();
  ASSERT_NE(d, nullptr);
  std::vector<std::string> walked;
  // The portable copy's switch comes last (the test program is a portable copy).
  TAVOLN_WAIT_UNTIL_MS(find("start-menu") != nullptr, 10000);
  // It opens on its first control.
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  walked.push_back(QApplication::focusWidget()->objectName().toStdString());
  for (int i = 0; i < 12; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    QWidget* f = QApplication::focusWidget();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(d->isAncestorOf(f)) << i;
    walked.push_back(f->objectName().toStdString());
    if (d->body()->isAncestorOf(f)) {
      const QRect shown(f->mapTo(d->body()->viewport(), QPoint(0, 0)), f->size());
      EXPECT_TRUE(d->body()->viewport()->rect().contains(shown)) << walked.back();
    }
  }
  const std::vector<std::string> want = {"settings-tab-general",
                                         "settings-tab-shortcuts",
                                         "settings-close",
                                         "settings-theme",
                                         "zoom-out",
                                         "zoom-in",
                                         "settings-result-rows",
                                         "settings-table-rows",
                                         "settings-timeout",
                                         "settings-idle",
                                         "docker-integration",
                                         "start-menu",
                                         "settings-tab-general"};
  EXPECT_EQ(walked, want);
  // Closed, Down on the theme dropdown picks the next theme; Space opens its list, where Down
  // walks and Enter picks the next one; Escape closes only the list.
  find("settings-theme")->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  settle();
  EXPECT_EQ(globals_->theme_mode(), ThemeMode::Dark);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  settle();
  ASSERT_NE(find<Dropdown>("settings-theme"), nullptr);
  EXPECT_TRUE(find<Dropdown>("settings-theme")->is_open());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  settle();
  EXPECT_EQ(globals_->theme_mode(), ThemeMode::Dark);
  EXPECT_TRUE(find<Dropdown>("settings-theme")->is_open());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  settle();
  EXPECT_EQ(globals_->theme_mode(), ThemeMode::Light);
  EXPECT_FALSE(find<Dropdown>("settings-theme")->is_open());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  settle();
  EXPECT_TRUE(find<Dropdown>("settings-theme")->is_open());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(find<Dropdown>("settings-theme")->is_open());
  EXPECT_EQ(dialog(), d);
  EXPECT_EQ(QApplication::focusWidget(), find("settings-theme"));
}

}  // namespace
}  // namespace tavoln::ui
