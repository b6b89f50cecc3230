// The file choosers over a private home folder: where each kind of chooser starts, what it
// offers, and that it is Qt's own dialog with the confirm label on its button, laying a long
// folder out in batches.
#include "tabs/file_choosers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPointer>

#include "support/output.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

// HOME and the XDG configuration folder pointed at a fresh folder for one test.
class PrivateHome : public testing::Test {
 protected:
  void SetUp() override {
    home_ = test::fresh_temp_dir("choosers-home");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) saved_.emplace_back(name, qgetenv(name));
    qputenv("HOME", QByteArray::fromStdString(home_.string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home_ / ".config").string()));
    for (const char* sub : {"Documents", "Downloads", ".ssh"}) fs::create_directories(home_ / sub);
    owner_.resize(600, 400);
    owner_.show();
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value.isNull()) qunsetenv(name);
      else qputenv(name, value);
    }
  }

  // The dialog the last chooser opened over the owner.
  QFileDialog* open_dialog() { return owner_.findChild<QFileDialog*>(); }
  void close_dialog() {
    if (QFileDialog* d = open_dialog()) d->reject();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  fs::path home_;
  std::vector<std::pair<const char*, QByteArray>> saved_;
  QWidget owner_;
};

TEST_F(PrivateHome, EachChooserStartsInItsFolderWithItsFilters) {
  const QString all = QStringLiteral("Todos os arquivos (*)");
  const QString sqlite = QStringLiteral("Bancos SQLite (*.db *.sqlite *.sqlite3 *.db3)");
  struct Case {
    const char* what;
    std::optional<QString> confirm_label;  // an open chooser; else a save one
    fs::path save_folder;
    QString suggested_name;
    fs::path start;
    QString first_filter;
  } cases[] = {
      {"SQLite file", QStringLiteral("Abrir banco"), {}, {}, home_, sqlite},
      {"SSH key", QStringLiteral("Usar chave"), {}, {}, home_ / ".ssh", all},
      {"TLS file",
       QStringLiteral("Usar certificado"),
       {},
       {},
       home_,
       QStringLiteral("Certificados e chaves (*.pem *.crt *.cer *.key *.p12 *.pfx)")},
      {"connections import",
       QString::fromUtf8("Importar conexões"),
       {},
       {},
       home_,
       QStringLiteral("Arquivos JSON (*.json)")},
      {"new database", std::nullopt, documents_folder(), QStringLiteral("novo-banco.db"),
       home_ / "Documents", sqlite},
      {"connections export", std::nullopt, documents_folder(),
       QStringLiteral("conexoes-tavoln.json"), home_ / "Documents",
       QStringLiteral("Arquivos JSON (*.json)")},
      {"SQL file without a folder",
       std::nullopt,
       {},
       QStringLiteral("consulta.sql"),
       home_ / "Downloads",
       QStringLiteral("Scripts SQL (*.sql)")},
      {"missing folder", std::nullopt, home_ / "sumiu", QStringLiteral("dados.bin"),
       home_ / "Downloads", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.confirm_label) pick_one_file(&owner_, *c.confirm_label, [](std::string) {});
    else pick_new_file(&owner_, c.save_folder, c.suggested_name, [](std::string) {});
    QFileDialog* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    // Qt's own dialog, so the program's style, palette and translations apply.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(fs::path(dialog->directory().absolutePath().toStdString()), c.start);
    ASSERT_FALSE(dialog->nameFilters().isEmpty());
    EXPECT_EQ(dialog->nameFilters().front(), c.first_filter);
    EXPECT_EQ(dialog->nameFilters().back(), all);
    EXPECT_EQ(dialog->selectedNameFilter(), c.first_filter);
    if (c.confirm_label) EXPECT_EQ(dialog->labelText(QFileDialog::Accept), *c.confirm_label);
    else EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // A folder of many files is laid out a batch per turn, in the list and in the completions.
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(list && name && name->completer());
    auto* completions = qobject_cast<QListView*>(name->completer()->popup());
    ASSERT_NE(completions, nullptr);
    EXPECT_EQ(list->layoutMode(), QListView::Batched);
    EXPECT_EQ(completions->layoutMode(), QListView::Batched);
    close_dialog();
  }
}

TEST_F(PrivateHome, MissingKnownFoldersFallBackToHome) {
  fs::remove_all(home_ / "Documents");
  fs::remove_all(home_ / "Downloads");
  fs::remove_all(home_ / ".ssh");
  EXPECT_EQ(documents_folder(), home_);
  EXPECT_EQ(open_chooser_setup(QStringLiteral("Usar chave")).folder, home_);
  pick_new_file(&owner_, {}, QStringLiteral("consulta.sql"), [](std::string) {});
  ASSERT_NE(open_dialog(), nullptr);
  EXPECT_EQ(fs::path(open_dialog()->directory().absolutePath().toStdString()), home_);
  close_dialog();
}

TEST_F(PrivateHome, ChosenFileReachesTheCallerOnlyWhileTheOwnerLives) {
  std::optional<std::string> chosen;
  auto* owner = new QWidget(&owner_);
  owner->show();
  pick_one_file(owner, QStringLiteral("Abrir banco"), [&](std::string p) { chosen = p; });
  QPointer<QFileDialog> dialog = open_dialog();
  ASSERT_TRUE(dialog);
  const QString file = QString::fromStdString((home_ / "Documents" / "loja.db").string());
  emit dialog->filesSelected({file});
  EXPECT_EQ(chosen, file.toStdString());
  chosen.reset();
  delete owner;
  emit dialog->filesSelected({file});
  EXPECT_FALSE(chosen);
  close_dialog();
}

}  // namespace
}  // namespace tavoln::ui
