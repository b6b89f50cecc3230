// A fresh SQLite file for one test, in a folder of its own: filled and read back through plain
// handles (so a test can craft a file the program itself would never write) and opened as the
// program opens it. Tests only; on the test's own thread.
#pragma once

#include <sqlite3.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/sqlite/connection.h"
#include "support/output.h"

namespace tavoln::test {

class SqliteFile {
 public:
  // `name` keeps the folders of parallel tests apart.
  explicit SqliteFile(const std::string& name) : path_(fresh_temp_dir(name) / "test.db") {}

  const std::filesystem::path& path() const { return path_; }

  // Runs `sql` (any number of statements) on a plain handle of its own: no busy wait, no
  // defensive mode, closed again before it returns.
  ::testing::AssertionResult run(const std::string& sql) const {
    sqlite3* h = nullptr;
    if (sqlite3_open(path_.c_str(), &h) != SQLITE_OK) {
      const std::string why = sqlite3_errmsg(h);
      sqlite3_close(h);
      return ::testing::AssertionFailure() << path_ << ": " << why;
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &error);
    const std::string why = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(h);
    if (rc != SQLITE_OK) return ::testing::AssertionFailure() << why << "\n" << sql;
    return ::testing::AssertionSuccess();
  }

  // The first column of every row `sql` reads, as text ("NULL" for NULL), through a plain
  // handle of its own.
  std::vector<std::string> column(const std::string& sql) const {
    std::vector<std::string> out;
    sqlite3* h = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open(path_.c_str(), &h) == SQLITE_OK &&
        sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(st, 0);
        out.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
    } else {
      ADD_FAILURE() << sqlite3_errmsg(h) << "\n" << sql;
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
  }

  // A session on the file as the program opens it; each call a session of its own.
  std::expected<db::Connection, std::string> open() const {
    auto c = db::open_sqlite_file(path_, true, false);
    if (!c) return std::unexpected(c.error());
    return db::Connection{std::move(*c)};
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tavoln::test
