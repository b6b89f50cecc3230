// Running a child program: arguments as given, standard input from a file, the environment
// edits, the bounded tail of standard error, exit codes, signals and start failures, the time
// limit, the detached start and the wait for another process.
#include "platform/child_process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "support/labels.h"
#include "support/output.h"
#include "support/read_file.h"
#include "support/scoped_env.h"

namespace tavoln::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Launches real programs, mostly shell scripts written to a fresh folder or passed with -c, and
// compares the result with what the script was told to do. A test fills a ChildProcessRequest and
// run_child_process() gives back either a ChildExit or a ChildStartError, so a failed start is not
// mixed up with a non-zero exit. Some tests change the environment, the current folder or a signal
// setting, which belong to the whole process, so they hold the change only around the launch. The
// wait tests fork a child held by a pipe, so the test decides when it ends.
fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::path p = dir / name;
  std::ofstream(p) << "#!/bin/sh\n" << body;
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// The other fields keep their defaults, under which standard output is dropped and standard error
// comes back as the lines of stderr_tail.
ChildProcessRequest request_for(const fs::path& program) {
  ChildProcessRequest s;
  s.program = program;
  return s;
}

TEST(ChildProcess, PassesArgumentsStdinAndEnvironmentAndKeepsStderrTail) {
  fs::path dir = test::fresh_temp_dir("child-basic");
  fs::path log = dir / "log";
  // Each argument is written with a bar after it, so the empty last one still shows as an extra
  // bar. ${TAVOLN_T_B-unset} prints "unset" only for a missing variable, not for an empty one.
  fs::path prog =
      script(dir, "tool",
             "for a in \"$@\"; do printf '%s|' \"$a\"; done > " + log.string() + "\n/bin/cat > " +
                 (dir / "stdin").string() +
                 "\necho \"A=$TAVOLN_T_A B=${TAVOLN_T_B-unset} C=$OTHER_C\" >> " + log.string() +
                 "\necho to-stdout\n"
                 "i=1; while [ $i -le 300 ]; do echo \"line $i\" >&2; echo >&2; "
                 "i=$((i+1)); done\nexit 0\n");
  std::ofstream(dir / "in.txt") << "entrada\n";
  test::ScopedEnv a("TAVOLN_T_A", "herdado");
  test::ScopedEnv b("TAVOLN_T_B", "herdado");
  test::ScopedEnv c("OTHER_C", "mantido");
  ChildProcessRequest request;
  request.program = prog;
  request.args = {"um", "dois espaços", "$(touch x)", "--", ""};
  request.stdin_file = dir / "in.txt";
  // The prefix matches both inherited TAVOLN_T_ variables, but set_env wins for A, which arrives
  // as "nosso". B is gone, and OTHER_C does not start with the prefix, so it stays.
  request.unset_prefixes = {"TAVOLN_T_"};
  request.set_env = {{"TAVOLN_T_A", "nosso"}};
  // The script writes 300 texts, each followed by an empty line. The five kept are 296 to 300, so
  // empty lines take no place in the tail.
  request.stderr_lines = 5;
  auto run = run_child_process(request);
  ASSERT_TRUE(run) << run.error().cause;
  EXPECT_FALSE(run->signalled);
  EXPECT_EQ(run->code, 0);
  // "$(touch x)" arrives as plain text: no shell reads the arguments on the way.
  EXPECT_EQ(test::read_file(log), "um|dois espaços|$(touch x)|--||A=nosso B=unset C=mantido\n");
  EXPECT_EQ(test::read_file(dir / "stdin"), "entrada\n");
  EXPECT_TRUE(run->stdout_text.empty());
  EXPECT_EQ(run->stderr_tail,
            (std::vector<std::string>{"line 296", "line 297", "line 298", "line 299", "line 300"}));
}

