// Running the Docker command line: arguments passed as they are, every failure class and
// its message, the time limit, stdin from /dev/null and output that is not UTF-8.
#include "platform/docker_runner.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support/docker_stub.h"
#include "support/scoped_env.h"

namespace tavoln::platform {
namespace {

using test::DockerStub;

// Names each stub after the running test. It must be called inside a test body, as GoogleTest has
// no current test elsewhere.
std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

TEST(DockerRunner, MissingProgramIsNotInstalled) {
  DockerStub stub(test_name());  // a folder on PATH with no "docker" in it
  std::filesystem::remove(stub.program());
  // PATH is replaced, not extended, so a Docker installed on the machine cannot be found instead.
  test::ScopedEnv path("PATH", stub.dir().string());
  auto run = run_docker({"ps"});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), DockerError::not_installed());
}

TEST(DockerRunner, FindsDockerOnPathAndPassesArgumentsUnchanged) {
  DockerStub stub(test_name());
  stub.out("ps", "abc\n");
  // The stub's folder comes first, so it wins over a docker program in /usr/bin.
  test::ScopedEnv path("PATH", stub.dir().string() + ":/usr/bin:/bin");
  // A shell would squeeze the double space, split at the semicolon and run the $(...) part.
  // Getting the last argument back unchanged shows that no shell stands in between.
  auto run =
      run_docker({"ps", "-a", "--no-trunc", "--format", "{{.ID}}", "dois  espaços; $(rm -rf x)"});
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(*run, "abc\n");
  // Checked before indexing, and it also shows that one call starts the program once.
  ASSERT_EQ(stub.runs().size(), 1u);
  EXPECT_EQ(stub.runs()[0], (std::vector<std::string>{"ps", "-a", "--no-trunc", "--format",
                                                      "{{.ID}}", "dois  espaços; $(rm -rf x)"}));
  EXPECT_EQ(test::read_file(stub.dir() / "stdin.log"), "/dev/null\n");
}

// The exit code decides first: with 0 the error text is ignored, otherwise the error text alone
// picks the message and the output is ignored.
TEST(DockerRunner, ExitCodesAndErrorTexts) {
  struct Case {
    const char* what;
    int code;
    std::string out, err;
    std::expected<std::string, DockerError> result;
  };
  const std::string not_running =
      "O Docker não está rodando (inicie o serviço docker ou o Docker Desktop)";
  // The pipe case holds "permission denied" as well, so it fixes the order of the two checks. In
  // the first-non-blank-line case the blank lines are skipped and both the indent and the carriage
  // return are trimmed. Error text that is not valid UTF-8 counts as empty and gives the general
  // message.
  const Case cases[] = {
      {"silent success", 0, "", "aviso qualquer", ""},
      {"output not UTF-8 reads as empty", 0, "\xff\xfe ok\n", "", ""},
      {"error text ignored on success", 0, "[]", "WARNING: pipe", "[]"},
      {"capitalised Cannot connect", 1, "",
       "Cannot connect to the Docker daemon at tcp://127.0.0.1:2375. Is the docker daemon running?\n",
       std::unexpected(DockerError::failed(not_running))},
      {"error during connect", 1, "", "error during connect: Get \"http://x\"",
       std::unexpected(DockerError::failed(not_running))},
      {"pipe wins over permission", 1, "", "permission denied while trying to open pipe\n",
       std::unexpected(DockerError::failed(not_running))},
      {"permission denied in any case", 1, "", "Got Permission Denied on /var/run/docker.sock\n",
       std::unexpected(DockerError::failed(
           "Sem permissão para falar com o Docker (no Linux, o usuário precisa estar no grupo docker)"))},
      {"first non-blank line", 1, "ignored", "\n   \n  Error: No such container: x\r\nsecond\n",
       std::unexpected(DockerError::failed("Error: No such container: x"))},
      {"empty error text", 1, "", "",
       std::unexpected(DockerError::failed("o comando docker falhou"))},
      {"output cut inside a character", 0, "ok \xc3", "", ""},
      {"error text not UTF-8", 3, "", "\xc3(",
       std::unexpected(DockerError::failed("o comando docker falhou"))},
  };
  for (const Case& c : cases) {
    DockerStub stub(test_name());
    stub.exit_code("ps", c.code);
    stub.out("ps", c.out);
    stub.err("ps", c.err);
    auto run = run_docker({"ps"}, {.program = stub.program()});
    // Compares the whole expected value, so a success where a failure was due is reported without
    // reading an error that is not there.
    EXPECT_EQ(run, c.result) << c.what << ": " << (run ? *run : run.error().message);
  }
}

