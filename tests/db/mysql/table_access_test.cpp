// What only MariaDB has of table access (ENUM and DATETIME cells, rows named by their values,
// duplication's warnings, databases as namespaces, completion metadata) on the real server;
// the contract all engines share is in tests/db/engine_contract_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db/duplicate.h"
#include "db/mysql/mysql_test_support.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "db/sql/row_edits.h"
#include "db/table_ops.h"
#include "db/table_reads.h"
#include "support/labels.h"
#include "support/page_walk.h"

namespace tavoln::db {
namespace {

// Quotes, dots, upper case, spaces, ";", newline and backquote.
const std::string kTable = "Tab.ela; `z`\n'q\"";
// Both constants are only prefixes: SetUp appends part of the test's name, so no test uses a table
// with exactly this name.
const std::string kKeyless = "sem chave; `x`";

// Quotes the whole string as one identifier, so a dot inside it stays part of the name. To reach
// another database the two parts must be joined outside the quotes, as in q(keep) + ".me".
std::string q(std::string_view name) { return quote_ident(DbKind::Mysql, name); }

using test::ints;

class TableAccessMysql : public ::testing::Test {
 protected:
  // Runs once before the first test. With no server configured it returns before connecting;
  // otherwise it opens the database that each SetUp then connects to.
  static void SetUpTestSuite() {
    if (std::getenv("TAVOLN_TEST_MYSQL_HOST") == nullptr) return;
    auto c = test::open_mysql_db(database(), true);
    ASSERT_TRUE(c) << c.error();
  }
  // The drop hangs on the same variable as the setup, so a run with no server configured makes no
  // connection attempt here either.
  static void TearDownTestSuite() {
    if (std::getenv("TAVOLN_TEST_MYSQL_HOST") != nullptr) test::drop_mysql_db(database());
  }
  static std::string database() { return test::suite_database("TableAccessMysql"); }

  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    auto c = test::open_mysql_db(database());
    ASSERT_TRUE(c) << c.error();
    conn_ = std::move(*c);
    // Each test works on tables named after it (tests of the suite may run in parallel).
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // MySQL limits identifiers to 64 characters. The prefix takes 16 and the test name at most 20,
    // which leaves room for suffixes such as " cópia". Two tests whose names share their first 20
    // characters would share tables, so new names must differ before that point.
    table_ = kTable + name.substr(0, 20);
    keyless_ = kKeyless + name.substr(0, 20);
    // Tables left by a run that stopped before TearDown would make the CREATE statements below
    // fail.
    run("DROP TABLE IF EXISTS " + q(table_) + ", " + q(keyless_));
    run("CREATE TABLE " + q(table_) +
        " (`I d` INT PRIMARY KEY, `No``me` VARCHAR(10) NOT NULL, opt VARCHAR(10), f DOUBLE,"
        " d DATETIME, e ENUM('x','y') NOT NULL DEFAULT 'x', b VARBINARY(4))");
    // Ten rows with ids 1 to 10. Even ids have a NULL opt: id 2 gives opt NULL and f 0.5, while id
    // 7 gives CHAR(98) = 'b', opt 'o' and f 1.75. The export test rebuilds rows 7 and 9 by hand
    // from these formulas, so change both together.
    run("INSERT INTO " + q(table_) +
        " WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 10)"
        " SELECT i, CHAR(97 + i % 3), IF(i % 2 = 0, NULL, 'o'), i / 4, '2024-01-15 13:45:00', 'x',"
        " X'00FF' FROM s");
    run("CREATE TABLE " + q(keyless_) + " (v INT, w VARCHAR(5))");
    // Twenty-five rows over seven values of v, so whole rows repeat: v = 5 comes from i = 5, 12
    // and 19. Nothing in the table tells those three apart.
    run("INSERT INTO " + q(keyless_) +
        " WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 25)"
        " SELECT i % 7, 'w' FROM s");
  }
  // conn_ is still empty if SetUp stopped before storing the connection, and then there is nothing
  // to drop.
  void TearDown() override {
    if (conn_) run("DROP TABLE IF EXISTS " + q(table_) + ", " + q(keyless_));
  }
  // A failed ASSERT leaves only this helper, not the calling test: the failure is recorded with
  // its SQL and the caller goes on to its next line.
  void run(const std::string& sql) {
    auto r = run_mysql_statements(conn_->mysql(), sql);
    ASSERT_TRUE(r) << r.error() << "\n" << sql;
  }
  TablePage page(const std::string& table, std::optional<TableSort> sort, std::uint64_t size,
                 const KeysetCursor& cursor, std::optional<std::string> filter = std::nullopt) {
    // A failure is recorded with EXPECT and an empty page returned, because gtest's ASSERT macros
    // need a function returning void. The empty first part of the name means the connection's
    // current database.
    auto p = fetch_table_page(*conn_, {"", table}, filter, sort, std::nullopt, size, cursor);
    EXPECT_TRUE(p) << (p ? "" : p.error());
    return p ? *p : TablePage{};
  }
  // Every page in turn; the integers of column 0 and whether a keyset carried any page.
  std::vector<std::int64_t> all_pages(const std::string& table, std::optional<TableSort> sort,
                                      std::uint64_t size, bool* used_keyset = nullptr) {
    return test::all_pages([&](const KeysetCursor& c) { return page(table, sort, size, c); }, size,
                           used_keyset);
  }
  std::optional<Connection> conn_;
  std::string table_, keyless_;
};

TAVOLN_TEST_LABELS(TableAccessMysql, mysql);

// A keyed table is exported by one SELECT read as a stream, whatever the batch size (pages
// would pay a query each), in key order; rows a second session adds, changes or deletes
// meanwhile stay out, as the export reads its own snapshot.
TEST_F(TableAccessMysql, KeyedExportIsOneStreamedStatementInKeyOrder) {
  // Reads the session's own count of SELECT statements, so those of the second connection do not
  // disturb it. SHOW STATUS is counted separately and does not raise the number it reads. The
  // reply is a name and a value, hence column 1; -1 marks a failed reading.
  const auto selects = [&] {
    auto r = run_script(*conn_, "SHOW SESSION STATUS LIKE 'Com_select'", 0, 1);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r && !r->rows.empty() ? std::stoll(value_to_string(r->rows[0][1])) : -1;
  };
  // The concurrent writes need their own connection: a session sees its own changes, and a result
  // still being streamed keeps its connection busy.
  auto other = test::open_mysql_db(database());
  ASSERT_TRUE(other) << other.error();
  std::vector<long long> counted;
  for (const std::uint64_t batch : {1u, 4u, 1000u}) {
    SCOPED_TRACE(batch);
    std::vector<std::int64_t> ids;
    bool changed = false;
    const long long before = selects();
    auto r = export_table_rows(*conn_, {"", table_}, std::nullopt, batch,
                               [&](const ExportBatch& b) -> std::expected<void, std::string> {
                                 for (const auto& row : b.rows)
                                   ids.push_back(std::get<std::int64_t>(row[0]));
                                 // The writes run once per export, in the first batch; a second
                                 // run would collide with the keys already inserted. Each would
                                 // show if it leaked into a later batch: 100 and 50 would be extra
                                 // ids, and 7 and 9 would be missing.
                                 if (!changed) {
                                   changed = true;
                                   auto w = run_mysql_statements(
                                       other->mysql(), "INSERT INTO " + q(table_) +
                                                           " (`I d`, `No``me`) VALUES"
                                                           " (0, 'n'), (100, 'n'); DELETE FROM " +
                                                           q(table_) + " WHERE `I d` = 7; UPDATE " +
                                                           q(table_) +
                                                           " SET `I d` = 50 WHERE `I d` = 9");
                                   if (!w) return std::unexpected(w.error());
                                 }
                                 return {};
                               });
    ASSERT_TRUE(r) << r.error();
    counted.push_back(selects() - before);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Puts the table back for the next batch size. Id 50 is the former row 9, so it goes with the
    // two inserted rows, and 7 and 9 return with the values SetUp gave them. Without this the next
    // round would not start from ids 1 to 10.
    run("DELETE FROM " + q(table_) + " WHERE `I d` IN (0, 100, 50)");
    run("INSERT INTO " + q(table_) +
        " (`I d`, `No``me`, opt, f, d, e, b) VALUES"
        " (7, 'b', 'o', 1.75, '2024-01-15 13:45:00', 'x', X'00FF'),"
        " (9, 'a', 'o', 2.25, '2024-01-15 13:45:00', 'x', X'00FF')");
  }
  // The same statements for 10 batches of one row as for a single batch.
  EXPECT_EQ(counted[0], counted[2]);
  // Only equality is checked, not an absolute number, so a fixed number of extra SELECTs per
  // export is allowed, but not one that grows with the batches.
  EXPECT_EQ(counted[1], counted[2]);
}

// Nullable and float sorts are in the engine contract; ENUM is MariaDB's own.
TEST_F(TableAccessMysql, EnumSortPagesByOffset) {
  for (const char* col : {"e"}) {
    // Every row holds 'x' in this column, so all ten tie on the sort key, the hardest case for
    // paging by offset.
    TablePage first = page(table_, TableSort{col, false}, 4, {});
    EXPECT_EQ(first.rows.rows.size(), 4u) << col;
    // A nullable, float or ENUM key cannot carry a keyset: no next values.
    EXPECT_FALSE(first.next) << col;
    std::vector<std::int64_t> seen = all_pages(table_, TableSort{col, false}, 4);
    // Order among tied rows is not part of the check, so the ids are sorted first. What must hold
    // is that pages of 4, 4 and 2 rows neither repeat nor skip an id.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << col;
  }
}

// Gives SQL NULL a visible text of its own, so a comparison can tell it from an empty cell.
std::string text(const std::optional<std::vector<std::uint8_t>>& b) {
  return b ? std::string(b->begin(), b->end()) : std::string("<NULL>");
}

TEST_F(TableAccessMysql, FetchCellBytesOfDatesEnumsAndKeylessRows) {
  PrimaryKeyIdentity row{{{SharedText("I d"), CellValue::integer(2)}}};
  // Columns every engine has are in the engine contract.
  struct Case {
    const char* column;
    const char* want;
  } cases[] = {{"d", "2024-01-15 13:45:00"}, {"e", "x"}};
  for (const Case& k : cases) {
    auto b = fetch_cell_bytes(*conn_, {"", table_}, row, k.column);
    ASSERT_TRUE(b) << k.column << ": " << b.error();
    EXPECT_EQ(text(*b), k.want) << k.column;
  }
  // A keyless row found by all its values.
  AllColumnsIdentity all{{{SharedText("v"), CellValue::integer(5), false},
                          {SharedText("w"), CellValue::text("w"), false}}};
  // Three rows hold (5, 'w'), so the identity is not unique; the cell is the same in each of them,
  // and the result does not depend on which is read.
  auto w = fetch_cell_bytes(*conn_, {"", keyless_}, all, "w");
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(text(*w), "w");
  // A blob cell value carries only its size, here 3, so there are no bytes to search for and the
  // lookup is refused. Column v is an INT, so the refusal comes from the identity and not from the
  // table.
  auto blob =
      fetch_cell_bytes(*conn_, {"", keyless_},
                       AllColumnsIdentity{{{SharedText("v"), CellValue::blob(3), false}}}, "w");
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error(), kNoKeyBinaryRow);
}

