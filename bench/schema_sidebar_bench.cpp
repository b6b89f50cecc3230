// The schema sidebar on a PostgreSQL database of 20 000 tables in 50 schemas and 5 000
// functions: the one-pass object load (load_schema_objects) beside psql running the same two
// catalogue queries, a filter keystroke in the sidebar widget (offscreen, painted), and the
// memory the loaded sidebar holds. Prints medians and the ratio. Needs the test servers
// (TAVOLN_TEST_PG_*); works in a database of its own, dropped at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>

#include <fmt/format.h>

#include "bench_support.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/kit_env.h"
#include "db/schema_objects.h"
#include "screens/workspace/sidebar/schema_sidebar.h"

namespace {

using namespace tavoln;
using namespace tavoln::db;
using namespace tavoln::bench;

// The two catalogue queries the load sends, as psql runs them.
const char* kPeerSql = R"(
\o /dev/null
SELECT n.nspname, c.relname, c.relkind::text FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND NOT c.relispartition AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg!_%' ESCAPE '!' ORDER BY n.nspname <> 'public', n.nspname, lower(c.relname);
WITH user_ns AS (SELECT oid, nspname FROM pg_catalog.pg_namespace WHERE nspname <> 'information_schema' AND nspname NOT LIKE 'pg!_%' ESCAPE '!')
SELECT * FROM (
SELECT p.prokind::text AS kind, n.nspname::text AS schema, p.proname::text AS name, pg_catalog.pg_get_function_identity_arguments(p.oid), p.oid::text
FROM pg_catalog.pg_proc p JOIN user_ns n ON n.oid = p.pronamespace WHERE p.prokind IN ('f', 'p')
AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = 'pg_catalog.pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e')
UNION ALL
SELECT 'S', n.nspname::text, c.relname::text, '', c.oid::text FROM pg_catalog.pg_class c JOIN user_ns n ON n.oid = c.relnamespace WHERE c.relkind = 'S'
AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = 'pg_catalog.pg_class'::regclass AND d.objid = c.oid AND (d.deptype = 'e' OR (d.deptype IN ('a', 'i') AND d.refobjsubid > 0)))
UNION ALL
SELECT 't', n.nspname::text, t.tgname::text, c.relname::text, t.oid::text FROM pg_catalog.pg_trigger t JOIN pg_catalog.pg_class c ON c.oid = t.tgrelid JOIN user_ns n ON n.oid = c.relnamespace WHERE NOT t.tgisinternal
) o ORDER BY kind, schema <> 'public', schema, name;
)";

// Resident memory of this process in MiB. The second field of /proc/self/statm counts pages, so
// 25600 pages of 4096 bytes give 100.0. When the file can't be opened or parsed the result is 0,
// with no error reported.
double rss_mib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Sends a key press straight to the widget. sendEvent returns after the event is handled, so a
// caller's timer covers the handling, and the event can live on the stack.
void key(QWidget* w, int k, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
}

}  // namespace

