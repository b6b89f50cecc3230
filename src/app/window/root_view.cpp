// The root view of a main window: the screen slot, the application menu, the settings
// layer, the window commands and dropped files; and the rule of the SSH question's window.
#include "app/window/root_view.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/shell/assets.h"
#include "app/shell/first_run.h"
#include "app/shell/globals.h"
#include "app/shell/notices.h"
#include "app/updates/updates.h"
#include "app/window/title_bar.h"
#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/jobs.h"
#include "components/ui/key_scope.h"
#include "components/ui/style.h"
#include "db/base/ascii.h"
#include "db/base/utf8.h"
#include "platform/portable_entry.h"
#include "platform/private_files.h"
#include "screens/home/docker_discovery.h"
#include "screens/home/home_screen.h"
#include "screens/onboarding/onboarding_screen.h"
#include "screens/redis/redis_screen.h"
#include "screens/settings/settings_dialog.h"
#include "screens/workspace/workspace_screen.h"

namespace tavoln::ui {
namespace {

// Overlay layer of the application menu, in place of the kit's default: under the dialogs.
constexpr int kAppMenuLayer = 1;
// How long after the window's first paint its settings dialog is built.
constexpr int kSettingsBuildDelayMs = 100;

// Only '/' separates: "/a/b.sql" gives "b.sql", a path without a slash comes back whole, and one
// ending in a slash gives an empty name.
std::string file_name_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A script opened from outside is shown, not run; larger ones are no text to edit.
constexpr std::uint64_t kScriptMaxBytes = 64ull << 20;

// "/x/Dump.SQL" gives "sql" and "a.tar.gz" gives "gz". A leading dot starts no extension, so
// ".sql" gives an empty string, as does a name without a dot.
std::string lower_extension(const std::string& path) {
  const std::string name = file_name_of(path);
  auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return {};
  std::string ext = name.substr(dot + 1);
  db::ascii_lower_in_place(ext);
  return ext;
}

// "sql" is in is_import_file's list too, so the entry point decides: open_file_argument tests for
// a script first, while open_path takes the same file as an import.
bool is_script_file(const std::string& path) { return lower_extension(path) == "sql"; }

// What fails this test is handled by open_path as an SQLite database, so an extension added here
// also stops such files from being opened as databases.
bool is_import_file(const std::string& path) {
  const std::string name = file_name_of(path);
  auto dot = name.find_last_of('.');
  // ".csv" alone is a name without extension, as is "..".
  if (dot == std::string::npos || dot == 0 || name == "..") return false;
  std::string ext = name.substr(dot + 1);
  db::ascii_lower_in_place(ext);
  return ext == "csv" || ext == "json" || ext == "jsonl" || ext == "sql";
}

// Opens the installed package's download page; none without an update address to open it at.
std::function<void()> installer_page_opener() {
  // The opener may be kept longer than the updates object lives, so it holds a guarded pointer and
  // does nothing once that is gone. The address is checked only here, not again on the click.
  QPointer<Updates> updates = Updates::current();
  if (!updates || !updates->has_address()) return {};
  return [updates] {
    if (updates) updates->open_installer_page();
  };
}

// The portable copy's menu entry as the settings dialog uses it, over this copy's folders.
PortableEntry desktop_portable_entry() {
  // One setup is read from the environment and shared by the three functions below. It lives as
  // long as any of them does, so they all work on the same folders.
  auto setup = std::make_shared<const platform::DesktopSetup>(
      platform::desktop_setup_from_environment(asset_source_load(kBrandMarkPath).value_or("")));
  PortableEntry entry{
      [setup] { return platform::is_portable_copy(*setup); },
      [setup] { return platform::portable_shortcut_exists(*setup); },
      [setup](bool create) { return platform::set_portable_shortcut(*setup, create); },
      installer_page_opener()};
  return entry;
}

// The onboarding's look for Docker: the home screen's scan, counted by engine.
DockerProbeOutcome onboarding_docker_probe() {
  DockerScanResult scan = list_docker_containers();
  DockerProbeOutcome out;
  switch (scan.kind) {
    case DockerScanResult::Kind::NotInstalled:
      out.kind = DockerProbeOutcome::Kind::NotInstalled;
      break;
    case DockerScanResult::Kind::Failed:
      // A command-line tool whose engine's socket is not there at all: no Docker to answer.
      if (scan.no_engine_socket) {
        // Reported like a missing tool, and the scan's message is dropped.
        out.kind = DockerProbeOutcome::Kind::NotInstalled;
        break;
      }
      out.kind = DockerProbeOutcome::Kind::Failed;
      out.message = std::move(scan.message);
      break;
    case DockerScanResult::Kind::Found: out.kind = DockerProbeOutcome::Kind::Found; break;
  }
  // MariaDB counts as MySQL: one MySQL, two MariaDB and one Redis container give mysql = 3, redis
  // = 1, postgres = 0.
  for (const DockerContainer& c : scan.containers) {
    switch (c.engine) {
      case DockerEngine::Postgres: ++out.postgres; break;
      case DockerEngine::Mysql:
      case DockerEngine::Mariadb: ++out.mysql; break;
      case DockerEngine::Redis: ++out.redis; break;
    }
  }
  return out;
}

}  // namespace

// The order matters: set_screen uses the title bar and the container, so both must exist before
// the first screen is put in. `window` is both the Qt parent and the widget that actions, menu and
// dialogs are attached to.
RootView::RootView(QWidget* window, WindowHooks hooks)
    : QWidget(window), window_(window), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("root-view"));
  setFont(ui_font(13));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  title_bar_ = new TitleBar(window, this);
  col->addWidget(title_bar_);
  container_ = new QWidget(this);
  container_->setObjectName(QStringLiteral("screen-container"));
  auto* slot_layout = new QVBoxLayout(container_);
  slot_layout->setContentsMargins(0, 0, 0, 0);
  col->addWidget(container_, 1);
  connect(title_bar_, &TitleBar::menu_pressed, this, [this] { toggle_app_menu(); });
  // Without an updates object the title bar's three update callbacks stay unset and no notice is
  // given to it.
  if (Updates* updates = Updates::current()) {
    QPointer<Updates> u(updates);
    title_bar_->on_update_start = [u] {
      if (u) u->start_update();
    };
    title_bar_->on_update_restart = [u] {
      if (u) u->restart_to_update();
    };
    title_bar_->on_update_install = [u] {
      if (u) u->install_package();
    };
    // The signal connected below reports later changes only, so the present notice is handed over
    // once here; a window opened in the middle of an update shows it at once.
    title_bar_->set_update_notice(updates->notice());
    connect(updates, &Updates::changed, this, [this, u] {
      if (u) title_bar_->set_update_notice(u->notice());
    });
  }
  set_screen(onboarding_due() ? make_onboarding() : make_home());
  register_window_actions();
  connect(&app_globals(), &AppGlobals::connections_changed, this, [this] { refresh(); });
  connect(&app_globals(), &AppGlobals::theme_changed, this, [this] { refresh(); });
  // resizeEvent restarts this timer, so a drag of the window's edge causes one lay-out of the
  // hidden settings dialog, 250 ms after the last resize, instead of one for each step.
  settings_relayout_ = new QTimer(this);
  settings_relayout_->setSingleShot(true);
  settings_relayout_->setInterval(250);
  connect(settings_relayout_, &QTimer::timeout, this, [this] {
    // The dialog may have been opened while the timer ran; one on show is left alone.
    if (!kept_settings_ || settings_) return;
    kept_settings_->place_now();
    if (auto* dialog = qobject_cast<SettingsDialog*>(kept_settings_->content()))
      dialog->lay_out_again();
  });
}

