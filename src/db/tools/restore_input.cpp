// The first bytes' look, the check against the target engine, and psql's restricted script.
#include "db/tools/restore_input.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "db/base/parse_int.h"
#include "db/base/utf8.h"
#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"
#include "platform/secure_random.h"

namespace tavoln::db {

namespace fs = std::filesystem;

namespace {

// Takes '\r', space and tab but not '\n', so callers cut at the line feed first. A file with CRLF
// line ends then matches the same markers. The result is a view into the caller's buffer.
std::string_view trimmed_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  return line;
}

// What one line of a file's head tells, by the habits of each engine's dump program.
DumpKind line_kind(std::string_view line) {
  // A cluster dump counts as PostgresScript here. starts_as_pg_dump later tells it apart from a
  // single database's dump.
  if (line.starts_with("-- PostgreSQL database dump") ||
      line.starts_with("-- PostgreSQL database cluster dump") || line.starts_with("\\restrict ") ||
      line.starts_with("\\connect ") ||
      line.starts_with("SELECT pg_catalog.set_config('search_path'"))
    return DumpKind::PostgresScript;
  if (line.starts_with("-- MySQL dump")) return DumpKind::MysqlScript;
  if (line.starts_with("-- MariaDB dump") || line.starts_with("/*M!999999\\- enable the sandbox"))
    return DumpKind::MariadbScript;
  // These session lines name no program, so they decide only when no earlier line did: sniff_dump
  // stops at the first line that tells.
  if (line.starts_with("/*!40101 SET @OLD_CHARACTER_SET_CLIENT") ||
      line.starts_with("/*!40014 SET @OLD_UNIQUE_CHECKS"))
    return DumpKind::MysqlScript;
  if (line == "PRAGMA foreign_keys=OFF;") return DumpKind::SqliteScript;
  return DumpKind::Unknown;
}

bool is_key_text(std::string_view key) {
  if (key.empty() || key.size() > 256) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The space at the end is part of the prefix: "\restrict abc" leaves "abc" after 10 characters,
// and a longer command name does not match.
constexpr std::string_view kRestrict = "\\restrict ";
constexpr std::string_view kUnrestrict = "\\unrestrict ";
// A held line start longer than this is no pg_dump key line: it passes as it is.
constexpr std::size_t kHeldLimit = 300;

// pg_dump's comment lines around a plain script: a file that lacks the last was cut.
constexpr std::string_view kPgDumpStart = "-- PostgreSQL database dump";
constexpr std::string_view kPgDumpEnd = "-- PostgreSQL database dump complete";
// How many bytes of a file's end are read for pg_dump's last lines.
constexpr std::size_t kTailBytes = 4096;

// The lines of `text`, their line-end spaces dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. Empty lines are kept, but a final '\n'
  // adds none: "a\n\nb\n" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(trimmed_end(text.substr(start)));
      break;
    }
    lines.push_back(trimmed_end(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

// A pg_dump script, not pg_dumpall's, whose databases' parts have the same first lines (and
// whose \connect lines psql refuses).
bool starts_as_pg_dump(std::string_view head) {
  // The last line may be cut by the head's end.
  const std::size_t last = head.rfind('\n');
  if (last == std::string_view::npos) return false;
  bool dump = false;
  for (std::string_view line : lines_of(head.substr(0, last + 1))) {
    if (line.starts_with("-- PostgreSQL database cluster dump")) return false;
    // Equality, not a prefix test: kPgDumpEnd begins with the same words and would otherwise count
    // as a start.
    if (line == kPgDumpStart) dump = true;
  }
  return dump;
}

// pg_dump ends a script with "--", "-- PostgreSQL database dump complete", "--" and, since
// 15.14, its \unrestrict line.
bool ends_as_pg_dump(std::string_view tail) {
  // The tail may begin in the middle of a line. That does no harm, as only the last lines are
  // looked at.
  std::vector<std::string_view> lines = lines_of(tail);
  auto drop_blank = [&] {
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
  };
  drop_blank();
  // At most one such line is dropped, and its key is not compared with anything.
  if (!lines.empty() && lines.back().starts_with(kUnrestrict)) lines.pop_back();
  drop_blank();
  return lines.size() >= 2 && lines.back() == "--" && lines[lines.size() - 2] == kPgDumpEnd;
}

// A pg_dump --create script opens by creating its database (after dropping it, with
// --clean) and going into it with \connect.
bool creates_its_database(std::string_view head) {
  const std::size_t last = head.rfind('\n');
  if (last == std::string_view::npos) return false;
  const std::string_view whole = head.substr(0, last + 1);
  // Going piece by piece looks only at how each statement begins, where a plain text search would
  // also hit these words inside a comment or a literal. The spans are offsets into `whole`, so
  // their text must be taken from that same view.
  PsqlScriptReader reader(whole);
  while (std::optional<PsqlPiece> piece = reader.next()) {
    if (piece->kind != PsqlPieceKind::Statement) continue;
    const std::vector<std::string> words =
        significant_tokens(piece->span.text(whole), 2, DbKind::Postgres);
    if (words.size() == 2 && (words[0] == "CREATE" || words[0] == "DROP") && words[1] == "DATABASE")
      return true;
  }
  return false;
}

// Reads the last kTailBytes of a stream that check_restore_file has already read from, or the
// whole file when it is shorter.
std::string file_tail(std::ifstream& in) {
  // Reading the head of a file shorter than kDumpSniffBytes sets the end and fail bits, and with
  // the fail bit set the seek below would do nothing.
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return {};
  // A file of 10000 bytes is read from 5904 on; one of 3000 bytes from 0.
  const std::streamoff from = size > static_cast<std::streamoff>(kTailBytes)
                                  ? size - static_cast<std::streamoff>(kTailBytes)
                                  : 0;
  in.seekg(from);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  tail.resize(static_cast<std::size_t>(in.gcount()));
  return tail;
}

}  // namespace

DumpKind sniff_dump(std::string_view head) {
  if (head.starts_with("PGDMP")) return DumpKind::PostgresArchive;
  // The length is given because the header's 16th byte is a NUL, where a string_view made from the
  // bare literal would end.
  if (head.starts_with(std::string_view("SQLite format 3\0", 16))) return DumpKind::SqliteFile;
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t end = head.find('\n', start);
    // A line cut off by the end of the head is not judged.
    if (end == std::string_view::npos) break;
    const DumpKind kind = line_kind(trimmed_end(head.substr(start, end - start)));
    if (kind != DumpKind::Unknown) return kind;
    start = end + 1;
  }
  return DumpKind::Unknown;
}

std::expected<void, std::string> check_restore_file(const fs::path& file, DbKind target,
                                                    bool plain_script) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string head(kDumpSniffBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A short file fills only part of the buffer. Without this the zero bytes behind it would be
  // judged as text.
  head.resize(static_cast<std::size_t>(in.gcount()));
  const DumpKind kind = sniff_dump(head);
  const bool postgres = kind == DumpKind::PostgresScript || kind == DumpKind::PostgresArchive;
  const bool mysql = kind == DumpKind::MysqlScript || kind == DumpKind::MariadbScript;
  if (postgres && target != DbKind::Postgres)
    return std::unexpected(std::string("O arquivo parece ser um backup de PostgreSQL"));
  // Both dump kinds pass for DbKind::Mysql, so a MariaDB backup may go into a MySQL server and the
  // other way round; the kind only chooses the message.
  if (mysql && target != DbKind::Mysql)
    return std::unexpected(std::string(kind == DumpKind::MysqlScript
                                           ? "O arquivo parece ser um backup de MySQL"
                                           : "O arquivo parece ser um backup de MariaDB"));
  // An SQLite target is done here: the refusals below are for the servers, and the SQLite kinds
  // they name are its own.
  if (target == DbKind::Sqlite) return {};
  if (kind == DumpKind::SqliteFile)
    return std::unexpected(std::string("O arquivo parece ser um banco SQLite"));
  if (kind == DumpKind::SqliteScript)
    return std::unexpected(std::string("O arquivo parece ser um backup de SQLite"));
  if (kind == DumpKind::PostgresArchive && plain_script)
    return std::unexpected(
        std::string("O arquivo é um backup no formato do pg_dump: ele é restaurado pelo "
                    "pg_restore, com a extensão .dump"));
  // Only a script that opens as pg_dump's is held to pg_dump's ending. One from another tool, or
  // written by hand, has no such last line and passes.
  if (target == DbKind::Postgres && plain_script && starts_as_pg_dump(head)) {
    if (creates_its_database(head))
      return std::unexpected(std::string(
          "O arquivo foi feito pelo pg_dump com --create: ele cria o próprio banco de dados e "
          "se conecta a ele, o que a restauração dentro deste banco não faz; use um backup "
          "feito sem --create"));
    if (!ends_as_pg_dump(file_tail(in)))
      return std::unexpected(std::string(
          "O arquivo parece cortado: um backup do pg_dump termina com a linha \"-- PostgreSQL "
          "database dump complete\", que falta neste, e nada foi restaurado"));
  }
  return {};
}

std::expected<void, std::string> check_mysql_restore_database(const fs::path& file,
                                                              std::string_view database) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string head(kDumpSniffBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  // A statement cut off by the end of the head is not judged.
  if (static_cast<std::size_t>(in.gcount()) == kDumpSniffBytes)
    head.resize(head.rfind('\n') == std::string::npos ? 0 : head.rfind('\n') + 1);
  for (const StatementSpan& span : split_statements(head, DbKind::Mysql)) {
    // A result holds the other database's name; a USE of the chosen one gives none. The first
    // statement that goes elsewhere ends the check.
    const auto other = mysql_use_of_another_database(span.text(head), database);
    if (!other) continue;
    constexpr std::size_t kShown = 200;
    return std::unexpected(fmt::format(
        "O arquivo passa para o banco \"{}\" com USE (como faz um backup do mariadb-dump com "
        "--databases ou --all-databases), e a restauração grava só no banco \"{}\"; use um "
        "backup feito sem essas opções",
        utf8_lossy(other->substr(0, kShown)), utf8_lossy(database.substr(0, kShown))));
  }
  return {};
}

PsqlScriptFilter::PsqlScriptFilter(std::string key) : key_(std::move(key)) {}

// Must reach psql before anything feed gives. Its one line is not shown to lines_, which follows
// the file alone, and is the one file_line_of_psql takes off again.
std::string PsqlScriptFilter::prologue() const { return std::string(kRestrict) + key_ + "\n"; }

void PsqlScriptFilter::decide(std::string& out) {
  const std::string_view line = trimmed_end(
      std::string_view(held_).substr(0, held_.ends_with('\n') ? held_.size() - 1 : held_.size()));
  bool blank = false;
  if (file_key_.empty() && line.starts_with(kRestrict) &&
      is_key_text(line.substr(kRestrict.size()))) {
    // `line` is a view into held_, which is cleared below, so the key needs its own copy.
    file_key_ = std::string(line.substr(kRestrict.size()));
    blank = true;
  } else if (!file_key_.empty() && line.starts_with(kUnrestrict) &&
             line.substr(kUnrestrict.size()) == file_key_) {
    blank = true;
  }
  if (!blank) out += held_;
  else if (held_.ends_with('\n')) out += '\n';
  // The tracker gets the file's own bytes even when the line went out empty, and gets them before
  // the next line start asks at_command_line.
  lines_.feed(held_);
  held_.clear();
}

// Pieces may be cut anywhere, since state_ and held_ last between calls. "\restr" appends nothing
// and is held; "ict abc\n" then completes the line, file_key_ becomes "abc" and only "\n" goes
// out.
void PsqlScriptFilter::feed(std::string_view bytes, std::string& out) {
  while (!bytes.empty()) {
    switch (state_) {
      case State::LineStart:
        // Only where psql reads a backslash as its command: not in a literal's, a comment's,
        // a dollar quote's or a COPY's lines, which reach the server as they are.
        if (bytes.front() == '\\' && lines_.at_command_line()) {
          // No byte is taken on a change of state: Held reads the backslash again and puts it in
          // held_.
          state_ = State::Held;
          continue;
        }
        state_ = State::Pass;
        continue;
      case State::Pass: {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
          out.append(bytes);
          lines_.feed(bytes);
          return;
        }
        out.append(bytes.substr(0, end + 1));
        // Output and tracker advance together through the '\n', so at_command_line answers for the
        // line that comes next.
        lines_.feed(bytes.substr(0, end + 1));
        bytes.remove_prefix(end + 1);
        state_ = State::LineStart;
        continue;
      }
      case State::Held: {
        const std::size_t end = bytes.find('\n');
        const std::size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
        held_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (held_.ends_with('\n')) {
          decide(out);
          state_ = State::LineStart;
        } else if (held_.size() > kHeldLimit) {
          // Too long for a key line, so the start goes out and Pass carries the rest of the line;
          // this is what bounds held_.
          out += held_;
          lines_.feed(held_);
          held_.clear();
          state_ = State::Pass;
        }
        continue;
      }
    }
  }
}

void PsqlScriptFilter::finish(std::string& out) {
  if (state_ == State::Held) decide(out);
  state_ = State::LineStart;
}

std::string psql_restrict_key() {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 32> bytes{};
  // An empty key means failure. The caller must check for it before building a filter, as
  // psql_script_feed does.
  if (!platform::system_random().fill(bytes)) return {};
  std::string key;
  key.reserve(bytes.size());
  // 62 letters: the small bias of a modulo does not matter for a key nobody can read.
  for (std::uint8_t b : bytes) key += kAlphabet[b % kAlphabet.size()];
  return key;
}

std::string file_line_of_psql(std::string_view line) {
  constexpr std::string_view kPrefix = "psql:<stdin>:";
  if (!line.starts_with(kPrefix)) return std::string(line);
  const std::string_view rest = line.substr(kPrefix.size());
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::string(line);
  const auto n = parse_int<unsigned long long>(rest.substr(0, colon));
  if (!n || *n < 2) return std::string(line);
  return std::string(kPrefix) + std::to_string(*n - 1) + std::string(rest.substr(colon));
}

}  // namespace tavoln::db
