// One Portuguese text per QNetworkReply error code, by the code and never by Qt's English.
#include "components/data_grid/network_reply_text.h"

#include "db/base/message_patterns.h"

namespace tavoln::ui {

// The error code alone selects the text, so the wording stays the same whatever language or
// phrasing Qt uses in `qt_text`. That argument is read in just three branches: TLS failures,
// unclassified server errors and the default. Elsewhere it is ignored, so callers can pass it
// every time.
std::string network_reply_error_text(QNetworkReply::NetworkError code, std::string_view qt_text) {
  using E = QNetworkReply::NetworkError;
  switch (code) {
    // An empty string means there is nothing to report, so a caller can tell success from failure
    // by testing for emptiness.
    case E::NoError: return {};
    case E::ConnectionRefusedError: return "O servidor da imagem recusou a conexão";
    case E::RemoteHostClosedError:
      return "O servidor da imagem fechou a conexão antes de responder";
    case E::HostNotFoundError: return "O host da imagem não foi encontrado (confira o endereço)";
    case E::TimeoutError: return "O servidor da imagem não respondeu a tempo";
    case E::OperationCanceledError: return "O download da imagem foi cancelado";
    case E::SslHandshakeFailedError:
      return db::with_cause("A conexão segura (TLS) com o servidor da imagem falhou", qt_text);
    // Both codes mean that the network itself is not available at the moment, so they share one
    // text.
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError: return "A rede está indisponível";
    case E::BackgroundRequestNotAllowedError: return "O download foi bloqueado pelo sistema";
    case E::TooManyRedirectsError: return "O endereço da imagem redireciona vezes demais";
    case E::InsecureRedirectError:
      return "O endereço da imagem redireciona de HTTPS para um endereço sem HTTPS";
    case E::ProxyConnectionRefusedError: return "O proxy recusou a conexão";
    case E::ProxyConnectionClosedError: return "O proxy fechou a conexão antes de responder";
    case E::ProxyNotFoundError: return "O proxy não foi encontrado";
    case E::ProxyTimeoutError: return "O proxy não respondeu a tempo";
    case E::ProxyAuthenticationRequiredError: return "O proxy pede usuário e senha";
    case E::ContentAccessDenied: return "O servidor negou acesso à imagem (HTTP 403)";
    case E::ContentOperationNotPermittedError:
      return "O servidor não permite baixar a imagem assim (HTTP 405)";
    case E::ContentNotFoundError: return "A imagem não foi encontrada no servidor (HTTP 404)";
    case E::AuthenticationRequiredError:
      return "O servidor pede usuário e senha para entregar a imagem (HTTP 401)";
    case E::ContentReSendError: return "O servidor pediu para reenviar o pedido, sem sucesso";
    case E::ContentConflictError: return "O servidor recusou o pedido (HTTP 409)";
    case E::ContentGoneError: return "A imagem não existe mais no servidor (HTTP 410)";
    case E::InternalServerError: return "O servidor da imagem teve um erro interno (HTTP 500)";
    case E::OperationNotImplementedError:
      return "O servidor da imagem não entende o pedido (HTTP 501)";
    case E::ServiceUnavailableError: return "O servidor da imagem está indisponível (HTTP 503)";
    case E::ProtocolUnknownError: return "O endereço da imagem não é http nem https";
    case E::ProtocolInvalidOperationError: return "O pedido não vale para esse tipo de endereço";
    case E::ProtocolFailure: return "O servidor da imagem respondeu fora do protocolo";
    // Qt uses this code for server-side statuses that have no code of their own. A 502, for
    // example, lands here while 500, 501 and 503 have their own texts above, so Qt's text is kept
    // to tell such cases apart.
    case E::UnknownServerError:
      return db::with_cause("O servidor da imagem respondeu com um erro", qt_text);
    // Catches the codes not listed above, such as UnknownNetworkError or UnknownContentError, and
    // any that a newer Qt adds. Because of this branch the compiler need not warn about an
    // enumerator without a case, so new codes must be looked for by hand.
    default: return db::with_cause("Não foi possível baixar a imagem", qt_text);
  }
}

// Returns a fragment for the middle of a sentence, hence the lower case and the lack of a final
// stop. QImageReader::error() also gives UnknownError when nothing has failed yet, and that
// reaches the default branch. Call this only after a read has failed, since no code here yields an
// empty text.
std::string image_reader_error_text(QImageReader::ImageReaderError code, std::string_view qt_text) {
  using E = QImageReader::ImageReaderError;
  switch (code) {
    case E::FileNotFoundError: return "o arquivo não existe";
    case E::DeviceError: return "erro ao ler os dados";
    case E::UnsupportedFormatError: return "o formato não é suportado";
    case E::InvalidDataError: return "os dados estão corrompidos ou incompletos";
    default: return db::with_cause("erro desconhecido", qt_text);
  }
}

}  // namespace tavoln::ui
