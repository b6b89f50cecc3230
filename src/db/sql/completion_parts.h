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
struct CompletionScanCache;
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

// --- the caret's statement (completion_scan.cpp) ---------------------------------------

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

// --- keywords and functions (completion_keywords.cpp) -----------------------------------

// The common keywords and functions, then the dialect's own.
void add_keywords_and_functions(std::vector<CompletionItem>& cands, DbKind dialect,
                                bool keywords_lower, bool functions_upper);

// --- scoring and ranking (completion_ranking.cpp) ----------------------------------------

// The candidates, de-duplicated, that match the typed prefix (`lprefix`, lower case), with
// their score and match range.
std::vector<ScoredCompletion> score_candidates(std::vector<CompletionItem>& cands,
                                               std::string_view lprefix, bool after_value);
// Best first, at most 50.
void rank_candidates(std::vector<ScoredCompletion>& scored, std::string_view lprefix);

}  // namespace sql_completion
}  // namespace tavoln::db
