// The SQL-script import of the servers' own dumps, on the real servers: a mariadb-dump with
// views, triggers, an event, a procedure and a foreign key whose child comes first replays
// whole; a pg_dump plain file replays row for row through COPY; psql's backslash commands are
// refused, never run; a COPY that fails or is cut off is an error the result names.
#include "db/import/jobs/import_jobs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "db/base/cell_value.h"
#include "db/base/utf8.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/servers.h"
#include "support/sqlite_file.h"

namespace tavoln::db {
namespace {

// Runs the command through the shell and returns what it prints on standard output. The exit
// status is not returned, so callers that need it add "&& echo fim", and those that want error
// messages add 2>&1.
std::string command_output(const std::string& cmd) {
  // pclose as the deleter closes the pipe and waits for the command on both ways out. A unique_ptr
  // does not call its deleter on null, so a failed popen simply gives empty text.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), &::pclose);
  std::string out;
  if (!pipe) return out;
  // The bytes are appended by count, not as a C string: a dump may hold NUL bytes, and a string
  // would end at the first one.
  std::array<char, 65536> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0) out.append(buf.data(), n);
  return out;
}

// A failure or an empty result comes back as text, so the comparison that uses it fails and prints
// the reason.
std::string value_of(const Connection& c, const std::string& sql) {
  auto r = run_script(c, sql, 0, 10);
  if (!r) return "error: " + r.error();
  if (r->rows.empty()) return "no row";
  return value_to_string(r->rows.cell(0, 0));
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // The search goes on after the inserted text, so a `to` that contains `from` is not replaced
  // again: "a" to "aa" ends. `from` must not be empty, since an empty text is found at each step.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), to), at += to.size();
}

class ScriptImportTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::fresh_temp_dir("script_import"); }
  std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned. Binary mode keeps the bytes as given, and a second write under the
    // same name replaces the first.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Runs the whole import job on a file, as SQL, on the given connection. Under Abort the first
  // failed statement comes back as the ImportRunError. Under Skip the run goes on, and the
  // failures are counted and listed in the ImportResult.
  static std::expected<ImportResult, ImportRunError> import(const Connection& c,
                                                            const std::string& path,
                                                            ImportErrorPolicy policy) {
    ImportOptions o;
    o.format = ImportFormat::Sql;
    o.target = ImportTarget::NewTable;
    o.on_error = policy;
    return run_import(o, path, c, std::make_shared<ImportProgress>());
  }
  std::filesystem::path dir_;
};

// --- MariaDB -------------------------------------------------------------------------------

class ScriptImportMysql : public ScriptImportTest {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    ScriptImportTest::SetUp();
  }
  static std::string dump(const std::string& database) {
    const test::MysqlServer s = test::mysql_server();
    // --skip-dump-date leaves out the one line that changes from run to run, so two dumps can be
    // compared as text. Routines and events are not dumped unless asked for. The password is in
    // single quotes because the command goes through a shell.
    return command_output(fmt::format(
        "mariadb-dump --skip-ssl --skip-dump-date --routines --events --triggers -h{} -P{} -u{} "
        "-p'{}' {}",
        s.host, s.port, s.user, s.password, database));
  }
};
TAVOLN_TEST_LABELS(ScriptImportMysql, mysql);

TEST_F(ScriptImportMysql, AMariadbDumpReplaysWhole) {
  const std::string source = test::suite_database("scr_src");
  auto src = test::open_mysql_db(source, true);
  ASSERT_TRUE(src) << src.error();
  // The child sorts before its parent: the dump creates it first, under FOREIGN_KEY_CHECKS=0.
  const std::string setup =
      "SET FOREIGN_KEY_CHECKS = 0;"
      "CREATE TABLE a_filho (id INT AUTO_INCREMENT PRIMARY KEY, pai_id INT, qtd INT, "
      "total INT AS (qtd * 2) STORED, FOREIGN KEY (pai_id) REFERENCES b_pai (id));"
      "CREATE TABLE b_pai (id INT PRIMARY KEY, nome VARCHAR(40));"
      "SET FOREIGN_KEY_CHECKS = 1;"
      "INSERT INTO b_pai VALUES (1, 'um'), (2, 'dois; com \\\\ e \\' aspas');"
      "INSERT INTO a_filho (pai_id, qtd) VALUES (1, 3), (2, 4);"
      "CREATE VIEW v_filho AS SELECT f.id, p.nome FROM a_filho f JOIN b_pai p ON p.id = f.pai_id;"
      "CREATE TRIGGER trg_filho BEFORE INSERT ON a_filho FOR EACH ROW BEGIN "
      "IF NEW.qtd IS NULL THEN SET NEW.qtd = 1; END IF; END;"
      "CREATE PROCEDURE conta(OUT n INT) BEGIN SELECT COUNT(*) INTO n FROM a_filho; END;"
      "CREATE EVENT ev_nada ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DO "
      "UPDATE b_pai SET nome = nome;";
  // The setup runs as one script and carries its own traps: a semicolon and a quote inside a
  // value, and semicolons inside the bodies of the trigger and the procedure.
  auto made = execute_script(*src, setup);
  ASSERT_TRUE(made) << made.error();
  const std::string before = dump(source);
  // These two checks make sure that the dump has what the test is about. Without a DELIMITER
  // change and a versioned comment, a good replay would prove little.
  ASSERT_NE(before.find("DELIMITER ;;"), std::string::npos);
  ASSERT_NE(before.find("/*!50001 VIEW"), std::string::npos);
  const std::string path = write_file("dump.sql", before);

  for (ImportErrorPolicy policy : {ImportErrorPolicy::Abort, ImportErrorPolicy::Skip}) {
    SCOPED_TRACE(policy == ImportErrorPolicy::Abort ? "Abort" : "Skip");
    const std::string target = test::suite_database("scr_dst");
    auto dst = test::open_mysql_db(target, true);
    ASSERT_TRUE(dst) << dst.error();
    auto r = import(*dst, path, policy);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->error_count, 0u) << (r->errors.empty() ? "" : r->errors.front());
    std::string after = dump(target);
    // The dump names its database, so the target's name is put back to the source's before the two
    // texts are compared. Equal text then covers tables, rows, view, trigger, procedure and event
    // at once.
    replace_all(after, target, source);
    EXPECT_EQ(after, before);
    // The two characters that need escaping, backslash and quote, arrive once each, and the
    // semicolon inside the value did not split the INSERT.
    EXPECT_EQ(value_of(*dst, "SELECT GROUP_CONCAT(nome ORDER BY id) FROM v_filho"),
              "um,dois; com \\ e ' aspas");
    EXPECT_TRUE(execute_script(*dst, "INSERT INTO a_filho (pai_id) VALUES (1)"));
    // A new row goes through what was replayed: the counter gives id 3 after the two old rows, the
    // trigger turns the absent qtd into 1, and the stored column computes 1 * 2.
    EXPECT_EQ(value_of(*dst, "SELECT CONCAT(id, ':', qtd, ':', total) FROM a_filho WHERE id = 3"),
              "3:1:2");
    // The dump turns the checks off while it loads and restores them at its end. The value here
    // shows that the closing statements ran on this session too.
    EXPECT_EQ(value_of(*dst, "SELECT @@FOREIGN_KEY_CHECKS"), "1");
    test::drop_mysql_db(target);
  }
  test::drop_mysql_db(source);
}

