// Qt's own dialogs as the program shows them: their stock texts in Portuguese from Qt's
// installed translations, and what they remember kept in the data folder, not in the
// user's configuration folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <QTreeView>

#include "app/startup.h"
#include "components/ui/file_dialog.h"
#include "support/output.h"
#include "tabs/file_choosers.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

// findChildren searches at every depth, so buttons inside a dialog's own button box are found too.
// Callers should not count on the order.
QStringList button_texts(const QWidget* dialog) {
  QStringList out;
  for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) out << b->text();
  return out;
}

TEST(QtDialogs, StockTextsArePortuguese) {
  // The test owns the translator it gets back: it takes it out of the application and deletes it
  // below.
  QTranslator* translator = install_qt_translations();
  ASSERT_NE(translator, nullptr) << "qt6-translations-l10n is not installed";
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), "Cancelar");
  EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), "Salvar");
  QMessageBox message(QMessageBox::Question, "Tavoln", "Continuar?",
                      QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(message.button(QMessageBox::Yes)->text(), "&Sim");
  EXPECT_EQ(message.button(QMessageBox::No)->text(), QString::fromUtf8("&Não"));
  QInputDialog input;
  // QInputDialog builds its child widgets when it is first shown, so without show() there would be
  // no buttons to read.
  input.show();
  EXPECT_TRUE(button_texts(&input).contains("Cancelar"))
      << button_texts(&input).join(", ").toStdString();
  input.hide();
  QFileDialog files;
  // A native chooser would bring the desktop's own texts. This option makes Qt build its widget
  // dialog, whose labels come from the translator.
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.setAcceptMode(QFileDialog::AcceptSave);
  // Each label is compared with all five English texts, so one that lost its translation fails
  // whichever place it fills.
  for (auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType,
                     QFileDialog::Accept, QFileDialog::Reject}) {
    const QString text = files.labelText(label);
    for (const char* english : {"Look in:", "File name:", "Files of type:", "Save", "Cancel"})
      EXPECT_NE(text, english);
  }
  EXPECT_EQ(files.labelText(QFileDialog::Reject), "Cancelar");
  // An installed translator serves the whole application, so tests later in the same process would
  // see Portuguese texts if it stayed. The box made after the removal checks that English is back.
  QCoreApplication::removeTranslator(translator);
  delete translator;
  QDialogButtonBox untranslated(QDialogButtonBox::Cancel);
  EXPECT_EQ(untranslated.button(QDialogButtonBox::Cancel)->text(), "Cancel")
      << "the test left the translator in";
}

