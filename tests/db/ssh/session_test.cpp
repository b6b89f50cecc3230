// Opening SSH sessions against a real sshd: key files of every format, host-key trust,
// password and keyboard-interactive logins, the jump host.
#include "db/ssh/session.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/ssh/known_hosts.h"
#include "db/ssh/test_sshd.h"
#include "support/labels.h"
#include "support/read_file.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {
using namespace test_ssh;

// Opens real SSH sessions against a private sshd that is started for each test, and checks both
// the logins and the exact error texts. Client keys are made once per suite, while the server, its
// directory and the known-hosts files are new for each test. A test builds login options, gets an
// environment tied to a Responder that plays the user, and calls ssh_open_session. The Responder's
// question counters then show whether the user was bothered. Derived fixtures change only the
// server's configuration and the conditions for running, and reuse the rest.
class SshSessionSsh : public ::testing::Test {
 protected:
  // Runs once for each suite, including those of derived fixtures, which refill the same static
  // pointers. That is why teardown has to free them.
  static void SetUpTestSuite() {
    keys_dir = new fs::path(test::fresh_temp_dir("ssh-session-keys"));
    ed = new ClientKey(make_client_key(*keys_dir, "ed", "-t ed25519 -N ''"));
    rsa = new ClientKey(make_client_key(*keys_dir, "rsa", "-t rsa -b 2048 -m PEM -N ''"));
    ecdsa = new ClientKey(make_client_key(*keys_dir, "ecdsa", "-t ecdsa -N ''"));
    enc = new ClientKey(make_client_key(*keys_dir, "enc", "-t ed25519 -N k3y-pass"));
    stranger = new ClientKey(make_client_key(*keys_dir, "stranger", "-t ed25519 -N ''"));
  }
  static void TearDownTestSuite() {
    delete ed;
    delete rsa;
    delete ecdsa;
    delete enc;
    delete stranger;
    delete keys_dir;
  }

  void SetUp() override {
    dir = test::fresh_temp_dir("ssh-session");
    // The stranger key is left out on purpose, so the server has a well-formed key to refuse.
    std::vector<std::string> authorized = {ed->pub, rsa->pub, ecdsa->pub, enc->pub};
    // A key named by the environment is authorised as well; its public half is read from the same
    // path with ".pub" added.
    if (std::string k = env_or("TAVOLN_TEST_SSH_KEY_ED25519"); !k.empty()) {
      authorized.push_back(test::read_file(k + ".pub"));
    }
    // extra_config() is virtual and is called here rather than in a constructor, so a derived
    // fixture's override takes effect.
    sshd = std::make_unique<TestSshd>(dir / "sshd", authorized, extra_config());
    if (!sshd->start()) {
      // In CI a server that can't start is a failure; on a developer's machine it only skips the
      // test. Either way the test body does not run.
      if (std::getenv("CI")) FAIL() << "sshd did not start";
      GTEST_SKIP() << "sshd did not start";
    }
  }
  // Lines added to the sshd configuration; empty means the harness defaults.
  virtual std::string extra_config() { return ""; }

  // Reads the port from the running server, so options built before a restart must not be reused
  // after it.
  SshTunnelOptions key_login(const fs::path& key) {
    SshTunnelOptions o;
    o.host = "127.0.0.1";
    o.port = sshd->port();
    o.user = test_user();
    o.auth = {SshLoginMethod::KeyFile, key};
    return o;
  }
  SshEnvironment environment(const Responder& r) {
    SshEnvironment env;
    // In order: the user's own file, the program's file and the channel for questions. Neither
    // file exists at first, so a new server leads to a question unless the test writes an entry.
    env.host_keys = {dir / "user_known_hosts", dir / "tavoln_known_hosts", r.sender()};
    return env;
  }

  static fs::path* keys_dir;
  static ClientKey *ed, *rsa, *ecdsa, *enc, *stranger;
  fs::path dir;
  std::unique_ptr<TestSshd> sshd;
};
fs::path* SshSessionSsh::keys_dir;
ClientKey *SshSessionSsh::ed, *SshSessionSsh::rsa, *SshSessionSsh::ecdsa, *SshSessionSsh::enc,
    *SshSessionSsh::stranger;

