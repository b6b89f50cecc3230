// Start-up against real store files in a private data folder: missing, empty, garbage and
// valid files; the notices shown once the first window exists; the crash and update notes;
// later starts' requests opening windows.
#include "app/startup.h"

#include <sys/stat.h>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

#include <gtest/gtest.h>

#include "app/shell/globals.h"
#include "app/window/main_window.h"
#include "app/window/opened_file.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "platform/background.h"
#include "screens/ssh_prompt/ssh_prompt.h"
#include "store/settings_values.h"
#include "support/output.h"
#include "support/read_file.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

// Each test writes files into a private folder, runs startup() over it and then reads the outcome
// from app_globals(), from the notices of the windows and from the folder itself. The Startup
// fixture names that folder through TAVOLN_DATA_DIR, and its start() replaces the globals, so
// calling it twice plays two runs of the app over the same files. Files have to be in place before
// start(). Start-up also leaves work in the background, so tests that look at what was written
// wait for those jobs first.
std::vector<MainWindow*> main_windows() {
  std::vector<MainWindow*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* m = qobject_cast<MainWindow*>(w); m && m->isVisible()) out.push_back(m);
  }
  return out;
}

void write_file(const fs::path& p, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // start() reads it. Binary mode keeps byte order marks and "\r\n" as given, and an existing file
  // is replaced.
  std::ofstream(p, std::ios::binary) << text;
}

// Copies the items out, so two histories can be compared by value and printed by EXPECT_EQ, even
// when one is the temporary that load_history() returns.
std::vector<HistoryItem> history_items(const QueryHistory& h) {
  return {h.items().begin(), h.items().end()};
}

std::vector<std::string> bak_files(const fs::path& dir) {
  std::vector<std::string> out;
  // Looks at the folder itself and not below it. The iterator promises no order, so the sort is
  // what lets a test expect the connections copy at index 0.
  for (auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.ends_with(".bak")) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class Startup : public testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the test's name, so tests do not find each other's files. The variable
    // has to be set before the first start(), because the store paths are taken from it.
    dir_ = test::fresh_temp_dir(std::string("startup-") +
                                testing::UnitTest::GetInstance()->current_test_info()->name());
    qputenv("TAVOLN_DATA_DIR", QByteArray::fromStdString(dir_.string()));
  }

  void TearDown() override {
    // Windows go before the globals they were built on. The waits follow, so that work still
    // queued at that point ends here and does not run on into the next test, which has another
    // folder.
    close_windows();
    globals_.reset();
    platform::wait_for_background();
    wait_for_history_jobs();
    QApplication::setQuitOnLastWindowClosed(false);
    qunsetenv("TAVOLN_DATA_DIR");
  }

  void start(StartupInput input = {}) {
    close_windows();
    // The old globals are destroyed before the new ones are built, so two AppGlobals never exist
    // side by side. startup() is not handed the object; it and the tests reach it through
    // app_globals().
    globals_.reset();
    globals_ = std::make_unique<AppGlobals>();
    startup(std::move(input));
    // Set again after each startup(), since the QApplication is shared by the tests: closing the
    // windows between two starts must not ask it to quit.
    QApplication::setQuitOnLastWindowClosed(false);
  }

  void close_windows() {
    // main_windows() returns its own vector, so deleting a window does not disturb the loop.
    // Hidden main windows are not in it and are left alone.
    for (MainWindow* w : main_windows()) delete w;
  }

  // Every notice of every window.
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (MainWindow* w : main_windows()) {
      auto texts = w->notice_texts();
      // Keeps the order of notices within a window. The order between windows is not defined, so
      // tests that index the result first check that there is one window.
      out.insert(out.end(), texts.begin(), texts.end());
    }
    return out;
  }

  fs::path dir_;
  // Null until the first start() and replaced by each later one, so a reference taken from
  // app_globals() does not outlive the next start().
  std::unique_ptr<AppGlobals> globals_;
};

