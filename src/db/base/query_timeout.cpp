// Process-wide current query time limit.
#include "db/base/query_timeout.h"

#include <atomic>

namespace tavoln::db {

namespace {
std::atomic<std::uint32_t> g_query_timeout_secs{0};
}

void publish_query_timeout_secs(std::uint32_t secs) { g_query_timeout_secs.store(secs); }
std::uint32_t current_query_timeout_secs() { return g_query_timeout_secs.load(); }

}  // namespace tavoln::db
