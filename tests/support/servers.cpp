// Reads the test servers' settings from the variables tests/servers/start writes to env.sh.

#include "support/servers.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

#include <unistd.h>

#include "db/base/parse_int.h"

namespace tavoln::test {

// Unset and set-but-empty both come back as "", so the guards in servers.h treat an exported but
// blank variable as a missing server. The null check has to come first, because building a
// std::string from a null pointer is undefined.
std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Text that does not parse and numbers outside 1 to 65535 all end as 0: "5432" gives 5432, while
// "0" and "70000" give 0. The upper bound also lets redis_connect.h narrow the result to 16 bits
// without changing it.
int env_port(const char* name) {
  const std::string text = env_or_empty(name);
  const auto port = db::parse_int<int>(text);
  if (!port || *port <= 0 || *port > 65535) return 0;
  return *port;
}

// Only emptiness counts, so CI=0 or CI=false still turns skips into failures.
bool in_ci() { return !env_or_empty("CI").empty(); }

// Only builds the text; the guard macros choose between failing and skipping with the same
// in_ci(), which keeps the closing sentence in step with the outcome.
std::string missing_server_message(const char* server, const char* variable) {
  std::string message = std::string(server) + " test server is not running (" + variable +
                        " is not set). scripts/test starts all test servers; by hand: "
                        "source \"$(tests/servers/start)\", and tests/servers/stop afterwards.";
  if (in_ci()) message += " CI is set, so this fails instead of skipping.";
  return message;
}

std::string missing_keyring_message() {
  std::string message =
      "No unlocked test keyring (TAVOLN_TEST_KEYRING is not set). Run the tests inside "
      "tests/servers/with-keyring, as scripts/test does.";
  if (in_ci()) message += " CI is set, so this fails instead of skipping.";
  return message;
}

// Walks PATH entry by entry without starting a shell. With "/a::/b" it tries "/a", then "." for
// the empty middle entry, then "/b".
bool tool_on_path(const char* program) {
  const std::string path = env_or_empty("PATH");
  std::size_t start = 0;
  // <= rather than <, so that an empty entry at the very end ("/a:") or an empty PATH still gets
  // its turn as ".".
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string folder = end > start ? path.substr(start, end - start) : ".";
    const std::string file = folder + "/" + program;
    if (access(file.c_str(), X_OK) == 0) return true;
    // After the last entry end equals path.size(), so this steps past it and ends the loop.
    start = end + 1;
  }
  return false;
}

std::string missing_tool_message(const char* program, const char* package) {
  std::string message = std::string(program) +
                        " is not on PATH; scripts/setup installs it (Debian package " + package +
                        ").";
  if (in_ci()) message += " CI is set, so this fails instead of skipping.";
  return message;
}

// Reads the environment afresh on each call and reports nothing missing: absent settings stay ""
// or 0. TAVOLN_REQUIRE_PG checks the host variable alone.
PgServer pg_server() {
  PgServer s;
  s.host = env_or_empty("TAVOLN_TEST_PG_HOST");
  s.port = env_port("TAVOLN_TEST_PG_PORT");
  s.user = env_or_empty("TAVOLN_TEST_PG_USER");
  s.password = env_or_empty("TAVOLN_TEST_PG_PASSWORD");
  s.db = env_or_empty("TAVOLN_TEST_PG_DB");
  s.ca = env_or_empty("TAVOLN_TEST_PG_CA");
  s.cert_user = env_or_empty("TAVOLN_TEST_PG_CERT_USER");
  s.client_cert = env_or_empty("TAVOLN_TEST_PG_CLIENT_CERT");
  s.client_key = env_or_empty("TAVOLN_TEST_PG_CLIENT_KEY");
  s.socket_dir = env_or_empty("TAVOLN_TEST_PG_SOCKET_DIR");
  s.superuser = env_or_empty("TAVOLN_TEST_PG_SUPERUSER");
  s.bin = env_or_empty("TAVOLN_TEST_PG_BIN");
  return s;
}

MysqlServer mysql_server() {
  MysqlServer s;
  s.host = env_or_empty("TAVOLN_TEST_MYSQL_HOST");
  s.port = env_port("TAVOLN_TEST_MYSQL_PORT");
  s.user = env_or_empty("TAVOLN_TEST_MYSQL_USER");
  s.password = env_or_empty("TAVOLN_TEST_MYSQL_PASSWORD");
  s.db = env_or_empty("TAVOLN_TEST_MYSQL_DB");
  s.ca = env_or_empty("TAVOLN_TEST_MYSQL_CA");
  s.socket = env_or_empty("TAVOLN_TEST_MYSQL_SOCKET");
  return s;
}

RedisServer redis_server() {
  RedisServer s;
  s.host = env_or_empty("TAVOLN_TEST_REDIS_HOST");
  s.port = env_port("TAVOLN_TEST_REDIS_PORT");
  s.password = env_or_empty("TAVOLN_TEST_REDIS_PASSWORD");
  s.acl_user = env_or_empty("TAVOLN_TEST_REDIS_ACL_USER");
  s.acl_password = env_or_empty("TAVOLN_TEST_REDIS_ACL_PASSWORD");
  // Parsed apart from the plain port, so either can be 0 while the other is usable.
  s.tls_port = env_port("TAVOLN_TEST_REDIS_TLS_PORT");
  s.ca = env_or_empty("TAVOLN_TEST_REDIS_CA");
  s.client_cert = env_or_empty("TAVOLN_TEST_REDIS_CLIENT_CERT");
  s.client_key = env_or_empty("TAVOLN_TEST_REDIS_CLIENT_KEY");
  return s;
}

SshServer ssh_server() {
  SshServer s;
  s.host = env_or_empty("TAVOLN_TEST_SSH_HOST");
  s.port = env_port("TAVOLN_TEST_SSH_PORT");
  s.jump_port = env_port("TAVOLN_TEST_SSH_JUMP_PORT");
  s.user = env_or_empty("TAVOLN_TEST_SSH_USER");
  s.password = env_or_empty("TAVOLN_TEST_SSH_PASSWORD");
  s.key_ed25519 = env_or_empty("TAVOLN_TEST_SSH_KEY_ED25519");
  s.key_rsa = env_or_empty("TAVOLN_TEST_SSH_KEY_RSA");
  s.rsa_passphrase = env_or_empty("TAVOLN_TEST_SSH_KEY_RSA_PASSPHRASE");
  s.agent_key = env_or_empty("TAVOLN_TEST_SSH_AGENT_KEY");
  // The agent's standard variable, not one with the test prefix, so it can be filled from the
  // surrounding session even when no test server is set up.
  s.agent_socket = env_or_empty("SSH_AUTH_SOCK");
  s.host_keys = env_or_empty("TAVOLN_TEST_SSH_HOST_KEYS");
  return s;
}

}  // namespace tavoln::test
