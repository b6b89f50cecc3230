// The sidebar's object lists, definitions, CREATE scripts and DDL runs on real SQLite files,
// the PostgreSQL server (a schema per test) and the MariaDB server (a database per suite).
#include "db/schema_objects.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <algorithm>

#include "db/mysql/runner.h"
#include "db/postgres/catalog.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "mysql/mysql_test_support.h"
#include "postgres/pg_test_support.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

// Creates objects on a real engine, lists them with load_schema_objects, and feeds the listed
// entries or table names to object_definition_sql and table_create_script. execute_ddl is checked
// by what the next listing shows. Each fixture opens conn_ for its test, and isolation differs by
// engine: a fresh file for SQLite, a filter on the schema prefix for PostgreSQL, a database per
// test for MariaDB. names_of marks views with "(v)", so that one vector comparison checks names,
// order and kind together.
std::vector<std::string> names_of(const std::vector<TableEntry>& list) {
  std::vector<std::string> out;
  for (const TableEntry& e : list) out.push_back(e.name.str() + (e.is_view ? "(v)" : ""));
  return out;
}

// Counts the blank-line separators that follow a semicolon, plus a semicolon at the very end:
// "a;\n\nb;" gives 1 + 1 = 2. A semicolon inside a trigger body, as in "SELECT 1; END", has no
// blank line after it and is not counted. A script ending in a single newline would lose its last
// statement from the count.
std::size_t count_statements(const std::string& script) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = script.find(";\n\n", at)) != std::string::npos; at += 3) ++n;
  return n + (script.ends_with(";") ? 1 : 0);
}

TEST(CloseSqlStatement, EndsWithExactlyOneSemicolon) {
  struct Case {
    std::string_view in;
    bool trim_start;
    std::string_view out;
  };
  // Trailing spaces and semicolons go before one semicolon is added, so "SELECT 1;;" and "SELECT
  // 1" end alike. The flag governs the leading side alone: "  x  " becomes "x;" with it and "  x;"
  // without it. Empty text still gives ";".
  for (const Case& c :
       {Case{"SELECT 1;\n", false, "SELECT 1;"}, Case{"SELECT 1;;", false, "SELECT 1;"},
        Case{"SELECT 1", false, "SELECT 1;"}, Case{"  x  ", true, "x;"},
        Case{"  x  ", false, "  x;"}, Case{"", true, ";"}})
    EXPECT_EQ(close_sql_statement(c.in, c.trim_start), c.out) << c.in;
}

class SchemaObjectsSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = open_sqlite_file(test::fresh_temp_dir("schema_objects") / "s.db", true, false);
    ASSERT_TRUE(c.has_value());
    conn_ = *c;
    // Objects are created out of alphabetical order, with pedidos before notas, zeta before Alfa
    // and pedidos_total before pedidos_cliente, so a listing or script that kept creation order
    // would fail the tests below.
    ASSERT_TRUE(execute_script(*conn_, R"(
      CREATE TABLE pedidos (id INTEGER PRIMARY KEY, cliente TEXT, total REAL);
      CREATE INDEX pedidos_total ON pedidos (total);
      CREATE INDEX pedidos_cliente ON pedidos (cliente);
      CREATE TRIGGER zeta AFTER INSERT ON pedidos BEGIN SELECT 1; END;
      CREATE TABLE notas (id INTEGER PRIMARY KEY);
      CREATE TRIGGER Alfa AFTER DELETE ON notas BEGIN SELECT 2; END;
      CREATE VIEW resumo AS SELECT cliente FROM pedidos;
    )"));
  }
  std::optional<Connection> conn_;
};

TEST_F(SchemaObjectsSqlite, ListsTablesAndOnlyTriggers) {
  SchemaObjects o = load_schema_objects(*conn_);
  ASSERT_TRUE(o.tables.has_value());
  EXPECT_EQ(names_of(*o.tables), (std::vector<std::string>{"notas", "pedidos", "resumo(v)"}));
  ASSERT_EQ(o.routines.size(), 2u);
  // The fields are name, detail, id and kind. For a SQLite trigger the detail is its table, and
  // the id is the name again.
  EXPECT_EQ(o.routines[0], (RoutineEntry{"Alfa", "notas", "Alfa", RoutineKind::Trigger}));
  EXPECT_EQ(o.routines[1].name.view(), "zeta");
}

