// A server target's TLS mode and files turned into what the client libraries need: the
// libpq connector (mode, CA bundle, client identity files) and the MySQL TLS options.
// Reads files and may write private temporary files: background work only.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "db/connection.h"
#include "db/target.h"

namespace tavoln::db {

// True when "cert" is set and its extension (after the last dot, not a leading one) is
// p12 or pfx in any letter case.
bool is_pkcs12_file(const SslFiles& files);

// The libpq connector for `mode` (none for "disable"). "prefer" gets the plaintext fallback
// that is taken only when the server offers no TLS at all.
std::expected<std::shared_ptr<const PgTlsConnector>, std::string> build_pg_tls(
    SslMode mode, const SslFiles& files);

// Fills the TLS members of MySQL options from the mode and files.
std::expected<void, std::string> apply_mysql_tls(SslMode mode, const SslFiles& files,
                                                 MysqlConnectOptions& options);

inline constexpr const char* kMysqlNeedsPkcs12 =
    "No MySQL, o certificado do cliente precisa ser um arquivo PKCS#12 (.p12 ou .pfx). Converta "
    "com: openssl pkcs12 -export -in cert.pem -inkey chave.pem -out cliente.p12 -passout pass:";

}  // namespace tavoln::db
