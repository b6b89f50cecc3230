// The comparison on real databases: SQLite files, two PostgreSQL databases of the suite's own
// (cmp_ names) and a MariaDB database: the row limit, binary and control-character keys,
// structure lines across dialects and within one, and the run's table choices.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/compare/report.h"
#include "db/compare/run.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "db/table_reads.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

// Returns void because the ASSERT macros need that. A failed ASSERT leaves only this helper, so
// the calling test goes on; the failure message carries the whole script next to the engine's
// error.
void run(const Connection& c, const std::string& sql) {
  auto r = execute_script(c, sql);
  ASSERT_TRUE(r) << r.error() << "\n" << sql;
}

// Each test passes its own name, so that the SQLite files of different tests lie in different
// directories. ADD_FAILURE stands in for ASSERT because this function returns a value.
Connection sqlite_file(const std::string& name) {
  auto c = open_sqlite_file(test::fresh_temp_dir(name) / "c.db", true, false);
  if (!c) ADD_FAILURE() << c.error();
  return Connection{std::move(*c)};
}

// Names a table with an empty schema, as the SQLite and MariaDB tests need. The name shown in
// messages and the name read from are the same here.
CompareTable own(const std::string& name) { return CompareTable{name, {"", name}}; }

// Compares the rows of two tables that need no schema. The PostgreSQL tests cannot use it: they
// build their requests from pub, which fills in "public".
std::expected<CompareOutcome, std::string> data_run(const Connection& s, const Connection& t,
                                                    const std::string& a, const std::string& b) {
  return run_compare(CompareRequest{own(a), own(b), s, t, CompareMode::Data});
}

// The caller must have checked that r holds a value; std::get then throws if the outcome is not a
// row comparison. The reference points into r, so r has to be a named variable that outlives it.
const DataDiff& data_of(const std::expected<CompareOutcome, std::string>& r) {
  return std::get<compare_outcome::Data>(*r).diff;
}

TEST(CompareSqlite, RowLimitAndControlCharacterKeys) {
  Connection c = sqlite_file("cmp-limit");
  // The recursive query stops at i = 200000, so big holds exactly 200,000 rows and bigger one
  // more. CREATE TABLE AS copies columns and rows but no primary key, so bigger is also a table
  // without a key.
  run(c,
      "CREATE TABLE big (id INTEGER PRIMARY KEY, v TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
      "INSERT INTO big SELECT i, 'v' || i FROM n;"
      "CREATE TABLE bigger AS SELECT * FROM big; INSERT INTO bigger VALUES (200001, 'x');");
  // The limit is inclusive: 200,000 rows on both sides still compare. Source and target may be the
  // same connection and even the same table.
  auto equal = data_run(c, c, "big", "big");
  ASSERT_TRUE(equal) << equal.error();
  EXPECT_EQ(data_of(equal).equal_count, 200000u);
  auto refused = data_run(c, c, "bigger", "big");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "\"bigger\" tem mais de 200.000 linhas: grande demais para comparar aqui (use um "
            "filtro numa consulta)");
  // With the tables swapped the source is within the limit, so this refusal can only come from
  // counting the target too, and the message names that table.
  auto refused_target = data_run(c, c, "big", "bigger");
  ASSERT_FALSE(refused_target);
  EXPECT_TRUE(refused_target.error().starts_with("\"bigger\" tem mais de 200.000 linhas"));

  // Two-column keys that the old joined text would have merged: ("a\x1f" "b", "c") and
  // ("a", "b\x1f" "c"), and a key holding U+0000 against a NULL key.
  run(c,
      "CREATE TABLE ks (a TEXT, b TEXT, v INT, PRIMARY KEY (a, b));"
      "INSERT INTO ks VALUES ('a' || char(31) || 'b', 'c', 1), ('a', 'b' || char(31) || 'c', 2),"
      " (char(0), 'z', 3);"
      "CREATE TABLE kt (a TEXT, b TEXT, v INT);"
      "INSERT INTO kt VALUES ('a', 'b' || char(31) || 'c', 2), ('a' || char(31) || 'b', 'c', 1),"
      " (NULL, 'z', 3);");
  // kt lists the first two keys in the other order, so rows have to pair by key and not by
  // position. Joined with char(31), both keys would read a, 31, b, 31, c; the first rows would
  // then pair as v 1 against v 2 and be counted as changed. The zero changes rule that out, and
  // the third row of each table stays alone.
  auto keys = data_run(c, c, "ks", "kt");
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_EQ(data_of(keys).equal_count, 2u);
  EXPECT_EQ(data_of(keys).changed_count, 0u);
  EXPECT_EQ(data_of(keys).only_in_source_count, 1u);
  EXPECT_EQ(data_of(keys).only_in_target_count, 1u);
}

