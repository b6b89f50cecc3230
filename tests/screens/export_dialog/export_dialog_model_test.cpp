// The export dialog's model alone, with a job of the test's own that waits to be told its
// outcome: the checks before a start and their order, what a running export refuses, cancel,
// failure and success, the filter's Escape, the listed entries and the planned files that
// exist already.
#include "screens/export_dialog/export_dialog_model.h"

#include <condition_variable>
#include <fstream>
#include <mutex>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "db/script.h"
#include "db/sqlite/connection.h"
#include "platform/background.h"
#include "support/output.h"
#include "support/read_file.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// The job the model starts: records its input, then waits for the test's outcome (or for the
// cancel flag, which it answers as the real job does).
struct FakeJob {
  // Guards the outcome, the call count and the recorded input, which the pool's thread and the
  // test's thread both touch.
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<ExportOutcome> outcome;
  int calls = 0;
  std::vector<db::ExportTarget> targets;
  db::ExportOptions options;

  // The outcome stays set after it is read, so an answer given before the job begins is not lost,
  // and a second job on the same fake would return with it at once.
  void answer(ExportOutcome o) {
    std::lock_guard lock(mutex);
    outcome = std::move(o);
    cv.notify_all();
  }
  // The job raises the count and records targets and options under one hold of the lock, so a test
  // that has seen the count go up may read both.
  int call_count() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

// The returned job shares ownership of the fake, so it stays valid for a running job even after
// make() has put a new one in fake_.
ExportJob fake_job(const std::shared_ptr<FakeJob>& fake) {
  return [fake](std::vector<db::ExportTarget> targets, db::ExportOptions options, db::Connection,
                std::shared_ptr<db::ExportProgress> progress) -> ExportOutcome {
    std::unique_lock lock(fake->mutex);
    ++fake->calls;
    fake->targets = std::move(targets);
    fake->options = options;
    // An arbitrary total that a test reads back through the model's Running state, which shows
    // that the job and the model share one progress object.
    progress->rows_total = 10;
    // The cancel flag is polled, as the real job reads it after every page.
    while (!fake->cv.wait_for(lock, std::chrono::milliseconds(2), [&] {
      // Setting the cancel flag notifies nobody, so only the 2 ms timeout gets it noticed. On a
      // timeout with neither condition met, wait_for returns false and the loop waits again.
      return fake->outcome.has_value() || progress->cancelled.load();
    })) {
    }
    // An outcome wins over a cancel when both are there. It is copied out, not moved, and so
    // remains in the fake.
    if (fake->outcome) return *fake->outcome;
    return std::unexpected(db::ExportError{db::ExportCancelled{}});
  };
}

class ExportDialogModelTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_temp_dir("expd-model");
    auto c = db::open_sqlite_file(dir_ / "m.db", true, false);
    ASSERT_TRUE(c) << c.error();
    connection_ = db::Connection{std::move(*c)};
  }
  void TearDown() override {
    // A job still waiting is released, so the pool ends.
    if (fake_) fake_->answer(std::unexpected(db::ExportError{db::ExportFailure{{"fim"}}}));
    // The order matters: a held job would block this wait if it were not answered first, and the
    // directory may go only when no job can still write to it. fake_ is null in a test that did
    // not call make().
    platform::wait_for_background();
    std::filesystem::remove_all(dir_);
  }

  // Names that begin with "vw_" get the entry's second field set. Without a folder the model looks
  // for a default itself, which a test awaits with folder_resolved(). Each call replaces fake_ and
  // events_, so closes() and call_count() speak of the model made last.
  std::unique_ptr<ExportDialogModel> make(std::vector<std::string> names, std::string table,
                                          std::optional<std::filesystem::path> folder) {
    fake_ = std::make_shared<FakeJob>();
    ExportDialogSetup setup;
    setup.connection = connection_;
    for (auto& n : names) setup.tables.push_back({n, n.starts_with("vw_"), false});
    setup.table = std::move(table);
    setup.last_folder = std::move(folder);
    setup.job = fake_job(fake_);
    auto m = std::make_unique<ExportDialogModel>(std::move(setup));
    events_ = std::make_unique<std::vector<ExportDialogEvent>>();
    QObject::connect(m.get(), &ExportDialogModel::dialog_event, m.get(),
                     [e = events_.get()](const ExportDialogEvent& ev) { e->push_back(ev); });
    return m;
  }
  // Runs the start and lets the pool answer the folder query.
  static void start(ExportDialogModel& m) {
    m.start_export();
    settle(m);
  }
  // The pool's answer to the folder query (a held job may be running: no wait on the pool).
  static void settle(ExportDialogModel& m) {
    // qWaitFor keeps the event loop turning, which lets the pool's answer reach the model on this
    // thread. A start that an early check refused has nothing pending and passes straight through.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m.start_pending(); }, kTavolnWaitMs));
    QCoreApplication::processEvents();
  }
  // Empty both without a status and with one that is no error, such as the text after a cancel.
  std::optional<std::string> error(const ExportDialogModel& m) const {
    if (!m.status() || !m.status()->is_error) return std::nullopt;
    return m.status()->text;
  }
  // Counts Close events alone, since Finished arrives in the same list.
  int closes() const {
    return static_cast<int>(std::ranges::count_if(*events_, [](const ExportDialogEvent& e) {
      return std::holds_alternative<export_event::Close>(e);
    }));
  }

  std::filesystem::path dir_;
  db::Connection connection_;
  std::shared_ptr<FakeJob> fake_;
  std::unique_ptr<std::vector<ExportDialogEvent>> events_;
};

