// SQLite backup of a database of about TAVOLN_SQLITE_BACKUP_BENCH_MB megabytes (default 1024)
// through the workspace's backup job (VACUUM INTO a partial file, then the rename) against the
// sqlite3 shell running VACUUM INTO itself, in one run: three runs of each side, the order of
// the sides swapping, min and median printed with the ratio of the medians (goal <= 1.05).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "screens/workspace/backup_plan.h"

namespace {

using namespace tavoln;
using tavoln::bench::Clock;
using tavoln::bench::env;
using tavoln::bench::seconds_since;
using tavoln::bench::time_command;
namespace fs = std::filesystem;
constexpr int kRuns = 3;

std::size_t megabytes() {
  const std::string n = env("TAVOLN_SQLITE_BACKUP_BENCH_MB");
  return n.empty() ? 1024 : static_cast<std::size_t>(std::stoull(n));
}

class PrivateDir {
 public:
  PrivateDir() {
    std::string tmpl = (fs::temp_directory_path() / "tavoln-sqlite-backup-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~PrivateDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void SqliteBackupGigabyte(benchmark::State& state) {
  const PrivateDir dir;
  if (dir.path().empty()) return state.SkipWithError("no private temp folder");
  const fs::path source = dir.path() / "fonte.db";
  auto opened = db::open_sqlite_file(source, true, false);
  if (!opened) return state.SkipWithError(opened.error().c_str());
  const db::Connection c(*opened);
  // Rows of about 1 KiB: an index and mixed columns, so VACUUM rebuilds real b-trees.
  const std::size_t rows = megabytes() * 1024 * 1024 / 1450;
  const std::string fill = fmt::format(
      "CREATE TABLE itens (id INTEGER PRIMARY KEY, nome TEXT, valor REAL, corpo BLOB);"
      "CREATE INDEX itens_nome ON itens (nome);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
      "INSERT INTO itens (nome, valor, corpo) SELECT 'item ' || (i * 7919 % {}), i * 0.5, "
      "randomblob(1000) FROM n;",
      rows, rows);
  if (auto r = db::execute_script(c, fill); !r) return state.SkipWithError(r.error().c_str());
  std::printf("\nsource %.0f MB, %zu rows\n", static_cast<double>(fs::file_size(source)) / 1e6,
              rows);

  const ui::BackupJobs jobs = ui::default_backup_jobs();
  const fs::path ours_file = dir.path() / "nosso.db";
  const fs::path peer_file = dir.path() / "sqlite3.db";
  // Both sides replace the previous run's file: VACUUM INTO needs it gone first.
  const std::string peer_cmd = fmt::format("rm -f '{}' && sqlite3 '{}' \"VACUUM INTO '{}'\"",
                                           peer_file.string(), source.string(), peer_file.string());
  std::vector<double> ours, peer;
  for (auto _ : state) {
    const bool peer_first = ours.size() % 2 == 1;
    auto run_peer = [&] { peer.push_back(time_command(peer_cmd)); };
    if (peer_first) run_peer();
    const auto t = Clock::now();
    // Over the previous run's file, as a user backing up to the same name again.
    if (auto r = jobs.backup(ours_file, c, nullptr); !r)
      return state.SkipWithError(db::tool_error_text(r.error()).c_str());
    ours.push_back(seconds_since(t));
    if (!peer_first) run_peer();
  }
  if (std::ranges::any_of(peer, [](double s) { return s < 0; }))
    return state.SkipWithError("sqlite3 failed");
  const double ratio = median(peer) > 0 ? median(ours) / median(peer) : 0;
  state.counters["ours_s"] = median(ours);
  state.counters["peer_s"] = median(peer);
  state.counters["ratio"] = ratio;
  std::printf(
      "SQLite backup of %.0f MB (min / median of %zu): ours %.3f / %.3f s, sqlite3 VACUUM INTO "
      "%.3f / %.3f s, time ratio ours/sqlite3 %.2fx (goal <= 1.05)\n",
      static_cast<double>(fs::file_size(source)) / 1e6, ours.size(), minimum(ours), median(ours),
      minimum(peer), median(peer), ratio);
}
BENCHMARK(SqliteBackupGigabyte)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
