// File writes of the data folder: private (0600 files, 0700 folders), atomic replacement
// (temporary sibling, fsync, rename, fsync of the folder), new private files, appends
// (the SSH known_hosts file's among them) and capped reads, the
// user's private folder for short-lived secret files, and reads and atomic writes of files the
// user chose in a dialog. No call here but those on chosen files and an append `as_kept`
// follows a symbolic link at the file's own name, and none waits on a FIFO. Errors are the system's
// reason in Portuguese
// ("não há espaço livre no disco", platform/os_errors), or a short Portuguese reason for what is
// not a regular file or is too large. Blocking: background threads only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavoln::platform {

// Creates `dir` and its missing ancestors, each new folder 0700.
std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir);

// The calls of an atomic replacement that tests watch; empty members are the real calls.
struct FileOps {
  // Flushes the written temporary file; 0, or -1 with errno set (fsync(2) by default).
  std::function<int(int fd)> sync;
};

// Writes `bytes` to `tmp` (a fresh 0600 file: a leftover or planted name there is removed
// first, never followed), flushes it to disk, renames it over `path` and flushes the folder.
// `path` changes only through the rename, so it holds either its old or its new contents
// whatever happens; on failure the old file stays.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                         const std::filesystem::path& tmp,
                                                         std::string_view bytes,
                                                         const FileOps& ops = {});

// Streams new contents of a file the user chose into a sibling temporary file (O_EXCL, a
// name of our own; the replaced file's mode, or 0666 less the umask, or 0600 when asked) through a
// buffer, and on commit() flushes, fsyncs and renames it over the target. A symbolic link at the
// target stays a link and the file it points to gets the contents. Until commit() succeeds the
// target is untouched; dropping the writer removes the temporary file. One thread at a time.
class StreamingFileWriter {
 public:
  static constexpr std::size_t kDefaultBuffer = 256 * 1024;

  // The mode of a file that did not exist: the umask's, as any file the user saves (an
  // export), or 0600 for one that holds a whole database (a backup). A replaced file keeps
  // its own either way.
  enum class NewFileMode : std::uint8_t { Umask = 0, Private = 1 };

  // Refuses a target that is not a regular file, or an existing one this user may not write.
  static std::expected<StreamingFileWriter, std::string> create(
      const std::filesystem::path& path, std::size_t buffer_bytes = kDefaultBuffer,
      NewFileMode new_mode = NewFileMode::Umask);

  StreamingFileWriter(StreamingFileWriter&& other) noexcept;
  StreamingFileWriter& operator=(StreamingFileWriter&& other) noexcept;
  StreamingFileWriter(const StreamingFileWriter&) = delete;
  StreamingFileWriter& operator=(const StreamingFileWriter&) = delete;
  ~StreamingFileWriter();

  // Buffers the bytes; a full buffer is written out. The system's error on failure.
  std::expected<void, std::string> write(std::string_view bytes);
  // Writes the buffer, fsyncs, renames over the target and flushes the folder.
  std::expected<void, std::string> commit();
  // Removes the temporary file; the target stays as it was.
  void abandon();
  // After a failure, when the partial contents are wanted: writes out what is buffered and
  // puts the file in place only where no file was (never over one); else as abandon().
  void keep_partial();
  // Whether the target existed when the writer was created.
  bool replaces_existing() const { return existed_; }
  const std::filesystem::path& target() const { return target_; }
  // The temporary file, for a program that writes the contents itself by name (a dump tool);
  // commit() then flushes and renames what it wrote.
  const std::filesystem::path& temp_path() const { return tmp_; }

 private:
  StreamingFileWriter() = default;
  std::expected<void, std::string> drain();

  int fd_ = -1;
  bool existed_ = false;
  std::filesystem::path target_;
  std::filesystem::path tmp_;
  std::string buffer_;
  std::size_t capacity_ = kDefaultBuffer;
  std::uint64_t written_ = 0;  // bytes handed to the file so far
  std::uint64_t kicked_ = 0;  // of which writing back to the disk was started
  // Starts writing back each few megabytes as they are written, and waits for the range before
  // that, so commit's fsync finds little left to write.
  void write_behind();
};

