// The server pane offscreen over the test Redis: pictures in both themes with what they show
// (toolbar, five cards in one row, sections in reply order, tables with Portuguese columns, no
// cut text), collapsing by click and by key, collapse-all, the loading indicator, and the
// error line of an unreachable server.
#include "screens/redis/server/server_view.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "db/open.h"
#include "db/redis/client.h"
#include "host/host.h"
#include "platform/background.h"
#include "screens/redis/server/info_body.h"
#include "screens/redis/server/server_model.h"
#include "support/kit_focus_ring.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/redis_connect.h"
#include "support/servers.h"
#include "support/shown.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using namespace std::chrono_literals;

// Handling one event can post another, such as a layout request that leads to a repaint, so a
// single pass may leave work queued. Five passes do not wait for a fetch: tests wait on the model
// first and settle afterwards.
void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Compares channel by channel with a tolerance of 3 and ignores alpha: red 100 matches 103 but not
// 104.
bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
         std::abs(a.blue() - b.blue()) <= 3;
}

// Tests call make(), then set_shown(true) to start the fetch, wait until the model stops loading,
// and settle before reading the body's layout or pixels.
class ServerViewTest : public ::testing::Test {
 protected:
  // A failed ASSERT in a helper returns from the helper only, so callers wrap this in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void make(std::shared_ptr<db::RedisClient> client) {
    view = std::make_unique<ServerView>(std::move(client));
    // Nothing refreshes by itself while a test looks.
    view->model().set_refresh_period(1h);
    view->resize(1000, 720);
    ASSERT_TRUE(test::show_active(view.get()));
  }
  // The order matters: the view goes first, then background work still running is waited for, and
  // last the events it may have posted are delivered while no view is left.
  void TearDown() override {
    view.reset();
    platform::wait_for_background();
    settle();
  }
  // Looks a child up by object name and type; the result is null when either does not match.
  template <class W = QWidget>
  W* find(const char* id) const {
    return view->findChild<W*>(QLatin1String(id));
  }
  // isVisibleTo asks about the widget relative to the view, not about the screen. A name that
  // matches no child counts as not visible, so a negative check also passes when the widget does
  // not exist.
  bool visible(const char* id) const {
    QWidget* w = find(id);
    return w && w->isVisibleTo(view.get());
  }
  // A picture that cannot be saved fails the test but is still returned, so the pixel checks that
  // follow go on.
  QImage shot(const std::string& name) {
    settle();
    QImage image = view->grab().toImage();
    EXPECT_TRUE(image.save(QString::fromStdString((test::output_dir() / name).string())));
    return image;
  }
  // Every text of the body whole and inside it; every toolbar button wide enough for its label.
  void expect_nothing_cut(const std::string& where) {
    ServerInfoBody* body = view->body();
    for (const BodyText& t : body->layout_now().texts) {
      EXPECT_FALSE(t.cut()) << where << ": " << t.full.toStdString();
      EXPECT_TRUE(body->rect().contains(t.rect) || t.rect.isEmpty())
          << where << ": " << t.full.toStdString();
    }
    for (Button* b : view->findChildren<Button*>()) {
      // A hidden button may never have been given a size by its layout, so only visible ones are
      // measured.
      if (!b->isVisibleTo(view.get())) continue;
      EXPECT_GE(b->width(), b->sizeHint().width()) << where << " " << b->objectName().toStdString();
      EXPECT_EQ(b->height(), 30) << where;
    }
  }
  // Collects the text as drawn, not the full one, so a shortened text does not pass for the whole
  // in shows().
  std::vector<QString> texts() const {
    std::vector<QString> out;
    for (const BodyText& t : view->body()->layout_now().texts) out.push_back(t.shown);
    return out;
  }
  // Matches whole strings, not parts: "cmdstat_info" among the texts does not make shows("info")
  // true.
  bool shows(const QString& text) const {
    const std::vector<QString> all = texts();
    return std::ranges::find(all, text) != all.end();
  }
  // The index counts the model's sections, those without lines included. It is the number
  // header_rect() and focused_position() work with, and can differ from the index in the layout's
  // list of drawn sections.
  std::optional<std::size_t> position_of(std::string_view name) const {
    const auto& s = view->model().sections();
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i].name == name) return i;
    return std::nullopt;
  }
  std::unique_ptr<ServerView> view;
};

