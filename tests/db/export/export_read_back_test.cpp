// A hostile table (NULL against empty text and empty binary, quotes, delimiters, CR and LF
// inside values, tabs, formula-like texts, accents, emoji, binary, big numbers, floats, dates,
// booleans) exported by run_export from a SQLite file, a schema of the PostgreSQL test server
// and a database of the MariaDB one, in every format, and read back by the engine's own
// loader: CSV (plain and the spreadsheet form) by psql's \copy, LOAD DATA LOCAL and sqlite3's
// .import; SQL by psql -f, mariadb < and sqlite3 <. JSON and JSON Lines, which no loader reads,
// come back through the program's own import, and SQL a second time through it as well. An
// ordered dump of the copy equals the source's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/base/cell_value.h"
#include "db/export/export_job.h"
#include "db/export/value_writers.h"
#include "db/import/engine_test_db.h"
#include "db/import/import_preview.h"
#include "db/import/jobs/import_jobs.h"
#include "db/mysql/mysql_test_support.h"
#include "db/script.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/read_file.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

namespace fs = std::filesystem;

using test_db::Engine;
using Cell = std::optional<std::string>;  // nullopt: NULL
using Rows = std::vector<std::vector<Cell>>;

// One source row; nullptr (or nullopt) is NULL. Numbers and booleans are SQL literals, dates
// and texts plain values.
struct SourceRow {
  const char* id;
  std::optional<std::string> t;
  const char* b_hex;
  const char* n;
  const char* f;
  const char* d;
  const char* ts;
  const char* bo;
  bool pg_only = false;  // values only PostgreSQL keeps (non-finite floats)
  // A double whose shortest digits SQLite's own text reading (3.40) takes one unit off: kept
  // out of the files sqlite3 reads, read back exactly by the program's import.
  bool sqlite_misreads = false;
  bool with_nul = false;  // a NUL byte, which PostgreSQL's text does not hold
};

const SourceRow kRows[] = {
    {"1", std::nullopt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"2", "", "", "0", "0", "2000-01-01", "2000-01-01 00:00:00", "FALSE"},
    {"3", "a,b;c|d\"e'f\\g", "00FF0D0A2C22", "123456789012345678901234567890.125", "1e15",
     "2024-02-29", "2024-02-29 13:45:00.5", "TRUE"},
    {"4", "linha1\r\nlinha2\nlinha3\r", "41", "-0.5", "0.000001", "1999-12-31",
     "1999-12-31 23:59:59", "TRUE"},
    {"5", "\ttab e  espaços ", "0D", "9223372036854775807", "-2.5", "1970-01-01",
     "1970-01-01 00:00:01", "FALSE"},
    {"6", "ação “aspas” € 日本 😀", "F09F9880", "7", "1e16", "2038-01-19", "2038-01-19 03:14:08",
     "TRUE"},
    {"7", "=1+1", "3D", "1", "1.2345678901234567e-300", nullptr, nullptr, nullptr, false, true},
    {"8", "-x", nullptr, "-1", "1e300", nullptr, nullptr, nullptr},
    {"9", "+5", nullptr, nullptr, "0.1", nullptr, nullptr, nullptr},
    {"10", "@soma", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"11", "-5", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"12", " ", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"13", "\\N", "5C4E", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"17", "NULL", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"18", "máximo", nullptr, nullptr, "1.7976931348623157e308", nullptr, nullptr, nullptr, false,
     true},
    {"19", std::string("nul\0byte", 8), "00", nullptr, nullptr, nullptr, nullptr, nullptr, false,
     false, true},
    {"9223372036854775807", "última", nullptr, "0.001", "-0", nullptr, nullptr, "FALSE"},
    {"14", "inf", nullptr, nullptr, "'Infinity'", nullptr, nullptr, nullptr, true},
    {"15", "nan", nullptr, nullptr, "'NaN'", nullptr, nullptr, nullptr, true},
    {"16", "-inf", nullptr, nullptr, "'-Infinity'", nullptr, nullptr, nullptr, true},
};

std::string hex_of(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) out += fmt::format("{:02X}", c);
  return out;
}

std::string text_literal(Engine e, const std::string& text) {
  // Through hex, so no engine's escaping rules touch the bytes.
  switch (e) {
    case Engine::Sqlite: return fmt::format("CAST(X'{}' AS TEXT)", hex_of(text));
    case Engine::Postgres: return fmt::format("convert_from('\\x{}'::bytea, 'UTF8')", hex_of(text));
    case Engine::Mysql: return fmt::format("CONVERT(X'{}' USING utf8mb4)", hex_of(text));
  }
  return {};
}

