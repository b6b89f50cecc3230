// Test output and scratch folders.
#include "support/output.h"

#include <unistd.h>
#include <cstdlib>

namespace tavoln::test {
namespace fs = std::filesystem;

fs::path output_dir() {
  const char* v = std::getenv("TAVOLN_TEST_OUTPUT");
  fs::path dir = (v && *v) ? fs::path(v) : fs::temp_directory_path() / "tavoln-test-output";
  fs::create_directories(dir);
  return dir;
}

fs::path fresh_temp_dir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("tavoln-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace tavoln::test
