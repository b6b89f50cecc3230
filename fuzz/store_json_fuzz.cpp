// Fuzzes the stored files' JSON tree: every reader helper takes any value; a tree printed
// with the stores' writer, pretty and compact, reads back as the same tree (members in
// order, duplicates kept; floats as the 32-bit floats the writer prints); the printed text
// is the same whichever way it was read; and byte order marks before a file are skipped.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/json.h"
#include "support/fuzz_input.h"

namespace {

using namespace tavoln;
using tavoln::fuzz::check;

// Parses the input once and uses the resulting tree for two tests. First exercise hands its nodes
// to the reader helpers and ignores the results, since only a crash matters there. Then, for each
// print style, the tree is printed, parsed again, compared with same and printed a second time.
// Input that does not parse ends the run early, after a check of the error text. These names serve
// as both the enum choices and the record fields offered to the helpers.
constexpr std::string_view kNames[] = {"name", "host", "port", "ssh", "0"};

void exercise(const JsonValue& v, int depth) {
  (void)read_string(v);
  (void)read_optional_string(v);
  (void)read_bool(v);
  (void)read_u16(v);
  (void)read_u32(v);
  (void)read_u64(v);
  (void)read_optional_u64(v);
  (void)read_i32(v);
  (void)read_string_list(v);
  (void)read_enum(v, kNames, true, true);
  (void)invalid_type(v, "a map");
  // Fields are asked for by their index in kNames, and only when the value opens as a record.
  if (auto r = RecordReader::open(v, "struct Fuzz", kNames)) {
    for (std::size_t i = 0; i < std::size(kNames); ++i) (void)r->required(i);
  }
  // Tested after the helpers have run, so nodes at depths 0 to 65 are exercised and deeper ones
  // are not.
  if (depth > 64) return;
  for (const JsonValue& item : v.items) exercise(item, depth + 1);
  for (const JsonMember& m : v.members) exercise(m.value, depth + 1);
}

void write(JsonWriter& w, const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::Kind::Null: w.null(); break;
    case JsonValue::Kind::Bool: w.boolean(v.boolean); break;
    case JsonValue::Kind::Int: w.sint(v.int_value); break;
    case JsonValue::Kind::UInt: w.uint(v.uint_value); break;
    // Narrowing loses precision and range, which is why same compares floats as 32-bit values
    // instead of as the doubles that were parsed.
    case JsonValue::Kind::Float: w.f32(static_cast<float>(v.float_value)); break;
    case JsonValue::Kind::String: w.string(v.text); break;
    case JsonValue::Kind::Array:
      w.begin_array();
      for (const JsonValue& item : v.items) write(w, item);
      w.end_array();
      break;
    case JsonValue::Kind::Object:
      w.begin_object();
      for (const JsonMember& m : v.members) {
        w.key(m.key);
        write(w, m.value);
      }
      w.end_object();
      break;
  }
}

// The tree as the writer keeps it: floats narrowed to float, those past it null.
bool same(const JsonValue& a, const JsonValue& b) {
  // The arguments are not interchangeable: a is the tree that was printed, b the one read back.
  // Floats come before the kind comparison because 1e300 in a, too large for a float, has to match
  // a Null in b.
  if (a.kind == JsonValue::Kind::Float) {
    const float f = static_cast<float>(a.float_value);
    if (!std::isfinite(f)) return b.kind == JsonValue::Kind::Null;
    return b.kind == JsonValue::Kind::Float && static_cast<float>(b.float_value) == f;
  }
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case JsonValue::Kind::Bool: return a.boolean == b.boolean;
    case JsonValue::Kind::Int: return a.int_value == b.int_value;
    case JsonValue::Kind::UInt: return a.uint_value == b.uint_value;
    case JsonValue::Kind::String: return a.text == b.text;
    case JsonValue::Kind::Array:
      if (a.items.size() != b.items.size()) return false;
      for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!same(a.items[i], b.items[i])) return false;
      return true;
    case JsonValue::Kind::Object:
      if (a.members.size() != b.members.size()) return false;
      // Members are compared by position, not looked up by key, so a changed order or a dropped
      // duplicate key counts as a difference.
      for (std::size_t i = 0; i < a.members.size(); ++i)
        if (a.members[i].key != b.members[i].key || !same(a.members[i].value, b.members[i].value))
          return false;
      return true;
    // Only Null gets here, as Float returned above, and two nulls have nothing more to compare.
    default: return true;
  }
}

std::string print(const JsonValue& v, JsonWriter::Style style) {
  JsonWriter w(style);
  write(w, v);
  auto text = std::move(w).finish();
  check(text.has_value(), "a read tree prints");
  return *text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view body = strip_byte_order_marks(text);
  // One mark left in front would fail this, so repeated marks must all go: two marks before `{}`
  // are 8 bytes and leave 2.
  check(!body.starts_with("\xEF\xBB\xBF") && text.ends_with(body), "marks stripped from the front");
  auto tree = parse_json(body);
  if (!tree) {
    check(is_valid_utf8(tree.error()), "errors are UTF-8");
    return 0;
  }
  exercise(*tree, 0);
  for (auto style : {JsonWriter::Style::Pretty, JsonWriter::Style::Compact}) {
    const std::string printed = print(*tree, style);
    auto back = parse_json(printed);
    check(back.has_value(), "printed text reads back");
    check(same(*tree, *back), "printed text reads back as the same tree");
    // The first printing has already narrowed the floats, so printing the tree read back must give
    // identical bytes.
    check(print(*back, style) == printed, "printing is stable");
  }
  return 0;
}
