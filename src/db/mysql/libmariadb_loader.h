// MariaDB Connector/C, opened at the first MySQL or MariaDB connect (platform/library_loader.h):
// the table of its functions, called as libmariadb().mysql_real_query(...). Safe from any thread.
#pragma once

#include <mysql.h>

#include <expected>
#include <string>

#include "db/mysql/libmariadb_functions.h"
#include "platform/library_loader.h"

namespace tavoln::db {

inline constexpr platform::LibraryName kLibmariadb{"libmariadb.so.3", "libmariadb3"};

// A pointer of the library's own type for each function it is called by.
struct Libmariadb {
#define TAVOLN_LIBMARIADB_FIELD(name) decltype(&::name) name = nullptr;
  TAVOLN_LIBMARIADB_FUNCTIONS(TAVOLN_LIBMARIADB_FIELD)
#undef TAVOLN_LIBMARIADB_FIELD
};

// The one loader of the library (its tests point it at other files).
platform::LibraryLoader<Libmariadb>& libmariadb_loader();

// Opens the library unless it is open. Every MySQL connect (mysql_conn_new) calls it before
// anything else; its error is that connect's.
inline std::expected<void, std::string> load_libmariadb() {
  if (auto loaded = libmariadb_loader().load(); !loaded) return std::unexpected(loaded.error());
  return {};
}

// The library's functions. REQUIRES: load_libmariadb() succeeded, as it has wherever a handle of
// the library exists.
inline const Libmariadb& libmariadb() { return libmariadb_loader().functions(); }

}  // namespace tavoln::db
