// TLS modes, CA files and client identities against the harness's TLS-only PostgreSQL.
#include "db/base/tls.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "support/labels.h"
#include "support/loopback.h"
#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln::db {
namespace {

namespace fs = std::filesystem;

// The ASSERT returns from this helper only: a failed command marks the test as failed, but the
// caller goes on to its next line. The command's error output is discarded.
void sh(const std::string& cmd) {
  ASSERT_EQ(std::system((cmd + " 2>/dev/null").c_str()), 0) << cmd;
}

// Only the last extension counts, so "a.b.pfx" matches. "/x/.p12" is a hidden file with no
// extension, and "p12" has no dot at all.
TEST(IsPkcs12File, ByExtensionInAnyCase) {
  auto f = [](std::optional<std::string> cert) {
    return is_pkcs12_file(SslFiles{std::nullopt, cert, std::nullopt});
  };
  EXPECT_TRUE(f("/x/cliente.P12"));
  EXPECT_TRUE(f("a.b.pfx"));
  EXPECT_FALSE(f("/x/.p12"));
  EXPECT_FALSE(f("cert.pem"));
  EXPECT_FALSE(f("p12"));
  EXPECT_FALSE(f(std::nullopt));
}

// No server is involved: both errors come from build_tls_setup. The unreadable file is reported
// first although its key is missing as well; only a certificate that can be read leads to the
// message about the key.
TEST(BuildPgTls, PemCertificateWithoutKeyFailsBeforeConnecting) {
  auto tls =
      build_tls_setup(SslMode::Require, SslFiles{std::nullopt, "/nao/existe.pem", std::nullopt});
  ASSERT_FALSE(tls);
  // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message free.
  EXPECT_EQ(tls.error().rfind("Não foi possível ler /nao/existe.pem", 0), 0u);
  fs::path dir = test::fresh_temp_dir("tls-nokey");
  sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
     (dir / "k.pem").string() + " -out " + (dir / "c.pem").string() + " -days 1 -subj /CN=x");
  tls = build_tls_setup(SslMode::Require,
                        SslFiles{std::nullopt, (dir / "c.pem").string(), std::nullopt});
  ASSERT_FALSE(tls);
  EXPECT_EQ(tls.error(), "Informe também a chave privada do certificado do cliente");
  // Disable succeeds with a null setup, which is not an error: the outer value is present and the
  // pointer in it is null.
  EXPECT_EQ(*build_tls_setup(SslMode::Disable, {}), nullptr);
}

// Each test gets the harness's server and a fresh folder for the files it makes. connect() runs
// the path under test, from mode and files through build_tls_setup to an open session.
class TlsMatrixPg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    srv_ = test::pg_server();
    dir_ = test::fresh_temp_dir("tls-matrix");
    const std::string d = dir_.string();
    // A self-signed certificate that did not sign the server's, for the cases where the check
    // against the CA must fail.
    sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d +
       "/other.key -out " + d + "/other-ca.crt -days 1 -subj /CN=Outra");
  }
  // Errors from preparing the files and from connecting come back the same way, so a test that
  // cares which step failed has to look at the message.
  std::expected<Connection, std::string> connect(SslMode mode, SslFiles files,
                                                 const std::string& user = "",
                                                 const std::string& host = "127.0.0.1",
                                                 const std::string& hostaddr = "") {
    auto tls = build_tls_setup(mode, files);
    if (!tls) return std::unexpected(tls.error());
    PgConnectSettings s = test::pg_test_settings();
    s.tls = *tls;
    s.config.host = host;
    // When hostaddr is set, libpq dials that address and uses host only as the name to check in
    // the certificate.
    s.config.hostaddr = hostaddr;
    // An empty user keeps the login from the test settings. A named one loses the password, so
    // that only a client certificate can let it in.
    if (!user.empty()) {
      s.config.user = user;
      s.config.password.clear();
    }
    return pg_open_session(std::make_shared<const PgConnectSettings>(s), nullptr);
  }
  SslFiles ca(std::string path) { return SslFiles{std::move(path), std::nullopt, std::nullopt}; }
  test::PgServer srv_;
  fs::path dir_;
};

TAVOLN_TEST_LABELS(TlsMatrixPg, pg, threads);

