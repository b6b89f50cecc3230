// Smoke tests of the test servers tests/servers/start runs: each accepts, through the client
// library the program uses, every kind of login the engine tests build on.

#include <arpa/inet.h>
#include <libsecret/secret.h>
#include <libssh/libssh.h>
#include <mysql.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/labels.h"
#include "support/servers.h"

namespace tavoln::test {
namespace {

// --- PostgreSQL ---------------------------------------------------------------------------

using PgConn = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using PgParams = std::vector<std::pair<std::string, std::string>>;

// Returns a connection object even when the login failed, so callers must check PQstatus and can
// read the reason with PQerrorMessage. The two arrays only borrow the strings of params, which
// outlive the call.
PgConn pg_connect(const PgParams& params) {
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [key, value] : params) {
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  keys.push_back("connect_timeout");
  values.push_back("10");
  // libpq finds the end of the parallel arrays by the null keyword, so this has to come after the
  // last pair.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // The 0 turns off the expansion of dbname: it is taken as a plain name, not as a connection
  // string.
  return PgConn(PQconnectdbParams(keys.data(), values.data(), 0), &PQfinish);
}

// Hands a failure back as text, so a caller's EXPECT_EQ shows the server's message in place of the
// value. Anything but exactly one row counts as a failure. The value is copied into the string
// before the result is freed.
std::string pg_scalar(PGconn* conn, const char* sql) {
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn, sql), &PQclear);
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1) {
    return std::string("error: ") + PQerrorMessage(conn);
  }
  return PQgetvalue(result.get(), 0, 0);
}

// Verified TLS to the test server as USER, without credentials yet.
PgParams pg_tls_params(const PgServer& pg, const std::string& host, const std::string& user) {
  // verify-full checks the certificate's chain against the given CA and also its name against
  // host, so the choice of host decides which certificate entry is tested.
  return {{"host", host},    {"port", std::to_string(pg.port)}, {"user", user},
          {"dbname", pg.db}, {"sslmode", "verify-full"},        {"sslrootcert", pg.ca}};
}

TAVOLN_TEST_LABELS(HarnessPg, pg);

// "localhost" checks the certificate's DNS name; channel_binding=require is only met by
// SCRAM-SHA-256-PLUS, so a server that fell back to trust or md5 fails here.
TEST(HarnessPg, ScramPasswordLoginOverVerifiedTls) {
  TAVOLN_REQUIRE_PG();
  const PgServer pg = pg_server();
  PgParams params = pg_tls_params(pg, "localhost", pg.user);
  params.emplace_back("password", pg.password);
  params.emplace_back("channel_binding", "require");

  PgConn conn = pg_connect(params);
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  EXPECT_EQ(PQsslInUse(conn.get()), 1);
  EXPECT_EQ(pg_scalar(conn.get(), "SELECT 1"), "1");
  EXPECT_EQ(pg_scalar(conn.get(), "SELECT current_user"), pg.user);

  PgParams wrong = pg_tls_params(pg, "localhost", pg.user);
  // Appending to the right password gives a wrong one whatever the server was set up with.
  wrong.emplace_back("password", pg.password + "x");
  PgConn refused = pg_connect(wrong);
  EXPECT_EQ(PQstatus(refused.get()), CONNECTION_BAD);
  // The message is checked too, since an unreachable server or a failed TLS handshake would also
  // leave the connection bad.
  EXPECT_NE(std::string(PQerrorMessage(refused.get())).find("password authentication failed"),
            std::string::npos)
      << PQerrorMessage(refused.get());
}

// The exported host is 127.0.0.1, so this also checks the certificate's IP address entry.
TEST(HarnessPg, ClientCertificateLogin) {
  TAVOLN_REQUIRE_PG();
  const PgServer pg = pg_server();
  PgParams params = pg_tls_params(pg, pg.host, pg.cert_user);
  // No password is given, so the certificate and its key are the only credentials offered.
  params.emplace_back("sslcert", pg.client_cert);
  params.emplace_back("sslkey", pg.client_key);

  PgConn conn = pg_connect(params);
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  EXPECT_EQ(pg_scalar(conn.get(), "SELECT current_user"), pg.cert_user);
  // Asks the server which certificate it saw. The view has a row per backend, so the filter on
  // this connection's own process leaves the single row pg_scalar needs.
  EXPECT_EQ(pg_scalar(conn.get(), "SELECT client_dn FROM pg_stat_ssl WHERE pid = pg_backend_pid()"),
            "/CN=" + pg.cert_user);

  // Without the certificate the same role gets in by no other method. (A missing sslcert file
  // makes libpq send none; leaving it out would fall back to ~/.postgresql.)
  PgParams without = pg_tls_params(pg, pg.host, pg.cert_user);
  without.emplace_back("sslcert", "/nonexistent/client.crt");
  PgConn refused = pg_connect(without);
  EXPECT_EQ(PQstatus(refused.get()), CONNECTION_BAD);
  EXPECT_NE(std::string(PQerrorMessage(refused.get())).find("certificate"), std::string::npos)
      << PQerrorMessage(refused.get());
}

