// The program's file chooser, for when the desktop's dialog is not there (file_dialog.h): one
// existing file to open, a new or existing file to save (an existing one is replaced only
// after a question), or a folder. A path bar with back and up, the places (home, Documents and
// Downloads where they exist, the root, then the GTK bookmarks), the folder's details list, a
// name field, the file kinds and the hidden files' toggle (Ctrl+H; off when it opens). Every
// read of the file system (the listing, its sort, the completions of a typed path, the check
// of the chosen path, the places) runs on the shared pool; the UI thread only gets ready,
// sorted rows, so a folder of any size never holds the window. Answers through file_selected,
// then closes. UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <QDialog>
#include <QString>
#include <QStringList>

#include "components/ui/folder_listing.h"

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QModelIndex;
class QPushButton;
class QToolButton;
class QTreeView;

namespace tavoln::ui {

class CheckBox;
class FolderModel;
class PathCompletion;

class FileChooser : public QDialog {
  Q_OBJECT

 public:
  enum class Mode { Open, Save, Folder };

  FileChooser(QWidget* parent, Mode mode);
  ~FileChooser() override;

  Mode mode() const { return mode_; }

  // Starts reading `folder`; the shown folder changes once it is read (an unreadable one
  // leaves the shown folder as it was, with the reason under the list).
  void set_folder(const std::filesystem::path& folder);
  // The folder shown (or being read, before the first listing arrives).
  std::filesystem::path folder() const;

  // The file kinds offered, the first one applied.
  void set_name_filters(const QStringList& filters);
  QStringList name_filters() const;
  QString selected_name_filter() const;

  void set_confirm_label(const QString& label);
  QString confirm_label() const;

  // Puts a name (or a whole path) in the name field, as if typed.
  void select_file(const QString& name);
  // The path the confirm button would answer now: the name field over the shown folder, or
  // the selected entry, or (choosing a folder) the shown folder itself.
  std::filesystem::path selected_path() const;

  // Whether names starting with "." are listed (Ctrl+H and the check box toggle it).
  bool show_hidden() const;
  void set_show_hidden(bool shown);

  QListWidget* places_view() const { return places_; }

  // True while a listing, a sort or the check of a chosen path is on its way.
  bool busy() const { return pending_ != 0 || checking_; }
  // The error or notice line under the list ("" when none).
  QString message() const;

  QTreeView* list_view() const { return list_; }
  QLineEdit* name_field() const { return name_; }
  QLineEdit* location_field() const { return location_; }

  // Checks the chosen path off the UI thread, asks before replacing a file, then answers.
  void accept() override;

 signals:
  // The chosen path, as Qt decodes it (selected_path() holds its exact bytes).
  void file_selected(const QString& path);
  // A listing or a sort was applied to the list.
  void listing_shown();
  // The places checked on the pool (Documents, Downloads, the bookmarks) were added.
  void places_shown();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void build();
  void request_listing(const std::filesystem::path& folder, bool remember);
  void request_order();
  void show_message(const QString& text);
  void go_back();
  void go_up();
  void activate_row(const QModelIndex& index);
  void selection_changed();
  void answer(const std::filesystem::path& chosen);
  std::filesystem::path resolve(const QString& typed) const;
  FolderOrder current_order() const;

  Mode mode_;
  std::filesystem::path folder_;  // shown
  std::filesystem::path asked_;   // being read
  std::vector<std::filesystem::path> history_;
  std::shared_ptr<const FolderListing> listing_;
  std::uint64_t generation_ = 0;  // the newest listing or sort asked for
  int pending_ = 0;
  bool checking_ = false;  // a chosen path is being checked
  std::filesystem::path chosen_;  // the answer, once given

  QToolButton* back_ = nullptr;
  QToolButton* up_ = nullptr;
  QLineEdit* location_ = nullptr;
  QListWidget* places_ = nullptr;
  QTreeView* list_ = nullptr;
  FolderModel* model_ = nullptr;
  QLabel* message_ = nullptr;
  QLineEdit* name_ = nullptr;
  QComboBox* filters_ = nullptr;
  CheckBox* hidden_ = nullptr;
  QPushButton* confirm_ = nullptr;
  PathCompletion* name_completion_ = nullptr;
  PathCompletion* location_completion_ = nullptr;
};

}  // namespace tavoln::ui