TEST(CompareSqlite, BlobKeysPairOnTheirContent) {
  Connection c = sqlite_file("cmp-blob");
  run(c,
      "CREATE TABLE s (k BLOB PRIMARY KEY, v TEXT);"
      "INSERT INTO s VALUES (x'000102030405060708090a0b0c0d0e0f', 'um'),"
      " (x'ff0102030405060708090a0b0c0d0e0f', 'dois'), (x'aa', 'tres');"
      "CREATE TABLE t (k BLOB PRIMARY KEY, v TEXT);"
      "INSERT INTO t VALUES (x'ff0102030405060708090a0b0c0d0e0f', 'dois'),"
      " (x'000102030405060708090a0b0c0d0e0f', 'UM'), (x'bb', 'tres');");
  // The target holds the 16-byte keys in reverse order. The key starting with ff pairs and is
  // equal, the one starting with 00 pairs and differs ('um' against 'UM'), and aa and bb stay
  // unpaired although both rows hold 'tres'.
  auto r = data_run(c, c, "s", "t");
  ASSERT_TRUE(r) << r.error();
  const DataDiff& d = data_of(r);
  EXPECT_EQ(d.equal_count, 1u);
  EXPECT_EQ(d.changed_count, 1u);
  EXPECT_EQ(d.only_in_source_count, 1u);
  EXPECT_EQ(d.only_in_target_count, 1u);
  // An empty list means that no column was compared by length alone. The two long keys have the
  // same length, so sizes could not tell them apart.
  EXPECT_TRUE(d.size_only_columns.empty());
  // at() throws on an empty list, which fails the test with a message where operator[] would be
  // undefined behaviour. Binary keys are shown as 0x and lower-case hex digits.
  EXPECT_EQ(key_display_text(d.changed_rows.at(0).key), "0x000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(key_display_text(d.only_in_source_rows.at(0)), "0xaa");
}

// Two databases of the suite's own on the test PostgreSQL server.
class ComparePg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    admin_ = test::open_pg();
    // The running test's name goes into the database names, so tests do not share databases:
    // RowsAcrossDatabases gets cmp_rowsacrossdatabases_a and cmp_rowsacrossdatabases_b. PostgreSQL
    // cuts identifiers at 63 bytes; a test name over 57 characters would lose the side's letter
    // and make both names the same.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (const char* side : {"a", "b"}) {
      std::string name = "cmp_" + ascii(test) + "_" + side;
      // A run that was killed leaves its databases behind, so they are dropped before being made
      // again. FORCE ends sessions still connected, which would otherwise make the DROP fail.
      // PostgreSQL refuses DROP and CREATE DATABASE inside a transaction block, hence one call for
      // each.
      run(*admin_, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
      run(*admin_, "CREATE DATABASE " + name);
      auto settings = test::pg_test_settings();
      settings.config.dbname = name;
      // Recorded before connecting, so that TearDown drops the database even when the connection
      // fails.
      names_.push_back(name);
      sides_.push_back(test::open_pg(settings));
    }
  }
  // GoogleTest calls this even when SetUp stopped early, so admin_ may be empty and names_
  // incomplete. The connections to the databases are given up first, then the databases dropped.
  // Errors are ignored, since the next run drops leftovers anyway.
  void TearDown() override {
    sides_.clear();
    if (admin_)
      for (const auto& n : names_)
        (void)execute_script(*admin_, "DROP DATABASE IF EXISTS " + n + " WITH (FORCE)");
  }
  // Turns a test name into an identifier that needs no quotes. Lower case matters: PostgreSQL
  // folds the unquoted name in CREATE DATABASE, while the name in the connection settings is taken
  // as written, so both must already agree. The cast is needed because isalnum is undefined for
  // negative char values.
  static std::string ascii(const std::string& s) {
    std::string out;
    for (char c : s) out += std::isalnum(static_cast<unsigned char>(c)) ? ascii_to_lower(c) : '_';
    return out;
  }
  // The loop in SetUp opens "a" before "b", and these two accessors rely on that order. By
  // convention the tests use a() as the source and b() as the target.
  const Connection& a() { return sides_[0]; }
  const Connection& b() { return sides_[1]; }
  // The shown name leaves the schema out, so messages quote "r1" and not "public.r1".
  static CompareTable pub(const std::string& name) { return CompareTable{name, {"public", name}}; }

  // Stays connected to the server's own test database, because PostgreSQL cannot drop a database
  // from a session connected to it.
  std::optional<Connection> admin_;
  std::vector<std::string> names_;
  std::vector<Connection> sides_;
};
TAVOLN_TEST_LABELS(ComparePg, pg);

