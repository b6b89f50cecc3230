// The SQL-script import: the statement loop of MySQL and SQLite scripts, and psql's reading
// of a PostgreSQL one.
#include "db/import/script_import.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/results.h"
#include "db/base/utf8.h"
#include "db/import/mysql_import_writer.h"
#include "db/import/read_ahead.h"
#include "db/sql/client_script.h"
#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// The first `count` significant words of a statement, upper-cased (ASCII).
std::vector<std::string> first_words(std::string_view statement, DbKind kind, std::size_t count) {
  std::vector<std::string> words;
  SqlLexer lexer(statement, kind, 0, false);
  SqlToken token;
  while (words.size() < count && lexer.next(token)) {
    if (token.kind == TokenKind::Whitespace || token.kind == TokenKind::Comment) continue;
    words.push_back(ascii_upper(token.text(statement)));
  }
  return words;
}

// The script's own transaction control, which the run's transaction stands in for. A MariaDB
// "BEGIN NOT ATOMIC" block is a statement of its own and runs, and so does a ROLLBACK TO a
// savepoint of the script's.
bool is_transaction_control(std::string_view statement, DbKind kind, bool& empty) {
  const std::vector<std::string> words = first_words(statement, kind, 3);
  empty = words.empty();
  if (words.empty()) return false;
  const std::string& w = words[0];
  if (w == "BEGIN") return !(words.size() >= 3 && words[1] == "NOT" && words[2] == "ATOMIC");
  if (w == "START") return words.size() >= 2 && words[1] == "TRANSACTION";
  if (w == "ROLLBACK") return std::ranges::find(words, "TO") == words.end();
  return w == "END" || w == "COMMIT" || w == "ABORT";
}

// A savepoint of the script's own (SAVEPOINT, RELEASE, ROLLBACK TO): run as it is, since the
// savepoint a statement may get of its own would end it when released.
bool is_script_savepoint(std::string_view statement, DbKind kind) {
  const std::vector<std::string> words = first_words(statement, kind, 4);
  if (words.empty()) return false;
  if (words[0] == "SAVEPOINT" || words[0] == "RELEASE") return true;
  return words[0] == "ROLLBACK" && std::ranges::find(words, "TO") != words.end();
}

// Where the script's own transaction begins inside the run's: its ROLLBACK goes back to it.
constexpr std::string_view kScriptSavepoint = "tavoln_script";

// Follows the script's own BEGIN, COMMIT and ROLLBACK inside the run's transaction, as
// savepoints: what a ROLLBACK undoes is undone, as under the script's own client. A script
// that ends with its transaction open is rolled back by its client as the session closes, as
// a dump cut before its COMMIT is. On MySQL a BEGIN or a statement that commits by itself ends
// the open transaction, as it does under the mariadb client.
class ScriptTransaction {
 public:
  explicit ScriptTransaction(DbKind kind) : kind_(kind) {}
  // `statement` is transaction control, starting at `start`: the savepoint statements that
  // stand for it, none where the client would only warn (a BEGIN inside the open one, a
  // COMMIT or ROLLBACK with none open).
  std::vector<std::string> saw(std::string_view statement, std::uint64_t start) {
    const std::vector<std::string> words = first_words(statement, kind_, 4);
    if (words.empty()) return {};
    const bool opens = words[0] == "BEGIN" || words[0] == "START";
    const bool undoes = words[0] == "ROLLBACK" || words[0] == "ABORT";
    const bool chains = words.size() >= 3 && words[words.size() - 2] == "AND" &&
                        words.back() == "CHAIN" &&
                        !(words.size() >= 4 && words[words.size() - 3] == "NO");
    const std::string name(kScriptSavepoint);
    std::vector<std::string> out;
    if (opens) {
      if (open_ && kind_ != DbKind::Mysql) return {};
      opened_at_ = start;
      if (!std::exchange(open_, true)) return {"SAVEPOINT " + name};
      return {"RELEASE SAVEPOINT " + name, "SAVEPOINT " + name};
    }
    if (!open_) return {};
    if (undoes) out.push_back("ROLLBACK TO SAVEPOINT " + name);
    out.push_back("RELEASE SAVEPOINT " + name);
    open_ = chains;
    if (chains) out.push_back("SAVEPOINT " + name);
    return out;
  }
  // A statement of the script ran: on MySQL one that commits by itself ended the transaction
  // and its savepoint with it.
  void ran(std::string_view statement) {
    if (open_ && kind_ == DbKind::Mysql && mysql_commits_implicitly(statement)) open_ = false;
  }
  // The run's error when the script left its transaction open.
  std::expected<void, std::string> at_end(std::string_view text) const {
    if (!open_) return {};
    // On MySQL what committed by itself stays, and the run's error says what.
    return std::unexpected(
        fmt::format("Comando da linha {}: a transação que o script abre aqui não termina (falta "
                    "o COMMIT, e o arquivo parece cortado): o cliente do banco a desfaz ao "
                    "fechar, e {}",
                    line_col_at(text, opened_at_).line,
                    kind_ == DbKind::Mysql ? "a importação foi desfeita" : "nada foi importado"));
  }

