// The crash report written by a real crashing process: one well-formed block per crash,
// the marker beside it, the size limit of the log and the thread names.
#include "platform/crash_report.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "support/output.h"
#include "support/read_file.h"

namespace tavoln::platform {
namespace {
namespace fs = std::filesystem;

// Holds the four captures of kBlock as text. parse_blocks fills it by position, so the field order
// must stay the same as the order of the groups in the pattern.
struct Block {
  std::string thread, location, message, backtrace;
};

// Every block of the log, or a failure naming the text that did not fit the format.
std::vector<Block> parse_blocks(const std::string& log) {
  // Compiled once, on the first call. The backtrace group takes one or more non-empty lines and
  // the blank line after them closes the block, so a report with no frames does not match. The
  // bytes C2 B7 are the UTF-8 form of the middle dot in the heading.
  static const std::regex kBlock(
      "==== \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \xC2\xB7 Tavoln " TAVOLN_VERSION
      " ====\n"
      "thread: ([^\n]*)\nlocal: ([^\n]*)\nmensagem: ([^\n]*)\n\n((?:[^\n]+\n)+)\n");
  std::vector<Block> out;
  auto begin = log.cbegin();
  std::smatch m;
  // An empty log yields an empty vector and no failure, so callers have to check the number of
  // blocks themselves.
  while (begin != log.cend()) {
    // match_continuous ties the match to begin. Without it the search would skip stray text
    // between two blocks and the damage would go unnoticed.
    if (!std::regex_search(begin, log.cend(), m, kBlock, std::regex_constants::match_continuous)) {
      // ASSERT_* needs a void function, so this records a non-fatal failure and leaves the loop.
      // The blocks read so far are still returned.
      ADD_FAILURE() << "not a report block: " << std::string(begin, log.cend()).substr(0, 300);
      break;
    }
    // The captures are copied into strings here. Callers pass a temporary log, and iterators into
    // it would dangle once the call's statement ends.
    out.push_back({m[1], m[2], m[3], m[4]});
    // Continues just past the blank line that closed this block, where the next heading must begin
    // at once.
    begin = m[0].second;
  }
  return out;
}

class CrashReport : public testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the folders of different tests apart. The "dados" level below the
    // fresh folder is not created here, so each test starts with no data folder.
    dir_ = test::fresh_temp_dir(std::string("crash-") +
                                testing::UnitTest::GetInstance()->current_test_info()->name()) /
           "dados";
  }

  // Runs the probe; returns whether it ended abnormally (by a signal, or through a
  // sanitizer's own handler, which exits with an error status).
  bool run_probe(const std::string& mode) {
    QProcess probe;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVOLN_DATA_DIR", QString::fromStdString(dir_.string()));
    // Has to come before start(), which hands the environment to the child. The rest of the test's
    // own environment is passed on unchanged.
    probe.setProcessEnvironment(env);
    probe.start(TAVOLN_CRASH_PROBE, {QString::fromStdString(mode)});
    EXPECT_TRUE(probe.waitForFinished(30000));
    // The exit status is looked at first because exitCode() means something only after a normal
    // exit.
    return probe.exitStatus() == QProcess::CrashExit || probe.exitCode() != 0;
  }

  fs::path log() const { return dir_ / "crash.log"; }
  fs::path marker() const { return dir_ / "crash.pending"; }

  // The probe gets this path through TAVOLN_DATA_DIR, and log() and marker() are derived from it,
  // so both processes look at the same files.
  fs::path dir_;
};

// The three expectations are compared differently: message must be equal, location_pattern is a
// regex that must match the whole location, and frame need only occur somewhere in the backtrace.
struct CrashCase {
  const char* mode;
  const char* message;
  const char* location_pattern;
  const char* frame;  // a function name expected in the backtrace
};

TEST_F(CrashReport, EachKindOfCrashLeavesOneBlockAndTheMarker) {
  const CrashCase cases[] = {
      {"throw", "falha de teste: 42 linhas", "<desconhecido>", "throw_uncaught"},
      {"abort", "sinal SIGABRT (processo abortado)", "<desconhecido>", "main"},
      {"null", "sinal SIGSEGV (acesso inválido à memória) no endereço 0x0", "<desconhecido>",
       "main"},
      {"assert", "asserção falhou: argc == 99", ".*crash_probe\\.cpp:\\d+:\\d+", "main"},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.mode);
    // Reports are appended, so without this the second case would find two blocks and fail the
    // count below.
    fs::remove_all(dir_);
    EXPECT_TRUE(run_probe(c.mode));
    // Fatal, because the file_size() overload used next throws when the file is missing.
    ASSERT_TRUE(fs::exists(marker()));
    EXPECT_EQ(fs::file_size(marker()), 0u);
    auto blocks = parse_blocks(test::read_file(log()));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].thread, "main");
    EXPECT_EQ(blocks[0].message, c.message);
    EXPECT_TRUE(std::regex_match(blocks[0].location, std::regex(c.location_pattern)))
        << blocks[0].location;
    EXPECT_NE(blocks[0].backtrace.find(c.frame), std::string::npos) << blocks[0].backtrace;
  }
}

