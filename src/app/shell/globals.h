// Process-wide state of the application shell and the `app` actions. AppGlobals is the
// one owned instance of every global (stores, fonts, theme, actions, queued notices, tab
// makers); the entry (entry.cpp) owns it for the life of the run and app_globals() reaches it.
// While it lives it is the UI kit's environment (components/ui/kit_env.h) and the screens'
// host (host/host.h): the kit draws with its palette and fonts and sends keys through its
// action registry, and the screens reach the stores and notices through it.
// UI thread only, except where a member says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QStringList>

#include "components/toast/toast_stack.h"
#include "components/ui/actions.h"
#include "components/ui/style.h"
#include "host/host.h"
#include "platform/appearance.h"
#include "store/connections.h"
#include "store/history.h"
#include "store/keymap.h"
#include "store/prefs.h"
#include "store/snippets.h"
#include "tabs/tab_makers.h"
#include "theme.h"

namespace tavoln::ui {

struct QueuedToast {
  ToastKind kind;
  std::string text;
};

class KitEnv;

class AppGlobals : public Host {
  Q_OBJECT
 public:
  // Becomes the instance app_globals() returns and installs the kit's environment and the
  // screens' host over it. The run has one; a test may build one over another, and the
  // older one is current again once the newer goes (they end in reverse order).
  AppGlobals();
  ~AppGlobals() override;

  ConnectionStore connections;
  DbPrefsStore db_prefs;
  // Start-up replays the history file on the background executor; meanwhile `history` is
  // usable at once (loading(): it holds what this run did so far) and takes the replay in
  // when it is ready (finish_history_replay).
  QueryHistory history;
  std::future<HistoryReplay> history_loading;
  SnippetStore snippets;
  // Whether "connections.json" was there when start-up loaded the stores; false at a first
  // start, which opens on the onboarding (first_run.h).
  bool store_existed_at_start = true;

  // Set once by start-up; "Consolas" until then.
  std::string mono_font_family = "Consolas";
  // Set once by start-up; empty until then (the system's interface family).
  std::string ui_font_family;
  std::int32_t current_font_zoom = 0;  // -6..8
  ThemeMode current_theme_mode = ThemeMode::System;
  bool light_palette = false;

  ActionRegistry actions;
  // AppToasts: the one toast stack every main window draws.
  ToastStack toasts;
  // Notices waiting for a main window.
  std::vector<QueuedToast> pending_toasts;
  std::unique_ptr<platform::AppearanceWatcher> appearance_watcher;
  // The workspace's tab views, registered by start-up (tab_views.h).
  TabMakers tabs;

  // Host
  ConnectionStore& connection_store() override { return connections; }
  DbPrefsStore& prefs_store() override { return db_prefs; }
  SnippetStore& snippet_store() override { return snippets; }
  QueryHistory& query_history() override;
  // Takes start-up's replay in, waiting for it if it still runs (the ready job and shutdown).
  void finish_history_replay();
  ActionRegistry& action_registry() override { return actions; }
  const TabMakers& tab_makers() const override { return tabs; }
  using Host::show_toast;
  void show_toast(ToastKind kind, std::string text, std::optional<ToastAction> action) override;
  // The main window a toast raised now belongs to: the active one, or the one owning the
  // active dialog (a file chooser just closed is still active while the toast is raised);
  // none when no window of ours is active.
  QWidget* toast_window() const;
  bool is_main_window(const QObject* object) const override;
  void update_settings(const std::function<void(Settings&)>& change) override;
  void set_shortcut(const ShortcutCommand& command,
                    const std::vector<std::string>& keystrokes) override;
  ThemeMode theme_mode() const override { return current_theme_mode; }
  void set_theme_mode(ThemeMode mode) override;
  // The one way to a palette: the kit's palette() is palette_of(light_palette).
  const ThemePalette& palette_of(bool light) const override;
  std::int32_t font_zoom() const override { return current_font_zoom; }
  bool change_font_zoom(int step) override;

 signals:
  // Observers of the theme mode.
  void theme_changed();

 private:
  std::unique_ptr<KitEnv> kit_env_;
  AppGlobals* previous_ = nullptr;
  KitEnv* previous_kit_env_ = nullptr;
  Host* previous_host_ = nullptr;
};

// REQUIRES: an AppGlobals exists.
AppGlobals& app_globals();

// --- font zoom -------------------------------------------------------------------

std::int32_t clamp_font_zoom(std::int64_t level);
// zoom_percent of the clamped level.
int font_zoom_percent_for(std::int64_t level);
int font_zoom_percent();
// +1, -1, or 0 to reset; true when the level changed (then stored, saved, redrawn).
bool change_font_zoom(int step);

// --- theme -----------------------------------------------------------------------

// Publishes the mode and tells the observers. Does not store it.
void set_theme_global(ThemeMode mode);
// The menu's, dialog's and onboarding's choice: publish, pick the palette, store, save.
void set_theme_mode(ThemeMode mode);
// The desktop's appearance changed: in System mode it picks the palette for all windows.
void follow_window_appearance(platform::Appearance appearance);

// --- settings --------------------------------------------------------------------

// The one way settings change: current values, `change`, publish, store, save, redraw.
void update_settings(const std::function<void(Settings&)>& change);
// Stores the keystrokes of one shortcut (none when they equal its defaults) and rebinds.
void set_shortcut(const ShortcutCommand& command, const std::vector<std::string>& keystrokes);

// --- actions ---------------------------------------------------------------------

// The first monospace family of the installed ones: "Cascadia Mono", else "Consolas",
// else a monospace family of this system, else "Consolas".
std::string choose_mono_font(const QStringList& families);
// The interface family: "Segoe UI", else "Inter", else the desktop's own family when
// installed, else "DejaVu Sans".
std::string choose_ui_font(const QStringList& families, const QString& system_family);
// Rebuilds the key map of AppGlobals from the fixed bindings, the shortcut table and the
// published overrides.
void bind_all_keys();

// Asks every open window to repaint (font zoom, palette).
void redraw_all_windows();

}  // namespace tavoln::ui