 private:
  DbKind kind_;
  bool open_ = false;
  std::uint64_t opened_at_ = 0;
};

// A name from the file, shown whole up to a bound.
std::string shown_name(std::string_view name) {
  constexpr std::size_t kMax = 200;
  if (name.size() <= kMax) return std::string(name);
  std::size_t end = kMax;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end)) + "…";
}

constexpr std::string_view kIncompleteText = "está incompleto (faltou um END?)";

// Whether a statement sets the character set the server reads the next statements in: SET
// NAMES, SET CHARACTER SET, SET CHARSET, SET character_set_client (MySQL), SET client_encoding
// (PostgreSQL), each with or without a SESSION or LOCAL and MySQL's "@@".
bool sets_client_charset(std::string_view statement, DbKind kind) {
  const std::vector<std::string> words = first_words(statement, kind, 8);
  if (words.empty() || words[0] != "SET") return false;
  // The words after SET, MySQL's "@" signs dropped: "@@SESSION.character_set_client" reads
  // as SESSION, ".", CHARACTER_SET_CLIENT.
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::size_t letters = words[i].find_first_not_of('@');
    if (letters != std::string::npos) rest.push_back(words[i].substr(letters));
  }
  std::size_t at = 0;
  auto scope = [&] { return at < rest.size() && (rest[at] == "SESSION" || rest[at] == "LOCAL"); };
  if (scope()) ++at;
  if (at < rest.size() && rest[at] == ".") ++at;
  if (at >= rest.size()) return false;
  const std::string& name = rest[at];
  if (name == "CHARACTER") return at + 1 < rest.size() && rest[at + 1] == "SET";
  return name == "NAMES" || name == "CHARSET" || name == "CHARACTER_SET_CLIENT" ||
         name == "CLIENT_ENCODING";
}

// Whether the script says which character set its bytes are in, as its engine's client would
// run it.
bool names_its_charset(std::string_view bytes, DbKind kind, const MysqlScriptServer& server) {
  if (kind == DbKind::Postgres) {
    PsqlScriptReader pieces(bytes);
    while (std::optional<PsqlPiece> piece = pieces.next())
      if (piece->kind == PsqlPieceKind::Statement &&
          sets_client_charset(piece->span.text(bytes), kind))
        return true;
    return false;
  }
  if (kind != DbKind::Mysql) return false;  // SQLite takes a script's bytes as they are
  for (const StatementSpan& span : split_statements(bytes, kind)) {
    // "/*!40101 SET NAMES utf8mb4 */" sets it where the server runs what the comment holds.
    auto as_run = mysql_statement_as_run(span.text(bytes), server);
    if (as_run && sets_client_charset(*as_run, kind)) return true;
  }
  return false;
}

