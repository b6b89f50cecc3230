// The client tools' standard error as the user reads it. The lines are what pg_dump 15,
// pg_restore, psql, mariadb-dump and mariadb 10.11 print for each failure.
#include "db/tools/tool_messages.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// Passes captured standard error lines straight to tool_failure_text, with no program or server
// involved, and compares the whole returned text, so a changed word, comma or line break in a
// message fails here. Some of the same texts are also expected in tools_real_test.cpp, where the
// real programs produce the lines: the pg_dump session ended by an administrator, the connection
// lost during a mysqldump backup, and an output path that is a folder. A change to one of those
// wordings has to be made in both places.
TEST(ToolMessages, EachToolsOwnWordingReadsInPortuguese) {
  // A case holds a list of lines because one failure can span several: pg_dump puts the failed
  // statement on a later "detail" line, and psql puts its hint after the error.
  struct Case {
    // One entry for each printed line, in the order printed and without its line feed. Leading
    // tabs, a leading bell character and a stray "\r" stay in, since coping with them is part of
    // what is checked.
    std::vector<std::string> lines;
    // The exact result. The reason comes first, and further parts follow after "\n", such as
    // "Comando: " with the failed statement or "Dica: " with psql's hint. An empty string is the
    // right answer when the input holds only blank lines.
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"pg_dump: error: connection to server at \"127.0.0.1\", port 25632 failed: FATAL:  "
        "password authentication failed for user \"tavoln\""},
       "Usuário ou senha incorretos"},
      {{"pg_dump: error: connection to server at \"127.0.0.1\", port 1 failed: Connection refused",
        "\tIs the server running on that host and accepting TCP/IP connections?"},
       "Não foi possível conectar ao servidor: o servidor recusou a conexão (confira o host e a "
       "porta, e se o servidor está no ar)"},
      {{"pg_dump: error: could not open output file \"/nao/existe/o.sql\": No such file or "
        "directory"},
       "Não foi possível criar o arquivo \"/nao/existe/o.sql\": o arquivo ou a pasta não existe"},
      {{"pg_restore: error: could not open input file \"/nao/existe\": Permission denied"},
       "Não foi possível abrir o arquivo \"/nao/existe\": permissão negada"},
      {{"pg_restore: error: input file is too short (read 3, expected 5)"},
       "O arquivo não é um backup feito pelo pg_dump"},
      {{"pg_restore: error: could not read from input file: end of file"},
       "O arquivo acaba antes do fim do backup: ele parece cortado, e nada foi restaurado"},
      {{"pg_restore: error: could not read from input file: Input/output error"},
       "Não foi possível ler o arquivo: erro de leitura ou gravação no disco"},
      {{"psql:<stdin>:12: ERROR:  CREATE DATABASE cannot run inside a transaction block"},
       "Linha 12 do arquivo: CREATE DATABASE não roda dentro de uma transação, e a restauração "
       "roda o arquivo inteiro numa só"},
      {{"pg_restore: error: input file appears to be a text format dump. Please use psql."},
       "O arquivo é um script SQL: ele é restaurado pelo psql, com a extensão .sql"},
      {{"pg_restore: error: could not execute query: ERROR:  relation \"zz\" already exists",
        "Command was: CREATE TABLE public.zz (", "    a integer", ");"},
       "Um comando do backup falhou: Já existe uma tabela, view ou índice chamado \"zz\"\n"
       "Comando: CREATE TABLE public.zz ( a integer );"},
      {{"pg_dump: error: query failed: ERROR:  permission denied for table segredo",
        "pg_dump: detail: Query was: LOCK TABLE public.segredo IN ACCESS SHARE MODE"},
       "A leitura do banco falhou: O seu usuário não tem permissão para isso (table segredo)\n"
       "Comando: LOCK TABLE public.segredo IN ACCESS SHARE MODE"},
      {{"pg_dump: error: aborting because of server version mismatch",
        "pg_dump: detail: server version: 16.1; pg_dump version: 15.5"},
       "A versão do servidor é mais nova que a do pg_dump\nServidor 16.1, pg_dump 15.5"},
      {{"psql:/tmp/bad.sql:2: ERROR:  function funcao_x() does not exist",
        "LINE 1: select funcao_x();", "               ^",
        "HINT:  No function matches the given name and argument types."},
       "Linha 2 do arquivo: A função funcao_x() não existe (ou os tipos dos argumentos não "
       "combinam)\n"
       "Dica: No function matches the given name and argument types."},
      {{"mariadb-dump: Got error: 1045: \"Access denied for user 'tavoln'@'127.0.0.1' (using "
        "password: YES)\" when trying to connect"},
       "Usuário ou senha incorretos (Access denied for user 'tavoln'@'127.0.0.1' (using "
       "password: YES))"},
      {{"mysqldump: Got error: 1049: \"Unknown database 'nao_existe'\" when selecting the database"},
       "O banco \"nao_existe\" não existe"},
      {{"mariadb-dump: Couldn't execute 'SHOW CREATE PROCEDURE `p`': Access denied; you need (at "
        "least one of) the SUPER privilege(s) for this operation (1227)"},
       "Não foi possível executar \"SHOW CREATE PROCEDURE `p`\": Sem permissão: Access denied; "
       "you need (at least one of) the SUPER privilege(s) for this operation"},
      {{"--------------", "selec 1", "--------------",
        "ERROR 1064 (42000) at line 1: You have an error in your SQL syntax near 'selec 1'"},
       "Linha 1 do arquivo: Erro de sintaxe: You have an error in your SQL syntax near 'selec 1'"},
      {{"ERROR 1045 (28000): Access denied for user 'tavoln'@'127.0.0.1' (using password: YES)"},
       "Usuário ou senha incorretos (Access denied for user 'tavoln'@'127.0.0.1' (using "
       "password: YES))"},
      {{"ERROR at line 1: Not allowed in the sandbox mode"},
       "Linha 1 do arquivo: O arquivo tenta rodar um comando neste computador, o que uma "
       "restauração não permite"},
      // A connection cut under the tool, as pg_dump 15 and mariadb-dump 10.11 print it.
      {{"pg_dump: error: query failed: FATAL:  terminating connection due to administrator "
        "command",
        "SSL connection has been closed unexpectedly",
        "pg_dump: detail: Query was: LOCK TABLE bkt.big IN ACCESS SHARE MODE"},
       "A leitura do banco falhou: A conexão com o servidor caiu: um administrador encerrou a "
       "sessão\nComando: LOCK TABLE bkt.big IN ACCESS SHARE MODE"},
      {{"pg_dump: error: Dumping the contents of table \"big\" failed: PQgetResult() failed.",
        "pg_dump: detail: Error message from server: server closed the connection unexpectedly",
        "\tThis probably means the server terminated abnormally",
        "\tbefore or while processing the request.",
        "pg_dump: detail: Command was: COPY public.big (id, v) TO stdout;"},
       "A cópia dos dados da tabela \"big\" falhou\nA conexão com o servidor caiu\n"
       "Comando: COPY public.big (id, v) TO stdout;"},
      {{"\a/usr/bin/mysqldump: Couldn't execute 'SELECT /*!40001 SQL_NO_CACHE */ `id`, `v` FROM "
        "`big`': Lost connection to server during query (2013)"},
       "A conexão com o servidor caiu durante o backup"},
      {{"mariadb-dump: Error 2013: Lost connection to server during query when dumping table "
        "`big` at row: 1833"},
       "A conexão com o servidor caiu durante a cópia da tabela \"big\""},
      {{"\a/usr/bin/mysqldump: Can't create/write to file '/tmp/saida' (Errcode: 21 \"Is a "
        "directory\")"},
       "Não foi possível criar o arquivo \"/tmp/saida\": é uma pasta, não um arquivo"},
      // A warning beside an error is left out; alone, it is what there is to say.
      {{"mysqldump: [Warning] something odd",
        "mysqldump: Got error: 1049: \"Unknown database "
        "'x'\" when selecting the database"},
       "O banco \"x\" não existe"},
      {{"pg_dump: warning: there are circular foreign-key constraints"},
       "Aviso: there are circular foreign-key constraints"},
      // Lines no tool prefix claims are kept as they are, the last six.
      {{"um", "dois", "três", "quatro", "cinco", "seis", "sete"},
       "dois\ntrês\nquatro\ncinco\nseis\nsete"},
      {{"", "  ", "\r"}, ""},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong case. The first
  // line is printed to identify the case, which requires each list to have at least one entry:
  // front() on an empty vector is undefined. That is why the blank input above is written as blank
  // strings and not as an empty list.
  for (const Case& c : cases) EXPECT_EQ(tool_failure_text(c.lines), c.text) << c.lines.front();
}

