// A table exported by run_export and read back by analyze_import_file and run_import, on a
// SQLite file, a schema of the PostgreSQL test server and a database of the MariaDB one, for
// every export format: the rows come back cell by cell, NULL apart from empty text, text with
// delimiters, quotes, a line feed and non-ASCII letters, a decimal past a double, floats and
// timestamps; a one-column CSV whose NULL rows are blank records keeps its row count; json
// and jsonb values come back as the server held them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include "db/base/cell_value.h"
#include "db/export/export_job.h"
#include "db/import/engine_test_db.h"
#include "db/import/import_preview.h"
#include "db/import/jobs/import_jobs.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/read_file.h"
#include "support/servers.h"
#include "support/sqlite_file.h"

namespace tavoln::db {
namespace {

namespace fs = std::filesystem;

using test_db::Engine;

using Cell = std::optional<std::string>;  // nullopt: NULL
using Rows = std::vector<std::vector<Cell>>;

// One fresh database of the test's own, named "rt_<name>_<pid>" so parallel runs never meet.
class RoundTripDb : public test_db::EngineTestDb {
 public:
  RoundTripDb(Engine engine, const std::string& name)
      : EngineTestDb(engine, rt_name(name), rt_name(name)) {}

  DbKind kind() const { return connection_dialect(*conn_); }
  QualifiedName relation(const std::string& t) const {
    return {engine_ == Engine::Postgres ? name_ : std::string(), t};
  }
  std::string sql_name(const std::string& t) const { return quote_relation(kind(), relation(t)); }

  Rows rows(const std::string& sql) const {
    Rows out;
    auto r = run_script(*conn_, sql, 0, 1000);
    if (!r) {
      ADD_FAILURE() << r.error() << "\n" << sql;
      return out;
    }
    for (std::size_t i = 0; i < r->rows.size(); ++i) {
      std::vector<Cell> row;
      for (std::size_t j = 0; j < r->rows.width(); ++j) {
        const CellValue v = r->rows.cell(i, j);
        row.push_back(v.is_null() ? Cell() : Cell(value_to_string(v)));
      }
      out.push_back(std::move(row));
    }
    return out;
  }

