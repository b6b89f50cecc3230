// Portuguese wording of the client libraries' network and TLS texts: the texts libpq,
// libmariadb, OpenSSL, libssh and our Redis client give against the test servers, and each
// engine's connect failures against a closed port.
#include "db/base/network_messages.h"

#include <netdb.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "db/mysql/connection.h"
#include "db/mysql/mysql_test_support.h"
#include "db/open.h"
#include "db/postgres/pg_test_support.h"
#include "support/labels.h"
#include "support/loopback.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

// Pins down the Portuguese reason given for a failed connection, first from fixed library texts
// and then from connections that really fail. network_reason_text words a known cause and returns
// nothing for an unknown one; connect_failed_text puts the common lead in front and falls back to
// the raw text. openssl_reason_text does the same job for OpenSSL's coded strings. The live tests
// then look for the same wording in the errors of open_connection, pg_open_session and open_mysql,
// so a change to a sentence here has to be matched there.
constexpr const char* kRefused =
    "o servidor recusou a conexão (confira o host e a porta, e se o servidor está no ar)";

// Two shapes of result appear. When the reason says it all, as for a refused connection or a
// timeout, it stands alone. When the original helps to diagnose the problem, as with most
// certificate failures, it follows after ": ". Extra lines, such as libpq's question about the
// server running, are dropped.
TEST(NetworkReasonText, LibraryTextsSeenAgainstTheServers) {
  // The number in parentheses after a MariaDB server name is a system error code and decides the
  // wording: 111 is a refusal, 115 a connection not accepted, 110 a timeout. An unknown one such
  // as 4242 is kept as "erro do sistema 4242", so the user still has something to search for.
  struct Case {
    // Raw library text, with the tabs and line ends it arrives with. The two host name rows differ
    // by "(and 1 other name)", which must not disturb the match; the host shown in front is the
    // one asked for, not the one in the certificate.
    const char* english;
    // For a lost connection the stage matters. Failing at the initial handshake packet suggests
    // that another service owns the port, while another stage is quoted in parentheses. In both
    // cases the system error at the end is worded too: 110 gives the timeout sentence.
    std::string want;
  } cases[] = {
      {"Connection refused\n\tIs the server running on that host and accepting TCP/IP "
       "connections?\n",
       kRefused},
      {"timeout expired\n", "o servidor não respondeu a tempo"},
      {"SSL SYSCALL error: EOF detected\n", "o servidor fechou a conexão TLS sem aviso"},
      {"fe_sendauth: no password supplied\n", "o servidor pede uma senha, e nenhuma foi informada"},
      {"SSL error: certificate verify failed",
       "o certificado do servidor não é confiável (não foi assinado pela CA informada): SSL "
       "error: certificate verify failed"},
      {"server certificate for \"localhost\" (and 1 other name) does not match host name "
       "\"wronghost\"",
       "o certificado do servidor não vale para o host \"wronghost\": server certificate for "
       "\"localhost\" (and 1 other name) does not match host name \"wronghost\""},
      {"server certificate for \"localhost\" does not match host name \"x.exemplo\"",
       "o certificado do servidor não vale para o host \"x.exemplo\": server certificate for "
       "\"localhost\" does not match host name \"x.exemplo\""},
      {"received invalid response to SSL negotiation: d",
       "o servidor não respondeu à negociação de SSL do PostgreSQL (a porta é de outro "
       "serviço?): received invalid response to SSL negotiation: d"},
      {"could not translate host name \"nao.existe\" to address: Name or service not known",
       "o host \"nao.existe\" não foi encontrado (confira o nome)"},
      {"could not read root certificate file \"/tmp/x.crt\": no certificate or crl found",
       "não foi possível ler o arquivo da CA \"/tmp/x.crt\": o arquivo não contém um certificado "
       "PEM: no certificate or crl found"},
      {"server closed the connection unexpectedly\n\tThis probably means the server terminated "
       "abnormally\n",
       "a conexão foi fechada"},
      {"Can't connect to server on '127.0.0.1' (111)", kRefused},
      {"Can't connect to server on '127.0.0.1' (115)",
       "o servidor não aceitou a conexão (confira o host e a porta, e se o servidor está no ar)"},
      {"Can't connect to server on '10.0.0.1' (110)", "o servidor não respondeu a tempo"},
      {"Can't connect to server on '10.0.0.1' (4242)", "erro do sistema 4242"},
      {"Can't connect to local server through socket '/tmp/m.sock' (2)",
       "socket \"/tmp/m.sock\": o arquivo ou a pasta não existe"},
      {"Unknown server host 'nao.existe' (-2)",
       "o host \"nao.existe\" não foi encontrado (confira o nome)"},
      {"Lost connection to server at 'handshake: reading initial communication packet', system "
       "error: 110",
       "o servidor não se apresentou como MySQL/MariaDB (a porta é de outro serviço?): o servidor "
       "não respondeu a tempo"},
      {"Lost connection to server at 'reading authorization packet', system error: 104",
       "a conexão com o servidor caiu (reading authorization packet): a conexão foi interrompida "
       "pelo outro lado"},
      {"Server has gone away", "a conexão com o servidor caiu"},
      {"TLS/SSL error: self-signed certificate in certificate chain",
       "o certificado do servidor não é confiável (não foi assinado pela CA informada): TLS/SSL "
       "error: self-signed certificate in certificate chain"},
      {"TLS/SSL error: Validation of SSL server certificate failed",
       "o certificado do servidor não foi aceito: TLS/SSL error: Validation of SSL server "
       "certificate failed"},
      {"TLS/SSL error: no certificate or crl found",
       "o arquivo não contém um certificado PEM: TLS/SSL error: no certificate or crl found"},
      {"SSL connection error: SSL is required, but the server does not support it",
       "o servidor não aceita SSL, mas o modo SSL escolhido exige: SSL connection error: SSL is "
       "required, but the server does not support it"},
      {"Socket error: Connection reset by peer", "a conexão foi interrompida pelo servidor"},
      {"Access denied. Authentication that can continue: publickey",
       "o servidor SSH recusou o login (ele aceita: publickey)"},
      {"Timeout connecting to 10.0.0.1", "o servidor não respondeu a tempo"},
      {"No route to host", "não há rota até o host"},
  };
  for (const Case& c : cases) {
    auto got = network_reason_text(c.english);
    // Has to be fatal because the next line dereferences the result.
    ASSERT_TRUE(got) << c.english;
    EXPECT_EQ(*got, c.want) << c.english;
  }
  // No value means that the cause was not recognised, and the choice of a fallback is left to the
  // caller. An empty text counts as unknown too.
  EXPECT_FALSE(network_reason_text("something else entirely"));
  EXPECT_FALSE(network_reason_text(""));
}

