// A hidden mode of the program for measuring it as a whole process, the way a command-line
// client is measured: `tavoln --run-once HOST PORT USER DATABASE TLS LIMIT SQL` opens that
// PostgreSQL connection as the program opens any (db::open_connection; TLS "require" or
// "disable", the password from PGPASSWORD), reads at most LIMIT rows of SQL's last statement,
// and exits (0, or 1 with the error on stderr) without a window. run_entry calls it first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavoln::ui {

struct RunOnce {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::string database;
  bool tls = false;
  std::uint64_t limit = 0;
  std::string sql;
};

// The mode's arguments when `args` (without the program's name) start with "--run-once" and
// hold all seven; none otherwise.
std::optional<RunOnce> parse_run_once(std::span<const std::string> args);

// Runs it; the process's exit code.
int run_once(const RunOnce& run);

}  // namespace tavoln::ui