enum class Form { Csv, CsvExcel, Json, Jsonl, Sql };

std::string insert_sql(Engine e, Form form, const std::string& table) {
  const bool sqlite_reads = e == Engine::Sqlite && form != Form::Json && form != Form::Jsonl;
  std::string values;
  auto lit = [](const char* v) { return v ? std::string(v) : std::string("NULL"); };
  auto quoted = [](const char* v) { return v ? fmt::format("'{}'", v) : std::string("NULL"); };
  for (const SourceRow& r : kRows) {
    if (r.pg_only && e != Engine::Postgres) continue;
    if (r.sqlite_misreads && sqlite_reads) continue;
    // sqlite3's .import ends a text at its NUL.
    if (r.with_nul &&
        (e == Engine::Postgres || (e == Engine::Sqlite && sqlite_reads && form != Form::Sql)))
      continue;
    const std::string b = !r.b_hex                ? "NULL"
                          : e == Engine::Postgres ? fmt::format("'\\x{}'::bytea", r.b_hex)
                                                  : fmt::format("X'{}'", r.b_hex);
    values += fmt::format("{}({}, {}, {}, {}, {}, {}, {}, {})", values.empty() ? "" : ", ", r.id,
                          r.t ? text_literal(e, *r.t) : "NULL", b, lit(r.n), lit(r.f), quoted(r.d),
                          quoted(r.ts), lit(r.bo));
  }
  return fmt::format("INSERT INTO {} (id, t, b, n, f, d, ts, bo) VALUES {}", table, values);
}

// How one engine's copy is made and read for one form.
struct ReadBack {
  std::string copy_columns;  // the copy's CREATE TABLE column list (CSV forms)
  std::string source_select;  // what the source's rows must read as
  std::string copy_select;    // what the copy's rows read as
  bool base64_second = false;  // the source's third column is hex the file writes as base64
};

const char* kColumnsPg =
    "id bigint PRIMARY KEY, t text, b bytea, n numeric, f double precision, d date, "
    "ts timestamp, bo boolean";
const char* kColumnsMysql =
    "id BIGINT PRIMARY KEY, t TEXT, b BLOB, n DECIMAL(40,3), f DOUBLE, d DATE, ts DATETIME(6), "
    "bo BOOLEAN";
const char* kColumnsSqlite =
    "id INTEGER PRIMARY KEY, t TEXT, b BLOB, n NUMERIC, f REAL, d TEXT, ts TEXT, bo INTEGER";

const char* source_columns(Engine e) {
  return e == Engine::Sqlite ? kColumnsSqlite : e == Engine::Postgres ? kColumnsPg : kColumnsMysql;
}

// Where the loaders differ from the source on purpose, the copy's select undoes what the file
// form does by design: the spreadsheet form's decimal comma and the apostrophe before a
// formula-like text; base64 for binary in CSV. LOAD DATA and sqlite3's .import read an empty
// field as empty text, so there NULL and '' are one value; LOAD DATA also reads the unquoted
// word NULL as NULL, and the file writes a text "NULL" unquoted, as psql's CSV does.
ReadBack read_back(Engine e, Form form) {
  const bool excel = form == Form::CsvExcel;
  switch (e) {
    case Engine::Postgres:
      if (form == Form::Csv)
        return {
            "id bigint, t text, b text, n numeric, f double precision, d date, ts timestamp, "
            "bo boolean",
            "id, t, encode(b, 'base64'), n, f, d, ts, bo", "id, t, b, n, f, d, ts, bo"};
      if (excel)
        return {"id text, t text, b text, n text, f text, d text, ts text, bo text",
                "id, t, encode(b, 'base64'), n, f, d, ts, bo",
                "id::bigint, CASE WHEN t ~ '^''[-=+@\\t\\r]' THEN substr(t, 2) ELSE t END, b, "
                "replace(n, ',', '.')::numeric, replace(f, ',', '.')::float8, d::date, "
                "ts::timestamp, bo::boolean"};
      return {"", "id, t, encode(b, 'hex'), n, f, d, ts, bo",
              "id, t, encode(b, 'hex'), n, f, d, ts, bo"};
    case Engine::Mysql:
      if (form == Form::Csv || excel)
        return {
            "id BIGINT, t TEXT, b TEXT, n DECIMAL(40,3), f DOUBLE, d DATE, ts DATETIME(6), "
            "bo BOOLEAN",
            "id, COALESCE(NULLIF(t, 'NULL'), ''), COALESCE(TO_BASE64(b), ''), n, f, d, ts, bo",
            "id, COALESCE(t, ''), COALESCE(b, ''), n, f, d, ts, bo"};
      return {"", "id, t, HEX(b), n, f, d, ts, bo", "id, t, HEX(b), n, f, d, ts, bo"};
    case Engine::Sqlite:
      if (form == Form::Csv)
        return {"id INTEGER, t TEXT, b TEXT, n NUMERIC, f REAL, d TEXT, ts TEXT, bo INTEGER",
                "id, ifnull(t, ''), hex(b), n, f, d, ts, bo",
                "id, t, b, nullif(n, ''), nullif(f, ''), nullif(d, ''), nullif(ts, ''), "
                "nullif(bo, '')",
                true};
      if (excel)
        return {"id TEXT, t TEXT, b TEXT, n TEXT, f TEXT, d TEXT, ts TEXT, bo TEXT",
                "id, ifnull(t, ''), hex(b), n, f, d, ts, bo",
                "CAST(id AS INTEGER), CASE WHEN substr(t, 1, 1) = '''' AND length(t) > 1 AND "
                "instr('-=+@' || char(9) || char(13), substr(t, 2, 1)) > 0 THEN substr(t, 2) "
                "ELSE t END, b, CAST(replace(nullif(n, ''), ',', '.') AS NUMERIC), "
                "CAST(replace(nullif(f, ''), ',', '.') AS REAL), nullif(d, ''), nullif(ts, ''), "
                "CAST(nullif(bo, '') AS INTEGER)",
                true};
      return {"", "id, t, hex(b), n, f, d, ts, bo", "id, t, hex(b), n, f, d, ts, bo"};
  }
  return {};
}

