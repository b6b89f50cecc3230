// The real test servers tests/servers/start runs: their settings, read from the environment it
// writes, and guards that fail a server test not labelled for its server and skip it when the
// server is absent (fail it under CI). The settings only read the environment, so they are safe
// from any thread; the guards run on the test thread.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/labels.h"

namespace tavoln::test {

// The variable's value, or "" when it is unset.
std::string env_or_empty(const char* name);

// The variable as a TCP port; 0 when it is unset or not a port number.
int env_port(const char* name);

// True when CI is set and non-empty: there a missing server is a fault of the run, not of the
// developer's machine, so server tests fail instead of skipping.
bool in_ci();

// Says which server is missing, which variable showed it, and how to start it.
std::string missing_server_message(const char* server, const char* variable);
std::string missing_keyring_message();

// True when `program` is an executable file in one of PATH's folders.
bool tool_on_path(const char* program);
// Says which program is missing and that scripts/setup installs its Debian package.
std::string missing_tool_message(const char* program, const char* package);

struct PgServer {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::string db;
  std::string ca;           // CA certificate that signed the server's certificate
  std::string cert_user;    // role that logs in with the client certificate only
  std::string client_cert;
  std::string client_key;   // mode 0600, as libpq demands
  std::string socket_dir;   // trust login as superuser, for test setup
  std::string superuser;
  std::string bin;          // /usr/lib/postgresql/15/bin (psql, pg_dump ...)
};
PgServer pg_server();

struct MysqlServer {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::string db;
  std::string ca;
  std::string socket;
};
MysqlServer mysql_server();

struct RedisServer {
  std::string host;
  int port = 0;
  std::string password;      // the default user's (requirepass)
  std::string acl_user;
  std::string acl_password;
  int tls_port = 0;          // client certificate optional there
  std::string ca;
  std::string client_cert;
  std::string client_key;
};
RedisServer redis_server();

struct SshServer {
  std::string host;
  int port = 0;
  int jump_port = 0;         // a second sshd that forwards to port
  std::string user;
  std::string password;      // empty when the servers run as a normal user (no password logins)
  std::string key_ed25519;   // no passphrase
  std::string key_rsa;       // encrypted with rsa_passphrase
  std::string rsa_passphrase;
  std::string agent_key;     // the key the agent at SSH_AUTH_SOCK holds; in no other file login
  std::string agent_socket;
  std::string
      host_keys;     // known_hosts lines for both sshd, as [127.0.0.1]:port and [localhost]:port
};
SshServer ssh_server();

}  // namespace tavoln::test

// Fails the current test unless it is declared with LABEL (support/labels.h), so that every
// server test is in its label's runs; then skips it (fails it when CI is set) unless the
// environment variable VAR, which tests/servers/start exports for SERVER, is set. Use at the
// top of a test body, SetUp() or SetUpTestSuite().
#define TAVOLN_REQUIRE_LABEL(label)                                 \
  do {                                                              \
    if (!::tavoln::test::running_test_has_label(label)) {           \
      GTEST_FAIL() << ::tavoln::test::missing_label_message(label); \
    }                                                               \
  } while (false)

#define TAVOLN_REQUIRE_SERVER(server, var, label)                            \
  do {                                                                       \
    TAVOLN_REQUIRE_LABEL(label);                                             \
    if (::tavoln::test::env_or_empty(var).empty()) {                         \
      if (::tavoln::test::in_ci()) {                                         \
        GTEST_FAIL() << ::tavoln::test::missing_server_message(server, var); \
      } else {                                                               \
        GTEST_SKIP() << ::tavoln::test::missing_server_message(server, var); \
      }                                                                      \
    }                                                                        \
  } while (false)

#define TAVOLN_REQUIRE_PG() TAVOLN_REQUIRE_SERVER("PostgreSQL", "TAVOLN_TEST_PG_HOST", "pg")
#define TAVOLN_REQUIRE_MYSQL() TAVOLN_REQUIRE_SERVER("MariaDB", "TAVOLN_TEST_MYSQL_HOST", "mysql")
#define TAVOLN_REQUIRE_REDIS() TAVOLN_REQUIRE_SERVER("Redis", "TAVOLN_TEST_REDIS_HOST", "redis")
#define TAVOLN_REQUIRE_SSH() TAVOLN_REQUIRE_SERVER("OpenSSH", "TAVOLN_TEST_SSH_HOST", "ssh")

// Same for the Secret Service: tests/servers/with-keyring sets TAVOLN_TEST_KEYRING once its
// private keyring has stored and found a secret.
#define TAVOLN_REQUIRE_KEYRING()                                       \
  do {                                                                 \
    TAVOLN_REQUIRE_LABEL("keyring");                                   \
    if (::tavoln::test::env_or_empty("TAVOLN_TEST_KEYRING").empty()) { \
      if (::tavoln::test::in_ci()) {                                   \
        GTEST_FAIL() << ::tavoln::test::missing_keyring_message();     \
      } else {                                                         \
        GTEST_SKIP() << ::tavoln::test::missing_keyring_message();     \
      }                                                                \
    }                                                                  \
  } while (false)

// Same for a program a test drives (puttygen ...): scripts/setup installs PACKAGE, so under CI
// its absence is a fault of the run.
#define TAVOLN_REQUIRE_TOOL(program, package)                                   \
  do {                                                                          \
    if (!::tavoln::test::tool_on_path(program)) {                               \
      if (::tavoln::test::in_ci()) {                                            \
        GTEST_FAIL() << ::tavoln::test::missing_tool_message(program, package); \
      } else {                                                                  \
        GTEST_SKIP() << ::tavoln::test::missing_tool_message(program, package); \
      }                                                                         \
    }                                                                           \
  } while (false)
