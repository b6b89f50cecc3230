// Files imported by run_import into a new table on a SQLite file, a schema of the PostgreSQL
// test server and a database of the MariaDB one, read back from the server: a column widened
// after the rows its type was chosen from keeps every row under both policies, rows of other
// shapes keep their own values, a text with a NUL is refused where PostgreSQL cannot keep it,
// a header without rows makes an empty table, small CSV files of the usual quirks come back
// as the engine's own client loads them, a failed row names its table and column, BIT columns
// take their numbers, and a decimal comma is read as the choice says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/base/cell_value.h"
#include "db/import/engine_test_db.h"
#include "db/import/import_preview.h"
#include "db/import/jobs/import_jobs.h"
#include "db/mysql/mysql_test_support.h"
#include "db/script.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "support/golden.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

namespace fs = std::filesystem;

using test_db::Engine;

struct RunCase {
  Engine engine;
  const char* label;
};

const RunCase kRunCases[] = {
    {Engine::Sqlite, "Sqlite"}, {Engine::Postgres, "Pg"}, {Engine::Mysql, "Mysql"}};

class ImportRunValues : public ::testing::TestWithParam<RunCase> {
 protected:
  void SetUp() override {
    if (GetParam().engine == Engine::Postgres) TAVOLN_REQUIRE_PG();
    if (GetParam().engine == Engine::Mysql) TAVOLN_REQUIRE_MYSQL();
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    test = test.substr(0, test.find('/'));
    const std::string name = fmt::format("irv_{:08x}_{}", std::hash<std::string>{}(test) >> 32,
                                         static_cast<long>(::getpid()));
    db_ = std::make_unique<test_db::EngineTestDb>(GetParam().engine, name, name);
    ASSERT_TRUE(db_->open());
    dir_ = test::fresh_temp_dir(name + "_" + GetParam().label);
  }
  void TearDown() override { db_.reset(); }

