// What the Redis listing benches share: clients of the test Redis (tests/servers/start) on the
// plain or the TLS port, in a database no test uses, filled by DEBUG POPULATE, and the bare
// client's listing of the same keys with the same commands. Bench thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"
#include "db/open.h"
#include "db/redis/client.h"
#include "db/redis/key_scan.h"
#include "db/redis/resp.h"

namespace tavoln::bench::redis {

constexpr std::uint32_t kDatabase = 50;  // no test uses it
constexpr int kKeys = 1000000;
// DEBUG POPULATE names its keys key:0 ... key:999999; of them 111 111 start with key:1.
inline const std::string kPattern = "key:1*";
constexpr std::size_t kPatternKeys = 111111;

inline bool have_servers() { return !env("TAVOLN_TEST_REDIS_HOST").empty(); }

inline std::string port(bool tls) {
  return env(tls ? "TAVOLN_TEST_REDIS_TLS_PORT" : "TAVOLN_TEST_REDIS_PORT");
}

// The bench's client; over TLS it checks the chain against the test CA, as redis-cli does
// with --cacert (neither checks the host name).
inline std::shared_ptr<db::RedisClient> open_client(bool tls, std::uint32_t database = kDatabase) {
  db::RedisConfig c;
  c.host = env("TAVOLN_TEST_REDIS_HOST");
  c.port = static_cast<std::uint16_t>(std::atoi(port(tls).c_str()));
  c.database = database;
  if (tls) {
    c.ssl = db::SslMode::VerifyCa;
    c.ssl_files.ca = env("TAVOLN_TEST_REDIS_CA");
  }
  auto opened =
      db::open_connection(c, false, db::ConnectionSecrets{env("TAVOLN_TEST_REDIS_PASSWORD"), ""});
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return nullptr;
  }
  return opened->redis();
}

// Fills the bench's database up to key:{keys - 1} (keys already there are kept) and returns
// its key count.
inline std::size_t populate(db::RedisClient& client, std::size_t keys = kKeys) {
  (void)client.exchange({{"DEBUG", "POPULATE", std::to_string(keys)}});
  auto size = client.exchange({{"DBSIZE"}});
  return size ? static_cast<std::size_t>(db::reply_as_i64((*size)[0]).value_or(0)) : 0;
}

// What the key browser asks, sent by a bare client: SCAN … COUNT 1000 until 500 names, their
// TYPE pipeline, the first step's DBSIZE and INFO keyspace; the names are kept as they arrive
// and nothing else is done with them. `keys` stays 0 when a command fails.
struct BareListing {
  std::size_t keys = 0;
  std::vector<double> steps;  // seconds of each step
  std::vector<std::string> names;
};

inline BareListing list_keys_bare(db::RedisClient& client, const std::string& filter) {
  BareListing out;
  const std::string pattern = db::key_scan_pattern(filter);
  std::vector<std::string> names;
  std::uint64_t cursor = 0;
  bool first = true;
  do {
    const auto t = Clock::now();
    std::vector<std::string> found;
    do {
      auto r =
          client.exchange({{"SCAN", std::to_string(cursor), "MATCH", pattern, "COUNT", "1000"}});
      if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return {};
      }
      auto parts = db::reply_into_list(std::move(r->front()));
      cursor = std::stoull(db::reply_to_string(parts[0]).value_or("0"));
      for (auto& k : db::reply_into_list(std::move(parts[1])))
        found.push_back(std::move(std::get<db::RespBulk>(k.v).bytes));
    } while (cursor != 0 && found.size() < 500);
    std::vector<db::RedisCommand> types;
    types.reserve(found.size());
    for (const std::string& name : found) types.push_back({"TYPE", name});
    if (!types.empty()) {
      auto r = client.exchange(types);
      if (!r || r->size() != found.size()) return {};
    }
    if (first) (void)client.exchange({{"DBSIZE"}, {"INFO", "keyspace"}});
    first = false;
    for (std::string& n : found) names.push_back(std::move(n));
    out.steps.push_back(seconds_since(t));
  } while (cursor != 0);
  out.keys = names.size();
  out.names = std::move(names);
  return out;
}

// The machine's 1-minute load average, as /proc/loadavg gives it.
inline std::string load_average() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (!f) return "?";
  char buf[32] = {};
  const bool read = std::fscanf(f, "%31s", buf) == 1;
  std::fclose(f);
  return read ? buf : "?";
}

inline double minimum(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

inline double maximum(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

}  // namespace tavoln::bench::redis
