// A small HTTPS server on loopback for tests and benches of the program's HTTP client: a CA
// and a server certificate (127.0.0.1, localhost) made in memory with OpenSSL, the CA written
// to a PEM file for the client to trust, and one thread per connection answering scripted
// replies. Also a plain-HTTP twin for the cases a client must refuse. Header-only, so bench/
// uses it too. Handlers run on the server's threads.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/ascii.h"

#include "support/loopback.h"

namespace tavoln::test {

struct HttpRequest {
  std::string method;
  std::string path;
  std::string head;  // the request line and headers as received
  // The value of header `name` (case-insensitive), or "".
  std::string header(std::string_view name) const {
    const std::string lower_head = db::ascii_lower(head);
    const std::string key = "\r\n" + db::ascii_lower(name) + ":";
    auto at = lower_head.find(key);
    if (at == std::string::npos) return {};
    auto start = at + key.size();
    auto end = head.find("\r\n", start);
    std::string v = head.substr(start, end - start);
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    return v;
  }
};

// One accepted connection, TLS or plain.
class HttpConn {
 public:
  virtual ~HttpConn() = default;
  virtual bool send(std::string_view bytes) = 0;
  // Blocks until the client closes the connection (or the server goes).
  virtual void wait_closed() = 0;

  // A whole reply with Content-Length; the connection closes after it.
  bool reply(int status, std::string_view body, std::string_view extra_headers = {}) {
    return send(head(status, extra_headers) + "Content-Length: " + std::to_string(body.size()) +
                "\r\n\r\n") &&
           send_body(body);
  }
  // The status line and headers (without the blank line's end).
  static std::string head(int status, std::string_view extra_headers = {}) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n";
    out += extra_headers;
    return out;
  }
  bool send_body(std::string_view body) {
    constexpr std::size_t kChunk = 64 * 1024;
    for (std::size_t at = 0; at < body.size(); at += kChunk)
      if (!send(body.substr(at, kChunk))) return false;
    return true;
  }
};

using HttpHandler = std::function<void(const HttpRequest&, HttpConn&)>;

namespace https_detail {

inline EVP_PKEY* new_key() { return EVP_EC_gen("P-256"); }

inline void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

inline X509* new_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key,
                      long serial, bool ca) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509* signer = issuer ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  if (ca) {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
    add_ext(cert, signer, NID_authority_key_identifier, "keyid");
  }
  X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256());
  return cert;
}

class TlsConn : public HttpConn {
 public:
  explicit TlsConn(SSL* ssl) : ssl_(ssl) {}
  bool send(std::string_view bytes) override {
    while (!bytes.empty()) {
      int n = SSL_write(ssl_, bytes.data(),
                        static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void wait_closed() override {
    char buf[4096];
    while (SSL_read(ssl_, buf, sizeof buf) > 0) {
    }
  }

 private:
  SSL* ssl_;
};

class PlainConn : public HttpConn {
 public:
  explicit PlainConn(int fd) : fd_(fd) {}
  bool send(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void wait_closed() override {
    char buf[4096];
    while (::recv(fd_, buf, sizeof buf, 0) > 0) {
    }
  }

 private:
  int fd_;
};

// Reads up to the blank line; false when the client went first.
template <typename Read>
bool read_request(Read read, HttpRequest& out) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (read(&c) <= 0 || head.size() > 65536) return false;
    head += c;
  }
  out.head = head;
  auto sp = head.find(' ');
  auto sp2 = head.find(' ', sp + 1);
  out.method = head.substr(0, sp);
  out.path = head.substr(sp + 1, sp2 - sp - 1);
  return true;
}

}  // namespace https_detail

// The CA and the server certificate; the CA's PEM file lives in `dir`.
class TestCa {
 public:
  explicit TestCa(const std::filesystem::path& dir) {
    ca_key_ = https_detail::new_key();
    ca_ = https_detail::new_cert(ca_key_, "Tavoln Test Update CA", nullptr, nullptr, 1, true);
    key_ = https_detail::new_key();
    cert_ = https_detail::new_cert(key_, "127.0.0.1", ca_, ca_key_, 2, false);
    ca_file_ = (dir / "update-ca.pem").string();
    if (FILE* f = std::fopen(ca_file_.c_str(), "w")) {
      PEM_write_X509(f, ca_);
      std::fclose(f);
    }
  }
  ~TestCa() {
    X509_free(cert_);
    X509_free(ca_);
    EVP_PKEY_free(key_);
    EVP_PKEY_free(ca_key_);
  }
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;
  const std::string& ca_file() const { return ca_file_; }
  X509* cert() const { return cert_; }
  EVP_PKEY* key() const { return key_; }

 private:
  EVP_PKEY* ca_key_ = nullptr;
  X509* ca_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  std::string ca_file_;
};

// Serves HTTPS on a free loopback port with `handle`, one request per connection.
class HttpsServer {
 public:
  HttpsServer(const TestCa& ca, HttpHandler handle) : handle_(std::move(handle)) {
    ::signal(SIGPIPE, SIG_IGN);
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, ca.cert());
    SSL_CTX_use_PrivateKey(ctx_, ca.key());
    server_ = std::make_unique<LoopbackServer>([this](int fd, int) { serve(fd); }, 64);
  }
  ~HttpsServer() {
    server_.reset();
    SSL_CTX_free(ctx_);
  }
  std::uint16_t port() const { return server_->port(); }
  std::string url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port()) + std::string(path);
  }
  int requests() const { return requests_.load(); }
  HttpRequest last_request() const {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  void serve(int fd) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    HttpRequest request;
    if (SSL_accept(ssl) == 1 &&
        https_detail::read_request([ssl](char* c) { return SSL_read(ssl, c, 1); }, request)) {
      {
        std::lock_guard lock(mutex_);
        last_ = request;
      }
      ++requests_;
      https_detail::TlsConn conn(ssl);
      handle_(request, conn);
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
  }

  HttpHandler handle_;
  SSL_CTX* ctx_ = nullptr;
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  HttpRequest last_;
  std::unique_ptr<LoopbackServer> server_;  // last: its threads go before the rest
};

// The same over plain HTTP.
class PlainHttpServer {
 public:
  explicit PlainHttpServer(HttpHandler handle) : handle_(std::move(handle)) {
    server_ = std::make_unique<LoopbackServer>(
        [this](int fd, int) {
          HttpRequest request;
          if (!https_detail::read_request([fd](char* c) { return ::recv(fd, c, 1, 0); }, request))
            return;
          ++requests_;
          https_detail::PlainConn conn(fd);
          handle_(request, conn);
        },
        16);
  }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + std::string(path);
  }
  int requests() const { return requests_.load(); }

 private:
  HttpHandler handle_;
  std::atomic<int> requests_{0};
  std::unique_ptr<LoopbackServer> server_;
};

}  // namespace tavoln::test
