// POSIX implementation of the data folder's private, atomic file writes and capped reads.
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "platform/data_dir.h"
#include "platform/os_errors.h"
#include "platform/parse_int.h"
#include "platform/try.h"
#include "platform/xdg_dirs.h"

namespace tavoln::platform {
namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> fail() { return std::unexpected(os_error_text(errno)); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= std::size_t(n);
  }
  return true;
}

// A fresh temporary file. O_EXCL with O_NOFOLLOW never opens what is already at `tmp`: a
// crash's leftover, or a link or hard link planted there, would otherwise take the write.
// The name is removed (never its target) and created again.
int create_fresh_file(const fs::path& tmp) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return -1;
  }
  errno = EEXIST;
  return -1;
}

std::string_view not_regular_reason() { return "não é um arquivo comum"; }

}  // namespace

std::expected<void, std::string> create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(os_error_text(ENOTDIR));
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    TAVOLN_CHECK(create_private_dirs(dir.parent_path()));
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail();
  return {};
}

namespace {

// A fresh 0600 file at `name` holding `bytes`, flushed to disk when `sync` is given.
std::expected<void, std::string> write_fresh_file(const fs::path& name, std::string_view bytes,
                                                  const std::function<int(int fd)>* sync) {
  Fd fd(create_fresh_file(name));
  if (fd.get() < 0) return fail();
  // The umask may have taken bits off the creation mode.
  if (::fchmod(fd.get(), 0600) != 0) return fail();
  if (!write_all(fd.get(), bytes)) return fail();
  if (sync && (*sync ? (*sync)(fd.get()) : ::fsync(fd.get())) != 0) return fail();
  if (::close(fd.release()) != 0) return fail();
  return {};
}

}  // namespace

std::expected<void, std::string> replace_file_atomically(const fs::path& path, const fs::path& tmp,
                                                         std::string_view bytes,
                                                         const FileOps& ops) {
  TAVOLN_CHECK(write_fresh_file(tmp, bytes, &ops.sync));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail();
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new file is in place; a folder that cannot be flushed is not worth failing for.
  if (dfd.get() >= 0) ::fsync(dfd.get());
  return {};
}

std::expected<void, std::string> write_new_private_file(const fs::path& path,
                                                        std::string_view bytes) {
  return write_fresh_file(path, bytes, nullptr);
}

