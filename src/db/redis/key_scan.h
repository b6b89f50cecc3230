// One load step of the key listing: SCAN until enough keys or time, then one write with every
// key's TYPE, the next step's SCAN (its names held for that step) and, on a listing's first
// step, the key counts. KeyBrowserModel runs scan_keys on
// the database pool (it blocks); the pure helpers run anywhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/redis/client.h"
#include "db/redis/keys.h"

namespace tavoln::db {

// When a step stops: at `max_keys` keys, or once more than `max_time` has passed on `now`.
struct RedisScanLimits {
  std::size_t max_keys = 500;
  std::chrono::milliseconds max_time{1500};
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

struct RedisScanRequest {
  std::string filter;  // as typed, untrimmed
  std::optional<RedisKeyType> type_filter;
  std::uint64_t cursor = 0;
  bool with_counts = false;  // the first step of a listing
  // The names of the SCAN the previous step sent ahead; `cursor` is the one after them.
  std::optional<std::vector<std::string>> ahead;
};

struct RedisKeyPage {
  std::vector<RedisKeyEntry> keys;  // in the server's order, typed and filtered
  std::uint64_t next_cursor = 0;    // after `ahead`; 0 with no `ahead`: the scan is complete
  std::optional<std::vector<std::string>> ahead;  // the next step's first names, untyped
  bool has_counts = false;
  std::optional<std::uint64_t> total_keys;  // DBSIZE; none when it failed
  std::vector<std::pair<std::uint32_t, std::uint64_t>> keyspace;  // (database, keys)
};

// The MATCH pattern of a filter text: "*" when blank, the trimmed text when it holds a glob
// character, else the text escaped and matched anywhere.
std::string key_scan_pattern(std::string_view filter);

// The (database, key count) pairs of an INFO keyspace text.
std::vector<std::pair<std::uint32_t, std::uint64_t>> parse_keyspace(std::string_view info);

// One load step on the client. Errors are the Portuguese text shown to the user.
std::expected<RedisKeyPage, std::string> scan_keys(RedisClient& client,
                                                   const RedisScanRequest& request,
                                                   const RedisScanLimits& limits = {});

}  // namespace tavoln::db
