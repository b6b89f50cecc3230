// The file chooser over real folders in a temporary folder, offscreen: what a folder lists and
// in which order, the file kinds, entering folders and going back, typing a path, the question
// before a file is replaced, a folder that changes or cannot be read under the dialog, names
// no file system should hold, hidden files behind their toggle and the GTK bookmarks.
#include "components/ui/file_chooser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "components/ui/check_box.h"
#include "components/ui/file_dialog.h"
#include "components/ui/folder_listing.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

namespace fs = std::filesystem;

TAVOLN_TEST_LABELS(FolderListing, threads);
TAVOLN_TEST_LABELS(FileChooserUse, threads);

// Creates or truncates a file of exactly `bytes` letters x. A `modified` of 0 leaves the time the
// system gave it. The ASSERT inside ends only this helper, so the test that called it runs on
// after a failure.
void write(const fs::path& file, std::size_t bytes, std::time_t modified = 0) {
  std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
  if (modified) {
    // The first element is the access time and the second the modification time. The stream above
    // was a temporary, already closed here, so no late flush can move the time set now.
    const timespec when[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), when, 0), 0);
  }
}

// The arranged order comes back as indices into `listing.entries`. The listing itself stays
// untouched, so one reading of the disk can serve any number of orders.
std::vector<std::string> shown_names(const FolderListing& listing, const FolderOrder& order) {
  std::vector<std::string> out;
  for (std::uint32_t i : arrange_folder(listing, order))
    out.push_back(listing.entries[i].name.toStdString());
  return out;
}