TEST_F(Startup, MissingFilesStartQuietlyWithDefaults) {
  start();
  ASSERT_EQ(main_windows().size(), 1u);
  EXPECT_TRUE(notices().empty());
  AppGlobals& g = app_globals();
  // A missing file still leaves its store with a path, which later saves need as their target.
  EXPECT_EQ(g.connections.path, dir_ / "connections.json");
  EXPECT_EQ(g.db_prefs.path, dir_ / "databases.json");
  EXPECT_EQ(g.snippets.path, dir_ / "snippets.json");
  EXPECT_EQ(g.history.path(), dir_ / "history.jsonl");
  EXPECT_EQ(g.current_theme_mode, ThemeMode::System);
  EXPECT_EQ(g.current_font_zoom, 0);
  EXPECT_FALSE(g.mono_font_family.empty());
  // The interface text is drawn in the family chosen at start, not whatever the desktop has.
  EXPECT_FALSE(g.ui_font_family.empty());
  // QFontInfo names the font that was really matched, not the one asked for, so a family that is
  // not installed and gets silently replaced fails here.
  EXPECT_EQ(QFontInfo(ui_font(13)).family().toStdString(), g.ui_font_family);
  EXPECT_EQ(QFontInfo(QApplication::font()).family().toStdString(), g.ui_font_family);
  EXPECT_EQ(g.ui_font_family, "Inter") << "scripts/setup installs fonts-inter";
  EXPECT_TRUE(bak_files(dir_).empty());
}

TEST_F(Startup, UnreadableFilesAreSetAsideAndReportedInLoadOrder) {
  // Three ways of being unreadable: nothing but white space, valid JSON of the wrong shape, and
  // JSON cut off in the middle. All three must be set aside; being parseable is not enough, as the
  // "{}" shows.
  write_file(dir_ / "connections.json", "  \n");
  write_file(dir_ / "databases.json", "{}");
  write_file(dir_ / "snippets.json", "{\"snippets\": [");
  write_file(dir_ / "history.jsonl", "isto não é json\n{\n");
  start();
  ASSERT_EQ(main_windows().size(), 1u);
  auto shown = notices();
  // Three, although history.jsonl holds two bad lines as well. The history is replayed beside
  // start-up, so its lines are no part of this list.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_TRUE(shown[0].starts_with("Não foi possível ler connections.json (")) << shown[0];
  EXPECT_TRUE(shown[1].starts_with("Não foi possível ler databases.json (")) << shown[1];
  EXPECT_TRUE(shown[2].starts_with("Não foi possível ler snippets.json (")) << shown[2];
  EXPECT_NE(shown[0].find("e o app começou sem ele."), std::string::npos);
  auto baks = bak_files(dir_);
  ASSERT_EQ(baks.size(), 3u);
  // In sorted order "connections." comes before "databases." and "snippets.".
  EXPECT_TRUE(baks[0].starts_with("connections."));
  EXPECT_TRUE(fs::exists(dir_ / "history.jsonl"));
  EXPECT_EQ(app_globals().history.size(), 0u);
  // The path stays set once the bad file has been moved away, so the store can be saved again. A
  // file that could not be moved has its path cleared instead, as the FIFO test shows.
  EXPECT_TRUE(app_globals().connections.path);

  // Shown once: the next start finds nothing to report.
  start();
  EXPECT_TRUE(notices().empty());
}

