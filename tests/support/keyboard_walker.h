// The keyboard walk of the program's screens, shared by the walk tests: a real main window
// started from a command line in a data folder of the test's own, and the Walker that goes
// round a screen or a modal by Tab and Shift+Tab as a user's keys do (to the focused widget,
// through the shell's key bindings). At each stop the focused control must show the kit's focus
// ring (a text field its caret); every control that a click would use must be a stop; inside a
// modal the walk wraps without leaving the panel, a focused button takes its Enter and Space, an
// open list answers its keys, Escape closes the topmost layer and no shortcut reaches the screen
// behind it. Each test names the faults it found and left open (its found-open list), which the
// walk passes by. Widget test executable only; UI thread only.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeySequence>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/shell/globals.h"
#include "app/startup.h"
#include "app/window/main_window.h"
#include "app/window/root_view.h"
#include "components/menu/dropdown.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "components/ui/clickable.h"
#include "components/ui/key_scope.h"
#include "components/ui/modal.h"
#include "components/ui/style.h"
#include "host/root_screen.h"
#include "platform/background.h"
#include "platform/credentials.h"
#include "screens/workspace/workspace_screen.h"
#include "store/connections.h"
#include "store/history.h"
#include "store/settings_values.h"
#include "support/output.h"

namespace tavoln::test {

// A control the walk passes by, named by its screen and its object name (or class where it
// has none), or a whole check of a screen ("reach", "shift-tab", "tab-sticks", "dropdowns").
struct Pending {
  const char* screen;
  const char* control;
};
using FoundOpenList = std::span<const Pending>;

inline bool found_open(FoundOpenList list, const std::string& screen, const char* what) {
  return std::any_of(list.begin(), list.end(), [&](const Pending& p) {
    return screen == p.screen && std::string_view(p.control) == what;
  });
}

inline bool found_open(FoundOpenList list, const std::string& screen, const QWidget* w) {
  for (const Pending& p : list) {
    if (screen == p.screen &&
        (w->objectName() == QLatin1String(p.control) ||
         QLatin1String(w->metaObject()->className()) == QLatin1String(p.control)))
      return true;
  }
  return false;
}

inline std::string describe(const QWidget* w) {
  if (!w) return "(nada)";
  std::string out;
  for (const QWidget* at = w; at && !at->isWindow(); at = at->parentWidget()) {
    std::string part = at->metaObject()->className();
    if (!at->objectName().isEmpty()) part += "#" + at->objectName().toStdString();
    if (auto* b = qobject_cast<const QAbstractButton*>(at); b && !b->text().isEmpty())
      part += "'" + b->text().toStdString() + "'";
    else if (!at->toolTip().isEmpty()) part += "'" + at->toolTip().toStdString() + "'";
    out = out.empty() ? part : part + " > " + out;
    if (at != w && !at->objectName().isEmpty()) break;  // enough to find it
  }
  return out;
}

// A text entry shows its focus by its caret and edge, not by the ring.
inline bool is_text_entry(const QWidget* w) {
  return qobject_cast<const ui::TextInputView*>(w) != nullptr;
}

// The controls of `scope` a pointer would use: buttons, clickable rows and chips, dropdowns,
// text entries and lists, as they are shown now.
inline std::vector<QWidget*> controls_in(QWidget* scope) {
  std::vector<QWidget*> out;
  for (QWidget* w : scope->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(w->window()) || !w->isEnabled() || w->width() <= 0) continue;
    if (qobject_cast<QScrollBar*>(w)) continue;
    // A text entry its screen keeps out of the Tab order (the SQL editor, whose Tab indents)
    // is reached by that screen's own keys, which its tests hold.
    if (is_text_entry(w) && !(w->focusPolicy() & Qt::TabFocus)) continue;
    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<ui::Dropdown*>(w) ||
                         is_text_entry(w) || qobject_cast<QAbstractItemView*>(w) ||
                         (qobject_cast<ui::ClickableWidget*>(w) &&
                          static_cast<ui::ClickableWidget*>(w)->clickable());
    // A control inside another one (a field's own editor) is the outer one's.
    if (control) out.push_back(w);
  }
  return out;
}

