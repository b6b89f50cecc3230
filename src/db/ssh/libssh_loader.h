// libssh, opened at the first SSH login (platform/library_loader.h): the table of
// its functions, called as libssh().ssh_connect(...). Safe from any thread.
#pragma once

#include <libssh/libssh.h>

#include <expected>
#include <string>

#include "db/ssh/libssh_functions.h"
#include "platform/library_loader.h"

namespace tavoln::db {

inline constexpr platform::LibraryName kLibssh{"libssh.so.4", "libssh-4"};

// A pointer of the library's own type for each function it is called by.
struct Libssh {
#define TAVOLN_LIBSSH_FIELD(name) decltype(&::name) name = nullptr;
  TAVOLN_LIBSSH_FUNCTIONS(TAVOLN_LIBSSH_FIELD)
#undef TAVOLN_LIBSSH_FIELD
};

// The one loader of the library (its tests point it at other files).
platform::LibraryLoader<Libssh>& libssh_loader();

// Opens the library unless it is open. Every SSH login (ssh_open_session) calls it before
// anything else; its error is that connect's.
inline std::expected<void, std::string> load_libssh() {
  if (auto loaded = libssh_loader().load(); !loaded) return std::unexpected(loaded.error());
  return {};
}

// The library's functions. REQUIRES: load_libssh() succeeded, as it has wherever a handle of the
// library exists.
inline const Libssh& libssh() { return libssh_loader().functions(); }

}  // namespace tavoln::db