TEST_F(SchemaObjectsSqlite, TableScriptHasTableIndexesAndTriggerInOrder) {
  auto script = table_create_script(*conn_, "pedidos");
  ASSERT_TRUE(script.has_value()) << script.error();
  // Four is the table, its two indexes and the trigger zeta. Alfa belongs to notas and must stay
  // out.
  EXPECT_EQ(count_statements(*script), 4u) << *script;
  EXPECT_TRUE(script->starts_with("CREATE TABLE pedidos")) << *script;
  const auto cliente = script->find("CREATE INDEX pedidos_cliente");
  const auto total = script->find("CREATE INDEX pedidos_total");
  const auto zeta = script->find("\n\nCREATE TRIGGER zeta");
  // A failed find gives npos, the largest size_t. A missing cliente or total would therefore fail
  // the comparisons that follow, but a missing zeta would pass them, so it needs this check of its
  // own.
  ASSERT_NE(zeta, std::string::npos);
  EXPECT_LT(cliente, total);
  EXPECT_LT(total, zeta);
  EXPECT_EQ(script->find("Alfa"), std::string::npos);
  EXPECT_FALSE(script->ends_with("\n"));
}

TEST_F(SchemaObjectsSqlite, MissingObjectsSayTheyAreGone) {
  EXPECT_EQ(table_create_script(*conn_, "nada").error(), "\"nada\" não existe mais no banco");
  RoutineEntry gone{"sumiu", "pedidos", "sumiu", RoutineKind::Trigger};
  EXPECT_EQ(object_definition_sql(*conn_, gone).error(), "\"sumiu\" não existe mais no banco");
  // The semicolon inside the body stays, and exactly one closes the text after END.
  auto def = object_definition_sql(*conn_, {"zeta", "pedidos", "zeta", RoutineKind::Trigger});
  ASSERT_TRUE(def.has_value());
  EXPECT_EQ(*def, "CREATE TRIGGER zeta AFTER INSERT ON pedidos BEGIN SELECT 1; END;");
}

TEST_F(SchemaObjectsSqlite, DdlRunsInOneTransaction) {
  // The semicolon is part of the quoted view name and must not split the statement.
  EXPECT_TRUE(execute_ddl(*conn_, "CREATE VIEW \"a;b\" AS\nSELECT 1").has_value());
  // The first statement is valid and the second fails because the name is taken. Were they not in
  // one transaction, x would survive and show up in the listing below.
  EXPECT_FALSE(execute_ddl(*conn_, "CREATE VIEW x AS SELECT 1; CREATE VIEW \"a;b\" AS SELECT 2"));
  SchemaObjects o = load_schema_objects(*conn_);
  EXPECT_EQ(names_of(*o.tables),
            (std::vector<std::string>{"a;b(v)", "notas", "pedidos", "resumo(v)"}));  // no x
}

// ---- PostgreSQL -----------------------------------------------------------------------

