// Portuguese wording of PostgreSQL and MySQL errors.
#include "db/base/messages.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/import/jobs/import_jobs.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

// Checks the Portuguese wording of database errors in two ways: from error values built by hand,
// and from reports raised by live servers. The hand-built tests go from the text helpers up to the
// two translate functions and compare the whole string, so a changed space or dash fails them. The
// server tests run failing SQL or a script import and compare the error that execute_script or
// run_import returns, which shows that the wording reaches callers of those functions. Their
// expected texts rest on the tables and rows each test creates first, so the setup and the case
// list must change together. The last tests cover small wording helpers that need no server.
TEST(WildcardMatch, CapturesEachStar) {
  // A star takes the shortest text that lets the next literal match, so the first one stops at the
  // first "b" and captures "1". The last star has to reach the final "c" at the end of the text,
  // so it captures "2b3", inner "b" included.
  EXPECT_EQ(wildcard_match("a1b2b3c", "a*b*c").value(), (std::vector<std::string>{"1", "2b3"}));
  // A pattern without stars that matches gives an empty list, which is different from the empty
  // result of a mismatch in the checks below.
  EXPECT_EQ(wildcard_match("abc", "abc").value(), std::vector<std::string>{});
  EXPECT_FALSE(wildcard_match("abd", "abc"));
  // The literal after the star has to be found whole: "ab" holds the "b" of "bc" but not the "c",
  // so nothing matches.
  EXPECT_FALSE(wildcard_match("ab", "a*bc"));
  // A star at the end of the pattern takes all the remaining text.
  EXPECT_EQ(wildcard_match("xyz", "x*").value(), std::vector<std::string>{"yz"});
}

TEST(FillMessagePlaceholders, StripsQuotesAndReplacesInOrder) {
  // Quotes around a value are removed in layers: the second value loses its backticks and then its
  // double quotes, leaving b. {0} is filled in both places where it appears, and {2} stays as
  // written because only two values are given.
  EXPECT_EQ(fill_message_placeholders("[{0}] [{1}] {0} {2}", {"'a'", "`\"b\"`"}), "[a] [b] a {2}");
  // Replacement runs one placeholder number after another over the whole text, so inserted text is
  // seen by later numbers. {0} first becomes "{1}", giving "{1}-{1}", and then {1} turns both into
  // "x".
  EXPECT_EQ(fill_message_placeholders("{0}-{1}", {"{1}", "x"}), "x-x");
}

// Builds an error as the server reports it, with its SQLSTATE. An empty detail or hint adds
// nothing to the translation, which is why most cases leave them out.
PgError report(std::string state, std::string primary, std::string detail = "",
               std::string hint = "") {
  PgServerReport r;
  r.sqlstate = std::move(state);
  r.primary = std::move(primary);
  r.detail = std::move(detail);
  r.hint = std::move(hint);
  // The second member is the client library's own text. It stays empty here because the report
  // carries everything; the connection cases below do the opposite, with no report and only that
  // text.
  return PgError{r, ""};
}

