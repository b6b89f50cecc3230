// The clipboard copy of a secret and its timed removal.
#include "screens/mysql_users_view/secret_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

namespace tavoln::ui {

void copy_secret_to_clipboard(const std::string& secret, int clear_after_ms) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  const QString text = QString::fromStdString(secret);
  auto* data = new QMimeData;
  data->setText(text);
  data->setData(kPasswordManagerHintMime, QByteArrayLiteral("secret"));
  clipboard->setMimeData(data, QClipboard::Clipboard);
  // Bound to the application, not to the tab: closing the tab must not leave it there.
  QTimer::singleShot(clear_after_ms, QCoreApplication::instance(), [text] {
    QClipboard* c = QGuiApplication::clipboard();
    if (c && c->text(QClipboard::Clipboard) == text) c->clear(QClipboard::Clipboard);
  });
}

}  // namespace tavoln::ui
