// The diagram tab on screen: pictures of a SQLite catalogue at fit, centred on one table at
// depth 1 and 2, below the detail zoom, with a selected box, in both themes; a box dragged
// with the mouse and its place read back from "databases.json"; the keys of "ErdView".
#include "screens/erd/erd_view.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>
#include <sstream>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QTest>

#include "app/shell/globals.h"
#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/key_scope.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "platform/background.h"
#include "screens/erd/erd_canvas.h"
#include "screens/erd/erd_fonts.h"
#include "screens/erd/erd_model.h"
#include "store/keymap.h"
#include "store/prefs.h"
#include "support/hostile_texts.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/sqlite_file.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// Shows an ErdView in a window over a small shop catalogue and checks it through grabbed pictures,
// real mouse and key events and the state of its model. In the fixture, open() builds the view and
// returns once the diagram is loaded, placed and fitted; screen_box() then turns a box into canvas
// coordinates for clicks and pixel checks. The links run from itens to pedidos and on to clientes,
// and from itens to produtos and on to categorias, which also refers to itself; avulsa has none.
// The Postgres test at the end does without the fixture and makes its own database.
constexpr const char* kShop = R"sql(
  CREATE TABLE clientes (id INTEGER PRIMARY KEY, nome TEXT NOT NULL, email VARCHAR(120));
  CREATE TABLE pedidos (id INTEGER PRIMARY KEY, cliente_id INTEGER NOT NULL REFERENCES clientes(id),
                        criado_em TIMESTAMP, total NUMERIC(12,2));
  CREATE TABLE itens (pedido_id INTEGER NOT NULL REFERENCES pedidos(id), produto_id INTEGER
                      REFERENCES produtos(id), qtd INTEGER NOT NULL, PRIMARY KEY (pedido_id, produto_id));
  CREATE TABLE produtos (id INTEGER PRIMARY KEY, nome TEXT NOT NULL, categoria_id INTEGER
                         REFERENCES categorias(id));
  CREATE TABLE categorias (id INTEGER PRIMARY KEY, pai INTEGER REFERENCES categorias(id), nome TEXT);
  CREATE TABLE avulsa (codigo TEXT);
)sql";

