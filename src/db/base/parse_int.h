// Decimal integer parsing over std::from_chars: the whole text must be the number, within the
// type's range; no spaces, no base prefix. Called wherever typed or stored text becomes an
// integer (forms, stored files, server replies); pure functions, any thread.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace tavoln::db {

// Whether one "+" may stand before the digits (std::from_chars itself takes none). A "-" is
// read by signed types only; "+-1" is never a number.
enum class PlusSign : bool { Rejected, Accepted };

template <std::integral T>
std::optional<T> parse_int(std::string_view text, PlusSign plus = PlusSign::Rejected) {
  if (plus == PlusSign::Accepted && text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace tavoln::db
