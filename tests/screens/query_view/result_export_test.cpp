// Result export: file names, the formats, an older file kept on failure and cancel, re-runs
// on a real PostgreSQL session without its time limit, which the next run sets again.
#include "screens/query_view/result_export.h"

#include "db/export/query_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "db/base/query_timeout.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "support/chosen_file_cases.h"
#include "support/labels.h"
#include "support/read_file.h"

namespace tavoln::ui {
namespace {

// Gives each test a private directory and a ready-made export job. The tests change a few fields
// of the job, run the export and compare the bytes of the file "out" with literal text.
class ResultExport : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           fmt::format("tavoln_rexport_{}_{}", getpid(),
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a directory of the same name may remain from an
    // earlier run. Its files would spoil the counts of files_in_dir(). Removing a path that
    // doesn't exist is no error.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The two rows cover the awkward values: text with a comma and quotes, a NULL and a binary cell.
  // The options start as those of the first export choice and only the format is replaced, so the
  // CSV flags keep that choice's values unless a test sets them.
  db::QueryExportJob request(db::ExportFormat f) {
    db::QueryExportJob r;
    r.path = dir_ / "out";
    r.columns = {"id", "nome"};
    r.rows = {{db::CellValue::integer(1), db::CellValue::text("a,\"b\"")},
              {db::CellValue::null(), db::CellValue::blob(10)}};
    r.options = export_choices()[0].options;
    r.options.format = f;
    return r;
  }
  // Counts the entries directly inside dir_, subfolders included, by walking to the end iterator
  // that {} stands for. A temporary file forgotten by an export raises the number.
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }
  std::filesystem::path dir_;
};

TEST(ResultExportNames, SanitizedWithTheFormatsExtension) {
  EXPECT_EQ(sanitize_file_name("Consulta 1", db::ExportFormat::Csv), "Consulta 1.csv");
  EXPECT_EQ(sanitize_file_name("Consulta 1", db::ExportFormat::Jsonl), "Consulta 1.jsonl");
  // Nine characters that file systems reserve each become one underscore, which gives the nine
  // underscores of the expected name.
  EXPECT_EQ(sanitize_file_name("a<b>c:d\"e/f\\g|h?i*j", db::ExportFormat::Sql),
            "a_b_c_d_e_f_g_h_i_j.sql");
  // Nothing is left once the spaces and dots are dropped, so the fixed name "exportacao" takes
  // over.
  EXPECT_EQ(sanitize_file_name("  . . ", db::ExportFormat::Json), "exportacao.json");
  // U+0085 is two bytes in UTF-8 but yields one underscore, so replacement goes by character and
  // not by byte. The dot and space at the end are dropped, not replaced.
  EXPECT_EQ(sanitize_file_name("x\x01\u0085y. ", db::ExportFormat::Csv), "x__y.csv");
}

TEST_F(ResultExport, WritesEachFormat) {
  struct Case {
    db::ExportFormat format;
    bool excel;
    const char* text;
  };
  // In CSV a NULL and a binary cell are both empty, so the second row is just the separator: a
  // comma in the plain form, a semicolon in the Excel one.
  const Case cases[] = {
      {db::ExportFormat::Csv, false, "id,nome\r\n1,\"a,\"\"b\"\"\"\r\n,\r\n"},
      {db::ExportFormat::Csv, true, "\xEF\xBB\xBFid;nome\r\n1;\"a,\"\"b\"\"\"\r\n;\r\n"},
      {db::ExportFormat::Json, false,
       "[\n  {\"id\":1,\"nome\":\"a,\\\"b\\\"\"},\n  {\"id\":null,\"nome\":null}\n]\n"},
      {db::ExportFormat::Jsonl, false,
       "{\"id\":1,\"nome\":\"a,\\\"b\\\"\"}\n{\"id\":null,\"nome\":null}\n"},
      {db::ExportFormat::Sql, false,
       "-- Resultado de consulta exportado pelo Tavoln\nSET client_encoding = 'UTF8';\nBEGIN;\n"
       "INSERT INTO \"resultado\" (\"id\", \"nome\") VALUES (1, 'a,\"b\"');\n"
       "INSERT INTO \"resultado\" (\"id\", \"nome\") VALUES (NULL, NULL);\nCOMMIT;\n"},
  };
  // Every pass writes to the same "out", so from the second one on the export replaces an existing
  // file. A count of one entry then also shows that the replacement left nothing beside it.
  for (const Case& c : cases) {
    db::QueryExportJob r = request(c.format);
    r.options.csv_excel = c.excel;
    // The SQL case depends on this: its expected text has double-quoted names and SET
    // client_encoding, which are PostgreSQL's.
    r.dialect = db::DbKind::Postgres;
    auto done = db::export_query_result(std::move(r));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->rows, 2u);
    // Only the binary cell counts. The real NULL in the same row lost nothing by being written as
    // NULL.
    EXPECT_EQ(done->blobs_as_null, 1u);
    EXPECT_EQ(test::read_file(dir_ / "out"), c.text);
    EXPECT_EQ(files_in_dir(), 1u);  // no temporary file left behind
  }
  // The first number is the rows, the second the binary cells. Each picks its own singular or
  // plural, thousands are grouped with a dot, and with zero binary cells the parenthesis
  // disappears, as the three calls show.
  EXPECT_EQ(export_done_text({1500, 3}, "/x/a.csv"),
            "1.500 linhas exportadas para /x/a.csv (3 células binárias foi como NULL)");
  EXPECT_EQ(export_done_text({1, 1}, "/a"),
            "1 linha exportada para /a (1 célula binária foi como NULL)");
  EXPECT_EQ(export_done_text({2, 0}, "/a"), "2 linhas exportadas para /a");
}