// Under a system locale that is not Brazilian (the tests run under C or en_US), the file
// chooser's folder type, sizes and dates are Portuguese and its columns fit their headers.
TEST(QtDialogs, FileDialogDetailsArePortugueseWhateverTheSystemLocale) {
  QTranslator* translator = install_qt_translations();
  ASSERT_NE(translator, nullptr);
  const fs::path dir = test::fresh_temp_dir("qt-files");
  fs::create_directories(dir / "backups");
  { std::ofstream(dir / "loja.db") << "x"; }
  // Day 28 cannot be read as a month, so a swapped order shows. December is "Dec" in English, and
  // 14:05 shows both the 24-hour clock and the padded minutes. The time is local, as is the one
  // the dialog displays.
  const QDateTime stamp(QDate(2026, 12, 28), QTime(14, 5));
  // utimensat takes the access time first and the modification time second. The date column shows
  // the latter.
  const timespec when[2] = {{stamp.toSecsSinceEpoch(), 0}, {stamp.toSecsSinceEpoch(), 0}};
  // The times are set last, because creating or writing an entry would move them to the present.
  for (const char* name : {"backups", "loja.db"})
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), when, 0), 0);
  QWidget owner;
  owner.show();
  FileChooser* files = new_file_dialog(&owner, FileChooser::Mode::Open, dir, {});
  files->resize(760, 460);
  files->show();
  QTreeView* view = files->list_view();
  ASSERT_NE(view, nullptr);
  QAbstractItemModel* model = view->model();
  // Rows are looked up by shown name because their order depends on the sorting. -1 means not
  // listed yet.
  auto row_of = [&](const QString& name) {
    for (int r = 0; r < model->rowCount(); ++r)
      if (model->index(r, 0).data().toString() == name) return r;
    return -1;
  };
  // qWait runs the event loop, which lets the listing arrive. After 200 rounds of 10 ms, about two
  // seconds, the loop gives up and the assertions on the rows report what is absent.
  for (int i = 0; i < 200 && (row_of("backups") < 0 || row_of("loja.db") < 0); ++i)
    QTest::qWait(10);
  // These row numbers hold only while the model keeps its order, so they are taken once both
  // entries are in.
  const int folder = row_of("backups"), file = row_of("loja.db");
  ASSERT_GE(folder, 0);
  ASSERT_GE(file, 0);
  auto cell = [&](int row, int column) { return model->index(row, column).data().toString(); };
  EXPECT_EQ(cell(folder, 2), QStringLiteral("Pasta"));
  EXPECT_EQ(cell(file, 3), QStringLiteral("28/12/2026 14:05"));
  EXPECT_EQ(cell(folder, 3), QStringLiteral("28/12/2026 14:05"));
  EXPECT_FALSE(cell(file, 3).contains("Dec"));
  QHeaderView* header = view->header();
  EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(),
            QString::fromUtf8("Data de modificação"));
  for (int c = 0; c < header->count(); ++c) {
    // A section narrower than its hint would cut the header's own text.
    EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c))
        << model->headerData(c, Qt::Horizontal).toString().toStdString();
    for (int r : {folder, file}) {
      // The name column is held to its header's width alone, not to its contents.
      if (c == 0) continue;
      // The 8 pixels leave room around the text: one 100 pixels wide needs a column of at least
      // 109.
      EXPECT_GT(header->sectionSize(c), view->fontMetrics().horizontalAdvance(cell(r, c)) + 8)
          << cell(r, c).toStdString();
    }
  }
  files->reject();
  // No event loop is running here to carry out a deleteLater(), so pending deletions are flushed
  // while the owner still exists.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::removeTranslator(translator);
  delete translator;
}

TEST(QtDialogs, OpeningADialogWritesNothingInTheUsersConfigFolder) {
  const fs::path root = test::fresh_temp_dir("qt-settings");
  const fs::path home = root / "home", data = root / "dados";
  fs::create_directories(home);
  fs::create_directories(data);
  const QByteArray saved_home = qgetenv("HOME"), saved_config = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", QByteArray::fromStdString(home.string()));
  // Without this variable Qt falls back to HOME/.config, the folder checked at the end. Left set,
  // it would send the files elsewhere and that check would prove nothing.
  qunsetenv("XDG_CONFIG_HOME");
  keep_qt_settings_in(data);
  {
    // The inner block destroys the dialogs before the checks, since QFileDialog saves its settings
    // in its destructor. Being declared after the owner, it also goes first, so the owner does not
    // delete it again.
    QWidget owner;
    owner.show();
    pick_new_file(&owner, {}, QStringLiteral("consulta.sql"), [](std::string) {});
    auto* dialog = owner.findChild<FileChooser*>();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(owner.findChild<FileChooser*>(), nullptr);
    // Qt's own file dialog, which remembers its last folder, keeps that in the data folder.
    QFileDialog qt_files(&owner);
    qt_files.setOption(QFileDialog::DontUseNativeDialog);
    qt_files.show();
    qt_files.reject();
  }
  qputenv("HOME", saved_home);
  // qgetenv gives a null array for an unset variable and an empty one for a variable set to
  // nothing, so the two are restored differently.
  if (saved_config.isNull()) qunsetenv("XDG_CONFIG_HOME");
  else qputenv("XDG_CONFIG_HOME", saved_config);
  // Both checks are needed: an absent .config alone would also pass if the dialog had saved
  // nothing at all.
  EXPECT_FALSE(fs::exists(home / ".config"));
  EXPECT_TRUE(fs::exists(data / "QtProject.conf"));
}

}  // namespace
}  // namespace tavoln::ui
