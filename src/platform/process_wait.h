// Waiting for another process to end (the previous copy after a self-update).
// Blocking; called on the main thread before the UI exists.
#pragma once

#include <chrono>
#include <cstdint>

namespace tavoln::platform {

// Waits until process `pid` has ended or `limit` has passed. Returns at once when the
// process does not exist or cannot be watched. True when it was seen to end.
bool wait_for_process_exit(std::uint32_t pid, std::chrono::milliseconds limit);

}  // namespace tavoln::platform
