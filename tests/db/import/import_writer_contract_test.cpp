// The contract every import writer keeps, run on a real SQLite file, PostgreSQL and MariaDB
// as the import job holds it (the session locked, the job's transaction open through the
// engine's guard): tables found by name whatever the case, created and widened under quoted
// names, rows in batches, typed values and NULLs, a bad row under either policy, undoing
// everything, script statements, and the pending rows written before any other statement.
#include <gtest/gtest.h>

#include <mysql.h>
#include <sqlite3.h>
#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "db/base/cell_value.h"
#include "db/import/engine_test_db.h"
#include "db/import/mysql_import_writer.h"
#include "db/import/postgres_import_writer.h"
#include "db/import/sqlite_import_writer.h"
#include "db/mysql/runner.h"
#include "db/postgres/session.h"
#include "db/postgres/util.h"
#include "db/sql/qualified_name.h"
#include "platform/mutex.h"
#include "support/labels.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

using test_db::Engine;

// The cases fix a ceiling of 65000 values per INSERT and 500 rows: 130 columns still give 500 (130
// * 500 = 65000), 200 give 325, 1000 give 65. No columns at all must not divide by zero, and 70000
// columns, already past the ceiling, still give 1, since a batch of 0 rows would never move on.
TEST(ImportBatchRows, RowsPerInsertStayUnderTheParameterLimit) {
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {
      {0, 500}, {1, 500}, {10, 500}, {130, 500}, {200, 325}, {1000, 65}, {65000, 1}, {70000, 1}};
  for (const auto& [columns, rows] : cases) EXPECT_EQ(import_batch_rows(columns), rows) << columns;
}

// COPY's text format reads a backslash as an escape, so a backslash in the data is doubled. That
// is what keeps the text \N apart from the NULL marker \N. Bytes are written in bytea's hex form
// with its own backslash doubled: COPY undoes the doubling and the column then receives \x00ff.
TEST(PgCopyField, ValuesTakeCopysTextFormat) {
  const std::vector<std::pair<ImportValue, std::string>> cases = {
      {ImportValue::null(), "\\N"},
      {ImportValue::integer(-42), "-42"},
      {ImportValue::real(2.5), "2.5"},
      {ImportValue::numeric("12.30"), "12.30"},
      {ImportValue::of_text("a\tb\nc\rd\\e"), "a\\tb\\nc\\rd\\\\e"},
      {ImportValue::of_text("\\N"), "\\\\N"},  // the text, not a NULL
      {ImportValue::of_text(""), ""},
      {ImportValue::of_text("ação, \"x\""), "ação, \"x\""},
      {ImportValue::bytes(std::string("\x00\xff", 2)), "\\\\x00ff"},
  };
  for (const auto& [value, field] : cases) {
    // Starting from a non-empty string shows that the field is appended: a row is built up in one
    // buffer, so overwriting it would lose the fields before.
    std::string out = "<";
    pg_copy_field(out, value);
    EXPECT_EQ(out, "<" + field) << value.text;
  }
}

// A refused text gives nullopt, while the empty text is valid and decodes to an empty string.
// Padding may stand only at the very end, so two padded groups in a row are refused although each
// one is valid alone.
TEST(ImportBase64, StrictBase64OrNothing) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", std::string()},
      {"QQ==", std::string("A")},
      {"QUI=", std::string("AB")},
      {"AP8Q", std::string("\x00\xff\x10", 3)},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"QQ", std::nullopt},      // unpadded
      {"Q===", std::nullopt},    // three pads
      {"QQ=A", std::nullopt},    // a pad inside
      {"QQ==QQ==", std::nullopt},  // a pad before the end
      {"\\x00ff", std::nullopt},  // bytea's hex form
      {"ab c", std::nullopt},
      {"abc-", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(import_base64_decode(text), bytes) << text;
}

// Only the quote character of the engine itself is doubled: a"b becomes "a""b" on SQLite and
// PostgreSQL but stays `a"b` on MySQL, where the backtick of c`d is doubled instead. A column of
// unknown type gets the engine's text type.
TEST(ImportColumnDefs, NamesAreQuotedAndTypedPerEngine) {
  const std::vector<ImportColumnDef> columns = {{"a\"b", ImportColumnType::Integer},
                                                {"c`d", ImportColumnType::Unknown}};
  EXPECT_EQ(import_column_defs(DbKind::Sqlite, columns), "\"a\"\"b\" INTEGER, \"c`d\" TEXT");
  EXPECT_EQ(import_column_defs(DbKind::Postgres, columns), "\"a\"\"b\" bigint, \"c`d\" text");
  EXPECT_EQ(import_column_defs(DbKind::Mysql, columns), "`a\"b` BIGINT, `c``d` LONGTEXT");
  EXPECT_EQ(import_column_def(DbKind::Postgres, "r", ImportColumnType::Real), "\"r\" numeric");
}

// One way to run the contract: the engine, the type names its SQL needs and how its writer sends
// rows. The tests read these fields for what differs, so one test body serves each entry.
struct WriterEngine {
  Engine engine;
  const char* label;
  const char* int_type;
  const char* real_type;
  const char* bytes_type;
  const char* hex_of;     // an expression with {} for the column: its bytes as upper-case hex
  const char* generated;  // a column computed from id
  // Rows wait in a batch until it is full or something else runs (the servers); SQLite
  // writes each row at once.
  bool batches;
  // MySQL's rows go by LOAD DATA, in chunks far bigger than an INSERT's, or by INSERTs only.
  MysqlImportRows mysql_rows = MysqlImportRows::Inserts;
};