// The client's ways out of SQL in a script: mariadb's shell command (both spellings) runs
// nothing on this computer, and LOAD DATA LOCAL sends none of its files to the server.
TEST_F(ScriptImportMysql, ClientCommandsRunNothingHereAndSendNoFile) {
  // A file that only the script's shell command would create: its absence is the proof that
  // nothing ran.
  const std::filesystem::path made = dir_ / "made-by-the-script";
  const std::string secret = write_file("segredo.txt", "segredo\n");
  const std::string table = "scr_escape_" + std::to_string(::getpid());
  // Opened in a lambda so that the connection can be const. It uses EXPECT because ASSERT cannot
  // leave a function that returns a value.
  const Connection c = [&] {
    auto opened = test::open_mysql_db(test::suite_database("scr_escape"), true);
    EXPECT_TRUE(opened) << opened.error();
    return *opened;
  }();
  for (const std::string& line : {"system touch " + made.string(), "\\! touch " + made.string(),
                                  "LOAD DATA LOCAL INFILE '" + secret + "' INTO TABLE " + table}) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(execute_script(c, "DROP TABLE IF EXISTS " + table));
    const std::string path =
        write_file("s.sql", "CREATE TABLE " + table + " (v TEXT);\n" + line + ";\nINSERT INTO " +
                                table + " VALUES ('depois');\n");
    auto stopped = import(c, path, ImportErrorPolicy::Abort);
    // The refused command is the second statement, between a CREATE TABLE and an INSERT that are
    // both valid, so a failure can only come from it.
    EXPECT_FALSE(stopped);
    EXPECT_FALSE(std::filesystem::exists(made));
    // The CREATE TABLE stays (MariaDB commits DDL at once): the second run makes it afresh.
    ASSERT_TRUE(execute_script(c, "DROP TABLE IF EXISTS " + table));
    auto skipped = import(c, path, ImportErrorPolicy::Skip);
    ASSERT_TRUE(skipped) << skipped.error().message;
    // Exactly one error: the statements on both sides of the refused one ran.
    EXPECT_EQ(skipped->error_count, 1u);
    EXPECT_FALSE(std::filesystem::exists(made));
    // Looks for the content of the file, not for an empty table, because the row 'depois' is there
    // by right.
    EXPECT_EQ(value_of(c, "SELECT count(*) FROM " + table + " WHERE v LIKE 'segredo%'"), "0");
  }
  ASSERT_TRUE(execute_script(c, "DROP TABLE IF EXISTS " + table));
}

TEST_F(ScriptImportMysql, VersionedCommentsRunByTheServersVersion) {
  const std::string target = test::suite_database("scr_ver");
  auto dst = test::open_mysql_db(target, true);
  ASSERT_TRUE(dst) << dst.error();
  auto r = import(*dst,
                  write_file("v.sql",
                             "CREATE TABLE k (a INT);\n"
                             "/*!999999 DROP TABLE k */;\n"
                             "/*M!100100 INSERT INTO k VALUES (1) */;\n"
                             "/*! INSERT INTO k VALUES (2) */;\n"
                             "/*!40000 START TRANSACTION */;\n"
                             "/*!40101 INSERT INTO k VALUES (3) */;\n"
                             "/*!40000 COMMIT */;\n"),
                  ImportErrorPolicy::Abort);
  ASSERT_TRUE(r) << r.error().message;
  // The four are the CREATE TABLE and the three INSERTs. The DROP for 999999 is above the server's
  // version and is passed over, and the START TRANSACTION and the COMMIT are not counted.
  EXPECT_EQ(r->commands, 4u);
  EXPECT_EQ(value_of(*dst, "SELECT GROUP_CONCAT(a ORDER BY a) FROM k"), "1,2,3");
  test::drop_mysql_db(target);
}

// Each script is run by the import and by the mariadb client on the same file, each into a
// database of its own, both going on past a failed statement (the skip policy, --force);
// --comments hands the statements to the server as written, so what is compared is the
// server's own reading of its versioned comments.
TEST_F(ScriptImportMysql, VersionedCommentsRunAsTheMariadbClientRunsThem) {
  struct Case {
    const char* what;
    std::string script;  // after "CREATE TABLE mv (a INT);"
    const char* rows;    // what the client leaves, for the reader
    unsigned errors;
  };
  const std::vector<Case> cases{
      {"MySQL 8 only",
       "INSERT INTO mv VALUES (1),(2);\n/*!80000 DELETE FROM mv */;\n"
       "/*!50717 INSERT INTO mv VALUES (99) */;\n",
       "1,2", 0},
      {"versions",
       "/*!40101 INSERT INTO mv VALUES (1) */;\n/*!50503 INSERT INTO mv VALUES (2) */;\n"
       "/*!50699 INSERT INTO mv VALUES (3) */;\n/*!50700 INSERT INTO mv VALUES (4) */;\n"
       "/*!80016 INSERT INTO mv VALUES (5) */;\n/*!99999 INSERT INTO mv VALUES (6) */;\n"
       "/*!100100 INSERT INTO mv VALUES (7) */;\n/*!999999 INSERT INTO mv VALUES (8) */;\n"
       "/*M!50700 INSERT INTO mv VALUES (9) */;\n/*M!100100 INSERT INTO mv VALUES (10) */;\n"
       "/*M!999999 INSERT INTO mv VALUES (11) */;\n/*! INSERT INTO mv VALUES (12) */;\n",
       "1,2,3,7,9,10,12", 0},
      {"nested",
       "INSERT INTO mv VALUES (1) /*! , (2) /*! , (3) */ */;\n"
       "INSERT INTO mv VALUES (4) /*! , (5) /*! , (6) */ , (7);\n",
       "4,5,6,7", 1},
      {"skipped nest",
       "INSERT INTO mv VALUES (1) /*!99999 , (2) /*!40000 , (3) */ , (4) */ , (5);\n", "1,5", 0},
      {"body is code", "INSERT INTO mv VALUES (1) /*!40101 , (LENGTH('*/')) */;\n", "1,2", 0},
      {"open at the end", "INSERT INTO mv VALUES (1);\nINSERT INTO mv VALUES (2) /*!50000 , (3)\n",
       "1", 1},
      {"skipped, open at the end",
       "INSERT INTO mv VALUES (1);\n/*!99999 INSERT INTO mv VALUES (2)\n", "1", 1},
  };
  const test::MysqlServer srv = test::mysql_server();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_file("v.sql", "CREATE TABLE mv (a INT);\n" + c.script);
    // Two databases, because the script creates mv in each and the runs must not see each other's
    // rows.
    const std::string ours = test::suite_database("scr_cmp_a");
    const std::string theirs = test::suite_database("scr_cmp_b");
    auto a = test::open_mysql_db(ours, true);
    ASSERT_TRUE(a) << a.error();
    auto b = test::open_mysql_db(theirs, true);
    ASSERT_TRUE(b) << b.error();
    // Skip is the counterpart of the client's --force below: both go on after a failed statement,
    // so their rows and error counts can be compared.
    auto r = import(*a, path, ImportErrorPolicy::Skip);
    ASSERT_TRUE(r) << r.error().message;
    // The client prints its errors on the error stream, so 2>&1 brings them into the text that is
    // counted next.
    const std::string said = command_output(fmt::format(
        "mariadb --no-defaults --skip-ssl --comments --force -h{} -P{} -u{} -p'{}' {} < '{}' 2>&1",
        srv.host, srv.port, srv.user, srv.password, theirs, path));
    unsigned client_errors = 0;
    // Each failed statement prints one line with "ERROR ". The search restarts one character after
    // a match, so no match is counted twice.
    for (std::size_t at = said.find("ERROR "); at != std::string::npos;
         at = said.find("ERROR ", at + 1))
      ++client_errors;
    // GROUP_CONCAT over no rows is NULL. coalesce makes an empty table read as empty text on both
    // sides.
    const std::string rows = "SELECT coalesce(GROUP_CONCAT(a ORDER BY a), '') FROM mv";
    // The client is checked against the table first. If a server reads a comment differently, this
    // is what fails, and not the comparison of the import with the client.
    EXPECT_EQ(value_of(*b, rows), c.rows) << said;
    EXPECT_EQ(client_errors, c.errors) << said;
    EXPECT_EQ(value_of(*a, rows), value_of(*b, rows));
    EXPECT_EQ(r->error_count, client_errors) << (r->errors.empty() ? "" : r->errors.front());
    test::drop_mysql_db(ours);
    test::drop_mysql_db(theirs);
  }
}

