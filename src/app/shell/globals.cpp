// The shell's globals, font zoom, theme changes, settings changes and the app actions.
#include "app/shell/globals.h"

#include <algorithm>
#include <array>
#include <utility>

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

#include "app/shell/assets.h"
#include "app/shell/key_bindings.h"
#include "components/text_field/text_field.h"
#include "components/ui/kit_env.h"
#include "components/ui/style.h"
#include "platform/crash_report.h"
#include "store/keymap.h"
#include "store/settings_values.h"

namespace tavoln::ui {
namespace {

// The instance main() owns; set and cleared by the constructor and destructor only.
AppGlobals* g_app = nullptr;

// The kit reads the shell's state through this: nothing is copied, so a theme, font or zoom
// change shows at the kit's next redraw.
class ShellKitEnv final : public KitEnv {
 public:
  explicit ShellKitEnv(AppGlobals& globals) : g_(globals) {}
  ActionRegistry& actions() override { return g_.actions; }
  // Reads light_palette at each call, so flipping that flag is enough to switch the kit's colours.
  const ThemePalette& palette() const override { return g_.palette_of(g_.light_palette); }
  bool light() const override { return g_.light_palette; }
  std::string mono_font_family() const override { return g_.mono_font_family; }
  std::string ui_font_family() const override { return g_.ui_font_family; }
  int font_zoom() const override { return g_.current_font_zoom; }
  std::optional<std::string_view> icon_svg(Icon icon) const override {
    return asset_source_load(icon_path(icon));
  }
  // A flag is on when its name is in the store's collapsed list, and off when it is absent.
  bool stored_flag(std::string_view flag) const override {
    return std::ranges::find(g_.connections.collapsed, flag) != g_.connections.collapsed.end();
  }
  void toggle_stored_flag(std::string_view flag) override {
    // The namespace is spelled out because the bare name would find this member function and not
    // the store's function.
    tavoln::toggle_stored_flag(g_.connections, flag);
    save_connection_store(g_.connections);
    emit g_.connections_changed();
  }
  std::optional<std::string> shortcut_label(std::string_view command_id) const override {
    return tavoln::shortcut_label(command_id, current_keybindings());
  }

 private:
  AppGlobals& g_;
};

}  // namespace

// The environment keeps only a reference to this object, so it can be made before the other
// members are ready to use. The former kit environment is read here, before the body installs the
// new one, so that the destructor can put it back.
AppGlobals::AppGlobals()
    : kit_env_(std::make_unique<ShellKitEnv>(*this)),
      previous_(std::exchange(g_app, this)),
      previous_kit_env_(kit_env()) {
  install_kit_env(kit_env_.get());
  previous_host_ = install_host(this);
}

AppGlobals::~AppGlobals() {
  // Instances must end in reverse order of creation; otherwise the pointers restored below could
  // name an instance that is already gone.
  TAVOLN_ASSERT(g_app == this);
  install_host(previous_host_);
  // Runs before kit_env_ is destroyed with the members, so the kit is not left pointing at a dead
  // environment.
  install_kit_env(previous_kit_env_);
  g_app = previous_;
}

QueryHistory& AppGlobals::query_history() { return history; }

// get() blocks until the replay is done and leaves the future invalid, so a second call, or one
// with no replay started, returns at the first line.
void AppGlobals::finish_history_replay() {
  if (!history_loading.valid()) return;
  HistoryReplay replay = history_loading.get();
  history.finish_loading(std::move(replay.history), replay.needs_compaction);
}

// This and the forwarding members below name the free functions with ui::, because the bare name
// would call the member again without end.
void AppGlobals::update_settings(const std::function<void(Settings&)>& change) {
  ui::update_settings(change);
}

void AppGlobals::set_shortcut(const ShortcutCommand& command,
                              const std::vector<std::string>& keystrokes) {
  ui::set_shortcut(command, keystrokes);
}

void AppGlobals::set_theme_mode(ThemeMode mode) { ui::set_theme_mode(mode); }

const ThemePalette& AppGlobals::palette_of(bool light) const {
  return light ? ui::light_palette() : ui::dark_palette();
}

bool AppGlobals::change_font_zoom(int step) { return ui::change_font_zoom(step); }

void AppGlobals::show_toast(ToastKind kind, std::string text, std::optional<ToastAction> action) {
  // Main windows are told apart by their class, so the notice path needs nothing of the
  // window's module (the window shows what waited when it opens).
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // The first visible main window is enough: the stack is shared, so the toast is pushed once
    // and the loop ends.
    if (w->isVisible() && is_main_window(w)) {
      // The toast belongs to the window active now; with none active every window shows it.
      toasts.push(kind, std::move(text), std::move(action), toast_window());
      return;
    }
  }
  // Only the kind and text wait here, as QueuedToast has no place for an action.
  pending_toasts.push_back({kind, std::move(text)});
}

