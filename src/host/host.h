// What the shell gives the screens: the stores, the action registry, notices, the tab makers
// and which windows are main windows. The shell (app/) implements it and installs one for the
// whole run before any screen is built; tests install the shell's own over a temporary data
// folder. Screens reach it through host(). UI thread only.
#pragma once

#include <string>

#include <QObject>

#include "components/toast/toast_stack.h"

class QWidget;

namespace tavoln {
struct ConnectionStore;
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
  // The query history; the first call waits for start-up's replay of the file.
  virtual QueryHistory& query_history() = 0;
  // The one registry every key and command goes through.
  virtual ActionRegistry& action_registry() = 0;
  virtual const TabMakers& tab_makers() const = 0;
  // A notice for the user in the active main window (queued until a window exists).
  virtual void show_toast(ToastKind kind, std::string text) = 0;
  // Whether `object` is one of the program's main windows.
  virtual bool is_main_window(const QObject* object) const = 0;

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
