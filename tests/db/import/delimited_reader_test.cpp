// The delimited text reader: records, quoting, line numbers, header names and values, with
// a recording sink over readers that hand the bytes over in small steps; the reading ahead on
// a thread of its own delivers what the reading on one thread does.
#include "db/import/delimited_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/import/import_fakes.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

using test::null_field;
using test::RecordingSink;
using test::SinkRow;
using test::text_field;

// What one reading leaves behind. The sink keeps the rows it got before an error, so a test can
// look at both the error and the rows that came ahead of it.
struct Read {
  RecordingSink sink;
  std::expected<void, std::string> result;
  std::uint64_t replaced = 0;
};

// Reads the same bytes twice, on one thread and then ahead on another, and expects both to agree.
// Tests that go through here cover both readings, though they are handed the result of the
// one-thread run.
Read read_csv(const std::string& bytes, ImportOptions options = {},
              CsvDelimiter delimiter = CsvDelimiter::Comma) {
  // Auto is settled before either reading starts, so both get the same fixed encoding; a caller
  // that sets Windows1252 keeps it.
  if (options.encoding == ImportEncoding::Auto) options.encoding = ImportEncoding::Utf8;
  Read out;
  // A small buffer and 5-byte reads: records cross every refill.
  auto reader = test::string_reader(bytes, 16, 1);
  out.result = read_delimited_rows(*reader, options, delimiter, out.sink, &out.replaced);
  // Read ahead on another thread, every case gives the same rows, lines, outcome and count.
  Read ahead;
  // The first run has already moved its reader forward, so the second needs a new one over the
  // same bytes.
  auto again = test::string_reader(bytes, 16, 1);
  ahead.result = read_delimited_rows_ahead(*again, options, delimiter, ahead.sink, &ahead.replaced);
  // The outcomes must match on failure too, down to the error text. The printed input is cut to
  // 200 bytes because some bodies run to megabytes.
  EXPECT_EQ(ahead.result, out.result) << bytes.substr(0, 200);
  EXPECT_EQ(ahead.sink.began, out.sink.began);
  EXPECT_EQ(ahead.sink.rows, out.sink.rows) << bytes.substr(0, 200);
  EXPECT_EQ(ahead.replaced, out.replaced);
  return out;
}

// Calls the record splitter directly, below header names, NULLs and the field count check, and
// gathers each record's fields and, if asked, the line it starts on.
std::vector<std::vector<CsvField>> split_all(const std::string& bytes, char delimiter,
                                             std::vector<std::uint64_t>* lines = nullptr) {
  auto reader = test::string_reader(bytes, 16, 3);
  // One cursor serves the whole loop: each call goes on from where the one before it ended.
  CsvCursor cursor{*reader, delimiter, 0, {}, {}, nullptr};
  std::vector<std::vector<CsvField>> out;
  std::vector<CsvField> fields;
  for (;;) {
    auto r = split_csv_record(cursor, fields);
    EXPECT_TRUE(r);
    // There are two ways out: an error, already reported by the EXPECT above, and an empty
    // optional at the end of the text. Without the first, a failing reader would dereference a
    // missing value below.
    if (!r || !*r) return out;
    if (lines) lines->push_back(**r);
    // This has to copy, as the next call fills the same vector again. The two-record cases would
    // also show it if fields of the record before were left in.
    out.push_back(fields);
  }
}

// The quoted flag is part of what is compared, because it later tells a bare empty field, read as
// NULL, from a quoted one, read as empty text.
CsvField f(std::string bytes, bool quoted = false) { return {std::move(bytes), quoted}; }

