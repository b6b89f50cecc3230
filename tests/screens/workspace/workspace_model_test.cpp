// The workspace model alone, without its screen, on real SQLite files and the test's shell:
// opening, showing and closing tabs with their copy numbers, the session's round trip through
// the preferences file, what each kind of tab event does, the confirmations and the prompt,
// the database list of a file, and the watchdog's round and idle rule.
#include "screens/workspace/workspace_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <QApplication>
#include <QSignalSpy>

#include "app/shell/globals.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "platform/background.h"
#include "screens/workspace/fake_table_view.h"
#include "screens/workspace/stand_in_tab_view.h"
#include "store/saved_queries.h"
#include "support/read_file.h"
#include "support/test_shell.h"
#include "tabs/saved_query_export.h"

namespace tavoln::ui {
namespace {

// A query tab whose own connection the idle rule reads.
class FakeQueryView : public StandInTabView {
 public:
  // The text goes in through `set_sql`, the same way a test later imitates an edit, so
  // `editor_text()` gives back what the tab was opened with.
  FakeQueryView(std::string title, std::string sql) : StandInTabView(TabKind::Query, title) {
    set_sql(std::move(sql));
  }
  // Answers whatever the test last put in `idle`, and nothing until then. Dropping the connection
  // merely counts, so the facts stay as set and one view can serve several cases.
  std::optional<IdleFacts> idle_facts() const override { return idle; }
  void drop_own_connection() override { ++drops; }
  void check_lost_transaction() override { ++lost_checks; }
  std::optional<IdleFacts> idle;
  int drops = 0;
  int lost_checks = 0;
};

class WorkspaceModelTest : public testing::Test {
 protected:
  // Puts a real file with two empty tables on disk and registers the fake views. `make()` reopens
  // this file by path, so several models in one test share its contents.
  void SetUp() override {
    path_ = test::shell_dir() / "loja.db";
    auto c = db::open_sqlite_file(path_, true, false);
    ASSERT_TRUE(c) << c.error();
    ASSERT_TRUE(db::execute_script(*c,
                                   "CREATE TABLE clientes (id INTEGER PRIMARY KEY);"
                                   "CREATE TABLE pedidos (id INTEGER PRIMARY KEY);"));
    // Table tabs get a FakeTableView from here on, which is what makes the `static_cast`s in the
    // tests below valid. Changing the type returned here breaks them without a compile error.
    test::shell().tabs.add<tab_open::Table>([](const db::Connection&, const tab_open::Table& t) {
      return new FakeTableView(TabKind::Table, t.table, t.table, t.is_view);
    });
    test::shell().tabs.add<tab_open::Query>(
        [](const db::Connection&, const tab_open::Query& q) -> TabView* {
          auto* v = new FakeQueryView(q.title, q.sql);
          // The binding must be passed on: a tab opened from a saved query is later found by its
          // bound id, while a plain query tab stays unbound.
          if (q.bound) v->bind_saved_query(*q.bound);
          return v;
        });
  }
  // Gives a started model on its own connection, so the first schema load has already been asked
  // for. The check is EXPECT because gtest's ASSERT needs a function that returns void.
  std::unique_ptr<WorkspaceModel> make(bool read_only = false) {
    auto c = db::open_sqlite_file(path_, false, read_only);
    EXPECT_TRUE(c) << c.error();
    auto m = std::make_unique<WorkspaceModel>(*c, std::nullopt);
    m->start();
    return m;
  }
  // A background job hands its result to the event loop, and handling it may start another job.
  // One pass would stop halfway through such a chain; five passes cover chains of up to five jobs.
  static void settle() {
    for (int i = 0; i < 5; ++i) {
      platform::wait_for_background();
      QApplication::processEvents();
    }
  }
  // Titles in tab order, so one comparison checks both which tabs exist and where they stand.
  static std::vector<std::string> captions(const WorkspaceModel& m) {
    std::vector<std::string> out;
    for (const auto& t : m.tabs().tabs()) out.push_back(t.view->tab_title());
    return out;
  }
  // Runs parallel to `captions`. A copy number is kept apart from the title: two tabs of
  // "clientes" have the same caption and differ as none and 2.
  static std::vector<std::optional<std::uint64_t>> copies(const WorkspaceModel& m) {
    std::vector<std::optional<std::uint64_t>> out;
    for (const auto& t : m.tabs().tabs()) out.push_back(t.copy_number);
    return out;
  }
  // Looks through the shown toasts and the waiting queue, since a test cannot tell which of the
  // two a message has reached.
  static bool toasted(const std::string& text) {
    for (const auto& t : test::shell().toasts.toasts())
      if (t.message == text) return true;
    return std::ranges::any_of(test::shell().pending_toasts,
                               [&](const auto& q) { return q.text == text; });
  }

