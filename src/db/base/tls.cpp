// TLS connectors: CA bundles, PEM and PKCS#12 client identities checked with OpenSSL before
// any network traffic, and private temporary files that live as long as the connection.
#include "db/base/tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/base/ascii.h"
#include "db/base/network_messages.h"
#include "platform/os_errors.h"
#include "platform/private_files.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

namespace fs = std::filesystem;

// Takes the oldest entry from OpenSSL's per-thread error queue, usually the root cause, and drops
// the rest so that a later failure cannot report leftovers from this one. Call it straight after
// the failing OpenSSL call, on the same thread.
std::string openssl_error() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return "erro desconhecido";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return openssl_reason_text(buf);
}

// Reads in binary mode, so DER data such as PKCS#12 arrives unchanged. An empty file is not an
// error here: it gives an empty string, which the parsing in build_tls_setup then turns down.
std::expected<std::string, std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(platform::os_error_text(errno));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::unexpected(std::string("erro de leitura"));
  return s.str();
}

// A private folder (0700) for one connection's files, removed with everything in it when the
// last holder lets go.
struct TempFolder {
  // The destructor deletes this directory, so exactly one TempFolder may stand for it. Share the
  // object through its shared_ptr; a copy would delete the files while the other holder still
  // needs them.
  fs::path dir;
  ~TempFolder() {
    // The error_code overload keeps remove_all from throwing file-system errors out of a
    // destructor; a folder that cannot be removed is left behind.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

constexpr const char* kFolderPrefix = "tavoln-tls";

// The folder name starts with kFolderPrefix, the same prefix remove_stale_tls_files searches for.
// Changing it in only one of the two places would leave old folders uncollected.
std::expected<std::shared_ptr<TempFolder>, std::string> make_temp_folder() {
  auto dir = platform::make_private_temp_dir(kFolderPrefix);
  if (!dir) return std::unexpected("Não foi possível preparar o SSL: " + dir.error());
  auto folder = std::make_shared<TempFolder>();
  folder->dir = *dir;
  return folder;
}

// Returns the path as text for libpq. The path is usable only while the TempFolder lives, so
// whoever keeps it must keep the folder too.
std::expected<std::string, std::string> write_private(const TempFolder& folder, const char* name,
                                                      const std::string& bytes) {
  fs::path p = folder.dir / name;
  if (!platform::write_new_private_file(p, bytes))
    return std::unexpected(std::string("Não foi possível preparar o SSL: falha ao gravar ") +
                           p.string());
  return p.string();
}

// OpenSSL's own rule for its default bundle: the environment variable wins when it is set and not
// empty, otherwise the built-in path applies. The file is not checked for existence here.
std::string system_ca_file() {
  const char* env = std::getenv(X509_get_default_cert_file_env());
  return env && *env ? env : X509_get_default_cert_file();
}

// Frees an OpenSSL object at scope exit, which covers the many early returns below. Holders stay
// in the scope that made them, since a copy would free the same object twice.
template <typename T, void (*Free)(T*)>
struct Ossl {
  T* p = nullptr;
  ~Ossl() {
    if (p) Free(p);
  }
};

}  // namespace

void remove_stale_tls_files() { platform::remove_stale_private_dirs(kFolderPrefix); }

bool is_pkcs12_file(const SslFiles& files) {
  if (!files.cert) return false;
  // Looking at the file name alone keeps a dot in a directory from counting: "/ids.p12/client" has
  // no extension, while "/ids/client.P12" gives "p12" after lowering.
  std::string name = fs::path(*files.cert).filename().string();
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  ascii_lower_in_place(ext);
  return ext == "p12" || ext == "pfx";
}

std::expected<std::shared_ptr<const TlsSetup>, std::string> build_tls_setup(SslMode mode,
                                                                            const SslFiles& files) {
  if (mode == SslMode::Disable) return nullptr;
  // A CA file turns chain checking on even in the weaker modes. Prefer with a CA therefore becomes
  // "verify-ca" with plaintext_fallback set, and Prefer without one becomes "require" with the
  // same flag. Only VerifyFull checks the host name.
  const bool check_chain = mode == SslMode::VerifyCa || mode == SslMode::VerifyFull || files.ca;
  const bool check_host = mode == SslMode::VerifyFull;
  auto tls = std::make_shared<TlsSetup>();
  tls->sslmode = check_host ? "verify-full" : check_chain ? "verify-ca" : "require";
  tls->plaintext_fallback = mode == SslMode::Prefer;
  std::shared_ptr<TempFolder> folder;
  // Creates the folder on first use and reuses it afterwards, so a set-up that needs no private
  // file touches no temporary directory, and one that needs several keeps them together.
  auto need_folder = [&]() -> std::expected<void, std::string> {
    if (folder) return {};
    TAVOLN_TRY(auto f, make_temp_folder());
    folder = f;
    return {};
  };

  if (files.ca) {
    auto pem = read_file(*files.ca);
    if (!pem) return std::unexpected("Não foi possível ler a CA " + *files.ca + ": " + pem.error());
    Ossl<BIO, BIO_free_all> bio{BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()))};
    // Parses only the first certificate, as proof that the file is PEM; the whole text still goes
    // into the bundle, so further certificates in it are kept.
    Ossl<X509, X509_free> cert{PEM_read_bio_X509(bio.p, nullptr, nullptr, nullptr)};
    if (!cert.p)
      return std::unexpected(*files.ca + " não é um certificado PEM válido: " + openssl_error());
    // The CA is trusted next to the system's roots: one bundle file for libpq.
    std::string bundle = *pem + "\n";
    // The newline added above keeps the last END line of the user's file apart from the first
    // BEGIN line of the system bundle. An unreadable system bundle is no error: the user's CA then
    // stands alone.
    if (auto sys = read_file(system_ca_file())) bundle += *sys;
    TAVOLN_CHECK(need_folder());
    TAVOLN_TRY(auto path, write_private(*folder, "root.crt", bundle));
    tls->rootcert = path;
  } else if (check_chain) {
    tls->rootcert = system_ca_file();
  }

  // The key matters only together with a certificate; files.key set alone is ignored.
  if (files.cert) {
    auto cert_bytes = read_file(*files.cert);
    if (!cert_bytes)
      return std::unexpected("Não foi possível ler " + *files.cert + ": " + cert_bytes.error());
    if (is_pkcs12_file(files)) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(cert_bytes->data());
      // d2i_PKCS12 advances the pointer it is given, hence the separate variable p.
      Ossl<PKCS12, PKCS12_free> p12{d2i_PKCS12(nullptr, &p, static_cast<long>(cert_bytes->size()))};
      EVP_PKEY* key = nullptr;
      X509* cert = nullptr;
      STACK_OF(X509)* chain = nullptr;
      // The empty password opens only files made without one. PKCS12_parse hands over ownership of
      // key, cert and chain, and the test also refuses a file that lacks either the key or the
      // certificate.
      if (!p12.p || !PKCS12_parse(p12.p, "", &key, &cert, &chain) || !key || !cert) {
        if (key) EVP_PKEY_free(key);
        if (cert) X509_free(cert);
        if (chain) sk_X509_pop_free(chain, X509_free);
        return std::unexpected(
            "Não foi possível abrir o PKCS#12 do cliente (arquivos com senha ainda não são aceitos): " +
            openssl_error());
      }
      // libpq reads PEM files: the identity is written out, private, for this connection only.
      auto to_pem = [](auto write) {
        Ossl<BIO, BIO_free_all> out{BIO_new(BIO_s_mem())};
        write(out.p);
        char* data = nullptr;
        long n = BIO_get_mem_data(out.p, &data);
        // The memory belongs to the BIO, so the bytes are copied into the string before the BIO is
        // freed on return.
        return std::string(data, static_cast<std::size_t>(n));
      };
      // The client's own certificate must come first and its chain after it, the order in which
      // libpq's loading of a certificate chain file expects them.
      std::string cert_pem = to_pem([&](BIO* b) {
        PEM_write_bio_X509(b, cert);
        for (int i = 0; chain && i < sk_X509_num(chain); ++i)
          PEM_write_bio_X509(b, sk_X509_value(chain, i));
      });
      std::string key_pem = to_pem(
          [&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
      // Freed by hand before the steps below, because each of them can return early and these
      // pointers have no holder.
      EVP_PKEY_free(key);
      X509_free(cert);
      if (chain) sk_X509_pop_free(chain, X509_free);
      TAVOLN_CHECK(need_folder());
      TAVOLN_TRY(auto c, write_private(*folder, "client.crt", cert_pem));
      TAVOLN_TRY(auto k, write_private(*folder, "client.key", key_pem));
      tls->cert = c;
      tls->key = k;
    } else {
      if (!files.key)
        return std::unexpected(
            std::string("Informe também a chave privada do certificado do cliente"));
      auto key_bytes = read_file(*files.key);
      if (!key_bytes)
        return std::unexpected("Não foi possível ler " + *files.key + ": " + key_bytes.error());
      Ossl<BIO, BIO_free_all> cbio{
          BIO_new_mem_buf(cert_bytes->data(), static_cast<int>(cert_bytes->size()))};
      Ossl<X509, X509_free> cert{PEM_read_bio_X509(cbio.p, nullptr, nullptr, nullptr)};
      Ossl<BIO, BIO_free_all> kbio{
          BIO_new_mem_buf(key_bytes->data(), static_cast<int>(key_bytes->size()))};
      // An empty pass phrase callback: an encrypted key fails here instead of prompting.
      auto no_pass = [](char*, int, int, void*) -> int { return 0; };
      Ossl<EVP_PKEY, EVP_PKEY_free> key{PEM_read_bio_PrivateKey(kbio.p, nullptr, no_pass, nullptr)};
      // Also checks that the key belongs to the certificate, so a mismatched pair is reported here
      // and not during the handshake.
      if (!cert.p || !key.p || X509_check_private_key(cert.p, key.p) != 1) {
        return std::unexpected(
            "Certificado ou chave do cliente inválidos (a chave precisa ser PEM PKCS#8, \"BEGIN "
            "PRIVATE KEY\"; converta com: openssl pkcs8 -topk8 -nocrypt -in chave.pem -out "
            "chave-pkcs8.pem): " +
            openssl_error());
      }
      tls->cert = *files.cert;
      tls->key = *files.key;
      struct stat st {};
      // The mask picks the group and other bits: 0640 leaves 040 and leads to a copy, 0600 leaves
      // 0 and the user's path is used directly.
      if (::stat(files.key->c_str(), &st) == 0 && (st.st_mode & 077)) {
        // libpq refuses a key that others can read; a private copy keeps the user's file as is.
        TAVOLN_CHECK(need_folder());
        TAVOLN_TRY(auto k, write_private(*folder, "client.key", *key_bytes));
        tls->key = k;
      }
    }
  }
  // Ties the folder's life to the set-up: the last holder of the TlsSetup removes the files. It
  // stays null when no private file was written.
  tls->owned_files = folder;
  return tls;
}

}  // namespace tavoln::db
