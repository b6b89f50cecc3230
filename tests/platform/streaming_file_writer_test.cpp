// The streaming writer of chosen files: the target changes only at commit, a dropped or
// failed writer leaves no temporary file, the replaced file's mode carries over and a new
// one takes the umask's, a read-only file is refused, and a kept partial file never lands on
// a file that was there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/private_files.h"
#include "support/output.h"
#include "support/read_file.h"

namespace tavoln::platform {
namespace {

namespace fs = std::filesystem;

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(ExpStreamingFileWriter, TheTargetChangesOnlyAtCommit) {
  const fs::path dir = test::fresh_temp_dir("exp_sfw_commit");
  const fs::path path = dir / "a.csv";
  std::ofstream(path) << "antigo";
  ::chmod(path.c_str(), 0640);
  {
    auto w = StreamingFileWriter::create(path, 4);  // a tiny buffer: writes reach the file
    ASSERT_TRUE(w) << w.error();
    EXPECT_TRUE(w->replaces_existing());
    ASSERT_TRUE(w->write("0123456789"));
    ASSERT_TRUE(w->write("ab"));
    EXPECT_EQ(test::read_file(path), "antigo");
    EXPECT_EQ(entries(dir), 2u);
  }  // dropped without commit
  EXPECT_EQ(test::read_file(path), "antigo");
  EXPECT_EQ(entries(dir), 1u);
  auto w = StreamingFileWriter::create(path);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->write("novo"));
  ASSERT_TRUE(w->commit());
  EXPECT_EQ(test::read_file(path), "novo");
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_EQ(entries(dir), 1u);
}

TEST(ExpStreamingFileWriter, ModesRefusalsAndPartialFiles) {
  const fs::path dir = test::fresh_temp_dir("exp_sfw_modes");
  const mode_t old_mask = ::umask(027);
  {
    auto w = StreamingFileWriter::create(dir / "novo.txt");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write("x"));
    ASSERT_TRUE(w->commit());
  }
  ::umask(old_mask);
  EXPECT_EQ(mode_of(dir / "novo.txt"), 0640u);

  std::ofstream(dir / "ro.txt") << "antigo";
  ::chmod((dir / "ro.txt").c_str(), 0444);
  EXPECT_FALSE(StreamingFileWriter::create(dir / "ro.txt"));
  EXPECT_FALSE(StreamingFileWriter::create(dir));  // a folder
  EXPECT_EQ(test::read_file(dir / "ro.txt"), "antigo");

  // A partial file is kept only where no file was.
  {
    auto w = StreamingFileWriter::create(dir / "parcial.txt", 1 << 20);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write("metade"));
    w->keep_partial();
  }
  EXPECT_EQ(test::read_file(dir / "parcial.txt"), "metade");
  {
    auto w = StreamingFileWriter::create(dir / "parcial.txt");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write("outra"));
    w->keep_partial();
  }
  EXPECT_EQ(test::read_file(dir / "parcial.txt"), "metade");
  EXPECT_EQ(entries(dir), 3u);
}

}  // namespace
}  // namespace tavoln::platform