 private:
  static std::string rt_name(const std::string& name) {
    return fmt::format("rt_{}_{}", name, static_cast<long>(::getpid()));
  }
};

// A number's exact value as "<sign><digits>e<exponent>" (digits without leading or trailing
// zeros), so "1e+15", "1000000000000000.0" and "1000000000000000" read alike and a decimal
// past a double keeps every digit; nullopt for anything that is not a number.
std::optional<std::string> canonical_number(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::string digits;
  long exponent = 0;
  bool point = false, any = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
      any = true;
      if (point) --exponent;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) return std::nullopt;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
    const std::string rest(s.substr(i + 1));
    std::size_t used = 0;
    try {
      exponent += std::stol(rest, &used);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (used != rest.size()) return std::nullopt;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  digits.erase(0, first);
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  return fmt::format("{}{}e{}", negative ? "-" : "", digits, exponent);
}

// Text columns compare byte for byte; number columns by exact value, since a new table's
// column type (bigint, numeric, DOUBLE, text) prints the same number its own way.
enum class Compare { Text, Number };

// The source table every case writes, the same on each engine: key, text, decimal, float and
// timestamp columns.
constexpr const char* kColumns = "id, t, n, f, d";
constexpr Compare kCompare[] = {Compare::Number, Compare::Text, Compare::Number, Compare::Number,
                                Compare::Text};

std::string source_table_sql(Engine engine, const std::string& table) {
  switch (engine) {
    case Engine::Sqlite:
      return "CREATE TABLE " + table +
             " (id INTEGER PRIMARY KEY, t TEXT, n NUMERIC, f REAL, d TEXT)";
    case Engine::Postgres:
      return "CREATE TABLE " + table +
             " (id bigint PRIMARY KEY, t text, n numeric, f double precision, d timestamp)";
    case Engine::Mysql:
      return "CREATE TABLE " + table +
             " (id BIGINT PRIMARY KEY, t TEXT, n DECIMAL(40,3), f DOUBLE, d DATETIME)";
  }
  return {};
}

// Literal line feeds and doubled quotes read the same on the three engines.
constexpr const char* kSourceRows =
    " VALUES"
    " (1, NULL, 123456789012345678901234567890.125, 1e15, '2024-02-29 13:45:00'),"
    " (2, '', -0.5, 0.000001, NULL),"
    " (3, 'vírgula, \"aspas\" e\nquebra; it''s', 0, NULL, '1999-12-31 23:59:59'),"
    " (4, 'ação 日本', NULL, -2.5, '2000-01-01 00:00:00'),"
    " (5, ' ', 7, 0, '2000-01-01 00:00:01')";

ImportFormat import_format(ExportFormat f) {
  switch (f) {
    case ExportFormat::Csv: return ImportFormat::Csv;
    case ExportFormat::Json: return ImportFormat::Json;
    case ExportFormat::Jsonl: return ImportFormat::Jsonl;
    case ExportFormat::Sql: return ImportFormat::Sql;
  }
  return ImportFormat::Csv;
}

std::string show(const Cell& c) { return c ? "\"" + *c + "\"" : "NULL"; }

// Cell by cell: NULL stays NULL, text stays the same bytes, numbers the same value.
void expect_same_rows(const Rows& source, const Rows& back) {
  ASSERT_EQ(back.size(), source.size());
  for (std::size_t r = 0; r < source.size(); ++r) {
    ASSERT_EQ(back[r].size(), source[r].size());
    for (std::size_t c = 0; c < source[r].size(); ++c) {
      SCOPED_TRACE(fmt::format("linha {}, coluna {}", r + 1, c + 1));
      const Cell& a = source[r][c];
      const Cell& b = back[r][c];
      ASSERT_EQ(a.has_value(), b.has_value()) << show(a) << " voltou " << show(b);
      if (!a) continue;
      if (kCompare[c] == Compare::Number) {
        const auto na = canonical_number(*a);
        ASSERT_TRUE(na) << *a;
        EXPECT_EQ(na, canonical_number(*b)) << show(a) << " voltou " << show(b);
      } else {
        EXPECT_EQ(*a, *b);
      }
    }
  }
}

// Exports `table`, then imports the file as the import dialog does: the analysis first (its
// delimiter and the tables it showed), then the run into a new table `target` (none for SQL,
// whose file names its tables). `read_rows`: the rows read back, when fewer than written.
void export_then_import(const RoundTripDb& db, ExportFormat format, const std::string& table,
                        const std::string& target, const fs::path& path,
                        std::uint64_t expected_rows, bool empty_as_null = true,
                        std::optional<std::uint64_t> read_rows = std::nullopt) {
  ExportOptions eo;
  eo.format = format;
  eo.sql_schema = db.engine() == Engine::Postgres;  // the replay lands in the test's schema
  auto exported =
      run_export({{{db.relation(table)}, path}}, eo, db.conn(), std::make_shared<ExportProgress>());
  ASSERT_TRUE(exported) << export_error_text(exported.error());
  ASSERT_EQ(exported->rows, expected_rows);
  if (format == ExportFormat::Sql) {
    // The replay builds the table again under its own name, with its own key's name.
    ASSERT_TRUE(db.exec("DROP TABLE " + db.sql_name(table)));
  }

  ImportOptions io;
  io.format = import_format(format);
  io.target = ImportTarget::NewTable;
  io.empty_as_null = empty_as_null;
  io.table = format == ExportFormat::Sql ? std::string() : db.table(target);
  auto preview = analyze_import_file(io, path.string(), true, db.kind());
  ASSERT_TRUE(preview) << preview.error();
  if (preview->detected_delimiter) io.delimiter = *preview->detected_delimiter;
  if (format != ExportFormat::Sql) {
    ASSERT_EQ(preview->tables.size(), 1u);
    EXPECT_EQ(preview->tables[0].rows_read, read_rows.value_or(expected_rows));
    bind_run_to_preview(*preview, io);
  }
  auto imported = run_import(io, path.string(), db.conn(), std::make_shared<ImportProgress>());
  ASSERT_TRUE(imported) << imported.error().message << ": "
                        << fmt::format("{}", fmt::join(imported.error().causes, ": "));
  EXPECT_EQ(imported->error_count, 0u);
  if (format != ExportFormat::Sql) {
    ASSERT_EQ(imported->tables.size(), 1u);
    EXPECT_EQ(imported->tables[0].rows, read_rows.value_or(expected_rows));
    EXPECT_TRUE(imported->tables[0].created);
  }
}

struct RoundTripCase {
  Engine engine;
  ExportFormat format;
  bool empty_as_null = true;
};

std::string case_name(const ::testing::TestParamInfo<RoundTripCase>& info) {
  switch (info.param.format) {
    case ExportFormat::Csv: return info.param.empty_as_null ? "Csv" : "CsvEmptyAsText";
    case ExportFormat::Json: return "Json";
    case ExportFormat::Jsonl: return "Jsonl";
    case ExportFormat::Sql: return "Sql";
  }
  return "x";
}

class ExportImportRoundTrip : public ::testing::TestWithParam<RoundTripCase> {
 protected:
  void SetUp() override {
    if (GetParam().engine == Engine::Postgres) TAVOLN_REQUIRE_PG();
    if (GetParam().engine == Engine::Mysql) TAVOLN_REQUIRE_MYSQL();
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    db_ = std::make_unique<RoundTripDb>(GetParam().engine, name);
    ASSERT_TRUE(db_->open());
    dir_ = test::fresh_temp_dir("rt_" + name);
  }
  void TearDown() override { db_.reset(); }

