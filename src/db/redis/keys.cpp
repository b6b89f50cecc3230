// Key type parsing, tags and labels, and TYPE pairing.
#include "db/redis/keys.h"

#include "db/base/ascii.h"
#include "db/base/text_case.h"
#include "db/base/utf8.h"

namespace tavoln::db {

namespace {

using Kind = RedisKeyType::Kind;

// Translates between the server's type names and the program's own kinds, badge tags and labels,
// all from one table. Types outside the table keep the server's text, which then serves as their
// name and label and as the source of their tag. Pairing uses the same parser to drop keys that no
// longer exist.
struct Named {
  Kind kind;
  std::string_view name, tag, label;
};
// Other has no row here. A new kind needs a row, or parse_key_type will never return it.
constexpr Named kNamed[] = {
    {Kind::String, "string", "STR", "texto (string)"},
    {Kind::Hash, "hash", "HASH", "hash"},
    {Kind::List, "list", "LIST", "lista"},
    {Kind::Set, "set", "SET", "conjunto (set)"},
    {Kind::ZSet, "zset", "ZSET", "conjunto ordenado (zset)"},
    {Kind::Stream, "stream", "STREAM", "stream"},
};

// Returns a pointer into the constant table, or null for Other, which tells the callers to fall
// back to the server's text.
const Named* named(Kind kind) {
  for (const Named& n : kNamed)
    if (n.kind == kind) return &n;
  return nullptr;
}

}  // namespace

RedisKeyType parse_key_type(std::string_view text) {
  // The match is case-sensitive, so "Hash" becomes Other. Known kinds leave the other field empty,
  // which keeps two parsed values of the same type equal.
  for (const Named& n : kNamed)
    if (text == n.name) return RedisKeyType{n.kind, {}};
  return RedisKeyType{Kind::Other, std::string(text)};
}

RedisKeyEntry make_key_entry(RedisKeyType type, std::string name) {
  return RedisKeyEntry{std::move(type), std::make_shared<const std::string>(std::move(name))};
}

std::string key_type_name(const RedisKeyType& type) {
  if (const Named* n = named(type.kind)) return std::string(n->name);
  return type.other;
}

std::string key_type_tag(const RedisKeyType& type) {
  if (const Named* n = named(type.kind)) return std::string(n->tag);
  // Case is ignored here, so the module's "ReJSON-RL" matches too.
  if (ascii_iequals(type.other, "rejson-rl")) return "JSON";
  // The first six characters, not bytes.
  const std::string text = utf8_lossy(type.other);
  // Counts decoded characters while end advances in bytes, so the cut never splits a character.
  // "mymodule" gives "MYMODU", and a shorter name is used whole.
  std::size_t end = 0;
  for (int chars = 0; chars < 6 && end < text.size(); ++chars) {
    std::uint32_t cp = 0;
    end += decode_utf8(text, end, cp);
  }
  return unicode_upper(std::string_view(text).substr(0, end));
}

std::string key_type_label(const RedisKeyType& type) {
  if (const Named* n = named(type.kind)) return std::string(n->label);
  return type.other;
}

std::vector<std::pair<RedisKeyType, RedisKeyName>> pair_keys_with_types(
    const std::vector<std::string>& keys, const std::vector<RespValue>& types) {
  std::vector<std::pair<RedisKeyType, RedisKeyName>> out;
  for (std::size_t i = 0; i < keys.size() && i < types.size(); ++i) {
    if (std::holds_alternative<RespError>(types[i].v)) continue;
    auto text = reply_to_string(types[i]);
    if (!text) continue;
    RedisKeyType type = parse_key_type(*text);
    // A missing key's "none" is parsed as Other, so it is recognized by its text.
    if (type.kind == Kind::Other && type.other == "none") continue;
    out.emplace_back(std::move(type), std::make_shared<const std::string>(keys[i]));
  }
  return out;
}

}  // namespace tavoln::db
