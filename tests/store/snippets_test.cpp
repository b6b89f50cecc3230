// "snippets.json": exact bytes, read/write stability and rejections.
#include "store/snippets.h"

#include <gtest/gtest.h>

#include "support/golden.h"

namespace tavoln {
namespace {

// Compares whole files byte for byte, so a change in spacing, escaping or member order fails too.
// Reading the same golden file back has to give the list it was written from.
TEST(SnippetsFile, WriterProducesTheGoldenBytes) {
  std::vector<Snippet> list = {
      {7, "Contar \"linhas\"", "select count(*)\nfrom {tabela};", 1700000000}, {8, "vazio", "", 0}};
  EXPECT_EQ(write_snippets_json(list).value(), test::golden("store/snippets.json"));
  EXPECT_EQ(write_snippets_json({}).value(), test::golden("store/snippets-empty.json"));
  auto back = read_snippets_json(test::golden("store/snippets.json"));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, list);
}

// A missing time reads as 0 and unknown members are skipped, but a missing body or a repeated
// member is an error. Columns count from 1: 36 is the closing brace of the snippet, 27 and 28 the
// closing quote of the repeated name.
TEST(SnippetsFile, ReadingRules) {
  EXPECT_TRUE(read_snippets_json("{}").value().empty());
  EXPECT_EQ(read_snippets_json(R"({"snippets": [{"id": 1, "name": "a", "body": "b"}], "x": 1})")
                .value()[0]
                .updated,
            0u);
  EXPECT_EQ(read_snippets_json(R"({"snippets": [{"id": 1, "name": "a"}]})").error(),
            "missing field `body` at line 1 column 36");
  EXPECT_EQ(read_snippets_json(R"({"snippets": [], "snippets": []})").error(),
            "duplicate field `snippets` at line 1 column 27");
  EXPECT_EQ(
      read_snippets_json(R"({"snippets": [{"id": 1, "id": 1, "name": "a", "body": "b"}]})").error(),
      "duplicate field `id` at line 1 column 28");
}

}  // namespace
}  // namespace tavoln