TEST_F(ExportDialogModelTest, ChecksRunInOrderAndStopAtTheFirst) {
  std::ofstream(dir_ / "arquivo") << "x";
  struct Case {
    const char* what;
    bool multiple;
    std::vector<std::size_t> check;
    std::string folder;
    db::ExportFormat format;
    bool combined;
    std::string name;
    std::string chunk;
    // Empty means that every check passes and the export must be running.
    std::optional<std::string> message;
  };
  const std::string d = dir_.string();
  // Most rows carry a later mistake too, so the message proves the order: tables, folder text,
  // folder on disk, combined name, chunk size. "no folder" for instance also has the chunk "x".
  // The last row shows that spaces and a plus sign are accepted in " +5 ", while "1.000" is
  // refused.
  const Case cases[] = {
      {"nothing checked, no folder",
       true,
       {},
       "",
       db::ExportFormat::Csv,
       false,
       "n",
       "1",
       "Selecione pelo menos uma tabela"},
      {"no folder",
       false,
       {},
       "   ",
       db::ExportFormat::Csv,
       false,
       "n",
       "x",
       "Escolha a pasta de destino"},
      {"missing folder",
       false,
       {},
       d + "/falta ",
       db::ExportFormat::Csv,
       false,
       "",
       "x",
       "A pasta \"" + d + "/falta\" não existe"},
      {"a file",
       false,
       {},
       d + "/arquivo",
       db::ExportFormat::Csv,
       false,
       "",
       "x",
       "A pasta \"" + d + "/arquivo\" não existe"},
      {"no combined name",
       true,
       {0, 1},
       d,
       db::ExportFormat::Json,
       true,
       "  ",
       "x",
       "Dê um nome para o arquivo"},
      {"csv ignores the name",
       true,
       {0, 1},
       d,
       db::ExportFormat::Csv,
       true,
       "",
       "0",
       "Chunk size precisa ser um número entre 1 e 1.000.000"},
      {"chunk",
       false,
       {},
       d,
       db::ExportFormat::Sql,
       false,
       "",
       "1.000",
       "Chunk size precisa ser um número entre 1 e 1.000.000"},
      {"all good", false, {}, d, db::ExportFormat::Sql, false, "", " +5 ", std::nullopt},
  };
  for (const Case& c : cases) {
    auto m = make({"a", "b", "c"}, "a", dir_);
    if (c.multiple) m->toggle_flag(ExportFlag::Multiple);
    // The second argument is the entry's state before the click: true unchecks it here, and false
    // in the next line checks it.
    m->toggle_table(0, true);  // the opening checked a
    for (std::size_t i : c.check) m->toggle_table(i, false);
    m->set_folder_text(c.folder);
    m->set_format(c.format);
    m->set_combined(c.combined);
    m->set_name_text(c.name);
    m->set_chunk_text(c.chunk);
    start(*m);
    EXPECT_EQ(error(*m), c.message) << c.what;
    EXPECT_EQ(m->running(), !c.message) << c.what;
    if (!c.message) {
      // running() can be true before the pool has entered the job, so the recorded input is read
      // only after the call is counted.
      TAVOLN_WAIT_UNTIL(fake_->call_count() == 1);
      EXPECT_EQ(fake_->options.chunk_size, 5u);
      // Table a was unchecked above and is still the one target: without Multiple the table given
      // at the opening is exported, whatever the checks say.
      ASSERT_EQ(fake_->targets.size(), 1u);
      EXPECT_EQ(fake_->targets[0].path, dir_ / "a.sql");
    }
    // Releases this row's job, if one started, and empties the pool before the next row makes a
    // new model and fake.
    fake_->answer(std::unexpected(db::ExportError{db::ExportFailure{{"fim"}}}));
    platform::wait_for_background();
  }
}

