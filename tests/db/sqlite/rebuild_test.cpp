// SQLite table rebuild on real files: round trips to the designed structure with indexes,
// triggers, foreign keys both ways and 100 000 rows; every failure leaves the file
// byte-identical.
#include "db/sqlite/rebuild.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "db/script.h"
#include "db/sqlite/catalog.h"
#include "db/sqlite/connection.h"
#include "support/output.h"
#include "support/read_file.h"

namespace tavoln::db {
namespace {

// Rebuilds SQLite tables in real files and checks what survives. A plan may rename columns and the
// table, and may carry a SqliteRebuild that creates a table under a temporary name, copies the
// mapped columns and takes the place of the old one with its indexes and triggers. Success returns
// notes on what could not be kept, and an error must leave the file unchanged. The first fixture
// turns foreign key enforcement off around the call itself; the second leaves that to the function
// under test. The table name t"q holds a quote, so SQL built without doubling it would break.
constexpr const char* kSchema = R"(
  CREATE TABLE p (id INTEGER PRIMARY KEY);
  CREATE TABLE "t""q" (id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INTEGER, pid INTEGER REFERENCES p (id));
  CREATE INDEX ix_name ON "t""q" (name);
  CREATE INDEX ix_qty ON "t""q" (qty);
  CREATE TABLE c (tid INTEGER REFERENCES "t""q" (id));
  CREATE TABLE log (n INTEGER);
  CREATE TRIGGER tr AFTER INSERT ON "t""q" BEGIN INSERT INTO log VALUES (new.qty); END;
  INSERT INTO p VALUES (1), (2);
)";

class SqliteTableRebuild : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_temp_dir("sqlite_rebuild");
    path_ = dir_ / "r.db";
    auto c = open_sqlite_file(path_, true, false);
    ASSERT_TRUE(c.has_value());
    conn_ = *c;
    ASSERT_TRUE(execute_script(*conn_, kSchema).has_value());
  }
  // Row i gets the name 'n' || i, a qty of i, or NULL when i is a multiple of 10, and a pid of 1
  // or 2, both present in p. So fill(100000) leaves 10000 NULLs and fill(30) leaves three, in rows
  // 10, 20 and 30. Ids up to 50 also get a child row in c, and the trigger logs every insert.
  void fill(int rows) {
    auto r = execute_script(
        *conn_,
        fmt::format(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
            "INSERT INTO \"t\"\"q\" SELECT i, 'n' || i, CASE WHEN i % 10 = 0 THEN NULL ELSE i END, "
            "1 + i % 2 FROM n; INSERT INTO c SELECT id FROM \"t\"\"q\" WHERE id <= 50",
            rows));
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  // As the designer does: enforcement off around the call.
  std::expected<std::vector<std::string>, std::string> rebuild(const StructureChangePlan& plan,
                                                               std::string_view table = "t\"q") {
    SqliteDb& db = *conn_->sqlite().db;
    std::lock_guard lock(db.mutex);
    sqlite3_exec(db.handle, "PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr);
    auto r = sqlite_rebuild_table(db.handle, table, plan);
    sqlite3_exec(db.handle, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    return r;
  }
  TableStructure structure(const Connection& c, std::string_view table) {
    SqliteDb& db = *c.sqlite().db;
    std::lock_guard lock(db.mutex);
    auto t = sqlite_table_structure(db.handle, table, true);
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error());
    return t ? *t : TableStructure{};
  }
  std::int64_t count(std::string_view sql) {
    auto r = run_script(*conn_, sql, 0, 1);
    // A failed read gives -1, which no count can equal. The cell must hold an integer, or std::get
    // throws.
    return r ? std::get<std::int64_t>(r->rows[0][0].v) : -1;
  }
  // Renames run before the copy, so the column map already uses the new name: qty becomes amount
  // first, then amount is copied to amount. With rename_qty false the map keeps qty. The caller's
  // create_body has to use the same names.
  static StructureChangePlan typed_plan(std::string create_body, bool rename_qty = true) {
    StructureChangePlan plan;
    if (rename_qty) plan.column_renames = {{"qty", "amount"}};
    db::SqliteRebuild r;
    // Here the name is raw, with one quote; inside create_sql the same name is written with the
    // quote doubled.
    r.temp_table = "_tavoln_tmp_t\"q";
    r.create_sql = "CREATE TABLE \"_tavoln_tmp_t\"\"q\" (" + create_body + ")";
    const char* last = rename_qty ? "amount" : "qty";
    r.column_map = {{"id", "id"}, {"name", "name"}, {last, last}, {"pid", "pid"}};
    plan.rebuild = r;
    return plan;
  }
  std::filesystem::path dir_, path_;
  std::optional<Connection> conn_;
};

TEST_F(SqliteTableRebuild, RoundTripReachesTheDesignedStructure) {
  fill(100000);
  const std::string body =
      "id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, amount INTEGER, pid INTEGER REFERENCES p (id)";
  auto notes = rebuild(typed_plan(body));
  ASSERT_TRUE(notes.has_value()) << notes.error();
  EXPECT_TRUE(notes->empty()) << notes->front();

  // The design, made directly in a second file, read the same way.
  auto design = open_sqlite_file(dir_ / "design.db", true, false);
  ASSERT_TRUE(design.has_value());
  ASSERT_TRUE(
      execute_script(*design, "CREATE TABLE p (id INTEGER PRIMARY KEY); CREATE TABLE \"t\"\"q\" (" +
                                  body +
                                  "); CREATE INDEX ix_name ON \"t\"\"q\" (name);"
                                  "CREATE INDEX ix_qty ON \"t\"\"q\" (amount)")
          .has_value());
  TableStructure got = structure(*conn_, "t\"q"), want = structure(*design, "t\"q");
  EXPECT_EQ(got.columns, want.columns);
  EXPECT_EQ(got.foreign_keys, want.foreign_keys);
  // The design has ix_qty on amount, so equality means the index followed the renamed column.
  EXPECT_EQ(got.indexes, want.indexes);
  EXPECT_EQ(got.row_count, 100000);
  // Children of the rebuilt table keep their rows although the table they refer to was replaced.
  EXPECT_EQ(count("SELECT count(*) FROM c"), 50);
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_schema WHERE name = 'tr'"), 1);
  EXPECT_EQ(count("SELECT sum(amount IS NULL) FROM \"t\"\"q\""), 10000);
  // The largest qty that fill wrote is 100000, so 7777777 can reach log only through this insert.
  ASSERT_TRUE(
      execute_script(*conn_, "INSERT INTO \"t\"\"q\" VALUES (200000, 'x', 7777777, 1)").has_value());
  EXPECT_EQ(count("SELECT count(*) FROM log WHERE n = 7777777"),
            1);  // the trigger fires on the new table
  // The child's key still refers to the rebuilt table.
  auto dangling = execute_script(*conn_, "INSERT INTO c VALUES (999999)");
  EXPECT_FALSE(dangling.has_value());
}

TEST_F(SqliteTableRebuild, RenameOnlyRunsInPlace) {
  fill(10);
  // With plan.rebuild left unset only the renames apply, and no temporary table or copy is asked
  // for.
  StructureChangePlan plan;
  plan.column_renames = {{"qty", "amount"}};
  plan.new_table_name = "novo";
  auto notes = rebuild(plan);
  ASSERT_TRUE(notes.has_value()) << notes.error();
  // Column 2 is where qty stood in the schema, so the rename kept its position.
  EXPECT_EQ(structure(*conn_, "novo").columns[2].name.view(), "amount");
}

TEST_F(SqliteTableRebuild, DroppedColumnDiscardsItsIndex) {
  fill(10);
  StructureChangePlan plan = typed_plan(
      "id INTEGER PRIMARY KEY, name TEXT NOT NULL, pid INTEGER REFERENCES p (id)", false);
  // The default map lists qty, which the new table lacks, so it is replaced here and the column is
  // named as dropped instead.
  plan.rebuild->column_map = {{"id", "id"}, {"name", "name"}, {"pid", "pid"}};
  plan.rebuild->dropped_columns = {"qty"};
  auto notes = rebuild(plan);
  ASSERT_TRUE(notes.has_value()) << notes.error();
  // SQLite does not check the trigger's body, so the trigger comes back.
  EXPECT_EQ(*notes, (std::vector<std::string>{
                        "O índice \"ix_qty\" usava uma coluna removida e foi descartado."}));
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_schema WHERE name = 'tr'"), 1);
  TableStructure t = structure(*conn_, "t\"q");
  ASSERT_EQ(t.indexes.size(), 1u);
  EXPECT_EQ(t.indexes[0].name.view(), "ix_name");
}

TEST_F(SqliteTableRebuild, WarnsAboutClausesTheNewTableDoesNotKeep) {
  ASSERT_TRUE(
      execute_script(
          *conn_,
          "CREATE TABLE k (a INTEGER CONSTRAINT pk_a PRIMARY KEY ON CONFLICT REPLACE,"
          " b TEXT COLLATE NOCASE, pid INTEGER REFERENCES p (id) DEFERRABLE INITIALLY DEFERRED)")
          .has_value());
  StructureChangePlan plan;
  db::SqliteRebuild r;
  r.temp_table = "_tavoln_tmp_k";
  r.create_sql =
      "CREATE TABLE \"_tavoln_tmp_k\" (a INTEGER PRIMARY KEY, b TEXT, pid INTEGER REFERENCES p (id))";
  r.column_map = {{"a", "a"}, {"b", "b"}, {"pid", "pid"}};
  plan.rebuild = r;
  auto notes = rebuild(plan, "k");
  ASSERT_TRUE(notes.has_value()) << notes.error();
  // The old definition has four clauses that create_sql lacks: the constraint name pk_a, ON
  // CONFLICT REPLACE, COLLATE NOCASE and the deferred foreign key. One note is expected for each.
  EXPECT_EQ(notes->size(), 4u);
}

TEST_F(SqliteTableRebuild, EveryFailureLeavesTheFileByteIdentical) {
  fill(30);
  // The first case fails on the NULL qty of rows 10, 20 and 30. In the second, all 30 rows get qty
  // 5 while p holds only 1 and 2, so the message counts 30. The third has no rebuild and fails at
  // the rename. The fourth finds its temporary name already taken.
  struct Case {
    const char* what;
    const char* setup;
    StructureChangePlan plan;
    std::string error_start;
  } cases[] = {
      {"NOT NULL copy", nullptr,
       typed_plan(
           "id INTEGER PRIMARY KEY, name TEXT NOT NULL, amount INTEGER NOT NULL, pid INTEGER"),
       "Copiar os dados para a nova estrutura: A coluna \"amount\" não pode ficar vazia (NOT NULL)"},
      {"new dangling foreign key", "UPDATE \"t\"\"q\" SET qty = 5",
       typed_plan(
           "id INTEGER PRIMARY KEY, name TEXT, amount INTEGER REFERENCES p (id), pid INTEGER"),
       "A alteração deixaria 30 linha(s) de \"t\"q\" apontando para registros que não existem em \"p\""},
      {"bad column rename", nullptr, StructureChangePlan{{}, {}, {{"nao_existe", "x"}}, {}, {}, {}},
       "Renomear a coluna \"nao_existe\": "},
      {"leftover temporary table", "CREATE TABLE \"_tavoln_tmp_t\"\"q\" (x)",
       typed_plan("id INTEGER PRIMARY KEY, name TEXT, amount INTEGER, pid INTEGER"),
       "Criar a nova estrutura: Já existe uma tabela chamada \"_tavoln_tmp_t\"\"q\""},
  };
  // The cases share one file and their setups add up, so their order matters: the UPDATE removes
  // the NULLs the first case needs, and the leftover table would make any rebuild after it fail on
  // creation.
  for (Case& c : cases) {
    if (c.setup) {
      ASSERT_TRUE(execute_script(*conn_, c.setup).has_value()) << c.what;
    }
    // Read after the setup, so that its writes are part of the state to return to.
    const std::string before = test::read_file(path_);
    auto r = rebuild(c.plan);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << c.what << ": " << r.error();
    EXPECT_EQ(test::read_file(path_), before) << c.what;
    // A journal left beside the file would mean a transaction that never finished.
    EXPECT_FALSE(std::filesystem::exists(path_.string() + "-journal")) << c.what;
    // The rename to amount comes before the failing copy, so finding qty again shows that it was
    // undone too.
    EXPECT_EQ(structure(*conn_, "t\"q").columns[2].name.view(), "qty") << c.what;
  }
}

TEST_F(SqliteTableRebuild, ExistingDanglingRowsDoNotBlockAChange) {
  fill(10);
  // Enforcement is switched off just long enough to store a child row whose parent 777 does not
  // exist.
  ASSERT_TRUE(
      execute_script(
          *conn_, "PRAGMA foreign_keys = OFF; INSERT INTO c VALUES (777); PRAGMA foreign_keys = ON")
          .has_value());
  // Only references the change itself would break stop a rebuild. The row with 777 was dangling
  // before, so it must not count.
  auto notes = rebuild(typed_plan(
      "id INTEGER PRIMARY KEY, name TEXT NOT NULL, amount INTEGER, pid INTEGER REFERENCES p (id)"));
  EXPECT_TRUE(notes.has_value()) << notes.error();
}

// A parent whose children cascade: dropping the old table with enforcement on would empty them.
class SqliteRebuildForeignKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_temp_dir("sqlite_rebuild_fk");
    auto c = open_sqlite_file(dir_ / "f.db", true, false);
    ASSERT_TRUE(c.has_value());
    conn_ = *c;
    ASSERT_TRUE(
        execute_script(*conn_,
                       "CREATE TABLE pai (id INTEGER PRIMARY KEY, n TEXT);"
                       "CREATE TABLE filho (pid INTEGER REFERENCES pai (id) ON DELETE CASCADE);"
                       "INSERT INTO pai VALUES (1, 'a'), (2, 'b');"
                       "INSERT INTO filho VALUES (1), (2), (2)")
            .has_value());
    plan_.rebuild =
        SqliteRebuild{"_tavoln_tmp_pai",
                      "CREATE TABLE \"_tavoln_tmp_pai\" (id INTEGER PRIMARY KEY, n VARCHAR(9))",
                      {{"id", "id"}, {"n", "n"}},
                      {}};
  }
  std::string query(std::string_view sql) {
    SqliteDb& db = *conn_->sqlite().db;
    std::lock_guard lock(db.mutex);
    auto r = sqlite_query_texts(db.handle, sql);
    return r && !r->empty() ? r->front()[0] : "?";
  }
  std::expected<std::vector<std::string>, std::string> rebuild(bool in_transaction) {
    SqliteDb& db = *conn_->sqlite().db;
    std::lock_guard lock(db.mutex);
    sqlite3_exec(db.handle, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    if (in_transaction) sqlite3_exec(db.handle, "BEGIN", nullptr, nullptr, nullptr);
    auto r = sqlite_rebuild_with_foreign_keys_off(db.handle, "pai", plan_);
    if (in_transaction) sqlite3_exec(db.handle, "ROLLBACK", nullptr, nullptr, nullptr);
    return r;
  }
  std::filesystem::path dir_;
  std::optional<Connection> conn_;
  StructureChangePlan plan_;
};