TEST(FolderListing, FoldersFirstThenFilesInTheOrderAsked) {
  const fs::path dir = test::fresh_temp_dir("chooser-order");
  fs::create_directories(dir / "zeta");
  fs::create_directories(dir / "Beta");
  fs::create_directories(dir / ".oculta");
  // Sizes and dates both rise as A.db, arquivo10.CSV, b.csv, arquivo2.csv, água.txt. By name
  // arquivo2.csv comes before arquivo10.CSV and both before b.csv, so a sort that fell back to
  // names would show.
  write(dir / "b.csv", 30, 1'700'000'300);
  write(dir / "A.db", 10, 1'700'000'100);
  write(dir / QString::fromUtf8("água.txt").toStdString(), 50, 1'700'000'500);
  write(dir / "arquivo10.CSV", 20, 1'700'000'200);
  write(dir / "arquivo2.csv", 40, 1'700'000'400);
  write(dir / ".escondido.csv", 1);
  // Read once for all the cases. Hidden names must already be in this listing, since the last case
  // gets them from it by its order alone.
  const FolderListing listing = read_folder(dir);
  ASSERT_TRUE(listing.error.isEmpty()) << listing.error.toStdString();
  const std::string agua = "água.txt";
  // The members of an order are, in turn, the sort key, descending, the name patterns, folders
  // only and hidden names; those left out keep their defaults. Descending by name also turns the
  // folders round, to zeta, Beta, but they stay above the files.
  struct Case {
    const char* what;
    FolderOrder order;
    std::vector<std::string> names;
  } cases[] = {
      {"by name, accents and numbers as people read them",
       {},
       {"Beta", "zeta", "A.db", agua, "arquivo2.csv", "arquivo10.CSV", "b.csv"}},
      {"by name, descending",
       {FolderSort::Name, true, {}, false},
       {"zeta", "Beta", "b.csv", "arquivo10.CSV", "arquivo2.csv", agua, "A.db"}},
      {"by size",
       {FolderSort::Size, false, {}, false},
       {"Beta", "zeta", "A.db", "arquivo10.CSV", "b.csv", "arquivo2.csv", agua}},
      {"by date, newest first",
       {FolderSort::Modified, true, {}, false},
       {"Beta", "zeta", agua, "arquivo2.csv", "b.csv", "arquivo10.CSV", "A.db"}},
      {"one kind, whatever the case of its extension",
       {FolderSort::Name, false, filter_patterns("Arquivos CSV (*.csv)"), false},
       {"Beta", "zeta", "arquivo2.csv", "arquivo10.CSV", "b.csv"}},
      {"every file",
       {FolderSort::Name, false, filter_patterns(all_files_filter()), false},
       {"Beta", "zeta", "A.db", agua, "arquivo2.csv", "arquivo10.CSV", "b.csv"}},
      {"folders only", {FolderSort::Name, false, {}, true}, {"Beta", "zeta"}},
      {"hidden names too",
       {FolderSort::Name, false, {}, false, true},
       {".oculta", "Beta", "zeta", ".escondido.csv", "A.db", agua, "arquivo2.csv", "arquivo10.CSV",
        "b.csv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown_names(listing, c.order), c.names);
  }
}

// `truncated` means that something was left out, not that the limit was reached: 25 files under a
// limit of 10 set it, the same 25 under a limit of 25 do not. Which ten are kept is not checked.
TEST(FolderListing, ALongFolderIsReadOnlyUpToTheLimit) {
  const fs::path dir = test::fresh_temp_dir("chooser-limit");
  for (int i = 0; i < 25; ++i) write(dir / ("f" + std::to_string(i)), 1);
  const FolderListing some = read_folder(dir, true, 10);
  EXPECT_EQ(some.entries.size(), 10u);
  EXPECT_TRUE(some.truncated);
  const FolderListing all = read_folder(dir, true, 25);
  EXPECT_EQ(all.entries.size(), 25u);
  EXPECT_FALSE(all.truncated);
}

// A failed reading is told by the listing itself: no entries and a whole sentence in `error`, with
// the full path in quotes and the reason before the final stop. A missing path and a path that is
// a file give different reasons.
TEST(FolderListing, UnreadableFoldersGiveTheReasonInPortuguese) {
  const fs::path dir = test::fresh_temp_dir("chooser-unreadable");
  write(dir / "arquivo.txt", 1);
  struct Case {
    fs::path folder;
    const char* why;
  } cases[] = {{dir / "sumiu", "a pasta não existe"}, {dir / "arquivo.txt", "não é uma pasta"}};
  for (const Case& c : cases) {
    const FolderListing listing = read_folder(c.folder);
    EXPECT_TRUE(listing.entries.empty());
    EXPECT_EQ(listing.error.toStdString(),
              "Não foi possível ler a pasta \"" + c.folder.string() + "\": " + c.why + ".");
  }
}

// Matching ignores case, so "rel" finds Relatorios too. The matches come folders first and then by
// name, with 2 before 10.
TEST(FolderListing, CompletionsStartWithWhatIsTyped) {
  const fs::path dir = test::fresh_temp_dir("chooser-complete");
  fs::create_directories(dir / "Relatorios");
  for (const char* f : {"relatorio-2.csv", "relatorio-10.csv", "resumo.txt", "outro.csv"})
    write(dir / f, 1);
  const FolderListing listing = read_folder(dir, false);
  auto names = [&](const QString& prefix, bool folders_only, std::size_t limit) {
    std::vector<QString> out;
    for (std::uint32_t i : complete_in_folder(listing, prefix, folders_only, limit))
      out.push_back(listing.entries[i].name);
    return out;
  };
  EXPECT_EQ(names("rel", false, 10),
            (std::vector<QString>{"Relatorios", "relatorio-2.csv", "relatorio-10.csv"}));
  EXPECT_EQ(names("rel", true, 10), (std::vector<QString>{"Relatorios"}));
  // Four names start with "r". The limit of 2 is applied in the shown order, so the folder and
  // relatorio-2.csv stay while relatorio-10.csv and resumo.txt drop out.
  EXPECT_EQ(names("r", false, 2), (std::vector<QString>{"Relatorios", "relatorio-2.csv"}));
  EXPECT_TRUE(names("x", false, 10).empty());
  // Hidden names complete once a "." is typed, as in a shell.
  write(dir / ".relatorio-oculto", 1);
  // A listing is a snapshot: the file just written is seen only after a second reading, hence a
  // second lambda over `again`.
  const FolderListing again = read_folder(dir, false);
  auto again_names = [&](const QString& prefix) {
    std::vector<QString> out;
    for (std::uint32_t i : complete_in_folder(again, prefix, false, 10))
      out.push_back(again.entries[i].name);
    return out;
  };
  // Still the three visible names: the hidden file would need the dot in the prefix to be offered.
  EXPECT_EQ(again_names("rel").size(), 3u);
  EXPECT_EQ(again_names(".rel"), (std::vector<QString>{".relatorio-oculto"}));
}

// Newline and tab become their visible pictures, U+2400 plus the code: 0x0A gives U+240A and 0x09
// gives U+2409. A byte that is not valid UTF-8 becomes U+FFFD, and so does the right-to-left
// override U+202E, which would otherwise make "txt.exe" read as "exe.txt" on screen.
TEST(FolderListing, ControlCharactersAndBadBytesAreDrawnAsPlainText) {
  EXPECT_EQ(drawn_name("linha\nnova.txt"), QString::fromUtf8("linha\u240anova.txt"));
  EXPECT_EQ(drawn_name("tab\there"), QString::fromUtf8("tab\u2409here"));
  EXPECT_EQ(drawn_name("\xff.db"), QString::fromUtf8("\ufffd.db"));
  EXPECT_EQ(drawn_name("users\u202etxt.exe"), QString::fromUtf8("users\ufffdtxt.exe"));
}

// A chooser over a folder of the temporary folder, opened over a shown window.
class FileChooserUse : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_temp_dir("chooser-use");
    // As the program runs: sizes and dates in Brazilian Portuguese.
    saved_locale_ = QLocale();
    // The default locale belongs to the whole process, so TearDown has to put the saved one back
    // or later tests would format with this one.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    owner_.resize(900, 600);
    owner_.show();
  }
  void TearDown() override {
    // The pointer is null when the dialog has already gone. Deleting it here matters because its
    // signal handler holds `this`, which must outlive it.
    if (chooser_) delete chooser_.data();
    // Carries out the deletions queued with deleteLater now, while the fixture and its window
    // still exist, instead of in the middle of a later test.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QLocale::setDefault(saved_locale_);
  }

  // Opens a dialog and returns once its first listing is in. It does not clear `chosen_`: a test
  // that opens a second dialog and waits for an answer must reset it first, or the wait ends at
  // once on the old one.
  FileChooser* open(FileChooser::Mode mode, const fs::path& folder, QStringList filters = {}) {
    chooser_ = new_file_dialog(&owner_, mode, folder, filters);
    // The answer is kept in two forms, the text the signal carries and the path asked from the
    // dialog. The path is read inside the handler, while the dialog is sure to exist.
    QObject::connect(chooser_, &FileChooser::file_selected, [this](const QString& path) {
      chosen_ = path.toStdString();
      chosen_bytes_ = chooser_->selected_path();
    });
    chooser_->open();
    settle();
    return chooser_;
  }
  // Waits until no listing, sort or check is on its way.
  void settle() {
    // The dialog may be deleted during the wait, which nulls the pointer and counts as settled.
    // Running out of time marks the test failed but still returns to it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !chooser_ || !chooser_->busy(); }, kTavolnWaitMs));
    QApplication::processEvents();
  }
  // The first column's texts as drawn, from top to bottom. A name with a newline appears here with
  // its picture, not with its bytes.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    QAbstractItemModel* m = chooser_->list_view()->model();
    for (int r = 0; r < m->rowCount(); ++r)
      out.push_back(m->index(r, 0).data().toString().toStdString());
    return out;
  }
  // Rows are found by their drawn name. The text returned for a missing row keeps it apart from an
  // empty cell, which is the right answer for a folder's size.
  QString cell(const QString& name, int column) const {
    QAbstractItemModel* m = chooser_->list_view()->model();
    for (int r = 0; r < m->rowCount(); ++r)
      if (m->index(r, 0).data().toString() == name) return m->index(r, column).data().toString();
    return "(sem linha)";
  }
  int row_of(const QString& name) const {
    const std::vector<std::string> all = rows();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i] == name.toStdString()) return static_cast<int>(i);
    return -1;
  }
  // Making a row current is what fills the name field, so `accept()` can follow directly. If the
  // row is missing, the ASSERT leaves only this helper and the test goes on with the previous
  // selection.
  void select(const QString& name) {
    const int r = row_of(name);
    ASSERT_GE(r, 0) << name.toStdString();
    chooser_->list_view()->setCurrentIndex(chooser_->list_view()->model()->index(r, 0));
  }
  // Null while no question is open, which makes it usable as the condition of a wait. Callers wait
  // for it before they pass it to `click`.
  QMessageBox* question() const { return chooser_->findChild<QMessageBox*>("replace"); }
  // Finds the button by its exact text, so the label is tested as well. It returns straight after
  // the click, because the box may close then and the loop must not go on over it.
  void click(QMessageBox* box, const QString& label) {
    for (QAbstractButton* b : box->buttons())
      if (b->text() == label) return b->click();
    ADD_FAILURE() << "no button " << label.toStdString();
  }

  fs::path dir_;
  QLocale saved_locale_;
  QWidget owner_;
  // Turns null by itself when the dialog is destroyed, so tests can ask whether it still exists.
  QPointer<FileChooser> chooser_;
  // Empty means that no answer came, which an empty string could not tell from an answer.
  std::optional<std::string> chosen_;
  fs::path chosen_bytes_;  // the answer's exact path
};

TEST_F(FileChooserUse, ListsTheFolderInPortugueseWithItsKinds) {
  fs::create_directories(dir_ / "backups");
  // The time is local both here and in the column, so 14:05 comes back in any time zone. A day of
  // 28 cannot be taken for a month, so a swapped date format would show.
  write(dir_ / "loja.db", 2048, QDateTime(QDate(2026, 12, 28), QTime(14, 5)).toSecsSinceEpoch());
  write(dir_ / "notas.txt", 1);
  // Only the database kind is passed in, and the dialog itself adds the entry for all files at the
  // end. The first kind is in force on opening, so notas.txt is missing from the first rows.
  open(FileChooser::Mode::Open, dir_, {"Bancos SQLite (*.db *.sqlite)"});
  EXPECT_EQ(chooser_->windowTitle(), "Abrir arquivo");
  EXPECT_EQ(chooser_->confirm_label(), "Abrir");
  EXPECT_EQ(chooser_->name_filters(),
            (QStringList{"Bancos SQLite (*.db *.sqlite)", "Todos os arquivos (*)"}));
  EXPECT_EQ(chooser_->folder(), dir_);
  EXPECT_EQ(rows(), (std::vector<std::string>{"backups", "loja.db"}));
  QAbstractItemModel* m = chooser_->list_view()->model();
  std::vector<QString> headers;
  for (int c = 0; c < m->columnCount(); ++c)
    headers.push_back(m->headerData(c, Qt::Horizontal).toString());
  EXPECT_EQ(headers, (std::vector<QString>{"Nome", "Tamanho", "Tipo",
                                           QString::fromUtf8("Data de modificação")}));
  EXPECT_EQ(cell("backups", 2), "Pasta");
  EXPECT_EQ(cell("loja.db", 2), "Banco SQLite");
  EXPECT_EQ(cell("backups", 1), "");
  EXPECT_EQ(cell("loja.db", 1), QLocale().formattedDataSize(2048));
  // 2048 bytes are 2 KiB, and the comma shows that the Brazilian locale was used. The line before
  // would hold in any locale, since it formats with the same default.
  EXPECT_TRUE(cell("loja.db", 1).startsWith("2,00")) << cell("loja.db", 1).toStdString();
  EXPECT_EQ(cell("loja.db", 3), "28/12/2026 14:05");
  // Every column is wide enough for its header and its texts.
  QHeaderView* header = chooser_->list_view()->header();
  const QFontMetrics fm(chooser_->list_view()->font());
  // Starts at 1: the name column is left out of the width check.
  for (int c = 1; c < 4; ++c) {
    EXPECT_GT(header->sectionSize(c), fm.horizontalAdvance(headers[static_cast<std::size_t>(c)]))
        << c;
    EXPECT_GT(header->sectionSize(c), fm.horizontalAdvance(cell("loja.db", c))) << c;
  }

  // Index 1 is the entry for all files, which brings notas.txt back.
  chooser_->findChild<QComboBox*>("filters")->setCurrentIndex(1);
  settle();
  EXPECT_EQ(rows(), (std::vector<std::string>{"backups", "loja.db", "notas.txt"}));
  EXPECT_EQ(cell("notas.txt", 2), "Documento de texto");
  // A click on a header sorts by it (folders stay first); a second click reverses it.
  header->setSortIndicator(1, Qt::AscendingOrder);
  settle();
  EXPECT_EQ(rows(), (std::vector<std::string>{"backups", "notas.txt", "loja.db"}));
  header->setSortIndicator(1, Qt::DescendingOrder);
  settle();
  EXPECT_EQ(rows(), (std::vector<std::string>{"backups", "loja.db", "notas.txt"}));
}

TEST_F(FileChooserUse, FoldersAreEnteredAndLeftByMouseAndKeys) {
  fs::create_directories(dir_ / "a" / "b");
  write(dir_ / "a" / "b" / "fundo.db", 1);
  open(FileChooser::Mode::Open, dir_);
  QTreeView* list = chooser_->list_view();
  list->setFocus();
  select("a");
  QTest::keyClick(list, Qt::Key_Return);
  settle();
  EXPECT_EQ(chooser_->folder(), dir_ / "a");
  EXPECT_EQ(chooser_->location_field()->text().toStdString(), (dir_ / "a").string());
  // The rectangle is valid only if the row exists and is laid out, so it is taken after the new
  // folder has settled and checked before the mouse uses it.
  const QRect b = list->visualRect(list->model()->index(row_of("b"), 0));
  ASSERT_TRUE(b.isValid());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, b.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, b.center());
  settle();
  EXPECT_EQ(chooser_->folder(), dir_ / "a" / "b");
  EXPECT_EQ(rows(), (std::vector<std::string>{"fundo.db"}));
  // Alt+Up goes to the parent, from a/b to a, and Backspace in the list then does the same, from a
  // to the start folder.
  QTest::keyClick(chooser_, Qt::Key_Up, Qt::AltModifier);
  settle();
  EXPECT_EQ(chooser_->folder(), dir_ / "a");
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Backspace);
  settle();
  EXPECT_EQ(chooser_->folder(), dir_);
  // Alt+Left goes back through the visited folders, not up the tree. The last one visited before
  // the start folder was a; going up would have left the start folder instead.
  QTest::keyClick(chooser_, Qt::Key_Left, Qt::AltModifier);
  settle();
  EXPECT_EQ(chooser_->folder(), dir_ / "a");
  // A folder typed in the path bar.
  QLineEdit* location = chooser_->location_field();
  location->setFocus();
  // The field already holds the current path, so it is selected for the typing to replace it.
  location->selectAll();
  QTest::keyClicks(location, QString::fromStdString((dir_ / "a" / "b").string()));
  QTest::keyClick(location, Qt::Key_Return);
  settle();
  EXPECT_EQ(chooser_->folder(), dir_ / "a" / "b");
  EXPECT_FALSE(chosen_);
  QTest::keyClick(chooser_, Qt::Key_Escape);
  // After Escape the dialog may be hidden or already deleted; the check accepts both.
  EXPECT_FALSE(chooser_ && chooser_->isVisible());
  EXPECT_FALSE(chosen_);
}

