// The diagram tab's model on real SQLite files: the catalogue it reads, the states it shows,
// the toolbar texts, dragging, panning and "Organizar" as "databases.json" keeps them.
#include "screens/erd/erd_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/shell/globals.h"
#include "db/erd/erd_test_support.h"
#include "platform/background.h"
#include "store/erd_layouts.h"
#include "store/prefs.h"
#include "support/sqlite_file.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// Runs ErdModel without a widget, with the test standing in for the canvas. Harness joins a
// temporary SQLite file, the model, a clock moved by hand and a made-up text width, so sizes and
// animations come out the same on every machine. A test usually settles the load, gives the canvas
// a size, then sends presses, moves and releases in diagram coordinates turned into canvas points.
// What the model saved is read back through stored_file(), which first waits for background work.
// Tables, boxes and edges refer to each other by index, so the tests look indexes up by name.
constexpr const char* kCatalogue = R"sql(
  CREATE TABLE c (id INTEGER PRIMARY KEY, nome TEXT NOT NULL);
  CREATE TABLE b (id INTEGER PRIMARY KEY, c_id INTEGER NOT NULL REFERENCES "C"(id));
  CREATE TABLE a (id INTEGER PRIMARY KEY, b_id INTEGER REFERENCES b(id), obs TEXT);
  CREATE TABLE x (id INTEGER PRIMARY KEY, y_id INTEGER REFERENCES y(id));
  CREATE TABLE y (id INTEGER PRIMARY KEY, x_id INTEGER REFERENCES x(id));
  CREATE VIEW resumo AS SELECT a.id FROM a;
)sql";

// Waits for the background work first, since the file is written there. A missing file gives an
// empty list, just like a file without entries, so tests that care about the difference look for
// the file itself. Unreadable content fails the test.
std::vector<DbPrefs> stored_file() {
  platform::wait_for_background();
  std::ifstream in(test::shell_dir() / "databases.json");
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  auto entries = read_prefs_file(text.str());
  EXPECT_TRUE(entries) << entries.error();
  return entries ? *entries : std::vector<DbPrefs>{};
}

// The callbacks given to the model hold this, so a Harness has to stay where it was built. The
// clock and the events live here and not in the model, so they carry over when open() replaces it.
// The file is declared before the model and is thus destroyed after it.
struct Harness {
  test::SqliteFile file;
  std::unique_ptr<ErdModel> model;
  // Time stands still unless a test adds to it, which lets an animation be examined halfway.
  double clock = 100;
  std::vector<ViewEvent> events;

  explicit Harness(const std::string& name, const std::string& sql,
                   std::optional<std::string> focus = std::nullopt)
      : file("erd-" + name) {
    EXPECT_TRUE(file.run(sql));
    open(std::move(focus));
  }
  // Replaces the model with a new one on the same file, as if the tab were closed and opened
  // again; what was stored on disk or in the shell stays. The clock and the measure are set before
  // settle() lets the event loop run.
  void open(std::optional<std::string> focus = std::nullopt) {
    auto c = file.open();
    EXPECT_TRUE(c) << c.error();
    model = std::make_unique<ErdModel>(*c, std::move(focus));
    model->set_clock([this] { return clock; });
    // Seven units per unit of text length in place of real fonts, so "nome" is 28 wide wherever
    // the test runs.
    model->set_measure([](const auto& texts, db::ErdMeasureTable& into) {
      for (const auto& [font, text] : texts) into.set(font, text, 7.0 * double(text.size()));
    });
    QObject::connect(model.get(), &ErdModel::view_event,
                     [this](const ViewEvent& e) { events.push_back(e); });
  }
  // Returns false on a timeout, so callers assert on it. The end of loading does not promise that
  // the boxes are placed; the large graph waits for that separately.
  bool settle() {
    return QTest::qWaitFor([&] { return !model->loading(); }, kTavolnWaitMs);
  }
  // Compares the exact text. An unknown name records a failure and gives 0, so the test goes on
  // with the first table.
  std::size_t index(const std::string& name) const {
    const auto& t = model->tables();
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i].name == name) return i;
    ADD_FAILURE() << "no table " << name;
    return 0;
  }
  // The canvas point of a diagram point.
  QPointF at(float x, float y) const {
    // For example, with a pan of 50 and a zoom of 0.5, diagram x 20 lies at canvas x 60.
    const auto& v = model->viewport();
    return {v.pan_x + v.zoom * x, v.pan_y + v.zoom * y};
  }
  void drag(const std::string& table, float to_x, float to_y) {
    // A copy, because the box in the model moves during the drag while the halfway point is worked
    // out from where it started.
    const db::ErdBox b = model->boxes()[index(table)];
    // Pressed exactly on the top left corner, so the corner ends up at (to_x, to_y) with no offset
    // from the grip.
    model->press_table(index(table), at(b.x, b.y), false);
    model->pointer_move(at((b.x + to_x) / 2, (b.y + to_y) / 2), true);
    model->pointer_move(at(to_x, to_y), true);
    model->release();
  }
};