// --- MariaDB ------------------------------------------------------------------------------

using MysqlConn = std::unique_ptr<MYSQL, decltype(&mysql_close)>;

// TCP is forced: without it libmariadb takes "localhost" to mean the default unix socket.
MysqlConn mysql_new() {
  // mysql_init allocates the handle, and mysql_close frees it whether or not a login ever
  // succeeded, so a refused connection needs no other cleanup.
  MysqlConn conn(mysql_init(nullptr), &mysql_close);
  unsigned int protocol = MYSQL_PROTOCOL_TCP;
  unsigned int timeout = 10;
  // These options take effect at connect time and so must be set before mysql_login.
  mysql_optionsv(conn.get(), MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(conn.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  return conn;
}

// Only tells whether the login worked; the reason stays in conn for mysql_error and mysql_errno.
// The host is a parameter of its own so that a test can choose the name the certificate is checked
// against.
bool mysql_login(MYSQL* conn, const MysqlServer& my, const std::string& host,
                 const std::string& password) {
  return mysql_real_connect(conn, host.c_str(), my.user.c_str(), password.c_str(), my.db.c_str(),
                            static_cast<unsigned int>(my.port), nullptr, 0) != nullptr;
}

// Like pg_scalar, it returns failures as text for the comparison to show. Storing the result
// fetches all rows, which leaves the connection free for the next query, and the value is copied
// before the result is freed. No row and a NULL value are both reported as "no value".
std::string mysql_scalar(MYSQL* conn, const char* sql) {
  if (mysql_query(conn, sql) != 0) return std::string("error: ") + mysql_error(conn);
  std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> result(mysql_store_result(conn),
                                                                  &mysql_free_result);
  if (!result) return std::string("error: ") + mysql_error(conn);
  MYSQL_ROW row = mysql_fetch_row(result.get());
  if (!row || !row[0]) return "error: no value";
  return row[0];
}

TAVOLN_TEST_LABELS(HarnessMysql, mysql);

TEST(HarnessMysql, PasswordLoginOverTcp) {
  TAVOLN_REQUIRE_MYSQL();
  const MysqlServer my = mysql_server();

  MysqlConn conn = mysql_new();
  ASSERT_TRUE(mysql_login(conn.get(), my, my.host, my.password)) << mysql_error(conn.get());
  EXPECT_EQ(mysql_scalar(conn.get(), "SELECT 1"), "1");
  // The '%' account, not the socket one: the login came over TCP.
  EXPECT_EQ(mysql_scalar(conn.get(), "SELECT CURRENT_USER()"), my.user + "@%");

  // A handle of its own for the wrong password, so that the error number read below belongs to
  // this attempt alone.
  MysqlConn refused = mysql_new();
  EXPECT_FALSE(mysql_login(refused.get(), my, my.host, my.password + "x"));
  EXPECT_EQ(mysql_errno(refused.get()), 1045u) << mysql_error(refused.get());  // access denied
}

// Enforcing TLS makes the login fail when the server offers none, where it could otherwise go on
// unencrypted; verification then ties the certificate to the given CA and host.
MysqlConn mysql_verifying(const std::string& ca) {
  MysqlConn conn = mysql_new();
  my_bool on = 1;
  mysql_optionsv(conn.get(), MYSQL_OPT_SSL_CA, ca.c_str());
  mysql_optionsv(conn.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
  mysql_optionsv(conn.get(), MYSQL_OPT_SSL_ENFORCE, &on);
  return conn;
}

TEST(HarnessMysql, TlsVerifiedAgainstTestCa) {
  TAVOLN_REQUIRE_MYSQL();
  const MysqlServer my = mysql_server();

  // The name and the address match different entries of the certificate, so each gets its own
  // connection and check.
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    MysqlConn conn = mysql_verifying(my.ca);
    ASSERT_TRUE(mysql_login(conn.get(), my, host, my.password))
        << host << ": " << mysql_error(conn.get());
    EXPECT_NE(mysql_get_ssl_cipher(conn.get()), nullptr) << host;
    EXPECT_EQ(mysql_scalar(conn.get(), "SELECT 1"), "1");
  }

  // Another CA must not vouch for the test server: proves the check above really ran.
  const std::string public_cas = "/etc/ssl/certs/ca-certificates.crt";
  // Where the system has no CA bundle at this path, this part is left out without failing the
  // test.
  if (std::filesystem::exists(public_cas)) {
    MysqlConn untrusted = mysql_verifying(public_cas);
    EXPECT_FALSE(mysql_login(untrusted.get(), my, "localhost", my.password));
  }
}

// A starting server deletes every "#sql" file in its temporary folder. Shared with another
// run's server, that is the on-disk temporary tables of queries in flight there (every
// information_schema read has some), which then fail part-way through their rows.
TEST(HarnessMysql, TemporaryTablesStayInTheServersOwnFolder) {
  TAVOLN_REQUIRE_MYSQL();
  const MysqlServer my = mysql_server();
  // The server's folder is worked out from the socket path, so an empty one has to stop the test
  // here.
  ASSERT_FALSE(my.socket.empty());
  MysqlConn conn = mysql_new();
  ASSERT_TRUE(mysql_login(conn.get(), my, my.host, my.password)) << mysql_error(conn.get());
  // The socket lives in <server folder>/run.
  const std::filesystem::path own = std::filesystem::path(my.socket).parent_path().parent_path();
  const std::string tmpdir = mysql_scalar(conn.get(), "SELECT @@tmpdir");
  // Compares the paths as text, without following links. With the server in /x/srv, a tmpdir of
  // /x/srv/tmp gives "tmp", while /tmp gives "../../tmp", whose first part shows that it lies
  // outside. An error text from mysql_scalar is no absolute path; against an absolute folder it
  // gives an empty result, which fails too.
  const auto rel = std::filesystem::path(tmpdir).lexically_relative(own);
  EXPECT_TRUE(!rel.empty() && *rel.begin() != "..") << tmpdir << " is outside " << own;
}

// --- Redis --------------------------------------------------------------------------------

// Just enough RESP over a blocking socket to log in: the program has no Redis client yet.
class RespConnection {
 public:
  // Failure is not thrown but kept for connected(), which callers check before the first command.
  RespConnection(const std::string& host, int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    // Five seconds for each send or receive, so a server that stays silent makes the test fail and
    // not hang.
    timeval timeout{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton takes only a numeric IPv4 address and resolves no names; for anything else the
    // connect is not tried.
    connected_ = inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1 &&
                 connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RespConnection() { close(fd_); }
  // The destructor closes the descriptor, so a copy would close it a second time.
  RespConnection(const RespConnection&) = delete;
  RespConnection& operator=(const RespConnection&) = delete;

  bool connected() const { return connected_; }

  // Sends one command; returns a simple reply as its line ("+OK", "-NOAUTH ...") and a bulk
  // reply as its payload.
  std::string command(std::initializer_list<std::string_view> args) {
    // A command is an array of length-prefixed strings: {"AUTH", "pw"} becomes *2, $4, AUTH, $2,
    // pw, each ended by \r\n. The lengths count bytes, so an argument may hold spaces or line
    // breaks.
    std::string out = "*" + std::to_string(args.size()) + "\r\n";
    for (std::string_view arg : args) {
      out += "$" + std::to_string(arg.size()) + "\r\n";
      out += arg;
      out += "\r\n";
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error; the default SIGPIPE would
    // end the whole test program. A partial send counts as a failure too.
    if (send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
      return "(send failed)";
    }
    std::string line = read_line();
    // Only a bulk reply has more to read. The other replies go back as their first line with the
    // type character kept, which is how the tests tell "+OK" from an error.
    if (line.empty() || line[0] != '$') return line;
    const long size = std::stol(line.substr(1));
    // A length of -1 stands for a null reply and has no payload after it, so reading on would wait
    // for bytes that do not come.
    if (size < 0) return "(nil)";
    // The two extra bytes are the \r\n after the payload. They must be taken from the buffer as
    // well, or the next reply would start with them.
    std::string payload = read_exact(static_cast<size_t>(size) + 2);
    return payload.substr(0, static_cast<size_t>(size));
  }

 private:
  // Appends whatever one recv delivers. False covers the peer's close, an error and the receive
  // timeout alike, so a timeout is also reported as a closed connection.
  bool fill() {
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  std::string read_line() {
    size_t end;
    // A reply may arrive in pieces, even split between \r and \n, so the search runs over the
    // whole buffer after each fill.
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
      if (!fill()) return "(connection closed)";
    }
    std::string line = buffer_.substr(0, end);
    // Only the line and its ending are removed; bytes that came with it, such as a bulk payload,
    // wait for read_exact.
    buffer_.erase(0, end + 2);
    return line;
  }
  std::string read_exact(size_t size) {
    while (buffer_.size() < size) {
      if (!fill()) return "(connection closed)";
    }
    std::string data = buffer_.substr(0, size);
    buffer_.erase(0, size);
    return data;
  }

  int fd_;
  bool connected_ = false;
  // Bytes received but not yet consumed. After a complete reply, the front of the buffer is where
  // the next one starts.
  std::string buffer_;
};

TAVOLN_TEST_LABELS(HarnessRedis, redis);

TEST(HarnessRedis, PingAnswersOnlyAfterAuth) {
  TAVOLN_REQUIRE_REDIS();
  const RedisServer redis = redis_server();
  RespConnection conn(redis.host, redis.port);
  ASSERT_TRUE(conn.connected());

  // rfind with position 0 can match only at the start, so a result of 0 means the reply begins
  // with this prefix.
  EXPECT_EQ(conn.command({"PING"}).rfind("-NOAUTH", 0), 0u);
  // AUTH with a password alone logs in the default user; the ACL test passes a name as well.
  EXPECT_EQ(conn.command({"AUTH", redis.password}), "+OK");
  EXPECT_EQ(conn.command({"PING"}), "+PONG");
  // DEBUG POPULATE and friends need enable-debug-command.
  EXPECT_EQ(conn.command({"DEBUG", "SLEEP", "0"}), "+OK");
}

TEST(HarnessRedis, AclUserLogsInByName) {
  TAVOLN_REQUIRE_REDIS();
  const RedisServer redis = redis_server();

  RespConnection conn(redis.host, redis.port);
  ASSERT_TRUE(conn.connected());
  EXPECT_EQ(conn.command({"AUTH", redis.acl_user, redis.acl_password}), "+OK");
  // WHOAMI answers with a bulk reply, so the name comes back without a type character and can be
  // compared directly.
  EXPECT_EQ(conn.command({"ACL", "WHOAMI"}), redis.acl_user);
  EXPECT_EQ(conn.command({"PING"}), "+PONG");

  RespConnection wrong(redis.host, redis.port);
  ASSERT_TRUE(wrong.connected());
  // The default user's password under the ACL user's name: the refusal shows that the name decides
  // which password counts.
  EXPECT_EQ(wrong.command({"AUTH", redis.acl_user, redis.password}).rfind("-WRONGPASS", 0), 0u);
}

// --- OpenSSH ------------------------------------------------------------------------------

struct SshFree {
  void operator()(ssh_session s) const {
    // ssh_open can give up before the connection stands, so the session is disconnected only if it
    // is connected but freed in either case.
    if (ssh_is_connected(s)) ssh_disconnect(s);
    ssh_free(s);
  }
};
using SshSession = std::unique_ptr<ssh_session_struct, SshFree>;
using SshKey = std::unique_ptr<ssh_key_struct, decltype(&ssh_key_free)>;

// A connected session whose host key matched the harness's known_hosts file. Reads no
// ~/.ssh/config, so nothing on the machine changes what the test sees.
SshSession ssh_open(const SshServer& ssh, int port) {
  // The port is passed separately because the target and the jump server share the host, user and
  // known hosts and differ only there. On each early return below the session is released by
  // SshFree.
  SshSession session(ssh_new());
  long timeout = 10;
  bool no = false;
  ssh_options_set(session.get(), SSH_OPTIONS_HOST, ssh.host.c_str());
  ssh_options_set(session.get(), SSH_OPTIONS_PORT, &port);
  ssh_options_set(session.get(), SSH_OPTIONS_USER, ssh.user.c_str());
  ssh_options_set(session.get(), SSH_OPTIONS_KNOWNHOSTS, ssh.host_keys.c_str());
  ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(session.get(), SSH_OPTIONS_TIMEOUT, &timeout);
  // A failure is recorded here with its reason and null returned; the callers' ASSERT_TRUE then
  // only has to stop the test.
  if (ssh_connect(session.get()) != SSH_OK) {
    ADD_FAILURE() << "ssh connect to port " << port << ": " << ssh_get_error(session.get());
    return nullptr;
  }
  // Comes before any login, so that no password goes to a server whose key is not the expected
  // one.
  if (ssh_session_is_known_server(session.get()) != SSH_KNOWN_HOSTS_OK) {
    ADD_FAILURE() << "host key of port " << port << " is not in " << ssh.host_keys;
    return nullptr;
  }
  return session;
}

// The return code is not needed: on failure key stays null, and the empty SshKey tells the caller.
// With a null passphrase and no callback to ask for one, an encrypted key does not load.
SshKey ssh_load_key(const std::string& path, const char* passphrase) {
  ssh_key key = nullptr;
  ssh_pki_import_privkey_file(path.c_str(), passphrase, nullptr, nullptr, &key);
  return SshKey(key, &ssh_key_free);
}

TAVOLN_TEST_LABELS(HarnessSsh, ssh);

TEST(HarnessSsh, PasswordLogin) {
  TAVOLN_REQUIRE_SSH();
  const SshServer ssh = ssh_server();
  if (ssh.password.empty()) {
    GTEST_SKIP() << "the servers run as a normal user: that sshd has no password logins";
  }
  SshSession session = ssh_open(ssh, ssh.port);
  ASSERT_TRUE(session);
  // The null user name means the one set on the session by ssh_open; the other logins below do the
  // same.
  EXPECT_EQ(ssh_userauth_password(session.get(), nullptr, ssh.password.c_str()), SSH_AUTH_SUCCESS)
      << ssh_get_error(session.get());
}

TEST(HarnessSsh, Ed25519KeyLogin) {
  TAVOLN_REQUIRE_SSH();
  const SshServer ssh = ssh_server();
  SshKey key = ssh_load_key(ssh.key_ed25519, nullptr);
  ASSERT_TRUE(key);
  // Makes sure the login below tests the intended kind of key and not just whatever the file
  // holds.
  EXPECT_EQ(ssh_key_type(key.get()), SSH_KEYTYPE_ED25519);
  SshSession session = ssh_open(ssh, ssh.port);
  ASSERT_TRUE(session);
  EXPECT_EQ(ssh_userauth_publickey(session.get(), nullptr, key.get()), SSH_AUTH_SUCCESS)
      << ssh_get_error(session.get());
}

TEST(HarnessSsh, RsaKeyWithPassphraseLogin) {
  TAVOLN_REQUIRE_SSH();
  const SshServer ssh = ssh_server();
  // If the key loaded without a passphrase, the load below would prove nothing about passphrases.
  EXPECT_FALSE(ssh_load_key(ssh.key_rsa, nullptr)) << "the RSA key should be encrypted";
  SshKey key = ssh_load_key(ssh.key_rsa, ssh.rsa_passphrase.c_str());
  ASSERT_TRUE(key);
  EXPECT_EQ(ssh_key_type(key.get()), SSH_KEYTYPE_RSA);
  SshSession session = ssh_open(ssh, ssh.port);
  ASSERT_TRUE(session);
  EXPECT_EQ(ssh_userauth_publickey(session.get(), nullptr, key.get()), SSH_AUTH_SUCCESS)
      << ssh_get_error(session.get());
}

TEST(HarnessSsh, AgentLogin) {
  TAVOLN_REQUIRE_SSH();
  const SshServer ssh = ssh_server();
  // libssh finds the agent through this environment variable, so without it the login below could
  // not work.
  ASSERT_FALSE(ssh.agent_socket.empty()) << "SSH_AUTH_SOCK is not set";
  SshSession session = ssh_open(ssh, ssh.port);
  ASSERT_TRUE(session);
  EXPECT_EQ(ssh_userauth_agent(session.get(), nullptr), SSH_AUTH_SUCCESS)
      << ssh_get_error(session.get());
}

// What a jump host does for a tunnel: a direct-tcpip channel from the jump sshd to the target,
// which then speaks SSH through it.
TEST(HarnessSsh, JumpHostForwardsToTarget) {
  TAVOLN_REQUIRE_SSH();
  const SshServer ssh = ssh_server();
  SshKey key = ssh_load_key(ssh.key_ed25519, nullptr);
  ASSERT_TRUE(key);
  SshSession jump = ssh_open(ssh, ssh.jump_port);
  ASSERT_TRUE(jump);
  ASSERT_EQ(ssh_userauth_publickey(jump.get(), nullptr, key.get()), SSH_AUTH_SUCCESS)
      << ssh_get_error(jump.get());

  // The channel belongs to the jump session. Being declared after it, it is destroyed first, which
  // matters because ssh_free also releases the session's channels.
  std::unique_ptr<ssh_channel_struct, decltype(&ssh_channel_free)> channel(
      ssh_channel_new(jump.get()), &ssh_channel_free);
  // The target's host and port are resolved and dialled from the jump server's side. The last
  // address and port only name the originator of the connection.
  ASSERT_EQ(ssh_channel_open_forward(channel.get(), ssh.host.c_str(), ssh.port, "127.0.0.1", 0),
            SSH_OK)
      << ssh_get_error(jump.get());

  std::string banner;
  // An SSH server sends its identification line on its own, so reading is enough. The deadline
  // bounds the loop, since a read that returns 0 bytes just tries again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (banner.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    char chunk[256];
    const int n = ssh_channel_read_timeout(channel.get(), chunk, sizeof chunk, 0, 1000);
    if (n < 0) break;
    banner.append(chunk, static_cast<size_t>(n));
  }
  EXPECT_EQ(banner.rfind("SSH-2.0-", 0), 0u) << "got: " << banner;
  ssh_channel_close(channel.get());
}

// --- Secret Service -----------------------------------------------------------------------

SecretSchema harness_schema() {
  // The zeroed attributes matter: libsecret stops at the first entry without a name, which here is
  // the one after "account".
  SecretSchema schema{};
  schema.name = "org.tavoln.HarnessTest";
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

TAVOLN_TEST_LABELS(HarnessKeyring, keyring);

TEST(HarnessKeyring, StoreLookupClear) {
  TAVOLN_REQUIRE_KEYRING();
  const SecretSchema schema = harness_schema();
  // The process id keeps runs that share a keyring from overwriting or clearing each other's item.
  const std::string account = "harness-" + std::to_string(getpid());
  // Accents and a symbol check that the secret comes back as the same UTF-8 bytes.
  const std::string secret = "senha com acentuação ✓";
  GError* error = nullptr;
  // The message of the last call's error, clearing it for the next call.
  auto take_error = [&error] {
    std::string message = error ? error->message : "";
    g_clear_error(&error);
    return message;
  };
  auto lookup = [&](const char* who) {
    // An absent item gives null without setting an error, so "(none)" stands for it and take_error
    // tells a real failure apart. The attribute list has to end with a null. The value is copied
    // before the library's buffer is freed.
    gchar* found = secret_password_lookup_sync(&schema, nullptr, &error, "service", "Tavoln-test",
                                               "account", who, nullptr);
    std::string value = found ? found : "(none)";
    secret_password_free(found);
    return value;
  };

  EXPECT_TRUE(secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "Tavoln harness",
                                         secret.c_str(), nullptr, &error, "service", "Tavoln-test",
                                         "account", account.c_str(), nullptr));
  EXPECT_EQ(take_error(), "");
  EXPECT_EQ(lookup(account.c_str()), secret);
  // Same service but another account: the lookup has to match both attributes, not the service
  // alone.
  EXPECT_EQ(lookup("someone-else"), "(none)");
  EXPECT_EQ(take_error(), "");

  // Removes the item again, so the run leaves nothing of its own in the keyring; the lookup after
  // it confirms that.
  EXPECT_TRUE(secret_password_clear_sync(&schema, nullptr, &error, "service", "Tavoln-test",
                                         "account", account.c_str(), nullptr));
  EXPECT_EQ(take_error(), "");
  EXPECT_EQ(lookup(account.c_str()), "(none)");
  EXPECT_EQ(take_error(), "");
}

}  // namespace
}  // namespace tavoln::test
