// The user's query time limit ("query_timeout_secs", 0 = none) as background work reads it:
// published by the settings layer whenever settings are applied, read by the runners at
// the start of every run. Lock-free; safe from any thread.
#pragma once

#include <cstdint>

namespace tavoln::db {

void publish_query_timeout_secs(std::uint32_t secs);
std::uint32_t current_query_timeout_secs();

}  // namespace tavoln::db
