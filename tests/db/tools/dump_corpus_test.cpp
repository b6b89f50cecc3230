// The servers' own dumps and hand-made scripts, read by the program's restore and script
// import and by the engine's own client, each into a fresh database of its own: the two
// databases must hold the same schema and rows, and a file the client refuses the program
// refuses too, in Portuguese. The files are made at test time from databases full of values
// that trip a reader: backslash lines in literals, "\." alone, tabs, CR, NUL where the engine
// takes it, accents, emoji, raw bytes, generated columns, views, routines and triggers.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/base/cell_value.h"
#include "db/import/jobs/import_jobs.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/server_databases.h"
#include "db/sql/quoting.h"
#include "db/tools/database_backup.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/read_file.h"
#include "support/servers.h"
#include "support/sqlite_file.h"

namespace tavoln::db {
namespace {

namespace fs = std::filesystem;

// Loads one corpus file into two new databases, one through the program and one through the
// engine's command-line client, and compares the results as text. Each engine has a fixture, a
// source script that fills the database to dump, and one test that walks a table of Row entries
// over both Path values. shell runs the clients, run_path runs the program, and check_row decides:
// where the client fails the program must fail too, and where both are to succeed their contents
// must match. The source has to be dumped before the cut files are made, since these are slices of
// a dump.
struct Ran {
  // Stays -1 when the command could not be started and is set to -1 when it did not exit normally,
  // such as by a signal; otherwise it is the exit code.
  int status = -1;
  std::string output;
};

// Runs a shell command under a time limit, with its standard error in the output.
Ran shell(const std::string& command) {
  // The command is wrapped in single quotes for the inner sh, so each quote inside it becomes '\''
  // (close, escaped quote, reopen): it's turns into 'it'\''s'. The redirection stands outside the
  // quotes and so also catches what timeout itself prints. At the limit timeout exits with 124,
  // which callers see as a failed status.
  const std::string cmd = "timeout 60 sh -c '" + [&] {
    std::string q;
    for (char c : command) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q;
  }() + "' 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  Ran r;
  if (!pipe) return r;
  // Bytes are appended by count and not as a C string, so NUL bytes in a client's output stay in
  // the text that is compared.
  std::array<char, 65536> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
  // Called only after the read loop has reached the end, so a child that writes more than the pipe
  // holds can finish first. pclose gives a wait status, from which WEXITSTATUS takes the exit
  // code.
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // find matches an empty text at every position, so without this the loop would insert without
  // end.
  if (from.empty()) return;
  // The search goes on after the inserted text, so a replacement that contains the searched text
  // is not replaced again: a to aa turns aba into aabaa and stops.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), to), at += to.size();
}

// A message the user reads: not empty, and in Portuguese rather than a program's English.
::testing::AssertionResult reads_in_portuguese(const std::string& message) {
  if (message.empty()) return ::testing::AssertionFailure() << "no message";
  // One English fragment is enough to fail a message, even beside Portuguese words, as when an
  // engine's own error is passed on inside ours. The match is by substring and by case, hence both
  // syntax and Syntax.
  for (const char* english : {"ERROR", "error:", "syntax", "Syntax", "unexpected", "failed",
                              "could not", "near", "input", "You have an"})
    if (message.find(english) != std::string::npos)
      return ::testing::AssertionFailure() << "English text \"" << english << "\": " << message;
  // Only a hint of the language: one fragment is enough, and the spaces around the short words
  // keep them from matching inside longer ones.
  for (const char* portuguese : {"ão", " de ", " do ", " da ", " não ", "ç", "arquivo", "linha"})
    if (message.find(portuguese) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no Portuguese: " << message;
}

// Restore goes through restore_database and Import through run_import, so the same file may be
// judged differently on each, and a Row holds one expectation for each.
enum class Path { Restore, Import };
const char* path_name(Path p) { return p == Path::Restore ? "restauração" : "importação"; }

// What a row must show on one path.
enum class Expect {
  AsClient,  // the same databases as the client's run, or refused where the client refuses
  Refused,   // refused in Portuguese where the client runs it: it would reach past the chosen
             // database, or the client quietly keeps nothing
};

// Without explicit expectations a row must behave as the client does on both paths, so the tables
// name only the exceptions.
struct Row {
  std::string name;
  std::string file;  // its name in the corpus folder
  Expect restore = Expect::AsClient;
  Expect import = Expect::AsClient;
  // Read by the SQLite test only; the other two run both paths for each row.
  bool import_skip = false;  // a format the script import does not read (a database file)
};

// Rows whose difference from the client is known and not yet fixed: "row/path".
using KnownDifferences = std::set<std::string>;

// Runs the file as an SQL import under the Abort policy and folds the two ways it can fail into
// one message for check_row.
std::expected<void, std::string> import_script(const Connection& c, const fs::path& file) {
  ImportOptions o;
  o.format = ImportFormat::Sql;
  o.target = ImportTarget::NewTable;
  o.on_error = ImportErrorPolicy::Abort;
  auto r = run_import(o, file.string(), c, std::make_shared<ImportProgress>());
  if (!r) return std::unexpected(r.error().message);
  // run_import can return a result that still counts errors, so a value alone is not success. The
  // first error is the one passed on; with an empty list a fixed word takes its place, so the
  // failure is not lost.
  if (r->error_count != 0)
    return std::unexpected(r->errors.empty() ? std::string("erro") : r->errors.front());
  return {};
}

// Brings both paths to one result type, with the error as the text a user would read, so check_row
// need not care which call was made.
std::expected<void, std::string> run_path(Path p, const Connection& c, const fs::path& file) {
  if (p == Path::Import) return import_script(c, file);
  auto r = restore_database(file, c);
  if (!r) return std::unexpected(tool_error_text(r.error()));
  return {};
}

// Checks one row on one path: `ours` is what the program did, `theirs` the client's run, and
// `compare` gives both databases' contents.
template <typename Compare>
void check_row(const Row& row, Path p, const KnownDifferences& known,
               const std::expected<void, std::string>& ours, const Ran& theirs,
               const Compare& compare) {
  // Forms the key looked up in the known differences, such as "pg_dump plain/restore". A key found
  // there skips the checks, though both runs have already been made by then.
  const std::string key = row.name + "/" + (p == Path::Restore ? "restore" : "import");
  SCOPED_TRACE(key);
  if (known.contains(key)) return;
  const Expect expect = p == Path::Restore ? row.restore : row.import;
  // Refused holds whatever the client's status was. Under AsClient a failed client sets the
  // demand: the program must fail too, but the two error texts are not compared, only the language
  // of ours is checked.
  if (expect == Expect::Refused || theirs.status != 0) {
    ASSERT_FALSE(ours) << "the client: " << theirs.status << " " << theirs.output;
    EXPECT_TRUE(reads_in_portuguese(ours.error()));
    return;
  }
  ASSERT_TRUE(ours) << ours.error();
  // compare is called only after both runs have succeeded, so no contents are read for refused
  // files.
  const auto [a, b] = compare();
  // Guards the equality below: two empty databases, or two dumps that failed with the same
  // message, would be equal as well.
  EXPECT_NE(a.find("CREATE TABLE"), std::string::npos) << a;
  EXPECT_EQ(a, b);
}

// --- PostgreSQL ----------------------------------------------------------------------------

class DumpCorpusPg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    admin_ = test::open_pg();
    dir_ = test::fresh_temp_dir("corpus-pg");
  }
  void TearDown() override {
    if (!admin_) return;
    // Names the test has dropped already are still in made_; IF EXISTS lets them pass.
    for (const std::string& n : made_)
      (void)execute_script(
          *admin_, "DROP DATABASE IF EXISTS " + quote_ident(DbKind::Postgres, n) + " WITH (FORCE)");
  }
  // The test asks for the tags ours and theirs again for each row and path, so the same name comes
  // back, and the drop before the create is what makes the database empty each time. FORCE ends
  // sessions still connected to the old one.
  std::string fresh_name(const std::string& tag) {
    const std::string name = fmt::format("corpus_{}_{}", tag, ::getpid());
    const std::string q = quote_ident(DbKind::Postgres, name);
    EXPECT_TRUE(execute_script(*admin_, "DROP DATABASE IF EXISTS " + q + " WITH (FORCE)"));
    EXPECT_TRUE(execute_script(*admin_, "CREATE DATABASE " + q));
    made_.push_back(name);
    return name;
  }
  // The connection settings travel as environment variables, so args hold only the program's own
  // options. The quoted values are put in as they stand and must not hold a single quote.
  Ran program(const std::string& name, const std::string& database, const std::string& args) {
    const test::PgServer s = test::pg_server();
    return shell(fmt::format(
        "PGPASSWORD='{}' PGSSLMODE=require PGHOST='{}' PGPORT={} PGUSER='{}' PGDATABASE='{}' "
        "{}/{} {}",
        s.password, s.host, s.port, s.user, database, s.bin, name, args));
  }
  // The schema, the sequences and every table's rows, ordered, as one text.
  std::string contents(const std::string& database) {
    std::string out = program("pg_dump", database, "-s --no-owner").output;
    // pg_dump's key lines are new on every run.
    std::string kept;
    std::size_t at = 0;
    while (at < out.size()) {
      // end is one past the newline, so the kept line includes it; a last line without a newline
      // runs to the end of the text.
      std::size_t end = out.find('\n', at);
      end = end == std::string::npos ? out.size() : end + 1;
      const std::string_view line(out.data() + at, end - at);
      if (!line.starts_with("\\restrict ") && !line.starts_with("\\unrestrict ")) kept += line;
      at = end;
    }
    // Gives one line for each sequence, such as "seq loja.avulsa 77", and one for each table, such
    // as "rows loja.itens". last_value is null for a sequence not used yet, shown as a dash.
    // quote_ident makes the table names ready for the SELECT below: Preço Ç comes back in double
    // quotes.
    const std::string query =
        "SELECT 'seq ' || schemaname || '.' || sequencename || ' ' || coalesce(last_value::text, "
        "'-') FROM pg_sequences UNION ALL SELECT 'rows ' || quote_ident(schemaname) || '.' || "
        "quote_ident(tablename) FROM pg_tables WHERE schemaname NOT IN ('pg_catalog', "
        "'information_schema') ORDER BY 1";
    Ran listed = program("psql", database, "-X -At -v ON_ERROR_STOP=1 -c \"" + query + "\"");
    // The listing itself joins the text, so a lost sequence position or an absent empty table
    // shows even though there are no rows to compare.
    kept += listed.output;
    std::size_t line = 0;
    while (line < listed.output.size()) {
      std::size_t end = listed.output.find('\n', line);
      if (end == std::string::npos) end = listed.output.size();
      const std::string entry = listed.output.substr(line, end - line);
      line = end + 1;
      if (!entry.starts_with("rows ")) continue;
      // Cuts off the five characters of "rows ". Each row is then read as one text and sorted by
      // that text, because a table promises no order and the two databases may store their rows
      // differently.
      const std::string table = entry.substr(5);
      // Quoted names need no shell quoting inside double quotes here: they hold no $ or `.
      kept += program("psql", database,
                      fmt::format("-X -At -v ON_ERROR_STOP=1 -c 'SELECT t::text FROM {} t "
                                  "ORDER BY 1'",
                                  table))
                  .output;
    }
    return kept;
  }

