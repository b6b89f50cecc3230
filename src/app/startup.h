// The start-up sequence run once before the event loop starts: loads the store
// files into AppGlobals, chooses the fonts and theme, applies the settings, registers the
// app actions and key bindings, opens the first main window, starts the pump of later
// starts' requests, then shows the start-up notices. UI thread only.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QStringList>

#include "instance.h"

class QTranslator;

namespace tavoln::ui {

struct StartupInput {
  std::optional<std::string> file;                // to open in the first window
  std::shared_ptr<InstanceChannel> requests;      // present when this process serves the socket
  std::future<QStringList> font_families{};       // from read_font_families; read here if absent
};

// The installed font families, read on a thread of its own as soon as the QApplication
// exists: the font database's first read is one of the longest steps before the window, and
// start-up loads the stores meanwhile.
// REQUIRES: the QApplication exists.
std::future<QStringList> read_font_families();

// REQUIRES: an AppGlobals and the QApplication exist.
void startup(StartupInput input);

// The second half of start-up: queued store messages, the crash note, the updates'
// start, leftovers of earlier updates and the update note.
void show_startup_notices();

// Qt's own texts (stock buttons, file dialogs, input boxes) in Portuguese, from Qt's
// installed translations, and pt_BR as the default locale for their dates and numbers; null
// when the translations are missing. The application owns the translator.
// REQUIRES: the QApplication exists.
QTranslator* install_qt_translations();
// What Qt's file dialogs remember goes to `folder` (the data folder), not to the user's
// configuration folder.
void keep_qt_settings_in(const std::filesystem::path& folder);

// Deletes "Tavoln-Setup-*.deb" files (not folders) in `folder` (the private download
// folder); every failure is skipped.
void remove_leftover_installers(const std::filesystem::path& folder);
// Reads and deletes "update.txt"; a success notice when it names the running version.
void show_update_note();

// Opens a main window for each request of a later start, in arrival order, on the UI
// thread; ends when the channel's sender closes.
class WindowRequestPump : public QObject {
 public:
  explicit WindowRequestPump(std::shared_ptr<InstanceChannel> channel, QObject* parent = nullptr);
  ~WindowRequestPump() override;

 private:
  void drain();
  std::shared_ptr<InstanceChannel> channel_;
};

}  // namespace tavoln::ui