TEST_F(Startup, FifosInPlaceOfTheStoreFilesStayAndStartUpGoesOn) {
  for (const char* name :
       {"connections.json", "databases.json", "history.jsonl", "snippets.json", "update.txt"}) {
    // Opening a FIFO for reading normally blocks until a writer opens it, and none ever does here.
    // A plain read would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir_ / name).c_str(), 0600), 0) << name;
  }
  start();  // returns: no read waits for a writer
  ASSERT_EQ(main_windows().size(), 1u);
  auto shown = notices();
  // Five FIFOs but four notices: the one in place of update.txt is passed over in silence.
  ASSERT_EQ(shown.size(), 4u);
  const char* in_load_order[] = {"connections.json", "databases.json", "history.jsonl",
                                 "snippets.json"};
  for (std::size_t i = 0; i < 4; ++i) {
    // The notice gives the full path, while the one for a file set aside gives the bare name: this
    // file is still where it was and the user has to find it.
    EXPECT_EQ(shown[i], "Não foi possível ler " + (dir_ / in_load_order[i]).string() +
                            " (não é um arquivo comum). Como não é um arquivo comum da pasta de "
                            "dados, ele foi deixado onde está e nada será gravado nele até o app "
                            "ser aberto de novo.");
    EXPECT_TRUE(fs::is_fifo(dir_ / in_load_order[i])) << in_load_order[i];
  }
  EXPECT_TRUE(bak_files(dir_).empty());
  AppGlobals& g = app_globals();
  // The empty path is what keeps the promise of the notice: without a target, no later save can
  // write into the FIFO.
  EXPECT_FALSE(g.connections.path);
  EXPECT_FALSE(g.history.path());
}

TEST_F(Startup, HistoryReplayedBesideStartUpIsWholeWhenAsked) {
  // An unreadable line and more lines than the history keeps: the replay off the UI thread
  // gives what the replay on it gave, the compacting rewrite runs and the file holding the
  // unreadable line is set aside first.
  std::string text = "isto não é json\n";
  // The 1600 items hold 900 different statements. As 900 is even, item i + 900 also falls on the
  // same database as item i: item 1000 repeats item 100, "SELECT 100" on the SQLite file. So 700
  // lines repeat an earlier pair with a later time.
  for (int i = 0; i < 1600; ++i) {
    HistoryItem item;
    item.db = i % 2 ? "postgres://a@h:5432/x" : "sqlite:/tmp/b.db";
    item.sql = "SELECT " + std::to_string(i % 900);
    item.at = 1760000000u + static_cast<std::uint64_t>(i);
    item.runs = 1 + i % 3;
    text += *history_item_to_json(item) + "\n";
  }
  write_file(dir_ / "history.jsonl", text);
  // The same text replayed directly on this thread is the yardstick. If it did not ask for
  // compaction, the file would not be rewritten and the checks at the end would prove nothing,
  // hence the assertion.
  HistoryReplay expected = replay_history_text(text, dir_ / "history.jsonl");
  ASSERT_TRUE(expected.needs_compaction);
  start();
  ASSERT_EQ(main_windows().size(), 1u);
  // Ends the loading state now, without relying on the event loop to get to it.
  app_globals().finish_history_replay();
  QueryHistory& history = app_globals().query_history();
  EXPECT_FALSE(history.loading());
  EXPECT_EQ(history.path(), dir_ / "history.jsonl");
  EXPECT_EQ(history.size(), expected.history.size());
  EXPECT_TRUE(std::equal(history.items().begin(), history.items().end(),
                         expected.history.items().begin(), expected.history.items().end()));
  // Both ways of reaching the history must give the same object; a copy would lose the runs
  // recorded through it.
  EXPECT_EQ(&app_globals().query_history(), &app_globals().history);
  // The copy and the rewrite are made by history jobs, so the folder is not looked at before they
  // end. The round of events after it gives the window the chance to show what they reported.
  wait_for_history_jobs();
  EXPECT_EQ(bak_files(dir_).size(), 1u);
  QCoreApplication::processEvents();
  auto shown = notices();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].starts_with("Não foi possível ler 1 linha de history.jsonl.")) << shown[0];
  std::string rewritten;
  for (const HistoryItem& item : expected.history.items())
    rewritten += *history_item_to_json(item) + "\n";
  // Byte for byte: one line for each kept item, in the history's order. The unreadable line is
  // gone from this file and lives on in the .bak copy.
  EXPECT_EQ(test::read_file(dir_ / "history.jsonl"), rewritten);
}

