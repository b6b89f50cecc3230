// Connection passwords in the Secret Service (libsecret's synchronous API), and the limits
// every store applies before writing.
#include "platform/credentials.h"

#include <algorithm>

#include <libsecret/secret.h>

#include <fmt/format.h>

#include "platform/mutex.h"

namespace tavoln::platform {

namespace {

// Reads, writes and deletes passwords through one process-wide store, which is the Secret Service
// unless another has been set. The free functions fetch that store through current(), which
// creates it on first use, and then call it after the lock is released. Keyring failures all pass
// through unreachable(), which turns a GError into a short Portuguese cause and frees it. Size
// limits are checked in store_password, so calling a store directly skips them.
constexpr const char* kService = "Tavoln";

const SecretSchema* schema() {
  // Matched by attributes only, so entries written by other tools with the same service and
  // account are found too.
  static const SecretSchema s = {"app.tavoln.Password",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  // The static schema outlives each call that receives this pointer.
  return &s;
}

// The libsecret and D-Bus messages are English and long (object paths): the user reads a
// Portuguese cause instead.
std::string unreachable(GError* error) {
  // The text is built before the error is freed, because the domain and code are read from it. A
  // null error takes the empty domain, which gives the cancelled message.
  std::string cause = error ? keyring_error_text(g_quark_to_string(error->domain), error->code)
                            : keyring_error_text("", 0);
  if (error) g_error_free(error);
  return cause;
}

// Holds no state of its own: the same service and account attributes are passed to each call, so
// an entry is found by that pair.
class SecretServiceStore : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> lookup(
      const std::string& account) override {
    GError* error = nullptr;
    // The attributes are name and value pairs in a variadic list, and the final nullptr ends it.
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", kService,
                                                "account", account.c_str(), nullptr);
    if (error) return std::unexpected(unreachable(error));
    // Null without an error means no entry matched, which is a success holding an empty optional,
    // not a failure.
    if (!secret) return std::optional<std::string>();
    std::string out(secret);
    // The string from libsecret belongs to this method, so it is copied first and then released
    // with the library's own function.
    secret_password_free(secret);
    return std::optional<std::string>(std::move(out));
  }

  std::expected<void, std::string> store(const std::string& account,
                                         const std::string& secret) override {
    GError* error = nullptr;
    std::string label = fmt::format("Tavoln: {}", account);
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             secret.c_str(), nullptr, &error, "service", kService,
                                             "account", account.c_str(), nullptr);
    // A false result may come without an error, and unreachable() accepts that null.
    if (!ok || error) return std::unexpected(unreachable(error));
    return {};
  }

  std::expected<void, std::string> remove(const std::string& account) override {
    GError* error = nullptr;
    // The boolean result is ignored: it only tells whether something was removed, so deleting a
    // missing entry succeeds.
    secret_password_clear_sync(schema(), nullptr, &error, "service", kService, "account",
                               account.c_str(), nullptr);
    if (error) return std::unexpected(unreachable(error));
    return {};
  }
};

// The mutex guards the choice of store, not the work done inside it.
struct Global {
  Mutex mutex;
  std::shared_ptr<CredentialStore> store GUARDED_BY(mutex);
};

Global& global() {
  static Global g;
  return g;
}

// Returns its own shared_ptr copy, so a slow keyring call runs without the mutex, and a store
// replaced meanwhile lives until its last caller finishes. A null pointer is filled here, which is
// how setting null brings the Secret Service back.
std::shared_ptr<CredentialStore> current() {
  Global& g = global();
  const MutexLock lock(g.mutex);
  if (!g.store) g.store = make_secret_service_store();
  return g.store;
}

// Counts from lead bytes alone, without decoding. For "é" followed by an emoji, six bytes in
// UTF-8, it adds 1 and then 2, giving 3 units.
std::size_t utf16_units(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    n += (c & 0xF8) == 0xF0 ? 2 : 1;   // four-byte sequences are surrogate pairs
  }
  return n;
}

}  // namespace