// The entries are filled by position, so a new field has to go at the end or be added to each of
// them. MySQL stands here twice, once for each way of sending rows, and the label is what tells
// the two apart in the test names.
const WriterEngine kEngines[] = {
    {Engine::Sqlite, "Sqlite", "INTEGER", "REAL", "BLOB", "hex({})", "INTEGER AS (id * 2)", false},
    {Engine::Postgres, "Pg", "bigint", "float8", "bytea", "upper(encode({}, 'hex'))",
     "bigint GENERATED ALWAYS AS (id * 2) STORED", true},
    {Engine::Mysql, "Mysql", "BIGINT", "DOUBLE", "LONGBLOB", "HEX({})",
     "BIGINT AS (id * 2) VIRTUAL", true, MysqlImportRows::LoadData},
    {Engine::Mysql, "MysqlInserts", "BIGINT", "DOUBLE", "LONGBLOB", "HEX({})",
     "BIGINT AS (id * 2) VIRTUAL", true, MysqlImportRows::Inserts},
};

// GoogleTest finds this overload by argument lookup and prints the label in failure messages;
// without it a parameter is shown as a dump of its bytes.
void PrintTo(const WriterEngine& e, std::ostream* os) { *os << e.label; }

// The writer as the import job holds it: the session locked and the job's transaction open.
class WriterSession {
 public:
  // Sessions are held and deleted through a pointer to this base, so the destructor must be
  // virtual for the lock and the transaction guard of the derived class to be released.
  virtual ~WriterSession() = default;
  virtual ImportWriter& writer() = 0;
  virtual ::testing::AssertionResult commit() = 0;
  virtual void rollback() = 0;
  // Asks the engine's own client state, not the guard, so it also notices a transaction that a
  // failed statement ended.
  virtual bool transaction_open() = 0;
  // The rows of each INSERT sent so far; SQLite sends every row alone and keeps no list.
  virtual std::vector<std::size_t> sent_batches() const { return {}; }
};

class SqliteSession final : public WriterSession {
 public:
  // The mutex is taken before the transaction begins and held as long as the session lives.
  explicit SqliteSession(const SqliteConnection& c) : lock_(c.db->mutex), db_(c.db->handle) {
    auto work = SqliteOwnWork::begin(db_);
    // EXPECT and not ASSERT: the ASSERT macros return from the function on failure, which a
    // constructor does not allow.
    EXPECT_TRUE(work);
    if (work) work_.emplace(std::move(*work));
    writer_.emplace(db_);
  }
  ImportWriter& writer() override { return *writer_; }
  ::testing::AssertionResult commit() override {
    writer_.reset();  // the cached statements go before the transaction ends
    if (auto r = work_->commit(); !r)
      return ::testing::AssertionFailure() << translate_sqlite_error(r.error());
    return ::testing::AssertionSuccess();
  }
  void rollback() override {
    // The same order as in commit: the writer goes first, then the transaction ends.
    writer_.reset();
    work_->rollback();
  }
  // SQLite has autocommit switched off exactly while a transaction is open, so 0 means open.
  bool transaction_open() override { return sqlite3_get_autocommit(db_) == 0; }

 private:
  // Members are destroyed in reverse order, so the writer goes first, then the transaction guard,
  // and the mutex is released last. Keep the lock declared first.
  std::unique_lock<platform::Mutex> lock_;
  sqlite3* db_;
  std::optional<SqliteOwnWork> work_;
  std::optional<SqliteImportWriter> writer_;
};

class PgSession final : public WriterSession {
 public:
  PgSession(PgLock lock, bool skip) : lock_(std::move(lock)) {
    auto work = PgOwnWork::begin(lock_.conn());
    // The streamed message is evaluated only when the check fails, so error() is not read from a
    // result that holds a value.
    EXPECT_TRUE(work) << work.error();
    if (work) work_.emplace(std::move(*work));
    writer_.emplace(lock_.conn(), skip);
  }
  ImportWriter& writer() override { return *writer_; }
  ::testing::AssertionResult commit() override {
    // Commits through the guard alone and does not ask the writer to flush: rows still waiting in
    // a batch are not part of what is committed, so a test calls flush() first.
    if (auto r = work_->commit(); !r) return ::testing::AssertionFailure() << r.error();
    return ::testing::AssertionSuccess();
  }
  void rollback() override { work_->rollback(); }
  // PostgreSQL reports a transaction spoiled by an error as PQTRANS_INERROR, which counts as not
  // open here. A bad row that left the transaction aborted would therefore be noticed.
  bool transaction_open() override { return PQtransactionStatus(lock_.conn()) == PQTRANS_INTRANS; }
  std::vector<std::size_t> sent_batches() const override { return writer_->sent_batches(); }

 private:
  // Declared first so that it is destroyed last: the guard and the writer both use the connection
  // this lock holds.
  PgLock lock_;
  std::optional<PgOwnWork> work_;
  std::optional<PostgresImportWriter> writer_;
};

