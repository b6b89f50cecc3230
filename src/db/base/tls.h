// A server target's TLS mode and files turned into what the client libraries need: the mode,
// the CA bundle and the client identity as PEM files (PostgreSQL, Redis; MySQL's PKCS#12
// identity is converted through it too).
// Reads files and may write private temporary files: background work only.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "db/base/target.h"

namespace tavoln::db {

// Files and mode that make up a session's TLS set-up; shared by reconnections and cancels.
// Temporary files (a converted PKCS#12 identity) live as long as this object.
struct TlsSetup {
  std::string sslmode;   // libpq mode actually requested: "require", "verify-ca", "verify-full"
  std::string rootcert;  // CA file or a path that does not exist (no chain check)
  std::string cert;      // client certificate file, or a path that does not exist
  std::string key;
  bool plaintext_fallback = false;  // "prefer": retry without TLS only when the server has none
  std::shared_ptr<void> owned_files;  // removes the temporary identity files when dropped
};

// Removes the private files of connections of a process that has ended (a crash leaves
// them behind). Called once at start-up; safe at any time, from any thread.
void remove_stale_tls_files();

// True when "cert" is set and its extension (after the last dot, not a leading one) is
// p12 or pfx in any letter case.
bool is_pkcs12_file(const SslFiles& files);

// The TLS set-up for `mode` (none for "disable"). "prefer" gets the plaintext fallback
// that is taken only when the server offers no TLS at all.
std::expected<std::shared_ptr<const TlsSetup>, std::string> build_tls_setup(SslMode mode,
                                                                            const SslFiles& files);

}  // namespace tavoln::db
