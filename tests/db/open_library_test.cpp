// A client library missing, or one without a function the engine calls: the open fails with
// the Portuguese message that names it, before anything is dialled, and the program goes on
// (the next open tries the library again; other engines still open).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "db/mysql/libmariadb_loader.h"
#include "db/open.h"
#include "db/postgres/libpq_loader.h"
#include "db/ssh/libssh_loader.h"
#include "support/loopback.h"
#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln::db {
namespace {

// Points a loader at a file; its soname again when the case ends, however it ends.
using PointLoader = void (*)(std::string file);

struct PointedAt {
  PointedAt(PointLoader point, std::string file, const char* soname)
      : point(point), soname(soname) {
    point(std::move(file));
  }
  ~PointedAt() { point(soname); }
  PointedAt(const PointedAt&) = delete;
  PointedAt& operator=(const PointedAt&) = delete;
  PointLoader point;
  const char* soname;
};

void point_libpq(std::string file) { libpq_loader().use_file_for_tests(std::move(file)); }
void point_libmariadb(std::string file) { libmariadb_loader().use_file_for_tests(std::move(file)); }
void point_libssh(std::string file) { libssh_loader().use_file_for_tests(std::move(file)); }

std::string fake_libmariadb_without(const std::string& function) {
  return std::string(TAVOLN_FAKE_LIBRARIES) + "/" + function + "/libmariadb.so.3";
}

TEST(OpenLibrary, AMissingLibraryOrFunctionIsTheOpensErrorAndTheProgramGoesOn) {
  const std::filesystem::path data = test::fresh_temp_dir("open-library");
  test::ScopedEnv data_dir("TAVOLN_DATA_DIR", data.string());
  std::atomic<int> dialled{0};
  test::LoopbackServer server([&](int, int) { ++dialled; });

  auto server_target = [&](auto config) {
    config.host = "127.0.0.1";
    config.port = server.port();
    config.user = "tavoln";
    config.ssl = SslMode::Disable;
    return DbTarget{config};
  };
  PgConfig through_ssh;
  through_ssh.host = "127.0.0.1";
  through_ssh.port = 5432;
  through_ssh.user = "tavoln";
  through_ssh.ssh = SshConfig{"127.0.0.1", server.port(), "tavoln", SshPassword{}, std::nullopt, 0};
  const std::string absent = (data / "absent" / "lib.so").string();

  struct Case {
    const char* what;
    DbTarget target;
    PointLoader point;
    const char* soname;
    std::string file;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"libpq missing", server_target(PgConfig{}), point_libpq, kLibpq.soname, absent,
       "A biblioteca libpq.so.5 não foi encontrada: instale o pacote libpq5."},
      {"libmariadb missing", server_target(MysqlConfig{}), point_libmariadb, kLibmariadb.soname,
       absent, "A biblioteca libmariadb.so.3 não foi encontrada: instale o pacote libmariadb3."},
      {"libmariadb without its first function", server_target(MysqlConfig{}), point_libmariadb,
       kLibmariadb.soname, fake_libmariadb_without("mariadb_get_infov"),
       "A biblioteca libmariadb.so.3 não tem a função mariadb_get_infov."},
      {"libmariadb without its last function", server_target(MysqlConfig{}), point_libmariadb,
       kLibmariadb.soname, fake_libmariadb_without("mysql_warning_count"),
       "A biblioteca libmariadb.so.3 não tem a função mysql_warning_count."},
      {"libssh missing, for the tunnel", through_ssh, point_libssh, kLibssh.soname, absent,
       "A biblioteca libssh.so.4 não foi encontrada: instale o pacote libssh-4."},
  };
  for (const Case& c : cases) {
    {
      PointedAt pointed(c.point, c.file, c.soname);
      // Twice: a failed load is not kept, the second open tries the file again.
      for (int attempt = 0; attempt < 2; ++attempt) {
        auto opened = open_connection(c.target, false, ConnectionSecrets{"x", "x"});
        ASSERT_FALSE(opened) << c.what;
        EXPECT_EQ(opened.error(), c.error) << c.what;
      }
    }
    // Still running: another engine opens as ever.
    auto sqlite = open_connection(SqliteTarget{(data / "still.db").string(), false}, true, {});
    EXPECT_TRUE(sqlite) << c.what << ": " << (sqlite ? "" : sqlite.error());
  }
  EXPECT_EQ(dialled.load(), 0);
}

}  // namespace
}  // namespace tavoln::db