class MysqlSession final : public WriterSession {
 public:
  MysqlSession(MysqlLock lock, bool skip, MysqlImportRows rows) : lock_(std::move(lock)) {
    auto work = MysqlOwnWork::begin(lock_);
    EXPECT_TRUE(work) << work.error();
    if (work) work_.emplace(std::move(*work));
    // Only skip and rows vary, the first with the test and the second with its entry in kEngines;
    // the other arguments are the same for every MySQL session here.
    writer_.emplace(lock_.client(), skip, 16u << 20, MysqlSideRunner{}, rows);
  }
  ImportWriter& writer() override { return *writer_; }
  ::testing::AssertionResult commit() override {
    if (auto r = work_->commit(); !r) return ::testing::AssertionFailure() << r.error();
    return ::testing::AssertionSuccess();
  }
  void rollback() override { work_->rollback(); }
  bool transaction_open() override {
    // server_status is a set of flags the client keeps from the server's last reply, so the
    // transaction bit is masked out and no query is sent.
    return (lock_.client()->server_status & SERVER_STATUS_IN_TRANS) != 0;
  }
  std::vector<std::size_t> sent_batches() const override { return writer_->sent_batches(); }

 private:
  // As in the other sessions, the lock comes first so that it outlives the guard and the writer.
  MysqlLock lock_;
  std::optional<MysqlOwnWork> work_;
  std::optional<MysqlImportWriter> writer_;
};

// Each test gets its own database and at most one writer session at a time. Tests write through
// begin(), end the session, and then check the stored rows with column() or count() on the same
// connection.
class ImportWriterContract : public ::testing::TestWithParam<WriterEngine> {
 protected:
  void SetUp() override {
    if (GetParam().engine == Engine::Postgres) TAVOLN_REQUIRE_PG();
    if (GetParam().engine == Engine::Mysql) TAVOLN_REQUIRE_MYSQL();
    // A short name per test keeps MariaDB's database names under 64 characters.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The engine's label is cut off at the slash, so a test has the same name on each engine. The
    // shift keeps the upper half of a 64-bit hash, which is 8 hex digits and makes 12 characters
    // with the prefix.
    const std::string name =
        fmt::format("iwc_{:08x}", std::hash<std::string>{}(test.substr(0, test.find('/'))) >> 32);
    db_ = std::make_unique<test_db::EngineTestDb>(GetParam().engine, name,
                                                  test::suite_database(name.c_str()));
    // A fatal failure in SetUp keeps the test body from running, so the tests can use db_ without
    // checking it.
    ASSERT_TRUE(db_->open());
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT leaves its session open. It has to go before the
    // database is closed, as it still holds the connection's lock and transaction.
    session_.reset();
    // TearDown also runs when SetUp returned early, and then db_ may still be null.
    if (db_) db_->close();
  }

  DbKind dialect() const { return connection_dialect(db_->conn()); }
  // Table `t` as SQL names it.
  std::string sql_table(const std::string& t) const {
    // For SQL written by hand. The writers take db_->table(t), the display name; on PostgreSQL
    // that name is first taken apart into a relation and then quoted, since quoting it whole would
    // make a single identifier of it.
    if (GetParam().engine == Engine::Postgres)
      return quote_relation(DbKind::Postgres,
                            relation_of_display_name(db_->table(t), DbKind::Postgres));
    return quote_ident(dialect(), t);
  }
  std::string ident(const std::string& name) const { return quote_ident(dialect(), name); }

  // Opens the writer's session; `skip`: the skip policy.
  WriterSession& begin(bool skip = false) {
    // The old session is dropped before the new one is built. Left to the assignments below, it
    // would still hold its lock while the new session asks for the same one.
    session_.reset();
    const Connection& c = db_->conn();
    switch (GetParam().engine) {
      // SQLite gets no skip flag: its rows are written one at a time, so a bad one fails its own
      // call under either policy.
      case Engine::Sqlite: session_ = std::make_unique<SqliteSession>(c.sqlite()); break;
      case Engine::Postgres: {
        auto lock = lock_pg_client(c.postgres());
        EXPECT_TRUE(lock) << lock.error();
        session_ = std::make_unique<PgSession>(std::move(*lock), skip);
        break;
      }
      case Engine::Mysql: {
        auto lock = lock_mysql_conn(c.mysql());
        EXPECT_TRUE(lock) << lock.error();
        session_ = std::make_unique<MysqlSession>(std::move(*lock), skip, GetParam().mysql_rows);
        break;
      }
    }
    // The reference, and the writer reached through it, last until end() or the next begin().
    return *session_;
  }
  // Ends the session (committed or not) so the connection can read again.
  void end() { session_.reset(); }

  // Gives the first column of each row as text. A NULL reads as the text NULL, so a test that must
  // tell the two apart has to ask with IS NULL.
  std::vector<std::string> column(const std::string& sql) const {
    auto r = run_script(db_->conn(), sql, 0, 10000);
    // The error becomes the only row, so the caller's comparison fails and shows the engine's
    // message.
    if (!r) return {"error: " + r.error()};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < r->rows.size(); ++i)
      out.push_back(r->rows.cell(i, 0).is_null() ? "NULL" : value_to_string(r->rows.cell(i, 0)));
    return out;
  }
  std::string count(const std::string& t) const {
    const auto c = column("SELECT count(*) FROM " + sql_table(t));
    return c.empty() ? "no row" : c.front();
  }
  // An existing table t (id NOT NULL, name, note).
  void make_table() {
    // The NOT NULL on id is what makes a row bad in these tests. A failed ASSERT here leaves only
    // this helper; the calling test goes on.
    ASSERT_TRUE(db_->exec(fmt::format("CREATE TABLE {} (id {} NOT NULL, name TEXT, note TEXT)",
                                      sql_table("t"), GetParam().int_type)));
  }
  // The values follow the order of columns_. With null_id the row breaks the NOT NULL on id, and
  // nothing else in it is wrong.
  static std::vector<ImportValue> row(std::int64_t id, bool null_id = false) {
    return {null_id ? ImportValue::null() : ImportValue::integer(id), ImportValue::of_text("nome"),
            ImportValue::null()};
  }

  const std::vector<std::string> columns_{"id", "name", "note"};
  std::unique_ptr<test_db::EngineTestDb> db_;
  std::unique_ptr<WriterSession> session_;
};

