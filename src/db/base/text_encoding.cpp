// JSON string literals, hexadecimal, percent-encoding and quote-doubling.
#include "db/base/text_encoding.h"

namespace tavoln::db {

namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

// `digits` must hold sixteen characters, indexed by nibble: 0x1F gives "1" then "f". The byte is
// unsigned so that values from 0x80 up cannot produce a negative index.
void append_byte_hex(std::string& out, unsigned char byte, const char* digits) {
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 0xF]);
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes that need no escape only lengthen the current run. The unsigned cast matters: as
    // negative chars, UTF-8 bytes would compare below 0x20.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the pending run in one go, then restarts it after the escaped byte. For a"b the quote
    // at index 1 flushes "a" and sets run to 2, leaving "b" for the final append.
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += "\\u00"; append_byte_hex(out, c, kLowerDigits);
    }
  }
  // When the last byte was escaped, run equals text.size() and this appends nothing.
  out.append(text.substr(run));
  out.push_back('"');
}

std::string json_string_literal(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

void append_hex(std::string& out, std::string_view bytes, HexCase letters) {
  const char* digits = letters == HexCase::Upper ? kUpperDigits : kLowerDigits;
  for (const char b : bytes) append_byte_hex(out, static_cast<unsigned char>(b), digits);
}

std::string hex_lower(std::string_view bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  append_hex(out, bytes);
  return out;
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  // Goes byte by byte because append_hex takes a string_view, not a span of integers.
  for (const std::uint8_t b : bytes) append_byte_hex(out, b, kLowerDigits);
  return out;
}

std::string hex_upper(std::string_view bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  append_hex(out, bytes, HexCase::Upper);
  return out;
}

void append_percent_escape(std::string& out, unsigned char byte) {
  out.push_back('%');
  append_byte_hex(out, byte, kUpperDigits);
}

std::string percent_encode(std::string_view text, std::string_view keep) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Works on bytes, so "é" becomes "%C3%A9". A "%" in the text is escaped as well unless `keep`
    // lists it: "50%" becomes "50%25".
    if (is_unreserved(c) || keep.find(ch) != std::string_view::npos) out.push_back(ch);
    else append_percent_escape(out, c);
  }
  return out;
}

std::string quoted_with(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(quote);
  for (const char c : text) {
    // The extra quote goes in before the character itself: it's quoted with ' becomes 'it''s'.
    // Empty text gives just the two outer quotes.
    if (c == quote) out.push_back(quote);
    out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

}  // namespace tavoln::db
