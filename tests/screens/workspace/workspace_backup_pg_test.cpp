// The workspace's backup and restore through the real client programs on the test
// PostgreSQL server, in a database of the test's own: the backup file written by pg_dump,
// and its restore bringing the table back to its backed-up rows.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <QApplication>
#include <QTest>

#include "app/shell/globals.h"
#include "db/base/cell_value.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "screens/workspace/workspace_model.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

namespace fs = std::filesystem;

// Uses two connections: one stays outside the test's database to create and drop it, the other
// works inside it. They must be separate because PostgreSQL does not drop a database from a
// session connected to it.
class WorkspaceBackupPg : public testing::Test {
 protected:
  // Each test process has a database of its own: the tests run side by side.
  const std::string database_ = "bkw_workspace_backup_" + std::to_string(::getpid());
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    // The drop that follows removes a database left behind by an earlier process with the same id.
    // Its result is ignored because normally there is nothing to drop.
    admin_ = test::open_pg();
    (void)db::execute_script(*admin_, "DROP DATABASE IF EXISTS " + database_);
    ASSERT_TRUE(db::execute_script(*admin_, "CREATE DATABASE " + database_));
    // Takes the common test settings and changes only the database name, so both connections reach
    // the same server.
    db::PgConnectSettings s = test::pg_test_settings();
    s.config.dbname = database_;
    conn_ = test::open_pg(s);
    ASSERT_TRUE(db::execute_script(*conn_,
                                   "CREATE TABLE itens (id int PRIMARY KEY, nome text);"
                                   "INSERT INTO itens VALUES (1, 'um'), (2, 'dois');"));
  }
  void TearDown() override {
    // The test's own connection goes first, then FORCE ends any other session still in the
    // database, which would otherwise block the drop. The admin connection is empty if the setup
    // stopped before opening it.
    conn_.reset();
    if (admin_)
      (void)db::execute_script(*admin_, "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
  }
  // Compares the whole text, so a toast that merely begins the same way does not count.
  static bool toasted(const std::string& text) {
    for (const auto& q : test::shell().pending_toasts)
      if (q.text == text) return true;
    return false;
  }
  // Returns -1 when the query fails or gives no row, a value no real count can have, so a failure
  // cannot pass for an expected number.
  static std::int64_t rows(const db::Connection& c) {
    auto r = db::run_script(c, "SELECT count(*) FROM itens", 0, 1);
    return r && !r->rows.empty() ? std::get<std::int64_t>(r->rows.at(0).at(0).v) : -1;
  }
  std::optional<db::Connection> admin_, conn_;
};
TAVOLN_TEST_LABELS(WorkspaceBackupPg, pg);

// Going to another database ends a backup of the one left behind, and says so.
TEST_F(WorkspaceBackupPg, SwitchingTheDatabaseCancelsTheRunningBackup) {
  WorkspaceModel m(*conn_, std::nullopt);
  m.start();
  // Shared with the job by value, so the flag stays alive even if the job ends after this test has
  // returned. It is atomic because the job writes it while the test polls it.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  m.backup().set_jobs({[cancelled](const fs::path&, const db::Connection&,
                                   const std::shared_ptr<db::BackupProgress>& progress)
                           -> std::expected<std::string, db::ToolError> {
                         // Runs until cancelled, for at most 20 s.
                         for (int i = 0; i < 4000 && !progress->cancelled.load(); ++i)
                           std::this_thread::sleep_for(std::chrono::milliseconds(5));
                         // Records why the loop ended: true after a cancel, false if it merely ran
                         // out of time.
                         cancelled->store(progress->cancelled.load());
                         return std::unexpected(db::ToolError(std::string("cancelado")));
                       },
                       {},
                       {}});
  m.backup().start_backup_run(test::fresh_temp_dir("bkw_pg_switch") / "loja.dump");
  // The run is listed as soon as it is started, so the switch below is certain to meet a backup in
  // progress.
  ASSERT_EQ(m.backup().running_backups().size(), 1u);
  bool replaced = false;
  // Connected before the switch is requested, so the signal cannot be missed.
  QObject::connect(&m, &WorkspaceModel::connection_replaced, &m,
                   [&](const db::Connection&, const db::DbTarget&) { replaced = true; });
  m.switch_database("postgres");
  TAVOLN_WAIT_UNTIL(replaced);
  EXPECT_TRUE(m.backup().running_backups().empty());
  // Waited for separately: the list of runs is already empty, but the job notices the cancel only
  // at its next check, up to about 5 ms later.
  TAVOLN_WAIT_UNTIL(cancelled->load());
  EXPECT_TRUE(toasted("Backup cancelado: nenhum arquivo foi alterado"));
}

