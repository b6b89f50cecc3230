// The update state over a real HTTPS server on loopback and the program's own shell: what
// the check's outcome shows, one download per accepted update, the return to "Atualizar"
// after a failure, the restart and quit of a portable copy, the package of an installed one,
// and the title bar and notices of each state, looked at offscreen.
#include "app/updates/updates.h"

#include <unistd.h>

#include <fstream>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "app/updates/update_server.h"
#include "app/window/title_bar.h"
#include "app/window/window_fixture.h"
#include "components/toast/toast_layer.h"
#include "support/labels.h"
#include "support/scoped_env.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

using test::sha256_hex;
using test::UpdateServer;

// The hooks' calls, for the checks.
struct Calls {
  // Addresses in the order they were asked for. Nothing clears the list between the rows of a
  // table, so such a test reads the last entry.
  std::vector<std::string> opened;
  std::vector<std::pair<std::string, std::vector<std::string>>> started;
  int quits = 0;
};

// Points the update state at the loopback server and replaces opening, starting and quitting with
// recorders, so a test can press the buttons without side effects. The kind and the path are
// copied into their hooks, but calls is held by reference and must outlive the Updates built from
// this setup.
UpdateSetup setup_for(const UpdateServer& server, platform::InstallKind kind, const fs::path& exe,
                      const fs::path& data, Calls& calls) {
  UpdateSetup s;
  s.base_url = server.base();
  s.check_profile = server.check_profile();
  s.download_profile = server.download_profile();
  s.install_kind = [kind] { return kind; };
  s.executable = [exe] { return std::optional<fs::path>(exe); };
  s.data_dir = data;
  // Reports success, as the start hook does, so the state carries on as if the page had been
  // opened or the program started.
  s.open_url = [&calls](const std::string& url) {
    calls.opened.push_back(url);
    return true;
  };
  s.start = [&calls](const std::string& program, const std::vector<std::string>& args) {
    calls.started.emplace_back(program, args);
    return true;
  };
  s.quit = [&calls] { ++calls.quits; };
  return s;
}

// The pointers lead into the application's own list, so fetch them again after anything that may
// add or remove a notice. A dismissed notice can stay in that list marked as leaving, and is
// skipped here.
std::vector<const Toast*> notices() {
  std::vector<const Toast*> out;
  for (const Toast& t : app_globals().toasts.toasts())
    if (!t.leaving) out.push_back(&t);
  return out;
}

// Compares the whole text, so a changed word counts as a missing notice. Returns null when there
// is none; callers check that before they read the result.
const Toast* notice_with(const std::string& text) {
  for (const Toast* t : notices())
    if (t->message == text) return t;
  return nullptr;
}

// The two assets are inserted without quotes, so each must already be JSON: an object from
// asset_json() or the word null. The version is put between quotes as it stands, with no escaping.
std::string release_json(const std::string& version, const std::string& installer,
                         const std::string& portable) {
  return R"({"version": ")" + version + R"(", "released_at": 1700000000, "installer": )" +
         installer + R"(, "portable": )" + portable + "}";
}

// For example, asset_json("u", "d", 5) gives {"url": "u", "sha256": "d", "size": 5}: the size is a
// bare number, the other two are strings.
std::string asset_json(const std::string& url, const std::string& digest, std::size_t size) {
  return R"({"url": ")" + url + R"(", "sha256": ")" + digest + R"(", "size": )" +
         std::to_string(size) + "}";
}

// qWaitFor handles events between looks, so timers and queued calls of this thread keep running,
// where a plain sleep would hold them up. It gives up after 15 seconds and returns false.
bool wait_for_state(const Updates& u, std::size_t index) {
  return QTest::qWaitFor([&] { return u.state().index() == index; }, 15000);
}