TEST_F(FileChooserUse, APathTypedInTheNameFieldIsCompletedAndChosen) {
  fs::create_directories(dir_ / "dados");
  for (const char* f : {"vendas-1.csv", "vendas-2.csv", "clientes.csv"})
    write(dir_ / "dados" / f, 1);
  open(FileChooser::Mode::Open, dir_);
  QLineEdit* name = chooser_->name_field();
  name->setFocus();
  // The path is relative to the folder shown, so completions must come from dados, a folder the
  // list is not showing.
  QTest::keyClicks(name, "dados/ven");
  // The completions' list is a popup window of its own.
  QAbstractItemView* completions = nullptr;
  // Completions arrive later, so this polls for a visible item view with rows among the top-level
  // windows. The dialog's own list is a child widget and is not found this way.
  TAVOLN_WAIT_UNTIL(([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* v = qobject_cast<QAbstractItemView*>(w);
          v && v->isVisible() && v->model() && v->model()->rowCount() > 0)
        completions = v;
    return completions != nullptr;
  }()));
  std::vector<std::string> offered;
  for (int r = 0; r < completions->model()->rowCount(); ++r)
    offered.push_back(completions->model()->index(r, 0).data().toString().toStdString());
  // Each offer keeps the typed "dados/" in front, so it can stand for the field's whole text.
  // clientes.csv does not match and is left out.
  EXPECT_EQ(offered, (std::vector<std::string>{"dados/vendas-1.csv", "dados/vendas-2.csv"}));
  QTest::keyClicks(name, "das-2.csv");
  QTest::keyClick(name, Qt::Key_Return);
  TAVOLN_WAIT_UNTIL(chosen_.has_value());
  EXPECT_EQ(*chosen_, (dir_ / "dados" / "vendas-2.csv").string());
  EXPECT_EQ(chosen_bytes_, dir_ / "dados" / "vendas-2.csv");
}