// What the keys meet in one screen.
class Walker {
 public:
  Walker(QWidget* window, std::string screen, FoundOpenList found)
      : window_(window), screen_(std::move(screen)), found_(found) {}

  static QWidget* focused() { return QApplication::focusWidget(); }

  void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
    QWidget* to = focused() ? focused() : window_;
    QTest::keyClick(to, k, mods);
    QApplication::processEvents();
  }

  // Whether `w` shows the keyboard's focus now: a ring painted round it (by itself, a part of
  // it, or the row or box holding it), or its caret for a text entry.
  bool shows_focus(QWidget* w) {
    if (is_text_entry(w)) return true;
    std::vector<std::pair<const QWidget*, QRectF>> rings;
    ui::watch_focus_rings(
        [&](const QWidget* on, const QRectF& box) { rings.emplace_back(on, box); });
    const QRect area(w->mapTo(window_, QPoint(0, 0)), w->size());
    window_->grab(area.adjusted(-4, -4, 4, 4));
    ui::watch_focus_rings(nullptr);
    const QRect mine(w->mapToGlobal(QPoint(0, 0)), w->size());
    for (const auto& [on, box] : rings) {
      if (on != w && !w->isAncestorOf(on) && !on->isAncestorOf(w)) continue;
      const QRectF global(QPointF(on->mapToGlobal(box.topLeft().toPoint())), box.size());
      if (global.toAlignedRect().intersects(mine)) return true;
    }
    return false;
  }

  // The SQL editor's Tab indents (and Shift+Tab outdents), as code editors do: the walk passes
  // it as the next Tab stop would be reached. A dialog's many-line field that Tab leaves is
  // walked by Tab.
  static bool keeps_tab(const QWidget* w) {
    auto* editor = qobject_cast<const ui::TextInputView*>(w);
    return editor && editor->model().multiline && !editor->model().tab_moves_focus;
  }
  static void step_past(QWidget* from, bool forward) {
    QWidget* w = from;
    for (int i = 0; i < 5000; ++i) {
      w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
      if (!w || w == from) return;
      if (w->isVisibleTo(w->window()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
        w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        QApplication::processEvents();
        return;
      }
    }
  }

  bool found_open(const char* what) const { return test::found_open(found_, screen_, what); }
  bool found_open(const QWidget* w) const { return test::found_open(found_, screen_, w); }

  // Tab (or Shift+Tab) pressed until the focus comes back to where it started; every stop,
  // failing where one shows no focus or the focus leaves `scope`. A screen remakes its rows
  // when its data arrives (a list read, a refresh loop), so a stop may go away under the walk:
  // the walk then starts again from where the focus is (a few times at most).
  std::vector<QPointer<QWidget>> walk(QWidget* scope, bool forward) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      std::vector<QPointer<QWidget>> stops;
      if (walk_once(scope, forward, stops)) return stops;
    }
    ADD_FAILURE() << screen_ << ": the controls kept being remade during " << kAttempts << " walks";
    return {};
  }

  static constexpr int kAttempts = 5;

  static bool all_alive(const std::vector<QPointer<QWidget>>& stops) {
    return std::all_of(stops.begin(), stops.end(), [](const QPointer<QWidget>& w) { return w; });
  }

  // One walk; false when a stop went away during it.
  bool walk_once(QWidget* scope, bool forward, std::vector<QPointer<QWidget>>& stops) {
    QPointer<QWidget> first;
    for (int i = 0; i < 400; ++i) {
      if (keeps_tab(focused())) step_past(focused(), forward);
      else key(forward ? Qt::Key_Tab : Qt::Key_Backtab);
      if (!all_alive(stops)) return false;
      QWidget* at = focused();
      if (!at) {
        ADD_FAILURE() << screen_ << ": Tab left nothing focused after "
                      << describe(stops.empty() ? nullptr : stops.back().data());
        return true;
      }
      if (at == first) return true;
      if (!first) first = at;
      if (scope && scope != window_ && !scope->isAncestorOf(at)) {
        ADD_FAILURE() << screen_ << ": Tab left the modal for " << describe(at);
        return true;
      }
      if (std::find(stops.begin(), stops.end(), at) != stops.end()) {
        if (found_open("tab-sticks")) return true;
        ADD_FAILURE() << screen_ << ": Tab went round without coming back to " << describe(first)
                      << ", stuck at " << describe(at);
        return true;
      }
      if (!found_open(at)) {
        EXPECT_TRUE(shows_focus(at)) << screen_ << ": no visible focus on " << describe(at);
      }
      stops.emplace_back(at);
    }
    ADD_FAILURE() << screen_ << ": Tab never came back";
    return true;
  }

  // A group of like controls (a row of option chips) is one Tab stop, its chosen member; the
  // arrows move among the others, which take no Tab.
  static bool in_roving_group(const QWidget* c, const QWidget* stop) {
    return stop && !(c->focusPolicy() & Qt::TabFocus) &&
           c->parentWidget() == stop->parentWidget() && c->metaObject() == stop->metaObject();
  }

  // Every control of `scope` is met by the walk (itself or its part that takes the focus).
  void expect_all_reached(QWidget* scope, const std::vector<QPointer<QWidget>>& stops) {
    if (found_open("reach")) return;
    for (QWidget* c : controls_in(scope)) {
      if (found_open(c)) continue;
      const bool met = std::any_of(stops.begin(), stops.end(), [&](const QPointer<QWidget>& s) {
        return s == c || c->isAncestorOf(s) || s->isAncestorOf(c) || c->focusProxy() == s ||
               in_roving_group(c, s);
      });
      EXPECT_TRUE(met) << screen_ << ": the keys never reach " << describe(c);
    }
  }

  // A focused button takes its own Enter and Space (stopped at its door, so nothing runs). A
  // check row takes Space; its Enter is the dialog's, which confirms wherever the focus is.
  void expect_keys_reach(QWidget* control) {
    struct Catch : QObject {
      std::set<int> seen;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        seen.insert(static_cast<QKeyEvent*>(e)->key());
        return true;
      }
    } catcher;
    control->installEventFilter(&catcher);
    std::vector<Qt::Key> keys = {Qt::Key_Space};
    if (ui::takes_enter(control)) keys.push_back(Qt::Key_Return);
    for (Qt::Key k : keys) {
      QTest::keyClick(control, k);
      QApplication::processEvents();
      EXPECT_TRUE(catcher.seen.count(k))
          << screen_ << ": " << QKeySequence(k).toString().toStdString() << " on the focused "
          << describe(control) << " went elsewhere";
    }
    control->removeEventFilter(&catcher);
  }

  // An open list answers its keys: Enter opens it, the arrows walk it, Enter picks and closes
  // it (the same option, so nothing changes), Escape closes it and only it.
  void expect_list_keys(ui::Dropdown* d) {
    const auto before = d->selected();
    QWidget* modal = ui::shown_modal(window_);
    key(Qt::Key_Return);
    EXPECT_TRUE(d->is_open()) << screen_ << ": Enter did not open " << describe(d);
    if (!d->is_open() || !d->list()) return;
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    if (before) {
      key(Qt::Key_Return);
      EXPECT_FALSE(d->is_open()) << screen_ << ": Enter left the list of " << describe(d)
                                 << " open";
      EXPECT_EQ(d->selected(), before);
      key(Qt::Key_Return);
    }
    key(Qt::Key_Escape);
    EXPECT_FALSE(d->is_open()) << screen_ << ": Escape left the list of " << describe(d) << " open";
    EXPECT_EQ(ui::shown_modal(window_), modal) << screen_ << ": Escape went past the list";
    EXPECT_EQ(focused(), d);
  }

  QWidget* window_;
  std::string screen_;
  FoundOpenList found_;
};

