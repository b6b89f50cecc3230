// The data folder's file calls against real files: what an atomic replacement does with
// whatever already sits at its temporary name, appends and reads that meet links, FIFOs and
// oversized files, and which folders are fit to hold the program's files.
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <gtest/gtest.h>

#include "support/chosen_file_cases.h"
#include "support/golden.h"
#include "support/output.h"

namespace tavoln::platform {
namespace {
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

class PrivateFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_temp_dir(std::string("private-files-") +
                                testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  fs::path dir_;
};

// What the flush sees of the temporary file, taken while it is still open.
struct SyncView {
  int calls = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  std::string contents;
  std::string target_then;  // the replaced file at the moment of the flush
};

TEST_F(PrivateFiles, AtomicReplaceFlushesAFreshPrivateTemporaryFileBeforeTheRename) {
  const fs::path path = dir_ / "connections.json";
  const fs::path tmp = dir_ / "connections.json.tmp";
  const fs::path victim = dir_ / "victim";
  const std::string stale = std::string(5000, 's');
  struct Case {
    const char* name;
    void (*plant)(const fs::path& tmp, const fs::path& victim, const std::string& stale);
  };
  const Case cases[] = {
      {"nothing left over", [](const fs::path&, const fs::path&, const std::string&) {}},
      {"a longer stale file, open to all",
       [](const fs::path& t, const fs::path&, const std::string& s) {
         test::write_file(t, s);
         ::chmod(t.c_str(), 0666);
       }},
      {"a symbolic link to another file",
       [](const fs::path& t, const fs::path& v, const std::string&) { fs::create_symlink(v, t); }},
      {"a dangling symbolic link",
       [](const fs::path& t, const fs::path&, const std::string&) {
         fs::create_symlink("/nonexistent/x", t);
       }},
      {"a hard link to another file", [](const fs::path& t, const fs::path& v,
                                         const std::string&) { fs::create_hard_link(v, t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(path, "old");
    test::write_file(victim, "victim's own text");
    ::chmod(victim.c_str(), 0644);
    c.plant(tmp, victim, stale);
    SyncView seen;
    FileOps ops;
    ops.sync = [&](int fd) {
      ++seen.calls;
      struct stat st {};
      ::fstat(fd, &st);
      seen.mode = st.st_mode & 07777;
      seen.links = st.st_nlink;
      // The descriptor is write-only; read the same open file through /proc.
      seen.contents = test::read_file("/proc/self/fd/" + std::to_string(fd));
      seen.target_then = test::read_file(path);
      return ::fsync(fd);
    };
    auto done = replace_file_atomically(path, tmp, "{\"new\": 1}", ops);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.mode, 0600u);
    EXPECT_EQ(seen.links, 1u);
    EXPECT_EQ(seen.contents, "{\"new\": 1}");  // nothing of a longer leftover remains
    EXPECT_EQ(seen.target_then, "old");        // flushed before the rename
    EXPECT_EQ(test::read_file(path), "{\"new\": 1}");
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
    EXPECT_EQ(test::read_file(victim), "victim's own text");
    EXPECT_EQ(mode_of(victim), 0644u);
  }
}

TEST_F(PrivateFiles, FailedFlushKeepsTheOldFile) {
  const fs::path path = dir_ / "snippets.json";
  test::write_file(path, "old");
  FileOps ops;
  ops.sync = [](int) {
    errno = EIO;
    return -1;
  };
  auto done = replace_file_atomically(path, dir_ / "snippets.json.tmp", "new", ops);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "erro de leitura ou gravação no disco");
  EXPECT_EQ(test::read_file(path), "old");
}

TEST_F(PrivateFiles, AppendWritesOnlyThroughAPrivateRegularFile) {
  const fs::path path = dir_ / "history.jsonl";
  const fs::path victim = dir_ / "victim";
  struct Case {
    const char* name;
    void (*plant)(const fs::path& path, const fs::path& victim);
    bool appends;
  };
  const Case cases[] = {
      {"no file yet", [](const fs::path&, const fs::path&) {}, true},
      {"a file open to all",
       [](const fs::path& p, const fs::path&) {
         test::write_file(p, "line\n");
         ::chmod(p.c_str(), 0666);
       },
       true},
      {"a symbolic link to another file",
       [](const fs::path& p, const fs::path& v) { fs::create_symlink(v, p); }, false},
      {"a FIFO nobody reads", [](const fs::path& p, const fs::path&) { ::mkfifo(p.c_str(), 0600); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    test::write_file(victim, "victim");
    c.plant(path, victim);
    std::string before = fs::is_regular_file(fs::symlink_status(path)) ? test::read_file(path) : "";
    auto done = append_private_file(path, "new\n");
    EXPECT_EQ(done.has_value(), c.appends);
    if (c.appends) {
      EXPECT_EQ(test::read_file(path), before + "new\n");
      EXPECT_EQ(mode_of(path), 0600u);
    } else {
      EXPECT_EQ(done.error(), "não é um arquivo comum");
    }
    EXPECT_EQ(test::read_file(victim), "victim");
  }
}

TEST_F(PrivateFiles, AppendOnItsOwnLineKeepsTheFileAsItsOwnerKeepsIt) {
  const fs::path path = dir_ / "known_hosts";
  const fs::path victim = dir_ / "linked";
  struct Case {
    const char* name;
    void (*plant)(const fs::path& path, const fs::path& linked);
    AppendOptions options;
    std::string after;  // the text at `path` (through a link: the linked file's)
    mode_t mode;        // of the file holding the text
  };
  const auto none = [](const fs::path&, const fs::path&) {};
  const auto terminated = [](const fs::path& p, const fs::path&) {
    test::write_file(p, "a\n");
    ::chmod(p.c_str(), 0644);
  };
  const auto unterminated = [](const fs::path& p, const fs::path&) {
    test::write_file(p, "a");
    ::chmod(p.c_str(), 0644);
  };
  const auto link = [](const fs::path& p, const fs::path& v) {
    test::write_file(v, "v\n");
    ::chmod(v.c_str(), 0640);
    fs::create_symlink(v, p);
  };
  const AppendOptions kept{.own_line = true, .as_kept = true};
  const AppendOptions line_only{.own_line = true};
  const Case cases[] = {
      {"a new file starts with a line feed", none, kept, "\nk\n", 0600},
      {"after a line feed nothing is added", terminated, kept, "a\nk\n", 0644},
      {"an unterminated last line is ended first", unterminated, kept, "a\nk\n", 0644},
      {"a link is followed", link, kept, "v\nk\n", 0640},
      {"a private append brings the mode to 0600", unterminated, line_only, "a\nk\n", 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    fs::remove(victim);
    c.plant(path, victim);
    auto done = append_private_file(path, "k\n", c.options);
    ASSERT_TRUE(done.has_value()) << done.error();
    const fs::path holder = fs::is_symlink(path) ? victim : path;
    EXPECT_EQ(test::read_file(holder), c.after);
    EXPECT_EQ(mode_of(holder), c.mode);
  }
  fs::remove(path);
  link(path, victim);
  auto refused = append_private_file(path, "k\n", line_only);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "não é um arquivo comum");
  EXPECT_EQ(test::read_file(victim), "v\n");
}

TEST_F(PrivateFiles, NewPrivateFileTakesTheNameNeverWhatItPointsTo) {
  const fs::path path = dir_ / "client.key";
  const fs::path victim = dir_ / "victim";
  test::write_file(victim, "victim");
  ::chmod(victim.c_str(), 0644);
  for (const bool planted : {false, true}) {
    SCOPED_TRACE(planted ? "a link at the name" : "no file yet");
    fs::remove(path);
    if (planted) fs::create_symlink(victim, path);
    auto done = write_new_private_file(path, "-----BEGIN PRIVATE KEY-----\n");
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(test::read_file(path), "-----BEGIN PRIVATE KEY-----\n");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(test::read_file(victim), "victim");
    EXPECT_EQ(mode_of(victim), 0644u);
  }
  auto no_folder = write_new_private_file(dir_ / "nao-existe" / "client.key", "x");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error(), "o arquivo ou a pasta não existe");
}

// The creation mode loses what the umask takes; a narrow umask must not leave a file that
// the app itself can no longer rewrite, nor a wide one a file others can read.
TEST_F(PrivateFiles, PrivateWritesAre0600WhateverTheUmask) {
  struct UmaskGuard {
    mode_t old;
    explicit UmaskGuard(mode_t m) : old(::umask(m)) {}
    ~UmaskGuard() { ::umask(old); }
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;
  };
  for (const mode_t mask : {mode_t(0277), mode_t(0000)}) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
    const fs::path replaced = dir_ / "settings.json";
    const fs::path appended = dir_ / "history.jsonl";
    fs::remove(replaced);
    fs::remove(appended);
    std::expected<void, std::string> replace_done, append_done, created_done;
    {
      UmaskGuard guard(mask);
      replace_done = replace_file_atomically(replaced, dir_ / "settings.json.tmp", "{}", {});
      append_done = append_private_file(appended, "line\n");
      fs::remove(dir_ / "client.key");
      created_done = write_new_private_file(dir_ / "client.key", "key");
    }
    ASSERT_TRUE(replace_done.has_value()) << replace_done.error();
    ASSERT_TRUE(append_done.has_value()) << append_done.error();
    ASSERT_TRUE(created_done.has_value()) << created_done.error();
    EXPECT_EQ(mode_of(replaced), 0600u);
    EXPECT_EQ(mode_of(appended), 0600u);
    EXPECT_EQ(mode_of(dir_ / "client.key"), 0600u);
    EXPECT_EQ(test::read_file(replaced), "{}");
    EXPECT_EQ(test::read_file(appended), "line\n");
  }
}

TEST_F(PrivateFiles, ReadTakesOnlyARegularFileWithinTheLimit) {
  const fs::path path = dir_ / "databases.json";
  const std::size_t limit = std::size_t(1) << 20;
  struct Case {
    const char* name;
    void (*plant)(const fs::path& path, std::size_t limit);
    const char* error;  // nullptr: read
  };
  const Case cases[] = {
      {"a file of exactly the limit",
       [](const fs::path& p, std::size_t l) { test::write_file(p, std::string(l, 'x')); }, nullptr},
      {"one byte over the limit",
       [](const fs::path& p, std::size_t l) {
         test::write_file(p, "");
         fs::resize_file(p, l + 1);
       },
       "tem mais de 1 MiB, o limite desse arquivo"},
      {"a FIFO with no writer", [](const fs::path& p, std::size_t) { ::mkfifo(p.c_str(), 0600); },
       "não é um arquivo comum"},
      {"a symbolic link",
       [](const fs::path& p, std::size_t) { fs::create_symlink("/etc/hostname", p); },
       "não é um arquivo comum"},
      {"a folder", [](const fs::path& p, std::size_t) { fs::create_directory(p); },
       "é uma pasta, não um arquivo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path);
    c.plant(path, limit);
    auto read = read_whole_file(path, limit);
    if (!c.error) {
      ASSERT_TRUE(read.has_value()) << read.error();
      ASSERT_TRUE(read->has_value());
      EXPECT_EQ((*read)->size(), limit);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
  fs::remove_all(path);
  auto missing = read_whole_file(path, limit);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
}

TEST_F(PrivateFiles, ChosenFileIsReadThroughLinksButNeverWaitsOnAFifo) {
  const fs::path path = dir_ / "foto.png";
  const fs::path target = dir_ / "target.png";
  const std::uint64_t limit = 1000;
  struct Case {
    const char* name;
    void (*plant)(const fs::path& path, const fs::path& target);
    const char* error;  // nullptr: read
    bool too_large;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"an empty file", [](const fs::path& p, const fs::path&) { test::write_file(p, ""); },
       nullptr, false, 0},
      {"exactly the limit",
       [](const fs::path& p, const fs::path&) { test::write_file(p, std::string(1000, 'x')); },
       nullptr, false, 1000},
      {"one byte over: only its size",
       [](const fs::path& p, const fs::path&) { test::write_file(p, std::string(1001, 'x')); },
       nullptr, true, 1001},
      {"a symbolic link to a file",
       [](const fs::path& p, const fs::path& t) {
         test::write_file(t, "abc");
         fs::create_symlink(t, p);
       },
       nullptr, false, 3},
      {"a FIFO with no writer",
       [](const fs::path& p, const fs::path&) { ::mkfifo(p.c_str(), 0600); },
       "não é um arquivo comum", false, 0},
      {"a folder", [](const fs::path& p, const fs::path&) { fs::create_directory(p); },
       "é uma pasta, não um arquivo", false, 0},
      {"nothing there", [](const fs::path&, const fs::path&) {}, "o arquivo ou a pasta não existe",
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path);
    fs::remove_all(target);
    c.plant(path, target);
    auto read = read_chosen_file(path, limit);
    if (c.error) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
      continue;
    }
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->too_large, c.too_large);
    EXPECT_EQ(read->size, c.size);
    EXPECT_EQ(read->bytes.size(), c.too_large ? 0 : c.size);
  }
}

TEST_F(PrivateFiles, ChosenFileWriteReplacesAndLeavesNoTemporaryFileBehind) {
  const fs::path path = dir_ / "foto.bin";
  // A file of the user's under the name a plain temporary sibling would take stays.
  test::write_file(dir_ / "foto.bin.tmp", "user's own");
  test::write_file(path, "old");
  ASSERT_TRUE(replace_chosen_file(path, "new bytes"));
  EXPECT_EQ(test::read_file(path), "new bytes");
  EXPECT_EQ(test::read_file(dir_ / "foto.bin.tmp"), "user's own");
  // A failed write keeps the old file and removes its temporary file.
  const fs::path blocked = dir_ / "pasta";
  fs::create_directory(blocked);
  EXPECT_FALSE(replace_chosen_file(blocked, "x"));
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 3u);  // foto.bin, foto.bin.tmp, pasta
}

TEST_F(PrivateFiles, ChosenFileWriteKeepsWhatTheUserHasThere) {
  test::expect_chosen_file_rules(
      dir_, [](const fs::path& path) { return replace_chosen_file(path, "new bytes"); },
      "new bytes");
}

TEST_F(PrivateFiles, ChosenFileWriteThatItsProducerFailsLeavesTheOldFile) {
  const fs::path path = dir_ / "out.csv";
  test::write_file(path, "old");
  auto written = replace_chosen_file(
      path, [](const ChosenFileSink& write) -> std::expected<void, std::string> {
        if (auto half = write("half"); !half) return half;
        return std::unexpected(std::string("parou"));
      });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "parou");
  EXPECT_EQ(test::read_file(path), "old");
  EXPECT_EQ(test::names_in(dir_), std::set<std::string>{"out.csv"});
}

TEST_F(PrivateFiles, ChosenFifoIsRefusedAndStaysAFifo) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto written = replace_chosen_file(fifo, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "não é um arquivo comum");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(test::names_in(dir_), std::set<std::string>{"pipe"});
}

