// The shell's desktop integration: the start-up repair of a portable copy's menu entry (this
// test program is such a copy) and failures of the associations shown as notifications.
#include "app/desktop_integration.h"

#include <QTest>

#include <gtest/gtest.h>

#include "app/shell/globals.h"
#include "app/shell/notices.h"
#include "platform/background.h"
#include "platform/install_kind.h"
#include "support/desktop_tools.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/scoped_env.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

// Points both XDG folders into a fresh temporary folder before a test body runs, so the entries
// that the code under test writes land there and not in the user's own menu.
class DesktopIntegration : public testing::Test {
 protected:
  DesktopIntegration()
      : root_(test::fresh_temp_dir("desktop-shell")),
        data_("XDG_DATA_HOME", (root_ / "data").string()),
        config_("XDG_CONFIG_HOME", (root_ / "config").string()) {}
  fs::path entry() const { return root_ / "data/applications/tavoln-portable.desktop"; }

  // Must stay declared before data_ and config_: members are initialised in declaration order, and
  // both build their value from root_.
  fs::path root_;
  test::ScopedEnv data_, config_;
};

TAVOLN_TEST_LABELS(DesktopIntegration, threads);

TEST_F(DesktopIntegration, StartUpRewritesOnlyAPortableEntryNamingAnOldPath) {
  const auto exe = platform::running_executable_path();
  ASSERT_TRUE(exe.has_value());
  // The repair concerns portable copies only, so the test means nothing unless its own executable
  // counts as one.
  ASSERT_EQ(platform::install_kind_of(*exe), platform::InstallKind::Portable);
  const platform::DesktopSetup setup = current_desktop_setup();
  // Makes a real entry for this executable; its text is what the cases below compare with.
  ASSERT_TRUE(set_portable_shortcut(setup, true).has_value());
  const std::string current = test::read_file(entry());
  // The brand mark of the executable is the entry's icon.
  EXPECT_NE(test::read_file(setup.icon).find("<svg"), std::string::npos);
  EXPECT_EQ(test::entry_key(current, "Icon"), setup.icon.string());

  struct Case {
    const char* name;
    std::optional<std::string> existing;
    bool rewritten;
  };
  // The Exec path differs from this program's, which is what marks the entry as out of date.
  const std::string old_text =
      "[Desktop Entry]\nType=Application\nName=Tavoln (portátil)\nExec=\"/velho/lugar/tavoln\"\n";
  const Case cases[] = {
      {"names an old place", old_text, true},
      {"names this executable", current, false},
      {"none: none is made", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(entry());
    if (c.existing) test::write_text(entry(), *c.existing);
    // Taken after the case's file is written and before the check starts, so a later difference
    // can only come from the check.
    const auto before = test::file_stamp(entry());
    start_portable_shortcut_check();
    // The check works in the background; reading the entry sooner could see the state before the
    // repair.
    platform::wait_for_background();
    if (!c.existing) {
      EXPECT_FALSE(fs::exists(entry()));
      continue;
    }
    // The text ends up the same whether the entry was rewritten or was already right, so only the
    // stamp tells the two cases apart.
    EXPECT_EQ(test::read_file(entry()), current);
    EXPECT_EQ(test::file_stamp(entry()) != before, c.rewritten);
  }
}

TEST_F(DesktopIntegration, AssociationFailuresAreShownAsErrorNotifications) {
  // A plain file where the applications folder belongs makes writing below it fail, whatever the
  // user's permissions.
  test::write_text(root_ / "data/applications", "não é uma pasta");
  QObject owner;
  bool done = false;
  // No window is open: the notices wait for the first one.
  const auto& shown = test::shell().pending_toasts;
  // The list belongs to the shared shell and may already hold notices, so only those added after
  // this point are examined. Because shown is a reference, it sees them arrive.
  const std::size_t before = shown.size();
  apply_file_associations_shown(&owner, true, true, [&] { done = true; });
  TAVOLN_WAIT_UNTIL_MS(done, 10000);
  // One call with both flags on is expected to add two notices, each with the same text.
  ASSERT_EQ(shown.size(), before + 2);
  for (std::size_t i = before; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].kind, ToastKind::Error);
    EXPECT_EQ(shown[i].text,
              "Não foi possível gravar na pasta de aplicativos da área de trabalho: uma parte do "
              "caminho não é uma pasta");
  }
}

}  // namespace
}  // namespace tavoln::ui