// Bytes no Windows-1252 text holds: control characters other than tab, line ends, form feed
// and DOS's end-of-file mark, DEL, and the five the code page leaves unassigned. A script with
// one carries binary values (a dump's BLOBs), which no reading as text may change.
bool holds_binary(std::string_view bytes) {
  return std::ranges::any_of(bytes, [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20) return c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A;
    return c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
  });
}

// True when the bytes hold a multi-byte UTF-8 character: a UTF-8 text with a stray byte (a
// value of raw bytes in a dump), which Windows-1252 text practically never shows.
bool holds_utf8_sequence(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) continue;
    std::uint32_t cp = 0;
    if (decode_utf8(bytes, i, cp) > 1) return true;
  }
  return false;
}

// The script's text as its engine's client sends it: the bytes as they are, to be read in the
// character set the session has or the script sets, never a string literal transcoded. Only a
// script that is not UTF-8, names no character set and holds no binary value nor a UTF-8
// character is taken as the Windows-1252 text it most likely is.
std::string script_text(std::string bytes, DbKind kind, const MysqlScriptServer& server) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  if (is_valid_utf8(bytes) || holds_binary(bytes) || holds_utf8_sequence(bytes) ||
      names_its_charset(bytes, kind, server))
    return bytes;
  return decode_windows1252(bytes);
}

bool cancelled(const std::shared_ptr<ImportProgress>& progress) {
  return progress && progress->cancelled.load(std::memory_order_relaxed);
}

// One run's counts and the error policy over the script's text.
class ScriptRun {
 public:
  ScriptRun(std::string_view text, const ImportOptions& options,
            std::shared_ptr<ImportProgress> progress)
      : text_(text), options_(options), progress_(std::move(progress)) {}

  // A failed statement: the run's error under Abort, else counted and kept.
  std::expected<void, std::string> fail(std::uint64_t start, std::string_view message) {
    // A server's message may quote the script's bytes, or come in the character set it set.
    std::string error =
        utf8_lossy(fmt::format("Comando da linha {}: {}", line_col_at(text_, start).line, message));
    if (options_.on_error == ImportErrorPolicy::Abort) return std::unexpected(std::move(error));
    ++result.error_count;
    if (result.errors.size() < kImportErrorTextsKept) result.errors.push_back(std::move(error));
    return {};
  }
  void done_one() {
    ++result.commands;
    if (progress_) progress_->rows.store(result.commands, std::memory_order_relaxed);
  }
  // False once the dialog asked to stop; marks the text read up to `offset`.
  bool go_on(std::uint64_t offset) {
    if (cancelled(progress_)) return false;
    if (progress_) progress_->done.store(offset, std::memory_order_relaxed);
    return true;
  }

  ImportResult result;

 private:
  std::string_view text_;
  const ImportOptions& options_;
  std::shared_ptr<ImportProgress> progress_;
};

// The pieces of a script as the reading thread cut them.
struct PieceChunk {
  std::vector<PsqlPiece> pieces;
  std::optional<std::string> error;  // the reading stopped with it after these pieces
  bool last = false;                 // nothing follows
  bool text_ready = false;           // the script's text is read and decoded

  std::size_t weight() const { return pieces.size() * sizeof(PsqlPiece); }
  void clear() {
    pieces.clear();
    error.reset();
    last = false;
    text_ready = false;
  }
};

// The script read whole, decoded and cut into statements (psql's pieces on PostgreSQL) on a
// thread of its own, handed over to the run's thread a chunk at a time. Used on the run's
// thread; the text stays put once read.
class ScriptPieces {
 public:
  ScriptPieces(ImportBufReader& reader, const ImportOptions& options, DbKind kind,
               MysqlScriptServer server, std::shared_ptr<ImportProgress> progress)
      : reader_(reader),
        options_(options),
        kind_(kind),
        server_(std::move(server)),
        progress_(std::move(progress)) {}

