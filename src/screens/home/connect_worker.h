// Every connect of the home screen: the background body that opens the target, and the
// bookkeeping of a successful open in the connection store (last-opened times and the
// recent list). The store functions run on the UI thread and do not save the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/open.h"
#include "screens/home/connection_form.h"
#include "screens/home/form_actions.h"

namespace tavoln::ui {

inline constexpr std::size_t kRecentConnectionsKept = 30;

struct ConnectOutcome {
  std::expected<db::OpenedConnection, std::string> result;
  // After a failed open of a server row (no typed passwords): what the form will show.
  StoredSecrets stored;
  // The server asked for a password and none was given or stored.
  bool password_missing = false;
};

// The toast of a server that asks for a password the connection does not have.
inline constexpr std::string_view kPasswordWanted =
    "O servidor pede a senha desta conexão e nenhuma foi informada: digite-a no campo Senha e "
    "conecte de novo.";

// Whether an engine's connect error says the server wants a password and got none
// (PostgreSQL's "no password supplied", MariaDB's "using password: NO", Redis's NOAUTH).
bool asks_for_password(std::string_view error);

// Opens the request's target (the passwords stored for the request's saved connection, or
// for its target, when none were typed). Blocks on the network or the file system:
// background executor only.
ConnectOutcome open_connection_worker(const ConnectRequest& request);

// Whole seconds since 1970-01-01 UTC; 0 for a clock set before then.
std::uint64_t now_seconds();

// A successful open at `now`: stamps the saved connection that was opened (none for an
// unsaved one), updates or appends its recent entry (a saved connection's by its id, so two
// saved connections to one target stay two entries), and keeps the newest 30. The plan
// deletes the secrets of dropped entries.
SecretsPlan record_connection_use(ConnectionStore& store, const DbTarget& target,
                                  std::optional<std::uint64_t> saved_id, std::uint64_t now);

// Removes one recent entry (its target, as the saved connection it was opened as) and its
// secrets once no other entry uses them.
SecretsPlan remove_recent_connection(ConnectionStore& store, const RecentConnection& entry);

// After a failed open from a saved or recent row: the form shows the connection to correct,
// as the saved connection that was clicked when it still exists.
void load_failed_connect_into_form(ConnectionForm& form, const ConnectionStore& store,
                                   const ConnectRequest& request, const StoredSecrets& stored);

}  // namespace tavoln::ui