TEST_F(Startup, HistoryTakesRunsBeforeItsReplayEndsWithoutWaitingForIt) {
  // A tab that runs a statement before the replay ends neither waits for it nor loses the
  // file's items: the replay is taken in under the run, and the file holds both.
  std::string text;
  for (int i = 0; i < 1600; ++i) {
    HistoryItem item;
    item.db = "postgres://a@h:5432/x";
    item.sql = "SELECT " + std::to_string(i % 900);
    item.at = 1760000000u + static_cast<std::uint64_t>(i);
    text += *history_item_to_json(item) + "\n";
  }
  write_file(dir_ / "history.jsonl", text);
  HistoryItem run;
  run.db = "postgres://a@h:5432/x";
  run.sql = "SELECT 'novo'";
  // Later than the newest item of the file, whose time is 1760001599, so the run belongs at the
  // newest end.
  run.at = 1770000000u;
  HistoryReplay expected = replay_history_text(text, dir_ / "history.jsonl");
  // The expected history takes the file first and the run second. The test does it the other way
  // round, and the result has to be the same.
  expected.history.push(run);
  start();
  QueryHistory& history = app_globals().query_history();
  EXPECT_EQ(&history, &app_globals().history);
  // The replay is taken in on the UI thread only, and no event has run since start-up.
  ASSERT_TRUE(history.loading());
  record_history_run(history, run);
  // Only the run is there: had record_history_run() waited for the replay, the 1600 lines for this
  // same database would show here too.
  EXPECT_EQ(history.items_of(run.db).size(), 1u);
  app_globals().finish_history_replay();
  EXPECT_FALSE(history.loading());
  EXPECT_TRUE(std::equal(history.items().begin(), history.items().end(),
                         expected.history.items().begin(), expected.history.items().end()));
  wait_for_history_jobs();
  // Read afresh from disk once the jobs are done, so this checks what the next start would find
  // and not what is in memory.
  EXPECT_EQ(history_items(load_history(dir_ / "history.jsonl")), history_items(expected.history));
}

TEST_F(Startup, NoticesWaitUntilTheWindowExists) {
  write_file(dir_ / "snippets.json", "lixo");
  start();
  // An empty queue together with one notice shows that the window has taken the notice over, not
  // that it was dropped.
  EXPECT_TRUE(app_globals().pending_toasts.empty());
  ASSERT_EQ(notices().size(), 1u);
}

TEST_F(Startup, StoredValuesSetZoomThemeAndSettings) {
  ConnectionStore stored;
  stored.font_zoom = 12;
  // Both theme flags are present on purpose: light wins over dark, and an ordinary group name
  // between them does no harm.
  stored.collapsed = {"ui:theme-dark", "grupo", "ui:theme-light"};
  stored.settings.result_page_rows = 20;
  stored.settings.table_page_rows = 0;
  stored.settings.query_timeout_secs = 30;
  auto text = write_store_json(stored);
  ASSERT_TRUE(text);
  write_file(dir_ / "connections.json", "\xEF\xBB\xBF\xEF\xBB\xBF" + *text);
  start();
  AppGlobals& g = app_globals();
  EXPECT_TRUE(notices().empty());
  // The zoom in use is cut to 8, but the stored 12 stays as it was. The page sizes work the same
  // way: 20 is used as 100 and 0 as 50 while the store keeps 20, and the accepted timeout of 30
  // passes through.
  EXPECT_EQ(g.current_font_zoom, 8);
  EXPECT_EQ(g.connections.font_zoom, 12);
  EXPECT_EQ(g.current_theme_mode, ThemeMode::Light);
  EXPECT_TRUE(g.light_palette);
  EXPECT_EQ(settings_values().result_page_rows(), 100u);
  EXPECT_EQ(settings_values().table_page_rows(), 50u);
  EXPECT_EQ(settings_values().query_timeout_secs(), 30u);
  EXPECT_EQ(g.connections.settings.result_page_rows, 20u);
  // A write still on its way would otherwise land after the comparison and go unseen. Both byte
  // order marks must survive as well.
  platform::wait_for_background();
  EXPECT_EQ(test::read_file(dir_ / "connections.json"), "\xEF\xBB\xBF\xEF\xBB\xBF" + *text)
      << "start-up writes nothing";
}

