// Pattern tables and code tables that word server errors in Portuguese.
#include "db/base/messages.h"

#include <span>

#include <fmt/format.h>

#include "db/base/network_messages.h"
#include "db/base/text_case.h"
#include "platform/os_errors.h"

namespace tavoln::db {

namespace {

// Words PostgreSQL and MySQL errors in Portuguese by trying ordered rules until one fits. A
// PostgreSQL report goes through its pattern table, then the dependency messages, then its
// SQLSTATE; plain client text joins that path when it carries a FATAL report and otherwise gets
// connection wording. A MySQL error is sorted by code range first, then by pattern table, then by
// single code. The tables are constant and the first matching row wins, so a row's position is
// part of its meaning. Text that no rule knows is passed on in the words it came with.
struct PatternRow {
  const char* pattern;
  // "{0}" stands for what the first star of `pattern` took, "{1}" for the second, and so on; a
  // template may skip captures or use them in another order.
  const char* tmpl;
  // Read by translate_report alone. A matched row normally stands for the whole report; with this
  // set, the server's detail follows after a dash. The hint is left out in both cases.
  bool detail = false;
  bool verbatim = false;  // the captures hold the user's names: no quote is stripped
};

// Stripping suits a single name that the template quotes itself. It would damage a longer text:
// "`shop`.`orders`, CONSTRAINT ..." would lose just its first backquote and keep the others, which
// is why rows that capture such text set `verbatim`.
std::string fill_row(const PatternRow& row, const std::vector<std::string>& captures) {
  return row.verbatim ? fill_verbatim(row.tmpl, captures)
                      : fill_message_placeholders(row.tmpl, captures);
}

// A fixed English frame around the user's own names and values, kept exactly.
struct Phrase {
  const char* pattern;
  const char* tmpl;
};

// Returns the first phrase that fits the whole text, so a narrower form has to stand before a
// wider one that would also accept it. The captures are filled in verbatim, quotes included;
// nullopt leaves the fallback to the caller.
std::optional<std::string> match_phrase(std::span<const Phrase> phrases, std::string_view text) {
  for (const Phrase& p : phrases)
    if (auto c = wildcard_match(text, p.pattern)) return fill_verbatim(p.tmpl, *c);
  return std::nullopt;
}

// The server's descriptions of objects in dependency reports; the longer forms first.
const Phrase kPgObjects[] = {
    {"default value for column * of table *", "o valor padrão da coluna {0} da tabela {1}"},
    {"column * of table *", "a coluna {0} da tabela {1}"},
    {"column * of view *", "a coluna {0} da view {1}"},
    {"column * of materialized view *", "a coluna {0} da view materializada {1}"},
    {"constraint * on table *", "a restrição {0} da tabela {1}"},
    {"constraint * on domain *", "a restrição {0} do domínio {1}"},
    {"trigger * on table *", "o gatilho {0} da tabela {1}"},
    {"rule * on view *", "a regra {0} da view {1}"},
    {"rule * on table *", "a regra {0} da tabela {1}"},
    {"policy * on table *", "a política {0} da tabela {1}"},
    {"materialized view *", "a view materializada {0}"},
    {"foreign table *", "a tabela externa {0}"},
    {"composite type *", "o tipo composto {0}"},
    {"table *", "a tabela {0}"},
    {"view *", "a view {0}"},
    {"index *", "o índice {0}"},
    {"sequence *", "a sequência {0}"},
    {"schema *", "o schema {0}"},
    {"function *", "a função {0}"},
    {"procedure *", "o procedimento {0}"},
    {"domain *", "o domínio {0}"},
    {"type *", "o tipo {0}"},
    {"extension *", "a extensão {0}"},
};

// "table orders" gives "a tabela orders". A kind of object that has no row comes back as the
// server wrote it. The result starts with a lowercase article because it is used in the middle of
// sentences; pg_detail_line capitalizes it where it opens a line.
std::string pg_object_text(std::string_view description) {
  return match_phrase(kPgObjects, description).value_or(std::string(description));
}

// "de" joined to the article that starts an object's text: "da tabela t", "do schema s".
std::string of_object(std::string_view description) {
  // This relies on the templates of kPgObjects starting with "a " or "o ": "view v" becomes "a
  // view v" and then "da view v". A row with another article, such as a plural one, would fall
  // through to "de ".
  const std::string text = pg_object_text(description);
  // The space is part of the test, so that an untranslated description such as "operator x" is not
  // taken for one with the article "o"; it gives "de operator x".
  if (text.starts_with("a ")) return "da " + text.substr(2);
  if (text.starts_with("o ")) return "do " + text.substr(2);
  return "de " + text;
}

// The closing full stop belongs to each sentence pattern, so it stays out of the last capture.
// 'Key (id)=(5) is not present in table "orders".' captures '(id)=(5)' and '"orders"', and the
// table name keeps the quotes the server gave it.
const Phrase kPgDetailLines[] = {
    {"Key * already exists.", "A chave {0} já existe."},
    {"Key * is duplicated.", "A chave {0} aparece repetida."},
    {"Key * is not present in table *.", "A chave {0} não existe na tabela {1}."},
    {"Key * is still referenced from table *.", "A chave {0} ainda é usada pela tabela {1}."},
    {"Key * conflicts with existing key *.", "A chave {0} conflita com a chave existente {1}."},
    {"Failing row contains *.", "Linha recusada: {0}."},
    {"and * other objects (see server log for list)",
     "e mais {0} objetos (a lista completa está no log do servidor)"},
};

std::string pg_detail_line(std::string_view line) {
  // The fixed forms go first because the next pattern is very wide: a key whose value contains "
  // depends on " would otherwise be cut in two there.
  if (auto text = match_phrase(kPgDetailLines, line)) return *text;
  // "view v depends on table t" gives the captures "view v" and "table t", and the line becomes "A
  // view v depende da tabela t". The two halves need different forms, the second one joined to
  // "de", so a plain template cannot do this.
  if (auto c = wildcard_match(line, "* depends on *"))
    return db::capitalize_first(pg_object_text((*c)[0])) + " depende " + of_object((*c)[1]);
  return std::string(line);
}

// The server's detail, line by line: the fixed forms in Portuguese, any other line as it is.
std::string pg_detail_text(std::string_view detail) {
  std::string out;
  for (;;) {
    const std::size_t nl = detail.find('\n');
    // On the last line `nl` is npos and substr takes all that remains. Newlines are put back
    // between the lines, so the result has as many lines as the input, empty ones included.
    out += pg_detail_line(detail.substr(0, nl));
    if (nl == std::string_view::npos) return out;
    out += '\n';
    detail.remove_prefix(nl + 1);
  }
}

// Only this exact sentence is translated. Its Portuguese form starts in lowercase and has no full
// stop because translate_report sets it inside "(dica: ...)".
std::string pg_hint_text(std::string_view hint) {
  if (hint == "Use DROP ... CASCADE to drop the dependent objects too.")
    return "use DROP … CASCADE para excluir também o que depende disso";
  return std::string(hint);
}

constexpr const char* kPgRenameSelf =
    "Não dá para renomear o usuário com que você está conectado. Para isso, conecte com outro "
    "usuário.";
constexpr const char* kPgDropSelf = "Não dá para excluir o usuário com que você está conectado.";

// COPY with a file or program on the server's side; psql's \copy, which the server's hint
// suggests, is a client command that a script import does not run.
constexpr const char* kPgCopyFromFile =
    "Só um superusuário ou quem tem o papel pg_read_server_files pode ler com COPY um arquivo que "
    "está no servidor. Para carregar um arquivo deste computador, use \"Importar dados…\", ou "
    "ponha os dados no próprio script, depois de um COPY … FROM stdin.";
constexpr const char* kPgCopyToFile =
    "Só um superusuário ou quem tem o papel pg_write_server_files pode gravar com COPY um arquivo "
    "no servidor. Para gravar os dados neste computador, use \"Exportar dados…\".";
constexpr const char* kPgCopyProgram =
    "Só um superusuário ou quem tem o papel pg_execute_server_program pode usar COPY com um "
    "programa do servidor.";

// Order matters where two rows accept the same message. 'column "a" of relation "t" does not
// exist' also fits the shorter 'column "*" does not exist', which would capture 'a" of relation
// "t' as the column name, so the longer row has to stay above it. Patterns cover the primary
// message from its first to its last character; extra words at either end make a row fail.
const PatternRow kPgPatterns[] = {
    {"must be superuser or * to COPY from a file", kPgCopyFromFile},
    {"permission denied to COPY from a file", kPgCopyFromFile},
    {"must be superuser or * to COPY to a file", kPgCopyToFile},
    {"permission denied to COPY to a file", kPgCopyToFile},
    {"must be superuser or * to COPY to or from an external program", kPgCopyProgram},
    {"permission denied to COPY to or from an external program", kPgCopyProgram},
    {"end-of-copy marker corrupt",
     "Os dados do COPY têm uma linha que começa com \\. e continua depois (o marcador de fim dos "
     "dados está corrompido)"},
    {"end-of-copy marker does not match previous newline style",
     "A linha \\. que fecha os dados do COPY não termina como as outras linhas (\\n ou \\r\\n)"},
    {"session user cannot be renamed", kPgRenameSelf},
    {"current user cannot be renamed", kPgRenameSelf},
    {"session user cannot be dropped", kPgDropSelf},
    {"current user cannot be dropped", kPgDropSelf},
    {"role \"*\" already exists", "Já existe um usuário ou grupo chamado \"{0}\"."},
    {"role \"*\" does not exist",
     "O usuário ou grupo \"{0}\" não existe (talvez tenha sido excluído: recarregue a lista)."},
    {"role \"*\" cannot be dropped because some objects depend on it",
     "\"{0}\" ainda é dono de objetos ou tem permissões. Ao excluir, marque \"Também transferir "
     "os objetos dele\".",
     true},
    {"role name \"*\" is reserved",
     "O nome \"{0}\" é reservado: nomes começando com \"pg_\" são do sistema."},
    {"role \"*\" is a member of role \"*\"",
     "Isso criaria um ciclo: \"{0}\" e \"{1}\" ficariam membros um do outro."},
    {"permission denied to create role",
     "O seu usuário não pode criar usuários (precisa do atributo CREATEROLE)."},
    {"permission denied to alter role",
     "O seu usuário não tem permissão para alterar este usuário."},
    {"permission denied to rename role",
     "O seu usuário não tem permissão para renomear este usuário."},
    {"permission denied to drop role",
     "O seu usuário não tem permissão para excluir este usuário."},
    {"permission denied to grant role \"*\"",
     "O seu usuário não pode incluir ninguém no grupo \"{0}\" (precisa da opção ADMIN nele)."},
    {"permission denied to revoke role \"*\"",
     "O seu usuário não pode tirar ninguém do grupo \"{0}\" (precisa da opção ADMIN nele)."},
    {"permission denied to reassign objects",
     "O seu usuário não pode transferir os objetos deste usuário (precisa ser membro dele ou "
     "superusuário)."},
    {"permission denied to drop objects",
     "O seu usuário não pode apagar os objetos deste usuário (precisa ser membro dele ou "
     "superusuário)."},
    {"must be superuser to *", "Só um superusuário pode fazer isso."},
    {"syntax error at or near \"*\"", "Erro de sintaxe perto de \"{0}\""},
    {"syntax error at end of input",
     "Erro de sintaxe: o comando terminou antes do esperado (está incompleto)"},
    // The scanner's errors on a text left open, as a script cut inside a statement gives.
    {"unterminated quoted string at or near \"*\"",
     "Texto entre aspas simples sem a aspa que o fecha, perto de \"{0}\" (o comando está "
     "incompleto)"},
    {"unterminated quoted identifier at or near \"*\"",
     "Nome entre aspas duplas sem a aspa que o fecha, perto de \"{0}\" (o comando está "
     "incompleto)"},
    {"unterminated dollar-quoted string at or near \"*\"",
     "Texto entre cifrões sem o cifrão que o fecha, perto de \"{0}\" (o comando está "
     "incompleto)"},
    {"unterminated /* comment at or near \"*\"",
     "Comentário /* sem o */ que o fecha, perto de \"{0}\" (o comando está incompleto)"},
    {"column \"*\" of relation \"*\" does not exist",
     "A coluna \"{0}\" não existe na tabela \"{1}\""},
    {"column \"*\" does not exist", "A coluna \"{0}\" não existe"},
    {"column reference \"*\" is ambiguous",
     "O nome de coluna \"{0}\" é ambíguo: existe em mais de uma tabela (use tabela.coluna)"},
    {"column \"*\" specified more than once", "A coluna \"{0}\" aparece mais de uma vez"},
    {"column \"*\" is of type * but expression is of type *",
     "A coluna \"{0}\" é do tipo {1}, mas o valor é do tipo {2}"},
    {"relation \"*\" does not exist", "A tabela ou view \"{0}\" não existe"},
    {"relation \"*\" already exists", "Já existe uma tabela, view ou índice chamado \"{0}\""},
    {"schema \"*\" does not exist", "O schema \"{0}\" não existe"},
    {"savepoint \"*\" does not exist", "O ponto de salvamento (SAVEPOINT) \"{0}\" não existe"},
    {"missing FROM-clause entry for table \"*\"", "A tabela \"{0}\" é usada, mas não está no FROM"},
    {"function * does not exist",
     "A função {0} não existe (ou os tipos dos argumentos não combinam)"},
    {"operator does not exist: *",
     "O operador {0} não existe (os tipos dos dois lados não combinam)"},
    {"invalid input syntax for type *: \"*\"", "\"{1}\" não é um valor válido para o tipo {0}"},
    {"division by zero", "Divisão por zero"},
    {"argument of WHERE must be type boolean, not type *",
     "A condição precisa dar verdadeiro ou falso, não um valor do tipo {0}"},
    {"aggregate functions are not allowed in WHERE",
     "Funções de agregação (como count ou max) não podem ficar no WHERE"},
    {"tables can have at most * columns",
     "A tabela passaria do limite de colunas do PostgreSQL ({0})"},
    {"value too long for type *", "O valor é longo demais para o tipo {0}"},
    {"INSERT has more expressions than target columns", "O INSERT tem mais valores do que colunas"},
    {"INSERT has more target columns than expressions", "O INSERT tem mais colunas do que valores"},
    {"permission denied for *", "O seu usuário não tem permissão para isso ({0})"},
    {"cannot execute * in a read-only transaction",
     "A conexão está em modo somente leitura (não dá para executar {0})"},
    {"there is no transaction in progress", "Não há nenhuma transação aberta"},
    {"current transaction is aborted, commands ignored until end of transaction block",
     "Um comando falhou dentro da transação: os próximos são ignorados até um ROLLBACK"},
};

// Specific rows stand above general ones. The row with near '' has to precede the one with near
// '*', since a star also accepts empty text and would yield an empty pair of quotes. For
// "Incorrect integer value: 'abc' for column `shop`.`orders`.`qty` at row 1" the captures are
// integer, abc, shop, orders, qty and 1, hence {1} for the value, {0} for the type and {4} for the
// column.
const PatternRow kMysqlPatterns[] = {
    // The constraint's text keeps the server's backquotes: it names the user's tables.
    {"Cannot truncate a table referenced in a foreign key constraint (*)",
     "Não dá para esvaziar uma tabela à qual uma chave estrangeira de outra tabela aponta: apague "
     "antes as linhas que apontam para ela, ou esvazie com DELETE ({0})",
     false, true},
    {"Cannot delete or update a parent row: a foreign key constraint fails (*)",
     "Há registros em outra tabela que apontam para esta linha (chave estrangeira: {0})", false,
     true},
    {"Cannot delete or update a parent row: a foreign key constraint fails",
     "Há registros em outra tabela que apontam para esta linha (chave estrangeira)"},
    {"Cannot add or update a child row: a foreign key constraint fails (*)",
     "O valor não existe na tabela referenciada (chave estrangeira: {0})", false, true},
    {"You have an error in your SQL syntax; * near '' at line *",
     "Erro de sintaxe: o comando está incompleto"},
    {"You have an error in your SQL syntax; * near '*' at line *",
     "Erro de sintaxe perto de \"{1}\""},
    {"Table '*' doesn't exist", "A tabela \"{0}\" não existe"},
    {"Table '*' already exists", "Já existe uma tabela chamada \"{0}\""},
    {"Unknown column '*' in '*'", "A coluna \"{0}\" não existe"},
    {"Invalid use of group function",
     "Funções de agregação (como count ou max) não podem ficar no WHERE"},
    {"Column '*' in * is ambiguous",
     "O nome de coluna \"{0}\" é ambíguo: existe em mais de uma tabela (use tabela.coluna)"},
    {"Column '*' cannot be null", "A coluna \"{0}\" não pode ficar vazia (NOT NULL)"},
    // The row counts inside one statement: the import names the file's row itself.
    {"Data too long for column '*' at row *",
     "O valor é longo demais para a coluna \"{0}\" (passa do tamanho do tipo dela)"},
    {"Too many columns", "A tabela passaria do limite de colunas do MySQL"},
    {"Incorrect * value: '*' for column `*`.`*`.`*` at row *",
     "O valor \"{1}\" não serve para o tipo {0} da coluna \"{4}\""},
    {"Incorrect * value: '*' for column '*' at row *",
     "O valor \"{1}\" não serve para o tipo {0} da coluna \"{2}\""},
    {"Incorrect * value: '*'", "O valor \"{1}\" não serve para o tipo {0}"},
    {"Duplicate entry '*' for key '*'",
     "Já existe outra linha com o valor \"{0}\" (chave única \"{1}\")"},
    {"Column count doesn't match value count at row *",
     "A quantidade de valores não bate com a de colunas (linha {0})"},
    {"Unknown database '*'", "O banco \"{0}\" não existe"},
    {"FUNCTION * does not exist", "A função {0} não existe"},
    {"SAVEPOINT * does not exist", "O ponto de salvamento (SAVEPOINT) \"{0}\" não existe"},
};

// The array's size is deduced, so a table can grow without a count to update. The returned pointer
// refers to a row of the table itself and stays valid as long as that table does. `captures` is
// written only on a match; on nullptr it keeps what it held.
template <std::size_t N>
const PatternRow* match_row(const PatternRow (&rows)[N], std::string_view message,
                            std::vector<std::string>& captures) {
  for (const PatternRow& row : rows) {
    if (auto c = wildcard_match(message, row.pattern)) {
      captures = std::move(*c);
      return &row;
    }
  }
  return nullptr;
}

// Reached when no pattern fitted the primary message. The code does not depend on the language or
// wording of the message, so these texts still work when the server does not report in English. An
// unlisted or empty SQLSTATE gives the primary message unchanged.
std::string pg_text_by_sqlstate(const PgServerReport& r) {
  const std::string& s = r.sqlstate;
  // The column and the constraint come from separate fields of the report, which may be empty; "?"
  // then fills the gap, so that the sentence does not show an empty pair of quotes.
  if (s == "23502")
    return fmt::format("A coluna \"{}\" não pode ficar vazia (NOT NULL)",
                       r.column.empty() ? "?" : r.column);
  if (s == "23503")
    return "A referência aponta para uma linha que não existe, ou outra tabela ainda usa esta "
           "linha (FOREIGN KEY)";
  if (s == "23505") return "Já existe outra linha com o mesmo valor (UNIQUE)";
  if (s == "23514")
    return fmt::format("O valor não passa na regra CHECK ({})",
                       r.constraint.empty() ? "?" : r.constraint);
  if (s == "28P01") return "Usuário ou senha incorretos";
  // One SQLSTATE covers both a cancelled query and an expired time limit, so only the message
  // tells them apart. Without the English words "statement timeout" in it, the text is that of a
  // cancellation.
  if (s == "57014")
    return r.primary.find("statement timeout") != std::string::npos
               ? "A consulta passou do tempo limite (ver Configurações)"
               : "Consulta cancelada";
  // Here and for 42501 the server's own message is kept in parentheses, as it names the command or
  // object that the general sentence leaves out.
  if (s == "25006") return fmt::format("A conexão está em modo somente leitura ({})", r.primary);
  if (s == "42501") return fmt::format("O seu usuário não tem permissão para isso ({})", r.primary);
  return r.primary;
}

std::string translate_report(const PgServerReport& r) {
  std::vector<std::string> captures;
  // A matched row ends the work here: its template is taken as complete, so the detail appears
  // only if the row asks for it.
  if (const PatternRow* row = match_row(kPgPatterns, r.primary, captures)) {
    std::string out = fill_row(*row, captures);
    if (row->detail && !r.detail.empty()) out += " — " + pg_detail_text(r.detail);
    return out;
  }
  std::string out;
  // Kept out of the table because the capture is itself a phrase to translate. With the primary
  // "cannot drop table a because other objects depend on it" and the detail "view v depends on
  // table a", the result is "Não dá para excluir a tabela a: outros objetos dependem disso — A
  // view v depende da tabela a".
  if (auto c = wildcard_match(r.primary, "cannot drop * because other objects depend on it")) {
    out = fmt::format("Não dá para excluir {}: outros objetos dependem disso",
                      pg_object_text((*c)[0]));
  } else if (r.primary == "cannot drop desired object(s) because other objects depend on them") {
    out = "Não dá para excluir os objetos escolhidos: outros objetos dependem deles";
  } else {
    out = pg_text_by_sqlstate(r);
  }
  // On this path nothing is held back: detail and hint are both added, because the general texts
  // above say little about the case at hand. Empty fields leave no dash or parentheses behind.
  if (!r.detail.empty()) out += " — " + pg_detail_text(r.detail);
  if (!r.hint.empty()) out += " (dica: " + pg_hint_text(r.hint) + ")";
  return out;
}

// `from` must not be empty: an empty text is found at every position and the loop would not end.
// Moving past the inserted text keeps a replacement that contains `from` from being replaced
// again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// The tests in translate_client_text look at the start of the text, so leading blanks would hide a
// known prefix. Text made only of blanks becomes empty.
std::string trim(std::string_view s) {
  while (!s.empty() &&
         (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n')) s.remove_prefix(1);
  return std::string(s);
}

// libpq words a failed connect as 'connection to server at "h" (a), port p failed: REASON'
// (or 'connection to server on socket ...'), with server FATAL reports inside REASON.
std::string translate_client_text(std::string_view raw) {
  std::string text = trim(raw);
  const std::string_view fatal = "FATAL:  ";
  // This test has to come before the one for "connection to server", because a refused login
  // starts with those words too and carries the server's report further on. Only the first FATAL
  // report is used, up to the end of its line.
  std::size_t f = text.find(fatal);
  if (f != std::string::npos) {
    PgServerReport r;
    std::string_view rest = std::string_view(text).substr(f + fatal.size());
    std::size_t nl = rest.find('\n');
    r.primary = std::string(rest.substr(0, nl));
    // Plain text brings no SQLSTATE, so the one for a wrong password is set by hand to reach the
    // wording in pg_text_by_sqlstate. Other reports keep an empty code: 'role "ana" does not
    // exist' is still worded by the pattern table, and an unknown message is returned as it is.
    if (r.primary.starts_with("password authentication failed for user")) r.sqlstate = "28P01";
    return translate_report(r);
  }
  if (text.starts_with("connection to server")) {
    std::size_t failed = text.find(" failed: ");
    // 9 is the length of " failed: " with both of its spaces; what follows is the bare reason,
    // without the host and port in front of it.
    if (failed != std::string::npos) return connect_failed_text(text.substr(failed + 9));
  }
  if (auto reason = network_reason_text(text)) {
    // A failure before any server was reached ("could not translate host name ...").
    if (text.starts_with("could not ")) return connect_failed_text(text);
    // Any other known network reason is given alone, without the wording for a failed connect,
    // since it may concern a connection that was already open.
    return db::capitalize_first(*reason);
  }
  // Last resort: known English fragments are replaced where they stand, and the rest of the text
  // stays. Several may be replaced in one message.
  replace_all(text, "error connecting to server", "não foi possível conectar ao servidor");
  replace_all(text, "server closed the connection unexpectedly", "a conexão foi fechada");
  replace_all(text, "connection closed", "a conexão foi fechada");
  replace_all(text, "no connection to the server", "a conexão foi fechada");
  return text;
}

}  // namespace

// A structured report is preferred whenever there is one, as it has the SQLSTATE, detail and hint
// that plain client text lacks. Capitalizing happens here, once, because the inner functions may
// return raw server text that starts in lowercase.
std::string translate_pg_error(const PgError& error) {
  if (error.report) return db::capitalize_first(translate_report(*error.report));
  return db::capitalize_first(translate_client_text(error.client_text));
}

bool is_mysql_io_error(unsigned code) {
  // CR_CONNECTION_ERROR, CR_CONN_HOST_ERROR, CR_UNKNOWN_HOST, CR_SERVER_GONE_ERROR,
  // CR_SERVER_LOST, CR_SERVER_LOST_EXTENDED.
  return code == 2002 || code == 2003 || code == 2005 || code == 2006 || code == 2013 ||
         code == 2055;
}

std::string translate_mysql_error(const MysqlError& error) {
  // Code 2026, the client's SSL connection error, shares the wording of a failed connect but is
  // not counted by is_mysql_io_error; adding it there would change the answer for everyone who
  // calls that function.
  if (is_mysql_io_error(error.code) || error.code == 2026)
    return connect_failed_text(error.message);
  // Codes from 2000 to 2999 come from the client library, not the server, so they skip the tables
  // of server messages. A reason with no known wording is shown in the library's own words.
  if (error.code >= 2000 && error.code < 3000)
    return db::capitalize_first(network_reason_text(error.message).value_or(error.message));
  std::vector<std::string> captures;
  // The templates of this table already start with a capital letter or a quote, so the result is
  // returned without capitalize_first.
  if (const PatternRow* row = match_row(kMysqlPatterns, error.message, captures))
    return fill_row(*row, captures);
  const std::string& m = error.message;
  // The code decides only when the text fitted no row, for example "SELECT command denied to user
  // ...", which comes with 1142 and gets "Sem permissão: " in front. Most cases keep the server's
  // message, since the code alone does not say which table, column or user is meant.
  switch (error.code) {
    case 1044:
    case 1142:
    case 1143:
    case 1227: return "Sem permissão: " + m;
    case 1045: return "Usuário ou senha incorretos (" + m + ")";
    case 1048: return "Coluna obrigatória (NOT NULL): " + m;
    case 1049: return "O banco não existe (" + m + ")";
    case 1094: return "A sessão não existe (mais) no servidor (" + m + ")";
    case 1095: return "Sem permissão: " + m;
    case 1054: return "Coluna desconhecida (" + m + ")";
    case 1062: return "Valor repetido numa coluna única: " + m;
    case 1064: return "Erro de sintaxe: " + m;
    case 1146: return "A tabela não existe (" + m + ")";
    case 1317: return kQueryCancelled;
    case 1451:
      return "Há registros em outra tabela que apontam para esta linha (chave estrangeira): " + m;
    case 1452: return "O valor não existe na tabela referenciada (chave estrangeira): " + m;
    case 1792: return "Conexão somente leitura: " + m;
    case 1969:
    case 3024: return "A consulta passou do tempo limite (ver Configurações)";
    // Adds the number so that an error without a translation can still be looked up.
    default: return db::capitalize_first(fmt::format("{} (MySQL {})", m, error.code));
  }
}

std::string object_gone_text(std::string_view display_name) {
  return fmt::format("\"{}\" não existe mais no banco", display_name);
}

// Only exactly 1 takes the singular: 0 gives "0 linhas" for "linha" and "linhas". The caller
// supplies both forms, so irregular plurals need no rule here.
std::string count_text(long long n, std::string_view singular, std::string_view plural) {
  return fmt::format("{} {}", n, n == 1 ? singular : plural);
}

}  // namespace tavoln::db
