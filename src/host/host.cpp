// The installed host.
#include "host/host.h"

#include <utility>

#include "platform/crash_report.h"

namespace tavoln::ui {
namespace {

// One non-owning global pointer backs both functions: install_host swaps it and host() asserts it
// is set before dereferencing.
Host* g_host = nullptr;

}  // namespace

Host* install_host(Host* host) { return std::exchange(g_host, host); }

Host& host() {
  TAVOLN_ASSERT(g_host != nullptr);
  return *g_host;
}

}  // namespace tavoln::ui
