// org.freedesktop.portal.FileChooser over QtDBus: the probe, OpenFile/SaveFile and Response.
#include "platform/file_portal.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/xdg_dirs.h"

namespace {

// The portal's filter types: a(sa(us)), a name and its (kind, pattern) rules, kind 0 a glob.
struct PortalRule {
  // The two fields are streamed in this order as the D-Bus structure (us); the operators below
  // must agree on it, or the signature no longer matches what the portal expects.
  uint kind = 0;
  QString pattern;
};
struct PortalFilterEntry {
  QString name;
  // Streamed after the name, as an array of structures, which gives (sa(us)). This needs the
  // operators for PortalRule declared first.
  QList<PortalRule> rules;
};

QDBusArgument& operator<<(QDBusArgument& arg, const PortalRule& rule) {
  arg.beginStructure();
  arg << rule.kind << rule.pattern;
  arg.endStructure();
  return arg;
}
// Requests only send these types, but qDBusRegisterMetaType needs both directions, so the reading
// operators have to exist.
const QDBusArgument& operator>>(const QDBusArgument& arg, PortalRule& rule) {
  arg.beginStructure();
  arg >> rule.kind >> rule.pattern;
  arg.endStructure();
  return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const PortalFilterEntry& filter) {
  arg.beginStructure();
  arg << filter.name << filter.rules;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, PortalFilterEntry& filter) {
  arg.beginStructure();
  arg >> filter.name >> filter.rules;
  arg.endStructure();
  return arg;
}

}  // namespace

// The macro must stand at global scope, which is why the two types live outside tavoln::platform.
Q_DECLARE_METATYPE(PortalRule)
Q_DECLARE_METATYPE(PortalFilterEntry)

namespace tavoln::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
// A portal started by the bus on the first call takes most of a second here; one that takes
// longer than this is treated as absent rather than leaving the user without a dialog.
constexpr int kProbeTimeoutMs = 3000;
// OpenFile answers with the request's handle at once; the dialog's answer comes as a signal.
constexpr int kCallTimeoutMs = 10000;

QString no_portal_text() {
  return QStringLiteral("O seletor de arquivos do sistema não está disponível.");
}

// QtDBus can marshal a custom type inside a variant only after its registration, and the list
// types need their own. PortalCall runs this before it builds the options; call_once makes
// repeated calls from several threads harmless.
void register_types() {
  static std::once_flag once;
  std::call_once(once, [] {
    qDBusRegisterMetaType<PortalRule>();
    qDBusRegisterMetaType<QList<PortalRule>>();
    qDBusRegisterMetaType<PortalFilterEntry>();
    qDBusRegisterMetaType<QList<PortalFilterEntry>>();
  });
}

// "*.db" as GTK matches it case-blind: "*.[dD][bB]". The program's patterns are ASCII.
QString case_blind_glob(const std::string& glob) {
  std::string out;
  for (const char c : glob) {
    // Both cases of a letter lead to the same pair, so "*.DB" and "*.db" give the same pattern.
    // Digits, dots and stars are copied: "*.db3" becomes "*.[dD][bB]3".
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower >= 'a' && lower <= 'z') {
      out += '[';
      out += lower;
      out += static_cast<char>(lower - 'a' + 'A');
      out += ']';
    } else {
      out += c;
    }
  }
  return QString::fromStdString(out);
}

PortalFilterEntry filter_entry(const PortalFileFilter& filter) {
  PortalFilterEntry entry{QString::fromStdString(filter.name), {}};
  for (const std::string& glob : filter.globs) entry.rules.push_back({0, case_blind_glob(glob)});
  // A filter without patterns would match nothing; this makes it show every file.
  if (entry.rules.isEmpty()) entry.rules.push_back({0, QStringLiteral("*")});
  return entry;
}

// The portal takes a folder as a byte array that includes its closing NUL. QByteArray does not
// count its own hidden terminator in its size, so one is appended explicitly. Bytes, not a
// QString, because a path need not be UTF-8.
QByteArray nul_terminated(const std::string& bytes) {
  QByteArray out(bytes.data(), static_cast<qsizetype>(bytes.size()));
  out.append('\0');
  return out;
}

