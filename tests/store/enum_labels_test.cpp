// "enums.json": the shapes that give labels, the ones skipped, value texts of the ids, and
// the file's absence, read errors and JSON errors.
#include "store/enum_labels.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/output.h"

namespace tavoln {
namespace {

// Checks how a JSON array of named enums becomes a map from id texts to labels, and how reading
// the file reports trouble. Unfit elements are skipped one by one, while malformed JSON fails as a
// whole.
TEST(EnumLabels, ShapesIdsAndReplacements) {
  auto labels = parse_enum_labels(
      "\xEF\xBB\xBF\xEF\xBB\xBF["
      "{\"name\": \"s\", \"variants\": [{\"id\": 2, \"value\": \"dois\"}, {\"id\": 2.0, \"value\": "
      "\"DOIS\"}, {\"id\": 1.5, \"value\": \"meio\"}, {\"id\": null, \"value\": \"x\"},"
      " {\"id\": true, \"value\": {\"a\": [1, \"b\"]}}, {\"id\": \"t\"}, 7, {\"id\": 1e20, "
      "\"value\": 3}, {\"id\": -0.000001, \"value\": null}]},"
      "{\"name\": \"vazio\"}, {\"name\": 3}, \"solto\", {\"name\": \"r\", \"variants\": 5},"
      "{\"name\": \"dup\", \"variants\": [{\"id\": \"a\", \"value\": \"1\"}]},"
      "{\"name\": \"dup\", \"variants\": [{\"id\": \"b\", \"value\": \"2\"}]}]");
  ASSERT_TRUE(labels) << labels.error();
  // Ids are compared as texts: 2 and 2.0 both become "2", so "DOIS" replaces "dois". A null id or
  // an absent value drops the variant, but a null value becomes the label "null". The second "dup"
  // replaces the first entirely, leaving no "a".
  const EnumLabels want = {
      {"s",
       {{"2", "DOIS"},
        {"1.5", "meio"},
        {"true", "{\"a\":[1,\"b\"]}"},
        {"100000000000000000000", "3"},
        {"-0.000001", "null"}}},
      {"vazio", {}},
      {"r", {}},
      {"dup", {{"b", "2"}}},
  };
  EXPECT_EQ(*labels, want);
  auto not_array = parse_enum_labels("{\"name\": \"s\"}");
  ASSERT_TRUE(not_array);
  EXPECT_TRUE(not_array->empty());
  EXPECT_FALSE(parse_enum_labels("[{"));
}

TEST(EnumLabels, MissingUnreadableAndInvalidFiles) {
  const auto dir = test::fresh_temp_dir("enum-labels");
  // An absent file is no error and gives no labels.
  auto missing = read_enum_labels_file(dir / "enums.json");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_TRUE(missing->empty());
  std::filesystem::create_directories(dir / "pasta.json");
  auto folder = read_enum_labels_file(dir / "pasta.json");
  ASSERT_FALSE(folder);
  // rfind with position 0 tests for a prefix, since the system's reason follows.
  EXPECT_EQ(folder.error().rfind("Não foi possível ler " + (dir / "pasta.json").string() + ": ", 0),
            0u)
      << folder.error();
  // The temporary stream closes at the end of this statement, so the bytes are written before the
  // read.
  std::ofstream(dir / "enums.json") << "[1,";
  auto bad = read_enum_labels_file(dir / "enums.json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind((dir / "enums.json").string() + " não é um JSON válido: ", 0), 0u)
      << bad.error();
}

}  // namespace
}  // namespace tavoln
