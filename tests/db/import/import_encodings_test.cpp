// Files in the encodings people send (UTF-8 with a byte-order mark, UTF-16 LE and BE with one,
// Windows-1252, Latin-1, a mark with CRLF lines), imported by run_import after the analysis
// with the dialog's automatic encoding into a new table on a SQLite file, a schema of the
// PostgreSQL test server and a database of the MariaDB one: every cell reads back as the
// records the file was written from (encoded here by iconv, not by the program), and as the
// engine's own loader stores the same file where that loader takes its encoding. A JSON
// document that is not UTF-8 or UTF-16 is refused in Portuguese and nothing is created.
#include <gtest/gtest.h>
#include <iconv.h>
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
#include "db/export/value_writers.h"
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
using Records = std::vector<std::vector<std::string>>;

// The UTF-8 text in `charset`, by glibc's iconv; a character the charset lacks fails the test.
std::string encode(const std::string& utf8, const char* charset) {
  if (std::string_view(charset) == "UTF-8") return utf8;
  iconv_t cd = ::iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv " << charset;
    return {};
  }
  std::string in = utf8;
  std::string out(in.size() * 4 + 4, '\0');
  char* src = in.data();
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  if (::iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1))
    ADD_FAILURE() << charset << " não tem um caractere de " << utf8;
  ::iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

// The records in every encoding's reach: Latin-1 letters and signs.
const Records kLatin1Records = {
    {"1", "José Ação", "café, pão"},
    {"2", "Ñandú ü ß ½", "\"aspas\" e ç"},
    {"3", "àé îõ ÿ ¿", "fim « » °"},
};
// What Windows-1252 adds in 0x80..0x9F: the euro, curly quotes, dashes, Œ, Š, ™.
const Records kWindows1252Records = {
    {"1", "José Ação", "café, pão"},
    {"2", "€ 10,50", "“aspas” – ‘simples’ — …"},
    {"3", "Œuvre Šš Žž Ÿ", "™ • ƒ"},
};
// Past one byte: emoji and CJK, only UTF-8 and UTF-16 carry them.
const Records kUnicodeRecords = {
    {"1", "José Ação €", "café, “pão”"},
    {"2", "😀 日本", "Ωλ 🇧🇷"},
    {"3", "a\"b", "fim"},
};
// Latin-1's C1 controls 0x80..0x9F, which files labelled Latin-1 carry as Windows-1252 text;
// the program reads them so, as browsers do.
const Records kLatin1ControlRecords = {
    {"1", "preço \u0080 5", "\u0093citação\u0094"},
};
const Records kLatin1ControlsRead = {
    {"1", "preço € 5", "“citação”"},
};
// Line breaks inside a quoted value, in a file of CRLF lines.
const Records kCrlfRecords = {
    {"1", "José Ação", "linha um\r\nlinha dois"},
    {"2", "€ “aspas”", "fim\r\n"},
};

std::string csv_text(const Records& records, const char* eol) {
  std::string out = std::string("id,nome,obs") + eol;
  for (const auto& row : records) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) out += ',';
      out += quote_csv_text(row[i], ',');
    }
    out += eol;
  }
  return out;
}

std::string json_object(const std::vector<std::string>& row) {
  return fmt::format("{{\"id\": {}, \"nome\": {}, \"obs\": {}}}", row[0], write_json_string(row[1]),
                     write_json_string(row[2]));
}

std::string json_text(const Records& records) {
  std::string out = "[\n";
  for (std::size_t i = 0; i < records.size(); ++i)
    out += (i ? ",\n  " : "  ") + json_object(records[i]);
  return out + "\n]\n";
}

std::string jsonl_text(const Records& records) {
  std::string out;
  for (const auto& row : records) out += json_object(row) + "\r\n";
  return out;
}

enum class Format { Csv, Json, Jsonl };

const char* extension(Format f) {
  return f == Format::Csv ? "csv" : f == Format::Json ? "json" : "jsonl";
}

