// The workspace's choosers on files whose names are no UTF-8, offscreen on real SQLite files:
// the entry picked in the program's own chooser reaches the import, the backup and the restore
// by its exact bytes, and each job does its work on that file.
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTreeView>

#include "app/window/window_fixture.h"
#include "components/ui/button.h"
#include "components/ui/file_chooser.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "screens/import_dialog/import_dialog.h"
#include "screens/workspace/workspace_parts.h"
#include "screens/workspace/workspace_screen.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

namespace fs = std::filesystem;

// Both tests put the bytes 0xFF and 0xFE, which never occur in UTF-8, into real file or folder
// names. Such a name does not survive a round trip through QString, so a job that rebuilt its path
// from the drawn text would miss the file.
class WorkspaceChosenNames : public test::WindowTest {
 protected:
  WorkspaceScreen* show() {
    const fs::path path = dir_ / "loja.db";
    {
      // The inner scope drops the creating handle first; the file, now holding one row 'um', is
      // then reopened without the create flag, as an existing database.
      auto c = db::open_sqlite_file(path, true, false);
      EXPECT_TRUE(c) << c.error();
      EXPECT_TRUE(db::execute_script(*c, "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('um')"));
    }
    auto c = db::open_sqlite_file(path, false, false);
    EXPECT_TRUE(c);
    auto* ws = new WorkspaceScreen(*c, std::nullopt);
    root()->set_screen(ws);
    QApplication::processEvents();
    return ws;
  }
  FileChooser* wait_dialog() {
    FileChooser* dialog = nullptr;
    // The lambda assigns and tests in one step, so the result is null after a 5 second timeout and
    // callers must check it.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return (dialog = window_->findChild<FileChooser*>()); }, 5000));
    return dialog;
  }
  // In `folder`, picks the listed entry drawn as `row` (when given), puts `typed` in the name
  // field (when given) and confirms, as a user does with the mouse and keys.
  void pick(const fs::path& folder, const QString& row, const QString& typed) {
    FileChooser* dialog = wait_dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->set_folder(folder);
    // The folder has to be current and its listing finished before rows are looked up, or the
    // search would run on the wrong entries.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !dialog->busy() && dialog->folder() == folder; }, 5000));
    QApplication::processEvents();
    if (!row.isEmpty()) {
      QAbstractItemModel* m = dialog->list_view()->model();
      int found = -1;
      // Compares the drawn text, not the bytes. Without a break, the last of several entries drawn
      // alike wins.
      for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == row) found = r;
      // A fatal failure here leaves only this helper; the calling test goes on.
      ASSERT_GE(found, 0) << row.toStdString();
      dialog->list_view()->setCurrentIndex(m->index(found, 0));
    }
    if (!typed.isEmpty()) dialog->select_file(typed);
    // The pointer turns null if the dialog is destroyed, so hidden and deleted both count as
    // closed.
    QPointer<FileChooser> open(dialog);
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 5000));
    QApplication::processEvents();
    // processEvents leaves deferred deletions waiting. Flushing them keeps a closed chooser from
    // being found by the next wait_dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Matches by prefix, so a message may go on with details after `start`.
  bool toasted(const std::string& start) const {
    return std::ranges::any_of(globals_->toasts.toasts(),
                               [&](const auto& t) { return t.message.starts_with(start); });
  }
  std::string toasts_text() const {
    std::string out;
    for (const auto& t : globals_->toasts.toasts()) out += t.message + "\n";
    return out;
  }
};

TEST_F(WorkspaceChosenNames, TheImportReadsTheFilePickedByItsBytes) {
  globals_->tabs.set_import_dialog(
      [](ImportDialogOpen open) -> DataDialogPanel* { return new ImportDialog(std::move(open)); });
  auto* ws = show();
  const fs::path file = dir_ / "bad\xff\xfe.csv";
  std::ofstream(file, std::ios::binary) << "a\n1\n2\n";
  ws->model().data_dialogs().pick_import_file(std::nullopt);
  // Each byte that is no UTF-8 is drawn as one U+FFFD, hence two of them here.
  pick(dir_, QString::fromUtf8("bad\ufffd\ufffd.csv"), {});
  auto* dialog = static_cast<ImportDialog*>(ws->import_dialog());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->model().path(), file.string());
  TAVOLN_WAIT_UNTIL(dialog->body_current() && !dialog->model().preview_loading());
  ASSERT_TRUE(dialog->model().preview()) << dialog->model().preview_error().value_or("");
  dialog->model().start_import();
  TAVOLN_WAIT_UNTIL(!dialog->model().running());
  ASSERT_TRUE(std::holds_alternative<import_state::Done>(dialog->model().state()))
      << (dialog->model().status() ? dialog->model().status()->text : "");
  // The two odd bytes became one underscore each in the table's name; the line "a" is the header,
  // leaving 2 rows.
  auto rows = db::run_script(ws->model().connection(), "SELECT count(*) FROM bad__", 0, 1);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(db::value_to_string(rows->rows.cell(0, 0)), "2");
}

TEST_F(WorkspaceChosenNames, TheBackupAndTheRestoreUseThePickedNamesBytes) {
  auto* ws = show();
  // The literal is split because "d" is a hex digit: "\xfedir" would read as the escape \xfed.
  const fs::path folder = dir_ /
                          "exp\xff\xfe"
                          "dir";
  fs::create_directories(folder);
  ws->run_tool_command(ToolCommand::Backup);
  pick(folder, {}, QStringLiteral("copia.db"));
  // Waiting for either outcome lets a failed backup end the wait at once and print its toasts.
  TAVOLN_WAIT_UNTIL(toasted("Backup criado") || toasted("Backup não criado"));
  ASSERT_TRUE(toasted("Backup criado")) << toasts_text();
  ASSERT_TRUE(fs::exists(folder / "copia.db"));
  fs::rename(folder / "copia.db", dir_ / "bad\xff\xfe.db");
  // With the table emptied, the 'um' read at the end can only come from the restored file.
  ASSERT_TRUE(db::execute_script(ws->model().connection(), "DELETE FROM t"));

  ws->run_tool_command(ToolCommand::Restore);
  pick(dir_, QString::fromUtf8("bad\ufffd\ufffd.db"), {});
  // The question comes once the file was checked in the background.
  TAVOLN_WAIT_UNTIL(ws->confirm_frame() != nullptr);
  auto* panel = ws->confirm_frame()->findChild<ConfirmPanel*>();
  ASSERT_NE(panel, nullptr);
  QTest::mouseClick(panel->ok(), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(toasted("Banco restaurado") || toasted("Não"));
  ASSERT_TRUE(toasted("Banco restaurado")) << toasts_text();
  auto rows = db::run_script(ws->model().connection(), "SELECT v FROM t", 0, 1);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(db::value_to_string(rows->rows.cell(0, 0)), "um");
}

}  // namespace
}  // namespace tavoln::ui
