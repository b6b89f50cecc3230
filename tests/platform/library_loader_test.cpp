// The client libraries the engines open themselves: a program over the core needs none of
// them at start, the first loads may come from many threads at once (each gets the one
// table, and calls reach the library), and a failed load is tried again.
#include "platform/library_loader.h"

#include <algorithm>
#include <barrier>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/mysql/libmariadb_loader.h"
#include "db/postgres/libpq_loader.h"
#include "db/ssh/libssh_loader.h"
#include "support/elf.h"
#include "support/labels.h"

namespace tavoln::platform {
namespace {

// crash_probe is a program over the core as the application is: the loader binds none of the
// libraries the engines open, so the program starts without them.
TEST(LibraryLoader, ProgramsOverTheCoreNeedNoEngineLibraryAtStart) {
  const std::vector<std::string> needed = test::needed_libraries(TAVOLN_CRASH_PROBE);
  ASSERT_FALSE(needed.empty()) << TAVOLN_CRASH_PROBE;
  for (const LibraryName& library : {db::kLibpq, db::kLibmariadb, db::kLibssh})
    EXPECT_EQ(std::count(needed.begin(), needed.end(), library.soname), 0) << library.soname;
}

// In a fresh process (the test re-runs the binary for it): eight threads make the first loads
// of every library at the same moment.
TEST(LibraryLoader, FirstLoadsFromManyThreadsAtOnceAllGetTheOneTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr int kThreads = 8;
        std::barrier start(kThreads);
        std::vector<int> failures(kThreads, 0);
        std::vector<const void*> tables(kThreads * 3, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
          threads.emplace_back([&, t] {
            start.arrive_and_wait();
            int& failed = failures[static_cast<std::size_t>(t)];
            auto pq = db::libpq_loader().load();
            auto maria = db::libmariadb_loader().load();
            auto ssh = db::libssh_loader().load();
            if (!pq || !maria || !ssh) {
              ++failed;
              return;
            }
            tables[static_cast<std::size_t>(t) * 3] = *pq;
            tables[static_cast<std::size_t>(t) * 3 + 1] = *maria;
            tables[static_cast<std::size_t>(t) * 3 + 2] = *ssh;
            failed += (*pq)->PQresultStatus(nullptr) != PGRES_FATAL_ERROR;
            failed += (*pq)->PQntuples(nullptr) != 0;
            MYSQL* mysql = (*maria)->mysql_init(nullptr);
            failed += mysql == nullptr;
            failed += (*maria)->mysql_errno(mysql) != 0;
            // Variadic: the value must arrive as the third argument.
            unsigned timeout = 3;
            failed += (*maria)->mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout) != 0;
            (*maria)->mysql_close(mysql);
            ssh_session session = (*ssh)->ssh_new();
            failed += session == nullptr;
            failed += (*ssh)->ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1") != SSH_OK;
            (*ssh)->ssh_free(session);
          });
        }
        for (std::thread& thread : threads) thread.join();
        int total = 0;
        for (int f : failures) total += f;
        for (int t = 1; t < kThreads; ++t)
          for (int l = 0; l < 3; ++l)
            total +=
                tables[static_cast<std::size_t>(t * 3 + l)] != tables[static_cast<std::size_t>(l)];
        std::exit(total == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A failed load keeps nothing: once the library is where the loader looks, the next load
// finds it. A table handed out before stays valid when the loader is pointed elsewhere.
TEST(LibraryLoader, AFailedLoadIsTriedAgainAndATableHandedOutStays) {
  auto& loader = db::libpq_loader();
  auto before = loader.load();
  ASSERT_TRUE(before) << before.error();
  loader.use_file_for_tests("/nonexistent/libpq.so.5");
  auto missing = loader.load();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "A biblioteca libpq.so.5 não foi encontrada: instale o pacote libpq5.");
  EXPECT_EQ((*before)->PQntuples(nullptr), 0);
  loader.use_file_for_tests(db::kLibpq.soname);
  auto again = loader.load();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)->PQresultStatus(nullptr), PGRES_FATAL_ERROR);
}

TAVOLN_TEST_LABELS(LibraryLoader, threads);

}  // namespace
}  // namespace tavoln::platform
