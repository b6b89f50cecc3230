// Translation of SQLite error texts: constraint sentences, the pattern table, pass-through.
#include "db/sqlite/errors.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// Feeds hand-built SqliteError values, without opening a database, to the code that turns SQLite's
// English errors into sentences for the user. A recognised message has its names and numbers
// carried over into the Portuguese sentence, and an unrecognised one comes back in English with
// its first letter raised. When the message is empty, the text that belongs to the code is
// translated instead. The last two tests cover the untranslated wording of a bare code and the
// quoting of column lists.
TEST(SqliteErrorTranslation, TableOfMessages) {
  // Matching minds case and starts at the beginning of the message: "error: database is locked"
  // and "not null constraint failed: x" are only capitalised. Constraint columns lose their table,
  // so clientes.nome becomes nome, while "no such table" keeps main.x whole. Counts choose
  // singular or plural separately: 1 column with 2 values gives "1 coluna" and "informados 2
  // valores".
  struct Case {
    const char* raw;
    const char* expected;
  } cases[] = {
      {"NOT NULL constraint failed: clientes.nome",
       "A coluna \"nome\" não pode ficar vazia (NOT NULL)"},
      {"UNIQUE constraint failed: t.a, t.b",
       "Já existe outra linha com o mesmo valor em \"a\", \"b\" (UNIQUE)"},
      {"UNIQUE constraint failed: index 'ix_email'",
       "Já existe outra linha com o mesmo valor em \"index 'ix_email'\" (UNIQUE)"},
      {"CHECK constraint failed: preco > 0", "O valor não passa na regra CHECK (preco > 0)"},
      {"FOREIGN KEY constraint failed",
       "A referência aponta para uma linha que não existe (FOREIGN KEY)"},
      {"near \"SELEC\": syntax error", "Erro de sintaxe perto de \"SELEC\""},
      {"table t has 3 columns but 2 values were supplied",
       "A tabela \"t\" tem 3 colunas, mas foram informados 2 valores"},
      {"2 values for 3 columns", "Foram informados 2 valores para 3 colunas"},
      {"table t has 1 columns but 2 values were supplied",
       "A tabela \"t\" tem 1 coluna, mas foram informados 2 valores"},
      {"table t has 2 columns but 1 values were supplied",
       "A tabela \"t\" tem 2 colunas, mas foi informado 1 valor"},
      {"1 values for 2 columns", "Foi informado 1 valor para 2 colunas"},
      {"no such table: main.x", "A tabela \"main.x\" não existe"},
      {"no such savepoint: s", "O ponto de salvamento (SAVEPOINT) \"s\" não existe"},
      {"interrupted", "A consulta foi cancelada"},
      {"error: database is locked", "Error: database is locked"},
      {"not null constraint failed: x", "Not null constraint failed: x"},
      {"cannot commit - no transaction is active", "Não há nenhuma transação aberta para o COMMIT"},
      {"file is not a database", "O arquivo não é um banco SQLite (ou está criptografado)"},
      {"disk I/O error", "Erro de leitura ou gravação no disco"},
      {"database disk image is malformed",
       "O arquivo do banco está corrompido (rode PRAGMA integrity_check para ver onde)"},
      {"malformed database schema (b) - incomplete input",
       "O esquema do arquivo está corrompido no objeto \"b\""},
      {"malformed database schema (idx_x)",
       "O esquema do arquivo está corrompido no objeto \"idx_x\""},
      {"unable to open database file",
       "Não foi possível abrir o arquivo do banco (ele existe? a pasta tem permissão?)"},
      {"database or disk is full", "O disco está cheio (ou o banco chegou ao tamanho máximo)"},
      {"unable to open database: /nada/x.db",
       "Não foi possível abrir o banco \"/nada/x.db\" (o arquivo existe? a pasta tem permissão?)"},
      {"too many columns on t", "A tabela \"t\" passaria do limite de colunas do SQLite"},
      {"no such collation sequence: x", "No such collation sequence: x"},
      {"integer overflow", "Um número inteiro passou do limite (integer overflow)"},
      {"JSON path error near 'x'", "Caminho JSON inválido perto de \"x\""},
      {"unable to use function MATCH in the requested context",
       "A função MATCH não pode ser usada aqui"},
  };
  // The code is 1 in every row, so the text alone decides the translation.
  for (const Case& c : cases)
    EXPECT_EQ(translate_sqlite_error(SqliteError{1, c.raw, -1}), c.expected) << c.raw;
}

// A failure that carries only its code is worded by the code's own text.
TEST(SqliteErrorTranslation, CodeWithoutMessage) {
  struct Case {
    int code;
    const char* expected;
  } cases[] = {
      {11, "O arquivo do banco está corrompido (rode PRAGMA integrity_check para ver onde)"},
      {26, "O arquivo não é um banco SQLite (ou está criptografado)"},
      {5, "O banco está em uso por outra conexão ou programa (database is locked)"},
  };
  // The code's text takes the same route as a message: 11 ends in the sentence for "database disk
  // image is malformed" in the table above, and 26 in the one for "file is not a database".
  for (const Case& c : cases)
    EXPECT_EQ(translate_sqlite_error(SqliteError{c.code, "", -1}), c.expected) << c.code;
}

TEST(SqliteErrorTranslation, MissingMessageNamesTheCode) {
  EXPECT_EQ(sqlite_error_text(SqliteError{5, "", -1}), "Error code 5: database is locked");
}

TEST(SqliteErrorTranslation, QuoteCommaList) {
  // An empty list stays empty and does not turn into a pair of quotes.
  EXPECT_EQ(quote_comma_list(""), "");
  // The outer quotes are left to the caller's sentence: set between two quotes, the result reads
  // "a", "b", "c". Each name keeps what follows its last dot, so s.t.c becomes c.
  EXPECT_EQ(quote_comma_list("t.a, b, s.t.c"), "a\", \"b\", \"c");
}

}  // namespace
}  // namespace tavoln::db
