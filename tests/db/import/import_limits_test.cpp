// What reading a hostile file costs: a field, record or line past the limits stops every
// reader with an error naming the line, on real files, /dev/zero, a sparse file and an
// endless generated stream; a wide file previews in one pass and one past the engine's width
// is refused; a cancelled reading stops inside a record that never ends.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/import/delimited_reader.h"
#include "db/import/import_fakes.h"
#include "db/import/import_preview.h"
#include "db/import/import_reading.h"
#include "db/import/json_readers.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

using test::RecordingSink;

// `head`, then `filler` again and again, never ending; counts what it served and sets `flag`
// once `flag_after` bytes are out.
class EndlessSource final : public ImportByteSource {
 public:
  EndlessSource(std::string head, std::string filler) : head_(std::move(head)), filler_(filler) {}
  std::expected<std::size_t, std::string> read(char* out, std::size_t size) override {
    std::size_t n = 0;
    while (n < size) {
      const std::string& from = pos_ < head_.size() ? head_ : filler_;
      const std::size_t at = pos_ < head_.size() ? pos_ : (pos_ - head_.size()) % filler_.size();
      const std::size_t take = std::min(size - n, from.size() - at);
      std::memcpy(out + n, from.data() + at, take);
      n += take;
      pos_ += take;
    }
    served += n;
    if (flag && served >= flag_after) flag->store(true);
    return n;
  }
  std::uint64_t served = 0;
  std::atomic<bool>* flag = nullptr;
  std::uint64_t flag_after = 0;

 private:
  std::string head_;
  std::string filler_;
  std::uint64_t pos_ = 0;
};

// Another source read through, left to its owner.
class Borrowed final : public ImportByteSource {
 public:
  explicit Borrowed(ImportByteSource& source) : source_(source) {}
  std::expected<std::size_t, std::string> read(char* out, std::size_t size) override {
    return source_.read(out, size);
  }

 private:
  ImportByteSource& source_;
};

ImportLimits small_limits() { return {64, 256}; }

// A sink that says it was cancelled once `flag` is set.
class WatchedSink final : public ImportSink {
 public:
  explicit WatchedSink(const std::atomic<bool>& flag) : flag_(flag) {}
  std::expected<void, std::string> begin_table(std::optional<std::string_view>,
                                               const std::vector<std::string>&) override {
    return {};
  }
  std::expected<ImportFlow, std::string> push_row(std::optional<std::string_view>, ImportRow&,
                                                  std::uint64_t) override {
    return ImportFlow::Continue;
  }
  std::expected<std::optional<std::vector<std::string>>, std::string> target_columns(
      std::optional<std::string_view>) override {
    return std::nullopt;
  }
  bool cancelled() const override { return flag_.load(); }

 private:
  const std::atomic<bool>& flag_;
};

std::expected<void, std::string> read_alone(ImportFormat format, ImportBufReader& reader,
                                            ImportSink& sink, const ImportOptions& o) {
  switch (format) {
    case ImportFormat::Csv: return read_delimited_rows(reader, o, CsvDelimiter::Comma, sink);
    case ImportFormat::Json: return read_json_rows(reader, sink, o.limits);
    case ImportFormat::Jsonl: return read_json_lines(reader, sink, o.limits);
    case ImportFormat::Sql: break;
  }
  return {};
}

// The format's reader on this thread, or ahead of the sink on a thread of its own as a run
// and a preview read.
std::expected<void, std::string> read_by(bool ahead, ImportFormat format, ImportBufReader& reader,
                                         ImportSink& sink, ImportOptions o) {
  o.format = format;
  if (ahead) return read_import_rows(reader, o, CsvDelimiter::Comma, sink);
  return read_alone(format, reader, sink, o);
}

// Both roads give the same outcome; the one of the reading ahead.
std::expected<void, std::string> read_format(ImportFormat format, const std::string& bytes,
                                             const ImportLimits& limits) {
  ImportOptions o;
  o.encoding = ImportEncoding::Utf8;
  o.limits = limits;
  o.accept_ragged = true;  // the wide record's fields are more than its header's
  RecordingSink alone_sink;
  auto reader = test::string_reader(bytes, 16, 5);
  const auto alone = read_alone(format, *reader, alone_sink, o);
  RecordingSink ahead_sink;
  auto again = test::string_reader(bytes, 16, 5);
  auto ahead = read_by(true, format, *again, ahead_sink, o);
  EXPECT_EQ(ahead, alone) << bytes.substr(0, 100);
  EXPECT_EQ(ahead_sink.rows, alone_sink.rows) << bytes.substr(0, 100);
  return ahead;
}

