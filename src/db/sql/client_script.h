// What the client programs do to a script before a server sees its statements: the mariadb
// client's versioned comments, and psql's backslash lines and COPY ... FROM STDIN data. Used
// by the SQL-script import; pure functions, callable from any thread; offsets are bytes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql/splitter.h"

namespace tavoln::db {

// The server a MySQL script runs on: its version as a versioned comment writes it (5.7.44 is
// 50744, 10.11.6 is 101106), whether it is MariaDB, the one that reads "/*M!", and the
// database the script runs in.
struct MysqlScriptServer {
  std::uint32_t version = 0;
  bool mariadb = false;
  std::string database;
};

// The statement as that server reads it. A versioned comment the server runs loses its
// marker and its "*/" and its body is read as code: "/*!NNNNN" up to the server's version
// (MariaDB reads a sixth digit, 100100, and skips MySQL's 50700 to 99999 but in "/*M!"),
// "/*!" without a version, and on MariaDB "/*M!NNNNNN". One "*/" ends the body whatever
// opened inside it; a skipped versioned comment holds one level of "/* */". The others become
// a space, and plain comments stay. A comment left open is an error: the server refuses the
// statement.
std::expected<std::string, std::string> mysql_statement_as_run(std::string_view statement,
                                                               const MysqlScriptServer& server);

// The database a MySQL "USE" statement names, unquoted, when it is not `current`: the rest of
// the script would run there.
std::optional<std::string> mysql_use_of_another_database(std::string_view statement,
                                                         std::string_view current);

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

// Follows a PostgreSQL script fed in pieces of any size as psql reads it, keeping only its
// state: whether a line starts where psql takes a backslash for one of its commands, or
// inside a literal, a quoted name, a comment, a dollar quote or a COPY ... FROM STDIN's data
// (psql's rules, as PsqlScriptReader reads a whole text). Memory is bounded: only a COPY or
// SET statement's text is kept, up to kPsqlKeptStatement bytes.
class PsqlLineTracker {
 public:
  // Reads the next bytes of the script.
  void feed(std::string_view bytes);
  // Right after a line feed (or before the first byte): whether psql reads a "\" here as the
  // start of one of its commands.
  bool at_command_line() const { return mode_ == Mode::Code; }

 private:
  enum class Mode : std::uint8_t {
    Code,
    LineComment,
    BlockComment,
    Quote,
    DoubleQuote,
    Dollar,
    Command,   // a backslash command, to the end of its line
    CopyData,  // the lines after a COPY ... FROM STDIN, up to "\."
    CopyRest,  // the rest of the COPY's line, which psql leaves unread until the data ends
  };
  void code_byte(char c);
  void end_word();
  void end_statement();
  void keep(char c);

  Mode mode_ = Mode::Code;
  char pending_ = 0;  // Code: a "-" or "/" that may open a comment; comments: "*" or "/"
  std::uint32_t depth_ = 0;  // nested block comments
  bool escapes_ = false;  // Quote: a backslash escapes the next byte (E'', or
                          // standard_conforming_strings off)
  bool escaped_ = false;  // the byte after such a backslash
  bool quote_closing_ = false;  // a closing quote seen: a second one is a doubled quote
  bool backslash_quotes_ = false;
  std::optional<bool> backslash_next_line_;  // a SET of standard_conforming_strings
  std::string tag_;  // Dollar: the "$tag$" that ends it
  std::size_t tag_matched_ = 0;
  bool in_tag_ = false;  // Code: a "$" read, its tag so far in tag_
  std::string word_;  // Code: the word being read, lower-cased
  bool in_word_ = false;
  bool word_long_ = false;  // longer than any word looked for
  bool first_word_next_ = false;  // the word being read is the statement's first code
  // The statement so far: its first word, its words for psql's BEGIN ... END heuristic, the
  // parentheses and BEGIN blocks its ";" must be outside.
  std::string first_word_;
  bool has_code_ = false;
  std::uint32_t words_ = 0;
  std::array<char, 4> heads_{};
  std::uint32_t parens_ = 0;
  std::uint32_t begins_ = 0;
  std::string kept_;  // a COPY's or SET's text
  bool keeping_ = false;
  bool kept_whole_ = true;
  std::string copy_line_;  // CopyData: the start of the line, to tell "\."
  bool copy_line_open_ = true;  // CopyData: copy_line_ holds the whole line so far
};

inline constexpr std::size_t kPsqlKeptStatement = 1 << 18;

// Whether a PostgreSQL statement is COPY ... FROM STDIN (the client sends the data).
bool is_copy_from_stdin(std::string_view statement);

// The table a COPY statement names, as written ("public.clientes"), at most 200 bytes.
std::string copy_target_text(std::string_view statement);

// The command word of a psql backslash line ("\copy" of "\copy t from f").
std::string_view psql_command_word(std::string_view line);

}  // namespace tavoln::db
