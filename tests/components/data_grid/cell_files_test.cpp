// Cell files against real temporary files: the size limit and its texts, the atomic write, what
// the model makes of a finished read (the anchored cell even after rows moved, or nothing), what
// saving asks of the owner, and the grid's dialogs from the click to the notice.
#include "components/data_grid/cell_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QApplication>

#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_fixture.h"
#include "components/data_grid/grid_model.h"
#include "components/kit_fixture.h"
#include "components/ui/file_chooser.h"
#include "platform/background.h"
#include "support/chosen_file_cases.h"
#include "support/golden.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln::ui {
namespace {

namespace fs = std::filesystem;
using db::CellValue;

// The folder is named after the running test, so call this only inside one: current_test_info is
// null elsewhere. Keep the result in a variable when a test needs the same folder twice.
fs::path temp_dir() {
  return tavoln::test::fresh_temp_dir(
      std::string("cell-files-") + testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Copies by the string's length, so NUL bytes survive if the caller built the string with an
// explicit length.
db::SharedBytes shared(const std::string& s) {
  return std::make_shared<const std::vector<std::uint8_t>>(s.begin(), s.end());
}

// A null pointer and empty contents both give "", so a test that must tell them apart checks the
// pointer first.
std::string text_of(const db::SharedBytes& b) { return b ? std::string(b->begin(), b->end()) : ""; }

// Columns id, foto; rows id = 0, 1, 2, ... with foto Blob, Bytes and NULL in turn.
void load(DataGridModel& grid, std::size_t rows) {
  std::vector<db::ResultColumn> cols = {
      {db::SharedText("id"), db::SharedText("int4"), std::nullopt},
      {db::SharedText("foto"), db::SharedText("bytea"), std::nullopt}};
  std::vector<db::Row> out;
  for (std::size_t r = 0; r < rows; ++r) {
    // Rows 0 and 3 hold a Blob, 1 and 4 the Bytes "b1" and "b4", 2 and 5 NULL. The tests choose
    // their rows by this pattern. The digit is '0' + r, so it is a decimal digit only for rows
    // below 10.
    CellValue foto = r % 3 == 0   ? CellValue::blob(40)
                     : r % 3 == 1 ? CellValue::bytes({'b', static_cast<std::uint8_t>('0' + r)})
                                  : CellValue::null();
    out.push_back({CellValue::integer(static_cast<std::int64_t>(r)), std::move(foto)});
  }
  grid.set_result(std::move(cols), std::move(out), false);
}

TEST(CellFiles, SizeTexts) {
  // The unit follows from the byte count before rounding: 1048575 is one byte short of a MB, so it
  // stays in KB and rounds to "1024.0 KB". One byte more than 64 MB disappears in the rounding.
  const std::vector<std::pair<std::uint64_t, const char*>> cases = {
      {0, "0 B"},          {500, "500 B"},        {1023, "1023 B"},
      {1024, "1.0 KB"},    {1536, "1.5 KB"},      {1048575, "1024.0 KB"},
      {3145728, "3.0 MB"}, {67108864, "64.0 MB"}, {67108865, "64.0 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(cell_file_size_text(bytes), text) << bytes;
  EXPECT_EQ(mib_text(67108864), "64.0 MB");
  EXPECT_EQ(cell_save_file_name("foto"), "foto.bin");
  EXPECT_EQ(cell_save_file_name(""), ".bin");
}

// A proposed name never leaves the chosen folder nor holds what a file system refuses.
TEST(CellFiles, ProposedNamesStayInTheFolder) {
  // Each refused character becomes one underscore: the two dots and the slash of "../a" give
  // three. Control characters, DEL among them, are replaced as well, while accented letters stay.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../a/b:c*", "___a_b_c_"},    {"..\\x", "___x"},          {"a?\"<>|b", "a_____b"},
      {"nl\ntab\t\x7f", "nl_tab__"}, {"preço_ção", "preço_ção"},
  };
  for (const auto& [name, part] : cases) {
    EXPECT_EQ(file_name_part(name), part) << name;
    const std::string file = cell_save_file_name(name);
    EXPECT_EQ(file, part + ".bin");
    // If a separator were left in the name, filename() would return only the part after it and the
    // two would differ.
    EXPECT_EQ(fs::path(file).filename().string(), file) << name;
  }
}

TEST(CellFiles, ReadTakesAFileUpToTheLimit) {
  const fs::path dir = temp_dir();
  const fs::path path = dir / "grande.bin";
  // The stream is a temporary, closed at the end of this statement, so the byte is on disk before
  // the file is resized.
  std::ofstream(path, std::ios::binary).put('x');
  fs::resize_file(path, kCellFileLimit);  // sparse: exactly the limit
  auto read = read_cell_file(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ((*read)->size(), kCellFileLimit);
  EXPECT_EQ((*read)->front(), 'x');
  // One byte over is refused, so the limit itself is still allowed.
  fs::resize_file(path, kCellFileLimit + 1);
  read = read_cell_file(path);
  ASSERT_FALSE(read);
  // Both sizes read 64.0 MB because the extra byte is lost in rounding to one decimal.
  EXPECT_EQ(read.error(), "O arquivo tem 64.0 MB: o limite para carregar numa célula é 64.0 MB");
  read = read_cell_file(dir / "nada.bin");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "o arquivo ou a pasta não existe");
}

TEST(CellFiles, WriteCreatesOrReplacesTheFile) {
  const fs::path dir = temp_dir();
  const fs::path path = dir / "foto.bin";
  ASSERT_TRUE(write_cell_file(path, shared("primeira")));
  EXPECT_EQ(tavoln::test::read_file(path), "primeira");
  // The new contents are shorter than the old, 3 bytes after 8, so a write over the old file
  // without cutting it would leave a tail. They also start with a NUL, which must not end the
  // data.
  ASSERT_TRUE(write_cell_file(path, shared(std::string("\0\1\2", 3))));
  EXPECT_EQ(tavoln::test::read_file(path), std::string("\0\1\2", 3));
  // A missing parent folder is reported and not created.
  const auto refused = write_cell_file(dir / "falta" / "foto.bin", shared("x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "o arquivo ou a pasta não existe");
}

TEST(CellFiles, WriteKeepsWhatTheUserHasAtTheChosenName) {
  // The length is given because the literal holds a NUL: without it the string would end after
  // four of the six bytes.
  const db::SharedBytes bytes = shared(std::string("\x89PNG\0\1", 6));
  tavoln::test::expect_chosen_file_rules(
      temp_dir(), [&](const fs::path& path) { return write_cell_file(path, bytes); },
      std::string("\x89PNG\0\1", 6));
}

class CellFilesModel : public ::testing::Test, protected test::GridEventLog {
 protected:
  void SetUp() override {
    record_events(grid_);
    grid_.set_editable(true);
    load(grid_, 6);
  }
  std::vector<Notice> notices() const { return events_of<Notice>(); }
  std::size_t edits_changed() const { return events_of<EditsChanged>().size(); }
  DataGridModel grid_;
};

TEST_F(CellFilesModel, AFinishedReadLandsInTheChosenCellEvenAfterRowsMoved) {
  // Loaded row 4 is id 4 only until the sort. The anchor has to remember the row itself, since the
  // position will mean another row when the read ends.
  const CellAnchor anchor = grid_.anchor_cell(RowRef::loaded(4), 1);  // id 4
  // While the dialog is open: a sort and a new row on top move the row.
  grid_.sort_in_memory(0, SortDirection::Descending);
  grid_.add_row();
  // The sort and the new row may have sent events of their own, and the counts below are for the
  // finished load alone.
  events_.clear();
  grid_.finish_cell_load(anchor, shared(std::string(1536, 'z')));
  const auto value = grid_.effective_cell_value(RowRef::loaded(1), 1);  // id 4 now
  // Confirms the position the test relies on: in descending order id 4 follows id 5, so it is
  // loaded row 1. The new row on top doesn't shift this, because new rows are numbered apart.
  ASSERT_EQ(std::get<std::int64_t>(grid_.loaded_cell(1, 0)->v), 4);
  ASSERT_TRUE(value && std::holds_alternative<db::BytesValue>(value->v));
  EXPECT_EQ(std::get<db::BytesValue>(value->v).bytes->size(), 1536u);
  // The file becomes a pending edit, which is why the notice asks the user to save.
  EXPECT_EQ(grid_.edits().size(), 1u);
  EXPECT_EQ(edits_changed(), 1u);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].text,
            "Arquivo carregado (1.5 KB). Salve as alterações para gravar no banco.");
  EXPECT_FALSE(notices()[0].error);

  // A new row keeps its anchor while rows are added above it.
  const CellAnchor fresh = grid_.anchor_cell(RowRef::new_row(0), 1);
  grid_.add_row();
  grid_.finish_cell_load(fresh, shared("abc"));
  // New rows are added at the front, so the anchored row moved from index 0 to 1. The row now at 0
  // must keep its untouched DEFAULT.
  EXPECT_EQ(grid_.new_rows()[1][1], CellValue::bytes({'a', 'b', 'c'}));
  EXPECT_EQ(grid_.new_rows()[0][1], std::nullopt);
}

TEST_F(CellFilesModel, AReadForACellThatLeftTheGridChangesNothing) {
  struct Case {
    const char* what;
    std::function<void(DataGridModel&)> meanwhile;
  };
  // The new result has the same cells as the old one, so an anchor that only compared position or
  // contents would wrongly match. The filter leaves just id 5, while the anchor is on id 2.
  const std::vector<Case> cases = {
      {"a new result", [](DataGridModel& g) { load(g, 6); }},
      {"a filter hides the row",
       [](DataGridModel& g) {
         g.open_column_filter(0, 0, 0);
         g.commit_column_filter("5");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round starts from a result of its own, so what the previous case did to the grid
    // doesn't decide this one.
    load(grid_, 6);
    const CellAnchor anchor = grid_.anchor_cell(RowRef::loaded(2), 1);
    c.meanwhile(grid_);
    events_.clear();
    grid_.finish_cell_load(anchor, shared("abc"));
    EXPECT_TRUE(grid_.edits().empty());
    EXPECT_EQ(edits_changed(), 0u);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].text, std::string("Não foi possível carregar: ") + kCellLeftGrid);
    EXPECT_TRUE(notices()[0].error);
  }
  // A removed new row, and a failed read.
  grid_.add_row();
  const CellAnchor fresh = grid_.anchor_cell(RowRef::new_row(0), 1);
  grid_.select_target(RowTarget{RowRef::new_row(0)});
  // Deleting a selected new row takes it out of the grid, since there is nothing in the database
  // to mark for deletion.
  grid_.toggle_delete_selected();
  events_.clear();
  grid_.finish_cell_load(fresh, shared("abc"));
  EXPECT_EQ(notices().back().text, std::string("Não foi possível carregar: ") + kCellLeftGrid);
  // Here the cell is still present and the read itself failed, so the notice carries the reader's
  // own error text and no edit is made.
  grid_.finish_cell_load(grid_.anchor_cell(RowRef::loaded(0), 1),
                         std::unexpected(std::string("permissão negada")));
  EXPECT_EQ(notices().back().text, "Não foi possível carregar: permissão negada");
  EXPECT_TRUE(notices().back().error);
  EXPECT_TRUE(grid_.edits().empty());
}

TEST_F(CellFilesModel, WhatSavingACellAsks) {
  grid_.sort_in_memory(0, SortDirection::Descending);  // shown 5, 4, 3, 2, 1, 0
  // One new row holds a Blob and the other is all DEFAULT. Both must refuse to save, so the checks
  // at the end hold whichever of the two comes first.
  grid_.add_new_row({std::nullopt, CellValue::blob(3)});
  grid_.add_new_row({std::nullopt, std::nullopt});
  events_.clear();
  // Loaded row 2 holds id 3: a Blob the owner fetches, named by its load position.
  EXPECT_EQ(grid_.cell_bytes_to_save(RowRef::loaded(2), 1), std::nullopt);
  ASSERT_EQ(events_.size(), 1u);
  const auto& asked = std::get<SaveCellRequested>(events_[0]);
  EXPECT_EQ(asked.column, "foto");
  // The sorted position is 2, but the owner is asked for row 3, the place the row had when loaded,
  // because the sort exists only in the grid.
  EXPECT_EQ(asked.row, 3u);
  // Loaded row 1 holds id 4: Bytes the grid has.
  const auto bytes = grid_.cell_bytes_to_save(RowRef::loaded(1), 1);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(text_of(*bytes), "b4");
  // A pending file is saved as it stands.
  grid_.set_pending_edit(RowRef::loaded(0), 1, CellValue::bytes({'n', 'o', 'v', 'o'}));
  EXPECT_EQ(text_of(*grid_.cell_bytes_to_save(RowRef::loaded(0), 1)), "novo");
  events_.clear();
  // NULL, a number, a Blob of a new row, a DEFAULT cell: nothing to save.
  EXPECT_FALSE(grid_.cell_bytes_to_save(RowRef::loaded(3), 1));
  EXPECT_FALSE(grid_.cell_bytes_to_save(RowRef::loaded(3), 0));
  EXPECT_FALSE(grid_.cell_bytes_to_save(RowRef::new_row(0), 1));
  EXPECT_FALSE(grid_.cell_bytes_to_save(RowRef::new_row(1), 1));
  // One error notice per refused call: four calls, four notices, and no request to the owner among
  // them is expected.
  ASSERT_EQ(notices().size(), 4u);
  for (const auto& n : notices()) {
    EXPECT_EQ(n.text, kNothingToSave);
    EXPECT_TRUE(n.error);
  }
}

class CellFilesView : public test::GridViewTest, protected test::GridEventLog {
 protected:
  void SetUp() override {
    // Has to come first: the grid is created inside window_, which the kit's set-up provides.
    KitTest::SetUp();
    grid_ = new DataGrid(window_.get());
    grid_->setGeometry(0, 0, 600, 300);
    grid_->model().set_editable(true);
    // Some tests count events without clearing the log first, so the steps after this one must not
    // send any.
    record_events(grid_->model());
    load(grid_->model(), 6);
    window_->show();
    grid_->refresh();
  }
  // Returns null when no chooser exists. A closed one is still found until Qt has really deleted
  // it, which matters when a test opens several.
  FileChooser* dialog() const { return window_->findChild<FileChooser*>(); }
  // Runs the event loop until the grid has sent a notice.
  const Notice* wait_for_notice() {
    // Bounded, so a notice that never comes fails the test instead of hanging it. Each round looks
    // at the log first, then lets the pool finish and gives the UI thread up to 5 ms for what was
    // posted. The first notice in the log is returned, so clear older ones before waiting for a
    // new one. The pointer leads into events_ and must not be used after the log changes.
    for (int i = 0; i < 2000; ++i) {
      for (const auto& e : events_) {
        if (const auto* n = std::get_if<Notice>(&e)) return n;
      }
      platform::wait_for_background();
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return nullptr;
  }
};

TAVOLN_TEST_LABELS(CellFilesView, threads);

TEST_F(CellFilesView, LoadingAFileWhileRowsShiftFillsTheChosenCell) {
  const fs::path dir = temp_dir();
  tavoln::test::write_file(dir / "foto.png", std::string(500, 'p'));
  // Returns with the dialog still open, which lets the test change the grid before a file is
  // chosen.
  grid_->load_cell_from_file(RowRef::loaded(2), 1);
  FileChooser* d = dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->confirm_label(), "Carregar");
  EXPECT_EQ(d->mode(), FileChooser::Mode::Open);
  // Rows added on top while the dialog is open.
  grid_->add_row();
  grid_->add_row();
  d->select_file(QString::fromStdString((dir / "foto.png").string()));
  // The slot is looked up by name at run time, so renaming it would not stop the build: the call
  // would do nothing and the wait below would run out.
  QMetaObject::invokeMethod(d, "accept");
  const Notice* n = wait_for_notice();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->text, "Arquivo carregado (500 B). Salve as alterações para gravar no banco.");
  const auto value = grid_->model().effective_cell_value(RowRef::loaded(2), 1);
  ASSERT_TRUE(value && std::holds_alternative<db::BytesValue>(value->v));
  EXPECT_EQ(std::get<db::BytesValue>(value->v).bytes->size(), 500u);
  // Both rows added on top keep DEFAULT: the file must not land in whatever is now at the old
  // place on screen.
  EXPECT_EQ(grid_->model().new_rows()[0][1], std::nullopt);
  EXPECT_EQ(grid_->model().new_rows()[1][1], std::nullopt);
}

TEST_F(CellFilesView, SavingBytesWritesTheFileAndABlobGoesToTheOwner) {
  grid_->save_cell_to_file(RowRef::loaded(3), 1);  // id 3: a Blob
  // The grid doesn't hold a Blob's contents, so it opens no dialog and hands the request on.
  EXPECT_EQ(dialog(), nullptr);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(std::get<SaveCellRequested>(events_[0]).row, 3u);
  events_.clear();

  grid_->save_cell_to_file(RowRef::loaded(1), 1);  // id 1: Bytes "b1"
  FileChooser* d = dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->mode(), FileChooser::Mode::Save);
  ASSERT_FALSE(d->selected_path().empty());
  // The proposed name comes from the column, with .bin added.
  EXPECT_TRUE(QString::fromStdString(d->selected_path().string()).endsWith("/foto.bin"));
  const fs::path target = temp_dir() / "salvo.bin";
  d->select_file(QString::fromStdString(target.string()));
  QMetaObject::invokeMethod(d, "accept");
  const Notice* n = wait_for_notice();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->text, "Salvo em " + target.string());
  EXPECT_FALSE(n->error);
  EXPECT_EQ(tavoln::test::read_file(target), "b1");
}

TEST_F(CellFilesView, ASaveStartsInTheLastFolderElseAnExistingDownloadsElseHome) {
  // A home without Downloads: the chooser opens on the home folder, not on a missing one.
  const fs::path home = temp_dir();
  const fs::path elsewhere = home / "outra pasta";
  fs::create_directories(elsewhere);
  // Both variables are replaced: the home decides the fallback folder, and moving the
  // configuration folder keeps the machine's own settings from naming another Downloads. ScopedEnv
  // holds them for the whole test.
  tavoln::test::ScopedEnv env_home("HOME", home.string());
  tavoln::test::ScopedEnv env_config("XDG_CONFIG_HOME", (home / ".config").string());
  ASSERT_FALSE(fs::exists(home / "Downloads"));
  grid_->save_cell_to_file(RowRef::loaded(1), 1);
  FileChooser* d = dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->folder(), home);
  d->select_file(QString::fromStdString((elsewhere / "um.bin").string()));
  QMetaObject::invokeMethod(d, "accept");
  ASSERT_NE(wait_for_notice(), nullptr);
  events_.clear();
  // Processing events in the wait loop doesn't carry out deferred deletes, so they are sent
  // explicitly. Otherwise dialog() could find the closed chooser and the next checks would read
  // its folder.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The next one starts where that file went.
  fs::create_directories(home / "Downloads");
  grid_->save_cell_to_file(RowRef::loaded(1), 1);
  d = dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->folder(), elsewhere);
  d->reject();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // A grid with no save of its own yet starts in Downloads, now that it exists.
  auto* other = new DataGrid(window_.get());
  load(other->model(), 6);
  other->save_cell_to_file(RowRef::loaded(1), 1);
  d = dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->folder(), home / "Downloads");
  d->reject();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CellFilesView, ACancelledDialogChangesNothing) {
  grid_->load_cell_from_file(RowRef::loaded(0), 1);
  ASSERT_NE(dialog(), nullptr);
  dialog()->reject();
  // Events, pool, events again: work started by mistake gets the time to finish and report, so the
  // empty log below means that nothing was started.
  QApplication::processEvents();
  platform::wait_for_background();
  QApplication::processEvents();
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(grid_->model().edits().empty());
}

}  // namespace
}  // namespace tavoln::ui
