// One fresh database of a test's own on one engine, for the import and export tests: a SQLite
// file, a schema of the PostgreSQL test server or a database of the MariaDB one. Test code only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "support/sqlite_file.h"

namespace tavoln::db::test_db {

enum class Engine { Sqlite, Postgres, Mysql };

class EngineTestDb {
 public:
  // `name` names the SQLite file and the PostgreSQL schema, `mysql_name` the MariaDB database.
  EngineTestDb(Engine engine, std::string name, std::string mysql_name)
      : engine_(engine), name_(std::move(name)), mysql_name_(std::move(mysql_name)) {}
  EngineTestDb(const EngineTestDb&) = delete;
  EngineTestDb& operator=(const EngineTestDb&) = delete;
  ~EngineTestDb() { close(); }

  ::testing::AssertionResult open() {
    switch (engine_) {
      case Engine::Sqlite: {
        file_ = std::make_unique<test::SqliteFile>(name_);
        auto c = file_->open();
        if (!c) return ::testing::AssertionFailure() << c.error();
        conn_ = std::move(*c);
        break;
      }
      case Engine::Postgres: {
        conn_ = test::open_pg();
        const std::string q = quote_ident(DbKind::Postgres, name_);
        if (auto r = execute_script(*conn_,
                                    "DROP SCHEMA IF EXISTS " + q + " CASCADE; CREATE SCHEMA " + q);
            !r)
          return ::testing::AssertionFailure() << r.error();
        break;
      }
      case Engine::Mysql: {
        auto c = test::open_mysql_db(mysql_name_, true);
        if (!c) return ::testing::AssertionFailure() << c.error();
        conn_ = std::move(*c);
        break;
      }
    }
    return ::testing::AssertionSuccess();
  }
  void close() {
    if (!conn_) return;
    if (engine_ == Engine::Postgres)
      (void)execute_script(
          *conn_, "DROP SCHEMA IF EXISTS " + quote_ident(DbKind::Postgres, name_) + " CASCADE");
    conn_.reset();
    if (engine_ == Engine::Mysql) test::drop_mysql_db(mysql_name_);
  }

  const Connection& conn() const { return *conn_; }
  // SQLite: the database file.
  const std::filesystem::path& sqlite_path() const { return file_->path(); }
  // The PostgreSQL schema's and the MariaDB database's names.
  const std::string& schema() const { return name_; }
  const std::string& mysql_database() const { return mysql_name_; }
  Engine engine() const { return engine_; }
  // The name a file or the import dialog uses for table `t` (PostgreSQL: in the test's schema).
  std::string table(const std::string& t) const {
    return engine_ == Engine::Postgres ? name_ + "." + t : t;
  }
  ::testing::AssertionResult exec(const std::string& sql) const {
    if (auto r = execute_script(*conn_, sql); !r) return ::testing::AssertionFailure() << r.error();
    return ::testing::AssertionSuccess();
  }

 protected:
  Engine engine_;
  std::string name_;        // the SQLite file's and the PostgreSQL schema's
  std::string mysql_name_;  // the MariaDB database's
  std::unique_ptr<test::SqliteFile> file_;
  std::optional<Connection> conn_;
};

}  // namespace tavoln::db::test_db
