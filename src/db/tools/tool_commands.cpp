#include "db/tools/tool_commands.h"

#include <charconv>
#include <cstdio>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/tls.h"
#include "db/base/utf8.h"
#include "db/connection.h"
#include "db/tools/restore_input.h"
#include "db/tools/tool_messages.h"
#include "platform/child_process.h"
#include "platform/os_errors.h"
#include "platform/private_files.h"
#include "platform/try.h"

namespace tavoln::db {

namespace fs = std::filesystem;

namespace {

// A path under /dev/null can never exist: libpq then reads none of its defaults under
// ~/.postgresql or ~/.pgpass.
constexpr const char* kNoFile = "/dev/null/none";

const std::vector<std::string> kPgDumpNames = {"pg_dump"};
const std::vector<std::string> kPgRestoreNames = {"pg_restore"};
const std::vector<std::string> kPsqlNames = {"psql"};
const std::vector<std::string> kMysqlDumpNames = {"mysqldump", "mariadb-dump"};
const std::vector<std::string> kMysqlNames = {"mysql", "mariadb"};

// The MySQL session's TLS options as a mode: what the session itself asked for.
SslMode mysql_mode(const MysqlConnectOptions& o) {
  if (!o.tls) return SslMode::Disable;
  if (o.tls_prefer) return SslMode::Prefer;
  if (!o.tls_skip_host_check) return SslMode::VerifyFull;
  if (!o.tls_accept_any_cert) return SslMode::VerifyCa;
  return SslMode::Require;
}

std::string_view mode_name(SslMode mode) { return kSslModeNames[static_cast<std::size_t>(mode)]; }

struct KeptParts {
  std::shared_ptr<const void> session;  // holds the tunnel and the session's TLS files
  std::shared_ptr<const TlsSetup> tls;  // files converted for the tool alone
};

std::string path_text(const fs::path& p) { return p.string(); }

}  // namespace

std::optional<ClientToolKind> tool_kind_of(const Connection& connection) {
  return on_engine(
      connection,
      [](const SqliteConnection&) -> std::optional<ClientToolKind> { return std::nullopt; },
      [](const PostgresConnection&) -> std::optional<ClientToolKind> {
        return ClientToolKind::Postgres;
      },
      [](const MysqlConnection& my) -> std::optional<ClientToolKind> {
        return my.mariadb ? ClientToolKind::Mariadb : ClientToolKind::Mysql;
      });
}

std::expected<ToolTarget, std::string> tool_target(const Connection& connection) {
  using R = std::expected<ToolTarget, std::string>;
  return on_engine(
      connection,
      [](const SqliteConnection&) -> R {
        return std::unexpected(std::string("não se aplica ao SQLite"));
      },
      [](const PostgresConnection& pg) -> R {
        const PgShared& shared = *pg.shared;
        if (!shared.settings) return std::unexpected(std::string("não se aplica a esta conexão"));
        const PgConnectSettings& s = *shared.settings;
        ToolTarget t;
        // Through a tunnel libpq dials hostaddr and checks the certificate against host,
        // exactly as the session does.
        t.host = s.config.host;
        t.hostaddr = s.config.hostaddr;
        t.port = s.config.port;
        t.user = s.config.user;
        t.database = shared.database.empty() ? s.config.dbname : shared.database;
        t.password = utf8_lossy(s.config.password);
        if (const TlsSetup* tls = s.tls.get()) {
          t.tls_mode = tls->plaintext_fallback         ? SslMode::Prefer
                       : tls->sslmode == "verify-full" ? SslMode::VerifyFull
                       : tls->sslmode == "verify-ca"   ? SslMode::VerifyCa
                                                       : SslMode::Require;
          t.ca = tls->rootcert;
          t.cert = tls->cert;
          t.key = tls->key;
        }
        t.keep = pg.shared;
        return t;
      },
      [](const MysqlConnection& my) -> R {
        const MysqlShared& shared = *my.shared;
        if (!shared.options) return std::unexpected(std::string("não se aplica a esta conexão"));
        const MysqlConnectOptions& o = *shared.options;
        ToolTarget t;
        t.host = o.host;  // 127.0.0.1 and the local port for a tunnel
        t.port = o.port;
        t.user = o.user;
        t.database = o.database.value_or(shared.config ? shared.config->database : std::string());
        t.password = utf8_lossy(o.password);
        t.tls_mode = mysql_mode(o);
        auto kept = std::make_shared<KeptParts>();
        kept->session = my.shared;
        if (t.tls_mode != SslMode::Disable) {
          if (o.tls_ca) t.ca = o.tls_ca->string();
          if (o.tls_pkcs12) {
            // The command-line clients read PEM: the identity is converted into private files
            // that live as long as this target.
            SslFiles files;
            files.cert = o.tls_pkcs12->string();
            TAVOLN_TRY(auto tls, build_tls_setup(SslMode::Require, files));
            t.cert = tls->cert;
            t.key = tls->key;
            kept->tls = std::move(tls);
          }
        }
        t.keep = std::move(kept);
        return t;
      });
}

void pg_tool_env(ToolCommand& command, const ToolTarget& target) {
  auto set = [&](const char* name, std::string value) {
    command.env.emplace_back(name, std::move(value));
  };
  set("PGHOST", target.host);
  if (!target.hostaddr.empty()) set("PGHOSTADDR", target.hostaddr);
  set("PGPORT", std::to_string(target.port));
  set("PGUSER", target.user);
  // The name goes in the environment, where it is only ever a name: on the command line a
  // "dbname=x host=y" would be read as connection settings.
  set("PGDATABASE", target.database);
  if (!target.password.empty()) set("PGPASSWORD", target.password);
  set("PGPASSFILE", kNoFile);
  set("PGSSLMODE", std::string(mode_name(target.tls_mode)));
  if (target.tls_mode != SslMode::Disable) {
    set("PGSSLROOTCERT", target.ca.empty() ? kNoFile : target.ca);
    set("PGSSLCERT", target.cert.empty() ? kNoFile : target.cert);
    set("PGSSLKEY", target.key.empty() ? kNoFile : target.key);
    set("PGSSLCRL", kNoFile);
    set("PGSSLCRLDIR", kNoFile);
  }
  set("PGGSSENCMODE", "disable");
  set("PGCONNECT_TIMEOUT", "10");
  if (!command.keep) command.keep = target.keep;
}

void mysql_tool_args(ToolCommand& command, const ToolTarget& target) {
  auto& a = command.args;
  // First, as the clients require: no option file (~/.my.cnf) adds to what we pass.
  a.emplace_back("--no-defaults");
  a.push_back("--host=" + target.host);
  a.push_back("--port=" + std::to_string(target.port));
  a.push_back("--user=" + target.user);
  a.emplace_back("--protocol=TCP");
  a.emplace_back("--default-character-set=utf8mb4");
  if (!target.password.empty()) command.env.emplace_back("MYSQL_PWD", target.password);
  if (target.tls_mode == SslMode::Disable) {
    a.emplace_back("--skip-ssl");
  } else {
    a.emplace_back("--ssl");
    if (!target.ca.empty()) a.push_back("--ssl-ca=" + target.ca);
    if (!target.cert.empty()) a.push_back("--ssl-cert=" + target.cert);
    if (!target.key.empty()) a.push_back("--ssl-key=" + target.key);
    if (target.tls_mode == SslMode::VerifyCa || target.tls_mode == SslMode::VerifyFull)
      a.emplace_back("--ssl-verify-server-cert");
  }
  if (!command.keep) command.keep = target.keep;
}

std::optional<std::uint32_t> major_version(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\r\n\v\f");
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0) return std::nullopt;
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + n, value);
  if (ec != std::errc() || ptr != text.data() + n) return std::nullopt;
  return value;
}