TEST_F(SqliteRebuildForeignKeys, ChildRowsSurviveAndEnforcementComesBack) {
  auto r = rebuild(false);
  ASSERT_TRUE(r.has_value()) << r.error();
  // With enforcement on, DROP TABLE first deletes the parent's rows, and ON DELETE CASCADE would
  // take all three children along.
  EXPECT_EQ(query("SELECT count(*) FROM filho"), "3");
  EXPECT_EQ(query("SELECT type FROM pragma_table_info('pai') WHERE name = 'n'"), "VARCHAR(9)");
  EXPECT_EQ(query("PRAGMA foreign_keys"), "1");
}

TEST_F(SqliteRebuildForeignKeys, RefusedInsideAnOpenTransaction) {
  // Enforcement cannot be switched off inside a transaction, so going ahead would drop pai with
  // the cascade active. The call has to refuse and leave rows, column type and setting as they
  // were.
  auto r = rebuild(true);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("transação aberta"), std::string::npos) << r.error();
  EXPECT_EQ(query("SELECT count(*) FROM filho"), "3");
  EXPECT_EQ(query("SELECT type FROM pragma_table_info('pai') WHERE name = 'n'"), "TEXT");
  EXPECT_EQ(query("PRAGMA foreign_keys"), "1");
}

TEST_F(SqliteRebuildForeignKeys, LeavesEnforcementOffWhenItWasOff) {
  {
    // The inner scope frees the mutex before query() takes it again.
    SqliteDb& db = *conn_->sqlite().db;
    std::lock_guard lock(db.mutex);
    sqlite3_exec(db.handle, "PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr);
    auto r = sqlite_rebuild_with_foreign_keys_off(db.handle, "pai", plan_);
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  // The function puts back the setting it found and does not simply turn enforcement on.
  EXPECT_EQ(query("PRAGMA foreign_keys"), "0");
  EXPECT_EQ(query("SELECT count(*) FROM filho"), "3");
}

}  // namespace
}  // namespace tavoln::db