// A CA file makes even Require and Prefer check the server's certificate, which is why the wrong
// CA fails there while no CA passes. VerifyFull is tried with both the address and "localhost",
// and the server's certificate must cover both.
TEST_F(TlsMatrixPg, ModesAgainstAServerWithTls) {
  const std::string wrong = (dir_ / "other-ca.crt").string();
  struct Case {
    SslMode mode;
    std::optional<std::string> ca;
    std::string host;
    bool ok;
  };
  const Case cases[] = {
      {SslMode::Disable, std::nullopt, "127.0.0.1", true},
      {SslMode::Prefer, std::nullopt, "127.0.0.1", true},
      {SslMode::Require, std::nullopt, "127.0.0.1", true},
      {SslMode::Require, srv_.ca, "127.0.0.1", true},
      {SslMode::Require, wrong, "127.0.0.1", false},
      {SslMode::Prefer, wrong, "127.0.0.1", false},  // never falls back after a failed check
      {SslMode::VerifyCa, std::nullopt, "127.0.0.1", false},  // test CA is no system root
      {SslMode::VerifyCa, srv_.ca, "127.0.0.1", true},
      {SslMode::VerifyFull, srv_.ca, "127.0.0.1", true},
      {SslMode::VerifyFull, srv_.ca, "localhost", true},
      {SslMode::VerifyFull, wrong, "localhost", false},
  };
  for (const Case& c : cases) {
    auto conn = connect(c.mode, c.ca ? ca(*c.ca) : SslFiles{}, "", c.host);
    const std::string what = std::string(kSslModeNames[static_cast<int>(c.mode)]) +
                             " ca=" + c.ca.value_or("-") + " host=" + c.host;
    EXPECT_EQ(conn.has_value(), c.ok) << what << ": " << (conn ? "" : conn.error());
    // A refused connection ends its case here; the query below needs a session.
    if (!conn) continue;
    // Asks the server about this very session. A successful connection alone would not show
    // whether Prefer really used TLS or went on in the clear.
    auto ssl = run_script(*conn, "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()", 0, 1);
    ASSERT_TRUE(ssl) << ssl.error();
    EXPECT_EQ(ssl->rows[0][0], CellValue::text(c.mode == SslMode::Disable ? "false" : "true"))
        << what;
  }
}

TEST_F(TlsMatrixPg, VerifyFullChecksTheNameNotTheAddress) {
  auto good = connect(SslMode::VerifyFull, ca(srv_.ca), "", "localhost", "127.0.0.1");
  EXPECT_TRUE(good) << good.error();
  auto bad = connect(SslMode::VerifyFull, ca(srv_.ca), "", "outro.exemplo", "127.0.0.1");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("outro.exemplo"), std::string::npos) << bad.error();
  // verify-ca does not look at the name.
  EXPECT_TRUE(connect(SslMode::VerifyCa, ca(srv_.ca), "", "outro.exemplo", "127.0.0.1"));
}

TEST_F(TlsMatrixPg, ClientCertificateRequiredByPgHba) {
  const std::string d = dir_.string();
  // The same user and mode as the next attempt but without a certificate, which shows that the
  // certificate is what opens the door there.
  auto none = connect(SslMode::Require, {}, srv_.cert_user);
  EXPECT_FALSE(none);
  auto pem = connect(SslMode::Require, SslFiles{std::nullopt, srv_.client_cert, srv_.client_key},
                     srv_.cert_user);
  ASSERT_TRUE(pem) << pem.error();
  auto who = run_script(*pem, "SELECT current_user", 0, 1);
  ASSERT_TRUE(who) << who.error();
  // Confirms that the session belongs to the certificate's user and not to the default login of
  // the test settings.
  EXPECT_EQ(who->rows[0][0], CellValue::text(srv_.cert_user));

  // A key readable by others still works: libpq gets a private copy.
  sh("cp " + srv_.client_key + " " + d + "/open.key && chmod 644 " + d + "/open.key");
  EXPECT_TRUE(connect(SslMode::Require, SslFiles{std::nullopt, srv_.client_cert, d + "/open.key"},
                      srv_.cert_user));

  // PKCS#12 without a password is converted; with one it is refused with our message.
  sh("openssl pkcs12 -export -in " + srv_.client_cert + " -inkey " + srv_.client_key + " -out " +
     d + "/cliente.P12 -passout pass:");
  // No key path is given: a PKCS#12 file holds certificate and key together, so the rule that a
  // PEM certificate needs a separate key does not apply. The upper-case extension also has to be
  // recognized.
  auto p12 = connect(SslMode::Require, SslFiles{std::nullopt, d + "/cliente.P12", std::nullopt},
                     srv_.cert_user);
  EXPECT_TRUE(p12) << (p12 ? "" : p12.error());
  sh("openssl pkcs12 -export -in " + srv_.client_cert + " -inkey " + srv_.client_key + " -out " +
     d + "/senha.p12 -passout pass:segredo");
  auto locked = connect(SslMode::Require, SslFiles{std::nullopt, d + "/senha.p12", std::nullopt},
                        srv_.cert_user);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().rfind("Não foi possível abrir o PKCS#12 do cliente (arquivos com senha "
                                 "ainda não são aceitos)",
                                 0),
            0u);

  // An encrypted key is refused before any traffic, never prompted for.
  sh("openssl pkcs8 -topk8 -in " + srv_.client_key + " -out " + d + "/enc.key -passout pass:x");
  // The certificate is the good one used above, so only the encrypted key can be the cause of this
  // error.
  auto enc = connect(SslMode::Require, SslFiles{std::nullopt, srv_.client_cert, d + "/enc.key"},
                     srv_.cert_user);
  ASSERT_FALSE(enc);
  EXPECT_EQ(enc.error().rfind("Certificado ou chave do cliente inválidos (a chave precisa ser PEM "
                              "PKCS#8, \"BEGIN PRIVATE KEY\"; converta com:",
                              0),
            0u);
}

