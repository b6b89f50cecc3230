// Desktop portal client for the colour-scheme setting and its change signal.
#include "platform/appearance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

namespace tavoln::platform {
namespace {

// Reads the colour scheme in two ways that share one conversion: system_appearance makes a single
// blocking call, and AppearanceWatcher holds a Receiver subscribed to the change signal. Both
// strip the D-Bus variant wrapping before reading a number. They differ on failure: the call falls
// back to dark, while the watcher ignores what it cannot read.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
constexpr int kCallTimeoutMs = 300;

// Peels nested variants until a plain value is left: a 2 wrapped twice takes two passes. Without
// this toUInt would fail on the wrapper.
QVariant unwrap(QVariant value) {
  while (value.canConvert<QDBusVariant>() &&
         value.metaType() == QMetaType::fromType<QDBusVariant>()) {
    value = qvariant_cast<QDBusVariant>(value).variant();
  }
  return value;
}

}  // namespace

Appearance appearance_from_color_scheme(unsigned value) {
  // Only 2 gives light; 0, 1 and unknown values all give dark.
  return value == 2 ? Appearance::Light : Appearance::Dark;
}

Appearance system_appearance() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return Appearance::Dark;
  // Asked of the bus itself, because calling an unowned name could make the bus start the service
  // and wait for it.
  auto registered = bus.interface()->isServiceRegistered(kService);
  if (!registered.isValid() || !registered.value()) return Appearance::Dark;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
  call << kNamespace << kKey;
  QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return Appearance::Dark;
  bool ok = false;
  unsigned value = unwrap(reply.arguments().first()).toUInt(&ok);
  return ok ? appearance_from_color_scheme(value) : Appearance::Dark;
}

class AppearanceWatcher::Receiver : public QObject {
  Q_OBJECT
 public:
  explicit Receiver(std::function<void(Appearance)> changed) : changed_(std::move(changed)) {
    // The slot is matched by its signature string, so changing the parameters of
    // on_setting_changed means changing this text too.
    QDBusConnection::sessionBus().connect(kService, kPath, kInterface,
                                          QStringLiteral("SettingChanged"), this,
                                          SLOT(on_setting_changed(QString, QString, QDBusVariant)));
  }

 public slots:
  void on_setting_changed(const QString& name_space, const QString& key,
                          const QDBusVariant& value) {
    // The signal fires for every setting the portal publishes, so others are dropped here.
    if (name_space != kNamespace || key != kKey) return;
    bool ok = false;
    unsigned scheme = unwrap(value.variant()).toUInt(&ok);
    if (ok && changed_) changed_(appearance_from_color_scheme(scheme));
  }

 private:
  std::function<void(Appearance)> changed_;
};

AppearanceWatcher::AppearanceWatcher(std::function<void(Appearance)> changed)
    : receiver_(std::make_unique<Receiver>(std::move(changed))) {}

// Defined here, where Receiver is complete, as unique_ptr needs that to delete it; destroying the
// QObject also ends its subscription.
AppearanceWatcher::~AppearanceWatcher() = default;

}  // namespace tavoln::platform

#include "appearance.moc"