// How append_private_file meets what is already there.
struct AppendOptions {
  // A line feed goes first unless the file ends with one (a new or empty file does not).
  bool own_line = false;
  // The file as its owner keeps it: a symbolic link at the name is followed, and an existing
  // file keeps its mode (a new one is still created 0600, less the umask). For the SSH
  // known_hosts file, which OpenSSH's own tools may share.
  bool as_kept = false;
};

// Appends `bytes` to `path` in one write, creating it 0600 and, unless `as_kept`, bringing an
// existing file to 0600 and refusing a symbolic link. Refuses anything but a regular file.
std::expected<void, std::string> append_private_file(const std::filesystem::path& path,
                                                     std::string_view bytes,
                                                     const AppendOptions& options = {});

// Creates `path` as a new 0600 file holding `bytes`; whatever sits at the name is removed
// first, never followed. For short-lived secret files in a private folder (TLS client keys).
std::expected<void, std::string> write_new_private_file(const std::filesystem::path& path,
                                                        std::string_view bytes);

// The whole file, at most `max_bytes` of it; std::nullopt when it does not exist. A symbolic
// link, FIFO, device or folder at `path`, or a larger file, is an error.
std::expected<std::optional<std::string>, std::string> read_whole_file(
    const std::filesystem::path& path, std::size_t max_bytes);

// Renames `from` over `to`.
std::expected<void, std::string> rename_file(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

// Whether `dir` is fit to hold the program's files: owned by this user and writable by no
// one else. The error is the Portuguese message naming the folder.
std::expected<void, std::string> check_private_folder(const std::filesystem::path& dir);
// The user's own folder for short-lived secret files, never one that others share:
// $XDG_RUNTIME_DIR, else /run/user/<uid>, when it is a folder of this user that nobody else
// may enter; otherwise "run" in the local data folder (created 0700).
std::expected<std::filesystem::path, std::string> private_runtime_dir();

// A new folder (0700) in private_runtime_dir() named "<prefix>-<pid>-XXXXXX": the process id
// tells remove_stale_private_dirs whose it is.
std::expected<std::filesystem::path, std::string> make_private_temp_dir(std::string_view prefix);

// Removes, with their contents, the folders make_private_temp_dir made for `prefix` whose
// process has ended (a crash leaves them behind). Only this user's; best effort, no error.
void remove_stale_private_dirs(std::string_view prefix);

// A file the user chose: its bytes, or only its size when that is above the limit.
struct ChosenFile {
  std::vector<std::uint8_t> bytes;
  std::uint64_t size = 0;
  bool too_large = false;  // nothing was read
};

// Reads a file the user chose, following links (the user named it). A FIFO, device or folder is
// refused without waiting on it; a file that grows past `max_bytes` while it is read counts as
// too large.
std::expected<ChosenFile, std::string> read_chosen_file(const std::filesystem::path& path,
                                                        std::uint64_t max_bytes);

// Where the new contents of a chosen file go, piece by piece; the system's error on failure.
using ChosenFileSink = std::function<std::expected<void, std::string>(std::string_view bytes)>;

// Creates or replaces a file the user chose, as editors do: the bytes `fill` hands to its sink
// go to a fresh temporary file of a name of our own beside the target (unique per write, never
// a file of the user's), which is flushed and renamed over the target only once `fill` and the
// writes succeeded; on any failure it is removed and the target stays as it was. A symbolic
// link at `path` stays a link and the file it points to (created when missing) gets the
// bytes. A replaced file keeps its permission bits (and owner where allowed); a new one gets
// 0666 less the umask. Anything but a regular file at the target is refused. The error is
// `fill`'s own, or the system's text.
std::expected<void, std::string> replace_chosen_file(
    const std::filesystem::path& path,
    const std::function<std::expected<void, std::string>(const ChosenFileSink& write)>& fill);
std::expected<void, std::string> replace_chosen_file(const std::filesystem::path& path,
                                                     std::string_view bytes);

}  // namespace tavoln::platform