std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string base64_of_hex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return base64_encode(bytes);
}

struct ReadBackCase {
  Engine engine;
  Form form;
};

std::string case_name(const ::testing::TestParamInfo<ReadBackCase>& info) {
  switch (info.param.form) {
    case Form::Csv: return "Csv";
    case Form::CsvExcel: return "CsvExcel";
    case Form::Json: return "Json";
    case Form::Jsonl: return "Jsonl";
    case Form::Sql: return "Sql";
  }
  return "x";
}

class ExportReadBack : public ::testing::TestWithParam<ReadBackCase> {
 protected:
  void SetUp() override {
    if (engine() == Engine::Postgres) TAVOLN_REQUIRE_PG();
    if (engine() == Engine::Mysql) TAVOLN_REQUIRE_MYSQL();
    const char* client = engine() == Engine::Sqlite  ? "sqlite3"
                         : engine() == Engine::Mysql ? "mariadb"
                                                     : nullptr;
    if (client && !test::tool_on_path(client))
      GTEST_SKIP() << test::missing_tool_message(client, client);
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string suite =
        ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    const std::string name =
        fmt::format("erb_{}_{}_{}", suite.substr(0, suite.find('/')),
                    test.substr(test.find('/') + 1), static_cast<long>(::getpid()));
    db_ = std::make_unique<test_db::EngineTestDb>(engine(), name, name);
    ASSERT_TRUE(db_->open());
    dir_ = test::fresh_temp_dir(name);
  }
  void TearDown() override { db_.reset(); }

  Engine engine() const { return GetParam().engine; }
  DbKind kind() const { return connection_dialect(db_->conn()); }
  QualifiedName relation(const std::string& t) const {
    return {engine() == Engine::Postgres ? db_->schema() : std::string(), t};
  }
  std::string sql_name(const std::string& t) const { return quote_relation(kind(), relation(t)); }

  Rows rows(const std::string& sql) const {
    Rows out;
    auto r = run_script(db_->conn(), sql, 0, 1000);
    if (!r) {
      ADD_FAILURE() << r.error() << "\n" << sql;
      return out;
    }
    for (std::size_t i = 0; i < r->rows.size(); ++i) {
      auto& row = out.emplace_back();
      for (std::size_t j = 0; j < r->rows.width(); ++j) {
        const CellValue v = r->rows.cell(i, j);
        row.push_back(v.is_null() ? Cell() : Cell(value_to_string(v)));
      }
    }
    return out;
  }

