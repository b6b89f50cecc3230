// Key types and display text of byte names for the key browser: a key's type as TYPE names it,
// its short tag, and the text a key name or element shows as. Pure functions; any thread.
// Small local forms until the Redis client layer carries its own.
#pragma once

#include <string>
#include <string_view>

namespace tavoln::ui {

struct RedisKeyType {
  enum class Kind { String, Hash, List, Set, ZSet, Stream, Other };
  Kind kind = Kind::String;
  std::string other;  // the type's own name, for Other only
  friend bool operator==(const RedisKeyType&, const RedisKeyType&) = default;
};

// The type of a TYPE reply's text; anything unknown ("none" included) is Other with that text.
RedisKeyType parse_key_type(std::string_view text);
// The name Redis commands use: "string", "hash", ... or the other type's own name.
std::string key_type_name(const RedisKeyType& type);
// "STR", "HASH", "LIST", "SET", "ZSET", "STREAM"; "JSON" for ReJSON-RL; else the first six
// characters of the name in upper case.
std::string key_type_tag(const RedisKeyType& type);

// The bytes unchanged when they are UTF-8 without control characters (tab allowed), else
// escaped: \t \n \r \" \\ and \xHH for other control bytes and bytes outside UTF-8.
std::string key_display_text(std::string_view bytes);

// Byte length of the first `limit` code points of valid UTF-8 text (its whole length when
// shorter).
std::size_t utf8_prefix_length(std::string_view text, std::size_t limit);

}  // namespace tavoln::ui