  std::unique_ptr<RoundTripDb> db_;
  fs::path dir_;
};

// Under the import dialog's defaults every format keeps NULL apart from empty text: CSV
// writes empty text as "" and reads a quoted empty field as text, an unquoted one as NULL.
TEST_P(ExportImportRoundTrip, EveryCellComesBack) {
  const ExportFormat format = GetParam().format;
  ASSERT_TRUE(db_->exec(source_table_sql(db_->engine(), db_->sql_name("rt_src"))));
  ASSERT_TRUE(db_->exec("INSERT INTO " + db_->sql_name("rt_src") + kSourceRows));
  const std::string order = fmt::format("SELECT {} FROM {{}} ORDER BY id", kColumns);
  const Rows source = db_->rows(fmt::format(fmt::runtime(order), db_->sql_name("rt_src")));
  ASSERT_EQ(source.size(), 5u);

  const fs::path path = dir_ / fmt::format("rt_src.{}", export_extension(format));
  export_then_import(*db_, format, "rt_src", "rt_back", path, 5, GetParam().empty_as_null);
  if (HasFatalFailure()) return;
  // SQL replays the source under its own name; the other formats fill the new table.
  const std::string back = db_->sql_name(format == ExportFormat::Sql ? "rt_src" : "rt_back");
  expect_same_rows(source, db_->rows(fmt::format(fmt::runtime(order), back)));
}

constexpr ExportFormat kFormats[] = {ExportFormat::Csv, ExportFormat::Json, ExportFormat::Jsonl,
                                     ExportFormat::Sql};

std::vector<RoundTripCase> cases_of(Engine engine) {
  std::vector<RoundTripCase> out;
  for (const ExportFormat f : kFormats) out.push_back({engine, f});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ExportImportRoundTrip,
                         ::testing::ValuesIn(cases_of(Engine::Sqlite)), case_name);
INSTANTIATE_TEST_SUITE_P(Pg, ExportImportRoundTrip, ::testing::ValuesIn(cases_of(Engine::Postgres)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Mysql, ExportImportRoundTrip, ::testing::ValuesIn(cases_of(Engine::Mysql)),
                         case_name);
TAVOLN_TEST_INSTANCE_LABELS(ExportImportRoundTrip, Pg, pg);
TAVOLN_TEST_INSTANCE_LABELS(ExportImportRoundTrip, Mysql, mysql);

// A one-column CSV writes a NULL row as a blank record, and the import skips blank lines as
// in every delimited file: the NULL rows do not come back, the others do, in either setting
// of "Campos vazios viram NULL".
class CsvBlankRecordRoundTrip : public ExportImportRoundTrip {};

TEST_P(CsvBlankRecordRoundTrip, NullRowsStayRows) {
  const bool empty_as_null = GetParam().empty_as_null;
  ASSERT_TRUE(db_->exec("CREATE TABLE " + db_->sql_name("rt_nulls") + " (v TEXT)"));
  ASSERT_TRUE(db_->exec("INSERT INTO " + db_->sql_name("rt_nulls") +
                        " VALUES (NULL), (NULL), ('x'), (''), (NULL)"));
  export_then_import(*db_, ExportFormat::Csv, "rt_nulls", "rt_nulls_back", dir_ / "rt_nulls.csv", 5,
                     empty_as_null, 2);
  if (HasFatalFailure()) return;
  Rows back = db_->rows("SELECT v FROM " + db_->sql_name("rt_nulls_back"));
  std::sort(back.begin(), back.end());
  EXPECT_EQ(back, (Rows{{Cell("")}, {Cell("x")}}));
}

// A multi-table export whose second table starts after the first table's 500 preview rows
// shows both tables in the preview and imports back whole, as the dialog runs it; a file
// rewritten after the preview is refused.
class MultiTableRoundTrip : public ExportImportRoundTrip {};

TEST_P(MultiTableRoundTrip, ATableAfterThePreviewsRowsIsImported) {
  const ExportFormat format = GetParam().format;
  const std::string first = db_->sql_name("rt_first");
  const std::string later = db_->sql_name("rt_later");
  ASSERT_TRUE(db_->exec("CREATE TABLE " + first + " (id INTEGER, nome TEXT)"));
  ASSERT_TRUE(db_->exec("CREATE TABLE " + later + " (id INTEGER, valor TEXT)"));
  ASSERT_TRUE(db_->exec("INSERT INTO " + first +
                        " (id, nome) WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                        "FROM s WHERE n < 600) SELECT n, 'n' FROM s"));
  ASSERT_TRUE(db_->exec("INSERT INTO " + later + " VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
  const fs::path path = dir_ / fmt::format("rt_multi.{}", export_extension(format));
  auto exported =
      run_export({{{db_->relation("rt_first"), db_->relation("rt_later")}, path}},
                 ExportOptions{.format = format}, db_->conn(), std::make_shared<ExportProgress>());
  ASSERT_TRUE(exported) << export_error_text(exported.error());
  ASSERT_EQ(exported->rows, 603u);
  ASSERT_TRUE(db_->exec("DROP TABLE " + first));
  ASSERT_TRUE(db_->exec("DROP TABLE " + later));

  ImportOptions io;
  io.format = import_format(format);
  auto preview = analyze_import_file(io, path.string(), true, db_->kind());
  ASSERT_TRUE(preview) << preview.error();
  ASSERT_EQ(preview->tables.size(), 2u);  // the second table lies past the first one's rows
  EXPECT_TRUE(preview->complete);
  EXPECT_TRUE(preview->tables[0].truncated);
  EXPECT_EQ(preview->tables[0].rows_read, 500u);
  EXPECT_FALSE(preview->tables[1].truncated);
  EXPECT_EQ(preview->tables[1].rows_read, 3u);
  bind_run_to_preview(*preview, io);
  ASSERT_TRUE(io.preview_tables);
  EXPECT_EQ(io.preview_tables->size(), 2u);
  auto imported = run_import(io, path.string(), db_->conn(), std::make_shared<ImportProgress>());
  ASSERT_TRUE(imported) << imported.error().message;
  ASSERT_EQ(imported->tables.size(), 2u);
  EXPECT_EQ(imported->tables[0].rows, 600u);
  EXPECT_EQ(imported->tables[1].rows, 3u);
  EXPECT_EQ(db_->rows("SELECT valor FROM " + later + " ORDER BY id"),
            (Rows{{Cell("a")}, {Cell("b")}, {Cell("c")}}));

  // The same name with other bytes after the preview: refused, nothing written.
  ASSERT_TRUE(db_->exec("DROP TABLE " + first));
  ASSERT_TRUE(db_->exec("DROP TABLE " + later));
  { std::ofstream(path, std::ios::binary | std::ios::app) << "\n"; }
  auto swapped = run_import(io, path.string(), db_->conn(), std::make_shared<ImportProgress>());
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().message,
            "O arquivo mudou depois da prévia: escolha-o de novo para ver a prévia atualizada");
}

std::vector<RoundTripCase> multi_cases_of(Engine engine) {
  return {{engine, ExportFormat::Json}, {engine, ExportFormat::Jsonl}};
}

INSTANTIATE_TEST_SUITE_P(Sqlite, MultiTableRoundTrip,
                         ::testing::ValuesIn(multi_cases_of(Engine::Sqlite)), case_name);
INSTANTIATE_TEST_SUITE_P(Pg, MultiTableRoundTrip,
                         ::testing::ValuesIn(multi_cases_of(Engine::Postgres)), case_name);
TAVOLN_TEST_INSTANCE_LABELS(MultiTableRoundTrip, Pg, pg);

std::vector<RoundTripCase> blank_cases_of(Engine engine) {
  return {{engine, ExportFormat::Csv, true}, {engine, ExportFormat::Csv, false}};
}

INSTANTIATE_TEST_SUITE_P(Sqlite, CsvBlankRecordRoundTrip,
                         ::testing::ValuesIn(blank_cases_of(Engine::Sqlite)), case_name);
INSTANTIATE_TEST_SUITE_P(Pg, CsvBlankRecordRoundTrip,
                         ::testing::ValuesIn(blank_cases_of(Engine::Postgres)), case_name);
INSTANTIATE_TEST_SUITE_P(Mysql, CsvBlankRecordRoundTrip,
                         ::testing::ValuesIn(blank_cases_of(Engine::Mysql)), case_name);
TAVOLN_TEST_INSTANCE_LABELS(CsvBlankRecordRoundTrip, Pg, pg);
TAVOLN_TEST_INSTANCE_LABELS(CsvBlankRecordRoundTrip, Mysql, mysql);

// Every common type of each engine, exported as CSV and JSON and imported into a fresh table
// of the same structure: each value comes back as the server holds it (compared as the server
// writes it as text), binary values, empty ones, MariaDB's BIT and PostgreSQL's non-finite
// floats included.
struct TypedTable {
  const char* columns;  // the CREATE TABLE column list, both tables
  const char* rows;     // the INSERT's VALUES
  const char* as_text;  // the select list that writes every column as text, rows by id
};

TypedTable typed_table(Engine engine) {
  switch (engine) {
    case Engine::Sqlite:
      return {"id INTEGER, n NUMERIC, f REAL, t TEXT, b BLOB, d TEXT",
              "(1, 123456789012345678901234567890, 1.5, 'tab\tlinha\nfim \"aspas\" ''um'' 😀', "
              "x'00ff10', '2024-02-29'), "
              "(2, -0.5, 9e999, '', x'', '1999-12-31 23:59:59'), "
              "(3, NULL, -9e999, NULL, NULL, NULL), "
              "(4, 0, 0.000001, ' ', x'41', '')",
              "id, quote(n), quote(f), quote(t), quote(b), quote(d)"};
    case Engine::Postgres:
      return {
          "id int, n numeric, f8 double precision, f4 real, t text, b bytea, d date, "
          "ts timestamp, tz timestamptz, iv interval, u uuid, j json, jb jsonb, a int[], "
          "ta text[], bo boolean",
          "(1, 123456789012345678901234567890.123, 1.5, 2.5, "
          "E'tab\\tlinha\\nfim \"aspas\" ''um'' 😀', '\\x00ff10', '2024-02-29', "
          "'2024-02-29 13:45:00.123456', '2024-02-29 13:45:00+02', '1 year 2 days 03:04:05', "
          "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"k\": [1, \"x\"]}', '{\"k\": 1}', "
          "'{1,2,NULL}', '{\"a b\",\"c,d\",\"\"}', true), "
          "(2, -0.5, 'NaN', 'NaN', '', '\\x', '1999-12-31', '1999-12-31 23:59:59', "
          "'1999-12-31 23:59:59+00', '-00:00:01', '00000000-0000-0000-0000-000000000000', "
          "'[]', '\"s\"', '{}', '{}', false), "
          "(3, NULL, 'Infinity', 'Infinity', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
          "NULL, NULL, NULL, NULL), "
          "(4, 0, '-Infinity', '-Infinity', ' ', '\\x41', '2000-01-01', "
          "'2000-01-01 00:00:00', '2000-01-01 00:00:00+00', '0', "
          "'ffffffff-ffff-ffff-ffff-ffffffffffff', 'null', 'null', '{-1}', '{NULL}', NULL)",
          "id, n::text, f8::text, f4::text, t, b::text, d::text, ts::text, tz::text, "
          "iv::text, u::text, j::text, jb::text, a::text, ta::text, bo::text"};
    case Engine::Mysql:
      return {
          "id INT, n DECIMAL(40,3), f DOUBLE, g FLOAT, t TEXT, b VARBINARY(16), bl BLOB, "
          "d DATE, dt DATETIME(6), tm TIME, j JSON, e ENUM('a','b'), bt BIT(5)",
          "(1, 1234567890123456789012345678901.125, 1.5, 2.5, "
          "'tab\\tlinha\\nfim \"aspas\" ''um'' 😀', x'00ff10', x'00ff10', '2024-02-29', "
          "'2024-02-29 13:45:00.123456', '-12:34:56', '{\"k\": [1, \"x\"]}', 'a', b'10101'), "
          "(2, -0.5, 1e300, -2.5, '', x'', x'', '1999-12-31', '1999-12-31 23:59:59', "
          "'00:00:00', '[]', 'b', b'0'), "
          "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
          "(4, 0, 0.000001, 0, ' ', x'41', x'41', '2000-01-01', '2000-01-01 00:00:00', "
          "'838:59:59', 'null', NULL, b'11111')",
          "id, n, f, g, t, HEX(b), HEX(bl), d, dt, tm, j, e, bt + 0"};
  }
  return {};
}

class TypedRoundTrip : public ExportImportRoundTrip {};

TEST_P(TypedRoundTrip, EveryTypeComesBackAsTheServerHoldsIt) {
  const TypedTable table = typed_table(db_->engine());
  const std::string src = db_->sql_name("rt_types");
  const std::string back = db_->sql_name("rt_types_back");
  ASSERT_TRUE(db_->exec(fmt::format("CREATE TABLE {} ({})", src, table.columns)));
  ASSERT_TRUE(db_->exec(fmt::format("INSERT INTO {} VALUES {}", src, table.rows)));
  ASSERT_TRUE(db_->exec(fmt::format("CREATE TABLE {} ({})", back, table.columns)));
  const ExportFormat format = GetParam().format;
  const fs::path path = dir_ / fmt::format("rt_types.{}", export_extension(format));
  ExportOptions eo;
  eo.format = format;
  auto exported = run_export({{{db_->relation("rt_types")}, path}}, eo, db_->conn(),
                             std::make_shared<ExportProgress>());
  ASSERT_TRUE(exported) << export_error_text(exported.error());
  ImportOptions io;
  io.format = import_format(format);
  io.target = ImportTarget::ExistingTable;
  io.table = db_->table("rt_types_back");
  auto preview = analyze_import_file(io, path.string(), true, db_->kind());
  ASSERT_TRUE(preview) << preview.error();
  if (preview->detected_delimiter) io.delimiter = *preview->detected_delimiter;
  io.preview_tables = std::vector<std::string>{};
  auto imported = run_import(io, path.string(), db_->conn(), std::make_shared<ImportProgress>());
  ASSERT_TRUE(imported) << imported.error().message << ": "
                        << fmt::format("{}", fmt::join(imported.error().causes, ": "));
  EXPECT_EQ(imported->error_count, 0u);
  const std::string order = fmt::format("SELECT {} FROM {{}} ORDER BY id", table.as_text);
  const Rows want = db_->rows(fmt::format(fmt::runtime(order), src));
  ASSERT_EQ(want.size(), 4u);
  const Rows got = db_->rows(fmt::format(fmt::runtime(order), back));
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t r = 0; r < want.size(); ++r) {
    for (std::size_t c = 0; c < want[r].size(); ++c)
      EXPECT_EQ(show(got[r][c]), show(want[r][c])) << "linha " << r + 1 << ", coluna " << c + 1;
  }
}

std::vector<RoundTripCase> typed_cases_of(Engine engine) {
  return {{engine, ExportFormat::Csv}, {engine, ExportFormat::Json}};
}

INSTANTIATE_TEST_SUITE_P(Sqlite, TypedRoundTrip,
                         ::testing::ValuesIn(typed_cases_of(Engine::Sqlite)), case_name);
INSTANTIATE_TEST_SUITE_P(Pg, TypedRoundTrip, ::testing::ValuesIn(typed_cases_of(Engine::Postgres)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Mysql, TypedRoundTrip, ::testing::ValuesIn(typed_cases_of(Engine::Mysql)),
                         case_name);
TAVOLN_TEST_INSTANCE_LABELS(TypedRoundTrip, Pg, pg);
TAVOLN_TEST_INSTANCE_LABELS(TypedRoundTrip, Mysql, mysql);

// json and jsonb values (MariaDB: JSON) go into JSON and JSON Lines files as JSON values and
// come back through the import as the server held them, compared by the server's own client:
// json byte for byte (spacing, key order, repeated keys, escapes, numbers past a double),
// jsonb as an equal jsonb, a JSON null apart from SQL NULL; into a table of the same
// structure and into one the import creates. Qt's reader checks the file and what each value
// is in it.
struct JsonRow {
  int id;
  const char* json;  // nullptr: SQL NULL
  enum class As : std::uint8_t { Object, Array, Number, Bool, String, Null } as;
  As jsonb_as;  // what jsonb, which normalises the text, makes of it
};

constexpr JsonRow kJsonRows[] = {
    {1, "{ \"b\": 1,  \"a\" : [ [1, [2, [3]]], {\"c\": null} ],\"b\":2}", JsonRow::As::Object,
     JsonRow::As::Object},
    {2, "{\"u\": \"\\u00e7\\ud83d\\ude00 ç\", \"e\": \"a\\\"b\\\\c\\/\"}", JsonRow::As::Object,
     JsonRow::As::Object},
    {3, "1e400", JsonRow::As::Number, JsonRow::As::Number},
    {4, "12345678901234567890", JsonRow::As::Number, JsonRow::As::Number},
    {5, "\"texto \\u00e9\"", JsonRow::As::String, JsonRow::As::String},
    {6, "true", JsonRow::As::Bool, JsonRow::As::Bool},
    {7, "false", JsonRow::As::Bool, JsonRow::As::Bool},
    // JSON null reads back as SQL NULL: it stays the string of its text.
    {8, "null", JsonRow::As::String, JsonRow::As::String},
    {9, nullptr, JsonRow::As::Null, JsonRow::As::Null},
    // json's own line break and spaces around the value would not come back: a string too.
    {10, "{\"a\":\n 1}", JsonRow::As::String, JsonRow::As::Object},
    {11, "  [1] ", JsonRow::As::String, JsonRow::As::Array},
    {12, "[]", JsonRow::As::Array, JsonRow::As::Array},
    {13, "-0", JsonRow::As::Number, JsonRow::As::Number},
    {14, "1.50", JsonRow::As::Number, JsonRow::As::Number},
};

std::string json_rows_sql(Engine engine) {
  std::string out;
  for (const JsonRow& r : kJsonRows) {
    std::string literal = "NULL";
    if (r.json) {
      literal = "'";
      for (const char c : std::string_view(r.json)) {
        if (c == '\'') literal += '\'';
        if (c == '\\' && engine == Engine::Mysql) literal += '\\';
        literal += c;
      }
      literal += "'";
    }
    if (!out.empty()) out += ", ";
    out += engine == Engine::Postgres ? fmt::format("({0}, {1}, {1})", r.id, literal)
                                      : fmt::format("({}, {})", r.id, literal);
  }
  return out;
}

// The rows of a JSON or JSON Lines file as Qt reads them; Qt refuses a number past a double,
// which RFC 8259 allows a reader to do, so those of the data are brought within range first.
std::optional<QJsonArray> qt_rows(std::string text, ExportFormat format) {
  const std::string past_double[] = {"1" + std::string(400, '0'), "1e400"};
  for (const std::string& big : past_double) {
    for (std::size_t at = text.find(big); at != std::string::npos; at = text.find(big, at))
      text.replace(at, big.size(), "1e300");
  }
  QJsonArray rows;
  std::vector<std::string> docs;
  if (format == ExportFormat::Json) {
    docs.push_back(text);
  } else {
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start))
      docs.push_back("[" + text.substr(start, end - start) + "]");
    if (start != text.size()) return std::nullopt;  // every line ends in a line feed
  }
  for (const std::string& doc : docs) {
    QJsonParseError error;
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(doc), &error);
    if (error.error != QJsonParseError::NoError || !d.isArray()) {
      ADD_FAILURE() << error.errorString().toStdString() << " em " << doc.substr(0, 300);
      return std::nullopt;
    }
    for (const QJsonValue& v : d.array()) rows.append(v);
  }
  return rows;
}

bool is_as(const QJsonValue& v, JsonRow::As as) {
  switch (as) {
    case JsonRow::As::Object: return v.isObject();
    case JsonRow::As::Array: return v.isArray();
    case JsonRow::As::Number: return v.isDouble();
    case JsonRow::As::Bool: return v.isBool();
    case JsonRow::As::String: return v.isString();
    case JsonRow::As::Null: return v.isNull();
  }
  return false;
}

std::string client_output(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), &::pclose);
  std::string out;
  if (!pipe) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
  return out;
}

