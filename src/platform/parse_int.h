// Integer parsing over std::from_chars: the whole text must be the number, within the type's
// range; no spaces, no base prefix. The one parser of every layer (db/base/parse_int.h gives
// it to db and above): typed, stored and received text (forms, stored files, server replies,
// the kernel's tables). Pure functions, any thread.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace tavoln::platform {

// Whether one "+" may stand before the digits (std::from_chars itself takes none). A "-" is
// read by signed types only; "+-1" is never a number.
enum class PlusSign : bool { Rejected, Accepted };

// `base` is 10 but for the kernel's hexadecimal tables (16: digits only, no "0x").
template <std::integral T>
std::optional<T> parse_int(std::string_view text, PlusSign plus = PlusSign::Rejected,
                           int base = 10) {
  if (plus == PlusSign::Accepted && text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace tavoln::platform
