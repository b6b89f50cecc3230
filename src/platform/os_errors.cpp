// One Portuguese phrase per common errno value; the rest read as "erro do sistema N".
#include "platform/os_errors.h"

#include <locale.h>
#include <netdb.h>
#include <string.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace tavoln::platform {

namespace {

// Turns the numbers of failed system calls into Portuguese phrases by scanning one constant table,
// with a numbered fallback for the rest. The error_code and resolver variants reduce their input
// to an errno value where they can and reuse that lookup. The reverse search takes the C library's
// English text back to its number, so another program's message can be reworded the same way.
struct Row {
  int err;
  const char* text;
};

// Scanned from the top, so the first row of a number wins. On Linux ENOTSUP and EAGAIN also cover
// EOPNOTSUPP and EWOULDBLOCK, which have the same values.
constexpr Row kRows[] = {
    {ENOENT, "o arquivo ou a pasta não existe"},
    {EACCES, "permissão negada"},
    {EPERM, "operação não permitida"},
    {EISDIR, "é uma pasta, não um arquivo"},
    {ENOTDIR, "uma parte do caminho não é uma pasta"},
    {ENOSPC, "não há espaço livre no disco"},
    {EDQUOT, "a cota de disco acabou"},
    {EROFS, "o disco é somente leitura"},
    {EEXIST, "o arquivo já existe"},
    {ENOTEMPTY, "a pasta não está vazia"},
    {ECONNREFUSED,
     "o servidor recusou a conexão (confira o host e a porta, e se o servidor está no ar)"},
    {ETIMEDOUT, "o servidor não respondeu a tempo"},
    {EHOSTUNREACH, "não há rota até o host"},
    {ENETUNREACH, "a rede está inacessível"},
    {ENETDOWN, "a rede está desligada"},
    {ECONNRESET, "a conexão foi interrompida pelo outro lado"},
    {ECONNABORTED, "a conexão foi interrompida"},
    {EPIPE, "a conexão foi fechada pelo outro lado"},
    {EADDRINUSE, "o endereço já está em uso"},
    {EADDRNOTAVAIL, "o endereço não está disponível nesta máquina"},
    {EMFILE, "arquivos abertos demais neste programa"},
    {ENFILE, "arquivos abertos demais no sistema"},
    {ENAMETOOLONG, "o nome do arquivo é longo demais"},
    {EIO, "erro de leitura ou gravação no disco"},
    {ELOOP, "links simbólicos demais no caminho"},
    {EXDEV, "o destino fica em outro disco"},
    {EBUSY, "o arquivo ou dispositivo está em uso"},
    {ETXTBSY, "o arquivo está em uso"},
    {ENOMEM, "memória insuficiente"},
    {EAGAIN, "o recurso está temporariamente indisponível, tente de novo"},
    {EINTR, "a operação foi interrompida"},
    {EINVAL, "argumento inválido"},
    {EFBIG, "o arquivo é grande demais"},
    {ENXIO, "o dispositivo não existe"},
    {ENODEV, "o dispositivo não existe"},
    {ENOEXEC, "o arquivo não é um programa executável"},
    {E2BIG, "a lista de argumentos é longa demais"},
    {ESPIPE, "o arquivo não permite posicionar a leitura"},
    {EBADF, "o arquivo não está aberto"},
    {EINPROGRESS, "a conexão não terminou a tempo"},
    {EALREADY, "a operação já está em andamento"},
    {ENOTSOCK, "não é uma conexão de rede"},
    {ENOTCONN, "não está conectado"},
    {EAFNOSUPPORT, "esse tipo de endereço não é aceito"},
    {EPROTO, "erro de protocolo"},
    {ENOTSUP, "operação não suportada"},
    {ECANCELED, "a operação foi cancelada"},
};

}  // namespace

std::string os_error_text(int err) {
  for (const Row& row : kRows)
    if (row.err == err) return row.text;
  // 0 ends here too, as "erro do sistema 0": there is no phrase for success.
  return fmt::format("erro do sistema {}", err);
}

std::string os_error_text(const std::error_code& ec) {
  // Another category numbers its errors in its own way, so its value looked up in the table could
  // give an unrelated phrase.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

std::optional<int> errno_of_text(std::string_view english) {
  // The C locale's texts, whatever the locale of this process.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  // The locale is made once, on the first call; if that failed, c_locale stays null and later
  // calls return none as well.
  if (english.empty() || !c_locale) return std::nullopt;
  // The match is exact, case and line end included: "Permission denied" stops at 13 (EACCES),
  // while the same text with a trailing newline finds nothing.
  for (int err = 1; err < 256; ++err) {
    if (english == strerror_l(err, c_locale)) return err;
  }
  return std::nullopt;
}

std::string resolver_error_text(int gai_code) {
  switch (gai_code) {
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return "o host não foi encontrado (confira o nome)";
    case EAI_AGAIN: return "não foi possível consultar o nome do host (o DNS está acessível?)";
    case EAI_FAIL: return "o DNS não conseguiu consultar o nome do host";
    case EAI_SERVICE: return "a porta não é válida";
    case EAI_MEMORY: return os_error_text(ENOMEM);
    // The cause is in errno itself, so nothing that may change errno can run between getaddrinfo
    // and this call.
    case EAI_SYSTEM: return os_error_text(errno);
    // EAI_* codes are negative in glibc: EAI_FAMILY reads as "(erro -6)".
    default: return fmt::format("não foi possível consultar o nome do host (erro {})", gai_code);
  }
}

}  // namespace tavoln::platform