  std::string sql_table(const std::string& t) const {
    const DbKind kind = connection_dialect(db_->conn());
    return quote_relation(kind, relation_of_display_name(db_->table(t), kind));
  }
  // The first column of every row, NULL as "NULL".
  std::vector<std::string> column(const std::string& sql) const {
    auto r = run_script(db_->conn(), sql, 0, 100000);
    if (!r) return {"error: " + r.error()};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < r->rows.size(); ++i)
      out.push_back(r->rows.cell(i, 0).is_null() ? "NULL" : value_to_string(r->rows.cell(i, 0)));
    return out;
  }
  // `adjust` changes the options before the analysis, as the dialog's choices do.
  std::expected<ImportResult, ImportRunError> import(
      const std::string& file, const std::string& text, const std::string& table,
      ImportFormat format, ImportErrorPolicy policy,
      const std::function<void(ImportOptions&)>& adjust = {}) {
    const fs::path path = dir_ / file;
    test::write_file(path, text);
    ImportOptions o;
    o.format = format;
    o.target = ImportTarget::NewTable;
    o.table = db_->table(table);
    o.on_error = policy;
    o.encoding = ImportEncoding::Utf8;
    if (adjust) adjust(o);
    // As the dialog does: the analysis first, then the run over the tables it showed.
    auto preview = analyze_import_file(o, path.string(), true, connection_dialect(db_->conn()));
    if (!preview)
      return std::unexpected(ImportRunError{"prévia: " + preview.error(), {}, false, {}});
    if (preview->detected_delimiter) o.delimiter = *preview->detected_delimiter;
    bind_run_to_preview(*preview, o);
    std::vector<std::string> shown;
    for (const PreviewTable& t : preview->tables)
      if (t.name) shown.push_back(*t.name);
    o.preview_tables = std::move(shown);
    return run_import(o, path.string(), db_->conn(), std::make_shared<ImportProgress>());
  }

  // The rows of `table`, each cell as the engine writes it as text, in sorted order.
  std::vector<std::vector<std::string>> sorted_rows(const std::string& table) const {
    std::vector<std::vector<std::string>> out;
    auto r = run_script(db_->conn(), "SELECT * FROM " + table, 0, 100000);
    if (!r) return {{"error: " + r.error()}};
    for (std::size_t i = 0; i < r->rows.size(); ++i) {
      auto& row = out.emplace_back();
      for (std::size_t j = 0; j < r->rows.width(); ++j)
        row.push_back(r->rows.cell(i, j).is_null() ? "NULL" : value_to_string(r->rows.cell(i, j)));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string shell_quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  // Loads the CSV file (a header line first) into `table` with the engine's own client.
  int load_with_client(const fs::path& file, const std::string& table, bool crlf) const {
    std::string cmd;
    switch (GetParam().engine) {
      case Engine::Sqlite:
        cmd = fmt::format(
            "sqlite3 {} {} >/dev/null 2>&1", shell_quote(db_->sqlite_path().string()),
            shell_quote(fmt::format(".import --csv --skip 1 {} {}", file.string(), table)));
        break;
      case Engine::Postgres: {
        const test::PgServer s = test::pg_server();
        cmd = fmt::format(
            "PGPASSWORD={} {}/psql -X -q -v ON_ERROR_STOP=1 {} -c {} >/dev/null 2>&1",
            shell_quote(s.password), s.bin,
            shell_quote(fmt::format("host={} port={} user={} dbname={} sslmode=require", s.host,
                                    s.port, s.user, s.db)),
            shell_quote(fmt::format("\\copy {}.{} FROM '{}' WITH (FORMAT csv, HEADER true)",
                                    db_->schema(), table, file.string())));
        break;
      }
      case Engine::Mysql: {
        const test::MysqlServer s = test::mysql_server();
        cmd = fmt::format(
            "mariadb --skip-ssl --local-infile=1 -h {} -P {} -u {} -p{} {} -e {} >/dev/null 2>&1",
            s.host, s.port, shell_quote(s.user), shell_quote(s.password),
            shell_quote(db_->mysql_database()),
            shell_quote(fmt::format(
                "LOAD DATA LOCAL INFILE '{}' INTO TABLE {} CHARACTER SET utf8mb4 FIELDS "
                "TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' ESCAPED BY '' LINES TERMINATED "
                "BY '{}' IGNORE 1 LINES",
                file.string(), table, crlf ? "\\r\\n" : "\\n")));
        break;
      }
    }
    // The client's LOAD DATA LOCAL needs the server's local_infile, which a test elsewhere
    // turns off for a while.
    std::optional<test::MysqlLocalInfileLock> infile;
    if (GetParam().engine == Engine::Mysql) infile.emplace(false);
    return std::system(cmd.c_str());
  }

  std::unique_ptr<test_db::EngineTestDb> db_;
  fs::path dir_;
};

TAVOLN_TEST_INSTANCE_LABELS(ImportRunValues, Pg, pg);
TAVOLN_TEST_INSTANCE_LABELS(ImportRunValues, Mysql, mysql);

// The first 1 000 rows make `c` an integer column; fractions come after them, then a code
// with leading zeros and a word: the column is widened twice and no row changes or goes.
TEST_P(ImportRunValues, AColumnWidenedAfterItsTypeWasChosenKeepsEveryRow) {
  std::string text = "n,c\n";
  std::vector<std::string> want;
  for (int i = 1; i <= 1600; ++i) {
    std::string c = std::to_string(i);
    if (i > 1000) c += ".5";
    if (i == 1550) c = "007";
    if (i == 1590) c = "abc";
    text += fmt::format("{},{}\n", i, c);
    want.push_back(c);
  }
  for (const ImportErrorPolicy policy : {ImportErrorPolicy::Abort, ImportErrorPolicy::Skip}) {
    const std::string table = policy == ImportErrorPolicy::Abort ? "wide_abort" : "wide_skip";
    SCOPED_TRACE(table);
    auto r = import(table + ".csv", text, table, ImportFormat::Csv, policy);
    ASSERT_TRUE(r) << r.error().message << ": "
                   << fmt::format("{}", fmt::join(r.error().causes, ": "));
    EXPECT_EQ(r->error_count, 0u);
    EXPECT_TRUE(r->errors.empty()) << r->errors.front();
    ASSERT_EQ(r->tables.size(), 1u);
    EXPECT_EQ(r->tables[0].rows, 1600u);
    EXPECT_EQ(r->retyped_columns.size(), 1u);
    EXPECT_EQ(column(fmt::format("SELECT c FROM {} ORDER BY n", sql_table(table))), want);
  }
}

// Rows of other shapes among rows of one: short ones, empty and quoted empty fields, long
// texts after short ones, an extra field that adds a column. Each row keeps its own values,
// none of the row before it.
TEST_P(ImportRunValues, EveryRowKeepsItsOwnValuesWhateverTheRowBefore) {
  std::string text = "n,b,c\n";
  std::vector<std::string> want_b, want_c, want_extra;
  for (int i = 1; i <= 1300; ++i) {
    std::string b = fmt::format("b{}", i), c = fmt::format("c{}", i), extra = "NULL";
    switch (i % 5) {
      case 0:
        text += fmt::format("{},{}\n", i, b);
        c = "NULL";
        break;
      case 1:
        text += fmt::format("{},,{}\n", i, c);
        b = "NULL";
        break;
      case 2:
        text += fmt::format("{},\"\",{}\n", i, c);
        b = "";
        break;
      case 3:
        b = fmt::format("um texto longo, com vírgula {}", i);
        text += fmt::format("{},\"{}\",{}\n", i, b, c);
        break;
      default:
        if (i == 1104) {
          extra = "w";
          text += fmt::format("{},{},{},{}\n", i, b, c, extra);
        } else {
          text += fmt::format("{},{},{}\n", i, b, c);
        }
    }
    want_b.push_back(b);
    want_c.push_back(c);
    want_extra.push_back(extra);
  }
  auto r = import("formas.csv", text, "formas", ImportFormat::Csv, ImportErrorPolicy::Abort,
                  [](ImportOptions& o) { o.accept_ragged = true; });
  ASSERT_TRUE(r) << r.error().message << ": "
                 << fmt::format("{}", fmt::join(r.error().causes, ": "));
  ASSERT_EQ(r->tables.size(), 1u);
  EXPECT_EQ(r->tables[0].rows, 1300u);
  const std::string t = sql_table("formas");
  EXPECT_EQ(column(fmt::format("SELECT b FROM {} ORDER BY n", t)), want_b);
  EXPECT_EQ(column(fmt::format("SELECT c FROM {} ORDER BY n", t)), want_c);
  EXPECT_EQ(column(fmt::format("SELECT coluna_4 FROM {} ORDER BY n", t)), want_extra);
}

// A header and no row, however the line ends: the table is made with its columns and stays
// empty.
TEST_P(ImportRunValues, AHeaderWithoutRowsCreatesAnEmptyTable) {
  const std::vector<std::string> files = {"a,b\n", "a,b", "a;b\r\n", "\xEF\xBB\xBF\"a\",\"b\"\r\n"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string table = fmt::format("vazia{}", i);
    SCOPED_TRACE(table);
    auto r = import(table + ".csv", files[i], table, ImportFormat::Csv, ImportErrorPolicy::Abort);
    ASSERT_TRUE(r) << r.error().message << ": "
                   << fmt::format("{}", fmt::join(r.error().causes, ": "));
    ASSERT_EQ(r->tables.size(), 1u);
    EXPECT_EQ(r->tables[0].rows, 0u);
    EXPECT_TRUE(r->tables[0].created);
    EXPECT_EQ(column("SELECT count(*) FROM " + sql_table(table)), (std::vector<std::string>{"0"}));
    EXPECT_EQ(column("SELECT count(a) + count(b) FROM " + sql_table(table)),
              (std::vector<std::string>{"0"}));
  }
}

// PostgreSQL's text stops at a NUL: the row is refused by its number rather than cut; the
// other engines keep the three characters.
TEST_P(ImportRunValues, ATextWithANulIsKeptWholeOrRefused) {
  const std::string json = R"([{"id": 1, "t": "ok"}, {"id": 2, "t": "a\u0000b"}])";
  const bool pg = GetParam().engine == Engine::Postgres;
  const std::string length = GetParam().engine == Engine::Sqlite ? "length(CAST(t AS BLOB))"
                             : pg                                ? "octet_length(t)"
                                                                 : "LENGTH(t)";
  {
    auto r = import("nul.json", json, "nul_abort", ImportFormat::Json, ImportErrorPolicy::Abort);
    if (pg) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message,
                fmt::format("Registro 2 de \"{}\": o valor tem o caractere nulo (U+0000), que "
                            "um texto do PostgreSQL não guarda",
                            db_->table("nul_abort")));
      EXPECT_EQ(column("SELECT to_regclass('" + db_->table("nul_abort") + "') IS NULL"),
                (std::vector<std::string>{"true"}));
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(
          column(fmt::format("SELECT {} FROM {} ORDER BY id", length, sql_table("nul_abort"))),
          (std::vector<std::string>{"2", "3"}));
    }
  }
  auto r = import("nul_skip.json", json, "nul_skip", ImportFormat::Json, ImportErrorPolicy::Skip);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->error_count, pg ? 1u : 0u);
  EXPECT_EQ(column(fmt::format("SELECT {} FROM {} ORDER BY id", length, sql_table("nul_skip"))),
            (pg ? std::vector<std::string>{"2"} : std::vector<std::string>{"2", "3"}));
}

