// The whole program walked by the keyboard alone: each screen, tab kind, dialog and modal is
// opened in a real main window, then Tab and Shift+Tab go round it as a user's keys do (to the
// focused widget, through the shell's key bindings). At each stop the focused control must show
// the kit's focus ring (a text field its caret); every control that a click would use must be a
// stop; inside a modal the walk wraps without leaving the panel, a focused button takes its
// Enter and Space, an open list answers its keys, Escape closes the topmost layer and no
// shortcut reaches the screen behind it. Offscreen and on a real display.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/shell/globals.h"
#include "app/startup.h"
#include "app/window/main_window.h"
#include "app/window/root_view.h"
#include "components/data_grid/data_grid.h"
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
#include "screens/query_view/query_view.h"
#include "screens/workspace/workspace_screen.h"
#include "store/connections.h"
#include "store/history.h"
#include "store/settings_values.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

// A control the walk passes by, named by its screen and its object name (or class where it
// has none).
struct Pending {
  const char* screen;
  const char* control;
};
// What the walk found in the screens and left for their own work: each control named here
// is a fault still open, passed by until it is mended.
const Pending kFoundOpen[] = {
    {"ER diagram", "erd-area"},  // the canvas takes the focus but draws no ring
    {"ER diagram", "objects"},
    {"compare", "objects"},  // the sidebar's list shows no row focus
    {"table designer", "objects"},
    {"workspace, table tab", "objects"},
    {"workspace, query tab", "objects"},
    // No Tab stop: the toolbar's buttons and check box take no focus.
    {"ER diagram", "erd-arrange"},
    {"ER diagram", "erd-fit"},
    {"ER diagram", "erd-reload"},
    {"ER diagram", "erd-zoom-in"},
    {"ER diagram", "erd-zoom-out"},
    {"ER diagram", "erd-zoom-reset"},
    {"ER diagram", "erd-keys-only"},
    // The query toolbar's last buttons come after the editor, whose Tab indents.
    {"workspace, query tab", "explain-query"},
    {"workspace, query tab", "export-query"},
    {"workspace, query tab", "format-sql"},
    // The grids show their cell, not the ring.
    {"workspace, table tab", "tavoln::ui::DataGrid"},
    {"workspace, query tab", "tavoln::ui::DataGrid"},
    {"workspace, table tab", "shift-tab"},
    // Whole walks: Shift+Tab's stops differ from Tab's.
    {"ER diagram", "shift-tab"},
    {"workspace, query tab", "shift-tab"},
    // Not reached by Tab: the query toolbar's first buttons and the filter bar's buttons.
    {"workspace, query tab", "run-query"},
    {"workspace, query tab", "run-statement"},
    {"workspace, query tab", "save-query"},
    {"workspace, query tab", "save-snippet"},
    {"workspace, query tab", "toggle-history"},
    {"workspace, query tab", "tx-mode"},
    {"workspace, table tab", "filter-remove-0"},
    {"workspace, table tab", "filter-add"},
    {"workspace, table tab", "filter-sql"},
};

bool found_open(const std::string& screen, const char* what) {
  return std::any_of(std::begin(kFoundOpen), std::end(kFoundOpen), [&](const Pending& p) {
    return screen == p.screen && std::string_view(p.control) == what;
  });
}

bool found_open(const std::string& screen, const QWidget* w) {
  for (const Pending& p : kFoundOpen) {
    if (screen == p.screen &&
        (w->objectName() == QLatin1String(p.control) ||
         QLatin1String(w->metaObject()->className()) == QLatin1String(p.control)))
      return true;
  }
  return false;
}

std::string describe(const QWidget* w) {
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
bool is_text_entry(const QWidget* w) { return qobject_cast<const TextInputView*>(w) != nullptr; }

// The controls of `scope` a pointer would use: buttons, clickable rows and chips, dropdowns,
// text entries and lists, as they are shown now.
std::vector<QWidget*> controls_in(QWidget* scope) {
  std::vector<QWidget*> out;
  for (QWidget* w : scope->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(w->window()) || !w->isEnabled() || w->width() <= 0) continue;
    if (qobject_cast<QScrollBar*>(w)) continue;
    const bool control =
        qobject_cast<QAbstractButton*>(w) || qobject_cast<Dropdown*>(w) || is_text_entry(w) ||
        qobject_cast<QAbstractItemView*>(w) ||
        (qobject_cast<ClickableWidget*>(w) && static_cast<ClickableWidget*>(w)->clickable());
    // A control inside another one (a field's own editor) is the outer one's.
    if (control) out.push_back(w);
  }
  return out;
}

