// "snippets.json": writer, reader, loading and saving.
#include "snippets.h"

#include <array>

#include "platform/try.h"
#include "store/json.h"
#include "store/save.h"

namespace tavoln {

namespace {

// Converts the snippet list to JSON text and back. Loading passes read_snippets_json to
// load_store_file as the parser, and that parser gives read_snippet to read_list for the entries.
// Saving builds the whole text first and hands it on only when that succeeded. The numbers used
// with the record readers are positions in kFields, so array order and indices must change
// together.
std::expected<Snippet, std::string> read_snippet(const JsonValue& v) {
  static constexpr std::array<std::string_view, 4> kFields = {"id", "name", "body", "updated"};
  TAVOLN_TRY(auto r, RecordReader::open(v, "struct Snippet", kFields));
  Snippet s;
  TAVOLN_TRY(const JsonValue* id, r.required(0));
  TAVOLN_TRY(s.id, read_u64(*id));
  TAVOLN_TRY(const JsonValue* name, r.required(1));
  TAVOLN_TRY(s.name, read_string(*name));
  TAVOLN_TRY(const JsonValue* body, r.required(2));
  TAVOLN_TRY(s.body, read_string(*body));
  // An entry without "updated" keeps the default 0; the three fields above are required.
  if (r[3]) {
    TAVOLN_TRY(s.updated, read_u64(*r[3]));
  }
  return s;
}

}  // namespace

std::expected<std::string, std::string> write_snippets_json(const std::vector<Snippet>& snippets) {
  JsonWriter w;
  w.begin_object();
  w.key("snippets");
  w.begin_array();
  for (const Snippet& s : snippets) {
    w.begin_object();
    w.member_uint("id", s.id);
    w.member("name", s.name);
    w.member("body", s.body);
    w.member_uint("updated", s.updated);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return std::move(w).finish();
}

std::expected<std::vector<Snippet>, std::string> read_snippets_json(std::string_view text) {
  TAVOLN_TRY(JsonValue root, parse_json(text));
  static constexpr std::array<std::string_view, 1> kFields = {"snippets"};
  TAVOLN_TRY(auto r, RecordReader::open(root, "struct SnippetFile", kFields, false));
  // A root without "snippets" gives an empty list, while a present list that cannot be read gives
  // an error.
  if (const JsonValue* list = r[0]) return read_list<Snippet>(*list, read_snippet);
  return std::vector<Snippet>{};
}

SnippetStore load_snippets(const std::filesystem::path& path) {
  SnippetStore store;
  // store.path is still empty here, and save_snippets writes only when it holds a path.
  store.snippets = load_store_file<std::vector<Snippet>>(path, read_snippets_json, store.path);
  return store;
}

void save_snippets(const SnippetStore& store) {
  if (!store.path) return;
  auto bytes = write_snippets_json(store.snippets);
  if (!bytes) return;
  save_store_bytes(*store.path, std::move(*bytes));
}

}  // namespace tavoln