// Puts `screen` in the slot and retires the old one. It does not close the old screen's
// connection: callers that leave a connected screen run close_workspace first, while screen_ still
// points to it.
void RootView::set_screen(RootScreen* screen) {
  RootScreen* old = screen_;
  screen_ = screen;
  container_->layout()->addWidget(screen);
  screen->show();
  // A screen that refused to leave in confirm_leave can emit this later with the same request,
  // which is then carried out here without asking again.
  connect(screen, &RootScreen::leave_confirmed, this, [this](const ScreenRequest& request) {
    switch (request.kind) {
      case ScreenRequest::Kind::Disconnect: go_home(); break;
      case ScreenRequest::Kind::CloseWindow: close_window_now(); break;
      case ScreenRequest::Kind::OpenPath: open_path(request.path); break;
      case ScreenRequest::Kind::Quit: break;  // the quit closes every window once all agreed
    }
  });
  connect(screen, &RootScreen::title_changed, this, [this, screen] {
    // A title sent by a screen that is no longer in the slot must not overwrite the new one's.
    if (screen != screen_) return;
    title_bar_->set_title(screen->title());
    window_->setWindowTitle(QString::fromStdString(screen->title()) + QStringLiteral(" — Tavoln"));
  });
  if (old) {
    // Cuts the connections made above and those of the make functions, so nothing the old screen
    // still emits before its deletion reaches this view.
    old->disconnect(this);
    old->hide();
    // The old screen is often the sender of the signal being handled (leave_confirmed, finished),
    // so deleting it here directly would destroy it under its own running code.
    old->deleteLater();
  }
  // The comparison relies on the order of UiScreen: values from Workspace on count as connected
  // and show their title, those before it show the program's name alone. The other `>=
  // UiScreen::Workspace` tests here rest on the same order.
  title_bar_->set_title(screen->kind() >= UiScreen::Workspace ? screen->title() : std::string());
  window_->setWindowTitle(screen->kind() >= UiScreen::Workspace
                              ? QString::fromStdString(screen->title()) +
                                    QStringLiteral(" — Tavoln")
                              : QStringLiteral("Tavoln"));
  // Room kept free under the toasts belongs to the old screen's views; the new ones ask again.
  app_globals().toasts.clear_inset(window_);
  // Which entries are enabled depends on the screen, so an open menu is built again with the same
  // submenu unfolded.
  if (menu_open()) show_menu(open_submenu());
}

