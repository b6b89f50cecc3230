// Choosing a file both ways. Without a portal (no bus, a bus without one, or turned off) the
// program's chooser opens. With Debian's xdg-desktop-portal and its GTK back end on a private
// session bus, on the display of scripts/test --display, the GTK dialog is driven by keys
// (xdotool): a path typed into it comes back with its exact bytes, and a cancel is a cancel.
#include "components/ui/file_dialog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "platform/file_portal.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/poll.h"
#include "support/read_file.h"
#include "support/scoped_env.h"
#include "support/servers.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

namespace fs = std::filesystem;

// Not under ThreadSanitizer: with QtDBus and libdbus (neither instrumented) loaded on the pool
// by the portal probe, it stops seeing the UI thread's own locks and reports the job hand-offs
// those locks order. The chooser's jobs themselves run there in FileChooserUse and
// FolderListing.
TAVOLN_TEST_LABELS(FileDialogFallback);
TAVOLN_TEST_LABELS(FileDialogPortal);

// A session bus of the test's own, stopped with it. With `services` the bus starts the
// system's D-Bus services on demand (the portal among them); without, it knows none. A bus
// that never answers is not what this stands for: QtDBus 6.4 aborts on a Hello that times out.
class PrivateBus {
 public:
  PrivateBus(const fs::path& dir, bool services, const QProcessEnvironment& env) {
    QStringList args{QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
    if (services) {
      args << QStringLiteral("--session");
    } else {
      // Debian's session bus as it is, but for the folder it starts services from.
      std::string text = test::read_file("/usr/share/dbus-1/session.conf");
      const std::string standard = "<standard_session_servicedirs />";
      if (const std::size_t at = text.find(standard); at != std::string::npos)
        text.replace(at, standard.size(),
                     "<servicedir>" + (dir / "none").string() + "</servicedir>");
      const fs::path config = dir / "bus.conf";
      std::ofstream(config) << text;
      args << QStringLiteral("--config-file=%1").arg(QString::fromStdString(config.string()));
    }
    daemon_.setProcessEnvironment(env);
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start(QStringLiteral("dbus-daemon"), args);
    if (!daemon_.waitForStarted(10'000)) return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10'000)) {
    }
    address = daemon_.readLine().trimmed().toStdString();
  }
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished(10'000);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  std::string address;  // "" when the daemon did not start

 private:
  QProcess daemon_;
};

std::optional<fs::path> own_chooser_answer(QWidget& owner, const fs::path& file) {
  FileChooser* chooser = nullptr;
  if (!QTest::qWaitFor([&] { return (chooser = owner.findChild<FileChooser*>()); }, kTavolnWaitMs))
    return std::nullopt;
  std::optional<fs::path> answer;
  QObject::connect(chooser, &FileChooser::file_selected,
                   [&, chooser](const QString&) { answer = chooser->selected_path(); });
  chooser->select_file(QString::fromStdString(file.filename().string()));
  if (!QTest::qWaitFor([&] { return !chooser->busy(); }, kTavolnWaitMs)) return std::nullopt;
  chooser->accept();
  if (!QTest::qWaitFor([&] { return answer.has_value(); }, kTavolnWaitMs)) return std::nullopt;
  return answer;
}

TEST(FileDialogFallback, WithoutAPortalTheProgramsChooserOpens) {
  const fs::path dir = test::fresh_temp_dir("file-dialog-fallback");
  std::ofstream(dir / "dados.csv") << "a\n";
  PrivateBus empty_bus(dir, false, QProcessEnvironment::systemEnvironment());
  ASSERT_FALSE(empty_bus.address.empty()) << "dbus-daemon did not start";
  struct Case {
    const char* what;
    const char* portal;
    std::optional<std::string> address;
  } cases[] = {
      {"a bus address that leads nowhere", "1", "unix:path=/nonexistent/tavoln-bus"},
      {"a session bus without the portal", "1", empty_bus.address},
      {"the portal turned off", "0", empty_bus.address},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedEnv portal("TAVOLN_FILE_PORTAL", c.portal);
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", c.address);
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    std::optional<fs::path> chosen;
    choose_file(&owner, {FileChooser::Mode::Open, dir, {"Arquivos CSV (*.csv)"}, {}, "Importar"},
                [&](const fs::path& path) { chosen = path; });
    EXPECT_EQ(own_chooser_answer(owner, dir / "dados.csv"), dir / "dados.csv");
    EXPECT_EQ(chosen, dir / "dados.csv");
  }
}

// Runs a program to its end; its standard output, trimmed, or none when it failed.
std::optional<std::string> run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return std::nullopt;
  return p.readAllStandardOutput().trimmed().toStdString();
}

class FileDialogPortal : public testing::Test {
 protected:
  void SetUp() override {
    // The GTK dialog needs an X display; the display run gives one (TAVOLN_TEST_DISPLAY), the
    // offscreen runs do not, and there this test has nothing to drive.
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || qgetenv("DISPLAY").isEmpty())
      GTEST_SKIP() << "the desktop's file dialog needs an X display: it runs in scripts/test "
                      "--display (TAVOLN_TEST_DISPLAY names the display there)";
    struct Tool {
      const char* path;
      const char* package;
    } tools[] = {{"/usr/libexec/xdg-desktop-portal", "xdg-desktop-portal"},
                 {"/usr/libexec/xdg-desktop-portal-gtk", "xdg-desktop-portal-gtk"}};
    for (const Tool& t : tools) {
      if (access(t.path, X_OK) == 0) continue;
      if (test::in_ci()) GTEST_FAIL() << test::missing_tool_message(t.path, t.package);
      GTEST_SKIP() << test::missing_tool_message(t.path, t.package);
    }
    TAVOLN_REQUIRE_TOOL("xdotool", "xdotool");
    TAVOLN_REQUIRE_TOOL("dbus-daemon", "dbus-daemon");

