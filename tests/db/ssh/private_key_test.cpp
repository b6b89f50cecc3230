// Private key files: PuTTY v2/v3 keys made by puttygen and OpenSSH/PEM keys by ssh-keygen,
// each compared with the same key exported by the tool itself.
#include "db/ssh/private_key.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "support/output.h"
#include "support/read_file.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {
namespace fs = std::filesystem;

// Generates key files by running puttygen and ssh-keygen, then checks what the loader makes of
// them. The fixture creates one temporary directory per suite, with two passphrase files that
// later commands name by path. Commands are built with fmt_cmd and run by sh, and the tests go on
// only if the tool exits cleanly. PuTTY keys are exported a second time in OpenSSH form and read
// by libssh, so the expected key does not come from the loader under test. Other tests edit or
// assemble key text by hand and check which refusal comes back.
template <typename... A>
std::string fmt_cmd(const char* f, const A&... a) {
  // snprintf can't take a std::string, so strings become c_str() and C strings pass through. The
  // pointers stay valid because the arguments outlive the call.
  auto c = [](const auto& v) {
    if constexpr (std::is_convertible_v<decltype(v), const char*>)
      return static_cast<const char*>(v);
    else return v.c_str();
  };
  // Holds at most 2047 characters plus the terminator; snprintf cuts off anything longer.
  char buf[2048];
  std::snprintf(buf, sizeof buf, f, c(a)...);
  return buf;
}

// Returns the status from std::system, where 0 means the command succeeded. With stdin on
// /dev/null, a tool that asks something reads end of file instead of hanging the test.
int sh(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str());
}

class PrivateKeyFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Shared by the tests of this suite, so each test needs file names of its own.
    dir = test::fresh_temp_dir("private-keys");
    // Written without a newline. Each temporary stream closes at the end of its statement, so the
    // files are complete before a tool reads them.
    std::ofstream(dir / "pw") << "s3cr3t";
    std::ofstream(dir / "empty");
  }
  static fs::path dir;

  // The key the tool itself writes in OpenSSH form, for comparison.
  static SshKeyPtr reference(const fs::path& openssh) {
    // Stays null when the import fails. EXPECT is used because ASSERT can't return from a function
    // with a result, so callers must check the pointer.
    ssh_key k = nullptr;
    EXPECT_EQ(ssh_pki_import_privkey_file(openssh.c_str(), nullptr, nullptr, nullptr, &k), SSH_OK)
        << openssh;
    // The pointer takes ownership of the key that libssh allocated.
    return SshKeyPtr(k);
  }
};
fs::path PrivateKeyFiles::dir;

TEST_F(PrivateKeyFiles, PuttyKeysDecodeToTheSameKey) {
  TAVOLN_REQUIRE_TOOL("puttygen", "putty-tools");
  struct Case {
    const char* name;
    const char* type;
    const char* params;
    bool encrypted;
  };
  // Empty params leave the format to puttygen's defaults; version=2 asks for the older one. Plain
  // and encrypted variants take different paths below.
  const Case cases[] = {
      {"ed_v3_plain", "ed25519", "", false},
      {"ed_v3_argon2id", "ed25519", "", true},
      {"ed_v3_argon2i", "ed25519", "--ppk-param kdf=argon2i", true},
      {"ed_v2_plain", "ed25519", "--ppk-param version=2", false},
      {"ed_v2_aes", "ed25519", "--ppk-param version=2", true},
      {"rsa_v3_aes", "rsa -b 2048", "", true},
      {"rsa_v2_aes", "rsa -b 2048", "--ppk-param version=2", true},
      {"ecdsa_v3_aes", "ecdsa -b 384", "", true},
  };
  for (const Case& c : cases) {
    fs::path ppk = dir / (std::string(c.name) + ".ppk");
    fs::path pem = dir / (std::string(c.name) + ".openssh");
    // An empty passphrase file makes puttygen write an unencrypted key, so one command line serves
    // both kinds.
    std::string pass = c.encrypted ? (dir / "pw").string() : (dir / "empty").string();
    ASSERT_EQ(sh(fmt_cmd("puttygen -q -t %s %s --new-passphrase %s -o %s", c.type, c.params, pass,
                         ppk.string())),
              0)
        << c.name;
    // The old passphrase opens the file just made, and the empty new one leaves the export
    // unencrypted, as reference() passes no passphrase.
    ASSERT_EQ(sh(fmt_cmd("puttygen %s --old-passphrase %s -O private-openssh-new "
                         "--new-passphrase %s -o %s",
                         ppk.string(), pass, (dir / "empty").string(), pem.string())),
              0)
        << c.name;
    auto key = load_private_key(ppk, c.encrypted ? "s3cr3t" : "");
    ASSERT_TRUE(key) << c.name << ": " << key.error().detail;
    SshKeyPtr want = reference(pem);
    ASSERT_TRUE(want);
    // Compares the private parts too, where 0 means equal; a match on the public half alone would
    // not prove the decryption right.
    EXPECT_EQ(ssh_key_cmp(key->get(), want.get(), SSH_KEY_CMP_PRIVATE), 0) << c.name;

    // A missing passphrase and a wrong one must stay distinct: the first is a request for input,
    // the second a failed read.
    if (c.encrypted) {
      auto none = load_private_key(ppk, "");
      ASSERT_FALSE(none);
      EXPECT_EQ(none.error().kind, KeyFileErrorKind::NeedsPassphrase) << c.name;
      auto wrong = load_private_key(ppk, "nope");
      ASSERT_FALSE(wrong);
      EXPECT_EQ(wrong.error().kind, KeyFileErrorKind::Unreadable) << c.name;
      EXPECT_EQ(wrong.error().detail, "senha da chave incorreta") << c.name;
    }
  }
}

