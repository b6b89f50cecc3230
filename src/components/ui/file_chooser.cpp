// The program's file chooser: the widgets, the folder model and the typed-path completions.
#include "components/ui/file_chooser.h"

#include <system_error>
#include <utility>

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "components/ui/check_box.h"
#include "components/ui/jobs.h"
#include "components/ui/style.h"
#include "platform/gtk_bookmarks.h"

namespace tavoln::ui {

namespace fs = std::filesystem;

namespace {

// Passed to complete_in_folder as the limit for one keystroke's matches.
constexpr std::size_t kMaxCompletions = 50;
// A listing shorter than this shows without the "reading" line ever appearing.
constexpr int kReadingNoticeMs = 150;

QString reading_notice() { return QString::fromUtf8("Lendo a pasta…"); }

QString shown_path(const fs::path& path) { return drawn_name(path.string()); }
// Places keep their folder as raw bytes, because a file name need not be valid text in any
// encoding and could change on a trip through QString. place_path turns the bytes back into the
// same path.
QByteArray path_bytes(const fs::path& path) { return QByteArray::fromStdString(path.string()); }
fs::path place_path(const QListWidgetItem* item) {
  return fs::path(item->data(Qt::UserRole).toByteArray().toStdString());
}
fs::path typed_path(const QString& text) { return fs::path(QFile::encodeName(text).toStdString()); }

// What a typed path names: "~" and "~/…" start at the home folder, a relative path at `base`.
fs::path typed_target(const QString& typed, const fs::path& base) {
  if (typed == QStringLiteral("~")) return typed_path(QDir::homePath());
  // The slash is dropped with the tilde: "~/a/b" appends "a/b" to the home folder. Left as "/a/b"
  // it would be absolute, and operator/ would throw the home folder away. Other tilde forms, such
  // as "~x", are taken as plain names.
  if (typed.startsWith(QStringLiteral("~/")))
    return typed_path(QDir::homePath()) / typed_path(typed.mid(2));
  const fs::path p = typed_path(typed);
  // Empty text gives `base` with a slash at its end, which folder_key trims again.
  return p.is_absolute() ? p : base / p;
}

// "/a/b/" and "/a/b" name one folder.
fs::path folder_key(fs::path p) {
  // The work is on the text alone, without touching the disk or following links, so it can run on
  // the UI thread. "/a/b/../c/" becomes "/a/c/" here and "/a/c" below.
  p = p.lexically_normal();
  // The root has no relative part and is left as "/".
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  return p;
}

QIcon kit_icon(Icon icon, ThemeRole tint, QStyle::StandardPixmap fallback) {
  // The pixmap is made for the screen's pixel ratio; when the kit yields none, the style's
  // standard icon stands in.
  const QPixmap drawn = icon_pixmap(icon, 16, color(tint), qApp->devicePixelRatio());
  if (!drawn.isNull()) return QIcon(drawn);
  return QApplication::style()->standardIcon(fallback);
}

// What accept() needs to know about a path, gathered in one go on the pool so the UI thread does
// not wait for the disk.
struct Probe {
  bool exists = false;
  bool folder = false;
  bool parent_folder = false;
};

Probe probe(const fs::path& target) {
  Probe p;
  std::error_code ec;
  const fs::file_status s = fs::status(target, ec);
  // A status that cannot be read counts as missing. Links are followed, so a link to a folder is a
  // folder and a dangling link does not exist.
  p.exists = !ec && fs::exists(s);
  p.folder = p.exists && fs::is_directory(s);
  // Saving a new file depends on this: the target may be missing, but its folder may not.
  p.parent_folder = fs::is_directory(target.parent_path(), ec);
  return p;
}

}  // namespace

// The shown rows of a listing, in the order the pool arranged them. Only the rows on screen
// are ever asked for their texts.
class FolderModel : public QAbstractTableModel {
 public:
  explicit FolderModel(QObject* parent) : QAbstractTableModel(parent) {}

