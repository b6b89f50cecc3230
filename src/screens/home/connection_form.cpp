/*
 * Turns connection targets and their secrets into the fields of ConnectionForm, and reads
 * passwords back out of it. The load functions first clear the form and then fill it, because a
 * fill writes only the fields its target has and would leave the rest of an earlier connection
 * standing. Secrets travel apart from the target: load_form_secrets looks them up by account, and
 * the fill puts them into the fields that match the login method.
 */
#include "screens/home/connection_form.h"

#include <variant>

#include "db/base/overloaded.h"
#include "db/base/utf8.h"
#include "platform/credentials.h"
#include "store/identity.h"

namespace tavoln::ui {

EnginePlaceholders engine_placeholders(FormKind kind) {
  switch (kind) {
    case FormKind::Mysql: return {"3306", "root", "primeiro banco do servidor"};
    case FormKind::Redis: return {"6379", "default (só a senha)", "0"};
    // SQLite and PostgreSQL leave the switch for the return below, which also covers a value that
    // no case names.
    case FormKind::Sqlite:
    case FormKind::Postgres: break;
  }
  return {"5432", "postgres", "mesmo nome do usuário"};
}

// The account depends on the id alone, "saved:7" for id 7, so editing a saved connection's target
// does not lose its secrets.
std::string saved_secret_account(std::uint64_t id) { return "saved:" + std::to_string(id); }

// Two saved connections to one target therefore keep separate secrets, while unsaved ones share
// the account derived from their target.
std::string secret_account(const DbTarget& target, std::optional<std::uint64_t> saved_id) {
  return saved_id ? saved_secret_account(*saved_id) : db::target_secret_account(target);
}

StoredSecrets load_form_secrets(const DbTarget& target, std::optional<std::uint64_t> saved_id) {
  // An SQLite file has no passwords, so the credential store is not asked at all.
  if (std::holds_alternative<db::SqliteTarget>(target)) return {};
  std::string account = secret_account(target, saved_id);
  // The database password and the SSH secret are separate entries, the second under a name derived
  // from the first; either may be missing without the other.
  return {platform::load_password(account),
          platform::load_password(platform::ssh_account(account))};
}

// The kind and its placeholders are not reset: they keep their last values, and `choosing_kind`
// records that a choice is still due.
void clear_connection_form(ConnectionForm& form) {
  form.editing_id.reset();
  form.ssl_mode = db::SslMode::Prefer;
  form.color = ConnectionColor::Default;
  form.ssh_auth = SshAuthChoice::KeyFile;
  form.choosing_kind = true;
  form.ssh_enabled = false;
  form.bastion_enabled = false;
  form.read_only = false;
  form.save_passwords = true;
  // Passwords and passphrases are in this list too. A new text field of the form must be added
  // here, or its text would carry over into the next connection loaded.
  for (std::string* text :
       {&form.path_input,         &form.host_input,         &form.port_input,
        &form.user_input,         &form.password_input,     &form.database_input,
        &form.ssh_host_input,     &form.ssh_port_input,     &form.ssh_user_input,
        &form.ssh_password_input, &form.ssh_key_file_input, &form.ssh_passphrase_input,
        &form.bastion_host_input, &form.bastion_port_input, &form.bastion_user_input,
        &form.keepalive_input,    &form.name_input,         &form.category_input,
        &form.ca_file_input,      &form.client_cert_input,  &form.client_key_input}) {
    text->clear();
  }
}

void choose_form_kind(ConnectionForm& form, FormKind kind) {
  // Redis servers rarely speak TLS: its default is off, the others' is "prefer".
  if (kind == FormKind::Redis && form.ssl_mode == db::SslMode::Prefer) {
    // Only the default is swapped: a stricter mode picked by the user survives the change of kind.
    // Going from PostgreSQL to Redis turns Prefer into Disable, and going back turns Disable into
    // Prefer again.
    form.ssl_mode = db::SslMode::Disable;
  } else if (kind != FormKind::Redis && form.kind == FormKind::Redis &&
             form.ssl_mode == db::SslMode::Disable) {
    form.ssl_mode = db::SslMode::Prefer;
  }
  // Assigned only after the tests above, which need the kind being left.
  form.kind = kind;
  form.placeholders = engine_placeholders(kind);
  form.choosing_kind = false;
}

namespace {

// One body serves the PostgreSQL, MySQL and Redis configs, which share these member names. It
// expects a cleared form, since the early returns leave the SSH and bastion texts as they are.
template <class Server>
void fill_server_fields(ConnectionForm& form, FormKind kind, const Server& server,
                        const StoredSecrets& secrets) {
  form.kind = kind;
  form.placeholders = engine_placeholders(kind);
  form.ssl_mode = server.ssl;
  form.ca_file_input = server.ssl_files.ca.value_or("");
  form.client_cert_input = server.ssl_files.cert.value_or("");
  form.client_key_input = server.ssl_files.key.value_or("");
  form.host_input = server.host;
  form.port_input = std::to_string(server.port);
  form.user_input = server.user;
  // Redis numbers its databases and the others name them. The choice is made at compile time
  // because std::to_string does not accept a string, so the unused branch must not be
  // instantiated.
  if constexpr (std::is_same_v<Server, db::RedisConfig>) {
    form.database_input = std::to_string(server.database);
  } else {
    form.database_input = server.database;
  }
  form.password_input = secrets.password.value_or("");
  form.ssh_enabled = server.ssh.has_value();
  if (!server.ssh) return;
  const db::SshConfig& ssh = *server.ssh;
  form.ssh_host_input = ssh.host;
  form.ssh_port_input = std::to_string(ssh.port);
  form.ssh_user_input = ssh.user;
  form.keepalive_input = std::to_string(ssh.keepalive_secs);
  // There is one SSH secret whatever the login method; the visit below decides whether it is shown
  // as the password or as the key's passphrase. With an agent it goes into no field.
  std::string secret = secrets.ssh_secret.value_or("");
  std::visit(db::Overloaded{
                 [&](const db::SshPassword&) {
                   form.ssh_auth = SshAuthChoice::Password;
                   form.ssh_password_input = secret;
                 },
                 [&](const db::SshKeyFile& key) {
                   form.ssh_auth = SshAuthChoice::KeyFile;
                   form.ssh_key_file_input = key.path;
                   form.ssh_passphrase_input = secret;
                 },
                 [&](const db::SshAgent&) { form.ssh_auth = SshAuthChoice::Agent; },
             },
             ssh.auth);
  form.bastion_enabled = ssh.bastion.has_value();
  if (!ssh.bastion) return;
  form.bastion_host_input = ssh.bastion->host;
  form.bastion_port_input = std::to_string(ssh.bastion->port);
  form.bastion_user_input = ssh.bastion->user;
}

}  // namespace

// Does not clear the form, so callers do that first. Secrets are used only for server targets.
void fill_connection_form(ConnectionForm& form, const DbTarget& target,
                          const StoredSecrets& secrets) {
  // The target already fixes the kind, so the form skips that choice.
  form.choosing_kind = false;
  std::visit(db::Overloaded{
                 [&](const db::SqliteTarget& t) {
                   form.read_only = t.read_only;
                   form.kind = FormKind::Sqlite;
                   form.path_input = t.path;
                 },
                 [&](const db::PgConfig& t) {
                   form.read_only = t.read_only;
                   fill_server_fields(form, FormKind::Postgres, t, secrets);
                 },
                 [&](const db::MysqlConfig& t) {
                   form.read_only = t.read_only;
                   fill_server_fields(form, FormKind::Mysql, t, secrets);
                 },
                 [&](const db::RedisConfig& t) {
                   form.read_only = t.read_only;
                   fill_server_fields(form, FormKind::Redis, t, secrets);
                 },
             },
             target);
}

void load_saved_into_form(ConnectionForm& form, const SavedConnection& saved,
                          const StoredSecrets& secrets, bool save_passwords) {
  clear_connection_form(form);
  form.editing_id = saved.id;
  form.color = saved.color;
  fill_connection_form(form, saved.target, secrets);
  // Must follow the clear, which switches the option back on.
  form.save_passwords = save_passwords;
  form.name_input = saved.name;
  form.category_input = saved.category;
}

void load_recent_into_form(ConnectionForm& form, const DbTarget& target,
                           const StoredSecrets& secrets) {
  // Clearing leaves `editing_id` empty, so the form does not point at a saved connection, and
  // saving passwords is on.
  clear_connection_form(form);
  fill_connection_form(form, target, secrets);
}

std::string read_input_text(std::string_view text) {
  return std::string(db::trim_unicode_whitespace(text));
}

db::ConnectionSecrets form_passwords(const ConnectionForm& form) {
  // Passwords are taken exactly as typed, not through read_input_text, because spaces at the ends
  // may belong to them.
  db::ConnectionSecrets secrets{form.password_input, ""};
  // Both SSH fields can hold text after the user switched methods, so only the one of the current
  // choice counts. With an agent the SSH secret stays empty.
  if (form.ssh_auth == SshAuthChoice::KeyFile) secrets.ssh_secret = form.ssh_passphrase_input;
  if (form.ssh_auth == SshAuthChoice::Password) secrets.ssh_secret = form.ssh_password_input;
  return secrets;
}

}  // namespace tavoln::ui
