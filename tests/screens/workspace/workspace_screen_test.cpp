// The workspace screen offscreen on real SQLite files: the tab strip and its menu, the
// confirmation and its confirmed actions, the session, the restored-tab check, the quick
// search, the schema generation rule, the tools menu, a waiting import file, the empty state's
// colour and followed foreign keys; and its watchdog on the real PostgreSQL and MariaDB servers.
#include "screens/workspace/workspace_screen.h"

#include <signal.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include <QTest>

#include <fmt/format.h>

#include "app/window/window_fixture.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "components/ui/file_chooser.h"
#include "components/ui/key_scope.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "screens/query_view/query_view.h"
#include "screens/query_view/run.h"
#include "screens/workspace/fake_table_view.h"
#include "screens/workspace/sidebar/schema_sidebar.h"
#include "screens/workspace/tab_strip.h"
#include "screens/workspace/workspace_parts.h"
#include "support/labels.h"
#include "support/poll.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// The import dialog as the workspace holds it: the test sets whether it runs.
class FakeImportPanel : public DataDialogPanel {
 public:
  int modal_width() const override { return kImportDialogWidth; }
  bool running() const override { return runs; }
  void request_close() override {
    ++close_requests;
    if (!runs) emit dialog_event(dialog_event::Close{});
  }
  void take_focus() override { setFocus(); }
  bool runs = false;
  int close_requests = 0;
};

class WorkspaceScreenTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    globals_->db_prefs.path = dir_ / "databases.json";
    bind_all_keys();
    globals_->actions.install_on_application();
    globals_->tabs.add<tab_open::Table>([](const db::Connection&, const tab_open::Table& t) {
      return new FakeTableView(TabKind::Table, t.table, t.table, t.is_view);
    });
  }
  void TearDown() override {
    qApp->removeEventFilter(&globals_->actions);
    WindowTest::TearDown();
  }
  db::Connection open_db(const std::string& sql, bool read_only = false) {
    const auto path = dir_ / "w.db";
    {
      auto c = db::open_sqlite_file(path, true, false);
      EXPECT_TRUE(c) << c.error();
      if (!sql.empty()) {
        EXPECT_TRUE(db::execute_script(*c, sql));
      }
    }
    auto c = db::open_sqlite_file(path, false, read_only);
    EXPECT_TRUE(c);
    return *c;
  }
  WorkspaceScreen* show(db::Connection c) {
    auto* ws = new WorkspaceScreen(std::move(c), std::nullopt);
    root()->set_screen(ws);
    QApplication::processEvents();
    return ws;
  }
  static void settle() {
    for (int i = 0; i < 5; ++i) {
      platform::wait_for_background();
      QApplication::processEvents();
    }
  }
  std::vector<std::string> toast_texts() const {
    std::vector<std::string> out;
    for (const auto& t : globals_->toasts.toasts()) out.push_back(t.message);
    return out;
  }
  static std::int64_t count(const db::Connection& c, const std::string& sql) {
    auto r = db::run_script(c, sql, 0, 1);
    return r ? std::get<std::int64_t>(r->rows.at(0).at(0).v) : -1;
  }
  bool toasted(const std::string& text) const {
    const auto all = toast_texts();
    return std::ranges::find(all, text) != all.end();
  }
  TabStrip* strip(WorkspaceScreen* ws) { return ws->findChild<TabStrip*>(); }
};

TEST_F(WorkspaceScreenTest, TabStripShowsClosesAndOpensItsMenu) {
  auto* ws = show(open_db(""));
  EXPECT_FALSE(strip(ws)->isVisible());  // no tab: no tab bar
  ws->new_query_tab();
  ws->new_query_tab();
  ws->model().tabs().open_table_tab("clientes", false);
  ws->model().tabs().open_table_tab("clientes", false);
  ASSERT_EQ(ws->tab_count(), 4u);
  EXPECT_EQ(ws->tab_view(0)->tab_title(), "Consulta 1");
  EXPECT_EQ(ws->tab_view(1)->tab_title(), "Consulta 2");
  EXPECT_EQ(ws->tab_copy_number(2), std::nullopt);
  EXPECT_EQ(ws->tab_copy_number(3), 2u);
  EXPECT_EQ(ws->active(), 3u);
  TabStrip* s = strip(ws);
  ASSERT_TRUE(s->isVisible());
  s->refresh();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_LE(s->tab_rect(i).width(), TabStrip::kMaxTabWidth);

  QTest::mouseClick(s, Qt::LeftButton, {}, s->tab_rect(0).center() - QPoint(20, 0));
  EXPECT_EQ(ws->active(), 0u);
  // A right press opens the menu of a tab that is not shown, without showing it.
  QTest::mousePress(s, Qt::RightButton, {}, s->tab_rect(1).center());
  ASSERT_NE(ws->tab_menu(), nullptr);
  EXPECT_EQ(ws->active(), 0u);
  const auto& items = ws->tab_menu()->panel()->items();
  auto enabled = [&](const std::string& label) {
    for (const auto& it : items)
      if (auto* a = std::get_if<MenuItem::Action>(&it.v); a && a->label == label)
        return !a->disabled;
    ADD_FAILURE() << label;
    return false;
  };
  EXPECT_TRUE(enabled("Fechar à esquerda"));
  EXPECT_TRUE(enabled("Duplicar"));
  ws->tab_menu()->close_menu();
  QApplication::processEvents();

  // Duplicating a table tab numbers the copy; it lands right after its source.
  ws->model().tabs().duplicate_tab(ws->tab_id(3));
  EXPECT_EQ(ws->tab_count(), 5u);
  EXPECT_EQ(ws->tab_copy_number(4), 3u);
  EXPECT_EQ(ws->active(), 4u);

  // A middle press closes a clean tab at once.
  s->refresh();
  QTest::mousePress(s, Qt::MiddleButton, {}, s->tab_rect(0).center());
  EXPECT_EQ(ws->tab_count(), 4u);
  EXPECT_EQ(ws->tab_view(0)->tab_title(), "Consulta 2");
  // Ctrl+Tab wraps from the last tab to the first.
  ws->activate_tab(3);
  globals_->actions.trigger(ws, "workspace::NextTab");
  EXPECT_EQ(ws->active(), 0u);
  globals_->actions.trigger(ws, "workspace::PrevTab");
  EXPECT_EQ(ws->active(), 3u);
}

