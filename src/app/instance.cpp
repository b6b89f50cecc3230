// Single-instance socket: server thread, per-connection exchange and the client of a
// later start. The exchange is one line each way: the request, then "ok\n". The client
// and the stale-socket probe use plain socket calls: they run before the QApplication
// exists, where QLocalSocket cannot wait out a busy listener (it needs an event loop).
#include "instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include "db/base/utf8.h"
#include "platform/crash_report.h"
#include "platform/data_dir.h"
#include "platform/mutex.h"
#include "platform/private_files.h"
#include "platform/xdg_dirs.h"

namespace tavoln::ui {
namespace {

constexpr int kExchangeMs = 5000;
constexpr int kBusyRetries = 20;
constexpr int kBusyPauseMs = 50;
// Far above any path; a peer that sends more is not a later start of ours.
constexpr qsizetype kMaxRequestBytes = 1 << 20;
// Peers served at once. A later start sends its line at once, so at the cap the peer that
// has waited longest is dropped for the new one: idle peers can never crowd out a real
// start, nor hold a descriptor each until the process runs out.
constexpr std::size_t kMaxPeers = 64;
// After a failed accept (out of descriptors) the listener rests this long: the connection
// stays queued and the listener readable, and trying again at once would spin.
constexpr int kAcceptRestMs = 100;
// Connections the kernel queues until the server takes them (capped by somaxconn).
constexpr int kBacklog = 1 << 16;

bool peer_is_same_user(qintptr fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid();
}

// One client connection, on the server thread. Deletes itself when done.
class Exchange : public QObject {
 public:
  bool done() const { return done_; }
  // Ends the exchange without an answer.
  void drop() {
    if (done_) return;
    done_ = true;
    timer_.stop();
    socket_->abort();
    deleteLater();
  }

  Exchange(QLocalSocket* socket, std::shared_ptr<InstanceChannel> channel, QObject* parent)
      : QObject(parent), socket_(socket), channel_(std::move(channel)) {
    socket_->setParent(this);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { drop(); });
    connect(socket_, &QLocalSocket::readyRead, this, [this] { on_read(); });
    connect(socket_, &QLocalSocket::readChannelFinished, this, [this] { on_read(true); });
    connect(socket_, &QLocalSocket::disconnected, this, [this] { on_read(true); });
    timer_.start(kExchangeMs);
    on_read();
  }

 private:
  void on_read(bool at_end = false) {
    if (done_) return;
    buffer_ += socket_->readAll();
    qsizetype newline = buffer_.indexOf('\n');
    if (newline >= 0) {
      finish(buffer_.left(newline + 1));
    } else if (at_end || buffer_.size() > kMaxRequestBytes) {
      drop();
    }
  }

  void finish(QByteArray line) {
    const std::string_view bytes(line.constData(), static_cast<std::size_t>(line.size()));
    if (!db::is_valid_utf8(bytes)) return drop();
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r')) line.chop(1);
    InstanceRequest request;
    if (!line.isEmpty()) request.path = line.toStdString();
    if (!channel_->send(std::move(request))) return drop();
    done_ = true;
    timer_.stop();
    socket_->write("ok\n", 3);
    socket_->flush();
    socket_->disconnectFromServer();  // sends what is buffered first
    deleteLater();
  }

