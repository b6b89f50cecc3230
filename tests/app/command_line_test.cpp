// Reading the command line: the file argument and the after-update process id.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

// 4294967295 is the largest 32-bit value; one more must be refused, not wrapped round to 0. The "
// 42" row rules out parsers that skip leading blanks, as strtoul does.
TEST(CommandLine, ProcessIdAcceptsDigitsWithOptionalPlusWithin32Bits) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> id;
  } cases[] = {
      {"42", 42u},
      {"+42", 42u},
      {"4294967295", 4294967295u},
      {"0", 0u},
      {"-42", std::nullopt},
      {"4294967296", std::nullopt},
      {"42x", std::nullopt},
      {" 42", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_process_id(c.text), c.id) << c.text;
}

// The file is the first argument that is not empty, so {"", "b.db"} gives "b.db". What follows the
// switch is never taken for a file: "42x" leaves both the id and the file empty. A slash or
// backslash at the end of the switch does not stop it from being recognised.
TEST(CommandLine, AfterUpdateSwitchWaitsAndKeepsNoFile) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> file;
    std::optional<std::uint32_t> pid;
  } cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{"a.db"}, "a.db", std::nullopt},
      {{"a.db", "b.db"}, "a.db", std::nullopt},
      {{"--after-update"}, std::nullopt, std::nullopt},
      {{"--after-update", "+42"}, std::nullopt, 42u},
      {{"--after-update", "42x"}, std::nullopt, std::nullopt},
      {{"--after-update/", "7"}, std::nullopt, 7u},
      {{"--after-update\\", "7"}, std::nullopt, 7u},
      {{""}, std::nullopt, std::nullopt},
      {{"", "b.db"}, "b.db", std::nullopt},
      {{"", ""}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    CommandLine got = parse_command_line(c.args);
    EXPECT_EQ(got.file, c.file);
    EXPECT_EQ(got.wait_for_pid, c.pid);
  }
}

}  // namespace
}  // namespace tavoln::ui
