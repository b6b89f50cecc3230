// The entry sequence, in order: OpenSSL set-up and crash handler; arguments and the
// after-update wait; the single-instance server or the hand-off; the QApplication and start-up.
#include "entry.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageLogContext>

#include "app/shell/assets.h"
#include "app/shell/globals.h"
#include "app/window/main_window.h"
#include "command_line.h"
#include "instance.h"
#include "platform/background.h"
#include "platform/child_process.h"
#include "platform/crash_report.h"
#include "platform/data_dir.h"
#include "platform/font_config.h"
#include "platform/openssl_setup.h"
#include "run_once.h"
#include "startup.h"

namespace tavoln::ui {
namespace {

constexpr std::chrono::milliseconds kAfterUpdateWait{20000};

QtMessageHandler g_previous_qt_handler = nullptr;
// True while the QApplication is being made: a fatal message then is Qt failing to reach
// the display (a DISPLAY nobody serves, a missing platform plugin), not a defect.
bool g_starting_platform = false;

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

void print_window_failure(const std::string& error) {
  std::fprintf(stderr, "Tavoln: %s\n", window_failure_body(error).c_str());
  std::fflush(stderr);
}

// qFatal and failed Q_ASSERTs are defects: they get the crash report with Qt's location.
void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && g_starting_platform) {
    print_window_failure("a plataforma gráfica não pôde ser iniciada");
    _exit(1);
  }
  if (type == QtFatalMsg) {
    std::string location =
        context.file ? std::string(context.file) + ":" + std::to_string(context.line) + ":0"
                     : std::string("<desconhecido>");
    platform::panic_at(message.toStdString(), location);
  }
  if (g_previous_qt_handler) g_previous_qt_handler(type, context, message);
}

}  // namespace

std::optional<std::string> missing_display_error(std::string_view qpa_platform,
                                                 std::string_view display,
                                                 std::string_view wayland_display) {
  std::vector<std::string_view> names;
  for (std::size_t start = 0; start <= qpa_platform.size();) {
    std::size_t end = std::min(qpa_platform.find(';', start), qpa_platform.size());
    std::string_view name = qpa_platform.substr(start, end - start);
    name = name.substr(0, name.find(':'));  // "xcb:arguments"
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  if (names.empty()) names = {"xcb", "wayland"};
  bool need_x11 = false;
  bool need_wayland = false;
  for (std::string_view name : names) {
    if (name == "xcb") {
      if (!display.empty()) return std::nullopt;
      need_x11 = true;
    } else if (name.starts_with("wayland")) {
      if (!wayland_display.empty()) return std::nullopt;
      need_wayland = true;
    } else {
      return std::nullopt;
    }
  }
  std::string unset = need_x11 && need_wayland ? "DISPLAY e WAYLAND_DISPLAY não estão definidas"
                      : need_x11               ? "DISPLAY não está definida"
                                               : "WAYLAND_DISPLAY não está definida";
  return "nenhuma tela gráfica encontrada: " + unset;
}

int run_entry(int argc, char** argv, const EntryOptions& options) {
  // First: it decides how OpenSSL ends with the process.
  platform::init_openssl();
  // Before anything reads it: Qt warns and falls back to a shared folder without it.
  platform::use_private_runtime_dir();
  platform::install_crash_handler();
  g_previous_qt_handler = qInstallMessageHandler(on_qt_message);

  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  if (auto once = parse_run_once(args)) return run_once(*once);
  CommandLine command_line = parse_command_line(args);
  if (command_line.wait_for_pid)
    platform::wait_for_process_exit(*command_line.wait_for_pid, kAfterUpdateWait);

  std::shared_ptr<InstanceChannel> channel;
  std::unique_ptr<InstanceServer> server;
  std::string socket_path = instance_socket_path();
  if (!socket_path.empty()) {
    auto candidate = std::make_shared<InstanceChannel>();
    server = InstanceServer::create_first(socket_path, candidate);
    if (server) {
      channel = std::move(candidate);
    } else if (instance_notify_existing(socket_path, command_line.file)) {
      return 0;
    }
  }

  // Beside the display connection; a start that hands its file over needs no fonts.
  platform::preload_font_config();
  if (auto error = missing_display_error(env_text("QT_QPA_PLATFORM"), env_text("DISPLAY"),
                                         env_text("WAYLAND_DISPLAY"))) {
    print_window_failure(*error);
    return 1;
  }
  g_starting_platform = true;
  QApplication app(argc, argv);
  g_starting_platform = false;
  QApplication::setApplicationName(QStringLiteral("Tavoln"));
  QApplication::setApplicationVersion(QStringLiteral(TAVOLN_VERSION));
  install_qt_translations();
  keep_qt_settings_in(platform::data_dir());
  register_assets();
  std::future<QStringList> font_families = read_font_families();
  if (server) server->start_serving();

  int code = 0;
  {
    AppGlobals globals;
    globals.actions.install_on_application();
    // Before the event loop, whose start connects the accessibility bridge to the session bus
    // and waits for it: start-up builds the window while its own look-up of the system's
    // colour scheme makes that connection.
    startup({std::move(command_line.file), channel, std::move(font_families)});
    if (options.after_first_paint) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWindow*>(w))
          window->on_first_paint([window, hook = options.after_first_paint] { hook(*window); });
      }
    }
    code = QApplication::exec();
    server.reset();
    platform::wait_for_background();
    // A run shorter than the replay: a rewrite that waited for it still runs.
    globals.finish_history_replay();
    wait_for_history_jobs();
  }
  return code;
}

}  // namespace tavoln::ui