  QLocalSocket* socket_;
  std::shared_ptr<InstanceChannel> channel_;
  QByteArray buffer_;
  QTimer timer_;
  bool done_ = false;
};

// Serialises the take-over of a dead instance's socket between simultaneous starts.
class CreationLock {
 public:
  explicit CreationLock(const std::string& socket_path) {
    fd_ = ::open((socket_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~CreationLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

// The listening socket, read on the server thread. Ours rather than QLocalServer's: that
// one closes and unlinks its socket on the first failed accept (out of descriptors), and a
// later start would then run as a second instance. Here nothing but the server's end
// closes it.
class Acceptor : public QObject {
 public:
  Acceptor(int listener, std::shared_ptr<InstanceChannel> channel)
      : listener_(listener),
        channel_(std::move(channel)),
        notifier_(listener, QSocketNotifier::Read, this),
        spare_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    rest_.setSingleShot(true);
    connect(&rest_, &QTimer::timeout, this, [this] { notifier_.setEnabled(true); });
    // Level-triggered: connections queued before serving began are taken at once.
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { take_queued(); });
  }

  ~Acceptor() override {
    if (spare_ >= 0) ::close(spare_);
  }
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

 private:
  void take_queued() {
    // A bounded batch, so the peers taken get to read before the next ones come.
    for (std::size_t taken = 0; taken < kMaxPeers;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      int err = errno;
      if (fd < 0 && (err == EMFILE || err == ENFILE) && spare_ >= 0) {
        // Out of descriptors: the spare one lets the waiting peer be taken and refused at
        // once, rather than left queued while nothing else can be opened.
        ::close(spare_);
        const int refused = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (refused < 0) err = errno;
        else ::close(refused);
        spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (refused >= 0) {
          ++taken;
          continue;
        }
      }
      if (fd < 0) {
        if (err == EINTR || err == ECONNABORTED) continue;
        if (err != EAGAIN && err != EWOULDBLOCK) {
          notifier_.setEnabled(false);
          rest_.start(kAcceptRestMs);
        }
        return;
      }
      if (!peer_is_same_user(fd)) {
        ::close(fd);
        continue;
      }
      auto* socket = new QLocalSocket;
      if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        delete socket;
        ::close(fd);
        continue;
      }
      make_room();
      peers_.emplace_back(new Exchange(socket, channel_, this));
      ++taken;
    }
  }

  void make_room() {
    std::erase_if(peers_, [](const QPointer<Exchange>& p) { return !p || p->done(); });
    while (peers_.size() >= kMaxPeers) {
      if (peers_.front()) peers_.front()->drop();
      peers_.pop_front();
    }
  }

  int listener_;
  std::shared_ptr<InstanceChannel> channel_;
  QSocketNotifier notifier_;
  int spare_;  // a descriptor held back for refusing peers when the process has no more
  QTimer rest_;
  std::deque<QPointer<Exchange>> peers_;  // oldest first
};

enum class Connect { Connected, Busy, Refused, Failed };

// A non-blocking connect to the socket at `path`; `fd` is the connected socket.
Connect connect_local(const std::string& path, int& fd) {
  fd = -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return Connect::Failed;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return Connect::Failed;
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    fd = s;
    return Connect::Connected;
  }
  int error = errno;
  ::close(s);
  if (error == EAGAIN) return Connect::Busy;  // every pending slot of the listener is taken
  if (error == ECONNREFUSED || error == ENOENT) return Connect::Refused;
  return Connect::Failed;
}

// A socket file nobody listens on is what a crashed instance leaves; a live one accepts.
bool socket_is_stale(const std::string& path) {
  int fd = -1;
  Connect result = connect_local(path, fd);
  if (fd >= 0) ::close(fd);
  return result == Connect::Refused;
}

bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

// The longest path a local socket's address holds (sun_path less its closing zero).
constexpr std::size_t kSocketPathMax = sizeof(sockaddr_un::sun_path) - 1;

bool socket_fits(const std::filesystem::path& dir) {
  return (dir / instance_pipe_name()).string().size() <= kSocketPathMax;
}

std::filesystem::path runtime_dir() {
  if (std::filesystem::path xdg = platform::xdg_runtime_dir(); !xdg.empty()) return xdg;
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  std::filesystem::path dir =
      platform::private_runtime_dir(ec ? std::filesystem::path("/tmp") : temp);
  if (!dir.empty() && socket_fits(dir)) return dir;
  // Someone else took our name in the shared temp folder: a folder no other user can own,
  // the same at every start so a later one still finds the first (/run/user/<uid>, else the
  // data folder's), or a short one in the home folder when that path is too long.
  if (auto own = platform::private_runtime_dir(); own && socket_fits(*own)) return *own;
  if (const char* home = std::getenv("HOME"); home && *home) {
    std::filesystem::path short_dir = std::filesystem::path(home) / ".tavoln-run";
    if (socket_fits(short_dir) && platform::create_private_dirs(short_dir) &&
        platform::check_private_folder(short_dir))
      return short_dir;
  }
  return {};
}

}  // namespace