RootScreen* RootView::make_onboarding() {
  auto* onboarding = new OnboardingScreen(&onboarding_docker_probe, installer_page_opener());
  connect(onboarding, &OnboardingScreen::finished, this, [this] {
    // Stored before the window goes home: later windows and starts open there.
    record_onboarding_done();
    go_home();
    // Must come after go_home, since open_path only stores the path while the onboarding is shown.
    // The path is taken out first because open_path may store it again: an import file still has
    // to wait for a database.
    if (pending_path_) open_path(*std::exchange(pending_path_, std::nullopt));
  });
  return onboarding;
}

// Only builds the screen and connects it; the caller puts it in the slot with set_screen.
RootScreen* RootView::make_home() {
  auto* home = new HomeScreen(app_globals().connections);
  QPointer<RootView> self(this);
  connect(home, &HomeScreen::connection_opened, this,
          [self](const std::shared_ptr<db::OpenedConnection>& opened,
                 std::optional<std::uint64_t> saved_id) {
            // After the home screen's own handler has finished: it is replaced here.
            if (self && opened) {
              // The captured shared pointer keeps the opened connection alive until the timer
              // runs.
              QTimer::singleShot(0, self, [self, opened, saved_id] {
                if (self) self->open_connection_screen(*opened, saved_id);
              });
            }
          });
  return home;
}

void RootView::open_connection_screen(const db::OpenedConnection& opened,
                                      std::optional<std::uint64_t> saved_id) {
  // show_workspace closes the previous screen's connection itself, so this branch leaves before
  // the close_workspace below.
  if (opened.is_sql()) {
    show_workspace(opened.sql(), std::nullopt, saved_id);
    return;
  }
  close_workspace();
  // Files and scripts that wait for a database are not touched here; they go on waiting until
  // show_workspace.
  set_screen(new RedisScreen(opened.redis(), saved_id));
  // The screen itself has the focus, not its key filter.
  screen_->setFocus(Qt::OtherFocusReason);
}

