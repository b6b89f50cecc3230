// Start-up history replay and databases.json serialisation at the sizes users reach.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "store/history.h"
#include "store/prefs.h"

namespace tavoln {
namespace {

// `lines` runs spread over 50 connections, one in ten repeating the connection's last statement.
std::string history_log(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    std::size_t conn = i % 50;
    std::size_t stmt = (i / 50) - ((i / 50) % 10 == 9 ? 1 : 0);
    HistoryItem item{
        fmt::format("postgres://user@host{}:5432/db", conn),
        fmt::format("select * from pedidos where cliente_id = {} order by criado_em desc", stmt),
        1700000000 + i,
        12,
        HistoryOutcome::Ok,
        "42 linhas",
        1};
    text += history_item_to_json(item).value();
    text += '\n';
  }
  return text;
}

// The log is built before the loop, so only the replay is timed, along with destroying its result
// at the end of each pass.
void BM_HistoryReplay(benchmark::State& state) {
  std::string text = history_log(std::size_t(state.range(0)));
  for (auto _ : state) {
    HistoryReplay r = replay_history_text(text, std::nullopt);
    benchmark::DoNotOptimize(r.history.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}
BENCHMARK(BM_HistoryReplay)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One entry holding 1000 short queries and a session of 20 tabs, so the tabs' SQL, over 20 MiB
// together, outweighs the rest.
std::vector<DbPrefs> big_prefs() {
  DbPrefs p;
  p.key = "postgres://user@host:5432/db";
  for (std::uint64_t i = 1; i <= 1000; ++i) {
    p.queries.push_back(
        {i, fmt::format("Consulta {}", i),
         fmt::format("select *\n  from pedidos\n where id = {}\n   and \"status\" = 'aberto';", i),
         1700000000 + i, i % 3 ? "" : "Relatórios"});
  }
  Session s;
  std::string sql;
  // Stops at the first whole line that reaches 1 MiB; the quotes, tab and newline in each line
  // make the JSON writer escape characters throughout.
  while (sql.size() < (1u << 20))
    sql += "insert into t (a, b) values (1, 'texto com \"aspas\" e\ttab');\n";
  for (int t = 0; t < 20; ++t)
    s.tabs.push_back(QueryTab{fmt::format("Consulta {}", t), sql, std::nullopt, false});
  p.session = s;
  return {p};
}

void BM_PrefsWrite(benchmark::State& state) {
  std::vector<DbPrefs> entries = big_prefs();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = write_prefs_file_json(entries);
    // The entries never change between passes, so the last size stands for every pass in the byte
    // rate below.
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}
BENCHMARK(BM_PrefsWrite)->Unit(benchmark::kMillisecond);

void BM_PrefsRead(benchmark::State& state) {
  // The input is the writer's own output for the same entries, so both benchmarks count bytes of
  // the same JSON text.
  std::string text = write_prefs_file_json(big_prefs()).value();
  for (auto _ : state) {
    auto entries = read_prefs_file(text);
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}
BENCHMARK(BM_PrefsRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavoln
