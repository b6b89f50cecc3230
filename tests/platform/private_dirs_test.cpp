// The private folder for short-lived secret files: where it is, and the sweep of folders a
// crashed process left behind.
#include "platform/private_files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln::platform {
namespace {

namespace fs = std::filesystem;

fs::path private_dir(const fs::path& dir) {
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  return dir;
}

// The id of a process that has ended (and been reaped).
pid_t ended_pid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(PrivateRuntimeDir, NeverTheSharedTemporaryFolder) {
  const fs::path root = test::fresh_temp_dir("private-runtime");
  const fs::path own = private_dir(root / "run");
  fs::create_directories(root / "open");
  ::chmod((root / "open").c_str(), 0755);
  test::ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
  // Without a usable runtime folder: the session's standard one, else our own.
  const fs::path run_user = fmt::format("/run/user/{}", ::geteuid());
  struct stat st {};
  const bool run_user_private = ::lstat(run_user.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                                st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
  const fs::path fallback = run_user_private ? run_user : root / "data" / "Tavoln" / "run";
  struct Case {
    std::optional<std::string> runtime;
    fs::path want;
  } cases[] = {
      {own.string(), own},
      {std::nullopt, fallback},
      {"", fallback},
      {(root / "open").string(), fallback},  // others may enter it
      {(root / "nao-existe").string(), fallback},
  };
  for (const Case& c : cases) {
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    auto dir = private_runtime_dir();
    ASSERT_TRUE(dir) << c.runtime.value_or("<unset>") << ": " << dir.error();
    EXPECT_EQ(*dir, c.want) << c.runtime.value_or("<unset>");
    ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << *dir;
    auto made = make_private_temp_dir("tavoln-teste");
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->parent_path(), c.want);
    fs::remove_all(*made);
  }
}

TEST(RemoveStalePrivateDirs, OnlyFoldersOfEndedProcessesOfThisPrefix) {
  const fs::path run = private_dir(test::fresh_temp_dir("private-stale") / "run");
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", run.string());
  const pid_t gone = ended_pid();
  const std::string dead = fmt::format("tavoln-tls-{}-a1B2c3", gone);
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {dead, true},
      {fmt::format("tavoln-tls-{}-a1B2c3", ::getpid()), false},  // this process: in use
      {fmt::format("tavoln-ssh-{}-a1B2c3", gone), false},        // another prefix
      {"tavoln-tls-a1B2c3", false},                                // no process id
      {fmt::format("tavoln-tls-{}-a1B2c3-x", gone), false},
  };
  for (const Case& c : cases) {
    private_dir(run / c.name);
    std::ofstream(run / c.name / "client.key") << "segredo";
  }
  auto live = make_private_temp_dir("tavoln-tls");
  ASSERT_TRUE(live) << live.error();
  remove_stale_private_dirs("tavoln-tls");
  for (const Case& c : cases) EXPECT_EQ(fs::exists(run / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(*live));
  fs::remove_all(run.parent_path());
}

}  // namespace
}  // namespace tavoln::platform
