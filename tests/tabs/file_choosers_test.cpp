// The file choosers over a private home folder: where each kind of chooser starts, what it
// offers, and that it is the program's own chooser with the confirm label on its button.
#include "tabs/file_choosers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <QApplication>
#include <QPointer>

#include "components/ui/file_chooser.h"

#include "support/output.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

// HOME and the XDG configuration folder pointed at a fresh folder for one test.
class PrivateHome : public testing::Test {
 protected:
  // Each old value is saved before it is overwritten. `qgetenv` gives a null array for an unset
  // variable and an empty one for a variable set to nothing, and TearDown relies on that
  // difference. `.config` is named but not created, so no settings of the real account can move
  // the known folders.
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
    // A null value means the variable was unset before the test, so it is removed again rather
    // than left behind as an empty string.
    for (auto& [name, value] : saved_) {
      if (value.isNull()) qunsetenv(name);
      else qputenv(name, value);
    }
  }

  // The dialog the last chooser opened over the owner.
  FileChooser* open_dialog() { return owner_.findChild<FileChooser*>(); }
  // Rejecting may only schedule the dialog's deletion, and no event loop runs between two cases,
  // so pending deletions are carried out here. A dialog still under `owner_` could be what the
  // next `open_dialog()` finds.
  void close_dialog() {
    if (FileChooser* d = open_dialog()) d->reject();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  fs::path home_;
  std::vector<std::pair<const char*, QByteArray>> saved_;
  // Parent of the dialogs, directly or through a nested widget. One left open by a failed
  // assertion is destroyed with it.
  QWidget owner_;
};

TEST_F(PrivateHome, EachChooserStartsInItsFolderWithItsFilters) {
  const QString all = QStringLiteral("Todos os arquivos (*)");
  const QString sqlite = QStringLiteral("Bancos SQLite (*.db *.sqlite *.sqlite3 *.db3)");
  // One row per kind of file. `confirm_label` decides which chooser opens and which fields count:
  // with a label the two save fields stay empty, without one they are passed to `pick_new_file`.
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
      {"CSV file",
       std::nullopt,
       {},
       QStringLiteral("resultado.csv"),
       home_ / "Downloads",
       QStringLiteral("Arquivos CSV (*.csv)")},
      {"JSON Lines file",
       std::nullopt,
       {},
       QStringLiteral("resultado.jsonl"),
       home_ / "Downloads",
       QStringLiteral("Arquivos JSON Lines (*.jsonl)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.confirm_label) pick_one_file(&owner_, *c.confirm_label, [](std::string) {});
    else pick_new_file(&owner_, c.save_folder, c.suggested_name, [](std::string) {});
    FileChooser* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->folder(), c.start);
    // Fatal, because `front()` and `back()` below must not be called on an empty list.
    ASSERT_FALSE(dialog->name_filters().isEmpty());
    EXPECT_EQ(dialog->name_filters().front(), c.first_filter);
    // The catch-all filter comes last even when a specific one leads. For the SSH key and
    // `dados.bin` it is expected at both ends.
    EXPECT_EQ(dialog->name_filters().back(), all);
    EXPECT_EQ(dialog->selected_name_filter(), c.first_filter);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    if (c.confirm_label) {
      EXPECT_EQ(dialog->mode(), FileChooser::Mode::Open);
      EXPECT_EQ(dialog->confirm_label(), *c.confirm_label);
    } else {
      EXPECT_EQ(dialog->mode(), FileChooser::Mode::Save);
      // The suggested name is joined to the folder really used: `dados.bin` asked for in the
      // missing `sumiu` is preselected as `Downloads/dados.bin`.
      EXPECT_EQ(dialog->selected_path(), c.start / c.suggested_name.toStdString());
    }
    close_dialog();
  }
}

// SetUp created these folders, so removing them here also shows that they are looked up at each
// call and not remembered.
TEST_F(PrivateHome, MissingKnownFoldersFallBackToHome) {
  fs::remove_all(home_ / "Documents");
  fs::remove_all(home_ / "Downloads");
  fs::remove_all(home_ / ".ssh");
  EXPECT_EQ(documents_folder(), home_);
  EXPECT_EQ(open_chooser_setup(QStringLiteral("Usar chave")).folder, home_);
  pick_new_file(&owner_, {}, QStringLiteral("consulta.sql"), [](std::string) {});
  ASSERT_NE(open_dialog(), nullptr);
  EXPECT_EQ(open_dialog()->folder(), home_);
  close_dialog();
}

TEST_F(PrivateHome, ChosenFileReachesTheCallerOnlyWhileTheOwnerLives) {
  const fs::path file = home_ / "Documents" / "loja.db";
  std::ofstream(file) << "x";
  std::optional<std::string> chosen;
  // A child of `owner_`, so it can be deleted on its own while `open_dialog()`, which searches all
  // descendants of `owner_`, keeps working.
  auto* owner = new QWidget(&owner_);
  owner->show();
  // The chooser answers with the path it checked, as the user confirms it.
  auto choose = [&] {
    // The dialog may be deleted while the wait below runs the event loop. `QPointer` then turns
    // null, which the wait accepts as closed, where a plain pointer would dangle.
    QPointer<FileChooser> dialog = open_dialog();
    ASSERT_TRUE(dialog);
    dialog->select_file(QString::fromStdString(file.string()));
    dialog->accept();
    TAVOLN_WAIT_UNTIL(!dialog || !dialog->isVisible());
  };
  pick_one_file(owner, QStringLiteral("Abrir banco"), [&](std::string p) { chosen = p; });
  choose();
  EXPECT_EQ(chosen, file.string());
  chosen.reset();
  // Clears the first dialog away, so that `choose()` finds the second one.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  pick_one_file(owner, QStringLiteral("Abrir banco"), [&](std::string p) { chosen = p; });
  // The dialog is still open at this point and `choose()` requires it to exist, so it must not be
  // destroyed along with `owner`. Confirming it then has to leave `chosen` empty.
  delete owner;
  choose();
  EXPECT_FALSE(chosen);
  close_dialog();
}

}  // namespace
}  // namespace tavoln::ui