  int run_client(const std::string& args, const fs::path& stdin_file = {}) const {
    std::string cmd;
    switch (engine()) {
      case Engine::Sqlite:
        cmd = "sqlite3 -bail " + shell_quote(db_->sqlite_path().string()) + " " + args;
        break;
      case Engine::Postgres: {
        const test::PgServer s = test::pg_server();
        cmd = fmt::format("PGPASSWORD={} {}/psql -X -q -v ON_ERROR_STOP=1 {} {}",
                          shell_quote(s.password), s.bin,
                          shell_quote(fmt::format("host={} port={} user={} dbname={} "
                                                  "sslmode=require",
                                                  s.host, s.port, s.user, s.db)),
                          args);
        break;
      }
      case Engine::Mysql: {
        const test::MysqlServer s = test::mysql_server();
        cmd = fmt::format("mariadb --skip-ssl --local-infile=1 -h {} -P {} -u {} -p{} {} {}",
                          s.host, s.port, shell_quote(s.user), shell_quote(s.password),
                          shell_quote(db_->mysql_database()), args);
        break;
      }
    }
    if (!stdin_file.empty()) cmd += " < " + shell_quote(stdin_file.string());
    const fs::path err = dir_ / "client.err";
    cmd += " >/dev/null 2>" + shell_quote(err.string());
    std::optional<test::MysqlLocalInfileLock> infile;
    if (engine() == Engine::Mysql) infile.emplace(false);
    const int rc = std::system(cmd.c_str());
    if (rc != 0) ADD_FAILURE() << cmd << "\n" << test::read_file(err);
    return rc;
  }

  // The CSV file into `table` by the engine's own loader.
  int load_csv(const fs::path& file, const std::string& table, bool excel) const {
    switch (engine()) {
      case Engine::Sqlite: {
        const std::string import = fmt::format(".import --skip 1 {} {}", file.string(), table);
        return run_client(fmt::format("{} {} {}", shell_quote(".mode csv"),
                                      shell_quote(excel ? ".separator ;" : ".separator ,"),
                                      shell_quote(import)));
      }
      case Engine::Postgres:
        return run_client(
            "-c " + shell_quote(fmt::format("\\copy {} FROM '{}' WITH (FORMAT csv, HEADER true{})",
                                            sql_name(table), file.string(),
                                            excel ? ", DELIMITER ';'" : "")));
      case Engine::Mysql: {
        const std::string number =
            excel ? "REPLACE(NULLIF(@{0}, ''), ',', '.')" : "NULLIF(@{0}, '')";
        std::string set =
            excel ? "t = IF(@t REGEXP '^''[-=+@\\t\\r]', SUBSTRING(@t, 2), @t)" : "t = @t";
        set += ", b = @b";
        for (const char* c : {"n", "f"})
          set += fmt::format(", {} = ", c) + fmt::format(fmt::runtime(number), c);
        for (const char* c : {"d", "ts", "bo"}) set += fmt::format(", {0} = NULLIF(@{0}, '')", c);
        return run_client(
            "-e " + shell_quote(fmt::format(
                        "LOAD DATA LOCAL INFILE '{}' INTO TABLE {} CHARACTER SET utf8mb4 FIELDS "
                        "TERMINATED BY '{}' OPTIONALLY ENCLOSED BY '\"' ESCAPED BY '' LINES "
                        "TERMINATED BY '\\r\\n' IGNORE 1 LINES (id, @t, @b, @n, @f, @d, @ts, @bo) "
                        "SET {}",
                        file.string(), table, excel ? ";" : ",", set)));
      }
    }
    return -1;
  }

  // The JSON or JSON Lines file into `table`, of the source's structure, as the import dialog
  // runs it into an existing table.
  void import_file(const fs::path& file, const std::string& table, ImportFormat format) const {
    ImportOptions io;
    io.format = format;
    io.target = ImportTarget::ExistingTable;
    io.table = db_->table(table);
    auto preview = analyze_import_file(io, file.string(), true, kind());
    ASSERT_TRUE(preview) << preview.error();
    bind_run_to_preview(*preview, io);
    io.preview_tables = std::vector<std::string>{};
    auto imported = run_import(io, file.string(), db_->conn(), std::make_shared<ImportProgress>());
    ASSERT_TRUE(imported) << imported.error().message << ": "
                          << fmt::format("{}", fmt::join(imported.error().causes, ": "));
    EXPECT_EQ(imported->error_count, 0u);
  }

  std::unique_ptr<test_db::EngineTestDb> db_;
  fs::path dir_;
};

TAVOLN_TEST_INSTANCE_LABELS(ExportReadBack, Pg, pg);
TAVOLN_TEST_INSTANCE_LABELS(ExportReadBack, Mysql, mysql);