struct EncodingCase {
  const char* name;
  Format format;
  const char* charset;  // iconv's name of the file's encoding
  const char* bom;      // the byte-order mark written first, as bytes
  const Records* records;
  bool crlf = false;
  ImportEncoding choice = ImportEncoding::Auto;  // the dialog's chip
  bool refused = false;                          // the program cannot read it
  // The loaders' names of the encoding; nullptr where the loader does not take it.
  const char* pg = nullptr;
  const char* mysql = nullptr;
  bool sqlite = false;
  const Records* read = nullptr;  // what the program reads, when not `records`
};

const char* const kBomUtf8 = "\xEF\xBB\xBF";
const char* const kBomLe = "\xFF\xFE";
const char* const kBomBe = "\xFE\xFF";

const EncodingCase kCases[] = {
    {"utf8_bom", Format::Csv, "UTF-8", kBomUtf8, &kUnicodeRecords, false, ImportEncoding::Auto,
     false, "UTF8", "utf8mb4", true},
    {"utf8_bom_crlf", Format::Csv, "UTF-8", kBomUtf8, &kCrlfRecords, true, ImportEncoding::Auto,
     false, "UTF8", "utf8mb4", true},
    // No loader takes UTF-16: psql's \copy has no such encoding, and LOAD DATA ... CHARACTER
    // SET utf16le loads no row (MariaDB cannot load a file of 2-byte units).
    {"utf16le_bom", Format::Csv, "UTF-16LE", kBomLe, &kUnicodeRecords},
    {"utf16be_bom", Format::Csv, "UTF-16BE", kBomBe, &kUnicodeRecords},
    {"utf16le_bom_crlf", Format::Csv, "UTF-16LE", kBomLe, &kCrlfRecords, true},
    // MariaDB's latin1 is Windows-1252.
    {"win1252", Format::Csv, "CP1252", "", &kWindows1252Records, false, ImportEncoding::Auto, false,
     "WIN1252", "latin1"},
    {"win1252_chosen", Format::Csv, "CP1252", "", &kWindows1252Records, true,
     ImportEncoding::Windows1252, false, "WIN1252", "latin1"},
    {"latin1", Format::Csv, "ISO-8859-1", "", &kLatin1Records, false, ImportEncoding::Auto, false,
     "LATIN1", "latin1"},
    // PostgreSQL's LATIN1 keeps the C1 controls; MariaDB's latin1 reads them as the program.
    {"latin1_c1", Format::Csv, "ISO-8859-1", "", &kLatin1ControlRecords, false,
     ImportEncoding::Auto, false, nullptr, "latin1", false, &kLatin1ControlsRead},
    {"json_utf8_bom", Format::Json, "UTF-8", kBomUtf8, &kUnicodeRecords},
    {"json_utf16le_bom", Format::Json, "UTF-16LE", kBomLe, &kUnicodeRecords},
    {"json_utf16be_bom", Format::Json, "UTF-16BE", kBomBe, &kUnicodeRecords},
    {"json_win1252", Format::Json, "CP1252", "", &kWindows1252Records, false, ImportEncoding::Auto,
     true},
    {"json_latin1", Format::Json, "ISO-8859-1", "", &kLatin1Records, false, ImportEncoding::Auto,
     true},
    {"jsonl_utf8_bom_crlf", Format::Jsonl, "UTF-8", kBomUtf8, &kCrlfRecords, true},
    {"jsonl_utf16be_bom", Format::Jsonl, "UTF-16BE", kBomBe, &kUnicodeRecords},
    {"jsonl_win1252", Format::Jsonl, "CP1252", "", &kWindows1252Records},
    {"jsonl_latin1", Format::Jsonl, "ISO-8859-1", "", &kLatin1Records},
};

struct RunCase {
  Engine engine;
  const char* label;
};

const RunCase kRunCases[] = {
    {Engine::Sqlite, "Sqlite"}, {Engine::Postgres, "Pg"}, {Engine::Mysql, "Mysql"}};

