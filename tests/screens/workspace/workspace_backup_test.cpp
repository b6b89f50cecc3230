// The workspace's backup, restore and summaries for AI, through its model alone on real SQLite
// files and the test's shell: the proposed files and texts, the SQLite jobs and their toasts,
// the tabs and sidebar after a restore, and the missing-program offer with a stand-in job.
#include "screens/workspace/backup_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include "app/shell/globals.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "platform/background.h"
#include "screens/workspace/fake_table_view.h"
#include "screens/workspace/workspace_model.h"
#include "support/sqlite_file.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

namespace fs = std::filesystem;
using std::chrono::sys_days;
using namespace std::chrono_literals;

// The folder is the database's own and "-backup" goes between stem and extension, so the copy is
// proposed beside its source under a different name.
TEST(WorkspaceBackupTexts, ProposedSqliteBackupFiles) {
  const KnownFolders folders{fs::path("/home/u/Downloads"), fs::path("/home/u/Documentos")};
  struct Case {
    fs::path file;
    std::optional<fs::path> folder;
    std::string name;
  };
  // The split follows std::filesystem: "a.b.db" has the stem "a.b", so it gives "a.b-backup.db";
  // "notas." has the extension ".", which is kept; ".config" is all stem, so it takes the default
  // ".db". A bare "loja.db" has no parent and so no folder, and "/" has no file name, so it falls
  // back to the first known folder and to "banco".
  const std::vector<Case> cases{
      {"/dados/loja.sqlite3", fs::path("/dados"), "loja-backup.sqlite3"},
      {"/dados/notas", fs::path("/dados"), "notas-backup.db"},
      {"/dados/notas.", fs::path("/dados"), "notas-backup."},
      {"/dados/.config", fs::path("/dados"), ".config-backup.db"},
      {"/dados/a.b.db", fs::path("/dados"), "a.b-backup.db"},
      {"loja.db", std::nullopt, "loja-backup.db"},
      {"/", fs::path("/home/u/Downloads"), "banco-backup.db"},
  };
  for (const Case& c : cases) {
    const ProposedBackup p = proposed_sqlite_backup(c.file, folders);
    EXPECT_EQ(p.folder, c.folder) << c.file;
    EXPECT_EQ(p.name, c.name) << c.file;
  }
  // Without the first known folder, the second one is used.
  EXPECT_EQ(proposed_sqlite_backup("/", {std::nullopt, fs::path("/d")}).folder, fs::path("/d"));
}

// A server database has no file to sit beside, so the folder comes from the last export or the
// known folders, and the name carries the day of the backup.
TEST(WorkspaceBackupTexts, ProposedServerBackupFiles) {
  const KnownFolders folders{fs::path("/home/u/Downloads"), fs::path("/home/u/Documentos")};
  // One minute before midnight UTC: a name built from local time would already say 03-06 in a zone
  // ahead of UTC.
  const auto march = sys_days(std::chrono::year(2026) / 3 / 5) + 23h + 59min;
  const auto new_year = sys_days(std::chrono::year(2027) / 1 / 1);
  // A clock set before the epoch still has to give a usable date; the expected name is held at
  // 1970-01-01.
  const auto before_1970 = sys_days(std::chrono::year(1969) / 7 / 20);
  struct Case {
    db::DbKind dialect;
    std::optional<fs::path> last_export;
    KnownFolders known;
    std::chrono::system_clock::time_point now;
    std::optional<fs::path> folder;
    std::string name;
  };
  // The last export's folder wins over the known ones, and with neither the folder stays empty
  // while the name is still proposed. The dialect picks the extension: ".dump" for Postgres,
  // ".sql" for Mysql.
  const std::vector<Case> cases{
      {db::DbKind::Postgres, std::nullopt, folders, march, fs::path("/home/u/Downloads"),
       "vendas-2026-03-05.dump"},
      {db::DbKind::Mysql, fs::path("/saida"), folders, march, fs::path("/saida"),
       "vendas-2026-03-05.sql"},
      {db::DbKind::Postgres, std::nullopt, folders, new_year, fs::path("/home/u/Downloads"),
       "vendas-2027-01-01.dump"},
      {db::DbKind::Mysql,
       std::nullopt,
       {std::nullopt, fs::path("/doc")},
       before_1970,
       fs::path("/doc"),
       "vendas-1970-01-01.sql"},
      {db::DbKind::Postgres, std::nullopt, {}, march, std::nullopt, "vendas-2026-03-05.dump"},
  };
  for (const Case& c : cases) {
    const ProposedBackup p =
        proposed_server_backup("vendas", c.dialect, c.last_export, c.known, c.now);
    EXPECT_EQ(p.folder, c.folder) << c.name;
    EXPECT_EQ(p.name, c.name);
  }
}