TAVOLN_TEST_LABELS(SshSessionSsh, ssh, threads);

TEST_F(SshSessionSsh, KeyFilesOfEveryFormatLogIn) {
  Responder yes;
  SshEnvironment env = environment(yes);
  struct Case {
    const char* what;
    fs::path key;
    std::string secret;
  };
  const Case cases[] = {{"ed25519", ed->file, ""},
                        {"rsa (rsa-sha2)", rsa->file, ""},
                        {"ecdsa", ecdsa->file, ""},
                        {"encrypted ed25519", enc->file, "k3y-pass"}};
  // The four logins share one environment, so the host key accepted in the first is already on
  // record for the rest.
  for (const Case& c : cases) {
    auto s = ssh_open_session(key_login(c.key), c.secret, env);
    ASSERT_TRUE(s) << c.what << ": " << s.error();
    EXPECT_TRUE((*s)->is_open());
  }
  EXPECT_EQ(yes.host_key_questions, 1);  // asked once, then the program's file decides
  EXPECT_EQ(sshd->accepted_logins(4), 4);
}

TEST_F(SshSessionSsh, KeyFailuresNameTheKey) {
  Responder yes;
  SshEnvironment env = environment(yes);
  // This fails on the key file itself: the message asks for a passphrase and names the file.
  auto no_pass = ssh_open_session(key_login(enc->file), "", env);
  ASSERT_FALSE(no_pass);
  EXPECT_EQ(no_pass.error(),
            "A chave " + enc->file.string() + " tem senha: informe a senha da chave");
  // This key loads without trouble and the refusal comes from the server, so the message names the
  // user instead of the file.
  auto refused = ssh_open_session(key_login(stranger->file), "", env);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "SSH: o servidor recusou a chave para o usuário " + test_user());
}

TEST_F(SshSessionSsh, PuttyKeysMadeByPuttygenLogIn) {
  TAVOLN_REQUIRE_TOOL("puttygen", "putty-tools");
  Responder yes;
  SshEnvironment env = environment(yes);
  // puttygen reads the passphrase from this file, so it must match the "pp" given to
  // ssh_open_session.
  std::ofstream(dir / "pw") << "pp";
  for (const char* version : {"2", "3"}) {
    fs::path ppk = dir / (std::string("k") + version + ".ppk");
    // Converts a key that is already authorised. The key pair stays the same, so the running
    // server accepts it without any change.
    ASSERT_EQ(sh("puttygen " + ed->file.string() + " -O private --ppk-param version=" + version +
                 " --new-passphrase " + (dir / "pw").string() + " -o " + ppk.string()),
              0);
    auto s = ssh_open_session(key_login(ppk), "pp", env);
    EXPECT_TRUE(s) << "v" << version << ": " << (s ? "" : s.error());
  }
}

TEST_F(SshSessionSsh, HostKeyTrustIsAskedRecordedAndEnforced) {
  // The answer to the host-key question is no at first and is switched to yes later in the same
  // test.
  Responder no(false);
  SshEnvironment env = environment(no);
  auto declined = ssh_open_session(key_login(ed->file), "", env);
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error(), fmt::format("Conexão cancelada: a chave do servidor SSH 127.0.0.1:{} "
                                          "não foi aceita",
                                          sshd->port()));
  EXPECT_EQ(sshd->accepted_logins(), 0);  // nothing of the login was sent

  // The refusal must not have been stored, so the same server has to be asked about again.
  no.set_trust(true);
  ASSERT_TRUE(ssh_open_session(key_login(ed->file), "", env));
  std::string recorded = test::read_file(dir / "tavoln_known_hosts");
  // The public key line ends in a comment, which the recorded entry leaves out: cutting at the
  // last space turns "type key comment" into "type key".
  std::string host_pub = sshd->host_key_pub();
  std::string expected_line =
      fmt::format("[127.0.0.1]:{} {}", sshd->port(), host_pub.substr(0, host_pub.rfind(' ')));
  // The entry is written with a newline before it as well, so it can't run into a last line that
  // lacks one.
  EXPECT_EQ(recorded, "\n" + expected_line + "\n");
  ASSERT_TRUE(ssh_open_session(key_login(ed->file), "", env));
  // One question for the refusal and one for the acceptance; the third attempt found the recorded
  // key.
  EXPECT_EQ(no.host_key_questions, 2);

  // A reinstalled server: the key changed, the connection is refused without a question.
  sshd->stop();
  // Done while the server is stopped, so that the restarted one offers the new key.
  sshd->regenerate_host_key();
  ASSERT_TRUE(sshd->start());
  // The edited copy becomes the program's file, and the file that was recorded above stays as it
  // was.
  env.host_keys.program_file = dir / "moved_known_hosts";
  fs::copy_file(dir / "tavoln_known_hosts", dir / "moved_known_hosts");
  std::string text = test::read_file(dir / "moved_known_hosts");
  // The restarted server has a new port; point the recorded line at it.
  size_t colon = text.find("]:");
  text.replace(colon + 2, text.find(' ', colon) - colon - 2, std::to_string(sshd->port()));
  std::ofstream(dir / "moved_known_hosts", std::ios::trunc) << text;
  auto changed = ssh_open_session(key_login(ed->file), "", env);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(),
            fmt::format("Não foi possível conectar no servidor SSH 127.0.0.1:{}: {}", sshd->port(),
                        host_key_refusal_text(HostKeyDecision::RefuseChanged)));
  // Still 2: a changed key is refused outright, even though the Responder would now say yes.
  EXPECT_EQ(no.host_key_questions, 2);
}