// A tool that cannot reach its engine tells whether the socket it names is there at all: a
// stopped engine leaves its socket, a computer with only the command-line tool has none.
TEST(DockerRunner, CannotConnectSaysWhetherTheEngineSocketExists) {
  DockerStub stub(test_name());
  // An ordinary file takes the socket's place, since what matters here is whether something exists
  // at that path.
  const std::filesystem::path socket = stub.dir() / "docker.sock";
  const std::string not_running =
      "O Docker não está rodando (inicie o serviço docker ou o Docker Desktop)";
  struct Case {
    const char* what;
    std::string err;
    bool socket_there;
    DockerError error;
  };
  const Case cases[] = {
      {"no socket",
       "Cannot connect to the Docker daemon at unix://" + socket.string() +
           ". Is the docker daemon running?\n",
       false, DockerError::no_engine(not_running)},
      {"socket of a stopped engine",
       "Cannot connect to the Docker daemon at unix://" + socket.string() +
           ". Is the docker daemon running?\n",
       true, DockerError::failed(not_running)},
      {"newer wording",
       "failed to connect to the docker API at unix://" + socket.string() +
           "; check if the path is correct and if the daemon is running: dial "
           "unix " +
           socket.string() + ": connect: no such file or directory\n",
       false, DockerError::no_engine(not_running)},
      {"an address that is no file", "Cannot connect to the Docker daemon at tcp://h:2375.\n",
       false, DockerError::failed(not_running)},
      {"a missing socket beside another failure",
       "Error: No such image: unix://" + socket.string() + "\n", false,
       DockerError::failed("Error: No such image: unix://" + socket.string())},
  };
  for (const Case& c : cases) {
    // Clears the file the stopped-engine case leaves behind, or the next case would find a socket.
    // Removing a file that is not there is no error.
    std::filesystem::remove(socket);
    if (c.socket_there) test::write_file(socket, "");
    stub.exit_code("ps", 1);
    stub.err("ps", c.err);
    auto run = run_docker({"ps"}, {.program = stub.program()});
    ASSERT_FALSE(run) << c.what;
    EXPECT_EQ(run.error(), c.error) << c.what << ": " << run.error().message;
  }
}

TEST(DockerRunner, HangingToolIsKilledAtTheLimit) {
  DockerStub stub(test_name());
  stub.hang("ps");
  auto run =
      run_docker({"ps"}, {.program = stub.program(), .limit = std::chrono::milliseconds(300)});
  // Running out of time is an ordinary failure told apart by its message, not by a kind of its
  // own.
  EXPECT_EQ(run, std::unexpected(DockerError::failed(std::string(kDockerTimeoutMessage))));
  // On a loaded machine the limit can pass before the stub writes its pid; it was killed then
  // too, and there is no process left to look for.
  const auto pid_file = stub.dir() / "ps.pid";
  const std::string pid = std::filesystem::exists(pid_file) ? test::read_file(pid_file) : "";
  // The closing newline shows that the pid was written in full. A part of it, such as 123 from
  // 12345, could name another process.
  if (!pid.empty() && pid.back() == '\n') {
    // Signal 0 delivers nothing and only asks whether the process exists. A killed child that
    // nobody has waited for still exists, so this also needs the runner to collect it.
    EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the tool still runs";
  }
}

// The file is there but may not be executed, so the result is a plain failure with the system's
// reason, not the "not installed" error of a missing program.
TEST(DockerRunner, ProgramThatCannotRunFailsWithTheSystemText) {
  DockerStub stub(test_name());
  test::write_file(stub.dir() / "not-a-program", "");
  auto run = run_docker({"ps"}, {.program = (stub.dir() / "not-a-program").string()});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, DockerError::Kind::Failed);
  EXPECT_EQ(run.error().message, "permissão negada");
}

}  // namespace
}  // namespace tavoln::platform
