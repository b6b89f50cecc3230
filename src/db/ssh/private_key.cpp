// Private key decoding: the PuTTY .ppk reader and the hand-off of every format to libssh.
#include "db/ssh/private_key.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "db/base/parse_int.h"
#include "db/ssh/known_hosts.h"
#include "db/ssh/libssh_loader.h"
#include "platform/try.h"

namespace tavoln::db {
namespace {

constexpr unsigned long kMaxArgon2MemoryKib = 1ul << 18;
constexpr unsigned long kMaxArgon2WorkKib = 1ul << 22;  // memory times passes

KeyFileError unreadable(std::string detail) {
  return {KeyFileErrorKind::Unreadable, std::move(detail)};
}

// Reads SSH wire-format fields.
class WireReader {
 public:
  explicit WireReader(std::string_view d) : d_(d) {}
  std::optional<std::string_view> string() {
    if (d_.size() < 4) return std::nullopt;
    auto b = [&](size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(d_[i]));
    };
    std::uint32_t n = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
    if (n > d_.size() - 4) return std::nullopt;
    std::string_view s = d_.substr(4, n);
    d_.remove_prefix(4 + n);
    return s;
  }

 private:
  std::string_view d_;
};

void put_u32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}
void put_string(std::string& out, std::string_view s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out.append(s);
}

std::optional<std::string> hex_decode(std::string_view h) {
  if (h.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < h.size(); i += 2) {
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = nib(h[i]), lo = nib(h[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string sha1(std::string_view a, std::string_view b) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  EVP_DigestUpdate(ctx, a.data(), a.size());
  EVP_DigestUpdate(ctx, b.data(), b.size());
  EVP_DigestFinal_ex(ctx, md.data(), &len);
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(md.data()), len);
}

std::string hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &len);
  return std::string(reinterpret_cast<char*>(out.data()), len);
}

std::optional<std::string> aes256_cbc_decrypt(std::string_view key, std::string_view iv,
                                              std::string_view data) {
  if (data.size() % 16 != 0) return std::nullopt;
  std::string out(data.size(), '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n1 = 0, n2 = 0;
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                               reinterpret_cast<const unsigned char*>(key.data()),
                               reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                              reinterpret_cast<const unsigned char*>(data.data()),
                              static_cast<int>(data.size())) == 1 &&
            EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  out.resize(static_cast<size_t>(n1) + static_cast<size_t>(n2));
  return out;
}

// Wipes a secret-holding string before it is released.
struct Wipe {
  std::string& s;
  ~Wipe() { OPENSSL_cleanse(s.data(), s.size()); }
};

// The OpenSSH private section for one key, from PuTTY's public and private blobs.
std::expected<std::string, KeyFileError> openssh_private_fields(std::string_view algorithm,
                                                                std::string_view pub,
                                                                std::string_view priv) {
  WireReader p(pub), s(priv);
  std::string out;
  auto bad = [] { return std::unexpected(unreadable("o arquivo PuTTY está corrompido")); };
  if (!p.string()) return bad();  // the type name
  if (algorithm == "ssh-ed25519") {
    auto pk = p.string();
    auto seed = s.string();
    if (!pk || !seed || pk->size() != 32 || seed->size() != 32) return bad();
    put_string(out, algorithm);
    put_string(out, *pk);
    put_string(out, std::string(*seed) + std::string(*pk));
    return out;
  }
  if (algorithm == "ssh-rsa") {
    auto e = p.string(), n = p.string();
    auto d = s.string(), pp = s.string(), q = s.string(), iqmp = s.string();
    if (!e || !n || !d || !pp || !q || !iqmp) return bad();
    put_string(out, algorithm);
    for (auto f : {*n, *e, *d, *iqmp, *pp, *q}) put_string(out, f);
    return out;
  }
  if (algorithm.starts_with("ecdsa-sha2-")) {
    auto curve = p.string(), q = p.string();
    auto d = s.string();
    if (!curve || !q || !d) return bad();
    put_string(out, algorithm);
    put_string(out, *curve);
    put_string(out, *q);
    put_string(out, *d);
    return out;
  }
  return std::unexpected(unreadable(fmt::format("tipo de chave não suportado ({})", algorithm)));
}

std::string armour_openssh(std::string_view pub, std::string_view fields,
                           std::string_view comment) {
  std::string section;
  std::uint32_t check = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&check), sizeof check);
  put_u32(section, check);
  put_u32(section, check);
  section.append(fields);
  put_string(section, comment);
  for (char pad = 1; section.size() % 8 != 0; ++pad) section += pad;

  std::string blob = "openssh-key-v1";
  blob += '\0';
  put_string(blob, "none");
  put_string(blob, "none");
  put_string(blob, "");
  put_u32(blob, 1);
  put_string(blob, pub);
  put_string(blob, section);
  OPENSSL_cleanse(section.data(), section.size());

  std::string b64 = base64_encode(blob);
  OPENSSL_cleanse(blob.data(), blob.size());
  std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  for (size_t i = 0; i < b64.size(); i += 70) text += b64.substr(i, 70) + "\n";
  text += "-----END OPENSSH PRIVATE KEY-----\n";
  OPENSSL_cleanse(b64.data(), b64.size());
  return text;
}