TEST(ConnectFailedText, LeadsWithTheFailureAndKeepsAnUnknownCause) {
  // The line about the server running is cut even though its wording differs from libpq's full
  // question.
  EXPECT_EQ(connect_failed_text("Connection refused\n\tIs the server running?\n"),
            std::string("Não foi possível conectar ao servidor: ") + kRefused);
  // An unknown cause is shown in its own words, but only its first line, so the message stays on
  // one line.
  EXPECT_EQ(connect_failed_text("weird thing\nsecond line"),
            "Não foi possível conectar ao servidor: weird thing");
}

// The whole OpenSSL string, code included, is kept behind the Portuguese reason so that it can
// still be looked up. Unlike network_reason_text, this function returns a text for an unknown
// reason as well: the input, unchanged. The last row shows that a bare reason without an "error:"
// code is recognised too.
TEST(OpensslReasonText, CodeKeptReasonWorded) {
  struct Case {
    const char* openssl;
    const char* want;
  } cases[] = {
      {"error:0A000086:SSL routines::certificate verify failed",
       "o certificado do servidor não é confiável (não foi assinado pela CA informada): "
       "error:0A000086:SSL routines::certificate verify failed"},
      {"error:0480006C:PEM routines::no start line",
       "o arquivo não está no formato PEM: error:0480006C:PEM routines::no start line"},
      {"error:0A00010B:SSL routines::wrong version number",
       "o servidor não respondeu com TLS (a porta não usa TLS?): error:0A00010B:SSL "
       "routines::wrong version number"},
      {"error:05800074:x509 certificate routines::key values mismatch",
       "a chave privada não corresponde ao certificado: error:05800074:x509 certificate "
       "routines::key values mismatch"},
      {"error:12345678:odd routines::never seen", "error:12345678:odd routines::never seen"},
      {"self-signed certificate in certificate chain",
       "o certificado do servidor não é confiável (não foi assinado pela CA informada): "
       "self-signed certificate in certificate chain"},
  };
  for (const Case& c : cases) EXPECT_EQ(openssl_reason_text(c.openssl), c.want) << c.openssl;
}

// A loopback port that nothing listens on.
std::uint16_t closed_port() {
  std::uint16_t port = 0;
  // Listening first yields a port number that was free on this machine. Once the descriptor is
  // closed nothing answers there, and a connection attempt is refused.
  const int fd = test::listen_loopback(port);
  ::close(fd);
  return port;
}

TAVOLN_TEST_LABELS(ConnectRefusedServers, pg);