// Positions of the alternatives in the state's variant. They must follow its order: if an
// alternative is added or moved there, these numbers have to change with it.
constexpr std::size_t kIdle = 0, kAvailable = 1, kDownloading = 2, kReady = 3;
const std::string kNewText =
    "Há uma versão nova do Tavoln: 0.2.0 (você está na " TAVOLN_VERSION ").";

class UpdateState : public testing::Test {
 protected:
  void SetUp() override {
    // The notices belong to the application and outlive a single test, so those an earlier test
    // left are dismissed before this one looks for its own.
    for (const Toast& t : app_globals().toasts.toasts()) app_globals().toasts.dismiss(t.id);
    data_ = tavoln::test::shell_dir();
    exe_dir_ = server_.dir() / "app";
    fs::create_directories(exe_dir_);
    exe_ = exe_dir_ / "Tavoln";
    std::ofstream(exe_) << "velha";
    fs::permissions(exe_, fs::perms(0755));
    server_.serve("/exe", file_);
    server_.serve("/pkg", file_);
  }
  // Address, digest and size are taken from the same file_ that SetUp() serves, so a download of
  // this asset verifies as long as the test does not put another handler at the path.
  std::string good_asset(const std::string& path) {
    return asset_json(server_.url(path), sha256_hex(file_), file_.size());
  }

  UpdateServer server_{"update-state"};
  const std::string file_ = std::string(30000, 'n');
  fs::path data_, exe_dir_, exe_;
  // The Updates objects are locals of the test bodies and so are destroyed before the fixture's
  // members, which their hooks and requests refer to.
  Calls calls_;
};

TAVOLN_TEST_LABELS(UpdateState, threads);

TEST_F(UpdateState, CheckOutcomeDecidesTheNotice) {
  // A release may carry files for both kinds of copy, but a file counts only for its own kind. An
  // installed copy offered just the portable file is therefore sent to the download page, and so
  // is a copy of unknown kind even when both files are there.
  struct Case {
    const char* what;
    platform::InstallKind kind;
    std::string body;
    std::optional<std::string> button;  // none: nothing shown
    // A "Baixar" notice goes with the idle state: the user is told of the version, but the state
    // holds nothing that it could download itself.
    std::size_t state;
  } cases[] = {
      {"installed copy, no package", platform::InstallKind::Installed,
       release_json("0.2.0", "null", good_asset("/exe")), "Baixar", kIdle},
      {"portable copy with its file", platform::InstallKind::Portable,
       release_json("0.2.0", "null", good_asset("/exe")), "Atualizar", kAvailable},
      {"installed copy with its package", platform::InstallKind::Installed,
       release_json("0.2.0", good_asset("/pkg"), "null"), "Atualizar", kAvailable},
      {"copy of unknown kind", platform::InstallKind::Unknown,
       release_json("0.2.0", good_asset("/pkg"), good_asset("/exe")), "Baixar", kIdle},
      {"not newer", platform::InstallKind::Portable,
       release_json(TAVOLN_VERSION, "null", good_asset("/exe")), std::nullopt, kIdle},
      {"version that does not parse", platform::InstallKind::Portable,
       release_json("0.2.0-rc1", "null", good_asset("/exe")), std::nullopt, kIdle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Toast* t : notices()) app_globals().toasts.dismiss(t->id);
    server_.serve("/v1/version", c.body);
    // A new object for each row, so the state starts afresh and an available update from the row
    // before cannot be taken for this one's.
    Updates updates(setup_for(server_, c.kind, exe_, data_, calls_));
    const int before = server_.requests();
    updates.start_check();
    // The order matters: first the request has reached the server, then the background work is
    // over, then the events it queued are handled. Looking earlier would let the rows that expect
    // nothing pass simply because the answer was not in yet.
    TAVOLN_WAIT_UNTIL_MS(server_.requests() > before, 5000);
    platform::wait_for_background();
    QApplication::processEvents();
    EXPECT_EQ(updates.state().index(), c.state);
    const Toast* shown = notice_with(kNewText);
    if (!c.button) {
      // Asks for no notice at all, not just for the absence of this text, so an error message
      // about a version that does not parse would fail too.
      EXPECT_TRUE(notices().empty());
      continue;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->kind, ToastKind::Notice);
    ASSERT_TRUE(shown->action);
    EXPECT_EQ(shown->action->label, *c.button);
    if (*c.button == "Baixar") {
      shown->action->handler(nullptr);
      ASSERT_FALSE(calls_.opened.empty());
      // calls_ is shared by the rows, so the last entry is the one this press made.
      EXPECT_EQ(calls_.opened.back(), server_.base() + (c.kind == platform::InstallKind::Portable
                                                            ? "/v1/download/portable"
                                                            : "/v1/download/installer"));
    }
  }
}