std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class ImportEncodings : public ::testing::TestWithParam<RunCase> {
 protected:
  void SetUp() override {
    if (GetParam().engine == Engine::Postgres) TAVOLN_REQUIRE_PG();
    if (GetParam().engine == Engine::Mysql) TAVOLN_REQUIRE_MYSQL();
    const std::string name = fmt::format("ienc_{}", static_cast<long>(::getpid()));
    db_ = std::make_unique<test_db::EngineTestDb>(GetParam().engine, name, name);
    ASSERT_TRUE(db_->open());
    dir_ = test::fresh_temp_dir(name + "_" + GetParam().label);
  }
  void TearDown() override { db_.reset(); }

  std::string sql_table(const std::string& t) const {
    const DbKind kind = connection_dialect(db_->conn());
    return quote_relation(kind, relation_of_display_name(db_->table(t), kind));
  }
  bool table_exists(const std::string& t) const {
    const std::string sql =
        GetParam().engine == Engine::Sqlite
            ? fmt::format("SELECT count(*) FROM sqlite_master WHERE name = '{}'", t)
        : GetParam().engine == Engine::Postgres
            ? fmt::format(
                  "SELECT count(*) FROM pg_tables WHERE schemaname = '{}' AND "
                  "tablename = '{}'",
                  db_->schema(), t)
            : fmt::format(
                  "SELECT count(*) FROM information_schema.tables WHERE "
                  "table_schema = '{}' AND table_name = '{}'",
                  db_->mysql_database(), t);
    auto r = run_script(db_->conn(), sql, 0, 1);
    return !r || r->rows.empty() || value_to_string(r->rows.cell(0, 0)) != "0";
  }
  // Every row of `sql`, each cell as the engine writes it as text, NULL as "NULL", sorted.
  Records sorted_rows(const std::string& sql) const {
    Records out;
    auto r = run_script(db_->conn(), sql, 0, 100000);
    if (!r) return {{"error: " + r.error()}};
    for (std::size_t i = 0; i < r->rows.size(); ++i) {
      auto& row = out.emplace_back();
      for (std::size_t j = 0; j < r->rows.width(); ++j)
        row.push_back(r->rows.cell(i, j).is_null() ? "NULL" : value_to_string(r->rows.cell(i, j)));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // As the dialog runs it: the analysis (which detects the delimiter and the encoding), then
  // the run over the tables it showed. An analysis failure is the error the dialog shows.
  std::expected<ImportResult, std::string> import(const EncodingCase& c, const fs::path& path,
                                                  const std::string& table) const {
    ImportOptions o;
    o.format = c.format == Format::Csv    ? ImportFormat::Csv
               : c.format == Format::Json ? ImportFormat::Json
                                          : ImportFormat::Jsonl;
    o.target = ImportTarget::NewTable;
    o.table = db_->table(table);
    o.encoding = c.choice;
    auto preview = analyze_import_file(o, path.string(), true, connection_dialect(db_->conn()));
    if (!preview) return std::unexpected("prévia: " + preview.error());
    if (preview->detected_delimiter) o.delimiter = *preview->detected_delimiter;
    bind_run_to_preview(*preview, o);
    o.preview_tables = std::vector<std::string>{};
    auto r = run_import(o, path.string(), db_->conn(), std::make_shared<ImportProgress>());
    if (!r)
      return std::unexpected(r.error().message +
                             fmt::format("{}", fmt::join(r.error().causes, ": ")));
    return *r;
  }
  // Loads the CSV file into `table` (three text columns) with the engine's own client, in the
  // client's name of the file's encoding.
  int load_with_client(const EncodingCase& c, const fs::path& file,
                       const std::string& table) const {
    std::string cmd;
    switch (GetParam().engine) {
      case Engine::Sqlite:
        cmd = fmt::format(
            "sqlite3 {} {} >/dev/null 2>&1", shell_quote(db_->sqlite_path().string()),
            shell_quote(fmt::format(".import --csv --skip 1 {} {}", file.string(), table)));
        break;
      case Engine::Postgres: {
        const test::PgServer s = test::pg_server();
        cmd =
            fmt::format("PGPASSWORD={} {}/psql -X -q -v ON_ERROR_STOP=1 {} -c {} >/dev/null 2>&1",
                        shell_quote(s.password), s.bin,
                        shell_quote(fmt::format("host={} port={} user={} dbname={} sslmode=require",
                                                s.host, s.port, s.user, s.db)),
                        shell_quote(fmt::format(
                            "\\copy {}.{} FROM '{}' WITH (FORMAT csv, HEADER true, ENCODING '{}')",
                            db_->schema(), table, file.string(), c.pg)));
        break;
      }
      case Engine::Mysql: {
        const test::MysqlServer s = test::mysql_server();
        cmd = fmt::format(
            "mariadb --skip-ssl --local-infile=1 -h {} -P {} -u {} -p{} {} -e {} >/dev/null 2>&1",
            s.host, s.port, shell_quote(s.user), shell_quote(s.password),
            shell_quote(db_->mysql_database()),
            shell_quote(fmt::format(
                "LOAD DATA LOCAL INFILE '{}' INTO TABLE {} CHARACTER SET {} FIELDS "
                "TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' ESCAPED BY '' LINES TERMINATED "
                "BY '{}' IGNORE 1 LINES",
                file.string(), table, c.mysql, c.crlf ? "\\r\\n" : "\\n")));
        break;
      }
    }
    std::optional<test::MysqlLocalInfileLock> infile;
    if (GetParam().engine == Engine::Mysql) infile.emplace(false);
    return std::system(cmd.c_str());
  }
  bool loader_takes(const EncodingCase& c) const {
    switch (GetParam().engine) {
      case Engine::Sqlite: return c.sqlite && test::tool_on_path("sqlite3");
      case Engine::Postgres: return c.pg != nullptr;
      case Engine::Mysql: return c.mysql != nullptr && test::tool_on_path("mariadb");
    }
    return false;
  }

  std::unique_ptr<test_db::EngineTestDb> db_;
  fs::path dir_;
};

TAVOLN_TEST_INSTANCE_LABELS(ImportEncodings, Pg, pg);
TAVOLN_TEST_INSTANCE_LABELS(ImportEncodings, Mysql, mysql);

TEST_P(ImportEncodings, EveryCellReadsAsTheFilesRecordsAndTheEnginesLoader) {
  for (const EncodingCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const char* eol = c.crlf ? "\r\n" : "\n";
    std::string text = c.format == Format::Csv    ? csv_text(*c.records, eol)
                       : c.format == Format::Json ? json_text(*c.records)
                                                  : jsonl_text(*c.records);
    const fs::path path = dir_ / fmt::format("{}.{}", c.name, extension(c.format));
    test::write_file(path, c.bom + encode(text, c.charset));
    const std::string table = std::string("enc_") + c.name;
    auto r = import(c, path, table);
    if (c.refused) {
      ASSERT_FALSE(r) << "importou " << r->tables.size() << " tabela(s)";
      // The analysis refuses it, so the dialog never starts the run.
      EXPECT_TRUE(r.error().starts_with("prévia: ")) << r.error();
      EXPECT_NE(r.error().find("bytes que não formam UTF-8 válido"), std::string::npos)
          << r.error();
      EXPECT_FALSE(table_exists(table));
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->tables.size(), 1u);
    Records want = c.read ? *c.read : *c.records;
    EXPECT_EQ(r->tables[0].rows, want.size());
    EXPECT_EQ(r->error_count, 0u);
    std::sort(want.begin(), want.end());
    const std::string got_sql = "SELECT id, nome, obs FROM " + sql_table(table);
    const Records got = sorted_rows(got_sql);
    EXPECT_EQ(got, want);

    if (c.format != Format::Csv || !loader_takes(c)) continue;
    const std::string ref = std::string("ref_") + c.name;
    ASSERT_TRUE(
        db_->exec(fmt::format("CREATE TABLE {} (id TEXT, nome TEXT, obs TEXT)", sql_table(ref))));
    ASSERT_EQ(load_with_client(c, path, ref), 0);
    EXPECT_EQ(got, sorted_rows("SELECT id, nome, obs FROM " + sql_table(ref)));
  }
}

INSTANTIATE_TEST_SUITE_P(, ImportEncodings, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace tavoln::db
