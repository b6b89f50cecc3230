// The Redis screen offscreen in a main window over the test servers' Redis: the key list in
// tree and list modes with a binary name, the key table and its row click, the chips, the key
// menu (read-only entries disabled), the status bar, the database selector, the filter field's
// debounce and Enter, the keyboard, the window title, the way home, and a picture of the
// screen in both themes. Keys live in databases 32 and 33 under this process's id.
#include "screens/redis/redis_screen.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/window/title_bar.h"
#include "app/window/window_fixture.h"
#include "components/menu/dropdown.h"
#include "components/menu/menu.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/actions.h"
#include "components/ui/button.h"
#include "components/ui/modal.h"
#include "components/ui/style.h"
#include "db/open.h"
#include "db/redis/client.h"
#include "db/redis/key_commands.h"
#include "db/redis/key_scan.h"
#include "db/redis/resp.h"
#include "host/host.h"
#include "screens/redis/console/console_model.h"
#include "screens/redis/console/console_view.h"
#include "screens/redis/dialogs/redis_dialog_model.h"
#include "screens/redis/key_views.h"
#include "screens/redis/redis_screen_parts.h"
#include "screens/redis/server/server_model.h"
#include "screens/redis/server/server_view.h"
#include "screens/redis/value/value_model.h"
#include "store/identity.h"
#include "support/labels.h"
#include "support/loopback.h"
#include "support/redis_connect.h"
#include "support/servers.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using namespace std::string_literals;

constexpr std::uint32_t kScreenDb = 32, kOtherDb = 33;

std::string tag() { return "rv" + std::to_string(::getpid()); }

class RedisScreenView : public test::WindowTest {
 protected:
  void SetUp() override {
    test::WindowTest::SetUp();
    TAVOLN_REQUIRE_REDIS();
    bind_all_keys();
    globals_->actions.install_on_application();
  }
  void TearDown() override {
    qApp->removeEventFilter(&globals_->actions);
    if (admin_) {
      for (std::uint32_t db : {kScreenDb, kOtherDb}) {
        (void)admin_->exchange({{"SELECT", std::to_string(db)}});
        tavoln::test::drop_redis_keys(*admin_, tag() + "*");
      }
      admin_.reset();
    }
    test::WindowTest::TearDown();
  }
  db::RedisConfig target(bool read_only = false) const {
    const tavoln::test::RedisServer s = tavoln::test::redis_server();
    db::RedisConfig c;
    c.host = s.host;
    c.port = static_cast<std::uint16_t>(s.port);
    c.database = kScreenDb;
    c.read_only = read_only;
    return c;
  }
  // Opens the connection as the home screen does and returns the screen shown.
  RedisScreen* open(bool read_only = false, std::optional<std::string> saved_name = {}) {
    globals_->connections.saved.clear();
    if (saved_name) {
      SavedConnection saved;
      saved.id = 7;
      saved.name = *saved_name;
      saved.target = target(read_only);
      globals_->connections.saved = {saved};
    }
    const tavoln::test::RedisServer s = tavoln::test::redis_server();
    auto opened =
        db::open_connection(target(read_only), false, db::ConnectionSecrets{s.password, ""});
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    if (!opened) return nullptr;
    if (!admin_) admin_ = opened->redis();
    root()->open_connection_screen(*opened,
                                   saved_name ? std::optional<std::uint64_t>(7) : std::nullopt);
    QApplication::processEvents();
    return qobject_cast<RedisScreen*>(root()->screen());
  }
  void seed() {
    const std::string t = tag();
    auto r = admin_->exchange({{"SELECT", std::to_string(kScreenDb)},
                               {"HSET", t + ":user:1", "nome", "Ana"},
                               {"SET", t + ":user:2", "x", "PX", "90000000"},
                               {"SET", t + ":bin\xff\x01", "b"},
                               {"RPUSH", t + ":fila", "a", "b"},
                               {"SELECT", std::to_string(kOtherDb)},
                               {"SET", t + ":outro", "1"},
                               {"SELECT", std::to_string(kScreenDb)}});
    ASSERT_TRUE(r) << r.error();
  }
  // Filters the list to this test's keys and waits for the listing.
  void filter_to_mine(RedisScreen* s) {
    s->filter_field()->set_text(tag());
    s->model().set_filter_text(tag());
    s->model().submit_filter();
    wait_listed(s);
  }
  void wait_listed(RedisScreen* s) {
    KeyBrowserModel& b = s->model().browser();
    TAVOLN_WAIT_UNTIL_MS(!b.keys_loading() && b.scan_started(), 30000);
    QApplication::processEvents();
  }
  static std::vector<std::string> row_texts(RedisScreen* s) {
    std::vector<std::string> out;
    KeyListView* list = s->key_list();
    for (int i = 0; i < list->model()->rowCount(); ++i)
      out.push_back(list->model()->index(i, 0).data(Qt::ToolTipRole).toString().toStdString());
    return out;
  }
  std::shared_ptr<db::RedisClient> admin_;
};