// --- channel ----------------------------------------------------------------

bool InstanceChannel::send(InstanceRequest request) {
  std::function<void()> notify;
  {
    const platform::MutexLock lock(mutex_);
    if (reader_closed_) return false;
    queue_.push_back(std::move(request));
    notify = notify_;
  }
  if (notify) notify();
  return true;
}

void InstanceChannel::close_sender() {
  std::function<void()> notify;
  {
    const platform::MutexLock lock(mutex_);
    sender_closed_ = true;
    notify = notify_;
  }
  if (notify) notify();
}

void InstanceChannel::set_notify(std::function<void()> notify) {
  const platform::MutexLock lock(mutex_);
  notify_ = std::move(notify);
}

std::deque<InstanceRequest> InstanceChannel::take_all() {
  const platform::MutexLock lock(mutex_);
  return std::exchange(queue_, {});
}

bool InstanceChannel::sender_closed() const {
  const platform::MutexLock lock(mutex_);
  return sender_closed_;
}

void InstanceChannel::close_reader() {
  const platform::MutexLock lock(mutex_);
  reader_closed_ = true;
  notify_ = nullptr;
  queue_.clear();
}

// --- names --------------------------------------------------------------------

std::string clean_user_name(std::string_view name) {
  QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  QString kept;
  for (char32_t c : text.toUcs4()) {
    if (QChar::isLetterOrNumber(c) || c == U'-' || c == U'.' || c == U'_') {
      kept += QString::fromUcs4(&c, 1);
    }
  }
  return kept.toStdString();
}

std::string instance_pipe_name() {
  std::string user;
  if (passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) {
    user = pw->pw_name;
  } else if (const char* env = std::getenv("USER")) {
    user = env;
  }
  return "Tavoln-" + clean_user_name(user);
}

std::string instance_socket_path() {
  auto dir = runtime_dir();
  if (dir.empty()) return {};
  return (dir / instance_pipe_name()).string();
}

// --- server -------------------------------------------------------------------

class InstanceServer::Thread : public QThread {
 public:
  Thread(std::string path, std::shared_ptr<InstanceChannel> channel)
      : path_(std::move(path)), channel_(std::move(channel)) {
    setObjectName(QStringLiteral("tavoln-instance"));
  }

  std::future<bool> listening() { return listening_.get_future(); }

  void open_gate() {
    const platform::MutexLock lock(gate_mutex_);
    gate_open_ = true;
    gate_.notify_all();
  }

  void stop() {
    {
      const platform::MutexLock lock(gate_mutex_);
      stopping_ = true;
      gate_.notify_all();
    }
    quit();
    join();
  }

  void join() {
    wait();
    // wait() returns at once for a thread already finished, ordered only by Qt's futex lock,
    // which ThreadSanitizer cannot see; run() ends under gate_mutex_, so taking it here
    // orders all the thread did before this object goes.
    const platform::MutexLock lock(gate_mutex_);
  }

 protected:
  void run() override {
    serve();
    const platform::MutexLock lock(gate_mutex_);  // see join()
  }

 private:
  void serve() {
    platform::set_current_thread_name("tavoln-instance");
    const int listener = listen_first();
    listening_.set_value(listener >= 0);
    if (listener < 0) return;
    struct Closer {
      Thread* thread;
      int fd;
      ~Closer() { thread->close_listener(fd); }
    } closer{this, listener};
    {
      const platform::MutexLock lock(gate_mutex_);
      while (!gate_open_ && !stopping_) gate_.wait(gate_mutex_);
      if (stopping_) return;
    }
    {
      Acceptor acceptor(listener, channel_);
      exec();
    }
    channel_->close_sender();
  }

