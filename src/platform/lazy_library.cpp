// The binder behind the generated stubs of the lazily loaded client libraries.
#include "lazy_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

[[noreturn]] void fail(const char* soname, const char* what) {
  // The loader's own exit status for a library missing at start.
  std::fprintf(stderr, "Tavoln: não foi possível carregar a biblioteca %s: %s\n", soname,
               what ? what : "erro desconhecido");
  std::fflush(stderr);
  _exit(127);
}

}  // namespace

extern "C" void tavoln_lazy_bind(tavoln::platform::LazyLibrary* library) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (library->bound) return;
  // Local: the library's names stay out of the global scope that later loads search.
  void* handle = dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) fail(library->soname, dlerror());
  const char* name = library->names;
  for (std::uint64_t i = 0; i < library->count; ++i, name += std::strlen(name) + 1) {
    void* function = dlsym(handle, name);
    if (!function) fail(library->soname, dlerror());
    // Other threads jump through the slots without the lock.
    std::atomic_ref<void*>(library->slots[i]).store(function, std::memory_order_release);
  }
  library->bound = 1;
}
