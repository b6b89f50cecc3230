// Tokenizer, splitter and caret-statement speed on a generated 50 MB SQL dump, with
// SQLite's own scanner sqlite3_complete() timed over the same bytes for comparison.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "db/sql/classify.h"
#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"

namespace {

using tavoln::db::DbKind;

// Mixed DDL, multi-row INSERTs with quoted strings, comments and dollar-quoted bodies.
const std::string& dump() {
  static const std::string text = [] {
    std::string s;
    s.reserve(52u << 20);
    std::mt19937 rng(42);
    auto word = [&](int n) {
      std::string w;
      for (int i = 0; i < n; ++i) w.push_back(static_cast<char>('a' + rng() % 26));
      return w;
    };
    int table = 0;
    while (s.size() < (50u << 20)) {
      const int t = table++;
      s += "-- Table structure for table t" + std::to_string(t) + "\n";
      s += "/* generated; columns: id, name, note, price, created */\n";
      s += "CREATE TABLE IF NOT EXISTS t" + std::to_string(t) +
           " (\n  id BIGINT PRIMARY KEY,\n  name VARCHAR(80) NOT NULL,\n  note TEXT,\n"
           "  price NUMERIC(12,2) DEFAULT 0,\n  created TIMESTAMP DEFAULT now()\n);\n";
      s += "CREATE INDEX ix_t" + std::to_string(t) + "_name ON t" + std::to_string(t) + " (name);\n";
      if (t % 10 == 0) {
        s += "CREATE FUNCTION f" + std::to_string(t) +
             "() RETURNS trigger AS $$\nBEGIN\n  NEW.created := now();\n  RETURN NEW;\nEND;\n$$ "
             "LANGUAGE plpgsql;\n";
      }
      for (int batch = 0; batch < 20; ++batch) {
        s += "INSERT INTO t" + std::to_string(t) + " (id, name, note, price, created) VALUES\n";
        for (int r = 0; r < 25; ++r) {
          s += "  (" + std::to_string(rng() % 1000000) + ", '" + word(8) + " " + word(5) + "', '" +
               word(12) + "''s " + word(20) + "; " + word(6) + "', " + std::to_string(rng() % 10000) +
               "." + std::to_string(rng() % 100) + ", '2024-01-0" + std::to_string(1 + rng() % 9) +
               " 12:00:00')";
          s += r == 24 ? ";\n" : ",\n";
        }
      }
      s += "\n";
    }
    return s;
  }();
  return text;
}

void BM_TokenizeSql(benchmark::State& state) {
  const std::string& s = dump();
  for (auto _ : state) benchmark::DoNotOptimize(tavoln::db::tokenize_sql(s, DbKind::Postgres));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_TokenizeSql)->Unit(benchmark::kMillisecond);

// Arg: the dialect (0 SQLite, 1 PostgreSQL, 2 MySQL).
void BM_SplitStatements(benchmark::State& state) {
  const std::string& s = dump();
  const auto dialect = static_cast<DbKind>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(tavoln::db::split_statements(s, dialect));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_SplitStatements)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Caret at 1/2 and at the end; bytes counted are those before the caret.
void BM_StatementAtCursor(benchmark::State& state) {
  const std::string& s = dump();
  const std::size_t caret = s.size() * static_cast<std::size_t>(state.range(0)) / 100;
  for (auto _ : state)
    benchmark::DoNotOptimize(tavoln::db::statement_at_cursor(s, caret, DbKind::Postgres));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * caret));
}
BENCHMARK(BM_StatementAtCursor)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_SqliteComplete(benchmark::State& state) {
  const std::string& s = dump();
  for (auto _ : state) benchmark::DoNotOptimize(sqlite3_complete(s.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_SqliteComplete)->Unit(benchmark::kMillisecond);

template <class F>
double best_seconds(F&& f, int runs) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    best = std::min(best, d.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const std::string& s = dump();
  const double mb = static_cast<double>(s.size()) / (1024.0 * 1024.0);
  std::size_t spans = 0;
  int complete = 0;
  const double split = best_seconds([&] { spans = tavoln::db::split_statements(s, DbKind::Postgres).size(); }, 5);
  const double sqlite = best_seconds([&] { complete = sqlite3_complete(s.c_str()); }, 5);
  const double cursor =
      best_seconds([&] { benchmark::DoNotOptimize(tavoln::db::statement_at_cursor(s, s.size(), DbKind::Postgres)); }, 5);
  std::printf("\n%.1f MB, %zu statements (sqlite3_complete says %d)\n", mb, spans, complete);
  std::printf("split_statements:     %8.1f MB/s\n", mb / split);
  std::printf("sqlite3_complete():   %8.1f MB/s\n", mb / sqlite);
  std::printf("statement_at_cursor (caret at end): %8.1f MB/s of text before the caret\n", mb / cursor);
  std::printf("splitter / sqlite3_complete speed ratio: %.2f\n", sqlite / split);
  std::printf("statement_at_cursor / one split pass time ratio: %.2f\n", cursor / split);
  return 0;
}
