// The registry of TAVOLN_TEST_LABELS declarations and the listing CTest's discovery reads.

#include "support/labels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace tavoln::test {
namespace {

// Label declarations gather in one process-wide list, which the rest of the code asks again each
// time rather than keeping results. register_test_labels appends to it; parts_of and matches join
// its entries to googletest's own test names, and declared_labels merges what matched. A running
// test can then ask for a label, and the listing prints the tests with their labels while checking
// the declarations themselves. Registrations have to come before the questions, and nothing locks
// the list.
struct Declaration {
  std::string suite;
  std::string instance;  // empty: every test of the suite
  std::vector<std::string> labels;
  std::string file;
  int line = 0;
};

// The list is built on the first call, so a registration made during static initialisation finds
// it ready, whichever source file is initialised first.
std::vector<Declaration>& declarations() {
  static std::vector<Declaration> all;
  return all;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n");
  return std::string(text.substr(first, last - first + 1));
}

// The parts of a test's name a declaration matches: its suite without the instantiation's
// name, that name, and the parameter's name.
struct TestParts {
  std::string suite;
  std::string instantiation;
  std::string parameter;
};

// Only a value-parameterized test is split: suite "Main/StoreTest" with test "Reads/tls" gives
// StoreTest, Main and tls. With an empty instantiation prefix the suite has no slash and the
// instantiation stays empty. Without a value parameter the suite name is kept whole, slash
// included.
TestParts parts_of(const testing::TestInfo& test) {
  TestParts parts;
  std::string_view suite = test.test_suite_name();
  if (test.value_param() != nullptr) {
    if (const auto slash = suite.find('/'); slash != std::string_view::npos) {
      parts.instantiation = std::string(suite.substr(0, slash));
      suite.remove_prefix(slash + 1);
    }
    const std::string_view name = test.name();
    if (const auto slash = name.find('/'); slash != std::string_view::npos)
      parts.parameter = std::string(name.substr(slash + 1));
  }
  parts.suite = std::string(suite);
  return parts;
}

// One instance name is tried as both instantiation and parameter: "Main" covers each test
// instantiated under Main, "tls" those whose parameter has that name. A test without a value
// parameter has both parts empty, so a declaration with an instance never matches it.
bool matches(const Declaration& d, const TestParts& parts) {
  if (d.suite != parts.suite) return false;
  return d.instance.empty() || d.instance == parts.instantiation || d.instance == parts.parameter;
}

bool known_label(std::string_view label) {
  return std::find(std::begin(kTestLabels), std::end(kTestLabels), label) != std::end(kTestLabels);
}

std::string where(const Declaration& d) { return d.file + ":" + std::to_string(d.line); }

}  // namespace

// Labels are split at commas and trimmed, blank pieces dropped: "pg, ,ssh" stores pg and ssh. An
// unknown label is stored too and is reported by the listing. The constant result lets a call
// initialise a variable.
bool register_test_labels(const char* suite, const char* instance, const char* labels,
                          const char* file, int line) {
  Declaration d;
  d.suite = trimmed(suite);
  d.instance = trimmed(instance);
  std::string_view rest = labels;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string label = trimmed(rest.substr(0, comma));
    if (!label.empty()) d.labels.push_back(label);
    // The last piece must leave here: npos + 1 wraps to 0, so remove_prefix would take nothing off
    // and the loop would never end.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  d.file = file;
  d.line = line;
  declarations().push_back(std::move(d));
  return true;
}

std::vector<std::string> declared_labels(const testing::TestInfo& test) {
  const TestParts parts = parts_of(test);
  std::vector<std::string> labels;
  for (const Declaration& d : declarations()) {
    if (matches(d, parts)) labels.insert(labels.end(), d.labels.begin(), d.labels.end());
  }
  // A suite-wide and an instance declaration may both give the same label. std::unique drops only
  // neighbouring repeats, so the sort has to come first.
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  return labels;
}