// No update service is published: a build without an address, run without the variable,
// asks nobody at start (not even a name server).
TEST_F(UpdateState, WithoutAnAddressNothingIsAsked) {
  {
    tavoln::test::ScopedEnv unset("TAVOLN_UPDATE_BASE_URL", std::nullopt);
    EXPECT_EQ(UpdateSetup::for_this_copy().base_url, "");
  }
  // A newer release with a fitting file is on offer, so a check that did go out would change the
  // state and show the notice.
  server_.serve("/v1/version", release_json("0.2.0", "null", good_asset("/exe")));
  UpdateSetup setup = setup_for(server_, platform::InstallKind::Portable, exe_, data_, calls_);
  // The rest of the setup stays complete; the empty address by itself must keep start_check() from
  // sending anything.
  setup.base_url.clear();
  Updates updates(std::move(setup));
  const int before = server_.requests();
  updates.start_check();
  platform::wait_for_background();
  QApplication::processEvents();
  EXPECT_EQ(server_.requests(), before);
  EXPECT_EQ(updates.state().index(), kIdle);
  EXPECT_EQ(notice_with(kNewText), nullptr);
}

TEST_F(UpdateState, OneDownloadPerUpdateAndAFailureOffersItAgain) {
  // The first attempt gets a file that differs from the published one, the second the right one.
  std::atomic<int> gets{0};
  // Same length as the right file, with 'n' (0x6e) turned into 'o' (0x6f) at one place, so the
  // attempt fails on the digest after a full transfer.
  std::string wrong = file_;
  wrong[10] ^= 0x01;
  // Replaces the handler set in SetUp(). The counter is raised after it is read: the first request
  // sees 0 and gets the wrong file, the second sees 1 and gets the right one, and its value
  // afterwards is the number of requests for the file.
  server_.on("/exe", [&](const auto&, tavoln::test::HttpConn& c) {
    c.reply(200, gets++ == 0 ? wrong : file_);
  });
  Updates updates(setup_for(server_, platform::InstallKind::Portable, exe_, data_, calls_));
  // Handed straight to after_check(), so no check over the network is needed. The package is
  // absent and the portable file is set, which suits the kind of copy chosen above.
  Release release{"0.2.0", 1, std::nullopt,
                  Asset{server_.url("/exe"), sha256_hex(file_), file_.size()}};
  updates.after_check(release);
  ASSERT_EQ(updates.state().index(), kAvailable);
  updates.start_update();
  // The state changes inside start_update() itself, before events are handled, and this is what
  // lets a second press be recognised at once.
  EXPECT_EQ(updates.state().index(), kDownloading);
  EXPECT_TRUE(updates.progress_timer_running());
  updates.start_update();  // the title bar's button after the notice's
  ASSERT_TRUE(wait_for_state(updates, kAvailable));
  // Two calls but one request: the second call found a download under way and did nothing.
  EXPECT_EQ(gets.load(), 1);
  EXPECT_FALSE(updates.progress_timer_running());
  const Toast* failed = notice_with(
      "Não deu para atualizar sozinho: o arquivo baixado veio diferente do publicado. Você pode "
      "baixar a versão nova pelo site.");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->action->label, "Baixar");
  // After a failure the release is kept and the state goes back to available instead of idle, so
  // the title bar can offer the same update again.
  EXPECT_EQ(updates.notice().kind, UpdateNotice::Kind::Available);

  updates.start_update();
  // A second attempt starts from nothing received.
  ASSERT_EQ(updates.state().index(), kDownloading);
  EXPECT_EQ(updates.notice().received, 0u);
  ASSERT_TRUE(wait_for_state(updates, kReady));
  EXPECT_EQ(gets.load(), 2);
  // std::get throws on any other alternative, so the wait for kReady has to succeed first. The
  // reference points into the state and is good only while that does not change.
  const auto& ready = std::get<Updates::Ready>(updates.state());
  EXPECT_EQ(ready.kind, DownloadedUpdate::Kind::Portable);
  EXPECT_EQ(ready.path, exe_);
  EXPECT_TRUE(
      notice_with("A versão 0.2.0 foi baixada. Reinicie o Tavoln para usá-la (ou ela "
                  "entra na próxima vez que você abrir)."));

  // Quitting without the restart starts nothing; the restart quits and starts the new copy.
  updates.run_update_on_quit();
  EXPECT_TRUE(calls_.started.empty());
  // Pressing again once the file is ready must neither download it anew nor lose the ready state.
  updates.start_update();
  EXPECT_EQ(updates.state().index(), kReady);
  // The restart works in two steps. This call marks the request and invokes the quit hook; the new
  // copy is started later by run_update_on_quit(). The hook here just counts, so the test makes
  // that second call itself.
  updates.restart_to_update();
  EXPECT_EQ(calls_.quits, 1);
  EXPECT_TRUE(updates.restart_requested());
  updates.run_update_on_quit();
  ASSERT_EQ(calls_.started.size(), 1u);
  EXPECT_EQ(calls_.started[0].first, exe_.string());
  // The new copy is told the process id of the one that is leaving, as decimal text in an argument
  // of its own.
  EXPECT_EQ(calls_.started[0].second,
            (std::vector<std::string>{"--after-update", std::to_string(::getpid())}));
}

