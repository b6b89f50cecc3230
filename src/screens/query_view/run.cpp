// The query tab's run helpers and the run job.
#include "screens/query_view/run.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/messages.h"
#include "db/base/utf8.h"
#include "db/script.h"
#include "db/sql/classify.h"
#include "db/sql/quoting.h"
#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"
#include "db/sql/warnings.h"
#include "store/connections.h"

namespace tavoln::ui {

namespace {

bool is_ascii_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The statement's words split at Unicode white space, upper-cased (at most `n`).
std::vector<std::string> leading_words(std::string_view s, std::size_t n) {
  // Stops as soon as `n` words are found, so a long statement is not scanned to its end. For
  // example, "  set  x = 1" with n = 2 gives SET and X.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (out.size() < n && i < s.size()) {
    while (i < s.size()) {
      // The width is in bytes, since a Unicode space may take several; 0 means that no space
      // starts here.
      std::size_t w = db::unicode_space_at(s, i);
      if (w == 0) break;
      i += w;
    }
    std::size_t start = i;
    while (i < s.size() && db::unicode_space_at(s, i) == 0) ++i;
    if (i > start) out.push_back(db::ascii_upper(s.substr(start, i - start)));
  }
  return out;
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view trim_text(std::string_view text) {
  db::StatementSpan span = db::trim_range(text, 0, text.size());
  return span.text(text);
}

}  // namespace

bool is_blank(std::string_view text) { return trim_text(text).empty(); }

std::string run_text(std::string_view text, std::size_t sel_start, std::size_t sel_end,
                     std::size_t caret, bool statement_only, db::DbKind dialect) {
  // Offsets beyond the text are clamped first, because substr throws when its start lies past the
  // end. A selection that is empty or reversed after clamping counts as none, and the caret then
  // decides if only one statement is wanted.
  sel_start = std::min(sel_start, text.size());
  sel_end = std::min(sel_end, text.size());
  if (sel_start < sel_end) return std::string(text.substr(sel_start, sel_end - sel_start));
  if (!statement_only) return std::string(text);
  auto span = db::statement_at_cursor(text, std::min(caret, text.size()), dialect);
  // With no statement at the caret the result is empty, not the whole text.
  return span ? std::string(span->text(text)) : std::string();
}

// Looks at neighbouring token pairs, an operator followed by a name or number, so the tokenizer
// decides what counts as an operator. Parameters come out in order of first appearance, each with
// the byte spans of all its uses.
std::vector<QueryParam> find_placeholders(std::string_view sql, db::DbKind dialect) {
  const std::vector<db::SqlToken> tokens = db::tokenize_sql(sql, dialect);
  std::vector<QueryParam> params;
  // Written as i + 1 < size because size - 1 would wrap around on an empty token list.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const db::SqlToken& t = tokens[i];
    const db::SqlToken& next = tokens[i + 1];
    if (t.kind != db::TokenKind::Operator || t.end - t.start != 1) continue;
    // A word byte, closing bracket or colon right before the operator means it belongs to a larger
    // expression: in "arr[1:n]" the colon follows 1, so n is not a parameter. Bytes from 0x80 up
    // do not block a placeholder.
    if (t.start > 0) {
      const auto before = static_cast<unsigned char>(sql[t.start - 1]);
      if (before < 0x80 &&
          (is_ascii_word_byte(before) || before == ')' || before == ':' || before == ']'))
        continue;
    }
    // The name must touch the operator: ":id" is a placeholder, ": id" is not.
    if (next.start != t.end) continue;
    const char op = sql[t.start];
    const std::string_view next_text = sql.substr(next.start, next.end - next.start);
    bool ok = false;
    // Digits only, so $1 counts but a number token such as 1.5 does not.
    if (op == '$')
      ok = next.kind == db::TokenKind::Number && !next_text.empty() &&
           std::all_of(next_text.begin(), next_text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
    else if (op == ':')
      ok = next.kind == db::TokenKind::Keyword || next.kind == db::TokenKind::Identifier;
    if (!ok) continue;
    // The name keeps its operator, so $1 and :id are stored whole. Uses that differ only in ASCII
    // case, such as :Id and :ID, share one parameter under the first spelling.
    const std::string name(sql.substr(t.start, next.end - t.start));
    const std::string key = db::ascii_lower(name);
    auto it = std::find_if(params.begin(), params.end(),
                           [&](const QueryParam& p) { return db::ascii_lower(p.name) == key; });
    if (it == params.end()) {
      params.push_back({name, {}});
      // push_back may have moved the vector's storage, so the iterator is taken afresh before it
      // is used below.
      it = params.end() - 1;
    }
    it->occurrences.push_back({t.start, next.end});
    // Steps over the name token too, as it is already part of this placeholder.
    ++i;
  }
  return params;
}

std::string value_literal(std::string_view raw, db::DbKind dialect) {
  const std::string_view t = trim_text(raw);
  const std::string lower = db::ascii_lower(t);
  if (lower == "true" || lower == "false") return db::ascii_upper(t);
  if (lower == "null") return "NULL";
  // The length check keeps a lone quote, which is both first and last character, from passing as a
  // quoted text.
  if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') return std::string(t);
  auto is_number = [](std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    const std::size_t int_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    const std::size_t int_len = i - int_start;
    if (int_len == 0) return false;
    // A leading zero makes the value text: 007 is quoted and keeps its zeros, while 0 and 0.5 stay
    // numbers. Forms such as ".5", "1." and "1e3" are quoted as well.
    if (int_len > 1 && s[int_start] == '0') return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      const std::size_t frac = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      if (i == frac) return false;
    }
    return i == s.size();
  };
  if (is_number(t)) return std::string(t);
  // Uses the raw input, not the trimmed one, so spaces typed around a text value are kept.
  return db::sql_literal(dialect, db::CellValue::text(raw));
}