TEST_F(SshSessionSsh, HashedUserFileEntriesAreTrusted) {
  std::string host_pub = sshd->host_key_pub();
  fs::path user_file = dir / "user_known_hosts";
  // No final newline, hashed by ssh-keygen.
  std::ofstream(user_file) << fmt::format("[127.0.0.1]:{} {}", sshd->port(),
                                          host_pub.substr(0, host_pub.rfind(' ')));
  // Rewrites the file in place with the host names hashed, so the entry can only be found by
  // hashing the name being looked up.
  ASSERT_EQ(sh("ssh-keygen -q -H -f " + user_file.string()), 0);
  // A search backwards from position 0 can match only at the start, which makes this a "begins
  // with" test.
  ASSERT_EQ(test::read_file(user_file).rfind("|1|", 0), 0u);
  // Would answer no, so a login that succeeds can't have depended on a question.
  Responder never(false);
  SshEnvironment env = environment(never);
  auto s = ssh_open_session(key_login(ed->file), "", env);
  EXPECT_TRUE(s) << (s ? "" : s.error());
  EXPECT_EQ(never.host_key_questions, 0);
  // Trust found in the user's file must not be copied into the program's own.
  EXPECT_FALSE(fs::exists(dir / "tavoln_known_hosts"));
}

TEST_F(SshSessionSsh, KnownKeyTypeIsTheOneNegotiated) {
  // Only the server's ECDSA key is known: the handshake must use it rather than the
  // Ed25519 key a client prefers, and another ECDSA key is a change, not a new host.
  std::string ecdsa_pub = sshd->host_key_pub("ecdsa");
  std::string line =
      fmt::format("[127.0.0.1]:{} {}\n", sshd->port(), ecdsa_pub.substr(0, ecdsa_pub.rfind(' ')));
  std::ofstream(dir / "tavoln_known_hosts") << line;
  Responder never(false);
  SshEnvironment env = environment(never);
  auto s = ssh_open_session(key_login(ed->file), "", env);
  EXPECT_TRUE(s) << (s ? "" : s.error());
  EXPECT_EQ(never.host_key_questions, 0);

  // Made as a client key, but only its public half is used, as a host key the server does not
  // have.
  ClientKey other = make_client_key(dir, "other_host", "-t ecdsa -N ''");
  // Replaces the matching entry with one of the same type and a different key, which has to read
  // as a change.
  std::ofstream(dir / "tavoln_known_hosts", std::ios::trunc) << fmt::format(
      "[127.0.0.1]:{} {}\n", sshd->port(), other.pub.substr(0, other.pub.rfind(' ')));
  auto changed = ssh_open_session(key_login(ed->file), "", env);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(),
            fmt::format("Não foi possível conectar no servidor SSH 127.0.0.1:{}: {}", sshd->port(),
                        host_key_refusal_text(HostKeyDecision::RefuseChanged)));
  EXPECT_EQ(never.host_key_questions, 0);
}

