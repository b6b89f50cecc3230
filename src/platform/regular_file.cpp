// The regular-file check over stat(2), which never opens, so never waits on a FIFO.
#include "platform/regular_file.h"

#include <sys/stat.h>

#include <cerrno>

#include <QString>

#include <fmt/format.h>

#include "platform/os_errors.h"

namespace tavoln::platform {

namespace {

// The file's name as text, invalid sequences replaced; the whole path when it has no name.
std::string shown_name(const std::filesystem::path& path) {
  // A path ending in a slash, such as "/tmp/dados/", has an empty filename, and "." or ".." would
  // tell the user nothing, so these show the whole path.
  std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") name = path.native();
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toStdString();
}

}  // namespace

std::expected<void, std::string> check_regular_file(const std::filesystem::path& path,
                                                    MissingFile missing) {
  // Built before stat so that nothing runs between a failed stat and the reading of errno.
  const std::string name = shown_name(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Copied at once, since the formatting below may change errno.
    const int err = errno;
    // ENOENT also comes back when a parent folder is missing, so success under Allowed does not
    // promise that the file can be created.
    if (err == ENOENT && missing == MissingFile::Allowed) return {};
    if (err == ENOENT) return std::unexpected(fmt::format("\"{}\" não foi encontrado", name));
    return std::unexpected(
        fmt::format("Não foi possível ler \"{}\": {}", name, os_error_text(err)));
  }
  // stat has followed any links, so the mode tested from here on is that of the final target; the
  // branches below only choose the wording of the refusal.
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode))
    return std::unexpected(fmt::format("\"{}\" é uma pasta, não um arquivo", name));
  if (S_ISFIFO(st.st_mode))
    return std::unexpected(
        fmt::format("\"{}\" é um pipe nomeado (FIFO), não um arquivo comum", name));
  if (S_ISSOCK(st.st_mode))
    return std::unexpected(fmt::format("\"{}\" é um socket, não um arquivo comum", name));
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    return std::unexpected(fmt::format("\"{}\" é um dispositivo, não um arquivo comum", name));
  return std::unexpected(fmt::format("\"{}\" não é um arquivo comum", name));
}

}  // namespace tavoln::platform
