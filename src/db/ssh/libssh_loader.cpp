// The loader of libssh.so.4: every function of the list found, or the name of the first one
// missing.
#include "db/ssh/libssh_loader.h"

#include "platform/try.h"

namespace tavoln::db {

namespace {

std::expected<void, std::string> bind(const platform::OpenedLibrary& library, Libssh& f) {
#define TAVOLN_LIBSSH_BIND(name) TAVOLN_CHECK(library.find(#name, f.name));
  TAVOLN_LIBSSH_FUNCTIONS(TAVOLN_LIBSSH_BIND)
#undef TAVOLN_LIBSSH_BIND
  return {};
}

}  // namespace

platform::LibraryLoader<Libssh>& libssh_loader() {
  static platform::LibraryLoader<Libssh> loader(kLibssh, bind);
  return loader;
}

}  // namespace tavoln::db
