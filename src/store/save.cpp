// Save generations, the background store write, failure notices and start-up recovery.
#include "store/save.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <set>

#include <fmt/format.h>

#include "db/base/messages.h"
#include "platform/background.h"
#include "platform/data_dir.h"
#include "platform/mutex.h"
#include "platform/private_files.h"
#include "platform/try.h"
#include "store/json.h"

namespace tavoln {
namespace fs = std::filesystem;

namespace {

// The newest generation of each path. The lock is held only for a lookup or an increment, so
// a save on the UI thread never waits for the disk.
struct Generations {
  platform::Mutex mutex;
  std::map<fs::path, std::uint64_t> table GUARDED_BY(mutex);
};
Generations& generations() {
  static Generations g;
  return g;
}

// Held for the whole of every store write: writes never overlap, and a job checks that its
// generation is still the newest only once no other write is in flight. A save registered
// during a write gets its own job, which runs after it and writes the newer contents.
platform::Mutex& store_write_mutex() {
  static platform::Mutex m;
  return m;
}

bool is_newest(const fs::path& path, std::uint64_t generation)
    EXCLUSIVE_LOCKS_REQUIRED(store_write_mutex()) {
  Generations& g = generations();
  const platform::MutexLock lock(g.mutex);
  auto it = g.table.find(path);
  return it != g.table.end() && it->second == generation;
}

// Paths whose last write failed and has been reported.
struct FailureState {
  platform::Mutex mutex;
  std::set<fs::path> failing GUARDED_BY(mutex);
};
FailureState& failures() {
  static FailureState s;
  return s;
}

std::string display_name(const fs::path& path) {
  std::string name = path.filename().string();
  return name.empty() ? path.string() : name;
}

// Folders refused and reported this run.
struct RefusedFolders {
  platform::Mutex mutex;
  std::set<fs::path> reported GUARDED_BY(mutex);
};
RefusedFolders& refused_folders() {
  static RefusedFolders s;
  return s;
}

}  // namespace

void MessageQueue::push(std::string text) {
  std::function<void()> listener;
  {
    const platform::MutexLock lock(mutex_);
    texts_.push_back(std::move(text));
    listener = listener_;
  }
  if (listener) listener();
}

std::vector<std::string> MessageQueue::take_all() {
  const platform::MutexLock lock(mutex_);
  return std::exchange(texts_, {});
}

void MessageQueue::set_listener(std::function<void()> listener) {
  const platform::MutexLock lock(mutex_);
  listener_ = std::move(listener);
}

MessageQueue& startup_messages() {
  static MessageQueue queue;
  return queue;
}

std::uint64_t next_save_generation(const fs::path& path) {
  Generations& g = generations();
  const platform::MutexLock lock(g.mutex);
  return ++g.table[path];
}

fs::path temp_sibling(const fs::path& path) {
  fs::path tmp = path;
  tmp += ".tmp";
  return tmp;
}

bool store_folder_writable(const fs::path& dir) {
  auto checked = platform::check_private_folder(dir);
  if (checked) return true;
  RefusedFolders& r = refused_folders();
  const platform::MutexLock lock(r.mutex);
  if (r.reported.insert(dir).second) startup_messages().push(std::move(checked.error()));
  return false;
}

void note_write_result(const fs::path& path, const std::expected<void, std::string>& result) {
  FailureState& f = failures();
  const platform::MutexLock lock(f.mutex);
  if (result) {
    f.failing.erase(path);
    return;
  }
  // One message per failing file; it is said again only after a write of it worked.
  if (!f.failing.insert(path).second) return;
  startup_messages().push(fmt::format(
      "Não foi possível gravar {} ({}). O arquivo anterior foi mantido; as mudanças feitas agora "
      "ficam só na memória e se perdem quando o app for fechado.",
      display_name(path), result.error()));
}

StoreWrite write_store_file(const fs::path& path, std::string_view bytes,
                            std::uint64_t generation) {
  std::expected<void, std::string> result;
  {
    const platform::MutexLock lock(store_write_mutex());
    if (!is_newest(path, generation)) return StoreWrite::Superseded;
    result = platform::create_private_dirs(path.parent_path());
    // The folder's own message says it all; no second one per file.
    if (result && !store_folder_writable(path.parent_path())) return StoreWrite::Failed;
    if (result) result = platform::replace_file_atomically(path, temp_sibling(path), bytes);
  }
  note_write_result(path, result);
  return result ? StoreWrite::Written : StoreWrite::Failed;
}

void save_store_bytes(const fs::path& path, std::string bytes) {
  std::uint64_t generation = next_save_generation(path);
  platform::spawn_background(
      [path, bytes = std::move(bytes), generation] { write_store_file(path, bytes, generation); });
}

namespace {

bool lies_within(const fs::path& dir, const fs::path& folder) {
  std::error_code ec;
  const fs::path d = fs::weakly_canonical(fs::absolute(dir.empty() ? fs::path(".") : dir, ec), ec);
  if (ec) return false;
  const fs::path f = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec || f.empty()) return false;
  auto [mismatch, rest] = std::mismatch(f.begin(), f.end(), d.begin(), d.end());
  (void)rest;
  // "a/b/" ends in an empty element: a trailing separator does not make a folder outside.
  return mismatch == f.end() || (std::next(mismatch) == f.end() && mismatch->empty());
}

}  // namespace

