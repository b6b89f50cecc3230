// The home screen's connection form as plain data: its twenty-one texts, its choices and
// the operations that empty it, load a target or a saved connection into it and read it
// back (the name placeholder follows through update_name_placeholder, form_validation.h,
// after every change). No widgets and no I/O: the secrets to show come in as values, read
// beforehand on the background executor (`load_form_secrets`). The view owns one form and draws it.
// UI thread only, except `load_form_secrets`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/open.h"
#include "store/connections.h"

namespace tavoln::ui {

// In the order of the DbTarget variants.
enum class FormKind : std::uint8_t { Sqlite = 0, Postgres = 1, Mysql = 2, Redis = 3 };
enum class SshAuthChoice : std::uint8_t { KeyFile = 0, Agent = 1, Password = 2 };

// What an empty input means for the engine; validation fills in the same defaults.
struct EnginePlaceholders {
  std::string_view port;
  std::string_view user;
  std::string_view database;
};
EnginePlaceholders engine_placeholders(FormKind kind);

inline constexpr std::string_view kDefaultNamePlaceholder = "Nome da conexão";

struct ConnectionForm {
  // Texts exactly as typed; read them through read_input_text (passwords untrimmed).
  std::string path_input;
  std::string host_input;
  std::string port_input;
  std::string user_input;
  std::string password_input;
  std::string database_input;
  std::string ssh_host_input;
  std::string ssh_port_input;
  std::string ssh_user_input;
  std::string ssh_password_input;
  std::string ssh_key_file_input;
  std::string ssh_passphrase_input;
  std::string bastion_host_input;
  std::string bastion_port_input;
  std::string bastion_user_input;
  std::string keepalive_input;
  std::string name_input;
  std::string category_input;
  std::string ca_file_input;
  std::string client_cert_input;
  std::string client_key_input;

  FormKind kind = FormKind::Sqlite;
  bool choosing_kind = true;
  bool ssh_enabled = false;
  bool bastion_enabled = false;
  SshAuthChoice ssh_auth = SshAuthChoice::KeyFile;
  db::SslMode ssl_mode = db::SslMode::Prefer;
  bool read_only = false;
  bool save_passwords = true;
  ConnectionColor color = ConnectionColor::Default;
  std::optional<std::uint64_t> editing_id;

  // Follow the engine last picked or loaded; clearing keeps them.
  EnginePlaceholders placeholders = engine_placeholders(FormKind::Postgres);
  std::string name_placeholder = std::string(kDefaultNamePlaceholder);
};

// The stored secrets of a target, as read from the keyring; none when absent or unreadable.
struct StoredSecrets {
  std::optional<std::string> password;
  std::optional<std::string> ssh_secret;
};

// The keyring account of a connection's database password (its SSH secret's is
// platform::ssh_account of it): a saved connection's own, by id, whatever its target, so
// that no two saved connections share a secret; else the target's (db::target_secret_account).
std::string saved_secret_account(std::uint64_t id);
std::string secret_account(const DbTarget& target, std::optional<std::uint64_t> saved_id);

// Reads both keyring entries of the connection (nothing for SQLite). Blocks on D-Bus:
// background executor only.
StoredSecrets load_form_secrets(const DbTarget& target, std::optional<std::uint64_t> saved_id);

// Empties the form for a new connection; keeps `kind` and the placeholders.
void clear_connection_form(ConnectionForm& form);

// Picking an engine card: shows that engine's form with its placeholders and TLS default
// (Redis "disable" in place of "prefer", and back).
void choose_form_kind(ConnectionForm& form, FormKind kind);

// Loads `target` into a form the caller has just cleared, with the secrets stored for it.
void fill_connection_form(ConnectionForm& form, const DbTarget& target,
                          const StoredSecrets& secrets);

// Opens a saved connection for editing: cleared form, its id, colour, target, name, category,
// and "Salvar senhas" as the user left it (`save_passwords`, passwords_kept in form_actions).
void load_saved_into_form(ConnectionForm& form, const SavedConnection& saved,
                          const StoredSecrets& secrets, bool save_passwords = true);

// A recent connection: like a saved one but without id, name, category or colour, so that
// saving it creates a new saved connection.
void load_recent_into_form(ConnectionForm& form, const DbTarget& target,
                           const StoredSecrets& secrets);

// The text without leading and trailing Unicode white space.
std::string read_input_text(std::string_view text);

// The database password and the SSH secret of the chosen authentication, exactly as typed.
db::ConnectionSecrets form_passwords(const ConnectionForm& form);

}  // namespace tavoln::ui
