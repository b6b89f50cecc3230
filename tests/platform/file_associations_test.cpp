// The file associations on real files in a temporary XDG home: registered as the desktop
// tools read them, not rewritten when already in place, removed without touching another
// program's default, rewritten for a moved executable, and failures given as texts.
#include "platform/file_associations.h"

#include <string>

#include <gtest/gtest.h>

#include "support/desktop_tools.h"
#include "support/output.h"
#include "support/scoped_env.h"
#include "support/servers.h"

namespace tavoln::platform {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

// A temporary home for the desktop's files, and the environment the desktop tools read.
class FileAssociations : public ::testing::Test {
 protected:
  FileAssociations()
      : root_(test::fresh_temp_dir("assoc")),
        data_("XDG_DATA_HOME", (root_ / "data").string()),
        config_("XDG_CONFIG_HOME", (root_ / "config").string()),
        desktop_("XDG_CURRENT_DESKTOP", std::nullopt),
        session_("DESKTOP_SESSION", std::nullopt) {}

  DesktopSetup setup_for(const fs::path& exe) const {
    DesktopSetup setup = desktop_setup_from_environment(kSvg);
    setup.executable = exe;
    return setup;
  }
  fs::path entry() const { return root_ / "data/applications/tavoln.desktop"; }
  fs::path mimeapps() const { return root_ / "config/mimeapps.list"; }

