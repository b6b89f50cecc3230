// CTest labels of the tests: each suite, or one instance of a parameterised suite, declares
// beside its tests the labels they carry; the test mains list them for CTest's discovery
// (tests/discover_tests.cmake) and the server guards of servers.h check them.
// Declarations register during static initialisation; everything else runs on the test thread.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavoln::test {

// The labels a declaration may give:
//   pg, mysql, redis, ssh, keyring   the test needs that server (tests/servers/start) or the
//                                    test keyring (tests/servers/with-keyring)
//   threads                          the ThreadSanitizer build runs it (scripts/test --tsan)
// Every test also carries its executable's label (unit or ui), which CTest's discovery adds.
// threads goes on what starts threads of its own or hands work to the pool: the SSH sessions,
// tunnels and their pumps, the SSH prompts asked from those threads, the cancel threads, the
// MySQL reconnect, the SQLite watchdog, the serial queue and the jobs on it, the instance
// server, the store saves, the grid's sort and filter over long lists (split over threads),
// its cell files and image loads, and tests whose fake servers or droppers run on a thread.
// The other widget tests start no thread of ours; under TSan they only report inside the
// uninstrumented Qt Gui, D-Bus and GLib threads that Qt runs for them.
inline constexpr std::string_view kTestLabels[] = {"pg",  "mysql",   "redis",
                                                   "ssh", "keyring", "threads"};

// Records one declaration; the macro below calls it. Returns true so it can initialise a static.
bool register_test_labels(const char* suite, const char* instance, const char* labels,
                          const char* file, int line);

// The declared labels of a test, sorted, without repeats.
std::vector<std::string> declared_labels(const testing::TestInfo& test);

// True when the running test (or, from SetUpTestSuite, every test of the running suite) is
// declared with `label`.
bool running_test_has_label(std::string_view label);
// Says which declaration the running test lacks.
std::string missing_label_message(std::string_view label);

// With --tavoln-list-tests among the arguments: prints every test as "Suite.Test<TAB>labels"
// (labels separated by commas) and returns the exit code; a declaration naming an unknown label
// or matching no test fails it. Without the flag: nullopt. Call after InitGoogleTest.
std::optional<int> list_tests_if_asked(int argc, char** argv);

}  // namespace tavoln::test

#define TAVOLN_TEST_LABELS_JOIN2(a, b) a##b
#define TAVOLN_TEST_LABELS_JOIN(a, b) TAVOLN_TEST_LABELS_JOIN2(a, b)

// Declares the labels of a suite's tests, at namespace scope beside them:
//   TAVOLN_TEST_LABELS(PgRunnerPg, pg, threads);
#define TAVOLN_TEST_LABELS(suite, ...)                                                           \
  [[maybe_unused]] static const bool TAVOLN_TEST_LABELS_JOIN(tavoln_test_labels_, __COUNTER__) = \
      ::tavoln::test::register_test_labels(#suite, "", #__VA_ARGS__, __FILE__, __LINE__)

// The same for one instance of a parameterised suite, beside its INSTANTIATE_TEST_SUITE_P:
// INSTANCE is the instantiation's name (INSTANTIATE_TEST_SUITE_P(Pg, Suite, ...)) or the
// parameter's name (Suite.Test/Pg).
//   TAVOLN_TEST_INSTANCE_LABELS(EngineContract, Pg, pg);
#define TAVOLN_TEST_INSTANCE_LABELS(suite, instance, ...)                                        \
  [[maybe_unused]] static const bool TAVOLN_TEST_LABELS_JOIN(tavoln_test_labels_, __COUNTER__) = \
      ::tavoln::test::register_test_labels(#suite, #instance, #__VA_ARGS__, __FILE__, __LINE__)