bool is_sql_file(const fs::path& file) {
  std::string ext = file.extension().string();
  if (ext.size() != 4) return false;
  return ascii_iequals(ext, ".sql");
}

ToolCommand pg_dump_command(const fs::path& program, const ToolTarget& target, const fs::path& file,
                            const std::optional<fs::path>& output) {
  ToolCommand c;
  c.program = program;
  c.args = {"--no-password", "--format", is_sql_file(file) ? "plain" : "custom",
            "--file=" + path_text(output.value_or(file))};
  // A plain script drops each object before creating it, so it restores over its own
  // database as a custom archive does through pg_restore --clean.
  if (is_sql_file(file)) c.args.insert(c.args.end(), {"--clean", "--if-exists"});
  pg_tool_env(c, target);
  return c;
}

ToolCommand pg_restore_command(const fs::path& program, const ToolTarget& target,
                               const fs::path& file) {
  ToolCommand c;
  c.program = program;
  // pg_restore writes a script instead of restoring unless told a database: an empty one
  // leaves the name to PGDATABASE.
  c.args = {"--dbname=",    "--no-password",        "--clean",         "--if-exists",
            "--no-owner",   "--single-transaction", "--exit-on-error", "--",
            path_text(file)};
  pg_tool_env(c, target);
  return c;
}

