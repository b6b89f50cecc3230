// Finding a client program: our own folder (only with its marker), PATH in folder order with
// empty entries and non-executables skipped, the versioned PostgreSQL folders newest first
// over Debian's wrapper, and the missing-tool error with its install command.
#include "db/tools/client_tools.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "db/tools/tool_fakes.h"

namespace tavoln::db {
namespace {

namespace fs = std::filesystem;
using test_tools::write_text;

// Builds a small tree of fake programs in a fresh temporary folder and checks which one
// find_client_tool picks. A table of cases varies the search places, the accepted names and the
// engine; direct checks then cover the marker file, the current folder and the texts for a tool
// that was not found. The cases share one tree, so a file added for one can change the answer of
// another. A second test covers the keys by which version folders compare.
std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// write_text alone leaves a file that cannot be run, as psql in b shows; owner_all sets the
// execute bit that the search asks for.
fs::path exe(const fs::path& p) {
  write_text(p, "#!/bin/sh\nexit 0\n");
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

TEST(ClientTools, LooksInOwnFolderThenPathThenVersionedFolders) {
  const fs::path root = test::fresh_temp_dir("find-" + test_name());
  const fs::path own = root / "own", a = root / "a", b = root / "b", pg = root / "pg";
  const std::vector<std::string> dump = {"pg_dump"};
  const std::vector<std::string> my = {"mysqldump", "mariadb-dump"};
  // Debian's wrapper: a link to a file named pg_wrapper.
  exe(root / "share" / "pg_wrapper");
  // create_symlink does not make parent folders, so a must exist first.
  fs::create_directories(a);
  fs::create_symlink(root / "share" / "pg_wrapper", a / "pg_dump");
  exe(b / "mariadb-dump");
  exe(a / "mysqldump");
  write_text(b / "psql", "#!/bin/sh\n");  // not executable
  // As text, 9 would sort above 16beta; as numbers, 16 wins. Folders 17 and 18 below are higher
  // still but hold no pg_dump, so the search has to pass over them.
  for (const char* v : {"9", "10", "13", "16beta"}) exe(pg / v / "bin" / "pg_dump");
  exe(pg / "17" / "bin" / "psql");
  fs::create_directories(pg / "18");  // no bin at all

  struct C {
    const char* name;
    ToolSearchPlaces places;
    std::vector<std::string> names;
    ClientToolKind kind;
    fs::path want;  // empty: missing
  };
  // Has the shape :a::b: with empty entries at the start, in the middle and at the end.
  const std::string path = ":" + a.string() + "::" + b.string() + ":";
  const std::vector<C> cases = {
      {"versioned folder beats the wrapper, numbers compare as numbers",
       {std::nullopt, path, pg},
       dump,
       ClientToolKind::Postgres,
       pg / "16beta" / "bin" / "pg_dump"},
      {"the wrapper when no versioned folder has it",
       {std::nullopt, path, root / "none"},
       dump,
       ClientToolKind::Postgres,
       a / "pg_dump"},
      {"folder order before name order",
       {std::nullopt, b.string() + ":" + a.string(), pg},
       my,
       ClientToolKind::Mysql,
       b / "mariadb-dump"},
      {"a name's order within one folder",
       {std::nullopt, path, pg},
       my,
       ClientToolKind::Mariadb,
       a / "mysqldump"},
      {"a non-executable file is skipped",
       {std::nullopt, path, pg},
       {"psql"},
       ClientToolKind::Postgres,
       pg / "17" / "bin" / "psql"},
      {"no PATH at all",
       {std::nullopt, std::nullopt, pg},
       dump,
       ClientToolKind::Postgres,
       pg / "16beta" / "bin" / "pg_dump"},
      {"MySQL never looks in PostgreSQL's folders",
       {std::nullopt, std::nullopt, pg},
       {"pg_dump"},
       ClientToolKind::Mysql,
       {}},
      {"own folder without its marker is ignored",
       {own, path, pg},
       my,
       ClientToolKind::Mysql,
       a / "mysqldump"},
  };
  // In place before the loop but without the marker, so the last case must still get a/mysqldump.
  exe(own / "mysqldump");
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = find_client_tool(c.names, "x", c.kind, c.places);
    if (c.want.empty()) {
      EXPECT_FALSE(found);
    } else {
      ASSERT_TRUE(found) << found.error().message;
      EXPECT_EQ(*found, c.want);
    }
  }
  // With the marker, our own copy comes first; a name it lacks falls through to PATH.
  write_text(own / "tavoln-tools.txt", "MySQL\n");
  EXPECT_EQ(find_client_tool(my, "mysqldump", ClientToolKind::Mysql, {own, path, pg}).value(),
            own / "mysqldump");
  EXPECT_EQ(find_client_tool({"mariadb-dump"}, "mysqldump", ClientToolKind::Mysql, {own, path, pg})
                .value(),
            b / "mariadb-dump");

  // An empty PATH entry is not the current folder.
  const fs::path cwd = fs::current_path();
  exe(root / "mysql");
  fs::current_path(root);
  auto in_cwd = find_client_tool({"mysql"}, "mysql", ClientToolKind::Mariadb,
                                 {std::nullopt, std::string("::"), pg});
  // The current folder belongs to the whole process, and ASSERT_FALSE below returns on failure, so
  // it is put back before the checks.
  fs::current_path(cwd);
  ASSERT_FALSE(in_cwd);
  EXPECT_EQ(in_cwd.error().message, "\"mysql\" não foi encontrado neste computador");
  EXPECT_EQ(in_cwd.error().kind, ClientToolKind::Mariadb);
  EXPECT_EQ(install_command_text(in_cwd.error()), "sudo apt install mariadb-client");
  EXPECT_EQ(missing_tool_offer_text(in_cwd.error()),
            "\"mysql\" não foi encontrado neste computador. Instale as ferramentas do MariaDB com "
            "o comando abaixo e clique em \"Tentar de novo\".");
  EXPECT_EQ(install_command_text({"x", ClientToolKind::Postgres, std::nullopt}),
            "sudo apt install postgresql-client-15");
}

TEST(ClientTools, FolderVersionKeys) {
  using K = std::vector<std::uint32_t>;
  EXPECT_EQ(folder_version_key("17"), K{17});
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(folder_version_key("MySQL Server 8.0"), (K{8, 0}));
  EXPECT_EQ(folder_version_key("MariaDB 11.8"), (K{11, 8}));
  EXPECT_EQ(folder_version_key("bin"), K{});
  // 99999999999 is above 4294967295, the largest 32-bit value, so that number is dropped rather
  // than clamped and 3 is left.
  EXPECT_EQ(folder_version_key("v99999999999.3"), K{3});
  EXPECT_LT(folder_version_key("9"), folder_version_key("10"));
  // Vectors compare element by element and a prefix is the smaller, so {16} comes before {16, 1}.
  EXPECT_LT(folder_version_key("16"), folder_version_key("16.1"));
}

}  // namespace
}  // namespace tavoln::db