// Whether an OpenSSH or PEM key text is protected by a passphrase.
bool openssh_or_pem_encrypted(std::string_view text) {
  if (text.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos) return true;
  if (text.find("BEGIN ENCRYPTED PRIVATE KEY") != std::string_view::npos) return true;
  constexpr std::string_view begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
  size_t b = text.find(begin);
  if (b == std::string_view::npos) return false;
  size_t e = text.find("-----END", b + begin.size());
  std::string_view body =
      text.substr(b + begin.size(),
                  e == std::string_view::npos ? std::string_view::npos : e - b - begin.size());
  std::string compact;
  for (char c : body)
    if (c != '\n' && c != '\r' && c != ' ') compact += c;
  std::optional<std::string> blob = base64_decode(compact);
  if (!blob || !blob->starts_with(std::string_view("openssh-key-v1\0", 15))) return false;
  WireReader r(std::string_view(*blob).substr(15));
  auto cipher = r.string();
  return cipher && *cipher != "none";
}

}  // namespace

std::expected<std::string, KeyFileError> putty_key_to_openssh(std::string_view ppk,
                                                              std::string_view passphrase) {
  // Header lines "Name: value", with the public and private Base64 bodies after their
  // line-count headers.
  std::map<std::string, std::string, std::less<>> h;
  std::string pub_b64, priv_b64;
  std::set<std::string, std::less<>> seen;
  int version = 0;
  std::istringstream in{std::string(ppk)};
  std::string line;
  auto next = [&](std::string& l) {
    if (!std::getline(in, l)) return false;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return true;
  };
  // The layout is strict, as puttygen writes it: the version line first, then one
  // "Name: value" line per field, each field once. A lenient reader would take its fields
  // from wherever they turn up in a file that is not a key.
  bool first = true;
  while (next(line)) {
    size_t colon = line.find(": ");
    if (colon == std::string::npos) {
      if (line.empty() && !first) continue;
      return std::unexpected(unreadable(first ? "não é um arquivo de chave PuTTY"
                                              : "o arquivo PuTTY está corrompido"));
    }
    std::string name = line.substr(0, colon), value = line.substr(colon + 2);
    if (first != name.starts_with("PuTTY-User-Key-File-"))
      return std::unexpected(unreadable(first ? "não é um arquivo de chave PuTTY"
                                              : "o arquivo PuTTY está corrompido"));
    first = false;
    if (name == "PuTTY-User-Key-File-2") version = 2;
    if (name == "PuTTY-User-Key-File-3") version = 3;
    if (name.starts_with("PuTTY-User-Key-File-")) name = "Algorithm";
    if (!seen.insert(name).second)
      return std::unexpected(unreadable("o arquivo PuTTY está corrompido"));
    if (name == "Public-Lines" || name == "Private-Lines") {
      const int count = parse_int<int>(value).value_or(-1);
      if (count < 0 || count > 4096)
        return std::unexpected(unreadable("o arquivo PuTTY está corrompido"));
      std::string& body = name == "Public-Lines" ? pub_b64 : priv_b64;
      for (int i = 0; i < count; ++i) {
        std::string l;
        if (!next(l)) return std::unexpected(unreadable("o arquivo PuTTY está incompleto"));
        body += l;
      }
      continue;
    }
    h[name] = value;
  }
  if (version == 0) return std::unexpected(unreadable("não é um arquivo de chave PuTTY"));
  const std::string algorithm = h["Algorithm"];
  const std::string encryption = h["Encryption"];
  const std::string comment = h["Comment"];
  auto pub = base64_decode(pub_b64);
  auto priv = base64_decode(priv_b64);
  auto mac = hex_decode(h["Private-MAC"]);
  if (!pub || !priv || !mac) return std::unexpected(unreadable("o arquivo PuTTY está corrompido"));
  std::string& secret = *priv;
  Wipe wipe_priv{secret};

  bool encrypted = encryption != "none";
  if (encrypted && encryption != "aes256-cbc") {
    return std::unexpected(unreadable(fmt::format("cifra não suportada ({})", encryption)));
  }
  if (encrypted && passphrase.empty())
    return std::unexpected(KeyFileError{KeyFileErrorKind::NeedsPassphrase, {}});
  std::string_view pass = encrypted ? passphrase : std::string_view();

  std::string cipher_key, iv, mac_key;
  Wipe w1{cipher_key}, w2{iv}, w3{mac_key};
  const EVP_MD* mac_md = EVP_sha1();
  if (version == 2) {
    std::string k = sha1(std::string("\0\0\0\0", 4), pass) + sha1(std::string("\0\0\0\1", 4), pass);
    cipher_key = k.substr(0, 32);
    OPENSSL_cleanse(k.data(), k.size());
    iv.assign(16, '\0');
    mac_key = sha1("putty-private-key-file-mac-key", pass);
  } else {
    mac_md = EVP_sha256();
    if (encrypted) {
      const std::string& kdf = h["Key-Derivation"];
      const bool known_kdf = kdf == "Argon2id" || kdf == "Argon2i" || kdf == "Argon2d";
      const argon2_type type = kdf == "Argon2i"   ? Argon2_i
                               : kdf == "Argon2d" ? Argon2_d
                                                  : Argon2_id;
      auto salt = hex_decode(h["Argon2-Salt"]);
      const unsigned long passes = parse_int<unsigned long>(h["Argon2-Passes"]).value_or(0);
      const unsigned long lanes = parse_int<unsigned long>(h["Argon2-Parallelism"]).value_or(0);
      const unsigned long memory = parse_int<unsigned long>(h["Argon2-Memory"]).value_or(0);
      // Bounds keep a hostile file from asking for gigabytes or minutes: at most 256 MiB
      // (puttygen's default is 8 MiB) and about 4 GiB of hashing in all.
      if (!known_kdf || !salt || memory == 0 || memory > kMaxArgon2MemoryKib || passes == 0 ||
          passes > kMaxArgon2WorkKib / memory || lanes == 0 || lanes > 64) {
        return std::unexpected(unreadable("parâmetros de derivação da chave PuTTY inválidos"));
      }
      std::string out(80, '\0');
      int rc =
          argon2_hash(static_cast<uint32_t>(passes), static_cast<uint32_t>(memory),
                      static_cast<uint32_t>(lanes), pass.data(), pass.size(), salt->data(),
                      salt->size(), out.data(), out.size(), nullptr, 0, type, ARGON2_VERSION_13);
      if (rc != ARGON2_OK) {
        return std::unexpected(
            unreadable(fmt::format("falha na derivação da chave ({})", argon2_error_message(rc))));
      }
      cipher_key = out.substr(0, 32);
      iv = out.substr(32, 16);
      mac_key = out.substr(48, 32);
      OPENSSL_cleanse(out.data(), out.size());
    }
  }
  if (encrypted) {
    auto plain = aes256_cbc_decrypt(cipher_key, iv, secret);
    if (!plain) return std::unexpected(unreadable("o arquivo PuTTY está corrompido"));
    OPENSSL_cleanse(secret.data(), secret.size());
    secret = std::move(*plain);
  }
  std::string macdata;
  put_string(macdata, algorithm);
  put_string(macdata, encryption);
  put_string(macdata, comment);
  put_string(macdata, *pub);
  put_string(macdata, secret);
  std::string expected_mac = hmac(mac_md, mac_key, macdata);
  OPENSSL_cleanse(macdata.data(), macdata.size());
  if (expected_mac.size() != mac->size() ||
      CRYPTO_memcmp(expected_mac.data(), mac->data(), mac->size()) != 0) {
    return std::unexpected(
        unreadable(encrypted ? "senha da chave incorreta" : "o arquivo PuTTY está corrompido"));
  }
  TAVOLN_TRY(auto fields, openssh_private_fields(algorithm, *pub, secret));
  std::string text = armour_openssh(*pub, fields, comment);
  OPENSSL_cleanse(fields.data(), fields.size());
  return text;
}

