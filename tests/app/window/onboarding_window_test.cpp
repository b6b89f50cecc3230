// The first start of a main window, end to end, under temporary XDG folders and a stand-in
// "docker" on PATH: the onboarding's pages in order with the mouse, the Docker switch the probe
// moves, the stored end of the onboarding, later windows opening home, and the files given
// while it was shown opening afterwards.
#include <filesystem>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "app/app_actions.h"
#include "app/shell/first_run.h"
#include "app/shell/globals.h"
#include "app/updates/updates.h"
#include "app/window/main_window.h"
#include "app/window/opened_file.h"
#include "components/ui/button.h"
#include "db/open.h"
#include "db/script.h"
#include "platform/background.h"
#include "platform/credentials.h"
#include "platform/desktop_entry.h"
#include "platform/file_associations.h"
#include "platform/portable_entry.h"
#include "screens/onboarding/onboarding_screen.h"
#include "screens/onboarding/onboarding_widgets.h"
#include "screens/workspace/workspace_screen.h"
#include "store/settings_values.h"
#include "support/desktop_tools.h"
#include "support/docker_stub.h"
#include "support/golden.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

// The running test's own name, put into the temporary folder's and the docker stub's names so that
// the tests of this fixture do not share files.
std::string test_name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

// Plain processEvents() does not deliver deleteLater() requests when no event loop is running, so
// these are sent explicitly. Handling one event may post another, hence several rounds. The count
// is fixed: work still running on another thread is not waited for, and tests that depend on it
// use TAVOLN_WAIT_UNTIL_MS first.
void settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Each test gets its own data, config and share folders, docker stub, in-memory keyring and
// AppGlobals. Tests open real main windows with open(), drive them by widget name with click(),
// then check the screen model, the files under dir_ and the store read back by stored().
class OnboardingWindow : public testing::Test {
 protected:
  // The environment is redirected before AppGlobals exists and before a window opens, so that
  // paths looked up from then on lead into dir_. A fatal failure here makes gtest skip the test
  // body, but TearDown still runs.
  void SetUp() override {
    dir_ = test::fresh_temp_dir("first-start-" + test_name());
    for (const char* sub : {"data", "config", "share"}) fs::create_directories(dir_ / sub);
    env_.push_back(std::make_unique<test::ScopedEnv>("TAVOLN_DATA_DIR", (dir_ / "data").string()));
    env_.push_back(
        std::make_unique<test::ScopedEnv>("XDG_CONFIG_HOME", (dir_ / "config").string()));
    env_.push_back(std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", (dir_ / "share").string()));
    stub_ = std::make_unique<test::DockerStub>(test_name());
    stub_->out("ps", test::golden("docker/ps.out"));
    stub_->out("inspect", test::golden("docker/inspect.json"));
    // The stub's folder comes first, so its "docker" is found ahead of one installed in /usr/bin.
    env_.push_back(
        std::make_unique<test::ScopedEnv>("PATH", stub_->dir().string() + ":/usr/bin:/bin"));
    platform::set_credential_store(keyring_);
    globals_ = std::make_unique<AppGlobals>();
    globals_->connections.path = dir_ / "data" / "connections.json";
    // Together with the empty data folder this makes the run a first start; the first test checks
    // that onboarding_due() agrees.
    globals_->store_existed_at_start = false;
    register_app_actions();
    bind_all_keys();
    // A real database to hand over while the onboarding is shown.
    db_file_ = (dir_ / "loja.db").string();
    // The connection is local to SetUp and gone when it returns, so a window given db_file_ later
    // opens the file on its own.
    auto opened = db::open_connection(db::SqliteTarget{db_file_, false}, true, std::nullopt);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(db::execute_script(opened->sql(), "CREATE TABLE t (id INTEGER PRIMARY KEY)"));
  }
  // The order matters: windows go first, while the globals they use still exist; then background
  // work ends and its posted events are delivered; only then are the globals destroyed. The
  // environment is released last, so late work still sees the temporary folders.
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<MainWindow*>(w)) delete w;
    }
    platform::wait_for_background();
    settle();
    globals_.reset();
    // Settings outlive globals_, and tests here change them, for instance by turning Docker off;
    // the defaults go back for the next test.
    apply_settings(Settings{});
    platform::set_credential_store(nullptr);
    env_.clear();
  }

  // Shows the window at a fixed size and returns once it is exposed and settled. It returns a
  // value, so it cannot use ASSERT macros: a missing window is recorded as a failure and comes
  // back as null.
  MainWindow* open(std::optional<std::string> path) {
    MainWindow* w = open_main_window(std::move(path));
    EXPECT_NE(w, nullptr);
    if (!w) return nullptr;
    w->showNormal();
    w->setGeometry(100, 80, 1100, 700);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    settle();
    return w;
  }
  // Null when the window shows another screen, so it serves both to reach the onboarding and to
  // check that it is still there.
  static OnboardingScreen* onboarding(MainWindow* w) {
    return qobject_cast<OnboardingScreen*>(w->root_view()->screen());
  }
  // Takes the first widget with this object name that is visible within the window, passing over
  // hidden ones of the same name. Null when there is none, which tests also use to check that
  // something is not shown.
  static QWidget* find(MainWindow* w, const char* id) {
    for (QWidget* c : w->findChildren<QWidget*>(QLatin1String(id)))
      if (c->isVisibleTo(w)) return c;
    return nullptr;
  }
  // Settles before the lookup so that a page change under way is finished, and afterwards so that
  // callers see the click's effects. The ASSERT leaves only this helper: after a missing widget
  // the calling test goes on, with the failure recorded.
  static void click(MainWindow* w, const char* id) {
    settle();
    QWidget* c = find(w, id);
    ASSERT_NE(c, nullptr) << id;
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(c->width() / 2, c->height() / 2));
    settle();
  }
  // Start, pick the light theme, leave Files and Docker as they are.
  void walk_through(MainWindow* w) {
    OnboardingScreen* s = onboarding(w);
    ASSERT_NE(s, nullptr);
    s->freeze_animations(10.0);
    click(w, "onboarding-start");
    ASSERT_EQ(s->model().step(), OnboardingStep::Look);
    click(w, "theme-Light");
    // The theme applies at the click itself, before the page is left.
    EXPECT_EQ(globals_->current_theme_mode, ThemeMode::Light);
    click(w, "onboarding-next");
    ASSERT_EQ(s->model().step(), OnboardingStep::Files);
    click(w, "onboarding-next");
    ASSERT_EQ(s->model().step(), OnboardingStep::Docker);
    // The probe answers in its own time, so its result is awaited before the page is read;
    // settle() then lets the card and the status text catch up. The walk ends here, on the Docker
    // page, with the onboarding still unfinished.
    TAVOLN_WAIT_UNTIL_MS(s->model().docker_probe().has_value(), 20000);
    settle();
  }
  // The store as it is on disk, not as it is in memory. Background work is awaited first, since a
  // write may still be on its way. An unreadable store records a failure and gives an empty
  // optional.
  std::optional<ConnectionStore> stored() {
    platform::wait_for_background();
    auto text = test::read_file(dir_ / "data" / "connections.json");
    auto store = read_store_json(text);
    EXPECT_TRUE(store) << store.error();
    return store ? std::optional<ConnectionStore>(*store) : std::nullopt;
  }

  fs::path dir_;
  std::vector<std::unique_ptr<test::ScopedEnv>> env_;
  std::unique_ptr<test::DockerStub> stub_;
  std::shared_ptr<platform::MemoryCredentialStore> keyring_ =
      std::make_shared<platform::MemoryCredentialStore>();
  std::unique_ptr<AppGlobals> globals_;
  std::string db_file_;
};

