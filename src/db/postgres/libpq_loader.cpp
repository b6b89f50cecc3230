// The loader of libpq.so.5: every function of the list found, or the name of the first one
// missing.
#include "db/postgres/libpq_loader.h"

#include "platform/try.h"

namespace tavoln::db {

namespace {

std::expected<void, std::string> bind(const platform::OpenedLibrary& library, Libpq& f) {
#define TAVOLN_LIBPQ_BIND(name) TAVOLN_CHECK(library.find(#name, f.name));
  TAVOLN_LIBPQ_FUNCTIONS(TAVOLN_LIBPQ_BIND)
#undef TAVOLN_LIBPQ_BIND
  return {};
}

}  // namespace

platform::LibraryLoader<Libpq>& libpq_loader() {
  static platform::LibraryLoader<Libpq> loader(kLibpq, bind);
  return loader;
}

}  // namespace tavoln::db