// Compares channel by channel and leaves alpha out. The tolerance absorbs small drawing
// differences; thin borders are given a larger one.
bool near(QColor a, QColor b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colour expected where a translucent colour is painted on an opaque one.
QColor over(QColor top, QColor base) { return blend(top, base, 1.0); }

// Owns the file and the view through a raw pointer: open() deletes the previous view and
// TearDown() the last one, which goes before the file does.
class ErdViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name of the running test goes into the file name, so the tests do not share a file.
    file_ = std::make_unique<test::SqliteFile>(
        std::string("erd-view-") + testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(file_->run(kShop));
    bind_all_keys();
    // Key presses reach the actions through this filter on the application. The application
    // outlives the test, so TearDown() takes the filter off again.
    test::shell().actions.install_on_application();
  }
  void TearDown() override {
    qApp->removeEventFilter(&test::shell().actions);
    delete view_;
    host().set_theme_mode(ThemeMode::Dark);
  }
  void open(std::optional<std::string> focus) {
    delete view_;
    auto c = file_->open();
    ASSERT_TRUE(c) << c.error();
    view_ = new ErdView(*c, std::move(focus));
    view_->resize(1200, 760);
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_));
    // Loading, placing and fitting end separately, and box positions on screen are final only
    // after the fit.
    TAVOLN_WAIT_UNTIL(!view_->model().loading() && view_->model().placed() &&
                      !view_->model().needs_fit());
    QApplication::processEvents();
  }
  ErdModel& m() { return view_->model(); }
  std::size_t index(const std::string& name) {
    for (std::size_t i = 0; i < m().tables().size(); ++i)
      if (m().tables()[i].name == name) return i;
    ADD_FAILURE() << name;
    return 0;
  }
  // The same mapping as the canvas uses: pan plus zoom times the diagram value. At zoom 0.5 a box
  // 200 wide covers 100 canvas units.
  QRectF screen_box(std::size_t i) {
    const auto& b = m().boxes()[i];
    const auto& v = m().viewport();
    return {v.pan_x + v.zoom * b.x, v.pan_y + v.zoom * b.y, v.zoom * b.w, v.zoom * b.h};
  }
  // Grabs the canvas without the toolbar, so picture coordinates match those of screen_box(). The
  // file is kept for looking at by eye.
  QImage shot(const std::string& name) {
    QApplication::processEvents();
    QImage img = view_->canvas()->grab().toImage();
    img.save(QString::fromStdString((test::output_dir() / ("erd-" + name + ".png")).string()));
    return img;
  }
  // Takes canvas coordinates and scales them to the picture's own pixels: at a ratio of 2, the
  // point (10, 5) is read at (20, 10).
  QColor pixel(const QImage& img, QPointF p) {
    const qreal r = img.devicePixelRatio();
    return img.pixelColor(int(p.x() * r), int(p.y() * r));
  }
  // Every box inside the canvas, its name shown whole and its lower padding in the surface
  // colour.
  void expect_boxes_drawn(const QImage& img, bool all_inside) {
    const QRectF canvas = view_->canvas()->rect();
    for (std::size_t i = 0; i < m().tables().size(); ++i) {
      const QRectF r = screen_box(i);
      if (all_inside) {
        EXPECT_TRUE(canvas.contains(r)) << m().tables()[i].name;
      }
      // The title needs its measured width plus 43 units beside it; a narrower box would have to
      // cut the name.
      const double title = m().measured().width(db::ErdFont::Title, m().tables()[i].name);
      EXPECT_LE(title + 43, m().boxes()[i].w) << "name cut: " << m().tables()[i].name;
      // A box centred outside the canvas has no pixel to look at, which can happen when all_inside
      // is false.
      if (!canvas.contains(r.center())) continue;
      // Two diagram units above the lower edge, scaled by the zoom, which is below the last row
      // and so free of text.
      const QPointF pad(r.center().x(), r.bottom() - 2 * m().zoom());
      // A box faded by the selection has another colour; the invalid QColor marks it as not to be
      // compared.
      const QColor surface = db::erd_faded(m().edges(), m().selected(), i)
                                 ? QColor()
                                 : color(ThemeRole::RaisedSurface);
      if (surface.isValid()) {
        EXPECT_TRUE(near(pixel(img, pad), surface)) << m().tables()[i].name;
      }
    }
  }

  std::unique_ptr<test::SqliteFile> file_;
  ErdView* view_ = nullptr;
};

TEST_F(ErdViewTest, WholeDatabaseAtFitInBothThemes) {
  for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
    // Set before open(), so the view is built in this theme. Switching the theme of an open view
    // is tested with the kept links.
    host().set_theme_mode(mode);
    open(std::nullopt);
    EXPECT_EQ(view_->tab_title(), "ERD do banco");
    EXPECT_EQ(m().tables().size(), 6u);
    EXPECT_LE(m().zoom(), 1.0f);
    const QImage img = shot(mode == ThemeMode::Dark ? "fit-dark" : "fit-light");
    expect_boxes_drawn(img, true);
    // Canvas background where nothing is drawn, and the legend's panel at the bottom left.
    const QColor bg = color(ThemeRole::Background);
    EXPECT_TRUE(near(pixel(img, {img.width() / img.devicePixelRatio() - 5, 5}), bg) ||
                near(pixel(img, {img.width() / img.devicePixelRatio() - 9, 9}), bg));
    EXPECT_TRUE(
        near(pixel(img, {15, view_->canvas()->height() - 13.0}), color(ThemeRole::Surface)));
    EXPECT_EQ(mode == ThemeMode::Light, light_theme());
    auto* counts = view_->findChild<ThemedLabel*>(QStringLiteral("erd-counts"));
    ASSERT_NE(counts, nullptr);
    // The five links include the one from categorias to itself, and the two of itens count
    // separately.
    EXPECT_EQ(counts->text().toStdString(), "6 tabelas · 5 relações");
    // A whole-database diagram has no depth group.
    auto* less = view_->findChild<Button*>(QStringLiteral("erd-depth-less"));
    ASSERT_NE(less, nullptr);
    // Asks about the button relative to the view, so the answer does not depend on the window
    // being shown.
    EXPECT_FALSE(less->isVisibleTo(view_));
  }
}

