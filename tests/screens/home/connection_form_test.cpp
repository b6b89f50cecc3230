// The connection form's model: defaults, the first failing check in order, and the round
// trip between the form and every kind of target.
#include "screens/home/connection_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "screens/home/form_validation.h"
#include "store/identity.h"
#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln::ui {
namespace {

// Fills the four members that PgConfig and MysqlConfig have in common; the rest keep the defaults
// of Server. RedisConfig does not fit, since its database is a number and this assigns a text.
template <class Server>
Server server(std::string host, std::uint16_t port, std::string user, std::string database) {
  Server s;
  s.host = std::move(host);
  s.port = port;
  s.user = std::move(user);
  s.database = std::move(database);
  return s;
}

// Goes through choose_form_kind instead of setting kind, because the choice also moves the TLS
// mode: a Redis form comes out with Disable, a Postgres one with Prefer.
ConnectionForm server_form(FormKind kind) {
  ConnectionForm form;
  choose_form_kind(form, kind);
  return form;
}

// Path of a file that does exist, for the TLS inputs that are checked on disk. The static is
// filled on the first call, so later calls return the same path and leave the file alone.
std::string existing_file() {
  static const std::string path = [] {
    auto p = test::fresh_temp_dir("form-ca") / "ca.pem";
    std::ofstream(p) << "x";
    return p.string();
  }();
  return path;
}

// The comparison with a DbTarget also requires that validation succeeded: a std::expected that
// holds an error is unequal to any value.
TEST(ConnectionFormDefaults, EmptyInputsGiveThePlaceholdersValues) {
  EXPECT_EQ(validate_connection_form(server_form(FormKind::Postgres)),
            DbTarget(server<db::PgConfig>("localhost", 5432, "postgres", "postgres")));
  EXPECT_EQ(validate_connection_form(server_form(FormKind::Mysql)),
            DbTarget(server<db::MysqlConfig>("localhost", 3306, "root", "")));
  db::RedisConfig redis;
  redis.host = "localhost";
  redis.port = 6379;
  redis.ssl = db::SslMode::Disable;  // picking the Redis card turns "prefer" off
  EXPECT_EQ(validate_connection_form(server_form(FormKind::Redis)), DbTarget(redis));

  // An empty Postgres database follows the user: "  ana " is trimmed to "ana", and that becomes
  // the database too. The "postgres" pair above agrees with the same rule.
  ConnectionForm pg = server_form(FormKind::Postgres);
  pg.user_input = "  ana ";
  EXPECT_EQ(std::get<db::PgConfig>(*validate_connection_form(pg)).database, "ana");

  // Leaving Redis brings "prefer" back; a mode the user chose survives both switches.
  ConnectionForm switched = server_form(FormKind::Redis);
  choose_form_kind(switched, FormKind::Postgres);
  EXPECT_EQ(switched.ssl_mode, db::SslMode::Prefer);
  switched.ssl_mode = db::SslMode::Require;
  choose_form_kind(switched, FormKind::Redis);
  choose_form_kind(switched, FormKind::Mysql);
  EXPECT_EQ(switched.ssl_mode, db::SslMode::Require);

  ConnectionForm fresh;
  EXPECT_TRUE(fresh.choosing_kind);
  EXPECT_EQ(fresh.kind, FormKind::Sqlite);
  EXPECT_EQ(fresh.ssl_mode, db::SslMode::Prefer);
  EXPECT_TRUE(fresh.save_passwords);
  EXPECT_EQ(fresh.name_placeholder, "Nome da conexão");
}

// Outer spaces are trimmed, one leading plus is allowed, and the rest must be digits. Text that
// breaks this is "not a number"; digits outside 1 to 65535 are "out of range", even when they
// overflow an integer type. So "-1" is not a number, as the minus is no digit, while "0" is out of
// range.
TEST(ConnectionFormValidation, PortTexts) {
  const std::string not_a_number = "A porta do banco precisa ser um número (ex.: 5432).";
  const std::string out_of_range = "A porta do banco vai de 1 a 65535 (ex.: 5432).";
  struct Case {
    std::string text;
    std::optional<std::uint16_t> port;
    std::string error;  // when no port
  };
  // " +5433 " loses its spaces and its plus and gives 5433; "++1" still has a plus after the first
  // is taken, so it fails. "65536" is one more than a std::uint16_t can hold and must not wrap to
  // 0.
  for (const Case& c : std::vector<Case>{{"", 5432, ""},
                                         {" 5432 ", 5432, ""},
                                         {" +5433 ", 5433, ""},
                                         {"1", 1, ""},
                                         {"65535", 65535, ""},
                                         {"0", {}, out_of_range},
                                         {"00", {}, out_of_range},
                                         {"65536", {}, out_of_range},
                                         {"99999", {}, out_of_range},
                                         {"99999999999999999999999", {}, out_of_range},
                                         {"-1", {}, not_a_number},
                                         {"+", {}, not_a_number},
                                         {"abc", {}, not_a_number},
                                         {"54 32", {}, not_a_number},
                                         {"++1", {}, not_a_number},
                                         {"1,5", {}, not_a_number}}) {
    // The 5432 is both the result for an empty text and the example in the messages.
    auto port = parse_port_input(c.text, 5432, "do banco");
    // The form says the same at the port input and when it is sent.
    ConnectionForm form = server_form(FormKind::Postgres);
    form.port_input = c.text;
    auto target = validate_connection_form(form);
    if (c.port) {
      EXPECT_EQ(port, *c.port) << c.text;
      ASSERT_TRUE(target) << c.text;
      EXPECT_EQ(std::get<db::PgConfig>(*target).port, *c.port) << c.text;
      EXPECT_EQ(port_input_errors(form).server, "") << c.text;
    } else {
      // Reading error() of a std::expected that holds a value is undefined behaviour, so these two
      // stop the test first.
      ASSERT_FALSE(port) << c.text;
      ASSERT_FALSE(target) << c.text;
      EXPECT_EQ(port.error(), c.error) << c.text;
      EXPECT_EQ(target.error(), c.error) << c.text;
      EXPECT_EQ(port_input_errors(form).server, c.error) << c.text;
    }
  }
  // Each port input names its own port; a hidden one says nothing.
  ConnectionForm form = server_form(FormKind::Redis);
  // All three ports are wrong from the start and the switches are then turned on one at a time, so
  // a message can be seen to appear with its own section.
  form.port_input = "0";
  form.ssh_port_input = "70000";
  form.bastion_port_input = "x";
  EXPECT_EQ(port_input_errors(form).server, "A porta do servidor vai de 1 a 65535 (ex.: 6379).");
  EXPECT_EQ(port_input_errors(form).ssh, "");
  form.ssh_enabled = true;
  EXPECT_EQ(port_input_errors(form).ssh, "A porta do SSH vai de 1 a 65535 (ex.: 22).");
  EXPECT_EQ(port_input_errors(form).bastion, "");
  form.bastion_enabled = true;
  EXPECT_EQ(port_input_errors(form).bastion, "A porta do bastion precisa ser um número (ex.: 22).");
}

// "~" and "~/…" are the home folder in every path input, as the key file's placeholder shows.
TEST(ConnectionFormValidation, HomeFolderInPaths) {
  const std::filesystem::path home = test::fresh_temp_dir("form-home");
  std::filesystem::create_directories(home / ".ssh");
  // Created now because the TLS part below needs files that exist; the database and key files of
  // the first table are not created, since those paths are rewritten without a look at the disk.
  for (const char* name : {"ca.pem", "cert.pem", "key.pem"}) std::ofstream(home / name) << "x";
  test::ScopedEnv env("HOME", home.string());
  const std::string h = home.string();
  struct Case {
    std::string input;
    std::string path;
  };
  // The tilde counts at the start, alone or before a slash. In the second row the outer spaces go,
  // then the quotes, and what is left starts with "~/", so it becomes h + "/banco.db"; expanding
  // before the quotes are gone would miss it. "~ana" stays as typed, as does a tilde further in.
  const std::vector<Case> paths = {
      {"~/.ssh/id_ed25519", h + "/.ssh/id_ed25519"},
      {" \"~/banco.db\" ", h + "/banco.db"},
      {"~", h},
      {"~ana/banco.db", "~ana/banco.db"},
      {"/dados/~/banco.db", "/dados/~/banco.db"},
      {"banco~.db", "banco~.db"},
  };
  for (const Case& c : paths) {
    ConnectionForm sqlite = server_form(FormKind::Sqlite);
    sqlite.path_input = c.input;
    EXPECT_EQ(std::get<db::SqliteTarget>(*validate_connection_form(sqlite)).path, c.path)
        << c.input;
    // ssh_auth is left at its default, which is the key file: the std::get of SshKeyFile below
    // relies on it.
    ConnectionForm ssh = server_form(FormKind::Postgres);
    ssh.ssh_enabled = true;
    ssh.ssh_host_input = "bastiao";
    ssh.ssh_user_input = "ana";
    ssh.ssh_key_file_input = c.input;
    // Copied out by value, because the validation result is a temporary that ends with this
    // statement; a reference into it would dangle.
    const std::optional<db::SshConfig> tunnel =
        std::get<db::PgConfig>(*validate_connection_form(ssh)).ssh;
    ASSERT_TRUE(tunnel) << c.input;
    EXPECT_EQ(std::get<db::SshKeyFile>(tunnel->auth).path, c.path) << c.input;
  }
  // The TLS files must exist, so they are looked for in the home folder.
  for (FormKind kind : {FormKind::Postgres, FormKind::Mysql, FormKind::Redis}) {
    ConnectionForm tls = server_form(kind);
    // Needed for Redis, whose card starts with TLS off: in that mode the file inputs are not read
    // and ssl_files would come out empty.
    tls.ssl_mode = db::SslMode::Require;
    tls.ca_file_input = "~/ca.pem";
    tls.client_cert_input = "\"~/cert.pem\"";
    tls.client_key_input = " ~/key.pem";
    auto target = validate_connection_form(tls);
    ASSERT_TRUE(target) << target.error();
    const db::SslFiles files =
        kind == FormKind::Postgres ? std::get<db::PgConfig>(*target).ssl_files
        : kind == FormKind::Mysql  ? std::get<db::MysqlConfig>(*target).ssl_files
                                   : std::get<db::RedisConfig>(*target).ssl_files;
    EXPECT_EQ(files.ca, h + "/ca.pem");
    EXPECT_EQ(files.cert, h + "/cert.pem");
    EXPECT_EQ(files.key, h + "/key.pem");
  }
}

// Rows with two faults pin the order of a pair: SSH host before user, bastion host and port before
// SSH port, SSH port before keep-alive, keep-alive before the TLS files, Redis database before its
// port. Rows with one fault pin the text of the message.
TEST(ConnectionFormValidation, FirstFailingCheckInOrder) {
  // Gives a tunnel that needs no further input: the agent has no file to ask for, unlike the
  // default key file. The error of a row then comes from its own edit.
  auto with_ssh = [](FormKind kind) {
    ConnectionForm f = server_form(kind);
    f.ssh_enabled = true;
    f.ssh_host_input = "bastiao";
    f.ssh_user_input = "ana";
    f.ssh_auth = SshAuthChoice::Agent;
    return f;
  };
  struct Case {
    const char* what;
    std::function<void(ConnectionForm&)> edit;
    FormKind kind;
    std::string message;
  };
  std::vector<Case> cases = {
      {"sqlite path", [](ConnectionForm& f) { f.path_input = " \"\" "; }, FormKind::Sqlite,
       "Informe o caminho do arquivo SQLite."},
      {"ssh host before user", [](ConnectionForm& f) { f.ssh_host_input = f.ssh_user_input = ""; },
       FormKind::Postgres, "Informe o servidor SSH (ou desligue o túnel SSH)."},
      {"ssh user", [](ConnectionForm& f) { f.ssh_user_input = " "; }, FormKind::Postgres,
       "Informe o usuário do SSH."},
      {"key file", [](ConnectionForm& f) { f.ssh_auth = SshAuthChoice::KeyFile; }, FormKind::Mysql,
       "Escolha o arquivo da chave SSH."},
      {"bastion host",
       [](ConnectionForm& f) {
         f.bastion_enabled = true;
         f.ssh_port_input = "x";
       },
       FormKind::Postgres, "Informe o bastion (ou desligue a opção)."},
      {"bastion port before ssh port",
       [](ConnectionForm& f) {
         f.bastion_enabled = true;
         f.bastion_host_input = "salto";
         // Both ports hold the same bad text, so the name in the message is what tells which was
         // checked first.
         f.bastion_port_input = "x";
         f.ssh_port_input = "x";
       },
       FormKind::Postgres, "A porta do bastion precisa ser um número (ex.: 22)."},
      {"ssh port before keep-alive",
       [](ConnectionForm& f) {
         f.ssh_port_input = "-22";
         f.keepalive_input = "x";
       },
       FormKind::Redis, "A porta do SSH precisa ser um número (ex.: 22)."},
      {"keep-alive decimal", [](ConnectionForm& f) { f.keepalive_input = "1,5"; },
       FormKind::Postgres, std::string(keepalive_error)},
      {"keep-alive before tls",
       [](ConnectionForm& f) {
         // The TLS mode is still Prefer, which reads the files as well, so the CA that does not
         // exist is a real second fault.
         f.keepalive_input = "-1";
         f.ca_file_input = "/nao/existe";
       },
       FormKind::Postgres, std::string(keepalive_error)},
      {"ca file",
       [](ConnectionForm& f) {
         f.ssl_mode = db::SslMode::Require;
         f.ca_file_input = "\"/nao/existe.pem\"";
       },
       FormKind::Postgres, "Arquivo de certificado não encontrado: /nao/existe.pem"},
      {"client key after certificate",
       [](ConnectionForm& f) {
         f.client_cert_input = existing_file();
         f.client_key_input = "/nao/chave.pem";
       },
       FormKind::Mysql, "Arquivo de certificado não encontrado: /nao/chave.pem"},
      {"a folder is no certificate", [](ConnectionForm& f) { f.client_cert_input = "/tmp"; },
       FormKind::Mysql, "Arquivo de certificado não encontrado: /tmp"},
      {"verify-ca missing file wins",
       [](ConnectionForm& f) {
         // A CA path is given but leads nowhere, so the message is about the file; the next row
         // leaves the input empty and gets the one that asks for a CA.
         f.ssl_mode = db::SslMode::VerifyCa;
         f.ca_file_input = "/nao/ca.pem";
       },
       FormKind::Postgres, "Arquivo de certificado não encontrado: /nao/ca.pem"},
      {"verify-ca without ca", [](ConnectionForm& f) { f.ssl_mode = db::SslMode::VerifyCa; },
       FormKind::Postgres, "\"Verificar a CA\" precisa do arquivo da CA do servidor."},
      {"redis database before port",
       [](ConnectionForm& f) {
         f.database_input = "um";
         f.port_input = "x";
       },
       FormKind::Redis, "O banco do Redis é um número (0, 1, 2…)."},
      {"redis port", [](ConnectionForm& f) { f.port_input = "70000"; }, FormKind::Redis,
       "A porta do servidor vai de 1 a 65535 (ex.: 6379)."},
      {"mysql port", [](ConnectionForm& f) { f.port_input = "+"; }, FormKind::Mysql,
       "A porta do banco precisa ser um número (ex.: 3306)."},
  };
  for (const Case& c : cases) {
    // A new form per row, so one edit cannot reach the next.
    ConnectionForm f = with_ssh(c.kind);
    c.edit(f);
    auto result = validate_connection_form(f);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.message) << c.what;
  }
}

