// The rules every write of a file the user chose keeps (connections export, a cell saved to a
// file, a saved query's .sql, a query result), as one table the tests of each writer run: the
// chosen file's mode, the umask for a new one, the user's "<name>.tmp", links followed, and a
// failed write leaving the old file; a `private_new` writer (a backup: the whole database)
// creates a new file 0600 whatever the umask. Tests only; changes the umask and the file size limit
// of the process while a case runs, so only for tests that start no other writers meanwhile.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/golden.h"

namespace tavoln::test {

// Writes the chosen file `path`; what a successful write leaves in it is `contents`.
using ChosenFileWriter =
    std::function<std::expected<void, std::string>(const std::filesystem::path& path)>;

// While alive, no file of the process may grow: every write fails (EFBIG), even as root.
class NoFileGrowth {
 public:
  NoFileGrowth() {
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit none = old_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoFileGrowth() { ::setrlimit(RLIMIT_FSIZE, &old_); }
  NoFileGrowth(const NoFileGrowth&) = delete;
  NoFileGrowth& operator=(const NoFileGrowth&) = delete;

 private:
  rlimit old_{};
};

inline std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.insert(e.path().filename().string());
  return out;
}

inline mode_t permission_bits(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

inline void expect_chosen_file_rules(const std::filesystem::path& root,
                                     const ChosenFileWriter& write, const std::string& contents,
                                     bool private_new = false) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    mode_t umask;
    // Plants what is there before the write, in the case's folder `d` beside `elsewhere`.
    void (*plant)(const fs::path& d, const fs::path& elsewhere);
    bool fails;
    mode_t mode;  // of the file holding the bytes afterwards
    std::set<std::string> left;  // the folder's names afterwards
  };
  const Case cases[] = {
      {"an existing 0644 file keeps 0644",
       077,
       [](const fs::path& d, const fs::path&) {
         write_file(d / "out", "old");
         ::chmod((d / "out").c_str(), 0644);
       },
       false,
       0644,
       {"out"}},
      {"a new file gets 0666 less the umask, or 0600 when private",
       027,
       [](const fs::path&, const fs::path&) {},
       false,
       private_new ? mode_t{0600} : mode_t{0640},
       {"out"}},
      {"the user's own <chosen>.tmp survives",
       022,
       [](const fs::path& d, const fs::path&) {
         write_file(d / "out", "old");
         ::chmod((d / "out").c_str(), 0644);
         write_file(d / "out.tmp", "user's own");
       },
       false,
       0644,
       {"out", "out.tmp"}},
      {"a link stays a link and its target gets the bytes",
       022,
       [](const fs::path& d, const fs::path& elsewhere) {
         write_file(elsewhere / "target", "old");
         ::chmod((elsewhere / "target").c_str(), 0664);
         fs::create_symlink(elsewhere / "target", d / "out");
       },
       false,
       0664,
       {"out"}},
      {"a dangling link gets its target created",
       022,
       [](const fs::path& d, const fs::path&) {
         fs::create_symlink("../elsewhere/target", d / "out");
       },
       false,
       private_new ? mode_t{0600} : mode_t{0644},
       {"out"}},
      {"a failed write leaves the old file",
       022,
       [](const fs::path& d, const fs::path&) {
         write_file(d / "out", "old");
         ::chmod((d / "out").c_str(), 0644);
       },
       true,
       0644,
       {"out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path base = root / "chosen";
    fs::remove_all(base);
    const fs::path d = base / "folder";
    const fs::path elsewhere = base / "elsewhere";
    fs::create_directories(d);
    fs::create_directories(elsewhere);
    c.plant(d, elsewhere);
    const bool linked = fs::is_symlink(d / "out");
    const mode_t old_umask = ::umask(c.umask);
    std::expected<void, std::string> written;
    if (c.fails) {
      NoFileGrowth full;  // the write fails however the writer goes about it
      written = write(d / "out");
    } else {
      written = write(d / "out");
    }
    ::umask(old_umask);
    EXPECT_EQ(names_in(d), c.left);
    if (c.fails) {
      EXPECT_FALSE(written);
      EXPECT_EQ(read_file(d / "out"), "old");
      EXPECT_EQ(permission_bits(d / "out"), c.mode);
      continue;
    }
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(fs::is_symlink(d / "out"), linked);
    const fs::path holder = linked ? elsewhere / "target" : d / "out";
    EXPECT_EQ(read_file(holder), contents);
    EXPECT_EQ(permission_bits(holder), c.mode);
    if (fs::exists(d / "out.tmp")) {
      EXPECT_EQ(read_file(d / "out.tmp"), "user's own");
    }
    if (linked) {
      EXPECT_EQ(names_in(elsewhere), std::set<std::string>{"target"});
    }
  }
}

}  // namespace tavoln::test