  // `rows` holds indexes into listing->entries: with {4, 0} the first row shows entries[4]. The
  // two change together inside one reset, since old indexes could point past the end of a new
  // listing. The reset also clears the view's current row and selection.
  void show(std::shared_ptr<const FolderListing> listing, std::vector<std::uint32_t> rows) {
    beginResetModel();
    listing_ = std::move(listing);
    rows_ = std::move(rows);
    endResetModel();
  }
  const FolderEntry* entry(int row) const {
    // Null for a row out of range, including the -1 of an invalid index. Callers lean on that when
    // they pass currentIndex().row() without checking that there is a current row.
    if (!listing_ || row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    return &listing_->entries[rows_[static_cast<std::size_t>(row)]];
  }
  // No change is announced to the view, so the icons are set before the first listing is shown.
  void set_icons(QIcon folder, QIcon file) {
    folder_icon_ = std::move(folder);
    file_icon_ = std::move(file);
  }

  int rowCount(const QModelIndex& parent) const override {
    // Rows have no children, which keeps the tree view a flat table.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }

  QVariant data(const QModelIndex& index, int role) const override {
    const FolderEntry* e = entry(index.row());
    if (!e) return {};
    if (role == Qt::DecorationRole && index.column() == 0)
      return e->folder ? folder_icon_ : file_icon_;
    if (role == Qt::TextAlignmentRole && index.column() == 1)
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
      case 0: return e->name;
      // Folders get a blank size cell.
      case 1: return e->folder ? QString() : QLocale().formattedDataSize(e->size);
      case 2: return e->type;
      case 3:
        // A time of 0 is shown as blank and not as a date in 1970.
        if (e->modified_ms == 0) return QString();
        return QLocale().toString(QDateTime::fromMSecsSinceEpoch(e->modified_ms),
                                  QLocale::ShortFormat);
      default: return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
      case 0: return QStringLiteral("Nome");
      case 1: return QStringLiteral("Tamanho");
      case 2: return QStringLiteral("Tipo");
      case 3: return QString::fromUtf8("Data de modificação");
      default: return {};
    }
  }

 private:
  std::shared_ptr<const FolderListing> listing_;
  std::vector<std::uint32_t> rows_;
  QIcon folder_icon_, file_icon_;
};

// The completions of a path typed into a field: the folder part names the folder (the shown
// one is never read again), the rest is the start of a name. Folders are read and matched on
// the pool; only the answer to the newest keystroke is shown.
class PathCompletion : public QObject {
 public:
  // The object is a child of the field and goes with it. `base` and `shown` are functions because
  // the chooser's folder and listing change: they are called again on each edit.
  PathCompletion(QLineEdit* field, bool folders_only, std::function<fs::path()> base,
                 std::function<std::shared_ptr<const FolderListing>()> shown)
      : QObject(field),
        field_(field),
        folders_only_(folders_only),
        base_(std::move(base)),
        shown_(std::move(shown)) {
    completer_ = new QCompleter(this);
    completer_->setModel(new QStringListModel(completer_));
    // complete_in_folder has matched the names already, so the completer must show the list as
    // given and not filter it again.
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    // The completer is tied to the field by setWidget and not by QLineEdit::setCompleter, so the
    // line edit does not open the list by itself; typed() decides when.
    completer_->setWidget(field);
    completer_->setMaxVisibleItems(10);
    // textEdited comes from the user's edits and not from setText, so filling the field from code
    // opens no list.
    connect(field, &QLineEdit::textEdited, this, &PathCompletion::typed);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& text) {
              field_->setText(text);
              // A chosen folder ends in "/", and its contents are offered next. setText does not
              // emit textEdited, hence the direct call.
              if (text.endsWith(u'/')) typed(text);
            });
  }

  // True while the list is open on a highlighted completion: Enter takes it rather than the
  // field's text.
  bool choosing() const {
    return completer_->popup()->isVisible() && completer_->popup()->currentIndex().isValid();
  }
  void hide() {
    // The new number makes any answer still on its way stale, so the list does not pop up again
    // after being hidden.
    ++asked_;
    completer_->popup()->hide();
  }