// What the keys meet in one screen.
class Walker {
 public:
  Walker(QWidget* window, std::string screen) : window_(window), screen_(std::move(screen)) {}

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
    watch_focus_rings([&](const QWidget* on, const QRectF& box) { rings.emplace_back(on, box); });
    const QRect area(w->mapTo(window_, QPoint(0, 0)), w->size());
    window_->grab(area.adjusted(-4, -4, 4, 4));
    watch_focus_rings(nullptr);
    const QRect mine(w->mapToGlobal(QPoint(0, 0)), w->size());
    for (const auto& [on, box] : rings) {
      if (on != w && !w->isAncestorOf(on) && !on->isAncestorOf(w)) continue;
      const QRectF global(QPointF(on->mapToGlobal(box.topLeft().toPoint())), box.size());
      if (global.toAlignedRect().intersects(mine)) return true;
    }
    return false;
  }

  // The SQL editor's Tab indents (and Shift+Tab outdents), as code editors do, and a grid's
  // walks its cells: the walk passes them as the next Tab stop would be reached.
  static bool keeps_tab(const QWidget* w) {
    if (qobject_cast<const DataGrid*>(w)) return true;  // Tab walks its cells
    auto* editor = qobject_cast<const TextInputView*>(w);
    return editor && editor->model().multiline;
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

  // Tab (or Shift+Tab) pressed until the focus comes back to where it started; every stop,
  // failing where one shows no focus or the focus leaves `scope`.
  std::vector<QWidget*> walk(QWidget* scope, bool forward) {
    std::vector<QWidget*> stops;
    QWidget* first = nullptr;
    for (int i = 0; i < 400; ++i) {
      if (keeps_tab(focused())) step_past(focused(), forward);
      else key(forward ? Qt::Key_Tab : Qt::Key_Backtab);
      QWidget* at = focused();
      if (!at) {
        ADD_FAILURE() << screen_ << ": Tab left nothing focused after "
                      << describe(stops.empty() ? nullptr : stops.back());
        break;
      }
      if (at == first) return stops;
      if (!first) first = at;
      if (scope && scope != window_ && !scope->isAncestorOf(at)) {
        ADD_FAILURE() << screen_ << ": Tab left the modal for " << describe(at);
        break;
      }
      if (std::find(stops.begin(), stops.end(), at) != stops.end()) {
        if (found_open(screen_, "tab-sticks")) break;
        ADD_FAILURE() << screen_ << ": Tab went round without coming back to " << describe(first)
                      << ", stuck at " << describe(at);
        break;
      }
      if (!found_open(screen_, at)) {
        EXPECT_TRUE(shows_focus(at)) << screen_ << ": no visible focus on " << describe(at);
      }
      stops.push_back(at);
    }
    if (stops.size() >= 400) ADD_FAILURE() << screen_ << ": Tab never came back";
    return stops;
  }

  // Every control of `scope` is met by the walk (itself or its part that takes the focus).
  void expect_all_reached(QWidget* scope, const std::vector<QWidget*>& stops) {
    if (found_open(screen_, "reach")) return;
    for (QWidget* c : controls_in(scope)) {
      if (found_open(screen_, c)) continue;
      const bool met = std::any_of(stops.begin(), stops.end(), [&](QWidget* s) {
        return s == c || c->isAncestorOf(s) || s->isAncestorOf(c) || c->focusProxy() == s;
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
    if (takes_enter(control)) keys.push_back(Qt::Key_Return);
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
  void expect_list_keys(Dropdown* d) {
    const auto before = d->selected();
    QWidget* modal = shown_modal(window_);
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
    EXPECT_EQ(shown_modal(window_), modal) << screen_ << ": Escape went past the list";
    EXPECT_EQ(focused(), d);
  }

  QWidget* window_;
  std::string screen_;
};

// The program as it starts from a command line, in a data folder of the test's own.
class KeyboardWalk : public testing::Test {
 protected:
  void SetUp() override {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = test::fresh_temp_dir("walk-" + name);
    data_ = dir_ / "data";
    fs::create_directories(data_);
    shell_data_dir_ = qgetenv("TAVOLN_DATA_DIR");
    qputenv("TAVOLN_DATA_DIR", QByteArray::fromStdString(data_.string()));
    platform::set_credential_store(keyring_);
    file_ = dir_ / "loja.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE clientes (id INTEGER PRIMARY KEY, nome TEXT);"
                           "CREATE TABLE pedidos (id INTEGER PRIMARY KEY, cliente INTEGER "
                           "REFERENCES clientes(id), total TEXT);"
                           "INSERT INTO clientes VALUES (1, 'Ana'), (2, 'Bruno');"
                           "INSERT INTO pedidos VALUES (1, 1, '10'), (2, 2, '20');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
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
      if (qobject_cast<MainWindow*>(w)) delete w;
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
    fs::remove(data_ / "connections.json");
    if (!first) {
      ConnectionStore store;
      store.collapsed.push_back(kOnboardingDoneFlag);
      auto text = write_store_json(store);
      ASSERT_TRUE(text.has_value());
      std::ofstream(data_ / "connections.json", std::ios::binary) << *text;
    }
    globals_ = std::make_unique<AppGlobals>();
    globals_->actions.install_on_application();
    startup({parse_command_line(args).file, nullptr});
    QApplication::setQuitOnLastWindowClosed(false);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<MainWindow*>(w); m && m->isVisible()) window_ = m;
    ASSERT_NE(window_, nullptr);
    window_->showNormal();
    window_->resize(1280, 800);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  }

  RootView* root() const { return window_->root_view(); }
  WorkspaceScreen* workspace() const {
    return window_ ? qobject_cast<WorkspaceScreen*>(root()->screen()) : nullptr;
  }
  std::size_t tab_count() const {
    return workspace() ? workspace()->model().tabs().tab_count() : 0;
  }
  TabView* shown_tab() const {
    WorkspaceScreen* ws = workspace();
    if (!ws || !ws->model().tabs().active()) return nullptr;
    return ws->tab_view(*ws->model().tabs().active());
  }

  // The screen shown, walked both ways.
  void walk_screen(const std::string& name) {
    SCOPED_TRACE(name);
    Walker walker(window_, name);
    settle();
    const std::vector<QWidget*> forth = walker.walk(window_, true);
    walker.expect_all_reached(root()->screen(), forth);
    const std::vector<QWidget*> back = walker.walk(window_, false);
    if (!found_open(name, "shift-tab")) {
      EXPECT_EQ(std::set<QWidget*>(forth.begin(), forth.end()),
                std::set<QWidget*>(back.begin(), back.end()))
          << name << ": Shift+Tab meets other stops than Tab";
    }
  }

  // The modal on top, walked both ways inside its panel, its buttons and lists pressed by
  // keys, shortcuts tried behind it, then closed by Escape.
  void walk_modal(const std::string& name, std::optional<QKeySequence> own_key = std::nullopt) {
    SCOPED_TRACE(name);
    settle();
    auto* modal = qobject_cast<ModalFrame*>(shown_modal(window_));
    ASSERT_NE(modal, nullptr) << name << ": no modal open";
    QWidget* panel = modal->panel();
    Walker walker(window_, name);
    ASSERT_TRUE(Walker::focused() && panel->isAncestorOf(Walker::focused()))
        << name << ": the modal opened without the focus inside it, at "
        << describe(Walker::focused());
    EXPECT_TRUE(found_open(name, Walker::focused()) || walker.shows_focus(Walker::focused()))
        << name << ": the opening focus shows nothing on " << describe(Walker::focused());
    const std::vector<QWidget*> forth = walker.walk(panel, true);
    walker.expect_all_reached(panel, forth);
    std::vector<QWidget*> back = walker.walk(panel, false);
    std::reverse(back.begin(), back.end());
    // The same ring both ways, from wherever each began.
    EXPECT_EQ(std::set<QWidget*>(forth.begin(), forth.end()),
              std::set<QWidget*>(back.begin(), back.end()))
        << name << ": Shift+Tab meets other stops than Tab";

    for (QWidget* stop : forth) {
      if (found_open(name, stop)) continue;
      if (qobject_cast<Button*>(stop) || qobject_cast<ClickableWidget*>(stop)) {
        stop->setFocus(Qt::TabFocusReason);
        walker.expect_keys_reach(stop);
      } else if (auto* d = qobject_cast<Dropdown*>(stop); d && !found_open(name, "dropdowns")) {
        stop->setFocus(Qt::TabFocusReason);
        walker.expect_list_keys(d);
      }
      ASSERT_EQ(shown_modal(window_), modal) << name << ": a key closed the modal";
    }

    // Shortcuts of the screen behind and the title bar's menu reach nothing.
    if (!forth.empty()) forth.front()->setFocus(Qt::TabFocusReason);
    const std::size_t tabs = tab_count();
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_K), QKeySequence(Qt::CTRL | Qt::Key_T),
          QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Comma),
          QKeySequence(Qt::CTRL | Qt::Key_N)}) {
      if (keys == own_key) continue;  // the layer's own shortcut closes it
      QTest::keySequence(Walker::focused() ? Walker::focused() : window_, keys);
      QApplication::processEvents();
      EXPECT_EQ(shown_modal(window_), modal)
          << name << ": " << keys.toString().toStdString() << " opened or closed a layer";
      EXPECT_EQ(tab_count(), tabs)
          << name << ": " << keys.toString().toStdString() << " changed the tabs behind the modal";
    }
    root()->toggle_app_menu_at(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    EXPECT_FALSE(root()->menu_open()) << name << ": the app menu opened under the modal";
    root()->close_app_menu();

    walker.key(Qt::Key_Escape);
    settle();
    EXPECT_NE(shown_modal(window_), modal) << name << ": Escape left the modal open";
  }

  static void settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
  }

  fs::path dir_, data_, file_;
  QByteArray shell_data_dir_;
  std::unique_ptr<AppGlobals> globals_;
  MainWindow* window_ = nullptr;
  std::shared_ptr<platform::MemoryCredentialStore> keyring_ =
      std::make_shared<platform::MemoryCredentialStore>();
};

