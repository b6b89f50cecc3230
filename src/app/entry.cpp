// The entry sequence, in order: crash handler; arguments and the after-update wait; the
// single-instance server or the hand-off; the QApplication and start-up.
#include "entry.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageLogContext>

#include "app/globals.h"
#include "assets.h"
#include "command_line.h"
#include "instance.h"
#include "app/window/main_window.h"
#include "platform/background.h"
#include "platform/crash_report.h"
#include "platform/process_wait.h"
#include "startup.h"

namespace tavoln::ui {
namespace {

constexpr std::chrono::milliseconds kAfterUpdateWait{20000};

QtMessageHandler g_previous_qt_handler = nullptr;

// qFatal and failed Q_ASSERTs are defects: they get the crash report with Qt's location.
void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::string location = context.file ? std::string(context.file) + ":" + std::to_string(context.line) + ":0"
                                         : std::string("<desconhecido>");
    platform::panic_at(message.toStdString(), location);
  }
  if (g_previous_qt_handler) g_previous_qt_handler(type, context, message);
}

}  // namespace

int run_entry(int argc, char** argv, EntryOptions options) {
  platform::install_crash_handler();
  g_previous_qt_handler = qInstallMessageHandler(on_qt_message);

  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  CommandLine command_line = parse_command_line(args);
  if (command_line.wait_for_pid) platform::wait_for_process_exit(*command_line.wait_for_pid, kAfterUpdateWait);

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

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavoln"));
  QApplication::setApplicationVersion(QStringLiteral(TAVOLN_VERSION));
  register_assets();
  if (server) server->start_serving();

  int code = 0;
  {
    AppGlobals globals;
    globals.actions.install_on_application();
    QMetaObject::invokeMethod(&app, [&] {
      startup({std::move(command_line.file), channel});
      if (options.after_first_paint) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (auto* window = qobject_cast<MainWindow*>(w)) {
            window->on_first_paint([window, hook = options.after_first_paint] { hook(*window); });
          }
        }
      }
    }, Qt::QueuedConnection);
    code = QApplication::exec();
    server.reset();
    platform::wait_for_background();
    wait_for_history_jobs();
  }
  return code;
}

}  // namespace tavoln::ui