class SchemaObjectsPg : public test::PgSchemaTest {
 protected:
  SchemaObjectsPg() : PgSchemaTest("so_") {}
  // A failed ASSERT here returns from this helper but not from the test that called it, which goes
  // on with whatever was created.
  void run(const std::string& sql) {
    auto r = execute_script(*conn_, sql);
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  // Entries of this test's schema only: other tests work in parallel.
  std::vector<TableEntry> my_tables(const SchemaObjects& o) {
    // The prefix includes the dot, so a schema so_1 would not also pick up so_10.pedidos.
    std::vector<TableEntry> out;
    for (const TableEntry& e : *o.tables)
      if (e.name.view().starts_with(schema_ + ".")) out.push_back(e);
    return out;
  }
  // A trigger is listed under its bare name, with the schema in its detail, as in audit on the
  // schema's pedidos. Checking the name alone would drop triggers.
  std::vector<RoutineEntry> my_routines(const SchemaObjects& o) {
    std::vector<RoutineEntry> out;
    for (const RoutineEntry& r : o.routines)
      if (r.name.view().starts_with(schema_ + ".") || r.detail.view().starts_with(schema_ + "."))
        out.push_back(r);
    return out;
  }
  // Gives the unquoted, schema-qualified form in which entries carry their names and
  // table_create_script is given a table.
  std::string q(std::string_view name) { return schema_ + "." + std::string(name); }
  // Runs `sql` as the server's superuser over its socket (foreign-data wrappers need one).
  static void as_superuser(const std::string& sql) {
    const test::PgServer pg = test::pg_server();
    const std::string conninfo = "host=" + pg.socket_dir + " port=" + std::to_string(pg.port) +
                                 " user=" + pg.superuser + " dbname=" + pg.db;
    PGconn* conn = PQconnectdb(conninfo.c_str());
    // PQexec sends the whole string at once and returns the last result; an error stops the
    // statements after it and becomes that result. A failed connection is caught here too, since
    // libpq reports the status of a null result as a fatal error.
    PGresult* r = PQexec(conn, sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    PQclear(r);
    // The connection has to outlive the check above, because PQerrorMessage reads its text from
    // it.
    PQfinish(conn);
  }
};

TAVOLN_TEST_LABELS(SchemaObjectsPg, pg);

TEST_F(SchemaObjectsPg, ListsMaterializedAndForeignTablesButNoPartitions) {
  // Foreign-data wrappers and servers belong to the database, not to a schema, so their names
  // carry the schema's name to keep parallel tests apart.
  const std::string w = "w_" + schema_;
  const std::string srv = "s_" + schema_;
  // A wrapper left under this name is removed first, with whatever depends on it. The new one has
  // no handler, which is enough to create a foreign table on it but not to read one. The test's
  // own user needs USAGE on the server to create that table.
  as_superuser(fmt::format(
      "DROP FOREIGN DATA WRAPPER IF EXISTS \"{0}\" CASCADE; CREATE FOREIGN DATA WRAPPER \"{0}\";"
      "CREATE SERVER \"{1}\" FOREIGN DATA WRAPPER \"{0}\";"
      "GRANT USAGE ON FOREIGN SERVER \"{1}\" TO {2}",
      w, srv, test::pg_server().user));
  run(fmt::format(
      "SET search_path = {0};"
      "CREATE TABLE pedidos (id serial PRIMARY KEY);"
      "CREATE TABLE medidas (dia date NOT NULL) PARTITION BY RANGE (dia);"
      "CREATE TABLE medidas_2026 PARTITION OF medidas FOR VALUES FROM ('2026-01-01') TO "
      "('2027-01-01');"
      "CREATE MATERIALIZED VIEW totais AS SELECT count(*) FROM pedidos;"
      "CREATE VIEW ultimos AS SELECT * FROM pedidos;"
      "CREATE FOREIGN TABLE remota (x int) SERVER \"{1}\";",
      q_, srv));
  // The listing is taken before the wrapper is dropped, because CASCADE takes the server and the
  // table remota with it. The checks wait until after the drop, so a failed one does not leave the
  // wrapper behind.
  SchemaObjects o = load_schema_objects(*conn_);
  as_superuser(fmt::format("DROP FOREIGN DATA WRAPPER \"{}\" CASCADE", w));
  ASSERT_TRUE(o.tables.has_value()) << o.tables.error();
  // The partitioned table medidas stays while its partition medidas_2026 is left out. The
  // materialized view counts as a view; the foreign table does not.
  EXPECT_EQ(names_of(my_tables(o)),
            (std::vector<std::string>{q("medidas"), q("pedidos"), q("remota"), q("totais") + "(v)",
                                      q("ultimos") + "(v)"}));
}

TEST_F(SchemaObjectsPg, RoutinesLeaveOutSerialSequencesAndExtensionMembers) {
  // The serial and identity columns of pedidos each bring a sequence owned by the column, while
  // notas stands alone and should be the one listed. If pg_trgm is not installed yet, its
  // functions land in this schema, where my_routines would show them.
  run(fmt::format(
      "SET search_path = {0};"
      "CREATE TABLE pedidos (id serial PRIMARY KEY, n int GENERATED ALWAYS AS IDENTITY, total "
      "numeric);"
      "CREATE SEQUENCE notas;"
      "CREATE FUNCTION soma(a integer, b date) RETURNS integer LANGUAGE sql AS $$ SELECT a $$;"
      "CREATE PROCEDURE limpa() LANGUAGE sql AS $$ DELETE FROM pedidos $$;"
      "CREATE FUNCTION audita() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;"
      "CREATE TRIGGER audit BEFORE INSERT ON pedidos FOR EACH ROW EXECUTE FUNCTION audita();"
      "CREATE EXTENSION IF NOT EXISTS pg_trgm SCHEMA {0};",
      q_));
  SchemaObjects o = load_schema_objects(*conn_);
  std::vector<std::string> listed;
  // The number in front is the kind: 0 function, 1 procedure, 2 sequence, 3 trigger. A function's
  // detail is its argument list, empty for audita, and a trigger's is its table.
  for (const RoutineEntry& r : my_routines(o))
    listed.push_back(
        fmt::format("{}:{}:{}", static_cast<int>(r.kind), r.name.view(), r.detail.view()));
  // The kinds come in the server's collation of their letters; names in order within a kind.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed,
            (std::vector<std::string>{
                "0:" + q("audita") + ":", "0:" + q("soma") + ":a integer, b date",
                "1:" + q("limpa") + ":", "2:" + q("notas") + ":", "3:audit:" + q("pedidos")}));
}

TEST_F(SchemaObjectsPg, DefinitionsOfFunctionsSequencesAndTriggers) {
  // Two sequences cover both states: virgem is never advanced, and roda is advanced once and has
  // its options set away from the defaults.
  run(fmt::format(
      "SET search_path = {0};"
      "CREATE TABLE pedidos (id int);"
      "CREATE FUNCTION dobro(x int) RETURNS int LANGUAGE sql AS $$ SELECT x * 2 $$;"
      "CREATE SEQUENCE virgem;"
      "CREATE SEQUENCE roda AS smallint INCREMENT BY 2 MINVALUE -4 MAXVALUE 100 START WITH -4 "
      "CACHE 1 CYCLE;"
      "SELECT nextval('roda');"
      "CREATE FUNCTION t() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;"
      "CREATE TRIGGER marca AFTER UPDATE ON pedidos FOR EACH ROW EXECUTE FUNCTION t();",
      q_));
  SchemaObjects o = load_schema_objects(*conn_);
  // Returns a copy, since my_routines builds a new vector on each call. A missing name is recorded
  // as a failure and gives an empty entry, so the test can go on.
  auto find = [&](std::string_view name) {
    for (const RoutineEntry& r : my_routines(o))
      if (r.name.view() == name) return r;
    ADD_FAILURE() << name;
    return RoutineEntry{};
  };
  auto fn = object_definition_sql(*conn_, find(q("dobro")));
  ASSERT_TRUE(fn.has_value()) << fn.error();
  EXPECT_TRUE(fn->ends_with("$function$;")) << *fn;

  auto virgem = object_definition_sql(*conn_, find(q("virgem")));
  ASSERT_TRUE(virgem.has_value()) << virgem.error();
  // The current value goes in a leading SQL comment, which leaves the script runnable. An unused
  // sequence says so there instead of showing its start value.
  EXPECT_TRUE(virgem->starts_with("-- Valor atual: nenhum ainda (nunca usada)\nCREATE SEQUENCE " +
                                  quote_ident(DbKind::Postgres, schema_) + ".\"virgem\"\n"))
      << *virgem;
  EXPECT_TRUE(virgem->ends_with("    CACHE 1;")) << *virgem;

  auto roda = object_definition_sql(*conn_, find(q("roda")));
  ASSERT_TRUE(roda.has_value());
  // The first nextval returns the start value itself, so after one call the value is -4 and not -4
  // + 2 = -2.
  EXPECT_EQ(roda->substr(0, roda->find('\n')), "-- Valor atual: -4");
  // The options come in a fixed order, and CYCLE appears because roda has it; the text for virgem
  // stops at CACHE 1.
  EXPECT_TRUE(
      roda->ends_with("\n    AS smallint\n    INCREMENT BY 2\n    MINVALUE -4\n    "
                      "MAXVALUE 100\n    START WITH -4\n    CACHE 1\n    CYCLE;"))
      << *roda;

  auto trigger = object_definition_sql(*conn_, find("marca"));
  ASSERT_TRUE(trigger.has_value());
  EXPECT_TRUE(trigger->starts_with("CREATE TRIGGER marca AFTER UPDATE ON ")) << *trigger;
  EXPECT_TRUE(trigger->ends_with(");")) << *trigger;

  RoutineEntry bad = find(q("dobro"));
  // The id must be a number as a whole: "12x" is refused, not read as 12.
  bad.id = SharedText("12x");
  EXPECT_TRUE(
      object_definition_sql(*conn_, bad).error().starts_with("Identificador do objeto inválido: "));
  // An oid that names nothing: the server's functions answer NULL, which means gone.
  bad.id = SharedText("+4294967295");
  // 4294967295 is 2^32 - 1, the largest value an oid can hold, so it gets past the check, plus
  // sign included, and the lookup finds nothing.
  EXPECT_EQ(object_definition_sql(*conn_, bad).error(),
            fmt::format("\"{}\" não existe mais no banco", q("dobro")));
  // The same holds for a trigger, whose message carries the bare name because its entry has no
  // schema there.
  RoutineEntry gone_trigger = find("marca");
  gone_trigger.id = SharedText("4294967295");
  EXPECT_EQ(object_definition_sql(*conn_, gone_trigger).error(),
            "\"marca\" não existe mais no banco");
  // One more than the largest oid is refused as invalid; cut to 32 bits it would have become 0.
  bad.id = SharedText("4294967296");
  EXPECT_TRUE(
      object_definition_sql(*conn_, bad).error().starts_with("Identificador do objeto inválido: "));
}

TEST_F(SchemaObjectsPg, TableScriptDoesNotRepeatThePrimaryKeyIndex) {
  run(fmt::format(
      "SET search_path = {0};"
      "CREATE TABLE pedidos (id int PRIMARY KEY, cliente text UNIQUE, total numeric);"
      "CREATE INDEX pedidos_total ON pedidos (total);"
      "CREATE FUNCTION t() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;"
      "CREATE TRIGGER marca AFTER UPDATE ON pedidos FOR EACH ROW EXECUTE FUNCTION t();",
      q_));
  auto script = table_create_script(*conn_, q("pedidos"));
  ASSERT_TRUE(script.has_value()) << script.error();
  // Three is the table, the index pedidos_total and the trigger. The indexes behind the primary
  // key and the UNIQUE on cliente must not come as statements of their own.
  EXPECT_EQ(count_statements(*script), 3u) << *script;
  EXPECT_TRUE(script->starts_with("CREATE TABLE")) << *script;
  EXPECT_NE(script->find("\n\nCREATE INDEX pedidos_total ON"), std::string::npos) << *script;
  // The search includes ON, as an index statement would have it, so the constraint's name may
  // still appear inside CREATE TABLE.
  EXPECT_EQ(script->find("pedidos_pkey ON"), std::string::npos) << *script;
  EXPECT_EQ(table_create_script(*conn_, q("sumiu")).error(),
            fmt::format("\"{}\" não existe mais no banco", q("sumiu")));
}

// ---- MariaDB --------------------------------------------------------------------------

class SchemaObjectsMysql : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TAVOLN_REQUIRE_MYSQL();
    db_ = test::suite_database("schema_objects");
  }
  static void TearDownTestSuite() {
    // db_ stays empty when the suite's setup ends before naming it, and then there is nothing to
    // drop.
    if (!db_.empty()) test::drop_mysql_db(db_);
  }
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    auto c = test::open_mysql_db(own_db(), true);
    ASSERT_TRUE(c.has_value()) << c.error();
    conn_ = *c;
  }
  void TearDown() override { test::drop_mysql_db(own_db()); }
  // A database of the test's own, short enough for the server's 64-character limit.
  static std::string own_db() {
    // The remainder adds at most five digits and an underscore to the suite's name, however long
    // the test's name is. SetUp and TearDown both call this and must get the same name; the hash
    // of equal strings does not change within a run.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return fmt::format("{}_{}", db_, std::hash<std::string>{}(name) % 100000);
  }
  void run(std::string_view sql) {
    auto r = run_mysql_statements(conn_->mysql(), sql);
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  static inline std::string db_;
  std::optional<Connection> conn_;
};

