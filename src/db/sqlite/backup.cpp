// VACUUM INTO the chosen-file writer's temporary sibling, renamed over the target, and the
// online backup copy into the open database.
#include "db/sqlite/backup.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "db/base/message_patterns.h"
#include "db/base/utf8.h"
#include "platform/mutex.h"
#include "platform/os_errors.h"
#include "platform/private_files.h"

namespace tavoln::db {

namespace fs = std::filesystem;

namespace {

// Equal files by identity (links and relative spellings resolved); a path that does not
// exist is no file at all.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

bool is_open_file(const fs::path& file, const SqliteConnection& connection) {
  return connection.path && (file == *connection.path || same_file(file, *connection.path));
}

std::string path_text(const fs::path& path) { return path.string(); }

// The database's own busy wait would hold each busy answer for seconds; the restore pauses
// on its own terms instead.
class BusyTimeoutOff {
 public:
  explicit BusyTimeoutOff(sqlite3* db) : db_(db) { sqlite3_busy_timeout(db_, 0); }
  ~BusyTimeoutOff() { sqlite3_busy_timeout(db_, kSqliteBusyTimeoutMs); }
  BusyTimeoutOff(const BusyTimeoutOff&) = delete;
  BusyTimeoutOff& operator=(const BusyTimeoutOff&) = delete;

