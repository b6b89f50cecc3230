// A child program run to its end: argument list (never a shell), optional file as standard
// input, environment edits, standard output discarded (or kept, for short answers), and the
// last lines of standard error kept in a bounded ring. Used by db/tools for the client tools.
// Blocking, with no time limit: call run_child_process from a thread of its own
// (spawn_own_thread), never from the shared pools.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavoln::platform {

struct ChildProcessRequest {
  std::filesystem::path program;  // a full path; PATH is not searched
  std::vector<std::string> args;
  std::optional<std::filesystem::path> stdin_file;  // none: an empty standard input
  // Inherited variables whose names begin with one of these are removed first...
  std::vector<std::string> unset_prefixes;
  // ...then these are set (replacing an inherited value).
  std::vector<std::pair<std::string, std::string>> set_env;
  bool keep_stdout = false;         // keep up to stdout_limit bytes instead of discarding
  std::size_t stdout_limit = 65536;
  std::size_t stderr_lines = 200;   // the ring keeps this many non-blank lines, the last ones
  std::size_t stderr_line_limit = 4096;  // a longer line is cut to this many bytes
};

struct ChildExit {
  bool signalled = false;  // ended by a signal: `code` is the signal number
  int code = 0;            // exit code (0 = success) or signal number
  std::vector<std::string> stderr_tail;  // the last non-blank lines of standard error, in order
  std::string stdout_text;               // only with keep_stdout
};

struct ChildStartError {
  bool stdin_failed = false;  // the standard-input file could not be opened
  std::string cause;          // Portuguese, lower case: "permissão negada", ...
};

// Runs the program to its end. A program that cannot be started, or a standard-input file
// that cannot be opened, is a ChildStartError; every run that started gives its ChildExit.
std::expected<ChildExit, ChildStartError> run_child_process(const ChildProcessRequest& request);

// "sinal 9 (SIGKILL)": how an ended-by-signal exit is named in messages.
std::string signal_text(int signal_number);

// Runs `work` on a new thread of its own (detached): for work that may block for as long
// as a child program runs. Matches the spawn functions of platform/background.h.
void spawn_own_thread(std::function<void()> work);

}  // namespace tavoln::platform
