// What the client programs do to a script before a server sees its statements: the mariadb
// client's versioned comments, and psql's backslash lines and COPY ... FROM STDIN data. Used
// by the SQL-script import; pure functions, callable from any thread; offsets are bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql/splitter.h"

namespace tavoln::db {

// The server a MySQL script runs on: its version as a versioned comment writes it (5.7.44 is
// 50744, 10.11.6 is 101106) and whether it is MariaDB, the one that reads "/*M!".
struct MysqlScriptServer {
  std::uint32_t version = 0;
  bool mariadb = false;
};

// The statement as that server reads it: each "/*!NNNNN …*/" whose version the server has
// reached, every "/*! …*/" without one, and on MariaDB each "/*M!NNNNNN …*/" becomes its body;
// the other versioned comments become a space. Plain comments stay.
std::string mysql_statement_as_run(std::string_view statement, MysqlScriptServer server);

// One piece of a psql script.
enum class PsqlPieceKind : std::uint8_t {
  Statement,  // SQL for the server
  Backslash,  // a psql command line ("\restrict KEY", "\connect db"), span without its line feed
  CopyData,   // the lines after a COPY ... FROM STDIN, without the "\." line ending them
};

struct PsqlPiece {
  PsqlPieceKind kind = PsqlPieceKind::Statement;
  StatementSpan span;
  // CopyData: the text ended before a "\." line did (a cut file).
  bool unterminated = false;
};

// Reads a PostgreSQL script as psql does, one piece at a time: a backslash before a
// statement's code starts a command that ends with its line, and a COPY ... FROM STDIN is
// followed by its data. The text must outlive the reader.
class PsqlScriptReader {
 public:
  explicit PsqlScriptReader(std::string_view text) : text_(text) {}

  // The next piece, or nothing at the end of the text.
  std::optional<PsqlPiece> next();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool copy_data_next_ = false;
  bool backslash_quotes_ = false;  // standard_conforming_strings is off
};

// Whether a PostgreSQL statement is COPY ... FROM STDIN (the client sends the data).
bool is_copy_from_stdin(std::string_view statement);

// The table a COPY statement names, as written ("public.clientes"), at most 200 bytes.
std::string copy_target_text(std::string_view statement);

// The command word of a psql backslash line ("\copy" of "\copy t from f").
std::string_view psql_command_word(std::string_view line);

}  // namespace tavoln::db
