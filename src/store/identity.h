// Identity of a connection target: the key that ties stored preferences, history and the
// keyring passwords to one server account and database, and the texts that name a target.
// Pure functions; safe on any thread.
#pragma once

#include <string>

#include "store/target.h"

namespace tavoln {

// "postgres://user@host:port/db", "mysql://...", "redis://[user@]host:port/n", the SQLite
// path; a tunnel adds "?ssh=user@host:port". A "?" in any part, a "%" that starts a
// percent escape, "/" in a user and "@" or "/" in a host are percent-escaped so that no
// target can spell another one's key; ordinary targets' keys are unchanged by this.
std::string connection_key(const DbTarget& target);

// True when both targets have the same key.
bool same_connection(const DbTarget& a, const DbTarget& b);

// One-line description: "user@host:port/db", with " · via SSH user@host:port" for a tunnel.
std::string describe_target(const DbTarget& target);

// The file name of a SQLite path (the whole path when it has none), the database name of
// PostgreSQL/MySQL, "host:port" of Redis.
std::string target_short_name(const DbTarget& target);

}  // namespace tavoln