QVariantMap options_of(const PortalFileRequest& request, const QString& token) {
  QVariantMap options;
  // The portal uses this as the last part of the request's object path, so it must be the same
  // token PortalCall listens with.
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("modal"), true);
  if (!request.accept_label.empty())
    options.insert(QStringLiteral("accept_label"), QString::fromStdString(request.accept_label));
  if (request.kind == PortalFileRequest::Kind::Folder)
    options.insert(QStringLiteral("directory"), true);
  // A folder chooser gets no filters, even when the request carries some.
  if (!request.filters.empty() && request.kind != PortalFileRequest::Kind::Folder) {
    QList<PortalFilterEntry> filters;
    for (const PortalFileFilter& f : request.filters) filters.push_back(filter_entry(f));
    // The preselected filter has to equal one of the entries in `filters`, so the first one is
    // used as it stands.
    options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.front()));
    options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
  }
  if (!request.folder.empty())
    options.insert(QStringLiteral("current_folder"), nul_terminated(request.folder));
  if (request.kind == PortalFileRequest::Kind::Save && !request.name.empty())
    options.insert(QStringLiteral("current_name"), QString::fromStdString(request.name));
  return options;
}

// The value 0 to 15, or -1 for a character that is no hex digit; the caller must test for it
// before combining digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unset variable and an empty one both read as "".
std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

// Only the exact value "0" turns the portal off; unset, empty or anything else leaves it allowed.
bool file_portal_allowed() { return env_text("TAVOLN_FILE_PORTAL") != "0"; }

std::string file_portal_bus_address() {
  std::string address = env_text("DBUS_SESSION_BUS_ADDRESS");
  if (!address.empty()) return address;
  // libdbus would otherwise autolaunch a bus through X11; the session's socket is enough.
  const std::filesystem::path runtime = xdg_runtime_dir();
  // With /run/user/1000 as the runtime folder this gives "unix:path=/run/user/1000/bus". An empty
  // result means no bus is known, and probe_file_portal then reports no portal without connecting.
  return runtime.empty() ? std::string() : "unix:path=" + (runtime / "bus").string();
}

std::expected<FilePortal, std::string> probe_file_portal() {
  const std::string address = file_portal_bus_address();
  if (address.empty()) return std::unexpected(no_portal_text().toStdString());
  // The address is part of the name, so repeated probes of one bus share a connection while
  // another address gets its own.
  const QString name = QStringLiteral("tavoln-portal ") + QString::fromStdString(address);
  QDBusConnection bus(name);
  if (!bus.isConnected()) {
    // A connection that failed before keeps its name: drop it and try again.
    QDBusConnection::disconnectFromBus(name);
    bus = QDBusConnection::connectToBus(QString::fromStdString(address), name);
  }
  if (!bus.isConnected()) return std::unexpected(no_portal_text().toStdString());
  // Reading the interface's version shows in one call that the service answers and that it offers
  // FileChooser. The call blocks this thread, for up to three seconds.
  QDBusMessage call = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << kInterface << QStringLiteral("version");
  const QDBusMessage reply = bus.call(call, QDBus::Block, kProbeTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return std::unexpected(no_portal_text().toStdString());
  QVariant value = reply.arguments().first();
  // Properties.Get wraps its answer in a variant, which must be opened before the number can be
  // read.
  if (value.metaType() == QMetaType::fromType<QDBusVariant>())
    value = qvariant_cast<QDBusVariant>(value).variant();
  bool ok = false;
  const uint version = value.toUInt(&ok);
  if (!ok || version == 0) return std::unexpected(no_portal_text().toStdString());
  // Only the name is handed on: QtDBus keeps the connection registered under it after `bus` goes,
  // and PortalCall looks it up again.
  return FilePortal{name.toStdString(), version};
}

std::optional<std::string> local_path_of_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = uri[i];
    if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != kScheme[i]) return std::nullopt;
  }
  std::string_view rest = uri.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest = rest.substr(slash);
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    // A query or fragment has no place in a file's URI; GLib escapes these in names.
    if (c == '?' || c == '#') return std::nullopt;
    if (c != '%') {
      path += c;
      continue;
    }
    // Both digits must lie inside the text: a path ending in "%4" is refused before rest[i + 2] is
    // read.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int high = hex_digit(rest[i + 1]), low = hex_digit(rest[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Decoded byte by byte, not as characters: "%C3%A9" gives the bytes 195 and 169, and names
    // that are not UTF-8 come through unchanged.
    const char byte = static_cast<char>(high * 16 + low);
    // A NUL would cut the path short wherever it is used as a C string.
    if (byte == '\0') return std::nullopt;
    path += byte;
    // Together with the loop's own step this passes the percent sign and both digits.
    i += 2;
  }
  return path;
}

// The request's QObject: receives the call's reply and the Response signal on its thread.
class PortalCall : public QObject {
  Q_OBJECT