TEST(ChildProcess, ReportsExitCodesSignalsAndStartFailures) {
  fs::path dir = test::fresh_temp_dir("child-exit");
  auto code =
      run_child_process(request_for(script(dir, "rc", "printf 'sem fim de linha' >&2\nexit 7\n")));
  ASSERT_TRUE(code);
  EXPECT_FALSE(code->signalled);
  EXPECT_EQ(code->code, 7);
  // The last line counts even without a newline at its end.
  EXPECT_EQ(code->stderr_tail, std::vector<std::string>{"sem fim de linha"});

  auto killed = run_child_process(request_for(script(dir, "kill", "echo antes >&2\nkill -9 $$\n")));
  ASSERT_TRUE(killed);
  EXPECT_TRUE(killed->signalled);
  // For a signalled child, code holds the signal number instead of an exit status.
  EXPECT_EQ(killed->code, 9);
  EXPECT_EQ(signal_text(killed->code), "sinal 9 (SIGKILL)");

  auto missing = run_child_process(request_for(dir / "nao-existe"));
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().stdin_failed);
  EXPECT_EQ(missing.error().cause, "o arquivo ou a pasta não existe");

  // A proper script without the execute bit: the file is found but the system refuses to run it.
  fs::path plain = dir / "plain";
  std::ofstream(plain) << "#!/bin/sh\n";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  auto not_exec = run_child_process(request_for(plain));
  ASSERT_FALSE(not_exec);
  EXPECT_EQ(not_exec.error().cause, "permissão negada");

  // The execute bit is set this time, but the content is neither a script nor a binary the kernel
  // knows, so the start fails for another reason.
  fs::path garbage = dir / "garbage";
  std::ofstream(garbage) << "\x01\x02 not a program\n";
  fs::permissions(garbage, fs::perms::owner_all);
  auto not_program = run_child_process(request_for(garbage));
  ASSERT_FALSE(not_program);
  EXPECT_EQ(not_program.error().cause, "o arquivo não é um programa executável");

  // The program is fine and only its input file is missing. The cause text equals that of a
  // missing program, so stdin_failed is what tells the two apart.
  ChildProcessRequest no_input = request_for(script(dir, "ok", "exit 0\n"));
  no_input.stdin_file = dir / "sem-entrada.sql";
  auto no_stdin = run_child_process(no_input);
  ASSERT_FALSE(no_stdin);
  EXPECT_TRUE(no_stdin.error().stdin_failed);
  EXPECT_EQ(no_stdin.error().cause, "o arquivo ou a pasta não existe");
}

TEST(ChildProcess, WaitsForAProgramThatClosedItsStandardError) {
  fs::path dir = test::fresh_temp_dir("child-closed");
  // "exec 2>&-" closes the shell's standard error about 0.3 s before it exits. A run that took the
  // end of that pipe for the end of the child would miss exit code 4.
  auto run = run_child_process(
      request_for(script(dir, "closed", "echo primeiro >&2\nexec 2>&-\nsleep 0.3\nexit 4\n")));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->code, 4);
  EXPECT_EQ(run->stderr_tail, std::vector<std::string>{"primeiro"});
}

TEST(ChildProcess, KeepsBoundedStdoutWhenAsked) {
  fs::path dir = test::fresh_temp_dir("child-out");
  // The script writes a 26-byte line and then 200000 zero bytes. With a limit of 100 the kept text
  // is that line plus 74 zero bytes: the start is kept, unlike the tail of standard error.
  ChildProcessRequest request =
      request_for(script(dir, "v", "echo 'pg_dump (PostgreSQL) 15.8'\nhead -c 200000 /dev/zero\n"));
  request.keep_stdout = true;
  request.stdout_limit = 100;
  auto run = run_child_process(request);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->stdout_text.size(), 100u);
  EXPECT_TRUE(run->stdout_text.starts_with("pg_dump (PostgreSQL) 15.8\n"));
}

// What one launch should give: a start error's cause, or how the run ended and what it kept.
struct LaunchCase {
  const char* what;
  ChildProcessRequest request;
  // When set, the launch must fail and none of the fields below are compared.
  std::optional<std::string> start_error = std::nullopt;
  // The exit status, or the signal number when signalled is true.
  int code = 0;
  bool signalled = false;
  bool timed_out = false;
  std::string out = {};
  std::string err = {};
  bool running_after = false;  // detached: still alive once the launch returned
  bool ended_in_watch = false;  // detached with a watch: seen to end within it
};

// Keeps both outputs as whole texts, so empty lines and final newlines can be compared exactly.
// The absolute program path keeps PATH out of these cases.
ChildProcessRequest sh(std::string command) {
  ChildProcessRequest r;
  r.program = "/bin/sh";
  r.args = {"-c", std::move(command)};
  r.keep_stdout = true;
  r.stderr_use = ChildStderr::Text;
  return r;
}