 private:
  void typed(const QString& text) {
    // Jobs may finish in another order than they began; the number tells the answer to the newest
    // edit from the rest.
    const std::uint64_t asked = ++asked_;
    if (text.isEmpty()) {
      completer_->popup()->hide();
      return;
    }
    // "src/ma" splits into the folder part "src/" and the prefix "ma". Without a slash the index
    // is -1: the folder part is empty, so the base folder is meant, and mid(0) takes the whole
    // text as the prefix.
    const qsizetype slash = text.lastIndexOf(u'/');
    const QString folder_part = slash < 0 ? QString() : text.left(slash + 1);
    const QString prefix = text.mid(slash + 1);
    const fs::path folder = folder_key(typed_target(folder_part, base_()));
    std::shared_ptr<const FolderListing> known;
    // Both sides go through folder_key, so a trailing slash or a ".." does not cause a second
    // reading. A listing found here is reused as it was read, without looking at the disk again.
    if (auto shown = shown_(); shown && folder_key(shown->folder) == folder) known = shown;
    else if (cache_ && folder_key(cache_->folder) == folder) known = cache_;
    struct Found {
      std::shared_ptr<const FolderListing> listing;
      QStringList texts;
    };
    // The job works on copies of everything it needs, since the field and this object's members
    // belong to the UI thread.
    run_job(
        this,
        [known, folder, prefix, folder_part, folders_only = folders_only_] {
          Found out;
          out.listing =
              known ? known : std::make_shared<const FolderListing>(read_folder(folder, false));
          for (std::uint32_t i :
               complete_in_folder(*out.listing, prefix, folders_only, kMaxCompletions)) {
            const FolderEntry& e = out.listing->entries[i];
            // The folder part is put back as typed, because the completion replaces the field's
            // whole text: "~/do" can become "~/docs/". The slash marks a folder and lets the
            // choice continue into it.
            out.texts << folder_part + e.name + (e.folder ? QStringLiteral("/") : QString());
          }
          return out;
        },
        [this, asked](Found found) {
          // The listing is kept even when the answer is stale: the next keystrokes are often about
          // the same folder.
          cache_ = std::move(found.listing);
          if (asked != asked_) return;
          // The constructor installed this model, so the cast holds.
          auto* model = static_cast<QStringListModel*>(completer_->model());
          // The only match being what is typed already offers nothing.
          if (found.texts.isEmpty() || !field_->hasFocus() ||
              (found.texts.size() == 1 && found.texts.front() == field_->text())) {
            completer_->popup()->hide();
            model->setStringList({});
            return;
          }
          model->setStringList(found.texts);
          completer_->setCompletionPrefix(QString());
          completer_->complete();
          // Nothing is highlighted until the user moves into the list, so Enter still answers
          // with what was typed.
          completer_->popup()->setCurrentIndex(QModelIndex());
        });
  }

  QLineEdit* field_;
  bool folders_only_;
  std::function<fs::path()> base_;
  std::function<std::shared_ptr<const FolderListing>()> shown_;
  QCompleter* completer_ = nullptr;
  // Shared and const, so a job on the pool can go on reading a listing after this pointer has
  // moved to another.
  std::shared_ptr<const FolderListing> cache_;  // the folder completed last
  std::uint64_t asked_ = 0;
};

FileChooser::FileChooser(QWidget* parent, Mode mode) : QDialog(parent), mode_(mode) { build(); }

FileChooser::~FileChooser() = default;

