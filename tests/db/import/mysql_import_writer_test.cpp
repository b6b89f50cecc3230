// The MySQL import writer on the MariaDB test server: batches capped by bytes under the packet
// limit, LOAD DATA storing what INSERTs store and naming a bad row, generated columns of both
// kinds, the tables it created and their types, and which statements the server commits by
// itself. What every writer does is in the contract suite
// (import_writer_contract_test.cpp).
#include "db/import/mysql_import_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <mysql.h>

#include <string>
#include <vector>

#include "db/base/cell_value.h"
#include "db/mysql/mysql_test_support.h"
#include "db/mysql/runner.h"
#include "db/script.h"
#include "support/labels.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

TAVOLN_TEST_LABELS(MysqlImportWriterMysql, mysql);

// Needs no server: each text goes straight to mysql_commits_implicitly. The first word alone does
// not decide. CREATE and DROP turn false with TEMPORARY, SET PASSWORD commits while SET @a does
// not, and neither a leading comment nor lower case may hide the keyword. An empty statement
// counts as no commit.
TEST(MysqlImplicitCommit, DdlCommitsButTemporaryTablesAndDmlDoNot) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"CREATE TABLE t (a int)", true},
      {"create temporary table t (a int)", false},
      {"/* x */ ALTER TABLE t ADD b int", true},
      {"DROP TABLE t", true},
      {"DROP TEMPORARY TABLE t", false},
      {"TRUNCATE t", true},
      {"RENAME TABLE a TO b", true},
      {"INSERT INTO t VALUES (1)", false},
      {"UPDATE t SET a = 1", false},
      {"LOAD DATA INFILE 'x' INTO TABLE t", false},
      {"SET PASSWORD = 'x'", true},
      {"SET @a = 1", false},
      {"GRANT SELECT ON t TO u", true},
      {"", false}};
  for (const auto& [sql, commits] : cases) EXPECT_EQ(mysql_commits_implicitly(sql), commits) << sql;
}

class MysqlImportWriterMysql : public ::testing::Test {
 protected:
  void SetUp() override {
    // If this leaves SetUp early, database_ is still empty, and that is what TearDown looks at
    // before it drops anything.
    TAVOLN_REQUIRE_MYSQL();
    database_ = test::suite_database("impw_writer");
    // database_ is already set here, so a failed open still gets its database dropped: gtest runs
    // TearDown after a fatal failure in SetUp.
    auto c = test::open_mysql_db(database_, true);
    ASSERT_TRUE(c) << c.error();
    conn_ = std::move(*c);
  }
  void TearDown() override {
    conn_.reset();
    if (!database_.empty()) test::drop_mysql_db(database_);
  }
  // Gives the first cell as text, or the error text in its place, so a failed query shows its
  // reason in the EXPECT_EQ that compares it. The query must yield a row, since cell (0, 0) is
  // read directly.
  std::string value(const std::string& sql) {
    auto r = run_script(*conn_, sql, 0, 10);
    if (!r) return r.error();
    return value_to_string(r->rows.cell(0, 0));
  }
  std::optional<Connection> conn_;
  std::string database_;
};

// The three values follow the columns a, b, c of the table below. The size of the text sets the
// weight of the row, and the NULL adds a column with no text of its own.
std::vector<ImportValue> row_of(int i, std::size_t text_bytes = 4) {
  return {ImportValue::integer(i), ImportValue::of_text(std::string(text_bytes, 'x')),
          ImportValue::null()};
}

TEST_F(MysqlImportWriterMysql, BatchesAreCappedByBytes) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE t (a BIGINT, b LONGTEXT, c LONGTEXT)"));
  const std::vector<std::string> columns = {"a", "b", "c"};
  // 1 KiB rows under a 64 KiB packet: a batch stays under half of it.
  const std::size_t text_bytes = 1024;
  const std::uint64_t max_packet = 64u << 10;
  {
    // The block ends the writer and the lock before value() queries through conn_ again. Inserts
    // is asked for by name because sent_batches() is what the test measures.
    auto lock = lock_mysql_conn(conn_->mysql());
    ASSERT_TRUE(lock) << lock.error();
    MysqlImportWriter writer(lock->client(), false, max_packet, {}, MysqlImportRows::Inserts);
    for (int i = 1; i <= 1234; ++i) {
      auto values = row_of(i, text_bytes);
      ASSERT_TRUE(writer.insert_row("t", columns, values, i));
    }
    // The last batch may be only part full. It has to be sent before the sizes are summed, or the
    // total could fall short of 1234.
    ASSERT_TRUE(writer.flush());
    std::size_t total = 0;
    for (std::size_t n : writer.sent_batches()) {
      total += n;
      // Counts a row as 1024 + 33 = 1057 bytes and lets a batch pass half the packet by one row at
      // most: 32768 + 1057 = 33825, so 32 rows (33824 bytes) pass and 33 (34881 bytes) do not.
      EXPECT_LE(n * (text_bytes + 33),
                std::max<std::uint64_t>(max_packet / 2, 1024) + text_bytes + 33);
    }
    EXPECT_EQ(total, 1234u);
    // Guards against a writer that sends too little at a time to be counted or everything at once:
    // 1234 rows at no more than 32 a batch need at least 39 batches.
    EXPECT_GT(writer.sent_batches().size(), 30u);
  }
  EXPECT_EQ(value("SELECT count(*) FROM t"), "1234");
}

