// Two processes: the real program started as a later start hands its file to a first
// instance (this test process) and exits 0; against a dead or silent first instance it
// starts on its own. Each test has its own runtime and data folders.
#include "app/entry.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include "app/instance.h"
#include "app/shell/globals.h"
#include "app/startup.h"
#include "app/window/main_window.h"
#include "app/window/opened_file.h"
#include "platform/background.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

// Sets up both sides of a start: launch() runs the real program, while the test process can act as
// the first instance or as a later start. They meet at socket_, because the launched program gets
// root_/run as its runtime folder.
class SecondStart : public testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder's name, which keeps the sockets and stores of
    // different tests apart.
    root_ = test::fresh_temp_dir(std::string("entry-") +
                                 testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "run");
    // The XDG rules ask for a runtime folder that only its owner can enter, mode 0700.
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(root_ / "dados");
    socket_ = (root_ / "run" / instance_pipe_name()).string();
  }

  void TearDown() override {
    // The launched programs go first, so none can send a request while this side is taken down.
    // The windows go before globals_, which the pump that opens them was given.
    for (QProcess* p : processes_) {
      p->kill();
      p->waitForFinished(5000);
      delete p;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<MainWindow*>(w)) delete w;
    }
    server_.reset();
    globals_.reset();
  }

  QProcess* launch(const QStringList& args,
                   const std::function<void(QProcessEnvironment&)>& adjust = {}) {
    auto* p = new QProcess;
    processes_.push_back(p);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((root_ / "run").string()));
    env.insert("TAVOLN_DATA_DIR", QString::fromStdString((root_ / "dados").string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Runs after the defaults are set, so a test can replace or remove them, as the missing
    // display test does with QT_QPA_PLATFORM.
    if (adjust) adjust(env);
    p->setProcessEnvironment(env);
    // Relative file arguments are resolved against this folder, so "relativo.db" means
    // root_/relativo.db.
    p->setWorkingDirectory(QString::fromStdString(root_.string()));
    p->start(TAVOLN_APP_BINARY, args);
    // EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a pointer.
    EXPECT_TRUE(p->waitForStarted(5000));
    return p;
  }

  // This process as the first instance, with the real request pump.
  void serve_here() {
    globals_ = std::make_unique<AppGlobals>();
    // Shared by the server, which takes requests from other processes, and the pump, which opens
    // windows for them on this thread.
    channel_ = std::make_shared<InstanceChannel>();
    server_ = InstanceServer::create_first(socket_, channel_);
    ASSERT_TRUE(server_);
    server_->start_serving();
    new WindowRequestPump(channel_, globals_.get());
  }

  // Waits for the process while the event loop runs (the pump needs it).
  static bool finished_within(QProcess* p, int ms) {
    // Returns as soon as the process ends, or false after ms milliseconds.
    return QTest::qWaitFor([p] { return p->state() == QProcess::NotRunning; }, ms);
  }

  static std::vector<MainWindow*> windows() {
    std::vector<MainWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // Hidden windows and other top-level widgets are left out, so the size is the number of
      // program windows on show.
      if (auto* m = qobject_cast<MainWindow*>(w); m && m->isVisible()) out.push_back(m);
    }
    return out;
  }

  fs::path root_;
  std::string socket_;
  std::unique_ptr<AppGlobals> globals_;
  std::shared_ptr<InstanceChannel> channel_;
  std::unique_ptr<InstanceServer> server_;
  std::vector<QProcess*> processes_;
};

TAVOLN_TEST_LABELS(SecondStart, threads);

