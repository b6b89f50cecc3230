// libpq, opened at the first PostgreSQL connect (platform/library_loader.h): the table of
// its functions, called as libpq().PQexec(...). Safe from any thread.
#pragma once

#include <libpq-fe.h>

#include <expected>
#include <string>

#include "db/postgres/libpq_functions.h"
#include "platform/library_loader.h"

namespace tavoln::db {

inline constexpr platform::LibraryName kLibpq{"libpq.so.5", "libpq5"};

// A pointer of the library's own type for each function it is called by.
struct Libpq {
#define TAVOLN_LIBPQ_FIELD(name) decltype(&::name) name = nullptr;
  TAVOLN_LIBPQ_FUNCTIONS(TAVOLN_LIBPQ_FIELD)
#undef TAVOLN_LIBPQ_FIELD
};

// The one loader of the library (its tests point it at other files).
platform::LibraryLoader<Libpq>& libpq_loader();

// Opens the library unless it is open. Every PostgreSQL connect (pg_connect_raw) calls it before
// anything else; its error is that connect's.
inline std::expected<void, std::string> load_libpq() {
  if (auto loaded = libpq_loader().load(); !loaded) return std::unexpected(loaded.error());
  return {};
}

// The library's functions. REQUIRES: load_libpq() succeeded, as it has wherever a handle of the
// library exists.
inline const Libpq& libpq() { return libpq_loader().functions(); }

}  // namespace tavoln::db
