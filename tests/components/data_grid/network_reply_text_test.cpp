// Portuguese texts of failed picture downloads and decodes, by the error code.
#include "components/data_grid/network_reply_text.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

TEST(NetworkReplyErrorText, ByCodeNeverQtsEnglish) {
  using E = QNetworkReply::NetworkError;
  struct Case {
    E code;
    const char* want;
  } cases[] = {
      {E::ConnectionRefusedError, "O servidor da imagem recusou a conexão"},
      {E::RemoteHostClosedError, "O servidor da imagem fechou a conexão antes de responder"},
      {E::HostNotFoundError, "O host da imagem não foi encontrado (confira o endereço)"},
      {E::TimeoutError, "O servidor da imagem não respondeu a tempo"},
      {E::OperationCanceledError, "O download da imagem foi cancelado"},
      {E::SslHandshakeFailedError,
       "A conexão segura (TLS) com o servidor da imagem falhou: Qt says why"},
      {E::TooManyRedirectsError, "O endereço da imagem redireciona vezes demais"},
      {E::ContentNotFoundError, "A imagem não foi encontrada no servidor (HTTP 404)"},
      {E::ContentAccessDenied, "O servidor negou acesso à imagem (HTTP 403)"},
      {E::AuthenticationRequiredError,
       "O servidor pede usuário e senha para entregar a imagem (HTTP 401)"},
      {E::InternalServerError, "O servidor da imagem teve um erro interno (HTTP 500)"},
      {E::ProtocolUnknownError, "O endereço da imagem não é http nem https"},
      {E::ProxyNotFoundError, "O proxy não foi encontrado"},
      {E::UnknownNetworkError, "Não foi possível baixar a imagem: Qt says why"},
      {E::UnknownServerError, "O servidor da imagem respondeu com um erro: Qt says why"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(network_reply_error_text(c.code, "Qt says why"), c.want) << int(c.code);
}

TEST(ImageReaderErrorText, ByCodeAndQtsTextOnlyForTheUnknown) {
  using E = QImageReader::ImageReaderError;
  struct Case {
    E code;
    const char* want;
  } cases[] = {
      {E::FileNotFoundError, "o arquivo não existe"},
      {E::DeviceError, "erro ao ler os dados"},
      {E::UnsupportedFormatError, "o formato não é suportado"},
      {E::InvalidDataError, "os dados estão corrompidos ou incompletos"},
      {E::UnknownError, "erro desconhecido: Qt says why"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(image_reader_error_text(c.code, "Qt says why"), c.want) << int(c.code);
}

}  // namespace
}  // namespace tavoln::ui