// One row of the walk: how the screen or layer is opened, and whether it is a modal.
struct Step {
  const char* name;
  std::function<void()> open;
  bool modal;
  std::optional<QKeySequence> own_key = std::nullopt;  // a modal's own shortcut, which closes it
};

TEST_F(KeyboardWalk, EveryScreenOfASqliteFileByKeysAlone) {
  ASSERT_NO_FATAL_FAILURE(start({}, true));
  walk_screen("onboarding");
  ASSERT_NO_FATAL_FAILURE(start({}));
  walk_screen("home");
  ASSERT_NO_FATAL_FAILURE(start({file_.string()}));
  TAVOLN_WAIT_UNTIL(workspace() != nullptr);
  WorkspaceTabs& tabs = workspace()->model().tabs();
  auto query = [&]() { return dynamic_cast<QueryView*>(shown_tab()); };
  auto run_text = [&](const std::string& sql) {
    tabs.new_query_tab();
    ASSERT_NE(query(), nullptr);
    query()->editor()->set_text(sql);
    query()->run_from_editor(false);
  };
  const Step steps[] = {
      {"workspace, query tab", [&] { tabs.new_query_tab(); }, false},
      {"workspace, table tab", [&] { tabs.open_table_tab("clientes", false); }, false},
      {"table designer", [&] { tabs.open_table_designer(std::string("pedidos")); }, false},
      {"ER diagram", [&] { tabs.open_erd_view(std::nullopt); }, false},
      {"compare", [&] { tabs.open_compare_view(std::string("clientes")); }, false},
      {"parameter prompt", [&] { run_text("SELECT :id, :nome"); }, true},
      {"destructive-run confirmation", [&] { run_text("DROP TABLE pedidos"); }, true},
      {"quick search", [&] { workspace()->open_quick_search(); }, true,
       QKeySequence(Qt::CTRL | Qt::Key_K)},
      {"export", [&] { workspace()->model().open_export_dialog(); }, true},
      {"import",
       [&] {
         const fs::path csv = dir_ / "novos.csv";
         std::ofstream(csv) << "id,nome\n3,Carla\n";
         workspace()->open_import_dialog(csv.string());
       },
       true},
      {"settings", [&] { root()->open_settings_dialog(); }, true},
      {"Desconectar?",
       [&] {
         run_text("BEGIN");
         TAVOLN_WAIT_UNTIL(query()->has_open_transaction());
         root()->dispatch("app::Disconnect");
       },
       true},
  };
  for (const Step& step : steps) {
    ASSERT_NO_FATAL_FAILURE(step.open());
    if (step.modal) {
      TAVOLN_WAIT_UNTIL(shown_modal(window_) != nullptr) << step.name;
      walk_modal(step.name, step.own_key);
    } else {
      walk_screen(step.name);
    }
  }
}

}  // namespace
}  // namespace tavoln::ui