TAVOLN_TEST_LABELS(ImportLimits, threads);
TAVOLN_TEST_LABELS(ImportLimitsFileTest, threads);
TAVOLN_TEST_LABELS(ImportCancel, threads);

TEST(ImportLimits, EveryReaderStopsAtAFieldOrRecordPastItsLimit) {
  const std::string big(100, 'x');
  std::string wide = "a";
  for (int i = 0; i < 80; ++i) wide += ",b" + std::to_string(i);
  struct Case {
    const char* name;
    ImportFormat format;
    std::string bytes;
    std::string want;
    ImportLimits limits = small_limits();
  };
  const std::vector<Case> cases = {
      {"csv field", ImportFormat::Csv, "a,b\n1,2\n3," + big + "\n",
       "Linha 3: campo grande demais (mais de 64 bytes)"},
      {"csv quoted field over lines", ImportFormat::Csv,
       "a\n\"" + std::string(30, 'y') + "\n" + std::string(30, 'y') + "\n" + big + "\"\n",
       "Linha 4: campo grande demais (mais de 64 bytes)"},
      // Counted inside the quotes where the field passes its limit, not where they close.
      {"csv quoted field past its limit before the quote closes", ImportFormat::Csv,
       "a\n\"" + std::string(30, 'y') + "\n" + std::string(30, 'y') + "\n" + std::string(30, 'y') +
           "\n" + std::string(30, 'y') + "\"\n",
       "Linha 4: campo grande demais (mais de 64 bytes)"},
      {"csv quoted field at the end of the file", ImportFormat::Csv,
       "a\n\"" + std::string(65, 'y') + "\"", "Linha 2: campo grande demais (mais de 64 bytes)"},
      {"csv record", ImportFormat::Csv, "a\n" + wide + "\n",
       "Linha 2: registro grande demais (mais de 256 bytes)"},
      {"csv record in an open quote",
       ImportFormat::Csv,
       "a,b\n1,\"2\n" + std::string(60, '3') + "\n" + std::string(60, '4') + "\n" +
           std::string(60, '5') + "\n" + std::string(60, '6') + "\n" + std::string(60, '7') +
           "\n\"\n",
       "Linha 2: registro grande demais (mais de 256 bytes); as aspas abertas na linha 2 não se "
       "fecharam?",
       {1000, 256}},
      {"json string", ImportFormat::Json, "[{\"a\": 1},\n{\"a\": \"" + big + "\"}]",
       "Linha 2: campo grande demais (mais de 64 bytes)"},
      {"json key", ImportFormat::Json, "[{\"" + big + "\": 1}]",
       "Linha 1: campo grande demais (mais de 64 bytes)"},
      {"json number", ImportFormat::Json, "[{\"a\": " + std::string(100, '7') + "}]",
       "Linha 1: campo grande demais (mais de 64 bytes)"},
      {"json nested value", ImportFormat::Json,
       "[\n{\"a\": [" + std::string(30, '1') + ", " + std::string(30, '2') + ", 3]}]",
       "Linha 2: campo grande demais (mais de 64 bytes)"},
      {"json object", ImportFormat::Json,
       "[{\"a\": \"" + std::string(60, 'q') + "\", \"b\": \"" + std::string(60, 'q') +
           "\", \"c\": \"" + std::string(60, 'q') + "\", \"d\": \"" + std::string(60, 'q') + "\"}]",
       "Linha 1: registro grande demais (mais de 256 bytes)"},
      {"json lines field", ImportFormat::Jsonl, "{\"a\": 1}\n{\"a\": \"" + big + "\"}\n",
       "Linha 2: campo grande demais (mais de 64 bytes)"},
      {"json lines line", ImportFormat::Jsonl, "{\"a\": 1}\n\n{" + std::string(300, ' ') + "}\n",
       "Linha 3: registro grande demais (mais de 256 bytes)"},
  };
  for (const Case& c : cases) {
    auto r = read_format(c.format, c.bytes, c.limits);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
    // Under the default limits the same bytes read.
    EXPECT_TRUE(read_format(c.format, c.bytes, {})) << c.name;
  }
}