// The wording depends on the engine, since a SQLite restore replaces the whole file's content
// while a server restore recreates the objects of the backup. The last argument adds the sentence
// about unsaved tabs.
TEST(WorkspaceBackupTexts, RestoreConfirmationWarnsOfUnsavedTabs) {
  const std::string sqlite = restore_confirm_text(db::DbKind::Sqlite, "loja.db", "velho.db", false);
  EXPECT_EQ(sqlite,
            "Todo o conteúdo de \"loja.db\" (tabelas, dados, índices e views) será substituído "
            "pelo de \"velho.db\". Esta ação não pode ser desfeita: se tiver dúvida, crie um "
            "backup antes.");
  const std::string server = restore_confirm_text(db::DbKind::Mysql, "Loja", "b.sql", true);
  EXPECT_TRUE(server.starts_with("Os objetos de \"b.sql\" serão recriados em \"Loja\""));
  EXPECT_TRUE(server.ends_with(" As alterações não gravadas nas abas também serão perdidas."));
  // A script's psql commands are refused now, so no restore warns that they may run.
  const std::string psql_warning = "pode executar comandos neste computador";
  // The upper-case extension is here so that the text cannot vary with the case of the file name.
  for (const char* file : {"b.SQL", "b.sql", "b.dump"})
    EXPECT_EQ(restore_confirm_text(db::DbKind::Postgres, "L", file, false).find(psql_warning),
              std::string::npos)
        << file;
  EXPECT_EQ(server.find(psql_warning), std::string::npos);
  EXPECT_EQ(path_display_string("/a/b/c.db"), "c.db");
  // A path whose last part names no file is shown whole, as is the root below.
  EXPECT_EQ(path_display_string("/a/.."), "/a/..");
  EXPECT_EQ(path_display_string("/"), "/");
  // The byte 0xFF is never valid UTF-8, so it has to come out as the replacement character U+FFFD,
  // whose encoding is EF BF BD.
  EXPECT_EQ(path_display_string(fs::path(std::string("/a/x\xff.db"))), "x\xEF\xBF\xBD.db");
}

// A stand-in for the client programs: each answer is the test's, each call recorded.
struct FakeTools {
  // Guards the queues and the file list, because the jobs run away from the test's thread.
  std::mutex mutex;
  // Answers are taken from the front, one for each run. A test must queue at least as many as it
  // starts, since front() on an empty vector is undefined.
  std::vector<std::expected<std::string, db::ToolError>> backups;
  std::vector<std::expected<void, db::ToolError>> restores;
  // Backups and restores share this list, in the order they were called.
  std::vector<fs::path> files;
  // The returned jobs hold a pointer to this object, so it has to live until the last of them has
  // run. The third job is left empty.
  BackupJobs jobs() {
    return {[this](const fs::path& f, const db::Connection&,
                   const std::shared_ptr<db::BackupProgress>&) {
              std::lock_guard lock(mutex);
              files.push_back(f);
              // Copied out before the erase, which destroys the front element and shifts the
              // others.
              auto r = backups.front();
              backups.erase(backups.begin());
              return r;
            },
            [this](const fs::path& f, const db::Connection&) {
              std::lock_guard lock(mutex);
              files.push_back(f);
              auto r = restores.front();
              restores.erase(restores.begin());
              return r;
            },
            {}};
  }
};

