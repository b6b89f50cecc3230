// A program that crashes on purpose, for the crash report tests: the first argument says
// how ("throw", "abort", "null", "assert", "named-thread", "unnamed-thread", "fine"), or
// "wait": says "pronto" and waits for the signal another process sends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/crash_report.h"

namespace {

// Not instrumented: the fault itself is what the test needs, not a sanitizer's report.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void dereference_null() {
  volatile int* volatile p = nullptr;
  *p = 42;
}

[[gnu::noinline]] void throw_uncaught() { throw std::runtime_error("falha de teste: 42 linhas"); }

}  // namespace

int main(int argc, char** argv) {
  tavoln::platform::install_crash_handler();
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "throw") throw_uncaught();
  if (mode == "abort") std::abort();
  if (mode == "null") dereference_null();
  if (mode == "assert") TAVOLN_ASSERT(argc == 99);
  if (mode == "wait") {
    std::fputs("pronto\n", stdout);
    std::fflush(stdout);
    for (int i = 0; i < 300; ++i) ::usleep(100'000);
  }
  if (mode == "named-thread" || mode == "unnamed-thread") {
    std::thread t([&] {
      if (mode == "named-thread") tavoln::platform::set_current_thread_name("tavoln-instance");
      tavoln::platform::panic("pânico na thread");
    });
    t.join();
  }
  return 0;
}
