// The loader of libmariadb.so.3: every function of the list found, or the name of the first one
// missing.
#include "db/mysql/libmariadb_loader.h"

#include "platform/try.h"

namespace tavoln::db {

namespace {

std::expected<void, std::string> bind(const platform::OpenedLibrary& library, Libmariadb& f) {
#define TAVOLN_LIBMARIADB_BIND(name) TAVOLN_CHECK(library.find(#name, f.name));
  TAVOLN_LIBMARIADB_FUNCTIONS(TAVOLN_LIBMARIADB_BIND)
#undef TAVOLN_LIBMARIADB_BIND
  return {};
}

}  // namespace

platform::LibraryLoader<Libmariadb>& libmariadb_loader() {
  static platform::LibraryLoader<Libmariadb> loader(kLibmariadb, bind);
  return loader;
}

}  // namespace tavoln::db
