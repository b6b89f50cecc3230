// LOAD DATA LOCAL INFILE fed from memory: the escaped text format, the statement, and the
// client-side handler that serves only that text. Blocks on the server; REQUIRES the session
// lock of the client (import background work).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <expected>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/base/messages.h"
#include "db/mysql/insert.h"
#include "platform/mutex.h"

struct st_mysql;

namespace tavoln::db {

// Appends `value` as one field: tab, newline, carriage return, NUL and backslash escaped.
void mysql_load_append_escaped(std::string& out, std::string_view value);
// The field that stands for NULL.
inline constexpr std::string_view kMysqlLoadNull = "\\N";

// The rows of a text in that format, `width` fields each, values as strings or NULL.
std::vector<std::vector<MysqlParam>> mysql_load_parse(std::string_view text, std::size_t width);

struct MysqlLoadOutcome {
  std::uint64_t rows = 0;  // rows the server wrote
  unsigned warnings = 0;   // values it changed or rows it skipped
};

// Loads `text` into the columns of `table`. Whatever file the server names, it receives this
// text and nothing else; any later request on the session is refused again.
std::expected<MysqlLoadOutcome, MysqlError> mysql_load_data(st_mysql* client,
                                                            std::string_view table,
                                                            const std::vector<std::string>& columns,
                                                            std::string_view text);

// One LOAD DATA LOCAL on a thread of its own, fed text as the caller makes it, so that the
// server loads one chunk while the next is made. REQUIRES: nothing else uses the client
// between construction and finish() (or destruction, which makes the load fail).
class MysqlLoadStream {
 public:
  // `copy`, when given, receives all the text pushed, in order (mostly on the load's thread).
  MysqlLoadStream(st_mysql* client, std::string_view table, const std::vector<std::string>& columns,
                  std::FILE* copy = nullptr);
  MysqlLoadStream(const MysqlLoadStream&) = delete;
  MysqlLoadStream& operator=(const MysqlLoadStream&) = delete;
  ~MysqlLoadStream();

  // Queues whole lines, waiting while a few chunks are already queued. False when the load has
  // already ended (failed): the text was not taken.
  bool push(std::string text);
  // Ends the text; the load's outcome.
  std::expected<MysqlLoadOutcome, MysqlError> finish();
  // After finish: whether `copy` holds all the text pushed.
  bool copied() const { return copied_; }

 private:
  static int read(void* ptr, char* buf, unsigned int size);
  void keep(std::string_view text);  // into copy_

  platform::Mutex mutex_;
  platform::CondVar changed_;
  std::deque<std::string> queue_ GUARDED_BY(mutex_);
  std::size_t offset_ GUARDED_BY(mutex_) = 0;  // into queue_.front()
  bool ended_ GUARDED_BY(mutex_) = false;
  bool abandoned_ GUARDED_BY(mutex_) = false;
  bool done_ GUARDED_BY(mutex_) = false;
  std::FILE* copy_;  // written by the thread that holds the text (keep)
  bool copied_;
  std::expected<MysqlLoadOutcome, MysqlError> outcome_ GUARDED_BY(mutex_);
  std::thread thread_;
};

// Whether the error says the server (or the session) does not take LOAD DATA LOCAL.
bool mysql_local_files_disabled(const MysqlError& error);

}  // namespace tavoln::db
