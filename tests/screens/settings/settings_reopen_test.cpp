// The settings dialog a window keeps between openings: opened again it shows exactly what a
// dialog built at that moment shows, after changes made elsewhere while it was closed and
// after a search and a capture left half done; and a closed dialog takes no keys.
#include <QScrollBar>

#include <gtest/gtest.h>

#include "components/menu/dropdown.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "components/ui/switch.h"
#include "screens/settings/settings_fixture.h"
#include "screens/settings/settings_widgets.h"
#include "store/settings_values.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using SettingsReopen = test::SettingsTest;

std::string dropdown_text(Dropdown* d) {
  return d->selected() ? d->options()[*d->selected()] : d->placeholder();
}

// What a dialog shows, one line per visible widget (sorted by place): its class, id,
// geometry in the dialog and state; then the model's state and the window's focus.
std::vector<std::string> shown(SettingsDialog* d) {
  std::vector<std::string> out;
  for (QWidget* w : d->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(d)) continue;
    const QRect at(w->mapTo(d, QPoint(0, 0)), w->size());
    std::string line = std::to_string(at.y()) + "," + std::to_string(at.x()) + " " +
                       std::to_string(at.width()) + "x" + std::to_string(at.height()) + " " +
                       w->metaObject()->className() + " " + w->objectName().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w)) line += " text=" + l->text().toStdString();
    if (auto* b = qobject_cast<Button*>(w))
      line += " label=" + b->label().toStdString() + " tip=" + b->toolTip().toStdString() +
              " selected=" + std::to_string(b->selected());
    if (auto* dd = qobject_cast<Dropdown*>(w))
      line += " choice=" + (dd->selected() ? dd->options()[*dd->selected()] : dd->placeholder()) +
              " open=" + std::to_string(dd->is_open());
    if (auto* s = qobject_cast<Switch*>(w)) line += " on=" + std::to_string(s->on());
    if (auto* k = qobject_cast<KeyChip*>(w)) line += " chip=" + k->text().toStdString();
    out.push_back(line);
  }
  std::ranges::sort(out);
  const SettingsDialogModel& m = d->model();
  out.push_back("tab=" + std::to_string(int(m.active_tab())) + " search=" + m.search() + " field=" +
                d->search_field()->text() + " capture=" + std::to_string(m.capture().has_value()) +
                " scrolled=" + std::to_string(d->body()->verticalScrollBar()->value()) +
                " body=" + d->body()->objectName().toStdString());
  QWidget* focus = d->window()->focusWidget();
  out.push_back("focus=" + (focus ? focus->objectName().toStdString() : std::string("none")));
  return out;
}

TEST_F(SettingsReopen, AKeptDialogBuildsItsBodyOnceInIdleTime) {
  SettingsDialog kept(window_, platform_portable_entry(), nullptr, true);
  // Nothing of the body is built by the constructor.
  EXPECT_EQ(kept.body()->widget(), nullptr);
  kept.set_shown(false);
  TAVOLN_WAIT_UNTIL_MS(kept.body()->widget() != nullptr, 10000);
  const QPointer<QWidget> first = kept.body()->widget();
  TAVOLN_WAIT_UNTIL_MS(kept.prepared(), 10000);
  settle();
  EXPECT_EQ(kept.body()->widget(), first.data());
  EXPECT_FALSE(first.isNull());
  // Shown, it shows the General tab it built.
  kept.set_shown(true);
  EXPECT_EQ(kept.body()->widget(), first.data());
  EXPECT_EQ(kept.body()->objectName(), QStringLiteral("settings-general"));
}

