#include "db/tools/tool_messages.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "db/base/message_patterns.h"
#include "db/base/messages.h"
#include "db/base/parse_int.h"
#include "db/base/text_case.h"
#include "platform/os_errors.h"

namespace tavoln::db {

namespace {

constexpr std::string_view kPgTools[] = {"pg_dump", "pg_restore", "pg_dumpall", "psql"};
constexpr std::string_view kMysqlTools[] = {"mysqldump", "mariadb-dump", "mysql", "mariadb"};

std::optional<unsigned> number(std::string_view text) { return parse_int<unsigned>(text); }

// "No such file or directory" as the program says it elsewhere; another text as it came.
std::string os_reason(std::string_view english) {
  if (auto err = platform::errno_of_text(english)) return platform::os_error_text(*err);
  return std::string(english);
}

// A server's report as the query tab shows it.
std::string pg_server_text(std::string_view primary) {
  // A restore runs the whole file in one transaction, so nothing is left half done.
  if (auto c = wildcard_match(primary, "* cannot run inside a transaction block"))
    return fmt::format(
        "{} não roda dentro de uma transação, e a restauração roda o arquivo inteiro numa só",
        (*c)[0]);
  PgServerReport report;
  report.primary = std::string(primary);
  return translate_pg_error({report, {}});
}

constexpr std::string_view kConnectionLost = "A conexão com o servidor caiu";

// libpq's words for a connection that ended under the tool, or none.
std::optional<std::string> pg_connection_lost(std::string_view m) {
  if (m.starts_with("FATAL:  ")) m.remove_prefix(8);
  if (m.starts_with("terminating connection due to administrator command"))
    return std::string(kConnectionLost) + ": um administrador encerrou a sessão";
  if (m.starts_with("server closed the connection unexpectedly") ||
      m.starts_with("SSL connection has been closed unexpectedly") ||
      m.starts_with("terminating connection because of crash of another server process") ||
      m.starts_with("no connection to the server") ||
      m.starts_with("the connection to the server was lost"))
    return std::string(kConnectionLost);
  if (m.starts_with("terminating connection due to idle"))
    return std::string(kConnectionLost) + ": a sessão ficou parada além do limite do servidor";
  return std::nullopt;
}

// The text after "pg_dump: error: ".
std::string pg_tool_error(std::string_view m) {
  if (auto c = wildcard_match(m, "query failed: *")) {
    if (auto lost = pg_connection_lost((*c)[0])) return "A leitura do banco falhou: " + *lost;
  }
  if (auto c = wildcard_match(m, "Dumping the contents of table \"*\" failed: *"))
    return fmt::format("A cópia dos dados da tabela \"{}\" falhou", (*c)[0]);
  if (auto lost = pg_connection_lost(m)) return *lost;
  if (m.starts_with("connection to server") || m.starts_with("could not translate host name") ||
      m.find("FATAL:  ") != std::string_view::npos)
    return translate_pg_error({std::nullopt, std::string(m)});
  if (auto c = wildcard_match(m, "query failed: ERROR:  *"))
    return "A leitura do banco falhou: " + pg_server_text((*c)[0]);
  if (auto c = wildcard_match(m, "could not execute query: ERROR:  *"))
    return "Um comando do backup falhou: " + pg_server_text((*c)[0]);
  if (auto c = wildcard_match(m, "could not open output file \"*\": *"))
    return fmt::format("Não foi possível criar o arquivo \"{}\": {}", (*c)[0], os_reason((*c)[1]));
  if (auto c = wildcard_match(m, "could not open input file \"*\": *"))
    return fmt::format("Não foi possível abrir o arquivo \"{}\": {}", (*c)[0], os_reason((*c)[1]));
  if (m.starts_with("input file is too short") ||
      m.starts_with("input file does not appear to be a valid archive") ||
      m.starts_with("did not find magic string in file header"))
    return "O arquivo não é um backup feito pelo pg_dump";
  if (m == "could not read from input file: end of file")
    return "O arquivo acaba antes do fim do backup: ele parece cortado, e nada foi restaurado";
  if (auto c = wildcard_match(m, "could not read from input file: *"))
    return "Não foi possível ler o arquivo: " + os_reason((*c)[0]);
  if (m.starts_with("input file appears to be a text format dump"))
    return "O arquivo é um script SQL: ele é restaurado pelo psql, com a extensão .sql";
  if (m.starts_with("unsupported version") && m.find("in file header") != std::string_view::npos)
    return "O backup foi feito por um pg_dump mais novo que este pg_restore";
  if (m == "aborting because of server version mismatch")
    return "A versão do servidor é mais nova que a do pg_dump";
  if (m == "no matching tables were found") return "Nenhuma tabela com esse nome foi encontrada";
  if (auto c = wildcard_match(m, "could not write to output file: *"))
    return "Não foi possível gravar o arquivo: " + os_reason((*c)[0]);
  return db::capitalize_first(m);
}

// The text after "pg_dump: detail: ".
std::string pg_tool_detail(std::string_view m) {
  if (auto c = wildcard_match(m, "Query was: *")) return "Comando: " + (*c)[0];
  if (auto c = wildcard_match(m, "Command was: *")) return "Comando: " + (*c)[0];
  if (auto c = wildcard_match(m, "Error message from server: *")) {
    if (auto lost = pg_connection_lost((*c)[0])) return *lost;
    return pg_server_text((*c)[0]);
  }
  if (auto c = wildcard_match(m, "server version: *; * version: *"))
    return fmt::format("Servidor {}, {} {}", (*c)[0], (*c)[1], (*c)[2]);
  return std::string(m);
}

constexpr std::string_view kRunsCommandsHere =
    "O arquivo tenta rodar um comando neste computador, o que uma restauração não permite";

// psql's own complaint about a line of the script, after "psql:<stdin>:12: error: ".
std::string psql_script_error(std::string_view m) {
  // Behind the restore's \restrict line, every backslash command of the file is refused.
  if (m == "backslash commands are restricted; only \\unrestrict is allowed" ||
      m.ends_with(": wrong key"))
    return "O arquivo traz um comando do psql (começado por \"\\\"), que uma restauração "
           "não roda";
  if (auto c = wildcard_match(m, "invalid command *"))
    return fmt::format("Comando do psql desconhecido: {}", (*c)[0]);
  return "O psql recusou a linha: " + std::string(m);
}

// A line of a PostgreSQL tool: "pg_dump: error: …", "psql:file.sql:12: ERROR:  …", or none.
std::optional<std::string> pg_tool_line(std::string_view line) {
  for (std::string_view tool : kPgTools) {
    if (!line.starts_with(tool) || line.size() <= tool.size()) continue;
    std::string_view rest = line.substr(tool.size());
    if (rest.starts_with(": ")) {
      rest.remove_prefix(2);
      if (rest.starts_with("error: ")) return pg_tool_error(rest.substr(7));
      if (rest.starts_with("fatal: ")) return pg_tool_error(rest.substr(7));
      if (rest.starts_with("detail: ")) return pg_tool_detail(rest.substr(8));
      if (rest.starts_with("hint: ")) return "Dica: " + std::string(rest.substr(6));
      if (rest.starts_with("warning: ")) return "Aviso: " + std::string(rest.substr(9));
      return db::capitalize_first(rest);
    }
    // psql names the script and line of a failed statement.
    if (auto c = wildcard_match(rest, ":*:*: error: *"); c && number((*c)[1]))
      return fmt::format("Linha {} do arquivo: {}", (*c)[1], psql_script_error((*c)[2]));
    if (auto c = wildcard_match(rest, ":*:*: ERROR:  *"); c && number((*c)[1]))
      return fmt::format("Linha {} do arquivo: {}", (*c)[1], pg_server_text((*c)[2]));
    if (auto c = wildcard_match(rest, ":*:*: FATAL:  *"); c && number((*c)[1]))
      return fmt::format("Linha {} do arquivo: {}", (*c)[1], pg_server_text((*c)[2]));
  }
  return std::nullopt;
}

std::string mysql_text(std::string_view code, std::string_view sqlstate, std::string_view m) {
  const auto n = number(code);
  if (!n) return std::string(m);
  // A restore's client passes its own commands to the server as text: a shell command
  // fails there as a syntax error at its first word.
  if (*n == 1064 && (m.find("near 'system ") != std::string_view::npos ||
                     m.find("near '\\! ") != std::string_view::npos))
    return std::string(kRunsCommandsHere);
  if (*n == 4166 || *n == 2068 || *n == 1148)
    return "O arquivo pede para enviar um arquivo deste computador ao servidor (LOAD DATA LOCAL "
           "INFILE), o que uma restauração não permite";
  return translate_mysql_error({*n, std::string(sqlstate), std::string(m)});
}

// The client's codes for a connection that ended: lost during a query, gone away.
bool is_connection_lost(std::string_view code) { return code == "2013" || code == "2006"; }

std::string mysql_client_error(std::string_view m) {
  if (m == "Not allowed in the sandbox mode") return std::string(kRunsCommandsHere);
  // The restore's client runs none of its own commands; "\!" is the shell's.
  if (m == "Unknown command '\\!'.") return std::string(kRunsCommandsHere);
  if (auto c = wildcard_match(m, "Unknown command '*'."))
    return fmt::format("Comando desconhecido do cliente: \"{}\"", (*c)[0]);
  return std::string(m);
}

// A line of a MySQL tool: "mysqldump: Got error: …", "ERROR 1064 (42000) at line 3: …", or
// none.
std::optional<std::string> mysql_tool_line(std::string_view line) {
  if (auto c = wildcard_match(line, "ERROR * (*) at line *: *"); c && number((*c)[2]))
    return fmt::format("Linha {} do arquivo: {}", (*c)[2], mysql_text((*c)[0], (*c)[1], (*c)[3]));
  if (auto c = wildcard_match(line, "ERROR * (*): *")) return mysql_text((*c)[0], (*c)[1], (*c)[2]);
  if (auto c = wildcard_match(line, "ERROR at line *: *"); c && number((*c)[0]))
    return fmt::format("Linha {} do arquivo: {}", (*c)[0], mysql_client_error((*c)[1]));
  for (std::string_view tool : kMysqlTools) {
    if (!line.starts_with(tool) || !line.substr(tool.size()).starts_with(": ")) continue;
    std::string_view rest = line.substr(tool.size() + 2);
    if (auto c = wildcard_match(rest, "Got error: *: \"*\" when *"))
      return mysql_text((*c)[0], "", (*c)[1]);
    if (auto c = wildcard_match(rest, "Got error: *: * when *"))
      return mysql_text((*c)[0], "", (*c)[1]);
    if (auto c = wildcard_match(rest, "Couldn't execute '*': *")) {
      // The server's text ends in its error number: "… (1227)".
      std::string_view m = (*c)[1];
      std::string_view code;
      if (const auto open = m.rfind(" ("); open != std::string_view::npos && m.ends_with(')')) {
        code = m.substr(open + 2, m.size() - open - 3);
        m = m.substr(0, open);
      }
      if (is_connection_lost(code)) return std::string(kConnectionLost) + " durante o backup";
      return fmt::format("Não foi possível executar \"{}\": {}", (*c)[0], mysql_text(code, "", m));
    }
    if (auto c = wildcard_match(rest, "Error *: * when dumping table `*` at row: *")) {
      if (is_connection_lost((*c)[0]))
        return fmt::format("{} durante a cópia da tabela \"{}\"", kConnectionLost, (*c)[2]);
      return fmt::format("A cópia da tabela \"{}\" falhou: {}", (*c)[2],
                         mysql_text((*c)[0], "", (*c)[1]));
    }
    if (auto c = wildcard_match(rest, "Can't create/write to file '*' (Errcode: * \"*\")")) {
      const auto err = number((*c)[1]);
      return fmt::format(
          "Não foi possível criar o arquivo \"{}\": {}", (*c)[0],
          err ? platform::os_error_text(static_cast<int>(*err)) : os_reason((*c)[2]));
    }
    if (auto c = wildcard_match(rest, "Error: 'Access denied*"))
      return mysql_text("1045", "", rest.substr(8));
    if (rest.starts_with("[Warning] ")) return "Aviso: " + std::string(rest.substr(10));
    return db::capitalize_first(rest);
  }
  return std::nullopt;
}

bool is_warning(std::string_view text) { return text.starts_with("Aviso: "); }

// "/usr/bin/mysqldump: …" as "mysqldump: …": the tools print their own path when run by it.
std::string_view without_program_folder(std::string_view line) {
  if (!line.starts_with('/')) return line;
  const auto colon = line.find(": ");
  if (colon == std::string_view::npos) return line;
  const std::string_view program = line.substr(0, colon);
  const std::string_view name = program.substr(program.rfind('/') + 1);
  for (std::string_view tool : kPgTools)
    if (name == tool) return line.substr(program.size() - name.size());
  for (std::string_view tool : kMysqlTools)
    if (name == tool) return line.substr(program.size() - name.size());
  return line;
}

// Appends `text` unless it only says again that the connection was lost.
void push_said(std::vector<std::string>& out, std::string text) {
  if (text == kConnectionLost && std::ranges::any_of(out, [](const std::string& t) {
        return t.find(kConnectionLost) != std::string::npos;
      }))
    return;
  out.push_back(std::move(text));
}

}  // namespace

std::optional<std::uint64_t> mysql_stopped_at(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  if (auto c = wildcard_match(line, "ERROR * (*) at line *: *"))
    return parse_int<std::uint64_t>((*c)[2]);
  if (auto c = wildcard_match(line, "ERROR at line *: *")) return parse_int<std::uint64_t>((*c)[0]);
  return std::nullopt;
}

std::string mysql_restore_kept_text(std::uint64_t line, std::string_view server) {
  // The client runs each statement on its own, and DDL commits at once: what ran stays.
  return fmt::format(
      "A restauração parou na linha {}: o que as linhas anteriores do arquivo gravaram continua "
      "no banco (o {} grava cada comando ao executá-lo), e o resto do arquivo não foi executado",
      line, server);
}

std::string tool_failure_text(std::span<const std::string> lines) {
  std::vector<std::string> out;
  bool in_echo = false;    // the mysql client repeats a failed statement between dash lines
  bool in_command = false; // pg_restore's "Command was:" runs to the end of the statement
  for (const std::string& raw : lines) {
    std::string_view line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // mariadb-dump rings the terminal's bell before an error and names itself by its path.
    while (!line.empty() && line.front() == '\a') line.remove_prefix(1);
    line = without_program_folder(line);
    if (line.empty()) continue;
    // libpq's hint after a lost connection says nothing the line before did not.
    if (line.starts_with("\tThis probably means the server terminated abnormally") ||
        line.starts_with("\tbefore or while processing the request"))
      continue;
    if (line.find_first_not_of('-') == std::string_view::npos && line.size() >= 4) {
      in_echo = !in_echo;
      continue;
    }
    if (in_echo) continue;
    if (auto t = pg_tool_line(line)) {
      in_command = false;
      push_said(out, std::move(*t));
      continue;
    }
    if (auto lost = pg_connection_lost(line)) {
      push_said(out, std::move(*lost));
      continue;
    }
    if (auto t = mysql_tool_line(line)) {
      in_command = false;
      out.push_back(std::move(*t));
      continue;
    }
    // The parts of a server report psql and pg_restore print on lines of their own.
    if (line.starts_with("Command was: ")) {
      in_command = true;
      out.push_back("Comando: " + std::string(line.substr(13)));
      continue;
    }
    if (line.starts_with("LINE ") || line.find_first_not_of(" \t^") == std::string_view::npos)
      continue;  // the statement again, and the caret under the place
    if (line.starts_with("HINT:  ")) {
      out.push_back("Dica: " + std::string(line.substr(7)));
      continue;
    }
    if (line.starts_with("DETAIL:  ")) {
      out.push_back(std::string(line.substr(9)));
      continue;
    }
    if (line.starts_with("\tIs the server running")) continue;  // said by the connect text
    if (in_command && !out.empty()) {
      out.back() += ' ';
      out.back() += std::string(line.substr(line.find_first_not_of(" \t")));
      continue;
    }
    out.emplace_back(line);
  }
  // Beside an error, a warning is noise.
  const bool failed =
      std::any_of(out.begin(), out.end(), [](const std::string& t) { return !is_warning(t); });
  if (failed) std::erase_if(out, [](const std::string& t) { return is_warning(t); });
  std::string text;
  for (std::size_t i = out.size() > 6 ? out.size() - 6 : 0; i < out.size(); ++i) {
    if (!text.empty()) text += '\n';
    text += out[i];
  }
  return text;
}

}  // namespace tavoln::db
