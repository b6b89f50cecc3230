// Known-hosts parsing, matching (plain and hashed names), recording and the host-key check.
#include "db/ssh/known_hosts.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "db/base/target.h"
#include "db/base/utf8.h"
#include "platform/data_dir.h"
#include "platform/os_errors.h"
#include "platform/private_files.h"
#include "platform/try.h"

namespace tavoln::db {
namespace fs = std::filesystem;

namespace {

// Position equals value: the encoder indexes this string with six bits and the decoder searches it
// for the value, so reordering it would break both directions.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns at least one part, even for empty input, so callers may use front() unchecked.
// Neighbouring separators give empty parts: "a,,b" becomes "a", "" and "b".
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

// The caller must have checked the "|1|" prefix, which the substr below skips. A stored hash can't
// be turned back into a name, so the wanted host is hashed with the entry's own salt and the
// results are compared.
bool hashed_pattern_matches(std::string_view pattern, std::string_view host_text) {
  // "|1|" salt "|" hash
  std::string_view rest = pattern.substr(3);
  size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  std::string salt = base64_decode(rest.substr(0, bar)).value_or(std::string());
  std::optional<std::string> hash = base64_decode(rest.substr(bar + 1));
  if (!hash) return false;
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int len = 0;
  if (!HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()),
            reinterpret_cast<const unsigned char*>(host_text.data()), host_text.size(), mac.data(),
            &len)) {
    return false;
  }
  // The size comparison must come first: std::equal gets no end for `mac`, and a decoded hash may
  // have any length.
  return hash->size() == len &&
         std::equal(hash->begin(), hash->end(), mac.begin(),
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

// One match in the comma-separated list is enough. Plain names compare byte for byte, with no
// wildcard or negation handling, so "*" matches only a host text that is itself "*".
bool patterns_match(std::string_view patterns, std::string_view host_text) {
  for (std::string_view p : split(patterns, ',')) {
    if (p.starts_with("|1|")) {
      if (hashed_pattern_matches(p, host_text)) return true;
    } else if (p == host_text) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  // For an empty file the failbit is set on `ss`, not on `in`, so the result is an empty string
  // rather than none.
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

void add_unique(std::vector<std::string>& v, const std::string& s) {
  if (std::find(v.begin(), v.end(), s) == v.end()) v.push_back(s);
}

}  // namespace

// A key blob starts with its type name behind a four-byte big-endian length: 00 00 00 0B followed
// by "ssh-ed25519" gives those 11 characters. An empty result means the blob is too short, or its
// length is zero or runs past the end.
std::string ssh_blob_type(std::string_view blob) {
  if (blob.size() < 4) return {};
  auto b = [&](size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(blob[i]));
  };
  std::uint32_t n = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
  if (n == 0 || n > blob.size() - 4) return {};
  return std::string(blob.substr(4, n));
}

std::string base64_encode(std::string_view bytes, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  size_t rest = bytes.size() - i;
  // One left-over byte gives two symbols and two left-over bytes give three, the missing low bits
  // being zero. For "M" (0x4D) the six-bit values are 19 and 16, so the output is "TQ", or "TQ=="
  // with padding.
  if (rest > 0) {
    std::uint32_t v = at(i) << 16;
    if (rest == 2) v |= at(i + 1) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

// Strict apart from line breaks, which are skipped: padding is required, so "TQ==" decodes to "M"
// while "TQ" gives none. Empty text decodes to an empty string.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  int pads = 0;
  size_t symbols = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++pads;
      ++symbols;
      continue;
    }
    if (pads > 0) return std::nullopt;  // data after padding
    size_t v = kAlphabet.find(c);
    if (v == std::string_view::npos) return std::nullopt;
    ++symbols;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // `bits` counts the bits of `acc` not yet written out. For "TQ==" it goes 6, then 12; one byte
    // leaves, 1232 >> 4 = 77 ("M"), and the last four bits are dropped. Older bits shifted off the
    // top of `acc` were already written.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  if (symbols % 4 != 0 || pads > 2) return std::nullopt;
  return out;
}

// Lookup and recording both build the name here, so a recorded line is found again. Port 2222 on
// "srv" gives "[srv]:2222"; the default port gives the bare "srv".
std::string known_hosts_host_text(std::string_view host, std::uint16_t port) {
  if (port == kSshDefaultPort) return std::string(host);
  return fmt::format("[{}]:{}", host, port);
}

// Hashes the raw blob, not its base64 text. The 32 bytes of SHA-256 become 43 symbols, since the
// single "=" is left off.
std::string ssh_key_fingerprint(std::string_view blob) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  EVP_Digest(blob.data(), blob.size(), md.data(), &len, EVP_sha256(), nullptr);
  return "SHA256:" +
         base64_encode(std::string_view(reinterpret_cast<char*>(md.data()), len), false);
}

KnownHostsLookup known_hosts_lookup_text(std::string_view content, std::string_view host,
                                         std::uint16_t port, const SshHostKey& key) {
  const std::string host_text = known_hosts_host_text(host, port);
  KnownHostsLookup result;
  // The flags are gathered over the whole content with no early return, because a later @revoked
  // line must still override an earlier match.
  bool matched = false, changed = false, revoked = false;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#' || !is_valid_utf8(line)) continue;

    std::vector<std::string_view> fields = split(line, ' ');
    bool is_revoked = false;
    if (fields.front().starts_with("@")) {
      // Only @revoked is honoured: it refuses that key for every host. Other markers
      // (such as @cert-authority) never match.
      if (fields.front() != "@revoked") continue;
      is_revoked = true;
      // Dropping the marker puts names, type and key at indexes 0 to 2, as on a plain line.
      fields.erase(fields.begin());
    }
    if (fields.size() < 3) continue;
    std::optional<std::string> blob = base64_decode(fields[2]);
    if (!blob) continue;
    // The type comes from the key itself; the type written in the line's second field is not
    // consulted.
    std::string type = ssh_blob_type(*blob);
    if (type.empty()) continue;
    if (is_revoked) {
      if (*blob == key.blob) revoked = true;
      continue;
    }
    if (!patterns_match(fields[0], host_text)) continue;
    // Noted before the type is compared, so the caller learns that the host is known even when
    // only keys of other types are listed.
    add_unique(result.known_types, type);
    // A key of another type says nothing about this one, so it counts as neither a match nor a
    // change.
    if (type != key.type) continue;
    if (*blob == key.blob) matched = true;
    else changed = true;
  }
  // The order is the rule: if one line holds this key and another holds a different key of the
  // same type for the host, the verdict is Changed, not Trusted.
  result.verdict = revoked   ? KnownHostsVerdict::Revoked
                   : changed ? KnownHostsVerdict::Changed
                   : matched ? KnownHostsVerdict::Trusted
                             : KnownHostsVerdict::NoDecision;
  return result;
}