// Used for a connection opened from home, where `saved` is empty, and again when a workspace
// replaces its own connection, where it is the new target. `saved_id` is carried along through
// each replacement.
void RootView::show_workspace(db::Connection connection, std::optional<db::DbTarget> saved,
                              std::optional<std::uint64_t> saved_id) {
  close_workspace();
  auto* workspace = new WorkspaceScreen(std::move(connection), std::move(saved), saved_id);
  QPointer<RootView> self(this);
  connect(workspace, &WorkspaceScreen::connection_replaced, this,
          [self, saved_id](const db::Connection& replaced, const db::DbTarget& target) {
            if (!self) return;
            // This call replaces the workspace that is emitting, so it waits for the event loop.
            // Connection and target are captured by value because the signal's references may not
            // last that long.
            QTimer::singleShot(0, self, [self, replaced, target, saved_id] {
              if (self) self->show_workspace(replaced, target, saved_id);
            });
          });
  set_screen(workspace);
  // The waiting file and script are used after set_screen, when the workspace is in the slot:
  // load_script's result is given to screen_. Each is emptied as it is taken, so the next
  // workspace does not open it again.
  if (pending_path_) workspace->open_import_dialog(*std::exchange(pending_path_, std::nullopt));
  if (pending_script_) load_script(*std::exchange(pending_script_, std::nullopt));
  workspace->setFocus(Qt::OtherFocusReason);
}

// Three ways: during the onboarding the path waits, an import file goes to the workspace or waits
// for one, and anything else is opened as an SQLite file from the home screen. One path can wait
// at a time; a later one replaces it.
void RootView::open_path(const std::string& path) {
  if (screen_kind() == UiScreen::Onboarding) {
    pending_path_ = path;
    return;
  }
  if (is_import_file(path)) {
    if (screen_kind() == UiScreen::Workspace) {
      screen_->open_import_dialog(path);
      return;
    }
    // This window's own notice: a window opened for a second start is not active yet.
    app_globals().toasts.push(ToastKind::Success,
                              "Abra o banco onde importar " + file_name_of(path), std::nullopt,
                              window_);
    // Picked up by show_workspace when the next SQL connection opens.
    pending_path_ = path;
    return;
  }
  // Closes the connection without a question and puts a HomeScreen in the slot, which the cast
  // below needs.
  if (screen_kind() >= UiScreen::Workspace) go_home();
  // The recent list keeps the file wherever the program is started from later.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // Started in /data, "./x/../a.db" becomes "/data/a.db". The clean-up works on the text alone and
  // follows no links; if no absolute path can be made, the path is used as given.
  const std::string file = ec ? path : absolute.lexically_normal().string();
  if (auto* home = qobject_cast<HomeScreen*>(screen_))
    home->start_connect({db::SqliteTarget{file, false}, false, std::nullopt});
  else pending_path_ = path;  // no home screen to open it yet
}

void RootView::open_file_argument(const std::string& path) {
  // Here a .sql file opens as a script in the editor, whereas the same file dropped on the window
  // goes to the import dialog through on_files_dropped.
  if (!is_script_file(path)) {
    open_path(path);
    return;
  }
  if (screen_kind() == UiScreen::Workspace) {
    load_script(path);
    return;
  }
  // Waits for show_workspace, also when a Redis connection is open. A second script replaces the
  // first.
  pending_script_ = path;
  if (screen_kind() != UiScreen::Onboarding) {
    app_globals().toasts.push(ToastKind::Success,
                              "Abra um banco para abrir o script " + file_name_of(path),
                              std::nullopt, window_);
  }
}