TAVOLN_TEST_LABELS(ServerViewTest, redis, threads);

TEST_F(ServerViewTest, TheRealReportInBothThemes) {
  TAVOLN_REQUIRE_REDIS();
  auto client = tavoln::test::redis_test_client();
  ASSERT_TRUE(client);
  // A key of this test's own, so the keyspace has a line for database 0.
  const std::string key = "tsv" + std::to_string(::getpid());
  // The 120 s expiry removes the key even when a failed ASSERT ends the test before the DEL at its
  // end.
  ASSERT_TRUE(client->exchange({{"SET", key, "1", "EX", "120"}}));
  ASSERT_NO_FATAL_FAILURE(make(client));
  EXPECT_EQ(view->model().fetch_count(), 0u) << "built hidden: nothing fetched";
  EXPECT_FALSE(visible("server-toggle-all")) << "no report, no collapse-all";
  view->set_shown(true);
  EXPECT_TRUE(visible("server-loading")) << "the indicator shows while the fetch runs";
  // x() and geometry() are relative to the parent, so the comparison relies on both widgets having
  // the same one.
  EXPECT_GT(find("server-loading")->x(), find("server-auto")->geometry().right());
  // An end to loading alone would also be reached by a failed fetch; asking for sections as well
  // makes sure a report arrived.
  TAVOLN_WAIT_UNTIL(!view->model().loading() && !view->model().sections().empty());
  settle();
  EXPECT_FALSE(visible("server-loading"));
  EXPECT_FALSE(visible("server-error"));

  auto* refresh = find<Button>("server-refresh");
  auto* automatic = find<Button>("server-auto");
  auto* toggle = find<Button>("server-toggle-all");
  ASSERT_TRUE(refresh && automatic && toggle);
  EXPECT_EQ(refresh->label(), QStringLiteral("Atualizar"));
  // The text stays at 5 s although make() set the model's period to one hour.
  EXPECT_EQ(automatic->label(), QStringLiteral("A cada 5 s"));
  EXPECT_EQ(automatic->toolTip(), QStringLiteral("Atualizar sozinho"));
  EXPECT_TRUE(automatic->selected());
  EXPECT_EQ(toggle->label(), QStringLiteral("Recolher tudo"));
  EXPECT_EQ(toggle->icon_kind(), Icon::ChevronRight);
  // The point at x = width is just past the button's last pixel, so in a view 1000 wide it has to
  // land on 988.
  EXPECT_EQ(toggle->mapTo(view.get(), QPoint(toggle->width(), 0)).x(), view->width() - 12)
      << "collapse-all sits at the right end";

  ServerInfoBody* body = view->body();
  const BodyLayout& l = body->layout_now();
  ASSERT_EQ(l.cards.size(), 5u);
  for (const QRect& card : l.cards) {
    EXPECT_EQ(card.width(), kCardWidth);
    EXPECT_EQ(card.top(), l.cards[0].top()) << "one row at this width";
  }
  for (const char* label : {"Memória", "Clientes", "Comandos/s", "Acertos", "No ar há"})
    EXPECT_TRUE(shows(QString::fromUtf8(label))) << label;
  EXPECT_TRUE(shows(QStringLiteral("papel: master")));

  // One box per section with lines, in reply order; the others are not drawn.
  std::size_t with_lines = 0;
  // Each comparison adds 0 or 1, which counts the sections that have lines.
  for (const InfoSection& s : view->model().sections()) with_lines += !s.items.empty();
  ASSERT_EQ(l.sections.size(), with_lines);
  for (std::size_t i = 1; i < l.sections.size(); ++i) {
    EXPECT_GT(l.sections[i].position, l.sections[i - 1].position);
    // QRect::bottom() is the last row inside the box, so 1 is added before the gap of 16: a box
    // from 100 with height 50 has bottom 149, and the next one starts at 166.
    EXPECT_EQ(l.sections[i].box.top(), l.sections[i - 1].box.bottom() + 1 + 16);
  }
  EXPECT_EQ(l.sections[0].box.top(), l.cards[0].bottom() + 1 + 16);
  // Goes over the model's sections, not the drawn ones, to check that a section without lines has
  // no header rectangle.
  for (std::size_t i = 0; i < view->model().sections().size(); ++i) {
    EXPECT_EQ(body->header_rect(i).has_value(), !view->model().sections()[i].items.empty());
  }
  // Tables with Portuguese columns; command rows without their prefix.
  for (const char* column : {"chamadas", "µs no total", "µs por chamada", "recusadas", "falharam",
                             "chaves", "com validade", "validade média (ms)"})
    EXPECT_TRUE(shows(QString::fromUtf8(column))) << column;
  EXPECT_TRUE(shows(QStringLiteral("info"))) << "cmdstat_info as info";
  EXPECT_FALSE(shows(QStringLiteral("cmdstat_info")));
  EXPECT_TRUE(shows(QStringLiteral("redis_version")));

  for (ThemeMode theme : {ThemeMode::Dark, ThemeMode::Light}) {
    host().set_theme_mode(theme);
    const std::string where = theme == ThemeMode::Dark ? "dark" : "light";
    const QImage image = shot("redis-server-view-" + where + ".png");
    expect_nothing_cut(where);
    // Layout rectangles are in the body's coordinates and the picture is in the view's, so this
    // offset is added before a pixel is read. Picture and widget pixels coincide at a device pixel
    // ratio of 1.
    const QPoint body_at = body->mapTo(view.get(), QPoint(0, 0));
    EXPECT_TRUE(near(image.pixelColor(body_at + QPoint(4, 4)), color(ThemeRole::Background)))
        << where;
    EXPECT_TRUE(near(image.pixelColor(view->width() / 2, 10), color(ThemeRole::Surface)))
        << where << ": the toolbar";
    const QRect header = l.sections[0].header.translated(body_at);
    // The sampled point has to be plain background: 40 pixels in from the right end at mid-height,
    // clear of the header's text.
    EXPECT_TRUE(
        near(image.pixelColor(header.right() - 40, header.center().y()), color(ThemeRole::Surface)))
        << where << ": a section header on the bar background";
    const QRect card = l.cards[0].translated(body_at);
    // Six pixels in from the bottom right corner keeps the sample off the card's edge and its
    // texts.
    EXPECT_TRUE(near(image.pixelColor(card.right() - 6, card.bottom() - 6),
                     color(ThemeRole::RaisedSurface)))
        << where << ": a card";
  }
  // The theme belongs to the host, not to the view, and outlives this test. Later tests save their
  // "dark" pictures without setting it first.
  host().set_theme_mode(ThemeMode::Dark);
  (void)client->exchange({{"DEL", key}});
}