std::expected<void, std::string> append_private_file(const fs::path& path, std::string_view bytes,
                                                     const AppendOptions& options) {
  // O_NONBLOCK: a FIFO without a reader fails at once instead of holding the writer. Reading
  // too when the last byte decides whether a line feed goes first.
  const int access = options.own_line ? O_RDWR : O_WRONLY;
  const int follow = options.as_kept ? 0 : O_NOFOLLOW;
  Fd fd(::open(path.c_str(), access | O_CREAT | O_APPEND | follow | O_NONBLOCK | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    // ELOOP: a link at the name; ENXIO: a FIFO or socket with no reader.
    if (errno == ELOOP || errno == ENXIO) return std::unexpected(std::string(not_regular_reason()));
    return fail();
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail();
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(not_regular_reason()));
  if (!options.as_kept && (st.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0)
    return fail();
  std::string line;
  if (options.own_line) {
    char last = 0;
    if (st.st_size > 0 && ::pread(fd.get(), &last, 1, st.st_size - 1) != 1) return fail();
    if (last != '\n') {
      // One write, so concurrent appends never interleave within a line.
      line.reserve(bytes.size() + 1);
      line += '\n';
      line += bytes;
      bytes = line;
    }
  }
  // Regular files ignore O_NONBLOCK, so the write below is an ordinary one.
  if (!write_all(fd.get(), bytes)) return fail();
  if (::close(fd.release()) != 0) return fail();
  return {};
}

std::expected<std::optional<std::string>, std::string> read_whole_file(const fs::path& path,
                                                                       std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    if (errno == ELOOP) return std::unexpected(std::string(not_regular_reason()));
    return fail();
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail();
  if (S_ISDIR(st.st_mode)) return std::unexpected(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(not_regular_reason()));
  auto too_large = [&] {
    return std::unexpected(
        fmt::format("tem mais de {} MiB, o limite desse arquivo", max_bytes >> 20));
  };
  if (std::uint64_t(st.st_size) > max_bytes) return too_large();
  std::string out;
  out.reserve(std::size_t(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (out.size() + std::size_t(n) > max_bytes) return too_large();
    out.append(buf, std::size_t(n));
  }
  return std::optional<std::string>(std::move(out));
}

std::expected<void, std::string> rename_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail();
  return {};
}

std::expected<void, std::string> check_private_folder(const fs::path& dir) {
  struct stat st;
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0) {
    return std::unexpected(fmt::format("Não foi possível abrir a pasta de dados {}: {}",
                                       dir.string(), os_error_text(errno)));
  }
  // Anyone else who can write there can plant a link or swap a file between our calls.
  const char* problem = st.st_uid != ::geteuid()  ? "pertence a outro usuário"
                        : (st.st_mode & 022) != 0 ? "pode ser alterada por outros usuários"
                                                  : nullptr;
  if (!problem) return {};
  return std::unexpected(fmt::format(
      "A pasta de dados {} {}, então nada será gravado nela: as mudanças feitas agora ficam só na memória e se "
      "perdem quando o app for fechado. Deixe a pasta só com o seu usuário (chmod 700) e abra o app de novo.",
      dir.string(), problem));
}

namespace {

// A real folder (no link) of this user that group and others cannot enter.
bool is_own_private_dir(const fs::path& dir) {
  struct stat st;
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

std::expected<fs::path, std::string> private_runtime_dir() {
  if (fs::path xdg = xdg_runtime_dir(); !xdg.empty()) return xdg;
  const fs::path run_user = fmt::format("/run/user/{}", ::geteuid());
  if (is_own_private_dir(run_user)) return run_user;
  // Not the shared temporary folder: there a crash would leave the files where anyone may
  // look for them, and another user could take the name first.
  const fs::path own = local_data_dir() / "run";
  TAVOLN_CHECK(create_private_dirs(own));
  struct stat st;
  if (::lstat(own.c_str(), &st) != 0) return fail();
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return std::unexpected(os_error_text(EPERM));
  if ((st.st_mode & 077) != 0 && ::chmod(own.c_str(), 0700) != 0) return fail();
  return own;
}

std::expected<fs::path, std::string> make_private_temp_dir(std::string_view prefix) {
  TAVOLN_TRY(auto base, private_runtime_dir());
  std::string tmpl = (base / fmt::format("{}-{}-XXXXXX", prefix, ::getpid())).string();
  if (!::mkdtemp(tmpl.data())) return fail();  // mkdtemp makes it 0700
  return fs::path(tmpl);
}

void remove_stale_private_dirs(std::string_view prefix) {
  auto base = private_runtime_dir();
  if (!base) return;
  std::error_code ec;
  fs::directory_iterator it(*base, ec);
  if (ec) return;
  const std::string head = std::string(prefix) + "-";
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(head)) continue;
    // "<pid>-" and the six characters mkdtemp filled in; other names are not ours.
    const std::string_view tail = std::string_view(name).substr(head.size());
    if (tail.size() < 8 || tail[tail.size() - 7] != '-') continue;
    const auto pid = parse_int<pid_t>(tail.substr(0, tail.size() - 7));
    if (!pid || *pid <= 0) continue;
    if (!is_own_private_dir(entry.path())) continue;
    if (::kill(*pid, 0) == 0 || errno == EPERM) continue;  // still running
    std::error_code remove_ec;
    fs::remove_all(entry.path(), remove_ec);
  }
}

std::expected<ChosenFile, std::string> read_chosen_file(const fs::path& path,
                                                        std::uint64_t max_bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail();
  if (S_ISDIR(st.st_mode)) return std::unexpected(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(not_regular_reason()));
  ChosenFile out;
  out.size = std::uint64_t(st.st_size);
  if (out.size > max_bytes) {
    out.too_large = true;
    return out;
  }
  // One byte of room past the size seen, so a file that grew is noticed.
  out.bytes.resize(std::size_t(out.size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.bytes.size()) {
      if (got > max_bytes) break;
      out.bytes.resize(std::size_t(std::min<std::uint64_t>(max_bytes + 1, 2 * std::uint64_t(got))));
    }
    ssize_t n = ::read(fd.get(), out.bytes.data() + got, out.bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    if (n == 0) break;
    got += std::size_t(n);
  }
  out.bytes.resize(got);
  out.size = got;
  if (got > max_bytes) {
    out.bytes.clear();
    out.bytes.shrink_to_fit();
    out.too_large = true;
  }
  return out;
}

namespace {

// The file a chosen name stands for: the name itself, or the end of its chain of links (the
// user picked the link, so the write goes where it points). A missing end is a new file.
std::expected<fs::path, std::string> chosen_target(const fs::path& path) {
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;
      return fail();
    }
    if (!S_ISLNK(st.st_mode)) return at;
    std::error_code ec;
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return std::unexpected(os_error_text(ELOOP));
}

// A new temporary file beside `target` under a random name of our own; a name already taken
// (by anyone) is left alone and another one drawn.
int create_chosen_temp(const fs::path& target, fs::path& tmp, mode_t mode) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::uint64_t tag = (std::uint64_t(random()) << 32) ^ random();
    tmp = target.parent_path() / fmt::format(".{}.{:016x}.tmp", target.filename().string(), tag);
    // 0666 gives a new file the mode the umask gives, like any file the user saves.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

// Whether this user may write the existing file by its permission bits. Root passes every
// access check, yet a file its owner made read-only is not one to replace behind their back.
bool writable_by_mode(const struct stat& st) {
  if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) != 0;
  if (st.st_gid == ::getegid()) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0 || ::geteuid() == 0;
}

std::expected<StreamingFileWriter, std::string> StreamingFileWriter::create(
    const fs::path& path, std::size_t buffer_bytes, NewFileMode new_mode) {
  TAVOLN_TRY(const fs::path target, chosen_target(path));
  struct stat old;
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return fail();
  if (exists && S_ISDIR(old.st_mode)) return std::unexpected(os_error_text(EISDIR));
  // The rename would put a plain file in place of a device or FIFO.
  if (exists && !S_ISREG(old.st_mode)) return std::unexpected(std::string(not_regular_reason()));
  if (exists && (!writable_by_mode(old) || ::access(target.c_str(), W_OK) != 0))
    return std::unexpected(os_error_text(EACCES));
  StreamingFileWriter writer;
  writer.target_ = target;
  writer.existed_ = exists;
  writer.capacity_ = std::max<std::size_t>(buffer_bytes, 1);
  Fd fd(create_chosen_temp(target, writer.tmp_, new_mode == NewFileMode::Private ? 0600 : 0666));
  if (fd.get() < 0) return fail();
  if (exists) {
    // Only root may give a file away; for anyone else the owner is already right.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
      (void)::fchown(fd.get(), old.st_uid, old.st_gid);
    // Permission bits only: set-user-ID and the like do not carry over to new contents.
    if (::fchmod(fd.get(), old.st_mode & 0777) != 0) {
      const int saved = errno;
      ::unlink(writer.tmp_.c_str());
      return std::unexpected(os_error_text(saved));
    }
  }
  writer.fd_ = fd.release();
  writer.buffer_.reserve(writer.capacity_);
  return writer;
}

StreamingFileWriter::StreamingFileWriter(StreamingFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      existed_(other.existed_),
      target_(std::move(other.target_)),
      tmp_(std::move(other.tmp_)),
      buffer_(std::move(other.buffer_)),
      capacity_(other.capacity_),
      written_(other.written_),
      kicked_(other.kicked_) {
  other.tmp_.clear();
}

StreamingFileWriter& StreamingFileWriter::operator=(StreamingFileWriter&& other) noexcept {
  if (this != &other) {
    abandon();
    fd_ = std::exchange(other.fd_, -1);
    existed_ = other.existed_;
    target_ = std::move(other.target_);
    tmp_ = std::move(other.tmp_);
    other.tmp_.clear();
    buffer_ = std::move(other.buffer_);
    capacity_ = other.capacity_;
    written_ = other.written_;
    kicked_ = other.kicked_;
  }
  return *this;
}

StreamingFileWriter::~StreamingFileWriter() { abandon(); }

std::expected<void, std::string> StreamingFileWriter::drain() {
  if (fd_ < 0) return std::unexpected(os_error_text(EBADF));
  const bool ok = write_all(fd_, buffer_);
  written_ += buffer_.size();
  buffer_.clear();
  if (!ok) return fail();
  write_behind();
  return {};
}

void StreamingFileWriter::write_behind() {
  constexpr std::uint64_t kWindow = std::uint64_t{8} << 20;
  if (written_ - kicked_ < kWindow) return;
  // Failures here are only lost speed: commit's fsync still reports any error.
  const auto start = static_cast<off_t>(kicked_);
  const auto length = static_cast<off_t>(written_ - kicked_);
  (void)::sync_file_range(fd_, start, length, SYNC_FILE_RANGE_WRITE);
  if (kicked_ >= kWindow) {
    (void)::sync_file_range(
        fd_, static_cast<off_t>(kicked_ - kWindow), static_cast<off_t>(kWindow),
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  }
  kicked_ = written_;
}

std::expected<void, std::string> StreamingFileWriter::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > capacity_) {
    TAVOLN_CHECK(drain());
    // A piece as large as the buffer goes straight to the file.
    if (bytes.size() >= capacity_) {
      if (!write_all(fd_, bytes)) return fail();
      written_ += bytes.size();
      write_behind();
      return {};
    }
  }
  buffer_.append(bytes);
  return {};
}

std::expected<void, std::string> StreamingFileWriter::commit() {
  TAVOLN_CHECK(drain());
  if (::fsync(fd_) != 0) return fail();
  if (::close(std::exchange(fd_, -1)) != 0) return fail();
  if (::rename(tmp_.c_str(), target_.c_str()) != 0) return fail();
  tmp_.clear();
  fs::path dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new file is in place; a folder that cannot be flushed is not worth failing for.
  if (dfd.get() >= 0) ::fsync(dfd.get());
  return {};
}

void StreamingFileWriter::abandon() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
  buffer_.clear();
}

void StreamingFileWriter::keep_partial() {
  if (fd_ < 0 || existed_) {
    abandon();
    return;
  }
  (void)drain();
  ::close(std::exchange(fd_, -1));
  // Never over a file that appeared meanwhile: that one is not ours to replace.
  if (::renameat2(AT_FDCWD, tmp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0)
    tmp_.clear();
  abandon();
}

std::expected<void, std::string> replace_chosen_file(
    const fs::path& path,
    const std::function<std::expected<void, std::string>(const ChosenFileSink& write)>& fill) {
  TAVOLN_TRY(auto writer, StreamingFileWriter::create(path));
  const ChosenFileSink sink = [&writer](std::string_view bytes) { return writer.write(bytes); };
  TAVOLN_CHECK(fill(sink));
  return writer.commit();
}

std::expected<void, std::string> replace_chosen_file(const fs::path& path, std::string_view bytes) {
  return replace_chosen_file(path, [bytes](const ChosenFileSink& write) { return write(bytes); });
}

}  // namespace tavoln::platform
