// The session's answer to a server asking for one of this computer's files (LOAD DATA LOCAL):
// refused, unless the import's own stream is serving its text for the one statement it sent.
#pragma once

struct st_mysql;

namespace tavoln::db {

// Makes the session refuse every file request: done on connecting, since the capability to
// answer one at all is agreed then.
void mysql_refuse_local_files(st_mysql* client);

// The refusing handler's end and error callbacks, which a serving handler shares.
void mysql_local_file_end(void* state);
int mysql_local_file_refused(void* state, char* message, unsigned int size);

}  // namespace tavoln::db
