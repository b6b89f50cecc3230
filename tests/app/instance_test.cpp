// The single-instance socket: the byte-exact exchange with raw clients, the client of a
// later start against servers that answer in different ways, taking over a dead
// instance's socket and refusing peers of another user.
#include "app/instance.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/labels.h"
#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

int connect_raw(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `bytes` (then ends the stream when asked) and collects the reply until the server
// closes (then `*closed` is set) or `limit` passes.
std::string exchange(const std::string& path, const std::string& bytes, bool end_stream,
                     std::chrono::milliseconds limit = 7000ms, bool* closed = nullptr) {
  int fd = connect_raw(path);
  if (fd < 0) return "<sem conexão>";
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
    return "<falha>";
  if (end_stream) ::shutdown(fd, SHUT_WR);
  std::string reply;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) break;
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    reply.append(buf, size_t(n));
  }
  ::close(fd);
  return reply;
}

class InstanceSocket : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_temp_dir(std::string("inst-") +
                                testing::UnitTest::GetInstance()->current_test_info()->name());
    ::chmod(dir_.c_str(), 0700);
    path_ = (dir_ / "Tavoln-teste").string();
    channel_ = std::make_shared<InstanceChannel>();
  }

  void serve() {
    server_ = InstanceServer::create_first(path_, channel_);
    ASSERT_TRUE(server_);
    server_->start_serving();
  }

  // What the server queued. It queues a request before it answers and drops a bad one
  // without queueing, so once an exchange has ended nothing more is on its way.
  std::deque<InstanceRequest> requests() { return channel_->take_all(); }

  fs::path dir_;
  std::string path_;
  std::shared_ptr<InstanceChannel> channel_;
  std::unique_ptr<InstanceServer> server_;
};

TEST(InstanceName, KeepsOnlyLettersDigitsAndThreeMarks) {
  EXPECT_EQ(clean_user_name("José.da-Silva_2"), "José.da-Silva_2");
  EXPECT_EQ(clean_user_name("Ana Maria"), "AnaMaria");
  EXPECT_EQ(clean_user_name("ana+corp"), "anacorp");
  EXPECT_EQ(clean_user_name("ação/../x"), "ação..x");
  EXPECT_EQ(clean_user_name(""), "");
  EXPECT_TRUE(instance_pipe_name().starts_with("Tavoln-"));
}

TAVOLN_TEST_LABELS(InstanceSocket, threads);