// The script's own transactions as the mariadb client runs them: a ROLLBACK undoes what its
// transaction did, and a BEGIN or a statement that commits by itself ends that transaction.
TEST_F(ScriptImportMysql, AScriptsOwnTransactionsEndAsUnderTheMariadbClient) {
  struct Case {
    const char* what;
    std::string script;  // after "CREATE TABLE mt (a INT);"
    const char* rows;    // what the client leaves, for the reader
  };
  // In "DDL commits" the CREATE TABLE ends the transaction, so row 1 stays, row 2 commits by
  // itself and the ROLLBACK has nothing to undo. In "BEGIN commits" the second BEGIN keeps row 1,
  // and the ROLLBACK takes only row 2.
  const std::vector<Case> cases{
      {"rollback", "BEGIN;\nINSERT INTO mt VALUES (1);\nROLLBACK;\nINSERT INTO mt VALUES (2);\n",
       "2"},
      {"savepoint",
       "START TRANSACTION;\nINSERT INTO mt VALUES (1);\nSAVEPOINT s;\nINSERT INTO mt VALUES (2);\n"
       "ROLLBACK TO SAVEPOINT s;\nINSERT INTO mt VALUES (3);\nCOMMIT;\n",
       "1,3"},
      {"DDL commits",
       "BEGIN;\nINSERT INTO mt VALUES (1);\nCREATE TABLE other (x INT);\n"
       "INSERT INTO mt VALUES (2);\nROLLBACK;\n",
       "1,2"},
      {"BEGIN commits",
       "BEGIN;\nINSERT INTO mt VALUES (1);\nBEGIN;\nINSERT INTO mt VALUES (2);\nROLLBACK;\n", "1"},
      {"after DDL a new one",
       "BEGIN;\nCREATE TABLE other (x INT);\nBEGIN;\nINSERT INTO mt VALUES (1);\nROLLBACK;\n"
       "INSERT INTO mt VALUES (2);\n",
       "2"},
  };
  const test::MysqlServer srv = test::mysql_server();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_file("t.sql", "CREATE TABLE mt (a INT);\n" + c.script);
    const std::string theirs = test::suite_database("scr_tx_b");
    auto b = test::open_mysql_db(theirs, true);
    ASSERT_TRUE(b) << b.error();
    // Without --force the client stops at the first error with a failing status, and then "fim" is
    // not printed. The exact "fim\n" below means that the whole script ran without a word.
    const std::string said = command_output(fmt::format(
        "mariadb --no-defaults --skip-ssl -h{} -P{} -u{} -p'{}' {} < '{}' 2>&1 && echo fim",
        srv.host, srv.port, srv.user, srv.password, theirs, path));
    ASSERT_EQ(said, "fim\n");
    const std::string rows = "SELECT coalesce(GROUP_CONCAT(a ORDER BY a), '') FROM mt";
    EXPECT_EQ(value_of(*b, rows), c.rows);
    for (ImportErrorPolicy policy : {ImportErrorPolicy::Abort, ImportErrorPolicy::Skip}) {
      // A new database for each policy: the script creates its tables itself, and what the first
      // run left would make the second fail.
      const std::string ours = test::suite_database("scr_tx_a");
      auto a = test::open_mysql_db(ours, true);
      ASSERT_TRUE(a) << a.error();
      auto r = import(*a, path, policy);
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->error_count, 0u) << (r->errors.empty() ? "" : r->errors.front());
      EXPECT_EQ(value_of(*a, rows), value_of(*b, rows));
      test::drop_mysql_db(ours);
    }
    test::drop_mysql_db(theirs);
  }
  // Left open at the end, the client undoes it as it leaves: the import refuses the file.
  const std::string ours = test::suite_database("scr_tx_open");
  auto a = test::open_mysql_db(ours, true);
  ASSERT_TRUE(a) << a.error();
  auto r = import(*a,
                  write_file("open.sql",
                             "CREATE TABLE mt (a INT);\nSTART TRANSACTION;\n"
                             "INSERT INTO mt VALUES (1);\n"),
                  ImportErrorPolicy::Abort);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Comando da linha 2: a transação que o script abre aqui não termina (falta o COMMIT, "
            "e o arquivo parece cortado): o cliente do banco a desfaz ao fechar, e a importação "
            "foi desfeita");
  // The CREATE committed by itself, and the error says it stays.
  EXPECT_EQ(r.error().kept, "o servidor já tinha gravado 1 comando do script");
  // The table can still be counted, so the CREATE stayed, and the count of 0 shows that the INSERT
  // after START TRANSACTION was undone.
  EXPECT_EQ(value_of(*a, "SELECT count(*) FROM mt"), "0");
  test::drop_mysql_db(ours);
}