// Signal 0 is not delivered; kill only checks that the pid exists. A child that ended but was not
// reaped still exists, so false also shows that it was reaped.
bool alive(std::int64_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

TEST(ChildProcess, LaunchTable) {
  test::ScopedEnv inherited("TAVOLN_T_INHERITED", "herdado");
  ChildProcessRequest true_ = request_for("/bin/true");
  ChildProcessRequest failing = sh("echo falhou >&2; exit 3");
  ChildProcessRequest outlives = request_for("/bin/sleep");
  outlives.args = {"30"};
  outlives.limit = milliseconds(200);
  ChildProcessRequest detached = request_for("/bin/sleep");
  detached.args = {"30"};
  detached.detached = true;
  ChildProcessRequest watched_failing = sh("exit 4");
  watched_failing.detached = true;
  watched_failing.detached_watch = seconds(10);
  // Copied after detached was filled in, so it already has the 30 s sleep and the detached flag;
  // only the watch is new.
  ChildProcessRequest watched_running = detached;
  watched_running.detached_watch = milliseconds(200);
  ChildProcessRequest missing = request_for("tavoln-nao-existe");
  ChildProcessRequest missing_detached = missing;
  missing_detached.detached = true;
  ChildProcessRequest captured = sh("printf 'saída\n'; printf 'erro\n\n' >&2");
  ChildProcessRequest env = sh("printf '%s|%s' \"$TAVOLN_T_SET\" \"${TAVOLN_T_INHERITED-unset}\"");
  env.set_env = {{"TAVOLN_T_SET", "valor com espaço"}};
  ChildProcessRequest env_kept = sh("printf '%s' \"$TAVOLN_T_INHERITED\"");
  // Still sets TAVOLN_T_SET, copied from env. The longer prefix matches only the inherited
  // variable, so the output changes from "valor com espaço|herdado" to "valor com espaço|unset".
  ChildProcessRequest env_removed = env;
  env_removed.unset_prefixes = {"TAVOLN_T_INH"};
  ChildProcessRequest on_path = sh("printf ok");
  on_path.program = "sh";
  ChildProcessRequest in_time = sh("printf ok");
  in_time.limit = seconds(60);
  ChildProcessRequest discarded = sh("echo fora; echo fora >&2");
  discarded.keep_stdout = false;
  discarded.stderr_use = ChildStderr::Discard;

  // A row names only what differs from the defaults in LaunchCase. The others are compared too, so
  // a bare row still demands exit 0, no signal, no timeout and empty outputs.
  const LaunchCase cases[] = {
      {.what = "a child that exits 0", .request = true_},
      {.what = "a child that exits non-zero", .request = failing, .code = 3, .err = "falhou\n"},
      {.what = "a child past its limit is killed",
       .request = outlives,
       .code = SIGKILL,
       .signalled = true,
       .timed_out = true},
      {.what = "a detached child survives the launch", .request = detached, .running_after = true},
      {.what = "a watched detached child that fails at once gives its exit",
       .request = watched_failing,
       .code = 4,
       .ended_in_watch = true},
      {.what = "a watched detached child still running at the watch's end is left running",
       .request = watched_running,
       .running_after = true},
      {.what = "a missing program",
       .request = missing,
       .start_error = "o arquivo ou a pasta não existe"},
      {.what = "a missing program, detached",
       .request = missing_detached,
       .start_error = "o arquivo ou a pasta não existe"},
      {.what = "output captured", .request = captured, .out = "saída\n", .err = "erro\n\n"},
      {.what = "environment set and inherited", .request = env, .out = "valor com espaço|herdado"},
      {.what = "environment inherited untouched", .request = env_kept, .out = "herdado"},
      {.what = "environment removed by prefix",
       .request = env_removed,
       .out = "valor com espaço|unset"},
      {.what = "a bare name found on PATH", .request = on_path, .out = "ok"},
      {.what = "a child within its limit", .request = in_time, .out = "ok"},
      {.what = "outputs discarded", .request = discarded},
  };
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto started = steady_clock::now();
    auto run = run_child_process(c.request);
    if (c.start_error) {
      ASSERT_FALSE(run);
      EXPECT_EQ(run.error().cause, *c.start_error);
      // This holds for the detached row as well: a launch that does not wait for its child must
      // still report that the program could not be started.
      EXPECT_EQ(run.error().error_number, ENOENT);
      EXPECT_FALSE(run.error().stdin_failed);
      continue;
    }
    ASSERT_TRUE(run) << run.error().cause;
    EXPECT_GT(run->pid, 0);
    EXPECT_EQ(run->code, c.code);
    EXPECT_EQ(run->signalled, c.signalled);
    EXPECT_EQ(run->timed_out, c.timed_out);
    EXPECT_EQ(run->ended_in_watch, c.ended_in_watch);
    EXPECT_EQ(run->stdout_text, c.out);
    EXPECT_EQ(run->stderr_text, c.err);
    // The sleeping children run for 30 s, so a launch that waited for one to finish by itself
    // would break this bound.
    EXPECT_LT(steady_clock::now() - started, seconds(20));
    if (c.running_after) {
      EXPECT_TRUE(alive(run->pid));
      // Not ours to wait for: in a session of its own, adopted by another parent.
      EXPECT_NE(::getsid(static_cast<pid_t>(run->pid)), ::getsid(0));
      // With WNOHANG a running child of this process would give 0; -1 means that it is not our
      // child.
      EXPECT_EQ(::waitpid(static_cast<pid_t>(run->pid), nullptr, WNOHANG), -1);
      ::kill(static_cast<pid_t>(run->pid), SIGKILL);
      EXPECT_TRUE(wait_for_process_exit(static_cast<std::uint32_t>(run->pid), seconds(20)));
    } else {
      EXPECT_FALSE(alive(run->pid)) << "the child was not reaped";
    }
  }
}

