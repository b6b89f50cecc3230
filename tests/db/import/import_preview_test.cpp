// The file analysis the import dialog shows, on real files: delimiter
// detection, the 500-row limit and the samples, columns joined by case, tables
// joined by case, the head of an SQL script, and the type names per engine.
#include "db/import/import_preview.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/labels.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

// Each test writes raw bytes to a file in the fixture's temporary directory, runs
// analyze_import_file on it for one engine, and compares the preview it gets back with values
// worked out by hand. The flag passed after the path turns the detection of the CSV tests on; the
// JSON and script tests leave it off. Two tests hand the preview on to bind_run_to_preview, to
// check what a run takes over from it. Delimiter detection is tested without the fixture, straight
// on strings.
class ImportPreviewTest : public ::testing::Test {
 protected:
  // The stream is a temporary, so it is flushed and closed at the end of its own statement, before
  // the path goes back to be read. Binary mode keeps line ends and byte-order marks as given.
  // Writing the same name again replaces the file.
  std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static ImportOptions options(ImportFormat format) {
    ImportOptions o;
    o.format = format;
    return o;
  }
  std::filesystem::path dir_ = test::fresh_temp_dir("impw_preview");
};

TAVOLN_TEST_LABELS(ImportPreviewTest, threads);

TEST(ImportDelimiterDetection, CountsOnlyTheFirstLineOutsideQuotes) {
  // A tie goes to the comma, then to the semicolon before the pipe: the first case has two of each
  // and gives Comma, "a|b|c;d;e" has two of each and gives Semicolon. In the quoted case only the
  // comma stands outside the quotes, so one comma beats three hidden semicolons. Text with no
  // delimiter falls back to Comma.
  const std::vector<std::pair<std::string, CsvDelimiter>> cases = {
      {"a;b,c;d,e\n", CsvDelimiter::Comma},
      {"a;b;c;d,e,f\n", CsvDelimiter::Semicolon},
      {"\"a;b;c;d\",e\n", CsvDelimiter::Comma},
      {"a,b\nc;d;e;f\n", CsvDelimiter::Comma},
      {"a\tb\tc;d,e\n", CsvDelimiter::Tab},
      {"a|b|c|d;e;f\n", CsvDelimiter::Pipe},
      {"a|b|c;d;e\n", CsvDelimiter::Semicolon},
      {"a|b;c\n", CsvDelimiter::Semicolon},
      {"", CsvDelimiter::Comma}};
  for (const auto& [head, delimiter] : cases)
    EXPECT_EQ(detect_csv_delimiter(head), delimiter) << head;
}

TEST_F(ImportPreviewTest, ACsvFileStopsAtFiveHundredRowsWithSixSamples) {
  std::string text = "id;nome;valor\n";
  for (int i = 1; i <= 10000; ++i) text += std::to_string(i) + ";n" + std::to_string(i) + ";1.5\n";
  auto p = analyze_import_file(options(ImportFormat::Csv), write_file("a.csv", text), true,
                               DbKind::Sqlite);
  // The assertion has to come before the result is dereferenced. The streamed error is only
  // evaluated when the assertion fails, so it is not asked of a result that holds a value.
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->detected_delimiter, CsvDelimiter::Semicolon);
  EXPECT_EQ(p->detected_encoding, ImportEncoding::Utf8);
  // The size is the whole file's, although the analysis stops counting rows at 500 of the 10000.
  EXPECT_EQ(p->file_size, text.size());
  ASSERT_EQ(p->tables.size(), 1u);
  const PreviewTable& t = p->tables[0];
  EXPECT_EQ(t.columns, (std::vector<std::string>{"id", "nome", "valor"}));
  EXPECT_EQ(t.column_types, (std::vector<std::string>{"INTEGER", "TEXT", "REAL"}));
  EXPECT_EQ(t.rows_read, 500u);
  EXPECT_TRUE(t.truncated);
  ASSERT_EQ(t.sample_rows.size(), 6u);
  // A CSV file names no table, so the name stays unset.
  EXPECT_FALSE(t.name);
}