class JsonValuesRoundTrip : public ExportImportRoundTrip {
 protected:
  // The rows of `src` missing from `other`, plus the other way round (EXCEPT ALL both
  // ways), then other's row count, as the server's client prints them.
  std::string compare_by_client(const std::string& other, bool created) {
    const fs::path sql = dir_ / ("compare_" + other + ".sql");
    std::string cmd;
    if (db_->engine() == Engine::Postgres) {
      const std::string s = quote_ident(DbKind::Postgres, db_->schema());
      const std::string cols = created ? "id::int, j, jb::jsonb" : "id, j::text, jb";
      std::ofstream(sql) << fmt::format(
          "SELECT count(*) FROM ((SELECT id, j::text, jb FROM {0}.src EXCEPT ALL "
          "SELECT {2} FROM {0}.{1}) UNION ALL (SELECT {2} FROM {0}.{1} EXCEPT "
          "ALL SELECT id, j::text, jb FROM {0}.src)) d;\n"
          "SELECT count(*) FROM {0}.{1};\n",
          s, other, cols);
      const test::PgServer srv = test::pg_server();
      cmd = fmt::format(
          "PGPASSWORD='{}' PGSSLMODE=require {}/psql -X -q -At -v ON_ERROR_STOP=1 -h {} -p {} "
          "-U {} -d {} -f '{}' 2>&1",
          srv.password, srv.bin, srv.host, srv.port, srv.user, srv.db, sql.string());
    } else {
      std::ofstream(sql) << fmt::format(
          "SELECT COUNT(*) FROM ((SELECT id, HEX(j) FROM src EXCEPT ALL SELECT "
          "id, HEX(j) FROM {0}) UNION ALL (SELECT id, HEX(j) FROM {0} EXCEPT "
          "ALL SELECT id, HEX(j) FROM src)) d;\nSELECT COUNT(*) FROM {0};\n",
          other);
      const test::MysqlServer srv = test::mysql_server();
      cmd = fmt::format(
          "mariadb --no-defaults --skip-ssl -N -B -h{} -P{} -u{} -p'{}' {} < '{}' 2>&1", srv.host,
          srv.port, srv.user, srv.password, db_->mysql_database(), sql.string());
    }
    return client_output(cmd);
  }
};