// One row of a walk: how the screen or layer is opened, and whether it is a modal.
struct Step {
  const char* name;
  std::function<void()> open;
  bool modal;
  std::optional<QKeySequence> own_key = std::nullopt;  // a modal's own shortcut, which closes it
};

// The program as it starts from a command line, in a data folder of the test's own, with the
// walks of its screens and modals; `found` is the test's found-open list.
class KeyboardWalkFixture : public testing::Test {
 protected:
  explicit KeyboardWalkFixture(FoundOpenList found) : found_(found) {}

  void SetUp() override {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fresh_temp_dir("walk-" + name);
    data_ = dir_ / "data";
    std::filesystem::create_directories(data_);
    shell_data_dir_ = qgetenv("TAVOLN_DATA_DIR");
    qputenv("TAVOLN_DATA_DIR", QByteArray::fromStdString(data_.string()));
    platform::set_credential_store(keyring_);
  }
  void TearDown() override {
    end_run();
    platform::set_credential_store(nullptr);
    qputenv("TAVOLN_DATA_DIR", shell_data_dir_);
  }

  void end_run() {
    window_ = nullptr;
    if (!globals_) return;
    qApp->removeEventFilter(&globals_->actions);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<ui::MainWindow*>(w)) delete w;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::wait_for_background();
    wait_for_history_jobs();
    QApplication::processEvents();
    globals_.reset();
    apply_settings(Settings{});
  }

  // Start-up with these arguments, as a user who has used the program before unless `first`.
  void start(std::vector<std::string> args, bool first = false) {
    end_run();
    std::filesystem::remove(data_ / "connections.json");
    if (!first) {
      ConnectionStore store;
      store.collapsed.push_back(kOnboardingDoneFlag);
      auto text = write_store_json(store);
      ASSERT_TRUE(text.has_value());
      std::ofstream(data_ / "connections.json", std::ios::binary) << *text;
    }
    globals_ = std::make_unique<ui::AppGlobals>();
    globals_->actions.install_on_application();
    ui::startup({ui::parse_command_line(args).file, nullptr});
    QApplication::setQuitOnLastWindowClosed(false);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<ui::MainWindow*>(w); m && m->isVisible()) window_ = m;
    ASSERT_NE(window_, nullptr);
    window_->showNormal();
    window_->resize(1280, 800);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  }

  ui::RootView* root() const { return window_->root_view(); }
  ui::WorkspaceScreen* workspace() const {
    return window_ ? qobject_cast<ui::WorkspaceScreen*>(root()->screen()) : nullptr;
  }
  std::size_t tab_count() const {
    return workspace() ? workspace()->model().tabs().tab_count() : 0;
  }
  ui::TabView* shown_tab() const {
    ui::WorkspaceScreen* ws = workspace();
    if (!ws || !ws->model().tabs().active()) return nullptr;
    return ws->tab_view(*ws->model().tabs().active());
  }

  bool found_open(const std::string& screen, const char* what) const {
    return test::found_open(found_, screen, what);
  }
  bool found_open(const std::string& screen, const QWidget* w) const {
    return test::found_open(found_, screen, w);
  }

  // Tab and Shift+Tab meet the same stops; the failure names those only one of them met.
  static void expect_same_stops(const std::string& name,
                                const std::vector<QPointer<QWidget>>& forth,
                                const std::vector<QPointer<QWidget>>& back) {
    const std::set<QWidget*> tab(forth.begin(), forth.end()), shift_tab(back.begin(), back.end());
    if (tab == shift_tab) return;
    std::string only;
    for (QWidget* w : tab)
      if (!shift_tab.count(w)) only += "\n  only by Tab: " + describe(w);
    for (QWidget* w : shift_tab)
      if (!tab.count(w)) only += "\n  only by Shift+Tab: " + describe(w);
    ADD_FAILURE() << name << ": Shift+Tab meets other stops than Tab" << only;
  }

  // The screen shown, walked both ways (again when its controls were remade in between).
  void walk_screen(const std::string& name) {
    SCOPED_TRACE(name);
    Walker walker(window_, name, found_);
    settle();
    for (int attempt = 0; attempt < Walker::kAttempts; ++attempt) {
      const std::vector<QPointer<QWidget>> forth = walker.walk(window_, true);
      walker.expect_all_reached(root()->screen(), forth);
      const std::vector<QPointer<QWidget>> back = walker.walk(window_, false);
      if (!Walker::all_alive(forth)) continue;
      if (!found_open(name, "shift-tab")) expect_same_stops(name, forth, back);
      return;
    }
    ADD_FAILURE() << name << ": the controls kept being remade between the walks";
  }

  // The modal on top, walked both ways inside its panel, its buttons and lists pressed by
  // keys, shortcuts tried behind it, then closed by Escape.
  void walk_modal(const std::string& name, std::optional<QKeySequence> own_key = std::nullopt) {
    SCOPED_TRACE(name);
    settle();
    auto* modal = qobject_cast<ui::ModalFrame*>(ui::shown_modal(window_));
    ASSERT_NE(modal, nullptr) << name << ": no modal open";
    QWidget* panel = modal->panel();
    Walker walker(window_, name, found_);
    ASSERT_TRUE(Walker::focused() && panel->isAncestorOf(Walker::focused()))
        << name << ": the modal opened without the focus inside it, at "
        << describe(Walker::focused());
    EXPECT_TRUE(found_open(name, Walker::focused()) || walker.shows_focus(Walker::focused()))
        << name << ": the opening focus shows nothing on " << describe(Walker::focused());
    const std::vector<QPointer<QWidget>> forth = walker.walk(panel, true);
    walker.expect_all_reached(panel, forth);
    const std::vector<QPointer<QWidget>> back = walker.walk(panel, false);
    // The same ring both ways, from wherever each began.
    expect_same_stops(name, forth, back);

    for (QWidget* stop : forth) {
      if (!stop || found_open(name, stop)) continue;
      if (qobject_cast<ui::Button*>(stop) || qobject_cast<ui::ClickableWidget*>(stop)) {
        stop->setFocus(Qt::TabFocusReason);
        walker.expect_keys_reach(stop);
      } else if (auto* d = qobject_cast<ui::Dropdown*>(stop); d && !found_open(name, "dropdowns")) {
        stop->setFocus(Qt::TabFocusReason);
        walker.expect_list_keys(d);
      }
      ASSERT_EQ(ui::shown_modal(window_), modal) << name << ": a key closed the modal";
    }

    // Shortcuts of the screen behind and the title bar's menu reach nothing.
    if (!forth.empty() && forth.front()) forth.front()->setFocus(Qt::TabFocusReason);
    const std::size_t tabs = tab_count();
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_K), QKeySequence(Qt::CTRL | Qt::Key_T),
          QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Comma),
          QKeySequence(Qt::CTRL | Qt::Key_N)}) {
      if (keys == own_key) continue;  // the layer's own shortcut closes it
      QTest::keySequence(Walker::focused() ? Walker::focused() : window_, keys);
      QApplication::processEvents();
      EXPECT_EQ(ui::shown_modal(window_), modal)
          << name << ": " << keys.toString().toStdString() << " opened or closed a layer";
      EXPECT_EQ(tab_count(), tabs)
          << name << ": " << keys.toString().toStdString() << " changed the tabs behind the modal";
    }
    root()->toggle_app_menu_at(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    EXPECT_FALSE(root()->menu_open()) << name << ": the app menu opened under the modal";
    root()->close_app_menu();

    walker.key(Qt::Key_Escape);
    settle();
    EXPECT_NE(ui::shown_modal(window_), modal) << name << ": Escape left the modal open";
  }

  static void settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
  }

  FoundOpenList found_;
  std::filesystem::path dir_, data_;
  QByteArray shell_data_dir_;
  std::unique_ptr<ui::AppGlobals> globals_;
  ui::MainWindow* window_ = nullptr;
  std::shared_ptr<platform::MemoryCredentialStore> keyring_ =
      std::make_shared<platform::MemoryCredentialStore>();
};

}  // namespace tavoln::test