TEST(ErdModel, ReadsTheCatalogueOfASqliteFile) {
  Harness h("catalogue", kCatalogue);
  EXPECT_TRUE(h.model->shows_placeholder());
  ASSERT_TRUE(h.settle());
  std::vector<std::string> names;
  for (const auto& t : h.model->tables()) names.push_back(t.name);
  // The names come sorted, although the script creates c first.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "x", "y"}));  // no view
  ASSERT_EQ(h.model->edges().size(), 4u);  // "C" resolves to c; both ends of the cycle
  const auto& e = h.model->edges();
  EXPECT_EQ(e[0].from, h.index("a"));
  EXPECT_EQ(e[0].to, h.index("b"));
  // A link is optional when its column may be null: a.b_id may, b.c_id is NOT NULL.
  EXPECT_TRUE(e[0].optional);
  EXPECT_EQ(e[1].to, h.index("c"));
  EXPECT_FALSE(e[1].optional);
  EXPECT_EQ(h.model->counts_text(), "5 tabelas · 4 relações");
  EXPECT_FALSE(h.model->empty_state());
  EXPECT_FALSE(h.model->shows_no_links_notice());
  EXPECT_TRUE(h.model->placed());
  // The canvas has no width yet: the fit waits for it.
  EXPECT_TRUE(h.model->needs_fit());
  // Giving the canvas a size carries out the waiting fit, which shrinks a diagram but does not
  // enlarge it past 100%.
  h.model->set_canvas_size(1000, 600);
  EXPECT_FALSE(h.model->needs_fit());
  EXPECT_LE(h.model->zoom(), 1.0f);
}

TEST(ErdModel, StatesInsteadOfADiagram) {
  struct Case {
    std::string sql;
    std::optional<std::string> focus;
    std::optional<std::string> title;
    bool notice;
    std::string counts;
  };
  // No title means that a diagram is shown. The notice about missing links needs at least two
  // tables, so a lone one goes without it. The focus "T" still finds table t, while "nada" gives
  // the message yet keeps the counts of the database.
  const std::vector<Case> cases = {
      {"CREATE TABLE t(id INTEGER)", std::nullopt, std::nullopt, false, "1 tabela · 0 relações"},
      {"CREATE TABLE t(id INTEGER); CREATE TABLE u(id INTEGER)", std::nullopt, std::nullopt, true,
       "2 tabelas · 0 relações"},
      {"CREATE TABLE t(id INTEGER PRIMARY KEY); CREATE TABLE u(t INTEGER REFERENCES t(id))",
       std::string("u"), std::nullopt, false, "2 tabelas · 1 relação"},
      {"CREATE VIEW v AS SELECT 1", std::nullopt, "Nenhuma tabela neste banco.", false,
       "0 tabelas · 0 relações"},
      {"CREATE TABLE t(id INTEGER)", std::string("T"), std::nullopt, false,
       "1 tabela · 0 relações"},
      {"CREATE TABLE t(id INTEGER)", std::string("nada"), "A tabela \"nada\" não existe mais.",
       false, "1 tabela · 0 relações"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The running number gives each case its own file name.
    Harness h("states" + std::to_string(n++), c.sql, c.focus);
    ASSERT_TRUE(h.settle());
    const auto empty = h.model->empty_state();
    EXPECT_EQ(empty ? std::optional<std::string>(empty->title) : std::nullopt, c.title) << c.sql;
    EXPECT_EQ(h.model->shows_no_links_notice(), c.notice) << c.sql;
    EXPECT_EQ(h.model->counts_text(), c.counts) << c.sql;
  }
}

TEST(ErdModel, DragStoresRoundedPositionsUnderTheDiagramKey) {
  Harness h("drag", kCatalogue);
  ASSERT_TRUE(h.settle());
  h.model->set_canvas_size(1000, 600);
  EXPECT_EQ(h.model->arrange_tooltip(), "Organizar automaticamente");
  // Chosen to show the rounding: 10.5 becomes 11 and -20.25 becomes -20.
  h.drag("b", 10.5f, -20.25f);
  EXPECT_TRUE(h.model->manual_layout());
  EXPECT_EQ(h.model->arrange_tooltip(), "Organizar automaticamente (desfaz a arrumação manual)");
  const auto entries = stored_file();
  ASSERT_EQ(entries.size(), 1u);
  // The diagram of the whole database is kept under "*", a diagram centred on a table under the
  // table's name.
  ASSERT_TRUE(entries[0].erd_layouts.contains("*"));
  const DiagramLayout& layout = entries[0].erd_layouts.at("*");
  // One drag stores the places of all five tables, not just that of b.
  EXPECT_EQ(layout.size(), 5u);
  EXPECT_EQ(layout.at("b"), (std::array<float, 2>{11, -20}));

  // The next diagram of this database opens with the stored place; a diagram centred on a
  // table keeps its own.
  h.open();
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(h.model->boxes()[h.index("b")].x, 11);
  EXPECT_EQ(h.model->boxes()[h.index("b")].y, -20);
  EXPECT_TRUE(h.model->manual_layout());
  h.open(std::string("a"));
  ASSERT_TRUE(h.settle());
  // Nothing is stored under "a" yet, and the arrangement under "*" does not count here.
  EXPECT_FALSE(h.model->manual_layout());
  h.model->set_canvas_size(1000, 600);
  h.drag("a", 300, 300);
  const auto both = stored_file();
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].erd_layouts.size(), 2u);
  EXPECT_EQ(both[0].erd_layouts.at("a").size(), 2u);  // a and its neighbour b
  // The drag in the focused diagram left the other arrangement as it was.
  EXPECT_EQ(both[0].erd_layouts.at("*").at("b"), (std::array<float, 2>{11, -20}));
}