// A plain mariadb-dump carries BLOB and VARBINARY values as raw bytes, so it is no UTF-8
// text: the import sends its bytes as the mariadb client does, read by the server in the
// character set the dump sets, and every value comes back byte for byte as the client's.
TEST_F(ScriptImportMysql, ADumpsBytesComeBackAsTheMariadbClientLoadsThem) {
  const std::string source = test::suite_database("scr_bytes_src");
  auto src = test::open_mysql_db(source, true);
  ASSERT_TRUE(src) << src.error();
  std::string every_byte = "X'";
  // Builds a literal X'000102...FF' with two digits for each of the 256 values. The bytes are set
  // by hex so that the setup does not depend on the connection's character set. They appear raw
  // only in the dump.
  for (int b = 0; b < 256; ++b) every_byte += fmt::format("{:02X}", b);
  every_byte += "'";
  auto made = execute_script(
      *src,
      "CREATE TABLE v (id INT PRIMARY KEY, t VARCHAR(40) CHARACTER SET utf8mb4, "
      "l VARCHAR(40) CHARACTER SET latin1, b BLOB, vb VARBINARY(300));"
      "INSERT INTO v VALUES (1, 'três', 'ação', X'00FF10', X'DEADBEEF'),"
      "(2, '😀 e €', 'çÿ', " +
          every_byte + ", " + every_byte +
          "),"
          "(3, '\\\\ \\' \"', NULL, X'5C27220D0A1A', X'00'), (4, NULL, NULL, NULL, X'')");
  ASSERT_TRUE(made) << made.error();
  const std::string text = dump(source);
  // Both conditions matter: the dump names its character set and is still no UTF-8 text. If either
  // changed, the import would take another path than the one tested here.
  ASSERT_NE(text.find("SET NAMES utf8mb4"), std::string::npos);
  ASSERT_FALSE(is_valid_utf8(text)) << "the dump holds raw bytes";
  const std::string path = write_file("bytes.sql", text);

  const std::string ours = test::suite_database("scr_bytes_a");
  const std::string theirs = test::suite_database("scr_bytes_b");
  auto a = test::open_mysql_db(ours, true);
  ASSERT_TRUE(a) << a.error();
  auto b = test::open_mysql_db(theirs, true);
  ASSERT_TRUE(b) << b.error();
  auto r = import(*a, path, ImportErrorPolicy::Abort);
  ASSERT_TRUE(r) << r.error().message;
  const test::MysqlServer srv = test::mysql_server();
  // --binary-mode stops the client from changing CR LF pairs and from stopping at a NUL byte, both
  // of which the dump's raw values contain.
  const std::string said = command_output(fmt::format(
      "mariadb --no-defaults --skip-ssl --binary-mode -h{} -P{} -u{} -p'{}' {} < '{}' 2>&1 && "
      "echo fim",
      srv.host, srv.port, srv.user, srv.password, theirs, path));
  // Only the end is compared, because the client may print something before it. A failing status
  // would still keep "fim" out.
  ASSERT_TRUE(said.ends_with("fim\n")) << said;
  const std::string all =
      "SELECT GROUP_CONCAT(CONCAT_WS(':', id, HEX(t), HEX(l), HEX(b), HEX(vb)) ORDER BY id "
      "SEPARATOR ' ') FROM v";
  // In row 2 the two binary columns alone make 2 * 512 = 1024 hex digits. The limit is raised on
  // all three sessions, so that no result is cut and a difference near the end is not lost.
  ASSERT_TRUE(execute_script(*src, "SET SESSION group_concat_max_len = 65536"));
  ASSERT_TRUE(execute_script(*a, "SET SESSION group_concat_max_len = 65536"));
  ASSERT_TRUE(execute_script(*b, "SET SESSION group_concat_max_len = 65536"));
  const std::string original = value_of(*src, all);
  // Row 1 as stored: três is 74 72 C3AA 73 in the utf8mb4 column, and ação is 61 E7 E3 6F in the
  // latin1 one. This confirms the source itself before the two copies are measured against it.
  ASSERT_NE(original.find("1:7472C3AA73:61E7E36F:00FF10:DEADBEEF"), std::string::npos) << original;
  EXPECT_EQ(value_of(*b, all), original);
  EXPECT_EQ(value_of(*a, all), original);
  test::drop_mysql_db(ours);
  test::drop_mysql_db(theirs);
  test::drop_mysql_db(source);
}

// A script's own character set decides how the server reads its bytes; only one that names
// none, is not UTF-8 and holds no binary value is read as Windows-1252.
TEST_F(ScriptImportMysql, AScriptIsReadInTheCharacterSetItSets) {
  struct Case {
    const char* what;
    std::string head;   // before the table and its row
    std::string value;  // the literal's bytes
    const char* hex;    // what the utf8mb4 column holds
  };
  // The same character arrives under different bytes. EA is ê in latin1 and is stored as C3AA. 80
  // is the euro sign in Windows-1252 and is stored as E282AC. When adding a case, note that a C++
  // \x escape takes in all hex digits that follow it, so the next character must not be one.
  const Case cases[] = {
      {"SET NAMES latin1", "SET NAMES latin1;\n", "tr\xEAs \xE7", "7472C3AA7320C3A7"},
      {"versioned SET NAMES latin1", "/*!40101 SET NAMES latin1 */;\n", "tr\xEAs", "7472C3AA73"},
      {"SET CHARACTER SET latin1", "SET CHARACTER SET latin1;\n", "\xE0", "C3A0"},
      {"SET character_set_client", "SET @@session.character_set_client = latin1;\n", "\xE9",
       "C3A9"},
      {"UTF-8, no SET NAMES", "", "três 😀", "7472C3AA7320F09F9880"},
      {"Windows-1252, no SET NAMES", "", "tr\xEAs \x80", "7472C3AA7320E282AC"},
  };
  const std::string target = test::suite_database("scr_charset");
  auto dst = test::open_mysql_db(target, true);
  ASSERT_TRUE(dst) << dst.error();
  // All cases share one connection. The UTF-8 case comes right after one that sets latin1, so it
  // also shows that a script's character set does not carry over into the next import.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(execute_script(*dst, "DROP TABLE IF EXISTS enc"));
    const std::string path =
        write_file("enc.sql", k.head +
                                  "CREATE TABLE enc (s VARCHAR(40) CHARACTER SET utf8mb4);\n"
                                  "INSERT INTO enc VALUES ('" +
                                  k.value + "');\n");
    auto r = import(*dst, path, ImportErrorPolicy::Abort);
    ASSERT_TRUE(r) << r.error().message;
    // HEX is plain ASCII, so the check does not depend on how this session would show the text.
    EXPECT_EQ(value_of(*dst, "SELECT HEX(s) FROM enc"), k.hex);
  }
  test::drop_mysql_db(target);
}

