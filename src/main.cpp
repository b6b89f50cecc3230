// Process entry: creates the Qt application, registers the global actions and opens the
// first main window; the run loop ends when the last window closes or on app::Quit.
#include <optional>
#include <string>

#include <QApplication>
#include <QFileInfo>
#include <QKeySequence>

#include "actions.h"
#include "main_window.h"
#include "platform/background.h"

int main(int argc, char** argv) {
  std::optional<std::string> path;
  if (argc > 1) path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath().toStdString();

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavoln"));
  QApplication::setApplicationVersion(QStringLiteral(TAVOLN_VERSION));

  tavoln::ui::ActionRegistry actions;
  actions.register_global("app::Quit", [] { QApplication::quit(); });
  actions.set_bindings({{QKeySequence(Qt::CTRL | Qt::Key_Q), "app::Quit", ""}});
  actions.install_on_application();

  auto* window = new tavoln::ui::MainWindow(path);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();

  int code = QApplication::exec();
  tavoln::platform::wait_for_background();
  return code;
}
