// Host-key verification against the user's OpenSSH known_hosts file (read only) and the
// program's own known_hosts file in the data folder (read and appended to). Called on a
// tunnel's session thread; every function reads the files afresh and keeps no state.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/ssh/prompt_channel.h"

namespace tavoln::db {

// A server's public key: its SSH type name and its wire-format blob.
struct SshHostKey {
  std::string type;  // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256" ...
  std::string blob;
};

// The key type name carried at the start of a wire-format blob; empty when malformed.
std::string ssh_blob_type(std::string_view blob);

// Standard padded Base64; decoding skips CR and LF and fails on anything else invalid.
std::string base64_encode(std::string_view bytes, bool pad = true);
std::optional<std::string> base64_decode(std::string_view text);

// "host" on port 22, "[host]:port" otherwise.
std::string known_hosts_host_text(std::string_view host, std::uint16_t port);

// "SHA256:" and the unpadded Base64 SHA-256 of the blob, as ssh-keygen -lf prints it.
std::string ssh_key_fingerprint(std::string_view blob);

enum class KnownHostsVerdict { NoDecision, Trusted, Changed, Revoked };

struct KnownHostsLookup {
  KnownHostsVerdict verdict = KnownHostsVerdict::NoDecision;
  // Key types this file lists for the host (for pinning the negotiated host-key type).
  std::vector<std::string> known_types;
};

// One lookup in the text of one known_hosts file. Lines that cannot be read (bad UTF-8,
// a key that does not decode) are skipped; the rest of the file still decides.
KnownHostsLookup known_hosts_lookup_text(std::string_view content, std::string_view host,
                                         std::uint16_t port, const SshHostKey& key);
// The same over a file; a missing or unreadable file gives no decision.
KnownHostsLookup known_hosts_lookup(const std::filesystem::path& file, std::string_view host,
                                    std::uint16_t port, const SshHostKey& key);

// The key types either file lists for the host, in file order, without repeats.
std::vector<std::string> known_host_key_types(const std::vector<std::filesystem::path>& files,
                                              std::string_view host, std::uint16_t port);

// Appends "host-text type base64\n" (after a line feed when the file does not end with
// one). Creates the folder and a 0600 file when missing. The error is the reason in
// Portuguese.
std::expected<void, std::string> record_host_key(const std::filesystem::path& file,
                                                 std::string_view host, std::uint16_t port,
                                                 const SshHostKey& key);

// What the user is told when a key they trusted could not be recorded.
std::string host_key_not_saved_text(std::string_view reason);

// The program's file in the data folder.
std::optional<std::filesystem::path> known_hosts_path();
// ~/.ssh/known_hosts; absent when there is no home folder.
std::optional<std::filesystem::path> user_known_hosts_path();

// Set while a host-key question is open with the user; refused once the user (or the
// lack of a way to ask) did not accept a new key.
struct HostKeyPromptFlags {
  std::atomic<bool> asking{false};
  std::atomic<bool> refused{false};
};

// Where check_host_key looks and whom it asks.
struct HostKeyCheckSetup {
  std::optional<std::filesystem::path> user_file;
  std::optional<std::filesystem::path> program_file;
  std::optional<SshPromptSender> prompts;
};

// The files and channel of this process: ~/.ssh/known_hosts, the data folder's file and
// the process-wide prompt channel.
HostKeyCheckSetup default_host_key_setup();

enum class HostKeyDecision { Accept, RefuseChanged, RefuseRevoked, RefuseByUser };

// Decides on a server key: the user file first, then the program file; a host listed
// only with keys of other types counts as changed; otherwise the user is asked and a
// trusted key is recorded in the program file (when that fails, the connection goes on and
// the user gets an SshNotice saying so). Blocks while the user is asked.
HostKeyDecision check_host_key(const HostKeyCheckSetup& setup, std::string_view host,
                               std::uint16_t port, const SshHostKey& key,
                               HostKeyPromptFlags& flags);

// The explanation shown after "Não foi possível conectar no ..." for a refused key.
std::string host_key_refusal_text(HostKeyDecision decision);

}  // namespace tavoln::db