ToolCommand psql_restore_command(const fs::path& program, const ToolTarget& target) {
  ToolCommand c;
  c.program = program;
  // The script comes on standard input, behind the \restrict line that keeps its backslash
  // commands (\!, \g |cmd, \o, \copy, backticks) from running here.
  c.args = {"--no-psqlrc", "--no-password",   "--quiet", "--single-transaction",
            "--set",       "ON_ERROR_STOP=1", "--file=-"};
  pg_tool_env(c, target);
  return c;
}

ToolCommand mysql_dump_command(const fs::path& program, const ToolTarget& target,
                               const fs::path& file, const std::optional<fs::path>& output) {
  ToolCommand c;
  c.program = program;
  mysql_tool_args(c, target);
  for (const char* a : {"--single-transaction", "--routines", "--triggers", "--events"})
    c.args.emplace_back(a);
  c.args.push_back("--result-file=" + path_text(output.value_or(file)));
  // After "--" a name beginning with "-" is still the database.
  c.args.emplace_back("--");
  c.args.push_back(target.database);
  return c;
}

ToolCommand mysql_restore_command(const fs::path& program, const ToolTarget& target,
                                  const fs::path& file) {
  ToolCommand c;
  c.program = program;
  mysql_tool_args(c, target);
  // The script may not run commands on this computer ("system", "\!") nor read its files.
  c.args.emplace_back("--sandbox");
  // Nor send this computer's files to the server (LOAD DATA LOCAL INFILE), as the program's
  // own sessions refuse it too.
  c.args.emplace_back("--local-infile=0");
  // Nor use the client's own commands at all: "\r" would connect elsewhere with these
  // credentials. DELIMITER, which mariadb-dump writes, still works.
  c.args.emplace_back("--binary-mode");
  c.args.emplace_back("--");
  c.args.push_back(target.database);
  c.stdin_file = file;
  return c;
}

namespace {

std::string cant_read_text(const fs::path& file, int err) {
  return fmt::format("Não foi possível ler o arquivo \"{}\": {}", path_text(file),
                     platform::os_error_text(err));
}

// The feed of psql's standard input: the restricted script, read from `file` in pieces. A
// read error is kept in `failure` and breaks the input, so psql never commits a cut-off file.
std::expected<std::function<bool(const std::function<bool(std::string_view)>&)>, std::string>
psql_script_feed(const fs::path& file, const std::shared_ptr<std::string>& failure) {
  std::shared_ptr<std::FILE> in(std::fopen(file.c_str(), "rb"), [](std::FILE* f) {
    if (f) std::fclose(f);
  });
  if (!in)
    return std::unexpected(fmt::format("Não foi possível abrir o arquivo \"{}\": {}",
                                       path_text(file), platform::os_error_text(errno)));
  std::string key = psql_restrict_key();
  if (key.empty())
    return std::unexpected(std::string("Não foi possível gerar a chave aleatória da restauração"));
  return [in, key = std::move(key), failure,
          file](const std::function<bool(std::string_view)>& write) {
    PsqlScriptFilter filter(key);
    std::string out = filter.prologue();
    if (!write(out)) return true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
      if (n > 0) {
        out.clear();
        filter.feed(std::string_view(buffer.data(), n), out);
        // psql stopped reading: it failed, and says why itself.
        if (!out.empty() && !write(out)) return true;
      }
      if (n < buffer.size()) {
        if (std::ferror(in.get())) {
          *failure = cant_read_text(file, errno);
          return false;
        }
        break;
      }
    }
    out.clear();
    filter.finish(out);
    if (!out.empty()) (void)write(out);
    return true;
  };
}

platform::ChildProcessRequest child_request(const ToolCommand& command) {
  platform::ChildProcessRequest request;
  request.program = command.program;
  request.args = command.args;
  request.stdin_file = command.stdin_file;
  request.stdin_feed = command.stdin_feed;
  for (std::string_view p : kToolEnvPrefixes) request.unset_prefixes.emplace_back(p);
  request.set_env = command.env;
  return request;
}

}  // namespace