TAVOLN_TEST_LABELS(OnboardingWindow, threads);

TEST_F(OnboardingWindow, OnboardingThenHomeWithTheFlagStoredAndTheGivenFileOpened) {
  ASSERT_TRUE(onboarding_due());
  MainWindow* w = open(db_file_);
  ASSERT_NE(onboarding(w), nullptr);
  EXPECT_EQ(w->pending_path(), db_file_);
  walk_through(w);
  OnboardingScreen* s = onboarding(w);
  auto* docker = qobject_cast<SwitchCard*>(find(w, "onboarding-docker"));
  ASSERT_NE(docker, nullptr);
  EXPECT_TRUE(docker->on());  // Docker was found and the card was not touched
  auto* status = qobject_cast<QLabel*>(find(w, "onboarding-docker-status"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(
      status->text(),
      QStringLiteral("Docker encontrado: 4 bancos (1 PostgreSQL, 2 MySQL/MariaDB, 1 Redis)."));
  EXPECT_EQ(stub_->runs().size(), 2u);  // one ps, one inspect
  // Files was left with both switches on: both kinds open with the program now.
  TAVOLN_WAIT_UNTIL_MS(s->model().files_pending() == 0, 20000);
  for (auto kind : platform::kFileAssociationKinds) {
    for (std::string_view mime : platform::association_mime_types(kind)) {
      // Compares the whole list, so a second application beside this one, or the same entry listed
      // twice, fails too.
      EXPECT_EQ(
          platform::default_applications(test::read_file(dir_ / "config" / "mimeapps.list"), mime),
          std::vector<std::string>{"tavoln.desktop"})
          << mime;
    }
  }
  (void)s;
  click(w, "onboarding-next");
  settle();

  // Home, and the database handed over at the window's opening connects.
  TAVOLN_WAIT_UNTIL_MS(w->root_view()->screen_kind() == UiScreen::Workspace, 60000);
  // The path is handed on once: after the connection it no longer waits in the window.
  EXPECT_FALSE(w->pending_path().has_value());
  ASSERT_EQ(globals_->connections.history.size(), 1u);
  EXPECT_TRUE(settings_values().docker());
  EXPECT_FALSE(onboarding_due());

  auto file = stored();
  ASSERT_TRUE(file);
  // Counting instead of searching makes a flag stored twice fail as well.
  EXPECT_EQ(std::ranges::count(file->collapsed, std::string(kOnboardingDoneFlag)), 1);
  EXPECT_EQ(std::ranges::count(file->collapsed, std::string("ui:theme-light")), 1);
  EXPECT_TRUE(file->settings.docker);

  // A later window of this run opens home.
  MainWindow* later = open(std::nullopt);
  EXPECT_EQ(later->root_view()->screen_kind(), UiScreen::Home);
}

// A command-line tool with no engine socket on this computer is no Docker: the switch goes
// off and the page says so. With the socket there, the engine is only stopped.
TEST_F(OnboardingWindow, DockerWithoutItsEngineSocketIsNoDockerAndAStoppedOneGivesNoAnswer) {
  // The stub's error message names this path, and its existence is what separates the two cases.
  // An empty ordinary file is enough to stand for the socket.
  const fs::path socket = dir_ / "docker.sock";
  struct Case {
    bool socket_there;
    QString status;
    bool docker_on;
  };
  // The case without the socket has to come first: the file written for the second one stays in
  // dir_.
  const std::vector<Case> cases = {
      {false,
       QStringLiteral("O Docker não foi encontrado neste PC. Se instalar depois, é só ligar nas "
                      "Configurações."),
       false},
      {true,
       QStringLiteral("Docker encontrado, mas sem resposta agora: O Docker não está rodando "
                      "(inicie o serviço docker ou o Docker Desktop)."),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.socket_there);
    if (c.socket_there) test::write_file(socket, "");
    stub_->exit_code("ps", 1);
    stub_->err("ps", "Cannot connect to the Docker daemon at unix://" + socket.string() +
                         ". Is the docker daemon running?\n");
    MainWindow* w = open(std::nullopt);
    // The walk stops before the last "next", so the end of the onboarding is not stored and the
    // window of the next pass starts with it again.
    walk_through(w);
    auto* status = qobject_cast<QLabel*>(find(w, "onboarding-docker-status"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), c.status);
    auto* docker = qobject_cast<SwitchCard*>(find(w, "onboarding-docker"));
    ASSERT_NE(docker, nullptr);
    EXPECT_EQ(docker->on(), c.docker_on);
    delete w;
    settle();
  }
}

TEST_F(OnboardingWindow, AFileOfASecondStartWaitsForItsWindowsOnboarding) {
  MainWindow* first = open(std::nullopt);
  ASSERT_NE(onboarding(first), nullptr);
  // A second start hands over a file: its window walks the onboarding too, then opens it.
  MainWindow* second = open(db_file_);
  ASSERT_NE(onboarding(second), nullptr);
  // While the onboarding is shown, the answer comes from the window's pending path; the home
  // screen's last connection is looked at only when nothing is pending.
  EXPECT_EQ(file_given_to(second), db_file_);
  // The user clicks the Docker card before finishing: the probe no longer moves it.
  walk_through(second);
  // The walk has already waited for the probe, which found Docker and left the card on, so this
  // single click turns it off.
  click(second, "onboarding-docker");
  EXPECT_FALSE(onboarding(second)->model().docker());
  click(second, "onboarding-next");
  TAVOLN_WAIT_UNTIL_MS(second->root_view()->screen_kind() == UiScreen::Workspace, 60000);
  EXPECT_FALSE(settings_values().docker());
  auto file = stored();
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->settings.docker);
  EXPECT_EQ(std::ranges::count(file->collapsed, std::string(kOnboardingDoneFlag)), 1);
  // The first window keeps its own walk-through; finishing it stores the flag once.
  ASSERT_NE(onboarding(first), nullptr);
  walk_through(first);
  click(first, "onboarding-next");
  // This window was given no file, so it ends at Home and there is no connection to wait for.
  EXPECT_EQ(first->root_view()->screen_kind(), UiScreen::Home);
  file = stored();
  EXPECT_EQ(std::ranges::count(file->collapsed, std::string(kOnboardingDoneFlag)), 1);
}

TEST_F(OnboardingWindow, LeavingFilesWritesEachAssociationAndTheMenuEntryAsTheirSwitchesSay) {
  MainWindow* w = open(std::nullopt);
  OnboardingScreen* s = onboarding(w);
  ASSERT_NE(s, nullptr);
  s->freeze_animations(10.0);
  click(w, "onboarding-start");
  click(w, "onboarding-next");
  ASSERT_EQ(s->model().step(), OnboardingStep::Files);
  // The test program lies outside /usr: a portable copy, without its entry yet.
  TAVOLN_WAIT_UNTIL_MS(s->model().portable(), 10000);
  settle();
  // Looks the card up anew at each use instead of holding a pointer across page changes.
  auto card = [&](const char* id) { return qobject_cast<SwitchCard*>(find(w, id)); };
  ASSERT_NE(card("assoc-start-menu"), nullptr);
  EXPECT_FALSE(card("assoc-start-menu")->on());
  ASSERT_NE(find(w, "assoc-portable-notice"), nullptr);

  const fs::path entry = dir_ / "share" / "applications" / "tavoln.desktop";
  const fs::path menu_entry = dir_ / "share" / "applications" / "tavoln-portable.desktop";
  const fs::path mimeapps = dir_ / "config" / "mimeapps.list";
  struct Case {
    bool db, sql, menu;
  };
  // The page starts with both associations on and the menu entry off. The first case therefore
  // clicks sql and menu, the second all three, the third db and menu, the fourth all three again.
  // Each switch is thus left on and off at least once, and removal is checked as well as writing.
  for (const Case& c : {Case{true, false, true}, Case{false, true, false}, Case{true, true, true},
                        Case{false, false, false}}) {
    const std::string what = std::to_string(c.db) + std::to_string(c.sql) + std::to_string(c.menu);
    if (card("assoc-db")->on() != c.db) click(w, "assoc-db");
    if (card("assoc-sql")->on() != c.sql) click(w, "assoc-sql");
    if (card("assoc-start-menu")->on() != c.menu) click(w, "assoc-start-menu");
    click(w, "onboarding-next");
    ASSERT_EQ(s->model().step(), OnboardingStep::Docker) << what;
    // The page moves on at once while the files are still being written; reading them before the
    // count reaches zero could show the previous case's state.
    TAVOLN_WAIT_UNTIL_MS(s->model().files_pending() == 0, 20000) << what;
    settle();
    // The streamed part is evaluated only when the check fails, so back() is not called on an
    // empty list.
    EXPECT_TRUE(globals_->toasts.toasts().empty())
        << what << globals_->toasts.toasts().back().message;
    const std::string defaults = test::read_file(mimeapps);
    for (auto [kind, wanted] : {std::pair{platform::FileAssociationKind::Database, c.db},
                                std::pair{platform::FileAssociationKind::SqlScript, c.sql}}) {
      for (std::string_view mime : platform::association_mime_types(kind)) {
        const auto ids = platform::default_applications(defaults, mime);
        EXPECT_EQ(std::ranges::count(ids, std::string("tavoln.desktop")), wanted ? 1 : 0)
            << what << " " << mime;
      }
    }
    // Both associations share this one entry: it stays while either is on and goes when both are
    // off. The menu entry is a separate file that follows its own switch.
    EXPECT_EQ(fs::exists(entry), c.db || c.sql) << what;
    EXPECT_EQ(fs::exists(menu_entry), c.menu) << what;
    // Back to Files with the switches as this case left them, which is why the next case clicks
    // only those that differ.
    click(w, "onboarding-back");
  }

  // A second pass with the same choices writes nothing.
  click(w, "assoc-db");
  click(w, "onboarding-next");
  TAVOLN_WAIT_UNTIL_MS(s->model().files_pending() == 0, 20000);
  // The last case left everything off, so the click on db made this pass write both files. The
  // stamps are taken after those writes have ended, and the next pass must leave them unchanged.
  const auto entry_stamp = test::file_stamp(entry);
  const auto defaults_stamp = test::file_stamp(mimeapps);
  ASSERT_TRUE(entry_stamp && defaults_stamp);
  click(w, "onboarding-back");
  click(w, "onboarding-next");
  TAVOLN_WAIT_UNTIL_MS(s->model().files_pending() == 0, 20000);
  EXPECT_EQ(test::file_stamp(entry), entry_stamp);
  EXPECT_EQ(test::file_stamp(mimeapps), defaults_stamp);
}

TEST_F(OnboardingWindow, AFailedDesktopWriteIsAnErrorToastAndThePageMovesOn) {
  // A file where the applications folder belongs: nothing can be written under it.
  test::write_file(dir_ / "share" / "applications", "não é uma pasta");
  MainWindow* w = open(std::nullopt);
  OnboardingScreen* s = onboarding(w);
  ASSERT_NE(s, nullptr);
  s->freeze_animations(10.0);
  click(w, "onboarding-start");
  click(w, "onboarding-next");
  click(w, "onboarding-next");
  // Checked before waiting for the writes: the page does not depend on how they end.
  EXPECT_EQ(s->model().step(), OnboardingStep::Docker);
  TAVOLN_WAIT_UNTIL_MS(s->model().files_pending() == 0, 20000);
  settle();
  const auto& toasts = globals_->toasts.toasts();
  ASSERT_FALSE(toasts.empty());
  for (const auto& t : toasts) {
    EXPECT_EQ(t.kind, ToastKind::Error);
    EXPECT_TRUE(t.message.starts_with("Não foi possível")) << t.message;
  }
  // With the entry impossible to write, no default application is recorded that would point to it.
  EXPECT_FALSE(fs::exists(dir_ / "config" / "mimeapps.list"));
}

// The portable copy's notice links to the package's download page of the update service, opened
// through the update state's hook (no browser here); a build without an address shows no link.
TEST_F(OnboardingWindow, ThePortableNoticeLinksToThePackagePageOnlyWithAnAddress) {
  for (const std::string& base : {std::string(), std::string("https://atualiza.tavoln.test")}) {
    std::vector<std::string> opened;
    UpdateSetup setup;
    setup.base_url = base;
    setup.data_dir = dir_ / "data";
    // Records the address instead of opening it. The lambda holds a reference to opened, which is
    // declared before updates and so outlives it.
    setup.open_url = [&opened](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    // Built before the window opens and, as a local of the pass, destroyed only after the window
    // is deleted at its end.
    Updates updates(setup);
    MainWindow* w = open(std::nullopt);
    OnboardingScreen* s = onboarding(w);
    ASSERT_NE(s, nullptr);
    s->freeze_animations(10.0);
    click(w, "onboarding-start");
    click(w, "onboarding-next");
    ASSERT_EQ(s->model().step(), OnboardingStep::Files);
    // The test program lies outside /usr: a portable copy.
    TAVOLN_WAIT_UNTIL_MS(s->model().portable(), 10000);
    settle();
    QWidget* notice = find(w, "assoc-portable-notice");
    ASSERT_NE(notice, nullptr) << base;
    auto* link = qobject_cast<Button*>(find(w, "installer-link"));
    if (base.empty()) {
      EXPECT_EQ(link, nullptr);
    } else {
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(link->label(), QStringLiteral("Baixar o pacote"));
      EXPECT_TRUE(notice->isAncestorOf(link));
      // The link's corner is translated into the notice's coordinates, so this fails if part of
      // the link sticks out; the width check below fails if its label had to be squeezed.
      EXPECT_TRUE(notice->rect().contains(QRect(link->mapTo(notice, QPoint(0, 0)), link->size())));
      EXPECT_GE(link->width(), link->sizeHint().width());
      click(w, "installer-link");
      EXPECT_EQ(opened, std::vector<std::string>{base + "/v1/download/installer"});
      // Following the link leaves the onboarding on the same page.
      EXPECT_EQ(s->model().step(), OnboardingStep::Files);
    }
    delete w;
    settle();
  }
}

}  // namespace
}  // namespace tavoln::ui
