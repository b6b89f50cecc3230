// The splitter on the dumps the engines' own tools write: a pg_dump and a mariadb-dump
// script (routines, triggers, DELIMITER lines, executable comments, $$ bodies), split and
// run statement by statement on the real server, restore everything they dumped.
#include <mysql.h>
#include <unistd.h>
#include <libpq-fe.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "db/sql/splitter.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

// Standard output of a shell command, or nullopt when it fails.
std::optional<std::string> run_capture(const std::string& command) {
  // The command goes through the shell, so any part that may hold blanks or quotes must already be
  // quoted by the caller. The deleter closes the pipe if an append throws; on the normal path it
  // never runs.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  std::array<char, 65536> buf;
  // Bytes are appended by the count read, so a NUL in the output would be kept. A count of 0 ends
  // the loop.
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0) out.append(buf.data(), n);
  // release() hands the pipe over so that it is closed once and its exit status can be read, which
  // the deleter would throw away. A failing command loses its partial output, so a dump cut short
  // is not taken for a whole one.
  if (pclose(pipe.release()) != 0) return std::nullopt;
  return out;
}

// Inside single quotes the shell knows no escape, so each quote closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. An empty text gives '', which is still one
// argument.
std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

// --- PostgreSQL ----------------------------------------------------------------------------

using PgConn = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// A superuser connection over the server's socket.
PgConn pg_superuser(const test::PgServer& pg) {
  // The values go in unquoted, so none may hold a blank, a quote or a backslash. libpq takes a
  // host that begins with a slash as the directory of a Unix socket.
  const std::string conninfo = "host=" + pg.socket_dir + " port=" + std::to_string(pg.port) +
                               " user=" + pg.superuser + " dbname=" + pg.db;
  // libpq returns a connection object for a failed connection too, so the caller must check
  // PQstatus, and PQfinish is due either way.
  return PgConn(PQconnectdb(conninfo.c_str()), &PQfinish);
}

// Gives the first field of the first row, "" when there is none, or a text beginning with "error:
// ". A NULL field also reads as "". Several statements in one text run as one implicit
// transaction, and PQexec keeps just the last result.
std::string pg_exec(PGconn* conn, const std::string& sql) {
  std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(conn, sql.c_str()), &PQclear);
  auto st = PQresultStatus(r.get());
  // An empty query is a text of nothing but blanks or comments; it counts as success.
  if (st == PGRES_COMMAND_OK || st == PGRES_EMPTY_QUERY) return "";
  if (st == PGRES_TUPLES_OK)
    return PQntuples(r.get()) > 0 && PQnfields(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
  // Any other status lands here, the COPY states included, so a script with COPY data could not
  // pass through this function.
  return std::string("error: ") + PQerrorMessage(conn);
}

TAVOLN_TEST_LABELS(SqlDumpSplitPg, pg);

