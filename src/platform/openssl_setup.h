// OpenSSL's process-wide set-up, before any library reaches it (libpq, MariaDB Connector/C,
// libcurl, libssh, the Redis TLS stream, sha256). run_entry and the test mains call
// init_openssl first, on the main thread, before any other thread exists.
#pragma once

namespace tavoln::platform {

// Initialises OpenSSL without its exit-time cleanup: the shared state lives until the
// process ends. A pool thread still ending while the process exits frees its own OpenSSL
// state then, and the cleanup would free the shared state under it. Safe to call again.
void init_openssl();

}  // namespace tavoln::platform