// Climbs from the active window through its owners until it meets a main window. A file chooser
// owned by a dialog that a main window owns takes two steps. A window without an owner ends the
// climb with null.
QWidget* AppGlobals::toast_window() const {
  QWidget* w = QApplication::activeWindow();
  while (w && !is_main_window(w)) {
    QWidget* owner = w->parentWidget();
    w = owner ? owner->window() : nullptr;
  }
  return w;
}

// By class name: the window's module sits above this one.
bool AppGlobals::is_main_window(const QObject* object) const {
  // The text must equal the class's full name, namespace included: renaming or moving MainWindow
  // still compiles but makes this false for every window. Subclasses match too.
  return object != nullptr && object->inherits("tavoln::ui::MainWindow");
}

AppGlobals& app_globals() {
  TAVOLN_ASSERT(g_app != nullptr);
  return *g_app;
}

void redraw_all_windows() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Text fields hold a copy of the look (colours, code font, zoom): it is pushed in first.
    for (TextField* field : w->findChildren<TextField*>()) field->apply_theme();
    // Hidden windows have had their text fields updated above but are not asked to repaint.
    if (w->isVisible()) w->update();
  }
}

// --- font zoom -------------------------------------------------------------------

std::int32_t clamp_font_zoom(std::int64_t level) {
  // Clamps in 64 bits before narrowing, so a huge stored level ends at the limit and does not wrap
  // around.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(level, kMinFontZoom, kMaxFontZoom));
}

int font_zoom_percent_for(std::int64_t level) { return zoom_percent(clamp_font_zoom(level)); }

int font_zoom_percent() { return font_zoom_percent_for(app_globals().current_font_zoom); }

bool change_font_zoom(int step) {
  AppGlobals& g = app_globals();
  std::int32_t z = g.current_font_zoom;
  // Step 0 resets to level 0 whatever the current level. With the range -6..8, a step of +1 at 8
  // gives 9, is clamped back to 8 and returns false below, with nothing saved or redrawn.
  std::int32_t next = step == 0 ? 0 : clamp_font_zoom(static_cast<std::int64_t>(z) + step);
  if (next == z) return false;
  // Set before the redraw, because the kit reads the zoom from this field while it draws.
  g.current_font_zoom = next;
  g.connections.font_zoom = next;
  save_connection_store(g.connections);
  emit g.connections_changed();
  redraw_all_windows();
  return true;
}

// --- theme -----------------------------------------------------------------------

void set_theme_global(ThemeMode mode) {
  // The mode is set before the signal, so an observer that asks for it sees the new one.
  app_globals().current_theme_mode = mode;
  emit app_globals().theme_changed();
}