 public:
  PortalCall(const FilePortal& portal, const PortalFileRequest& request,
             std::function<void(PortalAnswer)> done)
      : bus_(QString::fromStdString(portal.connection)), done_(std::move(done)) {
    register_types();
    // The count keeps requests of this process apart and the process id those of others: process
    // 4321 sends "tavoln_4321_1" first.
    static std::atomic<unsigned> counter{0};
    const QString token =
        QStringLiteral("tavoln_%1_%2").arg(::getpid()).arg(counter.fetch_add(1) + 1);
    // The portal names the request object after our unique name and the token, so the
    // Response is listened for before the call: it cannot come before we listen.
    QString sender = bus_.baseService();
    // The portal drops the leading colon and turns dots into underscores, so the unique name
    // ":1.42" becomes "1_42" in the path.
    sender.remove(0, sender.startsWith(u':') ? 1 : 0);
    sender.replace(u'.', u'_');
    listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       request.kind == PortalFileRequest::Kind::Save
                                                           ? QStringLiteral("SaveFile")
                                                           : QStringLiteral("OpenFile"));
    call << QString::fromStdString(request.parent_window) << QString::fromStdString(request.title)
         << options_of(request, token);
    // The watcher is a child of this object, and `this` is also the connection's context, so the
    // lambda does not run once the PortalCall is gone.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      const QDBusPendingReply<QDBusObjectPath> reply = *w;
      if (reply.isError()) {
        finish({PortalAnswer::Outcome::Failed, {}, no_portal_text().toStdString()});
        return;
      }
      // An older portal chose the handle itself.
      if (const QString handle = reply.value().path(); handle != handle_) listen(handle);
    });
  }

  ~PortalCall() override {
    // finish empties `done_`, so a callback still held here means that no answer has come. After
    // an answer there is no request left to close.
    if (!done_ || handle_.isEmpty()) return;
    // Gone before the answer: the portal closes its dialog.
    bus_.send(QDBusMessage::createMethodCall(kService, handle_, kRequest, QStringLiteral("Close")));
  }

 private slots:
  // The name and parameter types must match the SLOT strings in `listen`, which are resolved at
  // run time; a mismatch would compile, and the answer would not arrive.
  void response(uint code, const QVariantMap& results) {
    // 1 is the dialog's cancel, 2 its window closed otherwise: both are the user's no.
    if (code != 0) return finish({PortalAnswer::Outcome::Cancelled, {}, {}});
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    if (uris.isEmpty()) return finish({PortalAnswer::Outcome::Cancelled, {}, {}});
    std::optional<std::string> path = local_path_of_uri(uris.front().toStdString());
    if (!path) {
      return finish({PortalAnswer::Outcome::Failed,
                     {},
                     "O sistema devolveu um endereço que não é de um arquivo deste computador."});
    }
    finish({PortalAnswer::Outcome::Chosen, std::move(*path), {}});
  }

 private:
  void listen(const QString& handle) {
    // Drops the earlier subscription first, so that only one request path can reach `response` at
    // a time.
    if (!handle_.isEmpty()) {
      bus_.disconnect(QString(), handle_, kRequest, QStringLiteral("Response"), this,
                      SLOT(response(uint, QVariantMap)));
    }
    handle_ = handle;
    // No service name: a well-known one would make QtDBus look its owner up, blocking.
    bus_.connect(QString(), handle_, kRequest, QStringLiteral("Response"), this,
                 SLOT(response(uint, QVariantMap)));
  }

  void finish(PortalAnswer answer) {
    // The reply's error and the Response signal can each end the request; the first one reports
    // and later ones stop here.
    if (!done_) return;
    // The callback is moved to a local before it runs, so it stays alive even if it destroys this
    // object, and no member is touched after the call. A moved-from std::function has no specified
    // state, hence the explicit null that the destructor and the check above rely on.
    auto done = std::move(done_);
    done_ = nullptr;
    done(std::move(answer));
  }

  QDBusConnection bus_;
  std::function<void(PortalAnswer)> done_;
  // The request path now listened on: first the predicted one, then the portal's own if its reply
  // names another. Close is sent to it.
  QString handle_;
};

PortalFileDialog::PortalFileDialog(const FilePortal& portal, const PortalFileRequest& request,
                                   std::function<void(PortalAnswer)> done)
    : call_(std::make_unique<PortalCall>(portal, request, std::move(done))) {}

// Defined here because unique_ptr needs the complete PortalCall to delete it. Destroying the
// dialog before its answer closes the portal's window, and the callback is not called.
PortalFileDialog::~PortalFileDialog() = default;

}  // namespace tavoln::platform

#include "file_portal.moc"