// Each test starts from a newly filled "loja.db" and drives the model directly; signal spies stand
// where the screen would open its dialogs.
class WorkspaceBackupModel : public testing::Test {
 protected:
  // Tests count on this content: two tables and a view, one row in clientes, none in pedidos, and
  // a foreign key that makes clientes a related table of pedidos.
  void SetUp() override {
    path_ = test::shell_dir() / "loja.db";
    auto c = db::open_sqlite_file(path_, true, false);
    ASSERT_TRUE(c) << c.error();
    ASSERT_TRUE(db::execute_script(
        *c,
        "CREATE TABLE clientes (id INTEGER PRIMARY KEY, nome TEXT);"
        "CREATE TABLE pedidos (id INTEGER PRIMARY KEY, cliente_id INTEGER NOT NULL "
        "REFERENCES clientes(id) ON DELETE CASCADE);"
        "CREATE VIEW v AS SELECT nome FROM clientes;"
        "INSERT INTO clientes (nome) VALUES ('Ana');"));
    // Table tabs are built by this factory, which is what makes the tests' static_cast of a table
    // tab to FakeTableView valid.
    test::shell().tabs.add<tab_open::Table>([](const db::Connection&, const tab_open::Table& t) {
      return new FakeTableView(TabKind::Table, t.table, t.table, t.is_view);
    });
  }
  // Opens the existing file without creating it and hands back a model that is already started.
  std::unique_ptr<WorkspaceModel> make(bool read_only = false) {
    auto c = db::open_sqlite_file(path_, false, read_only);
    EXPECT_TRUE(c) << c.error();
    auto m = std::make_unique<WorkspaceModel>(*c, std::nullopt);
    m->start();
    return m;
  }
  // Runs several rounds because a delivered result may itself start more background work. Tests
  // call it before checking that something did not happen, where there is no condition to wait
  // for.
  static void settle() {
    for (int i = 0; i < 5; ++i) {
      platform::wait_for_background();
      QApplication::processEvents();
    }
  }
  // Gathers the toasts on display and those still queued, so a check does not depend on how far a
  // message has got.
  static std::vector<std::string> toasts() {
    std::vector<std::string> out;
    for (const auto& t : test::shell().toasts.toasts()) out.push_back(t.message);
    for (const auto& q : test::shell().pending_toasts) out.push_back(q.text);
    return out;
  }
  // Compares the whole message: "Backup não criado" is not matched by "Backup não criado: pg_dump:
  // falhou". Several negative checks rest on this.
  static bool toasted(const std::string& text) {
    const auto all = toasts();
    return std::ranges::find(all, text) != all.end();
  }
  // Gives -1 when the query fails or returns no row, which no count(*) can equal. The first column
  // must be an integer, or std::get throws.
  static std::int64_t rows(const db::Connection& c, const std::string& sql) {
    auto r = db::run_script(c, sql, 0, 1);
    return r && !r->rows.empty() ? std::get<std::int64_t>(r->rows.at(0).at(0).v) : -1;
  }
  fs::path path_;
};