TAVOLN_TEST_INSTANCE_LABELS(ImportWriterContract, Pg, pg);
TAVOLN_TEST_INSTANCE_LABELS(ImportWriterContract, Mysql, mysql);
TAVOLN_TEST_INSTANCE_LABELS(ImportWriterContract, MysqlInserts, mysql);

TEST_P(ImportWriterContract, TablesAreFoundIgnoringCaseAndViewsAreTold) {
  // The names are quoted, so PostgreSQL keeps the capital of Clientes instead of folding it to
  // lower case. Finding it as clientes or CLIENTES is then really a search that ignores case.
  ASSERT_TRUE(db_->exec(
      fmt::format("CREATE TABLE {} (id {}, nome TEXT, dobro {}); CREATE TABLE {} (x TEXT); "
                  "CREATE VIEW {} AS SELECT 1 AS a",
                  sql_table("Clientes"), GetParam().int_type, GetParam().generated,
                  sql_table("a\"b"), sql_table("vw"))));
  ImportWriter& writer = begin().writer();
  using K = FoundTable::Kind;
  const std::vector<std::tuple<std::string, K, std::string>> cases = {
      {"clientes", K::Table, "Clientes"},
      {"CLIENTES", K::Table, "Clientes"},
      {"A\"B", K::Table, "a\"b"},
      {"VW", K::View, "vw"},
      {"nada", K::NotFound, ""}};
  for (const auto& [name, kind, stored] : cases) {
    auto found = writer.find_table(db_->table(name));
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->kind, kind) << name;
    if (kind != K::NotFound) {
      // The name given back is the stored one, not the one asked for; later statements quote it,
      // and a quoted name in the wrong case would miss the table on PostgreSQL.
      EXPECT_EQ(found->name, db_->table(stored)) << name;
    }
  }
  // Generated columns take no value.
  auto columns = writer.table_columns(db_->table("Clientes"));
  ASSERT_TRUE(columns) << columns.error();
  // The computed column dobro is left out, as an INSERT that gave it a value would be refused.
  EXPECT_EQ(*columns, (std::vector<std::string>{"id", "nome"}));
  EXPECT_EQ(writer.kind(), dialect());
  const std::vector<std::string> names = {"x"};
  std::vector<ImportValue> values = {ImportValue::of_text("v")};
  ASSERT_TRUE(writer.insert_row(db_->table("a\"b"), names, values, 1));
  // On the servers the row is still waiting in its batch, and commit() does not send it.
  ASSERT_TRUE(writer.flush());
  ASSERT_TRUE(session_->commit());
  end();
  EXPECT_EQ(count("a\"b"), "1");
}

TEST_P(ImportWriterContract, TablesAreCreatedAndWidenedUnderQuotedNames) {
  ImportWriter& writer = begin().writer();
  // Each name holds a quote character of one of the engines, so whichever engine runs has one to
  // double and one to leave alone.
  const std::vector<ImportColumnDef> defs = {{"c\"d", ImportColumnType::Integer},
                                             {"e`f", ImportColumnType::Unknown}};
  ASSERT_TRUE(writer.create_table(db_->table("n\"m"), defs));
  ASSERT_TRUE(writer.add_column(db_->table("n\"m"), "g h", ImportColumnType::Real));
  auto found = writer.find_table(db_->table("n\"m"));
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->kind, FoundTable::Kind::Table);
  auto columns = writer.table_columns(db_->table("n\"m"));
  ASSERT_TRUE(columns) << columns.error();
  // The added column comes last, and its name with a space shows that add_column quotes too.
  EXPECT_EQ(*columns, (std::vector<std::string>{"c\"d", "e`f", "g h"}));
  const std::vector<std::string> names = {"c\"d", "e`f", "g h"};
  std::vector<ImportValue> values = {ImportValue::integer(7), ImportValue::of_text("v"),
                                     ImportValue::real(1.5)};
  ASSERT_TRUE(writer.insert_row(db_->table("n\"m"), names, values, 1));
  ASSERT_TRUE(writer.flush());
  ASSERT_TRUE(session_->commit());
  end();
  EXPECT_EQ(column(fmt::format("SELECT {} FROM {}", ident("e`f"), sql_table("n\"m"))),
            (std::vector<std::string>{"v"}));
}

TEST_P(ImportWriterContract, TwelveHundredThirtyFourRowsGoInBatchesOfFiveHundred) {
  make_table();
  WriterSession& s = begin();
  for (int i = 1; i <= 1234; ++i) {
    auto values = row(i);
    ASSERT_TRUE(s.writer().insert_row(db_->table("t"), columns_, values, i));
  }
  using Sizes = std::vector<std::size_t>;
  // The two flags split the engines in three: batches of 500 (PostgreSQL and MySQL by INSERTs),
  // one big chunk (LOAD DATA) and no list at all (SQLite).
  const bool loads = GetParam().mysql_rows == MysqlImportRows::LoadData;
  const bool batches = GetParam().batches && !loads;
  // Before the flush, two full batches have gone out and 234 rows wait (1234 - 2 * 500). LOAD DATA
  // has sent nothing yet, as all the rows still fit in its chunk.
  EXPECT_EQ(s.sent_batches(), (batches ? Sizes{500, 500} : Sizes{}));
  ASSERT_TRUE(s.writer().flush());
  EXPECT_EQ(s.sent_batches(), (batches ? Sizes{500, 500, 234} : loads ? Sizes{1234} : Sizes{}));
  ASSERT_TRUE(s.commit());
  end();
  EXPECT_EQ(count("t"), "1234");
}

