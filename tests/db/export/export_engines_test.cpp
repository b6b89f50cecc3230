// Every export format on the real servers and on SQLite: NULL against empty text and empty
// binary (quoted in CSV), numbers past a double, the floats 1e15, 1e16 and 0.000001, dates, a
// row count that is a multiple of the page size; SQL files replayed with psql, mariadb and
// sqlite3 and compared with their source.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "db/export/export_job.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "platform/background.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/read_file.h"
#include "support/servers.h"
#include "support/sqlite_file.h"

namespace tavoln::db {
namespace {

namespace fs = std::filesystem;

// Inside single quotes the shell treats every character literally except the quote itself, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. For
// text without quotes the result is also a valid SQL string literal, which is how the \copy and
// ATTACH statements use it.
std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

// Gives the first cell of the first row as text. A failed statement and an empty result come back
// as text too, "erro: ..." and "vazio", so a comparison with the expected value fails and shows
// the reason.
std::string scalar(const Connection& c, const std::string& sql) {
  auto r = run_script(c, sql, 0, 1);
  if (!r) return "erro: " + r.error();
  if (r->rows.empty() || r->rows[0].empty()) return "vazio";
  return value_to_string(r->rows[0][0]);
}

// Writes all the given tables into one file as a single job. An ASSERT cannot be used in a
// function that returns a value, so a failed export is recorded with ADD_FAILURE and the caller
// goes on with an empty summary.
ExportSummary export_ok(const Connection& c, std::vector<QualifiedName> tables, ExportOptions o,
                        const fs::path& path) {
  auto done = run_export({{std::move(tables), path}}, o, c, std::make_shared<ExportProgress>());
  if (!done) {
    ADD_FAILURE() << export_error_text(done.error());
    return {};
  }
  return *done;
}

// Sets the format and leaves the other options at their defaults; tests that need small pages or
// spreadsheet CSV change the result afterwards.
ExportOptions format(ExportFormat f) {
  ExportOptions o;
  o.format = f;
  return o;
}

// --- PostgreSQL -----------------------------------------------------------------------------

class ExpEnginesPg : public test::PgSchemaTest {
 protected:
  ExpEnginesPg() : PgSchemaTest("exp_eng_") {}
  void SetUp() override {
    PgSchemaTest::SetUp();
    // A failed ASSERT or a skip in the base SetUp returns from that function and not from this
    // one. Without this check the code below would use a connection that may not exist.
    if (HasFatalFailure() || IsSkipped()) return;
    dir_ = test::fresh_temp_dir("exp_eng_pg_" + schema_);
    // Each row has its own job: the first has empty text and a number too long for a double, the
    // second has NULL wherever the key allows it, and the third has the largest bigint, a text
    // with quote, comma, line break and backslash, and an empty bytea.
    ASSERT_TRUE(execute_script(
        *conn_, "CREATE TABLE " + q_ +
                    ".vals (id bigint PRIMARY KEY, t text, b bytea, n numeric, f double precision,"
                    " d date);"
                    "INSERT INTO " +
                    q_ +
                    ".vals VALUES"
                    " (1, '', '\\x00ff', 123456789012345678901234567890.125, 1e15, '2024-02-29'),"
                    " (2, NULL, NULL, NULL, 1e16, NULL),"
                    " (9223372036854775807, 'a\"b,c''\nd\\', '\\x', -0.5, 0.000001, '1999-12-31');"
                    "CREATE TABLE " +
                    q_ +
                    ".muitas (v int PRIMARY KEY);"
                    "INSERT INTO " +
                    q_ + ".muitas SELECT generate_series(1, 2000);"));
  }
  QualifiedName rel(const std::string& name) const { return {schema_, name}; }
  // Runs a file through psql and returns the status of std::system, where 0 means success.
  // ON_ERROR_STOP is needed for that, since psql otherwise goes on after a failed statement and
  // still exits with 0. -X keeps a personal psqlrc from changing the run. The output is thrown
  // away, so a caller has to report the file's contents itself.
  int psql(const fs::path& file) const {
    const test::PgServer s = test::pg_server();
    const std::string cmd =
        fmt::format("PGPASSWORD={} {}/psql -X -q -v ON_ERROR_STOP=1 {} -f {} >/dev/null 2>&1",
                    shell_quote(s.password), s.bin,
                    shell_quote(fmt::format("host={} port={} user={} dbname={} sslmode=require",
                                            s.host, s.port, s.user, s.db)),
                    shell_quote(file.string()));
    return std::system(cmd.c_str());
  }
  fs::path dir_;
};

TAVOLN_TEST_LABELS(ExpEnginesPg, pg);

TEST_F(ExpEnginesPg, EveryFormat) {
  struct Case {
    ExportFormat format;
    std::string expected;
  };
  const std::string table = "\"" + schema_ + ".vals\"";
  // In CSV a NULL is an empty field and an empty text or bytea is a quoted one, "". The two bytes
  // 00 FF appear as base64, AP8=. CSV spells floats out in plain digits, while JSON writes 1e15 as
  // 1000000000000000.0, 1e16 as 1e16 and 0.000001 as 1e-6. The numeric keeps all its digits in
  // each format.
  const Case cases[] = {
      {ExportFormat::Csv,
       "id,t,b,n,f,d\r\n1,\"\",AP8=,123456789012345678901234567890.125,1000000000000000,"
       "2024-02-29\r\n2,,,,10000000000000000,\r\n9223372036854775807,\"a\"\"b,c'\nd\\\",\"\",-0.5,"
       "0.000001,1999-12-31\r\n"},
      {ExportFormat::Json,
       "[{\"id\":1,\"t\":\"\",\"b\":\"AP8=\",\"n\":123456789012345678901234567890.125,"
       "\"f\":1000000000000000.0,\"d\":\"2024-02-29\"},{\"id\":2,\"t\":null,\"b\":null,"
       "\"n\":null,\"f\":1e16,\"d\":null},{\"id\":9223372036854775807,\"t\":\"a\\\"b,c'\\nd\\\\\","
       "\"b\":\"\",\"n\":-0.5,\"f\":1e-6,\"d\":\"1999-12-31\"}]\n"},
      {ExportFormat::Jsonl,
       "{\"id\":1,\"t\":\"\",\"b\":\"AP8=\",\"n\":123456789012345678901234567890.125,"
       "\"f\":1000000000000000.0,\"d\":\"2024-02-29\"}\n{\"id\":2,\"t\":null,\"b\":null,"
       "\"n\":null,\"f\":1e16,\"d\":null}\n{\"id\":9223372036854775807,\"t\":\"a\\\"b,c'\\nd\\\\\","
       "\"b\":\"\",\"n\":-0.5,\"f\":1e-6,\"d\":\"1999-12-31\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    // The cases share one path, so each export must also replace what the previous one wrote.
    const fs::path path = dir_ / "vals";
    const ExportSummary s = export_ok(*conn_, {rel("vals")}, format(c.format), path);
    EXPECT_EQ(s.rows, 3u);
    EXPECT_EQ(test::read_file(path), c.expected);
  }
  for (const ExportFormat f :
       {ExportFormat::Csv, ExportFormat::Json, ExportFormat::Jsonl, ExportFormat::Sql}) {
    ExportOptions o = format(f);
    // 2000 rows fill exactly two pages of 1000. The end then cannot be seen from a short last
    // page, and the export must neither lose the last page nor write a row again.
    o.chunk_size = 1000;
    const ExportSummary s = export_ok(*conn_, {rel("muitas")}, o, dir_ / "muitas");
    EXPECT_EQ(s.rows, 2000u);
    const std::string text = test::read_file(dir_ / "muitas");
    // The row count comes from the export's own summary; looking for 2000 in the text shows that
    // the last row also reached the file.
    EXPECT_NE(text.find("2000"), std::string::npos);
    EXPECT_EQ(text.find("2001"), std::string::npos);
  }
}

// The progress count runs on the given session, beside the export's own: with that session
// busy, every row is written without waiting for the count, whose total arrives once the
// session is free.
TEST_F(ExpEnginesPg, TheRowsDoNotWaitForTheCount) {
  Connection holder = test::open_pg();
  Connection given = test::open_pg();
  // The process id has to be read now, because the session cannot answer once it is blocked.
  const std::string pid = scalar(given, "SELECT pg_backend_pid()");
  // The holder takes the exclusive lock first, so that the shared request of the other session has
  // to wait. The function returns void, hence the constant 1 selected from it.
  ASSERT_EQ(scalar(holder, "SELECT 1 FROM pg_advisory_lock(73110)"), "1");
  std::thread busy([&] { (void)run_script(given, "SELECT pg_advisory_lock_shared(73110)", 0, 1); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Starting the thread does not mean that its statement has reached the server. The loop waits
  // until the server reports the session as waiting for the advisory lock, for at most 20 seconds;
  // exporting earlier could find the session still free and prove nothing.
  while (scalar(holder, "SELECT wait_event FROM pg_stat_activity WHERE pid = " + pid) !=
             "advisory" &&
         std::chrono::steady_clock::now() < deadline) {
  }
  auto progress = std::make_shared<ExportProgress>();
  auto done = run_export({{{rel("muitas")}, dir_ / "muitas.csv"}}, format(ExportFormat::Csv), given,
                         progress);
  // Has to be read before the unlock. At this point the count cannot have run, so 0 shows that the
  // export finished without it.
  const std::uint64_t total_at_end = progress->rows_total.load();
  // The unlock must come before the join, since the thread is blocked in its query until the lock
  // is released.
  EXPECT_EQ(scalar(holder, "SELECT pg_advisory_unlock(73110)::text"), "true");
  busy.join();
  // The count can still be running after the export has returned. Waiting here makes its total
  // final before the check for 2000.
  platform::wait_for_background();
  // The fatal check stands after the join on purpose: returning from the test while the thread is
  // still joinable would end the whole process.
  ASSERT_TRUE(done) << export_error_text(done.error());
  EXPECT_EQ(done->rows, 2000u);
  EXPECT_EQ(total_at_end, 0u) << "the rows waited for the count";
  EXPECT_EQ(progress->rows_total.load(), 2000u);
}

// The CSV file as psql's \copy reads it back, equal to its source; the non-finite floats in
// the names PostgreSQL reads and the far ones with their shortest digits. The JSON file writes
// booleans and json(b) documents as JSON; a json string, or a json text with a line break,
// stays a string of its text.
TEST_F(ExpEnginesPg, CsvCopiesBackAndJsonKeepsBooleansAndJson) {
  // The json type keeps its text as written, so 2.50 keeps its zero and the escape in the last row
  // puts a real line break inside the document. The copy table takes its columns from the source
  // but no rows.
  ASSERT_TRUE(execute_script(
      *conn_, "CREATE TABLE " + q_ +
                  ".tipos (id int PRIMARY KEY, f double precision, ok boolean, j json, jb jsonb);"
                  "INSERT INTO " +
                  q_ +
                  ".tipos VALUES (1, 'Infinity', true, '{\"a\": [1, 2.50]}', '{\"b\": null}'),"
                  " (2, '-Infinity', false, '\"só\"', '[true]'), (3, 'NaN', NULL, NULL, NULL),"
                  " (4, 1.2345678901234567e-300, true, '1e2', '{}'),"
                  " (5, 1e300, false, E'{\"x\":\\n1}', '0');"
                  "CREATE TABLE " +
                  q_ + ".tipos_copia (LIKE " + q_ + ".tipos)"));
  const fs::path csv = dir_ / "tipos.csv";
  ExportOptions o = format(ExportFormat::Csv);
  export_ok(*conn_, {rel("tipos")}, o, csv);
  // The far float is inserted with the digits ...567e-300 and written as ...568e-300: both name
  // the same double, and the second is its shortest form. SQL NULLs are empty fields without
  // quotes, which COPY reads as NULL again.
  EXPECT_EQ(test::read_file(csv),
            "id,f,ok,j,jb\r\n"
            "1,Infinity,true,\"{\"\"a\"\": [1, 2.50]}\",\"{\"\"b\"\": null}\"\r\n"
            "2,-Infinity,false,\"\"\"só\"\"\",[true]\r\n"
            "3,NaN,,,\r\n"
            "4,1.2345678901234568e-300,true,1e2,{}\r\n"
            "5,1e+300,false,\"{\"\"x\"\":\n1}\",0\r\n");
  const fs::path copy = dir_ / "copy.sql";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // psql opens the file.
  std::ofstream(copy) << "\\copy " << q_ << ".tipos_copia FROM " << shell_quote(csv.string())
                      << " WITH (FORMAT csv, HEADER true)\n";
  ASSERT_EQ(psql(copy), 0);
  // PostgreSQL has no equality operator for json, and EXCEPT needs one, so j is compared as text;
  // jsonb can be compared as it is.
  const std::string columns = "id, f, ok, j::text, jb";
  // EXCEPT finds rows of the first table that the second lacks, so both directions are needed to
  // show that the tables are equal.
  for (const auto& [a, b] : {std::pair{"tipos", "tipos_copia"}, std::pair{"tipos_copia", "tipos"}})
    EXPECT_EQ(scalar(*conn_, fmt::format("SELECT count(*) FROM (SELECT {0} FROM {1}.{2} EXCEPT "
                                         "SELECT {0} FROM {1}.{3}) d",
                                         columns, q_, a, b)),
              "0")
        << a;

  const fs::path json = dir_ / "tipos.json";
  export_ok(*conn_, {rel("tipos")}, format(ExportFormat::Json), json);
  // A document goes in unquoted, as in 1e2 or {}, and a null inside one stays part of it, while a
  // NULL column becomes null. The json string keeps its own quotes, escaped, within the string
  // that holds it.
  EXPECT_EQ(test::read_file(json),
            "[{\"id\":1,\"f\":\"Infinity\",\"ok\":true,\"j\":{\"a\": [1, 2.50]},"
            "\"jb\":{\"b\": null}},{\"id\":2,\"f\":\"-Infinity\",\"ok\":false,\"j\":\"\\\"só\\\"\","
            "\"jb\":[true]},{\"id\":3,\"f\":\"NaN\",\"ok\":null,\"j\":null,\"jb\":null},{\"id\":4,"
            "\"f\":1.2345678901234568e-300,\"ok\":true,\"j\":1e2,\"jb\":{}},{\"id\":5,"
            "\"f\":1e300,\"ok\":false,\"j\":\"{\\\"x\\\":\\n1}\",\"jb\":0}]\n");
}

TEST_F(ExpEnginesPg, SqlReplaysAsTheSource) {
  // A table name with a line break and then a whole statement. If the file wrote this name
  // unescaped in a line comment, the text after the break would run during the replay and create
  // the table injetada.
  const std::string lf = "lf\nCREATE TABLE injetada(x int);";
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ + "." +
                                         quote_ident(DbKind::Postgres, lf) +
                                         " (a int); INSERT INTO " + q_ + "." +
                                         quote_ident(DbKind::Postgres, lf) + " VALUES (7)"));
  const fs::path file = dir_ / "vals.sql";
  ExportOptions o = format(ExportFormat::Sql);
  export_ok(*conn_, {rel("vals"), rel(lf)}, o, file);
  // The source moves aside; the file builds the tables again where they were.
  const std::string src = db::quote_ident(DbKind::Postgres, schema_ + "_src");
  // Moving vals to another schema keeps its rows for comparison and frees the name, so the CREATE
  // TABLE in the file does not collide. The leading DROP SCHEMA clears what an interrupted run may
  // have left.
  ASSERT_TRUE(execute_script(*conn_, "DROP SCHEMA IF EXISTS " + src + " CASCADE; CREATE SCHEMA " +
                                         src + "; ALTER TABLE " + q_ + ".vals SET SCHEMA " + src +
                                         "; DROP TABLE " + q_ + "." +
                                         quote_ident(DbKind::Postgres, lf)));
  // pg_class covers the whole database, where another schema may already hold a table of that
  // name. The count is therefore compared before and after the replay and not with zero.
  const std::string injected = "SELECT count(*) FROM pg_class WHERE relname = 'injetada'";
  const std::string before = scalar(*conn_, injected);
  ASSERT_EQ(psql(file), 0) << test::read_file(file);
  // EXCEPT ALL also respects how often a row occurs. Zero rows in both directions means the same
  // rows with the same repetitions.
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM (SELECT * FROM " + q_ +
                               ".vals EXCEPT ALL SELECT * FROM " + src + ".vals) x"),
            "0");
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM (SELECT * FROM " + src +
                               ".vals EXCEPT ALL SELECT * FROM " + q_ + ".vals) x"),
            "0");
  EXPECT_EQ(scalar(*conn_, "SELECT a FROM " + q_ + "." + quote_ident(DbKind::Postgres, lf)), "7");
  EXPECT_EQ(scalar(*conn_, injected), before);
  (void)execute_script(*conn_, "DROP SCHEMA IF EXISTS " + src + " CASCADE");
}

// --- MariaDB --------------------------------------------------------------------------------

class ExpEnginesMysql : public ::testing::Test {
 protected:
  static std::string database() { return test::suite_database("exp_eng"); }
  // Runs once after the last test of the suite, even when each of them was skipped, so it looks
  // for the server setting before it tries to connect.
  static void TearDownTestSuite() {
    if (std::getenv("TAVOLN_TEST_MYSQL_HOST") != nullptr) test::drop_mysql_db(database());
  }
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name is cut to 20 characters, which keeps the database name short. Tests of this fixture
    // must differ within those characters: two with the same beginning would work on the same
    // database.
    db_ = database() + "_" + name.substr(0, 20);
    auto c = test::open_mysql_db(db_, true);
    ASSERT_TRUE(c) << c.error();
    conn_ = std::move(*c);
    dir_ = test::fresh_temp_dir("exp_eng_my_" + name);
    // MariaDB reads backslash escapes in strings, so the third text is stored with a real line
    // break and one backslash. The 2000 rows come from seq_1_to_2000, a table that the Sequence
    // engine generates by its name.
    ASSERT_TRUE(run_mysql_statements(
        conn_->mysql(),
        "CREATE TABLE vals (id BIGINT PRIMARY KEY, t VARCHAR(20), e ENUM('a','b c') NOT NULL,"
        " s SET('x','y'), n DECIMAL(12,2), big DECIMAL(40,3), f DOUBLE, d DATE, b BLOB);"
        "INSERT INTO vals VALUES"
        " (1, '', 'a', 'x,y', 1234567890.25, 1234567890123456789012345678901234567.125, 1e15,"
        "  '2024-02-29', X'00FF'),"
        " (2, NULL, 'b c', '', NULL, NULL, 1e16, NULL, NULL),"
        " (9223372036854775807, 'a\"b,c''\\nd\\\\', 'a', NULL, -0.5, 0, 0.000001, '1999-12-31',"
        "  X'');"
        "CREATE TABLE muitas (v INT PRIMARY KEY);"
        "INSERT INTO muitas SELECT seq FROM seq_1_to_2000;"));
  }
  void TearDown() override {
    // The connection is missing when SetUp was skipped or could not connect, and then there is no
    // database to drop.
    if (conn_) test::drop_mysql_db(db_);
  }
  // Feeds the file to the client on standard input. In this batch mode the client stops at the
  // first error with a status other than 0. The password follows -p without a space, as the client
  // would otherwise prompt for it.
  int mariadb(const fs::path& file) const {
    const test::MysqlServer s = test::mysql_server();
    const std::string cmd =
        fmt::format("mariadb --skip-ssl -h {} -P {} -u {} -p{} {} < {} >/dev/null 2>&1",
                    shell_quote(s.host), s.port, shell_quote(s.user), shell_quote(s.password),
                    shell_quote(db_), shell_quote(file.string()));
    return std::system(cmd.c_str());
  }
  std::string db_;
  std::optional<Connection> conn_;
  fs::path dir_;
};