 private:
  sqlite3* db_;
};

// Why a database file is not sound, or none: PRAGMA integrity_check's first findings after a
// Portuguese sentence. A file that is no database at all says so too.
std::optional<std::string> damaged_file_text(sqlite3* handle) {
  constexpr std::string_view kDamaged = "o arquivo está danificado";
  auto rows = sqlite_query_texts(handle, "PRAGMA integrity_check(3)");
  if (!rows) {
    const int primary = rows.error().code & 0xff;
    if (primary == SQLITE_NOTADB) return std::string("o arquivo não é um banco SQLite");
    // The engine's generic words for the code repeat the sentence; a particular finding
    // ("malformed database schema (x)") is kept after it.
    if (primary == SQLITE_CORRUPT) {
      const std::string& found = rows.error().message;
      if (found.empty() || found == sqlite3_errstr(rows.error().code)) return std::string(kDamaged);
      return with_cause(std::string(kDamaged), found);
    }
    return translate_sqlite_error(rows.error());
  }
  if (rows->size() == 1 && !rows->front().empty() && rows->front().front() == "ok")
    return std::nullopt;
  // The findings in the engine's words, one line each, without the schema's heading.
  std::string found;
  for (const auto& row : *rows) {
    if (row.empty()) continue;
    std::string_view text = row.front();
    while (!text.empty()) {
      const std::size_t end = std::min(text.find('\n'), text.size());
      const std::string_view line = text.substr(0, end);
      text.remove_prefix(std::min(end + 1, text.size()));
      if (line.empty() || line.starts_with("*** in database ")) continue;
      if (!found.empty()) found += "; ";
      found += line;
    }
  }
  return with_cause(std::string(kDamaged), found);
}

constexpr int kPagesPerStep = 100;
constexpr int kBusyPauses = 2;
constexpr auto kBusyPause = std::chrono::milliseconds(100);

}  // namespace

std::expected<void, std::string> sqlite_backup(const fs::path& file,
                                               const SqliteConnection& connection) {
  if (is_open_file(file, connection))
    return std::unexpected("Escolha um arquivo diferente do banco aberto");
  const std::string cant_replace = fmt::format("Não foi possível substituir {}", path_text(file));
  std::error_code ec;
  // Relative paths stay relative to this process's folder, not SQLite's idea of it.
  const fs::path target = fs::absolute(file, ec);
  if (ec) return std::unexpected(with_cause(cant_replace, platform::os_error_text(ec)));
  // A backup holds the whole database: a new one is the user's alone from its first byte. The
  // writer's file is new and empty, as VACUUM INTO asks, and dropping the writer removes it.
  auto out = platform::StreamingFileWriter::create(
      target, 1, platform::StreamingFileWriter::NewFileMode::Private);
  if (!out) return std::unexpected(with_cause(cant_replace, out.error()));
  const std::string partial_text = path_text(out->temp_path());
  if (partial_text.find('\0') != std::string::npos)
    return std::unexpected(with_cause(cant_replace, "o caminho tem um caractere nulo"));
  {
    SqliteDb& db = *connection.db;
    const platform::MutexLock lock(db.mutex);
    auto stmt = sqlite_prepare(db.handle, "VACUUM INTO ?1");
    if (!stmt) return std::unexpected(translate_sqlite_error(stmt.error()));
    // The handle takes URI names: the exact file as a URI, so "?" or "file:" in it is a name.
    const std::string uri = sqlite_file_uri(partial_text);
    sqlite3_bind_text(stmt->get(), 1, uri.data(), static_cast<int>(uri.size()), SQLITE_TRANSIENT);
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(stmt->get());
    if (rc != SQLITE_DONE)
      return std::unexpected(translate_sqlite_error(sqlite_last_error(db.handle, rc)));
  }
  if (auto done = out->commit(); !done)
    return std::unexpected(with_cause(cant_replace, done.error()));
  return {};
}

std::expected<void, std::string> sqlite_restore(const fs::path& file,
                                                const SqliteConnection& connection) {
  if (is_open_file(file, connection)) return std::unexpected("Esse é o próprio banco aberto");
  // Read-only and never created: a mistyped or foreign file cannot be made or changed.
  auto source = open_sqlite_file(file, false, true);
  if (!source) return std::unexpected(source.error());
  // The check above ran on a path; the file actually opened must not be the open one either.
  if (is_open_file(*source->path, connection))
    return std::unexpected("Esse é o próprio banco aberto");

  const std::string cant_restore = fmt::format("Não foi possível restaurar {}", path_text(file));
  SqliteDb& src = *source->db;
  SqliteDb& dest = *connection.db;
  // A damaged file still opens, and its pages would be copied as they are: it is checked
  // whole before the open database is touched.
  {
    const platform::MutexLock src_lock(src.mutex);
    if (auto bad = damaged_file_text(src.handle))
      return std::unexpected(with_cause(cant_restore, *bad));
  }
  const platform::MutexPairLock lock(dest.mutex, src.mutex);
  BusyTimeoutOff no_wait(dest.handle);
  sqlite3_backup* backup = sqlite3_backup_init(dest.handle, "main", src.handle, "main");
  if (!backup)
    return std::unexpected(with_cause(
        cant_restore,
        translate_sqlite_error(sqlite_last_error(dest.handle, sqlite3_errcode(dest.handle)))));
  int pauses = 0;
  int rc = SQLITE_OK;
  for (;;) {
    rc = sqlite3_backup_step(backup, kPagesPerStep);
    if (rc == SQLITE_OK) continue;
    if (rc == SQLITE_BUSY && pauses < kBusyPauses) {
      ++pauses;
      std::this_thread::sleep_for(kBusyPause);
      continue;
    }
    break;
  }
  // The step's own text, read before finishing replaces it.
  const std::string why = rc == SQLITE_DONE ? std::string()
                          : rc == SQLITE_BUSY || rc == SQLITE_LOCKED
                              ? translate_sqlite_error(SqliteError{rc, sqlite3_errstr(rc), -1})
                              : translate_sqlite_error(sqlite_last_error(dest.handle, rc));
  // Finishing an unfinished copy rolls its write transaction back on the open database.
  const int finish = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return std::unexpected(with_cause(cant_restore, why));
  if (finish != SQLITE_OK)
    return std::unexpected(
        with_cause(cant_restore, translate_sqlite_error(sqlite_last_error(dest.handle, finish))));
  return {};
}

}  // namespace tavoln::db