TEST_P(ImportWriterContract, TextsWithControlCharactersComeBackAsWrittenAndABadRowIsNamed) {
  make_table();
  // Texts that a line-based format could misread: real tabs and line ends, a lone backslash, the
  // two characters \N that must not turn into NULL, the two characters \t that must not turn into
  // a tab, and an empty text, which is not NULL either.
  const std::vector<std::string> texts = {"a\tb", "linha\nnova", "cr\r\nlf", "barra\\",
                                          "\\N",  "\\t",         "",         "fim\n"};
  std::optional<RowError> failure;
  std::uint64_t failed_at = 0;
  {
    WriterSession& s = begin();
    for (int i = 1; i <= 1234; ++i) {
      std::vector<ImportValue> values = {ImportValue::integer(i),
                                         ImportValue::of_text(texts[i % texts.size()]),
                                         ImportValue::of_text(fmt::format("n{}\n", i))};
      ASSERT_TRUE(s.writer().insert_row(db_->table("t"), columns_, values, i));
    }
    ASSERT_TRUE(s.writer().flush());
    ASSERT_TRUE(s.commit());
    end();
  }
  for (std::size_t k = 0; k < texts.size(); ++k) {
    // Row i was given texts[i % 8], so this picks all the rows that hold texts[k]. DISTINCT must
    // then leave exactly one value: a single row changed on the way would add a second.
    const std::string literal = fmt::format("id % {} = {}", texts.size(), k);
    const auto names =
        column(fmt::format("SELECT DISTINCT name FROM {} WHERE {}", sql_table("t"), literal));
    EXPECT_EQ(names, (std::vector<std::string>{texts[k]})) << k;
  }
  EXPECT_EQ(column("SELECT note FROM " + sql_table("t") + " WHERE id = 1111"),
            (std::vector<std::string>{"n1111\n"}));
  // Behind rows of escaped line ends, a bad row of a later batch is named by its position.
  {
    WriterSession& s = begin();
    // The emptying belongs to the transaction as well, so the rollback below brings the 1234 rows
    // of the first part back.
    ASSERT_TRUE(s.writer().empty_table(db_->table("t")));
    for (int i = 1; i <= 1234 && !failure; ++i) {
      std::vector<ImportValue> values = {i == 1111 ? ImportValue::null() : ImportValue::integer(i),
                                         ImportValue::of_text(texts[i % texts.size()]),
                                         ImportValue::null()};
      // On the servers this error may belong to an earlier row than i, so failed_at is only
      // compared for SQLite.
      if (auto r = s.writer().insert_row(db_->table("t"), columns_, values, i); !r) {
        failure = r.error();
        failed_at = i;
      }
    }
    // In batches of 500, row 1111 is in the third (1001 to 1234), which is not full and goes out
    // only with the flush.
    if (!failure) {
      if (auto r = s.writer().flush(); !r) failure = r.error();
    }
    s.rollback();
    end();
  }
  ASSERT_TRUE(failure);
  // A batching writer has to name the row itself, by the position given to insert_row. SQLite's
  // writer fails in the very call that brought the row, so the call's number is compared.
  if (GetParam().batches) EXPECT_EQ(failure->row, std::optional<std::uint64_t>(1111));
  else EXPECT_EQ(failed_at, 1111u);
  // Not set: the error is about one row, not about a batch whose bad row is unknown.
  EXPECT_FALSE(failure->batch);
  EXPECT_EQ(count("t"), "1234");
}

TEST_P(ImportWriterContract, ARowFailingAForeignKeyIsNamedByItsOwnPosition) {
  if (GetParam().engine == Engine::Sqlite) GTEST_SKIP() << "SQLite checks foreign keys when asked";
  // The server checks the key once the rows are in, so its error names no line of the batch.
  ASSERT_TRUE(db_->exec(
      fmt::format("CREATE TABLE {} (id {} PRIMARY KEY)", sql_table("p"), GetParam().int_type)));
  // The parent holds only id 1, so a pid of 2 is the one value that breaks the key.
  ASSERT_TRUE(db_->exec(fmt::format("INSERT INTO {} VALUES (1)", sql_table("p"))));
  ASSERT_TRUE(db_->exec(fmt::format("CREATE TABLE {} (id {} NOT NULL, pid {} REFERENCES {} (id))",
                                    sql_table("f"), GetParam().int_type, GetParam().int_type,
                                    sql_table("p"))));
  // Rows, and the one that fails: in the first thousand of its stream, and past two more.
  for (const auto& [rows, bad] : {std::pair{1234, 650}, std::pair{2600, 2150}}) {
    SCOPED_TRACE(bad);
    std::optional<RowError> failure;
    {
      WriterSession& s = begin();
      const std::vector<std::string> names = {"id", "pid"};
      for (int i = 1; i <= rows && !failure; ++i) {
        // The ids are all valid: only the key can refuse the bad row.
        std::vector<ImportValue> values = {ImportValue::integer(i),
                                           ImportValue::integer(i == bad ? 2 : 1)};
        if (auto r = s.writer().insert_row(db_->table("f"), names, values, i); !r)
          failure = r.error();
      }
      if (!failure) {
        if (auto r = s.writer().flush(); !r) failure = r.error();
      }
      s.rollback();
      end();
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->row, std::optional<std::uint64_t>(bad)) << failure->message;
    EXPECT_FALSE(failure->batch);
    // The rollback leaves f empty, which also gives the second round a clean start.
    EXPECT_EQ(count("f"), "0");
  }
}

