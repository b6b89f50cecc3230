// Wording of Redis error replies by their code, and of connect and I/O failures by kind.
#include "db/redis/errors.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "platform/os_errors.h"

namespace tavoln::db {

namespace {

// The first word, split at ASCII and the common Unicode white space.
std::string_view first_word(std::string_view s) {
  // Returns the byte length of the blank starting at i, or 0 when there is none, so callers can
  // step over multi-byte blanks whole. Each longer form checks the size before it reads ahead: a
  // sequence cut off at the end of the text counts as part of a word.
  auto blank_at = [&](std::size_t i) -> std::size_t {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c == 0xC2 && i + 1 < s.size() && (s[i + 1] == '\x85' || s[i + 1] == '\xA0')) return 2;
    if (c == 0xE2 && i + 2 < s.size() && s[i + 1] == '\x80') {
      const unsigned char d = static_cast<unsigned char>(s[i + 2]);
      if (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (c == 0xE3 && i + 2 < s.size() && s[i + 1] == '\x80' && s[i + 2] == '\x80') return 3;
    return 0;
  };
  std::size_t i = 0;
  // Advances by the blank's full length. A no-break space (C2 A0) before "OOM" gives n = 2, so i
  // lands on the "O" and not inside the sequence.
  while (i < s.size()) {
    std::size_t n = blank_at(i);
    if (!n) break;
    i += n;
  }
  std::size_t j = i;
  while (j < s.size() && !blank_at(j)) ++j;
  // For empty or all-blank input i equals the size, and substr then gives an empty view instead of
  // throwing. The result points into the argument and lives no longer than it.
  return s.substr(i, j - i);
}

}  // namespace

std::string redis_error_text(std::string_view reply) {
  const std::string_view code = first_word(reply);
  std::string whole(reply);
  // The reply is kept whole because it names the slot and the node that holds the key.
  if (code == "ASK" || code == "MOVED")
    return fmt::format(
        "A chave fica em outro nó do cluster ({}). O modo cluster ainda não é suportado", whole);
  if (code == "OOM") return "O servidor está sem memória (maxmemory) e recusou o comando";
  if (code == "BUSY") return "O servidor está ocupado rodando um script (SCRIPT KILL interrompe)";
  if (code == "NOAUTH") return "O servidor pede senha: informe a senha da conexão";
  if (code == "NOPERM") return "Sem permissão (ACL do usuário): " + whole;
  if (code == "LOADING")
    return "O servidor ainda está carregando os dados do disco: tente de novo em instantes";
  if (code == "MISCONF")
    return "O servidor não consegue gravar o snapshot no disco e está recusando escritas";
  if (code == "READONLY")
    return "O servidor é uma réplica somente leitura: escreva no principal (master)";
  if (code == "WRONGPASS") return "Usuário ou senha incorretos";
  if (code == "WRONGTYPE") return "A chave guarda outro tipo de valor (ex.: um hash, não um texto)";
  // From here on the text itself is matched, since a generic ERR code does not tell these failures
  // apart.
  if (reply.starts_with("ERR invalid password") ||
      reply.find("invalid username-password") != std::string_view::npos)
    return "Usuário ou senha incorretos";
  if (reply.find("AUTH <password> called without any password configured") !=
      std::string_view::npos)
    return "O servidor não tem senha: deixe o campo de senha vazio";
  if (reply.starts_with("ERR DB index is out of range")) return "Esse banco não existe no servidor";
  if (reply.starts_with("ERR unknown command")) {
    // "ERR unknown command 'FOO'" becomes "Comando desconhecido: unknown command 'FOO'"; the loop
    // also removes a repeated prefix.
    std::string_view rest = reply;
    while (rest.starts_with("ERR ")) rest.remove_prefix(4);
    return "Comando desconhecido: " + std::string(rest);
  }
  return whole;
}

std::string connect_error_text(int error_number) {
  if (error_number == ECONNREFUSED)
    return "o servidor recusou a conexão (ele está no ar? a porta está certa?)";
  // EAGAIN and EWOULDBLOCK are the same number on Linux. Conditions may repeat it, while duplicate
  // case labels in a switch would not compile.
  if (error_number == ETIMEDOUT || error_number == EAGAIN || error_number == EWOULDBLOCK)
    return "o servidor não respondeu (firewall? endereço errado?)";
  return platform::os_error_text(error_number);
}

std::string redis_io_error_text(const RedisIoError& error) {
  switch (error.kind) {
    case RedisIoKind::Dropped:
    case RedisIoKind::UnexpectedEof: return "a conexão com o servidor caiu";
    case RedisIoKind::TimedOut: return "o servidor não respondeu a tempo";
    // Any kind not listed above shows the text the error carries, so a newly added kind lands here
    // without a compiler warning.
    default: return error.text;
  }
}

bool mentions_syntax(std::string_view error) {
  return ascii_lower(error).find("syntax") != std::string::npos;
}

}  // namespace tavoln::db
