// Redis connections over POSIX sockets and OpenSSL: resolve, connect each address, TLS
// handshake and the handshake batch within the shared connect limit, then 120-second socket
// time-outs for the session.
#include "db/redis/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "db/base/connect_limit.h"
#include "db/base/messages.h"
#include "db/base/network_messages.h"
#include "db/base/tls.h"
#include "db/redis/errors.h"
#include "platform/os_errors.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

RedisIoError io_error_of(int e) {
  if (e == EAGAIN || e == EWOULDBLOCK || e == ETIMEDOUT)
    return {RedisIoKind::TimedOut, platform::os_error_text(e)};
  if (e == ECONNRESET || e == ECONNABORTED || e == EPIPE)
    return {RedisIoKind::Dropped, platform::os_error_text(e)};
  return {RedisIoKind::Other, platform::os_error_text(e)};
}

std::string tls_error_text() {
  std::string out;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += openssl_reason_text(buf);
  }
  return out.empty() ? std::string("falha no handshake") : out;
}

// Connects with a time limit; the socket comes back blocking, or -1 with errno set.
int connect_with_limit(const addrinfo* a, std::chrono::milliseconds limit) {
  int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
  if (fd < 0) return -1;
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    do rc = ::poll(&p, 1, static_cast<int>(limit.count()));
    while (rc < 0 && errno == EINTR);
    if (rc == 0) {
      ::close(fd);
      errno = ETIMEDOUT;
      return -1;
    }
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    rc = err ? -1 : 0;
    if (err) errno = err;
  }
  if (rc != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  fcntl(fd, F_SETFL, flags);
  return fd;
}

// The first byte the server sent during the TLS handshake, or -1 while it sent nothing.
long note_first_byte(BIO* bio, int oper, const char* data, std::size_t, int, long, int ret,
                     std::size_t* processed) {
  if (oper == (BIO_CB_READ | BIO_CB_RETURN) && ret > 0 && processed && *processed > 0) {
    int* first = reinterpret_cast<int*>(BIO_get_callback_arg(bio));
    if (*first < 0) *first = static_cast<unsigned char>(data[0]);
  }
  return ret;
}

// A TLS record starts with its content type: change_cipher_spec, alert, handshake or
// application data. Anything else (or silence) is a server that does not speak TLS here.
bool is_tls_record_start(int byte) { return byte >= 20 && byte <= 23; }

// How long a TLS server may take to answer the hello before a plain probe asks what listens.
constexpr std::chrono::milliseconds kTlsAnswerGrace{200};

// A plain PING on a connection of its own: whether the server answers it in RESP. A plain Redis
// never answers a TLS hello (it waits for the end of a line the hello never has), while a TLS
// server refuses the PING at once, with an alert or by closing.
bool answers_plain_ping(const addrinfo* a, std::chrono::milliseconds limit) {
  const int fd = connect_with_limit(a, limit);
  if (fd < 0) return false;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  static constexpr std::string_view kPing = "*1\r\n$4\r\nPING\r\n";
  char first = 0;
  ssize_t got = -1;
  if (::send(fd, kPing.data(), kPing.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(kPing.size())) {
    do got = ::recv(fd, &first, 1, 0);
    while (got < 0 && errno == EINTR);
  }
  ::close(fd);
  return got == 1 && std::string_view("+-:$*%_,#!=(|>~").find(first) != std::string_view::npos;
}

// After the hello went out: whether the server stays silent past the grace and answers a plain
// PING instead. The socket is left blocking.
bool plain_server_behind(int fd, SSL* ssl, const addrinfo* a, std::chrono::milliseconds limit) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const int sent = SSL_connect(ssl);  // the hello only: the answer is not there yet
  const bool waiting = sent != 1 && SSL_get_error(ssl, sent) == SSL_ERROR_WANT_READ;
  fcntl(fd, F_SETFL, flags);
  if (!waiting) return false;
  pollfd p{fd, POLLIN, 0};
  int rc = 0;
  do rc = ::poll(&p, 1, static_cast<int>(kTlsAnswerGrace.count()));
  while (rc < 0 && errno == EINTR);
  return rc == 0 && answers_plain_ping(a, limit);
}