TEST(ChildProcess, PathFoldersLeaveOutTheCurrentFolder) {
  struct Case {
    const char* path;
    std::vector<fs::path> folders;
  };
  // Only empty entries are dropped. "::/a::b:" splits into two empty ones, /a, an empty one, b and
  // a last empty one, which leaves /a and the relative b.
  const Case cases[] = {
      {"/bin:/usr/bin", {"/bin", "/usr/bin"}},
      {"", {}},
      {":", {}},
      {"::/a::b:", {"/a", "b"}},
      {"/só uma", {"/só uma"}},
  };
  for (const Case& c : cases) EXPECT_EQ(search_path_folders(c.path), c.folders) << c.path;
  {
    // With no PATH at all the search uses a fixed list, while an empty text, as in the table,
    // gives no folders.
    test::ScopedEnv unset("PATH", std::nullopt);
    EXPECT_EQ(program_search_path(), "/bin:/usr/bin");
  }
}

// An empty PATH entry once meant the current folder: a program planted there is not run.
TEST(ChildProcess, ABareNameIsNotRunFromTheCurrentFolder) {
  const fs::path d = test::fresh_temp_dir("child-cwd");
  // The inner block closes the stream before the launch, so the script is complete and no longer
  // open for writing.
  const fs::path planted = d / "tavoln-plantado";
  { std::ofstream(planted) << "#!/bin/sh\nprintf plantado\n"; }
  fs::permissions(planted, fs::perms::owner_all);
  const fs::path cwd = fs::current_path();
  fs::current_path(d);
  // Declared out here so that the result outlives the block that holds the changed PATH.
  std::expected<ChildExit, ChildStartError> run;
  {
    // Empty entries stand at the start, in the middle and at the end, so each position is tried.
    test::ScopedEnv path("PATH", ":/bin::/usr/bin:");
    ChildProcessRequest request;
    request.program = "tavoln-plantado";
    run = run_child_process(request);
  }
  // Goes back before the ASSERT, which leaves the test at once when it fails and would strand
  // later tests in the temporary folder.
  fs::current_path(cwd);
  ASSERT_FALSE(run) << run->stdout_text;
  EXPECT_EQ(run.error().error_number, ENOENT);
}

TEST(ChildProcess, RunEndsWithTheChildEvenWhenItsPipesStayOpen) {
  // The background sleep keeps both pipes open after the shell has ended.
  auto run = run_child_process(sh("sleep 30 & echo $!"));
  ASSERT_TRUE(run) << run.error().cause;
  EXPECT_EQ(run->code, 0);
  // stoi stops at the newline after the number.
  const int left = std::stoi(run->stdout_text);
  ::kill(left, SIGKILL);
}

