// Every connect of the home screen: the background body that opens the target, and the
// bookkeeping of a successful open in the connection store (last-opened times and the
// recent list). The store functions run on the UI thread and do not save the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "db/open.h"
#include "screens/home/connection_form.h"
#include "screens/home/form_actions.h"

namespace tavoln::ui {

inline constexpr std::size_t kRecentConnectionsKept = 30;

struct ConnectOutcome {
  std::expected<db::OpenedConnection, std::string> result;
  // After a failed open of a server row (no typed passwords): what the form will show.
  StoredSecrets stored;
};

// Opens the request's target (stored passwords when none were typed). Blocks on the network
// or the file system: background executor only.
ConnectOutcome open_connection_worker(const ConnectRequest& request);

// Whole seconds since 1970-01-01 UTC; 0 for a clock set before then.
std::uint64_t now_seconds();

// A successful open at `now`: stamps every saved connection with the target's key, updates
// or appends its recent entry, and keeps the newest 30. The plan deletes the secrets of
// dropped entries that no saved or remaining recent entry uses.
SecretsPlan record_connection_use(ConnectionStore& store, const DbTarget& target,
                                  std::uint64_t now);

// Removes a recent entry (every one that is the same connection); its secrets go when no
// saved connection uses them.
SecretsPlan remove_recent_connection(ConnectionStore& store, const DbTarget& target);

// After a failed open from a saved or recent row: the form shows the connection to correct,
// as the first saved entry of the same connection when there is one.
void load_failed_connect_into_form(ConnectionForm& form, const ConnectionStore& store,
                                   const DbTarget& target, const StoredSecrets& stored);

}  // namespace tavoln::ui