TEST_F(TableAccessMysql, DuplicateCopiesRowsAndWarnsOfKeysAndTriggers) {
  const std::string copy = table_ + " cópia";
  const std::string parent = keyless_ + "p";
  run("DROP TABLE IF EXISTS " + q(copy) + ", " + q(parent));
  // Despite its name, this table is the referencing side: ref points at the fixture's table, so it
  // must be dropped before TearDown drops that one. The virtual column g cannot be given a value
  // on insert, which the row copy has to respect.
  run("CREATE TABLE " + q(parent) +
      " (id INT PRIMARY KEY, ref INT, g INT AS (ref * 2) VIRTUAL,"
      " FOREIGN KEY (ref) REFERENCES " +
      q(table_) + " (`I d`))");
  run("INSERT INTO " + q(parent) + " (id, ref) VALUES (1, 1), (2, 3)");
  // The trigger changes nothing in the rows; it exists so that the duplication has one to warn
  // about.
  run("CREATE TRIGGER " + q(parent + "_tg") + " BEFORE INSERT ON " + q(parent) +
      " FOR EACH ROW SET NEW.id = NEW.id");
  auto w = duplicate_table(*conn_, {"", parent}, {"", copy}, true);
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(
      *w,
      (std::vector<std::string>{
          "as chaves estrangeiras não foram copiadas (o MySQL não as copia com CREATE TABLE ... LIKE)",
          "os gatilhos não foram copiados"}));
  // The filter also tests the generated column: refs 1 and 3 must give 2 and 6 in the copy, or
  // fewer than two rows would count.
  auto n = count_table_rows(*conn_, {"", copy}, "g = ref * 2");
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 2u);
  // An existing name, a view and an unknown table are refused.
  auto again = duplicate_table(*conn_, {"", parent}, {"", copy}, false);
  ASSERT_FALSE(again);
  // rfind with position 0 tests for a prefix. Only the start is compared, since the server's own
  // message follows it.
  EXPECT_EQ(again.error().rfind("Criar a tabela: ", 0), 0u) << again.error();
  run("CREATE OR REPLACE VIEW " + q(parent + "v") + " AS SELECT 1 AS x");
  // The target name is still free here and for the unknown table below, so both refusals are due
  // to the source.
  auto view = duplicate_table(*conn_, {"", parent + "v"}, {"", copy + "2"}, false);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), "Só tabelas podem ser duplicadas");
  auto unknown = duplicate_table(*conn_, {"", "nada"}, {"", copy + "2"}, false);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "A tabela \"nada\" não existe");
  run("DROP VIEW " + q(parent + "v"));
  run("DROP TABLE " + q(copy) + ", " + q(parent));
}

