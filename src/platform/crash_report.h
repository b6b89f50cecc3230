// The crash report: on an uncaught exception, a failed internal assertion or a fatal
// signal, appends a report block to "crash.log" in the data folder, leaves the marker
// "crash.pending" and ends the process at once. main() installs it first, once, on the
// main thread; `panic` may be called from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <source_location>
#include <string_view>

namespace tavoln::platform {

// Takes over std::terminate and the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT), keeping the handlers installed before, which still run after the report.
// Captures the data folder now: the signal path cannot allocate or look it up later.
void install_crash_handler();

// "crash.log" and "crash.pending" in the data folder; none without a data folder.
std::optional<std::filesystem::path> crash_log_path();
std::optional<std::filesystem::path> crash_pending_path();

// A defect: writes the report with `message` and the caller's location, then aborts.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());
// The same with a location already written as text ("file:line:column"), e.g. from Qt.
[[noreturn]] void panic_at(std::string_view message, std::string_view location);

// Names the calling thread as the crash report and the system tools show it
// (at most 15 bytes are kept).
void set_current_thread_name(std::string_view name);

}  // namespace tavoln::platform

// Internal assertion that stays on in release builds; a failure is a crash report.
#define TAVOLN_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : ::tavoln::platform::panic("asserção falhou: " #cond))