void set_socket_timeouts(int fd, std::chrono::milliseconds limit) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  const timeval t{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

// The host without the brackets of an IPv6 literal, as the resolver and TLS take it.
std::string bare_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return std::string(host.substr(1, host.size() - 2));
  return std::string(host);
}

// The host as texts write it: an IPv6 literal in brackets, so its port stays apart.
std::string shown_host(std::string_view host) {
  const std::string bare = bare_host(host);
  return bare.find(':') != std::string::npos ? "[" + bare + "]" : bare;
}

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// A session's reads and writes, once it is open.
constexpr std::chrono::seconds kSessionIoLimit{120};

}  // namespace

std::expected<std::optional<RedisTlsSettings>, std::string> redis_tls_settings(
    SslMode mode, const SslFiles& files) {
  TAVOLN_TRY(auto built, build_tls_setup(mode, files));
  if (!built) return std::optional<RedisTlsSettings>();
  const TlsSetup& c = *built;
  RedisTlsSettings t;
  t.verify_chain = c.sslmode != "require";
  t.verify_host = c.sslmode == "verify-full";
  // The user's own file, not the bundle made for libpq: a chosen CA is the only one trusted.
  if (t.verify_chain && files.ca) t.ca_file = *files.ca;
  t.cert_file = c.cert;
  t.key_file = c.key;
  t.keep = built;
  return std::optional(std::move(t));
}

std::string redis_address_text(std::string_view host, std::uint16_t port) {
  return fmt::format("{}:{}", shown_host(host), port);
}

std::string encode_redis_commands(const std::vector<RedisCommand>& batch) {
  std::string out;
  for (const RedisCommand& c : batch) {
    out += fmt::format("*{}\r\n", c.size());
    for (const std::string& arg : c) {
      out += fmt::format("${}\r\n", arg.size());
      out += arg;
      out += "\r\n";
    }
  }
  return out;
}

RedisConnection::RedisConnection(int socket, int control, SSL_CTX* ctx, SSL* ssl)
    : socket_(socket),
      control_(control),
      ctx_(ctx),
      ssl_(ssl),
      reader_(*this),
      last_used_(std::chrono::steady_clock::now()) {}

RedisConnection::~RedisConnection() {
  if (ssl_) {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
  }
  if (ctx_) SSL_CTX_free(ctx_);
  ::close(socket_);
  if (control_ >= 0) ::close(control_);
}

std::expected<std::size_t, RedisIoError> RedisConnection::read_some(char* out, std::size_t n) {
  for (;;) {
    if (ssl_) {
      std::size_t got = 0;
      if (SSL_read_ex(ssl_, out, n, &got) == 1) return got;
      const int e = SSL_get_error(ssl_, 0);
      if (e == SSL_ERROR_ZERO_RETURN) return std::size_t{0};
      if (e == SSL_ERROR_SYSCALL) {
        ERR_clear_error();
        if (errno == EINTR) continue;
        if (errno == 0) return std::size_t{0};  // the peer closed without a TLS goodbye
        return std::unexpected(io_error_of(errno));
      }
      if (e == SSL_ERROR_WANT_READ) return std::unexpected(io_error_of(EAGAIN));
      return std::unexpected(RedisIoError{RedisIoKind::Other, tls_error_text()});
    }
    const ssize_t got = ::recv(socket_, out, n, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    return std::unexpected(io_error_of(errno));
  }
}

std::expected<void, RedisIoError> RedisConnection::write_all(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - at, 2147483647);
    if (ssl_) {
      std::size_t put = 0;
      if (SSL_write_ex(ssl_, bytes.data() + at, chunk, &put) != 1) {
        const int e = SSL_get_error(ssl_, 0);
        if (e == SSL_ERROR_SYSCALL && errno == EINTR) continue;
        if (e == SSL_ERROR_SYSCALL) return std::unexpected(io_error_of(errno ? errno : EPIPE));
        if (e == SSL_ERROR_WANT_WRITE) return std::unexpected(io_error_of(EAGAIN));
        return std::unexpected(RedisIoError{RedisIoKind::Other, tls_error_text()});
      }
      at += put;
      continue;
    }
    const ssize_t put = ::send(socket_, bytes.data() + at, chunk, MSG_NOSIGNAL);
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error_of(errno));
    }
    if (put == 0) return std::unexpected(RedisIoError{RedisIoKind::WriteZero, "nada foi escrito"});
    at += static_cast<std::size_t>(put);
  }
  return {};
}

