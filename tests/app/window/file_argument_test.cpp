// A file the program is started with comes from outside: a database opened that way runs
// nothing its schema asks for, and a SQL script opens in a query tab without being run.
#include <sqlite3.h>

#include <fstream>
#include <string>

#include <QTest>

#include <gtest/gtest.h>

#include "app/tab_views.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "screens/workspace/workspace_screen.h"
#include "support/wait.h"
#include "window_fixture.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

// Made with the library's own defaults, as another program would make it.
fs::path make_file(const fs::path& path, const char* sql) {
  // The handle is closed whatever the calls returned, since SQLite normally hands one back even
  // when opening fails.
  sqlite3* db = nullptr;
  // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and this function
  // returns a path.
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // One call runs every statement in `sql` in order and stops at the first that fails. The message
  // is allocated by SQLite, so it goes back through sqlite3_free, which accepts null.
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
  return path;
}

class FileArgument : public test::WindowTest {
 protected:
  // Opens `file` as a start with it would, and waits for its workspace.
  WorkspaceScreen* open_database(const fs::path& file) {
    // Leaving an open workspace first keeps the wait below honest: with the old one still showing,
    // it would end at once and return the wrong screen.
    if (root()->screen_kind() != UiScreen::Home) root()->go_home();
    root()->open_file_argument(file.string());
    // A timeout is recorded but does not stop the test. The cast below then gives null for a
    // screen of another type, so callers assert on the result.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return root()->screen_kind() == UiScreen::Workspace; }, 20000));
    return qobject_cast<WorkspaceScreen*>(root()->screen());
  }
  fs::path dir() const { return dir_; }
};

