/*
 * Turns the raw text of a ConnectionForm into a DbTarget, or into the message of the first check
 * that fails. validate_connection_form() picks the engine: SQLite needs only a path, while the
 * server engines share the server_target() template. Helpers for ports, paths and certificate
 * files clean their own text and hand errors back through std::expected. port_input_errors() runs
 * the same port parser on the port inputs in use, so its messages match those of validation. No
 * password input is read here, and only update_name_placeholder() writes to the form.
 */
#include "screens/home/form_validation.h"

#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <QDir>
#include <QFile>

#include "db/base/parse_int.h"
#include "db/base/utf8.h"
#include "platform/try.h"
#include "store/identity.h"

namespace tavoln::ui {
namespace {

// An unsigned decimal within T, with an optional leading "+"; no other sign.
template <std::unsigned_integral T>
std::optional<T> parse_unsigned(std::string_view text) {
  return db::parse_int<T>(text, db::PlusSign::Accepted);
}

// `description` is a view, so it must point at text that outlives the rule; the rules built here
// use string literals.
struct PortRule {
  std::uint16_t default_port;
  std::string_view description;
};

// Sqlite is listed only to complete the switch: port_input_errors() returns before asking for its
// rule, and validate_connection_form() never sends it to server_target().
PortRule server_port_rule(FormKind kind) {
  switch (kind) {
    case FormKind::Redis: return {db::kRedisDefaultPort, "do servidor"};
    case FormKind::Mysql: return {db::kMysqlDefaultPort, "do banco"};
    case FormKind::Postgres:
    case FormKind::Sqlite: break;
  }
  return {db::kPostgresDefaultPort, "do banco"};
}

std::string port_error(std::string_view text, PortRule rule) {
  auto port = parse_port_input(text, rule.default_port, rule.description);
  return port ? std::string() : port.error();
}

// The order of the checks decides which message the user sees: SSH, then the TLS files, then the
// Redis number, and the engine's own port last. With both the SSH host missing and a bad server
// port, the SSH message wins.
template <class Server>
std::expected<DbTarget, std::string> server_target(const ConnectionForm& form) {
  Server server;
  server.read_only = form.read_only;
  std::string user = read_input_text(form.user_input);
  std::string database = read_input_text(form.database_input);
  if constexpr (std::is_same_v<Server, db::PgConfig>) {
    if (user.empty()) user = "postgres";
    // Must follow the user default: user "ana" with no database gives "ana", and both left empty
    // give "postgres" for each.
    if (database.empty()) database = user;
  } else if constexpr (std::is_same_v<Server, db::MysqlConfig>) {
    if (user.empty()) user = "root";
  }
  server.user = user;

  // With the tunnel off none of the SSH or bastion inputs is looked at, so unusable text left in
  // them cannot block the connection.
  if (form.ssh_enabled) {
    db::SshConfig ssh;
    ssh.host = read_input_text(form.ssh_host_input);
    if (ssh.host.empty())
      return std::unexpected("Informe o servidor SSH (ou desligue o túnel SSH).");
    ssh.user = read_input_text(form.ssh_user_input);
    if (ssh.user.empty()) return std::unexpected("Informe o usuário do SSH.");
    switch (form.ssh_auth) {
      case SshAuthChoice::KeyFile: {
        std::string path = expand_home(read_path_text(form.ssh_key_file_input));
        if (path.empty()) return std::unexpected("Escolha o arquivo da chave SSH.");
        ssh.auth = db::SshKeyFile{path};
        break;
      }
      case SshAuthChoice::Agent: ssh.auth = db::SshAgent{}; break;
      case SshAuthChoice::Password: ssh.auth = db::SshPassword{}; break;
    }
    if (form.bastion_enabled) {
      db::SshBastion bastion;
      bastion.host = read_input_text(form.bastion_host_input);
      if (bastion.host.empty()) return std::unexpected("Informe o bastion (ou desligue a opção).");
      TAVOLN_TRY(auto port,
                 parse_port_input(form.bastion_port_input, db::kSshDefaultPort, "do bastion"));
      bastion.port = port;
      // Empty is kept: the tunnel then logs in to the jump host as the SSH user.
      bastion.user = read_input_text(form.bastion_user_input);
      ssh.bastion = bastion;
    }
    TAVOLN_TRY(auto port, parse_port_input(form.ssh_port_input, db::kSshDefaultPort, "do SSH"));
    ssh.port = port;
    std::string keepalive = read_input_text(form.keepalive_input);
    if (keepalive.empty()) {
      ssh.keepalive_secs = 60;
    } else {
      auto secs = parse_unsigned<std::uint32_t>(keepalive);
      if (!secs) return std::unexpected(std::string(keepalive_error));
      ssh.keepalive_secs = *secs;
    }
    server.ssh = ssh;
  }

  server.host = read_input_text(form.host_input);
  if (server.host.empty()) server.host = "localhost";

  server.ssl = form.ssl_mode;
  // With TLS disabled the file inputs are skipped altogether, so a path that no longer exists does
  // no harm there.
  if (form.ssl_mode != db::SslMode::Disable) {
    for (auto [input, file] : {std::pair{&form.ca_file_input, &server.ssl_files.ca},
                               std::pair{&form.client_cert_input, &server.ssl_files.cert},
                               std::pair{&form.client_key_input, &server.ssl_files.key}}) {
      TAVOLN_TRY(auto checked, check_certificate_file(*input));
      *file = checked;
    }
    if (form.ssl_mode == db::SslMode::VerifyCa && !server.ssl_files.ca) {
      return std::unexpected("\"Verificar a CA\" precisa do arquivo da CA do servidor.");
    }
  }

  // Decided at compile time because Redis takes a number and the other engines take text. An empty
  // Redis input leaves the config's own default database.
  if constexpr (std::is_same_v<Server, db::RedisConfig>) {
    if (!database.empty()) {
      auto number = parse_unsigned<std::uint32_t>(database);
      if (!number) return std::unexpected("O banco do Redis é um número (0, 1, 2…).");
      server.database = *number;
    }
  } else {
    server.database = database;
  }
  const PortRule rule = server_port_rule(form.kind);
  TAVOLN_TRY(auto port, parse_port_input(form.port_input, rule.default_port, rule.description));
  server.port = port;
  return DbTarget{std::move(server)};
}

}  // namespace

std::string read_path_text(std::string_view text) {
  std::string_view t = db::trim_unicode_whitespace(text);
  // Each end is handled on its own and loses at most one quote. A lone quote is gone after this
  // line, so the next test sees an empty view and removes nothing.
  if (t.starts_with('"')) t.remove_prefix(1);
  if (t.ends_with('"')) t.remove_suffix(1);
  return std::string(t);
}

std::string expand_home(std::string path) {
  // "~" becomes the home folder itself, and "~/ca.pem" the home folder followed by "/ca.pem",
  // since only the first character is dropped.
  if (path != "~" && !path.starts_with("~/")) return path;
  // The shell's meaning, which the key file's placeholder suggests; "~user" is left as is.
  return QFile::encodeName(QDir::homePath()).toStdString() + path.substr(1);
}

std::expected<std::uint16_t, std::string> parse_port_input(std::string_view text,
                                                           std::uint16_t default_port,
                                                           std::string_view description) {
  std::string trimmed = read_input_text(text);
  if (trimmed.empty()) return default_port;
  // Port 0 means "any" to the socket layer and reaches no server: it is out of range too.
  if (auto port = parse_unsigned<std::uint64_t>(trimmed); port && *port >= 1 && *port <= 65535)
    return static_cast<std::uint16_t>(*port);
  // Only chooses between the two messages. "70000", "+0" and a run of digits too long for 64 bits
  // are numbers out of range; "-5" and "54a" are not numbers. The search starts after a leading
  // "+", so a bare "+" needs its own test.
  const bool digits = trimmed.find_first_not_of("0123456789", trimmed.starts_with('+') ? 1 : 0) ==
                          std::string::npos &&
                      trimmed != "+";
  if (digits)
    return std::unexpected(
        fmt::format("A porta {} vai de 1 a 65535 (ex.: {}).", description, default_port));
  return std::unexpected(
      fmt::format("A porta {} precisa ser um número (ex.: {}).", description, default_port));
}

std::expected<std::optional<std::string>, std::string> check_certificate_file(
    std::string_view text) {
  // Quotes come off before the home folder is put in, so a quoted "~/ca.pem" is expanded too.
  std::string path = expand_home(read_path_text(text));
  if (path.empty()) return std::optional<std::string>();
  std::error_code ec;
  std::filesystem::path file(path);
  // The error_code overloads do not throw on a file system error; a path whose status cannot be
  // read counts as not found.
  if (!std::filesystem::exists(file, ec) || std::filesystem::is_directory(file, ec)) {
    return std::unexpected("Arquivo de certificado não encontrado: " + path);
  }
  return std::optional<std::string>(path);
}

PortInputErrors port_input_errors(const ConnectionForm& form) {
  PortInputErrors errors;
  if (form.kind == FormKind::Sqlite) return errors;
  errors.server = port_error(form.port_input, server_port_rule(form.kind));
  if (!form.ssh_enabled) return errors;
  errors.ssh = port_error(form.ssh_port_input, {db::kSshDefaultPort, "do SSH"});
  if (form.bastion_enabled)
    errors.bastion = port_error(form.bastion_port_input, {db::kSshDefaultPort, "do bastion"});
  return errors;
}

void update_name_placeholder(ConnectionForm& form) {
  auto target = validate_connection_form(form);
  std::string name = target ? target_short_name(*target) : std::string();
  form.name_placeholder = name.empty() ? std::string(kDefaultNamePlaceholder) : std::move(name);
}

std::expected<DbTarget, std::string> validate_connection_form(const ConnectionForm& form) {
  switch (form.kind) {
    case FormKind::Sqlite: {
      std::string path = expand_home(read_path_text(form.path_input));
      if (path.empty()) return std::unexpected("Informe o caminho do arquivo SQLite.");
      return DbTarget{db::SqliteTarget{path, form.read_only}};
    }
    case FormKind::Postgres: return server_target<db::PgConfig>(form);
    case FormKind::Mysql: return server_target<db::MysqlConfig>(form);
    case FormKind::Redis: return server_target<db::RedisConfig>(form);
  }
  // Reached only if `kind` holds a value outside the four cases above.
  return std::unexpected("Informe o caminho do arquivo SQLite.");
}

}  // namespace tavoln::ui
