// Qt's own dialogs as the program shows them: their stock texts in Portuguese from Qt's
// installed translations, and what they remember kept in the data folder, not in the
// user's configuration folder.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "app/startup.h"
#include "support/output.h"
#include "tabs/file_choosers.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

QStringList button_texts(const QWidget* dialog) {
  QStringList out;
  for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) out << b->text();
  return out;
}

TEST(QtDialogs, StockTextsArePortuguese) {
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
  input.show();
  EXPECT_TRUE(button_texts(&input).contains("Cancelar"))
      << button_texts(&input).join(", ").toStdString();
  input.hide();
  QFileDialog files;
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.setAcceptMode(QFileDialog::AcceptSave);
  for (auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType,
                     QFileDialog::Accept, QFileDialog::Reject}) {
    const QString text = files.labelText(label);
    for (const char* english : {"Look in:", "File name:", "Files of type:", "Save", "Cancel"})
      EXPECT_NE(text, english);
  }
  EXPECT_EQ(files.labelText(QFileDialog::Reject), "Cancelar");
  QCoreApplication::removeTranslator(translator);
  delete translator;
  QDialogButtonBox untranslated(QDialogButtonBox::Cancel);
  EXPECT_EQ(untranslated.button(QDialogButtonBox::Cancel)->text(), "Cancel")
      << "the test left the translator in";
}

TEST(QtDialogs, OpeningADialogWritesNothingInTheUsersConfigFolder) {
  const fs::path root = test::fresh_temp_dir("qt-settings");
  const fs::path home = root / "home", data = root / "dados";
  fs::create_directories(home);
  fs::create_directories(data);
  const QByteArray saved_home = qgetenv("HOME"), saved_config = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", QByteArray::fromStdString(home.string()));
  qunsetenv("XDG_CONFIG_HOME");
  keep_qt_settings_in(data);
  {
    QWidget owner;
    owner.show();
    pick_new_file(&owner, {}, QStringLiteral("consulta.sql"), [](std::string) {});
    auto* dialog = owner.findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(owner.findChild<QFileDialog*>(), nullptr);
  }
  qputenv("HOME", saved_home);
  if (saved_config.isNull()) qunsetenv("XDG_CONFIG_HOME");
  else qputenv("XDG_CONFIG_HOME", saved_config);
  EXPECT_FALSE(fs::exists(home / ".config"));
  EXPECT_TRUE(fs::exists(data / "QtProject.conf"));
}

}  // namespace
}  // namespace tavoln::ui