// What psql and mariadb print when a restore refuses a line of the file, and psql's own
// complaints, which would otherwise reach the user in English.
TEST(ToolMessages, ARestoresRefusalsReadInPortuguese) {
  // One line is enough for each refusal here, so this Case holds a string where the test above
  // holds a list.
  struct Case {
    std::string line;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"psql:<stdin>:4: error: backslash commands are restricted; only \\unrestrict is allowed",
       "Linha 4 do arquivo: O arquivo traz um comando do psql (começado por \"\\\"), que uma "
       "restauração não roda"},
      {"psql:<stdin>:9: error: \\unrestrict: wrong key",
       "Linha 9 do arquivo: O arquivo traz um comando do psql (começado por \"\\\"), que uma "
       "restauração não roda"},
      {"psql:<stdin>:2: error: invalid command \\zz",
       "Linha 2 do arquivo: Comando do psql desconhecido: \\zz"},
      {"psql:<stdin>:3: error: unterminated quoted string",
       "Linha 3 do arquivo: O psql recusou a linha: unterminated quoted string"},
      {"ERROR 4166 (HY000) at line 2: The used command is not allowed because the MariaDB server "
       "or client has disabled the local infile capability",
       "Linha 2 do arquivo: O arquivo pede para enviar um arquivo deste computador ao servidor "
       "(LOAD DATA LOCAL INFILE), o que uma restauração não permite"},
      {"ERROR 1064 (42000) at line 2: You have an error in your SQL syntax; check the manual that "
       "corresponds to your MariaDB server version for the right syntax to use near 'system touch "
       "/tmp/x' at line 1",
       "Linha 2 do arquivo: O arquivo tenta rodar um comando neste computador, o que uma "
       "restauração não permite"},
      {"ERROR at line 2: Unknown command '\\!'.",
       "Linha 2 do arquivo: O arquivo tenta rodar um comando neste computador, o que uma "
       "restauração não permite"},
  };
  // Each case is checked on its own, so no result depends on the order of the table.
  for (const Case& c : cases) {
    // tool_failure_text works on a list of lines, so the single line is wrapped in a list of one.
    const std::vector<std::string> lines{c.line};
    // The tool's line is printed on a mismatch, because several cases share the same expected text
    // and it alone would not tell which one failed.
    EXPECT_EQ(tool_failure_text(lines), c.text) << c.line;
  }
}

}  // namespace
}  // namespace tavoln::db
