// Which saved connection a live connection stands for: by the saved id it was opened from,
// else by the keyring account of its target (so two tunnels that differ only in their SSH
// authentication stay apart). Pure; UI thread, where the store lives.
#pragma once

#include <cstdint>
#include <optional>

#include "store/connections.h"

namespace tavoln {

// The saved connection `saved_id` names (none when it is gone), or without an id the first
// whose target has the same secrets as `target`.
const SavedConnection* find_saved_connection(const ConnectionStore& store,
                                             std::optional<std::uint64_t> saved_id,
                                             const DbTarget& target);

}  // namespace tavoln