// Control characters are escaped as in the grid's JSON copy and the stored files: backspace
// and form feed by letter, the others below U+0020 as \u00XX; non-ASCII text and DEL as they are.
// For Excel in Portuguese a text cell that starts like a formula is guarded with a quote and
// numbers take the decimal comma; numbers are never guarded. The plain CSV writes them as
// they are.
TEST_F(ResultExport, ExcelCsvGuardsFormulaTextAndWritesDecimalCommas) {
  struct Case {
    const char* what;
    db::CellValue value;
    // Both expected texts hold the cell alone. The loop adds the byte order mark, the header and
    // the line ends.
    const char* excel;
    const char* plain;
  };
  // Quoting depends on the separator: the text -12,5 stays bare between semicolons but needs
  // quotes between commas. The decimal comma depends on the cell's type: real 18.9 becomes 18,9
  // for Excel, while the text "18.9" is left alone. A carriage return forces quotes in both forms,
  // a tab in neither.
  const Case cases[] = {
      {"text starting with =", db::CellValue::text("=HYPERLINK(\"http://x\";\"y\")"),
       "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\"", "\"=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\""},
      {"text starting with +", db::CellValue::text("+55 11 4000-0000"), "'+55 11 4000-0000",
       "+55 11 4000-0000"},
      // A text that reads as a number is a number to the spreadsheet too: no apostrophe.
      {"a signed number as text", db::CellValue::text("+1"), "+1", "+1"},
      {"a decimal-comma number as text", db::CellValue::text("-12,5"), "-12,5", "\"-12,5\""},
      {"text starting with -", db::CellValue::text("-2+3"), "'-2+3", "-2+3"},
      {"text starting with @", db::CellValue::text("@SUM(A1)"), "'@SUM(A1)", "@SUM(A1)"},
      {"text starting with a tab", db::CellValue::text("\tx"), "'\tx", "\tx"},
      {"text starting with a carriage return", db::CellValue::text("\rx"), "\"'\rx\"", "\"\rx\""},
      {"text with = inside", db::CellValue::text("a=b"), "a=b", "a=b"},
      {"a negative integer", db::CellValue::integer(-42), "-42", "-42"},
      {"a negative decimal", db::CellValue::real(-7.5), "-7,5", "-7.5"},
      {"a decimal", db::CellValue::real(18.9), "18,9", "18.9"},
      {"a numeric column", db::CellValue::numeric("-1234.50"), "-1234,50", "-1234.50"},
      {"a numeric text column", db::CellValue::text("18.9"), "18.9", "18.9"},
      {"a negative numeric text column", db::CellValue::text("-5"), "-5", "-5"},
      {"NULL", db::CellValue::null(), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool excel : {true, false}) {
      db::QueryExportJob r = request(db::ExportFormat::Csv);
      // This replaces the whole options, the format set by request() included, so the test relies
      // on choice 0 being the plain CSV and choice 1 the Excel one. Reordering export_choices()
      // breaks it.
      r.options = excel ? export_choices()[1].options : export_choices()[0].options;
      r.columns = {"v"};
      r.rows = {{c.value}};
      auto done = db::export_query_result(std::move(r));
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(test::read_file(dir_ / "out"), std::string(excel ? "\xEF\xBB\xBFv\r\n" : "v\r\n") +
                                                   (excel ? c.excel : c.plain) + "\r\n")
          << (excel ? "excel" : "plain");
    }
  }
  // A column name is a text cell too.
  db::QueryExportJob r = request(db::ExportFormat::Csv);
  r.options = export_choices()[1].options;
  r.columns = {"=x", "-y"};
  // Without rows the file is the header line alone, and the export still succeeds.
  r.rows = {};
  ASSERT_TRUE(db::export_query_result(std::move(r)));
  EXPECT_EQ(test::read_file(dir_ / "out"), "\xEF\xBB\xBF'=x;'-y\r\n");
}