TEST_F(ComparePg, StructureDifferencesWordedPerTable) {
  // Made alike on both sides; these two tables are the equal_count of 2 below.
  const char* common =
      "CREATE TABLE clientes (id int PRIMARY KEY, nome text NOT NULL);"
      "CREATE TABLE iguais (id int PRIMARY KEY);";
  run(a(), std::string(common) +
               "CREATE TABLE pedidos (id int PRIMARY KEY, cliente_id int REFERENCES clientes(id),"
               " status text DEFAULT 'novo', total numeric(10,2));"
               "CREATE INDEX pedidos_total ON pedidos (total);"
               "CREATE TABLE velha (x int);");
  run(b(), std::string(common) +
               "CREATE TABLE pedidos (id int PRIMARY KEY, cliente_id int, status text DEFAULT "
               "'aberto', total numeric(10,2));"
               "CREATE TABLE nova (x int);");
  // Without a source table, structure mode compares the whole databases. The target table given
  // here does not narrow it: the outcome covers all tables, not just iguais.
  auto whole =
      run_compare(CompareRequest{std::nullopt, pub("iguais"), a(), b(), CompareMode::Structure});
  ASSERT_TRUE(whole) << whole.error();
  const SchemaDiff& d = std::get<compare_outcome::Database>(*whole).diff;
  EXPECT_EQ(d.equal_count, 2u);
  EXPECT_EQ(d.only_in_source, (std::vector<std::string>{"velha"}));
  EXPECT_EQ(d.only_in_target, (std::vector<std::string>{"nova"}));
  ASSERT_EQ(d.changed.size(), 1u);
  // The index differs too, and gives no line.
  EXPECT_EQ(d.changed[0].differences,
            (std::vector<std::string>{
                "status: valor padrão 'novo'::text → 'aberto'::text",
                "chave estrangeira só na origem: (cliente_id) → clientes(id)",
            }));
  // Comparing the one table must give the very lines the whole-database run gave for it, in the
  // same order.
  auto one =
      run_compare(CompareRequest{pub("pedidos"), pub("pedidos"), a(), b(), CompareMode::Structure});
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(std::get<compare_outcome::Table>(*one).differences, d.changed[0].differences);
  // The reverse is no whole-database run: with a source chosen, a missing target is an error. Row
  // comparison, tried next, needs both tables, so there even the missing source is refused.
  auto missing =
      run_compare(CompareRequest{pub("pedidos"), std::nullopt, a(), b(), CompareMode::Structure});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Escolha as tabelas");
  auto data_whole =
      run_compare(CompareRequest{std::nullopt, pub("pedidos"), a(), b(), CompareMode::Data});
  ASSERT_FALSE(data_whole);
  EXPECT_EQ(data_whole.error(), "Escolha as tabelas");
}

