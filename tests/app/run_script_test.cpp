// scripts/run and scripts/setup as a new user meets them: a copy of both in a scratch tree,
// with cmake, dpkg-query, apt-get and sudo replaced by stubs that log how they were called.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <QProcess>

#include <gtest/gtest.h>

#include "support/read_file.h"

#include "support/output.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

// The temporary stream closes at the end of its statement, so the file is complete before it is
// made executable and run.
void write_program(const fs::path& p, const std::string& body) {
  std::ofstream(p) << "#!/bin/sh\n" << body;
  fs::permissions(p, fs::perms::owner_all);
}

// Counts lines, not occurrences: for the needle "a", the text "a a" followed by a line "a" gives
// 2.
int count_lines_with(const std::string& text, const std::string& needle) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.find(needle) != std::string::npos;
  return n;
}

// SetUp builds a small source tree with the real scripts and the stubs. run() executes scripts/run
// there and hands back the log, which the tests then search for the commands that were called and
// the ones that were not.
class RunScript : public testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the trees of different tests apart.
    root_ = test::fresh_temp_dir(std::string("run-script-") +
                                 testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path source = TAVOLN_SOURCE_DIR;
    fs::create_directories(root_ / "scripts");
    for (const char* name : {"run", "setup"}) {
      fs::copy_file(source / "scripts" / name, root_ / "scripts" / name);
    }
    fs::create_directories(root_ / "cmake");
    fs::create_directories(root_ / "build");
    for (const char* name : {"CMakeLists.txt", "CMakePresets.json", "cmake/sources.cmake"}) {
      std::ofstream(root_ / name) << "# stand-in\n";
    }
    // The cmake stub builds nothing, so the program must already be there. It logs its arguments,
    // which shows what the script opened.
    write_program(root_ / "build" / "tavoln", "echo \"started $*\" >> \"$LOG\"\n");
    stubs_ = root_ / "stubs";
    fs::create_directories(stubs_);
    write_program(stubs_ / "cmake", "echo \"cmake $*\" >> \"$LOG\"\n");
    // Every package asked for is installed, except the one named in $MISSING.
    write_program(
        stubs_ / "dpkg-query",
        "printf '%s\\n' \"dpkg-query $*\" >> \"$LOG\"\n"
        "for a in \"$@\"; do case \"$a\" in -*) ;; \"$MISSING\") ;; *) echo \"ii  $a\" ;; esac; done\n");
    write_program(stubs_ / "apt-get", "echo \"apt-get $*\" >> \"$LOG\"\n");
    // Passes the command on, so an apt-get called through sudo still reaches its stub and is
    // logged.
    write_program(stubs_ / "sudo", "exec \"$@\"\n");
  }

  // Runs scripts/run and returns what the stubs logged.
  std::string run(const QString& missing = {}) {
    QProcess p;
    // Starts empty, not as a copy of the caller's environment, so the developer's own settings
    // cannot change the result.
    QProcessEnvironment env;
    // The stubs come first and hide the real tools of the same name, while the shell and the basic
    // utilities are still found after them.
    env.insert("PATH", QString::fromStdString(stubs_.string()) + ":/usr/bin:/bin");
    env.insert("LOG", QString::fromStdString((root_ / "log").string()));
    // "-" means nothing is missing: the stub's first pattern already takes arguments that start
    // with a dash, so no package can match it.
    env.insert("MISSING", missing.isEmpty() ? QStringLiteral("-") : missing);
    env.insert("HOME", QString::fromStdString(root_.string()));
    p.setProcessEnvironment(env);
    p.start("bash", {QString::fromStdString((root_ / "scripts" / "run").string())});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    std::string log = test::read_file(root_ / "log");
    // The stubs append, so without this a second run in the same test would count the first one's
    // lines again.
    fs::remove(root_ / "log");
    return log;
  }

  // Makes the build tree look generated after every build file.
  void make_build_tree_current() {
    std::ofstream(root_ / "build" / "CMakeCache.txt") << "\n";
    std::ofstream(root_ / "build" / "build.ninja") << "\n";
    // The files from SetUp are only moments old and could share a timestamp with build.ninja. An
    // hour ahead makes the order certain.
    auto later = fs::file_time_type::clock::now() + std::chrono::hours(1);
    fs::last_write_time(root_ / "build" / "build.ninja", later);
  }

  fs::path root_;
  fs::path stubs_;
};