  std::filesystem::path path_;
};

using Op = std::function<void(WorkspaceModel&)>;
// Shortens the expected values in the tables below; `nullopt` converts to an optional of whatever
// type the field has, be it a copy number, a tab position or a prompt kind.
constexpr std::nullopt_t none = std::nullopt;

// Each step runs on the tabs the earlier steps left.
TEST_F(WorkspaceModelTest, TabsOpenShowAndCloseWithCopyNumbers) {
  // The fields after `op` are the whole expected state once it has run: titles, copy numbers and
  // the position of the active tab, none when no tab is left.
  struct Step {
    const char* what;
    Op op;
    std::vector<std::string> captions;
    std::vector<std::optional<std::uint64_t>> copies;
    std::optional<std::size_t> active;
  };
  // The order carries the copy numbers. The first "clientes" has none and the second gets 2;
  // closing the first leaves 2 in place, so the next "clientes" takes the free place and again
  // shows no number. Moving or removing a step changes what the later ones must expect.
  const Step steps[] = {
      {"a first table tab has no number",
       [](auto& m) { m.tabs().open_table_tab("clientes", false); },
       {"clientes"},
       {none},
       0},
      {"a second tab of the table is 2",
       [](auto& m) { m.tabs().open_table_tab("clientes", false); },
       {"clientes", "clientes"},
       {none, 2},
       1},
      {"query tabs are numbered",
       [](auto& m) { m.tabs().new_query_tab(); },
       {"clientes", "clientes", "Consulta 1"},
       {none, 2, none},
       2},
      {"showing a table activates its tab",
       [](auto& m) { m.tabs().show_table("clientes", false); },
       {"clientes", "clientes", "Consulta 1"},
       {none, 2, none},
       0},
      {"closing the shown tab shows its right neighbour",
       [](auto& m) { m.tabs().close_tab(0); },
       {"clientes", "Consulta 1"},
       {2, none},
       0},
      {"the free number 1 is taken again",
       [](auto& m) { m.tabs().open_table_tab("clientes", false); },
       {"clientes", "Consulta 1", "clientes"},
       {2, none, none},
       2},
      {"a duplicate lands after its source",
       [](auto& m) { m.tabs().duplicate_tab(m.tabs().tab_id(1)); },
       {"clientes", "Consulta 1", "Consulta 1 (cópia)", "clientes"},
       {2, none, none, none},
       2},
      {"cycling forward wraps past the last",
       [](auto& m) {
         // The duplicate at position 2 is active. The first call moves to 3, the last of four
         // tabs, and the second wraps to 0.
         m.tabs().cycle_active(+1);
         m.tabs().cycle_active(+1);
       },
       {"clientes", "Consulta 1", "Consulta 1 (cópia)", "clientes"},
       {2, none, none, none},
       0},
      {"closing others keeps the kept one shown",
       [](auto& m) {
         // `others` holds the ids of the three tabs besides the one at position 3. The second
         // argument names the tab to show afterwards, needed because position 0 is active at this
         // point.
         m.tabs().request_close_tabs(tab_menu_ids(m.tabs().tab_facts(), m.tabs().tab_id(3)).others,
                                     m.tabs().tab_id(3));
       },
       {"clientes"},
       {none},
       0},
      {"closing the last leaves none shown",
       [](auto& m) { m.tabs().request_close_active(); },
       {},
       {},
       none},
  };
  auto m = make();
  // The spy is attached after `make()`, so it counts the tabs the steps open and nothing from the
  // start.
  QSignalSpy added(m.get(), &WorkspaceModel::tab_added);
  int opened = 0;
  for (const Step& s : steps) {
    const std::size_t before = m->tabs().tab_count();
    s.op(*m);
    // The comparison comes first because the counts are unsigned: a step that closes tabs would
    // wrap around in the subtraction. Five steps add one tab, so the signal is expected five
    // times; showing an existing tab adds none.
    if (m->tabs().tab_count() > before) opened += static_cast<int>(m->tabs().tab_count() - before);
    EXPECT_EQ(captions(*m), s.captions) << s.what;
    EXPECT_EQ(copies(*m), s.copies) << s.what;
    EXPECT_EQ(m->tabs().active(), s.active) << s.what;
  }
  EXPECT_EQ(added.count(), opened);
}

// The session goes to "databases.json" and a new model on the same file reopens it.
TEST_F(WorkspaceModelTest, SessionRoundTripThroughThePreferencesFile) {
  {
    // The inner block destroys this model before the second one is made, so no tab can survive
    // through the object itself.
    auto m = make();
    m->tabs().open_table_tab("clientes", false);
    m->tabs().open_query_tab("Relatório", "SELECT 1");
    m->tabs().open_table_tab("pedidos", false);
    m->tabs().new_query_tab();
    m->tabs().activate_tab(1);
    // Changes only mark the session as waiting. Four openings and one activation end up as a
    // single write, made when the workspace closes.
    EXPECT_TRUE(m->tabs().session_save_pending());
    m->close_workspace();
    EXPECT_FALSE(m->tabs().session_save_pending());
    EXPECT_EQ(m->tabs().session_writes(), 1u);
    m->tabs().open_table_tab("clientes", false);  // after closing nothing more is saved
    EXPECT_FALSE(m->tabs().session_save_pending());
  }
  // Lets background work finish, so the file is complete before it is read back.
  settle();
  // Read back from the file, not the store in memory.
  test::shell().db_prefs = load_db_prefs(test::shell_dir() / "databases.json");
  // One database was used, so one entry is expected. The check is fatal because the rest of the
  // test makes no sense without a saved session.
  ASSERT_EQ(test::shell().db_prefs.entries.size(), 1u);
  auto again = make();
  EXPECT_EQ(captions(*again),
            (std::vector<std::string>{"clientes", "Relatório", "pedidos", "Consulta 1"}));
  EXPECT_EQ(again->tabs().tab_view(1)->editor_text(), "SELECT 1");
  EXPECT_EQ(again->tabs().active(), 1u);
  // "Consulta 1" came back with the session, so counting goes on at 2; starting at 1 again would
  // give two tabs the same title.
  EXPECT_EQ(again->tabs().next_query_number(), 2u);
  // The tabs are counted again after the background work, which could still close a restored tab
  // whose table is gone. Both tables are in the file, so the four tabs stay.
  settle();
  EXPECT_EQ(again->tabs().tab_count(), 4u);  // every restored table still exists
}

// What each kind of tab event does to a workspace holding one table tab and one query tab.
TEST_F(WorkspaceModelTest, ViewEventsChangeTheWorkspace) {
  // Each case names one event, its sender and the full state expected after it, so an effect on
  // the tabs, the prompt or the schema that a case does not list makes it fail.
  struct Case {
    const char* what;
    ViewEvent event;
    std::size_t from_tab;  // the tab that sends it
    std::vector<std::string> captions;
    std::optional<std::size_t> active;
    std::optional<std::size_t> prompt;  // PromptKind index
    int reloads = 0;
    std::string toast;
  };
  // Every case starts with "clientes" at 0 and "Consulta 1" at 1, the latter active. An expected
  // active tab of 1 thus means the event left it alone. In the closing case the query tab slides
  // from 1 to 0 and stays the shown one.
  const Case cases[] = {
      {"a toast is shown",
       view_event::Toast{"Pronto", ToastKind::Success},
       0,
       {"clientes", "Consulta 1"},
       1,
       none,
       0,
       "Pronto"},
      {"a schema change reloads",
       view_event::SchemaChanged{},
       0,
       {"clientes", "Consulta 1"},
       1,
       none,
       1,
       ""},
      {"a tab asks to close", view_event::CloseRequested{}, 0, {"Consulta 1"}, 0, none, 0, ""},
      {"a new table's designer",
       view_event::EditStructure{""},
       0,
       {"clientes", "Consulta 1", "Nova tabela"},
       2,
       none,
       0,
       ""},
      {"an unbound query asks for a name",
       view_event::SaveQuery{},
       1,
       {"clientes", "Consulta 1"},
       1,
       PromptKind(prompt_kind::SaveQuery{}).index(),
       0,
       ""},
      {"a snippet asks for a name",
       view_event::SaveSnippet{"SELECT 2"},
       1,
       {"clientes", "Consulta 1"},
       1,
       PromptKind(prompt_kind::SaveSnippet{}).index(),
       0,
       ""},
      {"a table's query asks for a name",
       view_event::SaveAsQuery{"SELECT * FROM c", "c"},
       0,
       {"clientes", "Consulta 1"},
       1,
       PromptKind(prompt_kind::SaveAsQuery{}).index(),
       0,
       ""},
      {"a view asks for a name",
       view_event::CreateView{"SELECT 1", "v"},
       1,
       {"clientes", "Consulta 1"},
       1,
       PromptKind(prompt_kind::CreateView{}).index(),
       0,
       ""},
      {"a query opens",
       view_event::OpenQuery{"SELECT 3"},
       1,
       {"clientes", "Consulta 1", "Consulta 2"},
       2,
       none,
       0,
       ""},
      {"an open table's tab is shown",
       view_event::OpenTable{"clientes"},
       1,
       {"clientes", "Consulta 1"},
       0,
       none,
       0,
       ""},
      {"another table opens",
       view_event::OpenTable{"pedidos"},
       1,
       {"clientes", "Consulta 1", "pedidos"},
       2,
       none,
       0,
       ""},
      {"the diagram opens",
       view_event::OpenErd{"clientes"},
       0,
       {"clientes", "Consulta 1", "ERD: clientes"},
       2,
       none,
       0,
       ""},
      {"a transaction change keeps the tabs",
       view_event::TransactionChanged{},
       1,
       {"clientes", "Consulta 1"},
       1,
       none,
       0,
       ""},
  };
  for (const Case& c : cases) {
    auto m = make();
    QSignalSpy reloads(m.get(), &WorkspaceModel::schema_reload_requested);
    settle();  // the first load asked at start
    // Forgets the reload asked for at the start, so that the count below belongs to the event
    // alone.
    reloads.clear();
    m->tabs().open_table_tab("clientes", false);
    m->tabs().new_query_tab();
    // The event carries its sender's id, not its position, since positions shift when tabs open or
    // close.
    m->handle_view_event(m->tabs().tab_id(c.from_tab), c.event);
    EXPECT_EQ(captions(*m), c.captions) << c.what;
    EXPECT_EQ(m->tabs().active(), c.active) << c.what;
    // The kinds are alternatives of a variant that hold different data, so their indexes are
    // compared; no prompt at all becomes none.
    EXPECT_EQ(m->prompt() ? std::optional(m->prompt()->kind.index()) : std::nullopt, c.prompt)
        << c.what;
    EXPECT_EQ(reloads.count(), c.reloads) << c.what;
    // An empty text means the case says nothing about toasts, not that none may appear.
    if (!c.toast.empty()) {
      EXPECT_TRUE(toasted(c.toast)) << c.what;
    }
    // Opening the two tabs has already asked for a save; whatever the event does, it must not lose
    // that.
    EXPECT_TRUE(m->tabs().session_save_pending()) << c.what;
  }
}

// A read-only file refuses the view a tab asks for, and the designer.
TEST_F(WorkspaceModelTest, ReadOnlyRefusesWhatWritesTheDatabase) {
  auto m = make(true);
  ASSERT_TRUE(m->read_only());
  m->tabs().new_query_tab();
  // The refusal comes before the prompt opens, so the user is not asked for a name that could not
  // be used. The toast starts with the action that was refused.
  m->handle_view_event(m->tabs().tab_id(0), view_event::CreateView{"SELECT 1", "v"});
  EXPECT_FALSE(m->prompt());
  EXPECT_TRUE(toasted("Criar view: a conexão está em modo somente leitura"));
  // No table name means the designer for a new table. The count stays at 1 because the query tab
  // itself is allowed on a read-only file.
  m->tabs().open_table_designer(std::nullopt);
  EXPECT_EQ(m->tabs().tab_count(), 1u);
}

// The prompt: an invalid name stays with its error, a valid one is stored and bound.
TEST_F(WorkspaceModelTest, PromptSavesTheQueryTabAndBindsIt) {
  auto m = make();
  m->tabs().open_query_tab("Relatório", "SELECT 42");
  QSignalSpy submitted(m.get(), &WorkspaceModel::prompt_submitted);
  m->save_tab_as_query(m->tabs().tab_id(0));
  ASSERT_TRUE(m->prompt());
  // Blanks alone are no name: the prompt stays open with an error, and `prompt_submitted` is not
  // emitted. The next change of the text clears the error without closing the prompt.
  m->submit_prompt("   ");
  ASSERT_TRUE(m->prompt());
  EXPECT_TRUE(m->prompt()->error);
  m->prompt_text_changed();
  EXPECT_FALSE(m->prompt()->error);
  // The name is trimmed before it is stored, so "  Total  " becomes "Total" in the list and in the
  // toast.
  m->submit_prompt("  Total  ");
  EXPECT_FALSE(m->prompt());
  EXPECT_EQ(submitted.count(), 1);
  ASSERT_EQ(m->saved_queries().queries().size(), 1u);
  EXPECT_EQ(m->saved_queries().queries()[0].name, "Total");
  EXPECT_EQ(m->saved_queries().queries()[0].sql, "SELECT 42");
  EXPECT_EQ(m->tabs().tab_view(0)->bound_query_id(), m->saved_queries().queries()[0].id);
  EXPECT_TRUE(toasted("Consulta \"Total\" salva"));
  // Opening the saved query shows its tab; deleting it unbinds the tab.
  m->tabs().new_query_tab();
  // The new query tab is active at position 1, so landing on 0 shows that the bound tab was found
  // by its id instead of a third tab being opened.
  m->tabs().open_saved_query(m->saved_queries().queries()[0]);
  EXPECT_EQ(m->tabs().active(), 0u);
  // This call only raises the question; the deletion happens in `run_confirmed_action`. The tab
  // stays open afterwards, with its text and no binding.
  m->saved_queries().request_delete_query(m->saved_queries().queries()[0]);
  ASSERT_TRUE(m->pending_confirm());
  m->run_confirmed_action();
  EXPECT_TRUE(m->saved_queries().queries().empty());
  EXPECT_EQ(m->tabs().tab_view(0)->bound_query_id(), std::nullopt);
}

// Unsaved work asks before it is lost; the answer decides.
TEST_F(WorkspaceModelTest, ConfirmationsGuardUnsavedWork) {
  // `tabs_after` counts from the two tabs each case starts with. The two signal counts stay 0 for
  // the closing cases, which end in the model itself and tell nobody about leaving.
  struct Case {
    const char* what;
    Op ask;
    bool agree;
    std::size_t tabs_after;
    int left;      // leave_confirmed signals
    int kept = 0;  // leave_cancelled signals
  };
  // An ASSERT inside a lambda returns from the lambda and not from the test, so the loop checks
  // for the question once more after `ask` has run.
  auto quit = [](WorkspaceModel& m) {
    EXPECT_FALSE(m.confirm_leave({ScreenRequest::Kind::Quit, {}}));
    ASSERT_TRUE(m.pending_confirm());
    EXPECT_EQ(m.pending_confirm()->title, "Sair do Tavoln?");
    EXPECT_EQ(m.pending_confirm()->confirm_label, "Descartar e sair");
  };
  // Agreeing to leave or quit keeps both tabs: the model just emits `leave_confirmed`. Agreeing to
  // a close removes tabs and emits no leave signal.
  const Case cases[] = {
      {"closing, cancelled", [](auto& m) { m.tabs().request_close_tab(0); }, false, 2, 0},
      {"closing, agreed", [](auto& m) { m.tabs().request_close_tab(0); }, true, 1, 0},
      {"closing all, agreed",
       [](auto& m) {
         // Only the tab at 0 has unsaved work, yet the whole group waits for one answer, and
         // agreeing closes both tabs.
         m.tabs().request_close_tabs({m.tabs().tab_id(0), m.tabs().tab_id(1)}, m.tabs().tab_id(1));
       },
       true, 0, 0},
      {"leaving, agreed",
       [](auto& m) {
         EXPECT_FALSE(m.confirm_leave({ScreenRequest::Kind::Disconnect, {}}));
       },
       true, 2, 1},
      {"leaving, cancelled",
       [](auto& m) {
         EXPECT_FALSE(m.confirm_leave({ScreenRequest::Kind::Disconnect, {}}));
       },
       false, 2, 0, 1},
      {"quitting, agreed", quit, true, 2, 1},
      {"quitting, cancelled", quit, false, 2, 0, 1},
  };
  for (const Case& c : cases) {
    auto m = make();
    m->tabs().open_table_tab("clientes", false);
    m->tabs().open_table_tab("pedidos", false);
    // Without unsaved work the model lets the user leave at once and asks nothing. This must run
    // before `pending` is set on the next line, which is what makes the same request ask.
    EXPECT_TRUE(m->confirm_leave({ScreenRequest::Kind::Disconnect, {}})) << c.what;
    static_cast<FakeTableView*>(m->tabs().tab_view(0))->pending = true;
    QSignalSpy left(m.get(), &WorkspaceModel::leave_confirmed);
    QSignalSpy kept(m.get(), &WorkspaceModel::leave_cancelled);
    QSignalSpy closed(m.get(), &WorkspaceModel::confirm_closed);
    c.ask(*m);
    ASSERT_TRUE(m->pending_confirm()) << c.what;
    if (c.agree) m->run_confirmed_action();
    else m->cancel_confirm();
    EXPECT_FALSE(m->pending_confirm()) << c.what;
    // Either answer closes the question exactly once, so whoever shows it can rely on this one
    // signal.
    EXPECT_EQ(closed.count(), 1) << c.what;
    EXPECT_EQ(m->tabs().tab_count(), c.tabs_after) << c.what;
    EXPECT_EQ(left.count(), c.left) << c.what;
    EXPECT_EQ(kept.count(), c.kept) << c.what;
  }
}

// A SQLite file lists no other database, refuses to switch, and a dismissed list drops its load.
TEST_F(WorkspaceModelTest, DatabaseListOfAFile) {
  auto m = make();
  // The list opens at once in a loading state and gets its names later, so it is checked both
  // before and after `settle()`.
  m->open_database_list();
  ASSERT_TRUE(m->database_list());
  EXPECT_TRUE(m->database_list()->loading);
  settle();
  ASSERT_TRUE(m->database_list());
  EXPECT_FALSE(m->database_list()->loading);
  EXPECT_TRUE(m->database_list()->names.empty());

  m->open_database_list();
  const auto now = std::chrono::steady_clock::now();
  // The list is dismissed while its second load is still running; the answer that arrives during
  // `settle()` must not bring it back.
  m->database_list_closed(now);
  settle();
  EXPECT_FALSE(m->database_list());  // the load answered after the dismissal
  // The time is an argument, so the pause after a dismissal is tested without sleeping: at the
  // same instant the list may not open, 150 ms later it may.
  EXPECT_FALSE(m->database_list_may_open(now));
  EXPECT_TRUE(m->database_list_may_open(now + std::chrono::milliseconds(150)));

  m->tabs().new_query_tab();
  // The switch starts in the background even for a file, so the flag is true first. The refusal
  // then arrives as a toast, the flag is cleared and the open tab is kept.
  m->switch_database("outro");
  EXPECT_TRUE(m->switching_database());
  settle();
  EXPECT_FALSE(m->switching_database());
  EXPECT_TRUE(toasted("Um arquivo SQLite tem um banco só"));
  EXPECT_EQ(m->tabs().tab_count(), 1u);
}

// One round at a time; a round asks every tab about a lost transaction and closes idle
// connections by the idle rule.
TEST_F(WorkspaceModelTest, WatchdogRoundAndIdleConnections) {
  auto m = make();
  // A file's workspace runs the rounds too, so its query tabs give their connections back.
  EXPECT_TRUE(m->watchdog_scheduled());
  m->tabs().open_query_tab("a", "");
  auto* view = static_cast<FakeQueryView*>(m->tabs().tab_view(0));
  // The round is under way when the call returns, so the repeated call finds it running and does
  // nothing. `lost_checks` at 1 shows that the tab was asked once, not twice.
  m->run_watchdog_probe();
  EXPECT_TRUE(m->probing());
  m->run_watchdog_probe();  // a round already runs: nothing more
  settle();
  EXPECT_FALSE(m->probing());
  EXPECT_TRUE(m->server_responding());
  EXPECT_EQ(view->lost_checks, 1);
  EXPECT_TRUE(m->watchdog_scheduled()) << "the next round follows";

  using IdleFacts = TabView::IdleFacts;
  const auto now = std::chrono::steady_clock::now();
  // The limit passed below is 10 minutes, so 11 minutes is just past it. Both times come from one
  // `now`, which keeps the difference exact.
  const auto old = now - std::chrono::minutes(11);
  struct Case {
    const char* what;
    std::optional<IdleFacts> facts;
    int drops;
  };
  // Each refused case differs from "idle long enough" in a single fact: the first (no connection
  // of its own), the second (busy), the fourth (open transaction) or the time of last use. A
  // failure therefore points to one condition of the rule.
  const Case cases[] = {
      {"no own connection", IdleFacts{false, false, false, false, false, old}, 0},
      {"idle long enough", IdleFacts{true, false, false, false, false, old}, 1},
      {"busy", IdleFacts{true, true, false, false, false, old}, 0},
      {"a transaction is open", IdleFacts{true, false, false, true, false, old}, 0},
      {"used a minute ago", IdleFacts{true, false, false, false, false, now}, 0},
  };
  for (const Case& c : cases) {
    view->idle = c.facts;
    // One view serves all the cases, so its counter starts from zero each time.
    view->drops = 0;
    m->close_idle_connections(10);
    EXPECT_EQ(view->drops, c.drops) << c.what;
  }
}

// A finished import reloads the table tabs it wrote: the listed tables keep their sort and
// structure, while a script (no list) may have changed any table, so every table tab is reset.
TEST_F(WorkspaceModelTest, AFinishedImportReloadsItsTableTabs) {
  auto m = make();
  m->tabs().open_table_tab("clientes", false);
  m->tabs().open_table_tab("pedidos", false);
  // The pointers stay valid because no tab is closed in this test; the tabs own the views.
  auto* clientes = static_cast<FakeTableView*>(m->tabs().tab_view(0));
  auto* pedidos = static_cast<FakeTableView*>(m->tabs().tab_view(1));
  // The signal is emitted by hand in place of a real import. "CLIENTES" must still reach the tab
  // of "clientes", so names are matched without regard to case, and "pedidos" is left alone.
  emit m->data_dialogs().imported(std::vector<std::string>{"CLIENTES"});
  EXPECT_EQ(clientes->reloads, 1);
  EXPECT_EQ(clientes->resets, 0);
  EXPECT_EQ(pedidos->reloads, 0);
  emit m->data_dialogs().imported(std::nullopt);
  EXPECT_EQ(clientes->resets, 1);
  EXPECT_EQ(pedidos->resets, 1);
}

// Loads are numbered when they start; a load that is no longer the newest is dropped.
TEST_F(WorkspaceModelTest, OnlyTheNewestSchemaLoadIsApplied) {
  auto m = make();
  settle();
  // The list is still empty here although the file has two tables: the model asks for its loads by
  // signal, and nothing in this test answers. That is why the first case expects no name.
  const std::uint64_t first = m->schema().begin_load();
  const std::uint64_t second = m->schema().begin_load();
  struct Case {
    const char* what;
    std::uint64_t generation;
    const char* table;
    bool applied;
    const char* listed;
  };
  // A refused load leaves the listed name as it was. The last case shows that applying a load does
  // not use up its number: "outra" replaces "nova" under the same one until a newer load begins.
  const Case cases[] = {
      {"an older load while a newer runs", first, "velha", false, ""},
      {"the newest load", second, "nova", true, "nova"},
      {"the older load answering late", first, "velha", false, "nova"},
      {"the newest load again", second, "outra", true, "outra"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m->schema().apply_load(c.generation, {{db::SharedText(c.table), false}}, {}),
              c.applied)
        << c.what;
    const std::string listed =
        m->schema().tables().empty() ? "" : m->schema().tables()[0].name.str();
    EXPECT_EQ(listed, c.listed) << c.what;
  }
}

// Hiding the sidebar is stored for the next workspace.
TEST_F(WorkspaceModelTest, SidebarHiddenIsStored) {
  {
    // The block ends this model first, so the next one can know the setting only from what was
    // stored.
    auto m = make();
    EXPECT_FALSE(m->sidebar_hidden());
    m->set_sidebar_hidden(true);
  }
  EXPECT_TRUE(make()->sidebar_hidden());
  // Each `make()` here is a temporary that is gone at the end of its statement, so showing the
  // sidebar again is also proved across two models.
  make()->set_sidebar_hidden(false);
  EXPECT_FALSE(make()->sidebar_hidden());
}

// The "Criar view" prompt opens only on one SELECT (its text without the ";"), with a name no
// listed table or view holds (ASCII case ignored); otherwise the check's message is a toast.
TEST_F(WorkspaceModelTest, CreateViewChecksOneSelectAndOffersAFreeName) {
  struct Case {
    const char* sql;
    std::vector<const char*> listed;
    std::optional<std::string> name;  // the prompt's text; none: no prompt
    // Two meanings, chosen by `name`: with a name it is the SQL the prompt must carry, without one
    // it is the toast's text.
    std::string payload_or_toast;
  };
  // The wished name is "v_top_clientes" throughout. Free, it is offered as it is; taken, it gets
  // _2; with "V_TOP_CLIENTES" and "v_top_clientes_2" listed, the first free one is _3. The third
  // case also loses its outer blanks and its ";".
  const Case cases[] = {
      {"SELECT * FROM clientes WHERE id > 1",
       {"clientes"},
       "v_top_clientes",
       "SELECT * FROM clientes WHERE id > 1"},
      {"SELECT * FROM clientes WHERE id > 1",
       {"clientes", "v_top_clientes"},
       "v_top_clientes_2",
       "SELECT * FROM clientes WHERE id > 1"},
      {"  SELECT 1;  ", {"V_TOP_CLIENTES", "v_top_clientes_2"}, "v_top_clientes_3", "SELECT 1"},
      {"WITH t AS (SELECT 1) SELECT * FROM t",
       {},
       "v_top_clientes",
       "WITH t AS (SELECT 1) SELECT * FROM t"},
      {"SELECT 1; SELECT 2",
       {},
       std::nullopt,
       "Uma view é feita de UM comando SELECT, e esta consulta tem 2"},
      {"DELETE FROM clientes",
       {},
       std::nullopt,
       "Uma view só pode ser criada a partir de um SELECT"},
      {"  ", {}, std::nullopt, "A consulta está vazia"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto m = make();
    settle();
    std::vector<db::TableEntry> tables;
    // The taken names are listed as views, and they block a name just as tables do.
    for (const char* name : c.listed) tables.push_back({db::SharedText(name), true});
    ASSERT_TRUE(m->schema().apply_load(m->schema().begin_load(), std::move(tables), {}));
    m->tabs().new_query_tab();
    m->handle_view_event(m->tabs().tab_id(0), view_event::CreateView{c.sql, "v_top_clientes"});
    if (!c.name) {
      EXPECT_FALSE(m->prompt());
      EXPECT_TRUE(toasted(c.payload_or_toast));
      // The checks below read the prompt, which does not exist in a refused case.
      continue;
    }
    ASSERT_TRUE(m->prompt());
    EXPECT_EQ(m->prompt()->texts.initial_text, *c.name);
    EXPECT_EQ(std::get<prompt_kind::CreateView>(m->prompt()->kind).sql, c.payload_or_toast);
  }
}

// A saved query's "Criar view…" and ".sql" export take the open bound tab's text, edits
// included, else the stored SQL; the view name comes from the query's name.
TEST_F(WorkspaceModelTest, SavedQueryViewAndExportTakeTheBoundTabsText) {
  auto m = make();
  settle();
  // "Top Clientes" leads to the name "v_top_clientes", which this list already holds as a view, so
  // the prompt is expected to offer "v_top_clientes_2" in both cases.
  ASSERT_TRUE(m->schema().apply_load(
      m->schema().begin_load(),
      {{db::SharedText("clientes"), false}, {db::SharedText("v_top_clientes"), true}}, {}));
  // This query is never put in the saved list; the calls get it directly, and its id 7 links it to
  // the open tab.
  const SavedQuery query{7, "Top Clientes", "SELECT * FROM clientes WHERE id < 10", 1, ""};
  const std::string edited = "SELECT id FROM clientes WHERE id > 5";
  struct Case {
    const char* what;
    bool open_bound_tab;
    std::string text;
  };
  for (const Case& c : {Case{"no tab", false, query.sql}, Case{"an edited tab", true, edited}}) {
    SCOPED_TRACE(c.what);
    while (m->tabs().tab_count() > 0) m->tabs().close_tab(0);
    if (c.open_bound_tab) {
      m->tabs().open_saved_query(query);
      ASSERT_EQ(m->tabs().tab_view(0)->bound_query_id(), query.id);
      // Changes the tab's text alone. The stored SQL still says `id < 10`, so the result shows
      // which of the two sources was read.
      static_cast<StandInTabView*>(m->tabs().tab_view(0))->set_sql(edited);
    }
    m->request_create_view(query);
    ASSERT_TRUE(m->prompt());
    EXPECT_EQ(m->prompt()->texts.initial_text, "v_top_clientes_2");
    EXPECT_EQ(std::get<prompt_kind::CreateView>(m->prompt()->kind).sql, c.text);
    // Closes the prompt, so the next turn cannot pass its check on one left over from this turn.
    m->cancel_prompt();
    EXPECT_EQ(m->saved_queries().saved_query_export(query).text, c.text);
  }
}

// The export writes the text (ending in a line feed) in the background, tells where, and the
// next export starts in that folder; a failed write is told in Portuguese.
TEST_F(WorkspaceModelTest, SavedQueryExportWritesTellsAndRemembersTheFolder) {
  auto m = make();
  settle();
  // The name contains a "/", which cannot be part of a file name. The expected value comes from
  // `sql_export_file_name`, so this test checks that the function is used, not how it replaces the
  // character.
  const SavedQuery query{3, "Vendas/mês", "SELECT 1", 1, ""};
  EXPECT_EQ(m->saved_queries().saved_query_export(query).suggested.filename().string(),
            sql_export_file_name(query.name));
  const auto folder = test::shell_dir() / "exportadas";
  // The folder has to exist beforehand, because the export does not create missing ones, as the
  // end of this test shows.
  std::filesystem::create_directories(folder);
  const auto path = folder / "vendas.sql";
  m->saved_queries().export_saved_query_to(path, "SELECT 1");
  settle();
  EXPECT_EQ(test::read_file(path), "SELECT 1\n");
  EXPECT_TRUE(toasted(exported_text(path)));
  EXPECT_EQ(m->saved_queries().saved_query_export(query).suggested,
            folder / sql_export_file_name(query.name));

  // Counts by the start of the message, since what follows depends on the error of the write.
  auto failures = [] {
    std::size_t n = 0;
    for (const auto& t : test::shell().toasts.toasts())
      n += t.kind == ToastKind::Error && t.message.starts_with("Não foi possível exportar: ");
    for (const auto& t : test::shell().pending_toasts)
      n += t.text.starts_with("Não foi possível exportar: ");
    return n;
  };
  // Comparing with the count from before ties the new toast to this export, even if an earlier
  // failure is still listed.
  const std::size_t before = failures();
  // The parent folder is missing, so the write must fail. The last check makes sure that the
  // attempt did not leave the folder behind.
  m->saved_queries().export_saved_query_to(test::shell_dir() / "nao-existe" / "x.sql", "SELECT 1");
  settle();
  EXPECT_EQ(failures(), before + 1);
  EXPECT_FALSE(std::filesystem::exists(test::shell_dir() / "nao-existe"));
}

}  // namespace
}  // namespace tavoln::ui
