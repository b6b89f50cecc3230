// Tokenizer, splitter and caret-statement speed on a generated 50 MB SQL dump. The peer is
// the splitting loop a shell runs with SQLite's own scanner: at each ';' it asks
// sqlite3_complete() whether the text since the last complete statement is now whole. One
// sqlite3_complete() over the whole dump (a single tokenizer pass) is the lower bound.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "db/sql/classify.h"
#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"

namespace {

using tavoln::db::DbKind;

// Mixed DDL, multi-row INSERTs with quoted strings, comments and dollar-quoted bodies.
const std::string& dump() {
  // Built once, on the first call, and then shared read-only by all the benchmarks and main. Each
  // caller takes the reference before its timed part, so generation is not measured.
  static const std::string text = [] {
    std::string s;
    // The loop below checks the size only between tables, so the text runs past 50 MiB by up to
    // one table. A row takes about 110 bytes and a table has 500 rows, roughly 55 kB, so the 2 MiB
    // of slack spares a late reallocation.
    s.reserve(52u << 20);
    // The fixed seed gives repeated runs of one build the same text, so their timings can be
    // compared.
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
      s +=
          "CREATE INDEX ix_t" + std::to_string(t) + "_name ON t" + std::to_string(t) + " (name);\n";
      if (t % 10 == 0) {
        // The semicolons inside the $$ body end no statement in PostgreSQL, but SQLite's scanner
        // knows no dollar quoting. The shell loop therefore counts four statements here where
        // PostgreSQL has one.
        s += "CREATE FUNCTION f" + std::to_string(t) +
             "() RETURNS trigger AS $$\nBEGIN\n  NEW.created := now();\n  RETURN NEW;\nEND;\n$$ "
             "LANGUAGE plpgsql;\n";
      }
      for (int batch = 0; batch < 20; ++batch) {
        s += "INSERT INTO t" + std::to_string(t) + " (id, name, note, price, created) VALUES\n";
        for (int r = 0; r < 25; ++r) {
          // The doubled quote and the "; " both lie inside the note string, so a splitter that
          // cuts at each ';' without tracking quotes would break every row.
          s += "  (" + std::to_string(rng() % 1000000) + ", '" + word(8) + " " + word(5) + "', '" +
               word(12) + "''s " + word(20) + "; " + word(6) + "', " +
               std::to_string(rng() % 10000) + "." + std::to_string(rng() % 100) + ", '2024-01-0" +
               std::to_string(1 + rng() % 9) + " 12:00:00')";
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
  // The cast is unchecked: the Arg numbers registered below have to follow the values of DbKind.
  const auto dialect = static_cast<DbKind>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(tavoln::db::split_statements(s, dialect));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_SplitStatements)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Caret at 1/2 and at the end; bytes counted are those before the caret.
void BM_StatementAtCursor(benchmark::State& state) {
  const std::string& s = dump();
  // Multiplying before dividing keeps the percentage exact to the byte. Arg 100 gives s.size(),
  // the position just past the last character.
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

// The shell's splitter: at each ';', the text since the last complete statement is checked
// with sqlite3_complete(). `text` is a writable copy: a NUL is set after the ';' in turn.
std::size_t shell_split(std::string& text) {
  std::size_t statements = 0, start = 0;
  for (std::size_t p = text.find(';'); p != std::string::npos; p = text.find(';', p + 1)) {
    const char after = text[p + 1];
    // The NUL makes sqlite3_complete() stop right after this ';'. If the ';' is the last
    // character, this writes '\0' over the string's own terminator, which is allowed.
    text[p + 1] = '\0';
    const bool whole = sqlite3_complete(text.c_str() + start) != 0;
    // Put back before the search goes on: a NUL left behind would cut short later checks and
    // change the buffer for the next timed run.
    text[p + 1] = after;
    // When the text is not whole, start stays put and the next check scans the statement again
    // from its beginning. An INSERT of 25 rows has 25 quoted semicolons and one real one, so it
    // costs 26 calls over ever longer prefixes.
    if (whole) {
      ++statements;
      start = p + 1;
    }
  }
  return statements;
}

void BM_SqliteShellSplit(benchmark::State& state) {
  // One copy serves all iterations, since shell_split() leaves the text as it found it.
  std::string s = dump();
  for (auto _ : state) benchmark::DoNotOptimize(shell_split(s));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_SqliteShellSplit)->Unit(benchmark::kMillisecond);

// Needs runs >= 1, as an empty list has no middle element. Three runs give index 1, the true
// median; an even count gives the upper of the two middle values.
template <class F>
double median_seconds(F&& f, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    times.push_back(d.count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

// The registered benchmarks run first and obey the command line. The comparison after them takes
// its own medians and runs whatever filter was given, so its ratios come from a single process and
// the same text.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const std::string& s = dump();
  std::string writable = s;
  const double mb = static_cast<double>(s.size()) / (1024.0 * 1024.0);
  std::size_t sqlite_spans = 0, pg_spans = 0, shell = 0;
  int complete = 0;
  const double split_sqlite = median_seconds(
      [&] { sqlite_spans = tavoln::db::split_statements(s, DbKind::Sqlite).size(); }, 3);
  const double split_pg = median_seconds(
      [&] { pg_spans = tavoln::db::split_statements(s, DbKind::Postgres).size(); }, 3);
  const double loop = median_seconds([&] { shell = shell_split(writable); }, 3);
  const double single = median_seconds([&] { complete = sqlite3_complete(s.c_str()); }, 3);
  const double cursor = median_seconds(
      [&] {
        // The other lambdas store their result in a variable printed later; this one keeps
        // nothing, so DoNotOptimize stops the call from being dropped.
        benchmark::DoNotOptimize(tavoln::db::statement_at_cursor(s, s.size(), DbKind::Postgres));
      },
      3);
  std::printf(
      "\n%.1f MB; statements: split_statements %zu (SQLite) / %zu (PostgreSQL), shell loop %zu "
      "(sqlite3_complete over all: %d); medians of 3\n",
      mb, sqlite_spans, pg_spans, shell, complete);
  std::printf("split_statements (SQLite):        %8.1f MB/s\n", mb / split_sqlite);
  std::printf("split_statements (PostgreSQL):    %8.1f MB/s\n", mb / split_pg);
  std::printf("shell loop of sqlite3_complete(): %8.1f MB/s\n", mb / loop);
  std::printf("one sqlite3_complete() (bound):   %8.1f MB/s\n", mb / single);
  std::printf("statement_at_cursor (caret at end): %8.1f MB/s of text before the caret\n",
              mb / cursor);
  // These ratios divide times, not speeds, so lower is better for the numerator: 0.5 s against 1.0
  // s prints 0.50x.
  std::printf("time ratio split_statements (SQLite) / shell loop: %.2fx\n", split_sqlite / loop);
  std::printf("time ratio split_statements (SQLite) / one sqlite3_complete() pass: %.2fx\n",
              split_sqlite / single);
  // Set against the PostgreSQL split because the cursor call used that dialect, and with the caret
  // at the end both have the whole dump before them.
  std::printf("statement_at_cursor / one split pass time ratio: %.2f\n", cursor / split_pg);
  return 0;
}