// "USE other" would move the rest of the script to another database: refused by name, and
// the rest runs in the target; a USE of the target itself is no move and runs.
TEST_F(ScriptImportMysql, AUseOfAnotherDatabaseIsRefused) {
  const std::string target = test::suite_database("scr_use");
  const std::string other = test::suite_database("scr_use_other");
  auto dst = test::open_mysql_db(target, true);
  ASSERT_TRUE(dst) << dst.error();
  auto elsewhere = test::open_mysql_db(other, true);
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  // The full message is built once, with both database names, because the Abort and the Skip run
  // must give the same words.
  const std::string refused = fmt::format(
      "o comando USE não é aceito: ele levaria o resto do script para o banco \"{}\", e a "
      "importação roda só no banco \"{}\"",
      other, target);
  // Three spellings of one command: quoted, bare in lower case, and inside a versioned comment
  // that the server would run. All three must be recognised.
  for (const std::string& use :
       {"USE `" + other + "`", "use " + other, "/*!40000 USE `" + other + "` */"}) {
    SCOPED_TRACE(use);
    ASSERT_TRUE(execute_script(*dst, "DROP TABLE IF EXISTS movida"));
    const std::string path =
        write_file("u.sql", "USE `" + target + "`;\n" + use + ";\nCREATE TABLE movida (x INT);\n");
    auto stopped = import(*dst, path, ImportErrorPolicy::Abort);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "Comando da linha 2: " + refused);
    auto skipped = import(*dst, path, ImportErrorPolicy::Skip);
    ASSERT_TRUE(skipped) << skipped.error().message;
    // Exactly one entry: the USE of the target and the CREATE TABLE after the refused command gave
    // no error.
    ASSERT_EQ(skipped->errors, std::vector<std::string>{"Comando da linha 2: " + refused});
    // Together with the next check this shows where the last statement ran: movida is in the
    // target, and the other database has no table at all.
    EXPECT_EQ(value_of(*dst,
                       "SELECT count(*) FROM information_schema.tables WHERE "
                       "table_schema = DATABASE() AND table_name = 'movida'"),
              "1");
    EXPECT_EQ(value_of(*elsewhere,
                       "SELECT count(*) FROM information_schema.tables WHERE "
                       "table_schema = DATABASE()"),
              "0");
  }
  test::drop_mysql_db(target);
  test::drop_mysql_db(other);
}

// --- SQLite --------------------------------------------------------------------------------

class ScriptImportSqlite : public ScriptImportTest {};
TAVOLN_TEST_LABELS(ScriptImportSqlite);

// ATTACH opens or creates any file, and an extension is code: a script may do neither. Each is
// refused by name, nothing is made beside the database, and the script's other statements run.
TEST_F(ScriptImportSqlite, AttachDetachAndExtensionsAreRefused) {
  test::SqliteFile file("script_import_sqlite");
  ASSERT_TRUE(file.run("CREATE TABLE t (x);"));
  auto c = file.open();
  ASSERT_TRUE(c) << c.error();
  // The file that both spellings of ATTACH would create if they ran.
  const std::filesystem::path made = dir_ / "outro.db";
  struct Case {
    std::string line;
    const char* message;
  };
  const std::string files =
      "a importação de um script altera só este banco, sem abrir nem criar outros arquivos";
  // `message` is the start of the expected text. Those ending in ": " share the reason in `files`,
  // and the one for load_extension is complete.
  for (const Case& k : {
           Case{"ATTACH DATABASE '" + made.string() + "' AS outro",
                "o comando ATTACH não é aceito: "},
           Case{"attach '" + made.string() + "' as outro", "o comando ATTACH não é aceito: "},
           Case{"DETACH DATABASE temp", "o comando DETACH não é aceito: "},
           Case{"SELECT load_extension('" + (dir_ / "ext.so").string() + "')",
                "a função load_extension não é aceita: a importação de um script não carrega "
                "extensões do SQLite"},
       }) {
    SCOPED_TRACE(k.line);
    // Adds the shared reason only where the message ends with ": ", so the table does not repeat
    // it for each command.
    const std::string expected =
        std::string(k.message) + (std::string_view(k.message).ends_with(": ") ? files : "");
    // Starts each case from an empty table. The rows of the Skip run before it would spoil the
    // count of 0 expected after Abort.
    ASSERT_TRUE(file.run("DELETE FROM t;"));
    const std::string path = write_file(
        "s.sql", "INSERT INTO t VALUES (1);\n" + k.line + ";\nINSERT INTO t VALUES (2);\n");
    auto stopped = import(*c, path, ImportErrorPolicy::Abort);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "Comando da linha 2: " + expected);
    // The first INSERT had run before the refused line, and stopping undid it.
    EXPECT_EQ(file.column("SELECT count(*) FROM t"), std::vector<std::string>{"0"});
    auto skipped = import(*c, path, ImportErrorPolicy::Skip);
    ASSERT_TRUE(skipped) << skipped.error().message;
    EXPECT_EQ(skipped->errors, std::vector<std::string>{"Comando da linha 2: " + expected});
    EXPECT_EQ(file.column("SELECT group_concat(x) FROM t"), std::vector<std::string>{"1,2"});
    EXPECT_FALSE(std::filesystem::exists(made));
  }
  // Outside a script import the connection attaches as before.
  auto attached = execute_script(*c, "ATTACH DATABASE '" + made.string() + "' AS outro");
  EXPECT_TRUE(attached) << (attached ? "" : attached.error());
}

// sqlite3 takes a script's bytes as they are: a text that is no UTF-8 because it holds binary
// bytes is stored byte for byte as the sqlite3 program stores it; only a script that reads as
// Windows-1252 text is taken as that.
TEST_F(ScriptImportSqlite, BinaryBytesAreStoredAsSqlite3StoresThem) {
  struct Case {
    const char* what;
    std::string value;  // the literal's bytes
    const char* hex;
    bool as_sqlite3;  // the sqlite3 program stores the same
  };
  // The first three values are stored untouched, even the one where a stray FF follows good UTF-8.
  // The last reads as text in Windows-1252 and is converted: EA becomes C3AA and 80 becomes
  // E282AC.
  const Case cases[] = {
      {"binary bytes", "\x01\xFF\xFE\x02", "01FFFE02", true},
      {"UTF-8", "três", "7472C3AA73", true},
      {"UTF-8 with a stray byte", "três \xFF", "7472C3AA7320FF", true},
      {"Windows-1252 text", "tr\xEAs \x80", "7472C3AA7320E282AC", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string path =
        write_file("b.sql", "CREATE TABLE b (x);\nINSERT INTO b VALUES ('" + k.value + "');\n");
    test::SqliteFile ours("script_bytes_ours");
    auto c = ours.open();
    ASSERT_TRUE(c) << c.error();
    auto r = import(*c, path, ImportErrorPolicy::Abort);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(ours.column("SELECT hex(x) FROM b"), std::vector<std::string>{k.hex});
    // For the Windows-1252 text the import differs from sqlite3 by intent, since sqlite3 would
    // keep the raw bytes, so there is nothing to compare.
    if (!k.as_sqlite3) continue;
    test::SqliteFile theirs("script_bytes_theirs");
    // The shell prints "fim" only if sqlite3 ended well. Equality also means that sqlite3 itself
    // printed nothing.
    ASSERT_EQ(command_output(
                  fmt::format("sqlite3 '{}' < '{}' && echo fim", theirs.path().string(), path)),
              "fim\n");
    EXPECT_EQ(theirs.column("SELECT hex(x) FROM b"), ours.column("SELECT hex(x) FROM b"));
  }
}

// The script's own transactions: what its ROLLBACK (or a ROLLBACK TO its savepoint) undoes is
// undone, as sqlite3 does with the same file.
TEST_F(ScriptImportSqlite, AScriptsOwnRollbackUndoesWhatSqlite3Undoes) {
  // What stays: 1 goes with its ROLLBACK, 2 commits by itself, 3 and 5 stay while 4 goes back to
  // the savepoint, 6 goes with ROLLBACK TRANSACTION, and 7 stays because END is a COMMIT.
  const std::string path = write_file(
      "tx.sql",
      "CREATE TABLE t (a);\n"
      "BEGIN;\nINSERT INTO t VALUES (1);\nROLLBACK;\n"
      "INSERT INTO t VALUES (2);\n"
      "BEGIN IMMEDIATE;\nINSERT INTO t VALUES (3);\nSAVEPOINT s;\nINSERT INTO t VALUES (4);\n"
      "ROLLBACK TO SAVEPOINT s;\nINSERT INTO t VALUES (5);\nCOMMIT;\n"
      "BEGIN TRANSACTION;\nINSERT INTO t VALUES (6);\nROLLBACK TRANSACTION;\n"
      "BEGIN;\nINSERT INTO t VALUES (7);\nEND TRANSACTION;\n");
  test::SqliteFile theirs("script_tx_theirs");
  // -bail ends sqlite3 with a failing status at the first error, so a script that it runs only in
  // part cannot serve as the measure.
  ASSERT_EQ(command_output(
                fmt::format("sqlite3 -bail '{}' < '{}' && echo fim", theirs.path().string(), path)),
            "fim\n");
  const std::vector<std::string> want = theirs.column("SELECT a FROM t ORDER BY a");
  // The expected rows are written out as well, so that sqlite3 and the import cannot agree on a
  // wrong result.
  EXPECT_EQ(want, (std::vector<std::string>{"2", "3", "5", "7"}));
  for (ImportErrorPolicy policy : {ImportErrorPolicy::Abort, ImportErrorPolicy::Skip}) {
    test::SqliteFile ours("script_tx_ours");
    auto c = ours.open();
    ASSERT_TRUE(c) << c.error();
    auto r = import(*c, path, policy);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->error_count, 0u) << (r->errors.empty() ? "" : r->errors.front());
    EXPECT_EQ(ours.column("SELECT a FROM t ORDER BY a"), want);
  }
}

