// What the connection form's Save, Test, Connect and Duplicate do with a valid form: the
// changes to the connection store (made on the UI thread, by the caller's hand), the keyring
// work they imply as a `SecretsPlan` (run on the background executor), and the Test's
// background body and report. Store functions never save the file; the caller does.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/connection_check.h"
#include "db/open.h"
#include "screens/home/connection_form.h"

namespace tavoln::ui {

// Keyring work for one command. The writes go first, in order, and stop at the first
// failure; the deletions run only when every write succeeded, so a failed write never
// leaves a connection without both its old and its new secrets.
struct SecretWrite {
  std::string account;
  std::string secret;  // empty: delete the entry
  bool operator==(const SecretWrite&) const = default;
};
struct SecretsPlan {
  std::vector<SecretWrite> writes;
  std::vector<std::string> deletions;
  bool empty() const { return writes.empty() && deletions.empty(); }
  void append(SecretsPlan other);
  bool operator==(const SecretsPlan&) const = default;
};

// Blocks on D-Bus: background executor only. The error is the toast text.
std::expected<void, std::string> apply_secrets_plan(const SecretsPlan& plan);

// Whether any saved entry (but `except_id`) or any recent entry is the same connection.
bool secrets_in_use(const ConnectionStore& store, const DbTarget& target,
                    std::optional<std::uint64_t> except_id);

// Deleting both keyring entries of a target (nothing for SQLite).
SecretsPlan delete_target_secrets(const DbTarget& target);

// Storing or removing the target's two entries as `save_passwords` says.
SecretsPlan save_connection_passwords(const ConnectionStore& store, const ConnectionForm& form,
                                      const DbTarget& target,
                                      const db::ConnectionSecrets& passwords);

struct SavedFromForm {
  std::string name;  // also the toast's
  std::uint64_t id = 0;
  SecretsPlan secrets;
};

// Stores the form as a saved connection (new or the one in `editing_id`), which the form
// then edits. Secrets of an old target nothing else uses are deleted after the new ones
// are written.
SavedFromForm save_connection_from_form(ConnectionStore& store, ConnectionForm& form,
                                        const DbTarget& target);

// Removes a saved connection; its secrets go only when no other saved or recent entry
// is the same connection. Empty plan when the id is unknown.
SecretsPlan remove_saved_connection(ConnectionStore& store, std::uint64_t id);

// What Connect from the form hands to the connect machinery.
struct ConnectRequest {
  DbTarget target;
  bool create = false;
  std::optional<db::ConnectionSecrets> typed;  // none from a saved or recent row
};

struct ConnectFromForm {
  ConnectRequest request;
  bool saved = false;  // the store changed: save it and notify
  SecretsPlan secrets;
};

// Saves the connection when the form asks for it (editing, or a name, category or colour
// given), otherwise only its passwords; then the request to open it with what was typed.
ConnectFromForm connect_from_form(ConnectionStore& store, ConnectionForm& form,
                                  const DbTarget& target, bool create);

// "{} (cópia)", then "{} (cópia 2)", ... : the first no saved name equals in ASCII case.
std::string duplicate_name(const ConnectionStore& store, const std::string& name);

// Stores a copy of the saved connection under a free name; none when the id is unknown.
std::optional<SavedConnection> duplicate_saved_connection(ConnectionStore& store, std::uint64_t id);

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