std::expected<void, MissingToolError> check_pg_dump_version(
    const fs::path& pg_dump, std::optional<std::uint32_t> server_major) {
  if (!server_major || *server_major > 18) return {};
  ToolCommand c;
  c.program = pg_dump;
  c.args = {"--version"};
  platform::ChildProcessRequest request = child_request(c);
  request.keep_stdout = true;
  auto run = platform::run_child_process(request);
  if (!run || run->signalled || run->code != 0) return {};
  const std::string out = utf8_lossy(run->stdout_text);
  std::optional<std::uint32_t> tool_major;
  std::size_t i = 0;
  while (i < out.size() && !tool_major) {
    const std::size_t start = out.find_first_not_of(" \t\r\n\v\f", i);
    if (start == std::string::npos) break;
    std::size_t end = out.find_first_of(" \t\r\n\v\f", start);
    if (end == std::string::npos) end = out.size();
    tool_major = major_version(std::string_view(out).substr(start, end - start));
    i = end;
  }
  if (!tool_major || *tool_major >= *server_major) return {};
  return std::unexpected(MissingToolError{
      fmt::format("o pg_dump instalado é da versão {}, mais antiga que a do servidor ({})",
                  *tool_major, *server_major),
      ClientToolKind::Postgres, *server_major});
}

namespace {

std::expected<void, std::string> run_tool(const ToolCommand& command,
                                          const std::function<std::string(std::string)>& line_of,
                                          const std::function<bool()>& keep_going) {
  platform::ChildProcessRequest request = child_request(command);
  request.keep_going = keep_going;
  auto run = platform::run_child_process(request);
  if (!run) {
    if (run.error().stdin_failed)
      return std::unexpected(fmt::format("não foi possível abrir {}: {}",
                                         path_text(command.stdin_file.value_or(fs::path())),
                                         run.error().cause));
    return std::unexpected("não foi possível iniciar a ferramenta: " + run.error().cause);
  }
  if (run->stopped) return std::unexpected(std::string(kToolCancelledText));
  if (!run->signalled && run->code == 0) return {};
  std::vector<std::string> lines;
  for (const std::string& line : run->stderr_tail) lines.push_back(line_of(utf8_lossy(line)));
  const std::string tail = tool_failure_text(lines);
  if (run->signalled) {
    std::string text = "a ferramenta foi encerrada pelo " + platform::signal_text(run->code);
    return std::unexpected(tail.empty() ? text : text + ":\n" + tail);
  }
  if (!tail.empty()) return std::unexpected(tail);
  return std::unexpected(fmt::format("a ferramenta terminou com erro (código {})", run->code));
}

}  // namespace

std::expected<void, std::string> run_tool_process(const ToolCommand& command) {
  return run_tool(command, [](std::string line) { return line; }, {});
}

std::expected<void, std::string> run_tool_process(
    const ToolCommand& command, const std::function<std::string(std::string)>& line_of) {
  return run_tool(command, line_of, {});
}

std::expected<void, std::string> run_tool_process(const ToolCommand& command,
                                                  const std::function<bool()>& keep_going) {
  return run_tool(
      command, [](std::string line) { return line; }, keep_going);
}

namespace {

// Runs a dump into a new private file beside `file` and puts it in place only when the program
// succeeded and wrote something: the tools write their output file in place, so a cut
// connection would otherwise leave half a dump where the last good one was.
std::expected<void, std::string> run_dump(
    const fs::path& file, const std::shared_ptr<BackupProgress>& progress,
    const std::function<ToolCommand(const fs::path& output)>& command) {
  TAVOLN_TRY(auto out, platform::StreamingFileWriter::create(
                           file, 1, platform::StreamingFileWriter::NewFileMode::Private));
  const fs::path tmp = out.temp_path();
  auto written = [&tmp] {
    std::error_code ec;
    const auto size = fs::file_size(tmp, ec);
    return ec ? std::uintmax_t{0} : size;
  };
  std::function<bool()> keep_going;
  if (progress) {
    keep_going = [&progress, &written] {
      progress->bytes.store(written(), std::memory_order_relaxed);
      return !progress->cancelled.load(std::memory_order_relaxed);
    };
  }
  TAVOLN_CHECK(run_tool_process(command(tmp), keep_going));
  if (progress && progress->cancelled.load())
    return std::unexpected(std::string(kToolCancelledText));
  const std::uintmax_t size = written();
  if (size == 0)
    return std::unexpected(std::string("a ferramenta terminou sem erro, mas não gravou o backup"));
  if (progress) progress->bytes.store(size, std::memory_order_relaxed);
  return out.commit();
}

}  // namespace