// XDG_RUNTIME_DIR holds the socket only when it is this user's own closed folder: another
// user's folder (who could answer in our place) or one others may enter is passed over.
TEST(InstanceRuntimeFolder, AnXdgRuntimeDirNotOursAloneIsPassedOver) {
  const fs::path root = test::fresh_temp_dir("inst-xdg");
  struct Case {
    const char* what;
    mode_t mode;
    bool other_owner;
    bool used;
  };
  const Case cases[] = {
      {"ours, closed", 0700, false, true},
      {"ours, open to others", 0755, false, false},
      {"another user's, closed", 0700, true, false},
      {"another user's, open to all", 0777, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.other_owner && ::geteuid() != 0) continue;  // only root can give a folder away
    const fs::path run = root / ("run-" + std::to_string(n++));
    fs::create_directory(run);
    ::chmod(run.c_str(), c.mode);
    if (c.other_owner) {
      ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0);
    }
    test::ScopedEnv xdg("XDG_RUNTIME_DIR", run.string());
    test::ScopedEnv tmpdir("TMPDIR", (root / "tmp").string());
    fs::create_directories(root / "tmp");
    test::ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
    test::ScopedEnv home("HOME", (root / "home").string());
    const std::string path = instance_socket_path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path() == run, c.used) << path;
    struct stat st {};
    ASSERT_EQ(::lstat(fs::path(path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
}

// Without XDG_RUNTIME_DIR, a folder of our name in the shared temp folder that is open to all,
// or a link, is not used; the socket goes to a folder of this user's own, the same for every
// start, so a later start still hands its request to the first.
TAVOLN_TEST_LABELS(InstanceRuntimeFolder, threads);

TEST(InstanceRuntimeFolder, AHostileTempFolderStillLetsALaterStartHandOff) {
  const fs::path root = test::fresh_temp_dir("inst-hostile");
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string name = "tavoln-runtime-" + std::to_string(::geteuid());
  struct Case {
    const char* what;
    std::function<void(const fs::path& temp)> plant;
  };
  const Case cases[] = {
      {"open to all",
       [&](const fs::path& temp) {
         fs::create_directory(temp / name);
         ::chmod((temp / name).c_str(), 0777);
       }},
      {"a link",
       [&](const fs::path& temp) { fs::create_directory_symlink(elsewhere, temp / name); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path temp = root / (std::string("tmp-") + (c.what[0] == 'o' ? "o" : "l"));
    fs::create_directories(temp);
    c.plant(temp);
    test::ScopedEnv tmpdir("TMPDIR", temp.string());
    test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    test::ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
    test::ScopedEnv home("HOME", (root / "home").string());
    const std::string first = instance_socket_path();
    ASSERT_FALSE(first.empty()) << "no socket, so every start would run alone";
    EXPECT_EQ(instance_socket_path(), first) << "a later start looks in the same place";
    EXPECT_FALSE(first.starts_with((temp / name).string())) << first;
    EXPECT_LE(first.size(), 107u);
    struct stat st {};
    ASSERT_EQ(::lstat(fs::path(first).parent_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);

    auto channel = std::make_shared<InstanceChannel>();
    auto server = InstanceServer::create_first(first, channel);
    ASSERT_TRUE(server);
    server->start_serving();
    EXPECT_FALSE(InstanceServer::create_first(first, std::make_shared<InstanceChannel>()))
        << "a second start is not a first one";
    EXPECT_TRUE(instance_notify_existing(first, std::string("/dados/loja.db")));
    auto got = channel->take_all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/dados/loja.db");
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing was put behind the link";
  }
}

TEST_F(InstanceSocket, AnswersOkOnlyAfterQueueingAWholeLine) {
  serve();
  struct Case {
    std::string sent;
    bool end_stream;
    std::string reply;
    int queued;
    std::optional<std::string> path;
  } cases[] = {
      {"/tmp/a b.db\n", false, "ok\n", 1, "/tmp/a b.db"},
      {"\r\n", false, "ok\n", 1, std::nullopt},
      {"\n", false, "ok\n", 1, std::nullopt},
      {"/x/y \n", false, "ok\n", 1, "/x/y "},
      {"/x\r\r\n", false, "ok\n", 1, "/x"},
      {"/x\nresto", false, "ok\n", 1, "/x"},
      {"/sem/fim", true, "", 0, std::nullopt},
      {"", true, "", 0, std::nullopt},
      {"\xff\xfe/ruim\n", false, "", 0, std::nullopt},
      {"/" + std::string(20000, 'a') + "\n", false, "ok\n", 1, "/" + std::string(20000, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.substr(0, 40));
    EXPECT_EQ(exchange(path_, c.sent, c.end_stream), c.reply);
    auto got = requests();
    ASSERT_EQ(int(got.size()), c.queued);
    if (c.queued) {
      EXPECT_EQ(got[0].path, c.path);
    }
  }
}

TEST_F(InstanceSocket, SilentClientIsDroppedAfterFiveSecondsWithoutBlockingOthers) {
  serve();
  bool closed = false;
  auto silent =
      std::async(std::launch::async, [&] { return exchange(path_, "", false, 60000ms, &closed); });
  std::this_thread::sleep_for(100ms);  // lets the server take the silent client first
  EXPECT_EQ(exchange(path_, "/outro.db\n", false, 3000ms), "ok\n");
  // Still held open while the other was served; then the server ends it with no answer.
  EXPECT_EQ(silent.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(silent.get(), "");
  EXPECT_TRUE(closed);
  auto got = requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/outro.db");
}

TEST_F(InstanceSocket, ClientSendsTheAbsolutePathOrAnEmptyLine) {
  serve();
  fs::path cwd = fs::current_path();
  EXPECT_TRUE(instance_notify_existing(path_, std::string("a.db")));
  EXPECT_TRUE(instance_notify_existing(path_, std::nullopt));
  EXPECT_FALSE(instance_notify_existing(path_, std::string("")));
  EXPECT_FALSE(instance_notify_existing(path_, std::string("linha\nquebrada")));
  auto got = requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].path, (cwd / "a.db").string());
  EXPECT_EQ(got[1].path, std::nullopt);
}

TEST_F(InstanceSocket, ClosedReaderGetsNoAnswer) {
  serve();
  channel_->close_reader();
  EXPECT_FALSE(instance_notify_existing(path_, std::nullopt));
}

// A server of our own that answers every line with `reply` and closes.
class FakeServer {
 public:
  FakeServer(const std::string& path, std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ::unlink(path.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[512];
      std::string got;
      while (got.find('\n') == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
      }
      received_ = got;
      if (!reply_.empty()) (void)!::write(c, reply_.data(), reply_.size());
      ::close(c);
    });
  }
  ~FakeServer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  // What the client sent; waits for the server's thread, which wrote it.
  const std::string& received() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  std::string received_;
  int fd_;
  std::string reply_;
  std::thread thread_;
};

TEST_F(InstanceSocket, OnlyOkWithTrailingWhiteSpaceIsSuccess) {
  struct Case {
    const char* reply;
    bool success;
  } cases[] = {
      {"ok\n", true},  {"ok\r\n", true}, {"ok   \n", true}, {"ok", true},        {" ok\n", false},
      {"OK\n", false}, {"", false},      {"okay\n", false}, {"no\nok\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    FakeServer fake(path_, c.reply);
    EXPECT_EQ(instance_notify_existing(path_, std::string("/f.db")), c.success);
    EXPECT_EQ(fake.received(), "/f.db\n");
  }
}

// A listener whose backlog the fillers hold full: a connect to it is refused as busy.
class BusyListener {
 public:
  explicit BusyListener(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 0), 0);
    for (int i = 0; i < 4; ++i) {
      int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(c);
    }
  }
  ~BusyListener() {
    for (int c : fillers_) ::close(c);
    for (int c : accepted_) ::close(c);
    ::close(fd_);
  }
  // Takes the fillers off the backlog, so the next connect waits there instead.
  void drain() {
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) break;
      accepted_.push_back(c);
    }
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::vector<int> fillers_;
  std::vector<int> accepted_;
};

TEST_F(InstanceSocket, BusySocketIsRetriedUntilTheServerAccepts) {
  BusyListener busy(path_);
  std::thread server;
  std::vector<std::chrono::milliseconds> pauses;
  auto pause = [&](std::chrono::milliseconds ms) {
    pauses.push_back(ms);
    if (pauses.size() < 3) return;
    // During the third pause the server takes the fillers and then serves the client.
    busy.drain();
    server = std::thread([&] {
      pollfd p{busy.fd(), POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      int c = ::accept(busy.fd(), nullptr, nullptr);
      if (c < 0) return;
      char buf[64];
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 5000) > 0 && ::read(c, buf, sizeof buf) > 0) (void)!::write(c, "ok\n", 3);
      ::close(c);
    });
  };
  EXPECT_TRUE(instance_notify_existing(path_, std::nullopt, pause));
  if (server.joinable()) server.join();
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>(3, 50ms)));
}

