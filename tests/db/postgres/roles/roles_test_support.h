// A database of the test's own on the harness's PostgreSQL server and the server-wide roles it
// makes, all named "rolc_..." and dropped at the end, so parallel tests never meet.
// Call from the test thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "db/base/ascii.h"
#include "db/connection.h"
#include "db/postgres/pg_test_support.h"
#include "db/postgres/roles/roles.h"
#include "db/script.h"

namespace tavoln::test {

class PgRolesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    db::ascii_lower_in_place(test);
    tag_ = "rolc_" + test.substr(0, 40);
    admin_ = open_pg();
    ASSERT_TRUE(db::execute_script(*admin_, "DROP DATABASE IF EXISTS " + tag_ + " WITH (FORCE)"));
    ASSERT_TRUE(db::execute_script(*admin_, "CREATE DATABASE " + tag_));
    auto settings = pg_test_settings();
    settings.config.dbname = tag_;
    conn_ = open_pg(settings);
  }
  void TearDown() override {
    conn_.reset();
    if (!admin_) return;
    (void)db::execute_script(*admin_, "DROP DATABASE IF EXISTS " + tag_ + " WITH (FORCE)");
    (void)db::execute_script(*admin_, "DROP DATABASE IF EXISTS " + tag_ + "_x WITH (FORCE)");
    for (const std::string& r : roles_)
      (void)db::execute_script(*admin_, "DROP ROLE IF EXISTS \"" + r + "\"");
  }
  // A role name of this test ("rolc_<test>_<suffix>"), dropped afterwards.
  std::string role(const std::string& suffix) {
    std::string name = tag_ + "_" + suffix;
    if (std::find(roles_.begin(), roles_.end(), name) == roles_.end()) {
      roles_.push_back(name);
      (void)db::execute_script(*admin_, "DROP ROLE IF EXISTS \"" + name + "\"");
    }
    return name;
  }
  void exec(const std::string& sql) {
    auto r = db::execute_script(*conn_, sql);
    ASSERT_TRUE(r) << sql << ": " << r.error();
  }
  const db::PostgresConnection& pg() const { return conn_->postgres(); }
  std::optional<db::RoleInfo> find_role(const std::string& name) {
    auto roles = db::list_roles(pg());
    EXPECT_TRUE(roles) << roles.error();
    if (!roles) return std::nullopt;
    for (const db::RoleInfo& r : *roles)
      if (r.name == name) return r;
    return std::nullopt;
  }

  std::string tag_;  // the database's name and every role's prefix
  std::optional<db::Connection> admin_, conn_;
  std::vector<std::string> roles_;
};

}  // namespace tavoln::test
