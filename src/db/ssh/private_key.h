// Private key files for SSH logins: OpenSSH and PEM keys through libssh, PuTTY .ppk files
// (versions 2 and 3) through our own reader, re-encoded as OpenSSH keys. Pure functions,
// safe on any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <libssh/libssh.h>

#include "db/ssh/libssh_loader.h"

namespace tavoln::db {

enum class KeyFileErrorKind {
  NeedsPassphrase,  // encrypted and no passphrase given
  Unreadable,       // missing file, not a key, wrong passphrase, unsupported type
};

struct KeyFileError {
  KeyFileErrorKind kind;
  std::string detail;  // lower-case Portuguese reason, for Unreadable
};

// Owns one libssh key.
struct SshKeyDeleter {
  void operator()(ssh_key k) const { libssh().ssh_key_free(k); }
};
using SshKeyPtr = std::unique_ptr<std::remove_pointer_t<ssh_key>, SshKeyDeleter>;

// Decodes a PuTTY key file's text into an unencrypted OpenSSH private key (PEM-armoured
// "OPENSSH PRIVATE KEY" text), checking its MAC. An empty passphrase means none.
std::expected<std::string, KeyFileError> putty_key_to_openssh(std::string_view ppk,
                                                              std::string_view passphrase);

// Reads and decodes a private key file of any supported format.
std::expected<SshKeyPtr, KeyFileError> load_private_key(const std::filesystem::path& file,
                                                        std::string_view passphrase);

// The user-facing message for a key that cannot be used.
std::string key_file_error_message(const std::filesystem::path& file, const KeyFileError& e);

}  // namespace tavoln::db