  std::optional<Connection> admin_;
  std::vector<std::string> made_;
  fs::path dir_;
};
TAVOLN_TEST_LABELS(DumpCorpusPg, pg);

// Two layers of escapes apply: \\n in C++ reaches SQL as \n and becomes a newline inside E'',
// while \\\\. ends as the text \. alone on a line, which is also how COPY data ends. The plain
// literal '\\N' stores a backslash and an N, the mark COPY uses for null. The trigger is created
// after the rows: a reader that made it before loading them would turn um into UM, and the
// contents would differ.
constexpr const char* kPgSource =
    "CREATE SCHEMA loja;"
    "CREATE TABLE loja.itens (id int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, texto text, "
    "  dados bytea, preco numeric(12,3), dia date, quando timestamptz, doc jsonb, nums int[], "
    "  medida float8, ativo boolean, dobro int GENERATED ALWAYS AS (id * 2) STORED);"
    "INSERT INTO loja.itens (texto, dados, preco, dia, quando, doc, nums, medida, ativo) VALUES"
    " (E'primeira\\n\\\\.\\n\\\\restrict abc\\n\\\\! echo oi\\n\\\\copy x to y\\n\\\\connect "
    "postgres\\nfim', '\\x00ff0d0a5c2e0a', 10.5, '2024-02-29', '2024-02-29 12:00:00+00', "
    "'{\"a\": \"b\\\\nc\"}', '{1,2,3}', 1.5e300, true),"
    " (E'\\\\.', '\\x5c2e', -0.001, '0001-01-01', '1999-12-31 23:59:59.999999+00', 'null', "
    "'{}', 'NaN', false),"
    " (E'tab\\there\\rcr\\r\\ncrlf\\n', '', 0, NULL, NULL, '[]', NULL, '-Infinity', NULL),"
    " (E'ação ü € 😀 \\\\N', '\\x00', NULL, '2000-01-01', NULL, '{\"e\": \"😀\"}', "
    "'{NULL}', 0, true),"
    " ('\\N', NULL, 99999.999, NULL, NULL, NULL, NULL, NULL, NULL),"
    " (E'\\n\\\\.\\n', '\\x0d', 1, NULL, NULL, NULL, NULL, NULL, NULL);"
    "CREATE TABLE loja.\"Preço Ç\" (id serial PRIMARY KEY, v varchar(30));"
    "INSERT INTO loja.\"Preço Ç\" (v) VALUES ('um'), (E'dois\\ttrês'), ('');"
    "CREATE SEQUENCE loja.avulsa START 40; SELECT setval('loja.avulsa', 77);"
    "CREATE VIEW loja.ativos AS SELECT id, texto FROM loja.itens WHERE ativo;"
    "CREATE FUNCTION loja.marca(x int) RETURNS text LANGUAGE plpgsql AS $f$ BEGIN "
    "  RETURN E'\\n\\\\.\\n' || x; END $f$;"
    "CREATE FUNCTION loja.maiusculo() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
    "  NEW.v := upper(NEW.v); RETURN NEW; END $f$;"
    "CREATE TRIGGER maiusculo BEFORE INSERT ON loja.\"Preço Ç\" FOR EACH ROW "
    "  EXECUTE FUNCTION loja.maiusculo();"
    // Text only Latin-1 holds, for a dump in that encoding.
    "CREATE SCHEMA latim;"
    "CREATE TABLE latim.nomes (id int PRIMARY KEY, nome text);"
    "INSERT INTO latim.nomes VALUES (1, 'João'), (2, E'coração\\nç'), (3, 'ÿ');";

// Known differences between the program and the client: none.
const KnownDifferences kPgKnownDifferences = {};

// A file is loaded once for each path, each time into a new pair of databases, so nothing the
// restore left behind can help the import.
TEST_F(DumpCorpusPg, EachFileReadsAsTheClientReadsIt) {
  const std::string source = fresh_name("src");
  {
    auto src = open_database(*admin_, source);
    ASSERT_TRUE(src) << src.error();
    auto made = execute_script(*src, kPgSource);
    ASSERT_TRUE(made) << made.error();
  }
  // ASSERT_EQ inside a lambda leaves only the lambda; the test itself runs on.
  auto dump = [&](const std::string& file, const std::string& options) {
    const Ran r =
        program("pg_dump", source, fmt::format("{} -f '{}'", options, (dir_ / file).string()));
    ASSERT_EQ(r.status, 0) << r.output;
  };
  dump("plain.sql", "");
  dump("inserts.sql", "--inserts");
  dump("column-inserts.sql", "--column-inserts");
  dump("custom.dump", "-Fc");
  dump("create.sql", "--create");
  // Limited to the schema latim, because loja holds € and emoji, which LATIN1 cannot carry and
  // pg_dump would stop on.
  dump("latin1.sql", "-E LATIN1 -n latim");
  const std::string inserts = test::read_file(dir_ / "inserts.sql");
  ASSERT_NE(inserts.find("SET client_encoding = 'UTF8';"), std::string::npos);
  // Without this line in the dump the LATIN1 row would no longer test a change of encoding.
  ASSERT_NE(test::read_file(dir_ / "latin1.sql").find("SET client_encoding = 'LATIN1';"),
            std::string::npos);
  // Cut after a whole statement and inside one, both before pg_dump's closing lines.
  const std::size_t insert = inserts.find("INSERT INTO loja.itens");
  ASSERT_NE(insert, std::string::npos);
  // The 3 is the length of the searched ending, a parenthesis, a semicolon and a newline, so the
  // slice stops right after the first complete INSERT.
  std::ofstream(dir_ / "cut-boundary.sql", std::ios::binary)
      << inserts.substr(0, inserts.find(");\n", insert) + 3);
  // Five characters of primeira are kept, so the text stops at prime, inside an open string
  // literal.
  std::ofstream(dir_ / "cut-inside.sql", std::ios::binary)
      << inserts.substr(0, inserts.find("primeira", insert) + 5);

  const std::vector<Row> rows = {
      {"pg_dump plain", "plain.sql"},
      {"pg_dump --inserts", "inserts.sql"},
      {"pg_dump --column-inserts", "column-inserts.sql"},
      {"pg_dump -Fc", "custom.dump"},
      // It creates its own database and connects to it, past the chosen one.
      {"pg_dump --create", "create.sql", Expect::Refused, Expect::Refused},
      {"pg_dump -E LATIN1", "latin1.sql"},
      // The restore takes a plain file only whole; psql runs what there is.
      {"cut at a statement's end", "cut-boundary.sql", Expect::Refused},
      {"cut inside a statement", "cut-inside.sql", Expect::Refused},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = dir_ / row.file;
    // Only custom.dump matches, the one file here in pg_dump's archive form; the flag picks
    // pg_restore as the client on the restore path.
    const bool archive = row.file.ends_with(".dump");
    for (Path p : {Path::Restore, Path::Import}) {
      SCOPED_TRACE(path_name(p));
      const std::string ours_name = fresh_name("ours");
      const std::string theirs_name = fresh_name("theirs");
      // Declared outside the block so that the result outlives the connection, which goes out of
      // scope before the contents are compared.
      std::expected<void, std::string> ours;
      {
        auto c = open_database(*admin_, ours_name);
        ASSERT_TRUE(c) << c.error();
        ours = run_path(p, *c, file);
      }
      // The restore runs psql in one transaction and pg_restore on an archive; psql -f is the
      // client of a script import, which refuses an archive as psql does.
      const Ran theirs = archive && p == Path::Restore
                             ? program("pg_restore", theirs_name,
                                       "--no-owner --single-transaction --exit-on-error -d '" +
                                           theirs_name + "' '" + file.string() + "'")
                             : program("psql", theirs_name,
                                       "-X -q -1 -v ON_ERROR_STOP=1 -f '" + file.string() + "'");
      check_row(row, p, kPgKnownDifferences, ours, theirs, [&] {
        return std::pair{contents(ours_name), contents(theirs_name)};
      });
      // Drops the pair at once instead of at the end of the test; TearDown still covers the case
      // where an ASSERT leaves the loop first.
      for (const std::string& n : {ours_name, theirs_name})
        (void)execute_script(*admin_, "DROP DATABASE IF EXISTS " +
                                          quote_ident(DbKind::Postgres, n) + " WITH (FORCE)");
    }
  }
}

// --- MariaDB -------------------------------------------------------------------------------

class DumpCorpusMysql : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    dir_ = test::fresh_temp_dir("corpus-my");
  }
  void TearDown() override {
    for (const std::string& n : made_) test::drop_mysql_db(n);
  }
  // Only forms and records a name; unlike the PostgreSQL fixture it sends nothing to the server.
  // The test makes the database later through open_mysql_db, and recording first means TearDown
  // covers it even if the test stops in between.
  std::string fresh_name(const std::string& tag) {
    const std::string name = fmt::format("corpus_{}_{}", tag, ::getpid());
    made_.push_back(name);
    return name;
  }
  Ran client(const std::string& program, const std::string& args) {
    const test::MysqlServer s = test::mysql_server();
    // --no-defaults has to be the first option, and it keeps option files on the machine from
    // changing a run. The password is joined to -p without a space, since a separate word would be
    // read as a database name.
    return shell(fmt::format("{} --no-defaults --skip-ssl -h{} -P{} -u{} -p'{}' {}", program,
                             s.host, s.port, s.user, s.password, args));
  }
  // The schema (with routines, triggers and events) and every table's rows by key, as one
  // text in which the database's name reads as `as_name`.
  std::string contents(const std::string& database, const std::string& as_name) {
    // Two dumps are joined: the definitions without rows, then the rows without definitions. One
    // INSERT for each row in key order, with blobs in hex, lets equal tables give equal text and
    // shows a difference at the row it is in.
    std::string out =
        client("mariadb-dump",
               "--skip-dump-date --no-data --routines --events --triggers "
               "--compact " +
                   database)
            .output +
        client("mariadb-dump",
               "--skip-dump-date --no-create-info --skip-triggers --compact --hex-blob "
               "--skip-extended-insert --order-by-primary " +
                   database)
            .output;
    // The pair has different names, such as corpus_ours_42 and corpus_theirs_42; left in, they
    // would make equal databases differ wherever the dump writes the name.
    replace_all(out, database, as_name);
    return out;
  }
  std::vector<std::string> made_;
  fs::path dir_;
};
TAVOLN_TEST_LABELS(DumpCorpusMysql, mysql);

