// One load step of the key browser: SCAN from a cursor until enough keys or enough time, the
// type of every key found in one pipeline, and on a listing's first step the key counts.
// KeyBrowserModel runs scan_keys on a pool thread; the pure helpers run anywhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/base/utf8.h"
#include "db/redis_client.h"

namespace tavoln::db {
class RedisClient;
}

namespace tavoln::ui {

// One listed key; `name` (any bytes) is shared by the list, its index and the metadata map.
struct KeyEntry {
  db::RedisKeyType key_type;
  std::shared_ptr<const std::string> name;
};

KeyEntry make_key_entry(db::RedisKeyType type, std::string name);

// When a step stops: at `max_keys` keys, or once more than `max_time` has passed on `now`.
struct ScanLimits {
  std::size_t max_keys = 500;
  std::chrono::milliseconds max_time{1500};
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

struct KeyScanRequest {
  std::string filter;  // as typed, untrimmed
  std::optional<db::RedisKeyType> type_filter;
  std::uint64_t cursor = 0;
  bool with_counts = false;  // the first step of a listing
};

struct KeyPage {
  std::vector<KeyEntry> keys;  // in the server's order, typed and filtered
  std::uint64_t next_cursor = 0;  // 0: the scan is complete
  bool has_counts = false;
  std::optional<std::uint64_t> total_keys;  // DBSIZE; none when it failed
  std::vector<std::pair<std::uint32_t, std::uint64_t>> keyspace;  // (database, keys)
};

// The MATCH pattern of a filter text: "*" when blank, the trimmed text when it holds a glob
// character, else the text escaped and matched anywhere.
std::string key_scan_pattern(std::string_view filter);

// The (database, key count) pairs of an INFO keyspace text.
std::vector<std::pair<std::uint32_t, std::uint64_t>> parse_keyspace(std::string_view info);

// The database selector's labels: "db{i}", or "db{i} · {n} chave(s)" where a count is known;
// at most 256.
std::vector<std::string> database_labels(
    std::uint32_t databases, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& counts);

// One load step on the client (blocking). Errors are the Portuguese text shown to the user.
std::expected<KeyPage, std::string> scan_keys(db::RedisClient& client,
                                              const KeyScanRequest& request,
                                              const ScanLimits& limits = {});

}  // namespace tavoln::ui
