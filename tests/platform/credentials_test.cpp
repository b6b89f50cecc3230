// Connection passwords: the rules every store applies, and the real Secret Service.
#include "platform/credentials.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include "support/labels.h"
#include "support/servers.h"

namespace tavoln::platform {
namespace {

// Swaps a store in for one test.
class StoreGuard {
 public:
  // previous_ is initialised before the body runs, so it holds the store that was active before
  // the swap.
  explicit StoreGuard(std::shared_ptr<CredentialStore> s) : previous_(credential_store()) {
    set_credential_store(std::move(s));
  }
  // Runs on an early return from a failed ASSERT too, so one test's store does not leak into the
  // next.
  ~StoreGuard() { set_credential_store(previous_); }

 private:
  std::shared_ptr<CredentialStore> previous_;
};

// A keyring that never answers.
class DownStore : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> lookup(const std::string&) override {
    return down();
  }
  std::expected<void, std::string> store(const std::string&, const std::string&) override {
    return down();
  }
  std::expected<void, std::string> remove(const std::string&) override { return down(); }

 private:
  // The three methods return expected types with different value types but the same error type. A
  // std::unexpected converts to each of them, so one helper serves all three.
  static std::unexpected<std::string> down() {
    return std::unexpected(
        std::string("Não foi possível acessar o chaveiro do sistema (Secret Service): fora do ar"));
  }
};

TEST(Passwords, EmptyPasswordDeletesAndMissingEntriesAreQuiet) {
  StoreGuard guard(std::make_shared<MemoryCredentialStore>());
  const std::string account = "postgres://u@h:5432/d";
  ASSERT_TRUE(store_password(account, "segredo").has_value());
  // The SSH secret is an entry of its own beside the connection's password, under an account name
  // derived from it.
  ASSERT_TRUE(store_password(ssh_account(account), "frase").has_value());
  EXPECT_EQ(load_password(account), "segredo");
  // The derived name is written out on purpose. It is the key under which secrets are stored, so a
  // change of the suffix would leave existing entries unfound.
  EXPECT_EQ(load_password("postgres://u@h:5432/d#ssh"), "frase");
  // Storing an empty password counts as success and removes the entry. Only this exact account is
  // affected: the SSH entry is still there two checks later.
  ASSERT_TRUE(store_password(account, "").has_value());
  EXPECT_EQ(load_password(account), std::nullopt);
  EXPECT_EQ(load_password(ssh_account(account)), "frase");
  // There is no result to check. The call only has to get through for an account that has no
  // entry.
  delete_password("never-stored");
}

TEST(Passwords, LimitsAreCheckedBeforeWriting) {
  StoreGuard guard(std::make_shared<MemoryCredentialStore>());
  // The account limit is inclusive: 513 characters pass and 514 fail. The password limit below
  // works the same way, with 1280 passing and 1281 failing.
  EXPECT_FALSE(store_password(std::string(514, 'a'), "x").has_value());
  EXPECT_TRUE(store_password(std::string(513, 'a'), "x").has_value());
  EXPECT_TRUE(store_password("k", std::string(1280, 'p')).has_value());
  auto too_long = store_password("k2", std::string(1281, 'p'));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(), "A senha passa de 1280 caracteres; ela não foi guardada.");
  // A rejected password must leave nothing behind, not even a shortened one.
  EXPECT_EQ(load_password("k2"), std::nullopt);
  // Characters beyond the BMP count twice, as surrogate pairs.
  std::string emoji;
  // 641 emoji are 641 code points but 641 * 2 = 1282 UTF-16 units, two over the limit of 1280.
  // Counting code points would let this password through.
  for (int i = 0; i < 641; ++i) emoji += "😀";
  EXPECT_FALSE(store_password("k3", emoji).has_value());
}