TEST_P(ImportWriterContract, AColumnWidenedBetweenFullBatchesKeepsEveryRow) {
  {
    WriterSession& s = begin();
    const std::vector<ImportColumnDef> defs = {{"c", ImportColumnType::Integer},
                                               {"n", ImportColumnType::Integer}};
    ASSERT_TRUE(s.writer().create_table(db_->table("w"), defs));
    const std::vector<std::string> names = {"c", "n"};
    // A full batch goes out (maybe still in flight) and 200 rows wait when the column widens.
    for (int i = 1; i <= 700; ++i) {
      // n repeats the number and keeps its integer type, so the rows can still be found and sorted
      // after c has become text.
      std::vector<ImportValue> values = {ImportValue::integer(i), ImportValue::integer(i)};
      ASSERT_TRUE(s.writer().insert_row(db_->table("w"), names, values, i));
    }
    // Rows 501 to 700 were given as integers for the old column type. They must be written,
    // neither lost nor doubled, although the type changes while they wait.
    auto widened = s.writer().change_column_type(db_->table("w"), "c", ImportColumnType::Text);
    ASSERT_TRUE(widened) << widened.error();
    for (int i = 701; i <= 1400; ++i) {
      std::vector<ImportValue> values = {ImportValue::of_text(fmt::format("t{:04}", i)),
                                         ImportValue::integer(i)};
      ASSERT_TRUE(s.writer().insert_row(db_->table("w"), names, values, i));
    }
    auto flushed = s.writer().flush();
    ASSERT_TRUE(flushed) << flushed.error().message;
    ASSERT_TRUE(s.commit());
    end();
  }
  EXPECT_EQ(column("SELECT count(*) FROM " + sql_table("w")), (std::vector<std::string>{"1400"}));
  // Looks at the first and last row on each side of the change. The numbers written before it now
  // read as texts, and those after it come back with their leading t.
  EXPECT_EQ(
      column("SELECT c FROM " + sql_table("w") + " WHERE n IN (1, 700, 701, 1400) ORDER BY n"),
      (std::vector<std::string>{"1", "700", "t0701", "t1400"}));
}

// COPY passes a table's rules by: rows for a table with an INSERT rule go as INSERTs, so the
// rule sees every row.
TEST_P(ImportWriterContract, ATableWithAnInsertRuleSeesEveryRow) {
  if (GetParam().engine != Engine::Postgres) GTEST_SKIP() << "rules are PostgreSQL's";
  // DO ALSO keeps the original insert and adds one to the log table, so both tables must end with
  // the same count.
  ASSERT_TRUE(
      db_->exec(fmt::format("CREATE TABLE {0} (id bigint); CREATE TABLE {1} (id bigint); "
                            "CREATE RULE keep_log AS ON INSERT TO {0} DO ALSO INSERT INTO "
                            "{1} VALUES (NEW.id)",
                            sql_table("ruled"), sql_table("ruled_log"))));
  {
    WriterSession& s = begin();
    auto columns = s.writer().table_columns(db_->table("ruled"));
    ASSERT_TRUE(columns) << columns.error();
    const std::vector<std::string> names = {"id"};
    for (int i = 1; i <= 1200; ++i) {
      std::vector<ImportValue> values = {ImportValue::integer(i)};
      ASSERT_TRUE(s.writer().insert_row(db_->table("ruled"), names, values, i));
    }
    auto flushed = s.writer().flush();
    ASSERT_TRUE(flushed) << flushed.error().message;
    ASSERT_TRUE(s.commit());
    end();
  }
  EXPECT_EQ(column("SELECT count(*) FROM " + sql_table("ruled")),
            (std::vector<std::string>{"1200"}));
  // Rows sent by COPY would leave this table empty while the count above was still right.
  EXPECT_EQ(column("SELECT count(*) FROM " + sql_table("ruled_log")),
            (std::vector<std::string>{"1200"}));
}