TAVOLN_TEST_LABELS(RedisScreenView, redis, threads);

TEST_F(RedisScreenView, TreeListBinaryNamesTableAndChips) {
  RedisScreen* s = open();
  ASSERT_NE(s, nullptr);
  seed();
  filter_to_mine(s);
  const std::string t = tag();
  // A filter of few keys opens their folders.
  EXPECT_EQ(row_texts(s), (std::vector<std::string>{t, t + ":user", t + ":user:1", t + ":user:2",
                                                    t + ":bin\\xff\\x01", t + ":fila"}));
  auto* tree = s->findChild<Button*>(QStringLiteral("redis-tree"));
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(tree->selected());
  EXPECT_EQ(tree->icon_kind(), Icon::Folder);
  // Closing the folder "user" by a click on its row.
  QTest::mouseClick(s->key_list()->viewport(), Qt::LeftButton, {},
                    s->key_list()->row_rect(1).center());
  EXPECT_EQ(row_texts(s).size(), 4u);
  QTest::mouseClick(tree, Qt::LeftButton);
  EXPECT_FALSE(tree->selected());
  EXPECT_EQ(tree->icon_kind(), Icon::Columns);
  EXPECT_EQ(tree->toolTip().toStdString(),
            "Lista simples (clique para agrupar em pastas pelo \":\")");
  std::vector<std::string> flat = row_texts(s);
  std::sort(flat.begin(), flat.end());
  EXPECT_EQ(flat, (std::vector<std::string>{t + ":bin\\xff\\x01", t + ":fila", t + ":user:1",
                                            t + ":user:2"}));
  EXPECT_EQ(s->counter_label()->text().toStdString(), "4 chaves");
  EXPECT_FALSE(s->more_button()->isVisible());

  // The key table: one row per key by name, its metadata, a click opens the key.
  KeyTableView* table = s->key_table();
  ASSERT_TRUE(table->isVisible());
  ASSERT_EQ(table->model()->rowCount(), 4);
  KeyBrowserModel& b = s->model().browser();
  TAVOLN_WAIT_UNTIL(b.key_meta_count() == 4);
  EXPECT_EQ(b.key_table_row(0).name, t + ":bin\\xff\\x01");
  EXPECT_EQ(b.key_table_row(3).name, t + ":user:2");
  EXPECT_TRUE(b.key_table_row(3).expires);
  EXPECT_EQ(b.key_table_row(2).preview, "nome: Ana");
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->row_rect(1).center());
  ASSERT_TRUE(s->model().current_key());
  EXPECT_EQ(*s->model().current_key(), t + ":fila");
  EXPECT_EQ(s->keys_page(), s->value_panel());
  ASSERT_TRUE(s->value().value());
  EXPECT_EQ(*s->value().value()->key, t + ":fila");
  auto* back = s->value_panel()->findChild<Button*>(QStringLiteral("key-back"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->toolTip().toStdString(), "Voltar para a tabela de chaves");
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_FALSE(s->model().current_key());
  EXPECT_FALSE(s->value().value());
  EXPECT_NE(s->keys_page(), s->value_panel());

  // Chips: one selected; HASH lists only the hash; the selected one again reloads nothing.
  ASSERT_EQ(s->chips().size(), 7u);
  const char* names[] = {"Todos", "STR", "HASH", "LIST", "SET", "ZSET", "STREAM"};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(s->chips()[i]->label().toStdString(), names[i]);
    EXPECT_EQ(s->chips()[i]->selected(), i == 0);
  }
  QTest::mouseClick(s->chips()[2], Qt::LeftButton);
  wait_listed(s);
  EXPECT_TRUE(s->chips()[2]->selected());
  EXPECT_FALSE(s->chips()[0]->selected());
  EXPECT_EQ(row_texts(s), std::vector<std::string>{t + ":user:1"});
  const std::uint64_t gen = b.keys_generation();
  QTest::mouseClick(s->chips()[2], Qt::LeftButton);
  EXPECT_EQ(b.keys_generation(), gen);
  QTest::mouseClick(s->chips()[5], Qt::LeftButton);
  wait_listed(s);
  EXPECT_TRUE(s->empty_label()->isVisible());
  EXPECT_EQ(s->empty_label()->text().toStdString(), "Nenhuma chave com esse filtro.");
  EXPECT_FALSE(s->key_list()->isVisible());
}