TEST(ErdModel, PanAndClickWriteNothing) {
  Harness h("pan", kCatalogue);
  ASSERT_TRUE(h.settle());
  h.model->set_canvas_size(1000, 600);
  const db::ErdViewport before = h.model->viewport();
  // A press on the background moves the view by the pointer's own distance, whatever the zoom: 900
  // to 950 adds 50 and 550 to 500 takes 50 away.
  h.model->press_background({900, 550});
  h.model->pointer_move({950, 500}, true);
  h.model->release();
  EXPECT_FLOAT_EQ(h.model->viewport().pan_x, before.pan_x + 50);
  EXPECT_FLOAT_EQ(h.model->viewport().pan_y, before.pan_y - 50);
  const db::ErdBox b = h.model->boxes()[0];
  // A press and release with no move in between is a click: it selects the table and draws it
  // last, on top, but leaves the layout automatic.
  h.model->press_table(0, h.at(b.x + 1, b.y + 1), false);
  h.model->release();
  EXPECT_FALSE(h.model->manual_layout());
  EXPECT_EQ(h.model->selected(), 0u);
  EXPECT_EQ(h.model->draw_order().back(), 0u);
  // Without this wait the file could be missing merely because a write had not run yet.
  platform::wait_for_background();
  EXPECT_FALSE(std::filesystem::exists(test::shell_dir() / "databases.json"));
  EXPECT_TRUE(test::shell().db_prefs.entries.empty());
}

TEST(ErdModel, OrganizarDropsTheLayoutAndGlidesToTheAutomaticPlaces) {
  Harness h("arrange", kCatalogue);
  ASSERT_TRUE(h.settle());
  h.model->set_canvas_size(1000, 600);
  // Copied before the drag, as the places the glide has to return to.
  const auto automatic = h.model->boxes();
  h.drag("c", 900, 900);
  ASSERT_EQ(stored_file().size(), 1u);
  h.model->rearrange();
  // The layout stops being manual at once, while the boxes are still on their way.
  EXPECT_FALSE(h.model->manual_layout());
  EXPECT_TRUE(h.model->animating());
  EXPECT_TRUE(stored_file().empty());  // the entry held only this layout
  // The glide is still running 0.13 after its start and over by 0.33, when both steps of the clock
  // are added up.
  h.clock += 0.13;
  h.model->step_animation();
  EXPECT_TRUE(h.model->animating());
  EXPECT_NE(h.model->boxes()[h.index("c")], automatic[h.index("c")]);
  h.clock += 0.2;
  h.model->step_animation();
  EXPECT_FALSE(h.model->animating());
  // Compared exactly, so the glide must end on the automatic places themselves and not merely
  // close to them.
  EXPECT_EQ(h.model->boxes(), automatic);
  // Without anything stored it still rewrites the file.
  std::filesystem::remove(test::shell_dir() / "databases.json");
  h.model->rearrange();
  platform::wait_for_background();
  EXPECT_TRUE(std::filesystem::exists(test::shell_dir() / "databases.json"));
}

