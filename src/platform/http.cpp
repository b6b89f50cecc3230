// libcurl under the agent: one easy handle per request, https as the only protocol of the
// request and of every redirect, the profile's limits, and the body streamed to the receiver.
#include "platform/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

namespace tavoln::platform {
namespace {

// Runs one blocking HTTPS GET on a libcurl easy handle and streams the body to the caller's
// receiver. During curl_easy_perform libcurl calls on_header and on_body on the calling thread,
// both sharing one Transfer on http_get's stack. Each goes through begin_reply, so the receiver
// hears of the reply once and before any body byte. Afterwards the Transfer's flags, together with
// libcurl's code, decide which failure is reported.
struct Transfer {
  CURL* handle = nullptr;
  const HttpReceiver* receiver = nullptr;
  bool replied = false;  // on_reply ran
  bool stopped = false;  // a receiver callback said no
};

// `replied` is set before the callback runs, so even a refusal is not asked for twice; `stopped`
// records that refusal for http_get.
bool begin_reply(Transfer& t) {
  if (t.replied) return true;
  t.replied = true;
  if (t.receiver->on_reply && !t.receiver->on_reply()) {
    t.stopped = true;
    return false;
  }
  return true;
}

// The end of a header block: a redirect's is skipped, the final 2xx one starts the reply.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  // libcurl passes one header line per call, without a terminating NUL; a blank line closes the
  // block.
  if (line != "\r\n" && line != "\n") return n;
  long status = 0;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
  // With a 302 followed by a 200, only the second block passes. Returning 0 instead of `n` makes
  // libcurl abort.
  if (status >= 200 && status < 300 && !begin_reply(t)) return 0;
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!begin_reply(t)) return CURL_WRITEFUNC_ERROR;
  if (t.receiver->on_data && !t.receiver->on_data(std::string_view(data, n))) {
    t.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// The result of the single initialisation is kept, so after a failure later requests also end in
// NoAgent.
bool global_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

}  // namespace

std::expected<void, HttpError> http_get(const std::string& url, const HttpProfile& profile,
                                        const HttpReceiver& receiver) {
  if (!global_ready()) return std::unexpected(HttpError{HttpFailure::NoAgent});
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return std::unexpected(HttpError{HttpFailure::NoAgent});
  CURL* h = handle.get();
  Transfer t{h, &receiver};
  bool set = true;
  // The first option refused turns `set` false and skips the rest. curl_easy_setopt is variadic,
  // so numbers must already be `long`, hence the 1L and the casts.
  auto opt = [&](CURLoption o, auto v) { set = set && curl_easy_setopt(h, o, v) == CURLE_OK; };
  opt(CURLOPT_URL, url.c_str());
  opt(CURLOPT_PROTOCOLS_STR, "https");
  opt(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  opt(CURLOPT_FOLLOWLOCATION, 1L);
  opt(CURLOPT_MAXREDIRS, profile.max_redirects);
  // A status of 400 or more ends the transfer with CURLE_HTTP_RETURNED_ERROR, so an error page
  // never reaches on_data.
  opt(CURLOPT_FAILONERROR, 1L);
  opt(CURLOPT_NOSIGNAL, 1L);
  // Otherwise a proxy's CONNECT headers would also pass through on_header.
  opt(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  opt(CURLOPT_USERAGENT, profile.user_agent.c_str());
  opt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(profile.connect_limit.count()));
  opt(CURLOPT_TIMEOUT_MS, static_cast<long>(profile.whole_limit.count()));
  if (profile.stall_limit.count() > 0) {
    // Less than 1 byte per second throughout the stall limit ends in CURLE_OPERATION_TIMEDOUT.
    opt(CURLOPT_LOW_SPEED_LIMIT, 1L);
    opt(CURLOPT_LOW_SPEED_TIME, static_cast<long>(profile.stall_limit.count()));
  }
  opt(CURLOPT_SSL_VERIFYPEER, 1L);
  opt(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!profile.ca_file.empty()) opt(CURLOPT_CAINFO, profile.ca_file.c_str());
  opt(CURLOPT_BUFFERSIZE, 65536L);
  opt(CURLOPT_HEADERFUNCTION, &on_header);
  opt(CURLOPT_HEADERDATA, &t);
  opt(CURLOPT_WRITEFUNCTION, &on_body);
  opt(CURLOPT_WRITEDATA, &t);
  if (!set) return std::unexpected(HttpError{HttpFailure::NoAgent});

  const CURLcode rc = curl_easy_perform(h);
  // Tested before `rc`, because a refusal also makes libcurl return an error, which would
  // otherwise pass for a broken body.
  if (t.stopped) return std::unexpected(HttpError{HttpFailure::Stopped, rc});
  if (rc != CURLE_OK) {
    // The same timeout counts as Request before the reply began and as Body after it.
    HttpError error{t.replied ? HttpFailure::Body : HttpFailure::Request, rc};
    if (rc == CURLE_HTTP_RETURNED_ERROR)
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &error.status);
    return std::unexpected(error);
  }
  // An empty body calls no write: the reply still began.
  if (!begin_reply(t)) return std::unexpected(HttpError{HttpFailure::Stopped});
  return {};
}

std::string http_error_text(const HttpError& error) {
  if (error.kind == HttpFailure::NoAgent) return "o cliente HTTPS não pôde ser iniciado";
  if (error.kind == HttpFailure::Body) return "a resposta do servidor foi interrompida";
  // The status is filled only for CURLE_HTTP_RETURNED_ERROR, so a 404 is worded here and other
  // failures go on to the switch.
  if (error.status >= 400)
    return fmt::format("o servidor respondeu com erro (HTTP {})", error.status);
  switch (static_cast<CURLcode>(error.code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "o endereço do servidor não foi encontrado";
    case CURLE_OPERATION_TIMEDOUT: return "o servidor não respondeu a tempo";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "o certificado do servidor não foi aceito (não é confiável ou é de outro nome)";
    case CURLE_SSL_CONNECT_ERROR: return "a conexão segura (TLS) com o servidor falhou";
    case CURLE_TOO_MANY_REDIRECTS: return "o servidor redirecionou vezes demais";
    case CURLE_UNSUPPORTED_PROTOCOL: return "o servidor mandou para um endereço sem HTTPS";
    default: return "sem conexão com o servidor";
  }
}

}  // namespace tavoln::platform