TEST_F(FileArgument, ADatabaseOpenedByPathDoesNotTrustItsSchema) {
  // Creating these views and the trigger only stores their text, so the setup succeeds and
  // load_extension is not called here. The trigger fires for each row inserted into t and writes
  // to the virtual table.
  const fs::path file = make_file(
      dir() / "hostil.db",
      "CREATE TABLE t (a);"
      "CREATE VIRTUAL TABLE busca USING fts4(x);"
      "CREATE VIEW carrega AS SELECT load_extension('/nao/existe/mal.so') AS x;"
      "CREATE VIEW tokenizador AS SELECT fts3_tokenizer('simple') AS p;"
      "CREATE VIEW pela_busca AS SELECT * FROM busca;"
      "CREATE TRIGGER espalha AFTER INSERT ON t BEGIN INSERT INTO busca VALUES (new.a); END;");
  WorkspaceScreen* ws = open_database(file);
  ASSERT_NE(ws, nullptr);
  const db::Connection connection = ws->connection();
  struct Case {
    const char* sql;
    const char* error;
  };
  // The first four cases reach a function or virtual table through a view or the trigger. The last
  // two are typed directly; the final one switches writable_schema on first, and its update must
  // still be refused. SQLite names sqlite_schema by its older name, sqlite_master, in that
  // message.
  const Case cases[] = {
      {"SELECT * FROM carrega",
       "Uso não permitido de load_extension() vindo do esquema do arquivo (o esquema não é "
       "confiável)"},
      {"SELECT * FROM tokenizador",
       "Uso não permitido de fts3_tokenizer() vindo do esquema do arquivo (o esquema não é "
       "confiável)"},
      {"SELECT * FROM pela_busca",
       "Uso não permitido da tabela virtual \"busca\" vindo do esquema do arquivo (o esquema não "
       "é confiável)"},
      {"INSERT INTO t VALUES (1)",
       "Uso não permitido da tabela virtual \"busca\" vindo do esquema do arquivo (o esquema não "
       "é confiável)"},
      // Typed by the user, extensions still do not load.
      {"SELECT load_extension('/nao/existe/mal.so')",
       "O carregamento de extensões do SQLite está desligado por segurança"},
      {"PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'x' WHERE name = 't'",
       "A tabela \"sqlite_master\" do esquema só muda por comandos como CREATE e DROP (may not "
       "be modified)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto r = db::execute_script(connection, c.sql);
    // Stops here on an unexpected success, as error() is meaningful only without a value.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
  // After six refusals the same connection must still read an ordinary table.
  auto rows = db::execute_script(connection, "SELECT count(*) FROM t");
  EXPECT_TRUE(rows.has_value());
}

TEST_F(FileArgument, AScriptOpensInAQueryTabAndNeverRuns) {
  register_tab_views(globals_->tabs);
  const fs::path file = make_file(dir() / "loja.db", "CREATE TABLE t (a)");
  // Either statement would leave a trace if run: invadida would exist, or t would be gone. The two
  // queries at the end look for these.
  const std::string script = "CREATE TABLE invadida (a);\nDROP TABLE t;\n";
  // The upper-case extension checks that a script is recognised whatever its letter case.
  const fs::path sql = dir() / "Limpeza.SQL";
  // Binary mode keeps the line ends as written, since the editor text is compared exactly. The
  // temporary stream closes at the end of this statement, so the file is complete before it is
  // opened.
  std::ofstream(sql, std::ios::binary) << script;

  // At home the script waits for the next workspace, with a notice; nothing connects.
  ASSERT_EQ(root()->screen_kind(), UiScreen::Home);
  root()->open_file_argument(sql.string());
  EXPECT_EQ(root()->screen_kind(), UiScreen::Home);
  EXPECT_EQ(root()->pending_script(), std::optional<std::string>(sql.string()));
  EXPECT_FALSE(root()->pending_path().has_value());
  EXPECT_EQ(globals_->toasts.toasts().back().message,
            "Abra um banco para abrir o script Limpeza.SQL");

  // The window is already at home, so the helper goes straight to opening the database while the
  // script is still pending.
  WorkspaceScreen* ws = open_database(file);
  ASSERT_NE(ws, nullptr);
  TAVOLN_WAIT_UNTIL_MS(ws->tab_count() == 1, 10000);
  // The waiting script is used up once, so a later workspace would not open it again.
  EXPECT_FALSE(root()->pending_script().has_value());
  // Given again while the workspace is open: a second tab.
  root()->open_file_argument(sql.string());
  TAVOLN_WAIT_UNTIL_MS(ws->tab_count() == 2, 10000);
  for (std::size_t i = 0; i < 2; ++i) {
    const TabView* tab = ws->model().tabs().tab_view(i);
    EXPECT_EQ(tab->tab_title(), "Limpeza.SQL");
    EXPECT_EQ(tab->editor_text(), script);
  }
  // Lets queued events and background work finish before looking at the database; otherwise a
  // script run late could go unnoticed.
  QApplication::processEvents();
  platform::wait_for_background();
  auto tables = db::execute_script(ws->connection(), "SELECT a FROM t");
  // The streamed error() is evaluated only when the expectation fails.
  EXPECT_TRUE(tables.has_value()) << tables.error();
  auto invaded = db::execute_script(ws->connection(), "SELECT * FROM invadida");
  EXPECT_FALSE(invaded.has_value());
}

// The program's start with a file (and a later start's request) takes this way.
TEST_F(FileArgument, AStartWithAScriptKeepsItAsAScriptNotAnImport) {
  const fs::path sql = dir() / "relatorio.sql";
  std::ofstream(sql) << "DELETE FROM t;";
  MainWindow* window = open_main_window(sql.string());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->root_view()->pending_script(), std::optional<std::string>(sql.string()));
  // A file to import, such as a CSV, waits in pending_path; a script must not land there as well.
  EXPECT_FALSE(window->root_view()->pending_path().has_value());
  // A database given the same way is still connected to.
  const fs::path db = make_file(dir() / "b.db", "CREATE TABLE t (a)");
  MainWindow* second = open_main_window(db.string());
  ASSERT_NE(second, nullptr);
  // The wait watches the new window's own root view, because root() belongs to the fixture's
  // window.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return second->root_view()->screen_kind() == UiScreen::Workspace; }, 20000));
}

TEST_F(FileArgument, AnUnreadableScriptIsReported) {
  // With a workspace already open the script is read at once instead of waiting, so the failure
  // shows straight away.
  WorkspaceScreen* ws = open_database(make_file(dir() / "a.db", "CREATE TABLE t (a)"));
  ASSERT_NE(ws, nullptr);
  const fs::path latin1 = dir() / "latin1.sql";
  // Byte E1 starts a three-byte sequence in UTF-8 and needs a following byte from 80 to BF. Here
  // the quote, 27, follows, so the text is invalid.
  std::ofstream(latin1, std::ios::binary) << "SELECT 'ol\xe1';";
  struct Case {
    fs::path path;
    std::string message;
  };
  const Case cases[] = {
      {dir() / "sumiu.sql",
       "Não foi possível abrir o script sumiu.sql: o arquivo ou a pasta não existe"},
      {latin1, "Não foi possível abrir o script latin1.sql: o arquivo não é um texto UTF-8"},
  };
  for (const Case& c : cases) {
    // Counted before opening, so the wait ends on a new toast and back() is not the previous
    // case's message. With one toast showing, it waits for two.
    const std::size_t shown = globals_->toasts.toasts().size();
    root()->open_file_argument(c.path.string());
    TAVOLN_WAIT_UNTIL_MS(globals_->toasts.toasts().size() > shown, 10000);
    EXPECT_EQ(globals_->toasts.toasts().back().message, c.message);
  }
  // Neither failure may leave an empty tab behind.
  EXPECT_EQ(ws->tab_count(), 0u);
}

}  // namespace
}  // namespace tavoln::ui