TEST_P(JsonValuesRoundTrip, JsonColumnsComeBackAsTheServerHoldsThem) {
  const ExportFormat format = GetParam().format;
  const bool pg = db_->engine() == Engine::Postgres;
  const std::string columns =
      pg ? "id int PRIMARY KEY, j json, jb jsonb" : "id INT PRIMARY KEY, j JSON";
  ASSERT_TRUE(db_->exec(fmt::format("CREATE TABLE {} ({})", db_->sql_name("src"), columns)));
  ASSERT_TRUE(db_->exec(fmt::format("CREATE TABLE {} ({})", db_->sql_name("back"), columns)));
  ASSERT_TRUE(db_->exec(
      fmt::format("INSERT INTO {} VALUES {}", db_->sql_name("src"), json_rows_sql(db_->engine()))));
  const std::size_t count = std::size(kJsonRows);
  const fs::path path = dir_ / fmt::format("src.{}", export_extension(format));
  ExportOptions eo;
  eo.format = format;
  auto exported = run_export({{{db_->relation("src")}, path}}, eo, db_->conn(),
                             std::make_shared<ExportProgress>());
  ASSERT_TRUE(exported) << export_error_text(exported.error());
  ASSERT_EQ(exported->rows, count);

  const std::string text = test::read_file(path);
  const std::optional<QJsonArray> rows = qt_rows(text, format);
  ASSERT_TRUE(rows) << text;
  ASSERT_EQ(static_cast<std::size_t>(rows->size()), count);
  for (const QJsonValue& row : *rows) {
    const QJsonObject object = row.toObject();
    const int id = object.value(QLatin1String("id")).toInt();
    const auto* want = std::ranges::find(kJsonRows, id, &JsonRow::id);
    ASSERT_NE(want, std::end(kJsonRows)) << id;
    EXPECT_TRUE(is_as(object.value(QLatin1String("j")), want->as)) << "id " << id << ": " << text;
    if (pg) {
      EXPECT_TRUE(is_as(object.value(QLatin1String("jb")), want->jsonb_as))
          << "id " << id << ": " << text;
    }
  }

  // Into the table of the same structure, then into one the import creates.
  for (const bool created : {false, true}) {
    const std::string target = created ? "fresh" : "back";
    SCOPED_TRACE(target);
    ImportOptions io;
    io.format = import_format(format);
    io.target = created ? ImportTarget::NewTable : ImportTarget::ExistingTable;
    io.table = db_->table(target);
    auto preview = analyze_import_file(io, path.string(), true, db_->kind());
    ASSERT_TRUE(preview) << preview.error();
    bind_run_to_preview(*preview, io);
    auto imported = run_import(io, path.string(), db_->conn(), std::make_shared<ImportProgress>());
    ASSERT_TRUE(imported) << imported.error().message << ": "
                          << fmt::format("{}", fmt::join(imported.error().causes, ": "));
    EXPECT_EQ(imported->error_count, 0u);
    EXPECT_EQ(compare_by_client(target, created), fmt::format("0\n{}\n", count));
  }
}

std::vector<RoundTripCase> json_cases_of(Engine engine) {
  return {{engine, ExportFormat::Json}, {engine, ExportFormat::Jsonl}};
}

INSTANTIATE_TEST_SUITE_P(Pg, JsonValuesRoundTrip,
                         ::testing::ValuesIn(json_cases_of(Engine::Postgres)), case_name);
INSTANTIATE_TEST_SUITE_P(Mysql, JsonValuesRoundTrip,
                         ::testing::ValuesIn(json_cases_of(Engine::Mysql)), case_name);
TAVOLN_TEST_INSTANCE_LABELS(JsonValuesRoundTrip, Pg, pg);
TAVOLN_TEST_INSTANCE_LABELS(JsonValuesRoundTrip, Mysql, mysql);

}  // namespace
}  // namespace tavoln::db