std::expected<std::vector<RespValue>, RedisIoError> RedisConnection::write_commands_read_replies(
    const std::vector<RedisCommand>& batch) {
  TAVOLN_CHECK(write_all(encode_redis_commands(batch)));
  std::vector<RespValue> replies;
  replies.reserve(batch.size());
  while (replies.size() < batch.size()) {
    TAVOLN_TRY(auto v, read_resp_reply(reader_));
    replies.push_back(std::move(v));
  }
  last_used_ = std::chrono::steady_clock::now();
  return replies;
}

std::expected<RespValue, RedisIoError> RedisConnection::read_reply() {
  return read_resp_reply(reader_);
}

std::expected<std::unique_ptr<RedisConnection>, std::string> redis_connect(
    const RedisConnectOptions& options, std::uint32_t database,
    const std::optional<RedisTlsSettings>& tls, bool* server_without_tls) {
  if (server_without_tls) *server_without_tls = false;
  ignore_sigpipe();
  const std::string address = redis_address_text(options.host, options.port);
  const std::string host = bare_host(options.host);
  const std::string display_host = shown_host(options.host);
  const std::chrono::milliseconds limit = connect_limit();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(options.port);
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
    return std::unexpected(
        fmt::format("Não foi possível encontrar o servidor {} (o nome está certo?)", address));
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> guard(found, freeaddrinfo);
  int fd = -1;
  int last_error = 0;
  const addrinfo* used = nullptr;
  for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = connect_with_limit(a, limit);
    if (fd < 0) last_error = errno;
    else used = a;
  }
  if (fd < 0 && last_error == ETIMEDOUT)
    return std::unexpected(no_answer_message("servidor", display_host, options.port, limit));
  if (fd < 0)
    return std::unexpected(
        fmt::format("Não foi possível conectar em {}: {}", address,
                    found ? connect_error_text(last_error) : std::string("nenhum endereço")));
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The TLS handshake and the handshake batch wait no longer than the connect did.
  set_socket_timeouts(fd, limit);
  const int control = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (control < 0) {
    ::close(fd);
    return std::unexpected(std::string("Não foi possível preparar a conexão"));
  }
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  if (tls) {
    auto tls_failed = [&](const std::string& why) {
      if (ssl) SSL_free(ssl);
      if (ctx) SSL_CTX_free(ctx);
      ::close(fd);
      ::close(control);
      return std::unexpected(fmt::format("Falha no SSL/TLS com {}: {}", address, why));
    };
    ERR_clear_error();
    ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return tls_failed(tls_error_text());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (tls->ca_file.empty()) SSL_CTX_set_default_verify_paths(ctx);
    else if (SSL_CTX_load_verify_locations(ctx, tls->ca_file.c_str(), nullptr) != 1)
      return tls_failed(tls_error_text());
    if (!tls->cert_file.empty() &&
        (SSL_CTX_use_certificate_chain_file(ctx, tls->cert_file.c_str()) != 1 ||
         SSL_CTX_use_PrivateKey_file(
             ctx, (tls->key_file.empty() ? tls->cert_file : tls->key_file).c_str(),
             SSL_FILETYPE_PEM) != 1 ||
         SSL_CTX_check_private_key(ctx) != 1))
      return tls_failed(tls_error_text());
    SSL_CTX_set_verify(ctx, tls->verify_chain ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    ssl = SSL_new(ctx);
    if (!ssl) return tls_failed(tls_error_text());
    // An address is checked against the certificate's IP names and is no server name.
    const std::string server_name = bare_host(options.tls_server_name);
    const char* name = server_name.c_str();
    in6_addr probe{};
    const bool is_ip =
        inet_pton(AF_INET, name, &probe) == 1 || inet_pton(AF_INET6, name, &probe) == 1;
    if (!is_ip) SSL_set_tlsext_host_name(ssl, name);
    if (tls->verify_chain && tls->verify_host) {
      if (is_ip) X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name);
      else SSL_set1_host(ssl, name);
    }
    SSL_set_fd(ssl, fd);
    int first_byte = -1;
    BIO* rbio = SSL_get_rbio(ssl);
    BIO_set_callback_arg(rbio, reinterpret_cast<char*>(&first_byte));
    BIO_set_callback_ex(rbio, note_first_byte);
    // "prefer" over a plain Redis would otherwise wait out the whole limit on every connect.
    if (server_without_tls && options.tls_fallback && plain_server_behind(fd, ssl, used, limit)) {
      *server_without_tls = true;
      ERR_clear_error();
      SSL_free(ssl);
      SSL_CTX_free(ctx);
      ::close(fd);
      ::close(control);
      return std::unexpected(no_tls_message(display_host, options.port));
    }
    const int connected = SSL_connect(ssl);
    const int connect_errno = errno;
    BIO_set_callback_ex(rbio, nullptr);
    if (connected != 1) {
      if (server_without_tls) *server_without_tls = !is_tls_record_start(first_byte);
      // Silence until the limit, or an answer that is no TLS record: the port does not speak
      // TLS (a plain Redis reads the hello as a command and waits for its end).
      const bool silent =
          first_byte < 0 && (connect_errno == EAGAIN || connect_errno == EWOULDBLOCK);
      if (silent || (first_byte >= 0 && !is_tls_record_start(first_byte))) {
        ERR_clear_error();
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        ::close(fd);
        ::close(control);
        return std::unexpected(
            silent ? no_answer_message("servidor", display_host, options.port, limit)
                   : no_tls_message(display_host, options.port));
      }
      const long verify = SSL_get_verify_result(ssl);
      std::string why = tls_error_text();
      if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
        why = with_cause(fmt::format("o certificado do servidor não vale para o host \"{}\"", name),
                         X509_verify_cert_error_string(verify));
      else if (verify != X509_V_OK)
        why = openssl_reason_text(X509_verify_cert_error_string(verify));
      else if (why == "falha no handshake") why = "o servidor fechou a conexão durante o handshake";
      return tls_failed(why);
    }
  }
  std::unique_ptr<RedisConnection> conn(new RedisConnection(fd, control, ctx, ssl));
  std::vector<RedisCommand> batch;
  if (!options.password.empty()) {
    if (options.user.empty()) batch.push_back({"AUTH", options.password});
    else batch.push_back({"AUTH", options.user, options.password});
  }
  if (database != 0) batch.push_back({"SELECT", std::to_string(database)});
  batch.push_back({"CLIENT", "SETNAME", "Tavoln"});
  batch.push_back({"PING"});
  auto replies = conn->write_commands_read_replies(batch);
  if (!replies && replies.error().kind == RedisIoKind::TimedOut)
    return std::unexpected(no_answer_message("servidor", display_host, options.port, limit));
  if (!replies) return std::unexpected(redis_io_error_text(replies.error()));
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const auto* e = std::get_if<RespError>(&(*replies)[i].v);
    if (!e || batch[i][0] == "CLIENT") continue;
    if (batch[i][0] == "SELECT")
      return std::unexpected(fmt::format("Não foi possível entrar no banco {}: {}", database,
                                         redis_error_text(e->text)));
    return std::unexpected(redis_error_text(e->text));
  }
  set_socket_timeouts(fd, kSessionIoLimit);
  return conn;
}

std::expected<std::unique_ptr<RedisConnection>, std::string> redis_connect_fallback(
    const RedisConnectOptions& options, std::uint32_t database) {
  bool server_without_tls = false;
  auto first = redis_connect(options, database, options.tls, &server_without_tls);
  // "prefer": plain text only when the server never answered in TLS, never after a failed
  // certificate check (that would hand the password to whoever answered).
  if (first || !options.tls_fallback || !server_without_tls) return first;
  return redis_connect(options, database, std::nullopt);
}

}  // namespace tavoln::db