// The domain is compared by its text and chosen before the code, since the same number means
// different things in different domains. Unlisted codes fall to a general message for their
// domain, and unknown domains to the last line.
std::string keyring_error_text(std::string_view domain, int code) {
  if (domain.empty()) return "o pedido do chaveiro foi cancelado";
  if (domain == g_quark_to_string(G_IO_ERROR)) {
    if (code == G_IO_ERROR_CANCELLED) return "o pedido do chaveiro foi cancelado";
    if (code == G_IO_ERROR_TIMED_OUT) return "o chaveiro não respondeu a tempo";
    return "nenhum chaveiro responde nesta sessão";
  }
  if (domain == g_quark_to_string(SECRET_ERROR)) {
    if (code == SECRET_ERROR_IS_LOCKED) return "o chaveiro está bloqueado";
    if (code == SECRET_ERROR_NO_SUCH_OBJECT) return "o chaveiro padrão não existe";
    return "o chaveiro respondeu com um erro inesperado";
  }
  if (domain == g_quark_to_string(G_DBUS_ERROR)) {
    switch (code) {
      case G_DBUS_ERROR_UNKNOWN_METHOD:
      case G_DBUS_ERROR_UNKNOWN_OBJECT:
      case G_DBUS_ERROR_UNKNOWN_INTERFACE: return "o chaveiro padrão não existe";
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED: return "o chaveiro recusou o acesso";
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT: return "o chaveiro não respondeu a tempo";
      default: return "nenhum chaveiro responde nesta sessão";
    }
  }
  return "o chaveiro respondeu com um erro inesperado";
}

std::unique_ptr<CredentialStore> make_secret_service_store() {
  return std::make_unique<SecretServiceStore>();
}

std::expected<std::optional<std::string>, std::string> MemoryCredentialStore::lookup(
    const std::string& account) {
  const MutexLock lock(mutex_);
  auto it = secrets_.find(account);
  if (it == secrets_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

// Inserts or overwrites, so storing twice under one account keeps the last secret.
std::expected<void, std::string> MemoryCredentialStore::store(const std::string& account,
                                                              const std::string& secret) {
  const MutexLock lock(mutex_);
  secrets_[account] = secret;
  return {};
}

std::expected<void, std::string> MemoryCredentialStore::remove(const std::string& account) {
  const MutexLock lock(mutex_);
  secrets_.erase(account);
  return {};
}

std::vector<std::string> MemoryCredentialStore::accounts() {
  const MutexLock lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [account, secret] : secrets_) out.push_back(account);
  std::ranges::sort(out);
  return out;
}

std::shared_ptr<CredentialStore> credential_store() { return current(); }

void set_credential_store(std::shared_ptr<CredentialStore> store) {
  Global& g = global();
  const MutexLock lock(g.mutex);
  g.store = std::move(store);
}

// Folds an unreachable keyring and a missing entry into the same empty result; a caller that must
// tell them apart needs credential_store() and lookup().
std::optional<std::string> load_password(const std::string& account) {
  auto r = current()->lookup(account);
  if (!r) return std::nullopt;
  return *r;
}

std::expected<void, std::string> store_password(const std::string& account,
                                                const std::string& password) {
  // An empty password returns before the limits are checked, and reports success whatever the
  // deletion did.
  if (password.empty()) {
    delete_password(account);
    return {};
  }
  std::string target = fmt::format("{}.{}", account, kService);
  if (account.size() > 513)
    return std::unexpected(
        std::string("A conta da senha passa de 513 bytes; a senha não foi guardada."));
  if (target.empty() || target.size() > 32767) {
    return std::unexpected(
        std::string("O nome da entrada da senha passa de 32767 bytes; a senha não foi guardada."));
  }
  // The limit is in UTF-16 units, not bytes: 1280 accented letters fit, but only 640 emoji do, at
  // two units each.
  if (utf16_units(password) > 1280) {
    return std::unexpected(std::string("A senha passa de 1280 caracteres; ela não foi guardada."));
  }
  return current()->store(account, password);
}

void delete_password(const std::string& account) { (void)current()->remove(account); }

}  // namespace tavoln::platform
