// The backup and restore jobs against stand-in programs on a temporary PATH: which program
// runs, its exact arguments, what of the environment it sees (ours set, inherited PG* and
// MYSQL_* gone), the password kept off the command line, the pg_dump version check and how
// a failed run reads.
#include "db/tools/tool_commands.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include "db/connection.h"
#include "db/mysql/connection.h"
#include "db/tools/database_backup.h"
#include "db/tools/tool_fakes.h"
#include "support/read_file.h"
#include "support/scoped_env.h"

namespace tavoln::db {
namespace {

using test_tools::fake_mysql;
using test_tools::fake_pg;
using test_tools::FakePg;
using test_tools::FakeRun;
using test_tools::FakeTools;
using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// The process environment every case runs in: fakes first on PATH, no own tools, and the
// variables a user's shell may have set that would redirect the tools.
struct ToolEnv {
  explicit ToolEnv(const FakeTools& fakes)
      : path("PATH", fakes.bin().string() + ":/usr/bin:/bin"),
        data("XDG_DATA_HOME", (fakes.dir() / "data").string()),
        pghost("PGHOST", "evil.example"),
        pgservice("PGSERVICE", "evil"),
        pgoptions("PGOPTIONS", "-c search_path=evil"),
        pgpass("PGPASSWORD", "herdada"),
        myhost("MYSQL_HOST", "evil.example"),
        mypwd("MYSQL_PWD", "herdada"),
        myport("MYSQL_TCP_PORT", "1") {}
  test::ScopedEnv path, data, pghost, pgservice, pgoptions, pgpass, myhost, mypwd, myport;
};

MysqlConnectOptions my_options(std::string database) {
  MysqlConnectOptions o;
  o.host = "my.example.com";
  o.port = 3307;
  o.user = "bia";
  o.password = "p@ss 'w\"";
  o.database = std::move(database);
  return o;
}

std::shared_ptr<const TlsSetup> pg_tls(std::string mode, bool fallback = false) {
  auto t = std::make_shared<TlsSetup>();
  t->sslmode = std::move(mode);
  t->plaintext_fallback = fallback;
  t->rootcert = "/certs/ca.pem";
  t->cert = "/certs/client.crt";
  t->key = "/certs/client.key";
  return t;
}

struct Case {
  const char* name;
  std::function<Connection()> connection;
  bool backup;
  const char* file;  // in the case's folder
  const char* program;
  std::function<Args(const std::string& file)> args;
  Env env;                      // must be exactly these values
  std::vector<std::string> unset;  // must be absent
  bool stdin_is_file = false;
  bool stdin_restricted = false;  // psql: the file behind a "\restrict <key>" line
};

const std::vector<std::string> kInheritedGone = {"PGSERVICE", "PGOPTIONS", "MYSQL_HOST",
                                                 "MYSQL_TCP_PORT"};

std::vector<Case> cases() {
  const std::string hostile = "dbname=postgres host=evil.example";
  const Env pg_base = {
      {"PGHOST", "db.example.com"},     {"PGPORT", "5433"},          {"PGUSER", "ana"},
      {"PGDATABASE", "vendas"},         {"PGPASSWORD", "s3gredo"},   {"PGSSLMODE", "disable"},
      {"PGPASSFILE", "/dev/null/none"}, {"PGGSSENCMODE", "disable"}, {"PGCONNECT_TIMEOUT", "10"}};
  const Env pg_tls_files = {{"PGSSLROOTCERT", "/certs/ca.pem"},
                            {"PGSSLCERT", "/certs/client.crt"},
                            {"PGSSLKEY", "/certs/client.key"},
                            {"PGSSLCRL", "/dev/null/none"},
                            {"PGSSLCRLDIR", "/dev/null/none"}};
  auto with = [](Env e, const Env& more) {
    for (const auto& [k, v] : more) e[k] = v;
    return e;
  };
  const Args my_conn = {"--no-defaults",  "--host=my.example.com",
                        "--port=3307",    "--user=bia",
                        "--protocol=TCP", "--default-character-set=utf8mb4"};
  auto cat = [](Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  auto my_tls = [&](SslMode mode, const Args& tls) {
    return Case{"",
                [mode] {
                  auto o = my_options("loja");
                  o.tls = mode != SslMode::Disable;
                  o.tls_prefer = mode == SslMode::Prefer;
                  o.tls_skip_host_check = mode != SslMode::VerifyFull;
                  o.tls_accept_any_cert = mode == SslMode::Prefer || mode == SslMode::Require;
                  if (mode != SslMode::Disable) o.tls_ca = "/certs/ca.pem";
                  return fake_mysql(o, true);
                },
                true,
                "loja.sql",
                "mysqldump",
                [=](const std::string& f) {
                  return cat(cat(my_conn, tls), {"--single-transaction", "--routines", "--triggers",
                                                 "--events", "--result-file=" + f, "--", "loja"});
                },
                {{"MYSQL_PWD", "p@ss 'w\""}},
                kInheritedGone};
  };
  std::vector<Case> out = {
      {"pg plain backup of a hostile name",
       [=] {
         FakePg f;
         f.database = hostile;
         return fake_pg(f);
       },
       true, "dados.SQL", "pg_dump",
       [](const std::string& f) {
         return Args{"--no-password", "--format", "plain", "--file=" + f, "--clean", "--if-exists"};
       },
       with(pg_base, {{"PGDATABASE", hostile}}), kInheritedGone},
      {"pg custom backup", [] { return fake_pg(FakePg{}); }, true, "dados.dump", "pg_dump",
       [](const std::string& f) {
         return Args{"--no-password", "--format", "custom", "--file=" + f};
       },
       pg_base, kInheritedGone},
      {"pg backup without a password",
       [] {
         FakePg f;
         f.password.clear();
         return fake_pg(f);
       },
       true,
       "sem-extensao",
       "pg_dump",
       [](const std::string& f) {
         return Args{"--no-password", "--format", "custom", "--file=" + f};
       },
       [&] {
         Env e = pg_base;
         e.erase("PGPASSWORD");
         return e;
       }(),
       {"PGPASSWORD", "PGSERVICE"}},
      {"pg tunnel with verify-full",
       [] {
         FakePg f;
         f.hostaddr = "127.0.0.1";
         f.port = 40123;
         f.tls = pg_tls("verify-full");
         return fake_pg(f);
       },
       true, "x.sql", "pg_dump",
       [](const std::string& f) {
         return Args{"--no-password", "--format", "plain", "--file=" + f, "--clean", "--if-exists"};
       },
       with(with(pg_base, pg_tls_files),
            {{"PGHOSTADDR", "127.0.0.1"}, {"PGPORT", "40123"}, {"PGSSLMODE", "verify-full"}}),
       kInheritedGone},
      {"pg prefer keeps libpq's fallback",
       [] {
         FakePg f;
         f.tls = pg_tls("require", true);
         return fake_pg(f);
       },
       true,
       "x.dump",
       "pg_dump",
       [](const std::string& f) {
         return Args{"--no-password", "--format", "custom", "--file=" + f};
       },
       with(with(pg_base, pg_tls_files), {{"PGSSLMODE", "prefer"}}),
       {"PGHOSTADDR"}},
      {"pg restore of a .Sql runs psql without psqlrc",
       [=] {
         FakePg f;
         f.database = "-d evil";
         return fake_pg(f);
       },
       false, "dados.Sql", "psql",
       [](const std::string&) {
         return Args{"--no-psqlrc", "--no-password",   "--quiet", "--single-transaction",
                     "--set",       "ON_ERROR_STOP=1", "--file=-"};
       },
       with(pg_base, {{"PGDATABASE", "-d evil"}}), kInheritedGone, false, true},
      {"pg restore of a dump runs pg_restore", [] { return fake_pg(FakePg{}); }, false,
       "-dados.tar", "pg_restore",
       [](const std::string& f) {
         return Args{"--dbname=",
                     "--no-password",
                     "--clean",
                     "--if-exists",
                     "--no-owner",
                     "--single-transaction",
                     "--exit-on-error",
                     "--",
                     f};
       },
       pg_base, kInheritedGone},
      {"mariadb backup of a hostile name",
       [] { return fake_mysql(my_options("--all-databases"), true); },
       true,
       "b.sql",
       "mysqldump",
       [=](const std::string& f) {
         return cat(cat(my_conn, {"--skip-ssl"}),
                    {"--single-transaction", "--routines", "--triggers", "--events",
                     "--result-file=" + f, "--", "--all-databases"});
       },
       {{"MYSQL_PWD", "p@ss 'w\""}},
       kInheritedGone},
      {"mysql restore in the sandbox reads the file",
       [] {
         auto o = my_options("-e system touch /tmp/x");
         o.password.clear();
         return fake_mysql(o, false);
       },
       false,
       "r.sql",
       "mysql",
       [=](const std::string&) {
         return cat(cat(my_conn, {"--skip-ssl"}), {"--sandbox", "--local-infile=0", "--binary-mode",
                                                   "--", "-e system touch /tmp/x"});
       },
       {},
       {"MYSQL_PWD", "MYSQL_HOST", "MYSQL_TCP_PORT"},
       true},
  };
  auto named = [&](const char* name, Case c) {
    c.name = name;
    out.push_back(std::move(c));
  };
  named("mysql tls disable", my_tls(SslMode::Disable, {"--skip-ssl"}));
  named("mysql tls prefer", my_tls(SslMode::Prefer, {"--ssl", "--ssl-ca=/certs/ca.pem"}));
  named("mysql tls require", my_tls(SslMode::Require, {"--ssl", "--ssl-ca=/certs/ca.pem"}));
  named("mysql tls verify-ca",
        my_tls(SslMode::VerifyCa, {"--ssl", "--ssl-ca=/certs/ca.pem", "--ssl-verify-server-cert"}));
  named("mysql tls verify-full", my_tls(SslMode::VerifyFull, {"--ssl", "--ssl-ca=/certs/ca.pem",
                                                              "--ssl-verify-server-cert"}));
  return out;
}

TEST(ToolCommands, EachJobRunsItsProgramWithExactlyTheseArgumentsAndEnvironment) {
  FakeTools fakes(test_name());
  for (const char* p : {"pg_restore", "psql", "mysql"}) fakes.add(p, "pg_dump (PostgreSQL) 15.8");
  for (const char* p : {"pg_dump", "mysqldump"})
    fakes.add(p, "pg_dump (PostgreSQL) 15.8", test_tools::kWritesItsOutput);
  ToolEnv env(fakes);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    fakes.forget_runs();
    const std::filesystem::path file = fakes.dir() / c.file;
    if (!c.backup) test_tools::write_text(file, "SELECT 1;\n");
    Connection conn = c.connection();
    if (c.backup) {
      auto r = run_backup_tool(file, conn);
      ASSERT_TRUE(r) << tool_error_text(r.error());
      EXPECT_EQ(*r, c.program == std::string("pg_dump") ? "pg_dump" : "mysqldump");
    } else {
      auto r = run_restore_tool(file, conn);
      ASSERT_TRUE(r) << tool_error_text(r.error());
    }
    for (const char* p : {"pg_dump", "pg_restore", "psql", "mysqldump", "mysql"})
      EXPECT_EQ(fakes.run_of(p).ran, p == std::string(c.program)) << p;
    const FakeRun run = fakes.run_of(c.program);
    EXPECT_EQ(test_tools::with_target_output(run.args, file), c.args(file.string()));
    if (c.backup) {
      EXPECT_EQ(test::read_file(file), "dump");
    }
    for (const auto& [k, v] : c.env)
      EXPECT_EQ(run.env.contains(k) ? run.env.at(k) : "<unset>", v) << k;
    for (const std::string& k : c.unset) EXPECT_FALSE(run.env.contains(k)) << k;
    for (const auto& [k, v] : run.env) {
      if (k.starts_with("PG") || k.starts_with("MYSQL_")) {
        EXPECT_TRUE(c.env.contains(k)) << k << "=" << v;
      }
    }
    if (c.stdin_restricted) {
      // A new key of 32 letters and digits each time.
      const std::string& in = run.stdin_text;
      ASSERT_TRUE(in.starts_with("\\restrict ")) << in;
      const std::string key = in.substr(10, in.find('\n') - 10);
      EXPECT_EQ(key.size(), 32u) << in;
      EXPECT_TRUE(std::ranges::all_of(key, [](char ch) { return std::isalnum(ch) != 0; })) << in;
      EXPECT_EQ(in.substr(in.find('\n') + 1), "SELECT 1;\n");
    } else {
      EXPECT_EQ(run.stdin_text, c.stdin_is_file ? "SELECT 1;\n" : "");
    }
    // No password ever reaches the command line.
    for (const std::string& a : run.args) {
      EXPECT_EQ(a.find("s3gredo"), std::string::npos) << a;
      EXPECT_EQ(a.find("p@ss"), std::string::npos) << a;
    }
  }
}

TEST(ToolCommands, PgDumpOlderThanTheServerIsAMissingToolAndDoesNotRun) {
  FakeTools fakes(test_name());
  fakes.add("pg_dump", "pg_dump (PostgreSQL) 14.11 (Debian 14.11-1)", test_tools::kWritesItsOutput);
  ToolEnv env(fakes);
  struct V {
    const char* server;
    bool refused;
  };
  for (const V& v : {V{"16.4 (Debian 16.4-1)", true}, V{"14.2", false}, V{"13.0", false},
                     V{"19.1", false}, V{"devel", false}}) {
    SCOPED_TRACE(v.server);
    fakes.forget_runs();
    FakePg f;
    f.version = v.server;
    auto r = run_backup_tool(fakes.dir() / "b.sql", fake_pg(f));
    if (v.refused) {
      ASSERT_FALSE(r);
      const MissingToolError* missing = as_missing_tool(r.error());
      ASSERT_NE(missing, nullptr);
      EXPECT_EQ(missing->message,
                "o pg_dump instalado é da versão 14, mais antiga que a do servidor (16)");
      EXPECT_EQ(missing->kind, ClientToolKind::Postgres);
      EXPECT_EQ(install_command_text(*missing), "sudo apt install postgresql-client-16");
      EXPECT_FALSE(fakes.run_of("pg_dump").ran);
    } else {
      ASSERT_TRUE(r) << tool_error_text(r.error());
      EXPECT_TRUE(fakes.run_of("pg_dump").ran);
    }
  }
  // Our own copy is not asked its version.
  const auto own = fakes.dir() / "data" / "Tavoln" / "tools" / "postgres-18.4";
  fakes.add("pg_dump", "pg_dump (PostgreSQL) 14.11", test_tools::kWritesItsOutput, own);
  test_tools::write_text(own / "tavoln-tools.txt", "PostgreSQL\n");
  FakePg f;
  f.version = "16.4";
  EXPECT_TRUE(run_backup_tool(fakes.dir() / "c.sql", fake_pg(f)));
}

TEST(ToolCommands, FailedRunsReadAsTheirLastLinesCodeOrSignal) {
  FakeTools fakes(test_name());
  ToolEnv env(fakes);
  struct F {
    const char* body;
    const char* message;
  };
  for (const F& c : {
           F{"i=1; while [ $i -le 10 ]; do echo \"erro $i\" >&2; echo '  ' >&2; i=$((i+1)); "
             "done\nexit 1\n",
             "erro 5\nerro 6\nerro 7\nerro 8\nerro 9\nerro 10"},
           F{"printf 'pg_dump: error: falhou\\r\\n' >&2\nexit 1\n", "Falhou"},
           F{"exit 2\n", "a ferramenta terminou com erro (código 2)"},
           F{"echo 'quase' >&2\nkill -9 $$\n",
             "a ferramenta foi encerrada pelo sinal 9 (SIGKILL):\nquase"},
       }) {
    SCOPED_TRACE(c.message);
    fakes.add("pg_dump", "pg_dump (PostgreSQL) 18.0", c.body);
    auto r = run_backup_tool(fakes.dir() / "b.dump", fake_pg(FakePg{}));
    ASSERT_FALSE(r);
    EXPECT_EQ(as_missing_tool(r.error()), nullptr);
    EXPECT_EQ(tool_error_text(r.error()), c.message);
  }
  // A MySQL restore whose file cannot be opened never starts the program.
  fakes.add("mysql");
  auto r = run_restore_tool(fakes.dir() / "nenhum.sql", fake_mysql(my_options("a"), true));
  ASSERT_FALSE(r);
  EXPECT_EQ(tool_error_text(r.error()), "não foi possível abrir " +
                                            (fakes.dir() / "nenhum.sql").string() +
                                            ": o arquivo ou a pasta não existe");
  EXPECT_FALSE(fakes.run_of("mysql").ran);
}

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename());
  return out;
}

