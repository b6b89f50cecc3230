// The query history ("history.jsonl"): one compact JSON line per run, replayed at start-up
// into `QueryHistory` (a repeated statement merges into its connection's newest item, at
// most 500 items per connection). Appends and rewrites run as jobs on one serial queue, in
// the order they were scheduled. QueryHistory lives on the UI thread; the jobs own their data.
// While start-up's replay runs off the UI thread the history is usable and takes it in after.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavoln {

enum class HistoryOutcome : std::uint8_t { Ok, Error, Cancelled };
inline constexpr std::array<std::string_view, 3> kHistoryOutcomeNames = {"ok", "error",
                                                                         "cancelled"};

struct HistoryItem {
  std::string db;  // connection_key of the connection
  std::string sql;
  std::uint64_t at = 0;  // Unix seconds
  std::uint64_t ms = 0;
  HistoryOutcome outcome = HistoryOutcome::Ok;
  std::string summary;
  std::uint32_t runs = 1;
  bool operator==(const HistoryItem&) const = default;
};

inline constexpr std::size_t kHistoryPerConnection = 500;
// The largest "history.jsonl" read at start-up; a larger file is set aside. 500 items per
// connection of ordinary statements stay far below it.
inline constexpr std::size_t kHistoryFileMaxBytes = std::size_t(32) << 20;

class QueryHistory {
 public:
  explicit QueryHistory(std::optional<std::filesystem::path> path = std::nullopt)
      : path_(std::move(path)) {}
  QueryHistory(QueryHistory&&) = default;
  QueryHistory& operator=(QueryHistory&&) = default;

  // Merges into the connection's newest item when the trimmed statements are equal (runs
  // add up, saturating), else appends and drops that connection's oldest beyond 500.
  // Returns the item as stored.
  HistoryItem push(HistoryItem item);
  // Removes every item of the connection `db`.
  void clear_connection(const std::string& db);

  // Oldest first.
  const std::list<HistoryItem>& items() const { return items_; }
  // The connection's items, newest first.
  std::vector<const HistoryItem*> items_of(const std::string& db) const;
  std::size_t size() const { return items_.size(); }

  const std::optional<std::filesystem::path>& path() const { return path_; }

  // Start-up's replay of the file runs elsewhere: until finish_loading, pushes and clears
  // apply to what this holds and are kept, and rewrites of the file wait.
  void start_loading();
  bool loading() const { return loading_; }
  // Takes the replayed file in (and its path: none when its late reading failed and it could
  // not be set aside), then applies again what was done meanwhile, in order, so the result is
  // what replaying the whole file gives; schedules the rewrite that waited or the replay asked
  // for (`compact`).
  void finish_loading(QueryHistory replayed, bool compact);

  // How many lines of the file could not be read; the next rewrite sets the file aside
  // first, so what it drops is kept in the backup.
  std::size_t unread_lines() const { return unread_lines_; }
  void set_unread_lines(std::size_t count) { unread_lines_ = count; }

 private:
  using Node = std::list<HistoryItem>::iterator;
  std::list<HistoryItem> items_;
  std::unordered_map<std::string, std::deque<Node>> by_db_;  // oldest first
  std::optional<std::filesystem::path> path_;
  std::size_t unread_lines_ = 0;
  // While loading: what was done meanwhile (an item pushed, or a connection cleared when
  // `clear` is set) and whether a rewrite of the file was asked for.
  struct Change {
    HistoryItem item;
    bool clear = false;
  };
  bool loading_ = false;
  bool rewrite_waiting_ = false;
  std::vector<Change> changes_;
  friend void rewrite_history_file(QueryHistory& history);
};

inline HistoryItem history_push(QueryHistory& history, HistoryItem item) {
  return history.push(std::move(item));
}

// The item's line without the line feed, or an encoding error.
std::expected<std::string, std::string> history_item_to_json(const HistoryItem& item);
// One line of the file; std::nullopt for a line that is not a valid item.
std::optional<HistoryItem> parse_history_line(std::string_view line);

struct HistoryReplay {
  QueryHistory history;  // its unread_lines() counts the lines skipped
  std::size_t lines_read = 0;
  bool needs_compaction = false;  // more than 500 lines beyond the items kept
};
// Replays the file's text through push (no disk work), line by line: a line that is not a
// valid item (invalid UTF-8 included) is skipped and counted; blank lines are not counted.
HistoryReplay replay_history_text(std::string_view text, std::optional<std::filesystem::path> path);

// Start-up: reads the file, replays it and schedules one compacting rewrite when needed.
// A file that cannot be read whole (not a regular file, over kHistoryFileMaxBytes, a read
// error) is set aside and the history starts empty; when it cannot be moved, the history has
// no path this run. A FIFO is never waited on.
QueryHistory load_history(const std::filesystem::path& path);

// load_history in two halves, so the replay can run off the UI thread. The first reads the
// file and sets aside one that cannot be read whole (its notice queued in load order); the
// second, on any thread, replays the text and schedules the compacting rewrite when needed.
struct HistoryFile {
  std::optional<std::filesystem::path> path;  // none: the history has no file this run
  std::string text;
};
HistoryFile read_history_file(const std::filesystem::path& path);
// Whether the file is a regular one within kHistoryFileMaxBytes (one lstat, no read): its
// reading can then wait for the background; any other file is read (set aside) at once, so
// its notice keeps its place.
bool history_file_reads_later(const std::filesystem::path& path);
QueryHistory replay_history_file(HistoryFile file);
// The second half without the rewrite, for a replay whose result is taken in by
// finish_loading (which schedules the rewrite on the history's own thread).
HistoryReplay replay_history_file_only(HistoryFile file);

// After a run: pushes the item and appends its line with the run's own count (a count of 0
// is one run), so replay adds up to the same total. Returns the stored item.
HistoryItem record_history_run(QueryHistory& history, HistoryItem item);

// Clears one connection's items and rewrites the file.
void clear_connection_history(QueryHistory& history, const std::string& db);

// Schedules a rewrite of the whole file from the history (no-op without a path). When the
// file holds unread lines, the job first sets it aside (and reports it); a file that cannot
// be set aside is then neither rewritten nor appended to this run.
void rewrite_history_file(QueryHistory& history);

// The history-file jobs; both queue behind every job scheduled before them. `unread_lines`:
// lines of the file the text leaves out, kept by setting the file aside first.
void append_history_line(std::filesystem::path path, std::string line);
void rewrite_history_task(std::filesystem::path path, std::string text,
                          std::size_t unread_lines = 0);

// Blocks until every history job scheduled so far has run (tests and shutdown).
void wait_for_history_jobs();

}  // namespace tavoln
