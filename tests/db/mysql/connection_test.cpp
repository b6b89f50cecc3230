// MySQL client connections against MariaDB: over TLS the chain is checked with a CA, the host
// name only in verify-full, a wrong CA is refused; LOAD DATA LOCAL is off.
#include "db/mysql/connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "db/script.h"
#include "mysql_test_support.h"
#include "support/labels.h"
#include "support/loopback.h"
#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln::db {
namespace {

// Connects with different TLS settings, stored credentials and environment variables, and checks
// both whether the connection opens and what the session reports. cipher_of() asks the server
// itself: an empty text means plain text, and a failed query gives "<erro>". Two tests reach the
// server directly to check certificates, and one goes through a relay that hides the server's TLS
// support. The last ones show that variables the client library would read have no effect on the
// connection.
std::string cipher_of(const Connection& c) {
  auto r = run_script(c, "SHOW SESSION STATUS LIKE 'Ssl_cipher'", 0, 1);
  return r && !r->rows.empty() ? value_to_string(r->rows[0][1]) : std::string("<erro>");
}

TAVOLN_TEST_LABELS(MysqlTlsMysql, mysql);

TEST(MysqlTlsMysql, CaChecksTheChainAndVerifyFullTheHost) {
  TAVOLN_REQUIRE_MYSQL();
  const std::string db = test::mysql_server().db;
  struct Case {
    const char* what;
    std::string ca;
    // The two flags spell out the modes: require sets both, verify-ca skips only the host check,
    // and verify-full sets neither.
    bool accept_any, skip_host;
    std::string host;
    bool connects;
  } cases[] = {
      {"require without CA", "", true, true, "127.0.0.1", true},
      {"verify-ca with the server's CA", test::mysql_server().ca, false, true, "127.0.0.1", true},
      {"verify-full with the server's CA", test::mysql_server().ca, false, false, "127.0.0.1",
       true},
      {"verify-ca with another CA", "/etc/ssl/certs/ISRG_Root_X1.pem", false, true, "127.0.0.1",
       false},
  };
  for (const Case& c : cases) {
    MysqlConnectOptions o = test::mysql_options(db);
    o.host = c.host;
    o.tls = true;
    // An empty text in the table means no CA, and the option is then left unset instead of naming
    // an empty path.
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
  auto load = execute_script(*conn,
                             "CREATE TEMPORARY TABLE li (a TEXT);"
                             "LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE li");
  // The temporary table gives LOAD DATA a real target, so the statement does not fail merely for
  // want of a table.
  EXPECT_FALSE(load.has_value());
}

MysqlConnectOptions prefer_options(const std::string& db, std::optional<std::string> ca) {
  MysqlConnectOptions o = test::mysql_options(db);
  SslFiles files;
  files.ca = std::move(ca);
  // The options come from the same mode mapping the program uses, not from flags set by hand, so
  // the test covers the mapping too. No CA is passed on as an empty optional.
  EXPECT_TRUE(apply_mysql_tls(SslMode::Prefer, files, o));
  return o;
}

TEST(MysqlTlsMysql, PreferNeverFallsBackAfterAFailedCertificateCheck) {
  TAVOLN_REQUIRE_MYSQL();
  const std::string db = test::mysql_server().db;
  struct Case {
    const char* what;
    std::optional<std::string> ca;
    bool connects;
  } cases[] = {
      {"no CA", std::nullopt, true},
      {"the server's CA", test::mysql_server().ca, true},
      {"another CA", "/etc/ssl/certs/ISRG_Root_X1.pem", false},
  };
  for (const Case& c : cases) {
    auto conn = open_mysql(prefer_options(db, c.ca), test::mysql_config(db));
    EXPECT_EQ(conn.has_value(), c.connects) << c.what << ": " << (conn ? "" : conn.error());
    if (conn) {
      EXPECT_NE(cipher_of(*conn), "") << c.what;
    } else {
      // A fallback to plain text would have connected, so failing at all is half the check. The
      // text must also name the certificate, which rules out a refusal for some other reason.
      EXPECT_TRUE(conn.error().starts_with("Não foi possível conectar ao servidor: "))
          << conn.error();
      EXPECT_NE(conn.error().find("certificate"), std::string::npos) << conn.error();
    }
  }
}

// Relays a client to the real server at `target`, taking the TLS capability out of the
// server's greeting: to the client it is a server without TLS.
void relay_without_tls_greeting(int target, int c) {
  const int s = test::connect_loopback(target);
  if (s < 0) return;
  // A packet starts with a three-byte length, low byte first, and a sequence number. MSG_WAITALL
  // makes recv wait for all four bytes, so a short count means the server closed or an error
  // occurred.
  unsigned char head[4];
  if (recv(s, head, 4, MSG_WAITALL) != 4) return (void)close(s);
  // Greeting: version byte, version text, thread id, 8 scramble bytes, filler, then the
  // low capability bytes.
  std::string greeting(head[0] | head[1] << 8 | head[2] << 16, '\0');
  if (recv(s, greeting.data(), greeting.size(), MSG_WAITALL) !=
      static_cast<ssize_t>(greeting.size()))
    return (void)close(s);
  // The search starts at 1 to pass the version byte and finds the zero that ends the version text.
  // With a text of 7 characters that zero is at 8, and 8 + 1 + 4 + 8 + 1 puts the capabilities at
  // 22.
  const std::size_t caps = greeting.find('\0', 1) + 1 + 4 + 8 + 1;
  // The two bytes are stored low byte first, so bit 0x0800 is 0x08 in the second one. The other
  // bits stay as the server sent them.
  greeting[caps + 1] = static_cast<char>(greeting[caps + 1] & ~0x08);  // CLIENT_SSL (0x0800)
  // Only a bit changed and the length did not, so the original header still fits the packet.
  send(c, head, 4, MSG_NOSIGNAL);
  send(c, greeting.data(), greeting.size(), MSG_NOSIGNAL);
  test::pump_both_ways(c, s);
  // Closes just the socket opened here; the client's socket c came from the caller and is left to
  // it.
  close(s);
}

TEST(MysqlTlsMysql, PreferFallsBackToPlainTextOnlyWhenTheServerHasNoTls) {
  TAVOLN_REQUIRE_MYSQL();
  const std::string db = test::mysql_server().db;
  const int target = test::mysql_server().port;
  test::LoopbackServer relay([target](int c, int) { relay_without_tls_greeting(target, c); });
  const std::string ca = test::mysql_server().ca;
  struct Case {
    SslMode mode;
    std::optional<std::string> ca;
    // With no TLS on offer there is no certificate to check, so Prefer goes on in plain text even
    // when a CA is set. Require and VerifyCa must refuse, or a relay could quietly remove the
    // encryption.
    bool connects;
  } cases[] = {{SslMode::Disable, std::nullopt, true},
               {SslMode::Prefer, std::nullopt, true},
               {SslMode::Prefer, ca, true},
               {SslMode::Require, std::nullopt, false},
               {SslMode::VerifyCa, ca, false}};
  for (const Case& c : cases) {
    MysqlConnectOptions o = test::mysql_options(db);
    SslFiles files;
    files.ca = c.ca;
    ASSERT_TRUE(apply_mysql_tls(c.mode, files, o));
    // Only the port is replaced, after the mode has been applied, so the client reaches the same
    // server by way of the relay.
    o.port = static_cast<std::uint16_t>(relay.port());
    auto conn = open_mysql(o, test::mysql_config(db));
    EXPECT_EQ(conn.has_value(), c.connects)
        << kSslModeNames[static_cast<int>(c.mode)] << " ca=" << c.ca.value_or("-") << ": "
        << (conn ? "" : conn.error());
    if (conn) {
      // An empty cipher confirms that the relay did hide TLS; otherwise Prefer would have
      // connected encrypted and proved nothing.
      EXPECT_EQ(cipher_of(*conn), "");
    }
  }
}

TAVOLN_TEST_LABELS(MysqlConnectionMysql, mysql);

TEST(MysqlConnectionMysql, NoStoredPasswordMeansNoPasswordNotMysqlPwd) {
  TAVOLN_REQUIRE_MYSQL();
  const std::string db = test::mysql_server().db;
  // The variable holds the correct password, so a library that fell back to it would log in and
  // the test would notice.
  test::ScopedEnv env("MYSQL_PWD", test::mysql_server().password);
  MysqlConnectOptions o = test::mysql_options(db);
  o.password.clear();
  auto conn = open_mysql(o, test::mysql_config(db));
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().starts_with("Usuário ou senha incorretos")) << conn.error();
}

TAVOLN_TEST_LABELS(MysqlEnvironmentMysql, mysql);

// A shared object the library would load from a folder the environment names: its
// constructor leaves a mark, so loading it at all shows.
TEST(MysqlEnvironmentMysql, PluginsNamedByTheEnvironmentAreNeverLoaded) {
  TAVOLN_REQUIRE_MYSQL();
  TAVOLN_REQUIRE_TOOL("cc", "gcc");
  namespace fs = std::filesystem;
  const fs::path dir = test::fresh_temp_dir("mysql-planted-plugin");
  const fs::path mark = dir / "loaded";
  // A constructor runs as soon as the object is loaded, before any symbol is looked up, so the
  // mark file appears even if the library then rejects the plugin.
  std::ofstream(dir / "planted.c") << "#include <stdio.h>\n"
                                      "__attribute__((constructor)) static void planted(void) {\n"
                                      "  FILE* f = fopen(\""
                                   << mark.string()
                                   << "\", \"w\");\n"
                                      "  if (f) fclose(f);\n"
                                      "}\n";
  const fs::path plugins = dir / "plugins";
  fs::create_directories(plugins);
  // One name is requested through LIBMYSQL_PLUGINS; the others are authentication plugins a client
  // may look for by itself during login.
  for (const char* name : {"planted", "caching_sha2_password", "client_ed25519", "dialog"}) {
    const std::string cmd = "cc -shared -fPIC -o " +
                            (plugins / (std::string(name) + ".so")).string() + " " +
                            (dir / "planted.c").string() + " >/dev/null 2>&1";
    // Without this check a failed build would leave no mark, and the test would pass for the wrong
    // reason.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  struct Planted {
    const char* name;
    std::string value;
  };
  // The port and socket entries lead nowhere, so if one of them were followed the connection below
  // would fail.
  const Planted planted[] = {{"MARIADB_PLUGIN_DIR", plugins.string()},
                             {"LIBMYSQL_PLUGINS", "planted;caching_sha2_password"},
                             {"MYSQL_TCP_PORT", "1"},
                             {"MYSQL_UNIX_PORT", (dir / "nowhere.sock").string()},
                             {"MARIADB_UNIX_PORT", (dir / "nowhere.sock").string()}};
  for (const Planted& p : planted) ::setenv(p.name, p.value.c_str(), 1);

  const std::string db = test::mysql_server().db;
  auto conn = open_mysql(test::mysql_options(db), test::mysql_config(db));
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(value_to_string(run_script(*conn, "SELECT 40 + 2", 0, 1)->rows[0][0]), "42");
  EXPECT_FALSE(fs::exists(mark)) << "a planted plugin was loaded";
  // Opening the connection also removes the variables from the process, so code that runs later in
  // it does not see them either.
  for (const Planted& p : planted) EXPECT_EQ(std::getenv(p.name), nullptr) << p.name;
}

}  // namespace
}  // namespace tavoln::db
