// Start-up: store loading, fonts, theme, settings, actions, the first window, the request
// pump and the notices shown once a window exists.
#include "startup.h"

#include <filesystem>
#include <future>
#include <memory>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QTranslator>

#include "app/app_actions.h"
#include "app/desktop_integration.h"
#include "app/shell/globals.h"
#include "app/shell/notices.h"
#include "app/tab_views.h"
#include "app/updates/download.h"
#include "app/updates/updates.h"
#include "app/window/main_window.h"
#include "components/ui/jobs.h"
#include "components/ui/style.h"
#include "db/base/tls.h"
#include "platform/background.h"
#include "platform/crash_report.h"
#include "platform/data_dir.h"
#include "platform/private_files.h"
#include "screens/ssh_prompt/ssh_prompt.h"
#include "store/save.h"
#include "store/settings_values.h"

namespace tavoln::ui {
namespace fs = std::filesystem;

namespace {

// "update.txt" holds one version number.
constexpr std::size_t kUpdateMarkerMaxBytes = 4096;

void load_stores(AppGlobals& g) {
  fs::path dir = platform::data_dir();
  // A file that cannot even be looked at belongs to an earlier run as well.
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(dir / "connections.json", ec);
  g.store_existed_at_start =
      fs::exists(status) || (ec && ec != std::errc::no_such_file_or_directory);
  g.connections = load_connection_store(dir / "connections.json");
  g.db_prefs = load_db_prefs(dir / "databases.json");
}

void load_history_and_snippets(AppGlobals& g) {
  fs::path dir = platform::data_dir();
  // Replaying a long history (and reading it) takes longer than the rest of start-up, so it
  // runs beside it and nothing on the UI thread waits for it: the history takes it in when
  // ready. A file that is not a plain one within the limit is read here, so its notice keeps
  // its place among the others.
  const fs::path path = dir / "history.jsonl";
  const bool read_later = history_file_reads_later(path);
  HistoryFile file = read_later ? HistoryFile{path, {}} : read_history_file(path);
  g.history = QueryHistory(file.path);
  g.history.start_loading();
  auto replayed = std::make_shared<std::promise<HistoryReplay>>();
  g.history_loading = replayed->get_future();
  run_job(
      &g,
      [file = std::move(file), read_later, replayed]() mutable {
        if (read_later) file = read_history_file(*file.path);
        replayed->set_value(replay_history_file_only(std::move(file)));
        return true;
      },
      [&g](bool) { g.finish_history_replay(); });
  g.snippets = load_snippets(dir / "snippets.json");
}

// The desktop's colour scheme, asked of the portal while the first window is built when the
// stored theme follows the system: connecting to the session bus (started for it when the
// desktop has none) and the round trips then cost the first paint nothing extra.
std::future<platform::Appearance> ask_system_appearance(const AppGlobals& g) {
  if (theme_mode_from_flags(g.connections.collapsed) != ThemeMode::System) return {};
  return std::async(std::launch::async, [] { return platform::system_appearance(); });
}

// Until the system's answer is in, a theme that follows it is dark.
void apply_stored_look(AppGlobals& g) {
  g.current_font_zoom = clamp_font_zoom(g.connections.font_zoom);
  ThemeMode mode = theme_mode_from_flags(g.connections.collapsed);
  set_theme_global(mode);
  g.light_palette = light_palette_for(mode, platform::Appearance::Dark);
  apply_stock_look();
}

// Before the event loop paints the first window: a light system answer turns it light as a
// change of the desktop's scheme does. Then the later changes are followed.
void follow_system_appearance(AppGlobals& g, std::future<platform::Appearance> system) {
  if (system.valid()) {
    const platform::Appearance appearance = system.get();
    if ((appearance == platform::Appearance::Light) != g.light_palette)
      follow_window_appearance(appearance);
  }
  g.appearance_watcher = std::make_unique<platform::AppearanceWatcher>(
      [](platform::Appearance changed) { follow_window_appearance(changed); });
}

void show_crash_note() {
  auto pending = platform::crash_pending_path();
  if (!pending) return;
  std::error_code ec;
  if (!fs::remove(*pending, ec) || ec) return;
  if (auto log = platform::crash_log_path()) {
    show_toast(
        ToastKind::Error,
        "O Tavoln fechou por um erro inesperado na última vez. Detalhes em " + log->string());
  }
}

void show_queued_messages() {
  for (std::string& text : startup_messages().take_all())
    show_toast(ToastKind::Error, std::move(text));
}

void remove_old_executable() {
  QString exe = QCoreApplication::applicationFilePath();
  if (exe.isEmpty()) return;
  std::error_code ec;
  fs::remove(fs::path(exe.toStdString() + ".old"), ec);
}

}  // namespace

WindowRequestPump::WindowRequestPump(std::shared_ptr<InstanceChannel> channel, QObject* parent)
    : QObject(parent), channel_(std::move(channel)) {
  QPointer<WindowRequestPump> self(this);
  channel_->set_notify([self] {
    ui::post_to_ui(QCoreApplication::instance(), [self] {
      if (self) self->drain();
    });
  });
  // Requests that arrived before the pump existed.
  QMetaObject::invokeMethod(
      this, [this] { drain(); }, Qt::QueuedConnection);
}

WindowRequestPump::~WindowRequestPump() { channel_->close_reader(); }

void WindowRequestPump::drain() {
  for (InstanceRequest& request : channel_->take_all()) {
    // A window that could not be created has been reported already.
    if (MainWindow* window = open_main_window(std::move(request.path)))
      QApplication::setActiveWindow(window);
  }
  if (channel_->sender_closed()) deleteLater();
}

QTranslator* install_qt_translations() {
  // Qt's own dates, numbers and file types follow the default locale, not the system's.
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

void keep_qt_settings_in(const fs::path& folder) {
  // Qt's dialogs write "QtProject.conf" in the user scope; on this system both formats are
  // the same file.
  const QString path = QFile::decodeName(folder.c_str());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
}

void remove_leftover_installers(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    std::string name = QString::fromUtf8(entry.path().filename().string()).toStdString();
    if (!name.starts_with("Tavoln-Setup-") || !name.ends_with(".deb")) continue;
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec)) continue;
    std::error_code remove_ec;
    fs::remove(entry.path(), remove_ec);
  }
}