void FileChooser::build() {
  switch (mode_) {
    case Mode::Open: setWindowTitle(QStringLiteral("Abrir arquivo")); break;
    case Mode::Save: setWindowTitle(QStringLiteral("Salvar arquivo")); break;
    case Mode::Folder: setWindowTitle(QStringLiteral("Escolher pasta")); break;
  }
  resize(880, 540);

  back_ = new QToolButton(this);
  back_->setIcon(kit_icon(Icon::ArrowLeft, ThemeRole::SecondaryText, QStyle::SP_ArrowBack));
  back_->setToolTip(QStringLiteral("Voltar (Alt+Esquerda)"));
  back_->setEnabled(false);
  up_ = new QToolButton(this);
  up_->setIcon(kit_icon(Icon::ArrowUp, ThemeRole::SecondaryText, QStyle::SP_FileDialogToParent));
  up_->setToolTip(QStringLiteral("Pasta acima (Alt+Cima)"));
  location_ = new QLineEdit(this);
  location_->setObjectName(QStringLiteral("location"));
  location_->setAccessibleName(QStringLiteral("Pasta"));
  auto* path_row = new QHBoxLayout;
  path_row->addWidget(back_);
  path_row->addWidget(up_);
  path_row->addWidget(location_, 1);

  places_ = new QListWidget(this);
  places_->setObjectName(QStringLiteral("places"));
  const QIcon folder_icon = kit_icon(Icon::Folder, ThemeRole::Accent, QStyle::SP_DirIcon);
  auto add_place = [&](const QString& label, const QString& dir) {
    auto* item = new QListWidgetItem(folder_icon, label, places_);
    // Same form as path_bytes, so place_path reads all kinds of places alike.
    item->setData(Qt::UserRole, QFile::encodeName(dir));
    item->setToolTip(dir);
  };
  const QString home = QDir::homePath();
  add_place(QStringLiteral("Pasta pessoal"), home);
  add_place(QStringLiteral("Raiz"), QDir::rootPath());
  // Documents and Downloads join after the home folder, and the desktop's bookmarks follow
  // the root, once found on the pool: a place that does not exist is not offered.
  struct KnownPlace {
    QString label;
    QString dir;
  };
  std::vector<KnownPlace> known;
  for (const auto& [label, location] : {std::pair{"Documentos", QStandardPaths::DocumentsLocation},
                                        std::pair{"Downloads", QStandardPaths::DownloadLocation}}) {
    const QString dir = QStandardPaths::writableLocation(location);
    // When no such folder is set up, the standard location can be the home folder itself, which is
    // in the list already.
    if (!dir.isEmpty() && dir != home) known.push_back({QString::fromUtf8(label), dir});
  }
  struct Found {
    std::vector<KnownPlace> known;
    std::vector<platform::GtkBookmark> bookmarks;
  };
  // Checking the folders and reading the bookmarks touch the disk, and a slow mount would hold up
  // the dialog's opening, so the list starts with two places and grows when the answer comes.
  run_job(
      this,
      [known = std::move(known)]() mutable {
        Found found;
        for (KnownPlace& place : known) {
          std::error_code ec;
          // With the error_code form a folder that cannot be examined is left out and nothing is
          // thrown.
          if (fs::is_directory(fs::path(QFile::encodeName(place.dir).toStdString()), ec))
            found.known.push_back(std::move(place));
        }
        found.bookmarks = platform::read_gtk_bookmarks();
        return found;
      },
      [this, folder_icon](const Found& found) {
        // Row 0 is the home folder. Two known folders go to rows 1 and 2 and push the root from 1
        // to 3; the bookmarks are then appended after it.
        int row = 1;
        for (const KnownPlace& place : found.known) {
          // Made without a parent list, as that would append the item at the end; insertItem
          // places it and hands it to the list.
          auto* item = new QListWidgetItem(folder_icon, place.label);
          item->setData(Qt::UserRole, QFile::encodeName(place.dir));
          item->setToolTip(place.dir);
          places_->insertItem(row++, item);
        }
        for (const platform::GtkBookmark& b : found.bookmarks) {
          auto* item = new QListWidgetItem(folder_icon, drawn_name(b.label), places_);
          item->setData(Qt::UserRole, path_bytes(b.folder));
          item->setToolTip(shown_path(b.folder));
        }
        emit places_shown();
      });

  model_ = new FolderModel(this);
  model_->set_icons(folder_icon, QApplication::style()->standardIcon(QStyle::SP_FileIcon));
  list_ = new QTreeView(this);
  list_->setObjectName(QStringLiteral("files"));
  // The model goes in before the header and the selection model are used: the sections sized below
  // exist through it, and setting a model replaces the selection model.
  list_->setModel(model_);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  // Rows of one height: the view never measures a folder's thousands of names to lay it out.
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setTextElideMode(Qt::ElideMiddle);
  list_->setWordWrap(false);
  QHeaderView* header = list_->header();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setSortIndicator(0, Qt::AscendingOrder);
  header->setStretchLastSection(false);
  // The name column takes the width the other three leave.
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  {
    const QFontMetrics fm(list_->font());
    const QLocale locale;
    // The widths are measured from sample texts in the list's font and not from the rows, so they
    // hold from folder to folder and need no listing yet.
    const QString samples[] = {
        locale.formattedDataSize(999'900'000'000), QStringLiteral("Documento de texto"),
        locale.toString(QDateTime(QDate(2026, 12, 28), QTime(23, 59)), QLocale::ShortFormat)};
    constexpr int kRoom = 28;  // the cell's margins and the sort arrow
    for (int column = 1; column <= 3; ++column) {
      const QString title = model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
      // The widest need wins: a sample of 90 px, a title of 64 px and a header hint of 80 px give
      // max(118, 92, 80) = 118.
      header->resizeSection(
          column, std::max({fm.horizontalAdvance(samples[column - 1]) + kRoom,
                            fm.horizontalAdvance(title) + kRoom, header->sectionSizeHint(column)}));
    }
  }
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("message"));
  // Messages quote file names, and a name with "<" in it must not be read as markup.
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->hide();
  {
    QPalette p = message_->palette();
    // Without a valid danger colour the label keeps the style's own text colour.
    if (const QColor danger = color(ThemeRole::Danger); danger.isValid())
      p.setColor(QPalette::WindowText, danger);
    message_->setPalette(p);
  }

  auto* splitter = new QSplitter(this);
  splitter->addWidget(places_);
  splitter->addWidget(list_);
  // Extra width goes to the file list; the places keep theirs.
  splitter->setStretchFactor(1, 1);
  splitter->setChildrenCollapsible(false);
  splitter->setSizes({170, 700});

  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("name"));
  auto* name_label =
      new QLabel(mode_ == Mode::Folder ? QStringLiteral("Pasta:") : QStringLiteral("Nome:"), this);
  name_label->setBuddy(name_);
  filters_ = new QComboBox(this);
  filters_->setObjectName(QStringLiteral("filters"));
  filters_->setAccessibleName(QStringLiteral("Tipo de arquivo"));
  filters_->setVisible(mode_ != Mode::Folder);
  auto* name_row = new QHBoxLayout;
  name_row->addWidget(name_label);
  name_row->addWidget(name_, 1);
  name_row->addWidget(filters_);

  hidden_ = new CheckBox(QStringLiteral("hidden"), false, this);
  hidden_->set_label(QStringLiteral("Mostrar arquivos ocultos (Ctrl+H)"));
  hidden_->setAccessibleName(QStringLiteral("Mostrar arquivos ocultos"));
  hidden_->take_keyboard_clicks();
  // CheckBox does not flip itself. The click asks for the opposite state, and set_show_hidden
  // updates both the box and the list, just as the shortcut does.
  connect(hidden_, &CheckBox::clicked, this, [this] { set_show_hidden(!show_hidden()); });
  auto* toggle_hidden = new QAction(this);
  toggle_hidden->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  toggle_hidden->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(toggle_hidden, &QAction::triggered, this, [this] { set_show_hidden(!show_hidden()); });
  addAction(toggle_hidden);

  confirm_ = new QPushButton(this);
  // An empty label selects the mode's own wording.
  set_confirm_label(QString());
  auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
  // Enter is the dialog's own business (keyPressEvent), never a default button's.
  for (QPushButton* b : {confirm_, cancel}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(hidden_);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(path_row);
  layout->addWidget(splitter, 1);
  layout->addWidget(message_);
  layout->addLayout(name_row);
  layout->addLayout(buttons);

  auto listing = [this] { return listing_; };
  // folder_ is empty until the first listing arrives; until then a relative path starts at the
  // folder asked for.
  auto base = [this] { return folder_.empty() ? asked_ : folder_; };
  // Outside the folder mode the name field completes files as well, while the path bar completes
  // folders in every mode.
  name_completion_ = new PathCompletion(name_, mode_ == Mode::Folder, base, listing);
  location_completion_ = new PathCompletion(location_, true, base, listing);

  // Tab follows the layout: the path bar, the places, the list, the name, its kind, the buttons.
  QWidget* const order[] = {back_, up_,      location_, places_, list_,
                            name_, filters_, hidden_,   cancel,  confirm_};
  // Ten widgets make nine pairs, so the loop stops one short of the end.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i)
    QWidget::setTabOrder(order[i], order[i + 1]);
  // Typing a name or a path is where most choices start.
  name_->setFocus();

  connect(back_, &QToolButton::clicked, this, &FileChooser::go_back);
  connect(up_, &QToolButton::clicked, this, &FileChooser::go_up);
  connect(places_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { request_listing(place_path(item), true); });
  // A single click opens a place too. Where one gesture fires both signals, the later request
  // supersedes the earlier one and the folder is shown once.
  connect(places_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { request_listing(place_path(item), true); });
  connect(list_, &QTreeView::activated, this, &FileChooser::activate_row);
  // The connection is to the selection model the view has now; giving the view another model would
  // leave it behind.
  connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &FileChooser::selection_changed);
  // Wired after the sort column was set above, so building the dialog asks for no order.
  connect(header, &QHeaderView::sortIndicatorChanged, this, [this] { request_order(); });
  connect(filters_, &QComboBox::currentIndexChanged, this, [this] { request_order(); });
  connect(name_, &QLineEdit::returnPressed, this, [this] {
    // With a completion highlighted, Enter belongs to the list and must not close the dialog.
    if (!name_completion_->choosing()) accept();
  });
  connect(location_, &QLineEdit::returnPressed, this, [this] {
    if (location_completion_->choosing()) return;
    // This also cancels a completion still being read, which would otherwise open over the new
    // folder.
    location_completion_->hide();
    const QString typed = location_->text();
    if (typed.isEmpty()) return;
    request_listing(folder_key(typed_target(typed, folder_)), true);
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, &FileChooser::accept);
}