void RootView::load_script(const std::string& path) {
  const std::string name = file_name_of(path);
  QPointer<RootView> self(this);
  // The first function captures nothing but the path and returns either the text or an error
  // message; widgets and members are touched only in the second, which receives that result.
  run_job(
      this,
      [path]() -> std::expected<std::string, std::string> {
        auto file = platform::read_chosen_file(path, kScriptMaxBytes);
        if (!file) return std::unexpected(file.error());
        // The limit is 64 << 20 = 67,108,864 bytes.
        if (file->too_large) return std::unexpected(std::string("o arquivo é grande demais"));
        std::string text(file->bytes.begin(), file->bytes.end());
        if (!db::is_valid_utf8(text))
          return std::unexpected(std::string("o arquivo não é um texto UTF-8"));
        return text;
      },
      [self, path, name](std::expected<std::string, std::string> text) {
        // The view may be destroyed while the file is being read; the result is then dropped.
        if (!self) return;
        if (!text) {
          app_globals().toasts.push(ToastKind::Error,
                                    "Não foi possível abrir o script " + name + ": " + text.error(),
                                    std::nullopt, self->window_);
          return;
        }
        // The workspace was left meanwhile: the script waits for the next one.
        if (self->screen_kind() != UiScreen::Workspace) {
          // The path is kept, not the text, so the file is read again for the next workspace and
          // may have changed by then.
          self->pending_script_ = path;
          return;
        }
        // The script goes to the workspace shown now, which can be another one than when the
        // reading began.
        self->screen_->open_script(name, *text);
      });
}

// True means the caller goes on at once. False means the screen has taken over the request: if the
// user agrees later, leave_confirmed brings it back to the handler in set_screen, so the caller
// must do nothing more.
bool RootView::confirm_leave_workspace(const ScreenRequest& request) {
  if (screen_kind() < UiScreen::Workspace) return true;
  return screen_->confirm_leave(request);
}

// Does nothing on the onboarding and home screens, so callers need not test first. The screen
// widget stays in the slot until set_screen replaces it.
void RootView::close_workspace() {
  if (screen_kind() >= UiScreen::Workspace) screen_->close_workspace();
}

// Asks nothing: the user's consent, where needed, comes before through confirm_leave_workspace or
// leave_confirmed.
void RootView::go_home() {
  close_workspace();
  RootScreen* home = make_home();
  set_screen(home);
  home->setFocus(Qt::OtherFocusReason);
}

bool RootView::tool_available(ToolKind tool) const {
  // The ui:: is needed: inside the class the bare name finds this method, not the free function.
  return ui::tool_available(screen_kind(), screen_->connection_facts(), tool);
}

void RootView::close_window_now() {
  close_workspace();
  // Without the hook the window closes through Qt's close(), which sends it a close event first.
  if (hooks_.remove_window) hooks_.remove_window();
  else window_->close();
}

void RootView::dispatch(const std::string& action) {
  QWidget* focus = QApplication::focusWidget();
  // With no focus, or the focus in another window, the action starts at this window, where
  // register_window_actions put the handlers. A menu command thus acts on the window whose menu
  // was used.
  if (!focus || focus->window() != window_) focus = window_;
  app_globals().actions.trigger(focus, action);
}

void RootView::register_window_actions() {
  ActionRegistry& actions = app_globals().actions;
  // On the window itself, so that overlays (its other children) reach them too.
  actions.register_on(window_, "app::Disconnect", [this] {
    if (screen_kind() < UiScreen::Workspace) return;
    // When the screen refuses, nothing happens here; its later leave_confirmed does the going
    // home.
    if (confirm_leave_workspace({ScreenRequest::Kind::Disconnect, {}})) go_home();
  });
  actions.register_on(window_, "app::CloseWindow", [this] {
    if (confirm_leave_workspace({ScreenRequest::Kind::CloseWindow, {}})) close_window_now();
  });
  actions.register_on(window_, "app::QuickSearch", [this] {
    if (screen_kind() >= UiScreen::Workspace) screen_->open_quick_search();
  });
  actions.register_on(window_, "app::OpenSettings", [this] { open_settings_dialog(); });
  // Windows are closed after the dispatch, never while this window is being handled.
  actions.register_on(window_, "app::Quit", [this] {
    // Bound to qApp with a copy of the hook, not to this view, because the quit destroys windows,
    // this one among them.
    if (hooks_.quit) QTimer::singleShot(0, qApp, hooks_.quit);
  });
  actions.register_on(window_, "app::NewWindow", [this] {
    // The geometry is the reference the new window is placed from.
    if (hooks_.open_new_window) hooks_.open_new_window(window_->geometry());
  });
}