TEST_F(SshSessionSsh, UnreachableServerNamesTheHop) {
  Responder yes;
  SshEnvironment env = environment(yes);
  SshTunnelOptions o = key_login(ed->file);
  // A port where no server is expected to listen, so the connection itself fails.
  o.port = free_port();
  auto s = ssh_open_session(o, "", env);
  ASSERT_FALSE(s);
  // Only the beginning is compared, because the rest is a reason that can vary; searching from
  // position 0 pins the match to the start.
  EXPECT_EQ(s.error().rfind(
                fmt::format("Não foi possível conectar no servidor SSH 127.0.0.1:{}: ", o.port), 0),
            0u)
      << s.error();
}

TEST_F(SshSessionSsh, JumpHostCarriesTheServerConnection) {
  Responder yes;
  SshEnvironment env = environment(yes);
  // The same sshd is both bastion and target, which is why one session counts as two logins.
  SshTunnelOptions o = key_login(ed->file);
  o.bastion = SshJumpHost{"127.0.0.1", sshd->port(), "  "};  // blank: the SSH user
  auto s = ssh_open_session(o, "", env);
  ASSERT_TRUE(s) << s.error();
  EXPECT_TRUE((*s)->is_open());
  EXPECT_EQ(sshd->accepted_logins(2), 2);

  // The bastion cannot reach the server: its own message, and no bastion connection stays.
  o.port = free_port();
  auto bad = ssh_open_session(o, "", env);
  ASSERT_FALSE(bad);
  // The message names the target's address and port, not the bastion's, so the user can tell which
  // hop failed.
  EXPECT_EQ(
      bad.error().rfind(fmt::format("O bastion não conseguiu chegar em 127.0.0.1:{}: ", o.port), 0),
      0u)
      << bad.error();
}

}  // namespace
}  // namespace tavoln::db

namespace tavoln::db {
namespace {
using namespace test_ssh;

// Password and keyboard-interactive logins need the harness's test user and its password.
class SshPasswordSsh : public SshSessionSsh {
 protected:
  void SetUp() override {
    // Checked before the base SetUp, so no server is started for a test that can't log in. The
    // user must be the one the known password belongs to.
    if (test_password().empty() || test_user() != env_or("TAVOLN_TEST_SSH_USER")) {
      if (test::in_ci())
        FAIL() << test::missing_server_message("OpenSSH", "TAVOLN_TEST_SSH_PASSWORD");
      GTEST_SKIP() << test::missing_server_message("OpenSSH", "TAVOLN_TEST_SSH_PASSWORD");
    }
    SshSessionSsh::SetUp();
  }
  SshTunnelOptions password_login() {
    // Host, port and user come from key_login; the empty key path goes away when auth is replaced
    // on the next line.
    SshTunnelOptions o = key_login({});
    o.auth = {SshLoginMethod::Password, {}};
    return o;
  }
};

class SshPasswordOnlySsh : public SshPasswordSsh {
  // Without keyboard-interactive, a stored password can only go through the plain password method.
  std::string extra_config() override { return "KbdInteractiveAuthentication no"; }
};

TAVOLN_TEST_LABELS(SshPasswordOnlySsh, ssh, threads);

TEST_F(SshPasswordOnlySsh, PasswordRightWrongAndEmpty) {
  Responder yes;
  SshEnvironment env = environment(yes);
  EXPECT_TRUE(ssh_open_session(password_login(), test_password(), env));
  // An empty password gets the same answer as a wrong one, since this server has no question to
  // pass on to the user.
  for (std::string secret : {std::string("wrong"), std::string()}) {
    auto s = ssh_open_session(password_login(), secret, env);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "SSH: usuário ou senha incorretos (" + test_user() + ")");
  }
}

// The key is accepted with partial success; the server then asks through PAM.
class SshKeyThenKeyboardSsh : public SshPasswordSsh {
  std::string extra_config() override {
    // The comma means both methods are required, in this order; methods separated by a space would
    // be alternatives.
    return "AuthenticationMethods publickey,keyboard-interactive";
  }
};

TAVOLN_TEST_LABELS(SshKeyThenKeyboardSsh, ssh, threads);

TEST_F(SshKeyThenKeyboardSsh, TheUserAnswersTheServersQuestion) {
  // The callback returns one answer for each prompt; an empty optional would mean the user
  // cancelled.
  Responder asked(true, [](const KeyboardInteractivePrompt&) {
    return std::optional<std::vector<std::string>>(std::vector<std::string>{test_password()});
  });
  auto s = ssh_open_session(key_login(ed->file), "", environment(asked));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(asked.kbd_questions, 1);  // no stored password is offered after a key
  // The Responder fills these fields while it serves prompts, so they are read under its lock.
  std::lock_guard lock(asked.mu_);
  EXPECT_EQ(asked.last_kbd_target, test_user() + "@127.0.0.1");
  ASSERT_EQ(asked.last_kbd_prompts.size(), 1u);
  // The server asked for hidden input, and that flag must reach the prompt unchanged.
  EXPECT_FALSE(asked.last_kbd_prompts[0].echo);
}

TEST_F(SshKeyThenKeyboardSsh, CancelNoChannelAndNoAnswerInTime) {
  // The Responder accepts the host key but gives up on the keyboard question. The host is
  // therefore recorded even though the login fails.
  Responder cancels(true, [](const KeyboardInteractivePrompt&) { return std::nullopt; });
  auto cancelled = ssh_open_session(key_login(ed->file), "", environment(cancels));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "SSH: autenticação cancelada");

