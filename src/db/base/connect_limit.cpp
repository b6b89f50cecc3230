// The shared connect limit and its messages.
#include "db/base/connect_limit.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

namespace tavoln::db {
namespace {
// Connect code on any thread may read this while a test stores a new limit, hence the atomic; it
// holds a plain count of milliseconds.
std::atomic<std::int64_t> g_limit_ms{kConnectLimit.count()};
}  // namespace

std::chrono::milliseconds connect_limit() { return std::chrono::milliseconds(g_limit_ms.load()); }

void set_connect_limit(std::chrono::milliseconds limit) { g_limit_ms.store(limit.count()); }

unsigned connect_limit_secs(std::chrono::milliseconds limit) {
  // Rounds up so the limit in seconds is never shorter than the one in force: 1500 ms gives 2. The
  // floor of 1 covers a zero limit, since libpq takes a zero timeout as waiting forever.
  const auto secs = std::chrono::ceil<std::chrono::seconds>(limit).count();
  return static_cast<unsigned>(std::max<std::int64_t>(1, secs));
}

std::string limit_text(std::chrono::milliseconds limit) {
  // The text shows the rounded seconds, so 1500 ms reads "2 segundos".
  const unsigned secs = connect_limit_secs(limit);
  return fmt::format("{} {}", secs, secs == 1 ? "segundo" : "segundos");
}

std::string no_answer_message(std::string_view what, std::string_view host, std::uint16_t port,
                              std::chrono::milliseconds limit) {
  return fmt::format("O {} {}:{} não respondeu em {}", what, host, port, limit_text(limit));
}

std::string no_tls_message(std::string_view host, std::uint16_t port) {
  return fmt::format("Falha no SSL/TLS com {}:{}: o servidor não usa SSL/TLS nessa porta", host,
                     port);
}

}  // namespace tavoln::db
