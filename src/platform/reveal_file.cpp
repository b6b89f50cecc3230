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
constexpr int kOpenerWatchMs = 1500;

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
  // xdg-open that finds no program for the target says so by ending at once with an error;
  // one that hands it on ends with 0 or keeps running with what it started.
  opener.detached_watch = std::chrono::milliseconds(kOpenerWatchMs);
  auto started = run_child_process(opener);
  return started && !(started->ended_in_watch && (started->signalled || started->code != 0));
}

std::string folder_not_opened_text(const std::filesystem::path& folder) {
  return "Nenhum programa deste computador abriu a pasta " + folder.string();
}

}  // namespace tavoln::platform