    dir_ = test::fresh_temp_dir("file-dialog-portal");
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    // The files sit in the portal's home and are typed from there (Alt+Home): GTK then lists
    // that quiet folder, not a busy /tmp whose churn it would keep sorting while keys wait.
    fs::create_directories(dir_ / "home" / "com espaco");
    // The portal and its GTK back end, started by the bus, see this environment: the test's
    // display, a desktop that picks the GTK back end, and folders of the test's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
    env.insert("XDG_CURRENT_DESKTOP", "GNOME");
    env.insert("HOME", QString::fromStdString((dir_ / "home").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir_ / "run").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir_ / "home" / ".config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((dir_ / "home" / ".local").string()));
    // No accessibility bus or settings daemon to wait for.
    env.insert("NO_AT_BRIDGE", "1");
    env.insert("GTK_A11Y", "none");
    env.insert("GSETTINGS_BACKEND", "memory");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    bus_.emplace(dir_, true, env);
    ASSERT_FALSE(bus_->address.empty()) << "dbus-daemon did not start";
    address_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->address);
    portal_.emplace("TAVOLN_FILE_PORTAL", "1");
    // The bus starts the portal on the first call; waited for here, so the program's own short
    // limit on that first answer never decides the test.
    ASSERT_TRUE(test::poll_until([] { return platform::probe_file_portal().has_value(); },
                                 std::chrono::milliseconds(kTavolnWaitMs),
                                 std::chrono::milliseconds(100)))
        << "the portal never answered on the private bus";
    owner_.resize(700, 500);
    owner_.setWindowTitle("Tavoln");
    owner_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner_));
  }
  void TearDown() override {
    owner_.close();
    portal_.reset();
    address_.reset();
    bus_.reset();
  }

  // The visible windows of this title.
  static std::set<std::string> windows_named(const char* title) {
    std::set<std::string> ids;
    const auto found =
        run("xdotool", {"search", "--onlyvisible", "--name", QStringLiteral("^%1$").arg(title)});
    if (!found) return ids;
    for (const QString& id : QString::fromStdString(*found).split(u'\n', Qt::SkipEmptyParts))
      ids.insert(id.toStdString());
    return ids;
  }
  // The GTK dialog's window, once it is shown: one that `before` did not hold.
  std::string wait_dialog(const char* title, const std::set<std::string>& before) {
    std::string id;
    const bool shown = QTest::qWaitFor(
        [&] {
          for (const std::string& now : windows_named(title))
            if (!before.contains(now)) id = now;
          return !id.empty();
        },
        kTavolnWaitMs);
    EXPECT_TRUE(shown) << "the portal's dialog \"" << title << "\" never showed";
    return id;
  }
  // Keys to the dialog, as a user types them.
  void keys(const std::string& window, const QStringList& steps) {
    ASSERT_TRUE(run("xdotool", {"windowactivate", "--sync", QString::fromStdString(window)}));
    for (const QString& step : steps) {
      if (step.startsWith(u'=')) {
        ASSERT_TRUE(run("xdotool", {"type", "--delay", "20", step.mid(1)}));
      } else {
        ASSERT_TRUE(run("xdotool", {"key", "--clearmodifiers", step}));
      }
    }
  }
  bool request_open() const {
    return owner_.findChild<QObject*>(QStringLiteral("file-portal-request")) != nullptr;
  }

  fs::path dir_;
  std::optional<PrivateBus> bus_;
  std::optional<test::ScopedEnv> address_, portal_;
  QWidget owner_;
};