KnownHostsLookup known_hosts_lookup(const fs::path& file, std::string_view host, std::uint16_t port,
                                    const SshHostKey& key) {
  std::optional<std::string> content = read_file(file);
  // A file that can't be opened counts as listing nothing, which is the normal state before the
  // first key is recorded.
  if (!content) return {};
  return known_hosts_lookup_text(*content, host, port, key);
}

std::vector<std::string> known_host_key_types(const std::vector<fs::path>& files,
                                              std::string_view host, std::uint16_t port) {
  std::vector<std::string> types;
  // An empty key will do here, since known types are collected before the key is compared; the
  // verdict is ignored. Types seen only on @revoked lines are not included.
  const SshHostKey none;
  for (const fs::path& f : files) {
    for (const std::string& t : known_hosts_lookup(f, host, port, none).known_types) {
      add_unique(types, t);
    }
  }
  return types;
}

std::expected<void, std::string> record_host_key(const fs::path& file, std::string_view host,
                                                 std::uint16_t port, const SshHostKey& key) {
  std::error_code ec;
  if (file.parent_path() == platform::data_dir()) {
    // The data folder is made private (0700).
    TAVOLN_CHECK(platform::ensure_data_dir());
  } else if (file.has_parent_path()) {
    fs::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(platform::os_error_text(ec));
  }
  // Builds one line with the plain, unhashed name, such as "[srv]:2222 ssh-ed25519 " and the
  // base64 key, separated by the single spaces that the lookup splits on.
  std::string text = known_hosts_host_text(host, port);
  text += ' ';
  text += key.type;
  text += ' ';
  text += base64_encode(key.blob);
  text += '\n';
  // The user may keep this file as a link, or with a mode of their own: both stay.
  return platform::append_private_file(file, text, {.own_line = true, .as_kept = true});
}

std::string host_key_not_saved_text(std::string_view reason) {
  return fmt::format(
      "Não foi possível salvar a chave do servidor em known_hosts: {}. Ela será pedida de novo "
      "na próxima conexão.",
      reason);
}

std::optional<fs::path> known_hosts_path() { return platform::data_dir() / "known_hosts"; }

