// The one way the program starts another program: an argument list (never a shell), standard
// input from a file or /dev/null, environment edits, standard output discarded or kept, standard
// error's last lines (or its whole text) kept, a time limit past which the child is killed, a
// stop check asked while it runs, and a detached mode for programs that live on (the desktop's
// opener, the relaunched copy). Used by
// db/tools, docker_runner, desktop_files, reveal_file and the update relaunch; also the wait for
// another process to end. Blocking: a run without a time limit goes on a thread of its own
// (spawn_own_thread), never on the shared pools; a detached start returns at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavoln::platform {

// What becomes of the child's standard error.
enum class ChildStderr : std::uint8_t {
  Tail,     // its last non-blank lines, in stderr_tail
  Text,     // all of it, in stderr_text
  Discard,  // /dev/null
};

struct ChildProcessRequest {
  // A path with a "/" is run as it is; a bare name is looked up on PATH, as execvp does.
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> stdin_file;  // none: an empty standard input
  // When set, standard input is a pipe this function fills instead of stdin_file: it runs on
  // a thread of its own while the child runs and is given `write`, which sends bytes and
  // answers false once the child has stopped reading (the feed should then return). The
  // input ends when it returns true; false means the input is broken, and the child is
  // killed (SIGKILL) before it could take the cut-off input as complete.
  std::function<bool(const std::function<bool(std::string_view)>& write)> stdin_feed;
  // Inherited variables whose names begin with one of these are removed first...
  std::vector<std::string> unset_prefixes;
  // ...then these are set (replacing an inherited value).
  std::vector<std::pair<std::string, std::string>> set_env;
  bool keep_stdout = false;  // keep up to stdout_limit bytes instead of discarding
  std::size_t stdout_limit = 65536;
  ChildStderr stderr_use = ChildStderr::Tail;
  std::size_t stderr_lines = 200;        // Tail keeps this many non-blank lines, the last ones
  std::size_t stderr_line_limit = 4096;  // a longer line is cut to this many bytes
  // Past this the child is killed (SIGKILL) and the run ends timed out; none: no limit.
  std::optional<std::chrono::milliseconds> limit;
  // Asked about every 100 ms while the child runs (a caller's progress and cancel check); false
  // kills the child (SIGKILL) and the run ends stopped. None: never asked.
  std::function<bool()> keep_going;
  // Started in a session of its own and left running, never waited for (nor left a zombie:
  // it is a grandchild, adopted by init). Its standard streams are this process's own;
  // stdin_file, the output choices and the limit do not apply.
  bool detached = false;
  // Detached only: the start waits this long for the program to end on its own (an opener
  // that finds nothing to open with ends at once); one still running is left running.
  std::optional<std::chrono::milliseconds> detached_watch;
};

struct ChildExit {
  bool signalled = false;  // ended by a signal: `code` is the signal number
  int code = 0;            // exit code (0 = success) or signal number
  bool timed_out = false;  // killed at the limit (then also signalled by SIGKILL)
  bool stopped = false;    // killed because keep_going said so (also signalled by SIGKILL)
  std::vector<std::string> stderr_tail;  // ChildStderr::Tail: the last non-blank lines, in order
  std::string stderr_text;               // ChildStderr::Text only
  std::string stdout_text;               // only with keep_stdout
  std::int64_t pid = 0;                  // the child's process id
  // Detached with a watch: the program ended within it, `code` and `signalled` say how.
  bool ended_in_watch = false;
};

struct ChildStartError {
  bool stdin_failed = false;  // the standard-input file could not be opened
  std::string cause;          // Portuguese, lower case: "permissão negada", ...
  int error_number = 0;       // the errno value behind `cause` (ENOENT: no such program)
};

// Runs the program to its end (or, detached, until it started). A program that cannot be
// started, or a standard-input file that cannot be opened, is a ChildStartError; every run
// that started gives its ChildExit.
std::expected<ChildExit, ChildStartError> run_child_process(const ChildProcessRequest& request);

// "sinal 9 (SIGKILL)": how an ended-by-signal exit is named in messages.
std::string signal_text(int signal_number);

// $PATH, or execvp's "/bin:/usr/bin" when it is not set. Reads the environment.
std::string program_search_path();
// The folders of a PATH text in order. An empty entry, which once meant the current folder,
// is left out: no program is ever taken from wherever the process happened to start.
std::vector<std::filesystem::path> search_path_folders(std::string_view path);

// Runs `work` on a new thread of its own (detached): for work that may block for as long
// as a child program runs. Matches the spawn functions of platform/background.h.
void spawn_own_thread(std::function<void()> work);

// Waits until process `pid` (any process, not only a child) has ended or `limit` has passed:
// the previous copy after a self-update. Returns at once when the process does not exist or
// cannot be watched. True when it was seen to end.
bool wait_for_process_exit(std::uint32_t pid, std::chrono::milliseconds limit);

}  // namespace tavoln::platform