// The statements of kind LOAD the session has run so far.
std::uint64_t loads_run(st_mysql* client) {
  auto v = mysql_first_value(client,
                             "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                             "WHERE VARIABLE_NAME = 'COM_LOAD'");
  // 0 stands for a failed query and a NULL as well as for no load, so callers read the counter
  // before and after a write and compare the two.
  return v && *v ? std::stoull(**v) : 0;
}

// Writes `rows` into `table` (id, then `columns`) in one transaction; the failure, if any.
std::optional<RowError> write_rows(MysqlLock& lock, MysqlImportRows how, const std::string& table,
                                   const std::vector<std::string>& columns,
                                   std::vector<std::vector<ImportValue>> rows) {
  // EXPECT and not ASSERT here and at the commit: ASSERT returns nothing, which a function with a
  // return value cannot do.
  auto work = MysqlOwnWork::begin(lock);
  EXPECT_TRUE(work) << work.error();
  std::optional<RowError> failure;
  {
    // The inner block destroys the writer before the commit below, so nothing of its own is still
    // open on the connection by then.
    MysqlImportWriter writer(lock.client(), false, 16u << 20, {}, how);
    for (std::size_t i = 0; i < rows.size() && !failure; ++i) {
      // Positions are counted from 1, and the loop stops at the first failure. A bad row may be
      // reported while a later one is being added, so its place is read from the RowError, not
      // from i.
      if (auto r = writer.insert_row(table, columns, rows[i], i + 1); !r) failure = r.error();
    }
    if (!failure) {
      // With a load, a failure may come out only when the rows are closed off, so flush is checked
      // like the inserts.
      if (auto r = writer.flush(); !r) failure = r.error();
    }
  }
  // After a failure the work goes out of scope uncommitted. The tests rely on this when they count
  // 0 rows afterwards.
  if (!failure) {
    EXPECT_TRUE(work->commit());
  }
  return failure;
}

TEST_F(MysqlImportWriterMysql, LoadedValuesAreStoredAsInsertsStoreThem) {
  const char* defs =
      "(id BIGINT PRIMARY KEY, t LONGTEXT, b LONGBLOB, i BIGINT, d DOUBLE, "
      "n DECIMAL(20,6), v VARCHAR(10))";
  // Both tables come from one definition through {0}, so a difference in stored values can only
  // come from the way the rows were written.
  ASSERT_TRUE(execute_script(*conn_, fmt::format("CREATE TABLE by_load {0}; CREATE TABLE by_insert "
                                                 "{0}",
                                                 defs)));
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
  using V = ImportValue;
  // The values are those a text load can confuse: tabs, line ends and backslashes inside a field,
  // the two characters \N against a real NULL, empty text against NULL, and the limits of BIGINT.
  // Row 6 gives values of another kind than their column. The literal starting with \0 passes its
  // length, 5, because a C string would end at that byte.
  const std::vector<std::vector<V>> rows = {
      {V::integer(1), V::of_text("a\tb\nc\r\n\\d\\N"), V::bytes(every_byte), V::integer(INT64_MIN),
       V::real(0.1), V::numeric("123.456"), V::of_text("\\N")},
      {V::integer(2), V::of_text("\\N"), V::bytes(""), V::integer(INT64_MAX), V::real(-0.0),
       V::null(), V::of_text("")},
      {V::integer(3), V::null(), V::null(), V::null(), V::real(1e300), V::numeric("-0.5"),
       V::null()},
      {V::integer(4), V::of_text(""), V::bytes(std::string("\0\\\t\n\r", 5)), V::integer(0),
       V::real(5e-324), V::numeric("0"), V::of_text("\\")},
      {V::integer(5), V::of_text("ção 😀 \x1a fim\\"), V::bytes("\xff\xfe\\N"), V::integer(-1),
       V::real(-2.5e-10), V::numeric("99999999999999.999999"), V::of_text("\t")},
      {V::integer(6), V::integer(42), V::of_text("texto"), V::of_text("7"), V::of_text("1.25"),
       V::real(3.5), V::integer(12345)},
  };
  const std::vector<std::string> columns = {"id", "t", "b", "i", "d", "n", "v"};
  auto lock = lock_mysql_conn(conn_->mysql());
  ASSERT_TRUE(lock) << lock.error();
  const std::uint64_t loads_before = loads_run(lock->client());
  EXPECT_FALSE(write_rows(*lock, MysqlImportRows::LoadData, "by_load", columns, rows));
  // One LOAD for all six rows. The count staying the same after the second write shows that
  // Inserts did not load behind the scenes.
  EXPECT_EQ(loads_run(lock->client()), loads_before + 1);
  EXPECT_FALSE(write_rows(*lock, MysqlImportRows::Inserts, "by_insert", columns, rows));
  EXPECT_EQ(loads_run(lock->client()), loads_before + 1);
  // The session still refuses a file the server asks for outside the writer's own load.
  EXPECT_FALSE(mysql_run_statement(
      lock->client(), "LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE by_load (t)", 0, 0));
  for (const std::string& column : columns) {
    // <=> treats two NULLs as equal, where = would drop the row from the count. HEX is compared
    // too, because a collation can call different bytes equal. All six ids must match in each
    // column.
    auto same = mysql_first_value(
        lock->client(),
        fmt::format("SELECT COUNT(*) FROM by_load l JOIN by_insert r USING (id) WHERE "
                    "l.{0} <=> r.{0} AND HEX(l.{0}) <=> HEX(r.{0})",
                    column));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->value_or(""), "6") << column;
  }
  auto first = mysql_first_value(lock->client(),
                                 "SELECT CONCAT_WS('|', HEX(t), v, t IS NULL) FROM by_load "
                                 "WHERE id = 1");
  ASSERT_TRUE(first);
  // The bytes of t in order: a 61, tab 09, b 62, LF 0A, c 63, CR 0D, LF 0A, then 5C 64 5C 4E for
  // \d\N. v holds a backslash and an N, not NULL.
  EXPECT_EQ(first->value_or(""), "6109620A630D0A5C645C4E|\\N|0");
  auto nulls = mysql_first_value(lock->client(),
                                 "SELECT CONCAT(t IS NULL, b IS NULL, i IS NULL, v IS NULL, n) "
                                 "FROM by_load WHERE id = 3");
  ASSERT_TRUE(nulls);
  // Four ones for the four NULLs, followed by n, which DECIMAL(20,6) pads from -0.5 to -0.500000.
  EXPECT_EQ(nulls->value_or(""), "1111-0.500000");
  auto escaped = mysql_first_value(lock->client(),
                                   "SELECT CONCAT(t, '|', v IS NULL, LENGTH(v), '|', i) FROM "
                                   "by_load WHERE id = 2");
  ASSERT_TRUE(escaped);
  // The 00 reads as v IS NULL = 0 and LENGTH(v) = 0: empty text stayed empty text.
  EXPECT_EQ(escaped->value_or(""), "\\N|00|9223372036854775807");
  auto bytes = mysql_first_value(lock->client(), "SELECT LENGTH(b) FROM by_load WHERE id = 1");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->value_or(""), "256");
}

