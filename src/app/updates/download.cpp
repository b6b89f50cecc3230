// The verified download and the two ways of putting the new version in place.
#include "app/updates/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "db/base/ascii.h"
#include "db/base/text_case.h"
#include "platform/os_errors.h"
#include "platform/private_files.h"
#include "platform/sha256.h"

namespace tavoln::ui {
namespace fs = std::filesystem;

namespace {

// Downloads a published update, proves it matches its size and digest, and puts it in place. An
// installer copy gets a .deb in the private download folder; a portable copy has its own
// executable swapped. Both go through download_verified, which writes a hidden partial file and
// renames it to the target only after every check passes. Failures come back as text for the user,
// so errno must be read before any later call can change it.
constexpr const char* kInterrupted = "o download foi interrompido";
constexpr const char* kMismatch = "o arquivo baixado veio diferente do publicado";
constexpr const char* kTooLarge = "o servidor publicou um arquivo grande demais (mais de 2 GiB)";
constexpr const char* kBadVersion = "o servidor publicou um número de versão que não dá para ler";

std::string cannot_write(const fs::path& path, int err) {
  return "não foi possível gravar " + path.string() + " (" + platform::os_error_text(err) + ")";
}

std::string cannot_replace(const fs::path& path, int err) {
  return "não foi possível substituir " + path.string() + " (" + platform::os_error_text(err) + ")";
}

bool same_digest(std::string_view published, std::string_view computed) {
  // Hex digits may be published in either case, so the comparison ignores it.
  return db::ascii_iequals(published, computed);
}

// Removes `path` only when it is a plain file: a link planted there stays, its target too.
void remove_if_plain_file(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

// Nothing there, or a plain file a download may replace.
bool replaceable(const fs::path& path) {
  struct stat st;
  // lstat looks at the entry itself, so a link counts as not replaceable even when it leads to a
  // plain file. Errors other than ENOENT also refuse, since what is there is unknown.
  if (::lstat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  return errno == ENOENT;
}

// A new file at `path`, never through a link, never an existing entry; -1 with errno set.
int create_target(const fs::path& path, mode_t mode) {
  // Clears a leftover from an interrupted run, which O_EXCL would otherwise refuse. Anything but a
  // plain file stays and makes the open fail.
  remove_if_plain_file(path);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  // The umask may have taken bits off the mode.
  if (::fchmod(fd, mode) != 0) {
    // close and unlink may overwrite errno, so the fchmod error is kept and put back for the
    // caller's message.
    int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = err;
    return -1;
  }
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes, so the loop drops what was written and goes on; a
    // signal before any byte was written just repeats the call.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Flushes the folder entry so that a finished rename survives a power loss. Failures are ignored
// because the file is already in place.
void sync_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The download folder: a real folder of this user that nobody else may enter.
std::expected<void, int> ensure_private_dir(const fs::path& dir) {
  // errno can be zero here, and an error code of zero would produce a message about success, so
  // EACCES stands in.
  if (!platform::create_private_dirs(dir)) return std::unexpected(errno ? errno : EACCES);
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(errno);
  if (!S_ISDIR(st.st_mode)) return std::unexpected(ENOTDIR);
  if (st.st_uid != ::geteuid()) return std::unexpected(EPERM);
  // Tightened only when group or others have some access: 0750 & 077 is 050, so the folder becomes
  // 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return std::unexpected(errno);
  return {};
}

std::expected<DownloadedUpdate, std::string> download_package(const DownloadJob& job,
                                                              const DownloadPlaces& places) {
  // The file name is built from the parsed version, not the published text, so an unreadable
  // version stops here before anything touches the disk.
  auto name = installer_file_name(job.version);
  if (!name) return std::unexpected(std::string(kBadVersion));
  const fs::path target = places.installer_dir / *name;
  if (auto dir = ensure_private_dir(places.installer_dir); !dir)
    return std::unexpected(cannot_write(target, dir.error()));
  if (auto done = download_verified(job.asset.url, job.asset.sha256, job.asset.size, target,
                                    job.progress, places.profile);
      !done)
    return std::unexpected(done.error());
  return DownloadedUpdate{DownloadedUpdate::Kind::Installer, target};
}

std::expected<DownloadedUpdate, std::string> replace_executable(const DownloadJob& job,
                                                                const DownloadPlaces& places) {
  const fs::path& exe = places.executable;
  if (exe.empty() || !exe.has_parent_path())
    return std::unexpected(db::capitalize_first(platform::os_error_text(ENOENT)));
  // Placed beside the executable because rename cannot cross file systems, and the swap below
  // depends on it.
  const fs::path temp = exe.parent_path() / ("." + exe.filename().string() + ".download");
  // The new executable runs as the old one did.
  struct stat st;
  const mode_t mode = ::stat(exe.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  if (auto done = download_verified(job.asset.url, job.asset.sha256, job.asset.size, temp,
                                    job.progress, places.profile, mode);
      !done) {
    remove_if_plain_file(temp);
    return std::unexpected(done.error());
  }
  const fs::path old = old_exe_path(exe);
  ::unlink(old.c_str());
  // The running executable is moved aside, not overwritten, so it can be put back if the second
  // rename fails. Until that rename is done, nothing exists under the executable's name.
  if (::rename(exe.c_str(), old.c_str()) != 0) {
    int err = errno;
    remove_if_plain_file(temp);
    return std::unexpected(cannot_replace(exe, err));
  }
  if (::rename(temp.c_str(), exe.c_str()) != 0) {
    int err = errno;
    ::rename(old.c_str(), exe.c_str());
    remove_if_plain_file(temp);
    return std::unexpected(cannot_replace(exe, err));
  }
  sync_folder(exe.parent_path());
  // The new version is already in place, so failing to write the marker does not fail the update.
  if (places.marker) {
    fs::path tmp = *places.marker;
    tmp += ".tmp";
    (void)platform::replace_file_atomically(*places.marker, tmp, job.version);
  }
  return DownloadedUpdate{DownloadedUpdate::Kind::Portable, exe};
}

}  // namespace

// Start-up cleans this same folder of leftover installers.
fs::path update_download_dir(const fs::path& data_dir) { return data_dir / "updates"; }

std::optional<std::string> installer_file_name(std::string_view version) {
  auto triple = parse_version(version);
  if (!triple) return std::nullopt;
  // Start-up deletes leftovers by this prefix and extension, so a change here must be made in
  // remove_leftover_installers too.
  return "Tavoln-Setup-" + version_text(*triple) + ".deb";
}

// Start-up deletes the file with this suffix on the next run, and spells the suffix out itself;
// keep the two the same.
fs::path old_exe_path(const fs::path& exe) {
  fs::path out = exe;
  out += ".old";
  return out;
}

// Stays in the target's folder so the final rename is a single step: "a.deb" becomes
// ".a.deb.part".
fs::path partial_download_path(const fs::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".part");
}

std::expected<void, std::string> download_verified(
    const std::string& url, const std::string& digest, std::uint64_t size, const fs::path& target,
    const DownloadProgress& progress, const platform::HttpProfile& profile, mode_t mode) {
  if (size > kMaxUpdateBytes) return std::unexpected(std::string(kTooLarge));
  const fs::path partial = partial_download_path(target);
  int fd = -1;
  std::string failure;  // what stopped the transfer from our side
  bool oversize = false;
  std::uint64_t total = 0;
  platform::Sha256 sha;
  platform::HttpReceiver receiver;
  // The file is created only once a reply arrives, so a failed connection leaves nothing on disk.
  receiver.on_reply = [&] {
    if (!replaceable(target)) {
      failure = cannot_write(target, EEXIST);
      return false;
    }
    fd = create_target(partial, mode);
    if (fd < 0) failure = cannot_write(target, errno);
    return fd >= 0;
  };
  receiver.on_data = [&](std::string_view bytes) {
    // More than was published can never match: no need to take the rest.
    if (bytes.size() > size - total) {
      oversize = true;
      return false;
    }
    sha.update(bytes);
    if (!write_all(fd, bytes)) {
      failure = "não foi possível gravar o arquivo (" + platform::os_error_text(errno) + ")";
      return false;
    }
    total += bytes.size();
    if (progress) progress->store(total, std::memory_order_relaxed);
    return true;
  };
  auto got = platform::http_get(url, profile, receiver);
  // Remembered before fd is reset, so that fail removes only a partial file this call made.
  const bool created = fd >= 0;
  int close_err = 0;
  if (fd >= 0) {
    // Flushed before the rename, so the final name does not appear ahead of its contents. Of the
    // fsync and close errors, the first is kept.
    close_err = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && close_err == 0) close_err = errno;
    fd = -1;
  }
  // Whatever went wrong, no partial file stays behind.
  auto fail = [&](std::string why) -> std::expected<void, std::string> {
    if (created) remove_if_plain_file(partial);
    return std::unexpected(std::move(why));
  };
  if (!got) {
    // Reasons noted by the callbacks come first, because the transfer error alone would hide why
    // it was stopped.
    if (oversize) return fail(kMismatch);
    if (!failure.empty()) return fail(failure);
    const platform::HttpFailure kind = got.error().kind;
    if (kind == platform::HttpFailure::Body || kind == platform::HttpFailure::Stopped)
      return fail(kInterrupted);
    return fail(platform::http_error_text(got.error()));
  }
  if (close_err != 0)
    return fail("não foi possível gravar o arquivo (" + platform::os_error_text(close_err) + ")");
  // The size test catches a reply that ended early; the digest test catches changed bytes of the
  // right length.
  if (total != size || !same_digest(digest, sha.hex_digest())) return fail(kMismatch);
  // Asked again because the entry may have changed during the transfer, and rename would replace a
  // link without complaint.
  if (!replaceable(target)) return fail(cannot_write(target, EEXIST));
  if (::rename(partial.c_str(), target.c_str()) != 0) return fail(cannot_write(target, errno));
  sync_folder(target.parent_path());
  return {};
}

std::expected<DownloadedUpdate, std::string> download_installer(const DownloadJob& job,
                                                                const DownloadPlaces& places) {
  return job.portable ? replace_executable(job, places) : download_package(job, places);
}

}  // namespace tavoln::ui
