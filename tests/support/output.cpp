// Test output and scratch folders.
#include "support/output.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace tavoln::test {
namespace fs = std::filesystem;

fs::path output_dir() {
  const char* v = std::getenv("TAVOLN_TEST_OUTPUT");
  fs::path dir = (v && *v) ? fs::path(v) : fs::temp_directory_path() / "tavoln-test-output";
  fs::create_directories(dir);
  return dir;
}

fs::path fresh_temp_dir(const std::string& name) {
  // One folder level: parameterised test names ("Pg/Suite.Test/0") hold slashes.
  std::string leaf = name;
  std::replace(leaf.begin(), leaf.end(), '/', '_');
  // mkdtemp: a folder no other run can hold, even two suites of two clones side by side.
  std::string tmpl = (fs::temp_directory_path() / ("tavoln-" + leaf + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr)
    throw fs::filesystem_error("mkdtemp", tmpl, {errno, std::generic_category()});
  // As create_directories would make it: test servers running as other users read it.
  fs::permissions(tmpl, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return fs::path(tmpl);
}

}  // namespace tavoln::test
