// The small text encodings the program writes by hand: JSON string literals, hexadecimal
// digits, percent-encoding and quote-doubling. Used by the stored files, the SQL toolkit, the
// engines and the copy and export views. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavoln::db {

// Appends `text` as a JSON string literal, quotes included: '"' and '\' escaped, backspace,
// form feed, line feed, carriage return and tab as \b \f \n \r \t, every other byte below 0x20
// as \u00 and two lower-case hexadecimal digits. Everything else (DEL, all non-ASCII UTF-8) is
// copied as it is: the caller checks UTF-8 validity where a file needs it.
void append_json_string(std::string& out, std::string_view text);
std::string json_string_literal(std::string_view text);

enum class HexCase { Lower, Upper };

// Two hexadecimal digits per byte, high nibble first.
void append_hex(std::string& out, std::string_view bytes, HexCase letters = HexCase::Lower);
std::string hex_lower(std::string_view bytes);
std::string hex_lower(std::span<const std::uint8_t> bytes);
std::string hex_upper(std::string_view bytes);

// "%" and the byte's two upper-case hexadecimal digits.
void append_percent_escape(std::string& out, unsigned char byte);

// Every byte escaped as "%XX" except ASCII letters, digits, "-", ".", "_", "~" and the
// characters of `keep`.
std::string percent_encode(std::string_view text, std::string_view keep = {});

// `text` between two `quote` characters, each `quote` inside doubled (SQL identifiers and
// string literals).
std::string quoted_with(std::string_view text, char quote);

}  // namespace tavoln::db
