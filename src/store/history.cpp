// Query history: merging and limits in memory, the line format, replay and the file jobs.
#include "history.h"

#include <future>
#include <limits>
#include <memory>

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

std::uint32_t add_runs(std::uint32_t a, std::uint32_t b) {
  std::uint64_t sum = std::uint64_t(a) + std::uint64_t(b == 0 ? 1 : b);
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : std::uint32_t(sum);
}

}  // namespace

HistoryItem QueryHistory::push(HistoryItem item) {
  std::deque<Node>& mine = by_db_[item.db];
  if (!mine.empty() && trim_unicode_whitespace(mine.back()->sql) == trim_unicode_whitespace(item.sql)) {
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
  auto it = by_db_.find(db);
  if (it == by_db_.end()) return;
  for (Node n : it->second) items_.erase(n);
  by_db_.erase(it);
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
  static constexpr std::array<std::string_view, 7> kFields = {"db", "sql", "at", "ms", "outcome", "summary", "runs"};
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
  if (!is_valid_utf8(text)) return replay;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, stop - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto item = parse_history_line(line)) {
      replay.history.push(std::move(*item));
      ++replay.lines_read;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  replay.needs_compaction = replay.lines_read > replay.history.size() + kHistoryPerConnection;
  return replay;
}

QueryHistory load_history(const fs::path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes || !*bytes) return QueryHistory(path);
  HistoryReplay replay = replay_history_text(**bytes, path);
  if (replay.needs_compaction) rewrite_history_file(replay.history);
  return std::move(replay.history);
}

HistoryItem record_history_run(QueryHistory& history, HistoryItem item) {
  HistoryItem own = item;
  if (own.runs == 0) own.runs = 1;
  HistoryItem stored = history.push(std::move(item));
  if (history.path()) {
    // The line carries this run's count, not the merged total: replay adds it to the total.
    if (auto line = history_item_to_json(own)) append_history_line(*history.path(), std::move(*line));
  }
  return stored;
}

void clear_connection_history(QueryHistory& history, const std::string& db) {
  history.clear_connection(db);
  rewrite_history_file(history);
}

void rewrite_history_file(const QueryHistory& history) {
  if (!history.path()) return;
  std::string text;
  for (const HistoryItem& item : history.items()) {
    auto line = history_item_to_json(item);
    if (!line) continue;
    text += *line;
    text += '\n';
  }
  rewrite_history_task(*history.path(), std::move(text));
}

void append_history_line(fs::path path, std::string line) {
  history_queue().post([path = std::move(path), line = std::move(line)]() mutable {
    line += '\n';
    auto result = platform::create_private_dirs(path.parent_path());
    if (result) result = platform::append_private_file(path, line);
    note_write_result(path, result);
  });
}

void rewrite_history_task(fs::path path, std::string text) {
  history_queue().post([path = std::move(path), text = std::move(text)] {
    auto result = platform::create_private_dirs(path.parent_path());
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
