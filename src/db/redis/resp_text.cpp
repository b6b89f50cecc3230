// Escapes, display texts and the redis-cli style rendering of replies.
#include "db/redis/resp_text.h"

#include <functional>

#include <fmt/format.h>

#include "db/base/utf8.h"

namespace tavoln::db {

namespace {

// Takes a decoded code point, not a byte: 0x80 is a control as a code point, but as the second
// byte of "À" (C3 80) it is ordinary text.
bool is_control(std::uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Two digits, zero-padded, so byte 7 gives \x07. The \x branch of unescape_input needs exactly two
// digits to read it back.
void append_hex(std::string& out, unsigned char byte) { out += fmt::format("\\x{:02x}", byte); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Starts at 1, so 0 to 9 count as one digit and 10 as two.
std::size_t digit_count(std::size_t n) {
  std::size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// Everything of a rendering after its first line starts at `indent`, so a nested reply lines
// up under its own number.
void numbered(std::size_t count, std::size_t indent, std::string& out, std::size_t limit,
              const std::function<void(std::size_t, std::size_t)>& item) {
  // All numbers are padded to the width of the last one: with 12 items the first reads " 1) " and
  // its nested lines start 4 columns further in. The limit is checked before each item, so the
  // item that crosses it is still begun. No LF is added here, so the item callback must end its
  // own line.
  const std::size_t width = digit_count(count);
  for (std::size_t i = 0; i < count && out.size() <= limit; ++i) {
    // The first item gets no padding because it continues the line the caller has begun, as in "1)
    // 1) (integer) 5" for an array in an array.
    if (i > 0) out.append(indent, ' ');
    out += fmt::format("{:>{}}) ", i + 1, width);
    item(i, indent + width + 2);
  }
}

}  // namespace

std::string escape_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t cp = 0;
    // A length of 0 means no valid sequence starts at this byte. It is escaped alone and decoding
    // resumes at the next byte, so valid text after a bad byte is kept.
    const std::size_t n = decode_utf8(bytes, i, cp);
    if (n == 0) {
      append_hex(out, static_cast<unsigned char>(bytes[i++]));
      continue;
    }
    switch (cp) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      // The backslash has to be doubled, or a stored backslash followed by n would read back as
      // LF.
      case '\\': out += "\\\\"; break;
      default:
        if (is_control(cp)) {
          // A C1 control takes two bytes in UTF-8, and each gets its own escape: U+0085 becomes
          // \xc2\x85.
          for (std::size_t k = 0; k < n; ++k)
            append_hex(out, static_cast<unsigned char>(bytes[i + k]));
        } else {
          out.append(bytes.substr(i, n));
        }
    }
    i += n;
  }
  return out;
}

std::string bytes_display_text(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t cp = 0;
    const std::size_t n = decode_utf8(bytes, i, cp);
    // One bad byte or control character switches the whole text to the escaped form, including its
    // tabs, quotes and backslashes. Text without any is returned as it is, so a literal backslash
    // and n display the same as an LF; the display text alone does not tell which form it is.
    if (n == 0 || (is_control(cp) && cp != '\t')) return escape_bytes(bytes);
    i += n;
  }
  return std::string(bytes);
}

std::string unescape_input(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash that ends the text has nothing to escape and stays.
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const char next = text[i + 1];
    // Zero marks "no escape recognised". That works because none of the one-letter escapes yields
    // NUL; \x00 is appended in its own branch and never goes through this variable.
    char plain = 0;
    switch (next) {
      case '"':
      case '\'':
      case '\\': plain = next; break;
      case 'a': plain = '\a'; break;
      case 'b': plain = '\b'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'x':
        if (i + 3 < text.size() && hex_digit(text[i + 2]) >= 0 && hex_digit(text[i + 3]) >= 0) {
          out += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
          // Skips x and both digits; the loop's own increment passes the fourth character. With
          // fewer than two hex digits the backslash is kept instead.
          i += 3;
          continue;
        }
        break;
      default: break;
    }
    if (plain) {
      out += plain;
      ++i;
    } else {
      // Only the backslash is written and i stays on it, so the next character goes through the
      // loop as ordinary text: \q stays \q.
      out += '\\';
    }
  }
  return out;
}

void resp_to_text(const RespValue& value, std::size_t indent, std::string& out, std::size_t limit) {
  // Containers return early because their items already end their lines; only scalars reach the LF
  // at the bottom.
  if (const auto* a = std::get_if<RespArray>(&value.v)) {
    if (a->empty()) {
      out += "(empty array)\n";
      return;
    }
    numbered(a->size(), indent, out, limit,
             [&](std::size_t i, std::size_t inner) { resp_to_text((*a)[i], inner, out, limit); });
    return;
  }
  if (const auto* m = std::get_if<RespMap>(&value.v)) {
    if (m->empty()) {
      out += "(empty hash)\n";
      return;
    }
    numbered(m->size(), indent, out, limit, [&](std::size_t i, std::size_t inner) {
      std::string key;
      // The key is rendered into a string of its own so its final LF can be cut before " => "
      // joins it to the value. The limit therefore counts the key's length from zero, not from
      // what `out` already holds.
      resp_to_text((*m)[i].first, inner, key, limit);
      while (!key.empty() && (key.back() == '\n' || key.back() == ' ')) key.pop_back();
      out += key;
      out += " => ";
      resp_to_text((*m)[i].second, inner, out, limit);
    });
    return;
  }
  // Status text is written raw, while bulk bytes are quoted and escaped, so a bulk "OK" can be
  // told from the status OK.
  if (std::holds_alternative<RespNil>(value.v)) out += "(nil)";
  else if (const auto* s = std::get_if<RespSimple>(&value.v)) out += s->text;
  else if (const auto* e = std::get_if<RespError>(&value.v)) out += "(error) " + e->text;
  else if (const auto* i = std::get_if<std::int64_t>(&value.v))
    out += fmt::format("(integer) {}", *i);
  else if (const auto* b = std::get_if<RespBulk>(&value.v))
    out += "\"" + escape_bytes(b->bytes) + "\"";
  else if (std::holds_alternative<double>(value.v)) out += "(double) " + *reply_to_string(value);
  else if (const auto* t = std::get_if<bool>(&value.v)) out += *t ? "(true)" : "(false)";
  out += '\n';
}

}  // namespace tavoln::db
