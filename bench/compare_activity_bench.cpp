// The comparison and the activity poll against the reference tools, on the test PostgreSQL
// server (TAVOLN_TEST_PG_*), in databases of their own dropped at the end; three runs each,
// min and median, and the ratio of the medians:
// - structure of two databases of 200 tables (run_compare) vs pg_dump --schema-only of both
//   plus diff;
// - data of a 200 000 x 20 table in each database (run_compare) vs psql \copy of both to CSV,
//   sort and diff, with the peak memory of each side (a child process each);
// - one listing with many idle sessions (load_activity on a kept monitor connection) vs
//   psql -c "SELECT * FROM pg_stat_activity".
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"
#include "db/activity/sessions.h"
#include "db/compare/run.h"

namespace {

using namespace tavoln;
using namespace tavoln::db;
using namespace tavoln::bench;

struct Times {
  double min = 0, median = 0;
};

// Sorting puts the median of the three at index 1: runs of 0.9, 0.5 and 0.7 s give min 0.5 and
// median 0.7. The result of f is ignored, so the same callable can also go to child_peak_mib,
// which does use it.
template <class F>
Times three(F&& f) {
  std::vector<double> t;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    f();
    t.push_back(seconds_since(t0));
  }
  std::sort(t.begin(), t.end());
  return {t[0], t[1]};
}