void FileChooser::set_folder(const fs::path& folder) {
  std::error_code ec;
  // A relative folder is resolved against the process's working directory. If that fails, `ec` is
  // set and the folder is used as given.
  const fs::path absolute = folder.is_absolute() ? folder : fs::absolute(folder, ec);
  request_listing(folder_key(ec ? folder : absolute), true);
}

fs::path FileChooser::folder() const { return folder_.empty() ? asked_ : folder_; }

void FileChooser::set_name_filters(const QStringList& filters) {
  // Clearing and filling the box would each signal a change of index and start a job; with the
  // signals blocked, the one call below covers them all.
  const QSignalBlocker quiet(filters_);
  filters_->clear();
  filters_->addItems(filters);
  // With no filters there is no current entry, and the filter text is empty.
  filters_->setCurrentIndex(filters.isEmpty() ? -1 : 0);
  request_order();
}

QStringList FileChooser::name_filters() const {
  QStringList out;
  for (int i = 0; i < filters_->count(); ++i) out << filters_->itemText(i);
  return out;
}

QString FileChooser::selected_name_filter() const { return filters_->currentText(); }

void FileChooser::set_confirm_label(const QString& label) {
  if (!label.isEmpty()) {
    confirm_->setText(label);
    return;
  }
  switch (mode_) {
    case Mode::Open: confirm_->setText(QStringLiteral("Abrir")); break;
    case Mode::Save: confirm_->setText(QStringLiteral("Salvar")); break;
    case Mode::Folder: confirm_->setText(QStringLiteral("Escolher pasta")); break;
  }
}