TEST_P(ExportReadBack, TheEnginesLoaderReadsTheSourceBack) {
  const Form form = GetParam().form;
  const std::string src = sql_name("hostil");
  ASSERT_TRUE(db_->exec(fmt::format("CREATE TABLE {} ({})", src, source_columns(engine()))));
  ASSERT_TRUE(db_->exec(insert_sql(engine(), form, src)));
  const ReadBack how = read_back(engine(), form);

  ExportOptions eo;
  eo.format = form == Form::Json    ? ExportFormat::Json
              : form == Form::Jsonl ? ExportFormat::Jsonl
              : form == Form::Sql   ? ExportFormat::Sql
                                    : ExportFormat::Csv;
  eo.csv_excel = form == Form::CsvExcel;
  eo.sql_schema = engine() == Engine::Postgres;  // the replay lands in the test's schema
  eo.chunk_size = 5;                             // pages end inside the table
  const fs::path file = dir_ / fmt::format("hostil.{}", export_extension(eo.format));
  auto exported = run_export({{{relation("hostil")}, file}}, eo, db_->conn(),
                             std::make_shared<ExportProgress>());
  ASSERT_TRUE(exported) << export_error_text(exported.error());
  const Rows source = rows(fmt::format("SELECT {} FROM {} ORDER BY 1", how.source_select, src));
  ASSERT_GE(source.size(), 14u);

  std::string copy = sql_name("copia");
  switch (form) {
    case Form::Csv:
    case Form::CsvExcel:
      ASSERT_TRUE(db_->exec(fmt::format("CREATE TABLE {} ({})", copy, how.copy_columns)));
      ASSERT_EQ(load_csv(file, "copia", form == Form::CsvExcel), 0) << test::read_file(file);
      break;
    case Form::Json:
    case Form::Jsonl:
      ASSERT_TRUE(db_->exec(fmt::format("CREATE TABLE {} ({})", copy, source_columns(engine()))));
      import_file(file, "copia", form == Form::Json ? ImportFormat::Json : ImportFormat::Jsonl);
      if (HasFatalFailure()) return;
      break;
    case Form::Sql:
      // The file builds the table again under its own name, after the source moved aside.
      ASSERT_TRUE(db_->exec(
          fmt::format("CREATE TABLE {} AS SELECT * FROM {}", sql_name("hostil_origem"), src)));
      ASSERT_TRUE(db_->exec("DROP TABLE " + src));
      ASSERT_EQ(run_client(engine() == Engine::Postgres ? "-f " + shell_quote(file.string()) : "",
                           engine() == Engine::Postgres ? fs::path() : file),
                0)
          << test::read_file(file);
      copy = src;
      break;
  }
  Rows want = source;
  if (how.base64_second)
    for (auto& row : want) row[2] = base64_of_hex(row[2].value_or(""));
  auto expect_back = [&](const std::string& table) {
    const Rows back = rows(fmt::format("SELECT {} FROM {} ORDER BY 1", how.copy_select, table));
    ASSERT_EQ(back.size(), want.size());
    for (std::size_t r = 0; r < want.size(); ++r) {
      ASSERT_EQ(back[r].size(), want[r].size());
      for (std::size_t c = 0; c < want[r].size(); ++c)
        EXPECT_EQ(back[r][c], want[r][c]) << "linha " << r + 1 << ", coluna " << c + 1;
    }
  };
  expect_back(copy);
  if (form != Form::Sql || HasFatalFailure()) return;

  // The same script through the program's own SQL import, as the import dialog runs it.
  ASSERT_TRUE(db_->exec("DROP TABLE " + src));
  ImportOptions io;
  io.format = ImportFormat::Sql;
  auto preview = analyze_import_file(io, file.string(), true, kind());
  ASSERT_TRUE(preview) << preview.error();
  auto imported = run_import(io, file.string(), db_->conn(), std::make_shared<ImportProgress>());
  ASSERT_TRUE(imported) << imported.error().message << ": "
                        << fmt::format("{}", fmt::join(imported.error().causes, ": "));
  expect_back(src);
}

std::vector<ReadBackCase> cases_of(Engine engine) {
  std::vector<ReadBackCase> out;
  for (const Form f : {Form::Csv, Form::CsvExcel, Form::Json, Form::Jsonl, Form::Sql})
    out.push_back({engine, f});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ExportReadBack, ::testing::ValuesIn(cases_of(Engine::Sqlite)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Pg, ExportReadBack, ::testing::ValuesIn(cases_of(Engine::Postgres)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Mysql, ExportReadBack, ::testing::ValuesIn(cases_of(Engine::Mysql)),
                         case_name);

}  // namespace
}  // namespace tavoln::db
