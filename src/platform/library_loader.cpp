// Opening the client libraries with dlopen and the Portuguese texts of a failed load.
#include "platform/library_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace tavoln::platform {

std::string missing_library_message(const LibraryName& name) {
  return fmt::format("A biblioteca {} não foi encontrada: instale o pacote {}.", name.soname,
                     name.package);
}

std::string missing_function_message(const LibraryName& name, const char* function) {
  return fmt::format("A biblioteca {} não tem a função {}.", name.soname, function);
}

std::expected<OpenedLibrary, std::string> OpenedLibrary::open(const LibraryName& name,
                                                              const std::string& file) {
  // Local: the library's names stay out of the global scope that later loads search.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected(missing_library_message(name));
  return OpenedLibrary(name, handle);
}

void* OpenedLibrary::address_of(const char* symbol) const { return ::dlsym(handle_, symbol); }

void OpenedLibrary::close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void stop_on_unloaded_library(const LibraryName& name) {
  std::fprintf(stderr, "Tavoln: a biblioteca %s foi usada sem ter sido carregada\n", name.soname);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tavoln::platform