// --- PostgreSQL ----------------------------------------------------------------------------

class ScriptImportPg : public ScriptImportTest {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    ScriptImportTest::SetUp();
    // The process id and the test's name keep tests that run at the same time in databases of
    // their own.
    database_ = fmt::format("scr_pg_{}_{}", ::getpid(),
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // PostgreSQL folds an unquoted name in SQL to lower case, but takes the name in the connection
    // settings as it is. Without this, CREATE DATABASE would make one name and the connection
    // would ask for another. The cast to unsigned char is needed because tolower is undefined for
    // negative values.
    for (char& c : database_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A second connection, outside the test's database: a session cannot drop the database it is
    // connected to. It stays open for TearDown.
    admin_ = test::open_pg();
    // Clears what an interrupted run may have left. The DROP and the CREATE go as separate scripts
    // because neither may run inside a transaction block.
    ASSERT_TRUE(execute_script(*admin_, "DROP DATABASE IF EXISTS " + database_));
    ASSERT_TRUE(execute_script(*admin_, "CREATE DATABASE " + database_));
    PgConnectSettings s = test::pg_test_settings();
    s.config.dbname = database_;
    conn_ = test::open_pg(s);
  }
  void TearDown() override {
    // The test's session is closed first. FORCE ends any other that is still on the database,
    // which would otherwise block the DROP. When SetUp was left early, admin_ is empty and there
    // is nothing to drop.
    conn_.reset();
    if (admin_)
      (void)execute_script(*admin_, "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
  }
  std::string pg_dump(const std::string& schema) const {
    const test::PgServer s = test::pg_server();
    // Dumps one schema in pg_dump's default plain format, in which the rows come as COPY blocks.
    // The program is taken from the server's own bin directory.
    return command_output(
        fmt::format("PGPASSWORD='{}' PGSSLMODE=require {}/pg_dump -h {} -p {} -U {} -d {} -n {}",
                    s.password, s.bin, s.host, s.port, s.user, database_, schema));
  }
  std::string value(const std::string& sql) const { return value_of(*conn_, sql); }

  std::string database_;
  std::optional<Connection> admin_, conn_;
};
TAVOLN_TEST_LABELS(ScriptImportPg, pg);

TEST_F(ScriptImportPg, APgDumpReplaysRowForRow) {
  ASSERT_TRUE(execute_script(
      *conn_,
      "CREATE SCHEMA loja;"
      "CREATE TABLE loja.clientes (id serial PRIMARY KEY, nome text NOT NULL, nota text);"
      "CREATE TABLE loja.pedidos (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
      "  cliente_id int REFERENCES loja.clientes (id), total numeric(10,2), obs text, "
      "  dados bytea, quando timestamptz);"
      "CREATE TABLE loja.vazia (x int);"
      "CREATE SEQUENCE loja.avulsa START 40; SELECT setval('loja.avulsa', 77);"
      "INSERT INTO loja.clientes (nome, nota) VALUES (E'tab\\there', E'linha\\nnova'),"
      "  (E'barra\\\\invertida', NULL), ('\\.', E'\\\\.'), (E'cr\\r\\nlf', ''), ('ç ã €', 'x');"
      "INSERT INTO loja.pedidos (cliente_id, total, obs, dados, quando) VALUES"
      "  (1, 10.5, NULL, '\\x00ff5c', '2024-02-29 12:00:00+00'),"
      "  (2, 3, E'a\\tb', NULL, NULL), (3, 0, '\\N', '', '1999-12-31 23:59:59+00');"));
  // The rows hold what COPY's text format has to escape: tabs, line ends and backslashes, the
  // value \. that looks like the end of a block, and the value \N that looks like NULL, next to
  // real NULLs and empty texts.
  const std::string text = pg_dump("loja");
  ASSERT_NE(text.find("\\restrict "), std::string::npos) << "pg_dump writes \\restrict lines";
  ASSERT_NE(text.find("FROM stdin;"), std::string::npos);
  const std::string path = write_file("dump.sql", text);
  // The original moves aside under another name, so the dump can create loja again in the same
  // database and both can be compared with one query.
  ASSERT_TRUE(execute_script(*conn_, "ALTER SCHEMA loja RENAME TO origem"));

  for (ImportErrorPolicy policy : {ImportErrorPolicy::Abort, ImportErrorPolicy::Skip}) {
    SCOPED_TRACE(policy == ImportErrorPolicy::Abort ? "Abort" : "Skip");
    auto r = import(*conn_, path, policy);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->error_count, 0u) << (r->errors.empty() ? "" : r->errors.front());
    EXPECT_TRUE(r->skipped_copies.empty());
    for (const char* table : {"clientes", "pedidos", "vazia"}) {
      SCOPED_TRACE(table);
      // EXCEPT ALL finds rows of the first table that the second lacks, so it runs in both
      // directions. ALL counts repeated rows, which a plain EXCEPT would merge.
      for (const auto& [a, b] : {std::pair{"loja", "origem"}, std::pair{"origem", "loja"}})
        EXPECT_EQ(value(fmt::format("SELECT count(*) FROM (SELECT * FROM {0}.{2} EXCEPT ALL "
                                    "SELECT * FROM {1}.{2}) d",
                                    a, b, table)),
                  "0");
      EXPECT_EQ(value(fmt::format("SELECT count(*) FROM loja.{}", table)),
                value(fmt::format("SELECT count(*) FROM origem.{}", table)));
    }
    EXPECT_EQ(value("SELECT count(*) FROM loja.clientes"), "5");
    // The sequences were replayed with their state: avulsa stands at 77 as already used, the next
    // cliente gets 6 after five rows, and the next pedido gets 4 after three.
    EXPECT_EQ(value("SELECT last_value || ',' || is_called FROM loja.avulsa"), "77,true");
    EXPECT_EQ(value("SELECT nextval('loja.clientes_id_seq')"), "6");
    EXPECT_EQ(value("INSERT INTO loja.pedidos (cliente_id) VALUES (1) RETURNING id"), "4");
    // The foreign key is looked up in the catalog, because comparing rows would not notice that it
    // is gone.
    EXPECT_EQ(value("SELECT count(*) FROM pg_constraint WHERE conrelid = 'loja.pedidos'::regclass "
                    "AND contype = 'f'"),
              "1");
    // Leaves the database as the dump expects it for the second policy. origem stays as the
    // measure for both.
    ASSERT_TRUE(execute_script(*conn_, "DROP SCHEMA loja CASCADE"));
  }
}

// psql sends a script's bytes as they are and the server reads them in the client_encoding
// the script sets; a script that sets none is read as UTF-8, or, when it is no UTF-8 and no
// binary, as Windows-1252. Each is run by the import and by psql, into tables of their own.
TEST_F(ScriptImportPg, AScriptIsReadInTheEncodingItSets) {
  struct Case {
    const char* what;
    std::string head;
    std::string value;
    const char* hex;  // the UTF-8 bytes the server keeps
    // False where psql has no equal result: it starts in UTF-8 below, and the byte EA followed by
    // an s is not valid there, so the server would refuse it.
    bool as_psql;
  };
  const Case cases[] = {
      {"client_encoding LATIN1", "SET client_encoding = 'LATIN1';\n", "tr\xEAs \xE7",
       "7472c3aa7320c3a7", true},
      {"SET NAMES", "SET NAMES 'LATIN1';\n", "\xE0", "c3a0", true},
      {"WIN1252 to", "SET SESSION client_encoding TO 'WIN1252';\n", "\x80", "e282ac", true},
      {"UTF-8, none set", "", "três 😀", "7472c3aa7320f09f9880", true},
      {"Windows-1252, none set", "", "tr\xEAs", "7472c3aa73", false},
  };
  const test::PgServer srv = test::pg_server();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case runs under both programs, each on a table and a file of its own, and the same hex
    // value is expected from both.
    for (const char* by : {"import", "psql"}) {
      if (std::string_view(by) == "psql" && !k.as_psql) continue;
      const std::string table = std::string("enc_") + by;
      const std::string path =
          write_file(table + ".sql", k.head + "CREATE TABLE " + table + " (s text);\nINSERT INTO " +
                                         table + " VALUES ('" + k.value + "');\n");
      if (std::string_view(by) == "import") {
        auto r = import(*conn_, path, ImportErrorPolicy::Abort);
        ASSERT_TRUE(r) << r.error().message;
      } else {
        // PGCLIENTENCODING fixes psql's starting encoding, which could otherwise follow the
        // machine. -X leaves out the user's own settings file, and ON_ERROR_STOP turns an error
        // into a failing status, so "fim" means that the whole script ran.
        ASSERT_EQ(
            command_output(fmt::format(
                "PGPASSWORD='{}' PGSSLMODE=require PGCLIENTENCODING=UTF8 {}/psql -X -q -v ON_ERROR_STOP=1 -h {} "
                "-p {} -U {} -d {} -f '{}' 2>&1 && echo fim",
                srv.password, srv.bin, srv.host, srv.port, srv.user, database_, path)),
            "fim\n");
      }
      // convert_to gives the UTF-8 bytes, and encode writes them as lower-case hex. The answer is
      // ASCII, so an encoding that the script has set on this session could not change it.
      EXPECT_EQ(value("SELECT encode(convert_to(s, 'UTF8'), 'hex') FROM " + table), k.hex);
      ASSERT_TRUE(execute_script(*conn_, "DROP TABLE " + table));
    }
  }
}