TEST(CsvSplit, RecordsAndQuoting) {
  struct Case {
    const char* name;
    std::string bytes;
    char delimiter;
    std::vector<std::vector<CsvField>> want;
    std::vector<std::uint64_t> lines;
  };
  // A quote opens quoting at the start of a field and is plain text later on. Text after the
  // closing quote joins the field, which still counts as quoted. A CR is dropped just before the
  // LF that ends the record.
  const std::vector<Case> cases = {
      {"quoted comma and doubled quote",
       "a,\"b,\"\"c\"\"\",d\n",
       ',',
       {{f("a"), f("b,\"c\"", true), f("d")}},
       {1}},
      {"quoted newline keeps the start line",
       "1,\"x\r\ny\"\n2,z\n",
       ',',
       {{f("1"), f("x\r\ny", true)}, {f("2"), f("z")}},
       {1, 3}},
      {"blank lines skipped but counted", "a\n\r\n\nb\n", ',', {{f("a")}, {f("b")}}, {1, 4}},
      {"spaces are not blank", "a,b\n  \n", ',', {{f("a"), f("b")}, {f("  ")}}, {1, 2}},
      {"quote inside a field is plain", "ab\"c,d\n", ',', {{f("ab\"c"), f("d")}}, {1}},
      {"text after the closing quote", "\"a\"b,c\n", ',', {{f("ab", true), f("c")}}, {1}},
      {"CR LF dropped, inner CR kept", "a\rb,c\r\n", ',', {{f("a\rb"), f("c")}}, {1}},
      {"tab delimiter", "a,b\tc\n", '\t', {{f("a,b"), f("c")}}, {1}},
      {"no final newline", "x,y", ',', {{f("x"), f("y")}}, {1}},
      {"empty fields", ",,", ',', {{f(""), f(""), f("")}}, {1}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint64_t> lines;
    EXPECT_EQ(split_all(c.bytes, c.delimiter, &lines), c.want) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(CsvRead, HeaderNames) {
  // The byte order mark must not become part of the first name, or "a" would not match the later
  // "A" and "a".
  Read r = read_csv(
      "\xEF\xBB\xBF"
      "a,,A,a, b \n");
  ASSERT_TRUE(r.result);
  ASSERT_EQ(r.sink.began.size(), 1u);
  // Traced by position: the empty second name becomes coluna_2; "A" equals "a" without regard to
  // case and gets _2; the next "a" is the third of that name and gets _3; " b " loses its spaces.
  EXPECT_EQ(r.sink.began[0].second, (std::vector<std::string>{"a", "coluna_2", "A_2", "a_3", "b"}));
  // The header alone begins the table, even with no row after it.
  EXPECT_TRUE(r.sink.rows.empty());
  // Unicode case: "Ação" and "AÇÃO" are the same name.
  Read u = read_csv("Ação,AÇÃO\n");
  // The suffix shows that case is folded beyond ASCII, while each name keeps its own spelling.
  EXPECT_EQ(u.sink.began[0].second, (std::vector<std::string>{"Ação", "AÇÃO_2"}));
}

// Without the choice to accept them, a record of another field count than the header stops
// the reading at its line, after the rows before it.
TEST(CsvRead, ARaggedRecordStopsTheReadingUnlessAccepted) {
  struct Case {
    const char* bytes;
    // Null means the text reads even under the strict default.
    const char* error;
  };
  const Case cases[] = {
      {"a,b,c\n1,2,3\n4,5\n",
       "Linha 3: 2 campos, mas o cabeçalho tem 3 (marque \"Aceitar linhas com outro número de "
       "campos\" para importar assim)"},
      {"a,b\n1,2\n\n3,4,5\n",
       "Linha 4: 3 campos, mas o cabeçalho tem 2 (marque \"Aceitar linhas com outro número de "
       "campos\" para importar assim)"},
      {"a\n1\n\"x,y\"\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Read refused = read_csv(c.bytes);
    if (c.error) {
      ASSERT_FALSE(refused.result);
      EXPECT_EQ(refused.result.error(), c.error);
      // Both refused texts have one good row before the ragged one, and it has already been
      // delivered.
      EXPECT_EQ(refused.sink.rows.size(), 1u);
    } else {
      EXPECT_TRUE(refused.result);
    }
    // The same bytes again, now with the choice made: short and long records both read through.
    ImportOptions accept;
    accept.accept_ragged = true;
    EXPECT_TRUE(read_csv(c.bytes, accept).result);
  }
}

// The columns the preview read with a decimal comma get a point; others keep their text.
TEST(CsvRead, DecimalCommaColumnsGetAPoint) {
  ImportOptions o;
  // The listed name differs in case from the header's "preco" and must still match it.
  o.decimal_comma_columns = {"Preco"};
  Read r = read_csv("id;preco;nome\n1;1,5;2,5\n2;abc;x\n3;-0,25;\n", o, CsvDelimiter::Semicolon);
  ASSERT_TRUE(r.result) << r.result.error();
  ASSERT_EQ(r.sink.rows.size(), 3u);
  EXPECT_EQ(r.sink.rows[0].row[1], text_field("preco", "1.5"));
  // This value looks like a decimal too, but nome is not listed, so its comma stays.
  EXPECT_EQ(r.sink.rows[0].row[2], text_field("nome", "2,5"));
  // A value that is not a number passes through a listed column unchanged.
  EXPECT_EQ(r.sink.rows[1].row[1], text_field("preco", "abc"));
  EXPECT_EQ(r.sink.rows[2].row[1], text_field("preco", "-0.25"));
  // The column list is still set here; switching decimal_comma off is enough to keep "1,5" as
  // written.
  o.decimal_comma = false;
  Read off = read_csv("id;preco\n1;1,5\n", o, CsvDelimiter::Semicolon);
  ASSERT_TRUE(off.result);
  EXPECT_EQ(off.sink.rows[0].row[1], text_field("preco", "1,5"));
}

TEST(CsvRead, EmptyFilesDeliverNothing) {
  // No bytes, blank lines alone, and a lone byte order mark: none of them holds a header record.
  for (const std::string bytes : {"", "\n\r\n\n", "\xEF\xBB\xBF"}) {
    Read r = read_csv(bytes);
    ASSERT_TRUE(r.result);
    // No header means no table is begun, yet the reading succeeds.
    EXPECT_TRUE(r.sink.began.empty());
    EXPECT_TRUE(r.sink.rows.empty());
  }
}

TEST(CsvRead, RowsAndValues) {
  ImportOptions accept;
  accept.accept_ragged = true;
  Read r = read_csv("id,name\n1,x,y\n7\n1,,\"\"\n\n\"a\nb\",c\n9,z\n", accept);
  ASSERT_TRUE(r.result);
  const std::vector<SinkRow> want = {
      {std::nullopt,
       {text_field("id", "1"), text_field("name", "x"), text_field("coluna_3", "y")},
       2},
      {std::nullopt, {text_field("id", "7")}, 3},
      {std::nullopt, {text_field("id", "1"), null_field("name"), text_field("coluna_3", "")}, 4},
      {std::nullopt, {text_field("id", "a\nb"), text_field("name", "c")}, 6},
      {std::nullopt, {text_field("id", "9"), text_field("name", "z")}, 8},
  };
  EXPECT_EQ(r.sink.rows, want);
  ImportOptions keep_empty;
  // With this off, bare and quoted empty fields both arrive as empty text.
  keep_empty.empty_as_null = false;
  Read k = read_csv("a,b,c\n1,,\"\"\n", keep_empty);
  ASSERT_EQ(k.sink.rows.size(), 1u);
  EXPECT_EQ(k.sink.rows[0].row,
            (ImportRow{text_field("a", "1"), text_field("b", ""), text_field("c", "")}));
}

TEST(CsvRead, BlankLinesAreSkippedInOneColumnToo) {
  Read r = read_csv("v\r\n1\r\n\r\n3\r\n\r\n\n");
  ASSERT_TRUE(r.result);
  const std::vector<SinkRow> want = {{std::nullopt, {text_field("v", "1")}, 2},
                                     {std::nullopt, {text_field("v", "3")}, 4}};
  EXPECT_EQ(r.sink.rows, want);
  ImportOptions no_header;
  no_header.header = false;
  // Here the first record is data as well, so two rows remain around the blank line.
  Read h = read_csv("1\n\n3\n", no_header);
  EXPECT_EQ(h.sink.rows.size(), 2u);
  // Taken as a record, the blank line would have one field against two and stop the reading as
  // ragged.
  Read two = read_csv("a,b\n1,2\n\n3,4\n");
  EXPECT_EQ(two.sink.rows.size(), 2u);
  // A quoted empty field is a value, not a blank line.
  Read quoted = read_csv("v\n\"\"\n");
  ASSERT_EQ(quoted.sink.rows.size(), 1u);
  EXPECT_EQ(quoted.sink.rows[0].row, (ImportRow{text_field("v", "")}));
}

TEST(CsvRead, AnUnclosedQuoteIsAnErrorNamingItsLine) {
  struct Case {
    std::string bytes;
    std::string want;
    // Rows delivered before the error. The last case opens its quote in the header itself, so no
    // row can come first.
    std::size_t rows_before;
  };
  const std::vector<Case> cases = {
      {"a,b\n1,2\n3,\"4\n5,6\n7,8\n",
       "Linha 3: as aspas abertas nesta linha não se fecham até o fim do arquivo", 1},
      {"a\n\"", "Linha 2: as aspas abertas nesta linha não se fecham até o fim do arquivo", 0},
      {"\"a\nb,c\n", "Linha 1: as aspas abertas nesta linha não se fecham até o fim do arquivo", 0},
  };
  for (const Case& c : cases) {
    Read r = read_csv(c.bytes);
    ASSERT_FALSE(r.result) << c.bytes;
    EXPECT_EQ(r.result.error(), c.want);
    EXPECT_EQ(r.sink.rows.size(), c.rows_before);
  }
}

// The csv-spectrum cases, written out: each file's rows as the header names them.
TEST(CsvRead, SpectrumCases) {
  using Rows = std::vector<ImportRow>;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> header;
    Rows want;
  };
  const std::vector<Case> cases = {
      {"comma_in_quotes",
       "first,last,address,city,zip\nJohn,Doe,120 any st.,\"Anytown, WW\",08123\n",
       {"first", "last", "address", "city", "zip"},
       {{text_field("first", "John"), text_field("last", "Doe"),
         text_field("address", "120 any st."), text_field("city", "Anytown, WW"),
         text_field("zip", "08123")}}},
      {"empty",
       "a,b,c\n1,\"\",\"\"\n2,3,4\n",
       {"a", "b", "c"},
       {{text_field("a", "1"), text_field("b", ""), text_field("c", "")},
        {text_field("a", "2"), text_field("b", "3"), text_field("c", "4")}}},
      {"empty_crlf",
       "a,b,c\r\n1,\"\",\"\"\r\n2,3,4\r\n",
       {"a", "b", "c"},
       {{text_field("a", "1"), text_field("b", ""), text_field("c", "")},
        {text_field("a", "2"), text_field("b", "3"), text_field("c", "4")}}},
      {"escaped_quotes",
       "a,b\n1,\"ha \"\"ha\"\" ha\"\n3,4\n",
       {"a", "b"},
       {{text_field("a", "1"), text_field("b", "ha \"ha\" ha")},
        {text_field("a", "3"), text_field("b", "4")}}},
      {"json",
       "key,val\n1,\"{\"\"type\"\": \"\"Point\"\"}\"\n",
       {"key", "val"},
       {{text_field("key", "1"), text_field("val", "{\"type\": \"Point\"}")}}},
      {"newlines",
       "a,b,c\n1,2,3\n\"Once upon \na time\",5,6\n7,8,9\n",
       {"a", "b", "c"},
       {{text_field("a", "1"), text_field("b", "2"), text_field("c", "3")},
        {text_field("a", "Once upon \na time"), text_field("b", "5"), text_field("c", "6")},
        {text_field("a", "7"), text_field("b", "8"), text_field("c", "9")}}},
      {"newlines_crlf",
       "a,b,c\r\n1,2,3\r\n\"Once upon \r\na time\",5,6\r\n7,8,9\r\n",
       {"a", "b", "c"},
       {{text_field("a", "1"), text_field("b", "2"), text_field("c", "3")},
        {text_field("a", "Once upon \r\na time"), text_field("b", "5"), text_field("c", "6")},
        {text_field("a", "7"), text_field("b", "8"), text_field("c", "9")}}},
      {"quotes_and_newlines",
       "a,b\n1,\"ha \n\"\"ha\"\" \nha\"\n3,4\n",
       {"a", "b"},
       {{text_field("a", "1"), text_field("b", "ha \n\"ha\" \nha")},
        {text_field("a", "3"), text_field("b", "4")}}},
      {"simple",
       "a,b,c\n1,2,3\n",
       {"a", "b", "c"},
       {{text_field("a", "1"), text_field("b", "2"), text_field("c", "3")}}},
      {"simple_crlf",
       "a,b,c\r\n1,2,3\r\n",
       {"a", "b", "c"},
       {{text_field("a", "1"), text_field("b", "2"), text_field("c", "3")}}},
      {"utf8",
       "a,b,c\n1,2,3\n4,5,ʤ\n",
       {"a", "b", "c"},
       {{text_field("a", "1"), text_field("b", "2"), text_field("c", "3")},
        {text_field("a", "4"), text_field("b", "5"), text_field("c", "ʤ")}}},
      {"location_coordinates",
       "Contact Name,Address\n\"Ana\",\"\"\n",
       {"Contact Name", "Address"},
       {{text_field("Contact Name", "Ana"), text_field("Address", "")}}},
      {"empty_fields_are_null", "a,b\n,\n", {"a", "b"}, {{null_field("a"), null_field("b")}}},
      {"header_only", "a,b,c\n", {"a", "b", "c"}, {}},
  };
  for (const Case& c : cases) {
    Read r = read_csv(c.bytes);
    ASSERT_TRUE(r.result) << c.name << ": " << r.result.error();
    // Checked before began[0] is read, and it also shows that the table is begun once for each
    // text.
    ASSERT_EQ(r.sink.began.size(), 1u) << c.name;
    EXPECT_EQ(r.sink.began[0].second, c.header) << c.name;
    Rows rows;
    // Keeps just the named values; the start lines are dropped here, as RowsAndValues checks them.
    for (const SinkRow& row : r.sink.rows) rows.push_back(row.row);
    EXPECT_EQ(rows, c.want) << c.name;
  }
}

TEST(CsvRead, ALimitHoldsUpToItsLastByte) {
  // A record's limit counts a line with its line feed.
  const std::string open_quote = "\"" + std::string(100, 'y') + "\n";  // 102 bytes
  struct Case {
    const char* name;
    std::string record;  // after the header line "a,b\n"
    std::string error;   // empty: the record reads
    // The field limit comes first, then the record limit. At 1000 the field limit is out of reach,
    // so the 256-byte record limit decides; the field cases lower it to 64.
    ImportLimits limits = {1000, 256};
  };
  const std::string record_error = "Linha 2: registro grande demais (mais de 256 bytes)";
  const std::string field_error = "Linha 2: campo grande demais (mais de 64 bytes)";
  // Line at the limit: 60 + 1 + 194 + 1 for the line feed = 256. The last line has no line feed,
  // so 195 fits there. Quoted lines: 2 + 102 + 150 + 2 = 256, and one more "y" fails with a hint
  // about the open quote. The field limit leaves the quotes out: 64 letters in quotes still fit.
  const std::vector<Case> cases = {
      {"line at the limit", std::string(60, 'x') + "," + std::string(194, 'x') + "\n", ""},
      {"line one past", std::string(60, 'x') + "," + std::string(195, 'x') + "\n", record_error},
      {"last line at the limit", std::string(60, 'x') + "," + std::string(195, 'x'), ""},
      {"last line one past", std::string(60, 'x') + "," + std::string(196, 'x'), record_error},
      {"quoted lines at the limit",
       "1," + open_quote + std::string(256 - 2 - open_quote.size() - 2, 'y') + "\"\n", ""},
      {"quoted lines one past",
       "1," + open_quote + std::string(256 - 2 - open_quote.size() - 1, 'y') + "\"\n",
       record_error + "; as aspas abertas na linha 2 não se fecharam?"},
      {"field at the limit", std::string(64, 'x') + ",1\n", "", {64, 256}},
      {"field one past", std::string(65, 'x') + ",1\n", field_error, {64, 256}},
      {"quoted field at the limit", "\"" + std::string(64, 'x') + "\",1\n", "", {64, 256}},
      {"quoted field one past", "\"" + std::string(65, 'x') + "\",1\n", field_error, {64, 256}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportOptions options;
    options.limits = c.limits;
    Read r = read_csv("a,b\n" + c.record, options);
    if (c.error.empty()) {
      ASSERT_TRUE(r.result) << r.result.error();
      EXPECT_EQ(r.sink.rows.size(), 1u);
    } else {
      ASSERT_FALSE(r.result);
      EXPECT_EQ(r.result.error(), c.error);
    }
  }
}

// Calls the reader directly because the sink must know its target columns before the reading
// starts.
TEST(CsvRead, WithoutHeaderUsesTargetColumns) {
  ImportOptions options;
  options.header = false;
  RecordingSink sink;
  sink.target = std::vector<std::string>{"id", "nome"};
  auto reader = test::string_reader("1,x,extra\n");
  // The text has commas but the delimiter is a semicolon, so the whole line is one field. It takes
  // the first target name, and having fewer fields than the two target columns is no error.
  ASSERT_TRUE(read_delimited_rows(*reader, options, CsvDelimiter::Semicolon, sink));
  EXPECT_EQ(sink.target_asked, 1);
  EXPECT_TRUE(sink.began.empty());
  ASSERT_EQ(sink.rows.size(), 1u);
  EXPECT_EQ(sink.rows[0].row, (ImportRow{text_field("id", "1,x,extra")}));
  // This sink has no target columns set, so the names come from the field positions.
  Read plain = read_csv("1;2\n", options, CsvDelimiter::Semicolon);
  EXPECT_EQ(plain.sink.rows[0].row,
            (ImportRow{text_field("coluna_1", "1"), text_field("coluna_2", "2")}));
}

TEST(CsvRead, DecodesFieldsAndCountsReplacements) {
  ImportOptions latin;
  latin.encoding = ImportEncoding::Windows1252;
  // In Windows-1252 the byte E9 is "é" and 80 is "€"; neither is valid UTF-8 standing alone like
  // this.
  Read r = read_csv("nome\nJos\xE9\n\x80\n", latin);
  ASSERT_EQ(r.sink.rows.size(), 2u);
  EXPECT_EQ(r.sink.rows[0].row[0].value.text, "José");
  EXPECT_EQ(r.sink.rows[1].row[0].value.text, "€");
  // Detected as UTF-8, a later Windows-1252 byte becomes U+FFFD and is counted.
  Read u = read_csv("nome\nJos\xE9\nok\nx\xE9\xE9\n");
  EXPECT_EQ(u.sink.rows[0].row[0].value.text, "Jos\xEF\xBF\xBD");
  // One replacement in the first row and two in the last: each stray E9 counts on its own, as no
  // continuation byte follows it.
  EXPECT_EQ(u.replaced, 3u);
}

TEST(CsvRead, StopsOnSinkErrorAndStop) {
  RecordingSink failing;
  // The sink records the row it fails on, so two rows are kept, and its error text comes back
  // unchanged.
  failing.fail_at = 2;
  auto reader = test::string_reader("a\n1\n2\n3\n");
  ImportOptions options;
  auto r = read_delimited_rows(*reader, options, CsvDelimiter::Comma, failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "falhou aqui");
  EXPECT_EQ(failing.rows.size(), 2u);
  RecordingSink stopping;
  stopping.stop_at = 1;
  auto reader2 = test::string_reader("a\n1\n2\n3\n");
  // A stop asked for by the sink counts as success, unlike a failure, and the rows after it are
  // not delivered.
  ASSERT_TRUE(read_delimited_rows(*reader2, options, CsvDelimiter::Comma, stopping));
  EXPECT_EQ(stopping.rows.size(), 1u);
}

// The plain CsvRead tests carry the label too, because read_csv also runs the reading that uses a
// second thread.
TAVOLN_TEST_LABELS(CsvRead, threads);
TAVOLN_TEST_LABELS(CsvReadAhead, threads);

// Many chunks' worth of records: multi-line quoted fields, NULLs and wide records.
std::string many_records(std::size_t count) {
  // Each record has three fields, matching the header, so the strict field count check passes.
  std::string out = "id,nome,nota\n";
  for (std::size_t i = 1; i <= count; ++i) {
    // Record 97 spans two lines, holds doubled quotes and ends in a bare empty nota, which reads
    // as NULL. Record 1001 is 300000 letters wide. Others look like 5,nome 5,"5", with the nota
    // quoted.
    if (i % 97 == 0) out += fmt::format("{},\"linha\ncom \"\"aspas\"\"\",\n", i);
    else if (i % 1001 == 0) out += fmt::format("{},{},x\n", i, std::string(300000, 'w'));
    else out += fmt::format("{},nome {},\"{}\"\n", i, i, i % 7);
  }
  return out;
}

TEST(CsvReadAhead, ManyChunksGiveTheRowsOfOneThread) {
  // Past several chunks by count (records) and by bytes (the wide ones).
  const std::string body = many_records(9000);
  // The row by row comparison of the two readings happens inside read_csv; here it is enough to
  // check the total.
  Read r = read_csv(body);
  ASSERT_TRUE(r.result) << r.result.error();
  ASSERT_EQ(r.sink.rows.size(), 9000u);
  // A record cut short at the end is the error, after every row before it.
  Read cut = read_csv(body + "9001,\"sem fim\n");
  ASSERT_FALSE(cut.result);
  EXPECT_EQ(cut.sink.rows.size(), 9000u);
  // The exact number is left out: it depends on how many rows take two lines, 92 of these 9000.
  EXPECT_NE(cut.result.error().find("Linha"), std::string::npos) << cut.result.error();
}

TEST(CsvReadAhead, HugeRecordsGiveTheRowsOfOneThread) {
  // 9 MiB in one field. It appears once bare and once quoted, each time followed by a tiny record
  // that must not overtake it.
  const std::string huge(9 << 20, 'h');
  const std::string body = "a,b\n1," + huge + "\n2,x\n3,\"" + huge + "\"\n4,y\n";
  // Uses a 64 KiB buffer and calls both readings directly, as the 16-byte buffer of read_csv would
  // need a great many refills for 18 MiB.
  auto one = test::string_reader(body, 1 << 16);
  RecordingSink alone, ahead;
  ASSERT_TRUE(read_delimited_rows(*one, ImportOptions{}, CsvDelimiter::Comma, alone));
  auto two = test::string_reader(body, 1 << 16);
  ASSERT_TRUE(read_delimited_rows_ahead(*two, ImportOptions{}, CsvDelimiter::Comma, ahead));
  ASSERT_EQ(ahead.rows.size(), 4u);
  EXPECT_EQ(ahead.rows, alone.rows);
}

TEST(CsvReadAhead, StopsWhereTheSinkFailsOrStops) {
  const std::string body = many_records(9000);
  // The first row and two rows deep in the text. Thousands of records follow each of them, so the
  // other thread may have read further than the sink has got.
  for (const std::size_t at : {std::size_t{1}, std::size_t{2048}, std::size_t{5000}}) {
    RecordingSink failing;
    failing.fail_at = at;
    auto reader = test::string_reader(body, 4096);
    auto r = read_delimited_rows_ahead(*reader, ImportOptions{}, CsvDelimiter::Comma, failing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "falhou aqui");
    // Rows already read ahead must not reach the sink after it has failed.
    EXPECT_EQ(failing.rows.size(), at);
    RecordingSink stopping;
    stopping.stop_at = at;
    auto reader2 = test::string_reader(body, 4096);
    // As on one thread, a stop ends the reading without an error, and it must also end the work of
    // the other thread for this call to return.
    ASSERT_TRUE(
        read_delimited_rows_ahead(*reader2, ImportOptions{}, CsvDelimiter::Comma, stopping));
    EXPECT_EQ(stopping.rows.size(), at);
  }
}

// Cancelled from its own rows, as the user's button sets the flag that both threads read.
class CancellingSink final : public ImportSink {
 public:
  std::expected<void, std::string> begin_table(std::optional<std::string_view>,
                                               const std::vector<std::string>&) override {
    return {};
  }
  std::expected<ImportFlow, std::string> push_row(std::optional<std::string_view>, ImportRow&,
                                                  std::uint64_t) override {
    // Any row pushed after the cancel is refused before it is counted, so rows stays at 3000.
    if (cancelled()) return std::unexpected(std::string(kImportCancelledText));
    // The 3000th row raises the flag but is itself accepted with Continue; the cancel takes effect
    // after it.
    if (++rows == 3000) cancel.store(true);
    return ImportFlow::Continue;
  }
  std::expected<std::optional<std::vector<std::string>>, std::string> target_columns(
      std::optional<std::string_view>) override {
    // Says that no target columns are known.
    return std::nullopt;
  }
  bool cancelled() const override { return cancel.load(); }

  // Atomic because one thread sets it while the other may be reading it through cancelled().
  std::atomic<bool> cancel = false;
  // A plain counter: push_row must not run on two threads at once, and the test reads it after the
  // reading has returned.
  std::size_t rows = 0;
};

TEST(CsvReadAhead, ACancelEndsTheReadingAsCancelled) {
  CancellingSink sink;
  // With 20000 records, most are still to come when row 3000 raises the flag, so the reading
  // cannot simply finish first.
  auto reader = test::string_reader(many_records(20000), 4096);
  auto r = read_delimited_rows_ahead(*reader, ImportOptions{}, CsvDelimiter::Comma, sink);
  ASSERT_FALSE(r);
  // The text is the same whether the reader sees the flag itself or push_row refuses the next row.
  EXPECT_EQ(r.error(), kImportCancelledText);
  EXPECT_EQ(sink.rows, 3000u);
}

}  // namespace
}  // namespace tavoln::db
