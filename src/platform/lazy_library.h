// Client libraries loaded on their first call instead of at process start: libpq, MariaDB
// Connector/C, libssh, libcurl and libsecret (with what they pull in: Kerberos, LDAP, GnuTLS,
// GIO ...) cost the start-up tens of milliseconds of symbol binding, and the program needs
// none of them before a connection, a keyring read or a download. The build
// (cmake/lazy_libraries.cmake) gives each such function a jump through a slot; the slots
// start at a binder that loads the library once and fills them all. Any thread may call in.
#pragma once

#include <cstdint>

namespace tavoln::platform {

// One lazily loaded library, as the generated stubs lay it out (keep the field order).
struct LazyLibrary {
  const char* soname;  // "libpq.so.5"
  const char* names;   // the functions' names, each ended by a NUL, in slot order
  void** slots;        // where each stub jumps
  std::uint64_t count;
  std::uint64_t bound;  // nonzero once the slots hold the library's functions
};

}  // namespace tavoln::platform

// Called by the stubs on the first call into `library`: loads it and fills its slots. Safe
// from any thread; a second caller waits for the first. A library that cannot be loaded
// ends the process, as a missing one did when the loader bound it at start.
extern "C" void tavoln_lazy_bind(tavoln::platform::LazyLibrary* library);
