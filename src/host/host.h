// What the shell gives the screens: the stores, the action registry, notices, the tab makers
// and which windows are main windows. The shell (app/) implements it and installs one for the
// whole run before any screen is built; tests install the shell's own over a temporary data
// folder. Screens reach it through host(). UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "components/toast/toast_stack.h"
#include "components/ui/palette.h"

class QWidget;

namespace tavoln {
struct ConnectionStore;
struct Settings;
struct ShortcutCommand;
struct DbPrefsStore;
struct SnippetStore;
class QueryHistory;
}  // namespace tavoln

namespace tavoln::ui {

class ActionRegistry;
class TabMakers;

class Host : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual ConnectionStore& connection_store() = 0;
  virtual DbPrefsStore& prefs_store() = 0;
  virtual SnippetStore& snippet_store() = 0;
  // The query history, at once: while start-up's replay of the file runs it holds this run's
  // items only, and takes the file's in when the replay ends.
  virtual QueryHistory& query_history() = 0;
  // The one registry every key and command goes through.
  virtual ActionRegistry& action_registry() = 0;
  virtual const TabMakers& tab_makers() const = 0;
  // A notice for the user in the active main window (queued until a window exists).
  void show_toast(ToastKind kind, std::string text) {
    show_toast(kind, std::move(text), std::nullopt);
  }
  // The same with a button; a notice that waits for a window loses it.
  virtual void show_toast(ToastKind kind, std::string text, std::optional<ToastAction> action) = 0;
  // Whether `object` is one of the program's main windows.
  virtual bool is_main_window(const QObject* object) const = 0;

  // What the settings screens change. Each puts the value in force for every window, stores
  // it in the connection store and saves it at once.
  // `change` edits a copy of the settings in force; nothing else builds a Settings record.
  virtual void update_settings(const std::function<void(Settings&)>& change) = 0;
  // Stores the keystrokes of one shortcut (none when they equal its defaults) and rebinds.
  virtual void set_shortcut(const ShortcutCommand& command,
                            const std::vector<std::string>& keystrokes) = 0;
  virtual ThemeMode theme_mode() const = 0;
  virtual void set_theme_mode(ThemeMode mode) = 0;
  // The palettes themselves, for previews of a theme not in force.
  virtual const ThemePalette& palette_of(bool light) const = 0;
  virtual std::int32_t font_zoom() const = 0;
  // +1, -1, or 0 to reset; true when the level changed.
  virtual bool change_font_zoom(int step) = 0;

 signals:
  // The connection store changed (saved connections, flags, zoom, settings).
  void connections_changed();
};

// Makes `host` the one screens reach (null removes it) and returns the one it replaces. The
// caller keeps it alive while it is installed.
Host* install_host(Host* host);
// REQUIRES: a host is installed.
Host& host();

}  // namespace tavoln::ui
