// The screens only a server has, walked by the keyboard alone in a real main window over the
// test servers: the users tabs of PostgreSQL and MariaDB with their editors, the activity
// monitor of each, the Redis screen with the open key of every type, its console and server
// panes, and the key dialogs (support/keyboard_walker.h holds the walk and what it asserts).
// Redis keys live in database 44 under this process's id.
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include <gtest/gtest.h>

#include "components/ui/key_scope.h"
#include "db/open.h"
#include "db/redis/client.h"
#include "screens/activity_view/activity_view.h"
#include "screens/mysql_users_view/mysql_users_view.h"
#include "screens/redis/console/console_model.h"
#include "screens/redis/console/console_view.h"
#include "screens/redis/dialogs/redis_dialog_model.h"
#include "screens/redis/redis_screen.h"
#include "screens/redis/server/server_model.h"
#include "screens/redis/server/server_view.h"
#include "screens/redis/value/value_model.h"
#include "screens/users_view/users_view.h"
#include "screens/workspace/workspace_screen.h"
#include "support/keyboard_walker.h"
#include "support/labels.h"
#include "support/redis_connect.h"
#include "support/servers.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using test::Step;

// The database number is shared by the connection under test, the seeding exchange and the cleanup
// in TearDown(). If one of them used another number, the browser would not list the seeded keys or
// the cleanup would leave them behind.
constexpr std::uint32_t kWalkDb = 44;

// The value stays the same for the life of the process, so the Redis test and TearDown() can each
// work it out and still agree. With process id 4321 the list key is "walk4321:fila" and the
// cleanup pattern is "walk4321*".
std::string tag() { return "walk" + std::to_string(::getpid()); }

// A test calls start() for the window, then open() for the connection, then walk_steps() with its
// table. The helpers use fatal assertions, which return only from the helper itself, so the tests
// wrap start() and open() in ASSERT_NO_FATAL_FAILURE to stop there too.
class KeyboardWalkServers : public test::KeyboardWalkFixture {
 protected:
  KeyboardWalkServers() : KeyboardWalkFixture({}) {}

  // GoogleTest also runs this after a fatal failure in the test body, so keys seeded before a walk
  // that broke off are still dropped.
  void TearDown() override {
    // Null for the SQL servers, and when a test ended before open() had a Redis client. Redis
    // keeps the selected database per connection, so it is selected again before the keys are
    // dropped by pattern.
    if (admin_) {
      (void)admin_->exchange({{"SELECT", std::to_string(kWalkDb)}});
      test::drop_redis_keys(*admin_, tag() + "*");
      admin_.reset();
    }
    KeyboardWalkFixture::TearDown();
  }

  // Opens the connection as the home screen does, in the window started before.
  void open(const db::DbTarget& target, const std::string& password) {
    auto opened = db::open_connection(target, false, db::ConnectionSecrets{password, ""});
    ASSERT_TRUE(opened) << opened.error();
    // Kept before the window gets the connection, so that the test can seed through this client
    // and TearDown() can clean up with it.
    if (!opened->is_sql()) admin_ = opened->redis();
    root()->open_connection_screen(*opened, std::nullopt);
    QApplication::processEvents();
  }

  // Each row opened, then walked as a screen or as the modal it opened.
  void walk_steps(std::span<const Step> steps) {
    // Rows run strictly in table order, and later rows may rely on the state an earlier one left.
    // A fatal failure in a row's open() therefore ends the whole walk.
    for (const Step& step : steps) {
      ASSERT_NO_FATAL_FAILURE(step.open()) << step.name;
      if (step.modal) {
        // The modal may appear only after open() has returned, so the walk waits until there is
        // one to work on.
        TAVOLN_WAIT_UNTIL(shown_modal(window_) != nullptr) << step.name;
        walk_modal(step.name, step.own_key);
      } else {
        walk_screen(step.name);
      }
    }
  }

  // Gives null when the shown tab is of another type, so a check against nullptr also proves that
  // the right kind of tab was opened.
  template <class View>
  View* shown() const {
    return dynamic_cast<View*>(shown_tab());
  }

  std::shared_ptr<db::RedisClient> admin_;
};

TAVOLN_TEST_LABELS(KeyboardWalkServers, pg, mysql, redis);