// A value longer than an existing column's type, in the second batch: the error names its
// line and says what is wrong in Portuguese (SQLite keeps any length).
TEST_P(ImportRunValues, AValueTooLongIsNamedByItsLine) {
  ASSERT_TRUE(
      db_->exec(fmt::format("CREATE TABLE {} (id INTEGER, v VARCHAR(3))", sql_table("curta"))));
  std::string text;
  for (int i = 1; i <= 600; ++i)
    text += fmt::format("{{\"id\": {}, \"v\": \"{}\"}}\n", i, i == 550 ? "abcdef" : "abc");
  const fs::path path = dir_ / "curta.jsonl";
  test::write_file(path, text);
  ImportOptions o;
  o.format = ImportFormat::Jsonl;
  o.target = ImportTarget::ExistingTable;
  o.table = db_->table("curta");
  o.encoding = ImportEncoding::Utf8;
  o.preview_tables = std::vector<std::string>{};
  auto r = run_import(o, path.string(), db_->conn(), std::make_shared<ImportProgress>());
  if (GetParam().engine == Engine::Sqlite) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->tables[0].rows, 600u);
    return;
  }
  ASSERT_FALSE(r);
  const std::string want =
      GetParam().engine == Engine::Postgres
          ? fmt::format(
                "Linha 550 de \"{}\": O valor é longo demais para o tipo character "
                "varying(3) (coluna \"v\")",
                db_->table("curta"))
          : "Linha 550 de \"curta\": O valor é longo demais para a coluna \"v\" (passa do "
            "tamanho do tipo dela)";
  EXPECT_EQ(r.error().message, want);
  EXPECT_EQ(column("SELECT count(*) FROM " + sql_table("curta")), (std::vector<std::string>{"0"}));
}