TEST_F(ErdViewTest, OneTableAtDepthOneAndTwo) {
  open(std::string("pedidos"));
  EXPECT_EQ(view_->tab_title(), "ERD: pedidos");
  // Neighbours count in both directions: pedidos refers to clientes, and itens refers to pedidos.
  EXPECT_EQ(m().tables().size(), 3u);  // clientes, pedidos, itens
  QImage img = shot("depth-1");
  expect_boxes_drawn(img, true);
  // The focus table's border in the focus ring colour.
  const QRectF focus = screen_box(index("pedidos"));
  // Half a unit inside the left edge, on the border line itself. The line is thin, hence the wide
  // tolerance of 40.
  EXPECT_TRUE(near(pixel(img, {focus.left() + 0.5, focus.center().y()}),
                   over(color(ThemeRole::TranslucentAccent), color(ThemeRole::Background)), 40));
  auto* more = view_->findChild<Button*>(QStringLiteral("erd-depth-more"));
  ASSERT_NE(more, nullptr);
  EXPECT_TRUE(more->isEnabled());
  QTest::mouseClick(more, Qt::LeftButton);
  // The new depth brings in another table, so the diagram is placed and fitted again before it is
  // measured.
  TAVOLN_WAIT_UNTIL(m().placed() && !m().needs_fit());
  EXPECT_EQ(m().depth(), 2u);
  // Reached through itens. The table categorias is one step further and stays out.
  EXPECT_EQ(m().tables().size(), 4u);  // and produtos
  img = shot("depth-2");
  expect_boxes_drawn(img, true);
  EXPECT_EQ(view_->findChild<ThemedLabel*>(QStringLiteral("erd-depth"))->text(), "2");
}

// Writes a name as an SQL identifier, doubling the quotes inside it: a"b becomes "a""b".
std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Table and column names are the database's: markup is drawn as typed, and bidirectional
// controls are written out ("invoice\u202Egpj.exe" must not pass for "invoiceexe.jpg"), in
// the boxes, in what the sizing measured and in the toolbar's subject.
TEST_F(ErdViewTest, NamesAreDrawnAsTypedWithBidiControlsShown) {
  const test::HostileImage hostile;
  for (const auto& [name, text] : hostile.texts()) {
    ASSERT_TRUE(file_->run("CREATE TABLE " + quoted(text) + " (id INTEGER PRIMARY KEY, " +
                           quoted(text + "_c") + " TEXT)"));
  }
  for (const auto& [name, text] : hostile.texts()) {
    SCOPED_TRACE(name);
    // Started before the view exists, so it covers building, measuring and painting; the check
    // comes after the last picture. A name with markup must not make the view open the file it
    // points to.
    test::OpenWatch watch(hostile.path());
    ASSERT_TRUE(watch.valid());
    open(text);
    const std::size_t i = index(text);
    const QString shown = qs(shown_name(text)), column = qs(shown_name(text + "_c"));
    // The width is looked up by the raw name but has to be that of the shown form, or the box
    // would be sized for a text that is not the one drawn.
    EXPECT_EQ(m().measured().width(db::ErdFont::Title, text),
              QFontMetricsF(erd_font(db::ErdFont::Title)).horizontalAdvance(shown));
    EXPECT_EQ(m().measured().width(db::ErdFont::Column, text + "_c"),
              QFontMetricsF(erd_font(db::ErdFont::Column)).horizontalAdvance(column));
    EXPECT_LE(m().boxes()[i].w, db::kErdMaxBoxWidth);  // a long name is cut, not the box widened
    const auto drawn = test::drawn_texts(view_->canvas());
    // A long name may be cut to fit the box, so a shortened form is accepted too.
    EXPECT_TRUE(test::drawn_whole_or_cut(drawn, shown)) << test::joined(drawn);
    EXPECT_TRUE(test::drawn_whole_or_cut(drawn, column)) << test::joined(drawn);
    // One character of each kind is looked for: an override, an isolate and a direction mark.
    for (const QString& t : drawn)
      for (char16_t bidi : {u'\u202E', u'\u2066', u'\u200F'})
        EXPECT_FALSE(t.contains(QChar(bidi))) << t.toStdString();
    auto* subject = view_->findChild<QLabel*>(QStringLiteral("erd-subject"));
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->text(), shown);
    // By default a QLabel guesses whether its text is markup; plain text turns that guess off.
    EXPECT_EQ(subject->textFormat(), Qt::PlainText);
    shot("hostile-" + std::string(name));
    EXPECT_FALSE(watch.opened());
  }
}