// A round trip: build a schema, dump it, drop it, run the dump span by span, then ask the restored
// objects for known answers.
TEST(SqlDumpSplitPg, PgDumpScriptRunsStatementByStatement) {
  TAVOLN_REQUIRE_PG();
  const test::PgServer pg = test::pg_server();
  PgConn conn = pg_superuser(pg);
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  // The process id keeps test runs that share a server apart. DROP SCHEMA IF EXISTS in the setup
  // clears what an earlier run with the same id may have left.
  const std::string schema = "split_" + std::to_string(::getpid());
  // Each note holds something that could mislead a splitter: a semicolon, a backslash and a
  // doubled quote, dollar tags, comment openers. The four backslashes are two in the SQL, and the
  // E string reads those as one. The $body$ function hides semicolons in a quoted body and a
  // comment, while BEGIN ATOMIC has them outside any quotes.
  const std::string setup =
      "SET client_min_messages = warning; DROP SCHEMA IF EXISTS " + schema +
      " CASCADE; CREATE SCHEMA " + schema + "; SET search_path = " + schema +
      ";"
      "CREATE TABLE items (id int PRIMARY KEY, note text, changed int DEFAULT 0);"
      "INSERT INTO items VALUES (1, 'semi; colon', 0), (2, E'back\\\\slash '' quote', 0), "
      "(3, '$$ dollar $x$', 0), (4, '-- not a comment /* nor this */', 0);"
      "CREATE FUNCTION bump() RETURNS trigger LANGUAGE plpgsql AS $body$\n"
      "BEGIN\n  NEW.changed := OLD.changed + 1; -- count; changes\n  RETURN NEW;\nEND;\n$body$;"
      "CREATE TRIGGER items_bump BEFORE UPDATE ON items FOR EACH ROW EXECUTE FUNCTION bump();"
      "CREATE FUNCTION twice(x int) RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT x * 2; END;"
      "CREATE VIEW v AS SELECT id, note FROM items WHERE note LIKE '%;%';";
  // The whole setup goes in one call, so the server does the cutting here and the splitter has no
  // part in it.
  ASSERT_EQ(pg_exec(conn.get(), setup), "");
  // --inserts writes the rows as INSERT statements; COPY blocks would hold data lines that are not
  // SQL. The schema name needs no shell quoting, being lower-case letters, an underscore and
  // digits.
  const std::string dump_cmd = shell_quoted(pg.bin + "/pg_dump") + " -h " +
                               shell_quoted(pg.socket_dir) + " -p " + std::to_string(pg.port) +
                               " -U " + shell_quoted(pg.superuser) + " -d " + shell_quoted(pg.db) +
                               " -n " + schema + " --inserts";
  auto dump = run_capture(dump_cmd);
  ASSERT_TRUE(dump) << dump_cmd;
  // With the original gone, the checks at the end can be met only by what the script restores.
  ASSERT_EQ(pg_exec(conn.get(), "DROP SCHEMA " + schema + " CASCADE; RESET search_path"), "");
  // Recent pg_dump writes psql meta-command lines (\restrict, \unrestrict); they are not SQL.
  std::string sql;
  // Copies the dump line by line, each with its newline, and leaves out lines whose first
  // character is a backslash. For "\restrict x" and a newline, nl is 11 and the next line starts
  // at 12. A last line without a newline ends at the text's size. No value or body in the setup
  // has a line that begins with a backslash, so no data is lost.
  for (std::size_t at = 0; at < dump->size();) {
    std::size_t nl = dump->find('\n', at);
    std::size_t end = nl == std::string::npos ? dump->size() : nl + 1;
    if ((*dump)[at] != '\\') sql.append(*dump, at, end - at);
    at = end;
  }
  // The spans are read back against the text they were cut from, so the filtered text must be in
  // place before the split.
  dump = sql;

  const auto spans = split_statements(*dump, DbKind::Postgres);
  // Too few spans would let the loop below pass with little or nothing run. The exact number is
  // left open, since it depends on what pg_dump writes around the objects.
  ASSERT_GT(spans.size(), 10u);
  for (const StatementSpan& s : spans) {
    const std::string st(s.text(*dump));
    // rfind from position 0 tests for a prefix, so a statement that returns a value still passes.
    // The first failure ends the test, as later statements build on earlier ones.
    ASSERT_EQ(pg_exec(conn.get(), st).rfind("error: ", 0), std::string::npos)
        << st << "\n"
        << PQerrorMessage(conn.get());
  }
  // The dump empties the search_path of the session, so these queries name the schema.
  EXPECT_EQ(
      pg_exec(conn.get(), "SELECT string_agg(note, '|' ORDER BY id) FROM " + schema + ".items"),
      "semi; colon|back\\slash ' quote|$$ dollar $x$|-- not a comment /* nor this */");
  // Of the four notes, just "semi; colon" holds a semicolon.
  EXPECT_EQ(pg_exec(conn.get(), "SELECT count(*) FROM " + schema + ".v"), "1");
  // PQexec returns the last result, here that of the SELECT. changed goes from 0 to 1 only if the
  // trigger and its function came back whole.
  EXPECT_EQ(pg_exec(conn.get(), "UPDATE " + schema +
                                    ".items SET note = 'x' WHERE id = 1; SELECT changed FROM " +
                                    schema + ".items WHERE id = 1"),
            "1");
  EXPECT_EQ(pg_exec(conn.get(), "SELECT " + schema + ".twice(21)"), "42");
  pg_exec(conn.get(), "DROP SCHEMA " + schema + " CASCADE");
}

TAVOLN_TEST_LABELS(SqlScriptSplitPg, pg);