TEST_F(RedisScreenView, KeyMenuEntriesAndReadOnly) {
  for (const bool read_only : {false, true}) {
    RedisScreen* s = open(read_only);
    ASSERT_NE(s, nullptr);
    if (!read_only) seed();
    filter_to_mine(s);
    EXPECT_EQ(s->findChild<Button*>(QStringLiteral("redis-new-key"))->isVisibleTo(s), !read_only);
    EXPECT_EQ(s->findChild<QLabel*>(QStringLiteral("redis-subtitle"))
                  ->text()
                  .startsWith(QStringLiteral("Somente leitura · ")),
              read_only);
    // Right press on the folder row, then on a key row: the menu follows.
    KeyListView* list = s->key_list();
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, list->row_rect(0).center());
    ASSERT_NE(s->key_menu(), nullptr);
    MenuPanel* panel = s->key_menu()->panel();
    EXPECT_EQ(panel->items().size(), 4u);
    EXPECT_EQ(row_enabled(panel, "Excluir as 4 chaves carregadas…"), !read_only);
    EXPECT_TRUE(row_enabled(panel, "Filtrar por esta pasta"));
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, list->row_rect(5).center());
    ASSERT_NE(s->key_menu(), nullptr);
    panel = s->key_menu()->panel();
    ASSERT_EQ(panel->items().size(), 7u);
    for (const char* e : {"Abrir", "Copiar o nome", "Abrir no console"})
      EXPECT_TRUE(row_enabled(panel, e)) << e;
    for (const char* e : {"Renomear…", "Validade (TTL)…", "Excluir…"})
      EXPECT_EQ(row_enabled(panel, e), !read_only) << e;
    // "Abrir no console" switches panes and asks for the console line.
    std::vector<std::string> lines;
    QObject::connect(&s->model(), &RedisScreenModel::console_command_requested, s,
                     [&](const std::string& l) { lines.push_back(l); });
    click_row(panel, row_of(panel, "Abrir no console"));
    QApplication::processEvents();
    EXPECT_EQ(s->key_menu(), nullptr);
    EXPECT_FALSE(s->model().key_menu());
    EXPECT_EQ(s->model().pane(), RedisPane::Console);
    EXPECT_TRUE(s->pane_tabs()[1]->selected());
    EXPECT_EQ(lines, std::vector<std::string>{"LRANGE " + tag() + ":fila 0 -1"});
    // Escape closes an open menu.
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, list->row_rect(0).center());
    ASSERT_NE(s->key_menu(), nullptr);
    QTest::keyClick(s->key_menu(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(s->model().key_menu());
  }
}

TEST_F(RedisScreenView, StatusBarAndDatabaseSwitch) {
  RedisScreen* s = open();
  ASSERT_NE(s, nullptr);
  seed();
  s->model().refresh();
  wait_listed(s);
  RedisStatusBar* bar = s->status_bar();
  EXPECT_EQ(bar->connection_text().toStdString(), "Conectado");
  const auto total = s->model().browser().total_keys();
  ASSERT_TRUE(total);
  EXPECT_EQ(bar->key_text().toStdString(), status_key_count_text(total, kScreenDb));
  EXPECT_TRUE(bar->server_text().startsWith(
      QString::fromStdString(describe_target(db::DbTarget(target())) + " · ")));
  EXPECT_EQ(bar->cluster_warning()->isVisible(), admin_->server().cluster);

  Dropdown* dbs = s->db_selector();
  EXPECT_EQ(dbs->selected(), kScreenDb);
  EXPECT_EQ(dbs->width(), 220);
  EXPECT_TRUE(dbs->options()[kScreenDb].starts_with("db32 · "));
  dbs->choose(kOtherDb);
  TAVOLN_WAIT_UNTIL(window_->windowTitle().endsWith(QStringLiteral(" · db33 — Tavoln")));
  EXPECT_TRUE(root()->title_bar()->title().ends_with(" · db33"));
  wait_listed(s);
  filter_to_mine(s);
  EXPECT_EQ(row_texts(s), (std::vector<std::string>{tag(), tag() + ":outro"}));
  EXPECT_EQ(s->db_selector()->selected(), kOtherDb);
  EXPECT_TRUE(s->status_bar()->key_text().endsWith(QStringLiteral(" no db33")));

  // A failed switch leaves the selector on the current database.
  s->model().select_database(4000);
  TAVOLN_WAIT_UNTIL(!globals_->toasts.toasts().empty() &&
                    globals_->toasts.toasts().back().kind == ToastKind::Error);
  QApplication::processEvents();
  EXPECT_EQ(s->db_selector()->selected(), kOtherDb);
  EXPECT_TRUE(window_->windowTitle().endsWith(QStringLiteral(" · db33 — Tavoln")));
}