// --- application menu ---------------------------------------------------------------

std::optional<int> RootView::open_submenu() const {
  // None stands both for a closed menu and for an open one without an unfolded submenu; show_menu
  // treats the two alike.
  if (!menu_) return std::nullopt;
  return menu_->panel()->open_submenu();
}

// The time is a parameter of the other function, so the reopening rule can be run with a chosen
// clock value.
void RootView::toggle_app_menu() { toggle_app_menu_at(std::chrono::steady_clock::now()); }

void RootView::toggle_app_menu_at(std::chrono::steady_clock::time_point now) {
  // Under an open dialog's backdrop the menu would reach the screen behind it.
  if (!menu_open() && shown_modal(window_)) return;
  if (menu_open()) {
    // The button itself closes without stamping the close time.
    rebuilding_menu_ = true;
    // close_menu can run the callback given in show_menu. The flag makes that callback return
    // early, so it neither stamps the time nor clears menu_, which is done here.
    menu_->close_menu();
    rebuilding_menu_ = false;
    menu_ = nullptr;
    title_bar_->set_menu_open(false);
    return;
  }
  // Reached only with the menu closed. The last stamped close decides whether this press may open
  // it; a close made by the button left no stamp, so it does not hold up the next press.
  if (menu_may_reopen(menu_closed_at_, now)) show_menu(std::nullopt);
}

// Unlike a close by the button this one stamps the time, even when no menu was open. The callback
// is silenced because the lines below do its work.
void RootView::close_app_menu() {
  if (menu_) {
    rebuilding_menu_ = true;
    menu_->close_menu();
    rebuilding_menu_ = false;
  }
  menu_ = nullptr;
  menu_closed_at_ = std::chrono::steady_clock::now();
  title_bar_->set_menu_open(false);
}

// Opens the menu, or replaces the open one with freshly built entries. The old menu is closed
// under the flag so that its callback does not count the rebuild as a close by the user.
void RootView::show_menu(std::optional<int> submenu) {
  if (menu_) {
    rebuilding_menu_ = true;
    menu_->close_menu();
    rebuilding_menu_ = false;
  }
  auto* menu = new ContextMenu(window_, QPoint(6, 34), build_menu_items(), 210, [this] {
    // Past this line the menu was dismissed by itself, for example by picking an entry, so the
    // state is cleared and the time stamped.
    if (rebuilding_menu_) return;
    menu_ = nullptr;
    menu_closed_at_ = std::chrono::steady_clock::now();
    title_bar_->set_menu_open(false);
  });
  // Set before restack_overlays, which orders the window's overlays and needs the layer to place
  // this one under the dialogs.
  menu->setProperty("tavoln-overlay", kAppMenuLayer);
  restack_overlays(window_);
  menu_ = menu;
  title_bar_->set_menu_open(true);
  if (submenu) menu->activate(*submenu);
}

