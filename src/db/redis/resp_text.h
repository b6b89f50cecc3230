// Byte strings and replies as text: the escaped form of bytes that are not plain text, the
// display text of key names and values, typed escapes read back into bytes, and a whole reply
// rendered in the numbered style of redis-cli (the console). Pure functions; any thread.
#pragma once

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
// line ended by LF; `indent` is the column where nested items' later lines start.
void resp_to_text(const RespValue& value, std::size_t indent, std::string& out);

}  // namespace tavoln::db
