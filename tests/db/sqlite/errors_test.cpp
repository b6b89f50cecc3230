// Translation of SQLite error texts: constraint sentences, the pattern table, pass-through.
#include "db/sqlite/errors.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

TEST(SqliteErrorTranslation, TableOfMessages) {
  struct Case {
    const char* raw;
    const char* expected;
  } cases[] = {
      {"NOT NULL constraint failed: clientes.nome",
       "a coluna \"nome\" não pode ficar vazia (NOT NULL)"},
      {"UNIQUE constraint failed: t.a, t.b",
       "já existe outra linha com o mesmo valor em \"a\", \"b\" (UNIQUE)"},
      {"UNIQUE constraint failed: index 'ix_email'",
       "já existe outra linha com o mesmo valor em \"index 'ix_email'\" (UNIQUE)"},
      {"CHECK constraint failed: preco > 0", "o valor não passa na regra CHECK (preco > 0)"},
      {"FOREIGN KEY constraint failed",
       "a referência aponta para uma linha que não existe (FOREIGN KEY)"},
      {"near \"SELEC\": syntax error", "erro de sintaxe perto de \"SELEC\""},
      {"table t has 3 columns but 2 values were supplied",
       "a tabela \"t\" tem 3 colunas, mas foram informados 2 valores"},
      {"2 values for 3 columns", "foram informados 2 valores para 3 colunas"},
      {"no such table: main.x", "a tabela \"main.x\" não existe"},
      {"interrupted", "a consulta foi cancelada"},
      {"error: database is locked", "error: database is locked"},
      {"not null constraint failed: x", "not null constraint failed: x"},
      {"cannot commit - no transaction is active", "não há nenhuma transação aberta para o COMMIT"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(translate_sqlite_error(SqliteError{1, c.raw, -1}), c.expected) << c.raw;
}

TEST(SqliteErrorTranslation, MissingMessageNamesTheCode) {
  EXPECT_EQ(sqlite_error_text(SqliteError{5, "", -1}), "Error code 5: database is locked");
}

TEST(SqliteErrorTranslation, QuoteCommaList) {
  EXPECT_EQ(quote_comma_list(""), "");
  EXPECT_EQ(quote_comma_list("t.a, b, s.t.c"), "a\", \"b\", \"c");
}

}  // namespace
}  // namespace tavoln::db
