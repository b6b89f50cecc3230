// Portuguese wording of operating-system error numbers.
#include "platform/os_errors.h"

#include <netdb.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <system_error>

#include <gtest/gtest.h>

namespace tavoln::platform {
namespace {

TEST(OsErrorText, CommonNumbersInPortugueseOthersByNumber) {
  struct Case {
    int err;
    const char* want;
  } cases[] = {
      {ENOENT, "o arquivo ou a pasta não existe"},
      {EACCES, "permissão negada"},
      {EPERM, "operação não permitida"},
      {EISDIR, "é uma pasta, não um arquivo"},
      {ENOTDIR, "uma parte do caminho não é uma pasta"},
      {ENOSPC, "não há espaço livre no disco"},
      {EROFS, "o disco é somente leitura"},
      {EEXIST, "o arquivo já existe"},
      {ECONNREFUSED,
       "o servidor recusou a conexão (confira o host e a porta, e se o servidor está no ar)"},
      {ETIMEDOUT, "o servidor não respondeu a tempo"},
      {EHOSTUNREACH, "não há rota até o host"},
      {ENETUNREACH, "a rede está inacessível"},
      {ECONNRESET, "a conexão foi interrompida pelo outro lado"},
      {EPIPE, "a conexão foi fechada pelo outro lado"},
      {EMFILE, "arquivos abertos demais neste programa"},
      {ENAMETOOLONG, "o nome do arquivo é longo demais"},
      {EIO, "erro de leitura ou gravação no disco"},
      {ELOOP, "links simbólicos demais no caminho"},
      {EXDEV, "o destino fica em outro disco"},
      {EBUSY, "o arquivo ou dispositivo está em uso"},
      {ENOMEM, "memória insuficiente"},
      {EAGAIN, "o recurso está temporariamente indisponível, tente de novo"},
      {EDOM, "erro do sistema 33"},
      {0, "erro do sistema 0"},
      {9999, "erro do sistema 9999"},
  };
  for (const Case& c : cases) EXPECT_EQ(os_error_text(c.err), c.want) << c.err;
}

TEST(OsErrorText, ErrorCodesOfTheSystemCategoryAndOthers) {
  EXPECT_EQ(os_error_text(std::error_code(EACCES, std::system_category())), "permissão negada");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            "o arquivo ou a pasta não existe");
  // What std::filesystem reports for a real missing folder.
  std::error_code ec;
  const std::filesystem::directory_iterator it("/nao/existe/mesmo", ec);
  EXPECT_EQ(os_error_text(ec), "o arquivo ou a pasta não existe");
  const std::error_code future = std::make_error_code(std::future_errc::no_state);
  EXPECT_EQ(os_error_text(future), future.message());
}

TEST(ResolverErrorText, NameLookupFailures) {
  struct Case {
    int code;
    const char* want;
  } cases[] = {
      {EAI_NONAME, "o host não foi encontrado (confira o nome)"},
      {EAI_AGAIN, "não foi possível consultar o nome do host (o DNS está acessível?)"},
      {EAI_SERVICE, "a porta não é válida"},
      {EAI_MEMORY, "memória insuficiente"},
      {-12345, "não foi possível consultar o nome do host (erro -12345)"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolver_error_text(c.code), c.want) << c.code;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo("nao-existe.invalid", "1", nullptr, &found);
  ASSERT_NE(rc, 0);
  EXPECT_NE(resolver_error_text(rc).find("host"), std::string::npos) << resolver_error_text(rc);
}

}  // namespace
}  // namespace tavoln::platform