TEST(ImportLimits, AnEndlessStreamIsReadOnlyUpToTheLimit) {
  const ImportLimits limits{1 << 16, 1 << 18};
  struct Case {
    const char* name;
    ImportFormat format;
    std::string head;
    std::string filler;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"csv line", ImportFormat::Csv, "a\n", "x",
       "Linha 2: registro grande demais (mais de 256 KB)"},
      {"csv delimiters", ImportFormat::Csv, "a\n", ",",
       "Linha 2: registro grande demais (mais de 256 KB)"},
      // Two bytes a line inside the quotes: past 64 KB on the line 32770.
      {"csv quoted lines", ImportFormat::Csv, "a\n\"", "z\n",
       "Linha 32770: campo grande demais (mais de 64 KB)"},
      {"json string", ImportFormat::Json, "[{\"a\": 1},\n\n{\"a\": \"", "z",
       "Linha 3: campo grande demais (mais de 64 KB)"},
      {"json lines", ImportFormat::Jsonl, "{\"a\": \"", "z",
       "Linha 1: registro grande demais (mais de 256 KB)"},
  };
  for (const Case& c : cases) {
    for (const bool ahead : {false, true}) {
      SCOPED_TRACE(ahead ? "ahead" : "alone");
      auto source = std::make_unique<EndlessSource>(c.head, c.filler);
      EndlessSource* seen = source.get();
      ImportBufReader reader(std::move(source), kImportAnalysisBuffer);
      RecordingSink sink;
      ImportOptions o;
      o.encoding = ImportEncoding::Utf8;
      o.limits = limits;
      auto r = read_by(ahead, c.format, reader, sink, o);
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.want) << c.name;
      // What was read stays within a few limits and buffers, not the stream.
      EXPECT_LT(seen->served, 4 * limits.record + (std::uint64_t{4} << 20)) << c.name;
    }
  }
}

class ImportLimitsFileTest : public ::testing::Test {
 protected:
  std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static ImportOptions options(ImportFormat format) {
    ImportOptions o;
    o.format = format;
    o.limits = {1 << 20, 4 << 20};
    return o;
  }
  std::filesystem::path dir_ = test::fresh_temp_dir("impw_limits");
};

TEST_F(ImportLimitsFileTest, DevZeroAndASparseFileAreRefusedWithTheirLine) {
  // 8 GB of zeros in a sparse file after a header line.
  const std::string sparse = write_file("sparse.csv", "a,b\n");
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{8} << 30), 0);
    ::close(fd);
  }
  struct Case {
    std::string path;
    ImportFormat format;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"/dev/zero", ImportFormat::Csv, "Linha 1: registro grande demais (mais de 4 MB)"},
      {"/dev/zero", ImportFormat::Jsonl, "Linha 1: registro grande demais (mais de 4 MB)"},
      {"/dev/zero", ImportFormat::Json, "JSON inválido na linha 1 coluna 1: esperava-se um valor"},
      {sparse, ImportFormat::Csv, "Linha 2: registro grande demais (mais de 4 MB)"},
  };
  for (const Case& c : cases) {
    for (bool detect : {true, false}) {
      auto p = analyze_import_file(options(c.format), c.path, detect, DbKind::Sqlite);
      ASSERT_FALSE(p) << c.path;
      EXPECT_EQ(p.error(), c.want) << c.path;
    }
  }
}

std::string wide_csv(std::size_t columns, std::size_t rows) {
  std::string text;
  for (std::size_t i = 0; i < columns; ++i) text += fmt::format("{}c{}", i ? "," : "", i);
  text += '\n';
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t i = 0; i < columns; ++i) text += fmt::format("{}{}", i ? "," : "", r + i);
    text += '\n';
  }
  return text;
}

TEST_F(ImportLimitsFileTest, AWideFilePreviewsAndOnePastTheEnginesWidthIsRefused) {
  ImportOptions o = options(ImportFormat::Csv);
  o.limits = {};
  const std::string path = write_file("wide.csv", wide_csv(100000, 8));
  // SQLite takes 2000 columns, PostgreSQL 1600, MySQL/MariaDB (InnoDB) 1017.
  const std::vector<std::pair<DbKind, std::string>> engines = {
      {DbKind::Sqlite, "O arquivo tem mais de 2000 colunas: o SQLite aceita no máximo 2000"},
      {DbKind::Postgres, "O arquivo tem mais de 1600 colunas: o PostgreSQL aceita no máximo 1600"},
      {DbKind::Mysql, "O arquivo tem mais de 1017 colunas: o MySQL/MariaDB aceita no máximo 1017"}};
  for (const auto& [kind, want] : engines) {
    auto p = analyze_import_file(o, path, true, kind);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), want);
  }
  // Just within the width: every column typed and every sample cell in its place.
  auto p = analyze_import_file(o, write_file("fits.csv", wide_csv(2000, 8)), true, DbKind::Sqlite);
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->tables.size(), 1u);
  const PreviewTable& t = p->tables[0];
  ASSERT_EQ(t.columns.size(), 2000u);
  EXPECT_EQ(t.columns[1999], "c1999");
  EXPECT_EQ(t.column_types[1999], "INTEGER");
  ASSERT_EQ(t.sample_rows.size(), kPreviewSampleRows);
  EXPECT_EQ(t.sample_rows[5][1999], ImportValue::of_text("2004"));
  // A JSON table wider than the engine is refused by its name.
  std::string json = "{\"larga\": [{";
  for (int i = 0; i < 1700; ++i) json += fmt::format("{}\"k{}\": {}", i ? ", " : "", i, i);
  json += "}]}";
  auto j = analyze_import_file(options(ImportFormat::Json), write_file("w.json", json), true,
                               DbKind::Postgres);
  ASSERT_FALSE(j);
  EXPECT_EQ(j.error(),
            "A tabela \"larga\" do arquivo tem mais de 1600 colunas: o PostgreSQL aceita no "
            "máximo 1600");
}