TEST_F(Startup, NegativeZoomIsClampedAndTheKeptFileOpens) {
  ConnectionStore stored;
  stored.font_zoom = -9;
  write_file(dir_ / "connections.json", *write_store_json(stored));
  start({std::string("/tmp/exemplo.db"), nullptr});
  // The lower end of the range: -9 becomes -6.
  EXPECT_EQ(app_globals().current_font_zoom, -6);
  ASSERT_EQ(main_windows().size(), 1u);
  EXPECT_EQ(file_given_to(main_windows()[0]), "/tmp/exemplo.db");
}

TEST_F(Startup, CrashNoteShowsOnceAndNamesTheLog) {
  // The file is empty, so its presence alone brings up the note. Start-up deletes it, which is why
  // the second start is quiet.
  write_file(dir_ / "crash.pending", "");
  start();
  auto shown = notices();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "O Tavoln fechou por um erro inesperado na última vez. Detalhes em " +
                          (dir_ / "crash.log").string());
  EXPECT_FALSE(fs::exists(dir_ / "crash.pending"));
  start();
  EXPECT_TRUE(notices().empty());
}

TEST_F(Startup, UpdateNoteOnlyForTheRunningVersion) {
  struct Case {
    const char* text;
    // The line end after the version is ignored. Another version and an empty text show nothing.
    bool shown;
  } cases[] = {{TAVOLN_VERSION "\r\n", true}, {"0.0.9", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(dir_ / "update.txt", c.text);
    start();
    auto shown = notices();
    if (c.shown) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0], "Tavoln atualizado para a versão " TAVOLN_VERSION);
    } else {
      EXPECT_TRUE(shown.empty());
    }
    // Deleted whether shown or not, so a note left by one version cannot come up in a later one.
    EXPECT_FALSE(fs::exists(dir_ / "update.txt"));
  }
}

TEST_F(Startup, LeftoverInstallersAreDeletedByExactName) {
  fs::path temp = dir_ / "temp";
  // Makes temp as well. The name fits the pattern, but a directory must stay.
  fs::create_directories(temp / "Tavoln-Setup-9.9.9.deb");
  for (const char* name : {"Tavoln-Setup-0.1.2.deb", "Tavoln-Setup-0.1.2.deb.part",
                           "tavoln-setup-0.1.2.deb", "Outro-Setup-0.1.2.deb"}) {
    write_file(temp / name, "x");
  }
  remove_leftover_installers(temp);
  EXPECT_FALSE(fs::exists(temp / "Tavoln-Setup-0.1.2.deb"));
  EXPECT_TRUE(fs::exists(temp / "Tavoln-Setup-0.1.2.deb.part"));
  EXPECT_TRUE(fs::exists(temp / "tavoln-setup-0.1.2.deb"));
  EXPECT_TRUE(fs::exists(temp / "Outro-Setup-0.1.2.deb"));
  EXPECT_TRUE(fs::is_directory(temp / "Tavoln-Setup-9.9.9.deb"));
  // Nothing to assert: a folder that does not exist must simply not throw.
  remove_leftover_installers(temp / "nao-existe");
}

// The packages the download left lie in the data folder's private folder, never in the
// shared temporary folder: start-up clears that one.
TEST_F(Startup, LeftoverPackagesOfThePrivateFolderAreDeleted) {
  fs::create_directories(dir_ / "updates");
  write_file(dir_ / "updates" / "Tavoln-Setup-0.1.2.deb", "x");
  start();
  // Checked without any wait, so the deletion has to be complete when startup() returns.
  EXPECT_FALSE(fs::exists(dir_ / "updates" / "Tavoln-Setup-0.1.2.deb"));
}