// The script's own transactions: what its ROLLBACK, ABORT or ROLLBACK TO its savepoint undoes
// is undone, and a COMMIT or ROLLBACK with none open does nothing, as under psql.
TEST_F(ScriptImportPg, AScriptsOwnRollbackUndoesWhatPsqlUndoes) {
  const test::PgServer srv = test::pg_server();
  // Filled by the first pass and compared by the other two, so "psql" has to stay first in the
  // list.
  std::vector<std::string> want;
  for (const char* by : {"psql", "import abort", "import skip"}) {
    SCOPED_TRACE(by);
    // want is empty only during the psql pass, so that one gets tx_psql and both import passes get
    // tx_ours.
    const std::string table = fmt::format("tx_{}", want.empty() ? "psql" : "ours");
    // What stays: 2 commits by itself, and the COMMIT and ROLLBACK after it have nothing open. 3
    // and 5 stay while 4 goes back to the savepoint. The BEGIN inside that transaction only warns.
    // COMMIT AND CHAIN keeps 7 and opens a new transaction, whose ROLLBACK takes 8. 1 and 6 are
    // undone, and END keeps 9.
    std::string script = fmt::format(
        "CREATE TABLE {0} (a int);\n"
        "BEGIN;\nINSERT INTO {0} VALUES (1);\nROLLBACK;\n"
        "INSERT INTO {0} VALUES (2);\nCOMMIT;\nROLLBACK;\n"
        "START TRANSACTION ISOLATION LEVEL READ COMMITTED;\nINSERT INTO {0} VALUES (3);\n"
        "SAVEPOINT s;\nINSERT INTO {0} VALUES (4);\nROLLBACK WORK TO SAVEPOINT s;\n"
        "INSERT INTO {0} VALUES (5);\nBEGIN;\nCOMMIT;\n"
        "BEGIN;\nINSERT INTO {0} VALUES (6);\nABORT;\n"
        "BEGIN;\nINSERT INTO {0} VALUES (7);\nCOMMIT AND CHAIN;\nINSERT INTO {0} VALUES (8);\n"
        "ROLLBACK;\nBEGIN;\nINSERT INTO {0} VALUES (9);\nEND;\n",
        table);
    const std::string path = write_file(table + ".sql", script);
    if (std::string_view(by) == "psql") {
      // The server warns about the COMMIT with nothing open and the BEGIN inside a transaction.
      // The error stream is thrown away because those warnings would break the exact comparison
      // with "fim\n".
      ASSERT_EQ(
          command_output(fmt::format(
              "PGPASSWORD='{}' PGSSLMODE=require {}/psql -X -q -v ON_ERROR_STOP=1 -h {} -p {} "
              "-U {} -d {} -f '{}' 2>/dev/null && echo fim",
              srv.password, srv.bin, srv.host, srv.port, srv.user, database_, path)),
          "fim\n");
      auto r = run_script(*conn_, "SELECT a FROM " + table + " ORDER BY a", 0, 100);
      ASSERT_TRUE(r) << r.error();
      for (std::size_t i = 0; i < r->rows.size(); ++i)
        want.push_back(value_to_string(r->rows.cell(i, 0)));
      EXPECT_EQ(want, (std::vector<std::string>{"2", "3", "5", "7", "9"}));
      continue;
    }
    auto r = import(*conn_, path,
                    std::string_view(by) == "import abort" ? ImportErrorPolicy::Abort
                                                           : ImportErrorPolicy::Skip);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->error_count, 0u) << (r->errors.empty() ? "" : r->errors.front());
    auto rows = run_script(*conn_, "SELECT a FROM " + table + " ORDER BY a", 0, 100);
    ASSERT_TRUE(rows) << rows.error();
    std::vector<std::string> got;
    for (std::size_t i = 0; i < rows->rows.size(); ++i)
      got.push_back(value_to_string(rows->rows.cell(i, 0)));
    EXPECT_EQ(got, want);
    // Both import passes use the same table name, so the second would fail on its CREATE TABLE
    // without this.
    ASSERT_TRUE(execute_script(*conn_, "DROP TABLE " + table));
  }
}

