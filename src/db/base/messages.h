// Server and client-library errors of PostgreSQL and MySQL/MariaDB as the Portuguese text the
// user reads. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/message_patterns.h"

namespace tavoln::db {

// The server's error report of a PostgreSQL error.
struct PgServerReport {
  std::string sqlstate;
  std::string primary;
  std::string detail;
  std::string hint;
  std::string column;
  std::string constraint;
  int position = 0;  // 1-based character position in the statement, 0 when none
};

// A PostgreSQL error: a server report, or the client library's own text.
struct PgError {
  std::optional<PgServerReport> report;
  std::string client_text;
};

std::string translate_pg_error(const PgError& error);

// A MySQL/MariaDB error: the client library's code (2000-2999 are its own), SQLSTATE, text.
struct MysqlError {
  unsigned code = 0;
  std::string sqlstate;
  std::string message;
};

std::string translate_mysql_error(const MysqlError& error);

// True for libmariadb codes that stand for a failed or broken network connection.
bool is_mysql_io_error(unsigned code);

// A Blob cell holds no content to write back; its content is replaced from a file.
inline constexpr const char* kBlobNotEditable =
    "Para trocar um BLOB, use \"Carregar de arquivo…\" no menu da célula";

inline constexpr const char* kReconnectFailed =
    "A conexão com o servidor caiu e não foi possível reconectar";
inline constexpr const char* kServerTooSlow = "O servidor não respondeu a tempo";
// A run stopped by the user.
inline constexpr const char* kQueryCancelled = "A consulta foi cancelada";

// The cause of a text file refused for its encoding (a UTF-16 file, a binary file).
inline constexpr const char* kNotUtf8Text = "o texto do arquivo não está em UTF-8";

// "\"{display_name}\" não existe mais no banco" — an object gone from the server since it was
// listed.
std::string object_gone_text(std::string_view display_name);

// The Portuguese plural ending of a regular noun: "" for exactly one, "s" otherwise. A template
// so that a fraction (a plan's estimated 0.5 rows) is not truncated to a whole count first.
template <typename Number>
constexpr const char* plural_s(Number n) {
  return n == 1 ? "" : "s";
}

// "{n} {singular}" for exactly one, "{n} {plural}" otherwise (for irregular forms, "ões").
std::string count_text(long long n, std::string_view singular, std::string_view plural);

}  // namespace tavoln::db
