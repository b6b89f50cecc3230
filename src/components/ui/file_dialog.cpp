// Choosing a file for a screen: the desktop's dialog through the portal, else the program's.
#include "components/ui/file_dialog.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "components/ui/folder_listing.h"
#include "components/ui/jobs.h"
#include "platform/file_portal.h"

namespace tavoln::ui {

namespace fs = std::filesystem;

namespace {

// The error_code overload keeps is_directory from throwing, so a missing or unreadable path simply
// counts as no folder. The empty test comes first because Qt answers an empty string when it knows
// no such location.
bool is_folder(const QString& dir) {
  std::error_code ec;
  return !dir.isEmpty() && fs::is_directory(fs::path(QFile::encodeName(dir).toStdString()), ec);
}

// What the probe found for one session bus. Probed once: a portal that answers stays in use,
// one that is missing or fails is not asked again on that bus.
struct PortalState {
  enum class Known { Unknown, Probing, Found, Absent };
  std::string address;
  Known known = Known::Unknown;
  platform::FilePortal portal;
  std::vector<std::function<void()>> waiting;  // choices made while the probe runs
};

// Created on first use and shared by every choice in the program. It has no lock, so it must be
// touched on the UI thread alone.
PortalState& portal_state() {
  static PortalState state;
  return state;
}

// Appends the all-files filter unless the caller already listed it, so calling this on an already
// completed list adds no second copy.
QStringList with_all_files(QStringList filters) {
  if (!filters.contains(all_files_filter())) filters << all_files_filter();
  return filters;
}

// The owner is the connection's context: once it is destroyed Qt drops the connection and `chosen`
// cannot run into a dead screen. Without an owner the dialog itself is the context.
void open_own_chooser(QWidget* owner, const FileDialogRequest& request,
                      std::function<void(fs::path)> chosen) {
  FileChooser* dialog = new_file_dialog(owner, request.mode, request.folder, request.filters);
  if (!request.confirm_label.isEmpty()) dialog->set_confirm_label(request.confirm_label);
  if (!request.suggested_name.isEmpty()) dialog->select_file(request.suggested_name);
  QObject::connect(dialog, &FileChooser::file_selected,
                   owner ? static_cast<QObject*>(owner) : dialog,
                   [dialog, chosen = std::move(chosen)](const QString&) {
                     // The path is taken from the dialog rather than from the signal's QString,
                     // which would have to be encoded back into file system bytes. An empty path
                     // counts as no choice.
                     const fs::path path = dialog->selected_path();
                     if (!path.empty()) chosen(path);
                   });
  dialog->open();
}

// The portal places its dialog over ours by the X11 window's id; elsewhere it has none.
std::string parent_window_of(QWidget* owner) {
  if (!owner || QGuiApplication::platformName() != QStringLiteral("xcb")) return {};
  QWidget* window = owner->window();
  // winId() would create a native window for a widget that has none yet, so a window without a
  // handle gives no parent instead.
  if (!window->windowHandle()) return {};
  // The id is written in hexadecimal without a "0x": window 60817415 becomes "x11:3a00007".
  return "x11:" + QString::number(window->winId(), 16).toStdString();
}

std::string title_of(FileChooser::Mode mode) {
  switch (mode) {
    case FileChooser::Mode::Open: return "Abrir arquivo";
    case FileChooser::Mode::Save: return "Salvar arquivo";
    case FileChooser::Mode::Folder: return "Escolher pasta";
  }
  return {};
}

platform::PortalFileRequest portal_request(QWidget* owner, const FileDialogRequest& request) {
  platform::PortalFileRequest out;
  switch (request.mode) {
    case FileChooser::Mode::Open: out.kind = platform::PortalFileRequest::Kind::Open; break;
    case FileChooser::Mode::Save: out.kind = platform::PortalFileRequest::Kind::Save; break;
    case FileChooser::Mode::Folder: out.kind = platform::PortalFileRequest::Kind::Folder; break;
  }
  out.parent_window = parent_window_of(owner);
  out.title = title_of(request.mode);
  out.accept_label = request.confirm_label.toStdString();
  // The filter's whole text is its label and the wildcards in its brackets become the globs:
  // "Bancos SQLite (*.db *.sqlite)" yields "*.db" and "*.sqlite", while the all-files filter goes
  // out with an empty glob list.
  for (const QString& filter : with_all_files(request.filters)) {
    platform::PortalFileFilter f{filter.toStdString(), {}};
    for (const QString& pattern : filter_patterns(filter)) f.globs.push_back(pattern.toStdString());
    out.filters.push_back(std::move(f));
  }
  out.folder = request.folder.string();
  out.name = request.suggested_name.toStdString();
  return out;
}

// Holds one portal request for as long as its owner lives: the owner gone closes the dialog.
class PortalAsk : public QObject {
 public:
  PortalAsk(QWidget* owner, const FileDialogRequest& request, std::function<void(fs::path)> chosen)
      : QObject(owner) {
    setObjectName(QStringLiteral("file-portal-request"));
    // The answer arrives after this constructor has returned, when either object may be gone, so
    // both are watched by QPointer. The request is captured by value for the same reason: the
    // reference passed in would be dangling by then.
    QPointer<PortalAsk> self(this);
    QPointer<QWidget> guard(owner);
    dialog_ = std::make_unique<platform::PortalFileDialog>(
        portal_state().portal, portal_request(owner, request),
        [self, guard, request, chosen = std::move(chosen)](const platform::PortalAnswer& answer) {
          // deleteLater, not delete: this object owns the dialog whose callback is running, and
          // destroying it here would pull the dialog out from under its own call.
          if (self) self->deleteLater();
          if (!guard) return;
          switch (answer.outcome) {
            case platform::PortalAnswer::Outcome::Chosen: chosen(fs::path(answer.path)); break;
            case platform::PortalAnswer::Outcome::Cancelled: break;
            case platform::PortalAnswer::Outcome::Failed:
              // A portal that cannot show its dialog is not asked again; ours answers instead.
              portal_state().known = PortalState::Known::Absent;
              open_own_chooser(guard, request, chosen);
              break;
          }
        });
  }