TEST_F(UpdateState, InstalledCopyOpensThePackageAndRunsNothingAtQuit) {
  Updates updates(setup_for(server_, platform::InstallKind::Installed, exe_, data_, calls_));
  updates.after_check(Release{
      "0.2.0", 1, Asset{server_.url("/pkg"), sha256_hex(file_), file_.size()}, std::nullopt});
  updates.start_update();
  ASSERT_TRUE(wait_for_state(updates, kReady));
  // Built from the data_dir given in the setup and from the version in the release; the last part
  // of the asset's address, "pkg", plays no role in the name.
  const fs::path package = data_ / "updates" / "Tavoln-Setup-0.2.0.deb";
  EXPECT_EQ(std::get<Updates::Ready>(updates.state()).path, package);
  EXPECT_TRUE(updates.notice().package);
  const std::string text =
      "A versão 0.2.0 foi baixada. Abra o pacote para instalá-la, ou rode "
      "no terminal:\nsudo apt install '" +
      package.string() + "'";
  const Toast* ready = notice_with(text);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->action->label, "Instalar");
  ready->action->handler(nullptr);
  ASSERT_EQ(calls_.opened.size(), 1u);
  EXPECT_EQ(calls_.opened[0], "file://" + package.string());
  // The restart is a portable copy's: here it neither quits nor starts anything.
  updates.restart_to_update();
  updates.run_update_on_quit();
  EXPECT_EQ(calls_.quits, 0);
  EXPECT_TRUE(calls_.started.empty());
  EXPECT_FALSE(fs::exists(data_ / "update.txt"));
  // Inside single quotes a shell knows no escapes, so a quote in the name closes the string, adds
  // an escaped quote and opens it again: it's becomes 'it'\''s'. The space needs nothing more than
  // the quotes. The backslash is doubled here just for the C++ literal.
  EXPECT_EQ(Updates::apt_install_line("/tmp/a b/it's.deb"),
            "sudo apt install '/tmp/a b/it'\\''s.deb'");
}

