// Test sessions on the harness's PostgreSQL server (tests/servers/start), over TLS as its
// pg_hba demands. Call TAVOLN_REQUIRE_PG() first.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "db/base/tls.h"
#include "db/connection.h"
#include "db/postgres/session.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "support/servers.h"

namespace tavoln::test {

inline db::PgConnectSettings pg_test_settings(db::SslMode mode = db::SslMode::Require,
                                              db::SslFiles files = {}) {
  PgServer srv = pg_server();
  db::PgConnectSettings s;
  s.config.host = srv.host;
  s.config.port = static_cast<std::uint16_t>(srv.port);
  s.config.user = srv.user;
  s.config.password = srv.password;
  s.config.dbname = srv.db;
  auto tls = db::build_tls_setup(mode, files);
  if (!tls) ADD_FAILURE() << tls.error();
  else s.tls = *tls;
  return s;
}

inline db::Connection open_pg(db::PgConnectSettings s = pg_test_settings()) {
  auto c =
      db::pg_open_session(std::make_shared<const db::PgConnectSettings>(std::move(s)), nullptr);
  if (!c) {
    ADD_FAILURE() << c.error();
    std::abort();
  }
  return *c;
}

// A PostgreSQL schema of the test's own ("<prefix><test name>"), made afresh before and
// dropped after: parallel tests never share tables. `q_` is the schema's quoted name.
class PgSchemaTest : public ::testing::Test {
 protected:
  explicit PgSchemaTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    conn_ = open_pg();
    schema_ = prefix_ + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    q_ = db::quote_ident(db::DbKind::Postgres, schema_);
    ASSERT_TRUE(db::execute_script(
        *conn_, "DROP SCHEMA IF EXISTS " + q_ + " CASCADE; CREATE SCHEMA " + q_));
  }
  void TearDown() override {
    if (conn_) (void)db::execute_script(*conn_, "DROP SCHEMA IF EXISTS " + q_ + " CASCADE");
  }
  std::optional<db::Connection> conn_;
  std::string schema_, q_;

 private:
  std::string prefix_;
};

}  // namespace tavoln::test
