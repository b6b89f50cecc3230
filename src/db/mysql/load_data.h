// LOAD DATA LOCAL INFILE fed from memory: the escaped text format, the statement, and the
// client-side handler that serves only that text. Blocks on the server; REQUIRES the session
// lock of the client (import background work).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/messages.h"
#include "db/mysql/insert.h"

struct st_mysql;

namespace tavoln::db {

// Appends `value` as one field: tab, newline, carriage return, NUL and backslash escaped.
void mysql_load_append_escaped(std::string& out, std::string_view value);
// The field that stands for NULL.
inline constexpr std::string_view kMysqlLoadNull = "\\N";

// The rows of a text in that format, `width` fields each, values as strings or NULL.
std::vector<std::vector<MysqlParam>> mysql_load_parse(std::string_view text, std::size_t width);

struct MysqlLoadOutcome {
  std::uint64_t rows = 0;  // rows the server wrote
  unsigned warnings = 0;   // values it changed or rows it skipped
};

// Loads `text` into the columns of `table`. Whatever file the server names, it receives this
// text and nothing else; any later request on the session is refused again.
std::expected<MysqlLoadOutcome, MysqlError> mysql_load_data(st_mysql* client,
                                                            std::string_view table,
                                                            const std::vector<std::string>& columns,
                                                            std::string_view text);

// Makes the session refuse every file request: done on connecting, since the capability to
// answer one at all is agreed then.
void mysql_refuse_local_files(st_mysql* client);

// Whether the error says the server (or the session) does not take LOAD DATA LOCAL.
bool mysql_local_files_disabled(const MysqlError& error);

}  // namespace tavoln::db