// Client commands such as \G, \! and DELIMITER stand inside string literals, where a reader has to
// leave them as data, and so does a text that looks like a versioned comment. As in the PostgreSQL
// source the trigger comes after the rows, so creating it too early on loading would show as upper
// case. The event is disabled, so it cannot touch rows while the databases are compared. The table
// latim holds only text that latin1 can carry.
constexpr const char* kMysqlSource =
    "CREATE TABLE itens (id INT AUTO_INCREMENT PRIMARY KEY, texto TEXT, dados BLOB, "
    "  bin VARBINARY(16), preco DECIMAL(12,3), dia DATE, quando DATETIME(6), doc JSON, "
    "  medida DOUBLE, cor ENUM('azul', 'verde'), bits BIT(5), "
    "  dobro DECIMAL(13,3) AS (preco * 2) STORED, tamanho INT AS (LENGTH(texto)) VIRTUAL) "
    "  DEFAULT CHARSET = utf8mb4;"
    "INSERT INTO itens (texto, dados, bin, preco, dia, quando, doc, medida, cor, bits) VALUES"
    " ('primeira\\n\\\\.\\n\\\\d ;;\\n\\\\G\\nDELIMITER ;;\\n\\\\! echo oi\\n\\\\r outro\\nfim', "
    "  X'00FF0D0A5C2E27223B', X'5C00', 10.5, '2024-02-29', '2024-02-29 12:00:00.5', "
    "  '{\"a\": \"b\\\\nc\"}', 1.5e300, 'azul', b'10101'),"
    " ('\\\\.', X'5C2E', '', -0.001, '1000-01-01', NULL, 'null', -0, 'verde', b'0'),"
    " ('tab\\there\\rcr\\r\\ncrlf\\n', '', NULL, 0, NULL, NULL, '[]', NULL, NULL, NULL),"
    " ('ação ü € 😀 nul\\0fim', X'00', X'00', NULL, NULL, NULL, '{\"e\": \"😀\"}', 0, NULL, "
    "  NULL),"
    " ('/*!50000 não é comentário */ -- nem isto', NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
    "  NULL, NULL),"
    " ('\\n\\\\.\\n', X'0D', NULL, 1, NULL, NULL, NULL, NULL, NULL, NULL);"
    "CREATE TABLE `Preço Ç` (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(30)) "
    "  AUTO_INCREMENT = 40 DEFAULT CHARSET = utf8mb4;"
    "INSERT INTO `Preço Ç` (v) VALUES ('um'), ('dois\\ttrês'), ('');"
    "CREATE TABLE latim (id INT PRIMARY KEY, nome VARCHAR(30)) DEFAULT CHARSET = latin1;"
    "INSERT INTO latim VALUES (1, 'João'), (2, 'coração\\nç'), (3, 'ÿ');"
    "CREATE VIEW ativos AS SELECT id, texto FROM itens WHERE cor = 'azul';"
    "CREATE FUNCTION marca(x INT) RETURNS TEXT DETERMINISTIC RETURN CONCAT('\\n;\\n', x);"
    "CREATE PROCEDURE conta(OUT n INT) BEGIN SELECT COUNT(*) INTO n FROM itens; END;"
    "CREATE TRIGGER maiusculo BEFORE INSERT ON `Preço Ç` FOR EACH ROW BEGIN "
    "  SET NEW.v = UPPER(NEW.v); END;"
    "CREATE EVENT nada ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE DO "
    "  UPDATE itens SET texto = texto WHERE id = 0;";