std::expected<std::string, ToolError> run_backup_tool(
    const fs::path& file, const Connection& connection,
    const std::shared_ptr<BackupProgress>& progress) {
  auto target = tool_target(connection);
  if (!target) return std::unexpected(ToolError(target.error()));
  const ClientToolKind kind = *tool_kind_of(connection);
  if (kind == ClientToolKind::Postgres) {
    auto program = find_client_tool(kPgDumpNames, "pg_dump", kind);
    if (!program) return std::unexpected(ToolError(program.error()));
    // Our own copy is known to be new enough.
    if (own_client_tool(kind, kPgDumpNames) != *program) {
      auto checked =
          check_pg_dump_version(*program, major_version(connection.postgres().shared->version));
      if (!checked) return std::unexpected(ToolError(checked.error()));
    }
    auto ran = run_dump(file, progress, [&](const fs::path& output) {
      return pg_dump_command(*program, *target, file, output);
    });
    if (!ran) return std::unexpected(ToolError(ran.error()));
    return std::string("pg_dump");
  }
  auto program = find_client_tool(kMysqlDumpNames, "mysqldump", kind);
  if (!program) return std::unexpected(ToolError(program.error()));
  auto ran = run_dump(file, progress, [&](const fs::path& output) {
    return mysql_dump_command(*program, *target, file, output);
  });
  if (!ran) return std::unexpected(ToolError(ran.error()));
  return std::string("mysqldump");
}

std::expected<void, ToolError> run_restore_tool(const fs::path& file,
                                                const Connection& connection) {
  auto target = tool_target(connection);
  if (!target) return std::unexpected(ToolError(target.error()));
  const ClientToolKind kind = *tool_kind_of(connection);
  ToolCommand command;
  const bool sql = kind == ClientToolKind::Postgres && is_sql_file(file);
  // Another engine's backup is refused before any program runs: its client commands would
  // be read by this one's client.
  if (auto checked = check_restore_file(
          file, kind == ClientToolKind::Postgres ? DbKind::Postgres : DbKind::Mysql, sql);
      !checked)
    return std::unexpected(ToolError(checked.error()));
  std::shared_ptr<std::string> feed_failure;
  if (kind == ClientToolKind::Postgres) {
    auto program = sql ? find_client_tool(kPsqlNames, "psql", kind)
                       : find_client_tool(kPgRestoreNames, "pg_restore", kind);
    if (!program) return std::unexpected(ToolError(program.error()));
    if (sql) {
      command = psql_restore_command(*program, *target);
      feed_failure = std::make_shared<std::string>();
      auto feed = psql_script_feed(file, feed_failure);
      if (!feed) return std::unexpected(ToolError(feed.error()));
      command.stdin_feed = std::move(*feed);
    } else {
      command = pg_restore_command(*program, *target, file);
    }
  } else {
    if (auto checked = check_mysql_restore_database(file, target->database); !checked)
      return std::unexpected(ToolError(checked.error()));
    auto program = find_client_tool(kMysqlNames, "mysql", kind);
    if (!program) return std::unexpected(ToolError(program.error()));
    command = mysql_restore_command(*program, *target, file);
  }
  bool clashed = false;
  std::optional<std::uint64_t> stopped_at;  // the mysql client's line
  auto ran = run_tool_process(command, [&](std::string line) {
    if (kind != ClientToolKind::Postgres) {
      if (auto at = mysql_stopped_at(line)) stopped_at = at;
    }
    if (!sql) return line;
    if (line.find(" already exists") != std::string::npos) clashed = true;
    return file_line_of_psql(line);
  });
  // A file that could not be read to its end killed psql: that is what went wrong.
  if (feed_failure && !feed_failure->empty()) return std::unexpected(ToolError(*feed_failure));
  // A script without DROPs (older backups, other tools) cannot replace what it creates.
  if (!ran && clashed)
    return std::unexpected(ToolError(
        ran.error() +
        "\nO arquivo cria objetos que já existem neste banco sem apagá-los antes, e nada foi "
        "alterado: restaure-o num banco vazio."));
  // Unlike psql's single transaction, the mysql client leaves what ran before the stop.
  if (!ran && stopped_at)
    return std::unexpected(ToolError(ran.error() + "\n" +
                                     mysql_restore_kept_text(*stopped_at, tool_info(kind).label)));
  if (!ran) return std::unexpected(ToolError(ran.error()));
  return {};
}

}  // namespace tavoln::db