TEST(ErdModel, RenamedTableTakesNoOtherTablesPlace) {
  // Same count, another set: the renamed table must not land where the old one was dragged.
  Harness h("rename", "CREATE TABLE a(id INTEGER); CREATE TABLE b(id INTEGER);");
  ASSERT_TRUE(h.settle());
  h.model->set_canvas_size(1000, 600);
  // Far from where an automatic layout would put a table, so a place wrongly passed on to c would
  // stand out.
  h.drag("b", 2000, 1500);
  ASSERT_TRUE(h.file.run("ALTER TABLE b RENAME TO c"));
  // Reads the catalogue again in the same model, which still holds the arrangement made for a and
  // b.
  h.model->load();
  ASSERT_TRUE(h.settle());
  ASSERT_EQ(h.model->tables().size(), 2u);
  const db::ErdBox c = h.model->boxes()[h.index("c")];
  EXPECT_NE(c.x, 2000);
  EXPECT_NE(c.y, 1500);
  // Beside the placed one, as a table new to the arrangement.
  const db::ErdBox a = h.model->boxes()[h.index("a")];
  // A new table goes 120 units to the right of the placed one: with a at x 0 and 200 wide, c would
  // start at 320.
  EXPECT_EQ(c.x, a.x + a.w + 120);
  // A small move is enough to store the whole arrangement again, now with c in it and without b.
  h.drag("a", a.x + 5, a.y);
  const DiagramLayout layout = stored_file().at(0).erd_layouts.at("*");
  EXPECT_EQ(layout.at("c")[0], std::round(c.x));
  EXPECT_FALSE(layout.contains("b"));
}

TEST(ErdModel, ToolbarControls) {
  Harness h("toolbar", kCatalogue, std::string("a"));
  ASSERT_TRUE(h.settle());
  h.model->set_canvas_size(1000, 600);
  // Depth 1 shows a and its neighbour b; c is one link further, and x and y are not linked to a.
  EXPECT_EQ(h.model->depth(), 1u);
  EXPECT_TRUE(h.model->more_beyond());
  EXPECT_EQ(h.model->tables().size(), 2u);
  h.model->depth_less();  // never below 1
  EXPECT_EQ(h.model->depth(), 1u);
  h.model->depth_more();
  EXPECT_EQ(h.model->tables().size(), 3u);
  EXPECT_FALSE(h.model->more_beyond());
  h.model->depth_more();  // nothing beyond: no change
  EXPECT_EQ(h.model->depth(), 2u);

  const float tall = h.model->boxes()[h.index("a")].h;
  h.model->toggle_keys_only();
  // A box is 42 units plus 22 for each row, so the three columns of a give 108.
  EXPECT_EQ(tall, 3 * 22 + 42);
  // The hidden column is replaced by one row about it, so the height stays at 108. In c the key
  // and that row give 86.
  EXPECT_EQ(h.model->boxes()[h.index("a")].h, 3 * 22 + 42);  // obs hidden: a row says so
  EXPECT_EQ(h.model->boxes()[h.index("c")].h, 2 * 22 + 42);

  // More steps than the range needs, here and in the next loop, so the zoom ends at its limits of
  // 15% and 200%.
  for (int i = 0; i < 12; ++i) h.model->zoom_by(1 / db::kErdZoomStep);
  EXPECT_EQ(h.model->zoom_text(), "15%");
  for (int i = 0; i < 20; ++i) h.model->zoom_by(db::kErdZoomStep);
  EXPECT_EQ(h.model->zoom_text(), "200%");
  h.model->zoom_reset();
  EXPECT_EQ(h.model->zoom_text(), "100%");

  using C = ErdModel::MenuCommand;
  // The diagram is already centred on a, so its menu does not offer to open that same diagram; the
  // menu of b does.
  EXPECT_EQ(h.model->menu_commands(h.index("a")),
            (std::vector<C>{C::OpenTable, C::Separator, C::CopyName}));
  EXPECT_EQ(h.model->menu_commands(h.index("b")),
            (std::vector<C>{C::OpenTable, C::OpenDiagram, C::Separator, C::CopyName}));
  h.model->press_table_menu(h.index("b"), {10, 10});
  ASSERT_TRUE(h.model->context_menu());
  h.model->run_menu_command(h.index("b"), C::OpenDiagram);
  EXPECT_FALSE(h.model->context_menu());
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(std::get<view_event::OpenErd>(h.events[0]).table, "b");
  // With true as the last argument, the press asks to open the table.
  h.model->press_table(
      h.index("c"),
      h.at(h.model->boxes()[h.index("c")].x + 2, h.model->boxes()[h.index("c")].y + 2), true);
  ASSERT_EQ(h.events.size(), 2u);
  EXPECT_EQ(std::get<view_event::OpenTable>(h.events[1]).table, "c");
  h.model->clear_selection();
  EXPECT_FALSE(h.model->selected());
}