TAVOLN_TEST_LABELS(SchemaObjectsMysql, mysql);

TEST_F(SchemaObjectsMysql, ListsRoutinesAndTriggersWithDefinitions) {
  // The doubled backtick in the trigger's name stands for one, so the name is "audit` x", and
  // asking for its definition has to quote it again.
  run("CREATE TABLE pedidos (id INT PRIMARY KEY, total INT);"
      "CREATE PROCEDURE limpa() DELETE FROM pedidos;"
      "CREATE FUNCTION dobro(x INT) RETURNS INT DETERMINISTIC RETURN x * 2;"
      "CREATE TRIGGER `audit`` x` BEFORE INSERT ON pedidos FOR EACH ROW SET NEW.total = 0;");
  SchemaObjects o = load_schema_objects(*conn_);
  ASSERT_TRUE(o.tables.has_value());
  EXPECT_EQ(names_of(*o.tables), (std::vector<std::string>{"pedidos"}));
  ASSERT_EQ(o.routines.size(), 3u);
  // Functions come first, then procedures, then triggers; by name alone the trigger would lead.
  // The id is the plain name here, not a number as on PostgreSQL, and dobro has an empty detail
  // although it takes an argument.
  EXPECT_EQ(o.routines[0], (RoutineEntry{"dobro", "", "dobro", RoutineKind::Function}));
  EXPECT_EQ(o.routines[1], (RoutineEntry{"limpa", "", "limpa", RoutineKind::Procedure}));
  EXPECT_EQ(o.routines[2], (RoutineEntry{"audit` x", "pedidos", "audit` x", RoutineKind::Trigger}));
  for (const RoutineEntry& r : o.routines) {
    auto def = object_definition_sql(*conn_, r);
    ASSERT_TRUE(def.has_value()) << def.error();
    EXPECT_TRUE(def->starts_with("CREATE ")) << *def;
    EXPECT_TRUE(def->ends_with(";")) << *def;
  }
  EXPECT_EQ(object_definition_sql(*conn_, {"s", "", "s", RoutineKind::Sequence}).error(),
            "O MySQL não tem sequências");
  EXPECT_FALSE(object_definition_sql(*conn_, {"nada", "", "nada", RoutineKind::Function}));

  auto script = table_create_script(*conn_, "pedidos");
  ASSERT_TRUE(script.has_value()) << script.error();
  // Two is the table and its trigger, whose text from the server carries the DEFINER clause looked
  // for next.
  EXPECT_EQ(count_statements(*script), 2u) << *script;
  EXPECT_NE(script->find("\n\nCREATE DEFINER="), std::string::npos) << *script;
}

TEST_F(SchemaObjectsMysql, DdlWithQuotedSeparatorsStaysOneStatement) {
  run("CREATE TABLE t (id INT)");
  // Each name holds something that a splitter blind to quotes would act on: a semicolon, a line
  // that looks like the client's delimiter command, or a whole second statement.
  for (const char* name : {"a;b", "x\ndelimiter $$", "fim;\nDROP TABLE t"}) {
    const std::string sql =
        fmt::format("CREATE VIEW {} AS\nSELECT id FROM t", quote_ident(DbKind::Mysql, name));
    auto r = execute_ddl(*conn_, sql);
    EXPECT_TRUE(r.has_value()) << name << ": " << r.error();
  }
  SchemaObjects o = load_schema_objects(*conn_);
  ASSERT_TRUE(o.tables.has_value());
  // Four is t and the three views, so t was not dropped by the text inside the last name.
  EXPECT_EQ(o.tables->size(), 4u) << fmt::format("{}", fmt::join(names_of(*o.tables), " | "));
}

}  // namespace
}  // namespace tavoln::db