TEST_F(KeyboardWalkServers, ThePostgresScreensByKeysAlone) {
  TAVOLN_REQUIRE_PG();
  ASSERT_NO_FATAL_FAILURE(start({}));
  const test::PgServer pg = test::pg_server();
  db::PgConfig target;
  target.host = pg.host;
  target.port = static_cast<std::uint16_t>(pg.port);
  target.user = pg.user;
  target.database = pg.db;
  ASSERT_NO_FATAL_FAILURE(open(target, pg.password));
  TAVOLN_WAIT_UNTIL(workspace() != nullptr);
  WorkspaceTabs& tabs = workspace()->model().tabs();
  // Looks the tab up at each use, so no pointer is taken before the first row has opened it.
  auto users = [&] { return shown<UsersView>(); };
  // The order matters: the permissions row works on the form that the new role row opened, and the
  // drop confirmation is asked for the role opened just before it.
  const Step steps[] = {
      {"users tab",
       [&] {
         tabs.open_users_view();
         ASSERT_NE(users(), nullptr);
         // A later row takes roles().front(), which needs a list that is not empty.
         TAVOLN_WAIT_UNTIL(!users()->model().loading() && !users()->model().roles().empty());
       },
       false},
      {"users tab, new role", [&] { users()->model().new_role(false); }, false},
      {"users tab, permissions", [&] { users()->model().select_editor_tab(1); }, false},
      {"users tab, a role",
       [&] {
         // Leaves the unsaved new role of the rows above before an existing one is opened.
         users()->model().discard_role();
         users()->model().open_role_form(users()->model().roles().front());
         const auto& form = users()->model().form();
         // Either outcome ends the wait, the grants or the error from reading them, so a role
         // whose grants can't be read is walked as well.
         TAVOLN_WAIT_UNTIL(form && (form->grants || form->grants_error));
       },
       false},
      {"users tab, drop confirmation", [&] { users()->model().request_drop(); }, true},
      {"activity monitor",
       [&] {
         tabs.open_activity_view();
         auto* view = shown<ActivityView>();
         ASSERT_NE(view, nullptr);
         TAVOLN_WAIT_UNTIL(!view->model().loading() && !view->model().sessions().empty());
       },
       false},
  };
  walk_steps(steps);
}

TEST_F(KeyboardWalkServers, TheMariadbScreensByKeysAlone) {
  TAVOLN_REQUIRE_MYSQL();
  ASSERT_NO_FATAL_FAILURE(start({}));
  const test::MysqlServer my = test::mysql_server();
  db::MysqlConfig target;
  target.host = my.host;
  target.port = static_cast<std::uint16_t>(my.port);
  target.user = my.user;
  target.database = my.db;
  ASSERT_NO_FATAL_FAILURE(open(target, my.password));
  TAVOLN_WAIT_UNTIL(workspace() != nullptr);
  WorkspaceTabs& tabs = workspace()->model().tabs();
  // The tab is opened by the same call as for PostgreSQL, but the view expected here is another
  // class.
  auto users = [&] { return shown<MysqlUsersView>(); };
  const Step steps[] = {
      {"MariaDB users tab",
       [&] {
         tabs.open_users_view();
         ASSERT_NE(users(), nullptr);
         // Unlike the PostgreSQL table, no row here takes an entry from the list, so the end of
         // loading is enough.
         TAVOLN_WAIT_UNTIL(!users()->model().loading());
       },
       false},
      {"MariaDB users tab, new user", [&] { users()->model().new_user(); }, false},
      {"MariaDB activity monitor",
       [&] {
         tabs.open_activity_view();
         auto* view = shown<ActivityView>();
         ASSERT_NE(view, nullptr);
         TAVOLN_WAIT_UNTIL(!view->model().loading() && !view->model().sessions().empty());
       },
       false},
  };
  walk_steps(steps);
}

