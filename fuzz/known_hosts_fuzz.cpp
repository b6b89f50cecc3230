// Fuzzes the known_hosts reader: any file text gives a verdict without a crash; Base64
// decodes what it encodes; and a line as record_host_key writes it, plain or hashed the way
// ssh-keygen -H hashes it, decides for its host and key whatever text comes before it,
// unless that text revokes the key or lists another key of the type for the host.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "db/base/utf8.h"
#include "db/ssh/known_hosts.h"
#include "support/fuzz_input.h"

namespace {

using namespace tavoln::db;
using tavoln::fuzz::check;

std::string hashed(std::string_view salt, std::string_view host_text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int len = 0;
  HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()),
       reinterpret_cast<const unsigned char*>(host_text.data()), host_text.size(), mac.data(),
       &len);
  return "|1|" + base64_encode(salt) + "|" +
         base64_encode(std::string_view(reinterpret_cast<char*>(mac.data()), len));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavoln::fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  const std::uint16_t port = in.u16();
  const std::string host(in.piece());
  const std::string type(in.piece());
  const std::string key_rest(in.piece());
  const std::string salt(in.piece());
  const std::string_view content = in.rest();

  SshHostKey key;
  key.type = type.empty() ? "ssh-ed25519" : type;
  put_u32(key.blob, static_cast<std::uint32_t>(key.type.size()));
  key.blob += key.type;
  key.blob += key_rest;
  check(ssh_blob_type(key.blob) == key.type, "a blob names its type");
  check(base64_decode(base64_encode(key.blob)) == key.blob, "Base64 round-trips");
  check(base64_decode(base64_encode(key_rest, false) +
                      std::string((3 - key_rest.size() % 3) % 3, '=')) == key_rest,
        "unpadded Base64 with its padding added round-trips");
  (void)ssh_blob_type(content);
  (void)base64_decode(content);

  const KnownHostsLookup plain = known_hosts_lookup_text(content, host, port, key);

  // A host and a key type that fit on a line.
  auto fits = [](std::string_view s) {
    return !s.empty() && s.find_first_of(" \t\r\n,#@") == std::string_view::npos &&
           is_valid_utf8(s) && !s.starts_with("|");
  };
  if (!fits(host) || !fits(key.type)) return 0;
  const std::string host_text = known_hosts_host_text(host, port);
  const std::string pattern = mode & 1 ? hashed(salt, host_text) : host_text;
  std::string file(content);
  if (!file.empty() && file.back() != '\n') file += '\n';
  file += pattern + " " + key.type + " " + base64_encode(key.blob) + "\n";
  const KnownHostsLookup got = known_hosts_lookup_text(file, host, port, key);
  check(got.verdict != KnownHostsVerdict::NoDecision, "a recorded key decides");
  check(
      std::find(got.known_types.begin(), got.known_types.end(), key.type) != got.known_types.end(),
      "a recorded key's type is known");
  if (plain.verdict == KnownHostsVerdict::NoDecision || plain.verdict == KnownHostsVerdict::Trusted)
    check(got.verdict == KnownHostsVerdict::Trusted, "a recorded key is trusted");
  return 0;
}
