// The connection form's Test: open a target with the typed secrets, list (SQL) or count
// (Redis) what it holds, close, and summarise it. Called by the home screen's form actions;
// blocks on the network or the file: background work only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "db/base/target.h"
#include "db/open.h"

namespace tavoln::db {

struct SqlTestReport {
  std::string version;  // "PostgreSQL 15.4"
  std::size_t tables = 0;
  std::size_t views = 0;
  std::optional<std::uint64_t> file_size;  // SQLite only
};
struct RedisTestReport {
  std::string server;  // "Redis 7.0.11"
  std::int64_t keys = 0;
};
using TestReport = std::variant<SqlTestReport, RedisTestReport>;

// Opens the target (never creating a SQLite file), reads the summary, closes.
std::expected<TestReport, std::string> test_connection(const DbTarget& target,
                                                       const ConnectionSecrets& passwords);

}  // namespace tavoln::db