TEST_F(ErdViewTest, BelowTheDetailZoomRowsAreBars) {
  open(std::nullopt);
  m().zoom_reset();
  while (m().zoom() >= db::kErdDetailZoom) m().zoom_by(1 / db::kErdZoomStep);
  EXPECT_LT(m().zoom(), 0.45f);
  const std::size_t i = index("clientes");
  const auto& b = m().boxes()[i];
  const auto& v = m().viewport();
  // Centre the box, then look at its key column's bar.
  m().wheel({float(600 - (v.pan_x + v.zoom * (b.x + b.w / 2))),
             float(350 - (v.pan_y + v.zoom * (b.y + b.h / 2)))},
            false, false, {0, 0});
  const QImage img = shot("bars");
  const QRectF r = screen_box(i);
  const float z = m().zoom();
  // In diagram units: 10 is the left margin and 20 a point along the bar; 34 + 4 reaches the top
  // of the first row, and 11 is the middle of a row 22 high.
  const QPointF bar(r.left() + (10 + 20) * z, r.top() + (34 + 4 + 11) * z);
  EXPECT_TRUE(near(pixel(img, bar),
                   over(color(ThemeRole::WarningSoft), color(ThemeRole::RaisedSurface)), 10));
  // Past the bar's end the row is plain surface: no text below the detail zoom.
  const QPointF after(r.left() + (10 + (b.w - 20) * 0.6 + 12) * z, bar.y());
  // The bar takes 60% of the width left between the margins. In a box 200 wide it ends at 10 + 108
  // = 118, and the pixel read is at 130.
  EXPECT_TRUE(near(pixel(img, after), color(ThemeRole::RaisedSurface)));
}

// The canvas keeps the links that did not move from frame to frame: at every step of a drag,
// after a theme switch and a zoom, its picture is the one a canvas painting from scratch draws.
TEST_F(ErdViewTest, KeptLinksDrawTheSamePictureAsAFreshCanvas) {
  open(std::nullopt);
  ErdCanvas* canvas = view_->canvas();
  // Draws the same model twice at the same size: on the canvas that has lived through the earlier
  // steps, and on one made just now that can have kept nothing. A link left at an old place or in
  // an old colour makes the two differ.
  auto expect_as_fresh = [&](const char* step) {
    QApplication::processEvents();
    const QImage kept = canvas->grab().toImage();
    ErdCanvas fresh(&m());
    fresh.resize(canvas->size());
    const QImage drawn = fresh.grab().toImage();
    ASSERT_EQ(kept.size(), drawn.size()) << step;
    // Both are brought to one format and compared exactly, with no tolerance.
    EXPECT_TRUE(kept.convertToFormat(QImage::Format_ARGB32) ==
                drawn.convertToFormat(QImage::Format_ARGB32))
        << step;
  };
  const QRectF box = screen_box(index("pedidos"));
  const QPoint grab = (box.topLeft() + QPointF(20, 12)).toPoint();
  expect_as_fresh("at fit");
  QTest::mousePress(canvas, Qt::LeftButton, {}, grab);
  expect_as_fresh("selected");
  for (int step = 1; step <= 4; ++step) {
    // Four moves of (25, 15) add up to (100, 60), where the button is released.
    QTest::mouseMove(canvas, grab + QPoint(25 * step, 15 * step));
    expect_as_fresh("dragging");
  }
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, grab + QPoint(100, 60));
  expect_as_fresh("released");
  // Links kept from the dark theme have to be drawn again, as their colours no longer fit.
  host().set_theme_mode(ThemeMode::Light);
  expect_as_fresh("light theme");
  m().zoom_by(1.25f);
  expect_as_fresh("zoomed");
}