TEST_F(ServerViewTest, CollapseByClickByKeyAndAll) {
  TAVOLN_REQUIRE_REDIS();
  ASSERT_NO_FATAL_FAILURE(make(tavoln::test::redis_test_client()));
  view->set_shown(true);
  TAVOLN_WAIT_UNTIL(!view->model().loading() && !view->model().sections().empty());
  settle();
  ServerInfoBody* body = view->body();
  const auto server = position_of("Server");
  ASSERT_TRUE(server);
  // Taken while the section is open, to build the count text expected once it is collapsed.
  const std::size_t server_lines = view->model().sections()[*server].items.size();
  const int tall = body->layout_now().height;

  // A click on the header collapses it: its line count shows and its rows go.
  QTest::mouseClick(body, Qt::LeftButton, {}, body->header_rect(*server)->center());
  // The header rectangle is in body coordinates, which are also what mouseClick takes when aimed
  // at the body.
  EXPECT_TRUE(view->model().section_collapsed("Server"));
  settle();
  const QString count = QString::fromStdString(section_line_count_text(server_lines));
  EXPECT_TRUE(shows(count));
  // redis_version is a row of the Server section, so its absence shows that the rows went and not
  // just that the count appeared.
  EXPECT_FALSE(shows(QStringLiteral("redis_version")));
  EXPECT_LT(body->layout_now().height, tall);
  // Index 0 is the first drawn section, which this test takes to be Server.
  EXPECT_TRUE(body->layout_now().sections[0].collapsed);
  shot("redis-server-view-collapsed-dark.png");
  expect_nothing_cut("collapsed");

  // Refreshed, it stays collapsed.
  find<Button>("server-refresh")->click();
  // click() runs its handlers before it returns, so loading has to be on already. Without this
  // check the wait below would pass at once if no refresh had begun.
  EXPECT_TRUE(view->model().loading());
  TAVOLN_WAIT_UNTIL(!view->model().loading());
  settle();
  EXPECT_TRUE(body->layout_now().sections[0].collapsed);

  // By keyboard: Tab from the buttons into the body, Down to the second section, Enter.
  find<Button>("server-refresh")->setFocus();
  // Focus exists only in an active window, which make() asserts. Each Tab goes to whichever widget
  // has focus at that moment, so the steps also pin the tab order.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("server-auto"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("server-toggle-all"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), body);
  // Entering the body by Tab puts the focus on the first header, Server's.
  EXPECT_EQ(body->focused_position(), server);
  QTest::keyClick(body, Qt::Key_Return);
  EXPECT_FALSE(view->model().section_collapsed("Server")) << "Enter expands it again";
  QTest::keyClick(body, Qt::Key_Down);
  // The position comes from the layout, not from adding 1 to Server's: if section 1 had no lines,
  // Down would go from 0 to 2.
  const std::size_t second = body->layout_now().sections[1].position;
  EXPECT_EQ(body->focused_position(), second);
  // Collapsing is tracked by section name, so the position is turned into a name before the model
  // is asked.
  const std::string second_name = view->model().sections()[second].name;
  QTest::keyClick(body, Qt::Key_Space);
  EXPECT_TRUE(view->model().section_collapsed(second_name));
  QTest::keyClick(body, Qt::Key_End);
  EXPECT_EQ(body->focused_position(), body->layout_now().sections.back().position);
  // The last header came into view.
  auto* scroll = find<QScrollArea>("server-info");
  const QRect last = body->layout_now().sections.back().header;
  // The part of the body in view, in body coordinates: scrolled by 300 with a viewport 600 tall,
  // it covers rows 300 to 899. The left edge is taken as 0, which holds while the pane is not
  // scrolled sideways.
  const QRect seen(QPoint(0, scroll->verticalScrollBar()->value()), scroll->viewport()->size());
  EXPECT_TRUE(seen.contains(last)) << "the focused header is scrolled to";
  shot("redis-server-view-focus-dark.png");
  // Its ring is the kit's, inside the header.
  EXPECT_TRUE(tavoln::test::draws_kit_focus_ring(body, body, QRectF(last).adjusted(1, 1, -1, -1), 7,
                                                 color(ThemeRole::Surface), "redis-server-header"));

  // Collapse all, then expand all.
  find<Button>("server-toggle-all")->click();
  // Server is open and the second section collapsed before this click, so it also shows that a
  // mixed state collapses the rest instead of expanding.
  EXPECT_TRUE(view->model().all_sections_collapsed());
  settle();
  EXPECT_EQ(find<Button>("server-toggle-all")->label(), QStringLiteral("Expandir tudo"));
  EXPECT_EQ(find<Button>("server-toggle-all")->icon_kind(), Icon::ChevronDown);
  for (const BodySection& s : body->layout_now().sections) EXPECT_TRUE(s.collapsed);
  EXPECT_TRUE(body->layout_now().rules.empty()) << "collapsed boxes draw no body";
  host().set_theme_mode(ThemeMode::Light);
  shot("redis-server-view-all-collapsed-light.png");
  expect_nothing_cut("all collapsed");
  host().set_theme_mode(ThemeMode::Dark);
  find<Button>("server-toggle-all")->click();
  // Stronger than "not all collapsed": no section may stay collapsed, including the one collapsed
  // by key earlier.
  EXPECT_TRUE(view->model().collapsed_sections().empty());
  EXPECT_EQ(find<Button>("server-toggle-all")->label(), QStringLiteral("Recolher tudo"));

  // Automatic refresh off and on again by its button.
  find<Button>("server-auto")->click();
  EXPECT_FALSE(view->model().auto_refresh());
  EXPECT_FALSE(find<Button>("server-auto")->selected());
  find<Button>("server-auto")->click();
  EXPECT_TRUE(find<Button>("server-auto")->selected());
}

