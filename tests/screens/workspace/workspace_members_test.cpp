// The objects the workspace model owns, each alone without the model, on a real SQLite file
// and the test's shell: the schema lists keep the newest load only; the data dialogs' slot
// guards the import, picks the export's table and remembers its folder; the backup asks before
// a restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QSignalSpy>

#include "app/shell/globals.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "screens/workspace/workspace_backup.h"
#include "screens/workspace/workspace_data_dialogs.h"
#include "screens/workspace/workspace_schema.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// A schema list row with just a name and the view flag; the other fields of the entry keep their
// defaults.
db::TableEntry entry(const char* name, bool is_view) {
  db::TableEntry e;
  e.name = db::SharedText(std::string_view(name));
  e.is_view = is_view;
  return e;
}

// A message may already be among the shown toasts or still wait in the queue, so both are
// searched. The shown ones keep their words in `message`, the queued ones in `text`.
bool toasted(const std::string& text) {
  for (const auto& t : test::shell().toasts.toasts())
    if (t.message == text) return true;
  return std::ranges::any_of(test::shell().pending_toasts,
                             [&](const auto& q) { return q.text == text; });
}

class WorkspaceMembersTest : public testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs on an unopened
  // connection.
  void SetUp() override {
    path_ = test::shell_dir() / "partes.db";
    auto c = db::open_sqlite_file(path_, true, false);
    ASSERT_TRUE(c) << c.error();
    connection_ = *c;
  }
  std::filesystem::path path_;
  db::Connection connection_;
};

TEST_F(WorkspaceMembersTest, SchemaAppliesOnlyTheNewestLoad) {
  WorkspaceSchema schema;
  QSignalSpy changed(&schema, &WorkspaceSchema::changed);
  // Starting the second load makes the first number outdated at once, before either load has
  // answered.
  const auto first = schema.begin_load();
  const auto second = schema.begin_load();
  EXPECT_FALSE(schema.apply_load(first, {entry("velha", false)}, {}));
  EXPECT_TRUE(schema.apply_load(second, {entry("clientes", false), entry("ativos", true)}, {}));
  EXPECT_EQ(changed.count(), 1);
  // The names keep the load's order and include the view; `listed_as_view` tells the two apart and
  // answers false for a name not in the list.
  EXPECT_EQ(schema.table_names(), (std::vector<std::string>{"clientes", "ativos"}));
  EXPECT_TRUE(schema.listed_as_view("ativos"));
  EXPECT_FALSE(schema.listed_as_view("clientes"));
  EXPECT_FALSE(schema.listed_as_view("outra"));
  QSignalSpy reload(&schema, &WorkspaceSchema::reload_requested);
  schema.reload();
  EXPECT_EQ(reload.count(), 1);
}

TEST_F(WorkspaceMembersTest, DataDialogsGuardPickAndRemember) {
  WorkspaceSchema schema;
  // The guard captures this flag by reference, so setting it to true further down changes the
  // answer for dialogs that already exist.
  bool allowed = false;
  WorkspaceDataDialogs dialogs(connection_, schema,
                               [&](GuardedOperation, std::string_view) { return allowed; });
  QSignalSpy picks(&dialogs, &WorkspaceDataDialogs::import_file_pick_requested);
  std::vector<ImportDialogOpen> opens;
  QObject::connect(&dialogs, &WorkspaceDataDialogs::import_dialog_requested,
                   [&](const ImportDialogOpen& o) { opens.push_back(o); });
  std::vector<std::string> exports;
  QObject::connect(&dialogs, &WorkspaceDataDialogs::export_dialog_requested,
                   [&](const std::string& t) { exports.push_back(t); });

  // Refused by the guard: nothing opens.
  dialogs.pick_import_file(std::nullopt);
  dialogs.open_import_dialog("/tmp/x.csv");
  EXPECT_EQ(picks.count(), 0);
  EXPECT_TRUE(opens.empty());

  allowed = true;
  // The inner `begin_load` runs first, so its number is the newest and the list is taken. The view
  // stands first on purpose: the import must skip it, the export must pick it.
  schema.apply_load(schema.begin_load(), {entry("ativos", true), entry("clientes", false)}, {});
  dialogs.open_import_dialog("/tmp/x.csv", "clientes");
  // Fatal, because `front()` on an empty vector is undefined. The reference taken next would
  // dangle if `opens` grew, so it is read before the later calls.
  ASSERT_EQ(opens.size(), 1u);
  const ImportDialogOpen& open = opens.front();
  EXPECT_EQ(open.tables, std::vector<std::string>{"clientes"});  // views left out
  EXPECT_EQ(open.target_table, "clientes");

  // A running import keeps its dialog; its close drops the slot.
  dialogs.set_import_dialog_running([] { return true; });
  // The callback reports a running import, so this second request is dropped and the count stays
  // at 1.
  dialogs.open_import_dialog("/tmp/y.csv");
  EXPECT_EQ(opens.size(), 1u);
  QSignalSpy closed(&dialogs, &WorkspaceDataDialogs::import_dialog_closed);
  dialogs.on_import_dialog_event(dialog_event::Close{});
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(dialogs.import_dialog_open());

  // The export opens for the shown table, else the first listed one.
  dialogs.open_export_dialog(std::string("pedidos"));
  // "pedidos" was taken as given although it is not listed; without a name the first listed entry
  // is used, here the view "ativos".
  dialogs.open_export_dialog(std::nullopt);
  EXPECT_EQ(exports, (std::vector<std::string>{"pedidos", "ativos"}));
  dialogs.export_finished("3 linhas em 1 arquivo", "/tmp/saida");
  EXPECT_EQ(dialogs.last_export_folder(), std::filesystem::path("/tmp/saida"));
  EXPECT_TRUE(toasted("3 linhas em 1 arquivo"));
}

TEST_F(WorkspaceMembersTest, BackupAsksBeforeARestore) {
  // Declared before `backup`, whose confirm callback writes into it by reference, so it outlives
  // the object that holds the callback.
  std::optional<PendingConfirm> asked;
  WorkspaceBackup backup(
      connection_, {[](GuardedOperation, std::string_view) { return true; },
                    [&](PendingConfirm c) { asked = std::move(c); }, [] { return "partes"; },
                    [] { return std::optional<std::filesystem::path>(); }, [] { return true; }});
  QSignalSpy chooser(&backup, &WorkspaceBackup::restore_file_pick_requested);
  // This only emits the request for a file chooser. The test plays the chooser's part and passes
  // the path to `restore_file_chosen` itself.
  backup.pick_restore_file();
  EXPECT_EQ(chooser.count(), 1);
  const std::filesystem::path copy = test::shell_dir() / "copia.db";
  // The unnamed stream closes at the end of this statement, so the file is complete on disk before
  // the restore looks at it.
  std::ofstream(copy) << "copia";
  backup.restore_file_chosen(copy);
  // The question may arrive after the call has returned, hence the wait. Its action is inspected
  // but not run, so nothing is restored here.
  TAVOLN_WAIT_UNTIL(asked);
  EXPECT_TRUE(std::holds_alternative<confirm_action::Restore>(asked->action));
}

}  // namespace
}  // namespace tavoln::ui