TEST(Passwords, KeyringErrorsReadInPortuguese) {
  // The code is a plain int because the rows mix several error enums. A code has a meaning only
  // together with its domain.
  struct Case {
    GQuark domain;
    int code;
    const char* text;
  };
  // The domains are quarks looked up at run time, so the table is built when the test runs. The
  // last row uses a domain unknown to the mapping and must get the general text.
  for (const Case& c : std::vector<Case>{
           // gnome-keyring without its "login" collection: "Object does not exist at path ..."
           {G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "o chaveiro padrão não existe"},
           {G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "o chaveiro padrão não existe"},
           {SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT, "o chaveiro padrão não existe"},
           {SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "o chaveiro está bloqueado"},
           {SECRET_ERROR, SECRET_ERROR_PROTOCOL, "o chaveiro respondeu com um erro inesperado"},
           {G_IO_ERROR, G_IO_ERROR_CANCELLED, "o pedido do chaveiro foi cancelado"},
           {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "o chaveiro não respondeu a tempo"},
           {G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "nenhum chaveiro responde nesta sessão"},
           {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, "nenhum chaveiro responde nesta sessão"},
           {G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, "nenhum chaveiro responde nesta sessão"},
           {G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, "o chaveiro não respondeu a tempo"},
           {G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "o chaveiro recusou o acesso"},
           {g_quark_from_static_string("outra-coisa"), 1,
            "o chaveiro respondeu com um erro inesperado"}}) {
    // The function takes the domain by name, so the quark is turned back into its string. The
    // expected text is added to the output to tell the rows apart.
    EXPECT_EQ(keyring_error_text(g_quark_to_string(c.domain), c.code), c.text) << c.text;
  }
  // A prompt dismissed fails without an error.
  EXPECT_EQ(keyring_error_text("", 0), "o pedido do chaveiro foi cancelado");
}

TEST(Passwords, UnreachableKeyringFailsTheStoreWithItsMessageAndReadsAsNone) {
  StoreGuard guard(std::make_shared<DownStore>());
  auto r = store_password("k", "x");
  ASSERT_FALSE(r.has_value());
  // The store's own message must arrive unchanged, with nothing put before or after it.
  EXPECT_EQ(r.error(),
            "Não foi possível acessar o chaveiro do sistema (Secret Service): fora do ar");
  // Reading does not tell a failing keyring from a missing entry: both give nullopt. Only storing
  // reports the error.
  EXPECT_EQ(load_password("k"), std::nullopt);
  delete_password("k");
}

TEST(Passwords, SecretServiceWithoutASessionBusFailsWithAPortugueseMessage) {
  // Runs before any keyring test of this process, so no bus connection is cached yet.
  const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because the setenv() below may invalidate the pointer that getenv() returned. An unset
  // variable is kept as nullopt, so that it can be unset again and not left empty.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavoln-bus", 1);
  auto keyring = make_secret_service_store();
  // Calls the store directly, without store_password(), so the error checked below is the store's
  // own text. Both calls must happen while the false address is in place.
  auto stored = keyring->store("k", "x");
  auto looked = keyring->lookup("k");
  // Restored before the first ASSERT, which would return early on failure and leave the later
  // keyring tests with the false address.
  if (saved) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_FALSE(stored.has_value());
  // Read after "Não foi possível guardar a senha no chaveiro do sistema: ".
  EXPECT_EQ(stored.error(), "nenhum chaveiro responde nesta sessão");
  EXPECT_FALSE(looked.has_value());
}

TAVOLN_TEST_LABELS(PasswordsKeyring, keyring);

TEST(PasswordsKeyring, StoresReadsAndDeletesInTheSessionKeyring) {
  TAVOLN_REQUIRE_KEYRING();
  auto keyring = make_secret_service_store();
  // Ownership moves into the shared pointer held by the guard, so keyring must not be used after
  // this line.
  StoreGuard guard(std::shared_ptr<CredentialStore>(std::move(keyring)));
  const std::string account = "postgres://tavoln-test@h:5432/d?ssh=u@gw:22";
  // Spaces, quotes, accented letters and a four-byte emoji show that the text comes back from the
  // keyring byte for byte.
  const std::string password = "s3nh@ çÃ 😀 \"x\"";
  ASSERT_TRUE(store_password(account, password).has_value());
  EXPECT_EQ(load_password(account), password);
  // A stored connection password must not be returned for the SSH account of the same connection.
  EXPECT_EQ(load_password(ssh_account(account)), std::nullopt);
  ASSERT_TRUE(store_password(account, "outra").has_value());  // replaced, not added
  EXPECT_EQ(load_password(account), "outra");
  // Other tools find it by the service and account attributes.
  std::string cmd = "secret-tool lookup service Tavoln account '" + account + "'";
  // The account is in single quotes because it contains '?', which the shell would otherwise treat
  // as a wildcard.
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[64] = {};
  // Reads at most 63 bytes. The comparison uses exactly the n bytes received, so a trailing
  // newline or any other extra output would fail it.
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  ::pclose(p);
  EXPECT_EQ(std::string(buf, n), "outra");
  // The session keyring outlives the test process, so the entry has to be removed here and not
  // just forgotten with the store.
  delete_password(account);
  EXPECT_EQ(load_password(account), std::nullopt);
  delete_password(account);  // deleting again says nothing
}

}  // namespace
}  // namespace tavoln::platform