int main(int argc, char** argv) {
  if (env("TAVOLN_TEST_PG_HOST").empty()) {
    std::fprintf(stderr,
                 "schema_sidebar_bench: the test servers are not running (TAVOLN_TEST_PG_*)\n");
    return 1;
  }
  // Must come before QApplication is constructed, because the platform plugin is chosen there.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  BenchKitEnv kit;
  ui::install_kit_env(&kit);

  // The process id keeps two runs at the same time from using the same database name or script
  // path.
  const std::string database = "tavoln_sidebar_bench_" + std::to_string(getpid());
  // This session stays on another database, since PostgreSQL can't drop the one a session is
  // connected to.
  Connection admin = open_pg_or_exit(env("TAVOLN_TEST_PG_DB"));
  run_or_exit(admin, "CREATE DATABASE " + database);
  const std::string script = "/tmp/" + database + ".sql";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before psql reads it.
  std::ofstream(script) << kPeerSql;
  {
    Connection c = open_pg_or_exit(database);
    // One batch per schema: 1 + 400 + 100 = 501 statements in a single call, 50 calls in all.
    for (int s = 0; s < 50; ++s) {
      std::string sql = fmt::format("CREATE SCHEMA esquema_{0};", s);
      for (int t = 0; t < 400; ++t)
        sql += fmt::format("CREATE TABLE esquema_{0}.tabela_{1} (id int PRIMARY KEY, nome text);",
                           s, t);
      for (int f = 0; f < 100; ++f)
        sql += fmt::format(
            "CREATE FUNCTION esquema_{0}.funcao_{1}(a integer, b text) RETURNS integer LANGUAGE sql "
            "AS $$ SELECT a $$;",
            s, f);
      run_or_exit(c, sql);
    }
    // Gives the planner fresh statistics after the bulk creation, before either side is timed.
    run_or_exit(c, "ANALYZE");

    SchemaObjects loaded{std::vector<TableEntry>{}, {}};
    std::vector<double> ours_runs, peer_runs;
    // The two loads alternate, so a drift in server speed touches both, and the median of three
    // drops one outlier such as a cold first run.
    for (int i = 0; i < 3; ++i) {
      const auto t0 = Clock::now();
      loaded = load_schema_objects(c);
      ours_runs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      peer_runs.push_back(psql_seconds(database, script));
    }
    // tables holds either the list or an error, so this check has to come before the size is read
    // below.
    if (!loaded.tables) {
      std::fprintf(stderr, "%s\n", loaded.tables.error().c_str());
      return 1;
    }
    // A ratio under 1 means the load beat psql: 150 ms against 300 ms prints 0.50.
    const double ours = median(ours_runs), peer = median(peer_runs);
    std::printf(
        "schema load: %zu tables, %zu routines: load_schema_objects %.1f ms, psql same queries "
        "%.1f ms (process start and connection included), ratio %.2f\n",
        loaded.tables->size(), loaded.routines.size(), ours * 1e3, peer * 1e3, ours / peer);

    // Read while the lists in loaded are already held, so they don't count. The difference covers
    // whatever becomes resident up to the second reading, window and painting included.
    const double before = rss_mib();
    DbPrefsStore prefs;
    SnippetStore snippets;
    QWidget window;
    window.resize(1200, 900);
    auto* sidebar = new ui::SchemaSidebar(c, PgConfig{}, prefs, snippets, &window);
    sidebar->setGeometry(0, 36, ui::SchemaSidebar::kWidth, 860);
    window.show();
    bool done = false;
    // Connected before the reload starts, so the signal can't be missed even if it fires at once.
    // The loop below keeps Qt's events running until the flag is set.
    QObject::connect(&sidebar->model(), &ui::SidebarModel::schema_loaded, [&] { done = true; });
    sidebar->model().reload_schema();
    while (!done) app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    // repaint draws at once, where update would only queue it, so the memory reading comes after a
    // paint.
    sidebar->list()->viewport()->repaint();
    const double after = rss_mib();
    std::printf("sidebar memory: %.1f MiB resident for the loaded lists and rows\n",
                after - before);

    QWidget* field = sidebar->filter_field()->view();
    sidebar->focus_filter();
    std::vector<double> keystrokes;
    // In each schema 11 table names start with this text: tabela_39 and tabela_390 to tabela_399.
    const QString typed = QStringLiteral("tabela_39");
    // Each round types 9 characters and erases them, so the next one starts from an empty filter;
    // 5 rounds give 90 samples.
    for (int round = 0; round < 5; ++round) {
      for (QChar ch : typed) {
        const auto t0 = Clock::now();
        key(field, ch.unicode(), QString(ch));
        // Painting inside the timed span makes the sample cover the whole response to the key.
        sidebar->list()->viewport()->repaint();
        keystrokes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      }
      for (int i = 0; i < typed.size(); ++i) {
        const auto t0 = Clock::now();
        key(field, Qt::Key_Backspace);
        sidebar->list()->viewport()->repaint();
        keystrokes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      }
    }
    // Taken before the sort, which loses the order of typing.
    const double first = keystrokes.front();
    std::sort(keystrokes.begin(), keystrokes.end());
    // With 90 sorted samples the 95th percentile is index 90 * 95 / 100 = 85, and the last one is
    // the worst.
    std::printf(
        "filter keystroke (filter, rows, paint) over %zu keys: median %.2f ms, 95th percentile "
        "%.2f ms, worst %.2f ms, first key %.2f ms (goal under 16 ms)\n",
        keystrokes.size(), median(keystrokes) * 1e3, keystrokes[keystrokes.size() * 95 / 100] * 1e3,
        keystrokes.back() * 1e3, first * 1e3);
    // The model's part alone: needle, matching and the flat rows for all 20 000 tables.
    ui::SidebarRows model = sidebar->model().rows();
    // model is a copy, so the filters set below don't reach the widget.
    std::vector<double> rebuilds;
    for (const char* needle : {"", "t", "tabela_3", "tabela_39", "zz"}) {
      // Set before the clock starts, so the figure covers rebuild alone.
      model.set_filter(needle);
      const auto t0 = Clock::now();
      model.rebuild();
      rebuilds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::printf("rows rebuilt from the model alone: median %.2f ms, worst %.2f ms\n",
                median(rebuilds) * 1e3, *std::max_element(rebuilds.begin(), rebuilds.end()) * 1e3);
    std::fflush(stdout);
    // Deleting a child also removes it from its parent, so window won't delete it again.
    delete sidebar;
  }
  std::remove(script.c_str());
  // Runs after the inner scope has ended the life of c, because PostgreSQL refuses to drop a
  // database that other sessions are using.
  run_or_exit(admin, "DROP DATABASE " + database);
  // Clears the installed pointer before kit, a local, is destroyed.
  ui::install_kit_env(nullptr);
  return 0;
}