// --- the title bar and the notices, looked at ------------------------------------------

class UpdateBar : public test::WindowTest {
 protected:
  // A window opened after the state exists, as start-up opens the first one.
  MainWindow* window_over(Updates&) {
    // Earlier main windows go first, so the one opened below is built while the Updates already
    // exists. The unnamed parameter is not read; it obliges the caller to have made that object
    // before asking for a window.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<MainWindow*>(w)) delete w;
    MainWindow* w = open_main_window(std::nullopt);
    w->showNormal();
    w->setGeometry(100, 80, 1100, 700);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::setActiveWindow(w);
    window_ = w;
    return w;
  }
  // Every label and button of the bar's notice shows its whole text inside the bar, clear of
  // the window buttons.
  void expect_notice_uncut(TitleBar* bar) {
    QWidget* area = bar->update_area();
    // An ASSERT in a helper leaves the helper alone; the failure is recorded, but the calling test
    // goes on.
    ASSERT_TRUE(area->isVisible());
    // The area's position is relative to its own parent, so it is mapped into the bar before the
    // two rectangles are compared.
    const QRect in_bar(area->mapTo(bar, QPoint(0, 0)), area->size());
    EXPECT_TRUE(bar->rect().contains(in_bar));
    auto* close = bar->findChild<QWidget*>(QStringLiteral("win-min"));
    EXPECT_LE(in_bar.right(), close->mapTo(bar, QPoint(0, 0)).x());
    auto* text = bar->findChild<QLabel*>(QStringLiteral("update-text"));
    ASSERT_NE(text, nullptr);
    // horizontalAdvance is the width the text takes in this font; a narrower label would cut or
    // shorten it.
    EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(text->text()));
  }
  // Gives an empty string while the label does not exist, so it can be polled in a wait before the
  // bar has built its row.
  std::string bar_text(TitleBar* bar) {
    auto* text = bar->findChild<QLabel*>(QStringLiteral("update-text"));
    return text ? text->text().toStdString() : std::string();
  }
};

// The program's own page opener over an xdg-open that finds no program (it ends at once with
// its "no method" code): the user reads so, with the address at hand to copy.
TEST_F(UpdateState, APageNothingCanOpenIsToldWithItsAddress) {
  const fs::path bin = tavoln::test::fresh_temp_dir("opener-none");
  {
    // The inner block closes the script before anything runs it: Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nexit 3\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms(0755));
  // The folder with the script comes first, so its xdg-open is found before one installed on the
  // machine, while the usual tools stay reachable.
  tavoln::test::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  const std::string url = "https://atualiza.tavoln.test/v1/download/installer";
  UpdateSetup setup = UpdateSetup::for_this_copy();
  // Success here means just that the opener was launched. That it found no program is known when
  // it ends, so the notice comes later and has to be waited for.
  ASSERT_TRUE(setup.open_url(url));
  const std::string text = link_not_opened_text(url);
  EXPECT_EQ(text, "Nenhum programa deste computador abriu o endereço " + url +
                      ". Copie-o e abra no navegador.");
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice_with(text) != nullptr; }, 15000));
  const Toast* shown = notice_with(text);
  EXPECT_EQ(shown->kind, ToastKind::Error);
  ASSERT_TRUE(shown->action);
  EXPECT_EQ(shown->action->label, "Copiar endereço");
  shown->action->handler(nullptr);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), url);
}

TAVOLN_TEST_LABELS(UpdateBar, threads);

