// Files imported by run_import into a new table on a SQLite file, a schema of the PostgreSQL
// test server and a database of the MariaDB one, read back from the server: a column widened
// after the rows its type was chosen from keeps every row under both policies, rows of other
// shapes keep their own values, a text with a NUL is refused where PostgreSQL cannot keep it,
// and a header without rows makes an empty table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/base/cell_value.h"
#include "db/import/engine_test_db.h"
#include "db/import/import_preview.h"
#include "db/import/jobs/import_jobs.h"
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
  std::expected<ImportResult, ImportRunError> import(const std::string& file,
                                                     const std::string& text,
                                                     const std::string& table, ImportFormat format,
                                                     ImportErrorPolicy policy) {
    const fs::path path = dir_ / file;
    test::write_file(path, text);
    ImportOptions o;
    o.format = format;
    o.target = ImportTarget::NewTable;
    o.table = db_->table(table);
    o.on_error = policy;
    o.encoding = ImportEncoding::Utf8;
    // As the dialog does: the analysis first, then the run over the tables it showed.
    auto preview = analyze_import_file(o, path.string(), true, connection_dialect(db_->conn()));
    if (!preview)
      return std::unexpected(ImportRunError{"prévia: " + preview.error(), {}, false, {}});
    if (preview->detected_delimiter) o.delimiter = *preview->detected_delimiter;
    std::vector<std::string> shown;
    for (const PreviewTable& t : preview->tables)
      if (t.name) shown.push_back(*t.name);
    o.preview_tables = std::move(shown);
    return run_import(o, path.string(), db_->conn(), std::make_shared<ImportProgress>());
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
  auto r = import("formas.csv", text, "formas", ImportFormat::Csv, ImportErrorPolicy::Abort);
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
                "Registro 2: o valor tem o caractere nulo (U+0000), que um texto do PostgreSQL "
                "não guarda");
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
          ? "Linha 550: O valor é longo demais para o tipo character varying(3)"
          : "Linha 550: O valor é longo demais para a coluna \"v\" (passa do "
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

INSTANTIATE_TEST_SUITE_P(, ImportRunValues, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace tavoln::db
