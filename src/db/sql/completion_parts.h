// Private to the SQL completion module (completion.h): what its parts share, the byte and
// name tests, the statement's table references and the steps sql_completions runs. Included
// only by completion.cpp and completion_*.cpp. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/base/ascii.h"
#include "db/base/text_case.h"
#include "db/sql/dialect.h"
#include "db/sql/tokenizer.h"

namespace tavoln::db {

// Named by declaration only: completion.cpp includes this header, so it cannot include
// completion.h.
enum class CompletionKind : std::uint8_t;
struct CompletionItem;
struct CompletionNameIndex;
struct CompletionScanCache;
struct CompletionSnippet;
struct CompletionTable;
struct ScoredCompletion;

namespace sql_completion {

inline bool is_ascii_alpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_ident_byte(unsigned char c) {
  return c == '_' || is_ascii_alpha(c) || is_ascii_digit(c) || c >= 0x80;
}
inline bool is_name_kind(TokenKind k) {
  return k == TokenKind::Function || k == TokenKind::Identifier || k == TokenKind::QuotedIdentifier;
}

// Whether `s` holds `lower` (already lower case) in any ASCII case.
inline bool icontains(std::string_view s, std::string_view lower) {
  if (lower.empty()) return true;
  if (s.size() < lower.size()) return false;
  const auto low = [](char c) { return ascii_to_lower(c); };
  for (std::size_t i = 0; i + lower.size() <= s.size(); ++i) {
    if (low(s[i]) != lower[0]) continue;
    std::size_t k = 1;
    while (k < lower.size() && low(s[i + k]) == lower[k]) ++k;
    if (k == lower.size()) return true;
  }
  return false;
}

inline std::string_view after_first_dot(std::string_view name) {
  auto dot = name.find('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

struct Reference {
  std::string name;
  std::optional<std::string> alias;
  bool is_write_target = false;
};

struct InScope {
  std::string qualifier;
  const CompletionTable* table = nullptr;
  bool is_write_target = false;
};

// What a call may read: the first bytes of a text of `full_size` bytes. A read that reaches
// their end sets `more`, and from then on every check answers that the bytes fall short.
struct TextReach {
  std::size_t size = 0;
  bool partial = false;
  bool* more = nullptr;
  bool short_of(std::size_t end) const {
    if (partial && end + 1 >= size) *more = true;
    return *more;
  }
};

// The word at the caret, [start, end), and its part before the caret.
struct TypedWord {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view prefix;
};

// "t" or "s.t" before a dot at the word, and where it starts.
struct Qualifier {
  std::string name;
  std::size_t start = 0;
};

// The bytes the statement's tokens are read from, and where the string and comment guard
// starts lexing.
struct StatementWindow {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t guard_from = 0;
};

// What the caret is typing: a column of a qualifier, a table name, or anything.
enum class Context : std::uint8_t { Qualified, Table, General };

// --- the caret's statement (completion_scan.cpp) ---------------------------------------

// Where the scan for the caret's statement may start: a start `cache` remembers, else 0;
// nothing when that needs bytes past the text.
std::optional<std::size_t> scan_start(CompletionScanCache* cache, std::string_view text,
                                      std::size_t full_size, std::size_t caret, DbKind dialect,
                                      TextReach& reach);
TypedWord typed_word(std::string_view text, std::size_t caret);
// The one or two dotted parts before the word, or nothing (not both readable).
std::optional<Qualifier> qualifier_before(std::string_view text, std::size_t word_start);
// The caret's statement from `safe`, widened to the qualifier and the word; the start is
// remembered in `cache`. Nothing when that needs bytes past the text.
std::optional<StatementWindow> statement_window(CompletionScanCache* cache, std::string_view text,
                                                std::size_t safe, std::size_t caret,
                                                std::size_t anchor, std::size_t word_end,
                                                DbKind dialect, TextReach& reach);
// Inside a string, a quoted name or an open comment, lexing from `from`.
bool inside_string_or_comment(std::string_view text, std::size_t from, std::size_t caret,
                              DbKind dialect);
std::vector<SqlToken> significant_tokens(std::string_view text, const StatementWindow& window,
                                         DbKind dialect);
// The last token ending at or before `anchor`, or none.
const SqlToken* token_before(std::span<const SqlToken> sig, std::size_t anchor);
Context completion_context(std::string_view text, std::span<const SqlToken> sig,
                           const SqlToken* prev, std::size_t anchor, bool qualified);
// A value ends at `prev` (a literal, a name or a closing parenthesis): operators rank higher.
bool follows_value(const SqlToken& prev, std::string_view text);

// A string, quoted identifier or comment ending at the caret only allows completion
// when it is closed.
bool closed_at_caret(const SqlToken& t, std::string_view s);
// One dotted part ending just before `end`: its text and start, or nothing.
std::optional<std::pair<std::string, std::size_t>> read_part(std::string_view text,
                                                             std::size_t end);
// The edit-reporting cache's place to scan from for `caret`: the last statement start known
// at or before it (none past a DELIMITER line).
std::size_t reported_safe_start(CompletionScanCache& cache, std::string_view text,
                                std::size_t full_size, std::size_t caret, DbKind dialect);
// A long way from the last known start to the caret: the statement starts on the way are
// kept, one every kCheckpointGap bytes or so, so that confirming moved starts after an edit,
// or a request further back, reads at most about that much. Returns the last before `caret`.
inline constexpr std::size_t kCheckpointGap = 16 << 10;
std::size_t learn_checkpoints(CompletionScanCache& cache, std::string_view text,
                              std::size_t full_size, std::size_t safe, std::size_t caret,
                              DbKind dialect);
// The table references of the statement (FROM, JOIN, INTO, UPDATE), without the one being
// typed at [word_start, word_end).
std::vector<Reference> statement_references(std::string_view text, std::span<const SqlToken> sig,
                                            std::size_t word_start, std::size_t word_end);

// --- names from the schema (completion_schema.cpp) --------------------------------------

std::string table_detail(const CompletionTable& t);
CompletionKind table_kind(const CompletionTable& t);
// The columns of the table `qualifier` names (an alias, a referenced table or a table), or
// the tables of the schema it names.
void add_qualified_names(std::vector<CompletionItem>& cands,
                         std::span<const CompletionTable> tables, std::span<const Reference> refs,
                         const std::string& qualifier, std::string_view lprefix, DbKind dialect);
void add_ctes(std::vector<CompletionItem>& cands, std::span<const std::string> ctes,
              DbKind dialect);
// A typed word keeps only the names that hold it, as the scoring would: with tens of
// thousands of tables, building every candidate at each keystroke is what costs.
void add_tables(std::vector<CompletionItem>& cands, std::span<const CompletionTable> tables,
                std::string_view lprefix, DbKind dialect);
// PostgreSQL's schemas, from the qualified table names.
void add_schemas(std::vector<CompletionItem>& cands, std::span<const CompletionTable> tables,
                 std::string_view lprefix, DbKind dialect);
// The referenced tables the schema knows, each under its alias or bare name.
std::vector<InScope> tables_in_scope(std::span<const CompletionTable> tables,
                                     std::span<const Reference> refs, DbKind dialect);
// Their columns; a name two tables share is qualified, but in an UPDATE's SET list for the
// written table.
void add_scope_columns(std::vector<CompletionItem>& cands, std::span<const InScope> scope,
                       bool set_list, DbKind dialect);
// Every table's columns that hold the typed word, through the name index (`names`, or one
// built for this call).
void add_named_columns(std::vector<CompletionItem>& cands, CompletionNameIndex* names,
                       const std::vector<CompletionTable>& tables, std::string_view lprefix,
                       DbKind dialect);
// The statement's aliases, then the tables in scope not named by one ("em uso").
void add_aliases_and_scope_tables(std::vector<CompletionItem>& cands,
                                  std::span<const Reference> refs, std::span<const InScope> scope,
                                  DbKind dialect);

// --- keywords and functions (completion_keywords.cpp) -----------------------------------

// The common keywords and functions, then the dialect's own, in the case of the typed
// `prefix` (keywords lower case for a lower-case word, functions upper case for an upper-case
// one).
void add_keywords_and_functions(std::vector<CompletionItem>& cands, DbKind dialect,
                                std::string_view prefix);

// --- scoring and ranking (completion_ranking.cpp) ----------------------------------------

// The candidates, de-duplicated, that match the typed prefix (`lprefix`, lower case), with
// their score and match range.
std::vector<ScoredCompletion> score_candidates(std::vector<CompletionItem>& cands,
                                               std::string_view lprefix, bool after_value);
// Best first, at most 50.
void rank_candidates(std::vector<ScoredCompletion>& scored, std::string_view lprefix);
// The snippets whose name starts with `prefix` (any case), in their order.
std::vector<CompletionItem> snippet_items(std::span<const CompletionSnippet> snippets,
                                          std::string_view prefix);

}  // namespace sql_completion
}  // namespace tavoln::db