std::string substitute_params(std::string_view sql, const std::vector<QueryParam>& params,
                              const std::vector<std::string>& literals) {
  std::vector<std::pair<ByteSpan, std::size_t>> all;
  // A parameter without a literal gets no entry here, so its placeholder stays in the output as
  // written.
  for (std::size_t p = 0; p < params.size() && p < literals.size(); ++p)
    for (const ByteSpan& o : params[p].occurrences) all.emplace_back(o, p);
  // Occurrences are grouped by parameter, but the copy below moves forward through the text and
  // needs them in position order.
  std::sort(all.begin(), all.end(),
            [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
  std::string out;
  std::size_t at = 0;
  // One pass over the original text, so a literal that itself contains ":x" is never substituted
  // again. For ":x + :y" with 10 and 20, the spans are 0 to 2 and 5 to 7, and the result is "10 +
  // 20".
  for (const auto& [span, p] : all) {
    if (span.start < at) continue;
    out.append(sql.substr(at, span.start - at));
    out += literals[p];
    at = span.end;
  }
  out.append(sql.substr(std::min(at, sql.size())));
  return out;
}

// Holds one entry for each statement that has a warning, in script order. Texts are copied, so the
// list does not depend on `sql` staying alive.
std::vector<StatementWarning> destructive_warnings(std::string_view sql, db::DbKind dialect) {
  std::vector<StatementWarning> out;
  for (const db::StatementSpan& span : db::split_statements(sql, dialect)) {
    const std::string_view stmt = span.text(sql);
    if (auto w = db::dangerous_statement_warnings(stmt, dialect))
      out.push_back({std::string(stmt), std::string(*w)});
  }
  return out;
}

std::string confirmation_lead_text(const std::vector<StatementWarning>& warnings,
                                   db::DbKind dialect, bool in_transaction) {
  if (!in_transaction)
    return "Depois de executar não dá para desfazer. Confira antes de continuar:";
  if (dialect != db::DbKind::Mysql)
    return "Você está numa transação: dá para desfazer com Desfazer (ROLLBACK) até clicar em "
           "Confirmar (COMMIT). Confira antes de continuar:";
  // MySQL and MariaDB end the transaction before and after DDL, so the drop is final.
  const bool ddl = std::ranges::any_of(warnings, [dialect](const StatementWarning& w) {
    const std::vector<db::SqlToken> tokens = db::significant_token_list(w.statement, dialect);
    const std::vector<std::string> words = db::top_level_words(tokens, w.statement);
    return !words.empty() && (words[0] == "DROP" || words[0] == "TRUNCATE" || words[0] == "ALTER" ||
                              words[0] == "RENAME");
  });
  if (ddl)
    return "Você está numa transação, mas no MySQL e no MariaDB DROP, TRUNCATE, ALTER e RENAME "
           "confirmam a transação na hora: depois de executar não dá para desfazer. Confira antes de "
           "continuar:";
  return "Você está numa transação: dá para desfazer com Desfazer (ROLLBACK) até clicar em "
         "Confirmar (COMMIT), nas tabelas que aceitam transação (InnoDB). Confira antes de "
         "continuar:";
}

std::optional<std::string> more_warnings_text(std::size_t warning_count) {
  // Also guards the unsigned subtraction below, which would wrap for a smaller count.
  if (warning_count <= kShownWarnings) return std::nullopt;
  const std::size_t rest = warning_count - kShownWarnings;
  return fmt::format("+ {} outro{}", rest, db::plural_s(rest));
}

std::vector<std::string> statement_preview_lines(std::string_view statement,
                                                 std::size_t max_lines) {
  // A pasted script can hold megabytes on one line: keep only what a line of the box can show.
  constexpr std::size_t kLineBytes = 400;
  std::vector<std::string> out;
  std::size_t at = 0;
  // The <= lets an empty last line through: "a\n" gives "a" and an empty line, and an empty
  // statement gives one empty line.
  while (out.size() < max_lines && at <= statement.size()) {
    std::size_t end = statement.find('\n', at);
    if (end == std::string_view::npos) end = statement.size();
    std::string_view line = statement.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Cuts at a character boundary, so a multi-byte character is not split. The ellipsis comes on
    // top of the byte limit.
    std::string kept(line.substr(0, db::utf8_prefix_length(line, kLineBytes)));
    if (kept.size() < line.size()) kept += "…";
    out.push_back(std::move(kept));
    if (end == statement.size()) break;
    at = end + 1;
  }
  return out;
}

RunClass classify_run(std::string_view sql, db::DbKind dialect) {
  RunClass c;
  const std::vector<db::StatementSpan> spans = db::split_statements(sql, dialect);
  c.statements = spans.size();
  for (const db::StatementSpan& span : spans) {
    const std::string_view stmt = span.text(sql);
    // The flag is for the whole script: once one statement sets it, the word checks are skipped,
    // but the writing check below still runs for each statement.
    if (!c.stateful) {
      const std::vector<std::string> w = leading_words(stmt, 2);
      static constexpr std::string_view kSession[] = {"SET",    "USE",    "LOCK",    "PRAGMA",
                                                      "LISTEN", "ATTACH", "PREPARE", "DECLARE"};
      if (!w.empty()) {
        for (std::string_view k : kSession) c.stateful = c.stateful || w[0] == k;
        if (w[0] == "CREATE" && w.size() > 1 && (w[1] == "TEMP" || w[1] == "TEMPORARY"))
          c.stateful = true;
      }
      // Searched for anywhere in the statement, because set_config is a function called from
      // inside a SELECT and so never shows up as the leading word.
      if (db::ascii_upper(stmt).find("SET_CONFIG") != std::string::npos) c.stateful = true;
    }
    if (!db::is_read_only_statement(stmt, dialect)) c.writing = true;
  }
  // Only the first statement is asked; a transaction opened later in the script does not set this
  // flag.
  if (!spans.empty())
    c.starts_transaction = db::transaction_control_kind(spans.front().text(sql), dialect) ==
                           db::TransactionEffect::Opens;
  // A plain substring search over the whole script, so a match inside a string or comment sets the
  // flag too.
  const std::string up = db::ascii_upper(sql);
  for (std::string_view k :
       {"CREATE ", "DROP ", "ALTER ", "ATTACH ", "DETACH ", "COMMIT", "ROLLBACK"})
    c.schema_changing = c.schema_changing || up.find(k) != std::string::npos;
  c.reads_enum_labels = db::ascii_lower(sql).find("__format__enum") != std::string::npos;
  return c;
}

RunOutcome run_on_connection(const RunRequest& request) {
  const auto start = std::chrono::steady_clock::now();
  RunOutcome out{request.sql, std::unexpected(std::string()), {}, db::TransactionState::None, false,
                 std::nullopt};
  // True once the outcome is settled without running the request; every later step that would
  // execute something checks it first.
  bool ran = false;
  if (request.transaction_open) {
    (void)db::ping_or_reconnect(request.connection);
    // The ping's own result is ignored; the reconnect count decides. A changed count means a new
    // session, in which the open transaction no longer exists, so running the statements would
    // apply them outside it.
    if (db::reconnect_count(request.connection) != request.generation) {
      out.result = std::unexpected(std::string(kTransactionLost) +
                                   ". Nada foi executado: rode de novo se quiser");
      out.transaction_lost = true;
      ran = true;
    }
  }
  // Skipped after a lost transaction, so that no new one is opened in its place. If BEGIN itself
  // fails, its error becomes the result and the statements do not run.
  if (!ran && request.begin_first) {
    const bool mysql = db::connection_dialect(request.connection) == db::DbKind::Mysql;
    auto begun = db::execute_script(request.connection, mysql ? "START TRANSACTION" : "BEGIN");
    if (!begun) {
      out.result = std::unexpected(begun.error());
      ran = true;
    }
  }
  // The grid shows the rows: long texts come cut (an export runs the statement again whole).
  // The rest of a long result stays open on the tab's session for the next rows.
  if (!ran)
    out.result = db::run_statements(request.connection, request.sql, 0, request.page_rows,
                                    db::LongCells::Cut, db::RestOfRows::KeepOpen);
  // Taken before the transaction state is queried, so that query is not counted, while the ping
  // and BEGIN are.
  out.elapsed = db::elapsed_since(start);
  // Asked after failed runs too, because an error can leave a transaction open. If the state
  // cannot be read, None is reported.
  auto tx = db::in_transaction(request.connection);
  out.transaction_state = tx ? *tx : db::TransactionState::None;
  if (request.read_enum_labels) {
    // With no cache path the outcome gets an empty label set, so the request still has an answer.
    if (auto path = enums_cache_path()) out.enum_labels = read_enum_labels_file(*path);
    else out.enum_labels = EnumLabels{};
  }
  return out;
}

// Examples: 0.4 ms gives "< 1 ms", 12.6 ms gives "13 ms" and 1234 ms gives "1.23 s".
std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  const double ms = static_cast<double>(elapsed.count()) / 1e6;
  if (ms < 1) return "< 1 ms";
  if (ms < 1000) return fmt::format("{} ms", static_cast<long long>(std::llround(ms)));
  return fmt::format("{:.2f} s", ms / 1000);
}

std::string editor_placeholder(const std::optional<std::string>& run_key_label) {
  if (run_key_label)
    return "Escreva sua consulta SQL…  (" + *run_key_label + " executa · Ctrl+Espaço sugere)";
  return "Escreva sua consulta SQL…  (Ctrl+Espaço sugere)";
}

}  // namespace tavoln::ui
