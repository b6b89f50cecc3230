// The structure a table tab reads its pages with, on the real PostgreSQL: kept per session
// from one schema load to the next, read again when asked fresh, and never another session's.
#include <gtest/gtest.h>

#include "db/postgres/pg_test_support.h"
#include "db/schema_objects.h"
#include "db/script.h"
#include "db/table_reads.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

class PageStructurePg : public test::PgSchemaTest {
 protected:
  PageStructurePg() : PgSchemaTest("ps_pagestructure_") {}
  void run(const Connection& c, const std::string& sql) {
    auto r = execute_script(c, sql);
    ASSERT_TRUE(r.has_value()) << r.error() << "\n" << sql;
  }
  std::vector<std::string> columns(const Connection& c, bool fresh) {
    auto s = load_page_structure(c, {schema_, "t"}, fresh);
    if (!s) return {"erro: " + s.error()};
    std::vector<std::string> out;
    for (const ColumnInfo& col : s->columns) out.emplace_back(col.name.view());
    return out;
  }
};

TAVOLN_TEST_LABELS(PageStructurePg, pg);

TEST_F(PageStructurePg, KeptFromOneSchemaLoadToTheNext) {
  using Names = std::vector<std::string>;
  run(*conn_, "CREATE TABLE " + q_ + ".t (id int PRIMARY KEY, a text)");
  EXPECT_EQ(columns(*conn_, false), (Names{"id", "a"}));

  // Changed by another session: this one keeps what it read until its next schema load.
  Connection other = test::open_pg();
  run(other, "ALTER TABLE " + q_ + ".t ADD COLUMN b int");
  EXPECT_EQ(columns(*conn_, false), (Names{"id", "a"}));
  EXPECT_EQ(columns(other, false), (Names{"id", "a", "b"}));  // its own, read now

  (void)load_schema_objects(*conn_);
  EXPECT_EQ(columns(*conn_, false), (Names{"id", "a", "b"}));

  // Asked fresh (a tab's refresh): read again, and that one is kept.
  run(other, "ALTER TABLE " + q_ + ".t ADD COLUMN c int");
  EXPECT_EQ(columns(*conn_, false), (Names{"id", "a", "b"}));
  EXPECT_EQ(columns(*conn_, true), (Names{"id", "a", "b", "c"}));
  EXPECT_EQ(columns(*conn_, false), (Names{"id", "a", "b", "c"}));

  // A table dropped: the next schema load forgets it, and the read fails.
  run(other, "DROP TABLE " + q_ + ".t");
  (void)load_schema_objects(*conn_);
  auto gone = load_page_structure(*conn_, {schema_, "t"}, false);
  EXPECT_FALSE(gone.has_value());
}

}  // namespace
}  // namespace tavoln::db
