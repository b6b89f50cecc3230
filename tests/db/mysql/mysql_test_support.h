// Connections to the MariaDB test server for the MySQL engine tests: each test suite works in
// a database of its own (named after the suite and the process), created on first use.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include <fmt/format.h>

#include "db/base/target.h"
#include "db/connection.h"
#include "db/mysql/connection.h"
#include "db/mysql/runner.h"
#include "support/servers.h"

namespace tavoln::test {

inline db::MysqlConnectOptions mysql_options(const std::string& database) {
  MysqlServer s = mysql_server();
  db::MysqlConnectOptions o;
  o.host = s.host;
  o.port = static_cast<std::uint16_t>(s.port);
  o.user = s.user;
  o.password = s.password;
  o.database = database;
  return o;
}

inline db::MysqlConfig mysql_config(const std::string& database) {
  MysqlServer s = mysql_server();
  db::MysqlConfig c;
  c.host = s.host;
  c.port = static_cast<std::uint16_t>(s.port);
  c.user = s.user;
  c.database = database;
  c.ssl = db::SslMode::Disable;
  return c;
}

inline std::string suite_database(const char* suite) {
  return fmt::format("t6_{}_{}", suite, static_cast<long>(getpid()));
}

// A connection to `database`, created (empty) when `fresh` or when missing.
inline std::expected<db::Connection, std::string> open_mysql_db(const std::string& database,
                                                                bool fresh = false) {
  const std::string base = mysql_server().db;
  auto admin = db::open_mysql(mysql_options(base), mysql_config(base));
  if (!admin) return admin;
  std::string sql =
      fmt::format("{}CREATE DATABASE IF NOT EXISTS `{}`",
                  fresh ? fmt::format("DROP DATABASE IF EXISTS `{}`;", database) : "", database);
  if (auto r = db::run_mysql_statements(*admin, sql); !r) return std::unexpected(r.error());
  return db::open_mysql(mysql_options(database), mysql_config(database));
}

// Held while a test relies on the server's local_infile (shared) or turns it off (exclusive):
// the setting is the whole server's, and the tests run side by side. The wait ends when the
// test holding it exclusively ends its span (or exits).
class MysqlLocalInfileLock {
 public:
  explicit MysqlLocalInfileLock(bool exclusive) {
    const std::string dir = env_or_empty("TAVOLN_TEST_SERVERS_DIR");
    if (dir.empty()) return;
    fd_ = ::open((dir + "/mysql-local-infile.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) (void)::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
  }
  ~MysqlLocalInfileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  MysqlLocalInfileLock(const MysqlLocalInfileLock&) = delete;
  MysqlLocalInfileLock& operator=(const MysqlLocalInfileLock&) = delete;

 private:
  int fd_ = -1;
};

inline void drop_mysql_db(const std::string& database) {
  const std::string base = mysql_server().db;
  if (auto admin = db::open_mysql(mysql_options(base), mysql_config(base)))
    (void)db::run_mysql_statements(*admin, fmt::format("DROP DATABASE IF EXISTS `{}`", database));
}

}  // namespace tavoln::test