// The versioned comments by each version, nested, MariaDB's own /*M!, and DELIMITER blocks.
constexpr const char* kMysqlVersioned =
    "CREATE TABLE vc (id INT PRIMARY KEY, v VARCHAR(40));\n"
    "/*!40101 INSERT INTO vc VALUES (1, '40101') */;\n"
    "/*!50700 INSERT INTO vc VALUES (2, '50700') */;\n"
    "/*!80016 INSERT INTO vc VALUES (3, '80016') */;\n"
    "/*!100100 INSERT INTO vc VALUES (4, '100100') */;\n"
    "/*!999999 INSERT INTO vc VALUES (5, 'nunca') */;\n"
    "/*M!100100 INSERT INTO vc VALUES (6, 'M') */;\n"
    "/*M!999999 INSERT INTO vc VALUES (7, 'M nunca') */;\n"
    "/*!50001 INSERT INTO vc VALUES (8, /* dentro */ 'aninhado') */;\n"
    "/*!40101 INSERT INTO vc VALUES (9, '*/;') */;\n"
    "INSERT INTO vc VALUES (10, '/*!40101 literal */');\n"
    "DELIMITER ;;\n"
    "CREATE PROCEDURE p() BEGIN INSERT INTO vc VALUES (11, 'a;b'); END ;;\n"
    "DELIMITER $$\n"
    "/*!50003 CREATE TRIGGER t BEFORE INSERT ON vc FOR EACH ROW BEGIN "
    "SET NEW.v = CONCAT(NEW.v, ';'); END */$$\n"
    "DELIMITER ;\n"
    "CALL p();\n";

