// Identity of a connection target: its key (db::connection_key, which ties stored
// preferences, history and the keyring passwords to one server account and database) and
// the texts that name a target. Pure functions; safe on any thread.
#pragma once

#include <string>

#include "store/target.h"

namespace tavoln {

// The key of a target and key equality live with the targets.
using db::connection_key;
using db::same_connection;

// One-line description: "user@host:port/db", with " · via SSH user@host:port" for a tunnel.
std::string describe_target(const DbTarget& target);

// The file name of a SQLite path (the whole path when it has none), the database name of
// PostgreSQL/MySQL, "host:port" of Redis.
std::string target_short_name(const DbTarget& target);

}  // namespace tavoln
