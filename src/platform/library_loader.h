// Client libraries opened at run time (dlopen) instead of linked: the program starts without
// them, and a missing library or function is the Portuguese error of the connect that needed
// it, never the end of the program. Each engine keeps its table of functions over a
// LibraryLoader (db/postgres/libpq_loader.h, db/mysql/libmariadb_loader.h,
// db/ssh/libssh_loader.h). Safe from any thread.
#pragma once

#include <atomic>
#include <expected>
#include <mutex>
#include <string>

namespace tavoln::platform {

// A library the program opens itself, and the Debian package that provides it.
struct LibraryName {
  const char* soname;   // "libpq.so.5"
  const char* package;  // "libpq5"
};

// "A biblioteca libpq.so.5 não foi encontrada: instale o pacote libpq5."
std::string missing_library_message(const LibraryName& name);
// "A biblioteca libmariadb.so.3 não tem a função mariadb_get_infov."
std::string missing_function_message(const LibraryName& name, const char* function);

// An opened library, to look its functions up in.
class OpenedLibrary {
 public:
  // Opens `file`: a soname, searched for as the dynamic loader does, or a path. The error is
  // missing_library_message(name) whatever the reason (absent, unreadable, of another
  // architecture, or a library it needs is missing: each is mended by reinstalling it).
  static std::expected<OpenedLibrary, std::string> open(const LibraryName& name,
                                                        const std::string& file);

  // Sets `function` to the library's `symbol`; the error names the missing function.
  template <class Function>
  std::expected<void, std::string> find(const char* symbol, Function& function) const {
    void* address = address_of(symbol);
    if (!address) return std::unexpected(missing_function_message(name_, symbol));
    function = reinterpret_cast<Function>(address);
    return {};
  }

  // Closes the library; nothing found in it may be called after.
  void close();

 private:
  OpenedLibrary(const LibraryName& name, void* handle) : name_(name), handle_(handle) {}
  void* address_of(const char* symbol) const;

  LibraryName name_;
  void* handle_;
};

// Writes which library was used unloaded and aborts (the crash report takes it from there).
[[noreturn]] void stop_on_unloaded_library(const LibraryName& name);

// One library's table of functions (a struct of function pointers), filled by `Bind` on the
// first load that finds them all. The table and its library then stay for the process's
// life. A failed load is tried again by the next one: the package may have been installed.
template <class Functions>
class LibraryLoader {
 public:
  using Bind = std::expected<void, std::string> (*)(const OpenedLibrary&, Functions&);

  LibraryLoader(LibraryName name, Bind bind) : name_(name), bind_(bind), file_(name.soname) {}
  LibraryLoader(const LibraryLoader&) = delete;
  LibraryLoader& operator=(const LibraryLoader&) = delete;

  std::expected<const Functions*, std::string> load() {
    if (const Functions* loaded = functions_.load(std::memory_order_acquire)) return loaded;
    std::lock_guard lock(mutex_);
    if (const Functions* loaded = functions_.load(std::memory_order_relaxed)) return loaded;
    auto library = OpenedLibrary::open(name_, file_);
    if (!library) return std::unexpected(std::move(library).error());
    auto* table = new Functions{};
    if (auto bound = bind_(*library, *table); !bound) {
      delete table;
      library->close();
      return std::unexpected(std::move(bound).error());
    }
    functions_.store(table, std::memory_order_release);
    return table;
  }

  // The loaded table. REQUIRES: load() succeeds; the engine's connect checks it before any
  // handle of the library exists, so code holding a handle finds the table here. Breaking
  // this is a fault of the program: it stops, naming the library.
  const Functions& functions() {
    if (const Functions* loaded = functions_.load(std::memory_order_acquire)) return *loaded;
    auto loaded = load();
    if (!loaded) stop_on_unloaded_library(name_);
    return **loaded;
  }

  // Tests: the next load opens `file` (a path, or the soname again) instead. A table already
  // handed out stays valid; later calls get the new one.
  void use_file_for_tests(std::string file) {
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
    functions_.store(nullptr, std::memory_order_release);
  }

  const LibraryName& name() const { return name_; }

 private:
  const LibraryName name_;
  const Bind bind_;
  std::mutex mutex_;
  std::string file_;  // guarded by mutex_
  std::atomic<const Functions*> functions_{nullptr};
};

}  // namespace tavoln::platform