TEST_F(WorkspaceScreenTest, TabTitleShowsTheBidirectionalControlsOfAName) {
  auto* ws = show(open_db("CREATE TABLE \"users\u202etxt.exe\" (id INTEGER);"));
  ws->model().tabs().open_table_tab("users\u202etxt.exe", false);
  ASSERT_EQ(ws->tab_count(), 1u);
  EXPECT_EQ(ws->tab_view(0)->tab_title(), "users\u202etxt.exe");  // the name stays the name
  strip(ws)->refresh();
  EXPECT_EQ(strip(ws)->shown_caption(0), QString::fromUtf8("users<U+202E>txt.exe"));
}

// A run that opens a transaction marks its tab as unsaved at once, and the tab grows for the
// dot so that the dot stays clear of the close box.
TEST_F(WorkspaceScreenTest, ATransactionOpenedByARunMarksItsTab) {
  globals_->tabs.add<tab_open::Query>(
      [](const db::Connection& c, const tab_open::Query& init) -> TabView* {
        return new QueryView(c, init.title, init.sql);
      });
  auto* ws = show(open_db("CREATE TABLE t (a INTEGER);"));
  ws->model().tabs().open_query_tab_with_sql("BEGIN");
  auto* q = qobject_cast<QueryView*>(ws->tab_view(0));
  ASSERT_NE(q, nullptr);
  TabStrip* s = strip(ws);
  s->refresh();
  const int clean_width = s->tab_rect(0).width();
  ASSERT_FALSE(ws->tab_view(0)->tab_is_dirty());
  q->run_from_editor(false);
  TAVOLN_WAIT_UNTIL(q->transaction_open());
  settle();
  EXPECT_TRUE(ws->tab_view(0)->tab_is_dirty());
  EXPECT_EQ(s->tab_rect(0).width(), clean_width + 7 + 8);
  const QImage drawn = s->grab().toImage();
  const QColor warning = color(ThemeRole::Warning);
  const QRect close = s->close_rect(0);
  int dot_pixels = 0, dot_right = -1;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = s->tab_rect(0).left(); x <= s->tab_rect(0).right(); ++x)
      if (drawn.pixelColor(x, y) == warning) {
        ++dot_pixels;
        dot_right = std::max(dot_right, x);
      }
  EXPECT_GT(dot_pixels, 0) << "the unsaved dot is drawn";
  EXPECT_LT(dot_right, close.left()) << "the dot stays clear of the close box";
}

TEST_F(WorkspaceScreenTest, DirtyTabAsksAndKeysAnswerTheConfirmation) {
  auto* ws = show(open_db(""));
  ws->model().tabs().open_table_tab("clientes", false);
  static_cast<FakeTableView*>(ws->tab_view(0))->pending = true;
  globals_->actions.trigger(ws, "workspace::CloseTab");
  ASSERT_TRUE(ws->model().pending_confirm());
  EXPECT_EQ(ws->model().pending_confirm()->title, "Descartar alterações?");
  ASSERT_NE(ws->confirm_frame(), nullptr);
  auto* panel = qobject_cast<ConfirmPanel*>(ws->confirm_frame()->content());
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->danger());
  EXPECT_EQ(panel->ok()->label(), QStringLiteral("Descartar e fechar"));
  // Escape cancels: the tab stays and the workspace has the focus.
  panel->setFocus();
  QTest::keyClick(panel, Qt::Key_Escape);
  EXPECT_FALSE(ws->model().pending_confirm());
  EXPECT_EQ(ws->tab_count(), 1u);
  // Enter confirms; a second Enter finds nothing to run.
  globals_->actions.trigger(ws, "workspace::CloseTab");
  panel = qobject_cast<ConfirmPanel*>(ws->confirm_frame()->content());
  panel->setFocus();
  QTest::keyClick(panel, Qt::Key_Return);
  EXPECT_EQ(ws->tab_count(), 0u);
  EXPECT_FALSE(ws->active());
  ws->model().run_confirmed_action();
  EXPECT_EQ(ws->tab_count(), 0u);
}

TEST_F(WorkspaceScreenTest, ConfirmedDropsAndEmptyingOnARealFile) {
  db::Connection c = open_db(
      "CREATE TABLE \"a\"\"b\" (x int); INSERT INTO \"a\"\"b\" VALUES (1), (2), (3);"
      "CREATE TABLE keep (x int); CREATE VIEW \"v; DROP TABLE keep\" AS SELECT 1;");
  auto* ws = show(c);
  ws->model().tabs().open_table_tab("a\"b", false);
  ws->model().show_confirm(truncate_confirm({"", "a\"b"}, "a\"b"));
  ws->model().run_confirmed_action();
  settle();
  EXPECT_EQ(count(c, "SELECT count(*) FROM \"a\"\"b\""), 0);
  EXPECT_EQ(static_cast<FakeTableView*>(ws->tab_view(0))->reloads, 1);
  EXPECT_TRUE(toasted("3 linhas apagadas de \"a\"b\""));

  ws->model().show_confirm(
      drop_object_confirm({"", "v; DROP TABLE keep"}, "v; DROP TABLE keep", true));
  ws->model().run_confirmed_action();
  ws->model().show_confirm(drop_object_confirm({"", "a\"b"}, "a\"b", false));
  ws->model().run_confirmed_action();
  settle();
  EXPECT_EQ(count(c, "SELECT count(*) FROM sqlite_master"), 1);
  EXPECT_EQ(ws->tab_count(), 0u);  // the dropped table's tab closed
}

