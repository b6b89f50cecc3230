// What the connection form's Save, Test, Connect and Duplicate do with a valid form: the
// changes to the connection store (made on the UI thread, by the caller's hand), the keyring
// work they imply as a `SecretsPlan` (run on the background executor), and the Test's
// background body and report. Store functions never save the file; the caller does.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection_check.h"
#include "db/open.h"
#include "screens/home/connection_form.h"

namespace tavoln::ui {

// Keyring work for one command. The writes and copies go first, in order, and stop at the
// first failure; the deletions run only when every one succeeded, so a failed write never
// leaves a connection without both its old and its new secrets.
struct SecretWrite {
  std::string account;
  std::string secret;  // empty: delete the entry
  bool operator==(const SecretWrite&) const = default;
};
// Moves an entry written by an older version: `to` gets the secret of `from` unless it has
// one of its own.
struct SecretCopy {
  std::string from;
  std::string to;
  bool operator==(const SecretCopy&) const = default;
};
struct SecretsPlan {
  std::vector<SecretWrite> writes;
  std::vector<std::string> deletions;
  std::vector<SecretCopy> copies;
  bool empty() const { return writes.empty() && deletions.empty() && copies.empty(); }
  void append(SecretsPlan other);
  bool operator==(const SecretsPlan&) const = default;
};

// Blocks on D-Bus: background executor only. The error is the toast text.
std::expected<void, std::string> apply_secrets_plan(const SecretsPlan& plan);

// The flag of `ConnectionStore::collapsed` set once the keyring entries of older versions
// (under the bare connection key) have moved to the accounts of `secret_account`.
inline constexpr std::string_view kSecretsMovedFlag = "ui:secrets-by-id";

// The move of those entries: each saved connection's to its own account, each recent
// tunnel's to the account that tells its SSH authentication apart; an old entry is deleted
// once no entry uses it. Empty when the flag is set or nothing is stored.
SecretsPlan move_key_secrets(const ConnectionStore& store);

// Whether a recent entry keeps its secrets under `account`.
bool recent_secrets_in_use(const ConnectionStore& store, const std::string& account);

// Whether two targets keep their secrets under the same account when unsaved: the same
// connection through the same SSH authentication.
bool same_secret_target(const DbTarget& a, const DbTarget& b);

// "Salvar senhas" of a saved connection as the user left it, in its `collapsed` flags
// (kPasswordsOnFlag or kPasswordsOffFlag and the id): a password left empty is stored as none,
// so whether one is stored cannot tell. A connection saved before the flags existed carries
// neither, and keeps what was shown then (on when a password is stored: `password_stored`).
inline constexpr std::string_view kPasswordsOnFlag = "ui:passwords-on:";
inline constexpr std::string_view kPasswordsOffFlag = "ui:passwords-off:";
std::optional<bool> passwords_choice(const ConnectionStore& store, std::uint64_t saved_id);
bool passwords_kept(const ConnectionStore& store, std::uint64_t saved_id, bool password_stored);
void keep_passwords_choice(ConnectionStore& store, std::uint64_t saved_id, bool kept);
void forget_passwords_choice(ConnectionStore& store, std::uint64_t saved_id);

// Deleting both keyring entries of an account.
SecretsPlan delete_account_secrets(const std::string& account);

// Storing or removing the connection's two entries as `save_passwords` says (nothing for
// SQLite but the removal of a saved connection's old entries).
SecretsPlan save_connection_passwords(const ConnectionForm& form, const DbTarget& target,
                                      const db::ConnectionSecrets& passwords,
                                      std::optional<std::uint64_t> saved_id);

struct SavedFromForm {
  std::string name;  // also the toast's
  std::uint64_t id = 0;
  SecretsPlan secrets;
};

// Stores the form as a saved connection (new or the one in `editing_id`), which the form
// then edits, and its secrets under its own account.
SavedFromForm save_connection_from_form(ConnectionStore& store, ConnectionForm& form,
                                        const DbTarget& target);

// Removes a saved connection and its secrets. Empty plan when the id is unknown.
SecretsPlan remove_saved_connection(ConnectionStore& store, std::uint64_t id);

// What Connect from the form hands to the connect machinery.
struct ConnectRequest {
  DbTarget target;
  bool create = false;
  std::optional<db::ConnectionSecrets> typed;  // none from a saved or recent row
  // The saved connection being opened: its secrets, its name and its last-opened time.
  std::optional<std::uint64_t> saved_id = std::nullopt;
};

struct ConnectFromForm {
  ConnectRequest request;
  bool saved = false;  // the store changed: save it and notify
  SecretsPlan secrets;
  // An unsaved connection's passwords: stored only once they opened it.
  SecretsPlan on_success;
};

// Saves the connection when the form asks for it (editing, or a name, category or colour
// given), otherwise keeps its passwords for after a successful open; then the request to
// open it with what was typed.
ConnectFromForm connect_from_form(ConnectionStore& store, ConnectionForm& form,
                                  const DbTarget& target, bool create);

// "{} (cópia)", then "{} (cópia 2)", ... : the first no saved name equals in ASCII case.
std::string duplicate_name(const ConnectionStore& store, const std::string& name);

// Stores a copy of the saved connection under a free name; none when the id is unknown.
// Its secrets are copied by `duplicate_secrets` (the copy has its own account).
std::optional<SavedConnection> duplicate_saved_connection(ConnectionStore& store, std::uint64_t id);
SecretsPlan duplicate_secrets(std::uint64_t from_id, std::uint64_t to_id);

using db::RedisTestReport;
using db::SqlTestReport;
using db::TestReport;

// Opens the target with the typed passwords, lists or counts, closes. Blocks: background only.
std::expected<TestReport, std::string> test_connection_worker(
    const db::ConnectionSecrets& passwords, const DbTarget& target);

// "1.0 KB", "2.4 MB", "900 B".
std::string file_size_text(std::uint64_t bytes);

// The Test's toast: success text, or "Falha no teste: " and the error.
std::string test_result_text(const std::expected<TestReport, std::string>& result);

}  // namespace tavoln::ui