  SshEnvironment no_channel = environment(cancels);
  // With no channel nothing can be asked, so the host key must already be known for the login to
  // get as far as the server's question.
  no_channel.host_keys.prompts.reset();
  no_channel.host_keys.user_file = dir / "tavoln_known_hosts";  // trusted above
  auto unasked = ssh_open_session(key_login(ed->file), "", no_channel);
  ASSERT_FALSE(unasked);
  EXPECT_EQ(unasked.error(),
            "SSH: o servidor pediu uma resposta (ex.: código de verificação) e não "
            "há como perguntar");

  // Answers correctly, but after 2.5 seconds against a limit of 1, so the failure can only come
  // from the delay.
  Responder slow(true, [](const KeyboardInteractivePrompt&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return std::optional<std::vector<std::string>>(std::vector<std::string>{test_password()});
  });
  SshEnvironment hurried = environment(slow);
  hurried.answer_timeout = std::chrono::seconds(1);
  auto late = ssh_open_session(key_login(ed->file), "", hurried);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(),
            "SSH: a pergunta do servidor ficou sem resposta por 1 segundos; a "
            "autenticação foi cancelada");
}

// Only keyboard-interactive: a password login answers the single hidden password prompt
// with the stored password, without asking.
class SshKeyboardOnlySsh : public SshPasswordSsh {
  // Takes away the plain password method, so the stored password has to travel as an answer to a
  // prompt.
  std::string extra_config() override { return "PasswordAuthentication no"; }
};

TAVOLN_TEST_LABELS(SshKeyboardOnlySsh, ssh, threads);

TEST_F(SshKeyboardOnlySsh, StoredPasswordAnswersThePasswordPrompt) {
  // Would cancel any question, so the login succeeds only if the stored password was used.
  Responder never(true, [](const KeyboardInteractivePrompt&) { return std::nullopt; });
  auto s = ssh_open_session(password_login(), test_password(), environment(never));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(never.kbd_questions, 0);
}

TEST_F(SshKeyboardOnlySsh, WrongOrMissingStoredPassword) {
  // Could give the right password, which shows that a wrong stored one ends the login instead of
  // turning into a question.
  Responder asked(true, [](const KeyboardInteractivePrompt&) {
    return std::optional<std::vector<std::string>>(std::vector<std::string>{test_password()});
  });
  auto wrong = ssh_open_session(password_login(), "wrong", environment(asked));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "SSH: usuário ou senha incorretos (" + test_user() + ")");
  EXPECT_EQ(asked.kbd_questions, 0);
  // No stored password: the question goes to the user.
  auto s = ssh_open_session(password_login(), "", environment(asked));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(asked.kbd_questions, 1);
}