TEST_F(PrivateFiles, OnlyAFolderOfThisUserThatNoOneElseCanWriteIsFit) {
  struct Case {
    mode_t mode;
    const char* problem;  // nullptr: fit
  };
  const Case cases[] = {
      {0700, nullptr},
      {0755, nullptr},
      {0770, "pode ser alterada por outros usuários"},
      {0777, "pode ser alterada por outros usuários"},
      {01777, "pode ser alterada por outros usuários"},
  };
  const fs::path folder = dir_ / "Tavoln";
  fs::create_directory(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ::chmod(folder.c_str(), c.mode);
    auto fit = check_private_folder(folder);
    EXPECT_EQ(fit.has_value(), c.problem == nullptr);
    if (c.problem) {
      EXPECT_EQ(
          fit.error(),
          "A pasta de dados " + folder.string() + " " + c.problem +
              ", então nada será gravado nela: as mudanças feitas agora ficam só na memória e se "
              "perdem quando o app for fechado. Deixe a pasta só com o seu usuário (chmod 700) e "
              "abra o app de novo.");
    }
  }
  if (::geteuid() == 0) {
    ::chmod(folder.c_str(), 0700);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    auto fit = check_private_folder(folder);
    ASSERT_FALSE(fit.has_value());
    EXPECT_NE(fit.error().find(" pertence a outro usuário, "), std::string::npos) << fit.error();
  }
}

}  // namespace
}  // namespace tavoln::platform