// The comment is covered by the file's MAC, so one added character must be noticed even though the
// key data is untouched.
TEST_F(PrivateKeyFiles, TamperedPuttyFileIsRefused) {
  TAVOLN_REQUIRE_TOOL("puttygen", "putty-tools");
  fs::path ppk = dir / "tamper.ppk";
  ASSERT_EQ(sh(fmt_cmd("puttygen -q -t ed25519 --new-passphrase %s -o %s", (dir / "empty").string(),
                       ppk.string())),
            0);
  std::string text = test::read_file(ppk);
  size_t p = text.find("Comment: ");
  // "Comment: " is 9 characters long, so the x lands at the start of the value: "Comment: abc"
  // becomes "Comment: xabc".
  text.insert(p + 9, "x");
  auto r = putty_key_to_openssh(text, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "o arquivo PuTTY está corrompido");
}

// A file is read only in the layout puttygen writes: fields found after other text, given
// twice, or between lines that are not fields mean it is not a key file, even when the MAC
// over the fields it holds would check.
TEST_F(PrivateKeyFiles, PuttyFieldsOutsideTheirLayoutAreRefused) {
  TAVOLN_REQUIRE_TOOL("puttygen", "putty-tools");
  fs::path ppk = dir / "layout.ppk";
  ASSERT_EQ(sh(fmt_cmd("puttygen -q -t ed25519 --new-passphrase %s -o %s", (dir / "empty").string(),
                       ppk.string())),
            0);
  const std::string text = test::read_file(ppk);
  // The unedited text must convert first; otherwise the refusals below could have some cause other
  // than the edit.
  ASSERT_TRUE(putty_key_to_openssh(text, ""));
  const std::size_t comment = text.find("Comment: ");
  const std::size_t pub = text.find("Public-Lines: ");
  struct Case {
    const char* what;
    std::string file;
    const char* detail;
  };
  // Anything ahead of the version line means this is not a PuTTY file at all. Once that line has
  // been seen first, a layout error counts as corruption.
  const Case cases[] = {
      {"text before the version line", "x\n" + text, "não é um arquivo de chave PuTTY"},
      {"a field before the version line", "Comment: x\n" + text, "não é um arquivo de chave PuTTY"},
      {"a stray line", text.substr(0, comment) + "junk\n" + text.substr(comment),
       "o arquivo PuTTY está corrompido"},
      {"a field twice", text.substr(0, pub) + "Comment: other\n" + text.substr(pub),
       "o arquivo PuTTY está corrompido"},
      {"a second version line",
       text.substr(0, pub) + text.substr(0, text.find('\n') + 1) + text.substr(pub),
       "o arquivo PuTTY está corrompido"},
  };
  for (const Case& c : cases) {
    auto r = putty_key_to_openssh(c.file, "");
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().detail, c.detail) << c.what;
  }
  // Line endings are not part of the layout: each "\n" becomes "\r\n", and one blank line is added
  // at the end.
  std::string crlf;
  for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_TRUE(putty_key_to_openssh(crlf + "\r\n", "")) << "CRLF lines and a blank last line";
}