// Each database confirmation by keys only, sent to whatever has the focus: the question takes
// the focus when it opens, Escape cancels and leaves the file as it was with the focus back on
// the workspace, Enter runs it.
TEST_F(WorkspaceScreenTest, DatabaseConfirmationsByKeysOnly) {
  struct Case {
    const char* name;
    std::function<PendingConfirm()> confirm;
    const char* probe;
    std::int64_t after;  // the probe's count once confirmed
  };
  const std::vector<Case> cases{
      {"truncate",
       [] {
         return truncate_confirm({"", "t"}, "t");
       },
       "SELECT count(*) FROM t", 0},
      {"drop view",
       [] {
         return drop_object_confirm({"", "v"}, "v", true);
       },
       "SELECT count(*) FROM sqlite_master WHERE name = 'v'", 0},
      {"drop table",
       [] {
         return drop_object_confirm({"", "t"}, "t", false);
       },
       "SELECT count(*) FROM sqlite_master WHERE name = 't'", 0},
  };
  db::Connection c =
      open_db("CREATE TABLE t (x int); INSERT INTO t VALUES (1), (2); CREATE VIEW v AS SELECT 1;");
  auto* ws = show(c);
  auto focused = [] { return QApplication::focusWidget(); };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::int64_t before = count(c, k.probe);
    ws->model().show_confirm(k.confirm());
    QApplication::processEvents();
    ASSERT_NE(ws->confirm_frame(), nullptr);
    auto* panel = qobject_cast<ConfirmPanel*>(ws->confirm_frame()->content());
    ASSERT_NE(panel, nullptr);
    // The button Enter presses holds the focus from the start, and shows it.
    ASSERT_EQ(focused(), panel->ok());
    int rings = 0;
    watch_focus_rings([&](const QWidget* on, const QRectF&) { rings += on == panel->ok(); });
    panel->ok()->grab();
    watch_focus_rings(nullptr);
    EXPECT_EQ(rings, 1);
    QTest::keyClick(focused(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(ws->model().pending_confirm());
    EXPECT_EQ(ws->confirm_frame(), nullptr);
    EXPECT_EQ(count(c, k.probe), before);
    EXPECT_EQ(focused(), ws);

    ws->model().show_confirm(k.confirm());
    QApplication::processEvents();
    ASSERT_NE(focused(), nullptr);
    // Enter on "Cancelar" cancels, whatever the question's own Enter does.
    ws->model().show_confirm(k.confirm());
    QApplication::processEvents();
    panel = qobject_cast<ConfirmPanel*>(ws->confirm_frame()->content());
    panel->cancel()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(ws->model().pending_confirm());
    EXPECT_EQ(count(c, k.probe), before);

    ws->model().show_confirm(k.confirm());
    QApplication::processEvents();
    ASSERT_NE(focused(), nullptr);
    QTest::keyClick(focused(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(ws->model().pending_confirm());
    EXPECT_EQ(count(c, k.probe), k.after);
    EXPECT_EQ(focused(), ws);
  }
}

TEST_F(WorkspaceScreenTest, ReadOnlyConnectionRefusesConfirmedWrites) {
  db::Connection c = open_db("CREATE TABLE t (x int); INSERT INTO t VALUES (1);", true);
  auto* ws = show(c);
  ASSERT_TRUE(ws->read_only());
  ws->model().show_confirm(truncate_confirm({"", "t"}, "t"));
  ws->model().run_confirmed_action();
  ws->model().show_confirm(drop_object_confirm({"", "t"}, "t", false));
  ws->model().run_confirmed_action();
  settle();
  EXPECT_EQ(count(c, "SELECT count(*) FROM t"), 1);
  EXPECT_TRUE(toasted("Excluir: a conexão está em modo somente leitura"));
}

TEST_F(WorkspaceScreenTest, SessionIsDebouncedWrittenOnceAndRestored) {
  db::Connection c = open_db("CREATE TABLE present (x int);");
  auto* ws = show(c);
  ws->model().tabs().open_table_tab("present", false);
  ws->model().tabs().open_table_tab("gone", false);
  ws->new_query_tab();
  for (int i = 0; i < 10; ++i) ws->activate_tab(static_cast<std::size_t>(i % 3));
  EXPECT_TRUE(ws->model().tabs().session_save_pending());
  EXPECT_EQ(ws->model().tabs().session_writes(), 0u);
  TAVOLN_WAIT_UNTIL_MS(!ws->model().tabs().session_save_pending(), 5000);
  EXPECT_EQ(ws->model().tabs().session_writes(), 1u);
  ws->model().tabs().save_session(true);  // nothing changed: nothing written
  EXPECT_EQ(ws->model().tabs().session_writes(), 1u);
  ws->activate_tab(1);
  ws->close_workspace();
  EXPECT_EQ(ws->model().tabs().session_writes(), 2u);
  settle();
  ASSERT_TRUE(std::filesystem::exists(dir_ / "databases.json"));
  EXPECT_EQ(
      std::filesystem::status(dir_ / "databases.json").permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The next workspace reopens the tabs; the dropped table's tab closes with one toast.
  // Counted before the event loop runs: the check of the restored tables answers from the pool.
  auto* again = new WorkspaceScreen(c, std::nullopt);
  EXPECT_EQ(again->tab_count(), 3u);
  EXPECT_EQ(again->active(), 1u);
  EXPECT_EQ(again->model().tabs().next_query_number(), 2u);
  root()->set_screen(again);
  settle();
  ASSERT_EQ(again->tab_count(), 2u);
  EXPECT_EQ(again->tab_view(0)->tab_table_name(), "present");
  const auto all = toast_texts();
  EXPECT_EQ(std::ranges::count(all, "\"gone\" não existe mais no banco: a aba não foi reaberta"),
            1);
}

TEST_F(WorkspaceScreenTest, QuickSearchRanksTypesAndRuns) {
  auto* ws = show(open_db(""));
  const auto gen = ws->model().schema().begin_load();
  const auto newer = ws->model().schema().begin_load();
  EXPECT_FALSE(ws->model().schema().apply_load(gen, {{db::SharedText("old"), false}}, {}));
  ASSERT_TRUE(ws->model().schema().apply_load(
      newer, {{db::SharedText("users"), false}, {db::SharedText("bus"), false}}, {}));
  EXPECT_FALSE(ws->model().schema().apply_load(gen, {}, {}));  // an older load never wins
  EXPECT_EQ(ws->model().schema().tables().size(), 2u);

  ws->open_quick_search();
  ASSERT_NE(ws->quick_search(), nullptr);
  QuickSearchPanel* panel = ws->quick_search();
  QTest::keyClicks(panel->input()->view(), "us");
  auto rows = panel->rows();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(quick_item_text(rows[0]), "users");
  EXPECT_EQ(quick_item_text(rows[1]), "bus");
  globals_->actions.trigger(panel->input()->view(), "workspace::QuickSearchNext");
  EXPECT_EQ(panel->selected(), 1u);
  QTest::keyClick(panel->input()->view(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(ws->quick_search(), nullptr);
  ASSERT_EQ(ws->tab_count(), 1u);
  EXPECT_EQ(ws->tab_view(0)->tab_table_name(), "bus");
  // Choosing it again activates the open tab.
  ws->run_quick_item(quick_item::Table{"bus", false});
  EXPECT_EQ(ws->tab_count(), 1u);
  // While a confirmation shows the command does nothing.
  ws->model().show_confirm(truncate_confirm({"", "bus"}, "bus"));
  ws->open_quick_search();
  EXPECT_EQ(ws->quick_search(), nullptr);
}

TEST_F(WorkspaceScreenTest, PromptValidatesAndHandsTheNameOn) {
  auto* ws = show(open_db(""));
  ASSERT_TRUE(ws->model().schema().apply_load(ws->model().schema().begin_load(),
                                              {{db::SharedText("clientes"), false}}, {}));
  std::vector<std::string> names;
  QObject::connect(&ws->model(), &WorkspaceModel::prompt_submitted, ws,
                   [&](PromptKind, std::string name, bool) { names.push_back(name); });
  ws->model().open_prompt(create_view_prompt("v"), prompt_kind::CreateView{"SELECT 1"});
  ws->prompt_input()->set_text("CLIENTES");
  ws->submit_prompt();
  EXPECT_EQ(ws->prompt_error(), "Já existe uma tabela ou view com esse nome");
  QTest::keyClick(ws->prompt_input()->view(), Qt::Key_X);
  EXPECT_EQ(ws->prompt_error(), std::nullopt);  // typing removes the error
  ws->prompt_input()->set_text("  nova  ");
  ws->submit_prompt();
  EXPECT_EQ(names, std::vector<std::string>{"nova"});
  EXPECT_EQ(ws->prompt_frame(), nullptr);
}

// "Copiar o esquema do banco para IA" pressed by keys: its button is off while the copy runs
// and the focus stays off "Recarregar tabelas" (the next Space would reload the schema); it
// comes back to the copy button once the copy is done.
TEST_F(WorkspaceScreenTest, CopySchemaKeepsTheFocusOffTheReload) {
  auto* ws = show(open_db("CREATE TABLE clientes (id INTEGER PRIMARY KEY)"));
  settle();
  auto* copy = ws->findChild<Button*>(QStringLiteral("copy-schema-ai"));
  auto* reload = ws->findChild<Button*>(QStringLiteral("refresh-schema"));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(reload, nullptr);
  copy->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(copy->hasFocus());
  QTest::keyClick(copy, Qt::Key_Space);
  EXPECT_FALSE(reload->hasFocus());
  ASSERT_TRUE(ws->model().ai().running());
  EXPECT_FALSE(copy->isEnabled());
  TAVOLN_WAIT_UNTIL(!ws->model().ai().running());
  QApplication::processEvents();
  EXPECT_TRUE(copy->isEnabled());
  EXPECT_TRUE(copy->hasFocus());
  EXPECT_FALSE(reload->hasFocus());
}

// A snippet saved while its section is collapsed opens the section, so it is in sight.
TEST_F(WorkspaceScreenTest, SavedSnippetOpensTheCollapsedSnippetsSection) {
  auto* ws = show(open_db(""));
  auto* sidebar = ws->findChild<SchemaSidebar*>();
  ASSERT_NE(sidebar, nullptr);
  SidebarModel& sb = sidebar->model();
  sb.toggle_section(SidebarSection::Snippets);
  ASSERT_FALSE(sb.rows().is_section_expanded(SidebarSection::Snippets));
  ws->model().open_prompt(save_snippet_prompt(), prompt_kind::SaveSnippet{"SELECT 10"});
  ws->prompt_input()->set_text("top10");
  ws->submit_prompt();
  QApplication::processEvents();
  EXPECT_TRUE(sb.rows().is_section_expanded(SidebarSection::Snippets));
  EXPECT_TRUE(toasted("Snippet \"top10\" salvo"));
  ASSERT_EQ(sb.rows().snippets().size(), 1u);
  EXPECT_EQ(sb.rows().snippets()[0].body, "SELECT 10");
  // Saving again with the section open leaves it open; other sections keep their state.
  sb.toggle_section(SidebarSection::Queries);
  ws->model().open_prompt(save_snippet_prompt(), prompt_kind::SaveSnippet{"SELECT 11"});
  ws->prompt_input()->set_text("Top10");
  ws->submit_prompt();
  EXPECT_TRUE(sb.rows().is_section_expanded(SidebarSection::Snippets));
  EXPECT_FALSE(sb.rows().is_section_expanded(SidebarSection::Queries));
}

constexpr const char* kServerGone =
    "O servidor não está respondendo. O app tenta reconectar sozinho.";
constexpr const char* kServerBack = "A conexão com o servidor voltou";

// The watchdog on a real server. Every toast pushed is recorded by its id, so a toast that
// replaced an earlier one of the same text still counts.
class WatchdogTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    QObject::connect(&globals_->toasts, &ToastStack::changed, &globals_->toasts, [this] {
      for (const Toast& t : globals_->toasts.toasts())
        if (seen_.insert(t.id).second) shown_.push_back(t.message);
    });
    globals_->tabs.add<tab_open::Query>(
        [](const db::Connection& c, const tab_open::Query& init) -> TabView* {
          return new QueryView(c, init.title, init.sql);
        });
  }
  void TearDown() override { WindowTest::TearDown(); }
  static void settle() {
    for (int i = 0; i < 8; ++i) {
      platform::wait_for_background();
      QApplication::processEvents();
    }
  }
  void probe(WorkspaceScreen* ws) {
    ws->model().run_watchdog_probe();
    settle();
  }
  std::size_t shown(std::string_view text) const {
    return static_cast<std::size_t>(std::ranges::count(shown_, text));
  }
  static std::int64_t first_int(const db::Connection& c, const std::string& sql) {
    auto r = db::run_script(c, sql, 0, 1);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (!r || r->rows.empty()) return -1;
    const auto& v = r->rows[0][0].v;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    return std::stoll(db::value_to_string(r->rows[0][0]));
  }

  // What differs between the engines: how a session names itself and how another one ends it.
  struct Engine {
    std::function<db::Connection()> open;
    std::string session_id_sql;
    std::function<std::string(const db::Connection&, std::int64_t)> kill;  // "" when done
    std::function<std::string(std::int64_t)> alive_sql;  // 1 while the session still exists
  };
  // Ends session `id` from another session and waits until the server has let it go.
  static void kill_session(const Engine& e, std::int64_t id) {
    db::Connection killer = e.open();
    ASSERT_EQ(e.kill(killer, id), "");
    tavoln::test::poll_until([&] { return first_int(killer, e.alive_sql(id)) == 0; },
                             std::chrono::seconds(5));
    ASSERT_EQ(first_int(killer, e.alive_sql(id)), 0);
  }
  static Engine pg() {
    return {[] { return tavoln::test::open_pg(); }, "SELECT pg_backend_pid()::int8",
            [](const db::Connection& killer, std::int64_t id) {
              auto r = db::run_script(
                  killer, "SELECT pg_terminate_backend(" + std::to_string(id) + ")", 0, 1);
              return r ? std::string() : r.error();
            },
            [](std::int64_t id) {
              return "SELECT count(*)::int8 FROM pg_stat_activity WHERE pid = " +
                     std::to_string(id);
            }};
  }
  static Engine mysql() {
    return {[] {
              auto c = tavoln::test::open_mysql_db(tavoln::test::suite_database("watchdog"));
              if (!c) {
                ADD_FAILURE() << c.error();
                std::abort();
              }
              return *c;
            },
            "SELECT CONNECTION_ID()",
            [](const db::Connection& killer, std::int64_t id) {
              auto r = db::run_mysql_statements(killer.mysql(), "KILL " + std::to_string(id));
              return r ? std::string() : r.error();
            },
            [](std::int64_t id) {
              return "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                     std::to_string(id);
            }};
  }

  // A killed session of the workspace is a dropped connection, not a silent server: the probe
  // reconnects it in place, so the status stays "Conectado" and no connection toast shows.
  void killed_session_is_repaired_quietly(const Engine& e) {
    db::Connection c = e.open();
    auto* ws = new WorkspaceScreen(c, std::nullopt);
    root()->set_screen(ws);
    settle();
    const std::int64_t id = first_int(c, e.session_id_sql);
    kill_session(e, id);
    probe(ws);
    EXPECT_TRUE(ws->server_responding());
    EXPECT_EQ(shown(kServerGone), 0u);
    EXPECT_EQ(shown(kServerBack), 0u);
    EXPECT_EQ(db::reconnect_count(c), 1u);
    EXPECT_NE(first_int(c, e.session_id_sql), id);  // every copy is on the new session
  }

  // A query tab whose open transaction died with its session is told once, by the round
  // after the reconnection; later rounds say nothing more.
  void lost_transaction_is_told_once(const Engine& e) {
    db::Connection c = e.open();
    auto* ws = new WorkspaceScreen(c, std::nullopt);
    root()->set_screen(ws);
    ws->model().tabs().open_query_tab_with_sql("BEGIN");
    ws->model().tabs().open_query_tab_with_sql("SELECT 1");
    auto* open_tx = qobject_cast<QueryView*>(ws->tab_view(0));
    auto* plain = qobject_cast<QueryView*>(ws->tab_view(1));
    ASSERT_TRUE(open_tx && plain);
    open_tx->run_from_editor(false);
    plain->run_from_editor(false);
    settle();
    ASSERT_TRUE(open_tx->transaction_open());
    ASSERT_FALSE(plain->transaction_open());
    ASSERT_TRUE(open_tx->state().own_connection);
    const std::int64_t id = first_int(*open_tx->state().own_connection, e.session_id_sql);
    kill_session(e, id);
    probe(ws);
    probe(ws);
    EXPECT_EQ(shown(kTransactionLost), 1u);
    EXPECT_FALSE(open_tx->transaction_open());
    EXPECT_FALSE(ws->tab_view(0)->tab_is_dirty());
    EXPECT_TRUE(ws->server_responding());  // the shared connection never dropped
    EXPECT_EQ(shown(kServerGone), 0u);
  }

  std::vector<std::string> shown_;
  std::set<std::uint64_t> seen_;
};

class WorkspaceWatchdogPg : public WatchdogTest {
 protected:
  void SetUp() override {
    WatchdogTest::SetUp();
    TAVOLN_REQUIRE_PG();
  }
};
class WorkspaceWatchdogMysql : public WatchdogTest {
 protected:
  void SetUp() override {
    WatchdogTest::SetUp();
    TAVOLN_REQUIRE_MYSQL();
  }
};

TAVOLN_TEST_LABELS(WorkspaceWatchdogPg, pg);

TEST_F(WorkspaceWatchdogPg, KilledSessionIsRepairedQuietly) {
  killed_session_is_repaired_quietly(pg());
}

TAVOLN_TEST_LABELS(WorkspaceWatchdogMysql, mysql);

TEST_F(WorkspaceWatchdogMysql, KilledSessionIsRepairedQuietly) {
  killed_session_is_repaired_quietly(mysql());
}
TEST_F(WorkspaceWatchdogPg, LostTransactionIsToldOnce) { lost_transaction_is_told_once(pg()); }
TEST_F(WorkspaceWatchdogMysql, LostTransactionIsToldOnce) {
  lost_transaction_is_told_once(mysql());
}

// Past the validity deadline at the second reading: a silent server fails the check at once.
std::chrono::steady_clock::time_point clock_past_deadline() {
  static std::atomic<int> reads{0};
  return std::chrono::steady_clock::now() +
         std::chrono::milliseconds(reads.fetch_add(1) * (db::kPgValidityTimeoutMs + 1));
}

// A server that stops answering (its backend stopped, the socket open) gives one error toast
// however many rounds fail, the red status, and one success toast once it answers again.
TEST_F(WorkspaceWatchdogPg, SilentServerIsToldOnceAndItsReturnOnce) {
  db::Connection c = tavoln::test::open_pg();
  auto* ws = new WorkspaceScreen(c, std::nullopt);
  root()->set_screen(ws);
  settle();
  const auto pid = static_cast<pid_t>(first_int(c, "SELECT pg_backend_pid()::int8"));
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  const db::PgClockNow real = db::pg_set_validity_clock(&clock_past_deadline);
  probe(ws);
  db::pg_set_validity_clock(real);
  EXPECT_FALSE(ws->server_responding());
  EXPECT_EQ(shown(kServerGone), 1u);
  // The next round waits for the answer the first one gave up on: nothing more is shown while
  // the server stays silent, and its return once it answers.
  ws->model().run_watchdog_probe();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(shown(kServerGone), 1u);
  EXPECT_EQ(shown(kServerBack), 0u);
  kill(pid, SIGCONT);
  settle();
  EXPECT_TRUE(ws->server_responding());
  EXPECT_EQ(shown(kServerBack), 1u);
  EXPECT_EQ(shown(kServerGone), 1u);
  EXPECT_EQ(db::reconnect_count(c), 0u);  // the same session answered again
}

class WorkspacePicture : public test::WindowTest {};

// The workspace on the demo database with a few tabs and a confirmation: the bar holds every
// tab within its width limit, a long caption is cut, and the modal's panel is 440 wide.
TEST_F(WorkspacePicture, TabsAndConfirmation) {
  const auto demo = std::filesystem::path(TAVOLN_SOURCE_DIR) / "build" / "demo.db";
  auto path = std::filesystem::exists(demo) ? demo : dir_ / "d.db";
  const bool have_demo = std::filesystem::exists(demo);
  auto c = db::open_sqlite_file(path, !have_demo, have_demo);
  ASSERT_TRUE(c) << c.error();
  auto* ws = new WorkspaceScreen(*c, std::nullopt);
  root()->set_screen(ws);
  ws->new_query_tab();
  ws->model().tabs().open_table_tab("uma tabela com um nome comprido demais para caber na aba",
                                    false);
  ws->model().tabs().open_erd_view(std::nullopt);
  ws->activate_tab(1);
  QApplication::processEvents();
  auto* strip = ws->findChild<TabStrip*>();
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->height(), TabStrip::kHeight);
  EXPECT_EQ(strip->tab_rect(1).width(), TabStrip::kMaxTabWidth);
  EXPECT_TRUE(strip->caption_cut(1));
  EXPECT_FALSE(strip->caption_cut(0));
  save_shot(window_, "workspace-tabs.png");
  ws->model().show_confirm(drop_object_confirm({"", "clientes"}, "clientes", false));
  QApplication::processEvents();
  ASSERT_NE(ws->confirm_frame(), nullptr);
  EXPECT_EQ(ws->confirm_frame()->content()->width(), 440);
  const QImage shot = save_shot(window_, "workspace-confirm.png");
  EXPECT_FALSE(shot.isNull());
}

TEST_F(WorkspaceScreenTest, StructureChangeAsksBeforeTouchingPendingEdits) {
  auto* ws = show(open_db(""));
  ws->model().tabs().open_table_tab("clientes", false);
  ws->model().tabs().open_table_tab("clientes", false);
  ws->model().tabs().open_table_tab("customers", false);
  ws->model().tabs().open_table_designer(std::string("clientes"));
  ASSERT_EQ(ws->tab_count(), 4u);
  auto* dirty = static_cast<FakeTableView*>(ws->tab_view(1));
  auto* target = static_cast<FakeTableView*>(ws->tab_view(2));
  dirty->pending = true;
  const std::uint64_t dirty_id = ws->tab_id(1);
  ws->model().handle_view_event(ws->tab_id(3), view_event::StructureSaved{"customers", "clientes"});
  // The designer and the clean tab of the old name closed; the edited one waits for an answer.
  ASSERT_EQ(ws->tab_count(), 2u);
  EXPECT_EQ(ws->tab_id(0), dirty_id);
  EXPECT_EQ(target->reloads, 1);
  ASSERT_TRUE(ws->model().pending_confirm());
  EXPECT_EQ(ws->model().pending_confirm()->confirm_label, "Descartar e recarregar");
  EXPECT_NE(ws->model().pending_confirm()->message.find("\"clientes\""), std::string::npos);
  ws->model().run_confirmed_action();
  ASSERT_EQ(ws->tab_count(), 1u);
  EXPECT_EQ(ws->tab_view(0)->tab_table_name(), "customers");
  EXPECT_EQ(ws->active(), 0u);
}

TEST_F(WorkspaceScreenTest, DatabaseListOfASqliteFileAndThePickerPressRule) {
  auto* ws = show(open_db(""));
  const auto t0 = std::chrono::steady_clock::now();
  ws->toggle_database_list(QPoint(40, 80), t0);
  ASSERT_NE(ws->database_list(), nullptr);
  settle();
  ASSERT_NE(ws->database_list(), nullptr);
  const auto& items = ws->database_list()->panel()->items();
  ASSERT_EQ(items.size(), 1u);
  const auto& only = std::get<MenuItem::Action>(items[0].v);
  EXPECT_EQ(only.label, "Nenhum outro banco disponível");
  EXPECT_TRUE(only.disabled);
  ws->toggle_database_list(QPoint(40, 80), t0);  // a press while open closes it
  QApplication::processEvents();
  EXPECT_EQ(ws->database_list(), nullptr);
  // Right after the dismissal a press does not reopen it; 150 ms later it does.
  const auto now = std::chrono::steady_clock::now();
  ws->toggle_database_list(QPoint(40, 80), now);
  EXPECT_EQ(ws->database_list(), nullptr);
  ws->toggle_database_list(QPoint(40, 80), now + std::chrono::milliseconds(150));
  EXPECT_NE(ws->database_list(), nullptr);
  // Switching a SQLite file refuses with its own message and keeps the tabs.
  ws->new_query_tab();
  ws->model().switch_database("outro");
  settle();
  EXPECT_TRUE(toasted("Um arquivo SQLite tem um banco só"));
  EXPECT_EQ(ws->tab_count(), 1u);
  EXPECT_FALSE(ws->model().switching_database());
}

TEST_F(WorkspaceScreenTest, TabMenuEntriesFollowTheTabKind) {
  auto* ws = show(open_db(""));
  ws->model().tabs().open_erd_view(std::nullopt);
  ws->open_tab_menu(ws->tab_id(0), QPoint(10, 60));
  ASSERT_NE(ws->tab_menu(), nullptr);
  for (const auto& it : ws->tab_menu()->panel()->items()) {
    const auto* a = std::get_if<MenuItem::Action>(&it.v);
    if (!a) continue;
    const bool off = a->label == "Duplicar" || a->label == "Salvar como consulta…" ||
                     a->label == "Criar view…" || a->label == "Fechar outros" ||
                     a->label == "Fechar à esquerda" || a->label == "Fechar à direita";
    EXPECT_EQ(a->disabled, off) << a->label;
  }
  // A menu whose tab was closed meanwhile shows no entries.
  ws->model().tabs().close_tab(0);
  ws->open_tab_menu(99, QPoint(10, 60));
  EXPECT_TRUE(ws->tab_menu()->panel()->items().empty());
}

TEST_F(WorkspaceScreenTest, LeavingWithPendingEditsAsksOnceThenGoes) {
  auto* ws = show(open_db(""));
  ws->model().tabs().open_table_tab("clientes", false);
  std::vector<ScreenRequest::Kind> left;
  QObject::connect(ws, &RootScreen::leave_confirmed, ws,
                   [&](const ScreenRequest& r) { left.push_back(r.kind); });
  EXPECT_TRUE(ws->confirm_leave({ScreenRequest::Kind::Disconnect, {}}));  // nothing unsaved
  static_cast<FakeTableView*>(ws->tab_view(0))->pending = true;
  EXPECT_FALSE(ws->confirm_leave({ScreenRequest::Kind::CloseWindow, {}}));
  ASSERT_TRUE(ws->model().pending_confirm());
  EXPECT_EQ(ws->model().pending_confirm()->title, "Fechar a janela?");
  EXPECT_TRUE(ws->model().pending_confirm()->message.starts_with(
      "A aba \"clientes\" (edições não gravadas) tem coisas"));
  // Asking again while it shows keeps the first question.
  EXPECT_FALSE(ws->confirm_leave({ScreenRequest::Kind::Disconnect, {}}));
  EXPECT_EQ(ws->model().pending_confirm()->title, "Fechar a janela?");
  ws->model().run_confirmed_action();
  EXPECT_EQ(left, std::vector<ScreenRequest::Kind>{ScreenRequest::Kind::CloseWindow});
}

// The empty state's database tile takes the saved connection's colour, and the engine's
// colour when nothing is saved for the file.
TEST_F(WorkspaceScreenTest, EmptyStateBadgeTakesTheConnectionColour) {
  struct Case {
    std::optional<ConnectionColor> saved;
    QColor expected;
  };
  const Case cases[] = {{std::nullopt, color(ThemeRole::Sqlite)},
                        {ConnectionColor::Default, color(ThemeRole::Sqlite)},
                        {ConnectionColor::Green, color(ThemeRole::TagGreen)}};
  for (const Case& c : cases) {
    globals_->connections.saved.clear();
    db::Connection conn = open_db("");
    if (c.saved)
      globals_->connections.saved.push_back(
          {1, db::connection_identity(conn), "w", *c.saved, "", 0});
    auto* ws = show(std::move(conn));
    EXPECT_EQ(ws->badge_color(), c.expected);
    auto* empty = ws->findChild<WorkspaceEmptyState*>();
    ASSERT_TRUE(empty && empty->isVisible());
    const QImage shot = empty->grab().toImage();
    int hits = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (shot.pixelColor(x, y).rgb() == c.expected.rgb()) ++hits;
    EXPECT_GT(hits, 10) << "the icon is drawn in the badge colour";
  }
}

// A database name wider than the content ends in "…" inside it, the whole name in the tooltip;
// a short one is drawn whole, without a tooltip.
TEST_F(WorkspaceScreenTest, EmptyStateElidesALongDatabaseName) {
  struct Case {
    std::string file;
    int window;
    bool elided;
  } cases[] = {{"w.db", 1280, false},
               {std::string(180, 'n') + ".db", 1280, true},
               {std::string(180, 'n') + ".db", 1600, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} px, {} bytes", c.window, c.file.size()));
    const std::filesystem::path path = dir_ / c.file;
    ASSERT_TRUE(db::open_sqlite_file(path, true, false));
    auto conn = db::open_sqlite_file(path, false, false);
    ASSERT_TRUE(conn) << conn.error();
    window_->resize(c.window, 800);
    auto* ws = show(db::Connection(*conn));
    auto* empty = ws->findChild<WorkspaceEmptyState*>();
    ASSERT_TRUE(empty && empty->isVisible());
    const QString title = qs(ws->title());
    const QFontMetrics title_font(ui_font(16, 600));
    EXPECT_LE(title_font.horizontalAdvance(empty->title_shown()), empty->width() - 48);
    EXPECT_LE(QFontMetrics(ui_font(13)).horizontalAdvance(empty->hint_shown()),
              empty->width() - 48);
    EXPECT_EQ(empty->title_shown().endsWith(QChar(0x2026)), c.elided);
    EXPECT_EQ(empty->toolTip(), c.elided ? title : QString());
    save_shot(window_, fmt::format("workspace_empty_long_name_{}.png", c.window));
  }
}

// An import file that waited for a workspace reaches it once it opens, in the import dialog;
// without a dialog registered the user is told instead of nothing happening. A read-only file
// refuses it.
TEST_F(WorkspaceScreenTest, WaitingImportFileReachesTheNewWorkspace) {
  root()->open_path((dir_ / "clientes.csv").string());
  EXPECT_TRUE(toasted("Abra o banco onde importar clientes.csv"));
  ASSERT_TRUE(root()->pending_path());
  root()->show_workspace(open_db(""), std::nullopt);
  EXPECT_FALSE(root()->pending_path());
  EXPECT_TRUE(toasted("Importar dados ainda não está disponível nesta versão"));

  std::vector<std::string> opened;
  globals_->tabs.set_import_dialog([&](ImportDialogOpen open) -> DataDialogPanel* {
    opened.push_back(open.path);
    return new FakeImportPanel;
  });
  root()->go_home();
  root()->open_path((dir_ / "d.csv").string());
  root()->show_workspace(open_db(""), std::nullopt);
  EXPECT_EQ(opened, std::vector<std::string>{(dir_ / "d.csv").string()});

  root()->open_path((dir_ / "b.json").string());  // straight to the open workspace
  root()->go_home();
  root()->open_path((dir_ / "c.csv").string());
  root()->show_workspace(open_db("", true), std::nullopt);
  EXPECT_FALSE(root()->pending_path());
  EXPECT_TRUE(toasted("Importar: a conexão está em modo somente leitura"));
}

// The workspace's import slot: a file of another kind is refused with a toast; a dialog that
// runs an import is kept, one that does not is replaced; a finished import reloads the schema
// and the tabs of its tables and tells the summary; a request to see a table closes the dialog.
TEST_F(WorkspaceScreenTest, ImportDialogSlot) {
  std::vector<ImportDialogOpen> opens;
  std::vector<QPointer<FakeImportPanel>> panels;
  globals_->tabs.set_import_dialog([&](ImportDialogOpen open) -> DataDialogPanel* {
    opens.push_back(open);
    panels.emplace_back(new FakeImportPanel);
    return panels.back();
  });
  auto* ws =
      show(open_db("CREATE TABLE vendas (a); CREATE TABLE itens (b);"
                   "CREATE VIEW resumo AS SELECT 1;"));
  settle();
  ws->model().data_dialogs().open_import_dialog((dir_ / "notas.txt").string());
  EXPECT_TRUE(
      toasted("\"notas.txt\" não pode ser importado: use um arquivo .csv, .json, "
              ".jsonl ou .sql"));
  EXPECT_TRUE(opens.empty());

  ws->model().data_dialogs().open_import_dialog((dir_ / "vendas.csv").string(),
                                                std::string("vendas"));
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].target_table, "vendas");
  EXPECT_EQ(opens[0].tables, (std::vector<std::string>{"itens", "vendas"}));
  ASSERT_EQ(ws->import_dialog(), panels[0]);
  ASSERT_NE(ws->import_frame(), nullptr);
  EXPECT_EQ(ws->import_dialog()->width(), kImportDialogWidth);

  // Running: neither replaced nor closed by a press on the backdrop.
  panels[0]->runs = true;
  ws->model().data_dialogs().open_import_dialog((dir_ / "b.csv").string());
  EXPECT_EQ(opens.size(), 1u);
  QTest::mouseClick(ws->import_frame(), Qt::LeftButton, {}, QPoint(5, 200));
  settle();
  EXPECT_EQ(panels[0]->close_requests, 1);
  EXPECT_EQ(ws->import_dialog(), panels[0]);
  panels[0]->runs = false;
  ws->model().data_dialogs().open_import_dialog((dir_ / "b.csv").string());
  settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_TRUE(panels[0].isNull());
  EXPECT_EQ(ws->import_dialog(), panels[1]);

  ws->model().tabs().open_table_tab("VENDAS", false);
  ws->model().tabs().open_table_tab("itens", false);
  auto* vendas = static_cast<FakeTableView*>(ws->tab_view(0));
  auto* itens = static_cast<FakeTableView*>(ws->tab_view(1));
  emit panels[1]->dialog_event(dialog_event::Imported{"1 linha importada em \"vendas\"",
                                                      std::vector<std::string>{"vendas"}});
  EXPECT_EQ(vendas->reloads, 1);
  EXPECT_EQ(itens->reloads, 0);
  EXPECT_TRUE(toasted("1 linha importada em \"vendas\""));
  emit panels[1]->dialog_event(dialog_event::Imported{"2 comandos executados", std::nullopt});
  EXPECT_EQ(vendas->reloads, 2);
  EXPECT_EQ(itens->reloads, 1);
  EXPECT_EQ(ws->import_dialog(), panels[1]);  // the dialog stays open after a success

  ws->activate_tab(0);
  emit panels[1]->dialog_event(dialog_event::OpenTable{"itens"});
  settle();
  EXPECT_EQ(ws->import_dialog(), nullptr);
  EXPECT_EQ(ws->import_frame(), nullptr);
  EXPECT_EQ(ws->active(), 1u);
  EXPECT_EQ(ws->tab_count(), 2u);

  ws->model().data_dialogs().open_import_dialog((dir_ / "c.json").string());
  ASSERT_EQ(panels.size(), 3u);
  panels[2]->request_close();
  settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(ws->import_frame(), nullptr);
  EXPECT_TRUE(panels[2].isNull());
}

// The tools menu's commands run on the workspace: tabs for what exists, the guard's refusal
// where the engine lacks the tool, and the file dialogs of backup and restore.
TEST_F(WorkspaceScreenTest, ToolCommandsOfTheMenu) {
  auto* ws = show(open_db(""));
  struct Case {
    ToolCommand command;
    std::optional<TabKind> opens;
    std::string toast;
    std::optional<FileChooser::Mode> dialog;
  };
  const Case cases[] = {
      {ToolCommand::Diagram, TabKind::Erd, "", std::nullopt},
      {ToolCommand::Compare, TabKind::Compare, "", std::nullopt},
      {ToolCommand::Users, std::nullopt, "Gerenciar usuários ainda não está disponível para SQLite",
       std::nullopt},
      {ToolCommand::ActivityMonitor, std::nullopt,
       "Monitor de atividade ainda não está disponível para SQLite", std::nullopt},
      {ToolCommand::Backup, std::nullopt, "", FileChooser::Mode::Save},
      {ToolCommand::Restore, std::nullopt, "", FileChooser::Mode::Open},
      // The export dialog opens for a table; this database has none.
      {ToolCommand::Export, std::nullopt, "Este banco ainda não tem tabelas para exportar",
       std::nullopt},
  };
  for (const Case& c : cases) {
    const std::size_t before = ws->tab_count();
    ws->run_tool_command(c.command);
    if (c.opens) {
      ASSERT_EQ(ws->tab_count(), before + 1);
      EXPECT_EQ(ws->tab_view(*ws->active())->tab_kind(), *c.opens);
    } else if (c.dialog) {
      EXPECT_EQ(ws->tab_count(), before);
      auto* dialog = window_->findChild<FileChooser*>();
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->mode(), *c.dialog);
      delete dialog;
    } else {
      EXPECT_EQ(ws->tab_count(), before);
      EXPECT_TRUE(toasted(c.toast)) << c.toast;
    }
  }
}