TEST_F(UpdateBar, EachStateShowsItsRowAndNotice) {
  UpdateServer server("update-bar");
  const std::string file(400000, 'b');
  // Half the file, then nothing until the client goes: the download holds at 50 %.
  std::atomic<bool> release_rest{false};
  // Sends 200000 of 400000 bytes and then looks at the flag every 20 ms, so the progress stands
  // still for as long as the picture and the checks of the downloading state take.
  server.on("/exe", [&](const auto&, tavoln::test::HttpConn& c) {
    c.send(tavoln::test::HttpConn::head(200) + "Content-Length: " + std::to_string(file.size()) +
           "\r\n\r\n" + file.substr(0, file.size() / 2));
    while (!release_rest.load()) QThread::msleep(20);
    c.send(file.substr(file.size() / 2));
  });
  const fs::path exe_dir = server.dir() / "app";
  fs::create_directories(exe_dir);
  std::ofstream(exe_dir / "Tavoln") << "velha";
  Calls calls;
  UpdateSetup setup =
      setup_for(server, platform::InstallKind::Portable, exe_dir / "Tavoln", dir_, calls);
  // The pause in the middle is deliberate, and the one-second limit of download_profile() would
  // end the download during it.
  setup.download_profile.stall_limit = std::chrono::seconds(30);
  Updates updates(std::move(setup));
  MainWindow* window = window_over(updates);
  TitleBar* bar = window->root_view()->title_bar();
  EXPECT_FALSE(bar->update_area()->isVisible());

  updates.after_check(
      Release{"0.2.0", 1, std::nullopt, Asset{server.url("/exe"), sha256_hex(file), file.size()}});
  QTest::qWait(400);  // the notice's fade-in
  QImage available = save_shot(window, "update_available.png");
  EXPECT_EQ(bar_text(bar), "Versão 0.2.0 disponível ·");
  ASSERT_NE(bar->findChild<QWidget*>(QStringLiteral("update-start")), nullptr);
  expect_notice_uncut(bar);
  const Toast* shown = notice_with(kNewText);
  ASSERT_NE(shown, nullptr);
  // A card's object name is made from its notice's id, so the card found belongs to this notice
  // and not to another on show.
  auto* card = window->findChild<ToastCard*>(QStringLiteral("toast-%1").arg(shown->id));
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isVisible());
  EXPECT_TRUE(window->rect().contains(QRect(card->mapTo(window, QPoint(0, 0)), card->size())));
  auto* action = card->findChild<QWidget*>(QStringLiteral("toast-action-%1").arg(shown->id));
  ASSERT_NE(action, nullptr);
  // The notice is drawn: its part of the picture holds ink, not only the bar's background.
  const QRect area(bar->update_area()->mapTo(window, QPoint(0, 0)), bar->update_area()->size());
  // The sample comes from the second pixel row, at the left edge of the notice's area, and stands
  // for the bar's plain background.
  const QColor background = available.pixelColor(area.left(), 1);
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (available.pixelColor(x, y) != background) ++ink;
  EXPECT_GT(ink, 200);

  // The title bar's button starts the download; its progress comes from the counter.
  QTest::mouseClick(bar->findChild<QWidget*>(QStringLiteral("update-start")), Qt::LeftButton);
  // mouseClick delivers the event before it returns, so the state must have changed already, with
  // no waiting.
  ASSERT_EQ(updates.state().index(), kDownloading);
  // The handler holds at 200000 of 400000 bytes, hence exactly 50%. If the wait runs out, the text
  // the bar did show is printed.
  TAVOLN_WAIT_UNTIL_MS(bar_text(bar) == "Baixando a versão 0.2.0… 50%", 10000) << bar_text(bar);
  EXPECT_NE(bar->findChild<QWidget*>(QStringLiteral("update-spinner")), nullptr);
  // The button is gone while the download runs, so the bar offers no second start.
  EXPECT_EQ(bar->findChild<QWidget*>(QStringLiteral("update-start")), nullptr);
  EXPECT_TRUE(updates.progress_timer_running());
  save_shot(window, "update_downloading.png");
  expect_notice_uncut(bar);

  release_rest = true;
  ASSERT_TRUE(wait_for_state(updates, kReady));
  EXPECT_FALSE(updates.progress_timer_running());
  QTest::qWait(400);
  save_shot(window, "update_ready.png");
  EXPECT_EQ(bar_text(bar), "Versão 0.2.0 pronta ·");
  auto* restart = bar->findChild<QWidget*>(QStringLiteral("update-restart"));
  ASSERT_NE(restart, nullptr);
  expect_notice_uncut(bar);
  EXPECT_TRUE(
      notice_with("A versão 0.2.0 foi baixada. Reinicie o Tavoln para usá-la (ou ela "
                  "entra na próxima vez que você abrir)."));
  QTest::mouseClick(restart, Qt::LeftButton);
  // The quit hook merely counts, so the window stays open and the click can be checked afterwards.
  EXPECT_EQ(calls.quits, 1);
}