TEST_F(RunScript, ConfiguresOnlyWithoutACurrentBuildTree) {
  struct Case {
    const char* label;
    std::function<void()> prepare;
    bool configures;
  };
  const Case cases[] = {
      {"no build tree", [] {}, true},
      {"current build tree", [this] { make_build_tree_current(); }, false},
      {"CMakeLists.txt changed",
       [this] {
         make_build_tree_current();
         // build.ninja lies an hour in the future, so touching this file with the present time
         // would still leave it older. It is set one second past build.ninja instead.
         fs::last_write_time(
             root_ / "CMakeLists.txt",
             fs::last_write_time(root_ / "build" / "build.ninja") + std::chrono::seconds(1));
       },
       true},
      {"a cmake/ module changed",
       [this] {
         make_build_tree_current();
         fs::last_write_time(
             root_ / "cmake" / "sources.cmake",
             fs::last_write_time(root_ / "build" / "build.ninja") + std::chrono::seconds(1));
       },
       true},
  };
  for (const Case& c : cases) {
    // The cases share one tree, so the previous case's build files go first. For "no build tree"
    // this removal is the whole preparation.
    fs::remove(root_ / "build" / "build.ninja");
    fs::remove(root_ / "build" / "CMakeCache.txt");
    c.prepare();
    std::string log = run();
    EXPECT_EQ(count_lines_with(log, "cmake --preset default"), c.configures ? 1 : 0)
        << c.label << "\n"
        << log;
    // The build step is expected in every case, even when configuring is skipped.
    EXPECT_EQ(count_lines_with(log, "cmake --build"), 1) << c.label << "\n" << log;
    EXPECT_EQ(count_lines_with(log, "started " + (root_ / "build" / "demo.db").string()), 1)
        << c.label << "\n"
        << log;
  }
}

TEST_F(RunScript, ChecksPackagesWithOneQueryAndLeavesTheTestStackOut) {
  make_build_tree_current();
  std::string log = run();
  ASSERT_EQ(count_lines_with(log, "dpkg-query"), 1) << log;
  // Takes the first line of the log, so this also relies on the package query being the first stub
  // called.
  std::string query = log.substr(0, log.find('\n'));
  // The spaces make these whole names: " cmake " is not satisfied by "cmake-data". The test-only
  // names below have none, so "postgresql-client" would count as a find too.
  for (const char* needed : {" qt6-base-dev ", " cmake ", " ninja-build ", " sqlite3 "}) {
    EXPECT_NE(query.find(needed), std::string::npos) << needed;
  }
  for (const char* test_only :
       {"postgresql", "mariadb-server", "redis-server", "openssh-server", "gnome-keyring", "clang",
        "googletest", "libgtest-dev", "libbenchmark-dev"}) {
    EXPECT_EQ(query.find(test_only), std::string::npos) << test_only;
  }
  EXPECT_EQ(count_lines_with(log, "apt-get"), 0) << log;
}

TEST_F(RunScript, InstallsWhatIsMissingShowingAptsProgress) {
  make_build_tree_current();
  // The dpkg-query stub leaves this package out of its answer, which is how the script learns that
  // it is missing.
  std::string log = run("ninja-build");
  // Both wait for an apt run that holds the lock rather than failing at once.
  const std::string apt = "apt-get -o DPkg::Lock::Timeout=600 ";
  // Two calls in all, one update and one install, leave no room for a third in another form.
  EXPECT_EQ(count_lines_with(log, "apt-get"), 2) << log;
  EXPECT_EQ(count_lines_with(log, apt + "update"), 1) << log;
  ASSERT_EQ(count_lines_with(log, apt + "install"), 1) << log;
  // Cut down to the install line alone, because the build commands elsewhere in the log contain "
  // cmake" or similar text that would spoil the check below.
  std::string install = log.substr(log.find(apt + "install"));
  install = install.substr(0, install.find('\n'));
  EXPECT_NE(install.find(" ninja-build"), std::string::npos) << install;
  EXPECT_EQ(install.find(" cmake"), std::string::npos) << install;
  // Either option would silence apt's progress, so the whole log is searched for them.
  EXPECT_EQ(log.find("-qq"), std::string::npos) << log;
  EXPECT_EQ(log.find(" -q "), std::string::npos) << log;
}

}  // namespace
}  // namespace tavoln::ui