TEST_F(ServerViewTest, NarrowPaneScrollsSidewaysAndWrapsCards) {
  TAVOLN_REQUIRE_REDIS();
  ASSERT_NO_FATAL_FAILURE(make(tavoln::test::redis_test_client()));
  // Resized before the pane is shown to the model, so the first report is already laid out at the
  // narrow width.
  view->resize(560, 600);
  view->set_shown(true);
  TAVOLN_WAIT_UNTIL(!view->model().loading() && !view->model().sections().empty());
  settle();
  ServerInfoBody* body = view->body();
  const BodyLayout& l = body->layout_now();
  ASSERT_EQ(l.cards.size(), 5u);
  EXPECT_GT(l.cards[4].top(), l.cards[0].top()) << "the cards wrap onto another row";
  // The cards wrap to the viewport's width and not to the body's, which the tables can keep wider
  // than what is visible.
  const int seen = find<QScrollArea>("server-info")->viewport()->width();
  for (const QRect& card : l.cards)
    EXPECT_LE(card.right(), seen) << "every card inside the visible width";
  EXPECT_GE(body->width(), body->minimum_body_width()) << "tables keep their width";
  EXPECT_TRUE(find<QScrollArea>("server-info")->horizontalScrollBar()->isVisible());
  shot("redis-server-view-narrow-dark.png");
  expect_nothing_cut("narrow");
}