// Bad text in inputs that the current choices switch off must not stop the form. The keep-alive
// belongs to the tunnel, so it is skipped together with the bastion while SSH is off.
TEST(ConnectionFormValidation, InputsThatAreNotRead) {
  ConnectionForm f = server_form(FormKind::Postgres);
  f.bastion_enabled = true;  // SSH off: the jump host is not looked at
  f.bastion_port_input = "x";
  // With TLS off the CA is not looked for on disk, and its path is left out of ssl_files too, as
  // checked below.
  f.ssl_mode = db::SslMode::Disable;
  f.ca_file_input = "/nao/existe";
  f.keepalive_input = "x";
  auto target = validate_connection_form(f);
  ASSERT_TRUE(target) << target.error();
  const auto& pg = std::get<db::PgConfig>(*target);
  EXPECT_FALSE(pg.ssh);
  EXPECT_TRUE(pg.ssl_files.empty());

  ConnectionForm s;
  s.path_input = "  \"/dados/loja.db\" ";
  s.host_input = "x";
  s.port_input = "x";
  EXPECT_EQ(validate_connection_form(s), DbTarget(db::SqliteTarget{"/dados/loja.db", false}));
}

// Loading a target and validating the form must give back an equal target, or reopening a recent
// connection would change it. The values are ones that could get lost: empty users and databases,
// ports other than the defaults, and tunnels ending in 0, 60 and 15, where the 0 must not be taken
// for an empty input.
TEST(ConnectionFormRoundTrip, EveryEngineBackAndForth) {
  db::SshConfig tunnel{"bastiao.exemplo",
                       2222,
                       "ana",
                       db::SshKeyFile{"/home/ana/.ssh/id"},
                       db::SshBastion{"salto", 22, ""},
                       0};
  // The CA has to be a real file: validation on the way back looks for it, and VerifyCa fails
  // without one.
  db::PgConfig pg{{"db.exemplo", 5433, "app", "loja", db::SslMode::VerifyCa,
                   db::SslFiles{existing_file(), std::nullopt, std::nullopt}, tunnel, true}};
  db::MysqlConfig my{
      {"127.0.0.1", 3307, "root", "", db::SslMode::Disable, {}, std::nullopt, false}};
  // The number 3 goes through a text input and back, and the empty user stays empty instead of
  // taking the placeholder's text.
  db::RedisConfig redis{"cache",
                        6380,
                        "",
                        3,
                        db::SslMode::Require,
                        {},
                        db::SshConfig{"s", 22, "u", db::SshAgent{}, {}, 60},
                        false};
  db::MysqlConfig my_pw = my;
  my_pw.ssh = db::SshConfig{"s", 22, "u", db::SshPassword{}, {}, 15};
  for (const DbTarget& target :
       std::vector<DbTarget>{db::SqliteTarget{"/dados/loja.db", true}, pg, my, my_pw, redis}) {
    ConnectionForm form;
    load_recent_into_form(form, target, {"segredo", " frase "});
    EXPECT_FALSE(form.choosing_kind);
    EXPECT_EQ(validate_connection_form(form), target) << connection_key(target);
    if (!std::holds_alternative<db::SqliteTarget>(target)) {
      EXPECT_EQ(form.password_input, "segredo");
      // The SSH secret is shown only for a tunnel that uses one.
      const db::SshConfig* ssh = db::target_ssh(target);
      // ssh can be null, so it is tested before its auth is read. Here pg (key file) and my_pw
      // (password) use the secret; my has no tunnel and redis asks the agent, so both expect an
      // empty one. The spaces in " frase " must survive.
      bool uses_secret = ssh && !std::holds_alternative<db::SshAgent>(ssh->auth);
      EXPECT_EQ(form_passwords(form).ssh_secret, uses_secret ? " frase " : "")
          << connection_key(target);
    }
  }
}