// A document that names its tables is read to its end: a table after the first one's 500
// rows is shown, and the run is held to the tables shown.
TEST_F(ImportPreviewTest, AFileNamingItsTablesShowsEveryTable) {
  std::string text = "{\"t1\": [";
  // Doubled braces are fmt's escape for one brace: the second pass appends ,{"id": 2}. The 600
  // rows put t1 past the 500-row limit with two more tables still to come.
  for (int i = 1; i <= 600; ++i) text += fmt::format("{}{{\"id\": {}}}", i > 1 ? "," : "", i);
  text += "], \"t2\": [{\"id\": 1}, {\"id\": 2}, {\"id\": 3}], \"t3\": [{\"x\": \"a\"}]}";
  auto p = analyze_import_file(options(ImportFormat::Json), write_file("a.json", text), false,
                               DbKind::Sqlite);
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->tables.size(), 3u);
  // Complete speaks of the set of tables, truncated of the rows of one table: here the first is
  // true while t1 is cut at 500.
  EXPECT_TRUE(p->complete);
  EXPECT_EQ(p->tables[0].name, "t1");
  EXPECT_EQ(p->tables[0].rows_read, 500u);
  EXPECT_TRUE(p->tables[0].truncated);
  EXPECT_EQ(p->tables[1].name, "t2");
  EXPECT_EQ(p->tables[1].rows_read, 3u);
  EXPECT_FALSE(p->tables[1].truncated);
  EXPECT_EQ(p->tables[2].name, "t3");
  ImportOptions run;
  bind_run_to_preview(*p, run);
  EXPECT_EQ(run.preview_tables, (std::vector<std::string>{"t1", "t2", "t3"}));

  // Rows without a table name stop at the limit as before: the preview is not complete.
  std::string lines;
  for (int i = 1; i <= 600; ++i) lines += fmt::format("{{\"id\": {}}}\n", i);
  auto q = analyze_import_file(options(ImportFormat::Jsonl), write_file("b.jsonl", lines), false,
                               DbKind::Sqlite);
  ASSERT_TRUE(q) << q.error();
  EXPECT_FALSE(q->complete);
  // The same options still hold t1, t2 and t3 from the first binding, so this also checks that
  // binding an incomplete preview clears an older list.
  bind_run_to_preview(*q, run);
  EXPECT_FALSE(run.preview_tables);
}

// Records with fewer or more fields than the header are counted, not hidden.
TEST_F(ImportPreviewTest, RowsOfAnotherFieldCountAreCounted) {
  // Against a header of three, "1,2", "3" and the last "1,2" are short, "4,5,6,7" is long and
  // "8,9,10" fits: 3 short, 1 long, 5 read. Rows of the wrong length still count as read.
  auto p = analyze_import_file(options(ImportFormat::Csv),
                               write_file("r.csv", "a,b,c\n1,2\n3\n4,5,6,7\n8,9,10\n1,2\n"), true,
                               DbKind::Sqlite);
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->tables.size(), 1u);
  EXPECT_EQ(p->tables[0].short_rows, 3u);
  EXPECT_EQ(p->tables[0].long_rows, 1u);
  EXPECT_EQ(p->tables[0].rows_read, 5u);
  // Without a header there is no width to hold the rows to, so "1,2" followed by "3" counts as
  // neither short nor long.
  ImportOptions without = options(ImportFormat::Csv);
  without.header = false;
  auto q = analyze_import_file(without, write_file("r2.csv", "1,2\n3\n"), true, DbKind::Sqlite);
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->tables[0].short_rows + q->tables[0].long_rows, 0u);
}

