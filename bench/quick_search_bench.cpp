// The quick search at 50 000 candidates: one keystroke's ranking (lower-casing, matching,
// ordering, the first 100) for a short, a longer and an empty needle, against SQLite ranking the
// same names in an in-memory table with the same prefix/substring/order rules. The goal is under
// 16 ms per keystroke. Run by hand (`build/bench/quick_search_bench`).
#include <sqlite3.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "screens/workspace/quick_search.h"

namespace tavoln::ui {
namespace {

constexpr int kCandidates = 50'000;

std::vector<std::string> names() {
  const char* parts[] = {"clientes", "Pedidos", "itens", "Ação", "log", "usuários", "estoque"};
  std::vector<std::string> out;
  out.reserve(kCandidates);
  for (int i = 0; i < kCandidates; ++i)
    out.push_back(fmt::format("{}_{}_{}", parts[i % 7], parts[(i / 7) % 7], i));
  return out;
}

std::vector<QuickItem> candidates() {
  std::vector<quick_item::Table> tables;
  for (std::string& n : names()) tables.push_back({std::move(n), false});
  return quick_candidates(std::move(tables), {}, {},
                          offered_quick_actions(db::DbKind::Postgres, false));
}

void BM_QuickSearchKeystroke(benchmark::State& state, const char* needle) {
  const auto all = candidates();
  for (auto _ : state) benchmark::DoNotOptimize(quick_search_results(all, needle));
}
BENCHMARK_CAPTURE(BM_QuickSearchKeystroke, empty, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuickSearchKeystroke, short, "cl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuickSearchKeystroke, scattered, "pdits9")->Unit(benchmark::kMillisecond);

// SQLite over the same names: prefix, then substring, by group and lower-cased name, 100 rows.
void BM_SqliteRanking(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE c(name TEXT)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO c VALUES (?)", -1, &ins, nullptr);
  for (const std::string& n : names()) {
    sqlite3_bind_text(ins, 1, n.c_str(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT name FROM (SELECT name, CASE WHEN lower(name) LIKE 'cl%' THEN 0 "
                     "WHEN instr(lower(name), 'cl') > 0 THEN 1 ELSE NULL END AS r FROM c) "
                     "WHERE r IS NOT NULL ORDER BY r, lower(name) LIMIT 100",
                     -1, &q, nullptr);
  for (auto _ : state) {
    int rows = 0;
    while (sqlite3_step(q) == SQLITE_ROW) ++rows;
    sqlite3_reset(q);
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteRanking)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavoln::ui
