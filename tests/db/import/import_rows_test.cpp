// The import's row driver and target-table logic over a recording writer: resolving and
// creating tables, type inference from the buffered rows, widening, batches and the error
// policies, cancellation, tables the preview did not show, and the SQL script path.
#include "db/import/import_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/import/import_fakes.h"
#include "db/import/import_tables.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

using test::RecordingWriter;

// The format is left at the ImportOptions default, which the CSV tests below rely on; the JSON
// tests set `format` themselves. UTF-8 is fixed here so that no test using this helper depends on
// encoding detection.
ImportOptions csv_options(std::string table, ImportTarget target = ImportTarget::NewTable) {
  ImportOptions o;
  o.table = std::move(table);
  o.target = target;
  o.encoding = ImportEncoding::Utf8;
  return o;
}

// Drives import_rows from a string in place of a file. A test passes its own `progress` when it
// needs to cancel the run or read its counters afterwards.
std::expected<ImportResult, std::string> run(RecordingWriter& writer, const std::string& text,
                                             const ImportOptions& options,
                                             std::shared_ptr<ImportProgress> progress = nullptr) {
  // Each call without one gets a fresh progress, so neither a cancel flag nor a row count carries
  // over between runs in one test.
  if (!progress) progress = std::make_shared<ImportProgress>();
  return import_rows(writer, test::string_reader(text, 4096), options, progress);
}

std::string numbered_csv(std::size_t rows, const std::string& header = "n\n") {
  std::string text = header;
  for (std::size_t i = 1; i <= rows; ++i) text += std::to_string(i) + "\n";
  return text;
}

TAVOLN_TEST_LABELS(ImportRows, threads);

TEST(ImportRows, NewTableInfersTypesFromBufferedRows) {
  RecordingWriter writer;
  // Each column exercises one rule: 2.5 and 3 together make a REAL, the leading zeros of 007 and
  // 010 keep `codigo` as text, and a column with no value at all falls back to text.
  auto r = run(writer, "id,nome,preco,codigo,vazio\n1,Ana,2.5,007,\n2,Bia,3,010,\n",
               csv_options("clientes"));
  ASSERT_TRUE(r) << r.error();
  // Guards the indexing below: without it, a run that made fewer calls would read past the end of
  // the vector.
  ASSERT_GE(writer.calls.size(), 2u);
  EXPECT_EQ(writer.calls[0], "find clientes");
  EXPECT_EQ(writer.calls[1],
            "create clientes id:INTEGER nome:TEXT preco:REAL codigo:TEXT vazio:TEXT");
  EXPECT_EQ(r->tables, (std::vector<TableImportCount>{{"clientes", 2, true}}));
  EXPECT_EQ(writer.get("clientes")->rows.size(), 2u);
}

TEST(ImportRows, RowsHeldForTheInferenceStayWithinARecordsLimit) {
  // 65 bytes a row: past 256 the table is created from the four rows held, and a later text
  // value widens its column instead of being part of the inference.
  std::string text = "n,pad\n";
  // Rows 1 to 6 hold a number in `n` and rows 7 and 8 an "x", so the inferred type depends on how
  // many rows are held: four see only integers, all eight see text.
  for (int i = 1; i <= 8; ++i)
    text += (i <= 6 ? std::to_string(i) : std::string("x")) + "," + std::string(60, 'a') + "\n";
  RecordingWriter writer;
  ImportOptions o = csv_options("t");
  // The two values bind by position, so reordering the fields of `limits` would silently change
  // what this test sets.
  o.limits = {100, 256};
  auto r = run(writer, text, o);
  ASSERT_TRUE(r) << r.error();
  ASSERT_GE(writer.calls.size(), 2u);
  EXPECT_EQ(writer.calls[1], "create t n:INTEGER pad:TEXT");
  // The count covers both the rows held for the inference and those read after the table was
  // created.
  EXPECT_EQ(r->tables[0].rows, 8u);
  // Under the default limits all eight rows are seen first.
  RecordingWriter whole;
  auto w = run(whole, text, csv_options("t"));
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(whole.calls[1], "create t n:TEXT pad:TEXT");
}

