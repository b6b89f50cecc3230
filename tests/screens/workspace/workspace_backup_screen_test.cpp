// The workspace's backup and restore offscreen on real SQLite files: the tools menu's commands
// through the real save dialog and file chooser, the restore confirmation, and the install
// offer of a missing client program with its command line, copy button and retry.
#include <atomic>
#include <thread>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "app/window/window_fixture.h"
#include "components/ui/button.h"
#include "components/ui/file_chooser.h"
#include "components/ui/style.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "screens/workspace/backup_progress.h"
#include "screens/workspace/fake_table_view.h"
#include "screens/workspace/workspace_parts.h"
#include "screens/workspace/workspace_screen.h"
#include "support/sqlite_file.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

namespace fs = std::filesystem;

class WorkspaceBackupScreen : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    globals_->db_prefs.path = dir_ / "databases.json";
    globals_->tabs.add<tab_open::Table>([](const db::Connection&, const tab_open::Table& t) {
      return new FakeTableView(TabKind::Table, t.table, t.table, t.is_view);
    });
  }
  WorkspaceScreen* show() {
    const fs::path path = dir_ / "loja.db";
    {
      auto c = db::open_sqlite_file(path, true, false);
      EXPECT_TRUE(c) << c.error();
      EXPECT_TRUE(db::execute_script(*c, "CREATE TABLE clientes (id INTEGER PRIMARY KEY);"));
    }
    auto c = db::open_sqlite_file(path, false, false);
    EXPECT_TRUE(c);
    auto* ws = new WorkspaceScreen(*c, std::nullopt);
    root()->set_screen(ws);
    QApplication::processEvents();
    return ws;
  }
  bool toasted(const std::string& text) const {
    return std::ranges::any_of(globals_->toasts.toasts(),
                               [&](const auto& t) { return t.message == text; });
  }
  FileChooser* wait_dialog() {
    FileChooser* dialog = nullptr;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return (dialog = window_->findChild<FileChooser*>()); }, 5000));
    return dialog;
  }
  // The chooser checks the path off the UI thread before it answers and closes.
  void choose(FileChooser* dialog, const fs::path& file) {
    QPointer<FileChooser> open(dialog);
    dialog->select_file(QString::fromStdString(file.string()));
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 5000));
    QApplication::processEvents();
  }
};

TEST_F(WorkspaceBackupScreen, BackupAndRestoreThroughTheirDialogs) {
  auto* ws = show();
  ws->run_tool_command(ToolCommand::Backup);
  FileChooser* save = wait_dialog();
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->mode(), FileChooser::Mode::Save);
  ASSERT_FALSE(save->selected_path().empty());
  EXPECT_EQ(save->selected_path().string(), (dir_ / "loja-backup.db").string());
  const fs::path target = dir_ / "copia.db";
  choose(save, target);
  TAVOLN_WAIT_UNTIL(toasted("Backup criado em " + target.string()));
  ASSERT_TRUE(fs::exists(target));
  // The chooser deletes itself once answered.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(window_->findChild<FileChooser*>(), nullptr);

  ws->model().tabs().open_table_tab("clientes", false);
  ws->run_tool_command(ToolCommand::Restore);
  FileChooser* open = wait_dialog();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->mode(), FileChooser::Mode::Open);
  EXPECT_EQ(open->confirm_label(), "Restaurar");
  choose(open, target);
  // The question comes once the file was checked in the background.
  TAVOLN_WAIT_UNTIL(ws->confirm_frame() != nullptr);
  auto* panel = ws->confirm_frame()->findChild<ConfirmPanel*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->copy_command(), nullptr);
  EXPECT_EQ(panel->ok()->label(), "Substituir o banco");
  save_shot(window_, "workspace-restore-confirm.png");
  QTest::mouseClick(panel->ok(), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(toasted("Banco restaurado a partir de \"copia.db\""));
  EXPECT_EQ(static_cast<FakeTableView*>(ws->tab_view(0))->restored_reloads, 1);
}