// In Open mode a folder's name is not an answer: Return enters it and empties the name field,
// ready for a name inside it.
TEST_F(FileChooserUse, AFolderTypedInTheNameFieldIsEntered) {
  fs::create_directories(dir_ / "sub");
  open(FileChooser::Mode::Open, dir_);
  chooser_->name_field()->setFocus();
  QTest::keyClicks(chooser_->name_field(), "sub");
  QTest::keyClick(chooser_->name_field(), Qt::Key_Return);
  settle();
  EXPECT_EQ(chooser_->folder(), dir_ / "sub");
  EXPECT_EQ(chooser_->name_field()->text().toStdString(), "");
  EXPECT_FALSE(chosen_);
}

TEST_F(FileChooserUse, ATildeStartsAtTheHomeFolderOnlyBeforeASlash) {
  const fs::path home = dir_ / "casa";
  fs::create_directories(home);
  write(home / "notas.csv", 3);
  // A tilde is a legal first letter of a file name, so "~notas.csv" must name this file and not
  // one under the home folder.
  write(dir_ / "~notas.csv", 4);
  const QByteArray saved_home = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(QString::fromStdString(home.string())));
  // The destructor puts HOME back on every way out of the test, an early return from a failed
  // check included.
  struct Restore {
    QByteArray value;
    ~Restore() { qputenv("HOME", value); }
  } restore{saved_home};

  open(FileChooser::Mode::Open, dir_);
  chooser_->name_field()->setFocus();
  QTest::keyClicks(chooser_->name_field(), "~/notas.csv");
  QTest::keyClick(chooser_->name_field(), Qt::Key_Return);
  TAVOLN_WAIT_UNTIL(chosen_.has_value());
  EXPECT_EQ(chosen_bytes_, home / "notas.csv");

  chosen_.reset();
  open(FileChooser::Mode::Open, dir_);
  chooser_->name_field()->setFocus();
  QTest::keyClicks(chooser_->name_field(), "~notas.csv");
  QTest::keyClick(chooser_->name_field(), Qt::Key_Return);
  TAVOLN_WAIT_UNTIL(chosen_.has_value());
  EXPECT_EQ(chosen_bytes_, dir_ / "~notas.csv");

  open(FileChooser::Mode::Open, dir_);
  QLineEdit* location = chooser_->location_field();
  location->setFocus();
  // A bare tilde in the path bar also stands for the home folder, with no slash after it.
  location->setText("~");
  QTest::keyClick(location, Qt::Key_Return);
  settle();
  EXPECT_EQ(chooser_->folder(), home);
}