// A followed foreign key shows the referenced table's tab (the open one, else a new one)
// filtered to the rows whose column holds the value.
TEST_F(WorkspaceScreenTest, ForeignKeyShowsTheReferencedRows) {
  auto* ws = show(open_db(""));
  ws->model().tabs().open_table_tab("pedidos", false);
  ws->model().tabs().open_table_tab("clientes", false);
  ws->activate_tab(0);
  emit ws->tab_view(0)->view_event(
      view_event::OpenReferenced{"clientes", "id", db::CellValue::integer(7)});
  ASSERT_EQ(ws->tab_count(), 2u);
  EXPECT_EQ(ws->active(), 1u);
  EXPECT_EQ(static_cast<FakeTableView*>(ws->tab_view(1))->filters,
            std::vector<std::string>{"id=7"});
  EXPECT_TRUE(static_cast<FakeTableView*>(ws->tab_view(0))->filters.empty());
  emit ws->tab_view(0)->view_event(
      view_event::OpenReferenced{"produtos", "codigo", db::CellValue::text("A1")});
  ASSERT_EQ(ws->tab_count(), 3u);
  EXPECT_EQ(ws->active(), 2u);
  EXPECT_EQ(ws->tab_view(2)->tab_table_name(), "produtos");
  EXPECT_EQ(static_cast<FakeTableView*>(ws->tab_view(2))->filters,
            std::vector<std::string>{"codigo=A1"});
}

}  // namespace
}  // namespace tavoln::ui
