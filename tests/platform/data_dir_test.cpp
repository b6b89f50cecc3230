// Data-folder location and permissions.
#include "platform/data_dir.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/desktop_files.h"
#include "support/output.h"

namespace tavoln::platform {
namespace {

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
 public:
  // Records the old value on each call, even if the same name was set before. A null value unsets
  // the variable, while "" leaves it set but empty.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied because the pointer from getenv() may no longer be valid after the
    // setenv() that follows.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvGuard() {
    // Goes backwards so that the oldest value wins. If a variable is set twice, the second record
    // holds the test's first value and the first record holds the original, which must be restored
    // last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DataDir, LocationFollowsOverrideThenXdgThenHome) {
  // nullptr stands for an unset variable and "" for one that is set but empty. The cases check
  // that both lead to the same fallback.
  struct Case {
    const char* override_dir;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/srv/t", "/x", "/h", "/srv/t"},
      {"", "/x", "/h", "/x/Tavoln"},       // an empty override counts as unset
      {nullptr, "/x", "/h", "/x/Tavoln"},
      {nullptr, nullptr, "/h", "/h/.config/Tavoln"},
      {nullptr, "", "/h", "/h/.config/Tavoln"},
      {nullptr, "rel/x", "/h", "/h/.config/Tavoln"},  // a relative value is invalid: ignored
  };
  for (const Case& c : cases) {
    // Created anew for each case, so its destructor puts the environment back before the next case
    // starts.
    EnvGuard env;
    env.set("TAVOLN_DATA_DIR", c.override_dir);
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(data_dir(), std::filesystem::path(c.expected)) << c.expected;
  }
}

// The data folder and the desktop integration read the same XDG folders.
TEST(DataDir, TheDesktopFilesUseTheSameBaseFolders) {
  struct Case {
    const char* config;
    const char* data;
    const char* home;
  };
  const Case cases[] = {
      {"/c", "/d", "/h"},       {nullptr, nullptr, "/h"}, {"", "", "/h"},
      {"rel/c", "rel/d", "/h"}, {"/c", "rel/d", "/h"},    {"./c", "/d", "/h"},
  };
  for (const Case& c : cases) {
    EnvGuard env;
    // With the override set, data_dir() would ignore XDG_CONFIG_HOME and the comparison would mean
    // nothing.
    env.set("TAVOLN_DATA_DIR", nullptr);
    env.set("XDG_CONFIG_HOME", c.config);
    env.set("XDG_DATA_HOME", c.data);
    env.set("HOME", c.home);
    const DesktopSetup setup = desktop_setup_from_environment("");
    // A std::string must not be built from a null pointer, so an unset variable is shown as "-".
    const std::string what = std::string(c.config ? c.config : "-") + " " + (c.data ? c.data : "-");
    // Compares the parents because the last part differs. With "/c", data_dir() is /c/Tavoln, so
    // the folder holding mimeapps must be /c.
    EXPECT_EQ(setup.mimeapps.parent_path(), data_dir().parent_path()) << what;
    EXPECT_EQ(setup.applications.parent_path(), local_data_dir().parent_path()) << what;
    // The comparisons above would also pass if both sides used "rel/c" as it stands. This check
    // makes sure that relative values are really dropped.
    EXPECT_TRUE(data_dir().is_absolute()) << what;
    EXPECT_TRUE(local_data_dir().is_absolute()) << what;
  }
}

TEST(DataDir, EnsureCreatesAPrivateFolder) {
  auto root = test::fresh_temp_dir("datadir");
  // Neither "nested" nor "Tavoln" exists yet, so the call has to create more than one level.
  auto target = root / "nested" / "Tavoln";
  EnvGuard env;
  env.set("TAVOLN_DATA_DIR", target.c_str());
  auto made = ensure_data_dir();
  ASSERT_TRUE(made.has_value()) << made.error();
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An existing folder with loose permissions is tightened.
  ::chmod(target.c_str(), 0755);
  ASSERT_TRUE(ensure_data_dir().has_value());
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(DataDir, EnsureReportsAFolderThatCannotBeMade) {
  auto root = test::fresh_temp_dir("datadir-file");
  // A regular file takes the place of the parent folder. Creating a folder below it fails for root
  // as well, which a folder without write permission would not ensure.
  auto blocker = root / "file";
  std::FILE* f = std::fopen(blocker.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EnvGuard env;
  env.set("TAVOLN_DATA_DIR", (blocker / "Tavoln").c_str());
  auto made = ensure_data_dir();
  ASSERT_FALSE(made.has_value());
  // Looks for the fixed part of the message only, so the text around it, such as a system error,
  // is free to vary.
  EXPECT_NE(made.error().find("Não foi possível criar a pasta de dados"), std::string::npos);
}

TEST(DataDir, PrivateRuntimeDirIsMadeClosedAndRefusesWhatOthersCouldReach) {
  namespace fs = std::filesystem;
  fs::path root = test::fresh_temp_dir("runtime-dir");
  fs::path other = root / "other";
  fs::create_directories(other);
  // The effective user id is part of the name, so users who share a temporary folder get different
  // runtime folders.
  const std::string name = "tavoln-runtime-" + std::to_string(::geteuid());
  struct Case {
    const char* label;
    // A std::function and not a plain function pointer, because the link case captures the path of
    // the other folder.
    std::function<void(const fs::path&)> prepare;
    bool usable;
  };
  // Unlike ensure_data_dir(), which tightens an existing folder, this function refuses one with
  // mode 0755. A link is refused as well, even though it leads to a real folder.
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, true},
      {"closed folder", [](const fs::path& d) { ::mkdir(d.c_str(), 0700); }, true},
      {"open folder",
       [](const fs::path& d) {
         ::mkdir(d.c_str(), 0700);
         ::chmod(d.c_str(), 0755);
       },
       false},
      {"link to a folder", [&](const fs::path& d) { fs::create_directory_symlink(other, d); },
       false},
      {"file", [](const fs::path& d) { std::ofstream(d) << "x"; }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own parent, root/0 to root/4, so what one case leaves under the common
    // name cannot affect the next.
    fs::path temp = root / std::to_string(n++);
    fs::create_directories(temp);
    c.prepare(temp / name);
    fs::path got = private_runtime_dir(temp);
    if (c.usable) {
      EXPECT_EQ(got, temp / name) << c.label;
      EXPECT_EQ(fs::status(got).permissions(), fs::perms::owner_all) << c.label;
    } else {
      // Refusal is reported as an empty path, so callers have to check for it before using the
      // result.
      EXPECT_TRUE(got.empty()) << c.label << ": " << got;
    }
  }
}

TEST(DataDir, RuntimeDirIsSetOnlyWhenMissing) {
  namespace fs = std::filesystem;
  fs::path temp = test::fresh_temp_dir("runtime-env");
  EnvGuard env;
  env.set("TMPDIR", temp.c_str());
  // This folder need not exist. A value that is already set must be left as it is.
  env.set("XDG_RUNTIME_DIR", "/run/user/elsewhere");
  use_private_runtime_dir();
  EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/run/user/elsewhere");
  // The guard now has two records for this name. They also undo the value that the next call puts
  // into the environment by itself.
  env.set("XDG_RUNTIME_DIR", nullptr);
  use_private_runtime_dir();
  // Fatal, because building a path from a null pointer in the next check would be undefined
  // behaviour.
  ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);
  EXPECT_EQ(fs::path(std::getenv("XDG_RUNTIME_DIR")),
            temp / ("tavoln-runtime-" + std::to_string(::geteuid())));
}

}  // namespace
}  // namespace tavoln::platform