QString FileChooser::confirm_label() const { return confirm_->text(); }

void FileChooser::select_file(const QString& name) {
  name_->setText(name);
  // Setting the text opens no list by itself, but an answer to earlier typing may still be on its
  // way.
  name_completion_->hide();
}

bool FileChooser::show_hidden() const { return hidden_->checked(); }

void FileChooser::set_show_hidden(bool shown) {
  // An unchanged state ends here, so calling this with the current value starts no job.
  if (shown == show_hidden()) return;
  hidden_->set_checked(shown);
  // The listing holds hidden names already: only the order is asked again.
  request_order();
}

QString FileChooser::message() const {
  // isVisible() is false while the dialog itself is not on screen, so the result is then empty
  // even if a text has been set.
  return message_->isVisible() ? message_->text() : QString();
}

fs::path FileChooser::resolve(const QString& typed) const {
  const fs::path base = folder();
  // The name the selection put in the field stands for the entry's exact bytes.
  if (const FolderEntry* e = model_->entry(list_->currentIndex().row()); e && typed == e->name)
    return base / e->raw;
  // Once the user edits the field it no longer equals the row's name, and the text is read as a
  // path of its own.
  return typed_target(typed, base);
}

fs::path FileChooser::selected_path() const {
  // The sources are tried in order: the answer already given, the typed name, the selected row,
  // and in folder mode the folder shown. If none applies the path is empty, and accept() does
  // nothing with it.
  if (!chosen_.empty()) return chosen_;
  const QString typed = name_->text();
  if (!typed.isEmpty()) return resolve(typed);
  // A view can have a current row that is not selected, so both are required before the row counts
  // as a choice.
  if (const FolderEntry* e = model_->entry(list_->currentIndex().row());
      e && list_->selectionModel()->isSelected(list_->currentIndex()))
    return folder() / e->raw;
  return mode_ == Mode::Folder ? folder() : fs::path();
}

// Collects the sort column, filter and hidden switch into one value on the UI thread; jobs take a
// copy and so do not touch the widgets.
FolderOrder FileChooser::current_order() const {
  FolderOrder order;
  const QHeaderView* header = list_->header();
  // The section numbers are FolderModel's columns; a change of column order there has to be made
  // here too.
  switch (header->sortIndicatorSection()) {
    case 1: order.by = FolderSort::Size; break;
    case 2: order.by = FolderSort::Type; break;
    case 3: order.by = FolderSort::Modified; break;
    default: order.by = FolderSort::Name; break;
  }
  order.descending = header->sortIndicatorOrder() == Qt::DescendingOrder;
  order.patterns = filter_patterns(filters_->currentText());
  order.folders_only = mode_ == Mode::Folder;
  order.hidden = show_hidden();
  return order;
}

void FileChooser::show_message(const QString& text) {
  message_->setText(text);
  // An empty text hides the line, which then takes no room in the layout.
  message_->setVisible(!text.isEmpty());
}

