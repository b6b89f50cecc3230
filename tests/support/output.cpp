// Test output and scratch folders.
#include "support/output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace tavoln::test {
namespace fs = std::filesystem;

fs::path output_dir() {
  const char* v = std::getenv("TAVOLN_TEST_OUTPUT");
  fs::path dir = (v && *v) ? fs::path(v) : fs::temp_directory_path() / "tavoln-test-output";
  fs::create_directories(dir);
  return dir;
}

namespace {

// The scratch folders of this run, removed when the test program ends (a crashed run leaves
// them for a look); TAVOLN_KEEP_TEST_FILES=1 keeps them. Only the process that made them
// removes them: a forked child exits through the same destructors.
class ScratchFolders {
 public:
  ~ScratchFolders() {
    const char* keep = std::getenv("TAVOLN_KEEP_TEST_FILES");
    if (::getpid() != owner_ || (keep && *keep && std::string(keep) != "0")) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const fs::path& dir : dirs_) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  }
  void add(fs::path dir) {
    const std::lock_guard<std::mutex> lock(mutex_);
    dirs_.push_back(std::move(dir));
  }

 private:
  pid_t owner_ = ::getpid();
  std::mutex mutex_;
  std::vector<fs::path> dirs_;
};

ScratchFolders& scratch_folders() {
  static ScratchFolders folders;
  return folders;
}

}  // namespace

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
  scratch_folders().add(tmpl);
  return fs::path(tmpl);
}

}  // namespace tavoln::test