 private:
  std::unique_ptr<platform::PortalFileDialog> dialog_;
};

// Expects a settled state, since anything but Found goes to the program's chooser. With a version
// 2 portal, opening and saving use the portal while choosing a folder uses the program's chooser.
void ask(QWidget* owner, const FileDialogRequest& request, std::function<void(fs::path)> chosen) {
  const PortalState& state = portal_state();
  // The portal's folder mode came with its third version.
  const bool usable = state.known == PortalState::Known::Found &&
                      (request.mode != FileChooser::Mode::Folder || state.portal.version >= 3);
  // No pointer is kept: the request is a child of its owner, and deletes itself once answered.
  if (usable) new PortalAsk(owner, request, std::move(chosen));
  else open_own_chooser(owner, request, std::move(chosen));
}

void probe_portal() {
  portal_state().known = PortalState::Known::Probing;
  // A copy, because the shared address may be replaced while the job runs; the result is compared
  // with it to tell which bus it speaks for.
  const std::string address = portal_state().address;
  run_job(
      QCoreApplication::instance(), [] { return platform::probe_file_portal(); },
      [address](std::expected<platform::FilePortal, std::string> found) {
        PortalState& state = portal_state();
        // The choices still waiting are not lost: choose_file carried them into the new state, and
        // the probe of the new bus resumes them.
        if (state.address != address) return;  // the bus changed meanwhile; probed anew
        state.known = found ? PortalState::Known::Found : PortalState::Known::Absent;
        if (found) state.portal = *found;
        // `known` is set before this because each resumed choice reads it in ask(). The list is
        // emptied first, so a choice queued by one of the callbacks lands in a fresh list and does
        // not disturb this loop.
        for (auto& resume : std::exchange(state.waiting, {})) resume();
      });
}

}  // namespace

QString all_files_filter() { return QStringLiteral("Todos os arquivos (*)"); }

// An empty list goes straight to the home folder, which is how the other functions here ask for
// it. Each location is tested because Qt names a writable location whether or not it exists.
fs::path existing_known_folder(std::initializer_list<QStandardPaths::StandardLocation> locations) {
  for (QStandardPaths::StandardLocation location : locations) {
    const QString dir = QStandardPaths::writableLocation(location);
    if (is_folder(dir)) return fs::path(QFile::encodeName(dir).toStdString());
  }
  const QString home = QDir::homePath();
  if (is_folder(home)) return fs::path(QFile::encodeName(home).toStdString());
  return ".";
}

fs::path save_start_folder(const fs::path& last) {
  std::error_code ec;
  if (!last.empty() && fs::is_directory(last, ec)) return last;
  return existing_known_folder({QStandardPaths::DownloadLocation});
}

FileChooser* new_file_dialog(QWidget* parent, FileChooser::Mode mode, const fs::path& folder,
                             const QStringList& filters) {
  // The dialog hangs from the top-level window, so window modality blocks that whole window even
  // when a nested widget asked.
  auto* dialog = new FileChooser(parent ? parent->window() : nullptr, mode);
  dialog->setWindowModality(Qt::WindowModal);
  // Closing destroys the dialog, so a caller must not use the pointer after that.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->set_name_filters(with_all_files(filters));
  dialog->set_folder(folder.empty() ? existing_known_folder({}) : folder);
  return dialog;
}

void choose_file(QWidget* owner, FileDialogRequest request, std::function<void(fs::path)> chosen) {
  if (request.folder.empty()) request.folder = existing_known_folder({});
  const std::string address =
      platform::file_portal_allowed() ? platform::file_portal_bus_address() : std::string();
  if (address.empty()) return open_own_chooser(owner, request, std::move(chosen));
  PortalState& state = portal_state();
  // The first choice also passes here, since a fresh state has an empty address and `address` is
  // not empty at this point. On a later change of bus the old findings are dropped, but the queued
  // choices are moved out beforehand and put back, as the reset would erase them.
  if (state.address != address) {
    auto waiting = std::move(state.waiting);
    state = PortalState{};
    state.address = address;
    state.waiting = std::move(waiting);
  }
  if (state.known == PortalState::Known::Found || state.known == PortalState::Known::Absent)
    return ask(owner, request, std::move(chosen));
  QPointer<QWidget> guard(owner);
  // Queued before the probe starts, so its result finds this choice in the list. The guard drops
  // the choice if its owner is closed while the probe runs.
  state.waiting.push_back([guard, request = std::move(request), chosen = std::move(chosen)] {
    if (guard) ask(guard, request, chosen);
  });
  // The first choice alone starts the probe, which sets Probing; a second one made meanwhile just
  // joins the queue.
  if (state.known == PortalState::Known::Unknown) probe_portal();
}

}  // namespace tavoln::ui
