// Entry of the widget test executable: one QApplication for all tests (offscreen unless
// QT_QPA_PLATFORM names another platform), the shell each screen test runs in
// (support/test_shell.h), and the test listing CTest's discovery asks for (support/labels.h).
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include <QApplication>

#include "app/shell/globals.h"
#include "platform/background.h"
#include "platform/openssl_setup.h"
#include "store/settings_values.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/test_shell.h"

namespace tavoln::test {
namespace {

struct Shell {
  std::filesystem::path dir;
  std::unique_ptr<ui::AppGlobals> globals;
};
std::unique_ptr<Shell> g_shell;

class ScreenShells : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& info) override {
    const std::string_view file = info.file();
    if (file.find("/tests/screens/") == std::string_view::npos &&
        file.find("/tests/app/") == std::string_view::npos)
      return;
    auto shell = std::make_unique<Shell>();
    shell->dir = fresh_temp_dir(std::string("shell-") + info.test_suite_name() + "-" + info.name());
    qputenv("TAVOLN_DATA_DIR", QByteArray::fromStdString(shell->dir.string()));
    shell->globals = std::make_unique<ui::AppGlobals>();
    ui::AppGlobals& g = *shell->globals;
    g.connections.path = shell->dir / "connections.json";
    g.db_prefs.path = shell->dir / "databases.json";
    g.snippets.path = shell->dir / "snippets.json";
    g.history = QueryHistory(shell->dir / "history.jsonl");
    g_shell = std::move(shell);
  }
  void OnTestEnd(const testing::TestInfo&) override {
    if (!g_shell) return;
    // Widgets a test left for later deletion go while their host still exists.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::wait_for_background();
    QApplication::processEvents();
    g_shell.reset();
    apply_settings(Settings{});
    qunsetenv("TAVOLN_DATA_DIR");
  }
};

}  // namespace

ui::AppGlobals& shell() { return *g_shell->globals; }
const std::filesystem::path& shell_dir() { return g_shell->dir; }

}  // namespace tavoln::test

int main(int argc, char** argv) {
  // As the program does first (app/entry.cpp).
  tavoln::platform::init_openssl();
  testing::InitGoogleTest(&argc, argv);
  // Listing needs no display.
  if (const auto listed = tavoln::test::list_tests_if_asked(argc, argv)) return *listed;
  // CTest sets the platform: offscreen, or xcb on the display of scripts/test --display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // File choices stay in the program's chooser, which the tests drive, unless a test asks for
  // the desktop's portal itself: no dialog of the user's desktop opens under the tests.
  if (qEnvironmentVariableIsEmpty("TAVOLN_FILE_PORTAL")) qputenv("TAVOLN_FILE_PORTAL", "0");
  QApplication app(argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new tavoln::test::ScreenShells);
  return RUN_ALL_TESTS();
}