TEST_F(ResultExport, JsonEscapesControlCharactersLikeEveryJsonWriter) {
  db::QueryExportJob r = request(db::ExportFormat::Jsonl);
  // The control character in the column name shows that object keys go through the same escaping
  // as values.
  r.columns = {"t\x01"};
  r.rows = {{db::CellValue::text("\b\f\n\r\t\x01\x1f\"\\/ação\x7f")}};
  auto done = db::export_query_result(std::move(r));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(test::read_file(dir_ / "out"),
            "{\"t\\u0001\":\"\\b\\f\\n\\r\\t\\u0001\\u001f\\\"\\\\/ação\x7f\"}\n");
}

TEST_F(ResultExport, FailedAndCancelledExportsKeepTheOlderFile) {
  { std::ofstream(dir_ / "out") << "antigo"; }
  db::QueryExportJob cancelled = request(db::ExportFormat::Csv);
  // With the two rows of request() this makes 5002, so the job has plenty left to write when the
  // cancel flag is seen.
  for (int i = 0; i < 5000; ++i)
    cancelled.rows.push_back(db::Row{db::CellValue::integer(1), db::CellValue::text("x")});
  // The flag is raised before the export starts, so the outcome doesn't depend on timing and no
  // second thread is needed.
  cancelled.cancel->store(true);
  auto c = db::export_query_result(std::move(cancelled));
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), db::kExportCancelled);
  EXPECT_EQ(test::read_file(dir_ / "out"), "antigo");

  auto conn = db::open_sqlite_file(dir_ / "a.db", true, false);
  ASSERT_TRUE(conn);
  db::QueryExportJob failing = request(db::ExportFormat::Json);
  // With rerun set the export reads from the statement in sql, so a query error can surface in the
  // middle of an export.
  failing.rerun = true;
  failing.sql = "SELECT * FROM nowhere";
  failing.connection = db::Connection(*conn);
  failing.shared = db::Connection(*conn);
  auto f = db::export_query_result(std::move(failing));
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().find("nowhere") != std::string::npos) << f.error();
  EXPECT_EQ(test::read_file(dir_ / "out"), "antigo");
  // Neither the cancelled nor the failed export may leave its partial output in the folder.
  EXPECT_EQ(files_in_dir(), 2u);  // the old file and the database only

  db::QueryExportJob nowhere = request(db::ExportFormat::Csv);
  // The parent folder doesn't exist and the export doesn't create it, so the job fails when it
  // opens its output.
  nowhere.path = dir_ / "missing-folder" / "out.csv";
  auto n = db::export_query_result(std::move(nowhere));
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().starts_with("Não foi possível criar ")) << n.error();
}

TEST_F(ResultExport, KeepsWhatTheUserHasAtTheChosenName) {
  // The shared helper holds the rules. It gets the directory, a way to export to a path of its
  // choice, and the bytes a successful export must leave there, which are the plain CSV of
  // request()'s rows.
  test::expect_chosen_file_rules(
      dir_,
      [&](const std::filesystem::path& path) -> std::expected<void, std::string> {
        db::QueryExportJob r = request(db::ExportFormat::Csv);
        r.path = path;
        auto done = db::export_query_result(std::move(r));
        if (!done) return std::unexpected(done.error());
        return {};
      },
      "id,nome\r\n1,\"a,\"\"b\"\"\"\r\n,\r\n");
}