// A SIGSEGV that another process sent, by kill or sigqueue, names its sender and no fault
// address (si_addr then holds the sender's pid, not an address).
TEST_F(CrashReport, ASignalSentByAnotherProcessNamesItsSender) {
  // The test process itself sends the signal, so its own pid is the one the report must name.
  const std::string sender = std::to_string(::getpid());
  for (const bool queued : {false, true}) {
    SCOPED_TRACE(queued ? "sigqueue" : "kill");
    fs::remove_all(dir_);
    QProcess probe;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVOLN_DATA_DIR", QString::fromStdString(dir_.string()));
    probe.setProcessEnvironment(env);
    probe.start(TAVOLN_CRASH_PROBE, {QStringLiteral("wait")});
    // A started process may not be ready for the signal yet. The test therefore also waits for the
    // probe's line "pronto" before sending anything.
    ASSERT_TRUE(probe.waitForStarted(30000));
    while (!probe.canReadLine()) ASSERT_TRUE(probe.waitForReadyRead(30000));
    ASSERT_EQ(probe.readLine(), "pronto\n");
    const auto pid = static_cast<pid_t>(probe.processId());
    // The payload 7 goes only with sigqueue. The expected message is the same for both ways of
    // sending, so the payload must not show up in it.
    if (queued) ASSERT_EQ(::sigqueue(pid, SIGSEGV, sigval{7}), 0);
    else ASSERT_EQ(::kill(pid, SIGSEGV), 0);
    ASSERT_TRUE(probe.waitForFinished(30000));
    // Stricter than run_probe(): an error exit status is not enough here, the process must end by
    // the signal.
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);
    ASSERT_TRUE(fs::exists(marker()));
    auto blocks = parse_blocks(test::read_file(log()));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].message, "sinal SIGSEGV enviado pelo processo " + sender);
  }
}

TEST_F(CrashReport, CreatesTheFolderAndAppendsOneBlockPerCrashedRun) {
  // Shows that the folder found later was made by the crashing probe and not by SetUp().
  ASSERT_FALSE(fs::exists(dir_));
  EXPECT_TRUE(run_probe("null"));
  EXPECT_TRUE(run_probe("throw"));
  EXPECT_TRUE(run_probe("assert"));
  auto blocks = parse_blocks(test::read_file(log()));
  ASSERT_EQ(blocks.size(), 3u);
  // Index 1 is the second run, "throw", so this also checks that the oldest block comes first.
  EXPECT_EQ(blocks[1].message, "falha de teste: 42 linhas");
  EXPECT_EQ(fs::file_size(marker()), 0u);
}

TEST_F(CrashReport, NamesTheCrashingThread) {
  EXPECT_TRUE(run_probe("named-thread"));
  EXPECT_TRUE(run_probe("unnamed-thread"));
  auto blocks = parse_blocks(test::read_file(log()));
  ASSERT_EQ(blocks.size(), 2u);
  // At 15 characters this name just fits the Linux limit for thread names, which is 16 bytes with
  // the terminating zero.
  EXPECT_EQ(blocks[0].thread, "tavoln-instance");
  EXPECT_EQ(blocks[0].message, "pânico na thread");
  EXPECT_EQ(blocks[1].thread, "<sem nome>");
}

TEST_F(CrashReport, LogOverOneMebibyteIsDeletedBeforeTheNewBlock) {
  // The two sizes sit on either side of the limit: 1024 * 1024 = 1048576 bytes is still kept, and
  // one byte more makes the old log go.
  for (std::uintmax_t size : {std::uintmax_t{1048576}, std::uintmax_t{1048577}}) {
    SCOPED_TRACE(size);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    {
      // The inner scope closes the stream, so all the bytes are in the file before the probe looks
      // at its size.
      std::ofstream out(log(), std::ios::binary);
      out << std::string(size, 'x');
    }
    EXPECT_TRUE(run_probe("abort"));
    std::string text = test::read_file(log());
    if (size == 1048576) {
      // Must hold before the substr(size) below, which throws if the text is shorter than size.
      ASSERT_GT(text.size(), size);
      EXPECT_EQ(text.substr(0, size), std::string(size, 'x'));
      EXPECT_EQ(parse_blocks(text.substr(size)).size(), 1u);
    } else {
      // The whole text is parsed, so a single leftover 'x' in front of the block would be reported
      // as a failure.
      EXPECT_EQ(parse_blocks(text).size(), 1u);
    }
  }
}

TEST_F(CrashReport, UnwritableLogLeavesNoMarker) {
  // A folder in the log's place cannot be opened for writing, even by root.
  fs::create_directories(log());
  // The probe must still end abnormally: failing to write the report does not turn the crash into
  // a normal exit.
  EXPECT_TRUE(run_probe("throw"));
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(CrashReport, OlderMarkerStaysOneEmptyFile) {
  fs::create_directories(dir_);
  { std::ofstream(marker()) << "antigo"; }
  EXPECT_TRUE(run_probe("null"));
  // The old marker held the 6 bytes of "antigo", so size 0 shows that its content was dropped, not
  // kept or added to.
  EXPECT_EQ(fs::file_size(marker()), 0u);
}

TEST_F(CrashReport, NormalExitWritesNothing) {
  EXPECT_FALSE(run_probe("fine"));
  EXPECT_FALSE(fs::exists(log()));
  EXPECT_FALSE(fs::exists(marker()));
}

}  // namespace
}  // namespace tavoln::platform
