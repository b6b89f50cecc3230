// mysql_refuse_local_files: the handler that answers every file request with a refusal.
#include "db/mysql/local_files.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "db/mysql/libmariadb_loader.h"

namespace tavoln::db {

namespace {

// Installs local-infile callbacks whose init step fails, so no file is opened and the error
// callback supplies the message and code.
constexpr std::string_view kRefusedText = "o servidor pediu um arquivo deste computador: recusado";

int refuse_init(void** ptr, const char*, void*) {
  *ptr = nullptr;
  return 1;
}
int refuse_read(void*, char*, unsigned int) { return -1; }

}  // namespace

// Nothing to free: the state is null or a source owned by the caller that started the load.
void mysql_local_file_end(void*) {}

int mysql_local_file_refused(void*, char* message, unsigned int size) {
  if (size > 0) {
    // One byte is kept for the terminator: size 10 copies 9 bytes and ends at message[9]. At size
    // 0 the subtraction would wrap.
    const std::size_t n = std::min<std::size_t>(size - 1, kRefusedText.size());
    std::memcpy(message, kRefusedText.data(), n);
    message[n] = '\0';
  }
  return CR_UNKNOWN_ERROR;
}

void mysql_refuse_local_files(st_mysql* client) {
  // After a load this also drops the session's pointer to that load's source, a local about to go
  // out of scope.
  libmariadb().mysql_set_local_infile_handler(
      client, refuse_init, refuse_read, mysql_local_file_end, mysql_local_file_refused, nullptr);
}

}  // namespace tavoln::db