TEST_P(ImportWriterContract, TypedValuesAndNullsAreStoredAsTheyAre) {
  ASSERT_TRUE(
      db_->exec(fmt::format("CREATE TABLE {} (i {}, r {}, t TEXT, b {})", sql_table("v"),
                            GetParam().int_type, GetParam().real_type, GetParam().bytes_type)));
  WriterSession& s = begin();
  const std::vector<std::string> names = {"i", "r", "t", "b"};
  // The integer is -(2^53 + 1), which a double cannot hold: passing through one would give
  // -9007199254740992. The bytes start with a zero, which would end a C string, and 0xFF is never
  // valid in UTF-8, so they must travel with a length and as binary.
  std::vector<ImportValue> first = {ImportValue::integer(-9007199254740993), ImportValue::real(2.5),
                                    ImportValue::of_text("ação 'x' \"y\""),
                                    ImportValue::bytes(std::string("\x00\xff\x41", 3))};
  std::vector<ImportValue> nulls = {ImportValue::null(), ImportValue::null(), ImportValue::null(),
                                    ImportValue::null()};
  ASSERT_TRUE(s.writer().insert_row(db_->table("v"), names, first, 1));
  ASSERT_TRUE(s.writer().insert_row(db_->table("v"), names, nulls, 2));
  ASSERT_TRUE(s.writer().flush());
  ASSERT_TRUE(s.commit());
  end();
  // The condition is false for the first row and true for the row of NULLs, and false sorts first,
  // so the order is the same on each engine.
  const std::string order = " ORDER BY i IS NULL";
  EXPECT_EQ(column("SELECT i FROM " + sql_table("v") + order),
            (std::vector<std::string>{"-9007199254740993", "NULL"}));
  EXPECT_EQ(column("SELECT r FROM " + sql_table("v") + order),
            (std::vector<std::string>{"2.5", "NULL"}));
  EXPECT_EQ(column("SELECT t FROM " + sql_table("v") + order),
            (std::vector<std::string>{"ação 'x' \"y\"", "NULL"}));
  // The pattern comes from kEngines and is known only at run time, so fmt needs runtime() to
  // accept it: "HEX({})" becomes HEX(b).
  const std::string hex = fmt::format(fmt::runtime(GetParam().hex_of), "b");
  EXPECT_EQ(column("SELECT " + hex + " FROM " + sql_table("v") + " WHERE b IS NOT NULL"),
            (std::vector<std::string>{"00FF41"}));
  // A NULL must stay NULL in the binary column and not become an empty value.
  EXPECT_EQ(column("SELECT count(*) FROM " + sql_table("v") + " WHERE b IS NULL"),
            (std::vector<std::string>{"1"}));
}

TEST_P(ImportWriterContract, ABadRowFailsItsBatchAndIsNamedUnderTheAbortPolicy) {
  make_table();
  std::optional<RowError> failure;
  std::uint64_t failed_at = 0;
  {
    WriterSession& s = begin();
    for (int i = 1; i <= 1234 && !failure; ++i) {
      auto values = row(i, i == 700);
      // The loop stops at the first error. On the servers i may then be well past 700, which is
      // why the row is taken from the error itself.
      if (auto r = s.writer().insert_row(db_->table("t"), columns_, values, i); !r) {
        failure = r.error();
        failed_at = i;
      }
    }
    // A full batch's outcome may come with a later call: at the latest with flush.
    if (!failure) {
      if (auto r = s.writer().flush(); !r) failure = r.error();
    }
    // The rows accepted before the error are in the open transaction; this is what brings the
    // count down to 0 at the end.
    s.rollback();
    end();
  }
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->message.empty());
  if (GetParam().batches) {
    // The failed batch (rows 501 to 1000) is written again row by row to find its bad row.
    EXPECT_FALSE(failure->batch);
    EXPECT_EQ(failure->row, std::optional<std::uint64_t>(700));
    // The table is given back as insert_row received it, by its display name and not quoted.
    EXPECT_EQ(failure->table, db_->table("t"));
  } else {
    EXPECT_FALSE(failure->batch);
    EXPECT_EQ(failed_at, 700u);
  }
  EXPECT_EQ(count("t"), "0");
}

// Past the rows one COPY stream takes, twice over: a bad row is still named by its own
// position, not by one of an earlier stream's.
TEST_P(ImportWriterContract, ABadRowAfterManyBatchesIsNamedByItsOwnPosition) {
  make_table();
  std::optional<RowError> failure;
  std::uint64_t failed_at = 0;
  {
    WriterSession& s = begin();
    for (int i = 1; i <= 45000 && !failure; ++i) {
      // In batches of 500 this is row 321 of the 89th (44001 to 44500), so a position counted from
      // the start of a batch or of a stream would come out as a different number.
      auto values = row(i, i == 44321);
      if (auto r = s.writer().insert_row(db_->table("t"), columns_, values, i); !r) {
        failure = r.error();
        failed_at = i;
      }
    }
    if (!failure) {
      if (auto r = s.writer().flush(); !r) failure = r.error();
    }
    s.rollback();
    end();
  }
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->batch);
  if (GetParam().batches) EXPECT_EQ(failure->row, std::optional<std::uint64_t>(44321));
  else EXPECT_EQ(failed_at, 44321u);
}

TEST_P(ImportWriterContract, TheSkipPolicyLeavesOutOnlyTheBadRows) {
  make_table();
  {
    WriterSession& s = begin(true);
    std::vector<std::uint64_t> failed;
    for (int i = 1; i <= 40; ++i) {
      auto values = row(i, i % 6 == 0);
      // Under this policy the servers too must report a bad row from its own call. An error that
      // came later, with a full batch or the flush, would put another number in the list or none.
      if (auto r = s.writer().insert_row(db_->table("t"), columns_, values, i); !r) {
        EXPECT_FALSE(r.error().batch);
        // Neither flag may be set: the error stands for this row alone and the import can go on
        // with the next.
        EXPECT_FALSE(r.error().fatal);
        failed.push_back(i);
      }
    }
    EXPECT_EQ(failed, (std::vector<std::uint64_t>{6, 12, 18, 24, 30, 36}));
    // PostgreSQL refuses everything after an error until the transaction is rolled back, at least
    // to a savepoint, so an open transaction here shows that the failed rows were undone one by
    // one.
    EXPECT_TRUE(s.transaction_open());
    ASSERT_TRUE(s.writer().flush());
    ASSERT_TRUE(s.commit());
    end();
  }
  // 40 rows less the 6 multiples of six.
  EXPECT_EQ(count("t"), "34");
}

