// Strong passwords for the users tabs: 20 characters with at least one lower-case letter,
// upper-case letter, digit and symbol, no look-alikes (l I O 0 1), drawn without bias from a
// secure byte source. Any thread; does not block beyond the source.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/secure_random.h"

namespace tavoln::db {

inline constexpr std::string_view kPasswordLower = "abcdefghijkmnopqrstuvwxyz";
inline constexpr std::string_view kPasswordUpper = "ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::string_view kPasswordDigits = "23456789";
inline constexpr std::string_view kPasswordSymbols = "-_.!@#%+=";
inline constexpr std::string_view kPasswordAll =
    "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789-_.!@#%+=";
inline constexpr std::size_t kGeneratedPasswordLength = 20;
inline constexpr const char* kRandomFailed = "o gerador aleatório do sistema falhou";

std::expected<std::string, std::string> generate_password(platform::ByteSource& source);
// From the system's source.
std::expected<std::string, std::string> generate_password();

}  // namespace tavoln::db