TAVOLN_TEST_LABELS(ExpEnginesMysql, mysql);

TEST_F(ExpEnginesMysql, EveryFormat) {
  struct Case {
    ExportFormat format;
    std::string expected;
  };
  // A SET with no members is an empty text and gets "", while a NULL one stays an empty field.
  // Decimals keep the scale of their column: -0.5 in DECIMAL(12,2) is written as -0.50, and 0 in
  // DECIMAL(40,3) as 0.000.
  const Case cases[] = {
      {ExportFormat::Csv,
       "id,t,e,s,n,big,f,d,b\r\n1,\"\",a,\"x,y\",1234567890.25,"
       "1234567890123456789012345678901234567.125,1000000000000000,2024-02-29,AP8=\r\n"
       "2,,b c,\"\",,,10000000000000000,,\r\n9223372036854775807,\"a\"\"b,c'\nd\\\",a,,-0.50,"
       "0.000,0.000001,1999-12-31,\"\"\r\n"},
      {ExportFormat::Jsonl,
       "{\"id\":1,\"t\":\"\",\"e\":\"a\",\"s\":\"x,y\",\"n\":1234567890.25,"
       "\"big\":1234567890123456789012345678901234567.125,\"f\":1000000000000000.0,"
       "\"d\":\"2024-02-29\",\"b\":\"AP8=\"}\n"
       "{\"id\":2,\"t\":null,\"e\":\"b c\",\"s\":\"\",\"n\":null,\"big\":null,\"f\":1e16,"
       "\"d\":null,\"b\":null}\n"
       "{\"id\":9223372036854775807,\"t\":\"a\\\"b,c'\\nd\\\\\",\"e\":\"a\",\"s\":null,"
       "\"n\":-0.50,\"big\":0.000,\"f\":1e-6,\"d\":\"1999-12-31\",\"b\":\"\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const ExportSummary s = export_ok(*conn_, {{"", "vals"}}, format(c.format), dir_ / "vals");
    EXPECT_EQ(s.rows, 3u);
    EXPECT_EQ(test::read_file(dir_ / "vals"), c.expected);
  }
  for (const ExportFormat f :
       {ExportFormat::Csv, ExportFormat::Json, ExportFormat::Jsonl, ExportFormat::Sql}) {
    ExportOptions o = format(f);
    // Again exactly two full pages, with no short page to mark the end.
    o.chunk_size = 1000;
    const ExportSummary s = export_ok(*conn_, {{"", "muitas"}}, o, dir_ / "muitas");
    EXPECT_EQ(s.rows, 2000u);
  }
}

// Every MariaDB column type, NULLs, quotes, line breaks, Unicode and binary, as plain and as
// spreadsheet CSV, read in one batch and in batches of one and two rows: the same bytes.
TEST_F(ExpEnginesMysql, CsvOfEveryColumnType) {
  // Row 1 mixes lower limits with special characters, row 2 is NULL except for its key, row 3
  // holds zeros and empty values, and row 4 goes up to upper limits such as the last TIMESTAMP
  // second, 2038-01-19 03:14:07. Texts such as =1+2, +x and -5 are there for the spreadsheet form.
  ASSERT_TRUE(run_mysql_statements(
      conn_->mysql(),
      "CREATE TABLE every (id INT PRIMARY KEY, ti TINYINT, si SMALLINT UNSIGNED, mi MEDIUMINT,"
      " bu BIGINT UNSIGNED, fl FLOAT, db DOUBLE, dc DECIMAL(10,3), bt BIT(10), yr YEAR, dt DATE,"
      " tm TIME(3), dtt DATETIME(6), ts TIMESTAMP NULL, ch CHAR(5), vc VARCHAR(40), tx TEXT,"
      " bn BINARY(3), vb VARBINARY(10), bl LONGBLOB, js JSON, en ENUM('x','y z'),"
      " st SET('a','b'), gm POINT NULL);"
      "INSERT INTO every VALUES"
      " (1, -128, 65535, -8388608, 18446744073709551615, 1.5, -2.25e-300, 1234567.125,"
      "  b'1010101010', 2024, '2024-02-29', '-838:59:59.500', '2024-02-29 13:05:09.000120',"
      "  '2001-01-01 00:00:00', 'ab', 'a\"b,c\\r\\nd;e', '\xC3\xBCn\xC3\xAF c\xC3\xB8"
      "d\xC3\xA9 \xE2\x9C\x93',"
      "  X'000102', X'FF', X'00FF80', '{\"k\": [1, \"\xC3\xA9\"]}', 'y z', 'a,b',"
      "  ST_GeomFromText('POINT(1 2)')),"
      " (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
      "  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
      " (3, 0, 0, 0, 0, -0.25, 1e300, -0.001, b'0', 1901, '1000-01-01', '00:00:00',"
      "  '1000-01-01 00:00:00', NULL, '', '=1+2', '', X'000000', X'', X'', '[]', 'x', '', NULL),"
      " (4, 127, 1, 8388607, 9223372036854775808, 3.4e38, 0.1, 0.5, b'1111111111', 2155,"
      "  '9999-12-31', '838:59:59', '9999-12-31 23:59:59.999999', '2038-01-19 03:14:07', 'z',"
      "  '-5', '+x', X'414243', X'0A0D22', X'2C', 'null', 'y z', 'b', NULL)"));
  struct Case {
    bool excel;
    std::string expected;
  };
  // BIT columns are written as numbers, so b'1010101010' is 682. The spreadsheet form starts with
  // a byte order mark, separates with semicolons and uses a decimal comma, so "a,b" no longer
  // needs quotes. An apostrophe goes before =1+2, +x and the negative TIME, which a spreadsheet
  // could take for formulas; plain numbers such as -128, and the text -5, get none.
  const Case cases[] = {
      {false,
       std::string("id,ti,si,mi,bu,fl,db,dc,bt,yr,dt,tm,dtt,ts,ch,vc,tx,bn,vb,bl,js,en,st,gm\r\n") +
           "1,-128,65535,-8388608,18446744073709551615,1.5,-2.25e-300,1234567.125,682,2024,2024-02-29,-838:59:59.500,2024-02-29 13:05:09.000120,2001-01-01 00:00:00,ab,\"a\"\"b,c\r\n" +
           "d;e\",\xC3\xBCn\xC3\xAF c\xC3\xB8"
           "d\xC3\xA9 \xE2\x9C\x93,AAEC,/w==,AP+A,\"{\"\"k\"\": [1, \"\"\xC3\xA9\"\"]}\",y z,\"a,b\",AAAAAAEBAAAAAAAAAAAA8D8AAAAAAAAAQA==\r\n" +
           "2,,,,,,,,,,,,,,,,,,,,,,,\r\n" +
           "3,0,0,0,0,-0.25,1e+300,-0.001,0,1901,1000-01-01,00:00:00.000,1000-01-01 00:00:00.000000,,\"\",=1+2,\"\",AAAA,\"\",\"\",[],x,\"\",\r\n" +
           "4,127,1,8388607,9223372036854775808,3.4e+38,0.1,0.500,1023,2155,9999-12-31,838:59:59.000,9999-12-31 23:59:59.999999,2038-01-19 03:14:07,z,-5,+x,QUJD,Cg0i,LA==,null,y z,b,\r\n"},
      {true,
       std::string(
           "\xEF\xBB\xBFid;ti;si;mi;bu;fl;db;dc;bt;yr;dt;tm;dtt;ts;ch;vc;tx;bn;vb;bl;js;en;st;gm\r\n") +
           "1;-128;65535;-8388608;18446744073709551615;1,5;-2,25e-300;1234567,125;682;2024;2024-02-29;'-838:59:59.500;2024-02-29 13:05:09.000120;2001-01-01 00:00:00;ab;\"a\"\"b,c\r\n" +
           "d;e\";\xC3\xBCn\xC3\xAF c\xC3\xB8"
           "d\xC3\xA9 \xE2\x9C\x93;AAEC;/w==;AP+A;\"{\"\"k\"\": [1, \"\"\xC3\xA9\"\"]}\";y z;a,b;AAAAAAEBAAAAAAAAAAAA8D8AAAAAAAAAQA==\r\n" +
           "2;;;;;;;;;;;;;;;;;;;;;;;\r\n" +
           "3;0;0;0;0;-0,25;1e+300;-0,001;0;1901;1000-01-01;00:00:00.000;1000-01-01 00:00:00.000000;;\"\";'=1+2;\"\";AAAA;\"\";\"\";[];x;\"\";\r\n" +
           "4;127;1;8388607;9223372036854775808;3,4e+38;0,1;0,500;1023;2155;9999-12-31;838:59:59.000;9999-12-31 23:59:59.999999;2038-01-19 03:14:07;z;-5;'+x;QUJD;Cg0i;LA==;null;y z;b;\r\n"},
  };
  for (const Case& c : cases) {
    // The four rows fit into one batch of 1000, fill exactly two batches of 2, or come one at a
    // time. With batches of one, the row of NULLs is read alone, with no neighbour to show the
    // types of its columns.
    for (const std::uint64_t chunk : {1000U, 2U, 1U}) {
      SCOPED_TRACE(fmt::format("excel {} chunk {}", c.excel, chunk));
      ExportOptions o = format(ExportFormat::Csv);
      o.csv_excel = c.excel;
      o.chunk_size = chunk;
      const ExportSummary s = export_ok(*conn_, {{"", "every"}}, o, dir_ / "every.csv");
      EXPECT_EQ(s.rows, 4u);
      EXPECT_EQ(test::read_file(dir_ / "every.csv"), c.expected);
    }
  }
}

TEST_F(ExpEnginesMysql, SqlReplaysAsTheSourceWithItsColumnTypes) {
  if (!test::tool_on_path("mariadb")) GTEST_SKIP() << "mariadb client missing";
  const fs::path file = dir_ / "vals.sql";
  export_ok(*conn_, {{"", "vals"}}, format(ExportFormat::Sql), file);
  const std::string created = scalar(*conn_, "SELECT 1");  // keep the session warm
  (void)created;
  // The statement is in the second column of SHOW CREATE TABLE, after the table name. A failure
  // gives "?", and two failures would compare as equal; the searches for column types below rule
  // that out.
  auto show = [&](const char* table) {
    auto r = run_script(*conn_, fmt::format("SHOW CREATE TABLE `{}`", table), 0, 1);
    return r && !r->rows.empty() ? value_to_string(r->rows[0][1]) : std::string("?");
  };
  const std::string before = show("vals");
  // Renaming keeps the source rows and frees the name vals for the table that the file creates.
  ASSERT_TRUE(run_mysql_statements(conn_->mysql(), "RENAME TABLE vals TO vals_src"));
  ASSERT_EQ(mariadb(file), 0) << test::read_file(file);
  // Comparing the whole statement covers keys, defaults and table options as well as the column
  // types.
  EXPECT_EQ(show("vals"), before);
  EXPECT_NE(before.find("varchar(20)"), std::string::npos) << before;
  EXPECT_NE(before.find("enum('a','b c')"), std::string::npos) << before;
  EXPECT_NE(before.find("set('x','y')"), std::string::npos) << before;
  EXPECT_NE(before.find("decimal(12,2)"), std::string::npos) << before;
  EXPECT_EQ(scalar(*conn_,
                   "SELECT count(*) FROM (SELECT * FROM vals EXCEPT ALL "
                   "SELECT * FROM vals_src) x"),
            "0");
  EXPECT_EQ(scalar(*conn_,
                   "SELECT count(*) FROM (SELECT * FROM vals_src EXCEPT ALL "
                   "SELECT * FROM vals) x"),
            "0");
  // Two empty tables would pass both comparisons above, so the count shows that there were rows to
  // compare.
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM vals"), "3");
}

// --- SQLite ---------------------------------------------------------------------------------

TEST(ExpEnginesSqlite, EveryFormatAndTheReplay) {
  test::SqliteFile file("exp_eng_sqlite");
  // SQLite knows no backslash escapes, so the line break is added with char(10). The long number
  // is given as text, but the NUMERIC column turns it into a REAL and keeps about 17 digits of it.
  ASSERT_TRUE(file.run(
      "CREATE TABLE vals (id INTEGER PRIMARY KEY, t TEXT, b BLOB, n NUMERIC, f REAL, d DATE);"
      "INSERT INTO vals VALUES (1, '', X'00FF', '123456789012345678901234567890.125', 1e15,"
      " '2024-02-29'), (2, NULL, NULL, NULL, 1e16, NULL),"
      " (9223372036854775807, 'a\"b,c''' || char(10) || 'd\\', X'', -0.5, 0.000001, '1999-12-31');"
      "CREATE TABLE muitas (v INTEGER);"
      "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 2000)"
      " INSERT INTO muitas SELECT x FROM r;"));
  auto c = file.open();
  ASSERT_TRUE(c) << c.error();
  const fs::path dir = file.path().parent_path();
  struct Case {
    ExportFormat format;
    std::string expected;
  };
  // The digits of n were lost when the row was stored, not in the export: CSV fills the double up
  // with zeros, 123456789012345680000000000000, and JSON Lines writes it as 1.2345678901234568e29.
  const Case cases[] = {
      {ExportFormat::Csv,
       "id,t,b,n,f,d\r\n1,\"\",AP8=,123456789012345680000000000000,1000000000000000,2024-02-29\r\n"
       "2,,,,10000000000000000,\r\n9223372036854775807,\"a\"\"b,c'\nd\\\",\"\",-0.5,0.000001,"
       "1999-12-31\r\n"},
      {ExportFormat::Jsonl,
       "{\"id\":1,\"t\":\"\",\"b\":\"AP8=\",\"n\":1.2345678901234568e29,\"f\":1000000000000000.0,"
       "\"d\":\"2024-02-29\"}\n{\"id\":2,\"t\":null,\"b\":null,\"n\":null,\"f\":1e16,\"d\":null}\n"
       "{\"id\":9223372036854775807,\"t\":\"a\\\"b,c'\\nd\\\\\",\"b\":\"\",\"n\":-0.5,\"f\":1e-6,"
       "\"d\":\"1999-12-31\"}\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.format));
    const ExportSummary s = export_ok(*c, {{"", "vals"}}, format(k.format), dir / "vals");
    EXPECT_EQ(s.rows, 3u);
    EXPECT_EQ(test::read_file(dir / "vals"), k.expected);
  }
  for (const ExportFormat f :
       {ExportFormat::Csv, ExportFormat::Json, ExportFormat::Jsonl, ExportFormat::Sql}) {
    ExportOptions o = format(f);
    o.chunk_size = 1000;
    EXPECT_EQ(export_ok(*c, {{"", "muitas"}}, o, dir / "muitas").rows, 2000u);
  }
  // The skip stands after the format checks, which need no external tool, so they run on machines
  // without sqlite3 too.
  if (!test::tool_on_path("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
  export_ok(*c, {{"", "vals"}, {"", "muitas"}}, format(ExportFormat::Sql), dir / "all.sql");
  const fs::path replay = dir / "replay.db";
  // -bail makes sqlite3 stop at the first failed statement, so an incomplete replay cannot end
  // with status 0.
  ASSERT_EQ(std::system(("sqlite3 -bail " + shell_quote(replay.string()) + " < " +
                         shell_quote((dir / "all.sql").string()))
                            .c_str()),
            0);
  // Attaching the replayed file puts both databases on one connection, where a single query can
  // compare main with r.
  ASSERT_TRUE(execute_script(*c, "ATTACH " + shell_quote(replay.string()) + " AS r"));
  for (const char* t : {"vals", "muitas"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(scalar(*c, fmt::format("SELECT count(*) FROM (SELECT * FROM main.{0} EXCEPT "
                                     "SELECT * FROM r.{0})",
                                     t)),
              "0");
    EXPECT_EQ(scalar(*c, fmt::format("SELECT count(*) FROM (SELECT * FROM r.{0} EXCEPT "
                                     "SELECT * FROM main.{0})",
                                     t)),
              "0");
    // SQLite has no EXCEPT ALL, and plain EXCEPT ignores repeated rows. Comparing the counts
    // catches a row that was written twice.
    EXPECT_EQ(scalar(*c, fmt::format("SELECT count(*) FROM r.{}", t)),
              scalar(*c, fmt::format("SELECT count(*) FROM main.{}", t)));
  }
  // typeof tells a NULL from an empty value directly: row 2 must give null for both columns, and
  // the text of row 1 must still be text, with length 0.
  EXPECT_EQ(scalar(*c, "SELECT typeof(t) || typeof(b) FROM r.vals WHERE id = 2"), "nullnull");
  EXPECT_EQ(scalar(*c, "SELECT typeof(t) || length(t) FROM r.vals WHERE id = 1"), "text0");
}

}  // namespace
}  // namespace tavoln::db