  // A listening socket bound at path_, or -1 with errno set.
  int bind_listener() const {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.size() >= sizeof(addr.sun_path)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // bind never replaces an existing file, so a live instance's socket stays its own. The
    // folder is private (0700) and every peer is checked to be this user.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, kBacklog) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }

  int listen_first() {
    if (path_.empty()) return -1;
    CreationLock lock(path_);
    int fd = bind_listener();
    if (fd < 0 && errno == EADDRINUSE && socket_is_stale(path_)) {
      ::unlink(path_.c_str());
      fd = bind_listener();
    }
    if (fd < 0) return -1;
    ::chmod(path_.c_str(), 0600);
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
      bound_device_ = st.st_dev;
      bound_inode_ = st.st_ino;
    }
    return fd;
  }

  // Removes the socket file only while it is still the one bound here.
  void close_listener(int fd) const {
    ::close(fd);
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && st.st_dev == bound_device_ &&
        st.st_ino == bound_inode_) {
      ::unlink(path_.c_str());
    }
  }

  std::string path_;
  std::shared_ptr<InstanceChannel> channel_;
  std::promise<bool> listening_;
  dev_t bound_device_ = 0;
  ino_t bound_inode_ = 0;
  platform::Mutex gate_mutex_;
  platform::CondVar gate_;
  bool gate_open_ GUARDED_BY(gate_mutex_) = false;
  bool stopping_ GUARDED_BY(gate_mutex_) = false;
};

InstanceServer::InstanceServer(std::unique_ptr<Thread> thread) : thread_(std::move(thread)) {}

InstanceServer::~InstanceServer() {
  if (thread_) thread_->stop();
}

std::unique_ptr<InstanceServer> InstanceServer::create_first(
    const std::string& socket_path, std::shared_ptr<InstanceChannel> channel) {
  auto thread = std::make_unique<Thread>(socket_path, std::move(channel));
  auto listening = thread->listening();
  thread->start();
  if (!listening.get()) {
    thread->join();
    return nullptr;
  }
  return std::unique_ptr<InstanceServer>(new InstanceServer(std::move(thread)));
}

void InstanceServer::start_serving() { thread_->open_gate(); }

// --- client -------------------------------------------------------------------

bool instance_notify_existing(const std::string& socket_path,
                              const std::optional<std::string>& file,
                              const InstanceRetryPause& pause) {
  if (socket_path.empty()) return false;
  QByteArray request;
  if (file) {
    if (file->empty()) return false;
    std::error_code ec;
    auto absolute = std::filesystem::absolute(std::filesystem::path(*file), ec);
    if (ec) return false;
    // Paths are bytes here; what is not UTF-8 becomes U+FFFD.
    request = QString::fromUtf8(absolute.lexically_normal().string()).toUtf8();
    if (request.contains('\n')) return false;
  }
  request += '\n';

  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    Connect result = connect_local(socket_path, fd);
    if (result == Connect::Connected) break;
    if (result != Connect::Busy || attempt >= kBusyRetries) return false;
    if (pause) pause(std::chrono::milliseconds(kBusyPauseMs));
    else std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPauseMs));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExchangeMs);
  for (qsizetype sent = 0; sent < request.size();) {
    ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
    if (n > 0) {
      sent += n;
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }

  deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExchangeMs);
  QByteArray reply;
  while (!reply.contains('\n')) {
    if (!wait_for(fd, POLLIN, deadline)) return false;
    char buf[8192];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      reply.append(buf, n);
    } else if (n == 0) {
      break;  // end of stream: judge what came
    } else if (errno != EAGAIN && errno != EINTR) {
      return false;
    }
  }
  if (qsizetype nl = reply.indexOf('\n'); nl >= 0) reply.truncate(nl + 1);
  QString answer = QString::fromUtf8(reply);
  while (!answer.isEmpty() && answer.back().isSpace()) answer.chop(1);
  return answer == QStringLiteral("ok");
}

}  // namespace tavoln::ui