TEST_F(ErdViewTest, SelectedBoxAndDragStoredInDatabasesJson) {
  open(std::nullopt);
  const std::size_t i = index("produtos");
  const QRectF before = screen_box(i);
  const QPoint grab = (before.topLeft() + QPointF(20, 12)).toPoint();
  QTest::mousePress(view_->canvas(), Qt::LeftButton, {}, grab);
  // The press alone selects the box; the drag has not begun yet.
  EXPECT_EQ(m().selected(), i);
  QImage img = shot("selected");
  EXPECT_TRUE(
      near(pixel(img, {before.left() + 0.5, before.center().y()}), color(ThemeRole::Accent), 40));
  // Unrelated tables fade.
  const QRectF lone = screen_box(index("avulsa"));
  // The table avulsa has no links, so it fades with any other table selected. The tolerance is
  // small because the faded colour may be close to the normal one.
  EXPECT_FALSE(near(pixel(img, {lone.center().x(), lone.bottom() - 2 * m().zoom()}),
                    color(ThemeRole::RaisedSurface), 3));
  QTest::mouseMove(view_->canvas(), grab + QPoint(40, 30));
  QTest::mouseMove(view_->canvas(), grab + QPoint(80, 60));
  QTest::mouseRelease(view_->canvas(), Qt::LeftButton, {}, grab + QPoint(80, 60));
  ASSERT_TRUE(m().manual_layout());
  const auto& b = m().boxes()[i];
  // The layout is written in the background, so the file is read after that work has ended.
  platform::wait_for_background();
  std::ifstream in(test::shell_dir() / "databases.json");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  const auto entries = read_prefs_file(text.str());
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  const auto pos = entries->at(0).erd_layouts.at("*").at("produtos");
  // The file holds whole numbers while the model keeps the exact place, so the two agree after
  // rounding.
  EXPECT_EQ(pos[0], std::round(b.x));
  EXPECT_EQ(pos[1], std::round(b.y));
  EXPECT_NEAR(b.x - m().boxes()[i].x, 0, 1e-3);
  const QRectF after = screen_box(i);
  // The box follows the pointer in canvas units, so 80 across the screen moves it 80 whatever the
  // zoom.
  EXPECT_NEAR(after.left() - before.left(), 80, 1.01);

  // Escape clears the selection through the "ErdView" key context; Ctrl+= zooms here.
  view_->canvas()->setFocus();
  const float z = m().zoom();
  QTest::keyClick(view_->canvas(), Qt::Key_Equal, Qt::ControlModifier);
  // One step is a factor of 1.2 with a ceiling of 2: from 1.0 it gives 1.2, from 1.8 it gives 2.0.
  EXPECT_NEAR(m().zoom(), std::min(2.0f, z * 1.2f), 1e-4);
  QTest::keyClick(view_->canvas(), Qt::Key_Escape);
  EXPECT_FALSE(m().selected());
  QTest::keyClick(view_->canvas(), Qt::Key_0, Qt::ControlModifier);
  // Ctrl+0 starts an animated change, which is still running when the key press returns.
  EXPECT_TRUE(m().animating());
}