// Reads and orders a folder on the pool, then swaps it in as a whole. Until the answer comes, the
// old rows stay on screen while the path bar already names the new folder. `remember` puts the
// folder being left into the history.
void FileChooser::request_listing(const fs::path& folder, bool remember) {
  asked_ = folder;
  location_->setText(shown_path(folder));
  location_completion_->hide();
  // Readings may finish out of order; an answer is used if its number is still the newest.
  const std::uint64_t generation = ++generation_;
  ++pending_;
  // The timer checks again when it fires: a reading answered after 40 ms has brought pending_ back
  // to 0, and no line appears.
  QTimer::singleShot(kReadingNoticeMs, this, [this, generation] {
    if (generation == generation_ && pending_ > 0) show_message(reading_notice());
  });
  struct Read {
    std::shared_ptr<const FolderListing> listing;
    std::vector<std::uint32_t> rows;
  };
  // The order is taken now, so the pool delivers rows that are ready to show and the UI thread
  // neither sorts nor filters.
  run_job(
      this,
      [folder, order = current_order()] {
        Read r;
        r.listing = std::make_shared<const FolderListing>(read_folder(folder));
        r.rows = arrange_folder(*r.listing, order);
        return r;
      },
      [this, generation, remember](Read read) {
        // Counted down before the staleness test, because superseded jobs were counted too;
        // otherwise pending_ would not return to 0.
        --pending_;
        if (generation != generation_) {
          // A newer request superseded this one; it still counts as this folder's reading.
          return;
        }
        const FolderListing& got = *read.listing;
        // This needs a folder to fall back on: when the very first one cannot be read, it is shown
        // empty with its error. A listing that has an error but also some entries is shown along
        // with the error.
        if (!got.error.isEmpty() && got.entries.empty() && !folder_.empty()) {
          // An unreadable folder leaves the shown one as it was.
          asked_ = folder_;
          location_->setText(shown_path(folder_));
          show_message(got.error);
          return;
        }
        // Compared before folder_ is overwritten below.
        const bool moved = folder_ != got.folder;
        // The history grows when the new folder has arrived and not when it was asked for, so
        // folders that failed or were superseded do not enter it. Reading the same folder again
        // adds nothing.
        if (remember && !folder_.empty() && moved) history_.push_back(folder_);
        folder_ = got.folder;
        asked_ = folder_;
        back_->setEnabled(!history_.empty());
        // The root has no relative part, hence nothing above it.
        up_->setEnabled(folder_.has_relative_path());
        listing_ = read.listing;
        model_->show(listing_, std::move(read.rows));
        if (!got.error.isEmpty()) {
          show_message(got.error);
        } else if (got.truncated) {
          // One arg() call fills both %1 places.
          show_message(QStringLiteral("A pasta tem mais de %1 itens; só %1 deles são mostrados.")
                           .arg(QLocale().toString(static_cast<qulonglong>(kMaxFolderEntries))));
        } else if (moved || message_->text() == reading_notice()) {
          // A folder read again keeps the line that said why.
          show_message(QString());
        }
        emit listing_shown();
      });
}

void FileChooser::request_order() {
  // Before the first listing there is nothing to arrange.
  if (!listing_) return;
  const std::uint64_t generation = ++generation_;
  ++pending_;
  // The job holds its own reference, so the entries stay alive even if another folder is shown
  // meanwhile.
  auto listing = listing_;
  run_job(
      this, [listing, order = current_order()] { return arrange_folder(*listing, order); },
      [this, generation, listing](std::vector<std::uint32_t> rows) {
        --pending_;
        // The rows are indexes into `listing` and would mean other entries in any other one, so
        // they are dropped unless that listing is still shown.
        if (generation != generation_ || listing != listing_) return;
        const FolderEntry* current = model_->entry(list_->currentIndex().row());
        // The name is copied before show(), whose reset clears the current row. The row number
        // could not be kept, as the new order moves entries.
        const std::string keep = current ? current->raw : std::string();
        model_->show(listing_, std::move(rows));
        if (!keep.empty()) {
          // An entry the new filter leaves out is not found, and then no row is current.
          for (int r = 0; r < model_->rowCount({}); ++r) {
            if (model_->entry(r)->raw != keep) continue;
            list_->setCurrentIndex(model_->index(r, 0));
            list_->scrollTo(model_->index(r, 0));
            break;
          }
        }
        // Just the reading line is cleared; an error or a note about a cut listing still applies
        // to the same folder.
        if (message_->text() == reading_notice()) show_message(QString());
        emit listing_shown();
      });
}

void FileChooser::go_back() {
  if (history_.empty()) return;
  // A copy, since pop_back destroys the element.
  const fs::path previous = history_.back();
  history_.pop_back();
  back_->setEnabled(!history_.empty());
  // Not remembered, or going back would add the folder just left and two folders would alternate.
  // With history A, B and C on screen, this shows B and leaves A.
  request_listing(previous, false);
}

void FileChooser::go_up() {
  const fs::path here = folder();
  if (!here.has_relative_path()) return;
  request_listing(here.parent_path(), true);
}

void FileChooser::activate_row(const QModelIndex& index) {
  const FolderEntry* e = model_->entry(index.row());
  if (!e) return;
  if (e->folder) {
    request_listing(folder_ / e->raw, true);
    // When saving, the name typed so far stays while the user looks for a folder to put it in.
    if (mode_ != Mode::Save) name_->clear();
    return;
  }
  // The text now equals the row's name, so resolve() finds the entry's exact bytes when accept()
  // asks for the path.
  name_->setText(e->name);
  accept();
}