TEST_F(ResultExport, ReRunsOnlyReadOnlyStatementsAndOpensASessionWhenTheSlotIsEmpty) {
  auto conn = db::open_sqlite_file(dir_ / "a.db", true, false);
  ASSERT_TRUE(conn);
  db::Connection c(*conn);
  // The recursive query counts from 1 and stops when x reaches 4500, so t holds exactly 4500 rows.
  ASSERT_TRUE(db::execute_script(c,
                                 "CREATE TABLE t(a INTEGER);"
                                 "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r "
                                 "WHERE x < 4500) INSERT INTO t SELECT x FROM r"));
  db::QueryExportJob r = request(db::ExportFormat::Jsonl);
  r.columns = {"a"};
  // The job carries no rows of its own, so the 4500 counted below can only come from running the
  // statement again.
  r.rows.clear();
  r.rerun = true;
  r.sql = "SELECT a FROM t ORDER BY a";
  r.shared = c;  // no slot: the tab's session was dropped for idleness
  auto done = db::export_query_result(std::move(r));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->rows, 4500u);

  db::QueryExportJob writing = request(db::ExportFormat::Csv);
  writing.rerun = true;
  // Starts with WITH and ends in a SELECT, yet it deletes. Judging a statement by its first or
  // last word would let it through.
  writing.sql = "WITH d AS (DELETE FROM t RETURNING a) SELECT a FROM d";
  writing.dialect = db::DbKind::Sqlite;
  writing.shared = c;
  EXPECT_FALSE(db::export_query_result(std::move(writing)));
  // The refusal alone isn't enough: all 4500 rows must still be there.
  auto count = db::run_script(c, "SELECT count(*) FROM t", 0, 1);
  ASSERT_TRUE(count);
  EXPECT_EQ(std::get<std::int64_t>(count->rows[0][0].v), 4500);
}

class ResultExportPg : public test::PgSchemaTest {
 protected:
  ResultExportPg() : PgSchemaTest("rexport_") {}
};

TAVOLN_TEST_LABELS(ResultExportPg, pg);

// The re-run reads without the tab's limit, and the tab's next run has the limit again
// because the runner knows its record is stale, not because the export put it back.
TEST_F(ResultExportPg, AReRunHasNoTimeLimitAndTheNextRunHasItAgain) {
  // This fixture has no directory of its own, so the test makes one and removes it at the end.
  const auto dir =
      std::filesystem::temp_directory_path() / fmt::format("tavoln_rexpg_{}", getpid());
  std::filesystem::create_directories(dir);
  // The limit is published without naming a connection, so it isn't tied to this session. The test
  // publishes 0 again before it ends.
  db::publish_query_timeout_secs(45);
  db::Connection tab = *conn_;
  db::set_query_timeout(tab, true);
  // Asks the server itself for the limit in force. The question goes through run_script, so it is
  // also the "next run" that must bring the limit back. A failed query gives "?", which matches no
  // expected value.
  auto shown = [&] {
    auto r = db::run_script(tab, "SHOW statement_timeout", 0, 1);
    return r && !r->rows.empty() ? db::value_to_string(r->rows[0][0]) : std::string("?");
  };
  EXPECT_EQ(shown(), "45s");
  db::QueryExportJob r;
  r.path = dir / "g.csv";
  r.columns = {"limite", "g"};
  r.rerun = true;
  // Each row carries the limit in force while it was read, so the file records what the export ran
  // under.
  r.sql =
      "SELECT current_setting('statement_timeout') AS limite, g FROM generate_series(1, 3000) g";
  r.connection = tab;
  r.shared = *conn_;
  r.dialect = db::DbKind::Postgres;
  auto done = db::export_query_result(std::move(r));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->rows, 3000u);
  const std::string csv = test::read_file(dir / "g.csv");
  // The first row is limit 0, which means none to PostgreSQL, and g = 1.
  EXPECT_NE(csv.find("0,1\r\n"), std::string::npos) << csv.substr(0, 80);
  // No row may show the limit, which also catches one that comes back partway through the 3000
  // rows.
  EXPECT_EQ(csv.find("45s"), std::string::npos);
  EXPECT_EQ(shown(), "45s");
  db::publish_query_timeout_secs(0);
  EXPECT_EQ(shown(), "0");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavoln::ui