TEST_F(WorkspaceBackupModel, SqliteBackupWritesTheChosenFileAndToasts) {
  auto m = make(true);  // backup is offered on a read-only connection too
  QSignalSpy asked(m.get(), &WorkspaceModel::backup_file_pick_requested);
  m->run_quick_action(QuickAction::CreateBackup);
  // The signal is counted without running the event loop, so the request has to be emitted within
  // the call.
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.at(0).at(0).value<std::string>(), test::shell_dir().string());
  EXPECT_EQ(asked.at(0).at(1).value<std::string>(), "loja-backup.db");
  const fs::path target = test::shell_dir() / "copia.db";
  // Answers in place of the save dialog.
  m->backup().backup_file_chosen(target);
  TAVOLN_WAIT_UNTIL(toasted("Backup criado em " + target.string()));
  // Opened read-only and without creating, so a backup that was never written fails here instead
  // of passing as a new empty file.
  auto copy = db::open_sqlite_file(target, false, true);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(rows(*copy, "SELECT count(*) FROM clientes"), 1);
  // Choosing the open database as its own target must be refused, as the copy would write over its
  // source.
  m->backup().backup_file_chosen(path_);
  TAVOLN_WAIT_UNTIL(toasted("Backup não criado: Escolha um arquivo diferente do banco aberto"));
}

TEST_F(WorkspaceBackupModel, RestoreAsksThenRefreshesTabsAndSidebar) {
  test::SqliteFile source("bkw_restore_source");
  ASSERT_TRUE(source.run("CREATE TABLE restaurada (x); INSERT INTO restaurada VALUES (1), (2);"));
  auto m = make();
  // One tab of each kind, because a restore treats them differently: the table tab reloads, the
  // designer closes and the query tab stays.
  m->tabs().open_table_tab("clientes", false);
  m->tabs().open_table_designer(std::string("clientes"));
  m->tabs().new_query_tab();
  ASSERT_EQ(m->tabs().tab_count(), 3u);
  // Kept to prove later that the same view object survived the restore and was not rebuilt.
  auto* table = static_cast<FakeTableView*>(m->tabs().tab_view(0));
  QSignalSpy chooser(m.get(), &WorkspaceModel::restore_file_pick_requested);
  m->run_quick_action(QuickAction::RestoreBackup);
  ASSERT_EQ(chooser.count(), 1);
  m->backup().restore_file_chosen(source.path());
  // The chosen file is checked in the background first, so the question is not there when the call
  // returns.
  TAVOLN_WAIT_UNTIL(m->pending_confirm());
  EXPECT_EQ(m->pending_confirm()->title, "Restaurar backup?");
  EXPECT_EQ(m->pending_confirm()->confirm_label, "Substituir o banco");
  EXPECT_TRUE(m->pending_confirm()->danger);
  EXPECT_NE(m->pending_confirm()->message.find("pelo de \"test.db\""), std::string::npos);
  QSignalSpy reloads(m.get(), &WorkspaceModel::schema_reload_requested);
  m->run_confirmed_action();
  EXPECT_TRUE(toasted("Restaurando \"test.db\"…"));
  TAVOLN_WAIT_UNTIL(toasted("Banco restaurado a partir de \"test.db\""));
  ASSERT_EQ(m->tabs().tab_count(), 2u);  // the designer closed
  EXPECT_EQ(m->tabs().tab_view(0), table);
  // Exactly one reload: zero would leave old rows on screen, and two would mean the restore was
  // announced twice.
  EXPECT_EQ(table->restored_reloads, 1);
  EXPECT_EQ(m->tabs().tab_view(1)->tab_kind(), TabKind::Query);
  EXPECT_GE(reloads.count(), 1);
  // Read through the model's own connection, which must see the new content without being reopened
  // by the test.
  EXPECT_EQ(rows(m->connection(), "SELECT count(*) FROM restaurada"), 2);
}

// Another engine's backup is refused as soon as it is chosen: no question to replace the
// database comes first.
TEST_F(WorkspaceBackupModel, AnotherEnginesBackupIsRefusedBeforeTheQuestion) {
  // The extension alone would not tell the engines apart; the header inside the file is what
  // identifies it.
  const fs::path dump = test::shell_dir() / "loja-pg.sql";
  { std::ofstream(dump) << "--\n-- PostgreSQL database dump\n--\n\nSET statement_timeout = 0;\n"; }
  auto m = make();
  m->backup().restore_file_chosen(dump);
  TAVOLN_WAIT_UNTIL(toasted("O arquivo parece ser um backup de PostgreSQL"));
  // Lets any late question arrive before its absence is checked.
  settle();
  EXPECT_FALSE(m->pending_confirm());
  EXPECT_EQ(rows(m->connection(), "SELECT count(*) FROM clientes"), 1);
}