TEST_F(MysqlImportWriterMysql, ARowALoadWouldSkipOrChangeIsNamedByItsPosition) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE named (id INT PRIMARY KEY, v VARCHAR(3))"));
  // LOAD DATA LOCAL turns such rows into warnings and goes on, so the server's own answer would
  // not stop at them. `bad` is the position, counted from 1, that `row` takes over: a repeated id
  // 10, four characters for VARCHAR(3), a word for an INT.
  struct Case {
    const char* what;
    std::size_t bad;
    std::vector<ImportValue> row;
  } cases[] = {
      {"a duplicate key", 2500, {ImportValue::integer(10), ImportValue::of_text("x")}},
      {"a text too long, chunks later",
       40000,
       {ImportValue::integer(40000), ImportValue::of_text("abcd")}},
      {"the last row", 70000, {ImportValue::of_text("um"), ImportValue::of_text("x")}},
  };
  auto lock = lock_mysql_conn(conn_->mysql());
  ASSERT_TRUE(lock) << lock.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<ImportValue>> rows;
    // Far more rows than one chunk holds: the load streams several.
    for (int i = 1; i <= 70000; ++i)
      rows.push_back({ImportValue::integer(i), ImportValue::of_text("ok")});
    // Positions count from 1 and the vector from 0: the last case, 70000, replaces rows[69999].
    rows[c.bad - 1] = c.row;
    const std::uint64_t loads_before = loads_run(lock->client());
    auto failure = write_rows(*lock, MysqlImportRows::LoadData, "named", {"id", "v"}, rows);
    EXPECT_EQ(loads_run(lock->client()), loads_before + 1);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->row, std::optional<std::uint64_t>(c.bad));
    EXPECT_EQ(failure->table, "named");
    EXPECT_FALSE(failure->message.empty());
    auto count = mysql_first_value(lock->client(), "SELECT COUNT(*) FROM named");
    ASSERT_TRUE(count);
    // Nothing of the failed write stays, and the next case depends on it: ids 1 to 70000 are
    // written again into the same table.
    EXPECT_EQ(count->value_or(""), "0");
  }
}

