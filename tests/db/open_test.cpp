// Opening stored targets: secrets given or from the keyring, read-only sessions, identity.
#include "db/open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "db/mysql/connection.h"
#include "db/postgres/pg_test_support.h"
#include "db/postgres/session.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

// Opens the test PostgreSQL server through open_connection and checks what the connection then
// gives back: the settings it was opened with, and further sessions with those same settings.
// target() holds everything but the password, which each server test passes separately in
// ConnectionSecrets. The last test needs no server: it builds Connection values by hand for the
// three engines and expects every attempt at a second session to be refused.
PgConfig target() {
  test::PgServer s = test::pg_server();
  PgConfig c;
  c.host = s.host;
  c.port = static_cast<std::uint16_t>(s.port);
  c.user = s.user;
  c.database = s.db;
  // VerifyFull checks both the certificate chain and the host name, so the CA file has to match
  // the server and the host must be a name its certificate covers.
  c.ssl = SslMode::VerifyFull;
  c.ssl_files.ca = s.ca;
  return c;
}

TAVOLN_TEST_LABELS(OpenConnectionPg, pg);

TEST(OpenConnectionPg, ReadOnlyTargetAndIdentity) {
  TAVOLN_REQUIRE_PG();
  PgConfig cfg = target();
  cfg.read_only = true;
  auto opened = open_connection(cfg, false, ConnectionSecrets{test::pg_server().password, ""});
  ASSERT_TRUE(opened) << opened.error();
  const Connection& c = opened->sql();
  auto write = execute_script(c, "CREATE TABLE ro_should_fail (a int)");
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().starts_with(
      "A conexão está em modo somente leitura (não dá para executar CREATE TABLE)"))
      << write.error();
  DbTarget id = connection_identity(c);
  ASSERT_TRUE(std::holds_alternative<PgConfig>(id));
  EXPECT_EQ(std::get<PgConfig>(id), cfg);
  // The second session is opened from the first alone, with no secrets passed in, and must report
  // the same settings, read_only included.
  auto further = open_query_connection(c);
  ASSERT_TRUE(further) << further.error();
  EXPECT_EQ(std::get<PgConfig>(connection_identity(*further)), cfg);
}

TEST(OpenConnectionPg, WrongPassword) {
  TAVOLN_REQUIRE_PG();
  auto bad = open_connection(target(), false, ConnectionSecrets{"errada", ""});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Usuário ou senha incorretos");
}

// A connection handed in without what opened it (no file path, no kept settings) refuses a
// second session with a message instead of reading what is not there.
TEST(OpenFurther, ConnectionWithoutItsOpeningDataIsRefused) {
  auto pg_bare = std::make_shared<PgShared>();
  auto my_bare = std::make_shared<MysqlShared>();
  auto my_options_only = std::make_shared<MysqlShared>();
  // Options alone are not enough to reopen: this case must be refused just like the one with an
  // empty MysqlShared.
  my_options_only->options = std::make_shared<const MysqlConnectOptions>();
  const std::vector<Connection> cases = {
      Connection{SqliteConnection{std::make_shared<SqliteDb>(), nullptr, false, false}},
      Connection{PostgresConnection{nullptr, false}},
      Connection{PostgresConnection{pg_bare, false}},
      Connection{MysqlConnection{nullptr, false, false}},
      Connection{MysqlConnection{my_bare, false, false}},
      Connection{MysqlConnection{my_options_only, false, false}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Both ways to a further session are tried on each case and must give the same message.
    for (const auto& opened :
         {open_query_connection(cases[i]), open_unlimited_connection(cases[i])}) {
      ASSERT_FALSE(opened) << i;
      EXPECT_EQ(opened.error(), kCannotReopen) << i;
    }
  }
}

}  // namespace
}  // namespace tavoln::db