void FileChooser::selection_changed() {
  const FolderEntry* e = model_->entry(list_->currentIndex().row());
  // Moving over a folder leaves the field alone, so a typed name survives browsing.
  if (!e || e->folder || mode_ == Mode::Folder) return;
  name_->setText(e->name);
  name_completion_->hide();
}

void FileChooser::keyPressEvent(QKeyEvent* event) {
  const bool alt = event->modifiers() == Qt::AltModifier;
  if (alt && event->key() == Qt::Key_Up) return go_up();
  if (alt && event->key() == Qt::Key_Left) return go_back();
  // Backspace goes up just from the list; in the text fields it has to delete.
  if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier &&
      focusWidget() == list_)
    return go_up();
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The fields answer through returnPressed and the list through activated.
    QWidget* focus = focusWidget();
    if (focus != name_ && focus != location_ && focus != list_) accept();
    // The key ends here in every case, so QDialog's own handling of Enter does not run.
    return;
  }
  // Other keys keep the dialog's usual meaning, such as Escape to reject.
  QDialog::keyPressEvent(event);
}

// Confirming does not close the dialog at once: the target is examined on the pool, and the answer
// decides between closing through answer(), entering a folder, showing a message and asking about
// a replacement.
void FileChooser::accept() {
  // A second Enter or click during the check is dropped, so one choice is not answered twice.
  if (checking_) return;
  // Kept to notice whether the user goes on typing while the check runs.
  const QString typed = name_->text();
  const fs::path target = selected_path();
  if (target.empty()) return;
  name_completion_->hide();
  checking_ = true;
  run_job(
      this, [target] { return probe(target); },
      [this, target, typed](Probe found) {
        checking_ = false;
        // A path ending in a slash has no file name, so it is quoted whole.
        const QString shown = shown_path(target.has_filename() ? target.filename() : target);
        if (found.folder) {
          if (mode_ == Mode::Folder) return answer(target);
          // The name is cleared on entering the folder it named, unless the field has changed
          // since.
          if (typed == name_->text()) name_->clear();
          request_listing(folder_key(target), true);
          return;
        }
        if (mode_ == Mode::Folder) {
          show_message(
              found.exists
                  ? QString::fromUtf8("\"%1\" não é uma pasta.").arg(shown)
                  : QString::fromUtf8("A pasta \"%1\" não existe.").arg(shown_path(target)));
          return;
        }
        if (mode_ == Mode::Open) {
          // For opening, whatever exists and is not a folder is an answer.
          if (found.exists) return answer(target);
          show_message(QString::fromUtf8("O arquivo \"%1\" não existe.").arg(shown));
          // The folder changed since it was read: show it as it is now.
          if (folder_key(target.parent_path()) == folder_) request_listing(folder_, false);
          return;
        }
        if (!found.exists) {
          // A new file needs an existing folder to go into; folders are not created here.
          if (found.parent_folder) return answer(target);
          show_message(
              QString::fromUtf8("A pasta \"%1\" não existe.").arg(shown_path(target.parent_path())));
          return;
        }
        auto* ask = new QMessageBox(
            QMessageBox::Question, windowTitle(),
            QString::fromUtf8("O arquivo \"%1\" já existe. Deseja substituí-lo?").arg(shown),
            QMessageBox::NoButton, this);
        ask->setObjectName(QStringLiteral("replace"));
        ask->setTextFormat(Qt::PlainText);
        QPushButton* replace =
            ask->addButton(QStringLiteral("Substituir"), QMessageBox::AcceptRole);
        ask->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
        ask->setDefaultButton(replace);
        // open() returns at once, so the box has to delete itself when it closes.
        ask->setAttribute(Qt::WA_DeleteOnClose);
        // The target is captured by value: the answer is the path the question named. Any button
        // but the replace one leaves the chooser open for another choice.
        connect(ask, &QMessageBox::buttonClicked, this,
                [this, replace, target](QAbstractButton* b) {
                  if (b == replace) answer(target);
                });
        ask->open();
      });
}

void FileChooser::answer(const fs::path& chosen) {
  // Stored before the signal, so selected_path() already gives the final path to its handlers and
  // goes on giving it after the dialog has closed.
  chosen_ = chosen;
  emit file_selected(QFile::decodeName(chosen.c_str()));
  // The qualified call closes the dialog; a plain accept() would start the check over again.
  QDialog::accept();
}

}  // namespace tavoln::ui