TEST_F(TableAccessMysql, DuplicateDropsTheCopyWhenTheDataCannotBeCopied) {
  const std::string source = keyless_ + "z";
  const std::string copy = keyless_ + "c";
  run("DROP TABLE IF EXISTS " + q(copy) + ", " + q(source));
  // A zero date stored under a lax mode cannot be written again under a strict one.
  run("SET SESSION sql_mode = ''");
  run("CREATE TABLE " + q(source) + " (d DATE)");
  run("INSERT INTO " + q(source) + " VALUES ('0000-00-00')");
  // The order matters: the row must be stored before the strict mode is set, and the mode set
  // before duplicating. Both modes belong to this session, the one duplicate_table uses, and end
  // with the test's connection.
  run("SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_ZERO_DATE'");
  auto r = duplicate_table(*conn_, {"", source}, {"", copy}, true);
  ASSERT_FALSE(r);
  // This prefix, unlike "Criar a tabela: ", places the failure in the copying of rows, when the
  // new table already exists.
  EXPECT_EQ(r.error().rfind("Copiar os dados: ", 0), 0u) << r.error();
  auto left = count_table_rows(*conn_, {"", copy}, std::nullopt);
  EXPECT_FALSE(left);  // the half-made copy was dropped
  run("DROP TABLE " + q(source));
}