TEST_F(ScriptImportPg, BackslashCommandsAreRefusedAndNeverRun) {
  const std::filesystem::path made = dir_ / "made-by-the-script";
  const std::string script = fmt::format(
      "CREATE TABLE t (a int);\n"
      "\\! touch {0}\n"
      "\\copy t from '{1}'\n"
      "\\o {0}\n"
      "INSERT INTO t VALUES (1);\n",
      made.string(), write_file("rows.txt", "5\n"));
  const std::string path = write_file("s.sql", script);
  auto stopped = import(*conn_, path, ImportErrorPolicy::Abort);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message,
            "Comando da linha 2: o comando do psql \\! não é aceito: a importação executa só SQL, "
            "sem os comandos de barra invertida do psql");
  EXPECT_EQ(value("SELECT to_regclass('public.t') IS NULL"), "true");

  auto skipped = import(*conn_, path, ImportErrorPolicy::Skip);
  ASSERT_TRUE(skipped) << skipped.error().message;
  // One error for each backslash command, and two commands that ran: the CREATE TABLE and the
  // INSERT. A refused line does not swallow the SQL after it.
  EXPECT_EQ(skipped->error_count, 3u);
  EXPECT_EQ(skipped->commands, 2u);
  ASSERT_EQ(skipped->errors.size(), 3u);
  EXPECT_TRUE(skipped->errors[1].starts_with("Comando da linha 3: o comando do psql \\copy"));
  // Only the script's own INSERT is there, and not the 5 from the file.
  EXPECT_EQ(value("SELECT string_agg(a::text, ',') FROM t"), "1");
  EXPECT_FALSE(std::filesystem::exists(made));
}

// Each of psql's ways out of SQL on the script's second line: refused (by name where it opens
// the line; \g after a statement reaches the server as text, which refuses it), nothing made on
// this computer, nothing of the script kept.
TEST_F(ScriptImportPg, EachClientEscapeIsRefusedByName) {
  const std::filesystem::path made = dir_ / "made-by-the-script";
  const std::string m = made.string();
  struct Case {
    std::string line;
    const char* word;
  };
  // Five ways to reach this computer: a shell command, a query result piped to one, backticks in a
  // variable, an output file and a copy to a file. Each would create `made`. The word is null for
  // \g, which follows SQL on its line and so is not refused by name.
  for (const Case& c : {Case{"\\! touch " + m, "\\!"}, Case{"SELECT 1 \\g |touch " + m, nullptr},
                        Case{"\\set x `touch " + m + "`", "\\set"}, Case{"\\o " + m, "\\o"},
                        Case{"\\copy (SELECT 1) TO '" + m + "'", "\\copy"}}) {
    SCOPED_TRACE(c.line);
    const std::string path =
        write_file("s.sql", "CREATE TABLE t (a int);\n" + c.line + "\nINSERT INTO t VALUES (1);\n");
    auto stopped = import(*conn_, path, ImportErrorPolicy::Abort);
    ASSERT_FALSE(stopped);
    // Where the import refuses the command itself, the whole message is fixed. Otherwise the words
    // come from the server, and only the line prefix is compared.
    if (c.word)
      EXPECT_EQ(stopped.error().message,
                fmt::format("Comando da linha 2: o comando do psql {} não é aceito: a importação "
                            "executa só SQL, sem os comandos de barra invertida do psql",
                            c.word));
    else EXPECT_TRUE(stopped.error().message.starts_with("Comando da linha 2: "));
    EXPECT_EQ(value("SELECT to_regclass('public.t') IS NULL"), "true");
    EXPECT_FALSE(std::filesystem::exists(made));
  }
}

TEST_F(ScriptImportPg, ACopyThatFailsOrIsCutOffIsNamedAndNotLoaded) {
  const std::string good =
      "CREATE TABLE a (n int);\nCREATE TABLE b (n int);\n"
      "COPY public.a (n) FROM stdin;\n1\n2\n\\.\n"
      "COPY public.b (n) FROM stdin;\n3\nnão é número\n\\.\n";
  const std::string path = write_file("s.sql", good);
  auto stopped = import(*conn_, path, ImportErrorPolicy::Abort);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().message.starts_with("Comando da linha 7: "))
      << stopped.error().message;

  // The same file runs again without a DROP. This works only because Abort undid both CREATE TABLE
  // statements. Otherwise there would be more than one error.
  auto skipped = import(*conn_, path, ImportErrorPolicy::Skip);
  ASSERT_TRUE(skipped) << skipped.error().message;
  // The copy is named as the script writes it, with its schema.
  EXPECT_EQ(skipped->skipped_copies, std::vector<std::string>{"public.b"});
  EXPECT_EQ(skipped->error_count, 1u);
  EXPECT_EQ(value("SELECT string_agg(n::text, ',' ORDER BY n) FROM a"), "1,2");
  // The 3 before the bad row is not kept either: a COPY stores all of its rows or none.
  EXPECT_EQ(value("SELECT count(*) FROM b"), "0");

  // The same file cut off inside its second block: those rows are not half loaded.
  ASSERT_TRUE(execute_script(*conn_, "DROP TABLE a, b"));
  // Cuts the text just before the bad value, so it ends after "3\n". The block for b then holds
  // one valid row and no end mark, and the only thing wrong is the early end.
  const std::string cut = write_file("cut.sql", good.substr(0, good.find("não")));
  auto cut_stop = import(*conn_, cut, ImportErrorPolicy::Abort);
  ASSERT_FALSE(cut_stop);
  EXPECT_EQ(cut_stop.error().message,
            "Comando da linha 7: os dados do COPY acabam sem a linha \\. que os fecha (o arquivo "
            "parece cortado)");
  auto cut_skip = import(*conn_, cut, ImportErrorPolicy::Skip);
  ASSERT_TRUE(cut_skip) << cut_skip.error().message;
  EXPECT_EQ(cut_skip->skipped_copies, std::vector<std::string>{"public.b"});
  // The row 3 is valid here, yet it is not stored: without the end mark nothing tells whether more
  // rows should follow.
  EXPECT_EQ(value("SELECT count(*) FROM b"), "0");
}

}  // namespace
}  // namespace tavoln::db