  // Waits for the whole text: the reading's error, or the text the pieces are spans of.
  std::expected<std::string_view, std::string> text() {
    if (!thread_.start([this] { read(); })) {
      alone_ = true;  // no thread to be had: the script is read and cut on this one
      read();
    }
    chunk_ = take();
    if (!chunk_.text_ready) return std::unexpected(chunk_.error.value_or(std::string()));
    return std::string_view(text_);
  }
  // The next piece, none at the end; REQUIRES: text() gave the text.
  std::expected<std::optional<PsqlPiece>, std::string> next() {
    for (;;) {
      if (at_ < chunk_.pieces.size()) return chunk_.pieces[at_++];
      if (chunk_.error) return std::unexpected(*chunk_.error);
      if (chunk_.last) return std::nullopt;
      if (!alone_) queue_.recycle(std::move(chunk_));
      chunk_ = take();
      at_ = 0;
    }
  }

 private:
  bool cancelled() const {
    return queue_.stopping() || (progress_ && progress_->cancelled.load(std::memory_order_relaxed));
  }
  PieceChunk take() {
    if (!alone_) return queue_.pop();
    PieceChunk chunk = std::move(alone_chunks_.front());
    alone_chunks_.pop_front();
    return chunk;
  }
  bool hand_over(PieceChunk&& chunk) {
    if (!alone_) return queue_.push(std::move(chunk));
    alone_chunks_.push_back(std::move(chunk));
    return true;
  }
  // The reading thread: the text, then its pieces, ending with a last chunk.
  void read() {
    PieceChunk chunk = alone_ ? PieceChunk() : queue_.spare();
    auto end = [&](std::optional<std::string> error) {
      chunk.error = std::move(error);
      chunk.last = true;
      (void)hand_over(std::move(chunk));
    };
    // Read whole, a buffer at a time with a look at the cancel, up to the limit.
    std::string bytes;
    for (;;) {
      if (cancelled()) return end(std::string(kImportCancelledText));
      auto buf = reader_.fill_buf();
      if (!buf) return end(buf.error());
      if (buf->empty()) break;
      if (buf->size() > options_.limits.script - bytes.size())
        return end(import_script_too_big(options_.limits.script));
      bytes.append(*buf);
      reader_.consume(buf->size());
    }
    text_ = script_text(std::move(bytes), kind_, server_);
    if (progress_) {
      progress_->total.store(std::max<std::uint64_t>(text_.size(), 1), std::memory_order_relaxed);
      progress_->done.store(0, std::memory_order_relaxed);
    }
    chunk.text_ready = true;
    auto add = [&](const PsqlPiece& piece) {
      chunk.pieces.push_back(piece);
      if (chunk.pieces.size() < kChunkRecords) return true;
      if (!hand_over(std::move(chunk))) return false;
      chunk = alone_ ? PieceChunk() : queue_.spare();
      chunk.text_ready = true;
      return !cancelled();
    };
    if (kind_ == DbKind::Postgres) {
      PsqlScriptReader pieces(text_);
      while (std::optional<PsqlPiece> piece = pieces.next())
        if (!add(*piece)) return end(std::string(kImportCancelledText));
    } else {
      for (const StatementSpan& span : split_statements(text_, kind_))
        if (!add({PsqlPieceKind::Statement, span, false}))
          return end(std::string(kImportCancelledText));
    }
    end(std::nullopt);
  }

  ImportBufReader& reader_;
  const ImportOptions& options_;
  DbKind kind_;
  MysqlScriptServer server_;
  std::shared_ptr<ImportProgress> progress_;
  std::string text_;  // written by the reading thread before its first chunk
  bool alone_ = false;
  std::deque<PieceChunk> alone_chunks_;
  PieceChunk chunk_;  // the one being run
  std::size_t at_ = 0;
  AheadQueue<PieceChunk> queue_;
  AheadThread<PieceChunk> thread_{queue_};  // last: joined before what it reads goes
};