std::optional<fs::path> user_known_hosts_path() {
  const char* home = std::getenv("HOME");
  // Without HOME there is no user file, and the host-key check then skips it.
  if (!home || !*home) return std::nullopt;
  return fs::path(home) / ".ssh" / "known_hosts";
}

HostKeyCheckSetup default_host_key_setup() {
  return {user_known_hosts_path(), known_hosts_path(), ssh_prompt_sender()};
}

HostKeyDecision check_host_key(const HostKeyCheckSetup& setup, std::string_view host,
                               std::uint16_t port, const SshHostKey& key,
                               HostKeyPromptFlags& flags) {
  KnownHostsLookup user, program;
  if (setup.user_file) user = known_hosts_lookup(*setup.user_file, host, port, key);
  if (setup.program_file) program = known_hosts_lookup(*setup.program_file, host, port, key);
  // Revocation in either file comes before everything else, so trust in one file can't outweigh a
  // @revoked line in the other.
  if (user.verdict == KnownHostsVerdict::Revoked || program.verdict == KnownHostsVerdict::Revoked) {
    return HostKeyDecision::RefuseRevoked;
  }
  // The user's file decides before the program's: Trusted there accepts the key even if the
  // program's file says Changed, and the reverse refuses it.
  if (user.verdict == KnownHostsVerdict::Trusted) return HostKeyDecision::Accept;
  if (user.verdict == KnownHostsVerdict::Changed) return HostKeyDecision::RefuseChanged;
  if (program.verdict == KnownHostsVerdict::Trusted) return HostKeyDecision::Accept;
  if (program.verdict == KnownHostsVerdict::Changed) return HostKeyDecision::RefuseChanged;
  // A known host that now shows a key of a type neither file lists for it is not a first
  // connection: an interceptor would present exactly that.
  if (!user.known_types.empty() || !program.known_types.empty()) {
    return HostKeyDecision::RefuseChanged;
  }

  // Raised only while the answer is awaited, and lowered again on every outcome below.
  flags.asking = true;
  bool accepted = false;
  // With no prompt channel, or when sending fails, `accepted` stays false, so an unknown key is
  // refused rather than accepted unseen.
  if (setup.prompts) {
    auto [tx, rx] = OneShot<bool>::make();
    HostKeyPrompt request{std::string(host), port, key.type, ssh_key_fingerprint(key.blob),
                          std::move(tx)};
    if (setup.prompts->send(std::move(request))) {
      // No time limit: the user may be away; the handshake is already complete.
      bool answer = false;
      using Outcome = OneShot<bool>::Receiver::Outcome;
      // Starting as TimedOut makes the loop wait at least once; each hour without an answer just
      // starts another wait.
      Outcome o = Outcome::TimedOut;
      while (o == Outcome::TimedOut) o = rx.wait_for(std::chrono::hours(1), answer);
      // Only a delivered "yes" accepts. An outcome that brings no value counts as a refusal.
      accepted = o == Outcome::Value && answer;
    }
  }
  flags.asking = false;
  if (!accepted) {
    // Tells the holder of the flags that the login ended here for want of consent, not because of
    // a revoked or changed key.
    flags.refused = true;
    return HostKeyDecision::RefuseByUser;
  }
  // The accepted key is written to the program's file alone; the user's own file is only read.
  if (setup.program_file) {
    // The key is trusted for this connection all the same; only the next one asks again.
    auto recorded = record_host_key(*setup.program_file, host, port, key);
    if (!recorded && setup.prompts)
      setup.prompts->send(SshNotice{host_key_not_saved_text(recorded.error())});
  }
  return HostKeyDecision::Accept;
}

// Every decision other than RefuseRevoked gets the changed-key text, so callers should pass only
// refusals that it fits.
std::string host_key_refusal_text(HostKeyDecision decision) {
  if (decision == HostKeyDecision::RefuseRevoked) {
    return "a chave do servidor foi revogada (linha @revoked do known_hosts); a conexão foi "
           "recusada";
  }
  std::string program = known_hosts_path().value_or(fs::path("known_hosts")).string();
  // Shortens the path for display: with HOME as /home/u, /home/u/x/known_hosts is shown as
  // ~/x/known_hosts.
  if (const char* home = std::getenv("HOME"); home && *home && program.starts_with(home)) {
    program = "~" + program.substr(std::string_view(home).size());
  }
  return fmt::format(
      "a chave do servidor mudou desde a última conexão. Pode ser um ataque; se o servidor "
      "foi reinstalado, apague a linha dele do ~/.ssh/known_hosts ou do {}",
      program);
}

}  // namespace tavoln::db