// More columns than the engine allows: the failure says so in Portuguese.
TEST_P(ImportRunValues, TooManyColumnsAreToldInPortuguese) {
  std::string header, row;
  for (int i = 1; i <= 4200; ++i) {
    header += fmt::format("{}c{}", i > 1 ? "," : "", i);
    row += fmt::format("{}{}", i > 1 ? "," : "", i);
  }
  auto r = import("largo.csv", header + "\n" + row + "\n", "largo", ImportFormat::Csv,
                  ImportErrorPolicy::Abort);
  ASSERT_FALSE(r);
  const std::string text =
      r.error().message + ": " + fmt::format("{}", fmt::join(r.error().causes, ": "));
  // The preview refuses it at the engine's width now, before any CREATE; the server's own
  // words for the same limit are in the engines' message tables.
  EXPECT_NE(text.find("O arquivo tem mais de "), std::string::npos) << text;
  EXPECT_NE(text.find(" colunas: o "), std::string::npos) << text;
  for (const char* english : {"Too many", "too many", "at most", "columns"})
    EXPECT_EQ(text.find(english), std::string::npos) << text;
}

// The files every CSV reader is checked against (quoted commas and line breaks, doubled
// quotes, empty quoted fields, CRLF, UTF-8), imported with the dialog's defaults: every cell
// reads back as the engine's own client loads the same file into a table of text columns
// (psql's \copy, sqlite3's .import, the mariadb client's LOAD DATA LOCAL).
TEST_P(ImportRunValues, CsvFilesReadAsTheEnginesOwnClientReadsThem) {
  struct File {
    const char* name;
    const char* text;
  };
  const File files[] = {
      {"comma_in_quotes",
       "first,last,address,city,zip\nJohn,Doe,120 any st.,\"Anytown, WW\",08123\n"},
      {"empty", "a,b,c\n1,\"\",\"\"\n2,3,4\n"},
      {"empty_crlf", "a,b,c\r\n1,\"\",\"\"\r\n2,3,4\r\n"},
      {"escaped_quotes", "a,b\n1,\"ha \"\"ha\"\" ha\"\n3,4\n"},
      {"json", "key,val\n1,\"{\"\"type\"\": \"\"Point\"\", \"\"coordinates\"\": [102.0, 0.5]}\"\n"},
      {"location_coordinates",
       "Contact Phone Number,Cities,Latitude,Longitude\n"
       "\"(555) 555-5555\",\"Los Angeles, CA\",34.0522,-118.2437\n"
       "\"(555) 555-5555\",\"Sacramento, CA\",38.5816,-121.4944\n"},
      {"newlines", "a,b,c\n1,2,3\n\"Once upon \na time\",5,6\n7,8,9\n"},
      {"newlines_crlf", "a,b,c\r\n1,2,3\r\n\"Once upon \r\na time\",5,6\r\n7,8,9\r\n"},
      {"quotes_and_newlines", "a,b\n1,\"ha \n\"\"ha\"\" \nha\"\n3,4\n"},
      {"simple", "a,b,c\n1,2,3\n"},
      {"simple_crlf", "a,b,c\r\n1,2,3\r\n"},
      {"utf8", "a,b,c\n1,2,3\n4,5,\xca\xa4\n"},
  };
  const Engine engine = GetParam().engine;
  const char* client = engine == Engine::Sqlite  ? "sqlite3"
                       : engine == Engine::Mysql ? "mariadb"
                                                 : nullptr;
  if (client && !test::tool_on_path(client))
    GTEST_SKIP() << test::missing_tool_message(client, client);
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const std::string table = std::string("cs_") + f.name;
    const std::string ref = std::string("ref_") + f.name;
    auto r = import(table + ".csv", f.text, table, ImportFormat::Csv, ImportErrorPolicy::Abort);
    ASSERT_TRUE(r) << r.error().message << ": "
                   << fmt::format("{}", fmt::join(r.error().causes, ": "));
    const std::string text(f.text);
    const std::string header = text.substr(0, text.find_first_of("\r\n"));
    std::string defs;
    for (std::size_t at = 0; at <= header.size();) {
      const std::size_t comma = std::min(header.find(',', at), header.size());
      if (!defs.empty()) defs += ", ";
      defs += quote_ident(connection_dialect(db_->conn()), header.substr(at, comma - at)) + " TEXT";
      at = comma + 1;
    }
    ASSERT_TRUE(db_->exec(fmt::format("CREATE TABLE {} ({})", sql_table(ref), defs)));
    ASSERT_EQ(
        load_with_client(dir_ / (table + ".csv"), ref, text.find("\r\n") != std::string::npos), 0);
    EXPECT_EQ(sorted_rows(sql_table(table)), sorted_rows(sql_table(ref)));
  }
}

