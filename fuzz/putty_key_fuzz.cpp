// Fuzzes the PuTTY key reader two ways. Raw: any text, with no passphrase and with one,
// never crashes, hangs or allocates without bound, and a key it accepts loads in libssh
// with the file's own public key. Built: a key file laid out as puttygen writes it, from
// fuzzed blobs with a correct MAC, so the reader gets past the MAC to the key fields; what
// it accepts is an OpenSSH key whose public part is the file's.
#include <cstdint>
#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "db/ssh/known_hosts.h"
#include "db/ssh/private_key.h"
#include "support/fuzz_input.h"

namespace {

using namespace tavoln::db;
using tavoln::fuzz::check;

void put_string(std::string& out, std::string_view s) {
  for (int sh = 24; sh >= 0; sh -= 8) out += static_cast<char>((s.size() >> sh) & 0xFF);
  out.append(s);
}

std::string hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string sha1(std::string_view s) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(s.data(), s.size(), md, &len, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char*>(md), len);
}

std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string lines(std::string_view b64) {
  std::string out;
  for (std::size_t i = 0; i < b64.size(); i += 64) out += std::string(b64.substr(i, 64)) + "\n";
  return out;
}

std::size_t line_count(std::string_view b64) { return (b64.size() + 63) / 64; }

// The public blob of an OpenSSH private key text as libssh reads it; empty when it does not.
std::string openssh_public_blob(const std::string& text) {
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK)
    return {};
  ssh_key pub = nullptr;
  std::string out;
  if (ssh_pki_export_privkey_to_pubkey(key, &pub) == SSH_OK) {
    char* b64 = nullptr;
    if (ssh_pki_export_pubkey_base64(pub, &b64) == SSH_OK) {
      out = base64_decode(b64).value_or(std::string());
      ssh_string_free_char(b64);
    }
    ssh_key_free(pub);
  }
  ssh_key_free(key);
  return out;
}

// The blob between the armour lines of an OpenSSH private key text.
std::optional<std::string> armoured_blob(std::string_view text) {
  constexpr std::string_view begin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  constexpr std::string_view end = "-----END OPENSSH PRIVATE KEY-----\n";
  if (!text.starts_with(begin) || !text.ends_with(end)) return std::nullopt;
  return base64_decode(text.substr(begin.size(), text.size() - begin.size() - end.size()));
}

// The public key blob of a PuTTY file's Public-Lines field (a line of its own).
std::optional<std::string> ppk_public_blob(std::string_view ppk) {
  std::size_t at = ppk.find("\nPublic-Lines: ");
  if (at == std::string_view::npos) return std::nullopt;
  ++at;
  std::size_t eol = ppk.find('\n', at);
  if (eol == std::string_view::npos) return std::nullopt;
  int n = std::atoi(std::string(ppk.substr(at + 14, eol - at - 14)).c_str());
  std::string b64;
  std::size_t pos = eol + 1;
  for (int i = 0; i < n && pos < ppk.size(); ++i) {
    std::size_t e = ppk.find('\n', pos);
    if (e == std::string_view::npos) e = ppk.size();
    std::string_view l = ppk.substr(pos, e - pos);
    if (l.ends_with('\r')) l.remove_suffix(1);
    b64 += l;
    pos = e + 1;
  }
  return base64_decode(b64);
}

constexpr std::string_view kAlgorithms[] = {"ssh-ed25519",         "ssh-rsa", "ecdsa-sha2-nistp256",
                                            "ecdsa-sha2-nistp384", "ssh-dss", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavoln::fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  if ((mode & 1) == 0) {
    const std::string_view ppk = in.rest();
    for (std::string_view pass : {std::string_view(), std::string_view("fuzz")}) {
      auto got = putty_key_to_openssh(ppk, pass);
      if (!got) continue;
      auto pub = ppk_public_blob(ppk);
      check(pub && openssh_public_blob(*got) == *pub,
            "an accepted key loads with the file's public key");
    }
    return 0;
  }

  // Built: version, algorithm, comment, public and private blobs.
  const int version = mode & 2 ? 3 : 2;
  std::string_view algorithm = kAlgorithms[(mode >> 2) % std::size(kAlgorithms)];
  const std::string custom(in.piece());
  if (algorithm.empty()) algorithm = custom;
  const std::string comment(in.piece());
  const std::string pub(in.piece());
  const std::string priv(in.rest());
  if (algorithm.find_first_of("\r\n") != std::string_view::npos ||
      comment.find_first_of("\r\n") != std::string_view::npos)
    return 0;

  std::string macdata;
  put_string(macdata, algorithm);
  put_string(macdata, "none");
  put_string(macdata, comment);
  put_string(macdata, pub);
  put_string(macdata, priv);
  const std::string mac = version == 2
                              ? hmac(EVP_sha1(), sha1("putty-private-key-file-mac-key"), macdata)
                              : hmac(EVP_sha256(), "", macdata);
  const std::string pub64 = base64_encode(pub), priv64 = base64_encode(priv);
  std::string ppk =
      "PuTTY-User-Key-File-" + std::to_string(version) + ": " + std::string(algorithm) + "\n";
  ppk += "Encryption: none\nComment: " + comment + "\n";
  ppk += "Public-Lines: " + std::to_string(line_count(pub64)) + "\n" + lines(pub64);
  ppk += "Private-Lines: " + std::to_string(line_count(priv64)) + "\n" + lines(priv64);
  ppk += "Private-MAC: " + hex(mac) + "\n";

  auto got = putty_key_to_openssh(ppk, "");
  if (!got) {
    check(got.error().kind == KeyFileErrorKind::Unreadable && !got.error().detail.empty(),
          "a reason is given");
    return 0;
  }
  auto blob = armoured_blob(*got);
  check(blob && blob->starts_with(std::string_view("openssh-key-v1\0", 15)),
        "the key is OpenSSH armoured");
  std::string header(std::string_view("openssh-key-v1\0", 15));
  put_string(header, "none");
  put_string(header, "none");
  put_string(header, "");
  header += std::string("\0\0\0\1", 4);
  put_string(header, pub);
  check(blob->starts_with(header), "the OpenSSH key carries the file's public key");
  return 0;
}