// Every engine words a refused connection in Portuguese, from a capital letter on.
TEST(ConnectRefusedServers, EachEngineSaysItInPortuguese) {
  TAVOLN_REQUIRE_PG();
  // One closed port serves all four targets. The attempt ends before any login, so the users, the
  // database and the password are mere fillers.
  const std::uint16_t port = closed_port();
  PgConfig pg;
  pg.host = "127.0.0.1";
  pg.port = port;
  pg.user = "u";
  pg.database = "d";
  // With TLS off, the refused TCP connection is the only thing that can be reported.
  pg.ssl = SslMode::Disable;
  MysqlConfig my;
  my.host = "127.0.0.1";
  my.port = port;
  my.user = "u";
  my.ssl = SslMode::Disable;
  RedisConfig redis;
  redis.host = "127.0.0.1";
  redis.port = port;
  // Copied after pg is filled in, so the two differ only by the SSH hop. The hop points at the
  // closed port as well, so the tunnel fails first and its wording is what gets checked.
  PgConfig through_ssh = pg;
  through_ssh.ssh = SshConfig{"127.0.0.1", port, "u", SshAgent{}, std::nullopt, 60};
  const std::pair<const char*, DbTarget> cases[] = {
      {"PostgreSQL", pg}, {"MariaDB", my}, {"Redis", redis}, {"SSH", through_ssh}};
  for (const auto& [what, target] : cases) {
    auto opened = open_connection(target, false, ConnectionSecrets{"x", ""});
    // The error is read on the next line, so a connection that opens has to stop the test.
    ASSERT_FALSE(opened) << what;
    const std::string& e = opened.error();
    // The prefix ends before "ao servidor", which leaves each path free to name what it could not
    // reach.
    EXPECT_TRUE(e.starts_with("Não foi possível conectar")) << what << ": " << e;
    // libmariadb reports a refused port under a time limit as EINPROGRESS: "não aceitou".
    EXPECT_TRUE(e.find("recusou a conexão") != std::string::npos ||
                e.find("não aceitou a conexão") != std::string::npos)
        << what << ": " << e;
    // The English word must be gone, which shows that the library's text was replaced and not just
    // given a Portuguese lead.
    EXPECT_EQ(e.find("refused"), std::string::npos) << what << ": " << e;
  }
}

TAVOLN_TEST_LABELS(CertificateForAnotherHostServers, pg, mysql);

// PostgreSQL names the host its certificate does not cover; MariaDB's failure reads the same.
TEST(CertificateForAnotherHostServers, PostgresAndMariadbReadTheSame) {
  TAVOLN_REQUIRE_PG();
  TAVOLN_REQUIRE_MYSQL();
  // Both engines are held to this one string, followed by the host in quotes. That is how the test
  // proves that they read the same.
  const std::string lead =
      "Não foi possível conectar ao servidor: o certificado do servidor não vale para o host ";
  PgConnectSettings pg = test::pg_test_settings();
  // VerifyFull checks the certificate chain and the host name. The CA is the test server's own, so
  // the chain is accepted and the name is the only thing left to fail.
  auto tls = build_tls_setup(SslMode::VerifyFull, SslFiles{test::pg_server().ca, {}, {}});
  ASSERT_TRUE(tls) << tls.error();
  pg.tls = *tls;
  // libpq connects to hostaddr and checks the certificate against host. The invented name is
  // therefore never looked up, and the real server answers.
  pg.config.host = "outro.exemplo";
  pg.config.hostaddr = "127.0.0.1";
  auto pg_bad = pg_open_session(std::make_shared<const PgConnectSettings>(pg), nullptr);
  ASSERT_FALSE(pg_bad);
  EXPECT_TRUE(pg_bad.error().starts_with(lead + "\"outro.exemplo\": ")) << pg_bad.error();

  // libmariadb has no separate address: a name of this machine that is not in the test
  // certificate (which covers "localhost" and 127.0.0.1) stands for the other host.
  char name[256] = {};
  // gethostname may leave a truncated name without a terminator. The buffer starts zeroed and its
  // last byte is held back, so the text ends properly in any case.
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  addrinfo* found = nullptr;
  addrinfo hints{};
  // Asking for IPv4 only is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  // "localhost" is in the certificate, so it could not cause a mismatch. The lookup runs only for
  // another name, and on either exit there is no address list to free.
  if (std::string_view(name) == "localhost" || ::getaddrinfo(name, nullptr, &hints, &found) != 0)
    GTEST_SKIP() << "no other name of this machine";
  // The address is stored in network byte order, hence htonl. It is read before freeaddrinfo
  // releases the list that holds it.
  const bool loopback = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr ==
                        htonl(INADDR_LOOPBACK);
  freeaddrinfo(found);
  if (!loopback) GTEST_SKIP() << name << " is not a name of 127.0.0.1";
  const std::string db = test::mysql_server().db;
  MysqlConnectOptions o = test::mysql_options(db);
  o.host = name;
  o.tls = true;
  o.tls_ca = test::mysql_server().ca;
  // Both switches stay off so that the chain and the host name are really checked; with the right
  // CA, only the name can be refused.
  o.tls_accept_any_cert = false;
  o.tls_skip_host_check = false;
  auto my_bad = open_mysql(o, test::mysql_config(db));
  ASSERT_FALSE(my_bad);
  EXPECT_TRUE(my_bad.error().starts_with(lead + "\"" + name + "\": ")) << my_bad.error();
}

}  // namespace
}  // namespace tavoln::db