TEST_F(ImportLimitsFileTest, ASampleKeepsOnlyTheHeadOfALongText) {
  const std::string long_text = std::string(kPreviewSampleBytes - 1, 'a') + "é" + "fim";
  auto p =
      analyze_import_file(options(ImportFormat::Csv),
                          write_file("long.csv", "v\n" + long_text + "\n"), true, DbKind::Sqlite);
  ASSERT_TRUE(p) << p.error();
  // The cut falls before the two-byte character, never inside it.
  EXPECT_EQ(p->tables[0].sample_rows[0][0],
            ImportValue::of_text(std::string(kPreviewSampleBytes - 1, 'a')));
}

TEST(ImportCancel, AReadingStopsInsideARecordThatNeverEnds) {
  // The flag is set while the record is still being read: only a look between fields ends it,
  // on this thread as on the thread reading ahead of a run. Without the look, the record
  // limit would end it, 64 MB later.
  for (ImportFormat format : {ImportFormat::Csv, ImportFormat::Json, ImportFormat::Jsonl}) {
    for (const bool ahead : {false, true}) {
      SCOPED_TRACE(fmt::format("{} {}", static_cast<int>(format), ahead ? "ahead" : "alone"));
      std::atomic<bool> flag{false};
      const std::string head = format == ImportFormat::Csv    ? "a\n"
                               : format == ImportFormat::Json ? "[{\"k\": 0"
                                                              : "{\"k\": 0";
      auto source =
          std::make_unique<EndlessSource>(head, format == ImportFormat::Csv ? ",1" : ", \"k\": 1");
      EndlessSource* seen = source.get();
      source->flag = &flag;
      source->flag_after = 1 << 20;
      ImportBufReader reader(std::move(source), kImportAnalysisBuffer);
      WatchedSink sink(flag);
      ImportOptions o;
      o.encoding = ImportEncoding::Utf8;
      o.limits = {std::size_t{1} << 30, std::size_t{64} << 20};
      // Joined through the job's completion: it must end by itself.
      auto job =
          std::async(std::launch::async, [&] { return read_by(ahead, format, reader, sink, o); });
      auto r = job.get();
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), kImportCancelledText);
      EXPECT_LT(seen->served, std::uint64_t{8} << 20);
    }
  }
}

TEST(ImportCancel, AScriptsReadingStopsAtTheCancel) {
  // A script is read whole before it runs: a cancel while it is read ends the reading there,
  // not at the limit (1 GB) nor at the end of the file.
  for (DbKind kind : {DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql}) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto progress = std::make_shared<ImportProgress>();
    EndlessSource source("", "INSERT INTO t VALUES (1);\n");
    source.flag = &progress->cancelled;
    source.flag_after = 1 << 20;
    ImportOptions o;
    o.format = ImportFormat::Sql;
    test::RecordingWriter writer(kind);
    auto job = std::async(std::launch::async, [&] {
      return import_rows(
          writer,
          std::make_unique<ImportBufReader>(std::make_unique<Borrowed>(source), kImportRunBuffer),
          o, progress);
    });
    auto r = job.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kImportCancelledText);
    EXPECT_LT(source.served, std::uint64_t{8} << 20);
    EXPECT_TRUE(writer.statements.empty());
  }
}

TEST_F(ImportLimitsFileTest, ACancelledPreviewEndsAsCancelled) {
  const std::string path = write_file("w.csv", wide_csv(1500, 600));
  std::atomic<bool> cancel{true};
  for (ImportFormat format : {ImportFormat::Csv, ImportFormat::Jsonl}) {
    auto stopped = analyze_import_file(options(format), path, true, DbKind::Sqlite, &cancel);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), kImportCancelledText);
  }
}

}  // namespace
}  // namespace tavoln::db