TEST_F(SecondStart, HandsItsAbsolutePathToTheFirstInstanceAndExitsZero) {
  serve_here();
  // The path is relative on purpose. This process did not start in root_, so the absolute path
  // expected below can only come from the sender resolving it before handing it over.
  QProcess* second = launch({"relativo.db"});
  ASSERT_TRUE(finished_within(second, 10000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  // The window opens in this process, through the pump, and may appear only after the sender has
  // exited.
  TAVOLN_WAIT_UNTIL_MS(windows().size() == 1, 3000);
  EXPECT_EQ(file_given_to(windows()[0]), (root_ / "relativo.db").string());

  // A start without a file is handed over too and opens a second window.
  QProcess* plain = launch({});
  ASSERT_TRUE(finished_within(plain, 10000));
  EXPECT_EQ(plain->exitCode(), 0);
  TAVOLN_WAIT_UNTIL_MS(windows().size() == 2, 3000);
  int without_file = 0;
  // The order of windows() is not fixed, so the windows without a file are counted: with two open,
  // exactly one may lack it.
  for (MainWindow* w : windows()) without_file += !file_given_to(w).has_value();
  EXPECT_EQ(without_file, 1);
}

TEST_F(SecondStart, DeadInstanceSocketIsTakenOverByTheNextStart) {
  {
    // Closing a bound socket does not remove its file, so the path stays behind with nobody
    // listening, as after a crash.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the array holds keeps the last byte zero, since strncpy adds no
    // terminator when the text fills its limit.
    std::strncpy(addr.sun_path, socket_.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  QProcess* first = launch({"a.db"});
  // It became the first instance: it keeps running and answers a later start.
  bool answered = false;
  QElapsedTimer clock;
  clock.start();
  while (!answered && clock.elapsed() < 10000) {
    // The test acts as a later start here. The launched program needs time to take the socket
    // over, so failed tries are repeated every 50 ms for up to 10 s.
    answered = instance_notify_existing(socket_, std::nullopt);
    if (!answered) QTest::qWait(50);
  }
  EXPECT_TRUE(answered);
  // Had it handed its file to someone else, it would have exited by now.
  EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(SecondStart, SilentFirstInstanceMakesItStartOnItsOwn) {
  // Accepts connections and never answers.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // No accept call is needed: the kernel completes connections into the backlog, so the program
  // connects and then waits for a reply that never comes.
  ASSERT_EQ(::listen(fd, 8), 0);
  QProcess* second = launch({"b.db"});
  // The 5 s answer limit passes; the program goes on as a standalone instance.
  EXPECT_FALSE(finished_within(second, 7000));
  EXPECT_EQ(second->state(), QProcess::Running);
  ::close(fd);
}

TEST_F(SecondStart, ProgramStartsOverUnreadableStoreFiles) {
  // Four kinds of damage: an empty file, a JSON array cut short, bytes that are not UTF-8 and a
  // broken history line.
  std::ofstream(root_ / "dados" / "connections.json") << "";
  std::ofstream(root_ / "dados" / "databases.json") << "[1, 2";
  std::ofstream(root_ / "dados" / "snippets.json") << "\xff\xfe";
  std::ofstream(root_ / "dados" / "history.jsonl") << "{\n";
  QProcess* app = launch({});
  auto count_baks = [this] {
    int n = 0;
    for (auto& e : fs::directory_iterator(root_ / "dados")) n += e.path().extension() == ".bak";
    return n;
  };
  // Three backups are expected for four damaged files; history.jsonl must still be there under its
  // own name at the end.
  EXPECT_TRUE(QTest::qWaitFor([&] { return count_baks() == 3; }, 10000));
  // Up and serving: a later start is answered.
  bool answered = false;
  for (int i = 0; i < 100 && !answered; ++i) {
    answered = instance_notify_existing(socket_, std::nullopt);
    if (!answered) QTest::qWait(50);
  }
  EXPECT_TRUE(answered);
  EXPECT_EQ(app->state(), QProcess::Running);
  EXPECT_TRUE(fs::exists(root_ / "dados" / "history.jsonl"));
}

TEST_F(SecondStart, AfterUpdateWaitsForThePreviousProcessFirst) {
  // The previous copy lives until its input is closed.
  QProcess previous;
  // With no arguments cat reads its input until it closes, so the test decides exactly when this
  // process ends.
  previous.start("cat", {});
  ASSERT_TRUE(previous.waitForStarted());
  QProcess* updated = launch({"--after-update", QString::number(previous.processId())});
  auto answered_within = [this](int attempts) {
    // Each failed try adds a 50 ms pause: 20 tries watch for about a second, 300 allow about 15 s.
    for (int i = 0; i < attempts; ++i) {
      if (instance_notify_existing(socket_, std::nullopt)) return true;
      QTest::qWait(50);
    }
    return false;
  };
  // Not the first instance while the previous process runs...
  EXPECT_FALSE(answered_within(20));
  EXPECT_EQ(updated->state(), QProcess::Running);
  // ...and the first instance once it has ended.
  previous.closeWriteChannel();
  // On Unix an ended child keeps its process id until its parent collects it. Waiting here does
  // that, so the id the updated copy watches really goes away.
  ASSERT_TRUE(previous.waitForFinished(10000));
  EXPECT_TRUE(answered_within(300));
  EXPECT_EQ(updated->state(), QProcess::Running);
}

// The program's own start, without a first instance around.
using FirstStart = SecondStart;

TEST_F(FirstStart, WithoutADisplayItSaysSoInPortugueseAndExitsOneWithoutACrashReport) {
  QProcess* app = launch({"demo.db"}, [](QProcessEnvironment& env) {
    // The offscreen platform that launch() sets needs no display, so it has to go along with the
    // two display variables.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
  });
  ASSERT_TRUE(finished_within(app, 10000));
  // When Qt finds no usable platform it aborts, which would show as a crash exit; a normal exit
  // with code 1 means the program stopped by itself.
  EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app->exitCode(), 1);
  std::string err = app->readAllStandardError().toStdString();
  EXPECT_NE(err.find("Não foi possível abrir a janela: nenhuma tela gráfica encontrada: "
                     "DISPLAY e WAYLAND_DISPLAY não estão definidas"),
            std::string::npos)
      << err;
  // Qt logs its platform plugin errors under this category, so the user must see only the
  // program's own message.
  EXPECT_EQ(err.find("qt.qpa"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(root_ / "dados" / "crash.log"));
  EXPECT_FALSE(fs::exists(root_ / "dados" / "crash.pending"));
}

TEST_F(FirstStart, WithoutXdgRuntimeDirItUsesAPrivateFolderQuietly) {
  fs::path temp = root_ / "tmp";
  fs::create_directories(temp);
  QProcess* app = launch({}, [&](QProcessEnvironment& env) {
    env.remove("XDG_RUNTIME_DIR");
    // The fallback folder is looked for under TMPDIR, which keeps it inside this test's folder.
    env.insert("TMPDIR", QString::fromStdString(temp.string()));
  });
  // The folder name carries the user id: for user 1000 it is tavoln-runtime-1000.
  fs::path runtime = temp / ("tavoln-runtime-" + std::to_string(geteuid()));
  std::string socket = (runtime / instance_pipe_name()).string();
  // Answering a later start means the QApplication exists: Qt has chosen its folder.
  bool answered = false;
  for (int i = 0; i < 200 && !answered; ++i) {
    answered = instance_notify_existing(socket, std::nullopt);
    if (!answered) QTest::qWait(50);
  }
  EXPECT_TRUE(answered);
  // The program would run on, so it is ended before its error output is read, which makes that
  // output complete.
  app->kill();
  app->waitForFinished(5000);
  std::string err = app->readAllStandardError().toStdString();
  // Qt names this variable in its warning when it has to choose a runtime folder itself.
  EXPECT_EQ(err.find("XDG_RUNTIME_DIR"), std::string::npos) << err;
  EXPECT_EQ(fs::status(runtime).permissions(), fs::perms::owner_all);
}

// With no platform named, either display is enough. In a list such as "wayland;xcb" one usable
// entry is enough, and options after ":" do not change the platform. Platforms that draw without a
// display server, such as offscreen, never give an error.
TEST(MissingDisplay, OnlyWhenEveryPlatformQtWouldTryLacksItsDisplay) {
  struct Case {
    const char* platform;
    const char* display;
    const char* wayland;
    const char* error;
  };
  const Case cases[] = {
      {"", "", "",
       "nenhuma tela gráfica encontrada: DISPLAY e WAYLAND_DISPLAY não estão definidas"},
      {"", ":0", "", nullptr},
      {"", "", "wayland-0", nullptr},
      {"xcb", "", "wayland-0", "nenhuma tela gráfica encontrada: DISPLAY não está definida"},
      {"wayland", ":0", "", "nenhuma tela gráfica encontrada: WAYLAND_DISPLAY não está definida"},
      {"wayland-egl", "", "wayland-0", nullptr},
      {"wayland;xcb", ":0", "", nullptr},
      {"xcb:nomitshm", "", "", "nenhuma tela gráfica encontrada: DISPLAY não está definida"},
      {"offscreen", "", "", nullptr},
      {"minimal", "", "", nullptr},
      {"eglfs", "", "", nullptr},
  };
  for (const Case& c : cases) {
    auto error = missing_display_error(c.platform, c.display, c.wayland);
    // A null text marks a row that expects no error; it needs its own branch because a std::string
    // cannot be built from a null pointer.
    if (c.error) {
      EXPECT_EQ(error, std::optional<std::string>(c.error))
          << c.platform << " " << c.display << " " << c.wayland;
    } else {
      EXPECT_EQ(error, std::nullopt) << c.platform << " " << c.display << " " << c.wayland;
    }
  }
}

}  // namespace
}  // namespace tavoln::ui