TEST_F(WorkspaceBackupModel, AFailedRestoreShowsTheBareErrorAndLeavesTabs) {
  const fs::path text = test::shell_dir() / "notas.txt";
  { std::ofstream(text) << "não sou um banco\n"; }
  auto m = make();
  m->tabs().open_table_tab("clientes", false);
  m->tabs().open_table_designer(std::string("clientes"));
  auto* table = static_cast<FakeTableView*>(m->tabs().tab_view(0));
  // Starts the run directly, past the check and the question that follow a chosen file, so the
  // error comes from the restore itself.
  m->backup().start_restore_run(text);
  TAVOLN_WAIT_UNTIL(std::ranges::any_of(
      toasts(), [](const std::string& t) { return t.starts_with("O arquivo não parece"); }));
  // The designer is still open: tabs are touched only once a restore has succeeded.
  EXPECT_EQ(m->tabs().tab_count(), 2u);
  EXPECT_EQ(table->restored_reloads, 0);
  EXPECT_EQ(rows(m->connection(), "SELECT count(*) FROM clientes"), 1);
}

TEST_F(WorkspaceBackupModel, RestoreIsRefusedOnAReadOnlyConnection) {
  auto m = make(true);
  QSignalSpy chooser(m.get(), &WorkspaceModel::restore_file_pick_requested);
  // The refusal comes at once, before any file chooser is requested.
  m->backup().pick_restore_file();
  EXPECT_EQ(chooser.count(), 0);
  EXPECT_TRUE(toasted("Restaurar backup: a conexão está em modo somente leitura"));
}

TEST_F(WorkspaceBackupModel, AMissingProgramOffersTheInstallAndRetriesTheSameFile) {
  auto m = make();
  FakeTools tools;
  const db::MissingToolError missing{"\"pg_dump\" não foi encontrado neste computador",
                                     db::ClientToolKind::Postgres, std::nullopt};
  // In order of use: the first run finds no program, the retry succeeds, and the third run fails
  // for an ordinary reason.
  tools.backups = {std::unexpected(db::ToolError(missing)), std::string("pg_dump"),
                   std::unexpected(db::ToolError(std::string("pg_dump: falhou")))};
  // The empty braces are a success, since the expected value is void.
  tools.restores = {std::unexpected(db::ToolError(missing)), {}};
  m->backup().set_jobs(tools.jobs());
  const fs::path file = test::shell_dir() / "vendas.dump";
  m->backup().start_backup_run(file);
  EXPECT_TRUE(toasted("Criando o backup em " + file.string() + "…"));
  TAVOLN_WAIT_UNTIL(m->pending_confirm());
  EXPECT_FALSE(toasted("Backup não criado"));
  // Refers to the confirmation held by the model, so it is read only before run_confirmed_action;
  // the command is copied out for the same reason.
  const PendingConfirm& offer = *m->pending_confirm();
  EXPECT_EQ(offer.confirm_label, "Tentar de novo");
  EXPECT_FALSE(offer.danger);
  const std::optional<std::string> command = confirm_command(offer);
  ASSERT_TRUE(command);
  EXPECT_NE(command->find("apt install postgresql-client-15"), std::string::npos);
  EXPECT_NE(offer.message.find("pg_dump"), std::string::npos);
  m->copy_confirm_command();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), *command);
  // Drops the first run's queued messages, which would otherwise satisfy the same "Criando o
  // backup" check after the retry.
  test::shell().pending_toasts.clear();
  m->run_confirmed_action();
  EXPECT_TRUE(toasted("Criando o backup em " + file.string() + "…"));
  TAVOLN_WAIT_UNTIL(toasted("Backup criado em " + file.string() + " (pelo pg_dump)"));
  // One success toast: the same news again without the tool's name says nothing more.
  settle();
  EXPECT_FALSE(toasted("Backup criado em " + file.string()));
  // An ordinary failure: both failure toasts, no offer.
  m->backup().start_backup_run(file);
  TAVOLN_WAIT_UNTIL(toasted("Backup não criado"));
  EXPECT_FALSE(m->pending_confirm());
  EXPECT_TRUE(toasted("Backup não criado: pg_dump: falhou"));
  EXPECT_TRUE(toasted("Backup não criado"));
  // A restore resumes without a second confirmation.
  m->backup().start_restore_run(file);
  TAVOLN_WAIT_UNTIL(m->pending_confirm());
  EXPECT_EQ(m->pending_confirm()->confirm_label, "Tentar de novo");
  m->run_confirmed_action();
  TAVOLN_WAIT_UNTIL(toasted("Banco restaurado a partir de \"vendas.dump\""));
  // Three backup runs and two restore runs, all on the file first given: a retry does not ask for
  // it again.
  EXPECT_EQ(tools.files, (std::vector<fs::path>(5, file)));
}

