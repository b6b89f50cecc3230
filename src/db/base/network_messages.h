// The English texts that client libraries (libpq, libmariadb, OpenSSL, libssh, our Redis
// client) give for network and TLS failures, as the Portuguese the user reads.
// Called by the engines where they word a connect failure. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavoln::db {

// PostgreSQL's "no password supplied" as the user reads it; the home screen looks for it to ask
// for the password.
inline constexpr const char* kNoPasswordSupplied =
    "o servidor pede uma senha, e nenhuma foi informada";

// The Portuguese cause (lower-case, to follow "…: ") for a library's English reason, with the
// library's own text kept after ": " where it names what a technical user needs (TLS, PEM).
// None when the text is not one we know.
std::optional<std::string> network_reason_text(std::string_view english);

// "Não foi possível conectar ao servidor: {cause}", the cause translated when known and
// otherwise the library's text as it is.
std::string connect_failed_text(std::string_view english);

// A certificate that does not name the host asked for ("verify-full"), worded the same way for
// every engine; `library_text` is kept after it.
std::string tls_host_mismatch_text(std::string_view host, std::string_view library_text);

// An OpenSSL error string ("error:0A000086:SSL routines::certificate verify failed") as its
// Portuguese cause; an unknown reason keeps OpenSSL's words.
std::string openssl_reason_text(std::string_view openssl_text);

}  // namespace tavoln::db