TEST_F(InstanceSocket, SocketBusyForEveryRetryFails) {
  BusyListener busy(path_);
  std::vector<std::chrono::milliseconds> pauses;
  EXPECT_FALSE(instance_notify_existing(
      path_, std::nullopt, [&](std::chrono::milliseconds ms) { pauses.push_back(ms); }));
  // 21 attempts with a pause of 50 ms between each two.
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>(20, 50ms)));
}

TEST_F(InstanceSocket, LiveServerKeepsItsSocketDeadOneIsTakenOver) {
  {
    // A socket file without a listener: what a crashed instance leaves.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::exists(path_));
  serve();
  auto second = InstanceServer::create_first(path_, std::make_shared<InstanceChannel>());
  EXPECT_FALSE(second);
  EXPECT_TRUE(instance_notify_existing(path_, std::nullopt));
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Idle peers of the same user, as many as the process has descriptors for (the limit is
// lowered so that this is a few hundred): the server keeps its socket through them and
// through accepts that fail for want of descriptors, and a later start is still handed over.
TEST_F(InstanceSocket, IdlePeersBeyondTheDescriptorLimitLeaveTheListenerServing) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build's vptr check opens a pipe to probe memory; with the descriptors used up
  // on purpose it fails and reports every virtual call of the server thread.
  GTEST_SKIP() << "needs descriptors the sanitizers' own checks take";
#endif
  serve();
  struct stat before {};
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

  std::vector<int> idle;
  int refused = 0;
  int out_of_descriptors = 0;
  for (int i = 0; i < 600 && refused == 0 && out_of_descriptors < 50; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      // Out of descriptors here: the server meets the same wall for a while.
      ++out_of_descriptors;
      std::this_thread::sleep_for(2ms);
      continue;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      ++refused;
      break;
    }
    idle.push_back(fd);
  }
  EXPECT_EQ(refused, 0) << "the socket stopped taking connections after " << idle.size();
  // Room for the later start (and the test's own files), the rest stay connected.
  for (std::size_t i = 0; i < idle.size() / 2; ++i) ::close(idle[i]);
  idle.erase(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(idle.size() / 2));

  EXPECT_TRUE(instance_notify_existing(path_, std::string("/depois/de/todos.db")));
  auto got = requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/depois/de/todos.db");
  struct stat after {};
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the same socket, never given up and re-made
  for (int fd : idle) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(InstanceSocket, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  serve();
  // Open the way on purpose, so only the peer check stands between them.
  ::chmod(dir_.c_str(), 0777);
  ::chmod(path_.c_str(), 0777);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    char answer = 'n';
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        answer = 'c';
        // The server may already have closed on us: no SIGPIPE, just a failed send.
        (void)!::send(fd, "/etc/shadow\n", 12, MSG_NOSIGNAL);
        char buf[8];
        if (::read(fd, buf, sizeof buf) > 0) answer = 'a';
      }
    }
    (void)!::write(pipe_fds[1], &answer, 1);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char answer = '?';
  ASSERT_EQ(::read(pipe_fds[0], &answer, 1), 1);
  ::waitpid(child, nullptr, 0);
  ::close(pipe_fds[0]);
  EXPECT_EQ(answer, 'c') << "connected, no answer expected";
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(instance_notify_existing(path_, std::nullopt));
}

}  // namespace
}  // namespace tavoln::ui
