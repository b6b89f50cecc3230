// Saving and loading the JSON store files ("connections.json", "databases.json",
// "snippets.json"): save generations so only the newest save of a file reaches the disk,
// the background atomic write, one notice per file when writes start failing, setting an
// unreadable file aside at start-up, and the queue of messages for the user.
// next_save_generation/save_store_bytes: UI thread, never waiting for the disk; the writes run
// one at a time on the background executor.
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

#include "platform/mutex.h"

namespace tavoln {

// Texts for the user queued before a window can show them (and, through the listener,
// while one can). Safe from any thread.
class MessageQueue {
 public:
  void push(std::string text);
  // Every queued text in queue order; the queue is left empty.
  std::vector<std::string> take_all();
  // Called (on the pushing thread) after each push; the shell posts a drain to the UI thread.
  void set_listener(std::function<void()> listener);

 private:
  platform::Mutex mutex_;
  std::vector<std::string> texts_ GUARDED_BY(mutex_);
  std::function<void()> listener_ GUARDED_BY(mutex_);
};

// Start-up recovery messages and store write failures.
MessageQueue& startup_messages();

// The largest JSON store file read: far above any real one, low enough that a runaway or
// planted file cannot take the memory of the UI thread. A larger file is set aside.
inline constexpr std::size_t kStoreFileMaxBytes = std::size_t(8) << 20;

// Whether files may be written in `dir` (owned by this user, writable by no one else). A
// refused folder is reported once per run in startup_messages(). Safe from any thread.
bool store_folder_writable(const std::filesystem::path& dir);

// Registers a new save of `path` and returns its generation (1 for the first in a run).
std::uint64_t next_save_generation(const std::filesystem::path& path);

enum class StoreWrite : std::uint8_t { Written, Superseded, Failed };

// Writes `bytes` over `path` atomically (through "<name>.tmp") when `generation` is still
// the newest for the path and its folder is fit for it. The first failure of a path queues one
// message in startup_messages(); further failures stay quiet until a write of that path succeeds.
StoreWrite write_store_file(const std::filesystem::path& path, std::string_view bytes,
                            std::uint64_t generation);

// The save procedure: a generation, then write_store_file on the background executor.
void save_store_bytes(const std::filesystem::path& path, std::string bytes);

// Reports the outcome of a write of `path` (shared by the history file's jobs).
void note_write_result(const std::filesystem::path& path,
                       const std::expected<void, std::string>& result);

// "<name>.tmp" beside `path`.
std::filesystem::path temp_sibling(const std::filesystem::path& path);

// Why `path` must not be set aside: anything but a regular file (a link, FIFO, device or
// folder at the name), or a file outside the data folder (platform::data_dir()) and its
// subfolders, stays where it is.
inline constexpr std::string_view kNotADataFile = "não é um arquivo comum da pasta de dados";
std::optional<std::string> set_aside_refusal(const std::filesystem::path& path);

// Moves an unreadable store file to "<stem>.<unix seconds>.bak", queues the message (the
// reader's message worded by reader_error_text) and returns whether it was moved (false: the
// store must not be written this run). What set_aside_refusal refuses stays, with its own
// message.
bool quarantine_unreadable_file(const std::filesystem::path& path, std::string_view reader_message);

// Moves `path` to "<stem>.<unix seconds>.bak" beside it; the backup's path, kNotADataFile for
// what set_aside_refusal refuses, or the system's error.
std::expected<std::filesystem::path, std::string> move_store_file_aside(
    const std::filesystem::path& path);

// The text of a store file ready for parsing (leading U+FEFF removed): std::nullopt when the
// file does not exist; the error is the reason for quarantine_unreadable_file. Anything but
// a regular file of at most `max_bytes` is an error; a FIFO is never waited on.
std::expected<std::optional<std::string>, std::string> read_store_text(
    const std::filesystem::path& path, std::size_t max_bytes = kStoreFileMaxBytes);

// Loads one store file at start-up: a missing file gives `T{}` and keeps the path; an
// unreadable or unparsable one is set aside and gives `T{}`, keeping the path only when the
// move worked. `parse` turns the text into T or the reader's error.
template <typename T, typename Parse>
T load_store_file(const std::filesystem::path& path, Parse parse,
                  std::optional<std::filesystem::path>& store_path) {
  store_path = path;
  auto text = read_store_text(path);
  std::string reason;
  if (text && !*text) return T{};
  if (text) {
    std::expected<T, std::string> parsed = parse(std::string_view(**text));
    if (parsed) return std::move(*parsed);
    reason = std::move(parsed.error());
  } else {
    reason = std::move(text.error());
  }
  if (!quarantine_unreadable_file(path, reason)) store_path.reset();
  return T{};
}

}  // namespace tavoln