// A second step the program cannot do.
class SshKeyThenPasswordSsh : public SshPasswordSsh {
  std::string extra_config() override {
    // The key is accepted first, and then only the password method is left, with
    // keyboard-interactive switched off.
    return "AuthenticationMethods publickey,password\nKbdInteractiveAuthentication no";
  }
};

TAVOLN_TEST_LABELS(SshKeyThenPasswordSsh, ssh, threads);

TEST_F(SshKeyThenPasswordSsh, UnsupportedSecondStepIsNamed) {
  Responder yes;
  // A password demanded after a key gets a message of its own, not the one for wrong credentials.
  auto s = ssh_open_session(key_login(ed->file), "", environment(yes));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(),
            "SSH: o servidor pede mais uma etapa de autenticação que o Tavoln não "
            "suporta (" +
                test_user() + ")");
}

}  // namespace
}  // namespace tavoln::db

namespace tavoln::db {
namespace {
using namespace test_ssh;

TEST_F(SshSessionSsh, SilentBastionChannelIsBounded) {
  // The bastion tries to reach a port whose accept queue is full, so its connection
  // attempt hangs; the channel request waits for that, and we give up after our limit.
  int full = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname reads back which
  // it was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The smallest backlog, and accept is never called, so a few connections are enough to fill the
  // queue.
  ASSERT_EQ(::listen(full, 0), 0);
  ::getsockname(full, reinterpret_cast<sockaddr*>(&a), &len);
  std::uint16_t silent = ntohs(a.sin_port);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a connect that finds the queue full would otherwise hang the test
    // itself.
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(c);
  }
  // Gives the filler connections time to take their places before the bastion tries the port.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Responder yes;
  SshEnvironment env = environment(yes);
  // Cuts the wait to one second. The bastion still answers normally, so the limit applies to the
  // channel request.
  env.channel_timeout = std::chrono::seconds(1);
  SshTunnelOptions o = key_login(ed->file);
  o.host = "127.0.0.1";
  o.port = silent;
  o.bastion = SshJumpHost{"127.0.0.1", sshd->port(), ""};
  auto s = ssh_open_session(o, "", env);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), fmt::format("O bastion não conseguiu chegar em 127.0.0.1:{}: não houve "
                                   "resposta em 1 segundos",
                                   silent));
  // Kept open until the result has been checked, so the port stays unresponsive for the whole
  // attempt.
  for (int c : fillers) ::close(c);
  ::close(full);
}

}  // namespace
}  // namespace tavoln::db

namespace tavoln::db {
namespace {

TAVOLN_TEST_LABELS(SshHarnessSsh, ssh, threads);

// The harness's own servers: its jump host in front of its target, its encrypted RSA key.
TEST(SshHarnessSsh, JumpHostAndEncryptedRsaKey) {
  TAVOLN_REQUIRE_SSH();
  test::SshServer srv = test::ssh_server();
  fs::path dir = test::fresh_temp_dir("ssh-harness");
  SshEnvironment env;
  // The question channel is empty too, so a host missing from the harness's file could not be
  // approved along the way.
  env.host_keys = {srv.host_keys, dir / "prog_kh", std::nullopt};  // both hosts are known
  SshTunnelOptions o;
  o.host = srv.host;
  o.port = static_cast<std::uint16_t>(srv.port);
  o.user = srv.user;
  o.auth = {SshLoginMethod::KeyFile, srv.key_rsa};
  auto direct = ssh_open_session(o, srv.rsa_passphrase, env);
  EXPECT_TRUE(direct) << (direct ? "" : direct.error());
  // Host and port in the options still name the target; the bastion is the same host on its jump
  // port, and one key serves both hops.
  o.bastion = SshJumpHost{srv.host, static_cast<std::uint16_t>(srv.jump_port), srv.user};
  auto hopped = ssh_open_session(o, srv.rsa_passphrase, env);
  EXPECT_TRUE(hopped) << (hopped ? "" : hopped.error());
  // Even with a bastion set, a missing passphrase is reported as a problem with the key file and
  // not as a failed hop.
  auto no_pass = ssh_open_session(o, "", env);
  ASSERT_FALSE(no_pass);
  EXPECT_EQ(no_pass.error(), "A chave " + srv.key_rsa + " tem senha: informe a senha da chave");
}

}  // namespace
}  // namespace tavoln::db