// A dump that fails, is cut off or cancelled half-way, or ends well without writing anything,
// leaves the previous backup byte for byte with its mode, and nothing of its own beside it.
TEST(ToolCommands, ADumpThatDoesNotFinishLeavesTheOldBackupByteForByte) {
  FakeTools fakes(test_name());
  ToolEnv env(fakes);
  const std::string half =
      "for a in \"$@\"; do case \"$a\" in\n"
      "  --file=*) printf metade > \"${a#--file=}\";;\n"
      "  --result-file=*) printf metade > \"${a#--result-file=}\";;\n"
      "esac; done\n";
  struct F {
    const char* what;
    const char* program;
    std::string body;
    bool cancel;
    const char* message;
  };
  const std::vector<F> cases{
      {"pg_dump fails", "pg_dump", half + "echo 'pg_dump: error: falhou' >&2\nexit 1\n", false,
       "Falhou"},
      {"pg_dump is killed", "pg_dump", half + "kill -9 $$\n", false,
       "a ferramenta foi encerrada pelo sinal 9 (SIGKILL)"},
      {"mariadb-dump fails", "mysqldump", half + "exit 2\n", false,
       "a ferramenta terminou com erro (código 2)"},
      {"ends well without writing", "pg_dump", "exit 0\n", false,
       "a ferramenta terminou sem erro, mas não gravou o backup"},
      {"ends well with an empty file", "mysqldump",
       "for a in \"$@\"; do case \"$a\" in --result-file=*) : > \"${a#--result-file=}\";; "
       "esac; done\nexit 0\n",
       false, "a ferramenta terminou sem erro, mas não gravou o backup"},
      {"is cancelled", "pg_dump", half + "exec sleep 600\n", true, "cancelado"},
  };
  for (const F& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path dir = fakes.dir() / "saida";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path target = dir / "copia.sql";
    test_tools::write_text(target, "backup antigo");
    ::chmod(target.c_str(), 0640);
    fakes.add(c.program, "pg_dump (PostgreSQL) 18.0", c.body);
    const bool pg = c.program == std::string("pg_dump");
    Connection conn = pg ? fake_pg(FakePg{}) : fake_mysql(my_options("loja"), true);
    auto progress = std::make_shared<BackupProgress>();
    std::thread canceller;
    if (c.cancel) {
      // The user clicks "Cancelar" once the dump has begun writing.
      canceller = std::thread([progress] {
        while (progress->bytes.load() == 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        progress->cancelled.store(true);
      });
    }
    auto r = run_backup_tool(target, conn, progress);
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(tool_error_text(r.error()), c.message);
    EXPECT_EQ(test::read_file(target), "backup antigo");
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"copia.sql"});
  }
}

