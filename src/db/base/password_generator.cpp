// generate_password: forced classes first, the rest from the whole alphabet, then a
// Fisher-Yates shuffle; every draw rejects bytes above the alphabet's largest multiple.
#include "db/base/password_generator.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace tavoln::db {
namespace {

// A uniform index below `n` (1..256): bytes at or above the largest multiple of n are drawn
// again.
std::optional<std::size_t> draw_index(platform::ByteSource& source, std::size_t n) {
  const std::size_t bound = 256 - (256 % n);
  for (;;) {
    std::array<std::uint8_t, 1> byte{};
    if (!source.fill(byte)) return std::nullopt;
    if (byte[0] < bound) return byte[0] % n;
  }
}

}  // namespace

std::expected<std::string, std::string> generate_password(platform::ByteSource& source) {
  std::string out;
  out.reserve(kGeneratedPasswordLength);
  auto pick = [&](std::string_view alphabet) {
    auto i = draw_index(source, alphabet.size());
    if (!i) return false;
    out.push_back(alphabet[*i]);
    return true;
  };
  for (std::string_view forced :
       {kPasswordLower, kPasswordUpper, kPasswordDigits, kPasswordSymbols})
    if (!pick(forced)) return std::unexpected(kRandomFailed);
  while (out.size() < kGeneratedPasswordLength)
    if (!pick(kPasswordAll)) return std::unexpected(kRandomFailed);
  for (std::size_t i = out.size(); i >= 2; --i) {
    auto j = draw_index(source, i);
    if (!j) return std::unexpected(kRandomFailed);
    std::swap(out[i - 1], out[*j]);
  }
  return out;
}

std::expected<std::string, std::string> generate_password() {
  return generate_password(platform::system_random());
}

}  // namespace tavoln::db
