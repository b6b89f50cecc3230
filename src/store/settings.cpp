// JSON form of the Settings record.
#include "settings.h"

#include <array>

#include "platform/try.h"

namespace tavoln {

namespace {
// The position of a name here is the index read_settings uses on `r`, and also the place of the
// value in the array form. Reordering or inserting a name means changing those indexes too.
constexpr std::array<std::string_view, 7> kFields = {
    "result_page_rows", "table_page_rows", "idle_minutes", "query_timeout_secs",
    "docker",           "docker_stopped",  "keybindings"};
}

void write_settings_json(JsonWriter& w, const Settings& s) {
  w.begin_object();
  w.member_uint("result_page_rows", s.result_page_rows);
  w.member_uint("table_page_rows", s.table_page_rows);
  w.member_uint("idle_minutes", s.idle_minutes);
  w.member_uint("query_timeout_secs", s.query_timeout_secs);
  w.member_bool("docker", s.docker);
  w.member_bool("docker_stopped", s.docker_stopped);
  // Leaving the key out loses nothing: read_settings gives an empty map when it is missing.
  if (!s.keybindings.empty()) {
    w.key("keybindings");
    w.begin_object();
    for (const auto& [id, keys] : s.keybindings) {
      w.key(id);
      w.begin_array();
      for (const std::string& k : keys) w.string(k);
      w.end_array();
    }
    w.end_object();
  }
  w.end_object();
}

std::expected<Settings, std::string> read_settings(const JsonValue& v) {
  TAVOLN_TRY(auto r, RecordReader::open(v, "struct Settings", kFields));
  // Starts from the default record, so a field that is missing (a null `r[i]`) keeps its
  // initialiser. The first value that cannot be read ends the function with its error, and no
  // partly filled record is returned.
  Settings s;
  if (r[0]) {
    TAVOLN_TRY(s.result_page_rows, read_u64(*r[0]));
  }
  if (r[1]) {
    TAVOLN_TRY(s.table_page_rows, read_u64(*r[1]));
  }
  if (r[2]) {
    TAVOLN_TRY(s.idle_minutes, read_u32(*r[2]));
  }
  if (r[3]) {
    TAVOLN_TRY(s.query_timeout_secs, read_u32(*r[3]));
  }
  if (r[4]) {
    TAVOLN_TRY(s.docker, read_bool(*r[4]));
  }
  if (r[5]) {
    TAVOLN_TRY(s.docker_stopped, read_bool(*r[5]));
  }
  // An explicit null counts as missing here and leaves the overrides empty, while the scalar
  // fields pass whatever value is present to their readers.
  if (const JsonValue* kb = r[6]; kb && !kb->is_null()) {
    if (!kb->is_object()) return std::unexpected(invalid_type(*kb, "a map"));
    for (const JsonMember& m : kb->members) {
      // A key given twice keeps the later list, as a map does.
      TAVOLN_TRY(s.keybindings[m.key], read_string_list(m.value));
    }
  }
  return s;
}

}  // namespace tavoln