  // A real executable: xdg-mime takes a default only when its program exists.
  fs::path make_program() const {
    const fs::path exe = root_ / "bin/tavoln";
    test::write_text(exe, "#!/bin/sh\n");
    fs::permissions(exe, fs::perms::owner_all);
    return exe;
  }
  // What xdg-mime reads from mimeapps.list alone: the desktop database's cache, its fallback,
  // lists every program that opens the type.
  std::string query_default(const char* mime) const {
    fs::remove(root_ / "data/applications/mimeinfo.cache");
    auto run = test::run_tool("xdg-mime", {"query", "default", mime});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    while (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
    return run.output;
  }

  fs::path root_;
  test::ScopedEnv data_, config_, desktop_, session_;
};

TEST_F(FileAssociations, RegisteredEntryIsTheDefaultTheDesktopToolsSee) {
  TAVOLN_REQUIRE_TOOL("xdg-mime", "xdg-utils");
  TAVOLN_REQUIRE_TOOL("desktop-file-validate", "desktop-file-utils");
  const fs::path exe = make_program();
  const DesktopSetup setup = setup_for(exe);
  EXPECT_FALSE(is_file_associated(setup, FileAssociationKind::Database));

  EXPECT_EQ(apply_file_associations(setup, true, true), std::vector<std::string>{});

  EXPECT_TRUE(is_file_associated(setup, FileAssociationKind::Database));
  EXPECT_TRUE(is_file_associated(setup, FileAssociationKind::SqlScript));
  const std::string text = test::read_file(entry());
  EXPECT_EQ(test::entry_key(text, "MimeType"),
            "application/vnd.sqlite3;application/x-sqlite3;application/sql;text/x-sql;");
  EXPECT_EQ(test::exec_arguments(test::entry_key(text, "Exec").value_or("")),
            (std::vector<std::string>{exe.string(), "%f"}));
  EXPECT_EQ(test::entry_key(text, "NoDisplay"), "true");  // a portable copy's entry
  EXPECT_EQ(test::entry_key(text, "Icon"), setup.icon.string());
  EXPECT_EQ(test::read_file(setup.icon), kSvg);
  auto checked = test::run_tool("desktop-file-validate", {QString::fromStdString(entry())});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  EXPECT_EQ(checked.output, "");
  for (const char* mime :
       {"application/vnd.sqlite3", "application/x-sqlite3", "application/sql", "text/x-sql"})
    EXPECT_EQ(query_default(mime), "tavoln.desktop") << mime;
}

TEST_F(FileAssociations, AssociatingAgainWritesNothing) {
  const DesktopSetup setup = setup_for(root_ / "bin/tavoln");
  ASSERT_EQ(apply_file_associations(setup, true, true), std::vector<std::string>{});
  const fs::path files[] = {entry(), mimeapps(), setup.icon};
  std::vector<std::optional<test::FileStamp>> before;
  for (const fs::path& f : files) before.push_back(test::file_stamp(f));

  EXPECT_EQ(apply_file_associations(setup, true, true), std::vector<std::string>{});
  // Registering a kind that is in place rewrites nothing either.
  EXPECT_TRUE(register_file_association(setup, FileAssociationKind::Database).has_value());

  for (std::size_t i = 0; i < std::size(files); ++i) {
    ASSERT_TRUE(before[i].has_value()) << files[i];
    EXPECT_EQ(test::file_stamp(files[i]), before[i]) << files[i];
  }
}

TEST_F(FileAssociations, RemovingKeepsAnotherProgramsDefaultAndEveryOtherLine) {
  TAVOLN_REQUIRE_TOOL("xdg-mime", "xdg-utils");
  const std::string theirs =
      "[Added Associations]\napplication/vnd.sqlite3=sqlitebrowser.desktop;\n\n"
      "[Default Applications]\ntext/html=firefox.desktop\n"
      "application/vnd.sqlite3=sqlitebrowser.desktop;\n# fim\n";
  test::write_text(mimeapps(), theirs);
  test::write_text(root_ / "data/applications/sqlitebrowser.desktop",
                   "[Desktop Entry]\nType=Application\nName=DB\nExec=true %f\n");
  const DesktopSetup setup = setup_for(make_program());
  ASSERT_EQ(apply_file_associations(setup, true, true), std::vector<std::string>{});
  EXPECT_EQ(query_default("application/vnd.sqlite3"), "tavoln.desktop");

  // The script kind goes alone first: the entry stays for the databases.
  EXPECT_EQ(apply_file_associations(setup, true, false), std::vector<std::string>{});
  EXPECT_EQ(test::entry_key(test::read_file(entry()), "MimeType"),
            "application/vnd.sqlite3;application/x-sqlite3;");
  EXPECT_TRUE(is_file_associated(setup, FileAssociationKind::Database));
  EXPECT_FALSE(is_file_associated(setup, FileAssociationKind::SqlScript));

  EXPECT_EQ(apply_file_associations(setup, false, false), std::vector<std::string>{});
  EXPECT_EQ(test::read_file(mimeapps()), theirs);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(query_default("application/vnd.sqlite3"), "sqlitebrowser.desktop");
  // Nothing left to remove: removing again writes nothing.
  const auto stamp = test::file_stamp(mimeapps());
  EXPECT_EQ(apply_file_associations(setup, false, false), std::vector<std::string>{});
  EXPECT_EQ(test::file_stamp(mimeapps()), stamp);
}

// Turning every association off takes away what turning them on added, and nothing else:
// the entry, the brand mark (unless the portable menu entry still shows it), and our lines of
// mimeapps.list, with the group or the whole file they came in.
TEST_F(FileAssociations, TurningThemOffRemovesWhatTurningThemOnAdded) {
  const DesktopSetup setup = setup_for(make_program());
  const fs::path menu_entry = root_ / "data/applications/tavoln-portable.desktop";
  struct Case {
    const char* name;
    std::optional<std::string> mimeapps;  // before; none: no file
    bool menu_entry;
  } cases[] = {
      {"no list before", std::nullopt, false},
      {"another group only", "[Added Associations]\ntext/plain=gedit.desktop;\n", false},
      {"a defaults group of theirs", "[Default Applications]\ntext/html=firefox.desktop\n# fim\n",
       false},
      {"the menu entry keeps the mark", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(mimeapps());
    fs::remove(setup.icon);
    fs::remove(menu_entry);
    if (c.mimeapps) test::write_text(mimeapps(), *c.mimeapps);
    if (c.menu_entry) test::write_text(menu_entry, "[Desktop Entry]\nType=Application\n");
    ASSERT_EQ(apply_file_associations(setup, true, true), std::vector<std::string>{});
    ASSERT_TRUE(fs::exists(setup.icon));
    ASSERT_TRUE(fs::exists(mimeapps()));

    EXPECT_EQ(apply_file_associations(setup, false, false), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(fs::exists(setup.icon), c.menu_entry);
    if (c.mimeapps) EXPECT_EQ(test::read_file(mimeapps()), *c.mimeapps);
    else EXPECT_FALSE(fs::exists(mimeapps())) << test::read_file(mimeapps());
  }
  // A file of someone else's at the mark's place is not ours to delete.
  fs::remove(menu_entry);
  ASSERT_EQ(apply_file_associations(setup, true, false), std::vector<std::string>{});
  test::write_text(setup.icon, "<svg/>");
  EXPECT_EQ(apply_file_associations(setup, false, false), std::vector<std::string>{});
  EXPECT_EQ(test::read_file(setup.icon), "<svg/>");
}

TEST_F(FileAssociations, ListedButNotTheDefaultIsNotAssociated) {
  const DesktopSetup setup = setup_for(root_ / "bin/tavoln");
  ASSERT_EQ(apply_file_associations(setup, true, true), std::vector<std::string>{});
  ASSERT_TRUE(is_file_associated(setup, FileAssociationKind::Database));
  const std::string cases[] = {
      // Another program first, ours second.
      "[Default Applications]\napplication/vnd.sqlite3=sqlitebrowser.desktop;tavoln.desktop;\n"
      "application/x-sqlite3=tavoln.desktop;\n",
      // Ours only among the added ones, another the default.
      "[Added Associations]\napplication/vnd.sqlite3=tavoln.desktop;\n"
      "application/x-sqlite3=tavoln.desktop;\n\n"
      "[Default Applications]\napplication/vnd.sqlite3=sqlitebrowser.desktop;\n"
      "application/x-sqlite3=tavoln.desktop;\n",
      // The default for one of the kind's types only.
      "[Default Applications]\napplication/vnd.sqlite3=tavoln.desktop;\n",
  };
  for (const std::string& mimeapps_text : cases) {
    test::write_text(mimeapps(), mimeapps_text);
    EXPECT_FALSE(is_file_associated(setup, FileAssociationKind::Database)) << mimeapps_text;
  }
}

TEST_F(FileAssociations, AnEntryForAMovedExecutableIsRewrittenNotCountedAsDone) {
  const DesktopSetup old_copy = setup_for(root_ / "old place/tavoln");
  ASSERT_EQ(apply_file_associations(old_copy, true, true), std::vector<std::string>{});
  const fs::path moved = root_ / "new place/tavoln";
  const DesktopSetup setup = setup_for(moved);
  EXPECT_FALSE(is_file_associated(setup, FileAssociationKind::Database));
  EXPECT_FALSE(is_file_associated(setup, FileAssociationKind::SqlScript));

  EXPECT_EQ(apply_file_associations(setup, true, false), std::vector<std::string>{});

  const std::string text = test::read_file(entry());
  EXPECT_EQ(test::exec_arguments(test::entry_key(text, "Exec").value_or("")),
            (std::vector<std::string>{moved.string(), "%f"}));
  EXPECT_EQ(test::entry_key(text, "MimeType"), "application/vnd.sqlite3;application/x-sqlite3;");
  EXPECT_TRUE(is_file_associated(setup, FileAssociationKind::Database));
  // The old script lines named our entry: they went with the unwanted kind.
  EXPECT_EQ(test::read_file(mimeapps()).find("text/x-sql"), std::string::npos);
}

TEST_F(FileAssociations, FailuresComeBackAsTextsPerKind) {
  struct Case {
    const char* name;
    fs::path exe;
    bool block_applications;  // a file where the folder should be
    std::vector<std::string> errors;
  };
  const std::string line_break =
      "O caminho deste executável tem uma quebra de linha, que os atalhos da área de trabalho "
      "não aceitam.";
  const std::string cannot_write =
      "Não foi possível gravar na pasta de aplicativos da área de trabalho: uma parte do caminho "
      "não é uma pasta";
  const Case cases[] = {
      {"line break", root_ / "linha\nnova/tavoln", false, {line_break, line_break}},
      {"applications folder is a file", root_ / "bin/tavoln", true, {cannot_write, cannot_write}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "data");
    if (c.block_applications) test::write_text(root_ / "data/applications", "x");
    const DesktopSetup setup = setup_for(c.exe);
    EXPECT_EQ(apply_file_associations(setup, true, true), c.errors);
    EXPECT_FALSE(fs::exists(mimeapps()));
  }
  DesktopSetup lost = setup_for("/x");
  lost.executable = std::unexpected(std::string("arquivo ou pasta inexistente"));
  EXPECT_EQ(register_file_association(lost, FileAssociationKind::Database).error(),
            "Não foi possível achar este executável: arquivo ou pasta inexistente");
}

}  // namespace
}  // namespace tavoln::platform