// The observers hear of the mode in the first step, before light_palette, the store and the
// windows have followed; the redraw comes last so that it shows the new palette.
void set_theme_mode(ThemeMode mode) {
  AppGlobals& g = app_globals();
  set_theme_global(mode);
  // The desktop is asked only in System mode; the other modes pass a fixed value.
  platform::Appearance appearance =
      mode == ThemeMode::System ? platform::system_appearance() : platform::Appearance::Dark;
  g.light_palette = light_palette_for(mode, appearance);
  // The store holds the mode as two flags: Dark sets one, Light the other, and System leaves both
  // off.
  bool dark_stored =
      std::ranges::find(g.connections.collapsed, kThemeDarkFlag) != g.connections.collapsed.end();
  bool light_stored =
      std::ranges::find(g.connections.collapsed, kThemeLightFlag) != g.connections.collapsed.end();
  // A toggle flips the flag, so it runs only where the stored state differs from the wanted one.
  // Going from Dark to Light flips both; choosing Dark again flips neither.
  if (dark_stored != (mode == ThemeMode::Dark)) toggle_stored_flag(g.connections, kThemeDarkFlag);
  if (light_stored != (mode == ThemeMode::Light))
    toggle_stored_flag(g.connections, kThemeLightFlag);
  save_connection_store(g.connections);
  emit g.connections_changed();
  apply_stock_look();
  redraw_all_windows();
}

void follow_window_appearance(platform::Appearance appearance) {
  AppGlobals& g = app_globals();
  // An explicit Light or Dark choice outranks the desktop. In System mode only the palette
  // changes: the mode stays as it is and nothing is saved.
  if (g.current_theme_mode != ThemeMode::System) return;
  g.light_palette = appearance == platform::Appearance::Light;
  apply_stock_look();
  redraw_all_windows();
}

// --- settings --------------------------------------------------------------------

void update_settings(const std::function<void(Settings&)>& change) {
  // The change works on a copy of the published values, which is then published and stored whole,
  // so `change` needs to touch only the fields it means to alter.
  Settings next = settings_values().current();
  change(next);
  apply_settings(next);
  AppGlobals& g = app_globals();
  g.connections.settings = next;
  save_connection_store(g.connections);
  emit g.connections_changed();
  redraw_all_windows();
}

void set_shortcut(const ShortcutCommand& command, const std::vector<std::string>& keystrokes) {
  std::vector<std::string> defaults_text(command.default_keystrokes.begin(),
                                         command.default_keystrokes.end());
  // The defaults are parsed first so that they can be compared with the given keystrokes. The
  // lists must match in full, order included.
  std::vector<std::string> defaults = parse_keystrokes(defaults_text);
  bool same = defaults == keystrokes;
  std::string id(command.id);
  update_settings([&](Settings& s) {
    if (same) {
      // Without an entry the command follows its defaults. Any other list is stored, even an empty
      // one.
      s.keybindings.erase(id);
    } else {
      s.keybindings[id] = keystrokes;
    }
  });
  // Must follow update_settings, because the key table is built from the overrides published
  // there.
  bind_all_keys();
}

// --- fonts and keys ----------------------------------------------------------------

std::string choose_mono_font(const QStringList& families) {
  // The order of these names decides, not the order of the installed families: with both
  // "JetBrains Mono" and "Consolas" installed, the result is "Consolas".
  for (const char* wanted : {"Cascadia Mono", "Consolas"}) {
    if (families.contains(QString::fromLatin1(wanted), Qt::CaseSensitive)) return wanted;
  }
  // Stand-ins installed on this system, best first.
  for (const char* other :
       {"JetBrains Mono", "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Ubuntu Mono"}) {
    if (families.contains(QString::fromLatin1(other), Qt::CaseSensitive)) return other;
  }
  // Returned even though the list does not contain it, so the result is never empty.
  return "Consolas";
}

std::string choose_ui_font(const QStringList& families, const QString& system_family) {
  // "Inter" is the one scripts/setup installs on Debian.
  for (const char* wanted : {"Segoe UI", "Inter"}) {
    if (families.contains(QString::fromLatin1(wanted), Qt::CaseSensitive)) return wanted;
  }
  // The desktop's family counts only when the list contains it with the same spelling and case.
  if (!system_family.isEmpty() && families.contains(system_family, Qt::CaseSensitive))
    return system_family.toStdString();
  return "DejaVu Sans";
}

// Passes the current instance's registry to the two-argument overload, which replaces the whole
// table.
void bind_all_keys() { bind_all_keys(app_globals().actions, current_keybindings()); }

}  // namespace tavoln::ui
