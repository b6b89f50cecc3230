// The XDG runtime folder is taken only when it is this user's own private folder.
#include "platform/xdg_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln::platform {
namespace {

namespace fs = std::filesystem;

// Each case plants something at its own path, points XDG_RUNTIME_DIR at it and compares
// xdg_runtime_dir() with that path, or with an empty path when the value must be turned down. Most
// refused cases differ from the accepted 0700 folder in one respect, so a failure shows which
// condition was lost.
TEST(XdgRuntimeDir, OnlyThisUsersOwnClosedFolder) {
  const fs::path root = test::fresh_temp_dir("xdg-runtime");
  struct Case {
    const char* what;
    // Makes what XDG_RUNTIME_DIR names; returns the value, none to leave it unset.
    std::function<std::optional<std::string>(const fs::path& at)> plant;
    bool used;
    bool needs_root = false;
  };
  const auto folder = [](const fs::path& at, mode_t mode) {
    // The umask limits the mode a new folder gets, so the exact bits are set by a separate chmod
    // afterwards.
    fs::create_directory(at);
    ::chmod(at.c_str(), mode);
    return std::optional<std::string>(at.string());
  };
  const Case cases[] = {
      {"unset", [](const fs::path&) { return std::nullopt; }, false},
      {"empty", [](const fs::path&) { return std::string(); }, false},
      {"ours, 0700", [&](const fs::path& at) { return folder(at, 0700); }, true},
      {"ours, 0755", [&](const fs::path& at) { return folder(at, 0755); }, false},
      {"ours, 0710", [&](const fs::path& at) { return folder(at, 0710); }, false},
      {"missing", [](const fs::path& at) { return at.string(); }, false},
      {"a file",
       [](const fs::path& at) {
         ::close(::creat(at.c_str(), 0600));
         return at.string();
       },
       false},
      {"a link to a folder of ours",
       [&](const fs::path& at) {
         // The target would pass by itself, which leaves the link as the only reason to refuse.
         folder(fs::path(at.string() + "-target"), 0700);
         fs::create_directory_symlink(at.string() + "-target", at);
         return at.string();
       },
       false},
      {"relative",
       [&](const fs::path& at) {
         folder(at, 0700);
         // Names the same acceptable folder, spelled from the current directory, so only the
         // relative form can cause the refusal.
         return fs::relative(at, fs::current_path()).string();
       },
       false},
      {"another user's, 0700",
       [&](const fs::path& at) {
         folder(at, 0700);
         EXPECT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         return at.string();
       },
       false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Skipped before n++ and before planting, so chown is not attempted without the rights for it.
    if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a folder away
    // A new name per case (run-0, run-1, ...) keeps one case's leftovers out of the next.
    const fs::path at = root / ("run-" + std::to_string(n++));
    test::ScopedEnv env("XDG_RUNTIME_DIR", c.plant(at));
    EXPECT_EQ(xdg_runtime_dir(), c.used ? at : fs::path());
  }
}

}  // namespace
}  // namespace tavoln::platform