// With ";" a column of numbers written with a decimal comma is typed as numbers and shown
// with a point; any other text in it, or the choice turned off, keeps it text.
TEST_F(ImportPreviewTest, DecimalCommaColumnsAreReadAsNumbers) {
  // Only preco qualifies: 1,5 and -0,25 are numbers and its empty third cell does not spoil that.
  // In milhar the thousands point keeps 1.234,5 as text, in misto the x does. The plain integers
  // of inteiro are typed as numbers but are not listed as a decimal comma column.
  const std::string text =
      "id;preco;nome;milhar;misto;inteiro\n1;1,5;a;1.234,5;1,5;7\n2;-0,25;b;2.000,0;x;8\n"
      "3;;c;;2,5;9\n";
  const std::string path = write_file("v.csv", text);
  auto p = analyze_import_file(options(ImportFormat::Csv), path, true, DbKind::Postgres);
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->detected_delimiter, CsvDelimiter::Semicolon);
  const PreviewTable& t = p->tables[0];
  EXPECT_EQ(t.column_types,
            (std::vector<std::string>{"bigint", "numeric", "text", "text", "text", "bigint"}));
  EXPECT_EQ(t.decimal_comma_columns, (std::vector<std::string>{"preco"}));
  EXPECT_EQ(t.sample_rows[0][1], ImportValue::of_text("1.5"));
  EXPECT_EQ(t.sample_rows[1][1], ImportValue::of_text("-0.25"));
  ImportOptions run;
  run.delimiter = CsvDelimiter::Semicolon;
  bind_run_to_preview(*p, run);
  EXPECT_EQ(run.decimal_comma_columns, (std::vector<std::string>{"preco"}));

  ImportOptions off = options(ImportFormat::Csv);
  off.decimal_comma = false;
  auto q = analyze_import_file(off, path, true, DbKind::Postgres);
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->tables[0].column_types[1], "text");
  EXPECT_TRUE(q->tables[0].decimal_comma_columns.empty());
  // With the choice off the sample keeps the file's own spelling, comma included.
  EXPECT_EQ(q->tables[0].sample_rows[0][1], ImportValue::of_text("1,5"));
}

TEST_F(ImportPreviewTest, TypeNamesFollowTheEngine) {
  // One fractional value widens the column from integer to real, and the null has no say in the
  // type.
  const std::string path = write_file("a.jsonl", "{\"v\": 1}\n{\"v\": 2.5}\n{\"v\": null}\n");
  const std::vector<std::pair<DbKind, std::string>> cases = {
      {DbKind::Sqlite, "REAL"}, {DbKind::Postgres, "numeric"}, {DbKind::Mysql, "DOUBLE"}};
  for (const auto& [kind, type] : cases) {
    auto p = analyze_import_file(options(ImportFormat::Jsonl), path, false, kind);
    ASSERT_TRUE(p) << p.error();
    ASSERT_EQ(p->tables.size(), 1u);
    EXPECT_EQ(p->tables[0].column_types, (std::vector<std::string>{type}));
    EXPECT_FALSE(p->tables[0].truncated);
    EXPECT_FALSE(p->detected_encoding);
  }
}

TEST_F(ImportPreviewTest, FieldsAndTablesThatDifferOnlyInCaseAreOne) {
  auto lines = analyze_import_file(
      options(ImportFormat::Jsonl),
      write_file("a.jsonl", "{\"a\": 1, \"b\": 2}\n{\"B\": 3, \"c\": 4}\n"), false, DbKind::Sqlite);
  ASSERT_TRUE(lines) << lines.error();
  ASSERT_EQ(lines->tables.size(), 1u);
  EXPECT_EQ(lines->tables[0].columns, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(lines->tables[0].sample_rows.size(), 2u);
  // B in the second record lands in column b, which keeps the spelling seen first. The field a is
  // missing from that record and shows as null.
  EXPECT_EQ(lines->tables[0].sample_rows[1][1], ImportValue::integer(3));
  EXPECT_EQ(lines->tables[0].sample_rows[1][0], ImportValue::null());

  // T1 is added to t1 under the first spelling, so the rows come to 1 + 2 = 3.
  auto doc = analyze_import_file(
      options(ImportFormat::Json),
      write_file("a.json", "{\"t1\": [{\"x\": 1}], \"T1\": [{\"x\": 2}, {\"x\": 3}]}"), false,
      DbKind::Sqlite);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tables.size(), 1u);
  EXPECT_EQ(doc->tables[0].name, "t1");
  EXPECT_EQ(doc->tables[0].rows_read, 3u);
}