std::optional<std::string> set_aside_refusal(const fs::path& path) {
  struct stat st;
  // Only what the program itself keeps there: a device, FIFO, folder or link at the name, or
  // a file somewhere else, is never renamed (as root, "/dev/null" would be).
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !lies_within(path.parent_path(), platform::data_dir()))
    return std::string(kNotADataFile);
  return std::nullopt;
}

std::expected<fs::path, std::string> move_store_file_aside(const fs::path& path) {
  if (auto refused = set_aside_refusal(path)) return std::unexpected(std::move(*refused));
  using namespace std::chrono;
  auto secs = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  if (secs < 0) secs = 0;
  fs::path backup = path;
  backup.replace_extension(fmt::format("{}.bak", secs));
  TAVOLN_CHECK(platform::rename_file(path, backup));
  return backup;
}

bool quarantine_unreadable_file(const fs::path& path, std::string_view reader_message) {
  const std::string reason = reader_error_text(reader_message);
  if (set_aside_refusal(path)) {
    startup_messages().push(fmt::format(
        "Não foi possível ler {} ({}). Como não é um arquivo comum da pasta de dados, "
        "ele foi deixado onde está e nada será gravado nele até o app ser aberto de novo.",
        path.string(), reason));
    return false;
  }
  std::string name = display_name(path);
  auto moved = move_store_file_aside(path);
  if (moved) {
    startup_messages().push(fmt::format(
        "Não foi possível ler {} ({}). Ele foi guardado como {} e o app começou sem ele.", name,
        reason, display_name(*moved)));
    return true;
  }
  startup_messages().push(fmt::format(
      "Não foi possível ler {} ({}) nem guardar uma cópia dele ({}). Para não perder o que há nele, "
      "nada será gravado nesse arquivo até o app ser aberto de novo.",
      name, reason, moved.error()));
  return false;
}

std::expected<std::optional<std::string>, std::string> read_store_text(const fs::path& path,
                                                                       std::size_t max_bytes) {
  TAVOLN_TRY(auto bytes, platform::read_whole_file(path, max_bytes));
  if (!bytes) return std::optional<std::string>();
  std::string& text = *bytes;
  if (!is_valid_utf8(text)) return std::unexpected(std::string(db::kNotUtf8Text));
  std::string_view rest = strip_byte_order_marks(text);
  if (rest.size() != text.size()) text.erase(0, text.size() - rest.size());
  return bytes;
}

}  // namespace tavoln