TEST_F(ExportDialogModelTest, ARunningExportRefusesToCloseAndToStartAgain) {
  auto m = make({"a"}, "a", dir_);
  start(*m);
  ASSERT_TRUE(m->running());
  TAVOLN_WAIT_UNTIL(fake_->call_count() == 1);
  m->request_close();
  m->start_action();
  m->field_cancelled();
  m->filter_cancelled();
  m->start_export();
  settle(*m);
  EXPECT_EQ(closes(), 0);
  EXPECT_EQ(fake_->call_count(), 1);
  EXPECT_TRUE(m->running());

  // The ticker redraws while it runs; the view reads the shared counters.
  QSignalSpy redraws(m.get(), &ExportDialogModel::changed);
  // The test changes nothing here, so two signals can come only from the model itself.
  TAVOLN_WAIT_UNTIL(redraws.count() >= 2);
  EXPECT_EQ(std::get<export_run::Running>(m->state()).progress->rows_total.load(), 10u);

  m->cancel_export();
  // Asking for a cancel leaves the model in Running until the job answers. The run is read before
  // the wait below, because that state is gone once the model is idle.
  const auto& run = std::get<export_run::Running>(m->state());
  EXPECT_TRUE(run.cancel_requested);
  EXPECT_TRUE(run.progress->cancelled.load());
  TAVOLN_WAIT_UNTIL(m->idle());
  EXPECT_EQ(m->status(),
            (ExportStatus{"Exportação cancelada · o arquivo incompleto foi apagado", false}));
  // Idle again: closes and can start anew.
  m->request_close();
  EXPECT_EQ(closes(), 1);
}

TEST_F(ExportDialogModelTest, CancelAndFailureTextsFollowTheDeleteOption) {
  auto m = make({"a"}, "a", dir_);
  m->toggle_flag(ExportFlag::DeleteOnError);
  start(*m);
  // No need to wait for the job to begin: the flag lives in the shared progress, and the fake sees
  // it at its first look.
  m->cancel_export();
  TAVOLN_WAIT_UNTIL(m->idle());
  EXPECT_EQ(m->status(), (ExportStatus{"Exportação cancelada", false}));

  fake_->outcome.reset();
  // The second run needs a cancel flag of its own. With the first one still raised, the fake could
  // answer as cancelled before the failure below arrives.
  start(*m);
  ASSERT_TRUE(m->running());
  fake_->answer(std::unexpected(
      db::ExportError{db::ExportFailure{{"Erro ao exportar \"a\"", "disco cheio"}}}));
  TAVOLN_WAIT_UNTIL(m->idle());
  EXPECT_EQ(m->status(), (ExportStatus{"Erro ao exportar \"a\": disco cheio", true}));

  m->toggle_flag(ExportFlag::DeleteOnError);
  // Without this the new job would find the "disco cheio" outcome and end with that text.
  fake_->outcome.reset();
  start(*m);
  fake_->answer(std::unexpected(db::ExportError{db::ExportFailure{{"Não foi possível criar x"}}}));
  TAVOLN_WAIT_UNTIL(m->idle());
  EXPECT_EQ(m->status(),
            (ExportStatus{"Não foi possível criar x · o arquivo incompleto foi apagado", true}));
}