TEST(ConnectionFormLoad, RedisPlaceholdersSavedPasswordsAndClearing) {
  ConnectionForm form;
  db::RedisConfig redis{"cache", 6379, "", 3, db::SslMode::Disable, {}, std::nullopt, false};
  load_recent_into_form(form, redis, {});
  EXPECT_EQ(form.database_input, "3");
  EXPECT_EQ(form.placeholders.port, "6379");
  EXPECT_EQ(form.placeholders.user, "default (só a senha)");
  EXPECT_TRUE(form.save_passwords);  // recent: on even without a stored password

  SavedConnection saved{7,          server<db::PgConfig>("h", 5432, "u", "loja"),
                        "Loja",     ConnectionColor::Teal,
                        "Trabalho", 0};
  load_saved_into_form(form, saved, {});
  EXPECT_TRUE(form.save_passwords);  // no password stored says nothing of the choice
  load_saved_into_form(form, saved, {}, /*save_passwords=*/false);
  // The placeholder takes the database "loja", not the typed name "Loja".
  update_name_placeholder(form);
  EXPECT_EQ(form.editing_id, 7u);
  EXPECT_EQ(form.color, ConnectionColor::Teal);
  EXPECT_EQ(form.name_input, "Loja");
  EXPECT_EQ(form.category_input, "Trabalho");
  EXPECT_FALSE(form.save_passwords);  // saved with the option off
  EXPECT_EQ(form.placeholders.port, "5432");
  EXPECT_EQ(form.name_placeholder, "loja");

  // A target without a tunnel after one with: nothing of the tunnel is left.
  db::MysqlConfig tunnelled = server<db::MysqlConfig>("h", 3306, "u", "");
  tunnelled.ssh = db::SshConfig{"s", 22, "u", db::SshPassword{}, db::SshBastion{"b", 22, ""}, 60};
  load_recent_into_form(form, tunnelled, {"a", "b"});
  EXPECT_TRUE(form.bastion_enabled);
  // The same server without the tunnel. A left-over ssh_enabled would put the old tunnel into the
  // next target, so switches and texts must both be reset.
  load_recent_into_form(form, server<db::MysqlConfig>("h", 3306, "u", ""), {});
  EXPECT_FALSE(form.ssh_enabled);
  EXPECT_FALSE(form.bastion_enabled);
  EXPECT_EQ(form.ssh_host_input, "");
  EXPECT_EQ(form.ssh_password_input, "");
  EXPECT_EQ(form.bastion_host_input, "");
  EXPECT_EQ(form.password_input, "");

  // Clearing goes back to picking a card but keeps kind, so it does not return to the SQLite of a
  // new form.
  clear_connection_form(form);
  EXPECT_EQ(form.kind, FormKind::Mysql);  // kept
  EXPECT_TRUE(form.choosing_kind);
  EXPECT_FALSE(form.editing_id);
  EXPECT_EQ(form.name_input, "");
  EXPECT_EQ(form.color, ConnectionColor::Default);
}

