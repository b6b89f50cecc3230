// Set-up the benchmarks share: the test servers' PostgreSQL settings from TAVOLN_TEST_PG_*,
// sessions and scripts that end the bench on failure, psql runs as the peer, medians, and a
// kit environment with the program's dark palette and icons for the widget benches.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/assets.h"
#include "app/shell/key_bindings.h"
#include "app/shell/theme.h"
#include "components/ui/actions.h"
#include "components/ui/kit_env.h"
#include "db/base/tls.h"
#include "db/mysql/connection.h"
#include "db/postgres/session.h"
#include "db/script.h"

namespace tavoln::bench {

using Clock = std::chrono::steady_clock;

inline std::string env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

inline double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Seconds a shell command (the peer program) takes; -1 when it fails.
inline double time_command(const std::string& cmd) {
  const auto t = Clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return seconds_since(t);
}

// A session on `database` of the test server, with TLS required when `tls`; the bench cannot
// go on without it.
inline db::Connection open_pg_or_exit(const std::string& database, bool tls = false) {
  db::PgConnectSettings s;
  s.config.host = env("TAVOLN_TEST_PG_HOST");
  s.config.port = static_cast<std::uint16_t>(std::atoi(env("TAVOLN_TEST_PG_PORT").c_str()));
  s.config.user = env("TAVOLN_TEST_PG_USER");
  s.config.password = env("TAVOLN_TEST_PG_PASSWORD");
  s.config.dbname = database;
  if (tls) {
    auto setup = db::build_tls_setup(db::SslMode::Require, db::SslFiles{});
    if (!setup) {
      std::fprintf(stderr, "%s\n", setup.error().c_str());
      std::exit(1);
    }
    s.tls = *setup;
  }
  auto c = db::pg_open_session(std::make_shared<const db::PgConnectSettings>(s), nullptr);
  if (!c) {
    std::fprintf(stderr, "%s\n", c.error().c_str());
    std::exit(1);
  }
  return *c;
}

// A session on the MariaDB test server's own database, without TLS; the error when it fails.
inline std::expected<db::Connection, std::string> open_test_mysql() {
  db::MysqlConnectOptions o;
  o.host = env("TAVOLN_TEST_MYSQL_HOST");
  o.port = static_cast<std::uint16_t>(std::atoi(env("TAVOLN_TEST_MYSQL_PORT").c_str()));
  o.user = env("TAVOLN_TEST_MYSQL_USER");
  o.password = env("TAVOLN_TEST_MYSQL_PASSWORD");
  db::MysqlConfig config;
  config.host = o.host;
  config.port = o.port;
  config.user = o.user;
  config.database = env("TAVOLN_TEST_MYSQL_DB");
  config.ssl = db::SslMode::Disable;
  o.database = config.database;
  auto opened = db::connect_mysql(o, config);
  if (!opened) return std::unexpected(opened.error());
  return db::Connection(*opened);
}

inline void run_or_exit(db::Connection& c, const std::string& sql) {
  if (auto r = db::execute_script(c, sql); !r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    std::exit(1);
  }
}

// The wall time of one psql process running `script` on `database`: start, login and reads.
inline double psql_seconds(const std::string& database, const std::string& script) {
  const std::string cmd = "PGPASSWORD='" + env("TAVOLN_TEST_PG_PASSWORD") + "' PGSSLMODE=disable " +
                          env("TAVOLN_TEST_PG_BIN") + "/psql -X -q -v ON_ERROR_STOP=1 -h " +
                          env("TAVOLN_TEST_PG_HOST") + " -p " + env("TAVOLN_TEST_PG_PORT") +
                          " -U " + env("TAVOLN_TEST_PG_USER") + " -d " + database + " -f " + script;
  const auto t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "psql failed\n");
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A script of at least `bytes` bytes: numbered two-line SELECTs with a join and a comment.
inline std::string sql_script(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 200);
  for (int i = 0; out.size() < bytes; ++i) {
    out +=
        "SELECT u.id, u.name, count(o.id) AS n FROM users u JOIN orders o ON o.user_id = u.id "
        "WHERE u.name LIKE 'a%' -- q" +
        std::to_string(i) + "\nGROUP BY u.id, u.name ORDER BY n DESC;\n";
  }
  return out;
}

inline double median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The median wall time of three runs of f.
template <class F>
double median3(F&& f) {
  std::vector<double> t;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    f();
    t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return median(std::move(t));
}

class BenchKitEnv : public ui::KitEnv {
 public:
  BenchKitEnv() { ui::bind_all_keys(registry, {}); }
  ui::ActionRegistry& actions() override { return registry; }
  const ui::ThemePalette& palette() const override { return ui::dark_palette(); }
  bool light() const override { return false; }
  std::string mono_font_family() const override { return "DejaVu Sans Mono"; }
  std::string ui_font_family() const override { return "DejaVu Sans"; }
  int font_zoom() const override { return 0; }
  std::optional<std::string_view> icon_svg(ui::Icon icon) const override {
    return ui::asset_source_load(ui::icon_path(icon));
  }
  std::optional<std::string> shortcut_label(std::string_view command_id) const override {
    return tavoln::shortcut_label(command_id, {});
  }
  ui::ActionRegistry registry;
};

}  // namespace tavoln::bench