// The server's local_infile for the test's span, set over the superuser's socket login.
class ServerLocalInfile {
 public:
  explicit ServerLocalInfile(bool on) : lock_(true) {
    const std::string socket = test::mysql_server().socket;
    const std::string root = test::env_or_empty("TAVOLN_TEST_MYSQL_SUPERUSER");
    // With no socket, no superuser name or no connection, set_ stays false and the test is skipped
    // instead of failing.
    handle_ = mysql_init(nullptr);
    if (socket.empty() || root.empty() ||
        !mysql_real_connect(handle_, nullptr, root.c_str(), nullptr, nullptr, 0, socket.c_str(), 0))
      return;
    set_ = mysql_query(handle_,
                       on ? "SET GLOBAL local_infile = 1" : "SET GLOBAL local_infile = 0") == 0;
  }
  // Restores the setting only if the constructor changed it. lock_ is a member, so it is released
  // after this body has run, when the server already takes loads again.
  ~ServerLocalInfile() {
    if (set_) (void)mysql_query(handle_, "SET GLOBAL local_infile = 1");
    mysql_close(handle_);
  }
  bool set() const { return set_; }

 private:
  test::MysqlLocalInfileLock lock_;  // no client's own LOAD DATA LOCAL meanwhile
  MYSQL* handle_ = nullptr;
  bool set_ = false;
};

// A server with loads off takes the rows by INSERTs, silently, and still names a bad row (other
// imports running meanwhile do the same).
TEST_F(MysqlImportWriterMysql, AServerThatRefusesLoadsGetsTheRowsByInserts) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE refused (id INT PRIMARY KEY, v VARCHAR(3))"));
  ServerLocalInfile off(false);
  if (!off.set()) GTEST_SKIP() << "no superuser login to turn local_infile off";
  auto lock = lock_mysql_conn(conn_->mysql());
  ASSERT_TRUE(lock) << lock.error();
  std::vector<std::vector<ImportValue>> rows;
  for (int i = 1; i <= 70000; ++i)
    rows.push_back({ImportValue::integer(i), ImportValue::of_text("ok")});
  EXPECT_FALSE(write_rows(*lock, MysqlImportRows::LoadData, "refused", {"id", "v"}, rows));
  auto count =
      mysql_first_value(lock->client(), "SELECT CONCAT(COUNT(*), ' ', SUM(id)) FROM refused");
  ASSERT_TRUE(count);
  // The sum of the ids 1 to 70000 is 70000 * 70001 / 2 = 2450035000, so a row lost and another
  // doubled would not pass as a right count.
  EXPECT_EQ(count->value_or(""), "70000 2450035000");
  // The first write was committed. Without this the second would fail on its first id and not on
  // row 40000.
  ASSERT_TRUE(mysql_run_statement(lock->client(), "DELETE FROM refused", 0, 0));
  rows[39999] = {ImportValue::integer(40000), ImportValue::of_text("abcd")};
  auto failure = write_rows(*lock, MysqlImportRows::LoadData, "refused", {"id", "v"}, rows);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->row, std::optional<std::uint64_t>(40000));
}

