// The HTTPS client agent over libcurl with OpenSSL: GET only, https only (redirects too),
// error statuses counted as failures, the body handed on in chunks as it arrives. Used by the
// update check and the update download. Blocking: background threads only; each call builds
// its own handle, so calls on different threads share nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tavoln::platform {

struct HttpProfile {
  std::string user_agent;
  std::chrono::milliseconds connect_limit{30000};  // TCP and TLS handshake
  std::chrono::milliseconds whole_limit{0};        // the whole request, body included; 0: none
  // A read that brings no byte for this long fails the transfer; 0: no such limit.
  std::chrono::seconds stall_limit{0};
  long max_redirects = 5;
  // PEM file of the trusted roots; empty: the system's.
  std::string ca_file;
};

enum class HttpFailure : std::uint8_t {
  NoAgent,   // the client library could not be set up
  Request,   // no successful reply: network, TLS, time limit, redirect refused, status >= 400
  Body,      // the reply began and its body broke off (read failure or stall)
  Stopped,   // the receiver asked to stop
};

struct HttpError {
  HttpFailure kind;
  int code = 0;     // the library's code, for logs and tests
  long status = 0;  // the HTTP status of an error reply (400 and up); 0 when none came
};

// What went wrong, in Portuguese and lower case, to follow "…: " in a message: the server's
// error status, a name that did not resolve, a time limit, a certificate or TLS failure, a
// redirect refused, else "sem conexão com o servidor".
std::string http_error_text(const HttpError& error);

struct HttpReceiver {
  // Once, when the final successful reply's headers are in, before any body byte.
  // false stops the transfer.
  std::function<bool()> on_reply;
  // Each piece of the body in order; false stops the transfer.
  std::function<bool(std::string_view bytes)> on_data;
};

// GET `url` with `profile`, handing the body to `receiver` as it arrives.
std::expected<void, HttpError> http_get(const std::string& url, const HttpProfile& profile,
                                        const HttpReceiver& receiver);

}  // namespace tavoln::platform