// A server backup shows its bytes and a "Cancelar" while it runs; the cancel stops the job and
// says so, and the workspace's end cancels what still runs.
TEST_F(WorkspaceBackupModel, ARunningBackupShowsItsBytesAndIsCancelledByTheUserOrTheClose) {
  auto m = make();
  // Holding the shared pointers lets the test read the cancel flag after the model has dropped the
  // run or been destroyed.
  std::vector<std::shared_ptr<db::BackupProgress>> seen;
  std::mutex mutex;
  m->backup().set_jobs({[&](const fs::path&, const db::Connection&,
                            const std::shared_ptr<db::BackupProgress>& progress)
                            -> std::expected<std::string, db::ToolError> {
                          {
                            std::lock_guard lock(mutex);
                            seen.push_back(progress);
                          }
                          // 13,107,200 / 1,048,576 = 12.5, shown below as "12,5 MB".
                          progress->bytes.store(13'107'200);
                          // The job ends only when cancelled, so every run started with it has to
                          // be stopped or its worker would loop forever.
                          while (!progress->cancelled.load())
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                          return std::unexpected(db::ToolError(std::string("cancelado")));
                        },
                        {},
                        {}});
  QSignalSpy changed(m.get(), &WorkspaceModel::backups_changed);
  const fs::path file = test::shell_dir() / "vendas.dump";
  m->backup().start_backup_run(file);
  ASSERT_EQ(m->backup().running_backups().size(), 1u);
  EXPECT_EQ(m->backup().running_backups()[0].file, file);
  TAVOLN_WAIT_UNTIL(m->backup().running_backups()[0].progress->bytes.load() > 0);
  EXPECT_EQ(
      backup_progress_text(file.string(), m->backup().running_backups()[0].progress->bytes.load()),
      "Criando o backup em " + file.string() + "… 12,5 MB");
  TAVOLN_WAIT_UNTIL(changed.count() >= 2);  // the ticker redraws while it runs
  m->backup().cancel_backup(m->backup().running_backups()[0].id);
  // The run leaves the list as soon as it is cancelled, without waiting for the job to return.
  EXPECT_TRUE(m->backup().running_backups().empty());
  TAVOLN_WAIT_UNTIL(toasted("Backup cancelado: nenhum arquivo foi alterado"));
  // The job does return an error, but after a cancel it must not be reported as a failure.
  EXPECT_FALSE(toasted("Backup não criado"));
  // Closing the workspace stops a backup still running.
  m->backup().start_backup_run(file);
  // The job must have recorded its progress before the close, or there would be no seen[1] to
  // examine.
  TAVOLN_WAIT_UNTIL([&] {
    std::lock_guard lock(mutex);
    return seen.size() == 2;
  }());
  m->close_workspace();
  EXPECT_TRUE(m->backup().running_backups().empty());
  EXPECT_TRUE(seen[1]->cancelled.load());
  // Even without the close, the model's end stops it.
  auto other = make();
  other->backup().set_jobs({[&](const fs::path&, const db::Connection&,
                                const std::shared_ptr<db::BackupProgress>& progress)
                                -> std::expected<std::string, db::ToolError> {
                              {
                                std::lock_guard lock(mutex);
                                seen.push_back(progress);
                              }
                              while (!progress->cancelled.load())
                                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                              return std::unexpected(db::ToolError(std::string("cancelado")));
                            },
                            {},
                            {}});
  other->backup().start_backup_run(file);
  TAVOLN_WAIT_UNTIL([&] {
    std::lock_guard lock(mutex);
    return seen.size() == 3;
  }());
  // Destroys the model without close_workspace, leaving the cancel to its destruction.
  other.reset();
  EXPECT_TRUE(seen[2]->cancelled.load());
  // The jobs capture seen and mutex by reference, so they must have left their loops before these
  // locals go away.
  settle();
}

