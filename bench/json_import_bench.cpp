// The JSON import's reading: a 100 MB document of row objects scanned from memory after
// reading the whole file (the way stored files are read) against the scanner streaming from
// the import's 256 KiB file reader, and the whole reader path (rows built and delivered) for
// a JSON document and for JSON Lines. Prints MB/s per run and the streaming/whole ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/base/json_scan.h"
#include "db/import/import_reader.h"
#include "db/import/import_rows.h"
#include "db/import/json_readers.h"

namespace {

using namespace tavoln::db;

// Generates one set of rows in two layouts, then times scanning and row reading over them. Each
// benchmark calls file() before its loop, so the first call writes both files outside the timed
// part. The two scan benchmarks run from open_import_file through drain() and add one duration per
// iteration to the global runs, whose destructor prints the comparison at exit. The row benchmark
// goes through CountingSink instead and reports only by benchmark counters.
constexpr std::size_t kTargetBytes = 100u << 20;

// Seconds of each run, by side; the summary prints min and median of each and the ratio.
struct Runs {
  std::vector<double> whole, streaming;
  ~Runs() {
    // A benchmark filter can leave one side without runs; the summary is then skipped, as the
    // minimum and the median both need at least one element.
    if (whole.empty() || streaming.empty()) return;
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      // The upper middle after sorting: three runs give index 1, the true median, while an even
      // count such as 4 gives index 2 with no averaging.
      return v[v.size() / 2];
    };
    auto lowest = [](const std::vector<double>& v) {
      return *std::min_element(v.begin(), v.end());
    };
    std::printf("scan whole text: min %.0f ms, median %.0f ms\n", 1000 * lowest(whole),
                1000 * median(whole));
    std::printf("scan streaming from the file: min %.0f ms, median %.0f ms\n",
                1000 * lowest(streaming), 1000 * median(streaming));
    std::printf("time ratio streaming / whole text (medians): %.2fx\n",
                median(streaming) / median(whole));
  }
};
Runs runs;

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Row 1234 gets id 1234 and saldo 234.25. The escaped quotes and backslash, the non-ASCII letter,
// the null and the nested array make the scanner handle more than plain text.
std::string row_json(std::size_t i) {
  return "{\"id\": " + std::to_string(i) + ", \"nome\": \"Cliente número " + std::to_string(i) +
         "\", \"saldo\": " + std::to_string(i % 1000) +
         ".25, \"ativo\": true, \"obs\": null, "
         "\"tags\": [\"a\", \"b\"], \"texto\": \"linha com \\\"aspas\\\" e \\\\ barra\"}";
}

const std::filesystem::path& file(bool lines) {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / "tavoln_json_import_bench";
    std::filesystem::create_directories(d);
    return d;
  }();
  static const std::filesystem::path doc = dir / "rows.json";
  static const std::filesystem::path jsonl = dir / "rows.jsonl";
  static bool written = false;
  // Written once per process and shared by all the benchmarks; both streams close at the end of
  // this block, so the data is flushed before a path is returned.
  if (!written) {
    std::ofstream a(doc, std::ios::binary);
    std::ofstream b(jsonl, std::ios::binary);
    a << "[";
    std::size_t bytes = 0;
    // The size is checked before each row, so the document ends just past the target, by less than
    // one row.
    for (std::size_t i = 0; bytes < kTargetBytes; ++i) {
      const std::string r = row_json(i);
      a << (i ? ",\n" : "\n") << r;
      b << r << "\n";
      // The 2 stands for the document's comma and newline; JSON Lines adds only a newline, so that
      // file comes out about one byte per row smaller.
      bytes += r.size() + 2;
    }
    a << "\n]\n";
    written = true;
  }
  return lines ? jsonl : doc;
}

double megabytes(const std::filesystem::path& p) {
  return static_cast<double>(std::filesystem::file_size(p)) / (1 << 20);
}

// Holds only a reference, so the reader must outlive it.
class Chunks final : public JsonChunkSource {
 public:
  explicit Chunks(ImportBufReader& r) : r_(r) {}
  bool append_to(std::string& window) override {
    auto b = r_.fill_buf();
    if (!b || b->empty()) return false;
    window.append(*b);
    // Consumed only after the copy, and by the full size, so the next fill_buf() brings new bytes.
    r_.consume(b->size());
    return true;
  }

 private:
  ImportBufReader& r_;
};

std::size_t drain(JsonScanner& s) {
  std::size_t n = 0;
  // End itself is not counted, and a failed next() stops the loop too.
  for (auto e = s.next(); e && e->kind != JsonEvent::Kind::End; e = s.next()) ++n;
  return n;
}

void BM_ScanWholeText(benchmark::State& state) {
  const auto& path = file(false);
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    auto opened = open_import_file(path.string(), ImportEncoding::Utf8, kImportRunBuffer);
    const std::string text = opened->reader->read_to_end(kImportScriptLimit, "").value();
    JsonScanner s(text);
    benchmark::DoNotOptimize(drain(s));
    // Taken before text and the scanner are destroyed, so freeing them is outside this figure.
    runs.whole.push_back(since(t));
  }
  state.counters["MB"] = megabytes(path);
}

void BM_ScanStreaming(benchmark::State& state) {
  const auto& path = file(false);
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    auto opened = open_import_file(path.string(), ImportEncoding::Utf8, kImportRunBuffer);
    // Declared after opened and before the scanner, so destruction runs scanner, source, reader.
    Chunks chunks(*opened->reader);
    JsonScanner s(chunks);
    benchmark::DoNotOptimize(drain(s));
    runs.streaming.push_back(since(t));
  }
  state.counters["MB"] = megabytes(path);
}

class CountingSink final : public ImportSink {
 public:
  std::expected<void, std::string> begin_table(std::optional<std::string_view>,
                                               const std::vector<std::string>&) override {
    return {};
  }
  std::expected<ImportFlow, std::string> push_row(std::optional<std::string_view>, ImportRow& row,
                                                  std::uint64_t) override {
    fields += row.size();
    ++rows;
    return ImportFlow::Continue;
  }
  std::expected<std::optional<std::vector<std::string>>, std::string> target_columns(
      std::optional<std::string_view>) override {
    return std::nullopt;
  }
  std::size_t rows = 0;
  std::size_t fields = 0;
};

void BM_ReadJsonRows(benchmark::State& state) {
  const bool lines = state.range(0) != 0;
  const auto& path = file(lines);
  CountingSink sink;
  for (auto _ : state) {
    auto opened = open_import_file(path.string(), ImportEncoding::Utf8, kImportRunBuffer);
    auto r = lines ? read_json_lines(*opened->reader, sink) : read_json_rows(*opened->reader, sink);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.counters["MB"] = megabytes(path);
  // The sink lives across iterations, so its total is divided by their number.
  state.counters["rows"] = static_cast<double>(sink.rows) / static_cast<double>(state.iterations());
}

void add_stats(benchmark::internal::Benchmark* b) {
  // One iteration per repetition gives each side of runs exactly three samples.
  b->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
  b->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(BM_ScanWholeText)->Apply(add_stats);
BENCHMARK(BM_ScanStreaming)->Apply(add_stats);
BENCHMARK(BM_ReadJsonRows)->Arg(0)->Apply(add_stats);
BENCHMARK(BM_ReadJsonRows)->Arg(1)->Apply(add_stats);

}  // namespace