// A full translation is the worded primary message, then " — " and the detail, then the hint as
// "(dica: …)". Each part is worded separately, so an unknown one stays in English beside
// translated ones: "Something odd" with the hint "try again" becomes "Something odd (dica: try
// again)". Some messages drop the detail, as the existing role "ana" does with "some detail",
// because the sentence already says enough.
TEST(TranslatePgError, PatternsCodesDetailsAndHints) {
  // Each row pairs one error with the exact text a user would read. The type is local because the
  // MySQL test needs the same shape with another error type.
  struct Case {
    // Holds either a server report, made by report(), or client text with std::nullopt in place of
    // the report.
    PgError e;
    const char* want;
  };
  // The message text decides first and the SQLSTATE is the fallback. Both English 57014 rows are
  // told apart by their text, timeout or user request, while the German one matches no pattern and
  // gets the general wording for its code, "Consulta cancelada". In dependency details an unknown
  // kind of object keeps its English words but the rest is worded: "something new depends on type
  // q" becomes "Something new depende do tipo q". A multi-line detail is worded line by line, as
  // the view and the "3 other objects" show.
  const Case cases[] = {
      {report("42703", "column \"x\" of relation \"t\" does not exist"),
       "A coluna \"x\" não existe na tabela \"t\""},
      {report("42703", "column \"x\" does not exist"), "A coluna \"x\" não existe"},
      {report("3B001", "savepoint \"s\" does not exist"),
       "O ponto de salvamento (SAVEPOINT) \"s\" não existe"},
      {report("42601", "unterminated quoted string at or near \"'prime\""),
       "Texto entre aspas simples sem a aspa que o fecha, perto de \"prime\" (o comando está "
       "incompleto)"},
      {report("42601", "unterminated dollar-quoted string at or near \"$f$ BEGIN\""),
       "Texto entre cifrões sem o cifrão que o fecha, perto de \"$f$ BEGIN\" (o comando está "
       "incompleto)"},
      {report("54011", "tables can have at most 1600 columns"),
       "A tabela passaria do limite de colunas do PostgreSQL (1600)"},
      {report("22001", "value too long for type character varying(3)"),
       "O valor é longo demais para o tipo character varying(3)"},
      {report("22P02", "invalid input syntax for type integer: \"abc\""),
       "\"abc\" não é um valor válido para o tipo integer"},
      {report("23505", "duplicate key value violates unique constraint \"t_pkey\"",
              "Key (id)=(1) already exists."),
       "Já existe outra linha com o mesmo valor (UNIQUE) — A chave (id)=(1) já existe."},
      // The fixed frame goes; the user's names and values stay as the server wrote them.
      {report("23505", "duplicate key value violates unique constraint \"t_pkey\"",
              "Key (nome)=('x\" {1}) already exists.) already exists."),
       "Já existe outra linha com o mesmo valor (UNIQUE) — A chave (nome)=('x\" {1}) already "
       "exists.) já existe."},
      {report("2BP01", "cannot drop table t because other objects depend on it",
              "view v depends on table t\nand 3 other objects (see server log for list)",
              "Use DROP ... CASCADE to drop the dependent objects too."),
       "Não dá para excluir a tabela t: outros objetos dependem disso — A view v depende da tabela "
       "t\ne mais 3 objetos (a lista completa está no log do servidor) (dica: use DROP … CASCADE "
       "para excluir também o que depende disso)"},
      {report("2BP01", "cannot drop type q because other objects depend on it",
              "something new depends on type q"),
       "Não dá para excluir o tipo q: outros objetos dependem disso — Something new depende do "
       "tipo q"},
      {report("57014", "canceling statement due to statement timeout"),
       "A consulta passou do tempo limite (ver Configurações)"},
      {report("57014", "canceling statement due to user request"), "Consulta cancelada"},
      {report("57014", "abbruch wegen Zeitüberschreitung"), "Consulta cancelada"},
      {report("2BP01", "role \"ana\" cannot be dropped because some objects depend on it",
              "owner of table t"),
       "\"ana\" ainda é dono de objetos ou tem permissões. Ao excluir, marque \"Também transferir "
       "os objetos dele\". — owner of table t"},
      {report("42710", "role \"ana\" already exists", "some detail"),
       "Já existe um usuário ou grupo chamado \"ana\"."},
      {report("XX000", "Something odd", "", "try again"), "Something odd (dica: try again)"},
      {report("25006", "cannot execute INSERT in a read-only transaction"),
       "A conexão está em modo somente leitura (não dá para executar INSERT)"},
      {PgError{std::nullopt, "server closed the connection unexpectedly\n"},
       "A conexão foi fechada"},
      {PgError{std::nullopt,
               "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs "
               "the server running on that host and accepting TCP/IP connections?\n"},
       "Não foi possível conectar ao servidor: o servidor recusou a conexão (confira o host e a "
       "porta, e se o servidor está no ar)"},
      {PgError{std::nullopt,
               "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password "
               "authentication failed for user \"u\"\n"},
       "Usuário ou senha incorretos"},
      {PgError{std::nullopt,
               "connection to server at \"127.0.0.1\", port 25432 failed: fe_sendauth: no password "
               "supplied\n"},
       "Não foi possível conectar ao servidor: o servidor pede uma senha, e nenhuma foi informada"},
      {PgError{std::nullopt,
               "connection to server at \"127.0.0.1\", port 25432 failed: SSL error: certificate "
               "verify failed\n"},
       "Não foi possível conectar ao servidor: o certificado do servidor não é confiável (não foi "
       "assinado pela CA informada): SSL error: certificate verify failed"},
      {PgError{std::nullopt,
               "connection to server at \"127.0.0.1\", port 23306 failed: received invalid "
               "response to SSL negotiation: d\n"},
       "Não foi possível conectar ao servidor: o servidor não respondeu à negociação de SSL do "
       "PostgreSQL (a porta é de outro serviço?): received invalid response to SSL negotiation: d"},
      {PgError{std::nullopt,
               "connection to server at \"10.0.0.1\", port 5432 failed: timeout "
               "expired\n"},
       "Não foi possível conectar ao servidor: o servidor não respondeu a tempo"},
      {PgError{std::nullopt,
               "could not translate host name \"nao.existe\" to address: Name or service not "
               "known\n"},
       "Não foi possível conectar ao servidor: o host \"nao.existe\" não foi encontrado (confira "
       "o nome)"},
      {PgError{std::nullopt, "no connection to the server\n"}, "A conexão foi fechada"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows all the rows that differ.
  for (const Case& c : cases) EXPECT_EQ(translate_pg_error(c.e), c.want);
  // This report is built field by field because report() does not set the column. PostgreSQL sends
  // the column name in a field of its own, and the NOT NULL wording takes it from there.
  PgServerReport nn;
  nn.sqlstate = "23502";
  nn.primary = "null value in column violates not-null constraint";
  // Without a column name the sentence still has to read whole, so "?" takes its place.
  EXPECT_EQ(translate_pg_error(PgError{nn, ""}), "A coluna \"?\" não pode ficar vazia (NOT NULL)");
  // Nothing but the column changes between the two checks, so the name in the second result can
  // only come from this field.
  nn.column = "nome";
  EXPECT_EQ(translate_pg_error(PgError{nn, ""}),
            "A coluna \"nome\" não pode ficar vazia (NOT NULL)");
}

// Three steps are covered in turn. A known pattern supplies the values, as "Duplicate entry '5'
// for key 'PRIMARY'" does. Failing that, the error number picks a sentence, which may keep the
// server's text in parentheses, as 1045 does. Failing that too, the message stays in English with
// a capital first letter; server error 1205 gets "(MySQL 1205)" after it, while the client
// library's 2014 is left without a number.
TEST(TranslateMysqlError, PatternsThenCodesThenMessage) {
  struct Case {
    // Filled in order with the error number, the SQLSTATE and the message.
    MysqlError e;
    const char* want;
  };
  // Several rows guard the cutting of values out of the text. An empty "near ''" means the
  // statement ended too early, so it gets its own sentence instead of empty quotes. A qualified
  // column such as `loja`.`t`.`n` is shortened to "n", and the row number is dropped. 1317 and
  // 3024 begin with the same words, yet one is a cancellation and the other a time limit, so the
  // shared beginning must not decide alone.
  const Case cases[] = {
      {{1064, "42000",
        "You have an error in your SQL syntax; check the manual that corresponds to your MySQL "
        "server version for the right syntax to use near '' at line 1"},
       "Erro de sintaxe: o comando está incompleto"},
      {{1064, "42000",
        "You have an error in your SQL syntax; check the manual that corresponds to your MySQL "
        "server version for the right syntax to use near 'FROM t' at line 1"},
       "Erro de sintaxe perto de \"FROM t\""},
      {{1305, "42000", "SAVEPOINT s does not exist"},
       "O ponto de salvamento (SAVEPOINT) \"s\" não existe"},
      {{1062, "23000", "Duplicate entry '5' for key 'PRIMARY'"},
       "Já existe outra linha com o valor \"5\" (chave única \"PRIMARY\")"},
      {{1366, "22007", "Incorrect integer value: 'abc' for column `loja`.`t`.`n` at row 1"},
       "O valor \"abc\" não serve para o tipo integer da coluna \"n\""},
      {{1366, "HY000", "Incorrect decimal value: 'x' for column 'preco' at row 3"},
       "O valor \"x\" não serve para o tipo decimal da coluna \"preco\""},
      {{1292, "22007", "Incorrect double value: ''"}, "O valor \"\" não serve para o tipo double"},
      {{1406, "22001", "Data too long for column 'nome' at row 37"},
       "O valor é longo demais para a coluna \"nome\" (passa do tamanho do tipo dela)"},
      {{1117, "HY000", "Too many columns"}, "A tabela passaria do limite de colunas do MySQL"},
      {{1146, "42S02", "Table 'loja.pedidos' doesn't exist"},
       "A tabela \"loja.pedidos\" não existe"},
      {{1205, "HY000", "Lock wait timeout exceeded; try restarting transaction"},
       "Lock wait timeout exceeded; try restarting transaction (MySQL 1205)"},
      {{1045, "28000", "Access denied for user 'u'@'h' (using password: YES)"},
       "Usuário ou senha incorretos (Access denied for user 'u'@'h' (using password: YES))"},
      {{1317, "70100", "Query execution was interrupted"}, "A consulta foi cancelada"},
      {{3024, "HY000",
        "Query execution was interrupted, maximum statement execution time exceeded"},
       "A consulta passou do tempo limite (ver Configurações)"},
      {{2003, "HY000", "Can't connect to server on '127.0.0.1' (111)"},
       "Não foi possível conectar ao servidor: o servidor recusou a conexão (confira o host e a "
       "porta, e se o servidor está no ar)"},
      {{2026, "HY000", "TLS/SSL error: unknown error number"},
       "Não foi possível conectar ao servidor: TLS/SSL error: unknown error number"},
      {{2013, "HY000",
        "Lost connection to server at 'handshake: reading initial communication packet', system "
        "error: 110"},
       "Não foi possível conectar ao servidor: o servidor não se apresentou como MySQL/MariaDB (a "
       "porta é de outro serviço?): o servidor não respondeu a tempo"},
      {{2026, "HY000", "TLS/SSL error: self-signed certificate in certificate chain"},
       "Não foi possível conectar ao servidor: o certificado do servidor não é confiável (não foi "
       "assinado pela CA informada): TLS/SSL error: self-signed certificate in certificate chain"},
      {{2014, "HY000", "Commands out of sync; you can't run this command now"},
       "Commands out of sync; you can't run this command now"},
      {{1205, "HY000", "lock wait timeout exceeded"}, "Lock wait timeout exceeded (MySQL 1205)"},
      {{1701, "42000",
        "Cannot truncate a table referenced in a foreign key constraint (`d`.`c`, CONSTRAINT "
        "`\"x\"` FOREIGN KEY (`p`) REFERENCES `d`.`p` (`id`))"},
       "Não dá para esvaziar uma tabela à qual uma chave estrangeira de outra tabela aponta: "
       "apague antes as linhas que apontam para ela, ou esvazie com DELETE (`d`.`c`, CONSTRAINT "
       "`\"x\"` FOREIGN KEY (`p`) REFERENCES `d`.`p` (`id`))"},
  };
  // The number, the SQLSTATE and the message travel together in c.e, so a row can change one of
  // them without touching the others.
  for (const Case& c : cases) EXPECT_EQ(translate_mysql_error(c.e), c.want);
}

// The servers' own reports, each worded whole: the detail's fixed forms in Portuguese, the
// user's names and values as they stand.
class ServerDetailTextsPg : public test::PgSchemaTest {
 protected:
  // The base fixture supplies conn_, the open connection, and q_, the schema name that the tests
  // put into their SQL.
  ServerDetailTextsPg() : PgSchemaTest("msg_") {}
  // Runs the SQL and gives back its error text. A statement that succeeds by surprise yields "no
  // error", so the comparison fails with a readable difference and error() is not called on a
  // success.
  std::string error_of(const std::string& sql) {
    auto r = execute_script(*conn_, sql);
    return r ? "no error" : r.error();
  }
};
TAVOLN_TEST_LABELS(ServerDetailTextsPg, pg);

TEST_F(ServerDetailTextsPg, ConstraintAndDependencyReports) {
  // The search path is set on the same connection the cases use, so their unqualified table names
  // resolve to this test's schema. The foreign key and the CHECK are left unnamed on purpose of
  // the expected texts below, which contain the names PostgreSQL derives: c_p_id_fkey and
  // k_v_check.
  ASSERT_TRUE(execute_script(
      *conn_, "SET search_path TO " + q_ +
                  "; CREATE TABLE p (id int PRIMARY KEY); CREATE TABLE c (id int, p_id int "
                  "REFERENCES p (id)); CREATE TABLE k (id int, n text NOT NULL, v int CHECK (v > "
                  "0)); INSERT INTO p VALUES (1); INSERT INTO c VALUES (1, 1)"));
  struct Case {
    const char* sql;
    const char* want;
  };
  // Each statement is meant to fail, so it changes no data and the rows do not depend on their
  // order. The two foreign key cases share one lead sentence, and the detail tells them apart:
  // p_id 9 has no parent row, while id 1 is still used by table c. The rejected-row texts show
  // that a null, an accent and inner quotes come through as the server prints them.
  const Case cases[] = {
      {"INSERT INTO p VALUES (1)",
       "Já existe outra linha com o mesmo valor (UNIQUE) — A chave (id)=(1) já existe."},
      {"INSERT INTO c VALUES (2, 9)",
       "A referência aponta para uma linha que não existe, ou outra tabela ainda usa esta linha "
       "(FOREIGN KEY) — A chave (p_id)=(9) não existe na tabela \"p\"."},
      {"DELETE FROM p",
       "A referência aponta para uma linha que não existe, ou outra tabela ainda usa esta linha "
       "(FOREIGN KEY) — A chave (id)=(1) ainda é usada pela tabela \"c\"."},
      {"INSERT INTO k VALUES (1, NULL, 1)",
       "A coluna \"n\" não pode ficar vazia (NOT NULL) — Linha recusada: (1, null, 1)."},
      {"INSERT INTO k VALUES (2, 'Ação \"x\"', -5)",
       "O valor não passa na regra CHECK (k_v_check) — Linha recusada: (2, Ação \"x\", -5)."},
      {"DROP TABLE p",
       "Não dá para excluir a tabela p: outros objetos dependem disso — A restrição c_p_id_fkey "
       "da tabela c depende da tabela p (dica: use DROP … CASCADE para excluir também o que "
       "depende disso)"},
  };
  // The SQL is added to a failure, since two of the expected texts start alike.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.sql), c.want) << c.sql;
}

// A script import runs only SQL: the server's hint to use psql's \copy would not help there.
TEST_F(ServerDetailTextsPg, ServerFileCopyInAScriptImportSaysWhatToDoInstead) {
  // Roles belong to the whole server and not to the test's schema, so the process id keeps runs
  // that overlap from sharing one.
  const std::string role = fmt::format("msg_copy_{}", static_cast<long>(::getpid()));
  const std::string password = "Senha-de-teste-1";
  // The role can log in and create tables in the schema but gets no right to read server files.
  // The schema grant matters: without it the script would already fail at CREATE TABLE and never
  // reach the COPY. Dropping the role first clears one left under the same name.
  ASSERT_TRUE(execute_script(*conn_, fmt::format("DROP ROLE IF EXISTS {0}; CREATE ROLE {0} LOGIN "
                                                 "PASSWORD '{1}'; GRANT ALL ON SCHEMA {2} TO {0}",
                                                 role, password, q_)));
  {
    // The inner scope destroys the role's own connection before conn_ removes the role. DROP OWNED
    // BY has to run before DROP ROLE there, because PostgreSQL refuses to drop a role that still
    // owns objects or holds grants.
    PgConnectSettings s = test::pg_test_settings();
    s.config.user = role;
    s.config.password = password;
    // The import must run as the limited role; a superuser would be allowed to read the file and
    // no error would come.
    const Connection plain = test::open_pg(s);
    const auto dir = test::fresh_temp_dir("server_copy");
    const std::string path = (dir / "copy.sql").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // run_import opens the file.
    std::ofstream(path, std::ios::binary)
        << fmt::format("CREATE TABLE {}.t (n int);\nCOPY {}.t FROM '/etc/hostname';\n", q_, q_);
    ImportOptions o;
    o.format = ImportFormat::Sql;
    o.target = ImportTarget::NewTable;
    o.on_error = ImportErrorPolicy::Abort;
    auto r = run_import(o, path, plain, std::make_shared<ImportProgress>());
    // Stops the test if the import succeeds, because the checks below read r.error().
    ASSERT_FALSE(r);
    // Only the end is compared, so whatever the import puts before the server's message is free to
    // change.
    EXPECT_TRUE(r.error().message.ends_with(
        "Só um superusuário ou quem tem o papel pg_read_server_files pode ler com COPY um "
        "arquivo que está no servidor. Para carregar um arquivo deste computador, use "
        "\"Importar dados…\", ou ponha os dados no próprio script, depois de um COPY … FROM "
        "stdin."))
        << r.error().message;
    // The search is case-sensitive: the "COPY" of the Portuguese text passes, while psql's "\copy"
    // would be found. The script path and the role name contain "copy" as well, so neither may
    // appear in the message.
    EXPECT_EQ(r.error().message.find("copy"), std::string::npos) << r.error().message;
  }
  (void)execute_script(*conn_, fmt::format("DROP OWNED BY {0}; DROP ROLE {0}", role));
}

// In COPY text data a line holding only \. ends the data. The third line of data here starts that
// way but goes on with an "x", which the server rejects as a damaged marker.
TEST_F(ServerDetailTextsPg, ACorruptEndOfCopyMarkerInAScriptImport) {
  const auto dir = test::fresh_temp_dir("copy_marker");
  const std::string path = (dir / "marker.sql").string();
  // The file receives the row "1", then \.x, then a proper \. line. With the proper marker in
  // place, the damaged line is the only thing wrong with the data.
  std::ofstream(path, std::ios::binary)
      << fmt::format("CREATE TABLE {0}.t (n int);\nCOPY {0}.t FROM stdin;\n1\n\\.x\n\\.\n", q_);
  ImportOptions o;
  o.format = ImportFormat::Sql;
  o.target = ImportTarget::NewTable;
  o.on_error = ImportErrorPolicy::Abort;
  // The fixture's own connection is enough here, since COPY FROM stdin needs no right to read
  // files on the server.
  auto r = run_import(o, path, *conn_, std::make_shared<ImportProgress>());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.ends_with(
      "Os dados do COPY têm uma linha que começa com \\. e continua depois (o marcador de fim "
      "dos dados está corrompido)"))
      << r.error().message;
}

TAVOLN_TEST_LABELS(ServerDetailTextsMysql, mysql);

TEST(ServerDetailTextsMysql, ForeignKeyReports) {
  TAVOLN_REQUIRE_MYSQL();
  const std::string database = test::suite_database("msg_fk");
  auto conn = test::open_mysql_db(database, true);
  ASSERT_TRUE(conn) << conn.error();
  // InnoDB is named explicitly because an engine such as MyISAM accepts a FOREIGN KEY clause
  // without enforcing it, and then none of the cases would fail. The constraint has a fixed name
  // so that the expected text can quote it.
  ASSERT_TRUE(execute_script(
      *conn,
      "CREATE TABLE p (id int PRIMARY KEY) ENGINE=InnoDB; CREATE TABLE c (id int, p_id "
      "int, CONSTRAINT `c_p` FOREIGN KEY (p_id) REFERENCES p (id)) ENGINE=InnoDB; INSERT "
      "INTO p VALUES (1); INSERT INTO c VALUES (1, 1)"));
  // For a failed DELETE or INSERT the server qualifies the child table with its database but
  // prints the referenced table as plain `p`. TRUNCATE qualifies both, so its row below spells out
  // its own text.
  const std::string fk = fmt::format(
      "`{}`.`c`, CONSTRAINT `c_p` FOREIGN KEY (`p_id`) REFERENCES `p` (`id`)", database);
  struct Case {
    const char* sql;
    // A std::string and not a literal, because the database name is known only at run time.
    std::string want;
  };
  // The rows rely on parent 1 and the child that points to it: emptying or deleting from p meets
  // that child, and p_id 9 has no parent. All three statements fail, so the data stays the same
  // from one to the next.
  const Case cases[] = {
      {"TRUNCATE TABLE p",
       fmt::format("Não dá para esvaziar uma tabela à qual uma chave estrangeira de outra tabela "
                   "aponta: apague antes as linhas que apontam para ela, ou esvazie com DELETE "
                   "(`{}`.`c`, CONSTRAINT `c_p` FOREIGN KEY (`p_id`) REFERENCES `{}`.`p` (`id`))",
                   database, database)},
      {"DELETE FROM p",
       "Há registros em outra tabela que apontam para esta linha (chave estrangeira: " + fk + ")"},
      {"INSERT INTO c VALUES (2, 9)",
       "O valor não existe na tabela referenciada (chave estrangeira: " + fk + ")"},
  };
  for (const Case& c : cases) {
    auto r = execute_script(*conn, c.sql);
    EXPECT_EQ(r ? "no error" : r.error(), c.want) << c.sql;
  }
  // A mismatch in the loop is not fatal, so control still gets here and the database is dropped.
  test::drop_mysql_db(database);
}

// Only exactly one is singular: zero and fractions read as plural in Portuguese.
TEST(PluralWording, OnlyExactlyOneIsSingular) {
  struct Case {
    // A double lets one table hold whole numbers and fractions; the integer types are checked
    // after the loop.
    double n;
    const char* ending;
  };
  // The rule is equality with 1, not rounding or absolute value: 0.5, 1.5 and -1 all take the "s".
  // EXPECT_STREQ compares the characters, where EXPECT_EQ on C strings would compare pointers.
  for (const Case& c :
       std::initializer_list<Case>{{0, "s"}, {1, ""}, {2, "s"}, {0.5, "s"}, {1.5, "s"}, {-1, "s"}})
    EXPECT_STREQ(plural_s(c.n), c.ending) << c.n;
  // Counts in the program come as unsigned integers too, so these calls have to compile without a
  // cast to double and follow the same rule.
  EXPECT_STREQ(plural_s(std::size_t{1}), "");
  EXPECT_STREQ(plural_s(std::uint64_t{1000}), "s");
  // Both forms are passed in whole because adding an "s" is not enough: the adjective changes with
  // the noun, and "conexão" becomes "conexões".
  EXPECT_EQ(count_text(1, "alteração gravada", "alterações gravadas"), "1 alteração gravada");
  EXPECT_EQ(count_text(0, "alteração gravada", "alterações gravadas"), "0 alterações gravadas");
  EXPECT_EQ(count_text(12, "conexão", "conexões"), "12 conexões");
}

TEST(ObjectGoneText, QuotesTheShownName) {
  EXPECT_EQ(object_gone_text("public.pedidos"), "\"public.pedidos\" não existe mais no banco");
  // An empty name gets no wording of its own; the quotes stay and enclose nothing.
  EXPECT_EQ(object_gone_text(""), "\"\" não existe mais no banco");
}

}  // namespace
}  // namespace tavoln::db
