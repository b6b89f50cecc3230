// mysql_load_data: the escaped stream, the handler that serves it, the refusing handler.
#include "db/mysql/load_data.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "db/mysql/connection.h"
#include "db/sql/quoting.h"

namespace tavoln::db {

namespace {

constexpr std::string_view kRefusedText = "o servidor pediu um arquivo deste computador: recusado";

// The one source the handler serves, for the one statement that asked for it.
struct LoadSource {
  std::string_view text;
  std::size_t offset = 0;
  bool opened = false;
};

int refuse_init(void** ptr, const char*, void*) {
  *ptr = nullptr;
  return 1;
}
int refuse_read(void*, char*, unsigned int) { return -1; }
void refuse_end(void*) {}
int refuse_error(void*, char* message, unsigned int size) {
  if (size > 0) {
    const std::size_t n = std::min<std::size_t>(size - 1, kRefusedText.size());
    std::memcpy(message, kRefusedText.data(), n);
    message[n] = '\0';
  }
  return CR_UNKNOWN_ERROR;
}

int source_init(void** ptr, const char*, void* userdata) {
  // The file name the server sends is not looked at: only our text goes, and only once.
  auto* source = static_cast<LoadSource*>(userdata);
  *ptr = source;
  if (!source || source->opened) return 1;
  source->opened = true;
  return 0;
}
int source_read(void* ptr, char* buf, unsigned int size) {
  auto* source = static_cast<LoadSource*>(ptr);
  const std::size_t n = std::min<std::size_t>(size, source->text.size() - source->offset);
  std::memcpy(buf, source->text.data() + source->offset, n);
  source->offset += n;
  return static_cast<int>(n);
}

// The escape sequence of each byte that needs one, 0 for the others.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\0'] = '0';
  table['\\'] = '\\';
  return table;
}();

}  // namespace

void mysql_load_append_escaped(std::string& out, std::string_view value) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char e = kEscapes[static_cast<unsigned char>(value[i])];
    if (e == 0) continue;
    out.append(value.data() + start, i - start);
    out.push_back('\\');
    out.push_back(e);
    start = i + 1;
  }
  out.append(value.data() + start, value.size() - start);
}

std::vector<std::vector<MysqlParam>> mysql_load_parse(std::string_view text, std::size_t width) {
  std::vector<std::vector<MysqlParam>> rows;
  std::vector<MysqlParam> row;
  std::string field;
  bool escaped_null = false;
  auto end_field = [&] {
    if (escaped_null && field.empty()) row.emplace_back(std::monostate{});
    else row.emplace_back(std::move(field));
    field.clear();
    escaped_null = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      const char n = text[++i];
      switch (n) {
        case 't': field.push_back('\t'); break;
        case 'n': field.push_back('\n'); break;
        case 'r': field.push_back('\r'); break;
        case '0': field.push_back('\0'); break;
        case 'N': escaped_null = true; break;
        default: field.push_back(n); break;
      }
    } else if (c == '\t') {
      end_field();
    } else if (c == '\n') {
      end_field();
      row.resize(width);
      rows.push_back(std::exchange(row, {}));
    } else {
      field.push_back(c);
    }
  }
  return rows;
}

std::expected<MysqlLoadOutcome, MysqlError> mysql_load_data(st_mysql* client,
                                                            std::string_view table,
                                                            const std::vector<std::string>& columns,
                                                            std::string_view text) {
  std::string names;
  for (const std::string& c : columns) {
    if (!names.empty()) names += ", ";
    names += quote_ident(DbKind::Mysql, c);
  }
  const std::string sql = fmt::format(
      "LOAD DATA LOCAL INFILE 'tavoln-import' INTO TABLE {} CHARACTER SET utf8mb4 FIELDS "
      "TERMINATED BY '\\t' ENCLOSED BY '' ESCAPED BY '\\\\' LINES STARTING BY '' TERMINATED BY "
      "'\\n' ({})",
      quote_ident(DbKind::Mysql, table), names);
  LoadSource source{text};
  mysql_set_local_infile_handler(client, source_init, source_read, refuse_end, refuse_error,
                                 &source);
  const int failed = mysql_real_query(client, sql.data(), sql.size());
  // Back to refusing before anything else runs: `source` ends here.
  mysql_refuse_local_files(client);
  if (failed != 0) return std::unexpected(mysql_error_of(client));
  return MysqlLoadOutcome{mysql_affected_rows(client), mysql_warning_count(client)};
}

void mysql_refuse_local_files(st_mysql* client) {
  mysql_set_local_infile_handler(client, refuse_init, refuse_read, refuse_end, refuse_error,
                                 nullptr);
}

bool mysql_local_files_disabled(const MysqlError& error) {
  // ER_NOT_ALLOWED_COMMAND, ER_LOAD_INFILE_CAPABILITY_DISABLED.
  return error.code == 1148 || error.code == 4166;
}

}  // namespace tavoln::db
