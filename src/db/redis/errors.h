// Portuguese texts of Redis failures: server error replies, failed TCP connects and I/O
// errors on an open connection. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "db/redis/resp.h"

namespace tavoln::db {

// The text of an error reply (without the leading "-") as the user reads it.
std::string redis_error_text(std::string_view reply);
// Whether an error text says the server did not know the command's syntax (an older server
// refusing a newer option).
bool mentions_syntax(std::string_view error);

// The refusals of a write to a key as it was loaded: gone since (deleted, renamed away,
// expired), another type under its name now, or changing under every attempt.
inline constexpr const char* kRedisKeyGoneText = "A chave não existe mais";
inline constexpr const char* kRedisKeyRetypedText =
    "A chave mudou de tipo desde que foi carregada: recarregue o valor";
inline constexpr const char* kRedisKeyBusyText =
    "A chave mudou enquanto era gravada: recarregue o valor e tente de novo";

// A transaction refused before EXEC went out: the connection its WATCH was set on was lost,
// so nothing would have checked the key.
inline constexpr const char* kRedisWatchLostText = "A conexão caiu: recarregue o valor";
// A renewed connection whose server refused to speak RESP3 again.
inline constexpr const char* kRedisResp3LostText =
    "A conexão foi refeita e o servidor recusou o HELLO 3: o comando não foi enviado e as "
    "respostas voltam em RESP2";

// The reason after "Não foi possível conectar em {address}: " for a connect's errno.
std::string connect_error_text(int error_number);

std::string redis_io_error_text(const RedisIoError& error);

}  // namespace tavoln::db