TEST(ConnectionFormLoad, PasswordsUntrimmedOtherTextsTrimmed) {
  ConnectionForm form = server_form(FormKind::Mysql);
  // Spaces can be part of a password, so passwords go out as typed, while the host loses its
  // spaces and its tab.
  form.password_input = " s ";
  form.host_input = "  db.exemplo\t";
  // ssh_auth picks which of the two secrets is returned: with Password it is " p", and the
  // passphrase is ignored. SSH is off in this form, so form_passwords does not go by ssh_enabled;
  // for a target without a tunnel it is the load that has to empty the inputs.
  form.ssh_auth = SshAuthChoice::Password;
  form.ssh_password_input = " p";
  form.ssh_passphrase_input = "nao";
  EXPECT_EQ(form_passwords(form).password, " s ");
  EXPECT_EQ(form_passwords(form).ssh_secret, " p");
  EXPECT_EQ(std::get<db::MysqlConfig>(*validate_connection_form(form)).host, "db.exemplo");
}

// SQLite gives the file name, the servers give the database, and with neither the general text
// stays. In the last row the placeholder does not take the database that Postgres would fall back
// to, and a port that is no number does not disturb it.
TEST(ConnectionFormNamePlaceholder, FollowsTheShortName) {
  struct Case {
    FormKind kind;
    std::string path, database, port;
    std::string placeholder;
  };
  for (const Case& c : std::vector<Case>{{FormKind::Sqlite, "", "", "", "Nome da conexão"},
                                         {FormKind::Sqlite, "/dados/loja.db", "", "", "loja.db"},
                                         {FormKind::Mysql, "", "", "", "Nome da conexão"},
                                         {FormKind::Mysql, "", "vendas", "", "vendas"},
                                         {FormKind::Postgres, "", "", "x", "Nome da conexão"}}) {
    ConnectionForm form;
    choose_form_kind(form, c.kind);
    form.path_input = c.path;
    form.database_input = c.database;
    form.port_input = c.port;
    update_name_placeholder(form);
    EXPECT_EQ(form.name_placeholder, c.placeholder) << c.path << c.database;
  }
}

}  // namespace
}  // namespace tavoln::ui