// Outside a test but inside a suite, as in SetUpTestSuite, the answer is yes only if every test of
// the suite has the label, those filtered out of this run included. With no suite running it is
// no.
bool running_test_has_label(std::string_view label) {
  const auto has = [label](const testing::TestInfo& test) {
    const std::vector<std::string> labels = declared_labels(test);
    return std::find(labels.begin(), labels.end(), label) != labels.end();
  };
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (const testing::TestInfo* test = unit.current_test_info()) return has(*test);
  const testing::TestSuite* suite = unit.current_test_suite();
  if (suite == nullptr) return false;
  for (int i = 0; i < suite->total_test_count(); ++i) {
    if (!has(*suite->GetTestInfo(i))) return false;
  }
  return true;
}

std::string missing_label_message(std::string_view label) {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  const std::string name(label);
  std::string declaration = "TAVOLN_TEST_LABELS(<suite>, " + name + ")";
  if (const testing::TestInfo* test = unit.current_test_info()) {
    const TestParts parts = parts_of(*test);
    if (test->value_param() == nullptr) {
      declaration = "TAVOLN_TEST_LABELS(" + parts.suite + ", " + name + ")";
    } else {
      const std::string& instance =
          parts.instantiation.empty() ? parts.parameter : parts.instantiation;
      declaration =
          "TAVOLN_TEST_INSTANCE_LABELS(" + parts.suite + ", " + instance + ", " + name + ")";
    }
  } else if (const testing::TestSuite* running = unit.current_test_suite()) {
    declaration = "TAVOLN_TEST_LABELS(" + std::string(running->name()) + ", " + name + ")";
  }
  return "This test needs the " + name +
         " label, so that CTest's label runs (-L) include it: declare it with " + declaration +
         " (tests/support/labels.h) beside its tests, or add " + name +
         " to the declaration it has.";
}

// An empty result means the flag was absent and the caller carries on; otherwise the value is a
// status, 1 when a declaration is faulty. Faults go to stderr, so stdout holds only the test
// lines, and the listing is completed even after a fault.
std::optional<int> list_tests_if_asked(int argc, char** argv) {
  if (std::none_of(argv + 1, argv + argc,
                   [](const char* arg) { return std::strcmp(arg, "--tavoln-list-tests") == 0; }))
    return std::nullopt;
  int status = 0;
  for (const Declaration& d : declarations()) {
    for (const std::string& label : d.labels) {
      if (known_label(label)) continue;
      // The names in this text are written by hand, while the check reads kTestLabels; a label
      // added there belongs here too.
      std::cerr << where(d) << ": unknown test label '" << label
                << "' (known: pg, mysql, redis, ssh, keyring, threads)\n";
      status = 1;
    }
  }
  // Runs parallel to declarations() by index, so nothing may register while the listing runs.
  std::vector<bool> used(declarations().size(), false);
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& test = *suite.GetTestInfo(t);
      const TestParts parts = parts_of(test);
      for (std::size_t i = 0; i < declarations().size(); ++i) {
        if (matches(declarations()[i], parts)) used[i] = true;
      }
      std::string line = std::string(suite.name()) + "." + test.name() + "\t";
      const std::vector<std::string> labels = declared_labels(test);
      // Gives for example "StoreTest.Reads", a tab, then "pg,ssh"; a test without labels keeps the
      // tab with nothing after it.
      for (std::size_t i = 0; i < labels.size(); ++i) line += (i ? "," : "") + labels[i];
      std::cout << line << "\n";
    }
  }
  for (std::size_t i = 0; i < declarations().size(); ++i) {
    if (used[i]) continue;
    const Declaration& d = declarations()[i];
    std::cerr << where(d) << ": the labels declared for " << d.suite
              << (d.instance.empty() ? "" : " (instance " + d.instance + ")") << " match no test\n";
    status = 1;
  }
  std::cout.flush();
  return status;
}

}  // namespace tavoln::test