// The stop check is asked while the child runs; its "no" ends a child that would never end by
// itself, and a child that ends first is never stopped.
TEST(ChildProcess, TheStopCheckEndsTheChild) {
  const fs::path d = test::fresh_temp_dir("child-stop");
  const fs::path started = d / "started";
  // "exec" turns the shell itself into the sleep, so killing the child leaves no sleep behind.
  ChildProcessRequest stopped =
      sh("echo parcial >&2; touch '" + started.string() + "'; exec sleep 600");
  int asked = 0;
  stopped.keep_going = [&] {
    ++asked;
    // The file appears only after the echo and the touch have run, so the child is certainly
    // started when the check first says no.
    return !fs::exists(started);
  };
  auto run = run_child_process(stopped);
  ASSERT_TRUE(run) << run.error().cause;
  EXPECT_TRUE(run->stopped);
  EXPECT_TRUE(run->signalled);
  EXPECT_EQ(run->code, SIGKILL);
  EXPECT_GE(asked, 1);
  ChildProcessRequest quick = sh("exit 3");
  // This check never asks for a stop, so the exit code must be the child's own.
  quick.keep_going = [] { return true; };
  run = run_child_process(quick);
  ASSERT_TRUE(run) << run.error().cause;
  EXPECT_FALSE(run->stopped);
  EXPECT_EQ(run->code, 3);
  fs::remove_all(d);
}

TEST(ChildProcess, ChildGetsTheDefaultBrokenPipeSignal) {
  // Set as the program sets it (Qt and libcurl ignore SIGPIPE); a child must not inherit it.
  struct sigaction ignore {
  }, old{};
  // An ignored signal stays ignored across exec, unlike one with a handler, so the launch has to
  // reset it for the child.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  auto run = run_child_process(sh("grep '^SigIgn' /proc/self/status"));
  ::sigaction(SIGPIPE, &old, nullptr);
  // The old setting is back before this line, because a failed ASSERT returns without running the
  // rest.
  ASSERT_TRUE(run) << run.error().cause;
  ASSERT_TRUE(run->stdout_text.starts_with("SigIgn:")) << run->stdout_text;
  // substr(7) skips "SigIgn:" and stoull skips the blank after it. In this hexadecimal mask signal
  // n is bit n - 1, so SIGPIPE, 13 on Linux, is bit 12, or 0x1000.
  const unsigned long long mask = std::stoull(run->stdout_text.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u);
}

TAVOLN_TEST_LABELS(ChildProcessFeed, threads);

// A fed standard input: what the feed writes is what the child reads (more than a pipe holds),
// a child that stops reading ends the feed's writes, and a broken feed kills the child before
// it sees the end of its input.
TEST(ChildProcessFeed, FeedsStdinStopsWithTheChildAndKillsOnABrokenFeed) {
  // Larger than the 65536 bytes a Linux pipe holds by default, so even one chunk needs a child
  // that reads.
  const std::string chunk(100000, 'x');
  {
    ChildProcessRequest r = sh("wc -c");
    // The feed returns true when its input is finished and false when it broke. A refused write
    // also ends in true here; the byte count below, 10 times 100000, would show it.
    r.stdin_feed = [&](const std::function<bool(std::string_view)>& write) {
      for (int i = 0; i < 10; ++i)
        if (!write(chunk)) return true;
      return true;
    };
    auto run = run_child_process(r);
    ASSERT_TRUE(run) << run.error().cause;
    EXPECT_EQ(run->code, 0);
    EXPECT_EQ(std::stoul(run->stdout_text), 1000000u);
  }
  {
    // head takes 10 bytes and the shell then exits, leaving the rest unread.
    ChildProcessRequest r = sh("head -c 10 >/dev/null; exit 7");
    bool refused = false;
    r.stdin_feed = [&](const std::function<bool(std::string_view)>& write) {
      // Up to 100 MB is offered, far more than the pipe can take in, so a write must meet the
      // closed end before the loop runs out.
      for (int i = 0; i < 1000 && !refused; ++i) refused = !write(chunk);
      return true;
    };
    auto run = run_child_process(r);
    ASSERT_TRUE(run) << run.error().cause;
    EXPECT_TRUE(refused);
    // A refused write followed by true is a normal end: the child keeps its own exit code 7.
    EXPECT_FALSE(run->signalled);
    EXPECT_EQ(run->code, 7);
  }
  {
    // The child would report what it read at the end of its input: it never gets there.
    ChildProcessRequest r = sh("cat >/dev/null; echo complete");
    r.stdin_feed = [&](const std::function<bool(std::string_view)>& write) {
      (void)write(chunk);
      // Just closing the pipe would look like a normal end of input to cat, and the shell would go
      // on to print "complete". The kill has to come first.
      return false;
    };
    auto run = run_child_process(r);
    ASSERT_TRUE(run) << run.error().cause;
    EXPECT_TRUE(run->signalled);
    EXPECT_EQ(run->code, SIGKILL);
    EXPECT_EQ(run->stdout_text, "");
  }
}