TEST_F(UpdateBar, ReadyPackageOffersTheInstaller) {
  UpdateServer server("update-bar-package");
  const std::string file(1000, 'k');
  server.serve("/pkg", file);
  Calls calls;
  // The executable's path is just what the hook answers. This copy is updated by a package, which
  // lands under dir_ / "updates", away from that path.
  Updates updates(
      setup_for(server, platform::InstallKind::Installed, "/usr/bin/tavoln", dir_, calls));
  MainWindow* window = window_over(updates);
  TitleBar* bar = window->root_view()->title_bar();
  updates.after_check(
      Release{"0.2.0", 1, Asset{server.url("/pkg"), sha256_hex(file), file.size()}, std::nullopt});
  updates.start_update();
  ASSERT_TRUE(wait_for_state(updates, kReady));
  QTest::qWait(400);
  save_shot(window, "update_ready_package.png");
  EXPECT_EQ(bar_text(bar), "Versão 0.2.0 pronta ·");
  // The same ready state shows a different button by kind: a package has to be installed by the
  // user, so a restart is not offered.
  EXPECT_EQ(bar->findChild<QWidget*>(QStringLiteral("update-restart")), nullptr);
  auto* install = bar->findChild<QWidget*>(QStringLiteral("update-install"));
  ASSERT_NE(install, nullptr);
  expect_notice_uncut(bar);
  // The notice's terminal line is on show whole: its card is tall enough for its lines.
  const std::string line = Updates::apt_install_line(dir_ / "updates" / "Tavoln-Setup-0.2.0.deb");
  // The notice is found by its ending, because the terminal line closes a longer message. Taking
  // that line from apt_install_line() keeps the quoting of the path the same as in the notice.
  const Toast* ready = nullptr;
  for (const Toast* t : notices())
    if (t->message.ends_with(line)) ready = t;
  ASSERT_NE(ready, nullptr);
  auto* card = window->findChild<ToastCard*>(QStringLiteral("toast-%1").arg(ready->id));
  ASSERT_NE(card, nullptr);
  auto* message = card->findChild<QLabel*>(QStringLiteral("toast-message"));
  ASSERT_NE(message, nullptr);
  // heightForWidth gives the height the wrapped text needs at the label's present width. A lower
  // label would lose its last lines, and those hold the command.
  EXPECT_GE(message->height(), message->heightForWidth(message->width()));
  // The command is meant for a terminal, so the user must be able to mark it with the mouse and
  // copy it.
  EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByMouse);
  // The bar's button takes the same way as the notice's "Instalar": it hands the package's file
  // address to the open hook.
  QTest::mouseClick(install, Qt::LeftButton);
  ASSERT_EQ(calls.opened.size(), 1u);
  EXPECT_EQ(calls.opened[0], "file://" + (dir_ / "updates" / "Tavoln-Setup-0.2.0.deb").string());
}

}  // namespace
}  // namespace tavoln::ui
