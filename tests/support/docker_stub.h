// A stand-in "docker" in a folder of its own (tests/data/docker/docker copied there) with
// the outputs it replays per subcommand and the log of the arguments it was run with.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/golden.h"
#include "support/output.h"

namespace tavoln::test {

class DockerStub {
 public:
  // `name` keeps the folders of parallel tests apart.
  explicit DockerStub(const std::string& name) : dir_(fresh_temp_dir("docker-" + name)) {
    std::filesystem::copy_file(golden_path("docker/docker"), program());
  }
  ~DockerStub() { std::filesystem::remove_all(dir_); }
  DockerStub(const DockerStub&) = delete;
  DockerStub& operator=(const DockerStub&) = delete;

  std::filesystem::path dir() const { return dir_; }
  std::string program() const { return (dir_ / "docker").string(); }

  // What the subcommand prints, its exit code, or that it never ends.
  void out(const std::string& cmd, const std::string& bytes) {
    write_file(dir_ / (cmd + ".out"), bytes);
  }
  void err(const std::string& cmd, const std::string& bytes) {
    write_file(dir_ / (cmd + ".err"), bytes);
  }
  void exit_code(const std::string& cmd, int code) {
    write_file(dir_ / (cmd + ".rc"), std::to_string(code));
  }
  void hang(const std::string& cmd) { write_file(dir_ / (cmd + ".hang"), ""); }
  // The subcommand waits until release(): a test sees the state while it runs.
  void hold(const std::string& cmd) { write_file(dir_ / (cmd + ".hold"), ""); }
  void release(const std::string& cmd) { std::filesystem::remove(dir_ / (cmd + ".hold")); }

  // One argument list per run, in run order.
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> out(1);
    std::string log = read_file(dir_ / "argv.log");
    std::size_t at = 0;
    while (at < log.size()) {
      std::size_t end = log.find('\n', at);
      std::string line = log.substr(at, end - at);
      at = end + 1;
      if (line == "--") out.emplace_back();
      else out.back().push_back(line);
    }
    out.pop_back();
    return out;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace tavoln::test