TAVOLN_TEST_LABELS(ChildProcessThread, threads);

TEST(ChildProcessThread, RunsOnAThreadOfItsOwn) {
  fs::path dir = test::fresh_temp_dir("child-thread");
  const ChildProcessRequest request = request_for(script(dir, "t", "echo da-thread >&2\nexit 3\n"));
  // Shared with the closure, because result.get() can return while the thread is still inside
  // set_value(); the promise must live until both sides are done with it.
  auto done = std::make_shared<std::promise<std::expected<ChildExit, ChildStartError>>>();
  auto result = done->get_future();
  spawn_own_thread([request, done] { done->set_value(run_child_process(request)); });
  auto run = result.get();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->code, 3);
  EXPECT_EQ(run->stderr_tail, std::vector<std::string>{"da-thread"});
}

// A child that lives until `*release` is closed; no timing in it.
pid_t start_blocked(int* release) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // The child's own copy of the write end must go, or its read would never see the end of the
    // pipe.
    close(fds[1]);
    char c;
    // Nothing is ever written, so read blocks until the test closes the write end and then returns
    // 0.
    while (read(fds[0], &c, 1) > 0) {
    }
    // _exit skips the exit handlers and buffered output that the fork copied from the test
    // program.
    _exit(0);
  }
  close(fds[0]);
  *release = fds[1];
  return pid;
}

// waitpid gives 0 while our child runs. Unlike alive(), it does not count an ended, unreaped child
// as running, but it reaps such a child, so use it only where the child should still live.
bool still_running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

TEST(ProcessWait, ReturnsWhenTheProcessEnds) {
  int release = -1;
  pid_t pid = start_blocked(&release);
  ASSERT_GT(pid, 0);
  // Runs on another thread so the test can release the child meanwhile. The future's destructor
  // waits for that thread, so the pipe must be closed before the test ends.
  auto waited = std::async(std::launch::async, [pid] {
    return wait_for_process_exit(static_cast<std::uint32_t>(pid), hours(1));
  });
  // Nothing to report while the child lives...
  EXPECT_EQ(waited.wait_for(milliseconds(100)), std::future_status::timeout);
  EXPECT_TRUE(still_running(pid));
  // ...and its end is reported long before the limit.
  close(release);
  EXPECT_TRUE(waited.get());
  waitpid(pid, nullptr, 0);
}

TEST(ProcessWait, StopsAtTheLimit) {
  int release = -1;
  pid_t pid = start_blocked(&release);
  ASSERT_GT(pid, 0);
  // False alone could also mean that there is no such process; the next check shows that the child
  // was there and the limit ended the wait.
  EXPECT_FALSE(wait_for_process_exit(static_cast<std::uint32_t>(pid), milliseconds(200)));
  EXPECT_TRUE(still_running(pid));
  close(release);
  waitpid(pid, nullptr, 0);
}

// A limit no test run outlasts: returning at all shows there was no wait.
TEST(ProcessWait, NoSuchProcessMeansNoWait) {
  // A real child is started and reaped first, so the pid tried is one that was valid a moment ago.
  int release = -1;
  pid_t pid = start_blocked(&release);
  ASSERT_GT(pid, 0);
  close(release);
  waitpid(pid, nullptr, 0);  // gone and reaped
  EXPECT_FALSE(wait_for_process_exit(static_cast<std::uint32_t>(pid), hours(1)));
  // Neither 0 nor 4294967295 names a process. The second becomes -1 as a 32-bit pid_t, and kill()
  // and waitpid() give both 0 and -1 the meaning of a set of processes.
  EXPECT_FALSE(wait_for_process_exit(0, hours(1)));
  EXPECT_FALSE(wait_for_process_exit(4294967295u, hours(1)));
}

}  // namespace
}  // namespace tavoln::platform