// A backup holds the whole database: a new one is 0600 whatever the umask; a replaced one
// keeps the mode its owner gave it; a link stays a link and its file gets the backup.
TEST(ToolCommands, ANewBackupIsPrivateAndAReplacedOneKeepsItsMode) {
  FakeTools fakes(test_name());
  ToolEnv env(fakes);
  fakes.add("pg_dump", "pg_dump (PostgreSQL) 18.0", test_tools::kWritesItsOutput);
  fakes.add("mysqldump", "", test_tools::kWritesItsOutput);
  const std::filesystem::path dir = fakes.dir() / "saida";
  std::filesystem::create_directories(dir / "outra");
  test_tools::write_text(dir / "velha.dump", "antiga");
  ::chmod((dir / "velha.dump").c_str(), 0644);
  test_tools::write_text(dir / "outra" / "alvo.sql", "antiga");
  ::chmod((dir / "outra" / "alvo.sql").c_str(), 0664);
  std::filesystem::create_symlink(dir / "outra" / "alvo.sql", dir / "link.sql");
  const mode_t old_umask = ::umask(022);
  for (bool pg : {true, false}) {
    Connection conn = pg ? fake_pg(FakePg{}) : fake_mysql(my_options("loja"), true);
    const std::string tag = pg ? "pg" : "my";
    auto made = run_backup_tool(dir / ("nova-" + tag + ".dump"), conn);
    EXPECT_TRUE(made) << tool_error_text(made.error());
    EXPECT_EQ(mode_of(dir / ("nova-" + tag + ".dump")), 0600u) << tag;
  }
  auto replaced = run_backup_tool(dir / "velha.dump", fake_pg(FakePg{}));
  auto linked = run_backup_tool(dir / "link.sql", fake_mysql(my_options("loja"), true));
  ::umask(old_umask);
  ASSERT_TRUE(replaced) << tool_error_text(replaced.error());
  ASSERT_TRUE(linked) << tool_error_text(linked.error());
  EXPECT_EQ(test::read_file(dir / "velha.dump"), "dump");
  EXPECT_EQ(mode_of(dir / "velha.dump"), 0644u);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.sql"));
  EXPECT_EQ(test::read_file(dir / "outra" / "alvo.sql"), "dump");
  EXPECT_EQ(mode_of(dir / "outra" / "alvo.sql"), 0664u);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"link.sql", "nova-my.dump", "nova-pg.dump",
                                                  "outra", "velha.dump"}));
  EXPECT_EQ(names_in(dir / "outra"), std::set<std::string>{"alvo.sql"});
}

