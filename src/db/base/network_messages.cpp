// One table of the libraries' English network and TLS texts: a pattern (a "*" captures, no "*"
// finds the words anywhere in the line), its Portuguese, and whether the original follows it.
#include "db/base/network_messages.h"

#include <vector>

#include <fmt/format.h>

#include "db/base/message_patterns.h"
#include "db/base/parse_int.h"
#include "platform/os_errors.h"

namespace tavoln::db {

namespace {

// Prefix of both connect_failed_text and tls_host_mismatch_text; the cause follows it in lower
// case.
constexpr const char* kConnectFailed = "Não foi possível conectar ao servidor";

// Shared by the rows for a chain that cannot be verified, so that different OpenSSL wordings of
// one problem read the same.
constexpr const char* kUntrusted =
    "o certificado do servidor não é confiável (não foi assinado pela CA informada)";
// Used where the library spells out "Connection refused". A libmariadb error that carries a number
// is worded by errno_text instead and does not pass through here.
constexpr const char* kRefused =
    "o servidor recusou a conexão (confira o host e a porta, e se o servidor está no ar)";
// Says less than kRefused because it stands for number 115, which does not tell a refusal from
// another failure to connect.
constexpr const char* kNotAccepted =
    "o servidor não aceitou a conexão (confira o host e a porta, e se o servidor está no ar)";
// {0} is the first capture, so only a pattern whose first "*" is the host name can use this
// template.
constexpr const char* kNoHost = "o host \"{0}\" não foi encontrado (confira o nome)";

// Placeholders in tmpl count the captures from zero, in the order of the "*" in pattern. In the
// "(and * other name*)" row the host is the fourth "*", hence {3}. A pattern without "*" has no
// captures, so its template must have no placeholders.
struct Row {
  const char* pattern;
  const char* tmpl;
  bool keep_original = false;  // the library's words follow after ": "
  // -1 means no capture is a number. Setting it also turns off the nested-cause lookup in
  // network_reason_text, since the capture is then worded by errno_text.
  int errno_capture = -1;      // this capture is an errno number, replaced by its text
};

// Longer, more specific rows first: a line is worded by the first row that matches it.
const Row kRows[] = {
    // libpq
    {"fe_sendauth: no password supplied", kNoPasswordSupplied},
    {"could not translate host name \"*\" to address: *", kNoHost},
    {"server certificate for \"*\" (and * other name*) does not match host name \"*\"",
     "o certificado do servidor não vale para o host \"{3}\"", true},
    {"server certificate for \"*\" does not match host name \"*\"",
     "o certificado do servidor não vale para o host \"{1}\"", true},
    {"received invalid response to SSL negotiation*",
     "o servidor não respondeu à negociação de SSL do PostgreSQL (a porta é de outro serviço?)",
     true},
    {"server does not support SSL, but SSL was required",
     "o servidor não aceita SSL, mas o modo SSL escolhido exige", true},
    {"could not read root certificate file \"*\": *",
     "não foi possível ler o arquivo da CA \"{0}\": {1}"},
    {"could not open certificate file \"*\": *",
     "não foi possível abrir o certificado do cliente \"{0}\": {1}"},
    {"certificate present, but not private key file \"*\"",
     "falta a chave privada do certificado do cliente (\"{0}\")"},
    {"server closed the connection unexpectedly", "a conexão foi fechada"},
    // libpq's words when the server drops a TLS connection, whether while it is negotiated or
    // later in the session.
    {"SSL SYSCALL error: EOF detected", "o servidor fechou a conexão TLS sem aviso"},
    {"timeout expired", "o servidor não respondeu a tempo"},
    // libmariadb
    {"Can't connect to server on '*' (*)", "{1}", false, 1},
    {"Can't connect to MySQL server on '*' (*)", "{1}", false, 1},
    {"Can't connect to local server through socket '*' (*)", "socket \"{0}\": {1}", false, 1},
    {"Unknown server host '*' (*)", kNoHost},
    {"Unknown MySQL server host '*' (*)", kNoHost},
    {"Lost connection to server at 'handshake: reading initial communication packet', system "
     "error: *",
     "o servidor não se apresentou como MySQL/MariaDB (a porta é de outro serviço?): {0}", false,
     0},
    {"Lost connection to server at '*', system error: *",
     "a conexão com o servidor caiu ({0}): {1}", false, 1},
    {"Lost connection to server during query", "a conexão com o servidor caiu durante a consulta"},
    {"Lost connection to MySQL server during query",
     "a conexão com o servidor caiu durante a consulta"},
    {"Server has gone away", "a conexão com o servidor caiu"},
    {"MySQL server has gone away", "a conexão com o servidor caiu"},
    {"SSL is required, but the server does not support it",
     "o servidor não aceita SSL, mas o modo SSL escolhido exige", true},
    {"Validation of SSL server certificate failed", "o certificado do servidor não foi aceito",
     true},
    // libssh
    {"Access denied. Authentication that can continue: *",
     "o servidor SSH recusou o login (ele aceita: {0})"},
    {"Access denied for '*'. Authentication that can continue: *",
     "o servidor SSH recusou o login (ele aceita: {1})"},
    // OpenSSL reasons (alone, after "SSL error: " or "TLS/SSL error: ")
    {"self-signed certificate in certificate chain", kUntrusted, true},
    {"self signed certificate in certificate chain", kUntrusted, true},
    {"self-signed certificate", "o certificado do servidor é autoassinado", true},
    {"self signed certificate", "o certificado do servidor é autoassinado", true},
    {"unable to get local issuer certificate", kUntrusted, true},
    {"certificate verify failed", kUntrusted, true},
    {"certificate has expired", "o certificado do servidor expirou", true},
    {"certificate is not yet valid", "o certificado do servidor ainda não vale", true},
    {"no certificate or crl found", "o arquivo não contém um certificado PEM", true},
    {"no start line", "o arquivo não está no formato PEM", true},
    {"wrong version number", "o servidor não respondeu com TLS (a porta não usa TLS?)", true},
    {"unexpected eof while reading", "o servidor fechou a conexão durante a negociação TLS", true},
    {"certificate required", "o servidor exige um certificado de cliente", true},
    {"unknown ca", "o servidor não aceitou o certificado do cliente (CA desconhecida)", true},
    {"bad certificate", "o servidor não aceitou o certificado do cliente", true},
    {"handshake failure", "a negociação TLS falhou", true},
    {"key values mismatch", "a chave privada não corresponde ao certificado", true},
    {"bad decrypt", "a chave privada está protegida por senha ou corrompida", true},
    // errno texts, as libpq, libmariadb, libssh and getaddrinfo word them
    {"Connection refused", kRefused},
    {"Connection timed out", "o servidor não respondeu a tempo"},
    {"Timeout connecting to *", "o servidor não respondeu a tempo"},
    {"No route to host", "não há rota até o host"},
    {"Network is unreachable", "a rede está inacessível"},
    {"Connection reset by peer", "a conexão foi interrompida pelo servidor"},
    {"Broken pipe", "a conexão foi fechada pelo servidor"},
    {"Name or service not known", "o host não foi encontrado (confira o nome)"},
    {"Temporary failure in name resolution",
     "não foi possível consultar o nome do host (o DNS está acessível?)"},
    {"No address associated with hostname", "o host não foi encontrado (confira o nome)"},
    {"connection closed", "a conexão foi fechada"},
    {"no connection to the server", "a conexão foi fechada"},
    {"Socket error: disconnected", "a conexão foi fechada pelo servidor"},
    {"Socket error: *", "erro na conexão: {0}"},
};

// The first line that has text, without blanks around it. The result is a view into `s`, so it is
// valid only as long as the caller's text.
std::string_view first_line(std::string_view s) {
  // Leading line breaks go before the cut below; otherwise a text that starts with one would give
  // an empty line.
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t'))
    s.remove_prefix(1);
  // Without a line break find gives npos, and substr then keeps the whole text.
  s = s.substr(0, s.find('\n'));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// A capture that is not a whole number that fits an int is returned as it came, so the user still
// sees the library's words.
std::string errno_text(std::string_view number) {
  const auto n = parse_int<int>(number);
  if (!n) return std::string(number);
  return platform::os_error_text(*n);
}

}  // namespace

// Tries the rows in table order and builds the text from the first that matches. It calls itself
// for a nested cause; that ends because the capture passed on is shorter than the line it came
// from.
std::optional<std::string> network_reason_text(std::string_view english) {
  const std::string_view line = first_line(english);
  // Blank input has no cause to word, so the callers fall back to their own handling.
  if (line.empty()) return std::nullopt;
  // Order decides the wording: "self-signed certificate in certificate chain" also contains
  // "self-signed certificate", so the chain row must come first. Likewise "certificate verify
  // failed: certificate has expired" is worded as a failed verification, because that row stands
  // before the one for expiry.
  for (const Row& row : kRows) {
    const std::string_view pattern = row.pattern;
    std::vector<std::string> captures;
    // Only patterns with a "*" go through wildcard_match; the others are searched for as plain
    // words, so a prefix such as "SSL error: " does not stop a match.
    if (pattern.find('*') != std::string_view::npos) {
      auto c = wildcard_match(line, pattern);
      if (!c) continue;
      captures = std::move(*c);
    } else if (line.find(pattern) == std::string_view::npos) {
      continue;
    }
    // "Can't connect to server on 'db' (111)" captures "db" and "111"; errno_capture 1 picks
    // "111", which is overwritten in place by its text, and the template "{1}" then shows that
    // text. The size test keeps a row whose index exceeds its captures from reading past the end.
    if (row.errno_capture >= 0 && std::size_t(row.errno_capture) < captures.size()) {
      std::string& number = captures[std::size_t(row.errno_capture)];
      // libmariadb's connect with a time limit reports a refused port as EINPROGRESS.
      number = pattern.starts_with("Can't connect") && number == "115" ? kNotAccepted
                                                                       : errno_text(number);
    }
    // A nested cause (a file's error after "…: ") is itself worded when known.
    if (row.errno_capture < 0 && pattern.ends_with(": *") && !captures.empty()) {
      // For example, `could not read root certificate file "ca.pem": no start line` has "no start
      // line" as its last capture, which becomes the Portuguese text about the PEM format before
      // it fills {1}. An unknown cause stays in English.
      if (auto inner = network_reason_text(captures.back())) captures.back() = *inner;
    }
    // This must come after the captures were reworded, since the template takes them as they are
    // now.
    std::string out = fill_message_placeholders(row.tmpl, captures);
    // The whole trimmed line is kept, not just the words that matched; openssl_reason_text relies
    // on finding it at the end of the text.
    if (row.keep_original) out = with_cause(out, line);
    return out;
  }
  // Nothing generic is returned for an unknown text, so that each caller can keep the library's
  // words in its own way.
  return std::nullopt;
}

// Only the first line with text is used, also when no row knows it; later lines of a longer
// library message are dropped.
std::string connect_failed_text(std::string_view english) {
  const std::string_view line = first_line(english);
  if (auto reason = network_reason_text(line)) return with_cause(kConnectFailed, *reason);
  return with_cause(kConnectFailed, line);
}

// Built from the inside out: the library's first line becomes the cause of the host sentence, and
// that sentence the cause of the connect failure. It does not consult the table, so the wording
// does not depend on what the library said.
std::string tls_host_mismatch_text(std::string_view host, std::string_view library_text) {
  return with_cause(
      kConnectFailed,
      with_cause(fmt::format("o certificado do servidor não vale para o host \"{}\"", host),
                 first_line(library_text)));
}

// Looks up only the reason, the part after the last colon, but gives back the complete OpenSSL
// string where the row keeps the original.
std::string openssl_reason_text(std::string_view openssl_text) {
  // "error:0A000086:SSL routines::certificate verify failed" (OpenSSL 3) or
  // "error:0A000086:SSL routines:tls_post_process_server_certificate:certificate verify failed".
  std::string_view reason = openssl_text;
  // A text without this prefix is looked up whole, as its colons need not separate OpenSSL's
  // fields.
  if (reason.starts_with("error:")) {
    std::size_t last = reason.rfind(':');
    if (last != std::string_view::npos) reason = reason.substr(last + 1);
  }
  // With the first example above, the row yields the Portuguese text ending in "certificate verify
  // failed"; that ending is cut off and the full string with its code is put in its place. If
  // nothing was cut from the input, the text already ends with all of it.
  if (auto text = network_reason_text(reason)) {
    // The row already keeps the reason; the code is what a technical user searches for.
    if (text->ends_with(reason) && reason.size() != openssl_text.size())
      return text->substr(0, text->size() - reason.size()) + std::string(openssl_text);
    // Also reached by rows that do not keep the original, where there is no English ending to
    // replace.
    return *text;
  }
  // For an unknown reason the whole string is returned, code included, not just the part that was
  // looked up.
  return std::string(openssl_text);
}

}  // namespace tavoln::db