// A run stopped mid-load (cancelled, or the file failed) leaves nothing and the session usable.
TEST_F(MysqlImportWriterMysql, ALoadLeftOpenEndsWithTheWriterAndTheSessionGoesOn) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE stopped (id INT, v TEXT)"));
  auto lock = lock_mysql_conn(conn_->mysql());
  ASSERT_TRUE(lock) << lock.error();
  {
    auto work = MysqlOwnWork::begin(*lock);
    ASSERT_TRUE(work) << work.error();
    // Declared after work, so it is destroyed first: the open load ends, then the transaction is
    // left without a commit. There is no flush on purpose.
    MysqlImportWriter writer(lock->client(), false, 16u << 20);
    const std::vector<std::string> columns = {"id", "v"};
    for (int i = 1; i <= 70000; ++i) {
      std::vector<ImportValue> values = {ImportValue::integer(i), ImportValue::of_text("x")};
      ASSERT_TRUE(writer.insert_row("stopped", columns, values, i));
    }
  }
  // Runs on the same client, so it also shows that the connection takes statements again after the
  // broken load.
  auto count = mysql_first_value(lock->client(), "SELECT COUNT(*) FROM stopped");
  ASSERT_TRUE(count) << count.error().message;
  EXPECT_EQ(count->value_or(""), "0");
}

TEST_F(MysqlImportWriterMysql, ASessionThatTakesWhatALoadWarnsAboutGetsWhatInsertsGive) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE lax (id INT, v VARCHAR(3))"));
  auto lock = lock_mysql_conn(conn_->mysql());
  ASSERT_TRUE(lock) << lock.error();
  // Under this mode the server cuts a text that is too long instead of refusing it: "abcdef" in
  // row 5 becomes "abc" in VARCHAR(3). The load's warning about it must not become a failure.
  ASSERT_TRUE(mysql_run_statement(lock->client(), "SET SESSION sql_mode = ''", 0, 0));
  std::vector<std::vector<ImportValue>> rows;
  for (int i = 1; i <= 10; ++i)
    rows.push_back({ImportValue::integer(i), ImportValue::of_text(i == 5 ? "abcdef" : "ok")});
  EXPECT_FALSE(write_rows(*lock, MysqlImportRows::LoadData, "lax", {"id", "v"}, rows));
  auto stored = mysql_first_value(
      lock->client(), "SELECT CONCAT(COUNT(*), ' ', GROUP_CONCAT(v ORDER BY id)) FROM lax");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->value_or(""), "10 ok,ok,ok,ok,abc,ok,ok,ok,ok,ok");
}

TEST_F(MysqlImportWriterMysql, GeneratedColumnsOfBothKindsAndTheCreatedTables) {
  ASSERT_TRUE(
      execute_script(*conn_,
                     "CREATE TABLE Clientes (id INT, nome TEXT, dobro INT AS (id * 2) VIRTUAL, "
                     "triplo INT AS (id * 3) PERSISTENT, `a``b` TEXT)"));
  auto lock = lock_mysql_conn(conn_->mysql());
  ASSERT_TRUE(lock);
  MysqlImportWriter writer(lock->client(), false, 16u << 20);
  auto columns = writer.table_columns("Clientes");
  ASSERT_TRUE(columns) << columns.error();
  // dobro and triplo are computed by the server and cannot be given values, so they are left out.
  // The doubled backtick of the SQL comes back as one: names are handed over unquoted, and the
  // writer has to quote them itself.
  EXPECT_EQ(*columns, (std::vector<std::string>{"id", "nome", "a`b"}));
  std::vector<ImportValue> values = {ImportValue::integer(1), ImportValue::of_text("x")};
  const std::vector<std::string> names = {"id", "a`b"};
  ASSERT_TRUE(writer.insert_row("Clientes", names, values, 1));
  ASSERT_TRUE(writer.flush());
  const std::vector<ImportColumnDef> defs = {{"x`y", ImportColumnType::Integer},
                                             {"z", ImportColumnType::Unknown}};
  ASSERT_TRUE(writer.create_table("novo`a", defs));
  ASSERT_TRUE(writer.create_table("novo_b", defs));
  EXPECT_EQ(writer.created_tables(), (std::vector<std::string>{"novo`a", "novo_b"}));
  auto types = mysql_first_value(
      lock->client(),
      "SELECT GROUP_CONCAT(CONCAT(COLUMN_NAME, ' ', DATA_TYPE) ORDER BY ORDINAL_POSITION) FROM "
      "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'novo`a'");
  ASSERT_TRUE(types);
  // Integer becomes bigint, and a column of Unknown type becomes longtext.
  EXPECT_EQ(types->value_or(""), "x`y bigint,z longtext");
}

}  // namespace
}  // namespace tavoln::db