// A FIFO would hold the program forever, a folder is no file: both are refused before any
// program runs, for a backup's target and a restore's source alike; a link to a regular file
// is that file.
TEST(ToolCommands, BackupTargetsAndRestoreSourcesMustBeRegularFiles) {
  FakeTools fakes(test_name());
  ToolEnv env(fakes);
  fakes.add("pg_dump", "pg_dump (PostgreSQL) 18.0", test_tools::kWritesItsOutput);
  fakes.add("pg_restore");
  const std::filesystem::path dir = fakes.dir() / "arquivos";
  std::filesystem::create_directories(dir / "pasta.dump");
  ASSERT_EQ(::mkfifo((dir / "fila.dump").c_str(), 0600), 0);
  test_tools::write_text(dir / "real.dump", "antiga");
  std::filesystem::create_symlink(dir / "real.dump", dir / "link.dump");
  const Connection conn = fake_pg(FakePg{});
  struct C {
    const char* file;
    const char* refused;  // none: accepted
  };
  for (const C& c :
       {C{"fila.dump", "\"fila.dump\" é um pipe nomeado (FIFO), não um arquivo comum"},
        C{"pasta.dump", "\"pasta.dump\" é uma pasta, não um arquivo"}, C{"link.dump", nullptr}}) {
    SCOPED_TRACE(c.file);
    fakes.forget_runs();
    auto made = backup_database(dir / c.file, conn);
    auto restored = restore_database(dir / c.file, conn);
    if (c.refused) {
      ASSERT_FALSE(made);
      EXPECT_EQ(tool_error_text(made.error()), c.refused);
      ASSERT_FALSE(restored);
      EXPECT_EQ(tool_error_text(restored.error()), c.refused);
      EXPECT_FALSE(fakes.run_of("pg_dump").ran);
      EXPECT_FALSE(fakes.run_of("pg_restore").ran);
    } else {
      EXPECT_TRUE(made) << tool_error_text(made.error());
      EXPECT_TRUE(restored) << tool_error_text(restored.error());
      EXPECT_TRUE(fakes.run_of("pg_restore").ran);
    }
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.dump"));
  EXPECT_EQ(test::read_file(dir / "real.dump"), "dump");
  // A target that does not exist yet is created.
  EXPECT_TRUE(backup_database(dir / "nova.dump", conn));
  EXPECT_EQ(test::read_file(dir / "nova.dump"), "dump");
}

TEST(ToolCommands, MysqlPkcs12IdentityReachesTheToolAsPrivatePemFiles) {
  const std::filesystem::path dir = test::fresh_temp_dir("bkt-p12");
  const std::string d = dir.string();
  ASSERT_EQ(std::system(("cd '" + d +
                         "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem "
                         "-subj /CN=cliente -days 1 >/dev/null 2>&1 && openssl pkcs12 -export -in "
                         "c.pem -inkey k.pem -out id.p12 -passout pass: >/dev/null 2>&1")
                            .c_str()),
            0);
  MysqlConnectOptions o = my_options("a");
  SslFiles files;
  files.cert = d + "/id.p12";
  ASSERT_TRUE(apply_mysql_tls(SslMode::Require, files, o));
  std::string cert, key;
  {
    auto target = tool_target(fake_mysql(o, true));
    ASSERT_TRUE(target) << target.error();
    cert = target->cert;
    key = target->key;
    ASSERT_FALSE(cert.empty());
    ASSERT_FALSE(key.empty());
    EXPECT_TRUE(test::read_file(cert).starts_with("-----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(test::read_file(key).starts_with("-----BEGIN PRIVATE KEY-----"));
    EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ToolCommand c;
    mysql_tool_args(c, *target);
    EXPECT_NE(std::ranges::find(c.args, "--ssl-cert=" + cert), c.args.end());
    EXPECT_NE(std::ranges::find(c.args, "--ssl-key=" + key), c.args.end());
  }
  // The converted files go with the last command that needed them.
  EXPECT_FALSE(std::filesystem::exists(key));
  EXPECT_FALSE(std::filesystem::exists(cert));
}

TEST(ToolCommands, TargetsAndVersions) {
  EXPECT_EQ(major_version("16.4 (Debian 16.4-1)"), 16u);
  EXPECT_EQ(major_version("  9.6"), 9u);
  EXPECT_EQ(major_version("v16"), std::nullopt);
  EXPECT_EQ(major_version(""), std::nullopt);
  EXPECT_EQ(major_version("99999999999.1"), std::nullopt);
  for (const char* f : {"a.sql", "a.SQL", "a.Sql", "/x.y/b.sQl"}) EXPECT_TRUE(is_sql_file(f)) << f;
  for (const char* f : {"a.dump", "a.backup", "a", "a.sql.gz", ".sql", "a.sqlx"})
    EXPECT_FALSE(is_sql_file(f)) << f;
  auto sqlite_target = tool_target(Connection(SqliteConnection{}));
  ASSERT_FALSE(sqlite_target);
  EXPECT_EQ(sqlite_target.error(), "não se aplica ao SQLite");
  EXPECT_EQ(tool_kind_of(fake_mysql(my_options("a"), false)), ClientToolKind::Mysql);
  EXPECT_EQ(tool_kind_of(fake_mysql(my_options("a"), true)), ClientToolKind::Mariadb);
  EXPECT_EQ(tool_kind_of(fake_pg(FakePg{})), ClientToolKind::Postgres);
}

}  // namespace
}  // namespace tavoln::db
