// The Redis console without widgets: its own connection (opened from a copy of the screen's
// client's settings), the entry line's text, history, the second Enter of dangerous commands,
// runs on the database pool with cancel, and the output entries within their caps.
// The screen connects data_changed() (a command that may write succeeded: reload the open key
// and the key table's metadata) and calls open_connection() on every showing of the console
// pane. State changes on the UI thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

namespace tavoln::db {
class RedisClient;
}

namespace tavoln::ui {

// One command and its result.
struct ConsoleEntry {
  std::uint64_t id = 0;   // unique for the console's life; views key their caches on it
  std::string command;    // the trimmed line as submitted, passwords masked
  std::string output;     // the reply's display text or the error text, at most 4 MiB
  bool output_cut = false;  // the reply text was longer than the entry keeps
  std::chrono::nanoseconds elapsed{0};
  std::uint32_t db = 0;  // the database the command was sent to
  bool is_error = false;
};

// What one entry keeps of its reply text, and what all entries keep together.
inline constexpr std::size_t kConsoleEntryBytes = 4u * 1024 * 1024;
inline constexpr std::size_t kConsoleTotalBytes = 64u * 1024 * 1024;
inline constexpr std::size_t kConsoleMaxEntries = 300;
inline constexpr std::size_t kConsoleMaxHistory = 200;

class ConsoleModel : public QObject {
  Q_OBJECT

 public:
  explicit ConsoleModel(std::shared_ptr<db::RedisClient> screen_client, QObject* parent = nullptr);
  // Cuts a command still running, so no pool thread stays blocked for a console that is gone.
  ~ConsoleModel() override;

  // --- state, read by the view ---
  const std::deque<ConsoleEntry>& entries() const { return entries_; }
  std::size_t output_bytes() const { return output_bytes_; }
  const std::optional<std::string>& pending_confirm() const { return pending_confirm_; }
  bool running() const { return running_; }
  bool connecting() const { return connecting_; }
  bool connected() const { return client_ != nullptr; }
  // The console's database: its own connection's, else the key browser's.
  std::uint32_t prompt_db() const;
  const std::string& input_text() const { return input_; }
  const std::vector<std::string>& history() const { return history_; }
  const std::optional<std::size_t>& history_cursor() const { return history_cursor_; }
  // The connection answers in RESP3 (a HELLO 3 ran on it).
  bool resp3() const { return resp3_; }
  // What the copy of entry `index` puts on the clipboard: all it kept, and a note when the
  // reply was longer.
  std::string copy_text(std::size_t index) const;

  // --- operations ---
  // Opens the console's own connection unless it has one or is opening it.
  void open_connection();
  // The entry line as the user left it: a change drops a pending confirmation.
  void edit_input(std::string text);
  // Escape: the command waiting for its second Enter no longer waits.
  void disarm();
  // Replaces the entry line ("Abrir no console", history); counts as an edit.
  void set_input_text(std::string text);
  // Enter or "Rodar".
  void submit();
  // "Cancelar": cuts the connection the running command waits on.
  void cancel();
  void history_prev();
  void history_next();
  // Copies entry `index` to the clipboard and says so.
  void copy_entry(std::size_t index);

 signals:
  void changed();
  // The model replaced the entry line's text: the view shows input_text().
  void input_replaced();
  // A new entry arrived: the view scrolls to the bottom.
  void entry_added();
  // A command that may write returned a reply that is not an error.
  void data_changed();

 private:
  struct RunResult;
  void push_history(const std::string& line);
  void apply_run(RunResult result, bool may_write, std::string line,
                 std::chrono::steady_clock::time_point started);
  void add_entry(ConsoleEntry entry);

  std::shared_ptr<db::RedisClient> screen_client_;
  std::shared_ptr<db::RedisClient> client_;
  bool connecting_ = false;
  bool running_ = false;
  bool resp3_ = false;
  std::string input_;
  std::vector<std::string> history_;
  std::optional<std::size_t> history_cursor_;
  std::optional<std::string> pending_confirm_;
  std::deque<ConsoleEntry> entries_;
  std::size_t output_bytes_ = 0;
  std::uint64_t next_entry_id_ = 1;
};

}  // namespace tavoln::ui