// Needs no Redis, so it has no server requirement and runs on machines without one.
TEST_F(ServerViewTest, AnUnreachableServerShowsTheErrorLine) {
  ASSERT_NO_FATAL_FAILURE(make(tavoln::test::unreachable_redis_client()));
  view->set_shown(true);
  // Sections never arrive here, so only the end of loading is waited for.
  TAVOLN_WAIT_UNTIL(!view->model().loading());
  settle();
  ASSERT_TRUE(visible("server-error"));
  auto* text = find<QLabel>("server-error-text");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text().toStdString(), *view->model().error());
  EXPECT_TRUE(text->text().startsWith(QStringLiteral("Não foi possível conectar")));
  EXPECT_FALSE(visible("server-toggle-all"));
  EXPECT_EQ(view->body()->layout_now().height, 0) << "no report: the body stays empty";
  EXPECT_TRUE(view->body()->layout_now().texts.empty());
  for (ThemeMode theme : {ThemeMode::Dark, ThemeMode::Light}) {
    host().set_theme_mode(theme);
    const std::string where = theme == ThemeMode::Dark ? "dark" : "light";
    const QImage image = shot("redis-server-view-error-" + where + ".png");
    // The message may wrap, so the label has to be as tall as its text needs at the width it was
    // given.
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << where;
    // Some pixel of the message is in the danger colour.
    const QRect r(text->mapTo(view.get(), QPoint(0, 0)), text->size());
    // Smoothed glyph edges blend with the background, so one pixel near the pure colour is enough;
    // both loops stop at the first.
    bool danger = false;
    for (int x = r.left(); x < r.right() && !danger; ++x)
      for (int y = r.top(); y < r.bottom() && !danger; ++y)
        danger = near(image.pixelColor(x, y), color(ThemeRole::Danger));
    EXPECT_TRUE(danger) << where;
  }
  host().set_theme_mode(ThemeMode::Dark);
}

}  // namespace
}  // namespace tavoln::ui
