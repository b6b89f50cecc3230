// MySQL client connections against MariaDB: over TLS the chain is checked with a CA, the host
// name only in verify-full, a wrong CA is refused; LOAD DATA LOCAL is off.
#include "db/mysql/connection.h"

#include <gtest/gtest.h>

#include "db/script.h"
#include "mysql_test_support.h"

namespace tavoln::db {
namespace {

std::string cipher_of(const Connection& c) {
  auto r = run_script(c, "SHOW SESSION STATUS LIKE 'Ssl_cipher'", 0, 1);
  return r && !r->rows.empty() ? value_to_string(r->rows[0][1]) : std::string("<erro>");
}

TEST(MysqlTlsMysql, CaChecksTheChainAndVerifyFullTheHost) {
  TAVOLN_REQUIRE_MYSQL();
  const std::string db = test::mysql_server().db;
  struct Case {
    const char* what;
    std::string ca;
    bool accept_any, skip_host;
    std::string host;
    bool connects;
  } cases[] = {
      {"require without CA", "", true, true, "127.0.0.1", true},
      {"verify-ca with the server's CA", test::mysql_server().ca, false, true, "127.0.0.1", true},
      {"verify-full with the server's CA", test::mysql_server().ca, false, false, "127.0.0.1", true},
      {"verify-ca with another CA", "/etc/ssl/certs/ISRG_Root_X1.pem", false, true, "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    MysqlConnectOptions o = test::mysql_options(db);
    o.host = c.host;
    o.tls = true;
    if (!c.ca.empty()) o.tls_ca = c.ca;
    o.tls_accept_any_cert = c.accept_any;
    o.tls_skip_host_check = c.skip_host;
    auto conn = open_mysql(o, test::mysql_config(db));
    EXPECT_EQ(conn.has_value(), c.connects) << c.what << ": " << (conn ? "" : conn.error());
    if (conn) {
      EXPECT_NE(cipher_of(*conn), "") << c.what;
    }
  }
}

TEST(MysqlTlsMysql, PlainConnectionWhenTlsIsOff) {
  TAVOLN_REQUIRE_MYSQL();
  const std::string db = test::mysql_server().db;
  auto conn = open_mysql(test::mysql_options(db), test::mysql_config(db));
  ASSERT_TRUE(conn.has_value()) << conn.error();
  EXPECT_EQ(cipher_of(*conn), "");
  // A server may not read client files: LOAD DATA LOCAL is refused by the client.
  auto load = execute_script(*conn, "CREATE TEMPORARY TABLE li (a TEXT);"
                                    "LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE li");
  EXPECT_FALSE(load.has_value());
}

}  // namespace
}  // namespace tavoln::db
