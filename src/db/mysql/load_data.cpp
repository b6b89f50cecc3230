// mysql_load_data: the escaped stream and the handler that serves it.
#include "db/mysql/load_data.h"

#include <mysql.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "db/mysql/connection.h"
#include "db/mysql/libmariadb_loader.h"
#include "db/mysql/local_files.h"
#include "db/sql/quoting.h"
#include "platform/mutex.h"

namespace tavoln::db {

namespace {

// The one source the handler serves, for the one statement that asked for it.
struct LoadSource {
  std::string_view text;
  std::size_t offset = 0;
  bool opened = false;
};

int source_init(void** ptr, const char*, void* userdata) {
  // The file name the server sends is not looked at: only our text goes, and only once.
  auto* source = static_cast<LoadSource*>(userdata);
  *ptr = source;
  if (!source || source->opened) return 1;
  source->opened = true;
  return 0;
}
int source_read(void* ptr, char* buf, unsigned int size) {
  auto* source = static_cast<LoadSource*>(ptr);
  const std::size_t n = std::min<std::size_t>(size, source->text.size() - source->offset);
  std::memcpy(buf, source->text.data() + source->offset, n);
  source->offset += n;
  return static_cast<int>(n);
}

// The escape sequence of each byte that needs one, 0 for the others.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\0'] = '0';
  table['\\'] = '\\';
  return table;
}();

}  // namespace

void mysql_load_append_escaped(std::string& out, std::string_view value) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char e = kEscapes[static_cast<unsigned char>(value[i])];
    if (e == 0) continue;
    out.append(value.data() + start, i - start);
    out.push_back('\\');
    out.push_back(e);
    start = i + 1;
  }
  out.append(value.data() + start, value.size() - start);
}

std::vector<std::vector<MysqlParam>> mysql_load_parse(std::string_view text, std::size_t width) {
  std::vector<std::vector<MysqlParam>> rows;
  std::vector<MysqlParam> row;
  std::string field;
  bool escaped_null = false;
  auto end_field = [&] {
    if (escaped_null && field.empty()) row.emplace_back(std::monostate{});
    else row.emplace_back(std::move(field));
    field.clear();
    escaped_null = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      const char n = text[++i];
      switch (n) {
        case 't': field.push_back('\t'); break;
        case 'n': field.push_back('\n'); break;
        case 'r': field.push_back('\r'); break;
        case '0': field.push_back('\0'); break;
        case 'N': escaped_null = true; break;
        default: field.push_back(n); break;
      }
    } else if (c == '\t') {
      end_field();
    } else if (c == '\n') {
      end_field();
      row.resize(width);
      rows.push_back(std::exchange(row, {}));
    } else {
      field.push_back(c);
    }
  }
  return rows;
}

namespace {

std::string load_sql(std::string_view table, const std::vector<std::string>& columns) {
  std::string names;
  for (const std::string& c : columns) {
    if (!names.empty()) names += ", ";
    names += quote_ident(DbKind::Mysql, c);
  }
  return fmt::format(
      "LOAD DATA LOCAL INFILE 'tavoln-import' INTO TABLE {} CHARACTER SET utf8mb4 FIELDS "
      "TERMINATED BY '\\t' ENCLOSED BY '' ESCAPED BY '\\\\' LINES STARTING BY '' TERMINATED BY "
      "'\\n' ({})",
      quote_ident(DbKind::Mysql, table), names);
}

// The load with `read` serving `source`; the session refuses file requests again after it.
std::expected<MysqlLoadOutcome, MysqlError> run_load(st_mysql* client, const std::string& sql,
                                                     int (*read)(void*, char*, unsigned int),
                                                     LoadSource* source) {
  libmariadb().mysql_set_local_infile_handler(client, source_init, read, mysql_local_file_end,
                                              mysql_local_file_refused, source);
  const int failed = libmariadb().mysql_real_query(client, sql.data(), sql.size());
  mysql_refuse_local_files(client);
  if (failed != 0) return std::unexpected(mysql_error_of(client));
  return MysqlLoadOutcome{libmariadb().mysql_affected_rows(client),
                          libmariadb().mysql_warning_count(client)};
}

}  // namespace

std::expected<MysqlLoadOutcome, MysqlError> mysql_load_data(st_mysql* client,
                                                            std::string_view table,
                                                            const std::vector<std::string>& columns,
                                                            std::string_view text) {
  LoadSource source{text};
  return run_load(client, load_sql(table, columns), source_read, &source);
}

namespace {

// The stream's source: LoadSource's once-only opening, the text from the stream's queue.
struct StreamSource : LoadSource {
  MysqlLoadStream* stream = nullptr;
};

}  // namespace

MysqlLoadStream::MysqlLoadStream(st_mysql* client, std::string_view table,
                                 const std::vector<std::string>& columns, std::FILE* copy)
    : copy_(copy), copied_(copy != nullptr) {
  thread_ = std::thread([this, client, sql = load_sql(table, columns)] {
    StreamSource source;
    source.stream = this;
    auto outcome = run_load(client, sql, read, &source);
    const platform::MutexLock lock(mutex_);
    outcome_ = std::move(outcome);
    done_ = true;
    changed_.notify_all();
  });
}

MysqlLoadStream::~MysqlLoadStream() {
  {
    const platform::MutexLock lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

int MysqlLoadStream::read(void* ptr, char* buf, unsigned int size) {
  MysqlLoadStream& s = *static_cast<StreamSource*>(ptr)->stream;
  platform::MutexLock lock(s.mutex_);
  while (s.queue_.empty() && !s.ended_ && !s.abandoned_) s.changed_.wait(s.mutex_);
  if (s.abandoned_) return -1;
  if (s.queue_.empty()) return 0;
  const std::string& front = s.queue_.front();
  const std::size_t n = std::min<std::size_t>(size, front.size() - s.offset_);
  std::memcpy(buf, front.data() + s.offset_, n);
  s.offset_ += n;
  if (s.offset_ < front.size()) return static_cast<int>(n);
  // Only this thread takes from the queue: the front stays while the lock is let go.
  lock.unlock();
  s.keep(front);
  lock.lock();
  s.queue_.pop_front();
  s.offset_ = 0;
  s.changed_.notify_all();
  return static_cast<int>(n);
}

bool MysqlLoadStream::push(std::string text) {
  // A few chunks queued keep the server busy; more would only hold memory.
  constexpr std::size_t kQueued = 3;
  const platform::MutexLock lock(mutex_);
  while (queue_.size() >= kQueued && !done_) changed_.wait(mutex_);
  if (done_) {
    // The load's thread is through: what it left queued goes first, in order.
    for (const std::string& queued : queue_) keep(queued);
    queue_.clear();
    keep(text);
    return false;
  }
  if (!text.empty()) queue_.push_back(std::move(text));
  changed_.notify_all();
  return true;
}

std::expected<MysqlLoadOutcome, MysqlError> MysqlLoadStream::finish() {
  {
    const platform::MutexLock lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  const platform::MutexLock lock(mutex_);
  // What the load ended before reading (all of it, when the server refused the load).
  for (const std::string& text : queue_) keep(text);
  queue_.clear();
  return outcome_;
}

void MysqlLoadStream::keep(std::string_view text) {
  if (copy_ && copied_) copied_ = std::fwrite(text.data(), 1, text.size(), copy_) == text.size();
}

bool mysql_local_files_disabled(const MysqlError& error) {
  // ER_NOT_ALLOWED_COMMAND, ER_LOAD_INFILE_CAPABILITY_DISABLED.
  return error.code == 1148 || error.code == 4166;
}

}  // namespace tavoln::db