// "Preferir" TLS through a middlebox that answers the TLS hello with an error and passes
// plain text on to the server: the session runs, marked as without TLS in the status bar and
// the header's tooltip, and a notice says so once, also after the connection is renewed.
TEST_F(RedisScreenView, APreferredTlsRefusedShowsTheSessionIsPlain) {
  const tavoln::test::RedisServer server = tavoln::test::redis_server();
  tavoln::test::LoopbackServer proxy([&](int client, int) {
    pollfd p{client, POLLIN, 0};
    char first[512];
    if (::poll(&p, 1, 10000) <= 0) return;
    const ssize_t n = ::recv(client, first, sizeof first, 0);
    if (n <= 0) return;
    if (first[0] == 0x16) {  // a TLS handshake record
      (void)::send(client, "-ERR\r\n", 6, MSG_NOSIGNAL);
      return;
    }
    const int upstream = tavoln::test::connect_loopback(server.port);
    if (upstream < 0) return;
    if (::send(upstream, first, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n)
      tavoln::test::pump_both_ways(client, upstream);
    ::close(upstream);
  });
  // Every toast of the notice by id: one shown again replaces the first under a new id.
  std::set<std::uint64_t> notice_ids;
  auto note = [&] {
    for (const Toast& t : globals_->toasts.toasts())
      if (t.message.starts_with(kRedisNoTlsText)) notice_ids.insert(t.id);
  };
  QObject::connect(&globals_->toasts, &ToastStack::changed, window_, note);
  db::RedisConfig c = target();
  c.host = "127.0.0.1";
  c.port = proxy.port();
  c.ssl = SslMode::Prefer;
  auto opened = db::open_connection(c, false, db::ConnectionSecrets{server.password, ""});
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(opened->redis()->without_tls());
  admin_ = tavoln::test::redis_test_client(kScreenDb);
  root()->open_connection_screen(*opened, std::nullopt);
  QApplication::processEvents();
  auto* s = qobject_cast<RedisScreen*>(root()->screen());
  ASSERT_NE(s, nullptr);
  wait_listed(s);
  auto notices = [&] {
    note();
    return notice_ids.size();
  };
  EXPECT_EQ(notices(), 1u);
  RedisStatusBar* bar = s->status_bar();
  EXPECT_EQ(bar->connection_text().toStdString(), "Conectado sem TLS");
  EXPECT_EQ(bar->toolTip().toStdString(), kRedisNoTlsText);
  auto* header = s->findChild<QWidget*>(QStringLiteral("redis-name"));
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(header->toolTip().endsWith(QString::fromUtf8(kRedisNoTlsText)))
      << header->toolTip().toStdString();

  db::cancel_running_command(*opened->redis());  // the next run connects anew, again plain
  s->model().refresh();
  wait_listed(s);
  EXPECT_TRUE(opened->redis()->without_tls());
  EXPECT_EQ(notices(), 1u);
  EXPECT_EQ(bar->connection_text().toStdString(), "Conectado sem TLS");
}

// The same port without the middlebox: no mark, no notice.
TEST_F(RedisScreenView, APlainSessionAsAskedHasNoTlsMark) {
  RedisScreen* s = open();
  ASSERT_NE(s, nullptr);
  wait_listed(s);
  EXPECT_FALSE(s->model().without_tls());
  EXPECT_EQ(s->status_bar()->connection_text().toStdString(), "Conectado");
  EXPECT_TRUE(s->status_bar()->toolTip().isEmpty());
  EXPECT_TRUE(std::ranges::none_of(globals_->toasts.toasts(), [](const auto& t) {
    return t.message.starts_with(kRedisNoTlsText);
  }));
}

TEST_F(RedisScreenView, FilterFieldDebouncesAndEnterReloadsAtOnce) {
  RedisScreen* s = open();
  ASSERT_NE(s, nullptr);
  seed();
  KeyBrowserModel& b = s->model().browser();
  wait_listed(s);
  const std::uint64_t start = b.keys_generation();
  TextInputView* field = s->filter_field()->view();
  field->setFocus();
  QTest::keyClicks(field, QString::fromStdString(tag() + ":user"));
  EXPECT_EQ(b.keys_generation(), start);
  EXPECT_TRUE(s->model().filter_debounce_pending());
  TAVOLN_WAIT_UNTIL(!s->model().filter_debounce_pending());
  EXPECT_EQ(b.keys_generation(), start + 1);
  wait_listed(s);
  EXPECT_EQ(b.keys().size(), 2u);
  QTest::keyClicks(field, QStringLiteral(":1"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(b.keys_generation(), start + 2);
  EXPECT_FALSE(s->model().filter_debounce_pending());
  wait_listed(s);
  EXPECT_EQ(b.keys().size(), 1u);
}

TEST_F(RedisScreenView, KeyboardReachesEverythingAndOpensKeys) {
  RedisScreen* s = open();
  ASSERT_NE(s, nullptr);
  seed();
  filter_to_mine(s);
  // Ctrl+P focuses the filter with its text selected.
  s->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(s->filter_field()->has_focus());
  const TextInput& input = s->filter_field()->view()->model();
  EXPECT_EQ(input.selection.size(), input.text.size());
  // Tab goes through the chips, the selector, the buttons and into the list.
  std::vector<std::string> reached;
  for (int i = 0; i < 13; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached.push_back(QApplication::focusWidget()->objectName().toStdString());
  }
  EXPECT_EQ(reached, (std::vector<std::string>{
                         "redis-type-0", "redis-type-1", "redis-type-2", "redis-type-3",
                         "redis-type-4", "redis-type-5", "redis-type-6", "redis-db", "redis-tree",
                         "redis-new-key", "redis-refresh", "redis-close", "redis-keys"}));
  KeyListView* list = s->key_list();
  ASSERT_TRUE(list->hasFocus());
  EXPECT_EQ(list->current_row(), 0);
  // Left closes the open folder, Right opens it again.
  QTest::keyClick(list, Qt::Key_Left);
  EXPECT_EQ(list->model()->rowCount(), 1);
  QTest::keyClick(list, Qt::Key_Right);
  EXPECT_EQ(list->model()->rowCount(), 6);
  for (int i = 0; i < 5; ++i) QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(list->current_row(), 5);
  QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_NE(s->key_menu(), nullptr);
  QTest::keyClick(s->key_menu(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(s->model().key_menu());
  EXPECT_TRUE(list->hasFocus()) << "the keyboard is back on the list";
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(s->model().current_key());
  EXPECT_EQ(*s->model().current_key(), tag() + ":fila");
  // Tab after the footer reaches the pane tabs; Space chooses one.
  s->pane_tabs()[2]->setFocus();
  QTest::keyClick(s->pane_tabs()[2], Qt::Key_Space);
  EXPECT_EQ(s->model().pane(), RedisPane::Server);
  EXPECT_TRUE(s->model().server_shown());
  // Escape without a menu is passed on to the bindings further out.
  std::vector<std::string> outer;
  std::vector<ActionRegistry::Binding> bindings = globals_->actions.bindings();
  bindings.push_back({QKeySequence(Qt::Key_Escape), "test::Outer", ""});
  globals_->actions.set_bindings(bindings);
  globals_->actions.register_on(window_, "test::Outer", [&] { outer.push_back("outer"); });
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_EQ(outer.size(), 1u);
  // F5 reloads the list.
  const std::uint64_t gen = s->model().browser().keys_generation();
  list->setFocus();
  QTest::keyClick(list, Qt::Key_F5);
  EXPECT_EQ(s->model().browser().keys_generation(), gen + 1);
}

TEST_F(RedisScreenView, PictureInBothThemes) {
  RedisScreen* s = open(false, "cache");
  ASSERT_NE(s, nullptr);
  seed();
  filter_to_mine(s);
  TAVOLN_WAIT_UNTIL(s->model().browser().key_meta_count() == 4);
  for (ThemeMode theme : {ThemeMode::Dark, ThemeMode::Light}) {
    host().set_theme_mode(theme);
    QApplication::processEvents();
    const std::string where = theme == ThemeMode::Dark ? "dark" : "light";
    QImage image = save_shot(window_, "redis-screen-" + where + ".png");
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(s->findChild<QWidget*>(QStringLiteral("redis-key-pane"))->width(), 300);
    EXPECT_EQ(s->status_bar()->height(), 26);
    EXPECT_EQ(s->findChild<QWidget*>(QStringLiteral("redis-panes"))->height(), 38);
    EXPECT_EQ(s->key_table()->row_rect(0).height(), 30);
    EXPECT_EQ(s->key_list()->row_rect(0).height(), 26);
    // Nothing cut: labels hold their text, chips and tabs lie inside their bars.
    for (QLabel* label : s->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(s) || label->text().isEmpty()) continue;
      if (label->wordWrap()) EXPECT_GE(label->height(), label->heightForWidth(label->width()));
      else
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << where << " " << label->text().toStdString();
    }
    QWidget* pane = s->findChild<QWidget*>(QStringLiteral("redis-key-pane"));
    for (TypeChip* chip : s->chips()) {
      const QRect in_pane(chip->mapTo(pane, QPoint(0, 0)), chip->size());
      EXPECT_TRUE(pane->rect().contains(in_pane)) << chip->label().toStdString();
      EXPECT_GE(chip->width(), chip->fontMetrics().horizontalAdvance(chip->label()));
    }
    EXPECT_LT(s->status_bar()->left_group_right(), s->status_bar()->width());
    EXPECT_EQ(s->status_bar()->shown_server_text(), s->status_bar()->server_text())
        << "the target fits at this width";
    EXPECT_EQ(image.pixelColor(s->mapTo(window_, QPoint(150, s->height() - 60))),
              color(ThemeRole::Surface));
  }
}

using RedisScreenOffline = test::WindowTest;
TAVOLN_TEST_LABELS(RedisScreenOffline, threads);

// A server that cannot be reached: the load error above the list, the loading state gone,
// no paging button, and the connection check's "Sem conexão".
TEST_F(RedisScreenOffline, LoadErrorAndLostConnection) {
  db::RedisServerInfo server;
  server.databases = 2;
  auto* s = new RedisScreen(tavoln::test::unreachable_redis_client(server), std::nullopt);
  root()->set_screen(s);
  EXPECT_TRUE(s->findChild<QWidget*>(QStringLiteral("redis-keys-loading"))->isVisible());
  EXPECT_EQ(s->counter_label()->text().toStdString(), "Carregando…");
  TAVOLN_WAIT_UNTIL(s->error_label()->isVisible());
  EXPECT_FALSE(s->error_label()->text().isEmpty());
  EXPECT_FALSE(s->findChild<QWidget*>(QStringLiteral("redis-keys-loading"))->isVisible());
  EXPECT_EQ(s->counter_label()->text().toStdString(), "Carregando…");
  EXPECT_FALSE(s->more_button()->isVisible());
  EXPECT_FALSE(s->empty_label()->isVisible());
  EXPECT_EQ(s->status_bar()->key_text().toStdString(), "db0");
  s->model().check_server();
  TAVOLN_WAIT_UNTIL(!s->status_bar()->connected());
  EXPECT_EQ(s->status_bar()->connection_text().toStdString(), "Sem conexão");
  EXPECT_EQ(s->db_selector()->options(), (std::vector<std::string>{"db0", "db1"}));
}

// A step's keys go in at their rows: the current row of the key list and of the key table
// stays on its key, and neither view starts over (which would lose the selection and the
// scroll); a reload does start over.
TEST_F(RedisScreenOffline, StepsInsertRowsAndKeepTheCurrentKey) {
  db::RedisServerInfo server;
  server.databases = 1;
  auto* s = new RedisScreen(tavoln::test::unreachable_redis_client(server), std::nullopt);
  root()->set_screen(s);
  TAVOLN_WAIT_UNTIL(s->error_label()->isVisible());  // the screen's own step failed
  KeyBrowserModel& b = s->model().browser();
  const auto step = [&](const std::vector<std::string>& names, std::uint64_t cursor) {
    db::RedisKeyPage p;
    for (const std::string& n : names)
      p.keys.push_back(make_key_entry(db::parse_key_type("string"), n));
    p.next_cursor = cursor;
    b.apply_key_page(b.keys_generation(), std::move(p));
  };
  step({"m", "x", "c:2"}, 5);
  KeyListView* list = s->key_list();
  KeyTableView* table = s->key_table();
  ASSERT_EQ(list->model()->rowCount(), 3);  // -c, m, x
  ASSERT_EQ(table->model()->rowCount(), 3);  // c:2, m, x
  list->setCurrentIndex(list->model()->index(2, 0));
  table->setCurrentIndex(table->model()->index(1, 0));
  QSignalSpy list_resets(list->model(), &QAbstractItemModel::modelReset);
  QSignalSpy table_resets(table->model(), &QAbstractItemModel::modelReset);
  QSignalSpy list_inserts(list->model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy table_inserts(table->model(), &QAbstractItemModel::rowsInserted);
  step({"a", "b", "n", "c:1", "d:1"}, 9);
  EXPECT_EQ(list_resets.count(), 0);
  EXPECT_EQ(table_resets.count(), 0);
  // Runs: the list (folders first) gains -d, a, b and n; the table a, b, c:1, then d:1, then n.
  EXPECT_EQ(list_inserts.count(), 2);
  EXPECT_EQ(table_inserts.count(), 3);
  EXPECT_EQ(list->model()->rowCount(), 7);
  EXPECT_EQ(table->model()->rowCount(), 8);
  const KeyList& keys = b.key_list();
  const KeyRow current = keys.row(static_cast<std::size_t>(list->current_row()));
  EXPECT_EQ(*keys.keys()[current.key_index].name, "x");
  EXPECT_EQ(*b.keys()[b.key_order()[static_cast<std::size_t>(table->current_row())]].name, "m");
  b.reload_keys();
  EXPECT_EQ(table_resets.count(), 1);
  EXPECT_EQ(table->model()->rowCount(), 0);
}

// The panes hold the real console and server views, and the key menu's dialog entries open
// the key dialogs over the window, whose outcome comes back into the key list.
TEST_F(RedisScreenView, PanesAndDialogsReachTheirChildren) {
  RedisScreen* s = open();
  ASSERT_NE(s, nullptr);
  seed();
  filter_to_mine(s);
  const std::string t = tag();
  ASSERT_NE(s->console_view(), nullptr);
  ASSERT_NE(s->server_view(), nullptr);

  QTest::mouseClick(s->pane_tabs()[1], Qt::LeftButton);
  EXPECT_EQ(s->current_pane(), s->console_view());
  TAVOLN_WAIT_UNTIL(s->console_view()->model().connected());
  EXPECT_TRUE(s->console_view()->input()->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == s->console_view()->input());
  // A write in the console reaches the screen as a data change.
  QSignalSpy reloads(&s->model(), &RedisScreenModel::value_reload_requested);
  s->model().open_key(s->model().browser().key_list().find(t + ":fila")->name);
  EXPECT_EQ(s->model().pane(), RedisPane::Keys);  // opening a key goes back to the keys pane
  QTest::mouseClick(s->pane_tabs()[1], Qt::LeftButton);
  s->console_view()->model().set_input_text("RPUSH " + t + ":fila c");
  s->console_view()->model().submit();
  TAVOLN_WAIT_UNTIL(reloads.count() >= 1);

  QTest::mouseClick(s->pane_tabs()[2], Qt::LeftButton);
  EXPECT_EQ(s->current_pane(), s->server_view());
  EXPECT_TRUE(s->server_view()->model().shown());
  TAVOLN_WAIT_UNTIL(!s->server_view()->model().sections().empty());
  QTest::mouseClick(s->pane_tabs()[0], Qt::LeftButton);
  EXPECT_FALSE(s->server_view()->model().shown());

  // "Renomear…" from the key menu: the dialog covers the window; its outcome relists the key.
  s->model().run_menu_command(
      KeyMenuTarget{KeyMenuTarget::Key{db::RedisKeyType{},
                                       s->model().browser().key_list().find(t + ":user:2")->name}},
      KeyMenuCommand::Rename);
  ASSERT_TRUE(s->dialogs().dialog());
  EXPECT_TRUE(std::holds_alternative<redis_dialog::RenameKey>(*s->dialogs().dialog()));
  auto* frame = window_->findChild<ModalFrame*>();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->parentWidget(), window_->window());
  s->dialogs().set_input_text(DialogInput::Name, t + ":user:3");
  s->dialogs().submit_redis_dialog();
  TAVOLN_WAIT_UNTIL(s->model().browser().key_list().known(t + ":user:3"));
  EXPECT_FALSE(s->model().browser().key_list().known(t + ":user:2"));
  ASSERT_TRUE(s->model().current_key());
  EXPECT_EQ(*s->model().current_key(), t + ":user:3");
  EXPECT_FALSE(s->dialogs().dialog());
}

// A hash another client deleted while its value was open: removing a field from the panel is
// refused, the panel is left, the key leaves the list, and the status and the database
// selector count one key less.
TEST_F(RedisScreenView, AWriteToAKeyGoneSinceItOpenedLeavesThePanelAndTheCounts) {
  RedisScreen* s = open();
  ASSERT_NE(s, nullptr);
  seed();
  s->model().refresh();
  wait_listed(s);
  KeyBrowserModel& b = s->model().browser();
  const std::string name = tag() + ":user:1";
  const KeyEntry* listed = b.key_list().find(name);
  ASSERT_NE(listed, nullptr);
  const auto total = b.total_keys();
  ASSERT_TRUE(total);
  const std::string label = b.db_selector().options[kScreenDb];
  s->model().open_key(listed->name);
  TAVOLN_WAIT_UNTIL(s->value().value() && s->value().collection() && !s->value().busy());
  ASSERT_TRUE(admin_->exchange({{"SELECT", std::to_string(kScreenDb)}, {"DEL", name}}));
  s->value().remove_item_clicked(0);
  s->value().remove_item_clicked(0);
  TAVOLN_WAIT_UNTIL(!s->value().busy());
  QApplication::processEvents();
  EXPECT_FALSE(s->model().current_key());
  EXPECT_FALSE(s->value().value());
  EXPECT_NE(s->keys_page(), s->value_panel());
  EXPECT_EQ(b.key_list().find(name), nullptr);
  EXPECT_EQ(b.total_keys(), *total - 1);
  EXPECT_EQ(s->status_bar()->key_text().toStdString(),
            status_key_count_text(*total - 1, kScreenDb));
  // The selector's count (INFO keyspace, read apart from the total) is one less too.
  const std::string prefix = fmt::format("db{} · ", kScreenDb);
  ASSERT_TRUE(label.starts_with(prefix)) << label;
  const std::uint64_t before = std::stoull(label.substr(prefix.size()));
  EXPECT_EQ(b.db_selector().options[kScreenDb],
            fmt::format("{}{} chave{}", prefix, before - 1, before - 1 == 1 ? "" : "s"));
  auto exists = admin_->exchange({{"EXISTS", name}});
  ASSERT_TRUE(exists);
  EXPECT_EQ(db::reply_as_i64((*exists)[0]), 0);
}

TEST_F(RedisScreenView, AKeyRetypedElsewhereTakesItsNewTypeInTheListOnReload) {
  RedisScreen* s = open();
  ASSERT_NE(s, nullptr);
  seed();
  filter_to_mine(s);
  KeyBrowserModel& b = s->model().browser();
  const std::string name = tag() + ":user:1";
  const KeyEntry* listed = b.key_list().find(name);
  ASSERT_NE(listed, nullptr);
  ASSERT_EQ(listed->key_type.kind, db::RedisKeyType::Kind::Hash);
  s->model().open_key(listed->name);
  TAVOLN_WAIT_UNTIL(s->value().value() && s->value().collection() && !s->value().busy());
  // Another client puts a string under the name.
  ASSERT_TRUE(admin_->exchange(
      {{"SELECT", std::to_string(kScreenDb)}, {"DEL", name}, {"SET", name, "texto"}}));
  s->value().reload();
  TAVOLN_WAIT_UNTIL(!s->value().busy() && s->value().value() && s->value().value()->meta &&
                    s->value().value()->meta->key_type.kind == db::RedisKeyType::Kind::String);
  QApplication::processEvents();
  listed = b.key_list().find(name);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->key_type.kind, db::RedisKeyType::Kind::String);
  // Its table row: the new badge, and the size read as a string's.
  std::optional<std::size_t> row;
  const KeyList& list = b.key_list();
  for (std::size_t i = 0; i < list.key_order().size(); ++i)
    if (*list.keys()[list.key_order()[i]].name == name) row = i;
  ASSERT_TRUE(row);
  TAVOLN_WAIT_UNTIL(b.key_meta_count() >= b.key_list().keys().size());
  EXPECT_EQ(b.key_table_row(*row).type_tag, "STR");
  EXPECT_EQ(b.key_table_row(*row).size, "5 B");
}

}  // namespace
}  // namespace tavoln::ui