TEST_F(FileChooserUse, SavingOverAFileAsksFirst) {
  write(dir_ / "existe.db", 1);
  open(FileChooser::Mode::Save, dir_);
  EXPECT_EQ(chooser_->confirm_label(), "Salvar");
  chooser_->select_file("existe.db");
  chooser_->accept();
  TAVOLN_WAIT_UNTIL(question() != nullptr);
  EXPECT_EQ(question()->text(),
            QString::fromUtf8("O arquivo \"existe.db\" já existe. Deseja substituí-lo?"));
  click(question(), "Cancelar");
  // A closed box that is still waiting to be deleted would be found by `question()`, and the next
  // wait would end on the old box instead of a new one.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_FALSE(chosen_);
  ASSERT_TRUE(chooser_);
  EXPECT_TRUE(chooser_->isVisible());
  // Cancelling kept the dialog open without remembering any consent, so accepting the same name
  // asks again.
  chooser_->accept();
  TAVOLN_WAIT_UNTIL(question() != nullptr);
  click(question(), "Substituir");
  // Checked without a wait: the answer has to arrive within the click on Substituir.
  ASSERT_TRUE(chosen_);
  EXPECT_EQ(*chosen_, (dir_ / "existe.db").string());

  // A new name needs no question; a missing folder is said, not chosen.
  chosen_.reset();
  open(FileChooser::Mode::Save, dir_);
  chooser_->select_file("novo.db");
  chooser_->accept();
  TAVOLN_WAIT_UNTIL(chosen_.has_value());
  EXPECT_EQ(*chosen_, (dir_ / "novo.db").string());
  chosen_.reset();
  open(FileChooser::Mode::Save, dir_);
  chooser_->select_file("sumiu/novo.db");
  chooser_->accept();
  TAVOLN_WAIT_UNTIL(!chooser_->message().isEmpty());
  EXPECT_EQ(chooser_->message().toStdString(),
            "A pasta \"" + (dir_ / "sumiu").string() + "\" não existe.");
  EXPECT_FALSE(chosen_);
}

