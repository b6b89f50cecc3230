// Translation of SQLite errors: constraint rules first, then the pattern table (data, one row
// per message), then the text unchanged.
#include "db/sqlite/errors.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "db/base/messages.h"
#include "db/base/text_case.h"
#include "platform/os_errors.h"

namespace tavoln::db {

namespace {

// Turns the failure SQLite reports into a value, then that value into the sentence the user reads.
// sqlite_last_error copies code, message and offset off the handle at the moment of failure, so
// that translate_sqlite_error can work later from the copy, without the handle or its mutex. The
// translation tries the fixed rules in order and stops at the first that fits; the table of
// patterns below is the last of them, and a message that fits no row still comes out, in SQLite's
// own words. No mutable state is kept between calls.
struct Pattern {
  const char* pattern;
  const char* message;
};

// Rows are tried from top to bottom and the first match wins, so a narrow pattern must stand above
// a wider one that would also fit. "unsafe use of virtual table *" comes before "unsafe use of *"
// for this reason: the other way round the table's name would be captured together with the words
// "virtual table". {0} and {1} in the message stand for the first and second "*" of the pattern,
// and a message may leave a capture out.
constexpr Pattern kPatterns[] = {
    {"near *: syntax error", "Erro de sintaxe perto de \"{0}\""},
    {"incomplete input",
     "O comando está incompleto (falta terminar alguma parte, como um parêntese ou uma aspa)"},
    {"unrecognized token: *", "Símbolo não reconhecido: \"{0}\" (aspa ou caractere solto?)"},
    {"no such table: *", "A tabela \"{0}\" não existe"},
    {"no such column: *", "A coluna \"{0}\" não existe"},
    {"no such function: *", "A função \"{0}\" não existe"},
    {"no such index: *", "O índice \"{0}\" não existe"},
    {"no such view: *", "A view \"{0}\" não existe"},
    {"no such trigger: *", "O gatilho \"{0}\" não existe"},
    {"no such savepoint: *", "O ponto de salvamento (SAVEPOINT) \"{0}\" não existe"},
    {"ambiguous column name: *",
     "O nome de coluna \"{0}\" é ambíguo: existe em mais de uma tabela (use tabela.coluna)"},
    {"table * has no column named *", "A tabela \"{0}\" não tem a coluna \"{1}\""},
    {"table * already exists", "Já existe uma tabela chamada \"{0}\""},
    {"view * already exists", "Já existe uma view chamada \"{0}\""},
    {"index * already exists", "Já existe um índice chamado \"{0}\""},
    {"trigger * already exists", "Já existe um gatilho chamado \"{0}\""},
    {"cannot modify * because it is a view",
     "\"{0}\" é uma view: não dá para alterar os dados dela diretamente"},
    {"misuse of aggregate function *",
     "Uso indevido da função de agregação {0} (ela não pode ficar aqui, por exemplo no WHERE)"},
    {"misuse of aggregate: *",
     "Uso indevido da função de agregação {0} (ela não pode ficar aqui, por exemplo no WHERE)"},
    {"wrong number of arguments to function *", "Número errado de argumentos para a função {0}"},
    {"sub-select returns * columns - expected 1",
     "A subconsulta devolve {0} colunas, mas aqui só cabe 1"},
    {"no tables specified", "Nenhuma tabela informada (faltou o FROM?)"},
    {"interrupted", "A consulta foi cancelada"},
    {"fts3tokenize disabled",
     "A função fts3_tokenizer() com dois argumentos está desligada por segurança"},
    {"unknown tokenizer: *", "O tokenizador \"{0}\" não existe"},
    {"unsafe use of virtual table *",
     "Uso não permitido da tabela virtual \"{0}\" vindo do esquema do arquivo (o esquema não é "
     "confiável)"},
    {"unsafe use of *",
     "Uso não permitido de {0} vindo do esquema do arquivo (o esquema não é confiável)"},
    // load_extension() typed by the user: the program never turns extension loading on.
    {"not authorized", "O carregamento de extensões do SQLite está desligado por segurança"},
    {"table * may not be modified",
     "A tabela \"{0}\" do esquema só muda por comandos como CREATE e DROP (may not be "
     "modified)"},
    {"database is locked",
     "O banco está em uso por outra conexão ou programa (database is locked)"},
    {"attempt to write a readonly database", "O banco está aberto em modo somente leitura"},
    {"cannot start a transaction within a transaction",
     "Já existe uma transação aberta (BEGIN dentro de outro BEGIN)"},
    {"file is not a database", "O arquivo não é um banco SQLite (ou está criptografado)"},
    {"database disk image is malformed",
     "O arquivo do banco está corrompido (rode PRAGMA integrity_check para ver onde)"},
    {"malformed database schema (*) - *", "O esquema do arquivo está corrompido no objeto \"{0}\""},
    {"malformed database schema (*)", "O esquema do arquivo está corrompido no objeto \"{0}\""},
    {"disk I/O error", "Erro de leitura ou gravação no disco"},
    {"unable to open database file",
     "Não foi possível abrir o arquivo do banco (ele existe? a pasta tem permissão?)"},
    {"unable to open database: *",
     "Não foi possível abrir o banco \"{0}\" (o arquivo existe? a pasta tem permissão?)"},
    {"too many columns on *", "A tabela \"{0}\" passaria do limite de colunas do SQLite"},
    {"database or disk is full", "O disco está cheio (ou o banco chegou ao tamanho máximo)"},
    {"out of memory", "Memória insuficiente"},
    {"attempt to write a readonly database*", "O banco está aberto em modo somente leitura"},
    {"cannot commit - no transaction is active", "Não há nenhuma transação aberta para o COMMIT"},
    {"cannot rollback - no transaction is active",
     "Não há nenhuma transação aberta para o ROLLBACK"},
    // What a condition typed in a filter can run into while it is read.
    {"integer overflow", "Um número inteiro passou do limite (integer overflow)"},
    {"malformed JSON", "O texto não é um JSON válido (malformed JSON)"},
    {"JSON path error near *", "Caminho JSON inválido perto de \"{0}\""},
    {"row value misused",
     "Uma lista de valores entre parênteses foi usada onde cabe um valor só (row value misused)"},
    {"unable to use function * in the requested context", "A função {0} não pode ser usada aqui"},
    {"second argument to likelihood() must be a constant between 0.0 and 1.0",
     "O segundo argumento de likelihood() precisa ser uma constante entre 0.0 e 1.0"},
    {"string or blob too big", "Um texto ou BLOB passou do tamanho máximo do SQLite"},
    {"RAISE() may only be used within a trigger-program", "RAISE() só pode ser usado num gatilho"},
};

// substr clamps the length to what `s` has, so an `s` shorter than the prefix compares unequal
// instead of reading past its end.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

// Call it straight after the failing call and under the same lock: the handle keeps just its
// latest error, and another statement on it would replace code, message and offset. With a null
// `db` the result holds `rc`, an empty message and offset -1, which the text functions below can
// still word.
SqliteError sqlite_last_error(sqlite3* db, int rc) {
  SqliteError e;
  e.code = db ? sqlite3_extended_errcode(db) : rc;
  // A failure the handle did not record leaves its code at 0; `rc` then keeps the error from
  // looking like one of our binding errors, which carry code 0.
  if (e.code == 0) e.code = rc;
  if (db) {
    // Copied into the string at once, because SQLite owns the buffer and may overwrite it at the
    // next call on the handle.
    if (const char* msg = sqlite3_errmsg(db)) e.message = msg;
    e.offset = sqlite3_error_offset(db);
  }
  return e;
}

// Code 0 marks the error as ours, and offset -1 keeps the runner from adding a line and column to
// it.
SqliteError sqlite_binding_error(std::string message) {
  return SqliteError{0, std::move(message), -1};
}

std::string sqlite_error_text(const SqliteError& error) {
  if (!error.message.empty()) return error.message;
  return fmt::format("Error code {}: {}", error.code, sqlite3_errstr(error.code));
}

// Splits at the two characters ", " and not at a lone comma. "t.a, t.b" is cut at 3: the part
// "t.a" gives "a", the search goes on at 5, and the last part "t.b" gives "b". A part without a
// dot is kept whole, and empty text gives one empty string, so the result has at least one
// element.
std::vector<std::string> first_dot_parts(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    std::size_t next = text.find(", ", pos);
    std::string_view part =
        text.substr(pos, next == std::string_view::npos ? text.npos : next - pos);
    std::size_t dot = part.rfind('.');
    out.emplace_back(dot == std::string_view::npos ? part : part.substr(dot + 1));
    if (next == std::string_view::npos) break;
    pos = next + 2;
  }
  return out;
}

// Adds the inner quotes only: the caller's template has the opening and the closing one. A single
// column comes out bare, so "pessoas.nome" gives nome.
std::string quote_comma_list(std::string_view text) {
  if (text.empty()) return {};
  std::string out;
  for (const std::string& part : first_dot_parts(text)) {
    if (!out.empty()) out += "\", \"";
    out += part;
  }
  return out;
}

// The order of the rules matters. The constraint prefixes come first because their tail is a list
// of columns to reword, then the two messages with counts, then the table. A full trace: "UNIQUE
// constraint failed: t.a, t.b" loses its prefix, quote_comma_list joins a and b, and the user
// reads: Já existe outra linha com o mesmo valor em "a", "b" (UNIQUE).
std::string translate_sqlite_error(const SqliteError& error) {
  // Without a message the code's generic text ("database disk image is malformed") is worded
  // like the message it stands for.
  std::string t = error.message.empty() ? std::string(sqlite3_errstr(error.code)) : error.message;
  // The trailing space belongs to each prefix: its size is also where the tail starts, so without
  // it the first column would keep a leading blank.
  constexpr std::string_view kNotNull = "NOT NULL constraint failed: ";
  constexpr std::string_view kUnique = "UNIQUE constraint failed: ";
  constexpr std::string_view kCheck = "CHECK constraint failed: ";
  if (starts_with(t, kNotNull))
    return fmt::format("A coluna \"{}\" não pode ficar vazia (NOT NULL)",
                       quote_comma_list(std::string_view(t).substr(kNotNull.size())));
  if (starts_with(t, kUnique))
    return fmt::format("Já existe outra linha com o mesmo valor em \"{}\" (UNIQUE)",
                       quote_comma_list(std::string_view(t).substr(kUnique.size())));
  // The tail is shown whole, not passed through quote_comma_list: it can be the text of the
  // condition, where commas and dots are part of the expression.
  if (starts_with(t, kCheck))
    return fmt::format("O valor não passa na regra CHECK ({})", t.substr(kCheck.size()));
  // SQLite names neither table nor column in this message, so the sentence cannot either.
  if (starts_with(t, "FOREIGN KEY constraint failed"))
    return "A referência aponta para uma linha que não existe (FOREIGN KEY)";
  if (starts_with(t, "datatype mismatch"))
    return "O tipo do valor não combina com o da coluna (datatype mismatch)";
  // The engine writes "1 columns" and "1 values"; the counts take their own plural here.
  auto counted = [](std::string_view n, std::string_view singular, std::string_view plural) {
    // `n` is the captured text, not a number, so the singular is chosen by comparing with "1"; "0"
    // takes the plural.
    return fmt::format("{} {}", n, n == "1" ? singular : plural);
  };
  // The captures are table, columns and values, in that order. "table t has 1 columns but 2 values
  // were supplied" becomes: A tabela "t" tem 1 coluna, mas foram informados 2 valores. It is
  // handled here because a row of the table has one fixed wording and cannot choose between
  // singular and plural.
  if (auto c = wildcard_match(t, "table * has * columns but * values were supplied"))
    return fmt::format("A tabela \"{}\" tem {}, mas {}", (*c)[0],
                       counted((*c)[1], "coluna", "colunas"),
                       (*c)[2] == "1" ? "foi informado 1 valor"
                                      : fmt::format("foram informados {} valores", (*c)[2]));
  // Here the values come first and the columns second: "2 values for 1 columns" becomes: Foram
  // informados 2 valores para 1 coluna.
  if (auto c = wildcard_match(t, "* values for * columns"))
    return fmt::format("{} para {}",
                       (*c)[0] == "1" ? std::string("Foi informado 1 valor")
                                      : fmt::format("Foram informados {} valores", (*c)[0]),
                       counted((*c)[1], "coluna", "colunas"));
  // A pattern without "*" can match too; it then has no captures and its message no placeholders.
  for (const Pattern& row : kPatterns) {
    if (auto captures = wildcard_match(t, row.pattern))
      return fill_message_placeholders(row.message, *captures);
  }
  // Nothing fitted: the text is given as it came, with its first letter raised. Our own binding
  // errors also end here, since no rule above covers their wording.
  return db::capitalize_first(t);
}

}  // namespace tavoln::db