// A row the server refuses names the table it was for and, on every server, its column.
TEST_P(ImportRunValues, AFailedRowNamesItsTableAndColumn) {
  if (GetParam().engine == Engine::Sqlite) GTEST_SKIP() << "SQLite keeps any value in any column";
  ASSERT_TRUE(db_->exec(fmt::format("CREATE TABLE {} (id INTEGER, n INTEGER)", sql_table("nums"))));
  const std::string name = db_->table("nums");
  const std::string want =
      GetParam().engine == Engine::Postgres
          ? fmt::format(
                "Linha 3 de \"{}\": \"abc\" não é um valor válido para o tipo integer "
                "(coluna \"n\")",
                name)
          : "Linha 3 de \"nums\": O valor \"abc\" não serve para o tipo integer da coluna \"n\"";
  for (const ImportErrorPolicy policy : {ImportErrorPolicy::Abort, ImportErrorPolicy::Skip}) {
    SCOPED_TRACE(static_cast<int>(policy));
    const fs::path path = dir_ / "nums.csv";
    test::write_file(path, "id,n\n1,2\n2,abc\n3,4\n");
    ImportOptions o;
    o.target = ImportTarget::ExistingTable;
    o.table = name;
    o.on_error = policy;
    o.preview_tables = std::vector<std::string>{};
    auto r = run_import(o, path.string(), db_->conn(), std::make_shared<ImportProgress>());
    if (policy == ImportErrorPolicy::Abort) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, want);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->error_count, 1u);
      EXPECT_EQ(r->errors, (std::vector<std::string>{want}));
    }
  }
}

