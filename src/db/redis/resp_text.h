// Byte strings and replies as text: the escaped form of bytes that are not plain text, the
// display text of key names and values, typed escapes read back into bytes, and a whole reply
// rendered in the numbered style of redis-cli (the console). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/redis/resp.h"

namespace tavoln::db {

// Tab, LF, CR, '"' and '\' as \t \n \r \" \\; other control characters (C0, DEL, C1) and
// bytes that are not valid UTF-8 as \xNN per byte; everything else unchanged.
std::string escape_bytes(std::string_view bytes);

// The bytes themselves when they are valid UTF-8 without control characters (tab allowed),
// else escape_bytes of them.
std::string bytes_display_text(std::string_view bytes);

// Typed text to bytes: \" \' \\ \a \b \n \r \t and \xNN; a backslash before anything else
// stays a backslash. unescape_input(escape_bytes(b)) == b for any bytes.
std::string unescape_input(std::string_view text);

// Appends the reply as redis-cli shows it ("(integer) 5", numbered items, "(nil)"), each
// line ended by LF; `indent` is the column where nested items' later lines start. Once `out`
// is longer than `limit` bytes the items still to come are left out (what is written is the
// start of the whole text), so a caller keeping only a start need not render everything.
void resp_to_text(const RespValue& value, std::size_t indent, std::string& out,
                  std::size_t limit = SIZE_MAX);

}  // namespace tavoln::db