TEST_F(Startup, RequestsOfLaterStartsOpenWindowsInOrder) {
  auto channel = std::make_shared<InstanceChannel>();
  // Arrived while this instance was still starting.
  ASSERT_TRUE(channel->send({std::string("/tmp/primeiro.db")}));
  start({std::nullopt, channel});
  TAVOLN_WAIT_UNTIL_MS(main_windows().size() == 2, 2000);
  ASSERT_TRUE(channel->send({std::nullopt}));
  TAVOLN_WAIT_UNTIL_MS(main_windows().size() == 3, 2000);
  std::vector<std::optional<std::string>> paths;
  // topLevelWidgets() gives no order, so the paths are counted instead of compared by position.
  // The two without a file are the first window and the one from the empty request.
  for (MainWindow* w : main_windows()) paths.push_back(file_given_to(w));
  EXPECT_EQ(std::count(paths.begin(), paths.end(), std::optional<std::string>("/tmp/primeiro.db")),
            1);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), std::nullopt), 2);
  channel->close_sender();
  // Runs the event loop for a moment, so that the reader can see the closed sender and go away.
  QTest::qWait(50);
  // The pump is gone with the sender: a late request finds no reader.
  EXPECT_FALSE(channel->send({std::nullopt}));
}

TEST_F(Startup, OnlyAFirstStartOpensOnTheOnboarding) {
  struct Case {
    const char* what;
    std::optional<std::string> file;  // none: no "connections.json"
    UiScreen screen;
  };
  ConnectionStore user;
  SavedConnection saved;
  saved.id = 1;
  saved.name = "Loja";
  saved.target = SqliteTarget{"/tmp/loja.db", false};
  user.saved.push_back(saved);
  ConnectionStore themed;
  themed.collapsed = {"ui:theme-light"};
  // A missing file is what marks a first start. Even a store with nothing in it leads to Home, so
  // the flag for finished onboarding is not the sole way there.
  ConnectionStore finished;
  finished.collapsed = {"ui:onboarding-done"};
  const Case cases[] = {
      {"no store yet", std::nullopt, UiScreen::Onboarding},
      {"a user of an earlier version", *write_store_json(user), UiScreen::Home},
      {"only interface flags of an earlier version", *write_store_json(themed), UiScreen::Home},
      {"an empty store", *write_store_json(ConnectionStore{}), UiScreen::Home},
      {"onboarding finished", *write_store_json(finished), UiScreen::Home},
  };
  for (const Case& c : cases) {
    // Clears what the previous case wrote, and is no error when there is nothing to delete.
    fs::remove(dir_ / "connections.json");
    if (c.file) write_file(dir_ / "connections.json", *c.file);
    start();
    ASSERT_EQ(main_windows().size(), 1u) << c.what;
    EXPECT_EQ(main_windows()[0]->root_view()->screen_kind(), c.screen) << c.what;
    close_windows();
    // A save that ended after the next case's remove would bring connections.json back and turn
    // "no store yet" into an existing user.
    platform::wait_for_background();
  }
}

TEST_F(Startup, SshQuestionsShowInTheFirstWindow) {
  start();
  SshPrompts* prompts = ssh_prompts();
  ASSERT_NE(prompts, nullptr);
  std::optional<db::SshPromptSender> sender = db::ssh_prompt_sender();
  ASSERT_TRUE(sender);
  auto [answer, rx] = db::OneShot<bool>::make();
  // The channel lives as long as the process, not as long as the globals. When this test is not
  // the first to start the app, the reader may be gone, so a failed send skips the test.
  if (!sender->send(
          db::HostKeyPrompt{"db.example.com", 22, "ssh-ed25519", "SHA256:z", std::move(answer)})) {
    GTEST_SKIP() << "an earlier start-up in this process installed the channel";
  }
  TAVOLN_WAIT_UNTIL_MS(prompts->view() != nullptr, 5000);
  EXPECT_EQ(prompts->view()->window(), main_windows().at(0));
  QTest::mouseClick(prompts->view()->cancel_button(), Qt::LeftButton);
  // Starts as true, so the check below passes only if cancelling really delivered a false.
  bool trusted = true;
  EXPECT_EQ(rx.wait_for(std::chrono::milliseconds(5000), trusted),
            db::OneShot<bool>::Receiver::Outcome::Value);
  EXPECT_FALSE(trusted);
}

}  // namespace
}  // namespace tavoln::ui
