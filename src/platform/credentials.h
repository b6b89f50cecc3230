// Passwords of connections, kept in the system keyring (the Secret Service through
// libsecret) under the service "Tavoln" and an account the caller names (one for the
// database password, that account + "#ssh" for the SSH secret). Never in the JSON stores.
// Calls block on D-Bus: background threads only. The process-wide store is swappable for tests.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/mutex.h"

namespace tavoln::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored secret, none when there is none; the error is a Portuguese message when the
  // keyring cannot be reached.
  virtual std::expected<std::optional<std::string>, std::string> lookup(
      const std::string& account) = 0;
  virtual std::expected<void, std::string> store(const std::string& account,
                                                 const std::string& secret) = 0;
  virtual std::expected<void, std::string> remove(const std::string& account) = 0;
};

// The Secret Service keyring of the session. Its errors are short Portuguese causes
// (keyring_error_text), as the end of a sentence.
std::unique_ptr<CredentialStore> make_secret_service_store();

// What a libsecret or D-Bus error means for the user, by its GError domain (the quark's
// text) and code: "o chaveiro está bloqueado", ... ; `domain` empty for a call that failed
// without an error (a prompt dismissed).
std::string keyring_error_text(std::string_view domain, int code);

// An in-memory store for unit tests.
class MemoryCredentialStore : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> lookup(const std::string& account) override;
  std::expected<void, std::string> store(const std::string& account,
                                         const std::string& secret) override;
  std::expected<void, std::string> remove(const std::string& account) override;
  // Every account with an entry, sorted.
  std::vector<std::string> accounts();
  bool empty() { return accounts().empty(); }

 private:
  Mutex mutex_;
  std::unordered_map<std::string, std::string> secrets_ GUARDED_BY(mutex_);
};

// The process-wide store: the Secret Service unless replaced (tests); null restores it.
std::shared_ptr<CredentialStore> credential_store();
void set_credential_store(std::shared_ptr<CredentialStore> store);

// The account of a connection's SSH secret.
inline std::string ssh_account(std::string_view connection_key) {
  return std::string(connection_key) + "#ssh";
}

// The password of `account`, or none (no entry, or the keyring unreachable).
std::optional<std::string> load_password(const std::string& account);
// Stores `password` (an empty one deletes the entry). Checks the size limits first; the
// error names the field, or says the keyring cannot be reached.
std::expected<void, std::string> store_password(const std::string& account,
                                                const std::string& password);
// Deletes the entry; every failure, a missing entry included, is ignored.
void delete_password(const std::string& account);

}  // namespace tavoln::platform