// A script that psql runs as written: run statement by statement as split, it leaves the
// same rows (a rule body in parentheses, a nested comment, an array of ']', a name holding
// "$", and backslash escapes once standard_conforming_strings is off).
TEST(SqlScriptSplitPg, StatementsAreThosePsqlSends) {
  TAVOLN_REQUIRE_PG();
  const test::PgServer pg = test::pg_server();
  PgConn conn = pg_superuser(pg);
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  const std::string schema = "script_" + std::to_string(::getpid());
  // With standard_conforming_strings off, \' is a quote inside the string, and the semicolon after
  // it belongs to the text. After RESET the backslash is plain again and 'plain\' closes at its
  // quote. A splitter that misses either switch cuts in the wrong place.
  const std::string script =
      "SET client_min_messages = error;\n"
      "DROP SCHEMA IF EXISTS " +
      schema + " CASCADE; CREATE SCHEMA " + schema + "; SET search_path = " + schema +
      ";\n"
      "CREATE TABLE log (id serial PRIMARY KEY, note text); CREATE TABLE t (a int);\n"
      "CREATE RULE r AS ON INSERT TO t DO ALSO (INSERT INTO log (note) VALUES ('rule; one'); "
      "INSERT INTO log (note) VALUES ('rule two'));\n"
      "INSERT INTO t VALUES (1);\n"
      "/* a /* nested; */ still a comment; */ INSERT INTO log (note) VALUES ('after comment');\n"
      "INSERT INTO log (note) SELECT (ARRAY['a]', 'b'])[1];\n"
      "CREATE TABLE a$b$ (x int); INSERT INTO log (note) VALUES ('dollar name'); DROP TABLE a$b$;\n"
      "SET standard_conforming_strings = off;\n"
      "INSERT INTO log (note) VALUES ('back\\'slash; here');\n"
      "RESET standard_conforming_strings;\n"
      "INSERT INTO log (note) VALUES ('plain\\');\n";
  // The whole script is split before any of it runs, so the string setting has to be followed from
  // the SET and RESET in the text itself.
  const auto spans = split_statements(script, DbKind::Postgres);
  // Four statements set up the schema, two create tables, one makes the rule, one fills t, two
  // insert the comment and array notes, three use a$b$, and four deal with the backslashes: 17.
  // The count matters because PQexec would also accept two statements left in one span.
  ASSERT_EQ(spans.size(), 17u);
  // The spans share one session, as search_path and the string setting must carry over from one to
  // the next.
  for (const StatementSpan& s : spans) {
    const std::string st(s.text(script));
    ASSERT_EQ(pg_exec(conn.get(), st).rfind("error: ", 0), std::string::npos) << st;
  }
  // The serial id follows the order of the inserts. The single row put into t adds the first two
  // notes through the rule.
  EXPECT_EQ(pg_exec(conn.get(), "SELECT string_agg(note, '|' ORDER BY id) FROM log"),
            "rule; one|rule two|after comment|a]|dollar name|back'slash; here|plain\\");
  pg_exec(conn.get(), "RESET search_path; DROP SCHEMA " + schema + " CASCADE");
}

// --- MariaDB -------------------------------------------------------------------------------

using MysqlConn = std::unique_ptr<MYSQL, decltype(&mysql_close)>;

// Gives the first non-empty first field among the results, "" when there is none, or a text
// beginning with "error: ". It reads to the last result, because the connection refuses a new
// command while results are pending.
std::string my_exec(MYSQL* conn, const std::string& sql) {
  if (mysql_real_query(conn, sql.data(), sql.size()) != 0)
    return std::string("error: ") + mysql_error(conn);
  std::string first;
  do {
    // A statement without rows gives a null result here, and the deleter is not called for null.
    std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> res(mysql_store_result(conn),
                                                                 &mysql_free_result);
    if (res && first.empty()) {
      MYSQL_ROW row = mysql_fetch_row(res.get());
      if (row && row[0]) first = row[0];
    }
  } while (mysql_next_result(conn) == 0);
  // mysql_next_result ends the loop both when no result is left and when a later one failed; the
  // error number tells the two apart.
  if (mysql_errno(conn)) return std::string("error: ") + mysql_error(conn);
  return first;
}