// Unavailable entries are disabled, never left out, so positions stay the same between builds.
// refresh and set_screen rely on that when they hand the old menu's submenu number to the new
// menu.
std::vector<MenuItem> RootView::build_menu_items() {
  QPointer<RootView> self(this);
  // Only the pointer is kept, so the action name must be a string literal or live as long as the
  // menu.
  auto send = [self](const char* action) {
    return [self, action] {
      if (self) self->dispatch(action);
    };
  };
  const bool connected = screen_kind() >= UiScreen::Workspace;
  const bool workspace = screen_kind() == UiScreen::Workspace;

  auto action = [](std::string label, std::function<void()> handler, std::optional<Icon> icon,
                   bool disabled, const char* command) {
    MenuItem item = MenuItem::action(std::move(label), std::move(handler), icon);
    std::get<MenuItem::Action>(item.v).disabled = disabled;
    // A null command means an entry without a shortcut, as for "Desconectar" and "Sair".
    return command ? menu_item_shortcut(std::move(item), command) : item;
  };
  auto tool = [self](std::string label, Icon icon, ToolCommand command,
                     std::optional<ToolKind> needs) {
    // A tool without `needs` is enabled for each SQL connection; the others ask tool_available
    // about the present one. Other screens are covered by disabling the whole submenu below.
    bool disabled = needs && !(self && self->tool_available(*needs));
    MenuItem item = MenuItem::action(
        std::move(label),
        [self, command] {
          // Tested again on the click, since the screen may have changed after the menu was built.
          if (self && self->screen_kind() == UiScreen::Workspace)
            self->screen()->run_tool_command(command);
        },
        icon);
    std::get<MenuItem::Action>(item.v).disabled = disabled;
    return item;
  };
  std::vector<MenuItem> tools = {
      tool("Criar backup do banco de dados…", Icon::Archive, ToolCommand::Backup, ToolKind::Backup),
      tool("Restaurar backup do banco de dados…", Icon::ArchiveRestore, ToolCommand::Restore,
           ToolKind::Restore),
      MenuItem::separator(),
      tool("Exportar dados…", Icon::Download, ToolCommand::Export, std::nullopt),
      tool("Importar dados…", Icon::Upload, ToolCommand::Import, ToolKind::Import),
      MenuItem::separator(),
      tool("Diagrama ER do banco", Icon::Diagram, ToolCommand::Diagram, std::nullopt),
      tool("Monitor de atividade (sessões e locks)", Icon::Zap, ToolCommand::ActivityMonitor,
           ToolKind::ActivityMonitor),
      tool("Comparar estrutura ou dados…", Icon::Columns, ToolCommand::Compare, std::nullopt),
      tool("Gerenciar usuários e permissões…", Icon::Users, ToolCommand::Users, ToolKind::Users),
  };

  // The mode is read once per build. Choosing another theme brings theme_changed, and refresh then
  // rebuilds a menu that is still open, which moves the check mark.
  ThemeMode mode = app_globals().current_theme_mode;
  auto theme = [mode](std::string label, ThemeMode entry) {
    return MenuItem::action(
        std::move(label), [entry] { set_theme_mode(entry); },
        mode == entry ? std::optional<Icon>(Icon::Check) : std::nullopt);
  };
  std::vector<MenuItem> themes = {theme("Seguir o sistema", ThemeMode::System),
                                  theme("Escuro", ThemeMode::Dark),
                                  theme("Claro", ThemeMode::Light)};

  std::vector<MenuItem> font = {
      action("Aumentar", send("app::FontBigger"), std::nullopt, false, "font-bigger"),
      action("Diminuir", send("app::FontSmaller"), std::nullopt, false, "font-smaller"),
      action("Tamanho padrão", send("app::FontReset"), std::nullopt, false, "font-reset"),
  };
  int percent = font_zoom_percent();

  MenuItem tools_entry = MenuItem::submenu("Ferramentas", std::move(tools), Icon::Wrench);
  std::get<MenuItem::Submenu>(tools_entry.v).disabled = !workspace;
  std::vector<MenuItem> items;
  items.push_back(action("Nova janela", send("app::NewWindow"), Icon::Window, false, "new-window"));
  items.push_back(
      action("Busca rápida", send("app::QuickSearch"), Icon::Search, !connected, "quick-search"));
  items.push_back(MenuItem::separator());
  items.push_back(std::move(tools_entry));
  items.push_back(
      action("Configurações…", send("app::OpenSettings"), Icon::Settings, false, "open-settings"));
  // The icon follows the look in force, the check mark the chosen mode: following a dark system,
  // the mark is on "Seguir o sistema" and the icon is the moon.
  items.push_back(
      MenuItem::submenu("Tema", std::move(themes), light_theme() ? Icon::Sun : Icon::Moon));
  items.push_back(MenuItem::submenu("Fonte do editor e da grade (" + std::to_string(percent) + "%)",
                                    std::move(font), Icon::Code));
  items.push_back(MenuItem::separator());
  items.push_back(
      action("Desconectar", send("app::Disconnect"), Icon::LogOut, !connected, nullptr));
  items.push_back(action("Sair", send("app::Quit"), Icon::Power, false, nullptr));
  return items;
}