TEST_F(FileChooserUse, AFileRemovedAfterTheListingIsNotChosen) {
  write(dir_ / "some.db", 1);
  write(dir_ / "fica.db", 1);
  open(FileChooser::Mode::Open, dir_);
  select("some.db");
  EXPECT_EQ(chooser_->name_field()->text(), "some.db");
  // The row stays in the list and the name in its field, so accepting has to look at the disk
  // again and not rely on the listing.
  fs::remove(dir_ / "some.db");
  chooser_->accept();
  TAVOLN_WAIT_UNTIL(!chooser_->message().isEmpty());
  // The message can come before the folder has been read again. Only after that second reading is
  // the removed file gone from the rows.
  settle();
  EXPECT_EQ(chooser_->message().toStdString(), "O arquivo \"some.db\" não existe.");
  EXPECT_FALSE(chosen_);
  EXPECT_EQ(rows(), (std::vector<std::string>{"fica.db"}));
  // The refusal leaves the dialog usable: the same one goes on to answer with another file.
  select("fica.db");
  chooser_->accept();
  TAVOLN_WAIT_UNTIL(chosen_.has_value());
  EXPECT_EQ(*chosen_, (dir_ / "fica.db").string());
}

// A folder becomes the current one only if it can be read. After a failure the folder, the path
// bar and the rows all stay as they were, and only the message tells of it.
TEST_F(FileChooserUse, AnUnreadableFolderLeavesTheShownOneAsItWas) {
  write(dir_ / "um.db", 1);
  write(dir_ / "arquivo.txt", 1);
  open(FileChooser::Mode::Open, dir_);
  ASSERT_EQ(rows(), (std::vector<std::string>{"arquivo.txt", "um.db"}));
  for (const char* bad : {"sumiu", "arquivo.txt"}) {
    SCOPED_TRACE(bad);
    chooser_->set_folder(dir_ / bad);
    settle();
    EXPECT_TRUE(chooser_->message().startsWith(QString::fromUtf8("Não foi possível ler a pasta")))
        << chooser_->message().toStdString();
    EXPECT_EQ(chooser_->folder(), dir_);
    EXPECT_EQ(chooser_->location_field()->text().toStdString(), dir_.string());
    EXPECT_EQ(rows(), (std::vector<std::string>{"arquivo.txt", "um.db"}));
  }
}

