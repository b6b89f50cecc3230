// The program's command line: an optional file to open, or "--after-update <pid>".
// Pure functions; called by main() before anything else exists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavoln::ui {

struct CommandLine {
  std::optional<std::string> file;                  // exactly as given (may be relative)
  std::optional<std::uint32_t> wait_for_pid;        // only after "--after-update"
};

// `args` excludes the program's own name; arguments beyond those used are ignored, and so
// are empty ones.
CommandLine parse_command_line(std::span<const std::string> args);

// Digits with one optional leading "+", at most 4294967295; anything else is none.
std::optional<std::uint32_t> parse_process_id(std::string_view text);

}  // namespace tavoln::ui
