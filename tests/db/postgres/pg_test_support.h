// Opening test sessions on the harness's PostgreSQL server (TAVOLN_TEST_PG_* variables).
// A test without a server is skipped, or fails when CI is set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "db/postgres/connection.h"
#include "db/postgres/pg_session.h"

namespace tavoln::test {

inline std::string env_or(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

inline bool have_pg() { return !env_or("TAVOLN_TEST_PG_HOST").empty(); }

#define TAVOLN_REQUIRE_PG()                                                    \
  do {                                                                         \
    if (!::tavoln::test::have_pg()) {                                          \
      if (std::getenv("CI")) FAIL() << "TAVOLN_TEST_PG_HOST is not set";       \
      GTEST_SKIP() << "no PostgreSQL test server (TAVOLN_TEST_PG_HOST unset)"; \
    }                                                                          \
  } while (0)

inline db::PgConnectSettings pg_test_settings() {
  db::PgConnectSettings s;
  s.config.host = env_or("TAVOLN_TEST_PG_HOST", "127.0.0.1");
  s.config.port = static_cast<std::uint16_t>(std::stoi(env_or("TAVOLN_TEST_PG_PORT", "5432")));
  s.config.user = env_or("TAVOLN_TEST_PG_USER", "postgres");
  s.config.password = env_or("TAVOLN_TEST_PG_PASSWORD");
  s.config.dbname = env_or("TAVOLN_TEST_PG_DB", "postgres");
  return s;
}

inline db::Connection open_pg(db::PgConnectSettings s = pg_test_settings()) {
  auto c = db::pg_open_session(std::make_shared<const db::PgConnectSettings>(std::move(s)), nullptr);
  if (!c) {
    ADD_FAILURE() << c.error();
    std::abort();
  }
  return *c;
}

}  // namespace tavoln::test