TEST_F(WorkspaceBackupPg, BackupThenRestoreThroughTheClientPrograms) {
  WorkspaceModel m(*conn_, std::nullopt);
  m.start();
  const fs::path file = test::fresh_temp_dir("bkw_pg_backup") / "loja.dump";
  m.backup().backup_file_chosen(file);
  // Either outcome ends the wait, so a failed backup is reported at once by the assertion below
  // instead of running into the timeout.
  TAVOLN_WAIT_UNTIL(toasted("Backup criado em " + file.string() + " (pelo pg_dump)") ||
                    std::ranges::any_of(test::shell().pending_toasts, [](const auto& q) {
                      return q.text.starts_with("Backup não criado");
                    }));
  ASSERT_TRUE(toasted("Backup criado em " + file.string() + " (pelo pg_dump)"));
  EXPECT_FALSE(toasted("Backup criado em " + file.string()));  // one success toast
  EXPECT_TRUE(m.backup().running_backups().empty());
  ASSERT_GT(fs::file_size(file), 0u);
  // Changes the table after the backup was written. The count of 3 is then confirmed, so the final
  // 2 can only come from the restore.
  ASSERT_TRUE(db::execute_script(*conn_, "INSERT INTO itens VALUES (3, 'três')"));
  ASSERT_EQ(rows(*conn_), 3);
  m.backup().start_restore_run(file);
  TAVOLN_WAIT_UNTIL(toasted("Banco restaurado a partir de \"loja.dump\"") ||
                    std::ranges::any_of(test::shell().pending_toasts,
                                        [](const auto& q) { return q.kind == ToastKind::Error; }));
  ASSERT_TRUE(toasted("Banco restaurado a partir de \"loja.dump\""));
  // Reads through the connection opened in the setup, which must still work after the restore.
  EXPECT_EQ(rows(*conn_), 2);
}

// A plain backup restored into its own database puts the backed-up rows back, as the
// confirmation says; a script with a shell line is refused in Portuguese and runs nothing.
TEST_F(WorkspaceBackupPg, APlainBackupRestoresOverItsOwnDatabaseAndAShellLineIsRefused) {
  WorkspaceModel m(*conn_, std::nullopt);
  m.start();
  const fs::path dir = test::fresh_temp_dir("bkw_pg_plain");
  const fs::path file = dir / "loja.sql";
  m.backup().backup_file_chosen(file);
  TAVOLN_WAIT_UNTIL(std::ranges::any_of(test::shell().pending_toasts, [](const auto& q) {
    return q.text.starts_with("Backup criado em ") || q.text.starts_with("Backup não criado");
  }));
  ASSERT_TRUE(toasted("Backup criado em " + file.string() + " (pelo pg_dump)"));
  // Changes one row and adds another, because a restore that only adds missing rows would leave
  // both differences in place.
  ASSERT_TRUE(db::execute_script(*conn_,
                                 "UPDATE itens SET nome = 'mudou'; INSERT INTO itens "
                                 "VALUES (3, 'três')"));
  m.backup().start_restore_run(file);
  TAVOLN_WAIT_UNTIL(toasted("Banco restaurado a partir de \"loja.sql\"") ||
                    std::ranges::any_of(test::shell().pending_toasts,
                                        [](const auto& q) { return q.kind == ToastKind::Error; }));
  ASSERT_TRUE(toasted("Banco restaurado a partir de \"loja.sql\""));
  // Joining the names in id order checks content and count in one value: an unrestored row 1 would
  // give "mudou", and a surviving row 3 would add "três".
  auto names = db::run_script(*conn_, "SELECT string_agg(nome, ',' ORDER BY id) FROM itens", 0, 1);
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(db::value_to_string(names->rows.at(0).at(0)), "um,dois");

  // This file would exist only if the shell line in the script below had been run.
  const fs::path marker = dir / "marker";
  const fs::path hostile = dir / "hostil.sql";
  std::ofstream(hostile) << "DELETE FROM itens;\n\\! touch " << marker.string() << "\n";
  m.backup().start_restore_run(hostile);
  const std::string refused =
      "Linha 2 do arquivo: O arquivo traz um comando do psql (começado por \"\\\"), que uma "
      "restauração não roda";
  // Also ends if the restore is reported as done, so a script wrongly accepted fails at the next
  // check instead of timing out.
  TAVOLN_WAIT_UNTIL(toasted(refused) || toasted("Banco restaurado a partir de \"hostil.sql\""));
  EXPECT_TRUE(toasted(refused));
  EXPECT_FALSE(fs::exists(marker));
  // Both rows are still there, so the DELETE before the refused line had no effect either.
  EXPECT_EQ(rows(*conn_), 2);
}

}  // namespace
}  // namespace tavoln::ui