// Runs the savepoint statements that stand for the script's own transaction control, or its
// own savepoint statement (counted as a command of the script).
std::expected<void, std::string> run_marks(ImportWriter& writer, ScriptRun& run,
                                           std::uint64_t start,
                                           const std::vector<std::string>& marks) {
  for (const std::string& mark : marks) {
    if (auto ran = writer.run_script_mark(mark); !ran) return run.fail(start, ran.error());
  }
  return {};
}
std::expected<void, std::string> run_savepoint(ImportWriter& writer, ScriptRun& run,
                                               std::uint64_t start, std::string_view statement) {
  if (auto ran = writer.run_script_mark(statement); !ran) return run.fail(start, ran.error());
  run.done_one();
  return {};
}

std::expected<ImportResult, std::string> split_script(ImportWriter& writer, std::string_view text,
                                                      ScriptPieces& pieces, ScriptRun& run) {
  const DbKind kind = writer.kind();
  const MysqlScriptServer server = writer.script_server();
  // The start of a statement the engine found unfinished.
  bool incomplete = false;
  std::uint64_t incomplete_start = 0;
  std::string as_run;
  ScriptTransaction transaction(kind);
  for (;;) {
    TAVOLN_TRY(const std::optional<PsqlPiece> piece, pieces.next());
    if (!piece) break;
    const StatementSpan& span = piece->span;
    if (!run.go_on(span.end)) return std::unexpected(std::string(kImportCancelledText));
    const std::uint64_t start = incomplete ? incomplete_start : span.start;
    std::string_view statement =
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(span.end - start));
    if (kind == DbKind::Mysql) {
      // What the server would run of the dump's "/*!40101 SET …*/" and "/*!50001 CREATE VIEW";
      // the writers then see the statement's real first words.
      auto read = mysql_statement_as_run(statement, server);
      if (!read) {
        incomplete = false;
        if (auto ok = run.fail(start, read.error()); !ok) return std::unexpected(ok.error());
        continue;
      }
      as_run = std::move(*read);
      statement = as_run;
      if (auto other = mysql_use_of_another_database(statement, server.database)) {
        const std::string message = fmt::format(
            "o comando USE não é aceito: ele levaria o resto do script para o banco \"{}\", e a "
            "importação roda só no banco \"{}\"",
            shown_name(*other), shown_name(server.database));
        if (auto ok = run.fail(start, message); !ok) return std::unexpected(ok.error());
        continue;
      }
    }
    if (!incomplete) {
      bool empty = false;
      if (is_transaction_control(statement, kind, empty)) {
        TAVOLN_CHECK(run_marks(writer, run, start, transaction.saw(statement, start)));
        continue;
      }
      if (empty) continue;
    }
    if (!incomplete && is_script_savepoint(statement, kind)) {
      TAVOLN_CHECK(run_savepoint(writer, run, start, statement));
      continue;
    }
    auto outcome = writer.execute_statement(statement);
    if (!outcome) {
      incomplete = false;
      transaction.ran(statement);  // a MySQL statement commits even when it then fails
      if (auto ok = run.fail(start, outcome.error()); !ok) return std::unexpected(ok.error());
      continue;
    }
    if (*outcome == ImportStatementOutcome::Incomplete) {
      incomplete = true;
      incomplete_start = start;
      continue;
    }
    incomplete = false;
    transaction.ran(statement);
    run.done_one();
  }
  if (incomplete) {
    if (auto ok = run.fail(incomplete_start, kIncompleteText); !ok)
      return std::unexpected(ok.error());
  }
  TAVOLN_CHECK(transaction.at_end(text));
  return std::move(run.result);
}