TEST_F(ComparePg, RowsAcrossDatabases) {
  // r sits exactly at the 200,000-row limit and r1 one row above it. r1 gets its rows from r but
  // not its primary key, and semchave never has one.
  const char* make =
      "CREATE TABLE r (id int PRIMARY KEY, v text, n numeric, f float8, b bytea);"
      "INSERT INTO r SELECT i, 'v' || i, 1.50, 0.0, '\\x0001'::bytea FROM generate_series(1, "
      "200000) i;"
      "CREATE TABLE r1 AS SELECT * FROM r; INSERT INTO r1 VALUES (200001);"
      "CREATE TABLE semchave (a int, b text); INSERT INTO semchave VALUES (1, 'x'), (2, 'y');";
  run(a(), make);
  run(b(), make);
  // Deleting id 13 and inserting 300000 keeps b's table at 200,000 rows, still inside the limit.
  // Renaming id to "ID" makes the pairing depend on matching column names without regard to case.
  run(b(),
      "UPDATE r SET n = 1.5, v = 'mudou' WHERE id = 10; UPDATE r SET f = '-0'::float8 WHERE id = "
      "11;"
      "UPDATE r SET b = '\\x0002'::bytea WHERE id = 12; DELETE FROM r WHERE id = 13;"
      "INSERT INTO r VALUES (300000);"
      "ALTER TABLE r RENAME COLUMN id TO \"ID\";"
      "UPDATE semchave SET b = 'z' WHERE a = 2;"
      "CREATE TABLE semid (zzz text);");
  auto r = run_compare(CompareRequest{pub("r"), pub("r"), a(), b(), CompareMode::Data});
  ASSERT_TRUE(r) << r.error();
  const DataDiff& d = data_of(r);
  // The four are ids 10, 11 and 12, which changed, and 13, which is gone from the target. Id
  // 300000 exists only in the target and so takes nothing from this count.
  EXPECT_EQ(d.equal_count, 200000u - 4u);
  EXPECT_EQ(d.changed_count, 3u);
  EXPECT_EQ(d.only_in_source_count, 1u);
  EXPECT_EQ(d.only_in_target_count, 1u);
  // The indexes below expect ids 10, 11 and 12 in that order. PostgreSQL writes an updated row as
  // a new version elsewhere in the table, so the order of b's storage does not give it.
  ASSERT_EQ(d.changed_rows.size(), 3u);
  EXPECT_EQ(d.changed_rows[0].cells.size(), 1u) << "1.50 and 1.5 are one number";
  EXPECT_EQ(cell_diff_text(d.changed_rows[0].cells[0]), "v: v10 → mudou");
  EXPECT_EQ(cell_diff_text(d.changed_rows[1].cells.at(0)), "f: 0.0 → -0.0");
  EXPECT_EQ(cell_diff_text(d.changed_rows[2].cells.at(0)), "b: 0x0001 → 0x0002");

  auto too_big = run_compare(CompareRequest{pub("r1"), pub("r1"), a(), b(), CompareMode::Data});
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(),
            "\"r1\" tem mais de 200.000 linhas: grande demais para comparar aqui (use um filtro "
            "numa consulta)");
  // The key column id is missing from semid too, yet the message is about shared columns: that
  // check comes first. Once semid has a column v, one name is shared and the missing key is
  // reported instead.
  auto no_key = run_compare(CompareRequest{pub("r"), pub("semid"), a(), b(), CompareMode::Data});
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error(), "As duas tabelas não têm nenhuma coluna com o mesmo nome");
  run(b(), "ALTER TABLE semid ADD COLUMN v text");
  auto key_missing =
      run_compare(CompareRequest{pub("r"), pub("semid"), a(), b(), CompareMode::Data});
  ASSERT_FALSE(key_missing);
  EXPECT_EQ(key_missing.error(), "A coluna da chave \"id\" não existe no destino");
  // With no primary key on either side, the shared columns together form the key. (1, 'x') pairs;
  // (2, 'y') and (2, 'z') are then different keys, one row left on each side and not one changed
  // row.
  auto keyless =
      run_compare(CompareRequest{pub("semchave"), pub("semchave"), a(), b(), CompareMode::Data});
  ASSERT_TRUE(keyless) << keyless.error();
  EXPECT_EQ(data_of(keyless).key_columns, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(data_of(keyless).equal_count, 1u);
  EXPECT_EQ(data_of(keyless).only_in_source_count, 1u);
  EXPECT_EQ(data_of(keyless).only_in_target_count, 1u);
}

TEST_F(ComparePg, SqliteAgainstPostgresByTypeFamily) {
  Connection lite = sqlite_file("cmp-families");
  // NOT NULL is spelled out on id because SQLite does not mark an INTEGER PRIMARY KEY so by
  // itself, while PostgreSQL marks its key columns. Without it, id would differ in nullability.
  run(lite,
      "CREATE TABLE produtos (id INTEGER NOT NULL PRIMARY KEY, nome TEXT NOT NULL, preco REAL,"
      " qtd NUMERIC, foto BLOB, obs VARCHAR(10) DEFAULT 'x');");
  run(a(),
      "CREATE TABLE produtos (id bigint PRIMARY KEY, nome varchar(40) NOT NULL, preco double "
      "precision, qtd numeric(10,2), foto bytea, obs text);");
  // The structures are loaded directly, not through run_compare, so that only the wording of the
  // lines is tested. INTEGER and bigint, REAL and double precision, VARCHAR(10) and text each
  // count as one family.
  auto s = load_table_structure(lite, {"", "produtos"});
  auto t = load_table_structure(a(), {"public", "produtos"});
  ASSERT_TRUE(s && t);
  // bytea is no blob family on PostgreSQL; the default is not compared across dialects.
  EXPECT_EQ(compare_table_structures(*s, *t),
            (std::vector<std::string>{"foto: tipo blob → bytea"}));
  // The same values read from both engines pair and compare equal.
  run(lite,
      "INSERT INTO produtos VALUES (1, 'Café', 2.5, 3, NULL, NULL), (2, 'Pão', 1.0, 10, NULL, 'y')");
  run(a(),
      "INSERT INTO produtos VALUES (1, 'Café', 2.5, 3.00, NULL, NULL), (2, 'Pão', 1, 10, NULL, 'y')");
  // qtd is 3 on one side and 3.00 on the other, and preco 1.0 against 1; both compare as numbers.
  // foto is NULL in each row, so its differing type has no bearing on the counts.
  auto d =
      run_compare(CompareRequest{own("produtos"), pub("produtos"), lite, a(), CompareMode::Data});
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(data_of(d).equal_count, 2u);
  EXPECT_EQ(data_of(d).changed_count, 0u);
}