// BIT columns of MariaDB take a value as the export writes it (its number) and as the client
// writes it (a b'...' literal), from CSV and from JSON.
TEST_P(ImportRunValues, BitColumnsTakeTheirNumbersAndLiterals) {
  if (GetParam().engine != Engine::Mysql) GTEST_SKIP() << "BIT is MariaDB's";
  ASSERT_TRUE(db_->exec("CREATE TABLE bits (id INT, b BIT(5))"));
  struct Case {
    const char* file;
    ImportFormat format;
    const char* text;
  };
  const Case cases[] = {
      {"bits.csv", ImportFormat::Csv, "id,b\n1,21\n2,b'10101'\n3,0\n4,\n5,31\n"},
      {"bits.json", ImportFormat::Json,
       R"([{"id":1,"b":21},{"id":2,"b":"b'10101'"},{"id":3,"b":0},{"id":4,"b":null},{"id":5,"b":"31"}])"},
  };
  for (const ImportErrorPolicy policy : {ImportErrorPolicy::Abort, ImportErrorPolicy::Skip}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      ASSERT_TRUE(db_->exec("DELETE FROM bits"));
      const fs::path path = dir_ / c.file;
      test::write_file(path, c.text);
      ImportOptions o;
      o.format = c.format;
      o.target = ImportTarget::ExistingTable;
      o.table = "bits";
      o.on_error = policy;
      o.preview_tables = std::vector<std::string>{};
      auto r = run_import(o, path.string(), db_->conn(), std::make_shared<ImportProgress>());
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->error_count, 0u) << (r->errors.empty() ? "" : r->errors.front());
      EXPECT_EQ(column("SELECT b + 0 FROM bits ORDER BY id"),
                (std::vector<std::string>{"21", "21", "0", "NULL", "31"}));
    }
  }
}

// A JSON -0 in a column of text keeps its sign, as the file wrote it.
TEST_P(ImportRunValues, AJsonMinusZeroStaysAsWritten) {
  auto r = import("zero.json", R"([{"id":1,"t":"x"},{"id":2,"t":-0},{"id":3,"t":0}])", "zero",
                  ImportFormat::Json, ImportErrorPolicy::Abort);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(column(fmt::format("SELECT t FROM {} ORDER BY id", sql_table("zero"))),
            (std::vector<std::string>{"x", "-0", "0"}));
}

// A JSON true or false goes into a text column of an existing table as its word and into a
// number column as 1 or 0; an object keeps the file's bytes; a created table's text column
// takes the word too.
TEST_P(ImportRunValues, AJsonBooleanIsItsWordInATextColumn) {
  const bool mysql = GetParam().engine == Engine::Mysql;
  ASSERT_TRUE(db_->exec(fmt::format("CREATE TABLE {} (id INTEGER, t {}, n INTEGER)",
                                    sql_table("words"), mysql ? "VARCHAR(40)" : "TEXT")));
  const std::string text = R"([{"id":1,"t":true,"n":true},{"id":2,"t":false,"n":false},)"
                           R"({"id":3,"t":{ "b" :1,"a":[ ]},"n":null}])";
  const fs::path path = dir_ / "words.json";
  test::write_file(path, text);
  ImportOptions o;
  o.format = ImportFormat::Json;
  o.target = ImportTarget::ExistingTable;
  o.table = db_->table("words");
  o.preview_tables = std::vector<std::string>{};
  auto r = run_import(o, path.string(), db_->conn(), std::make_shared<ImportProgress>());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->error_count, 0u) << (r->errors.empty() ? "" : r->errors.front());
  EXPECT_EQ(column(fmt::format("SELECT t FROM {} ORDER BY id", sql_table("words"))),
            (std::vector<std::string>{"true", "false", "{ \"b\" :1,\"a\":[ ]}"}));
  EXPECT_EQ(column(fmt::format("SELECT n FROM {} ORDER BY id", sql_table("words"))),
            (std::vector<std::string>{"1", "0", "NULL"}));
  auto created = import("made.json", R"([{"id":1,"t":true},{"id":2,"t":"x"}])", "made",
                        ImportFormat::Json, ImportErrorPolicy::Abort);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(column(fmt::format("SELECT t FROM {} ORDER BY id", sql_table("made"))),
            (std::vector<std::string>{"true", "x"}));
}

