// The client libraries bound on their first call: the first calls may come from many threads
// at once (each waits for the one binding), arguments reach the library untouched (variadic
// ones too), and the program itself has the loader bind none of them at start.
#include "platform/lazy_library.h"

#include <elf.h>

#include <algorithm>
#include <barrier>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <mysql.h>
#include <libpq-fe.h>

#include "support/labels.h"

namespace tavoln::platform {
namespace {

// The DT_NEEDED names of an ELF64 executable; empty when it cannot be read as one.
std::vector<std::string> needed_libraries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  if (bytes.size() < sizeof(Elf64_Ehdr) || bytes.compare(0, 4, ELFMAG) != 0) return out;
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (header.e_shoff + sections.size() * sizeof(Elf64_Shdr) > bytes.size()) return out;
  std::memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNAMIC || section.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[section.sh_link];
    for (std::uint64_t at = section.sh_offset;
         at + sizeof(Elf64_Dyn) <= section.sh_offset + section.sh_size; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, bytes.data() + at, sizeof entry);
      if (entry.d_tag == DT_NEEDED && strings.sh_offset + entry.d_un.d_val < bytes.size())
        out.emplace_back(bytes.c_str() + strings.sh_offset + entry.d_un.d_val);
    }
  }
  return out;
}

// crash_probe is a program over the core as the application is: nothing of the core makes the
// loader bind a client library before main.
TEST(LazyLibraries, ProgramsOverTheCoreBindNoClientLibraryAtStart) {
#ifndef TAVOLN_LAZY_LIBRARIES
  GTEST_SKIP() << "this build links the client libraries as usual";
#else
  const std::vector<std::string> needed = needed_libraries(TAVOLN_CRASH_PROBE);
  ASSERT_FALSE(needed.empty()) << TAVOLN_CRASH_PROBE;
  for (const char* library :
       {"libpq.so.5", "libmariadb.so.3", "libssh.so.4", "libcurl.so.4", "libsecret-1.so.0"}) {
    EXPECT_EQ(std::count(needed.begin(), needed.end(), library), 0) << library;
  }
#endif
}

// In a fresh process (the test re-runs the binary for it): eight threads make the first calls
// into every library at the same moment.
TEST(LazyLibraries, FirstCallsFromManyThreadsAtOnceAllReachTheLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr int kThreads = 8;
        std::barrier start(kThreads);
        std::vector<int> failures(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
          threads.emplace_back([&, t] {
            start.arrive_and_wait();
            int& failed = failures[static_cast<std::size_t>(t)];
            failed += PQresultStatus(nullptr) != PGRES_FATAL_ERROR;
            failed += PQntuples(nullptr) != 0;
            CURL* curl = curl_easy_init();
            failed += curl == nullptr;
            // Variadic: the pointer must arrive as the third argument.
            failed += curl_easy_setopt(curl, CURLOPT_URL, "https://127.0.0.1:1/") != CURLE_OK;
            char* url = nullptr;
            failed += curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK;
            curl_easy_cleanup(curl);
            MYSQL* mysql = mysql_init(nullptr);
            failed += mysql == nullptr;
            failed += mysql_errno(mysql) != 0;
            mysql_close(mysql);
            ssh_session ssh = ssh_new();
            failed += ssh == nullptr;
            failed += ssh_options_set(ssh, SSH_OPTIONS_HOST, "127.0.0.1") != SSH_OK;
            ssh_free(ssh);
          });
        }
        for (std::thread& thread : threads) thread.join();
        int total = 0;
        for (int f : failures) total += f;
        std::exit(total == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TAVOLN_TEST_LABELS(LazyLibraries, threads);

}  // namespace
}  // namespace tavoln::platform