TEST_F(ComparePg, TargetsConnectAndList) {
  run(a(), "CREATE TABLE um (x int); CREATE SCHEMA s; CREATE TABLE s.dois (y int)");
  // With no other target given, the tables listed are those of the connection passed in. A table
  // in public is shown by its bare name and one in another schema with the schema in front; public
  // comes first.
  auto same = connect_compare_target(a(), std::nullopt);
  ASSERT_TRUE(same) << same.error();
  std::vector<std::string> shown;
  for (const auto& t : same->tables) shown.push_back(t.shown);
  EXPECT_EQ(shown, (std::vector<std::string>{"um", "s.dois"}));
  // The relation keeps schema and name apart, so a table is addressed from these two fields and
  // not by splitting the shown text.
  EXPECT_EQ(same->tables[1].relation, (QualifiedName{"s", "dois"}));
}

// Works in one database of its own, which serves as both source and target. The connection is
// optional because it exists only once SetUp has succeeded, and TearDown goes by that.
class CompareMysql : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    // The process id keeps test processes running at the same time out of each other's database.
    database_ = "cmp_bin_" + std::to_string(getpid());
    auto c = test::open_mysql_db(database_, true);
    // A failure here leaves SetUp before conn_ is set, so TearDown does not try to drop a database
    // that was never opened.
    ASSERT_TRUE(c) << c.error();
    conn_ = std::move(*c);
  }
  void TearDown() override {
    if (conn_) test::drop_mysql_db(database_);
  }
  std::string database_;
  std::optional<Connection> conn_;
};
TAVOLN_TEST_LABELS(CompareMysql, mysql);

TEST_F(CompareMysql, BinaryKeysPairOnTheirBytes) {
  run(*conn_,
      "CREATE TABLE s (k BINARY(16) PRIMARY KEY, v VARCHAR(10));"
      "CREATE TABLE t (k BINARY(16) PRIMARY KEY, v VARCHAR(10));"
      "INSERT INTO s VALUES (UNHEX('00112233445566778899AABBCCDDEEFF'), 'a'),"
      " (UNHEX('FF112233445566778899AABBCCDDEEFF'), 'b'), (UNHEX('0F112233445566778899AABBCCDDEEFF'), 'c');"
      "INSERT INTO t VALUES (UNHEX('FF112233445566778899AABBCCDDEEFF'), 'b'),"
      " (UNHEX('00112233445566778899AABBCCDDEEFF'), 'A!'), (UNHEX('F0112233445566778899AABBCCDDEEFF'), 'c');");
  // Keys starting with FF pair and are equal; those starting with 00 pair and differ in v. 0F and
  // F0 hold the same digits in another order and must not pair, although v is 'c' in both rows.
  auto r = data_run(*conn_, *conn_, "s", "t");
  ASSERT_TRUE(r) << r.error();
  const DataDiff& d = data_of(r);
  EXPECT_EQ(d.equal_count, 1u);
  EXPECT_EQ(d.changed_count, 1u);
  EXPECT_EQ(d.only_in_source_count, 1u);
  EXPECT_EQ(d.only_in_target_count, 1u);
  EXPECT_EQ(key_display_text(d.changed_rows.at(0).key), "0x00112233445566778899aabbccddeeff");
  EXPECT_EQ(cell_diff_text(d.changed_rows.at(0).cells.at(0)), "v: a → A!");
}

}  // namespace
}  // namespace tavoln::db