// An entry would be written like "mariadb-dump/restore"; while the set is empty no row is excused.
const KnownDifferences kMysqlKnownDifferences = {};

TEST_F(DumpCorpusMysql, EachFileReadsAsTheClientReadsIt) {
  const std::string source = fresh_name("src");
  {
    auto src = test::open_mysql_db(source, true);
    ASSERT_TRUE(src) << src.error();
    auto made = execute_script(*src, kMysqlSource);
    ASSERT_TRUE(made) << made.error();
  }
  // With tables left empty the whole database is dumped; a name placed after the database limits
  // the dump to that table.
  auto dump = [&](const std::string& file, const std::string& options,
                  const std::string& tables = "") {
    const Ran r = client("mariadb-dump", fmt::format("--skip-dump-date {} -r '{}' {} {}", options,
                                                     (dir_ / file).string(), source, tables));
    ASSERT_EQ(r.status, 0) << r.output;
  };
  dump("default.sql", "");
  dump("hex-blob.sql", "--hex-blob");
  dump("databases.sql", "--databases");
  dump("objects.sql", "--routines --triggers --events");
  dump("latin1.sql", "--default-character-set=latin1", "latim");
  // Makes sure the dump really declares latin1; otherwise its row would not exercise a second
  // character set.
  ASSERT_NE(test::read_file(dir_ / "latin1.sql").find("SET NAMES latin1"), std::string::npos);
  std::ofstream(dir_ / "versioned.sql", std::ios::binary) << kMysqlVersioned;
  // The versioned comment has no closing mark before the end of the text. Its row keeps the
  // default expectation, so the client's own exit status says whether the program must refuse it.
  std::ofstream(dir_ / "unterminated.sql", std::ios::binary)
      << "CREATE TABLE u (x INT);\n/*!40101 INSERT INTO u VALUES (1);\n";
  const std::string objects = test::read_file(dir_ / "objects.sql");
  const std::size_t insert = objects.find("INSERT INTO `itens`");
  ASSERT_NE(insert, std::string::npos);
  // Cut at the same two places as for PostgreSQL, but both rows keep AsClient on both paths, so
  // here the client's status alone decides.
  std::ofstream(dir_ / "cut-boundary.sql", std::ios::binary)
      << objects.substr(0, objects.find(");\n", insert) + 3);
  std::ofstream(dir_ / "cut-inside.sql", std::ios::binary)
      << objects.substr(0, objects.find("primeira", insert) + 5);

  const std::vector<Row> rows = {
      {"mariadb-dump", "default.sql"},
      {"mariadb-dump --hex-blob", "hex-blob.sql"},
      // CREATE DATABASE and USE of the source: it would write there, not into the chosen one.
      {"mariadb-dump --databases", "databases.sql", Expect::Refused, Expect::Refused},
      {"mariadb-dump --routines --triggers --events", "objects.sql"},
      {"mariadb-dump --default-character-set=latin1", "latin1.sql"},
      {"versioned comments and DELIMITER", "versioned.sql"},
      {"unterminated versioned comment", "unterminated.sql"},
      {"cut at a statement's end", "cut-boundary.sql"},
      {"cut inside a statement", "cut-inside.sql"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = dir_ / row.file;
    for (Path p : {Path::Restore, Path::Import}) {
      SCOPED_TRACE(path_name(p));
      const std::string ours_name = fresh_name("ours");
      const std::string theirs_name = fresh_name("theirs");
      // The connection is let go at once; the call is there to have an empty database ready,
      // because the mariadb client connects to it by name.
      ASSERT_TRUE(test::open_mysql_db(theirs_name, true));
      std::expected<void, std::string> ours;
      {
        auto c = test::open_mysql_db(ours_name, true);
        ASSERT_TRUE(c) << c.error();
        ours = run_path(p, *c, file);
      }
      // --binary-mode keeps CR LF and NUL bytes in the input as they are and turns off most client
      // commands, such as \!, in a run like this one. The script arrives on standard input, so the
      // redirection is part of the shell command.
      const Ran theirs =
          client("mariadb", "--binary-mode " + theirs_name + " < '" + file.string() + "'");
      check_row(row, p, kMysqlKnownDifferences, ours, theirs, [&] {
        return std::pair{contents(ours_name, "db"), contents(theirs_name, "db")};
      });
      test::drop_mysql_db(ours_name);
      test::drop_mysql_db(theirs_name);
    }
  }
}

// --- SQLite --------------------------------------------------------------------------------

class DumpCorpusSqlite : public ::testing::Test {
 protected:
  // Needs the sqlite3 program but no server. There is no TearDown, as the databases to compare are
  // SqliteFile objects local to the test.
  void SetUp() override {
    TAVOLN_REQUIRE_TOOL("sqlite3", "sqlite3");
    dir_ = test::fresh_temp_dir("corpus-sqlite");
  }
  fs::path dir_;
};
TAVOLN_TEST_LABELS(DumpCorpusSqlite);

// SQLite literals have no backslash escapes, so control characters are joined in with char(). The
// lines .quit and .shell would be commands if sqlite3 met them outside a literal. solto has no
// declared type and holds text, integer, blob, real and null in turn. The cast value is é, then
// the byte FF, which is no UTF-8, then a NUL. Six rows are inserted, so deleting id 2 leaves a gap
// while the AUTOINCREMENT counter stays at 6.
constexpr const char* kSqliteSource =
    "CREATE TABLE itens (id INTEGER PRIMARY KEY AUTOINCREMENT, texto TEXT, dados BLOB, "
    "  preco NUMERIC, medida REAL, solto, dobro INT GENERATED ALWAYS AS (id * 2) STORED, "
    "  metade GENERATED ALWAYS AS (id / 2.0) VIRTUAL);"
    "INSERT INTO itens (texto, dados, preco, medida, solto) VALUES"
    " ('primeira' || char(10) || '\\.' || char(10) || '.quit' || char(10) || '.shell echo oi' "
    "  || char(10) || 'fim', X'00FF0D0A5C2E27', 10.5, 1.5e300, 'x'),"
    " ('\\.', X'2E', -0.001, -0.0, 1),"
    " ('tab' || char(9) || 'here' || char(13) || 'cr' || char(13, 10) || 'crlf', X'', 0, NULL, "
    "  X'01'),"
    " ('ação ü € 😀', NULL, NULL, 0, 2.5),"
    " ('nul' || char(0) || 'fim', X'00', NULL, NULL, NULL),"
    " (CAST(X'C3A9FF00' AS TEXT), NULL, NULL, NULL, NULL);"
    "DELETE FROM itens WHERE id = 2;"
    "CREATE TABLE \"Preço Ç\" (id INTEGER PRIMARY KEY, v TEXT) WITHOUT ROWID;"
    "INSERT INTO \"Preço Ç\" VALUES (1, 'um'), (2, 'dois;' || char(10) || 'três');"
    "CREATE VIEW ativos AS SELECT id, texto FROM itens WHERE preco > 0;"
    "CREATE TRIGGER maiusculo AFTER INSERT ON \"Preço Ç\" BEGIN "
    "  UPDATE \"Preço Ç\" SET v = upper(v) WHERE id = NEW.id; END;"
    "CREATE INDEX itens_texto ON itens (texto);";

const KnownDifferences kSqliteKnownDifferences = {};

TEST_F(DumpCorpusSqlite, EachFileReadsAsTheClientReadsIt) {
  test::SqliteFile source("corpus-sqlite-src");
  ASSERT_TRUE(source.run(kSqliteSource));
  const std::string src = source.path().string();
  // -bail stops at the first error; without it sqlite3 would go on with the later statements and
  // could keep rows from after a bad one.
  auto sqlite3 = [](const std::string& args) { return shell("sqlite3 -bail " + args); };
  ASSERT_EQ(sqlite3(fmt::format("'{}' .dump > '{}'", src, (dir_ / "dump.sql").string())).status, 0);
  // The dot command is one shell argument in double quotes, with the path in single quotes for
  // sqlite3 itself.
  ASSERT_EQ(sqlite3(fmt::format("'{}' \".backup '{}'\"", src, (dir_ / "copia.db").string())).status,
            0);
  const std::string dump = test::read_file(dir_ / "dump.sql");
  const std::size_t insert = dump.find("INSERT INTO itens");
  ASSERT_NE(insert, std::string::npos);
  std::ofstream(dir_ / "cut-boundary.sql", std::ios::binary)
      << dump.substr(0, dump.find(");\n", insert) + 3);
  std::ofstream(dir_ / "cut-inside.sql", std::ios::binary)
      << dump.substr(0, dump.find("primeira", insert) + 5);

  const std::vector<Row> rows = {
      {"sqlite3 .dump", "dump.sql"},
      // sqlite3 rolls the dump's open transaction back as it closes, and exits 0; the import
      // says why nothing came.
      {"cut at a statement's end", "cut-boundary.sql", Expect::AsClient, Expect::Refused},
      {"cut inside a statement", "cut-inside.sql"},
      // The restore takes a database file; the script import does not read one.
      {"sqlite3 .backup", "copia.db", Expect::AsClient, Expect::AsClient, true},
  };
  // Raised once for each pair, by the second name, so ours and theirs share a number and no two
  // runs share a database.
  int made = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = dir_ / row.file;
    for (Path p : {Path::Restore, Path::Import}) {
      if (p == Path::Import && row.import_skip) continue;
      SCOPED_TRACE(path_name(p));
      test::SqliteFile ours(fmt::format("corpus-sqlite-ours-{}", made));
      test::SqliteFile theirs(fmt::format("corpus-sqlite-theirs-{}", made++));
      ASSERT_TRUE(ours.run("PRAGMA user_version = 0"));
      ASSERT_TRUE(theirs.run("PRAGMA user_version = 0"));
      std::expected<void, std::string> result;
      {
        // The connection goes out of scope at the end of this block, before sqlite3 opens the same
        // database for its dump.
        auto c = ours.open();
        ASSERT_TRUE(c) << c.error();
        result = run_path(p, *c, file);
      }
      const std::string dst = theirs.path().string();
      // On the restore path the SQL texts go through .restore as well, so for them its status says
      // what the program must do. An import is matched by feeding the script to sqlite3 on
      // standard input.
      const Ran client = p == Path::Restore
                             ? sqlite3(fmt::format("'{}' \".restore '{}'\"", dst, file.string()))
                             : sqlite3(fmt::format("'{}' < '{}'", dst, file.string()));
      // .dump writes the schema, the rows and the AUTOINCREMENT counter as SQL, so a counter that
      // fell back would show as a difference too.
      check_row(row, p, kSqliteKnownDifferences, result, client, [&] {
        return std::pair{sqlite3("'" + ours.path().string() + "' .dump").output,
                         sqlite3("'" + dst + "' .dump").output};
      });
    }
  }
}

}  // namespace
}  // namespace tavoln::db
