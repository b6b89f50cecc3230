// The home screen by keys alone, through the action registry as the app installs it: every
// Tab stop shows where the focus is and Tab goes down the sidebar in its order; the rows open,
// load, show their "…" and open their menu from the keyboard; Enter presses the focused
// sidebar button; and a connect under way, or its late failure, leaves the focus and the
// form's scroll where the user has them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>

#include "components/ui/button.h"
#include "components/ui/file_chooser.h"
#include "screens/home/home_fixture.h"
#include "screens/home/home_rows.h"
#include "store/identity.h"
#include "support/docker_stub.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace tavoln::ui::test {
namespace {

DbTarget pg_target(const std::string& db) {
  db::PgConfig c;
  c.host = "127.0.0.1";
  c.port = 1;  // nothing listens there: a connect fails at once
  c.user = "ana";
  c.database = db;
  return c;
}

std::string field_id(FormField f) { return "form-field-" + std::to_string(static_cast<int>(f)); }

class HomeKeys : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    globals_->actions.install_on_application();
  }
  void TearDown() override {
    qApp->removeEventFilter(&globals_->actions);
    HomeTest::TearDown();
  }
  static QWidget* focused() { return QApplication::focusWidget(); }
  // The id of the focused control; a field's editor answers with its field's id.
  static std::string focus_id() {
    QWidget* w = focused();
    if (!w) return "(none)";
    if (auto* field = qobject_cast<TextField*>(w->parentWidget())) w = field;
    return w->objectName().toStdString();
  }
  static void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
    QWidget* w = focused();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, k, mods);
    settle();
  }
  void focus(const std::string& id) {
    QWidget* w = find(id);
    ASSERT_NE(w, nullptr) << id;
    w->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_EQ(focus_id(), id);
  }
  ConnectionFormModel& model() { return home()->model(); }
  void fill_store() {
    SavedConnection work;
    work.id = 1;
    work.name = "Loja";
    work.category = "Trabalho";
    work.target = pg_target("loja");
    globals_->connections.saved = {work};
    globals_->connections.history = {{pg_target("loja"), 50, 2, 1}, {pg_target("outra"), 60, 1}};
    emit globals_->connections_changed();
    settle();
  }
  static std::string recent_id(const std::string& db) {
    return "recent-" + connection_key(pg_target(db));
  }
  // Tab from the sidebar's first button once round the window: each stop's id, and in
  // `unmarked` the stops that look the same with the focus as without it.
  std::vector<std::string> tab_walk(std::vector<std::string>& unmarked) {
    focus("new-connection");
    std::vector<std::string> walk;
    for (int i = 0; i < 80; ++i) {
      if (!walk.empty() && focus_id() == walk.front()) break;
      walk.push_back(focus_id());
      QWidget* w = focused();
      const QImage with = w->grab().toImage();
      // The focus parked on the window's title for the picture without it.
      window_->setFocus(Qt::OtherFocusReason);
      settle();
      const QImage without = w->grab().toImage();
      w->setFocus(Qt::TabFocusReason);
      settle();
      if (with == without) unmarked.push_back(walk.back());
      key(Qt::Key_Tab);
    }
    return walk;
  }
};

TEST_F(HomeKeys, TabGoesDownTheSidebarAndEveryStopShowsTheFocus) {
  fill_store();
  const std::vector<std::string> expected = {"new-connection",
                                             "import-connections",
                                             "export-connections",
                                             "saved-connections-scroll",
                                             "home-group-cat:trabalho",
                                             "saved-1",
                                             "saved-1-more",
                                             "home-group-recent",
                                             "clear-history",
                                             recent_id("outra"),
                                             recent_id("outra") + "-more",
                                             recent_id("loja"),
                                             recent_id("loja") + "-more",
                                             "home-main",
                                             "kind-sqlite",
                                             "kind-postgres",
                                             "kind-mysql",
                                             "kind-redis",
                                             "home-screen"};
  std::vector<std::string> unmarked;
  EXPECT_EQ(tab_walk(unmarked), expected);
  EXPECT_EQ(unmarked, std::vector<std::string>{}) << "these stops show no focus";
}

TEST_F(HomeKeys, RowsOpenLoadAndOpenTheirMenuFromTheKeyboard) {
  fill_store();
  // The "…" of a row shows while the row or the "…" has the focus.
  QWidget* more = window_->findChild<QWidget*>(QStringLiteral("saved-1-more"));
  ASSERT_NE(more, nullptr);
  EXPECT_FALSE(more->isVisibleTo(window_));
  focus("saved-1");
  EXPECT_TRUE(find<ConnectionRow>("saved-1")->actions_visible());
  key(Qt::Key_Tab);
  EXPECT_EQ(focus_id(), "saved-1-more");
  key(Qt::Key_Return);
  ASSERT_NE(home()->menu(), nullptr);
  EXPECT_EQ(menu_labels(home()->menu()).front(), "Conectar");
  key(Qt::Key_Escape);
  EXPECT_EQ(home()->menu(), nullptr);
  EXPECT_EQ(focus_id(), "saved-1-more");  // back where the menu was opened

  struct Case {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  };
  for (const Case& c :
       {Case{"menu key", Qt::Key_Menu, {}}, Case{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}}) {
    focus(recent_id("outra"));
    key(c.key, c.mods);
    ASSERT_NE(home()->menu(), nullptr) << c.what;
    EXPECT_EQ(menu_labels(home()->menu())[1], "Salvar como conexão…") << c.what;
    EXPECT_TRUE(find<ConnectionRow>(recent_id("outra"))->look().selected) << c.what;
    key(Qt::Key_Escape);
    EXPECT_EQ(home()->menu(), nullptr) << c.what;
    EXPECT_EQ(focus_id(), recent_id("outra")) << c.what;
  }

  // Space loads the saved connection into the form, whose name takes the focus.
  focus("saved-1");
  key(Qt::Key_Space);
  TAVOLN_WAIT_UNTIL_MS(model().form.editing_id == 1u, 10000);
  settle();
  EXPECT_EQ(focus_id(), field_id(FormField::Name));
  EXPECT_FALSE(model().connecting);
  EXPECT_FALSE(home()->last_connect().has_value());

  // Enter opens it; the focus stays on its row, which the sidebar built anew.
  focus("saved-1");
  key(Qt::Key_Return);
  ASSERT_TRUE(home()->last_connect().has_value());
  EXPECT_EQ(*home()->last_connect(), pg_target("loja"));
  TAVOLN_WAIT_UNTIL_MS(!model().connecting, 20000);
  settle();
  EXPECT_EQ(focus_id(), "saved-1");
}