TEST_F(SettingsReopen, ReopenedDialogShowsWhatANewOneShows) {
  // Opened again after the window was idle, and at once after the changes.
  for (const bool idle : {true, false}) {
    SCOPED_TRACE(idle ? "after idle time" : "at once");
    TAVOLN_WAIT_UNTIL_MS(root()->settings_dialog_ready(), 10000);
    SettingsDialog* kept = open();
    ASSERT_NE(kept, nullptr);
    // Half done: a scrolled General tab with an open list, then a search and a capture.
    find<Dropdown>("settings-timeout")->toggle();
    ASSERT_NE(open_dropdown(), nullptr);
    kept->body()->verticalScrollBar()->setValue(kept->body()->verticalScrollBar()->maximum());
    click("settings-tab-shortcuts");
    QTest::keyClicks(kept->search_field()->view(), "consulta");
    click("shortcut-add-run-query");
    ASSERT_TRUE(kept->model().capture().has_value());
    kept->body()->verticalScrollBar()->setValue(40);
    root()->close_settings_dialog();
    EXPECT_EQ(open_dropdown(), nullptr);
    // The closed dialog takes no keys, at once: Ctrl+Shift+K goes where it always goes.
    const KeybindingOverrides before = current_keybindings();
    QTest::keyClick(window_, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(current_keybindings(), before);

    // Changes made elsewhere while it is closed.
    globals_->update_settings([&](Settings& s) {
      s.table_page_rows = idle ? 1000 : 250;
      s.query_timeout_secs = idle ? 900 : 60;
      s.docker = idle;
    });
    globals_->set_shortcut(
        *find_shortcut_command("font-bigger"),
        idle ? std::vector<std::string>{"ctrl-alt-up"} : std::vector<std::string>{});
    globals_->change_font_zoom(idle ? 2 : -1);
    set_theme_mode(idle ? ThemeMode::Light : ThemeMode::Dark);
    // And a window made smaller, then larger again.
    window_->resize(1000, idle ? 600 : 760);
    if (idle) {
      TAVOLN_WAIT_UNTIL_MS(root()->settings_dialog_ready(), 10000);
    }

    EXPECT_EQ(open(), kept);  // the same dialog, kept
    TAVOLN_WAIT_UNTIL_MS(kept->model().entry_answered(), 10000);
    settle();

    // A window of the same size whose dialog is built by its opening.
    MainWindow* other = open_main_window(std::nullopt);
    ASSERT_NE(other, nullptr);
    other->showNormal();
    other->setGeometry(window_->geometry());
    other->root_view()->open_settings_dialog();
    ASSERT_NE(other->root_view()->settings_dialog(), nullptr);
    auto* fresh = qobject_cast<SettingsDialog*>(other->root_view()->settings_dialog()->content());
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other));
    TAVOLN_WAIT_UNTIL_MS(fresh->model().entry_answered(), 10000);
    settle();

    EXPECT_EQ(shown(kept), shown(fresh));
    EXPECT_EQ(kept->model().active_tab(), SettingsTab::General);
    EXPECT_EQ(kept->body()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(dropdown_text(find<Dropdown>("settings-table-rows")),
              idle ? "1.000 linhas" : "250 linhas");
    EXPECT_EQ(find<QLabel>("zoom-percent")->text().toStdString(),
              zoom_percent_text(globals_->connections.font_zoom));
    EXPECT_EQ(find("docker-stopped") != nullptr, idle);
    EXPECT_EQ(cut_texts(), std::vector<std::string>{});
    // Drawn alike, pixel for pixel (the focus ring aside: only the active window shows it).
    kept->focus_self();
    fresh->focus_self();
    settle();
    EXPECT_EQ(kept->grab().toImage(), fresh->grab().toImage());
    delete other;
    settle();
    root()->close_settings_dialog();
    settle();
  }
}

// Opened at any turn of its idle build, from before the build began to after it ended, a
// window's dialog shows every section whole, as the dialog of an idle window does, and works.
TEST_F(SettingsReopen, OpenedDuringItsIdleBuildShowsEverySectionWhole) {
  TAVOLN_WAIT_UNTIL_MS(root()->settings_dialog_ready(), 10000);
  SettingsDialog* idle = open();
  ASSERT_NE(idle, nullptr);
  TAVOLN_WAIT_UNTIL_MS(idle->model().entry_answered(), 10000);
  settle();
  const std::vector<std::string> want = shown(idle);
  const QImage picture = idle->grab().toImage();
  root()->close_settings_dialog();
  settle();

  bool opened_unbuilt = false, opened_mid_build = false, opened_ready = false;
  // -1: opened as soon as the window is on screen, before its dialog exists.
  for (int turns = -1; !opened_ready && turns < 40; ++turns) {
    SCOPED_TRACE("turns " + std::to_string(turns));
    MainWindow* other = open_main_window(std::nullopt);
    ASSERT_NE(other, nullptr);
    other->showNormal();
    other->setGeometry(window_->geometry());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other));
    if (turns >= 0) {
      // From the menu entry's answer, which starts the build of the body, a turn at a time.
      TAVOLN_WAIT_UNTIL_MS(other->findChild<SettingsDialog*>() != nullptr &&
                               other->findChild<SettingsDialog*>()->model().entry_answered(),
                           10000);
      for (int i = 0; i < turns; ++i) QCoreApplication::processEvents();
    }
    auto* kept = other->findChild<SettingsDialog*>();
    if (!kept) opened_unbuilt = true;
    else if (kept->prepared()) opened_ready = true;
    else if (!kept->body()->widget()) opened_mid_build = true;
    other->root_view()->open_settings_dialog();
    ASSERT_NE(other->root_view()->settings_dialog(), nullptr);
    auto* d = qobject_cast<SettingsDialog*>(other->root_view()->settings_dialog()->content());
    ASSERT_NE(d, nullptr);
    TAVOLN_WAIT_UNTIL_MS(d->model().entry_answered(), 10000);
    settle();
    EXPECT_EQ(shown(d), want);
    EXPECT_EQ(d->grab().toImage(), picture);
    // Its controls work: the Docker switch brings its second switch and lands in the settings.
    auto* docker = d->findChild<Switch*>(QStringLiteral("docker-integration"));
    ASSERT_NE(docker, nullptr);
    QTest::mouseClick(docker, Qt::LeftButton, {},
                      QPoint(docker->width() / 2, docker->height() / 2));
    settle();
    EXPECT_TRUE(settings_values().docker());
    EXPECT_NE(d->findChild<Switch*>(QStringLiteral("docker-stopped")), nullptr);
    globals_->update_settings([](Settings& s) { s.docker = false; });
    settle();
    delete other;
    settle();
  }
  EXPECT_TRUE(opened_unbuilt);
  EXPECT_TRUE(opened_mid_build);
  EXPECT_TRUE(opened_ready);
}

}  // namespace
}  // namespace tavoln::ui