TEST_F(FileDialogPortal, APathTypedInTheDesktopsDialogComesBackWithItsExactBytes) {
  const fs::path home = dir_ / "home";
  // Typed by xdotool, whose keys for letters outside the keyboard map get lost on a busy
  // machine: ASCII only, with what a URI must escape (the bytes of other letters are read
  // back in FilePortalUri).
  const fs::path file = home / "com espaco" / "dados %41 #1?&.csv";
  std::ofstream(file) << "a\n";
  struct Case {
    const char* what;
    FileChooser::Mode mode;
    const char* title;
    QStringList keys;
    fs::path expected;
  } cases[] = {
      {"open: Alt+Home, Ctrl+L, the path, Enter",
       FileChooser::Mode::Open,
       "Abrir arquivo",
       {"alt+Home", "ctrl+l", QStringLiteral("=com espaco/dados %41 #1?&.csv"), "Return"},
       file},
      {"save: a name over the start folder",
       FileChooser::Mode::Save,
       "Salvar arquivo",
       {"ctrl+a", QStringLiteral("=relatorio 100% novo.sql"), "Return"},
       home / "relatorio 100% novo.sql"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<fs::path> chosen;
    const std::set<std::string> before = windows_named(c.title);
    choose_file(&owner_, {c.mode, home, {"Arquivos CSV (*.csv)"}, "consulta.sql", {}},
                [&](const fs::path& path) { chosen = path; });
    const std::string window = wait_dialog(c.title, before);
    ASSERT_FALSE(window.empty());
    keys(window, c.keys);
    const bool answered = QTest::qWaitFor([&] { return chosen.has_value(); }, kTavolnWaitMs);
    if (!answered) {
      // What the dialog showed, for the run's output.
      QGuiApplication::primaryScreen()->grabWindow(0).save(
          QString::fromStdString((test::output_dir() / "file-dialog-portal.png").string()));
    }
    ASSERT_TRUE(answered) << "the portal never answered; the screen is in file-dialog-portal.png";
    EXPECT_EQ(chosen->string(), c.expected.string());
    EXPECT_EQ(owner_.findChild<FileChooser*>(), nullptr) << "the program's chooser opened too";
    TAVOLN_WAIT_UNTIL(!request_open());
  }
}

TEST_F(FileDialogPortal, ACancelInTheDesktopsDialogIsACancel) {
  bool answered = false;
  const std::set<std::string> before = windows_named("Abrir arquivo");
  choose_file(&owner_, {FileChooser::Mode::Open, dir_ / "home", {}, {}, {}},
              [&](const fs::path&) { answered = true; });
  const std::string window = wait_dialog("Abrir arquivo", before);
  ASSERT_FALSE(window.empty());
  keys(window, {"Escape"});
  TAVOLN_WAIT_UNTIL(!request_open());
  QTest::qWait(0);
  EXPECT_FALSE(answered);
  EXPECT_EQ(owner_.findChild<FileChooser*>(), nullptr) << "a cancel opened the program's chooser";
}

}  // namespace
}  // namespace tavoln::ui