// With ";" a column whose numbers have a decimal comma becomes a number column holding
// them; turned off, the texts stay as written.
TEST_P(ImportRunValues, ADecimalCommaIsReadAsTheChoiceSays) {
  const std::string text = "id;preco;nome\r\n1;1,5;a\r\n2;-0,25;b\r\n3;;c\r\n4;2;d\r\n";
  for (const bool comma : {true, false}) {
    SCOPED_TRACE(comma);
    const std::string table = comma ? "virgula" : "texto";
    auto r = import(table + ".csv", text, table, ImportFormat::Csv, ImportErrorPolicy::Abort,
                    [&](ImportOptions& o) { o.decimal_comma = comma; });
    ASSERT_TRUE(r) << r.error().message;
    const bool mysql = GetParam().engine == Engine::Mysql;
    // Worked on by the server: a number is multiplied, a text repeated.
    const std::vector<std::string> want =
        comma ? std::vector<std::string>{"6", "-1", "NULL", "8"}
              : std::vector<std::string>{"1,51,5", "-0,25-0,25", "NULL", "22"};
    const std::string expr =
        comma   ? fmt::format("CAST(preco * 4 AS {})", mysql ? "SIGNED" : "INTEGER")
        : mysql ? "CONCAT(preco, preco)"
                : "preco || preco";
    EXPECT_EQ(column(fmt::format("SELECT {} FROM {} ORDER BY id", expr, sql_table(table))), want);
  }
}

// A JSON number into a float column of a new table and of an existing one is the double its
// digits name, on SQLite too, whose own reading of the text lands one unit off for some.
TEST_P(ImportRunValues, ADoubleIsTheValueItsDigitsName) {
  const double values[] = {1.2345678901234568e-300, 1.7976931348623157e308, 0.1, -2.5e-308};
  std::string json = "[";
  for (std::size_t i = 0; i < std::size(values); ++i)
    json += fmt::format("{}{{\"id\": {}, \"f\": {}}}", i ? ", " : "", i + 1, values[i]);
  json += "]";
  const bool pg = GetParam().engine == Engine::Postgres;
  const std::string existing = GetParam().engine == Engine::Sqlite ? "REAL"
                               : pg                                ? "double precision"
                                                                   : "DOUBLE";
  ASSERT_TRUE(
      db_->exec(fmt::format("CREATE TABLE {} (id INTEGER, f {})", sql_table("reais"), existing)));
  for (const bool new_table : {true, false}) {
    SCOPED_TRACE(new_table);
    const std::string table = new_table ? "reais_novos" : "reais";
    auto r = import(table + ".json", json, table, ImportFormat::Json, ImportErrorPolicy::Abort,
                    [&](ImportOptions& o) {
                      if (!new_table) o.target = ImportTarget::ExistingTable;
                    });
    ASSERT_TRUE(r) << r.error().message;
    const std::vector<std::string> got = column(
        fmt::format("SELECT {} FROM {} ORDER BY id", pg ? "f::float8" : "f", sql_table(table)));
    ASSERT_EQ(got.size(), std::size(values));
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(std::strtod(got[i].c_str(), nullptr), values[i]) << got[i];
  }
}

INSTANTIATE_TEST_SUITE_P(, ImportRunValues, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace tavoln::db