// psql's reading: backslash lines refused but pg_dump's \restrict and \unrestrict, and each
// COPY ... FROM STDIN fed the data lines after it.
std::expected<ImportResult, std::string> psql_script(ImportWriter& writer, std::string_view text,
                                                     ScriptPieces& pieces, ScriptRun& run) {
  std::optional<StatementSpan> copy;  // the COPY whose data comes next
  // The start of a statement the engine found unfinished: the next one joins it.
  bool incomplete = false;
  std::uint64_t incomplete_start = 0;
  ScriptTransaction transaction(DbKind::Postgres);
  for (;;) {
    TAVOLN_TRY(const std::optional<PsqlPiece> piece, pieces.next());
    if (!piece) break;
    if (!run.go_on(piece->span.end)) return std::unexpected(std::string(kImportCancelledText));
    const std::string_view piece_text = piece->span.text(text);
    switch (piece->kind) {
      case PsqlPieceKind::Backslash: {
        const std::string_view word = psql_command_word(piece_text);
        // pg_dump's guard against a server running the script's data as commands: nothing
        // here reads backslash commands from the data, so the guard has nothing to do.
        if (word == "\\restrict" || word == "\\unrestrict") break;
        const std::string message = fmt::format(
            "o comando do psql {} não é aceito: a importação executa só SQL, sem os comandos "
            "de barra invertida do psql",
            word);
        if (auto ok = run.fail(piece->span.start, message); !ok) return std::unexpected(ok.error());
        break;
      }
      case PsqlPieceKind::Statement: {
        const std::uint64_t start = incomplete ? incomplete_start : piece->span.start;
        const std::string_view statement = text.substr(
            static_cast<std::size_t>(start), static_cast<std::size_t>(piece->span.end - start));
        if (!incomplete) {
          if (is_copy_from_stdin(statement)) {
            copy = piece->span;
            break;
          }
          bool empty = false;
          if (is_transaction_control(statement, DbKind::Postgres, empty)) {
            TAVOLN_CHECK(run_marks(writer, run, start, transaction.saw(statement, start)));
            break;
          }
          if (empty) break;
          if (is_script_savepoint(statement, DbKind::Postgres)) {
            TAVOLN_CHECK(run_savepoint(writer, run, start, statement));
            break;
          }
        }
        auto outcome = writer.execute_statement(statement);
        incomplete = false;
        if (!outcome) {
          if (auto ok = run.fail(start, outcome.error()); !ok) return std::unexpected(ok.error());
          break;
        }
        if (*outcome == ImportStatementOutcome::Incomplete) {
          incomplete = true;
          incomplete_start = start;
          break;
        }
        run.done_one();
        break;
      }
      case PsqlPieceKind::CopyData: {
        if (!copy) break;
        const StatementSpan statement = *std::exchange(copy, std::nullopt);
        const std::string_view sql = statement.text(text);
        std::expected<void, std::string> loaded;
        if (piece->unterminated)
          loaded = std::unexpected(std::string(
              "os dados do COPY acabam sem a linha \\. que os fecha (o arquivo parece cortado)"));
        else loaded = writer.copy_from_stdin(sql, piece_text);
        if (!loaded) {
          if (run.result.skipped_copies.size() < kSkippedCopiesKept)
            run.result.skipped_copies.push_back(copy_target_text(sql));
          if (auto ok = run.fail(statement.start, loaded.error()); !ok)
            return std::unexpected(ok.error());
          break;
        }
        run.done_one();
        break;
      }
    }
  }
  if (incomplete) {
    if (auto ok = run.fail(incomplete_start, kIncompleteText); !ok)
      return std::unexpected(ok.error());
  }
  TAVOLN_CHECK(transaction.at_end(text));
  return std::move(run.result);
}

}  // namespace

std::expected<ImportResult, std::string> import_script(
    ImportWriter& writer, ImportBufReader& reader, const ImportOptions& options,
    const std::shared_ptr<ImportProgress>& progress) {
  // Read and cut on a thread of its own while the statements before run here.
  ScriptPieces pieces(reader, options, writer.kind(), writer.script_server(), progress);
  TAVOLN_TRY(const std::string_view text, pieces.text());
  ScriptRun run(text, options, progress);
  auto result = writer.kind() == DbKind::Postgres ? psql_script(writer, text, pieces, run)
                                                  : split_script(writer, text, pieces, run);
  if (result && cancelled(progress)) return std::unexpected(std::string(kImportCancelledText));
  return result;
}

}  // namespace tavoln::db