// Connects over TCP with several results a statement, as the mariadb client does.
bool connect_over_tcp(MYSQL* conn, const test::MysqlServer& my) {
  // Without this option, the client library would use the Unix socket for the host "localhost".
  unsigned int protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(conn, MYSQL_OPT_PROTOCOL, &protocol);
  // CLIENT_MULTI_RESULTS lets a CALL return its results. Several statements in one text stay
  // disabled, so a span that holds two is refused by the server.
  return mysql_real_connect(conn, my.host.c_str(), my.user.c_str(), my.password.c_str(),
                            my.db.c_str(), static_cast<unsigned int>(my.port), nullptr,
                            CLIENT_MULTI_RESULTS) != nullptr;
}

TAVOLN_TEST_LABELS(SqlDumpSplitMysql, mysql);

TEST(SqlDumpSplitMysql, MariadbDumpScriptRunsStatementByStatement) {
  TAVOLN_REQUIRE_MYSQL();
  const test::MysqlServer my = test::mysql_server();
  MysqlConn conn(mysql_init(nullptr), &mysql_close);
  // The character set is an option of the connection to come, so it must be set before connecting.
  mysql_optionsv(conn.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  ASSERT_TRUE(connect_over_tcp(conn.get(), my)) << mysql_error(conn.get());
  const std::string db = "split_" + std::to_string(::getpid());
  // Sent one at a time, so the bodies need no DELIMITER. The elements are spelled as std::string
  // because a braced list in a for loop needs one type. The note "delimiter ;; here" holds the
  // very delimiter that the dump switches to.
  for (const std::string& st : {
           "DROP DATABASE IF EXISTS " + db,
           "CREATE DATABASE " + db,
           "USE " + db,
           std::string("CREATE TABLE items (id INT PRIMARY KEY, note TEXT, changed INT DEFAULT 0)"),
           std::string(
               "INSERT INTO items VALUES (1, 'semi; colon', 0), (2, 'back\\\\slash \\' quote', 0), "
               "(3, '# not a comment', 0), (4, 'delimiter ;; here', 0)"),
           std::string(
               "CREATE TRIGGER items_bump BEFORE UPDATE ON items FOR EACH ROW BEGIN\n"
               "  IF NEW.note <> OLD.note THEN SET NEW.changed = OLD.changed + 1; END IF;\nEND"),
           std::string("CREATE PROCEDURE add_item(IN n TEXT)\nBEGIN\n  DECLARE next_id INT;\n"
                       "  SELECT COALESCE(MAX(id), 0) + 1 INTO next_id FROM items;\n"
                       "  INSERT INTO items (id, note) VALUES (next_id, CONCAT(n, ';'));\nEND"),
           std::string(
               "CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC BEGIN RETURN x * 2; END"),
           std::string("CREATE VIEW v AS SELECT id, note FROM items WHERE note LIKE '%;%'"),
       })
    ASSERT_EQ(my_exec(conn.get(), st), "") << st;

  const auto dir = test::fresh_temp_dir("dump-split");
  const auto defaults = dir / "client.cnf";
  {
    // The inner block closes the file, which flushes the password to disk before mariadb-dump
    // reads it. Through the file, the password stays off the command line.
    std::ofstream f(defaults);
    f << "[client]\npassword=" << my.password << "\n";
  }
  // --defaults-extra-file has to be the first option. --routines is needed because procedures and
  // functions are not dumped by default. A database named without --databases gets no CREATE
  // DATABASE or USE in the script, so the test issues both itself.
  const std::string dump_cmd =
      "mariadb-dump --defaults-extra-file=" + shell_quoted(defaults.string()) +
      " --protocol=TCP -h " + my.host + " -P " + std::to_string(my.port) + " -u " +
      shell_quoted(my.user) + " --routines --triggers " + db;
  auto dump = run_capture(dump_cmd);
  ASSERT_TRUE(dump) << dump_cmd;
  // Makes sure the dump does switch delimiters; otherwise the test would pass without trying that.
  ASSERT_NE(dump->find("DELIMITER ;;"), std::string::npos);
  ASSERT_EQ(my_exec(conn.get(), "DROP DATABASE " + db), "");
  ASSERT_EQ(my_exec(conn.get(), "CREATE DATABASE " + db), "");
  // Dropping the current database leaves the session without one, so it must be chosen again.
  ASSERT_EQ(my_exec(conn.get(), "USE " + db), "");

  // DELIMITER is a command of the client, and the server rejects it, so a span that still held
  // such a line would fail below.
  const auto spans = split_statements(*dump, DbKind::Mysql);
  ASSERT_GT(spans.size(), 10u);
  for (const StatementSpan& s : spans) {
    const std::string st(s.text(*dump));
    ASSERT_EQ(my_exec(conn.get(), st).rfind("error: ", 0), std::string::npos)
        << st << "\n"
        << mysql_error(conn.get());
  }
  EXPECT_EQ(my_exec(conn.get(), "SELECT GROUP_CONCAT(note ORDER BY id SEPARATOR '|') FROM items"),
            "semi; colon|back\\slash ' quote|# not a comment|delimiter ;; here");
  // The highest id is 4, so the procedure adds row 5 with 'z' and ';' joined, which the next check
  // reads.
  EXPECT_EQ(my_exec(conn.get(), "CALL add_item('z')"), "");
  EXPECT_EQ(my_exec(conn.get(), "SELECT note FROM items WHERE id = 5"), "z;");
  EXPECT_EQ(my_exec(conn.get(), "UPDATE items SET note = 'y' WHERE id = 1"), "");
  EXPECT_EQ(my_exec(conn.get(), "SELECT changed FROM items WHERE id = 1"), "1");
  EXPECT_EQ(my_exec(conn.get(), "SELECT twice(21)"), "42");
  // Row 1 became 'y' and left the view; rows 4 ("delimiter ;; here") and 5 ("z;") hold a
  // semicolon.
  EXPECT_EQ(my_exec(conn.get(), "SELECT COUNT(*) FROM v"), "2");
  my_exec(conn.get(), "DROP DATABASE " + db);
}

TAVOLN_TEST_LABELS(SqlScriptSplitMysql, mysql);

// A script that the mariadb client runs as written: "----" banner lines, "5--1" in a
// custom-delimiter statement, \G, and a body kept whole without a DELIMITER line.
TEST(SqlScriptSplitMysql, StatementsAreThoseTheClientSends) {
  TAVOLN_REQUIRE_MYSQL();
  const test::MysqlServer my = test::mysql_server();
  MysqlConn conn(mysql_init(nullptr), &mysql_close);
  ASSERT_TRUE(connect_over_tcp(conn.get(), my)) << mysql_error(conn.get());
  const std::string db = "script_" + std::to_string(::getpid());
  // To the server, "--" opens a comment only when a blank or control character follows, so "----"
  // lines must not reach it and 5--1 is 5 minus -1, or 6. The body of q is written while ";" is
  // the delimiter, so the splitter itself has to see that the semicolon inside it ends nothing.
  const std::string script =
      "DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db + "; USE " + db +
      ";\n"
      "---- banner: the client drops this line\n"
      "CREATE TABLE log (id INT AUTO_INCREMENT PRIMARY KEY, note TEXT);\n"
      "INSERT INTO log (note) VALUES ('one');\n"
      "INSERT INTO log (note) VALUES ('two')\\G\n"
      "DELIMITER //\n"
      "INSERT INTO log (note) SELECT 5--1//\n"
      "---- another banner\n"
      "CREATE PROCEDURE p() BEGIN INSERT INTO log (note) VALUES ('proc; body'); END//\n"
      "DELIMITER ;\n"
      "CALL p()\\G\n"
      "CREATE PROCEDURE q() BEGIN INSERT INTO log (note) VALUES ('no delimiter'); END;\n"
      "CALL q();\n";
  const auto spans = split_statements(script, DbKind::Mysql);
  // Three statements for the database, the table, two inserts, the 5--1 insert, p and its call, q
  // and its call: 11. Banner and DELIMITER lines count for none.
  ASSERT_EQ(spans.size(), 11u);
  for (const StatementSpan& s : spans) {
    const std::string st(s.text(script));
    ASSERT_EQ(my_exec(conn.get(), st).rfind("error: ", 0), std::string::npos)
        << st << "\n"
        << mysql_error(conn.get());
  }
  // The automatic ids follow the order of the run, so the list also shows that both procedures ran
  // in their place.
  EXPECT_EQ(my_exec(conn.get(), "SELECT GROUP_CONCAT(note ORDER BY id SEPARATOR '|') FROM log"),
            "one|two|6|proc; body|no delimiter");
  my_exec(conn.get(), "DROP DATABASE " + db);
}

}  // namespace
}  // namespace tavoln::db