void show_update_note() {
  fs::path marker = platform::data_dir() / "update.txt";
  // Non-blocking and capped: a FIFO or a huge file there must not hold start-up.
  auto text = platform::read_whole_file(marker, kUpdateMarkerMaxBytes);
  if (!text || !*text) return;
  std::error_code ec;
  fs::remove(marker, ec);
  QString version = QString::fromUtf8(**text).trimmed();
  if (version == QStringLiteral(TAVOLN_VERSION)) {
    show_toast(ToastKind::Success, "Tavoln atualizado para a versão " TAVOLN_VERSION);
  }
}

void show_startup_notices() {
  show_queued_messages();
  show_crash_note();
  if (QWidget* window = QApplication::activeWindow()) window->activateWindow();
  remove_old_executable();
  remove_leftover_installers(update_download_dir(platform::data_dir()));
  platform::spawn_background([] { db::remove_stale_tls_files(); });
  show_update_note();
  // Store write failures later in the run reach the user the same way.
  // The listener may fire on a store writer's thread, and after the globals are gone.
  QPointer<AppGlobals> owner(&app_globals());
  startup_messages().set_listener([owner] {
    ui::post_to_ui(QCoreApplication::instance(), [owner] {
      if (owner) show_queued_messages();
    });
  });
  // A background job (the history's rewrite) may have queued one before the listener was set.
  show_queued_messages();
  if (Updates* updates = Updates::current()) {
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, updates, &Updates::run_update_on_quit);
    updates->start_check();
  }
}

std::future<QStringList> read_font_families() {
  // The font database is safe to read from any thread.
  return std::async(std::launch::async, [] { return QFontDatabase::families(); });
}

void startup(StartupInput input) {
  AppGlobals& g = app_globals();
  load_stores(g);
  std::future<platform::Appearance> system = ask_system_appearance(g);
  const QStringList families =
      input.font_families.valid() ? input.font_families.get() : QFontDatabase::families();
  g.mono_font_family = choose_mono_font(families);
  g.ui_font_family =
      choose_ui_font(families, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  apply_stored_look(g);
  apply_settings(g.connections.settings);
  start_portable_shortcut_check();
  // The menu focus handle is created here by its own part once it exists.
  install_ssh_prompts(g);
  load_history_and_snippets(g);
  register_app_actions();
  register_tab_views(g.tabs);
  bind_all_keys();
  QApplication::setQuitOnLastWindowClosed(true);
  // Idle until the check answers; made before the first window, whose title bar draws it.
  new Updates(UpdateSetup::for_this_copy(), &g);
  open_main_window(std::move(input.file));
  follow_system_appearance(g, std::move(system));
  if (input.requests) new WindowRequestPump(input.requests, &g);
  show_startup_notices();
}

}  // namespace tavoln::ui