// --- settings layer -----------------------------------------------------------------

ModalFrame* RootView::build_settings_dialog() {
  QPointer<RootView> self(this);
  auto close = [self] {
    if (self) self->close_settings_dialog();
  };
  auto* dialog = new SettingsDialog(window_, desktop_portable_entry(), nullptr, true);
  connect(dialog, &SettingsDialog::dismissed, this, close);
  auto* frame = new ModalFrame(window_, kSettingsPanelWidth, dialog, close);
  // At its place for the window's size, so that the idle lay-out is the final one.
  frame->place_now();
  dialog->set_shown(false);
  return frame;
}

// True only when the hidden dialog exists, is not on show, has no lay-out waiting after a resize
// and has finished its own preparation.
bool RootView::settings_dialog_ready() const {
  if (!kept_settings_ || settings_ || settings_relayout_->isActive()) return false;
  auto* dialog = qobject_cast<SettingsDialog*>(kept_settings_->content());
  return dialog && dialog->prepared();
}

void RootView::open_settings_dialog() {
  // Each opening shows the values in force on the General tab, as a new dialog would.
  close_settings_dialog();
  // Opened before the delayed build in paintEvent has run, the dialog is built here.
  if (!kept_settings_) kept_settings_ = build_settings_dialog();
  // Both point to the same frame: kept_settings_ says that it exists, settings_ that it is open.
  settings_ = kept_settings_;
  auto* dialog = qobject_cast<SettingsDialog*>(settings_->content());
  dialog->set_shown(true);
  settings_->open();
  dialog->focus_first();
}

void RootView::close_settings_dialog() {
  if (!settings_) return;
  settings_->hide();
  // Told that it is hidden, so that the next set_shown(true) is a real change, also when
  // open_settings_dialog closes an open dialog only to show it again.
  if (auto* dialog = qobject_cast<SettingsDialog*>(settings_->content())) dialog->set_shown(false);
  settings_ = nullptr;
}

// --- dropped files ------------------------------------------------------------------

void RootView::on_files_dropped(const std::vector<std::string>& paths) {
  if (paths.empty() || screen_kind() == UiScreen::Onboarding) return;
  // One file is taken from a drop; the others are ignored.
  const std::string& path = paths.front();
  // A database leaves the connection screen: a workspace with unsaved work asks first.
  if (!is_import_file(path) && !confirm_leave_workspace({ScreenRequest::Kind::OpenPath, path}))
    return;
  // A database refused above may still arrive: once the user agrees, the screen's leave_confirmed
  // carries the same path to open_path.
  open_path(path);
}

// Runs when the theme or the saved connections change: title, open menu and pixels are brought up
// to date while the screen stays in place.
void RootView::refresh() {
  title_bar_->set_title(screen_kind() >= UiScreen::Workspace ? screen_->title() : std::string());
  if (menu_open()) show_menu(open_submenu());
  window_->update();
  // Goes through the window's children at every depth, so overlays beside this view are repainted
  // too.
  for (QWidget* w : window_->findChildren<QWidget*>()) w->update();
}

void RootView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // kept_settings_ is null until the dialog is built, which also covers resizes before the
  // constructor has made the timer.
  if (kept_settings_ && !settings_) settings_relayout_->start();
}

void RootView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Background));
  // The settings dialog is built once the window is on screen and its opening has settled
  // (the paints that follow the first one), never before.
  if (!kept_settings_ && !settings_build_due_) {
    // Never reset, so the many paints within the delay start a single timer.
    settings_build_due_ = true;
    QTimer::singleShot(kSettingsBuildDelayMs, this, [this] {
      // open_settings_dialog may have built the dialog during the 100 ms; a second one would take
      // its place.
      if (!kept_settings_) kept_settings_ = build_settings_dialog();
    });
  }
}

}  // namespace tavoln::ui