TEST_P(ImportWriterContract, RollingBackUndoesTheEmptyingAndTheRows) {
  make_table();
  ASSERT_TRUE(db_->exec(
      fmt::format("INSERT INTO {} VALUES (1, 'um', NULL), (2, 'dois', NULL)", sql_table("t"))));
  {
    WriterSession& s = begin();
    // The emptying has to be one the transaction can undo: on MySQL a TRUNCATE commits by itself,
    // and the rollback would then bring nothing back.
    ASSERT_TRUE(s.writer().empty_table(db_->table("t")));
    for (int i = 10; i < 20; ++i) {
      auto values = row(i);
      ASSERT_TRUE(s.writer().insert_row(db_->table("t"), columns_, values, i));
    }
    ASSERT_TRUE(s.writer().flush());
    s.rollback();
    end();
  }
  // Only the two first rows are left: the emptying is undone and none of the ids 10 to 19 remains.
  EXPECT_EQ(column("SELECT name FROM " + sql_table("t") + " ORDER BY id"),
            (std::vector<std::string>{"um", "dois"}));
}

TEST_P(ImportWriterContract, ARetypedColumnTakesText) {
  {
    WriterSession& s = begin();
    const std::vector<ImportColumnDef> defs = {{"c", ImportColumnType::Integer}};
    ASSERT_TRUE(s.writer().create_table(db_->table("w"), defs));
    const std::vector<std::string> names = {"c"};
    for (int i = 1; i <= 2; ++i) {
      std::vector<ImportValue> number = {ImportValue::integer(i)};
      ASSERT_TRUE(s.writer().insert_row(db_->table("w"), names, number, i));
    }
    // On the servers the two integer rows are still waiting in the batch at this point, so the
    // writer has to deal with them before or while it changes the type.
    ASSERT_TRUE(s.writer().change_column_type(db_->table("w"), "c", ImportColumnType::Text));
    // A text the old type would change ("007" read as 7) comes back as written.
    for (const auto& [value, position] : {std::pair{"abc", 3}, std::pair{"007", 4}}) {
      std::vector<ImportValue> text = {ImportValue::of_text(value)};
      ASSERT_TRUE(s.writer().insert_row(db_->table("w"), names, text, position));
    }
    auto flushed = s.writer().flush();
    ASSERT_TRUE(flushed) << flushed.error().message;
    ASSERT_TRUE(s.commit());
    end();
  }
  // The order is that of texts, with 007 before 1, where numbers would put 7 last.
  EXPECT_EQ(column("SELECT c FROM " + sql_table("w") + " ORDER BY c"),
            (std::vector<std::string>{"007", "1", "2", "abc"}));
}

TEST_P(ImportWriterContract, OtherStatementsWriteThePendingRowsFirstAndNameTheirLines) {
  make_table();
  WriterSession& s = begin();
  std::optional<RowError> row_failure;
  for (int i = 10; i < 13; ++i) {
    auto values = row(i, i == 11);
    if (auto r = s.writer().insert_row(db_->table("t"), columns_, values, i); !r)
      row_failure = r.error();
  }
  // Three rows do not fill a batch, so on the servers this call is the first to send them, and
  // their failure comes out here although the column itself is fine.
  auto added = s.writer().add_column(db_->table("t"), "d", ImportColumnType::Integer);
  if (GetParam().batches) {
    EXPECT_FALSE(row_failure);
    // This call reports a plain text and not a RowError, so the line and the table have to be in
    // the message.
    ASSERT_FALSE(added);
    // The batch of rows 10 to 12 failed; written again alone, row 11 is the one at fault.
    EXPECT_TRUE(added.error().starts_with(fmt::format("linha 11 de \"{}\": ", db_->table("t"))))
        << added.error();
  } else {
    // Each row is written at once: the bad one fails by itself.
    ASSERT_TRUE(row_failure);
    EXPECT_FALSE(row_failure->batch);
    // With SQLite the failed row leaves the transaction usable, and the new column is added in it.
    EXPECT_TRUE(added) << added.error();
  }
}

TEST_P(ImportWriterContract, ScriptStatementsRunInTheTransactionAndAFailedOneIsSkipped) {
  make_table();
  {
    WriterSession& s = begin(true);
    // The table has no key on id, so the same statement can run twice and both rows stay.
    const std::string insert = "INSERT INTO " + sql_table("t") + " (id, name) VALUES (1, 'um')";
    auto first = s.writer().execute_statement(insert);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, ImportStatementOutcome::Done);
    auto bad = s.writer().execute_statement("INSERT INTO " + sql_table("nada") + " VALUES (1)");
    ASSERT_FALSE(bad);
    // The engine's own message is passed on, with the name of the missing table in it.
    EXPECT_NE(bad.error().find("nada"), std::string::npos) << bad.error();
    // The same statement again, to show that the failed one did not spoil the transaction or undo
    // the first row.
    ASSERT_TRUE(s.writer().execute_statement(insert));
    EXPECT_TRUE(s.transaction_open());
    ASSERT_TRUE(s.commit());
    end();
  }
  // Both good inserts were kept, one from before the failed statement and one from after it.
  EXPECT_EQ(count("t"), "2");
}

// The prefix is empty, so a test is called ImportWriterContract.Name/Label; SetUp relies on that
// slash to cut the label off. GoogleTest wants the labels unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(, ImportWriterContract, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<WriterEngine>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace tavoln::db
