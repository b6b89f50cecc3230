// xdg-open, and org.freedesktop.FileManager1 ShowItems with xdg-open of the folder as the
// fallback.
#include "platform/reveal_file.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "platform/child_process.h"

namespace tavoln::platform {
namespace {

constexpr int kCallTimeoutMs = 3000;

QString qpath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

RevealedBy reveal_in_file_manager(const std::filesystem::path& file) {
  const std::filesystem::path absolute = std::filesystem::absolute(file);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(qpath(absolute)).toString()} << QString();
    QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return RevealedBy::FileManager;
  }
  // The folder's URL as one argument: no shell ever sees the path.
  const QString folder = QUrl::fromLocalFile(qpath(absolute.parent_path())).toString();
  if (open_with_desktop(folder.toStdString())) return RevealedBy::FolderOpener;
  return RevealedBy::Nothing;
}

bool open_with_desktop(const std::string& target) {
  ChildProcessRequest opener;
  opener.program = "xdg-open";
  opener.args = {target};
  opener.detached = true;
  return run_child_process(opener).has_value();
}

}  // namespace tavoln::platform
