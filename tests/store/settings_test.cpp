// The Settings record's JSON form.
#include "store/settings.h"

#include <gtest/gtest.h>

namespace tavoln {
namespace {

// finish() consumes the writer, hence the move. If writing failed, value() throws and the calling
// test fails.
std::string write(const Settings& s) {
  JsonWriter w(JsonWriter::Style::Compact);
  write_settings_json(w, s);
  return std::move(w).finish().value();
}

// Default settings leave out the "keybindings" member altogether. Once set, names are written in
// sorted order, so z and a come out as a and z, and an action with an empty list is kept as [].
TEST(SettingsJson, DefaultsAndOptionalOverrides) {
  EXPECT_EQ(read_settings(*parse_json("{}")).value(), Settings{});
  EXPECT_EQ(
      write(Settings{}),
      R"({"result_page_rows":10000,"table_page_rows":500,"idle_minutes":10,"query_timeout_secs":0,)"
      R"("docker":false,"docker_stopped":false})");
  Settings s;
  s.keybindings = {{"z", {"f5"}}, {"a", {}}};
  EXPECT_TRUE(write(s).ends_with(R"("keybindings":{"a":[],"z":["f5"]}})"));
  EXPECT_EQ(read_settings(*parse_json(write(s))).value(), s);
}

// The value 4294967296 is one past the largest 32-bit unsigned number. An array is read by
// position: in the accepted one the fifth value sets docker, and the absent sixth leaves
// docker_stopped at its default.
TEST(SettingsJson, WrongValuesAreRejected) {
  const char* bad[] = {
      R"({"query_timeout_secs": -1})",
      R"({"query_timeout_secs": 4294967296})",
      R"({"docker": "yes"})",
      R"({"result_page_rows": 1.5})",
      R"({"idle_minutes": 1, "idle_minutes": 2})",
      R"({"keybindings": {"a": "f5"}})",
      R"([1, 2, 3, 4, false, false, {}, 8])",
  };
  for (const char* json : bad) EXPECT_FALSE(read_settings(*parse_json(json)).has_value()) << json;
  auto arr = read_settings(*parse_json("[1, 2, 3, 4, true]"));
  ASSERT_TRUE(arr.has_value());
  EXPECT_TRUE(arr->docker);
  EXPECT_FALSE(arr->docker_stopped);
  EXPECT_EQ(read_settings(*parse_json("\"x\"")).error(),
            "invalid type: string \"x\", expected struct Settings at line 1 column 3");
}

}  // namespace
}  // namespace tavoln
