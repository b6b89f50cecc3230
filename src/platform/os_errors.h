// Operating-system error numbers (errno, std::error_code) as the Portuguese phrase the user
// reads after a "Não foi possível …: " lead. Used by every layer instead of std::strerror.
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tavoln::platform {

// The cause of an errno value in lower-case Portuguese ("permissão negada"), or
// "erro do sistema N" for a number without a text of its own.
std::string os_error_text(int err);

// The same for a std::error_code of the system or generic category; other categories keep
// their own message.
std::string os_error_text(const std::error_code& ec);

// The errno value whose English C-library text is `english` ("No such file or directory"),
// as another program prints it; none for any other text.
std::optional<int> errno_of_text(std::string_view english);

// The cause of a getaddrinfo failure (EAI_* code), as os_error_text words an errno value.
std::string resolver_error_text(int gai_code);

}  // namespace tavoln::platform
