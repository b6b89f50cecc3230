// UTF-8 checks shared by the stores, the engine readers, the SSH files and the SQL fuzz
// target: strict validity (no overlong forms, surrogates or code points past U+10FFFF),
// lossy repair and trimming of Unicode white space.
// Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavoln::db {

// Decodes the code point at byte i (i < s.size()) into cp; the bytes it takes, or 0 when
// the sequence there is not valid UTF-8.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp);

bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, std::uint32_t cp);

// The text with every byte that does not start a valid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// White_Space code points of the Unicode Character Database.
bool is_unicode_whitespace(std::uint32_t cp);

// Removes Unicode white space at both ends of UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// Byte length of the first `limit` code points of the text (its whole length when shorter); a
// byte that starts no valid sequence counts as one.
std::size_t utf8_prefix_length(std::string_view text, std::size_t limit);

}  // namespace tavoln::db