TEST_F(FileChooserUse, HostileNamesAreDrawnPlainAndChosenByTheirBytes) {
  // Neither byte can occur in UTF-8, so each is drawn as one U+FFFD. The drawn text would name a
  // different file, so the answer has to come from the entry's own bytes, and the test compares
  // `chosen_bytes_` and not the text.
  const std::string bad = "\xff\xfe.db";
  write(dir_ / "linha\nnova.db", 1);
  write(dir_ / bad, 1);
  open(FileChooser::Mode::Open, dir_);
  EXPECT_NE(row_of(QString::fromUtf8("linha\u240anova.db")), -1);
  select(QString::fromUtf8("\ufffd\ufffd.db"));
  chooser_->accept();
  TAVOLN_WAIT_UNTIL(chosen_.has_value());
  EXPECT_EQ(chosen_bytes_, dir_ / bad);
}

TEST_F(FileChooserUse, AFolderChooserOffersFoldersAndAnswersOne) {
  fs::create_directories(dir_ / "saida");
  write(dir_ / "arquivo.csv", 1);
  open(FileChooser::Mode::Folder, dir_);
  EXPECT_EQ(chooser_->windowTitle(), "Escolher pasta");
  EXPECT_EQ(rows(), (std::vector<std::string>{"saida"}));
  select("saida");
  chooser_->accept();
  TAVOLN_WAIT_UNTIL(chosen_.has_value());
  EXPECT_EQ(*chosen_, (dir_ / "saida").string());
  chosen_.reset();
  // With nothing selected, accepting a folder chooser answers the folder it is showing.
  open(FileChooser::Mode::Folder, dir_);
  chooser_->accept();
  TAVOLN_WAIT_UNTIL(chosen_.has_value());
  EXPECT_EQ(*chosen_, dir_.string());
}

TEST_F(FileChooserUse, HiddenFilesShowByTheToggleOrCtrlH) {
  fs::create_directories(dir_ / ".config");
  write(dir_ / ".oculto.txt", 1);
  write(dir_ / "visivel.txt", 1);
  open(FileChooser::Mode::Open, dir_);
  // A shortcut reaches only the active window: on a real display the dialog becomes it later.
  ASSERT_TRUE(QTest::qWaitForWindowActive(chooser_));
  const std::vector<std::string> plain{"visivel.txt"};
  const std::vector<std::string> all{".config", ".oculto.txt", "visivel.txt"};
  EXPECT_FALSE(chooser_->show_hidden());
  EXPECT_EQ(rows(), plain);
  auto* toggle = chooser_->findChild<CheckBox*>("hidden");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->focusPolicy(), Qt::StrongFocus);
  // Ctrl+H wherever the focus is in the dialog, the box by mouse and by Space.
  struct Step {
    const char* how;
    std::function<void()> act;
    const std::vector<std::string>& rows;
  } steps[] = {
      {"Ctrl+H in the name field",
       [&] { QTest::keyClick(chooser_->name_field(), Qt::Key_H, Qt::ControlModifier); }, all},
      {"Ctrl+H in the list",
       [&] { QTest::keyClick(chooser_->list_view(), Qt::Key_H, Qt::ControlModifier); }, plain},
      {"a click on the box", [&] { QTest::mouseClick(toggle, Qt::LeftButton); }, all},
      {"Space on the focused box",
       [&] {
         toggle->setFocus();
         QTest::keyClick(toggle, Qt::Key_Space);
       },
       plain},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.how);
    ASSERT_TRUE(QTest::qWaitForWindowActive(chooser_));
    step.act();
    // On a real display the key reaches the shortcut through the window system: wait for it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return toggle->checked() == (step.rows.size() == all.size()); }, kTavolnWaitMs));
    settle();
    EXPECT_EQ(rows(), step.rows);
    EXPECT_EQ(toggle->checked(), step.rows.size() == all.size());
  }
  // A hidden file shown is chosen as any other.
  chooser_->set_show_hidden(true);
  settle();
  select(".oculto.txt");
  chooser_->accept();
  TAVOLN_WAIT_UNTIL(chosen_.has_value());
  EXPECT_EQ(chosen_bytes_, dir_ / ".oculto.txt");
}