// With a connection in the form, Enter on a focused sidebar button presses that button, as
// Space does; it never connects.
TEST_F(HomeKeys, EnterOnASidebarButtonPressesIt) {
  tavoln::test::DockerStub stub(testing::UnitTest::GetInstance()->current_test_info()->name());
  stub.out("ps", "");
  tavoln::test::ScopedEnv path("PATH", stub.dir().string() + ":/usr/bin:/bin");
  Settings docker_on;
  docker_on.docker = true;
  apply_settings(docker_on);
  home()->docker_tick();
  fill_store();
  TAVOLN_WAIT_UNTIL_MS(home()->docker_result().has_value() && !home()->docker_scanning(), 20000);
  stub.hold("ps");
  struct Case {
    std::string id;
    std::function<bool()> pressed;
    std::function<void()> after;
  };
  auto chooser = [this] { return window_->findChild<FileChooser*>(); };
  auto close_chooser = [&] {
    if (FileChooser* c = chooser()) c->reject();
    settle();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  };
  const std::vector<Case> cases = {
      {"import-connections", [&] { return chooser() != nullptr; }, close_chooser},
      {"export-connections", [&] { return chooser() != nullptr; }, close_chooser},
      {"docker-refresh", [&] { return home()->docker_scanning(); },
       [&] {
         stub.release("ps");
         ASSERT_TRUE(QTest::qWaitFor([&] { return !home()->docker_scanning(); }, 20000));
       }},
      {"clear-history", [&] { return globals_->connections.history.empty(); }, [] {}},
      {"new-connection", [&] { return model().form.choosing_kind; }, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (model().form.choosing_kind) click("kind-postgres");
    home()->form_view()->field(FormField::Host)->set_text("127.0.0.1");
    model().form.host_input = "127.0.0.1";
    model().form_changed();
    settle();
    focus(c.id);
    key(Qt::Key_Return);
    TAVOLN_WAIT_UNTIL_MS(c.pressed(), 10000);
    EXPECT_FALSE(home()->last_connect().has_value());
    EXPECT_FALSE(model().connecting);
    c.after();
  }
}

// A server that takes the connection and never answers: the connect waits until the test
// lets it fail.
class SilentServer {
 public:
  SilentServer() { EXPECT_TRUE(server_.listen(QHostAddress::LocalHost)); }
  std::uint16_t port() const { return server_.serverPort(); }
  void drop() {
    while (QTcpSocket* s = server_.nextPendingConnection()) s->abort();
    server_.close();
  }

 private:
  QTcpServer server_;
};

// At 1280×800 the form is taller than the window: a click on "Conectar" keeps the focus on
// the button and the form where it was, so "Conectando…" and "Cancelar" stay in sight and
// keys edit nothing; a later failure leaves the focus in the field the user went to.
TEST_F(HomeKeys, ConnectKeepsTheFocusAndTheFooterInViewAndALateFailureMovesNothing) {
  window_->resize(1280, 800);
  settle();
  SilentServer server;
  click("kind-postgres");
  type_into(FormField::Host, "127.0.0.1");
  type_into(FormField::Port, std::to_string(server.port()));
  auto* area = find<QScrollArea>("home-main");
  QWidget* connect = find("connect");
  ASSERT_NE(area, nullptr);
  ASSERT_NE(connect, nullptr);
  area->ensureWidgetVisible(connect);
  settle();
  const int scrolled = area->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0) << "the form fits: nothing to scroll";
  QTest::mouseClick(connect, Qt::LeftButton, {}, QPoint(connect->width() / 2, 10));
  settle();
  ASSERT_TRUE(model().connecting);
  EXPECT_EQ(focus_id(), "connect");
  EXPECT_EQ(area->verticalScrollBar()->value(), scrolled);
  for (const char* id : {"connect", "cancel-connect"}) {
    QWidget* w = find(id);
    ASSERT_NE(w, nullptr) << id;
    const QRect shown(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    EXPECT_TRUE(area->viewport()->rect().contains(shown)) << id << " is out of sight";
  }
  EXPECT_EQ(qobject_cast<Button*>(connect)->label(), QStringLiteral("Conectando…"));
  // Keys on the waiting button do nothing.
  key(Qt::Key_Space);
  key(Qt::Key_A);
  EXPECT_EQ(model().form.host_input, "127.0.0.1");
  EXPECT_TRUE(model().connecting);

  // The user goes on to name the connection; the failure that comes then moves nothing.
  type_into(FormField::Name, "Lo");
  server.drop();
  TAVOLN_WAIT_UNTIL_MS(!model().connecting, 30000);
  settle();
  EXPECT_EQ(focus_id(), field_id(FormField::Name));
  QTest::keyClicks(focused(), QStringLiteral("ja"));
  settle();
  EXPECT_EQ(model().form.name_input, "Loja");
}

}  // namespace
}  // namespace tavoln::ui::test
