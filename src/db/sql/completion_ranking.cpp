// Part of the SQL completion module (completion.h): candidates scored against the typed prefix
// and ranked, and the snippets that go in front of them.
#include <algorithm>
#include <compare>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/base/ascii.h"
#include "db/base/text_case.h"
#include "db/sql/completion.h"
#include "db/sql/completion_parts.h"

namespace tavoln::db {

namespace sql_completion {

namespace {

// Turns raw completion candidates into a short ranked list. score_candidates drops duplicates and
// non-matches and gives each remaining item a match score, a rank by kind and an ordinal;
// rank_candidates then sorts on those and keeps at most 50. Lower numbers sort first throughout,
// so a keyword after a value, with rank 0, goes ahead of an alias with rank 1. Scoring moves the
// accepted items out of the candidate vector, so that vector is not to be read afterwards.
std::uint8_t sub_priority(CompletionKind k, bool after_value) {
  switch (k) {
    case CompletionKind::Column: return 2;
    case CompletionKind::Alias: return 1;
    case CompletionKind::Keyword: return after_value ? 0 : 3;
    case CompletionKind::Function: return 4;
    case CompletionKind::Table:
    case CompletionKind::View: return 5;
    case CompletionKind::Schema: return 6;
    case CompletionKind::Snippet: return 7;
  }
  return 7;
}

}  // namespace

std::vector<ScoredCompletion> score_candidates(std::vector<CompletionItem>& cands,
                                               std::string_view lprefix, bool after_value) {
  std::vector<ScoredCompletion> scored;
  std::unordered_set<std::string> seen;
  seen.reserve(cands.size());
  std::size_t ordinal = 0;
  for (auto& item : cands) {
    // Duplicates share both kind and inserted text, and the first one stays. A table and a column
    // spelled alike both survive, because the kind is the key's first byte.
    std::string key(1, static_cast<char>(item.kind));
    key += item.insert_text;
    if (!seen.insert(std::move(key)).second) continue;
    std::size_t ord = ordinal++;
    std::uint8_t score = 0;
    if (!lprefix.empty()) {
      std::string label = ascii_lower(item.label);
      if (label.starts_with(lprefix)) {
        item.match_range = std::pair{std::size_t{0}, lprefix.size()};
      } else {
        std::size_t boundary = std::string::npos;
        // The search starts at 1 because a hit at 0 was taken above. With "id" typed, "user_id"
        // matches at 5 after '_', giving score 1 and range 5 to 7; "valid" matches at 3 after 'l'
        // and falls to score 2, which keywords are refused.
        for (std::size_t p = label.find(lprefix, 1); p != std::string::npos;
             p = label.find(lprefix, p + 1)) {
          char before = label[p - 1];
          if (before == ' ' || before == '.' || before == '_') {
            boundary = p;
            break;
          }
        }
        if (boundary != std::string::npos) {
          score = 1;
          item.match_range = std::pair{boundary, boundary + lprefix.size()};
        } else if (auto p = label.find(lprefix);
                   p != std::string::npos && item.kind != CompletionKind::Keyword) {
          score = 2;
          item.match_range = std::pair{p, p + lprefix.size()};
        } else {
          continue;
        }
      }
    }
    scored.push_back({ord, score, sub_priority(item.kind, after_value), std::move(item)});
  }
  return scored;
}

void rank_candidates(std::vector<ScoredCompletion>& scored, std::string_view lprefix) {
  if (!lprefix.empty()) {
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
      return compare_completion_items(a, b) < 0;
    });
  } else {
    // With nothing typed every score is 0, so just the kind counts, and the stable sort keeps the
    // candidates' order within a kind.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.sub_priority < b.sub_priority; });
  }
  if (scored.size() > 50) scored.resize(50);
}

std::vector<CompletionItem> snippet_items(std::span<const CompletionSnippet> snippets,
                                          std::string_view prefix) {
  std::vector<CompletionItem> items;
  std::string low_prefix = unicode_lower(prefix);
  for (const auto& s : snippets) {
    if (!unicode_lower(s.name).starts_with(low_prefix)) continue;
    CompletionItem item{std::nullopt, s.name, s.body, "snippet", 0, CompletionKind::Snippet};
    std::size_t n = low_prefix.size();
    // Lower-casing can change a name's byte length, so the range is set only if n lies within the
    // original name and does not cut a UTF-8 character in two.
    if (n > 0 && n <= s.name.size() &&
        (n == s.name.size() || (static_cast<unsigned char>(s.name[n]) & 0xC0) != 0x80)) {
      item.match_range = std::pair{std::size_t{0}, n};
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace sql_completion

std::weak_ordering compare_completion_items(const ScoredCompletion& a, const ScoredCompletion& b) {
  if (auto c = a.match_score <=> b.match_score; c != 0) return c;
  if (auto c = a.sub_priority <=> b.sub_priority; c != 0) return c;
  // Keywords keep their candidate order. No other kind gets their rank of 0 or 3, so this rule and
  // the length rule below never meet among scored items of equal rank.
  if (a.item.kind == CompletionKind::Keyword && b.item.kind == CompletionKind::Keyword) {
    return a.ordinal <=> b.ordinal;
  }
  if (auto c = a.item.label.size() <=> b.item.label.size(); c != 0) return c;
  // Byte order of the lower-cased labels, without making them: the sort asks this often.
  const auto low = [](char c) { return static_cast<unsigned char>(ascii_to_lower(c)); };
  // Both labels have the same size here, so one index fits both.
  for (std::size_t i = 0; i < a.item.label.size(); ++i) {
    if (auto c = low(a.item.label[i]) <=> low(b.item.label[i]); c != 0) return c;
  }
  return std::weak_ordering::equivalent;
}

}  // namespace tavoln::db