// A chosen folder whose name is no UTF-8 is written into by its bytes with the real job, and
// the folder the workspace remembers for the next opening keeps them too.
TEST_F(ExportDialogModelTest, AFolderWhoseNameIsNoUtf8KeepsItsBytes) {
  // The literal is split because d is a hex digit: written in one piece, the escape would run on
  // as \xfed instead of ending at \xfe.
  const std::filesystem::path folder = dir_ /
                                       "exp\xff\xfe"
                                       "dir";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(db::execute_script(connection_, "CREATE TABLE t (a); INSERT INTO t VALUES (1)"));
  for (const bool remembered : {false, true}) {
    SCOPED_TRACE(remembered ? "remembered" : "chosen");
    // Takes away the first round's file, so the second cannot pass on a leftover. In the first
    // round there is nothing to remove, which is no error.
    std::filesystem::remove(folder / "t.csv");
    ExportDialogSetup setup;
    setup.connection = connection_;
    setup.tables = {{"t", false, false}};
    setup.table = "t";
    if (remembered) setup.last_folder = folder;
    setup.job = default_export_job();
    ExportDialogModel m(std::move(setup));
    std::vector<ExportDialogEvent> events;
    QObject::connect(&m, &ExportDialogModel::dialog_event,
                     [&](const ExportDialogEvent& e) { events.push_back(e); });
    if (!remembered) m.folder_chosen({folder.string()});
    start(m);
    // Waits for either end, so a failed export shows its own message in the assertion below and
    // not just a timeout.
    TAVOLN_WAIT_UNTIL(m.done() || error(m));
    ASSERT_TRUE(m.done()) << error(m).value_or("");
    EXPECT_EQ(test::read_file(folder / "t.csv"), "a\r\n1\r\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<export_event::Finished>(events.front()).folder, folder);
  }
}

TEST_F(ExportDialogModelTest, SuccessFinishesOnceAndEnterThenCloses) {
  // The remembered path ends in "/." and differs from dir_ when compared as a path, so the folder
  // check below shows that the typed text was used, without its spaces.
  auto m = make({"a", "b"}, "a", dir_ / ".");
  m->set_folder_text("  " + dir_.string() + "  ");
  start(*m);
  db::ExportSummary summary;
  summary.files = {dir_ / "a.csv"};
  summary.tables = 1;
  summary.rows = 1234;
  fake_->answer(summary);
  TAVOLN_WAIT_UNTIL(m->done());
  ASSERT_EQ(events_->size(), 1u);
  const auto& finished = std::get<export_event::Finished>(events_->front());
  EXPECT_EQ(finished.message, "1.234 linhas em 1 arquivo");
  EXPECT_EQ(finished.folder, dir_);
  // Success is told by the Finished event alone and leaves no status behind.
  EXPECT_EQ(m->status(), std::nullopt);
  m->start_export();  // done is final
  settle(*m);
  EXPECT_EQ(fake_->call_count(), 1);
  // In the done state the same action that starts an export closes the dialog.
  m->start_action();
  EXPECT_EQ(closes(), 1);
}

TEST_F(ExportDialogModelTest, StatusGoesWithSomeChangesAndStaysWithOthers) {
  auto m = make({"a", "b"}, "a", std::nullopt);
  // The default folder comes later from the pool. Arriving inside the loop, it could fill the text
  // that each row empties and spoil the expected error.
  TAVOLN_WAIT_UNTIL(m->folder_resolved());
  struct Case {
    const char* what;
    std::function<void(ExportDialogModel&)> change;
    bool clears;
  };
  const Case cases[] = {
      {"folder typed", [](auto& x) { x.set_folder_text("/x"); }, true},
      {"name typed", [](auto& x) { x.set_name_text("n"); }, true},
      {"chunk typed", [](auto& x) { x.set_chunk_text("9"); }, true},
      {"filter typed", [](auto& x) { x.set_filter_text("a"); }, false},
      {"combined", [](auto& x) { x.set_combined(true); }, false},
      {"delimiter", [](auto& x) { x.set_delimiter(db::CsvDelimiter::Tab); }, false},
      {"advanced", [](auto& x) { x.toggle_advanced(); }, false},
      {"format", [](auto& x) { x.set_format(db::ExportFormat::Json); }, true},
      {"option", [](auto& x) { x.toggle_flag(ExportFlag::CsvHeader); }, true},
      {"table", [](auto& x) { x.toggle_table(1, false); }, true},
      {"folder chosen", [](auto& x) { x.folder_chosen({"/y"}); }, true},
      {"picker dismissed", [](auto& x) { x.folder_chosen({}); }, false},
  };
  // One model serves all rows, so their changes add up. Each row therefore empties the folder and
  // starts again to get a new error, which comes at once, with no pool to wait for.
  for (const Case& c : cases) {
    m->set_folder_text("");
    m->start_export();
    ASSERT_EQ(error(*m), "Escolha a pasta de destino");
    c.change(*m);
    EXPECT_EQ(m->status().has_value(), !c.clears) << c.what;
  }
}

TEST_F(ExportDialogModelTest, EscapeInTheFilterEmptiesItThenCloses) {
  auto m = make({"Clientes", "vw_clientes", "pedidos", "itens", "CLI_log"}, "pedidos", dir_);
  m->toggle_flag(ExportFlag::Multiple);
  m->set_filter_text("  CLI ");
  // The filter drops outer spaces and ignores case. Entries are positions in the full table list,
  // not in the filtered one, hence 4 for CLI_log.
  EXPECT_EQ(m->listed_entries(), (std::vector<std::size_t>{0, 1, 4}));
  EXPECT_FALSE(m->all_listed_checked(m->listed_entries()));
  m->toggle_all(m->listed_entries(), false);
  EXPECT_EQ(m->checked_count(), 4u);  // pedidos stays checked, hidden
  EXPECT_TRUE(m->all_listed_checked(m->listed_entries()));
  // Unchecks the three listed entries only, so the hidden pedidos is what remains selected.
  m->toggle_all(m->listed_entries(), true);
  EXPECT_EQ(m->selected_export_tables(), (std::vector<std::string>{"pedidos"}));
  m->set_filter_text("zzz");
  EXPECT_TRUE(m->listed_entries().empty());
  // An empty list does not count as all checked, though no entry in it is unchecked.
  EXPECT_FALSE(m->all_listed_checked({}));

  m->filter_cancelled();
  EXPECT_EQ(m->choices().filter_text, "");
  EXPECT_EQ(m->listed_entries().size(), 5u);
  EXPECT_EQ(closes(), 0);
  m->filter_cancelled();
  EXPECT_EQ(closes(), 1);
}

TEST_F(ExportDialogModelTest, PlannedFilesThatExistAreCountedWhenThePlanChanges) {
  std::ofstream(dir_ / "a.csv") << "old";
  std::ofstream(dir_ / "c.csv") << "old";
  auto m = make({"a", "b", "c"}, "a", dir_);
  // Only a is planned yet, so c.csv on disk does not count.
  TAVOLN_WAIT_UNTIL(m->existing_planned() == 1u);
  m->toggle_flag(ExportFlag::Multiple);
  m->toggle_table(1, false);
  m->toggle_table(2, false);
  EXPECT_EQ(m->existing_planned(), std::nullopt);  // asked again for the new plan
  // The plan is now a, b and c, of which a.csv and c.csv exist.
  TAVOLN_WAIT_UNTIL(m->existing_planned() == 2u);
  m->set_format(db::ExportFormat::Json);
  // None of the .json files exist. The wait ends only on a real answer of zero, since a count
  // still being asked for is empty and not equal to 0.
  TAVOLN_WAIT_UNTIL(m->existing_planned() == 0u);
}

TEST_F(ExportDialogModelTest, TheDefaultFolderIsTheLastOneElseAnExistingKnownFolder) {
  // This folder was not created on disk: a remembered one is taken as it stands and counts as
  // resolved at once, with no wait.
  auto remembered = make({"a"}, "a", dir_ / "lembrada");
  EXPECT_EQ(remembered->choices().folder_text, (dir_ / "lembrada").string());
  EXPECT_TRUE(remembered->folder_resolved());

  auto fresh = make({"a"}, "a", std::nullopt);
  TAVOLN_WAIT_UNTIL(fresh->folder_resolved());
  const std::string folder = fresh->choices().folder_text;
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
}

}  // namespace
}  // namespace tavoln::ui