TEST(ErdModel, LargeGraphIsPlacedOnThePool) {
  std::string sql = "CREATE TABLE t0(id INTEGER PRIMARY KEY);";
  // Each table refers to the one at half its number, so t2 and t3 both point to t1. That makes one
  // connected tree of 320 tables and 319 links.
  for (int i = 1; i < 320; ++i)
    sql += "CREATE TABLE t" + std::to_string(i) +
           "(id INTEGER PRIMARY KEY, p INTEGER REFERENCES t" + std::to_string(i / 2) + "(id));";
  Harness h("large", sql);
  ASSERT_TRUE(h.settle());
  // Placing a graph of this size may end after the load does, so it gets a wait of its own.
  TAVOLN_WAIT_UNTIL(h.model->placed());
  EXPECT_EQ(h.model->boxes().size(), 320u);
  EXPECT_EQ(h.model->edges().size(), 319u);
  h.model->set_canvas_size(1000, 600);
  EXPECT_FALSE(h.model->needs_fit());
}

}  // namespace
}  // namespace tavoln::ui

namespace tavoln::ui {
namespace {

TEST(ErdModel, FailedReloadShowsTheErrorAndTheNextBringsTheDiagramBack) {
  Harness h("reload",
            "CREATE TABLE a(id INTEGER PRIMARY KEY); CREATE TABLE b(a INTEGER REFERENCES a(id));");
  ASSERT_TRUE(h.settle());
  ASSERT_EQ(h.model->tables().size(), 2u);
  // A schema entry that no longer parses: every read of the catalogue fails.
  const std::string version = h.file.column("PRAGMA schema_version").at(0);
  // Changing sqlite_schema by hand does not tell other connections about it; the raised
  // schema_version does, and makes them parse the schema again.
  ASSERT_TRUE(
      h.file.run("PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = 'CREATE TABLE b(' "
                 "WHERE name = 'b'; PRAGMA schema_version = " +
                 std::to_string(std::stoi(version) + 1)));
  // The event loop does not run between this call and settle(), so the checks in between see the
  // model while it is still reading.
  h.model->load();
  EXPECT_TRUE(h.model->loading());
  EXPECT_FALSE(h.model->counts_text());  // no counts while reading
  EXPECT_FALSE(h.model->shows_placeholder());  // the previous diagram stays meanwhile
  ASSERT_TRUE(h.settle());
  const auto failed = h.model->empty_state();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->title, "Não foi possível ler a estrutura");
  ASSERT_TRUE(failed->detail);
  EXPECT_FALSE(failed->detail->empty());
  EXPECT_EQ(h.model->tables().size(), 2u);  // kept, not shown
  // The version goes up once more, so the repaired text counts as a new change and not as the
  // broken schema already seen.
  ASSERT_TRUE(
      h.file.run("PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = "
                 "'CREATE TABLE b(a INTEGER REFERENCES a(id))' WHERE name = 'b'; "
                 "PRAGMA schema_version = " +
                 std::to_string(std::stoi(version) + 2)));
  h.model->load();
  ASSERT_TRUE(h.settle());
  EXPECT_FALSE(h.model->empty_state());
  EXPECT_EQ(h.model->counts_text(), "2 tabelas · 1 relação");
}

}  // namespace
}  // namespace tavoln::ui