std::expected<SshKeyPtr, KeyFileError> load_private_key(const std::filesystem::path& file,
                                                        std::string_view passphrase) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(unreadable("o arquivo não pode ser aberto"));
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = std::move(ss).str();
  Wipe wipe_text{text};

  if (text.starts_with("PuTTY-User-Key-File-")) {
    TAVOLN_TRY(auto converted, putty_key_to_openssh(text, passphrase));
    text.swap(converted);
    OPENSSL_cleanse(converted.data(), converted.size());
    passphrase = {};
  } else if (passphrase.empty() && openssh_or_pem_encrypted(text)) {
    return std::unexpected(KeyFileError{KeyFileErrorKind::NeedsPassphrase, {}});
  }
  std::string pass(passphrase);
  Wipe wipe_pass{pass};
  ssh_key key = nullptr;
  int rc = libssh().ssh_pki_import_privkey_base64(
      text.c_str(), pass.empty() ? nullptr : pass.c_str(), nullptr, nullptr, &key);
  if (rc != SSH_OK || !key) {
    bool encrypted = openssh_or_pem_encrypted(text);
    return std::unexpected(unreadable(encrypted ? "senha da chave incorreta"
                                                : "o arquivo não é uma chave privada reconhecida"));
  }
  return SshKeyPtr(key);
}

std::string key_file_error_message(const std::filesystem::path& file, const KeyFileError& e) {
  if (e.kind == KeyFileErrorKind::NeedsPassphrase) {
    return fmt::format("A chave {} tem senha: informe a senha da chave", file.string());
  }
  return fmt::format("Não foi possível ler a chave {}: {}", file.string(), e.detail);
}

}  // namespace tavoln::db
