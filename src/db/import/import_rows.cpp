// The import's row driver: the Importer's sink operations, the run of a data file through
// its reader, and the SQL script path.
#include "db/import/import_rows.h"

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/results.h"
#include "db/base/text_case.h"
#include "db/base/utf8.h"
#include "db/import/delimited_reader.h"
#include "db/import/import_tables.h"
#include "db/import/json_readers.h"
#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"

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

// The script's own transaction control, which the run's transaction replaces. A MariaDB
// "BEGIN NOT ATOMIC" block is a statement of its own and runs.
bool is_transaction_control(std::string_view statement, DbKind kind, bool& empty) {
  const std::vector<std::string> words = first_words(statement, kind, 3);
  empty = words.empty();
  if (words.empty()) return false;
  const std::string& w = words[0];
  if (w == "BEGIN") return !(words.size() >= 3 && words[1] == "NOT" && words[2] == "ATOMIC");
  if (w == "START") return words.size() >= 2 && words[1] == "TRANSACTION";
  return w == "END" || w == "COMMIT" || w == "ROLLBACK" || w == "ABORT";
}

bool cancelled(const std::shared_ptr<ImportProgress>& progress) {
  return progress && progress->cancelled.load(std::memory_order_relaxed);
}

std::expected<ImportResult, std::string> import_script(
    ImportWriter& writer, ImportBufReader& reader, const ImportOptions& options,
    const std::shared_ptr<ImportProgress>& progress) {
  auto bytes = reader.read_to_end();
  if (!bytes) return std::unexpected(bytes.error());
  std::string text = decode_auto(std::move(*bytes));
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  if (progress) {
    progress->total.store(std::max<std::uint64_t>(text.size(), 1), std::memory_order_relaxed);
    progress->done.store(0, std::memory_order_relaxed);
  }
  const DbKind kind = writer.kind();
  ImportResult result;
  auto fail = [&](std::uint64_t start,
                  std::string_view message) -> std::expected<void, std::string> {
    std::string error =
        fmt::format("Comando da linha {}: {}", line_col_at(text, start).line, message);
    if (options.on_error == ImportErrorPolicy::Abort) return std::unexpected(std::move(error));
    ++result.error_count;
    if (result.errors.size() < kImportErrorTextsKept) result.errors.push_back(std::move(error));
    return {};
  };
  // The start of a statement the engine found unfinished.
  bool incomplete = false;
  std::uint64_t incomplete_start = 0;
  for (const StatementSpan& span : split_statements(text, kind)) {
    if (cancelled(progress)) return std::unexpected(std::string(kImportCancelledText));
    if (progress) progress->done.store(span.end, std::memory_order_relaxed);
    const std::uint64_t start = incomplete ? incomplete_start : span.start;
    const std::string_view statement = std::string_view(text).substr(
        static_cast<std::size_t>(start), static_cast<std::size_t>(span.end - start));
    if (!incomplete) {
      bool empty = false;
      if (is_transaction_control(statement, kind, empty) || empty) continue;
    }
    auto outcome = writer.execute_statement(statement);
    if (!outcome) {
      incomplete = false;
      if (auto ok = fail(start, outcome.error()); !ok) return std::unexpected(ok.error());
      continue;
    }
    if (*outcome == ImportStatementOutcome::Incomplete) {
      incomplete = true;
      incomplete_start = start;
      continue;
    }
    incomplete = false;
    ++result.commands;
    if (progress) progress->rows.store(result.commands, std::memory_order_relaxed);
  }
  if (incomplete) {
    if (auto ok = fail(incomplete_start, "está incompleto (faltou um END?)"); !ok)
      return std::unexpected(ok.error());
  }
  if (cancelled(progress)) return std::unexpected(std::string(kImportCancelledText));
  return result;
}

}  // namespace

std::expected<ImportResult, std::string> import_rows(ImportWriter& writer,
                                                     std::unique_ptr<ImportBufReader> reader,
                                                     const ImportOptions& options,
                                                     std::shared_ptr<ImportProgress> progress) {
  if (options.format == ImportFormat::Sql) return import_script(writer, *reader, options, progress);
  Importer importer(writer, options, progress);
  std::uint64_t replaced = 0;
  std::expected<void, std::string> read;
  switch (options.format) {
    case ImportFormat::Csv:
      read = read_delimited_rows(*reader, options, options.delimiter, importer, &replaced);
      break;
    case ImportFormat::Json: read = read_json_rows(*reader, importer, options.limits); break;
    case ImportFormat::Jsonl: read = read_json_lines(*reader, importer, options.limits); break;
    case ImportFormat::Sql: break;
  }
  if (!read) return std::unexpected(read.error());
  for (std::size_t i = 0; i < importer.tables.size(); ++i) {
    if (auto ok = create_pending_table(importer, i); !ok) return std::unexpected(ok.error());
  }
  if (auto flushed = writer.flush(); !flushed) {
    return std::unexpected(import_error_text(importer.position_label, flushed.error(), 0));
  }
  ImportResult result;
  for (const ImportTableState& state : importer.tables) {
    result.tables.push_back({state.name, state.rows_written, state.created});
    for (const std::string& field : state.unmatched_fields)
      result.ignored_fields.push_back(fmt::format("{}.{}", state.name, field));
  }
  result.errors = std::move(importer.errors);
  result.retyped_columns = std::move(importer.retyped_columns);
  result.error_count = importer.error_count;
  result.replaced_characters = replaced;
  if (progress) result.replaced_characters += progress->replaced.load(std::memory_order_relaxed);
  if (cancelled(progress)) return std::unexpected(std::string(kImportCancelledText));
  return result;
}

}  // namespace tavoln::db