// The PKCS#12 file is converted to temporary files whose paths sit in the connection's settings.
// They must exist while the connection does, and be gone once it is destroyed.
TEST_F(TlsMatrixPg, TemporaryIdentityFilesLiveAsLongAsTheConnection) {
  const std::string d = dir_.string();
  sh("openssl pkcs12 -export -in " + srv_.client_cert + " -inkey " + srv_.client_key + " -out " +
     d + "/c.pfx -passout pass:");
  // Declared outside the block and copied from the settings, because the path is still needed
  // after the connection and its settings are gone.
  std::string key_file;
  {
    auto conn = connect(SslMode::Require, SslFiles{std::nullopt, d + "/c.pfx", std::nullopt},
                        srv_.cert_user);
    ASSERT_TRUE(conn) << conn.error();
    key_file = conn->postgres().shared->settings->tls->key;
    struct stat st {};
    ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(fs::exists(key_file));
}

// With no runtime folder set, the identity files need another place, and it must not be directly
// in the shared temporary folder. Building the setup is enough to write them, so no server is
// needed.
TEST(TlsIdentityFiles, NeverWrittenToTheSharedTemporaryFolder) {
  const fs::path dir = test::fresh_temp_dir("tls-private");
  sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
     (dir / "k.pem").string() + " -out " + (dir / "c.pem").string() + " -days 1 -subj /CN=x");
  sh("openssl pkcs12 -export -in " + (dir / "c.pem").string() + " -inkey " +
     (dir / "k.pem").string() + " -out " + (dir / "c.p12").string() + " -passout pass:");
  // Both variables must be in place before build_tls_setup runs, because that call writes the
  // files.
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  test::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  auto tls = build_tls_setup(SslMode::Require,
                             SslFiles{std::nullopt, (dir / "c.p12").string(), std::nullopt});
  ASSERT_TRUE(tls) << tls.error();
  // The key lies in a folder of its own; the checks below look at that folder's parent. The
  // comparison is for equality, so a private folder deeper inside the temporary one would pass.
  const fs::path folder = fs::path((*tls)->key).parent_path();
  EXPECT_NE(folder.parent_path(), fs::temp_directory_path()) << folder;
  struct stat st {};
  ASSERT_EQ(::stat(folder.parent_path().c_str(), &st), 0);
  // No permission bit at all for group or others, and the folder belongs to the user running the
  // test.
  EXPECT_EQ(st.st_mode & 077, 0u) << folder.parent_path();
  EXPECT_EQ(st.st_uid, ::geteuid());
}

// Relays a client to the real server at `target`, answering every TLS request with "no": to
// the client it is a server without TLS (or an interceptor that strips it).
void relay_refusing_tls(int target, int c) {
  // A PostgreSQL client's first message starts with a four-byte length and a four-byte code. An
  // SSLRequest is exactly these 8 bytes, with 1234 and 5679 as the two halves of its code (04 d2,
  // 16 2f).
  unsigned char head[8];
  // MSG_WAITALL waits for all 8 bytes even if they arrive in pieces; a client that closes earlier
  // is dropped.
  if (recv(c, head, 8, MSG_WAITALL) != 8) return;
  const bool ssl_request = head[4] == 0x04 && head[5] == 0xd2 && head[6] == 0x16 && head[7] == 0x2f;
  const int s = test::connect_loopback(target);
  if (s < 0) return;
  // The request is answered here and not passed on, so the server first sees the plain startup
  // message that follows, if the client goes on. Any other first message has already lost its 8
  // bytes to the read above, and they must reach the server before the rest.
  if (ssl_request) send(c, "N", 1, 0);
  else send(s, head, 8, 0);
  test::pump_both_ways(c, s);
  close(s);
}

// Prefer accepts the refusal and connects in the clear, while Require and the two verifying modes
// must give up.
TEST_F(TlsMatrixPg, ModesAgainstAServerWithoutTls) {
  const int target = srv_.port;
  test::LoopbackServer relay([target](int c, int) { relay_refusing_tls(target, c); });
  struct Case {
    SslMode mode;
    bool ok;
  };
  for (Case c :
       {Case{SslMode::Disable, true}, Case{SslMode::Prefer, true}, Case{SslMode::Require, false},
        Case{SslMode::VerifyCa, false}, Case{SslMode::VerifyFull, false}}) {
    // The three modes expected to fail get the right CA, so the missing TLS is their only reason
    // to fail.
    auto tls = build_tls_setup(
        c.mode, c.mode == SslMode::Disable || c.mode == SslMode::Prefer ? SslFiles{} : ca(srv_.ca));
    ASSERT_TRUE(tls) << tls.error();
    PgConnectSettings s = test::pg_test_settings();
    s.tls = *tls;
    // Only the port changes: the session goes through the relay with the usual test login.
    s.config.port = static_cast<std::uint16_t>(relay.port());
    auto conn = pg_open_session(std::make_shared<const PgConnectSettings>(s), nullptr);
    EXPECT_EQ(conn.has_value(), c.ok)
        << kSslModeNames[static_cast<int>(c.mode)] << ": " << (conn ? "" : conn.error());
  }
}

}  // namespace
}  // namespace tavoln::db