// Runs f in a child process; its peak resident memory in MiB (-1 when the child failed).
template <class F>
double child_peak_mib(F&& f) {
  // _exit leaves the child without running exit handlers, destructors of the objects copied from
  // the parent, or a flush of its stdio buffers. Otherwise the child could end the parent's
  // database sessions or print buffered text twice.
  const pid_t pid = fork();
  if (pid == 0) _exit(f() ? 0 : 1);
  int status = 0;
  rusage usage{};
  // wait4 reports on this child and the descendants it waited for, where RUSAGE_CHILDREN would
  // also include earlier children. The peak is that of the largest single process, not a sum.
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  // Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Assignments placed before a command hold for that command alone, so each program in a chain
// needs this prefix again. The trailing space separates it from the program's path.
std::string pg_env() {
  return "PGPASSWORD='" + env("TAVOLN_TEST_PG_PASSWORD") +
         "' PGSSLMODE=disable PGHOST=" + env("TAVOLN_TEST_PG_HOST") +
         " PGPORT=" + env("TAVOLN_TEST_PG_PORT") + " PGUSER=" + env("TAVOLN_TEST_PG_USER") + " ";
}

std::string bin(const char* tool) { return env("TAVOLN_TEST_PG_BIN") + "/" + tool; }

// Each table after t0 references the one before it, so the tables form a chain of foreign keys.
// With other set, t0, t10 and so on up to t190 get a different default for nome: 20 tables that
// must show up as changed.
void make_tables(Connection& c, bool other) {
  std::string sql;
  for (int i = 0; i < 200; ++i) {
    sql += fmt::format(
        "CREATE TABLE t{0} (id int PRIMARY KEY, nome text NOT NULL DEFAULT '{1}', valor "
        "numeric(10,2), ref int{2}, criado timestamptz DEFAULT now()); CREATE INDEX t{0}_ref ON "
        "t{0} (ref);",
        i, other && i % 10 == 0 ? "outro" : "",
        i > 0 ? fmt::format(" REFERENCES t{} (id)", i - 1) : "");
  }
  run_or_exit(c, sql);
}

// Builds the column list and the SELECT list side by side, and both must pick the same type for a
// given k. Together with id, c1 to c19 make 20 columns. For row 2, c2 is the bigint 4, c3 the
// numeric 6.50 and c4 the text 'valor 2 4'.
void make_rows(Connection& c, bool other) {
  std::string cols, values;
  for (int k = 1; k < 20; ++k) {
    cols += fmt::format(", c{} {}", k,
                        k % 3 == 0   ? "numeric(12,2)"
                        : k % 3 == 1 ? "text"
                                     : "bigint");
    values += k % 3 == 0   ? fmt::format(", i * {}.25", k)
              : k % 3 == 1 ? fmt::format(", 'valor ' || i || ' {}'", k)
                           : fmt::format(", i * {}", k);
  }
  run_or_exit(c, "CREATE TABLE big (id int PRIMARY KEY" + cols + ")");
  run_or_exit(c, "INSERT INTO big SELECT i" + values + " FROM generate_series(1, 200000) i");
  // Ids 200, 400 and so on up to 200000 change, which makes 1000 differing rows.
  if (other) run_or_exit(c, "UPDATE big SET c1 = 'mudou' WHERE id % 200 = 0");
}

int run() {
  if (env("TAVOLN_TEST_PG_HOST").empty()) {
    std::fprintf(stderr, "compare_activity_bench: the test servers are not running\n");
    return 1;
  }
  const std::string tag = std::to_string(getpid());
  const std::string db_a = "cmp_bench_a_" + tag, db_b = "cmp_bench_b_" + tag;
  Connection admin = open_pg_or_exit(env("TAVOLN_TEST_PG_DB"));
  run_or_exit(admin, "CREATE DATABASE " + db_a);
  run_or_exit(admin, "CREATE DATABASE " + db_b);
  {
    // The sessions belong to this block, so they are gone before the databases are dropped at the
    // end.
    Connection a = open_pg_or_exit(db_a), b = open_pg_or_exit(db_b);
    make_tables(a, false);
    make_tables(b, true);
    make_rows(a, false);
    make_rows(b, true);
    // Clears the old row versions left by the UPDATE and refreshes the statistics, so that the
    // first timed read does not pay for work the later ones are spared.
    run_or_exit(a, "VACUUM ANALYZE big");
    run_or_exit(b, "VACUUM ANALYZE big");

    std::uint64_t changed_tables = 0;
    const Times ours = three([&] {
      // No table is named on either side, so the structure of the whole databases is compared. The
      // count should come out at 20, since big has the same structure in both.
      auto r =
          run_compare(CompareRequest{std::nullopt, std::nullopt, a, b, CompareMode::Structure});
      if (!r) std::fprintf(stderr, "%s\n", r.error().c_str());
      else changed_tables = std::get<compare_outcome::Database>(*r).diff.changed.size();
    });
    const std::string dir = "/tmp/" + db_a;
    std::system(("mkdir -p " + dir).c_str());
    // diff exits with 1 when the files differ, which is expected here, and with 2 on trouble. The
    // test at the end therefore accepts 0 and 1, while a failed pg_dump breaks the && chain and
    // makes the whole command fail.
    const std::string dump = pg_env() + bin("pg_dump") + " --schema-only -f " + dir + "/a.sql " +
                             db_a + " && " + pg_env() + bin("pg_dump") + " --schema-only -f " +
                             dir + "/b.sql " + db_b + " && { diff " + dir + "/a.sql " + dir +
                             "/b.sql > /dev/null; [ $? -le 1 ]; }";
    const Times peer = three([&] {
      if (std::system(dump.c_str()) != 0) std::fprintf(stderr, "pg_dump failed\n");
    });
    std::printf(
        "structure, 2 x 201 tables (%llu differ): ours min %.3f s median %.3f s; pg_dump+diff "
        "min %.3f s median %.3f s; ratio %.2f (goal <= 1)\n",
        static_cast<unsigned long long>(changed_tables), ours.min, ours.median, peer.min,
        peer.median, ours.median / peer.median);

    std::uint64_t changed_rows = 0;
    auto data_run = [&] {
      // New sessions for each call make our time include the logins, as psql's does. They also let
      // this run in a forked child without sharing the parent's sockets.
      Connection ca = open_pg_or_exit(db_a), cb = open_pg_or_exit(db_b);
      CompareTable big{"big", {"public", "big"}};
      auto r = run_compare(CompareRequest{big, big, ca, cb, CompareMode::Data});
      if (!r) std::fprintf(stderr, "%s\n", r.error().c_str());
      else changed_rows = std::get<compare_outcome::Data>(*r).diff.changed_count;
      // Becomes the child's exit code in child_peak_mib.
      return r.has_value();
    };
    const Times data_ours = three(data_run);
    // The UPDATE stored new versions of the changed rows elsewhere in the table, so the two
    // exports can differ in order as well as content. Sorting both files the same way leaves diff
    // with the real changes; the order need not follow id. sort may write over its own input with
    // -o.
    const std::string copy = pg_env() + bin("psql") + " -X -q -d " + db_a +
                             " -c \"\\copy big TO '" + dir + "/a.csv' CSV\" && " + pg_env() +
                             bin("psql") + " -X -q -d " + db_b + " -c \"\\copy big TO '" + dir +
                             "/b.csv' CSV\" && sort -o " + dir + "/a.csv " + dir +
                             "/a.csv && sort -o " + dir + "/b.csv " + dir + "/b.csv && { diff " +
                             dir + "/a.csv " + dir + "/b.csv > /dev/null; [ $? -le 1 ]; }";
    const Times data_peer = three([&] {
      if (std::system(copy.c_str()) != 0) std::fprintf(stderr, "psql \\copy failed\n");
    });
    // The child works on a copy of changed_rows, so the number printed below comes from the timed
    // runs.
    const double ours_mib = child_peak_mib(data_run);
    const double peer_mib = child_peak_mib([&] { return std::system(copy.c_str()) == 0; });
    std::printf(
        "data, 200000 rows x 20 columns (%llu changed): ours min %.3f s median %.3f s; "
        "psql \\copy+sort+diff min %.3f s median %.3f s; ratio %.2f (goal <= 1.5); peak "
        "memory ours %.0f MiB, peer's largest process %.0f MiB\n",
        static_cast<unsigned long long>(changed_rows), data_ours.min, data_ours.median,
        data_peer.min, data_peer.median, data_ours.median / data_peer.median, ours_mib, peer_mib);
    std::system(("rm -rf " + dir).c_str());
  }

  {
    // As many idle sessions as the server takes beside the bench's own (up to 200).
    std::vector<Connection> idle;
    // Opening stops without an error at the first refusal, which is how the server's connection
    // limit is found. open_pg_or_exit would end the whole bench there.
    for (int i = 0; i < 200; ++i) {
      db::PgConnectSettings s;
      s.config.host = env("TAVOLN_TEST_PG_HOST");
      s.config.port = static_cast<std::uint16_t>(std::atoi(env("TAVOLN_TEST_PG_PORT").c_str()));
      s.config.user = env("TAVOLN_TEST_PG_USER");
      s.config.password = env("TAVOLN_TEST_PG_PASSWORD");
      s.config.dbname = db_a;
      auto c = db::pg_open_session(std::make_shared<const db::PgConnectSettings>(s), nullptr);
      if (!c) break;
      idle.push_back(*c);
    }
    // Four slots are given back: 90 opened sessions leave 86 idle. With four or fewer, all are
    // kept.
    if (idle.size() > 4) idle.resize(idle.size() - 4);  // room for the monitor, its copy and psql
    Connection workspace = open_pg_or_exit(db_a);
    // This first call is left out of the timing. What it returns in used is handed to each timed
    // call, so the polls carry on from it and do not start from nothing.
    auto first = load_activity(workspace, std::nullopt);
    std::size_t listed = 0;
    const Times poll = three([&] {
      auto load = load_activity(workspace, first.used);
      // Stays 0 when the load brought no session list.
      listed = load.sessions ? load.sessions->size() : 0;
    });
    const std::string psql = pg_env() + bin("psql") + " -X -q -d " + db_a +
                             " -c \"SELECT * FROM pg_stat_activity\" > /dev/null";
    // Each run is a new psql process with its own login, while our polls use what is already open.
    const Times peer = three([&] {
      if (std::system(psql.c_str()) != 0) std::fprintf(stderr, "psql failed\n");
    });
    std::printf(
        "activity poll, %zu idle sessions (%zu listed): ours min %.4f s median %.4f s; psql "
        "min %.4f s median %.4f s; ratio %.2f (goal <= 1.5)\n",
        idle.size(), listed, poll.min, poll.median, peer.min, peer.median,
        poll.median / peer.median);
  }
  // WITH (FORCE) ends any session still connected, so the drop does not depend on the server
  // having noticed that the idle ones closed. It comes from admin, which is connected to another
  // database.
  run_or_exit(admin, "DROP DATABASE " + db_a + " WITH (FORCE)");
  run_or_exit(admin, "DROP DATABASE " + db_b + " WITH (FORCE)");
  return 0;
}

}  // namespace

int main() {
  // The helpers that exit on failure do not pass through here. This turns a thrown exception, such
  // as the one std::get raises for the wrong alternative, into a message and exit code 1.
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "compare_activity_bench: %s\n", e.what());
    return 1;
  }
}