// The key derivation's parameters come from the file: an unknown kind or a cost past the
// bounds is refused before any hashing; costs inside them reach the passphrase check.
TEST(PuttyKeyDerivation, ParametersOutsideTheBoundsAreRefused) {
  // The values are strings so that a case can also hold something that is not a number, such as
  // "lots".
  struct Case {
    const char* kdf;
    const char* memory;
    const char* passes;
    const char* lanes;
    const char* detail;
  };
  // The message shows how far a case got: "refused" stops at the parameters, "wrong" means they
  // were accepted and the check of the passphrase failed.
  const char* refused = "parâmetros de derivação da chave PuTTY inválidos";
  const char* wrong = "senha da chave incorreta";
  // Memory is in KiB, so 524288 is 512 MiB. Most refused rows spoil a single value: 8192 KiB
  // passes with 8 passes but not with 100000, and 65 lanes are too many where 2 are fine.
  const Case cases[] = {
      {"Argon2id", "1024", "1", "1", wrong},        {"Argon2d", "8192", "8", "2", wrong},
      {"Argon2x", "1024", "1", "1", refused},       {"", "1024", "1", "1", refused},
      {"Argon2id", "524288", "1", "1", refused},  // 512 MiB
      {"Argon2id", "0", "1", "1", refused},         {"Argon2id", "1024", "0", "1", refused},
      {"Argon2id", "8192", "100000", "1", refused}, {"Argon2id", "1024", "1", "65", refused},
      {"Argon2id", "lots", "1", "1", refused},
  };
  for (const Case& c : cases) {
    // Built by hand, so no tool is needed. The all-zero MAC is a placeholder that makes rows with
    // accepted parameters end in the wrong-passphrase message.
    const std::string ppk =
        std::string("PuTTY-User-Key-File-3: ssh-ed25519\n") +
        "Encryption: aes256-cbc\nComment: k\nPublic-Lines: 1\nAAAAC3NzaC1lZDI1NTE5\n" +
        "Key-Derivation: " + c.kdf + "\nArgon2-Memory: " + c.memory +
        "\nArgon2-Passes: " + c.passes + "\nArgon2-Parallelism: " + c.lanes +
        "\nArgon2-Salt: 00112233445566778899aabbccddeeff\nPrivate-Lines: 1\nAAAAAAAAAAAAAAAAAAAAAA==\n" +
        "Private-MAC: " + std::string(64, '0') + "\n";
    auto r = putty_key_to_openssh(ppk, "x");
    ASSERT_FALSE(r) << c.kdf << " " << c.memory;
    EXPECT_EQ(r.error().detail, c.detail) << c.kdf << " " << c.memory << " " << c.passes;
  }
}

TEST_F(PrivateKeyFiles, OpenSshAndPemKeys) {
  struct Case {
    const char* name;
    const char* args;
    bool encrypted;
  };
  // The quotes in -N '' are for the shell, which turns them into an empty argument; without them
  // -N would take the next word as the passphrase.
  const Case cases[] = {
      {"ed_plain", "-t ed25519 -N ''", false},
      {"ed_enc", "-t ed25519 -N s3cr3t", true},
      {"rsa_pem", "-t rsa -b 2048 -m PEM -N ''", false},
      {"rsa_pem_enc", "-t rsa -b 2048 -m PEM -N s3cr3t", true},
      {"ecdsa_pkcs8_enc", "-t ecdsa -m PKCS8 -N s3cr3t", true},
  };
  for (const Case& c : cases) {
    fs::path f = dir / c.name;
    ASSERT_EQ(sh(fmt_cmd("ssh-keygen -q %s -f %s", c.args, f.string())), 0) << c.name;
    auto key = load_private_key(f, c.encrypted ? "s3cr3t" : "");
    ASSERT_TRUE(key) << c.name << ": " << key.error().detail;
    if (c.encrypted) {
      // Each encrypted format must be recognised as needing a passphrase, whether OpenSSH, PEM or
      // PKCS8.
      auto none = load_private_key(f, "");
      ASSERT_FALSE(none) << c.name;
      EXPECT_EQ(key_file_error_message(f, none.error()),
                "A chave " + f.string() + " tem senha: informe a senha da chave");
    }
  }
  auto missing = load_private_key(dir / "nothing", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(key_file_error_message(dir / "nothing", missing.error()),
            "Não foi possível ler a chave " + (dir / "nothing").string() +
                ": o arquivo não pode ser aberto");
  // A file that opens but holds no key is Unreadable; it must not be taken for an encrypted key
  // and lead to a passphrase question.
  std::ofstream(dir / "junk") << "hello";
  auto junk = load_private_key(dir / "junk", "");
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().kind, KeyFileErrorKind::Unreadable);
}

}  // namespace
}  // namespace tavoln::db