TEST_F(KeyboardWalkServers, TheRedisScreenAndDialogsByKeysAlone) {
  TAVOLN_REQUIRE_REDIS();
  ASSERT_NO_FATAL_FAILURE(start({}));
  const test::RedisServer r = test::redis_server();
  db::RedisConfig target;
  target.host = r.host;
  target.port = static_cast<std::uint16_t>(r.port);
  target.database = kWalkDb;
  ASSERT_NO_FATAL_FAILURE(open(target, r.password));
  // Redis has a screen of its own in place of the workspace, so this test reaches it through
  // root() and not through shown().
  auto* screen = qobject_cast<RedisScreen*>(root()->screen());
  ASSERT_NE(screen, nullptr);
  const std::string t = tag();
  // SELECT goes first so that the writes land in the walk's database. The expiry of 90000000 ms is
  // 25 hours: the string key has a TTL to show but can't run out during the walk.
  auto seeded = admin_->exchange({{"SELECT", std::to_string(kWalkDb)},
                                  {"SET", t + ":texto", "valor", "PX", "90000000"},
                                  {"RPUSH", t + ":fila", "a", "b"},
                                  {"SADD", t + ":conjunto", "x", "y"},
                                  {"ZADD", t + ":placar", "1", "ana", "2", "bia"},
                                  {"HSET", t + ":hash", "nome", "Ana"},
                                  {"XADD", t + ":eventos", "1-1", "campo", "v"}});
  ASSERT_TRUE(seeded) << seeded.error();
  RedisScreenModel& model = screen->model();
  model.set_filter_text(t);
  model.submit_filter();
  // scan_started() tells a finished scan from one that has not begun. The keys must be listed
  // before any row runs, because open_key() dereferences what find() returns without a check.
  TAVOLN_WAIT_UNTIL(!model.browser().keys_loading() && model.browser().scan_started() &&
                    model.browser().key_list().known(t + ":eventos"));
  auto open_key = [&](const std::string& suffix) {
    model.open_key(model.browser().key_list().find(t + suffix)->name);
    TAVOLN_WAIT_UNTIL(screen->value().value().has_value() && !screen->value().busy());
  };
  auto add_item = [&](const std::string& suffix, db::RedisKeyType::Kind kind) {
    // suffix and kind are copied because this lambda runs inside walk_steps(), long after the
    // add_item() call that held them has returned. The other captures are locals of the test and
    // outlive the walk.
    return [&, suffix, kind] {
      open_key(suffix);
      screen->dialogs().open_add_item_dialog(db::RedisKeyType{kind, {}}, std::nullopt);
    };
  };
  using Kind = db::RedisKeyType::Kind;
  // The first row opens nothing and walks the screen as the filter left it. The rows after the
  // delete dialog use the other keys, not ":texto".
  const Step steps[] = {
      {"Redis screen", [] {}, false},
      {"Redis string key", [&] { open_key(":texto"); }, false},
      {"Redis list key", [&] { open_key(":fila"); }, false},
      {"Redis set key", [&] { open_key(":conjunto"); }, false},
      {"Redis zset key", [&] { open_key(":placar"); }, false},
      {"Redis hash key", [&] { open_key(":hash"); }, false},
      {"Redis stream key", [&] { open_key(":eventos"); }, false},
      {"Redis console",
       [&] {
         model.set_pane(RedisPane::Console);
         TAVOLN_WAIT_UNTIL(screen->console_view()->model().connected());
       },
       false},
      {"Redis console, a reply",
       [&] {
         ConsoleModel& console = screen->console_view()->model();
         console.set_input_text("PING");
         console.submit();
         // Waits for an entry as well as for the command to end, so the walk meets a console with
         // a reply in it.
         TAVOLN_WAIT_UNTIL(!console.running() && !console.entries().empty());
       },
       false},
      {"Redis server info",
       [&] {
         model.set_pane(RedisPane::Server);
         TAVOLN_WAIT_UNTIL(!screen->server_view()->model().sections().empty());
       },
       false},
      {"new Redis key",
       [&] {
         // The rows before this one left the server pane showing, so the key dialogs start from
         // the keys pane again.
         model.set_pane(RedisPane::Keys);
         screen->dialogs().open_new_key_dialog(false);
       },
       true},
      {"Redis rename", [&] { screen->dialogs().open_rename_dialog(t + ":texto"); }, true},
      {"Redis TTL", [&] { screen->dialogs().open_ttl_dialog(t + ":texto", 90000000); }, true},
      {"Redis delete", [&] { screen->dialogs().confirm_delete_keys({t + ":texto"}); }, true},
      {"Redis add to list", add_item(":fila", Kind::List), true},
      {"Redis add to set", add_item(":conjunto", Kind::Set), true},
      {"Redis add to zset", add_item(":placar", Kind::ZSet), true},
      {"Redis add to hash", add_item(":hash", Kind::Hash), true},
      {"Redis add to stream", add_item(":eventos", Kind::Stream), true},
  };
  walk_steps(steps);
}

}  // namespace
}  // namespace tavoln::ui