// `<db>.me` of this database beside the table me of database <db>: every operation on the
// first touches it alone, and a table of another database is refused rather than guessed.
TEST_F(TableAccessMysql, DottedNameIsATableOfTheCurrentDatabase) {
  const std::string keep = database() + "_keep";
  ASSERT_TRUE(test::open_mysql_db(keep, true));
  const std::string dotted = keep + ".me";
  const std::string copy = dotted + " 2";
  // Only the database part is quoted here, so this names table me inside the other database, while
  // q(dotted) names one table with the dot in its name.
  const std::string other = q(keep) + ".me";
  run("DROP TABLE IF EXISTS " + q(dotted) + ", " + q(copy));
  run("CREATE TABLE " + q(dotted) + " (k INT PRIMARY KEY, pub VARCHAR(5))");
  run("INSERT INTO " + q(dotted) + " VALUES (1, 'p1'), (2, 'p2')");
  // The two tables differ in their second column and in row count, 5 against 2, so an operation
  // that reaches the wrong one gives a different answer.
  run("CREATE TABLE " + other + " (k INT PRIMARY KEY, other VARCHAR(5))");
  run("INSERT INTO " + other + " VALUES (1, 'o'), (2, 'o'), (3, 'o'), (4, 'o'), (5, 'o')");
  const QualifiedName table{"", dotted};
  auto count_of = [&](const QualifiedName& t) {
    // A failed count becomes 99, which matches none of the expected counts, so an error cannot
    // pass for a result.
    return count_table_rows(*conn_, t, std::nullopt).value_or(99);
  };
  struct Case {
    const char* what;
    std::function<void()> check;
  };
  // The cases share the tables and run in this order: "empty" has to follow those that expect two
  // rows. An ASSERT inside a check leaves only its lambda, so the loop still verifies the other
  // table.
  const std::vector<Case> cases = {
      {"count", [&] { EXPECT_EQ(count_of(table), 2u); }},
      {"page",
       [&] {
         EXPECT_EQ(ints(page(dotted, std::nullopt, 10, {}).rows.rows),
                   (std::vector<std::int64_t>{1, 2}));
       }},
      {"structure",
       [&] {
         auto s = load_table_structure(*conn_, table);
         ASSERT_TRUE(s) << s.error();
         ASSERT_EQ(s->columns.size(), 2u);
         EXPECT_EQ(s->columns[1].name.view(), "pub");
       }},
      {"cell",
       [&] {
         auto b = fetch_cell_bytes(
             *conn_, table, PrimaryKeyIdentity{{{SharedText("k"), CellValue::integer(2)}}}, "pub");
         ASSERT_TRUE(b) << b.error();
         EXPECT_EQ(*b, std::optional(bytes_of("p2")));
       }},
      {"duplicate",
       [&] {
         auto w = duplicate_table(*conn_, table, {"", copy}, true);
         ASSERT_TRUE(w) << w.error();
         EXPECT_EQ(count_of({"", copy}), 2u);
       }},
      {"empty", [&] { EXPECT_EQ(empty_table(*conn_, table).value(), 2u); }},
      {"other database",
       [&] {
         // The table named here exists and holds five rows, so the refusal is due to the database
         // part and not to a missing table.
         EXPECT_FALSE(count_table_rows(*conn_, {keep, "me"}, std::nullopt));
         EXPECT_FALSE(empty_table(*conn_, {keep, "me"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.check();
    // Counted by plain SQL after every case, because count_table_rows refuses a table of another
    // database.
    auto n = run_script(*conn_, "SELECT COUNT(*) FROM " + other, 0, 1);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(value_to_string(n->rows[0][0]), "5");
  }
  EXPECT_EQ(count_of(table), 0u);
  run("DROP TABLE " + q(dotted) + ", " + q(copy));
  test::drop_mysql_db(keep);
}

TEST_F(TableAccessMysql, CompletionListsTablesAndViewsWithColumns) {
  run("CREATE OR REPLACE VIEW " + q(keyless_ + "v") + " AS SELECT v FROM " + q(keyless_));
  auto list = read_completion_schema(*conn_);
  ASSERT_TRUE(list) << list.error();
  // Returns a pointer into the list, valid while the list lives, or null when the name is missing;
  // callers assert on it before reading.
  auto find = [&](const std::string& name) -> const CompletionTable* {
    for (const CompletionTable& t : *list)
      if (t.name == name) return &t;
    return nullptr;
  };
  const CompletionTable* t = find(table_);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->is_view);
  ASSERT_EQ(t->columns.size(), 7u);
  // The name comes back unescaped, with a single backquote, and the types keep their length or
  // their ENUM labels.
  EXPECT_EQ(t->columns[1].name, "No`me");
  EXPECT_EQ(t->columns[1].data_type, "varchar(10)");
  EXPECT_EQ(t->columns[5].data_type, "enum('x','y')");
  const CompletionTable* v = find(keyless_ + "v");
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->is_view);
  run("DROP VIEW " + q(keyless_ + "v"));
}

}  // namespace
}  // namespace tavoln::db
