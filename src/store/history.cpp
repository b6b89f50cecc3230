// Query history: merging and limits in memory, the line format, replay and the file jobs.
#include "history.h"

#include <future>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "platform/background.h"
#include "platform/private_files.h"
#include "store/json.h"
#include "store/save.h"

namespace tavoln {
namespace fs = std::filesystem;

namespace {

// One queue for every job that touches "history.jsonl": a clear's rewrite and the appends
// scheduled around it reach the file in the order they were scheduled.
platform::SerialQueue& history_queue() {
  static platform::SerialQueue queue;
  return queue;
}

// History files that held unread lines and could not be set aside: nothing more is written
// to them this run, so those lines stay where they are. Touched only by the queue's jobs.
std::set<fs::path>& frozen_history_files() {
  static std::set<fs::path> paths;
  return paths;
}

// Unread lines of each history file still to be set aside: a rewrite that could not run yet
// (a refused folder, a failed write) keeps them owed to the next one. Queue jobs only.
std::map<fs::path, std::size_t>& owed_set_asides() {
  static std::map<fs::path, std::size_t> owed;
  return owed;
}

std::string display_name(const fs::path& path) {
  std::string name = path.filename().string();
  return name.empty() ? path.string() : name;
}

// Before a rewrite that leaves out unread lines: the whole file goes aside, so they survive.
bool set_aside_before_rewrite(const fs::path& path, std::size_t unread_lines) {
  const bool one = unread_lines == 1;
  std::string lines = one ? "1 linha" : fmt::format("{} linhas", unread_lines);
  auto moved = move_store_file_aside(path);
  if (moved) {
    startup_messages().push(
        fmt::format("Não foi possível ler {} de {}. Ele foi guardado como {} antes de ser "
                    "gravado de novo sem {}.",
                    lines, display_name(path), display_name(*moved), one ? "ela" : "elas"));
    return true;
  }
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return true;  // nothing left to keep
  frozen_history_files().insert(path);
  startup_messages().push(fmt::format(
      "Não foi possível ler {} de {} nem guardar uma cópia dele ({}). Para não perder o que há nele, nada será "
      "gravado nesse arquivo até o app ser aberto de novo.",
      lines, display_name(path), moved.error()));
  return false;
}

std::uint32_t add_runs(std::uint32_t a, std::uint32_t b) {
  std::uint64_t sum = std::uint64_t(a) + std::uint64_t(b == 0 ? 1 : b);
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : std::uint32_t(sum);
}

}  // namespace

HistoryItem QueryHistory::push(HistoryItem item) {
  if (loading_) changes_.push_back({item, false});
  std::deque<Node>& mine = by_db_[item.db];
  if (!mine.empty() &&
      trim_unicode_whitespace(mine.back()->sql) == trim_unicode_whitespace(item.sql)) {
    item.runs = add_runs(mine.back()->runs, item.runs);
    items_.erase(mine.back());
    mine.pop_back();
    items_.push_back(std::move(item));
    mine.push_back(std::prev(items_.end()));
    return items_.back();
  }
  items_.push_back(std::move(item));
  mine.push_back(std::prev(items_.end()));
  if (mine.size() > kHistoryPerConnection) {
    items_.erase(mine.front());
    mine.pop_front();
  }
  return items_.back();
}

void QueryHistory::clear_connection(const std::string& db) {
  if (loading_) {
    HistoryItem of;
    of.db = db;
    changes_.push_back({std::move(of), true});
  }
  auto it = by_db_.find(db);
  if (it == by_db_.end()) return;
  for (Node n : it->second) items_.erase(n);
  by_db_.erase(it);
}

void QueryHistory::start_loading() {
  loading_ = true;
  rewrite_waiting_ = false;
  changes_.clear();
}

void QueryHistory::finish_loading(QueryHistory replayed, bool compact) {
  if (!loading_) return;
  loading_ = false;
  std::vector<Change> changes = std::move(changes_);
  changes_.clear();
  // Moving the containers keeps the nodes, so the per-connection iterators stay valid.
  items_ = std::move(replayed.items_);
  by_db_ = std::move(replayed.by_db_);
  unread_lines_ = replayed.unread_lines_;
  path_ = replayed.path_;
  for (Change& c : changes) {
    if (c.clear) clear_connection(c.item.db);
    else push(std::move(c.item));
  }
  if (compact || std::exchange(rewrite_waiting_, false)) rewrite_history_file(*this);
}

std::vector<const HistoryItem*> QueryHistory::items_of(const std::string& db) const {
  std::vector<const HistoryItem*> out;
  auto it = by_db_.find(db);
  if (it == by_db_.end()) return out;
  out.reserve(it->second.size());
  for (auto n = it->second.rbegin(); n != it->second.rend(); ++n) out.push_back(&**n);
  return out;
}

std::expected<std::string, std::string> history_item_to_json(const HistoryItem& item) {
  JsonWriter w(JsonWriter::Style::Compact);
  w.begin_object();
  w.member("db", item.db);
  w.member("sql", item.sql);
  w.member_uint("at", item.at);
  w.member_uint("ms", item.ms);
  w.member("outcome", kHistoryOutcomeNames[static_cast<std::size_t>(item.outcome)]);
  w.member("summary", item.summary);
  w.member_uint("runs", item.runs);
  w.end_object();
  return std::move(w).finish();
}

std::optional<HistoryItem> parse_history_line(std::string_view line) {
  auto root = parse_json(line);
  if (!root || !root->is_object()) return std::nullopt;
  static constexpr std::array<std::string_view, 7> kFields = {"db",      "sql",     "at",  "ms",
                                                              "outcome", "summary", "runs"};
  auto r = RecordReader::open(*root, "struct HistoryItem", kFields, false);
  if (!r) return std::nullopt;
  for (std::size_t i = 0; i < 5; ++i) {
    if (!(*r)[i]) return std::nullopt;
  }
  HistoryItem item;
  auto db = read_string(*(*r)[0]);
  auto sql = read_string(*(*r)[1]);
  auto at = read_u64(*(*r)[2]);
  auto ms = read_u64(*(*r)[3]);
  auto outcome = read_enum(*(*r)[4], kHistoryOutcomeNames);
  if (!db || !sql || !at || !ms || !outcome) return std::nullopt;
  item.db = std::move(*db);
  item.sql = std::move(*sql);
  item.at = *at;
  item.ms = *ms;
  item.outcome = static_cast<HistoryOutcome>(*outcome);
  if ((*r)[5]) {
    auto summary = read_string(*(*r)[5]);
    if (!summary) return std::nullopt;
    item.summary = std::move(*summary);
  }
  if ((*r)[6]) {
    auto runs = read_u32(*(*r)[6]);
    if (!runs) return std::nullopt;
    item.runs = *runs;
  }
  return item;
}

HistoryReplay replay_history_text(std::string_view text, std::optional<fs::path> path) {
  HistoryReplay replay{QueryHistory(std::move(path)), 0, false};
  std::size_t unread = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, stop - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // One bad byte spoils only its own line.
    std::optional<HistoryItem> item;
    if (is_valid_utf8(line)) item = parse_history_line(line);
    if (item) {
      replay.history.push(std::move(*item));
      ++replay.lines_read;
    } else if (line.find_first_not_of(" \t\r\f\v") != std::string_view::npos) {
      ++unread;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  replay.history.set_unread_lines(unread);
  replay.needs_compaction = replay.lines_read > replay.history.size() + kHistoryPerConnection;
  return replay;
}

bool history_file_reads_later(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  const std::uintmax_t size = fs::file_size(path, ec);
  return !ec && size <= kHistoryFileMaxBytes;
}

HistoryFile read_history_file(const fs::path& path) {
  auto bytes = platform::read_whole_file(path, kHistoryFileMaxBytes);
  if (!bytes) {
    // Never start a history over a file read only in part: a later rewrite would drop the rest.
    if (!quarantine_unreadable_file(path, bytes.error())) return HistoryFile{};
    return HistoryFile{path, {}};
  }
  if (!*bytes) return HistoryFile{path, {}};
  return HistoryFile{path, std::move(**bytes)};
}

HistoryReplay replay_history_file_only(HistoryFile file) {
  if (file.text.empty()) return HistoryReplay{QueryHistory(std::move(file.path)), 0, false};
  return replay_history_text(file.text, std::move(file.path));
}

QueryHistory replay_history_file(HistoryFile file) {
  HistoryReplay replay = replay_history_file_only(std::move(file));
  if (replay.needs_compaction) rewrite_history_file(replay.history);
  return std::move(replay.history);
}

QueryHistory load_history(const fs::path& path) {
  return replay_history_file(read_history_file(path));
}

HistoryItem record_history_run(QueryHistory& history, HistoryItem item) {
  if (item.runs == 0) item.runs = 1;
  HistoryItem own = item;
  HistoryItem stored = history.push(std::move(item));
  if (history.path()) {
    // The line carries this run's count, not the merged total: replay adds it to the total.
    if (auto line = history_item_to_json(own))
      append_history_line(*history.path(), std::move(*line));
  }
  return stored;
}

void clear_connection_history(QueryHistory& history, const std::string& db) {
  history.clear_connection(db);
  rewrite_history_file(history);
}

void rewrite_history_file(QueryHistory& history) {
  if (!history.path()) return;
  // Written from a part of the history, it would drop the rest: it waits for the replay.
  if (history.loading_) {
    history.rewrite_waiting_ = true;
    return;
  }
  std::string text;
  for (const HistoryItem& item : history.items()) {
    auto line = history_item_to_json(item);
    if (!line) continue;
    text += *line;
    text += '\n';
  }
  // The job sets the file aside once; the file it writes holds only readable lines.
  rewrite_history_task(*history.path(), std::move(text), history.unread_lines());
  history.set_unread_lines(0);
}

void append_history_line(fs::path path, std::string line) {
  history_queue().post([path = std::move(path), line = std::move(line)]() mutable {
    if (frozen_history_files().contains(path)) return;
    line += '\n';
    auto result = platform::create_private_dirs(path.parent_path());
    if (result && !store_folder_writable(path.parent_path())) return;
    if (result) result = platform::append_private_file(path, line);
    note_write_result(path, result);
  });
}

void rewrite_history_task(fs::path path, std::string text, std::size_t unread_lines) {
  history_queue().post([path = std::move(path), text = std::move(text), unread_lines] {
    if (frozen_history_files().contains(path)) return;
    if (unread_lines > 0) owed_set_asides()[path] += unread_lines;
    auto result = platform::create_private_dirs(path.parent_path());
    if (result && !store_folder_writable(path.parent_path())) return;
    if (auto owed = owed_set_asides().find(path); result && owed != owed_set_asides().end()) {
      if (!set_aside_before_rewrite(path, owed->second)) return;
      owed_set_asides().erase(owed);
    }
    if (result) result = platform::replace_file_atomically(path, temp_sibling(path), text);
    note_write_result(path, result);
  });
}

void wait_for_history_jobs() {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> f = done->get_future();
  history_queue().post([done] { done->set_value(); });
  f.wait();
}

}  // namespace tavoln