TEST(ImportRows, HeaderOnlyCreatesTextColumns) {
  RecordingWriter writer(DbKind::Postgres);
  auto r = run(writer, "a,b\n", csv_options("t"));
  ASSERT_TRUE(r) << r.error();
  // With no value to infer from, every column gets the engine's text type, and the table is still
  // created. The CREATE is also the last call recorded.
  EXPECT_EQ(writer.calls.back(), "create t a:text b:text");
  EXPECT_EQ(r->tables[0].rows, 0u);
}

TEST(ImportRows, BlankColumnStaysTextAfterThousandRows) {
  // 1 000 blanks fix the column as Unknown (the engine's text type); the number after them
  // neither retypes it nor fails.
  std::string text = "a,b\n";
  for (int i = 0; i < 1000; ++i) text += "1,\n";
  text += "2,42\n";
  RecordingWriter writer(DbKind::Postgres);
  auto r = run(writer, text, csv_options("t"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(writer.calls[1], "create t a:bigint b:text");
  // The two calls are the find and the create. Inserts do not appear in `calls`, or the 1 001 rows
  // would show here.
  EXPECT_EQ(writer.calls.size(), 2u);  // no retype, no add
  EXPECT_TRUE(r->retyped_columns.empty());
  EXPECT_EQ(r->tables[0].rows, 1001u);
}

// SQLite's INTEGER column keeps a fraction as it is, so only text retypes it there.
TEST(ImportRows, WideningAfterCreation) {
  std::string text = "v\n";
  for (int i = 0; i < 1000; ++i) text += "1\n";
  // Both values come after the 1 000 integers that fixed the type. On PostgreSQL each forces its
  // own step, bigint to numeric for 1.5 and numeric to text for "abc", so the order of the two
  // lines matters.
  text += "1.5\nabc\n";
  RecordingWriter pg(DbKind::Postgres);
  auto r = run(pg, text, csv_options("t"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(pg.calls[1], "create t v:bigint");
  EXPECT_EQ(pg.calls[2], "retype t v:numeric");
  EXPECT_EQ(pg.calls[3], "retype t v:text");
  // A column widened twice is listed once, with the type it ended up with.
  EXPECT_EQ(r->retyped_columns, (std::vector<std::string>{"t.v (text)"}));
  RecordingWriter lite(DbKind::Sqlite);
  auto s = run(lite, text, csv_options("t"));
  ASSERT_TRUE(s);
  // Find, create and a single retype: 1.5 causes none here, so the one recorded comes from "abc".
  ASSERT_EQ(lite.calls.size(), 3u);
  EXPECT_EQ(lite.calls[2], "retype t v:TEXT");
  EXPECT_EQ(s->retyped_columns, (std::vector<std::string>{"t.v (TEXT)"}));
}

TEST(ImportRows, InferenceEdgesInOneFile) {
  RecordingWriter writer(DbKind::Mysql);
  // 9223372036854775807 is the largest signed 64-bit integer, so one more no longer fits BIGINT
  // and is kept as text rather than rounded. 123456789012345.6 has 16 significant digits and
  // becomes a DOUBLE. 0.10000000000000001 has 17 and names the same double as 0.1, so only text
  // keeps it as written.
  auto r = run(writer,
               "max,over,digits16,lossy17,zeros\n9223372036854775807,9223372036854775808,"
               "123456789012345.6,0.10000000000000001,007\n",
               csv_options("t"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(writer.calls[1],
            "create t max:BIGINT over:LONGTEXT digits16:DOUBLE lossy17:LONGTEXT zeros:LONGTEXT");
}

TEST(ImportRows, ResolvingTables) {
  // An empty `want_error` marks a case that must succeed; `exists` and `view` describe the table
  // placed in the fake before the run.
  struct Case {
    const char* name;
    ImportOptions options;
    bool exists;
    bool view;
    std::string want_error;
  };
  // The name differs in case from the stored "dados", so the one successful case also checks that
  // the lookup ignores case.
  ImportOptions truncating = csv_options("Dados", ImportTarget::ExistingTable);
  truncating.truncate = true;
  const std::vector<Case> cases = {
      {"blank name", csv_options("  "), false, false, "Dê um nome para a tabela de destino"},
      {"view", csv_options("dados", ImportTarget::ExistingTable), true, true,
       "\"dados\" é uma view: não dá para importar dados nela"},
      {"new over existing", csv_options("DADOS"), true, false,
       "Já existe uma tabela chamada \"dados\""},
      {"existing gone", csv_options("dados", ImportTarget::ExistingTable), false, false,
       "A tabela \"dados\" não existe mais no banco"},
      {"existing", truncating, true, false, ""},
  };
  for (const Case& c : cases) {
    RecordingWriter writer;
    if (c.exists) writer.tables.push_back({"dados", c.view, {"id", "nome"}, {{}}});
    // "Extra" differs from "extra" only in case, so it is renamed Extra_2. The target has neither
    // column, and its `nome` gets no field; `id` alone matches, which is enough for a row to be
    // imported.
    auto r = run(writer, "id,extra,Extra\n1,x,y\n2,z,w\n", c.options);
    if (c.want_error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      // The order matters: the columns are read before the table is emptied. The search uses the
      // name as the user typed it, and the later calls use the name the database returned.
      EXPECT_EQ(writer.calls,
                (std::vector<std::string>{"find Dados", "columns dados", "empty dados"}));
      EXPECT_EQ(r->tables, (std::vector<TableImportCount>{{"dados", 2, false}}));
      // The table had one row before; emptied, then the two imported.
      EXPECT_EQ(writer.get("dados")->rows.size(), 2u);
      // The names are expected in byte order, where "E" sorts before "e", not in the order of the
      // file.
      EXPECT_EQ(r->ignored_fields, (std::vector<std::string>{"dados.Extra_2", "dados.extra"}));
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.want_error) << c.name;
    }
  }
}

TEST(ImportRows, JsonTablesAndNewColumns) {
  RecordingWriter writer;
  // The existing table has just `id`, so the fields `Nome` and `nome` of the file have no column
  // to go to.
  writer.tables.push_back({"clientes", false, {"id"}, {}});
  // The file names its own tables, so "alvo" receives nothing. The NewTable target does not stop
  // rows from going into the existing "clientes" either.
  ImportOptions options = csv_options("alvo");
  options.format = ImportFormat::Json;
  auto r =
      run(writer,
          "{\"Clientes\": [{\"id\": 1, \"Nome\": \"x\", \"nome\": \"y\"}], \"novos\": [{\"a\": "
          "1}, {\"a\": 2, \"b\": \"t\"}], \"CLIENTES\": [{\"id\": 2}]}",
          options);
  ASSERT_TRUE(r) << r.error();
  // "Clientes" and "CLIENTES" resolve to one table, so their rows are added up in a single entry
  // (1 + 1 = 2), at the place where the table first appeared. The last value tells whether the run
  // created it.
  EXPECT_EQ(r->tables, (std::vector<TableImportCount>{{"clientes", 2, false}, {"novos", 2, true}}));
  // An existing table gains no columns: unknown fields are reported instead. Two spellings of one
  // name are listed separately.
  EXPECT_EQ(r->ignored_fields, (std::vector<std::string>{"clientes.Nome", "clientes.nome"}));
  // `b` first appears in the second record, and a table the run creates must still end up with it.
  EXPECT_EQ(writer.get("novos")->columns, (std::vector<std::string>{"a", "b"}));
}

TEST(ImportRows, JsonFieldsGoToTheirColumnsByNameInAnyOrder) {
  const std::string file =
      "[{\"id\": 1, \"nome\": \"Ana\", \"cidade\": \"Rio\"},"
      " {\"cidade\": \"Recife\", \"id\": 2, \"nome\": \"Bia\"},"
      " {\"nome\": \"Caio\", \"id\": 3}]";
  // The rows in the order id, nome, cidade, which is that of the first record. The third record
  // has no `cidade`, so its value there is null and not one left over from the row before.
  const std::vector<std::vector<ImportValue>> want = {
      {ImportValue::integer(1), ImportValue::of_text("Ana"), ImportValue::of_text("Rio")},
      {ImportValue::integer(2), ImportValue::of_text("Bia"), ImportValue::of_text("Recife")},
      {ImportValue::integer(3), ImportValue::of_text("Caio"), ImportValue::null()}};
  // Into a new table, and into an existing one whose columns come in another order.
  RecordingWriter fresh;
  ImportOptions options = csv_options("t");
  options.format = ImportFormat::Json;
  auto made = run(fresh, file, options);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(fresh.get("t")->columns, (std::vector<std::string>{"id", "nome", "cidade"}));
  EXPECT_EQ(fresh.get("t")->rows, want);

  RecordingWriter existing;
  existing.tables.push_back({"t", false, {"cidade", "id", "nome"}, {}});
  options.target = ImportTarget::ExistingTable;
  auto into = run(existing, file, options);
  ASSERT_TRUE(into) << into.error();
  std::vector<std::vector<ImportValue>> by_target;
  // Reorders each expected row to the target's cidade, id, nome: the first becomes Rio, 1, Ana.
  // Matching fields by position instead of by name would fail here.
  for (const auto& row : want) by_target.push_back({row[2], row[0], row[1]});
  EXPECT_EQ(existing.get("t")->rows, by_target);
}

TEST(ImportRows, NoMatchingFieldIsARowError) {
  RecordingWriter writer;
  writer.tables.push_back({"t", false, {"id"}, {}});
  ImportOptions options = csv_options("t", ImportTarget::ExistingTable);
  options.on_error = ImportErrorPolicy::Skip;
  auto r = run(writer, "x\n1\n", options);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(
      r->errors,
      (std::vector<std::string>{"Linha 2 de \"t\": nenhum campo corresponde às colunas de \"t\""}));
}

TEST(ImportRows, SkipKeepsFiveTextsAndCountsAll) {
  RecordingWriter writer;
  ImportOptions options = csv_options("t");
  options.on_error = ImportErrorPolicy::Skip;
  for (std::uint64_t line : {3, 4, 6, 8, 9, 10, 12}) writer.bad_positions.insert(line);
  auto r = run(writer, numbered_csv(20), options);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->error_count, 7u);
  EXPECT_EQ(r->errors, (std::vector<std::string>{
                           "Linha 3 de \"t\": valor inválido", "Linha 4 de \"t\": valor inválido",
                           "Linha 6 de \"t\": valor inválido", "Linha 8 de \"t\": valor inválido",
                           "Linha 9 de \"t\": valor inválido"}));
  // 20 rows less the 7 refused.
  EXPECT_EQ(r->tables[0].rows, 13u);
  options.on_error = ImportErrorPolicy::Abort;
  RecordingWriter aborting;
  aborting.bad_positions.insert(5);
  EXPECT_EQ(run(aborting, numbered_csv(20), options).error(), "Linha 5 de \"t\": valor inválido");
  // A failure that ended the engine's transaction stops the run even under Skip.
  options.on_error = ImportErrorPolicy::Skip;
  RecordingWriter fatal;
  fatal.bad_positions = {3, 5};
  fatal.fatal_positions = {5};
  EXPECT_EQ(run(fatal, numbered_csv(20), options).error(), "Linha 5 de \"t\": valor inválido");
}

TEST(ImportRows, BatchErrorNamesItsLines) {
  // 1 234 rows in batches of 500: the batch holding line 701 fails as a whole.
  RecordingWriter writer;
  writer.batch = 500;
  writer.bad_positions.insert(701);
  auto r = run(writer, numbered_csv(1234), csv_options("t"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Linhas 502 a 1001 de \"t\": valor inválido");
  // The failed batch adds no row and no later one is inserted, which leaves just the first batch
  // in the fake.
  EXPECT_EQ(writer.get("t")->rows.size(), 500u);
  RecordingWriter fine;
  fine.batch = 500;
  auto ok = run(fine, numbered_csv(1234), csv_options("t"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(fine.get("t")->rows.size(), 1234u);
  // A failure of the last batch, found at the final flush.
  RecordingWriter last;
  last.batch = 500;
  last.bad_positions.insert(1200);
  EXPECT_EQ(run(last, numbered_csv(1234), csv_options("t")).error(),
            "Linhas 1002 a 1235 de \"t\": valor inválido");
}

TEST(ImportRows, CancelStopsAtTheNextRowAndAtTheEnd) {
  auto progress = std::make_shared<ImportProgress>();
  // Set before the run starts, so the check at the first row already stops it and nothing is
  // inserted.
  progress->cancelled = true;
  RecordingWriter writer;
  auto r = run(writer, numbered_csv(3), csv_options("t"), progress);
  ASSERT_FALSE(r);
  EXPECT_TRUE(is_import_cancelled(r.error()));
  EXPECT_EQ(writer.inserts, 0u);
  // A header-only file has no row to check at: the final check still cancels.
  RecordingWriter empty;
  // Reuses the progress that is already cancelled; nothing in the first run cleared the flag.
  EXPECT_TRUE(is_import_cancelled(run(empty, "a\n", csv_options("t"), progress).error()));
  auto counted = std::make_shared<ImportProgress>();
  RecordingWriter counting;
  ASSERT_TRUE(run(counting, numbered_csv(1500), csv_options("t"), counted));
  // Data rows only: the header is not counted.
  EXPECT_EQ(counted->rows.load(), 1500u);
}

TEST(ImportRows, OnlyTablesThePreviewShowed) {
  // Row 600 of a JSON Lines file names a table the preview (500 rows) never saw.
  std::string text;
  for (int i = 1; i <= 700; ++i) {
    // Odd rows go to "a" and even ones to "B", except row 600. "B" against the "b" of the preview
    // list also checks that names are compared without regard to case: otherwise row 2 would be
    // refused first.
    const char* table = i == 600 ? "segredo" : (i % 2 ? "a" : "B");
    text += "{\"_table\": \"" + std::string(table) + "\", \"v\": " + std::to_string(i) + "}\n";
  }
  ImportOptions options = csv_options("alvo");
  options.format = ImportFormat::Jsonl;
  // Makes the stakes visible: had "segredo" been resolved like the other tables, its existing row
  // would have been deleted.
  options.truncate = true;
  options.preview_tables = std::vector<std::string>{"a", "b"};
  RecordingWriter writer;
  writer.tables.push_back({"segredo", false, {"v"}, {{ImportValue::integer(1)}}});
  auto r = run(writer, text, options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "O arquivo cita a tabela \"segredo\", que não aparecia na prévia");
  EXPECT_EQ(writer.get("segredo")->rows.size(), 1u);  // never emptied
  // Not even a find may mention the table, so the preview list has to be checked before the writer
  // is called for it.
  for (const std::string& call : writer.calls) EXPECT_EQ(call.find("segredo"), std::string::npos);
  // Without the restriction the same file imports.
  options.preview_tables.reset();
  RecordingWriter open;
  ASSERT_TRUE(run(open, text, options));
}

TEST(ImportRows, TargetColumnsForHeaderlessFiles) {
  RecordingWriter writer;
  writer.tables.push_back({"t", false, {"id", "nome"}, {}});
  ImportOptions options = csv_options("t", ImportTarget::ExistingTable);
  // Without a header the fields take the names of the target's columns by position, so both match
  // and none is reported as ignored.
  options.header = false;
  auto r = run(writer, "1,Ana\n2,Bia\n", options);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->tables[0].rows, 2u);
  EXPECT_TRUE(r->ignored_fields.empty());
  RecordingWriter fresh;
  options.target = ImportTarget::NewTable;
  ASSERT_TRUE(run(fresh, "1,Ana\n", options));
  // A new table has no names to borrow, so they are generated, counting from 1. The first line is
  // data and takes part in the inference.
  EXPECT_EQ(fresh.calls.back(), "create t coluna_1:INTEGER coluna_2:TEXT");
}

// Writes each code unit low byte first, so é (U+00E9) becomes the bytes E9 00. It adds no byte
// order mark: a caller that needs one starts its text with U+FEFF.
std::string utf16le(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

TEST(ImportRows, Utf16FilesOfEveryFormat) {
  struct Case {
    ImportFormat format;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {ImportFormat::Csv, u"\uFEFFnome\nJosé\n"},
      {ImportFormat::Json, u"\uFEFF[{\"nome\": \"José\"}]"},
      {ImportFormat::Jsonl, u"\uFEFF{\"nome\": \"José\"}\n"},
      {ImportFormat::Sql, u"\uFEFFINSERT INTO t VALUES ('José');"},
  };
  for (const Case& c : cases) {
    // The format's number in the file name keeps the cases from overwriting one another's file.
    const auto path =
        test::write_temp_file("imp_utf16_" + std::to_string(int(c.format)), utf16le(c.text));
    ImportOptions options = csv_options("t");
    options.format = c.format;
    options.encoding = ImportEncoding::Auto;
    // Auto has to be resolved against the file first. The result then goes both to
    // open_import_file and into the options, so that the reader and the row driver agree on the
    // encoding.
    auto encoding = import_read_encoding(options, path.string());
    ASSERT_TRUE(encoding);
    EXPECT_EQ(*encoding, ImportEncoding::Utf16Le);
    options.encoding = *encoding;
    auto progress = std::make_shared<ImportProgress>();
    auto opened = open_import_file(path.string(), *encoding, kImportRunBuffer, progress);
    ASSERT_TRUE(opened);
    RecordingWriter writer;
    auto r = import_rows(writer, std::move(opened->reader), options, progress);
    ASSERT_TRUE(r) << int(c.format) << ": " << r.error();
    if (c.format == ImportFormat::Sql) {
      // Neither the byte order mark nor the closing semicolon is part of the statement the writer
      // receives.
      EXPECT_EQ(writer.statements, (std::vector<std::string>{"INSERT INTO t VALUES ('José')"}));
    } else {
      ASSERT_NE(writer.get("t"), nullptr);
      EXPECT_EQ(writer.get("t")->columns, (std::vector<std::string>{"nome"}));
      EXPECT_EQ(writer.get("t")->rows,
                (std::vector<std::vector<ImportValue>>{{ImportValue::of_text("José")}}));
      // Progress counts the bytes of the file, not those of the decoded text: the CSV case has 11
      // code units with its mark, so `done` ends at 22.
      EXPECT_EQ(progress->done.load(), utf16le(c.text).size());
    }
  }
}

// The encoding stays at its default, which the byte order mark case and the Windows-1252 test
// below rely on.
ImportOptions sql_options(ImportErrorPolicy policy = ImportErrorPolicy::Abort) {
  ImportOptions o;
  o.format = ImportFormat::Sql;
  o.on_error = policy;
  return o;
}

// The script's own BEGIN, COMMIT and ROLLBACK become a savepoint inside the run's transaction;
// one with no transaction open does nothing, as its client only warns.
TEST(ImportScript, OwnTransactionControlBecomesASavepoint) {
  // `run` is what must reach the writer, savepoint statements included, while `commands` counts
  // only the script's own statements. An empty `mysql_run` means MySQL expects the same as the
  // others.
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> run;
    std::size_t commands;
    std::vector<std::string> mysql_run = {};  // where MySQL differs
  };
  const std::string open = "SAVEPOINT tavoln_script";
  const std::string release = "RELEASE SAVEPOINT tavoln_script";
  // A rollback takes two statements: this one undoes the work but leaves the savepoint in place,
  // so a RELEASE must follow before the next BEGIN sets it again.
  const std::string undo = "ROLLBACK TO SAVEPOINT tavoln_script";
  const std::vector<Case> cases = {
      {"empty", "", {}, 0},
      {"comments only", "-- nada\n/* nada */", {}, 0},
      {"own BEGIN/COMMIT",
       "\xEF\xBB\xBF"
       "begin;\nINSERT INTO t VALUES (1);\nCommit;\nEND;\nrollback;",
       {open, "INSERT INTO t VALUES (1)", release},
       1},
      {"START TRANSACTION and ABORT",
       "START TRANSACTION;\nINSERT INTO t VALUES (2);\nabort;\nstart transaction read only;\ncommit;",
       {open, "INSERT INTO t VALUES (2)", undo, release, open, release},
       1},
      // A BEGIN inside the open transaction: a warning under psql and sqlite3, a commit on MySQL.
      {"BEGIN whatever follows",
       "BEGIN TRANSACTION;\nBEGIN WORK;\nSELECT 1;\nEND;",
       {open, "SELECT 1", release},
       1,
       {open, release, open, "SELECT 1", release}},
      {"a ROLLBACK TO the script's savepoint runs",
       "BEGIN;\nSAVEPOINT s;\nROLLBACK WORK TO SAVEPOINT s;\nCOMMIT;",
       {open, "SAVEPOINT s", "ROLLBACK WORK TO SAVEPOINT s", release},
       2},
      {"START alone is not transaction control", "START SLAVE;", {"START SLAVE"}, 1},
  };
  for (DbKind kind : {DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql}) {
    for (const Case& c : cases) {
      RecordingWriter writer(kind);
      auto progress = std::make_shared<ImportProgress>();
      auto r = import_rows(writer, test::string_reader(c.script), sql_options(), progress);
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      const auto& want = kind == DbKind::Mysql && !c.mysql_run.empty() ? c.mysql_run : c.run;
      EXPECT_EQ(writer.statements, want) << c.name << " " << static_cast<int>(kind);
      EXPECT_EQ(r->commands, c.commands) << c.name;
      EXPECT_TRUE(r->tables.empty());
      // Holds for the empty script too: the total is never left at zero.
      EXPECT_GE(progress->total.load(), 1u);
    }
  }
}

// The clients roll back a transaction the script leaves open as they close: such a script,
// a dump cut before its COMMIT, is refused.
TEST(ImportScript, AScriptEndingInsideItsOwnBeginIsRefused) {
  const std::string script = "CREATE TABLE t (x INT);\nBEGIN;\nINSERT INTO t VALUES (3);\n";
  for (DbKind kind : {DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Skip does not soften this: the open transaction belongs to the whole script, not to one
    // statement that could be passed over.
    for (ImportErrorPolicy policy : {ImportErrorPolicy::Abort, ImportErrorPolicy::Skip}) {
      RecordingWriter writer(kind);
      auto r = import_rows(writer, test::string_reader(script), sql_options(policy),
                           std::make_shared<ImportProgress>());
      ASSERT_FALSE(r);
      // Only the start of the message is fixed here; the line is that of the BEGIN, not that of
      // the end of the script.
      EXPECT_TRUE(
          r.error().starts_with("Comando da linha 2: a transação que o script abre aqui "
                                "não termina"))
          << r.error();
    }
  }
  // A BEGIN inside the open transaction is only warned about: the error names the first one.
  RecordingWriter twice(DbKind::Postgres);
  auto nested =
      import_rows(twice, test::string_reader("BEGIN;\nBEGIN;\nINSERT INTO t VALUES (3);\n"),
                  sql_options(), std::make_shared<ImportProgress>());
  ASSERT_FALSE(nested);
  EXPECT_TRUE(nested.error().starts_with("Comando da linha 1: ")) << nested.error();
  // On MySQL a statement that commits by itself ends the transaction first.
  RecordingWriter writer(DbKind::Mysql);
  // CREATE TABLE commits implicitly on MySQL, so by the end of the script no transaction is open
  // and there is nothing to refuse.
  auto r = import_rows(
      writer, test::string_reader("BEGIN;\nINSERT INTO t VALUES (3);\nCREATE TABLE u (x INT);\n"),
      sql_options(), std::make_shared<ImportProgress>());
  EXPECT_TRUE(r) << r.error();
}

TEST(ImportScript, AScriptPastItsLimitIsRefusedBeforeAnythingRuns) {
  // One statement that never ends, as a hostile or cut file holds: only the limit stops it.
  const std::string unterminated = "INSERT INTO t VALUES ('" + std::string(5000, 'x');
  // 26 + 4 000 + 1 = 4 027 bytes, just under the limit. The line of dashes is a comment: it takes
  // up room but yields no statement.
  const std::string fits = "INSERT INTO t VALUES (1);\n" + std::string(4000, '-') + "\n";
  for (DbKind kind : {DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql}) {
    ImportOptions options = sql_options();
    options.limits.script = 4096;
    RecordingWriter big(kind);
    auto refused = import_rows(big, test::string_reader(unterminated), options,
                               std::make_shared<ImportProgress>());
    ASSERT_FALSE(refused) << static_cast<int>(kind);
    EXPECT_EQ(refused.error(),
              "O script passa de 4 KB: divida-o em partes, ou use Restaurar backup para um "
              "backup inteiro");
    EXPECT_TRUE(big.statements.empty());
    RecordingWriter small(kind);
    auto ran =
        import_rows(small, test::string_reader(fits), options, std::make_shared<ImportProgress>());
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(small.statements, std::vector<std::string>{"INSERT INTO t VALUES (1)"});
  }
}

TEST(ImportScript, BeginNotAtomicBlockRuns) {
  RecordingWriter writer(DbKind::Mysql);
  // The semicolon inside the block must not split it: it has to reach the writer as one statement,
  // although it begins with the same word as a transaction's BEGIN.
  const std::string block = "BEGIN NOT ATOMIC\n  INSERT INTO t VALUES (1);\nEND";
  auto r = import_rows(writer, test::string_reader("BEGIN;\n" + block + ";\nCOMMIT;\n"),
                       sql_options(), std::make_shared<ImportProgress>());
  ASSERT_TRUE(r) << r.error();
  // The block counts as a BEGIN that commits, so the script's own COMMIT has nothing left.
  ASSERT_EQ(writer.statements.size(), 2u);
  EXPECT_EQ(writer.statements[0], "SAVEPOINT tavoln_script");
  EXPECT_TRUE(writer.statements[1].starts_with("BEGIN NOT ATOMIC")) << writer.statements[1];
  // Only the block counts: the BEGIN became a savepoint, and the COMMIT sent nothing.
  EXPECT_EQ(r->commands, 1u);
}

TEST(ImportScript, IncompleteStatementsJoinAndFailWithTheirLine) {
  RecordingWriter writer(DbKind::Sqlite);
  // The fake reports a statement with more BEGIN than END words as incomplete.
  const std::string joined =
      "SELECT 1;\nCREATE TRIGGER x AFTER INSERT ON t FOR EACH ROW BEGIN SELECT 2; SELECT 3; END;";
  auto ok = import_rows(writer, test::string_reader(joined), sql_options(),
                        std::make_shared<ImportProgress>());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->commands, 2u);
  EXPECT_TRUE(writer.statements.back().ends_with("END")) << writer.statements.back();
  RecordingWriter open_block(DbKind::Postgres);
  auto bad = import_rows(open_block,
                         test::string_reader("SELECT 1;\n\nDO $$ BEGIN PERFORM 1; $$;\nSELECT 4"),
                         sql_options(), std::make_shared<ImportProgress>());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Comando da linha 3: está incompleto (faltou um END?)");
}

TEST(ImportScript, ErrorsUnderEachPolicy) {
  std::string script;
  for (int i = 1; i <= 9; ++i) script += (i % 4 ? "SELECT FAIL" : "SELECT ok") + std::string(";\n");
  RecordingWriter skipping;
  auto r = import_rows(skipping, test::string_reader(script), sql_options(ImportErrorPolicy::Skip),
                       std::make_shared<ImportProgress>());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->error_count, 7u);
  EXPECT_EQ(r->commands, 2u);
  EXPECT_EQ(r->errors.size(), 5u);
  EXPECT_EQ(r->errors[0], "Comando da linha 1: erro de sintaxe");
  EXPECT_EQ(r->errors[3], "Comando da linha 5: erro de sintaxe");
  RecordingWriter aborting;
  // The second statement follows a line break and two spaces. The line reported is that of its
  // first word, not that of the semicolon before it.
  EXPECT_EQ(import_rows(aborting, test::string_reader("SELECT 1;\n  SELECT FAIL;"), sql_options(),
                        std::make_shared<ImportProgress>())
                .error(),
            "Comando da linha 2: erro de sintaxe");
  auto cancelled = std::make_shared<ImportProgress>();
  // Cancelled before the start, so not even the first statement may reach the writer.
  cancelled->cancelled = true;
  RecordingWriter none;
  EXPECT_TRUE(is_import_cancelled(
      import_rows(none, test::string_reader("SELECT 1;"), sql_options(), cancelled).error()));
  EXPECT_TRUE(none.statements.empty());
}

TEST(ImportScript, Windows1252ScriptIsDecoded) {
  RecordingWriter writer;
  // The byte E9 followed by a quote is not valid UTF-8, but it is é in Windows-1252. No encoding
  // is set, so the import has to work this out itself and hand the writer UTF-8.
  auto r = import_rows(writer, test::string_reader("INSERT INTO t VALUES ('Jos\xE9');"),
                       sql_options(), std::make_shared<ImportProgress>());
  ASSERT_TRUE(r);
  EXPECT_EQ(writer.statements, (std::vector<std::string>{"INSERT INTO t VALUES ('José')"}));
}

}  // namespace
}  // namespace tavoln::db