// Covers the singular, the last value below 1024 that stays in bytes, and the decimal comma: 1536
// / 1024 gives "1,5 KB". The ull suffix matters, as 3 << 30 does not fit a 32-bit int.
TEST(WorkspaceBackupTexts, ProgressTextsCountTheBytes) {
  EXPECT_EQ(backup_progress_text("/b.sql", 0), "Criando o backup em /b.sql… 0 bytes");
  EXPECT_EQ(backup_progress_text("/b.sql", 1), "Criando o backup em /b.sql… 1 byte");
  EXPECT_EQ(backup_progress_text("/b.sql", 1023), "Criando o backup em /b.sql… 1023 bytes");
  EXPECT_EQ(backup_progress_text("/b.sql", 1536), "Criando o backup em /b.sql… 1,5 KB");
  EXPECT_EQ(backup_progress_text("/b.sql", 3ull << 30), "Criando o backup em /b.sql… 3,0 GB");
}

TEST_F(WorkspaceBackupModel, SummariesForAiGoToTheClipboard) {
  auto m = make();
  // Emptied so that the text read later can only come from this copy.
  QApplication::clipboard()->clear();
  m->run_quick_action(QuickAction::CopySchemaForAi);
  EXPECT_TRUE(m->ai().running());
  m->ai().copy_schema();  // dropped while the first runs
  settle();
  EXPECT_FALSE(m->ai().running());
  const std::string whole = QApplication::clipboard()->text().toStdString();
  EXPECT_TRUE(whole.starts_with("SQLite database \"loja.db\" — 2 tables, 1 views.\n")) << whole;
  EXPECT_NE(whole.find("TABLE clientes (~1 rows)"), std::string::npos) << whole;
  // Kept in a variable because toasts() builds a new vector on each call, and the count needs both
  // ends of the same one. A count of 1 also shows that the second request was dropped; the 3
  // objects are two tables and a view.
  const auto all = toasts();
  EXPECT_EQ(std::ranges::count(all, std::string("Esquema copiado para IA (3 objetos)")), 1);
  m->ai().copy_table("pedidos");
  settle();
  const std::string one = QApplication::clipboard()->text().toStdString();
  EXPECT_TRUE(one.starts_with("Table \"pedidos\" from SQLite database \"loja.db\".\n")) << one;
  EXPECT_NE(one.find("TABLE pedidos (~0 rows)"), std::string::npos) << one;
  // clientes is listed because pedidos refers to it through cliente_id.
  EXPECT_NE(one.find("Related tables:\n  clientes(id PK, nome)\n"), std::string::npos) << one;
  EXPECT_TRUE(toasted("Resumo da tabela copiado para IA"));
}

}  // namespace
}  // namespace tavoln::ui
