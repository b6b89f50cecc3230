// Running a child program: arguments as given, standard input from a file, the environment
// edits, the bounded tail of standard error, exit codes, signals and start failures.
#include "platform/child_process.h"

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "support/labels.h"
#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln::platform {
namespace {

namespace fs = std::filesystem;

fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::path p = dir / name;
  std::ofstream(p) << "#!/bin/sh\n" << body;
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

ChildProcessRequest request_for(const fs::path& program) {
  ChildProcessRequest s;
  s.program = program;
  return s;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ChildProcess, PassesArgumentsStdinAndEnvironmentAndKeepsStderrTail) {
  fs::path dir = test::fresh_temp_dir("child-basic");
  fs::path log = dir / "log";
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
  request.unset_prefixes = {"TAVOLN_T_"};
  request.set_env = {{"TAVOLN_T_A", "nosso"}};
  request.stderr_lines = 5;
  auto run = run_child_process(request);
  ASSERT_TRUE(run) << run.error().cause;
  EXPECT_FALSE(run->signalled);
  EXPECT_EQ(run->code, 0);
  EXPECT_EQ(read_all(log), "um|dois espaços|$(touch x)|--||A=nosso B=unset C=mantido\n");
  EXPECT_EQ(read_all(dir / "stdin"), "entrada\n");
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
  EXPECT_EQ(code->stderr_tail, std::vector<std::string>{"sem fim de linha"});

  auto killed = run_child_process(request_for(script(dir, "kill", "echo antes >&2\nkill -9 $$\n")));
  ASSERT_TRUE(killed);
  EXPECT_TRUE(killed->signalled);
  EXPECT_EQ(killed->code, 9);
  EXPECT_EQ(signal_text(killed->code), "sinal 9 (SIGKILL)");

  auto missing = run_child_process(request_for(dir / "nao-existe"));
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().stdin_failed);
  EXPECT_EQ(missing.error().cause, "o arquivo ou a pasta não existe");

  fs::path plain = dir / "plain";
  std::ofstream(plain) << "#!/bin/sh\n";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  auto not_exec = run_child_process(request_for(plain));
  ASSERT_FALSE(not_exec);
  EXPECT_EQ(not_exec.error().cause, "permissão negada");

  fs::path garbage = dir / "garbage";
  std::ofstream(garbage) << "\x01\x02 not a program\n";
  fs::permissions(garbage, fs::perms::owner_all);
  auto not_program = run_child_process(request_for(garbage));
  ASSERT_FALSE(not_program);
  EXPECT_EQ(not_program.error().cause, "o arquivo não é um programa executável");

  ChildProcessRequest no_input = request_for(script(dir, "ok", "exit 0\n"));
  no_input.stdin_file = dir / "sem-entrada.sql";
  auto no_stdin = run_child_process(no_input);
  ASSERT_FALSE(no_stdin);
  EXPECT_TRUE(no_stdin.error().stdin_failed);
  EXPECT_EQ(no_stdin.error().cause, "o arquivo ou a pasta não existe");
}

TEST(ChildProcess, WaitsForAProgramThatClosedItsStandardError) {
  fs::path dir = test::fresh_temp_dir("child-closed");
  auto run = run_child_process(
      request_for(script(dir, "closed", "echo primeiro >&2\nexec 2>&-\nsleep 0.3\nexit 4\n")));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->code, 4);
  EXPECT_EQ(run->stderr_tail, std::vector<std::string>{"primeiro"});
}

TEST(ChildProcess, KeepsBoundedStdoutWhenAsked) {
  fs::path dir = test::fresh_temp_dir("child-out");
  ChildProcessRequest request =
      request_for(script(dir, "v", "echo 'pg_dump (PostgreSQL) 15.8'\nhead -c 200000 /dev/zero\n"));
  request.keep_stdout = true;
  request.stdout_limit = 100;
  auto run = run_child_process(request);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->stdout_text.size(), 100u);
  EXPECT_TRUE(run->stdout_text.starts_with("pg_dump (PostgreSQL) 15.8\n"));
}

TAVOLN_TEST_LABELS(ChildProcessThread, threads);

TEST(ChildProcessThread, RunsOnAThreadOfItsOwn) {
  fs::path dir = test::fresh_temp_dir("child-thread");
  const ChildProcessRequest request = request_for(script(dir, "t", "echo da-thread >&2\nexit 3\n"));
  auto done = std::make_shared<std::promise<std::expected<ChildExit, ChildStartError>>>();
  auto result = done->get_future();
  spawn_own_thread([request, done] { done->set_value(run_child_process(request)); });
  auto run = result.get();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->code, 3);
  EXPECT_EQ(run->stderr_tail, std::vector<std::string>{"da-thread"});
}

}  // namespace
}  // namespace tavoln::platform