TEST_F(ErdViewTest, ToolbarByKeyboardAlone) {
  open(std::string("pedidos"));
  view_->focus_view();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view_->canvas()->hasFocus(); }, 5000) ||
              QApplication::focusWidget() == view_->canvas());
  // The focused canvas shows the kit's ring along its edge.
  std::vector<std::pair<const QWidget*, QRectF>> rings;
  watch_focus_rings([&](const QWidget* on, const QRectF& box) { rings.emplace_back(on, box); });
  view_->canvas()->grab();
  // The watcher writes to the local list, so it is removed before that list goes out of scope.
  watch_focus_rings(nullptr);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].first, view_->canvas());
  EXPECT_EQ(rings[0].second, QRectF(view_->canvas()->rect()));
  // Tab goes round the toolbar as it reads and back to the canvas, Shift+Tab the other way
  // (the fewer-tables button is disabled at depth 1).
  std::vector<std::string> toolbar;
  for (const char* id : {"erd-depth-more", "erd-keys-only", "erd-arrange", "erd-fit",
                         "erd-zoom-out", "erd-zoom-reset", "erd-zoom-in", "erd-reload"})
    if (view_->findChild<QWidget*>(QString::fromLatin1(id))->isEnabled()) toolbar.push_back(id);
  // Each round starts on the canvas and ends there again, which is why "erd-area" comes last in
  // both directions and the second round can start where the first one stopped.
  for (const bool forward : {true, false}) {
    std::vector<std::string> expected = toolbar;
    if (!forward) std::reverse(expected.begin(), expected.end());
    expected.push_back("erd-area");
    std::vector<std::string> met;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Sent to whichever widget has the focus now, as a keyboard would do.
      QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
      met.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_EQ(met, expected) << (forward ? "Tab" : "Shift+Tab");
  }
  // The list above leaves out disabled buttons, so without this check a toolbar with nearly
  // everything disabled would still pass.
  EXPECT_GE(toolbar.size(), 6u);
  auto* more = view_->findChild<Button*>(QStringLiteral("erd-depth-more"));
  more->setFocus(Qt::TabFocusReason);
  QTest::keyClick(more, Qt::Key_Space);
  TAVOLN_WAIT_UNTIL(m().placed() && !m().needs_fit());
  EXPECT_EQ(m().depth(), 2u);
  QWidget* keys = view_->findChild<QWidget*>(QStringLiteral("erd-keys-only"));
  keys->setFocus();
  QTest::keyClick(keys, Qt::Key_Space);
  EXPECT_TRUE(m().keys_only());
  QTest::keyClick(keys, Qt::Key_Space);
  EXPECT_FALSE(m().keys_only());
}

}  // namespace
}  // namespace tavoln::ui

namespace tavoln::ui {
namespace {

TAVOLN_TEST_LABELS(ErdViewPg, pg);

// Two schemas with same-named tables: each box names its schema (the prefix in muted text),
// and the links keep the two apart.
TEST(ErdViewPg, SchemaPrefixesOnPostgres) {
  TAVOLN_REQUIRE_PG();
  db::Connection admin = test::open_pg();
  // The process id keeps test runs going on at the same time on one server from using the same
  // database.
  const std::string name = fmt::format("erd_view_{}", static_cast<long>(getpid()));
  (void)db::execute_script(admin, "DROP DATABASE IF EXISTS " + name);
  ASSERT_TRUE(db::execute_script(admin, "CREATE DATABASE " + name));
  {
    // The inner block closes this connection before the database is dropped; Postgres refuses to
    // drop one that is in use unless forced.
    auto settings = test::pg_test_settings();
    settings.config.dbname = name;
    db::Connection c = test::open_pg(settings);
    ASSERT_TRUE(db::execute_script(c, R"sql(
      CREATE SCHEMA vendas; CREATE SCHEMA estoque;
      CREATE TABLE vendas.pedidos (id int PRIMARY KEY, total numeric(12,2));
      CREATE TABLE estoque.pedidos (id int PRIMARY KEY, origem int REFERENCES vendas.pedidos(id),
                                    criado timestamp with time zone NOT NULL);
    )sql"));
    auto* view = new ErdView(c, std::nullopt);
    view->resize(1000, 600);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    ErdModel& m = view->model();
    TAVOLN_WAIT_UNTIL(!m.loading() && m.placed() && !m.needs_fit());
    ASSERT_TRUE(m.is_postgres());
    ASSERT_EQ(m.tables().size(), 2u);
    ASSERT_EQ(m.edges().size(), 1u);
    // Both tables are called pedidos, so the schema in the name is what shows that the link runs
    // from estoque to vendas and not from a table to itself.
    EXPECT_EQ(m.tables()[m.edges()[0].from].name, "estoque.pedidos");
    EXPECT_EQ(m.tables()[m.edges()[0].to].name, "vendas.pedidos");
    for (std::size_t i = 0; i < 2; ++i)
      EXPECT_LE(m.measured().width(db::ErdFont::Title, m.tables()[i].name) + 43, m.boxes()[i].w);
    QApplication::processEvents();
    const QImage img = view->canvas()->grab().toImage();
    img.save(QString::fromStdString((test::output_dir() / "erd-postgres.png").string()));
    EXPECT_FALSE(img.isNull());
    // Deleted inside the block, while its connection is still open and before the database goes
    // away.
    delete view;
  }
  (void)db::execute_script(admin, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

}  // namespace
}  // namespace tavoln::ui
