// The portable copy's menu entry on real files: made and deleted on request, refused for an
// installed copy, and repaired at start-up only when it names another executable.
#include "platform/portable_entry.h"

#include <string>

#include <gtest/gtest.h>

#include "support/desktop_tools.h"
#include "support/output.h"
#include "support/servers.h"

namespace tavoln::platform {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

DesktopSetup setup_in(const fs::path& root, const fs::path& exe) {
  DesktopSetup setup;
  setup.applications = root / "applications";
  setup.mimeapps = root / "mimeapps.list";
  setup.icon = root / "icons/tavoln.svg";
  setup.executable = exe;
  setup.icon_svg = kSvg;
  return setup;
}

std::vector<std::string> exec_of(const fs::path& entry) {
  return test::exec_arguments(test::entry_key(test::read_file(entry), "Exec").value_or(""));
}

TEST(PortableEntry, MadeAndDeletedOnRequest) {
  TAVOLN_REQUIRE_TOOL("desktop-file-validate", "desktop-file-utils");
  const fs::path root = test::fresh_temp_dir("portable-set");
  const fs::path exe = root / "Downloads/Tavoln \"novo\"/tavoln";
  const DesktopSetup setup = setup_in(root, exe);
  const fs::path entry = root / "applications/tavoln-portable.desktop";
  EXPECT_FALSE(portable_shortcut_exists(setup));
  EXPECT_TRUE(set_portable_shortcut(setup, false).has_value());  // nothing to delete

  ASSERT_TRUE(set_portable_shortcut(setup, true).has_value());
  EXPECT_TRUE(portable_shortcut_exists(setup));
  const std::string text = test::read_file(entry);
  EXPECT_EQ(exec_of(entry), std::vector<std::string>{exe.string()});
  EXPECT_EQ(test::entry_key(text, "Name"), "Tavoln (portátil)");
  EXPECT_EQ(test::entry_key(text, "Comment"), "Tavoln — cliente de banco de dados");
  EXPECT_EQ(test::entry_key(text, "Path"), exe.parent_path().string());
  EXPECT_EQ(test::entry_key(text, "Icon"), setup.icon.string());
  EXPECT_EQ(test::read_file(setup.icon), kSvg);
  auto checked = test::run_tool("desktop-file-validate", {QString::fromStdString(entry)});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  EXPECT_EQ(checked.output, "");

  ASSERT_TRUE(set_portable_shortcut(setup, false).has_value());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(portable_shortcut_exists(setup));
}

TEST(PortableEntry, AnInstalledCopyHasNone) {
  const fs::path root = test::fresh_temp_dir("portable-installed");
  const DesktopSetup setup = setup_in(root, "/usr/bin/tavoln");
  test::write_text(root / "applications/tavoln-portable.desktop", "[Desktop Entry]\n");
  EXPECT_FALSE(is_portable_copy(setup));
  EXPECT_FALSE(portable_shortcut_exists(setup));
  EXPECT_EQ(set_portable_shortcut(setup, true).error(), "O atalho só vale na versão portátil.");
  DesktopSetup homeless = setup_in(root, root / "tavoln");
  homeless.applications.clear();
  EXPECT_EQ(set_portable_shortcut(homeless, true).error(),
            "Não foi possível achar a pasta do menu de aplicativos.");
}

TEST(PortableEntry, StartUpRepairsOnlyAnEntryNamingAnotherExecutable) {
  struct Case {
    const char* name;
    std::optional<std::string> existing;  // none: no entry
    bool rewritten;
  };
  const fs::path root = test::fresh_temp_dir("portable-ensure");
  const fs::path exe = root / "new place/tavoln";
  const DesktopSetup setup = setup_in(root, exe);
  const fs::path entry = root / "applications/tavoln-portable.desktop";
  ASSERT_TRUE(write_portable_shortcut(setup, entry, exe).has_value());
  const std::string current = test::read_file(entry);
  ASSERT_TRUE(write_portable_shortcut(setup, entry, root / "old place/tavoln").has_value());
  const std::string old = test::read_file(entry);
  const Case cases[] = {
      {"no entry: none is made", std::nullopt, false},
      {"names the old place", old, true},
      {"names this executable", current, false},
      {"not an entry at all", std::string("\x01garbage"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(entry);
    if (c.existing) test::write_text(entry, *c.existing);
    const auto before = test::file_stamp(entry);
    ensure_portable_shortcut(setup);
    if (!c.existing) {
      EXPECT_FALSE(fs::exists(entry));
      continue;
    }
    EXPECT_EQ(exec_of(entry), std::vector<std::string>{exe.string()});
    EXPECT_EQ(test::file_stamp(entry) != before, c.rewritten);
  }
}

}  // namespace
}  // namespace tavoln::platform
