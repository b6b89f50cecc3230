// Texts too long for a grid on a real SQLite file: the table page, a view's page and a query
// read for the grid keep only their head with the whole length; reads for anything else get
// the whole value.
#include <gtest/gtest.h>

#include <string>

#include "db/script.h"
#include "db/sqlite/connection.h"
#include "db/table_reads.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

// A small file whose generated column makes a 50 MB text on every read.
constexpr std::uint64_t kGenerated = 50'000'000;
constexpr const char* kSchema =
    "CREATE TABLE big (id INTEGER PRIMARY KEY, t TEXT NOT NULL, b BLOB,"
    " g TEXT GENERATED ALWAYS AS (CAST(zeroblob(50000000) AS TEXT)) VIRTUAL);"
    // 'é' * 100000 (200000 bytes), then a short text and a short blob.
    "INSERT INTO big (id, t, b) VALUES (1, replace(hex(zeroblob(50000)), '0', 'é'), x'01'),"
    " (2, 'curto', zeroblob(3));"
    "CREATE VIEW big_view AS SELECT * FROM big;";

class SqliteLongCells : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = open_sqlite_file(test::fresh_temp_dir("sqlite-long-cells") / "l.db", true, false);
    ASSERT_TRUE(c) << c.error();
    conn_ = Connection{std::move(*c)};
    ASSERT_TRUE(execute_script(conn_, kSchema));
  }
  Connection conn_;
};

std::size_t column_of(const QueryRows& rows, std::string_view name) {
  for (std::size_t i = 0; i < rows.columns.size(); ++i)
    if (rows.columns[i].name.view() == name) return i;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

TEST_F(SqliteLongCells, GridReadsKeepTheHeadAndTheWholeLength) {
  const std::string head_e = [] {
    std::string s;
    for (std::size_t i = 0; i < kCutHeadChars; ++i) s += "é";
    return s;
  }();
  struct Case {
    const char* name;
    std::function<std::expected<QueryRows, std::string>(const Connection&)> read;
  };
  const Case cases[] = {
      {"página da tabela",
       [](const Connection& c) -> std::expected<QueryRows, std::string> {
         auto p = fetch_table_page(c, {"", "big"}, std::nullopt, std::nullopt, "id", 100, {});
         if (!p) return std::unexpected(p.error());
         return std::move(p->rows);
       }},
      {"página da view",
       [](const Connection& c) -> std::expected<QueryRows, std::string> {
         auto p = fetch_table_page(c, {"", "big_view"}, std::nullopt, std::nullopt, std::nullopt,
                                   100, {});
         if (!p) return std::unexpected(p.error());
         return std::move(p->rows);
       }},
      {"consulta",
       [](const Connection& c) {
         return run_script(c, "SELECT * FROM big ORDER BY id", 0, 100, LongCells::Cut);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto rows = k.read(conn_);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->rows.size(), 2u);
    const std::size_t t = column_of(*rows, "t"), g = column_of(*rows, "g"),
                      b = column_of(*rows, "b");
    for (std::size_t r = 0; r < 2; ++r) {
      const CellValue generated = rows->rows.cell(r, g);
      ASSERT_TRUE(is_cut_text(generated));
      const auto& cut = std::get<BlobValue>(generated.v);
      EXPECT_EQ(cut.size, kGenerated);
      EXPECT_EQ(cut.head.str(), std::string(kCutHeadChars, '\0'));
      EXPECT_EQ(rows->rows.tag(r, g), CellValue::blob(0).tag());
    }
    const CellValue long_text = rows->rows.cell(0, t);
    ASSERT_TRUE(is_cut_text(long_text));
    EXPECT_EQ(std::get<BlobValue>(long_text.v).size, 200000u);
    EXPECT_EQ(std::get<BlobValue>(long_text.v).head.str(), head_e);
    EXPECT_EQ(value_display_text(long_text).str(), head_e.substr(0, head_e.size() - 2) + "…");
    EXPECT_EQ(rows->rows.cell(1, t), CellValue::text("curto"));
    EXPECT_EQ(rows->rows.cell(0, b), CellValue::blob(1));
  }
}

// Reads that are not for a grid (exports, the program's own) still get every byte.
TEST_F(SqliteLongCells, OtherReadsGetTheWholeValue) {
  auto rows = run_script(conn_, "SELECT t, length(g), g FROM big WHERE id = 1", 0, 10);
  ASSERT_TRUE(rows) << rows.error();
  const CellValue t = rows->rows.cell(0, 0);
  ASSERT_TRUE(std::holds_alternative<TextValue>(t.v));
  EXPECT_EQ(std::get<TextValue>(t.v).text.size(), 200000u);
  const CellValue g = rows->rows.cell(0, 2);
  ASSERT_TRUE(std::holds_alternative<TextValue>(g.v));
  EXPECT_EQ(std::get<TextValue>(g.v).text.size(), kGenerated);
}

// The page's keyset columns are never cut: the next page starts after the whole key.
TEST_F(SqliteLongCells, SortColumnStaysWholeForTheNextPage) {
  auto p = fetch_table_page(conn_, {"", "big"}, std::nullopt, TableSort{"t", false}, "id", 1, {});
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->rows.rows.size(), 1u);
  ASSERT_TRUE(p->next);
  for (const CellValue& key : *p->next) EXPECT_FALSE(is_cut_text(key));
  const CellValue t = p->rows.rows.cell(0, column_of(p->rows, "t"));
  EXPECT_FALSE(is_cut_text(t));
}

// A batch keeps a cut text through copies, appends and row replacement.
TEST(RowBatchCutText, SurvivesCopiesAppendsAndReplacement) {
  const CellValue cut = CellValue::cut_text(SharedText("começo"), 1u << 20);
  RowBatch a;
  a.add_integer(1);
  a.add(cut);
  a.end_row();
  RowBatch b;
  b.add_integer(2);
  b.add_cut_text("outro", 99);
  b.end_row();
  RowBatch copy = a;
  copy.append(std::move(b));
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy.cell(0, 1), cut);
  EXPECT_EQ(copy.cell(1, 1), CellValue::cut_text(SharedText("outro"), 99));
  copy.replace(0, {CellValue::integer(1), CellValue::text("inteiro")});
  EXPECT_EQ(copy.cell(0, 1), CellValue::text("inteiro"));
  EXPECT_EQ(copy.cell(1, 1), CellValue::cut_text(SharedText("outro"), 99));
  EXPECT_EQ(a.cell(0, 1), cut);
  EXPECT_NE(cut, CellValue::blob(1u << 20));
}

}  // namespace
}  // namespace tavoln::db
