// The portal's side that needs no desktop: the URIs it answers with read back to a path's exact
// bytes, GTK's bookmarks file with hostile lines, and the probe where no bus or no portal is.
// The dialog itself is driven in tests/components/ui/file_dialog_test.cpp.
#include "platform/file_portal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/gtk_bookmarks.h"
#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln::platform {
namespace {

namespace fs = std::filesystem;

// The scheme is matched in any letter case, and an empty host or localhost means this machine.
// Escaped %23 and %3F become "#" and "?" in the path, while the bare characters would start a
// fragment or a query and make the URI refused.
TEST(FilePortalUri, FileUrisGiveThePathsExactBytes) {
  struct Case {
    const char* uri;
    // No value means the URI is refused as a whole; a broken escape never yields a shortened path.
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/ana/banco.db", "/home/ana/banco.db"},
      {"file:///tmp/a%20b/caf%C3%A9%25.txt", "/tmp/a b/caf\xc3\xa9%.txt"},
      {"file:///tmp/%23%3F%0A%FF.db", "/tmp/#?\n\xff.db"},  // not UTF-8, a newline: as they are
      {"FILE://localhost/etc/hosts", "/etc/hosts"},
      {"file:///", "/"},
      {"file://outro-host/etc/hosts", std::nullopt},  // a remote host is not this machine's file
      {"sftp://host/etc/hosts", std::nullopt},
      {"file:relativo", std::nullopt},
      {"file:///tmp/a%2", std::nullopt},
      {"file:///tmp/a%zz", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},  // a NUL would cut the path short
      {"file:///tmp/a?b", std::nullopt},
      {"file:///tmp/a#b", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(local_path_of_uri(c.uri), c.path);
  }
}

TEST(GtkBookmarks, LinesGiveFoldersAndLabelsAndHostileOnesAreLeftOut) {
  // The prefix alone adds 12 characters to the limit, so the line is too long even before its
  // label.
  const std::string long_line = "file:///tmp/" + std::string(kMaxGtkBookmarkLine, 'x');
  // Four of these lines survive: the remote, badly escaped, overlong and blank ones are dropped
  // without ending the read. The last line has no newline and must still count.
  const std::string text =
      "file:///home/ana/Projetos\n"
      "file:///srv/dados%20antigos Dados antigos \xe2\x80\xae evil\r\n"
      "sftp://servidor/pasta Remota\n"
      "file:///tmp/a%zz Quebrado\n" +
      long_line + " Longa\n" +
      "\n"
      "file:///mnt/disco/ \n"
      "file:///";
  const std::vector<GtkBookmark> got = parse_gtk_bookmarks(text);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].folder, "/home/ana/Projetos");
  EXPECT_EQ(got[0].label, "Projetos");
  // The URI ends at the first space and the rest is the label, with its own spaces kept and the
  // carriage return removed.
  EXPECT_EQ(got[1].folder, "/srv/dados antigos");
  EXPECT_EQ(got[1].label, "Dados antigos \xe2\x80\xae evil");  // the chooser draws it as text
  EXPECT_EQ(got[2].folder, "/mnt/disco/");
  // A space with nothing after it counts as no label, so the folder's name is used. The trailing
  // slash has to be skipped for that, as the path's own filename() would be empty.
  EXPECT_EQ(got[2].label, "disco");
  EXPECT_EQ(got[3].folder, "/");
  // The root has no name to fall back on, so its path serves as the label.
  EXPECT_EQ(got[3].label, "/");

  std::string many;
  // The same folder is repeated 50 times past the limit. Getting exactly the limit back shows that
  // the list is cut and that duplicates are not merged.
  for (std::size_t i = 0; i < kMaxGtkBookmarks + 50; ++i) many += "file:///tmp\n";
  EXPECT_EQ(parse_gtk_bookmarks(many).size(), kMaxGtkBookmarks);
}

// Parsing alone accepts folders that do not exist, as the test above shows; reading the real file
// also drops missing folders and plain files.
TEST(GtkBookmarks, OnlyFoldersThatExistAreRead) {
  const fs::path dir = test::fresh_temp_dir("gtk-bookmarks");
  fs::create_directories(dir / "config" / "gtk-3.0");
  fs::create_directories(dir / "com espaço");
  std::ofstream(dir / "arquivo.txt") << "x";
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read. The temporary folder's own path goes in without escaping and so must hold no percent
  // sign or space.
  std::ofstream(dir / "config" / "gtk-3.0" / "bookmarks")
      << "file://" << (dir / "com%20espa%C3%A7o").string() << " Minha pasta\n"
      << "file://" << (dir / "sumiu").string() << " Sumiu\n"
      << "file://" << (dir / "arquivo.txt").string() << " Arquivo\n";
  {
    test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    const std::vector<GtkBookmark> got = read_gtk_bookmarks();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].folder, dir / "com espaço");
    EXPECT_EQ(got[0].label, "Minha pasta");
  }
  {
    // Without XDG_CONFIG_HOME the file is under HOME's .config.
    test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv home("HOME", dir.string());
    fs::create_directories(dir / ".config");
    // Moves the same bookmarks file to its place under HOME. The .config folder is made first
    // because a rename does not create parent folders.
    fs::rename(dir / "config" / "gtk-3.0", dir / ".config" / "gtk-3.0");
    EXPECT_EQ(read_gtk_bookmarks().size(), 1u);
    // With HOME at a folder that does not exist there is no bookmarks file, and the result is an
    // empty list.
    test::ScopedEnv none("HOME", (dir / "sumiu").string());
    EXPECT_TRUE(read_gtk_bookmarks().empty());
  }
}

// The session bus can be found through either variable, so every case sets or clears both.
// Otherwise the cases without an address could reach the real bus of the machine running the
// tests.
TEST(FilePortalProbe, NoBusOrNoPortalIsSaidAtOnce) {
  struct Case {
    const char* what;
    std::optional<std::string> address;
    std::optional<std::string> runtime;
  } cases[] = {
      {"a bus address that leads nowhere", "unix:path=/nonexistent/tavoln-bus", std::nullopt},
      {"no address and no runtime folder", std::nullopt, std::nullopt},
      {"no address and a runtime folder without a bus", std::nullopt, "/nonexistent/run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    const auto found = probe_file_portal();
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), "O seletor de arquivos do sistema não está disponível.");
  }
}

// The portal is allowed by default, and of the values tried only "0" turns it off.
TEST(FilePortalProbe, TheEnvironmentCanKeepChoicesInTheProgram) {
  struct Case {
    std::optional<std::string> value;
    bool allowed;
  } cases[] = {{std::nullopt, true}, {"1", true}, {"0", false}};
  for (const Case& c : cases) {
    test::ScopedEnv portal("TAVOLN_FILE_PORTAL", c.value);
    EXPECT_EQ(file_portal_allowed(), c.allowed) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tavoln::platform