TEST_F(ImportPreviewTest, AnSqlScriptShowsItsFirstFourteenLines) {
  std::string script = "\xEF\xBB\xBF";
  for (int i = 1; i <= 20; ++i) script += "SELECT " + std::to_string(i) + ";\r\n";
  auto p = analyze_import_file(options(ImportFormat::Sql), write_file("a.sql", script), false,
                               DbKind::Sqlite);
  ASSERT_TRUE(p) << p.error();
  EXPECT_TRUE(p->tables.empty());
  ASSERT_TRUE(p->sql_text);
  std::string expected;
  // The expected text has no byte-order mark, no carriage returns and no line end after the
  // fourteenth line, although the file has all three. The inner parentheses build a std::string
  // first, since two character pointers cannot be added.
  for (int i = 1; i <= 14; ++i)
    expected += (i > 1 ? "\n" : "") + ("SELECT " + std::to_string(i) + ";");
  EXPECT_EQ(*p->sql_text, expected);

  // The 4096th byte falls inside "é": the accents before it stay UTF-8.
  std::string accented = "-- ação\n";
  // The first line takes 10 bytes, as ç and ã are two each, so 4085 x follow and the next
  // character starts at index 4095.
  accented += std::string(4095 - accented.size(), 'x');
  accented += "\xC3\xA9 fim\n";
  // Plain char may be signed, which would make this byte negative and unequal to 0xC3 without the
  // cast.
  ASSERT_EQ(static_cast<unsigned char>(accented[4095]), 0xC3);
  auto cut = analyze_import_file(options(ImportFormat::Sql), write_file("b.sql", accented), false,
                                 DbKind::Sqlite);
  ASSERT_TRUE(cut) << cut.error();
  // Half a character at the cut must not send the whole head to Windows-1252, which would turn
  // each accent into two characters.
  EXPECT_TRUE(cut->sql_text->starts_with("-- ação\n")) << cut->sql_text->substr(0, 20);
}

TEST_F(ImportPreviewTest, AHeaderOnlyFileShowsItsColumnsAndNoRows) {
  // A missing last line end and blank lines after the header add no rows. With no value to judge
  // by, the columns fall back to TEXT.
  for (const char* text : {"id,nome\n", "id,nome", "id,nome\r\n\r\n\n"}) {
    auto p = analyze_import_file(options(ImportFormat::Csv), write_file("empty.csv", text), true,
                                 DbKind::Sqlite);
    ASSERT_TRUE(p) << p.error();
    ASSERT_EQ(p->tables.size(), 1u);
    EXPECT_EQ(p->tables[0].columns, (std::vector<std::string>{"id", "nome"}));
    EXPECT_EQ(p->tables[0].column_types, (std::vector<std::string>{"TEXT", "TEXT"}));
    EXPECT_TRUE(p->tables[0].sample_rows.empty());
    EXPECT_EQ(p->tables[0].rows_read, 0u);
  }
}

TEST_F(ImportPreviewTest, AMissingFileIsNamed) {
  auto p = analyze_import_file(options(ImportFormat::Csv), (dir_ / "nada.csv").string(), true,
                               DbKind::Sqlite);
  ASSERT_FALSE(p);
  // Only the file's name is looked for, so the rest of the message may change freely.
  EXPECT_NE(p.error().find("nada.csv"), std::string::npos) << p.error();
}

} // namespace
} // namespace tavoln::db
