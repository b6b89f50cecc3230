// SQL completion engine: turns the editor text and caret into ranked candidates
// (columns, aliases, keywords, functions, tables, views, CTEs, schemas, snippets).
// Pure computation over an immutable environment; called by the SQL editor's
// completion provider on the UI thread, but safe on any thread.
// Parts: completion.cpp (sql_completions, the flow), completion_scan.cpp (the caret's
// statement, its clauses and tables), completion_schema.cpp (names from the schema),
// completion_keywords.cpp, completion_ranking.cpp; completion_parts.h holds what they share.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sql/dialect.h"
#include "db/sql/tokenizer.h"

namespace tavoln::db {

enum class CompletionKind : std::uint8_t {
  Column = 0,
  Alias = 1,
  Keyword = 2,
  Function = 3,
  Table = 4,
  View = 5,
  Schema = 6,
  Snippet = 7,
};

struct CompletionItem {
  std::optional<std::pair<std::size_t, std::size_t>> match_range;
  std::string label;
  std::string insert_text;
  std::string detail;
  std::size_t caret_back = 0;
  CompletionKind kind = CompletionKind::Keyword;
  bool operator==(const CompletionItem&) const = default;
};

struct CompletionResult {
  std::vector<CompletionItem> items;
  std::size_t replace_start = 0;
  std::size_t replace_end = 0;
};

struct CompletionColumn {
  std::string name;
  std::string data_type;
};

struct CompletionTable {
  std::string name;  // PostgreSQL: bare for "public", else "schema.table"
  std::vector<CompletionColumn> columns;
  bool is_view = false;
};

// A user snippet as completion offers it: matched by its name, inserting its body.
struct CompletionSnippet {
  std::string name;
  std::string body;
};

// Remembers where the caret's statement started last time, so that the next call on a
// text with the same beginning scans from there instead of from the start of a long
// script. One per provider; used by one thread at a time.
//
// By default it keeps the text before that start and compares it on every call. An owner
// that reports every edit of the text (edits_reported, text_changed, reset) lets it keep
// statement starts by offset alone (those asked about, and one every 16 KB of a long scan),
// moved with the edits and confirmed by reading the edited statements: then a request reads
// the caret's statement and little more, wherever it is in a long script.
struct CompletionScanCache {
  std::string prefix;  // the text before that statement start
  bool prefix_has_delimiter = false;

  bool edits_reported = false;
  std::vector<std::size_t> starts;  // ascending; each a clean place to scan from
  // The regions edited since the last request, ascending: the starts after them moved with
  // the text and are confirmed before one is used.
  std::vector<std::pair<std::size_t, std::size_t>> dirty;
  std::size_t text_size = SIZE_MAX;  // the size the reported edits leave; SIZE_MAX: unknown
  std::size_t delimiter_free = 0;       // no "delimiter" in the text before this
  std::size_t delimiter_at = SIZE_MAX;  // the first one seen, if any

  // The bytes [at, at + removed) were replaced by `inserted` bytes.
  void text_changed(std::size_t at, std::size_t removed, std::size_t inserted);
  // The whole text was replaced.
  void reset();
};

// Every column name of the tables once, in catalogue order, with the first table that has it;
// filled on first use for one list of tables. Used by one thread at a time.
struct CompletionNameIndex {
  const void* built_for = nullptr;  // the table list the names point into
  std::vector<std::pair<std::string_view, std::size_t>> columns;  // name, table index
};

// What a provider captures when it is built; fixed for the provider's life.
struct CompletionEnv {
  std::shared_ptr<const std::vector<CompletionTable>> tables;
  std::shared_ptr<const std::vector<CompletionSnippet>> snippets;
  DbKind db_kind = DbKind::Sqlite;
  std::shared_ptr<CompletionScanCache> scan_cache;  // optional
  std::shared_ptr<CompletionNameIndex> names;       // optional
};

struct ScoredCompletion {
  std::size_t ordinal = 0;
  std::uint8_t match_score = 0;
  std::uint8_t sub_priority = 0;
  CompletionItem item;
};

// Appends a catalogue row (ordered by table) to `out`: a new table when the name changes, and
// the column when there is one (a table without columns still shows).
void add_completion_column(std::vector<CompletionTable>& out, std::string table, bool view,
                           const std::optional<CompletionColumn>& column);

std::optional<CompletionResult> sql_completions(const CompletionEnv& env, std::string_view text,
                                                std::size_t caret, bool explicit_request);
// The same over `text`, the first bytes of a text of `full_size` bytes (an editor whose text is
// not in one piece reads it up to a little past the caret). Nothing, with `more` set, when the
// answer needs bytes past them: ask again with more of the text.
std::optional<CompletionResult> sql_completions(const CompletionEnv& env, std::string_view text,
                                                std::size_t full_size, std::size_t caret,
                                                bool explicit_request, bool& more);

// Learns the statement starts of `text` (the first bytes of a text of `full_size` bytes) from
// the last one `cache` knows up to `until`, so that a request near `until` later reads little:
// called a step at a time ahead of the keystrokes. The last known start at or before `until`,
// or nothing when this text cannot tell (an edit's moved starts lie past it, a DELIMITER line
// before `until` makes every request read from the start anyway).
std::optional<std::size_t> learn_completion_starts(CompletionScanCache& cache,
                                                   std::string_view text, std::size_t full_size,
                                                   std::size_t until, DbKind dialect);

const CompletionTable* find_table_by_name(std::span<const CompletionTable> tables,
                                          std::string_view name, DbKind dialect);
std::string quote_ident_if_needed(std::string_view name, DbKind dialect);
std::string quote_qualified_if_needed(std::string_view name, DbKind dialect);
std::string unquote_ident(std::string_view token_text);

struct FromClauseTracker {
  bool in_from = false;
  std::int32_t from_depth = 0;
  std::int32_t depth = 0;
  void feed(std::string_view token);
  bool in_own_from() const { return in_from && depth == from_depth; }
};

bool in_update_set_list(std::string_view text, std::span<const SqlToken> significant,
                        std::size_t anchor);
std::vector<std::string> collect_cte_names(std::span<const SqlToken> significant,
                                           std::string_view text);
std::weak_ordering compare_completion_items(const ScoredCompletion& a, const ScoredCompletion& b);

}  // namespace tavoln::db