TEST_F(FileChooserUse, TheGtkBookmarksAreAmongThePlaces) {
  const fs::path config = dir_ / "config";
  fs::create_directories(config / "gtk-3.0");
  fs::create_directories(dir_ / "projetos 2026");
  fs::create_directories(dir_ / "sem rótulo");
  write(dir_ / "projetos 2026" / "loja.db", 1);
  // Each line is a percent-encoded address, then a space and an optional label. Without a label
  // the folder's decoded name is used: "sem%20r%C3%B3tulo" shows as "sem rótulo". The literal is
  // split before "exe" because its first e is a hexadecimal digit and would be read as part of the
  // escape.
  std::ofstream(config / "gtk-3.0" / "bookmarks")
      << "file://" << (dir_ / "projetos%202026").string() << " Meus projetos\n"
      << "file://" << (dir_ / "sumiu").string() << " Sumiu\n"
      << "file://" << (dir_ / "sem%20r%C3%B3tulo").string() << "\n"
      << "file://" << dir_.string()
      << " Aqui\t\xe2\x80\xae"
         "exe.txt\n"
      << "sftp://servidor/pasta Remota\n";
  // Set before the dialog opens, so that it finds this bookmarks file and not the one of whoever
  // runs the test.
  test::ScopedEnv env("XDG_CONFIG_HOME", config.string());
  open(FileChooser::Mode::Open, dir_);
  QListWidget* places = chooser_->places_view();
  auto labels = [&] {
    std::vector<QString> out;
    for (int i = 0; i < places->count(); ++i) out.push_back(places->item(i)->text());
    return out;
  };
  auto row_labelled = [&](const QString& label) {
    for (int i = 0; i < places->count(); ++i)
      if (places->item(i)->text() == label) return i;
    return -1;
  };
  // The bookmarks may be added after the listing has settled, so they are waited for by a label.
  // Both lambdas read the widget afresh on each call.
  TAVOLN_WAIT_UNTIL(row_labelled("Meus projetos") >= 0);
  const std::vector<QString> shown = labels();
  const std::vector<QString> bookmarks(shown.end() - 3, shown.end());
  // After the program's own places, in the file's order; a tab and a direction control drawn
  // as plain text; missing and remote folders left out.
  EXPECT_EQ(bookmarks, (std::vector<QString>{"Meus projetos", QString::fromUtf8("sem rótulo"),
                                             QString::fromUtf8("Aqui\u2409\ufffdexe.txt")}));
  // The folder sumiu was never created and the sftp address is not a local folder, so neither
  // becomes a place.
  EXPECT_EQ(row_labelled("Sumiu"), -1);
  EXPECT_EQ(row_labelled("Remota"), -1);
  const QRect item = places->visualItemRect(places->item(row_labelled("Meus projetos")));
  QTest::mouseClick(places->viewport(), Qt::LeftButton, {}, item.center());
  settle();
  EXPECT_EQ(chooser_->folder(), dir_ / "projetos 2026");
  EXPECT_EQ(rows(), (std::vector<std::string>{"loja.db"}));
}

TEST_F(FileChooserUse, DocumentsAndDownloadsArePlacesOnlyWhereTheyExist) {
  const fs::path home = dir_ / "casa";
  fs::create_directories(home);
  test::ScopedEnv env_home("HOME", home.string());
  // This folder is never created, so no bookmarks add to the places and the lists can be compared
  // whole.
  test::ScopedEnv env_config("XDG_CONFIG_HOME", (dir_ / "config").string());
  auto labels = [&] {
    std::vector<std::string> out;
    QListWidget* places = chooser_->places_view();
    for (int i = 0; i < places->count(); ++i) out.push_back(places->item(i)->text().toStdString());
    return out;
  };
  struct Case {
    const char* what;
    std::vector<const char*> folders;
    std::vector<std::string> places;
  } cases[] = {
      {"neither", {}, {"Pasta pessoal", "Raiz"}},
      {"Downloads", {"Downloads"}, {"Pasta pessoal", "Downloads", "Raiz"}},
      {"both", {"Documents", "Downloads"}, {"Pasta pessoal", "Documentos", "Downloads", "Raiz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : c.folders) fs::create_directories(home / f);
    open(FileChooser::Mode::Save, home);
    QSignalSpy shown(chooser_, &FileChooser::places_shown);
    // The signal may have fired inside `open()`, before the spy existed. The count of labels
    // covers that case, and the exact comparison below still catches a place too many.
    TAVOLN_WAIT_UNTIL(shown.count() > 0 || labels().size() >= c.places.size());
    settle();
    EXPECT_EQ(labels(), c.places);
    // Each case needs a new dialog that looks at the home folder again, so this one is deleted
    // before the next opens.
    delete chooser_.data();
  }
}

}  // namespace
}  // namespace tavoln::ui