TEST_F(WorkspaceBackupScreen, TheInstallOfferShowsItsCommandAndRetries) {
  auto* ws = show();
  int runs = 0;
  ws->model().backup().set_jobs(
      {[&runs](const fs::path&, const db::Connection&, const std::shared_ptr<db::BackupProgress>&)
           -> std::expected<std::string, db::ToolError> {
         if (runs++ == 0)
           return std::unexpected(db::ToolError(
               db::MissingToolError{"\"mysqldump\" não foi encontrado neste computador",
                                    db::ClientToolKind::Mariadb, std::nullopt}));
         return std::string("mysqldump");
       },
       {},
       {}});
  const fs::path file = dir_ / "vendas-2026-03-05.sql";
  ws->model().backup().start_backup_run(file);
  TAVOLN_WAIT_UNTIL(ws->confirm_frame() != nullptr);
  auto* panel = ws->confirm_frame()->findChild<ConfirmPanel*>();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->copy_command(), nullptr);
  EXPECT_EQ(panel->ok()->label(), "Tentar de novo");
  EXPECT_FALSE(panel->danger());
  EXPECT_EQ(panel->icon(), Icon::Wrench);  // an offer, not a success
  // The command line fits its box beside the copy button, and the box sits above the footer.
  const QRect box = panel->command_rect();
  const QRect copy = panel->copy_command()->geometry();
  EXPECT_TRUE(box.contains(copy)) << box.x() << "," << box.y() << " " << copy.x();
  const QString command = QString::fromStdString(*confirm_command(*ws->model().pending_confirm()));
  EXPECT_LE(QFontMetrics(mono_font(12)).horizontalAdvance(command), copy.x() - box.x() - 18);
  EXPECT_LT(box.bottom(), panel->ok()->geometry().top() - 14);
  EXPECT_TRUE(panel->copy_command()->isVisible());
  const QImage shot = save_shot(window_, "workspace-tool-offer.png");
  EXPECT_FALSE(shot.isNull());
  QTest::mouseClick(panel->copy_command(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), command);
  EXPECT_TRUE(toasted("Comando copiado"));
  QTest::mouseClick(panel->ok(), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(toasted("Backup criado em " + file.string() + " (pelo mysqldump)"));
  EXPECT_EQ(ws->confirm_frame(), nullptr);
  EXPECT_EQ(runs, 2);
}

// The running backup's notice sits over the content, shows the whole line with its bytes, and
// its "Cancelar" stops the job; it goes when no backup runs.
TEST_F(WorkspaceBackupScreen, TheRunningBackupShowsItsBytesAndCancels) {
  auto* ws = show();
  std::atomic<bool> stopped{false};
  ws->model().backup().set_jobs({[&stopped](const fs::path&, const db::Connection&,
                                            const std::shared_ptr<db::BackupProgress>& progress)
                                     -> std::expected<std::string, db::ToolError> {
                                   progress->bytes.store(2048);
                                   while (!progress->cancelled.load())
                                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                   stopped.store(true);
                                   return std::unexpected(db::ToolError(std::string("cancelado")));
                                 },
                                 {},
                                 {}});
  const fs::path file = dir_ / "vendas-2026-03-05.dump";
  ws->model().backup().start_backup_run(file);
  BackupProgressPanel* panel = ws->backup_progress();
  ASSERT_NE(panel, nullptr);
  const std::uint64_t id = ws->model().backup().running_backups().at(0).id;
  const QString expected =
      QString::fromStdString("Criando o backup em " + file.string() + "… 2,0 KB");
  TAVOLN_WAIT_UNTIL(panel->text_of(id) && panel->text_of(id)->toolTip() == expected);
  EXPECT_TRUE(panel->isVisible());
  // The line fits its label: a path too long for the window is cut in its middle, the bytes
  // stay in view and the whole line is in the tooltip.
  QLabel* text = panel->text_of(id);
  EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()), text->width());
  EXPECT_TRUE(text->text().startsWith("Criando o backup em ")) << text->text().toStdString();
  EXPECT_TRUE(text->text().endsWith("vendas-2026-03-05.dump… 2,0 KB") ||
              text->text().endsWith(" 2,0 KB"))
      << text->text().toStdString();
  // Wide enough, the whole line shows.
  window_->resize(1600, window_->height());
  QApplication::processEvents();
  panel->place();
  EXPECT_EQ(text->text(), expected);
  EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()), text->width());
  EXPECT_TRUE(panel->parentWidget()->rect().contains(panel->geometry()));
  Button* cancel = panel->cancel_of(id);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->label(), "Cancelar");
  EXPECT_TRUE(cancel->isVisible());
  save_shot(window_, "workspace-backup-progress.png");
  QTest::mouseClick(cancel, Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(toasted("Backup cancelado: nenhum arquivo foi alterado"));
  EXPECT_TRUE(stopped.load());
  EXPECT_FALSE(panel->isVisible());
}

}  // namespace
}  // namespace tavoln::ui
