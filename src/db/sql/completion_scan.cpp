// Part of the SQL completion module (completion.h): the caret's statement, found from a
// remembered start, the clauses around the caret and the tables the statement names.
#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/text_case.h"
#include "db/sql/classify.h"
#include "db/sql/completion.h"
#include "db/sql/completion_parts.h"
#include "db/sql/splitter.h"

namespace tavoln::db {

namespace sql_completion {

namespace {

// Finds where the caret's statement begins without splitting the whole text for each request, then
// reads that statement's tokens for clause context and table references. The cache holds sorted
// statement starts when edits are reported, and a copied text prefix otherwise. text_changed moves
// the starts and records the edited regions as dirty; the next request confirms the starts behind
// those regions before it picks the last one at or before the caret. scan_start and
// statement_window return nullopt when the reach says the text is short of a position they depend
// on. Token and cache offsets count from the beginning of the text, not of the statement.
constexpr std::string_view kFromEnders[] = {
    "WHERE", "GROUP",  "ORDER", "HAVING", "LIMIT",     "OFFSET",    "ON",     "USING",
    "SET",   "VALUES", "UNION", "EXCEPT", "INTERSECT", "RETURNING", "SELECT", "WINDOW"};

// Starts past edited bytes moved with the text. For each edited region in turn, the first
// start after it still starts a statement when a split from the last start before it says so,
// and then the text after it reads as before, so the starts up to the next region hold. Each
// split covers the edited statements and little more.
void confirm_moved_starts(CompletionScanCache& cache, std::string_view text, DbKind dialect) {
  auto& starts = cache.starts;
  for (std::size_t i = 0; i < cache.dirty.size(); ++i) {
    const auto [from, to] = cache.dirty[i];
    auto moved = std::lower_bound(starts.begin(), starts.end(), to);
    // An edit that only removed text leaves an empty region, with from equal to to. A start
    // exactly there is the region's beginning and still holds, so the one after it is tested.
    if (moved != starts.end() && *moved == from) ++moved;
    if (moved == starts.end()) break;
    auto before = std::upper_bound(starts.begin(), starts.end(), from);
    const std::size_t v = before == starts.begin() ? 0 : *std::prev(before);
    const std::size_t first = *moved;
    bool holds = false;
    // With starts 0, 5000 and 9000 and a region from 5100 to 5110, the split runs from 5000 and
    // must yield a statement at 9000. If it does not, say because a quote was opened, 9000 and the
    // later starts up to the next region are dropped. The text must therefore reach the tested
    // start, which the callers check beforehand.
    for (const StatementSpan& span : split_statements_until(text.substr(v), dialect, first - v)) {
      if (v + span.start == first) holds = true;
    }
    if (holds) continue;
    // Up to the next region nothing is known; that region's split starts before this one.
    const std::size_t next = i + 1 < cache.dirty.size() ? cache.dirty[i + 1].first : SIZE_MAX;
    starts.erase(moved, std::lower_bound(moved, starts.end(), next));
  }
  cache.dirty.clear();
}

}  // namespace

bool closed_at_caret(const SqlToken& t, std::string_view s) {
  if (t.kind == TokenKind::Comment) {
    return s.size() >= 4 && s.substr(0, 2) != "--" && s.substr(s.size() - 2) == "*/";
  }
  if (s.size() <= 1) return false;
  char open = s.front();
  // The closing character differs from the first one in two cases: an E string ends with a single
  // quote, and a bracketed name with ']'.
  char close = open == 'E' || open == 'e' ? '\'' : open == '[' ? ']' : open;
  return s.back() == close;
}

// One dotted part ending just before `end`: its text and start, or nothing.
std::optional<std::pair<std::string, std::size_t>> read_part(std::string_view text,
                                                             std::size_t end) {
  if (end == 0) return std::nullopt;
  if (text[end - 1] == '"') {
    if (end < 2) return std::nullopt;
    auto q = text.rfind('"', end - 2);
    if (q == std::string_view::npos) return std::nullopt;
    // The text comes back without its quotes, but the start is that of the opening quote, so the
    // caller can look for a dot just before it.
    return std::pair{std::string(text.substr(q + 1, end - 1 - (q + 1))), q};
  }
  std::size_t s = end;
  while (s > 0 && is_ident_byte(static_cast<unsigned char>(text[s - 1]))) --s;
  // A part may contain digits but not begin with one: "t1." names a table, while "1." is a number
  // being typed.
  if (s == end || is_ascii_digit(static_cast<unsigned char>(text[s]))) return std::nullopt;
  return std::pair{std::string(text.substr(s, end - s)), s};
}

// Returns the last known start at or before the caret, or 0 when there is none or a DELIMITER
// forbids using it. The steps are ordered: the DELIMITER search reads the dirty regions, and
// confirm_moved_starts then empties them.
std::size_t reported_safe_start(CompletionScanCache& cache, std::string_view text,
                                std::size_t full_size, std::size_t caret, DbKind dialect) {
  // A text of another size than the reported edits leave was changed behind the cache's back.
  if (cache.text_size != SIZE_MAX && cache.text_size != full_size) cache.reset();
  cache.text_size = full_size;
  // The looked-at text for DELIMITER changed only in the edited regions: those are read again.
  static constexpr std::string_view kWord = "delimiter";
  auto find_word = [&](std::size_t from, std::size_t until) {
    for (std::size_t i = from; i + kWord.size() <= until; ++i) {
      if (ascii_to_lower(text[i]) == 'd' && ascii_iequals(text.substr(i, kWord.size()), kWord))
        return i;
    }
    return SIZE_MAX;
  };
  for (const auto& [f, t] : cache.dirty) {
    // Regions are sorted, so from here on they lie in text not yet searched, which the search
    // further down covers.
    if (f >= cache.delimiter_free) break;
    // Nine bytes on each side catch a word that the edit completed: a region from 40 to 45 is read
    // from 31 to 54, unless the text or the searched part ends earlier.
    const std::size_t at =
        find_word(f >= kWord.size() ? f - kWord.size() : 0,
                  std::min({text.size(), t + kWord.size(), cache.delimiter_free + kWord.size()}));
    cache.delimiter_at = std::min(cache.delimiter_at, at);
  }
  if (!cache.dirty.empty()) confirm_moved_starts(cache, text, dialect);
  auto after = std::upper_bound(cache.starts.begin(), cache.starts.end(), caret);
  if (after == cache.starts.begin()) return 0;
  const std::size_t start = *std::prev(after);
  // A DELIMITER line (the splitter takes one in every dialect) anywhere before the caret, or
  // one being typed there, changes how the caret's statement splits.
  const std::size_t until = std::min(text.size(), caret + kWord.size());
  if (cache.delimiter_at == SIZE_MAX && cache.delimiter_free < until) {
    // Only the text not looked at yet, from a little before it for a word cut in two.
    cache.delimiter_at = find_word(
        cache.delimiter_free >= kWord.size() ? cache.delimiter_free - kWord.size() : 0, until);
    // The searched bound advances only when nothing was found. Once a position is known, it
    // answers later requests without another search.
    if (cache.delimiter_at == SIZE_MAX) cache.delimiter_free = until;
  }
  return cache.delimiter_at < until ? 0 : start;
}

// Splits from the safe start to the caret and remembers statement starts at least kCheckpointGap
// apart, so later requests scan less. If the gap were 4000, starts at 3000, 4500 and 7000 after a
// safe start of 0 would leave only 4500. The caret must not lie before the safe start, or the
// unsigned difference wraps.
std::size_t learn_checkpoints(CompletionScanCache& cache, std::string_view text,
                              std::size_t full_size, std::size_t safe, std::size_t caret,
                              DbKind dialect) {
  std::vector<std::size_t> found;
  std::size_t last = safe;
  for (const StatementSpan& span :
       split_statements_until(text.substr(safe), dialect, caret - safe)) {
    const std::size_t start = safe + static_cast<std::size_t>(span.start);
    if (start > caret) break;
    if (start >= last + kCheckpointGap) {
      found.push_back(start);
      last = start;
    }
  }
  if (found.empty()) return safe;
  std::vector<std::size_t> merged;
  merged.reserve(cache.starts.size() + found.size());
  // Both lists are in ascending order, as std::merge needs, and the result stays fit for the
  // binary searches elsewhere; the unique step removes starts already known.
  std::merge(cache.starts.begin(), cache.starts.end(), found.begin(), found.end(),
             std::back_inserter(merged));
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  cache.starts = std::move(merged);
  // Past a DELIMITER line the starts still serve confirmation, never as a place to scan from.
  return reported_safe_start(cache, text, full_size, caret, dialect);
}

std::vector<Reference> statement_references(std::string_view text, std::span<const SqlToken> sig,
                                            std::size_t word_start, std::size_t word_end) {
  auto str = [&](const SqlToken& t) { return t.text(text); };
  std::vector<Reference> refs;
  {
    FromClauseTracker tracker;
    std::size_t i = 0;
    while (i < sig.size()) {
      auto s = str(sig[i]);
      bool write = ascii_iequals(s, "into") || ascii_iequals(s, "update");
      bool intro = ascii_iequals(s, "from") || ascii_iequals(s, "join") || write ||
                   (s == "," && tracker.in_own_from());
      // FROM itself must be fed too, since that is what lets a later comma introduce a table. In
      // "from a x, b" the first round consumes a and its alias x, the walk resumes at the comma,
      // and b becomes the second reference.
      tracker.feed(s);
      if (!intro || i + 1 >= sig.size() || !is_name_kind(sig[i + 1].kind)) {
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      std::string name = unquote_ident(str(sig[j]));
      std::size_t name_start = sig[j].start, name_end = sig[j].end;
      ++j;
      if (j + 1 < sig.size() && str(sig[j]) == "." && is_name_kind(sig[j + 1].kind)) {
        name += "." + unquote_ident(str(sig[j + 1]));
        name_end = sig[j + 1].end;
        j += 2;
      }
      const SqlToken* alias_tok = nullptr;
      if (j + 1 < sig.size() && ascii_iequals(str(sig[j]), "as") && is_name_kind(sig[j + 1].kind)) {
        alias_tok = &sig[j + 1];
        j += 2;
      } else if (j < sig.size() && (sig[j].kind == TokenKind::Identifier ||
                                    sig[j].kind == TokenKind::QuotedIdentifier)) {
        alias_tok = &sig[j];
        j += 1;
      }
      // A name touching the word at the caret is still being typed and is not yet a reference. The
      // bounds are inclusive, so a caret directly after the last letter counts as touching.
      bool touches_name = name_start <= word_end && name_end >= word_start;
      if (!touches_name) {
        Reference r{name, std::nullopt, write};
        // A half-typed alias is dropped, but its table stays in the list under its own name.
        if (alias_tok && !(alias_tok->start <= word_end && alias_tok->end >= word_start)) {
          r.alias = unquote_ident(str(*alias_tok));
        }
        refs.push_back(std::move(r));
      }
      i = j;
    }
  }
  return refs;
}

// Picks the offset to scan from by the kind of cache: remembered starts if edits are reported, an
// unchanged prefix if not, and 0 without a cache.
std::optional<std::size_t> scan_start(CompletionScanCache* cache, std::string_view text,
                                      std::size_t full_size, std::size_t caret, DbKind dialect,
                                      TextReach& reach) {
  std::size_t safe = 0;
  if (cache && cache->edits_reported) {
    // Confirming the starts moved by an edit reads up to the first start after it.
    for (const auto& region : cache->dirty) {
      auto first = std::lower_bound(cache->starts.begin(), cache->starts.end(), region.second);
      // This must select the same start as confirm_moved_starts does, otherwise the reach would be
      // checked for the wrong position.
      if (first != cache->starts.end() && *first == region.first) ++first;
      if (first != cache->starts.end() && reach.short_of(*first)) return std::nullopt;
    }
    safe = reported_safe_start(*cache, text, full_size, caret, dialect);
    if (caret - safe > kCheckpointGap)
      safe = learn_checkpoints(*cache, text, full_size, safe, caret, dialect);
  } else if (cache) {
    // The prefix ends where a statement began, so it serves while the text still begins with it
    // and the caret is not inside it. In MySQL a DELIMITER in the prefix may have changed the
    // separator, which a scan from its end would miss.
    if (cache->prefix.size() <= caret && text.starts_with(cache->prefix) &&
        !(dialect == DbKind::Mysql && cache->prefix_has_delimiter)) {
      safe = cache->prefix.size();
    }
  }
  return safe;
}

TypedWord typed_word(std::string_view text, std::size_t caret) {
  TypedWord word{caret, caret, {}};
  while (word.start > 0 && is_ident_byte(static_cast<unsigned char>(text[word.start - 1])))
    --word.start;
  while (word.end < text.size() && is_ident_byte(static_cast<unsigned char>(text[word.end])))
    ++word.end;
  word.prefix = text.substr(word.start, caret - word.start);
  return word;
}

std::optional<Qualifier> qualifier_before(std::string_view text, std::size_t word_start) {
  if (word_start == 0 || text[word_start - 1] != '.') return std::nullopt;
  auto first = read_part(text, word_start - 1);
  if (!first) return std::nullopt;
  Qualifier q{first->first, first->second};
  if (q.start > 0 && text[q.start - 1] == '.') {
    auto second = read_part(text, q.start - 1);
    if (!second) return std::nullopt;
    q.name = second->first + "." + q.name;
    q.start = second->second;
  }
  return q;
}

// Bounds the text to be lexed and stores the statement's start for the next request. When there is
// no statement at the caret, the window is the whole text and nothing is stored.
std::optional<StatementWindow> statement_window(CompletionScanCache* cache, std::string_view text,
                                                std::size_t safe, std::size_t caret,
                                                std::size_t anchor, std::size_t word_end,
                                                DbKind dialect, TextReach& reach) {
  StatementWindow window{0, text.size(), safe};
  auto span = statement_at_cursor(text.substr(safe), caret - safe, dialect);
  if (reach.short_of(span ? safe + span->end : text.size())) return std::nullopt;
  if (!span) return window;
  std::size_t span_start = safe + span->start, span_end = safe + span->end;
  // The window is widened to take in the anchor and the whole typed word, even where they stick
  // out of the statement's span.
  window.start = std::min<std::size_t>(anchor, span_start);
  window.end = std::max<std::size_t>(span_end, word_end);
  // The statement's start is a clean place to lex from: only the statement's own text can
  // put the caret inside a string or comment.
  if (span_start <= caret) window.guard_from = span_start;
  if (cache && cache->edits_reported) {
    auto at = std::lower_bound(cache->starts.begin(), cache->starts.end(), span_start);
    // Inserting at the lower bound, and only if absent, keeps the starts sorted and free of
    // duplicates.
    if (at == cache->starts.end() || *at != span_start) cache->starts.insert(at, span_start);
  } else if (cache && span_start != cache->prefix.size()) {
    cache->prefix.assign(text.substr(0, span_start));
    cache->prefix_has_delimiter = ascii_lower(cache->prefix).find("delimiter") != std::string::npos;
  }
  return window;
}

// Lexes from a place known to be outside strings and comments up to the caret. Quoted identifiers
// count as well.
bool inside_string_or_comment(std::string_view text, std::size_t from, std::size_t caret,
                              DbKind dialect) {
  SqlLexer lex(text, dialect, from, false);
  SqlToken t;
  while (lex.next(t) && t.start < caret) {
    if (t.kind != TokenKind::String && t.kind != TokenKind::Comment &&
        t.kind != TokenKind::QuotedIdentifier) {
      continue;
    }
    if (caret < t.end) return true;
    // At a token's very end the caret is inside only if the token is unfinished: after 'ab it is,
    // after 'ab' it is not.
    if (caret == t.end && !closed_at_caret(t, t.text(text))) return true;
  }
  return false;
}

std::vector<SqlToken> significant_tokens(std::string_view text, const StatementWindow& window,
                                         DbKind dialect) {
  std::vector<SqlToken> sig;
  // The text is cut at its end only and the lexer is given the start as an offset, so token
  // positions remain valid for the full text.
  SqlLexer lex(text.substr(0, window.end), dialect, window.start, true);
  SqlToken t;
  while (lex.next(t)) {
    if (is_significant(t.kind)) sig.push_back(t);
  }
  return sig;
}

// The result points into sig, or is null if no token ends by the anchor; it must not outlive the
// tokens.
const SqlToken* token_before(std::span<const SqlToken> sig, std::size_t anchor) {
  const SqlToken* prev = nullptr;
  for (const auto& t : sig) {
    if (t.end <= anchor) prev = &t;
  }
  return prev;
}

Context completion_context(std::string_view text, std::span<const SqlToken> sig,
                           const SqlToken* prev, std::size_t anchor, bool qualified) {
  if (qualified) return Context::Qualified;
  Context context = Context::General;
  if (!prev) return context;
  auto p = prev->text(text);
  static constexpr std::string_view table_words[] = {"from",  "into",   "join",    "view",
                                                     "table", "update", "truncate"};
  // Other token kinds are left out so that a quoted name or a string reading "table" does not
  // switch to table names.
  if (prev->kind == TokenKind::Keyword || prev->kind == TokenKind::Identifier) {
    for (auto w : table_words) {
      if (ascii_iequals(p, w)) context = Context::Table;
    }
  }
  if (p == ",") {
    // A comma alone is ambiguous, so the tokens up to it are replayed: after "from a," a table is
    // expected, after "select x," it is not.
    FromClauseTracker tr;
    for (const auto& t : sig) {
      if (t.end <= anchor) tr.feed(t.text(text));
    }
    if (tr.in_own_from()) context = Context::Table;
  }
  return context;
}

// True after something that can end an expression, as in "where a = 5" or after a closing bracket,
// and false after a keyword such as WHERE.
bool follows_value(const SqlToken& prev, std::string_view text) {
  auto k = prev.kind;
  return k == TokenKind::String || k == TokenKind::Number || k == TokenKind::Identifier ||
         k == TokenKind::QuotedIdentifier || prev.text(text) == ")";
}

}  // namespace sql_completion

// Advances the remembered starts towards a position without computing completions. It gives up
// with nullopt when edits are not reported, when the text is too short, or when a DELIMITER comes
// before the position.
std::optional<std::size_t> learn_completion_starts(CompletionScanCache& cache,
                                                   std::string_view text, std::size_t full_size,
                                                   std::size_t until, DbKind dialect) {
  if (!cache.edits_reported || until > text.size()) return std::nullopt;
  // Confirming the starts an edit moved reads up to the first start after it.
  for (const auto& region : cache.dirty) {
    auto first = std::lower_bound(cache.starts.begin(), cache.starts.end(), region.second);
    if (first != cache.starts.end() && *first == region.first) ++first;
    if (first != cache.starts.end() && *first + 1 >= text.size()) return std::nullopt;
  }
  std::size_t safe = sql_completion::reported_safe_start(cache, text, full_size, until, dialect);
  // delimiter_at is current only after reported_safe_start has run, so this test cannot move above
  // it.
  if (cache.delimiter_at != SIZE_MAX && cache.delimiter_at < until) return std::nullopt;
  if (until - safe > sql_completion::kCheckpointGap)
    safe = sql_completion::learn_checkpoints(cache, text, full_size, safe, until, dialect);
  return safe;
}

void CompletionScanCache::text_changed(std::size_t at, std::size_t removed, std::size_t inserted) {
  // SIZE_MAX means the size is not known yet and stays so. The min keeps the unsigned subtraction
  // from wrapping.
  if (text_size != SIZE_MAX) text_size = text_size - std::min(removed, text_size) + inserted;
  // Starts after the replaced bytes move with the text, and so do the regions edited since the
  // last request; this edit's region joins those it touches.
  const std::size_t old_end = at + removed, new_end = at + inserted;
  // Starts strictly inside the removed bytes go; those at either edge stay. For a pure insertion
  // the two bounds could come out reversed, hence the condition.
  if (removed > 0) {
    starts.erase(std::upper_bound(starts.begin(), starts.end(), at),
                 std::lower_bound(starts.begin(), starts.end(), old_end));
  }
  // Replacing 4 bytes at 10 with 6 moves 20 to 22, pulls 12 to the new end at 16 and leaves 10
  // alone.
  auto moved = [&](std::size_t p) {
    return p >= old_end && p > at ? p - removed + inserted : p > at ? new_end : p;
  };
  for (std::size_t& st : starts) st = moved(st);
  std::pair<std::size_t, std::size_t> region{at, new_end};
  std::vector<std::pair<std::size_t, std::size_t>> regions;
  for (auto [f, t] : dirty) {
    f = moved(f);
    t = moved(t);
    // Regions that merely touch are joined as well: with 50 to 55 dirty, inserting 3 bytes at 55
    // gives a single region from 50 to 58.
    if (t < region.first || f > region.second) {
      regions.emplace_back(f, t);
    } else {
      region = {std::min(region.first, f), std::max(region.second, t)};
    }
  }
  regions.push_back(region);
  // confirm_moved_starts and the DELIMITER search both walk the regions in text order.
  std::sort(regions.begin(), regions.end());
  dirty = std::move(regions);
  // Inside the changed region nothing is known; a start at its beginning still holds.
  if (region.second > region.first) {
    starts.erase(std::upper_bound(starts.begin(), starts.end(), region.first),
                 std::lower_bound(starts.begin(), starts.end(), region.second));
  }
  // The text looked at for DELIMITER moves too; the edited region is read again (see dirty).
  if (delimiter_free > at)
    delimiter_free = delimiter_free >= old_end ? delimiter_free - removed + inserted : new_end;
  // A found word moves with the text after the edit. If it starts at 20, an edit at 28 cuts into
  // its nine bytes and the position is forgotten, while an edit at 29 leaves it standing.
  if (delimiter_at != SIZE_MAX)
    delimiter_at = delimiter_at >= old_end ? delimiter_at - removed + inserted
                   : delimiter_at + 9 > at ? SIZE_MAX
                                           : delimiter_at;
}

// Returns the cache to knowing nothing: an unknown size accepts any text next, and a searched
// bound of 0 makes the DELIMITER search begin anew.
void CompletionScanCache::reset() {
  starts.clear();
  dirty.clear();
  text_size = SIZE_MAX;
  delimiter_free = 0;
  delimiter_at = SIZE_MAX;
}

void FromClauseTracker::feed(std::string_view token) {
  if (token.size() == 4 && ascii_iequals(token, "from")) {
    in_from = true;
    from_depth = depth;
  } else if (token == "(") {
    ++depth;
  } else if (token == ")") {
    --depth;
    // In "(select a from t)" FROM sits at depth 1, so the closing bracket, back at 0, ends it. A
    // bracket opened within the clause only returns to the FROM's own depth and does not.
    if (in_from && depth < from_depth) in_from = false;
  } else if (token.size() <= 15 && in_from && depth == from_depth) {
    // Ending words count only at the FROM's own depth, so an ORDER inside a function's brackets
    // leaves the clause open. The longest of them has 9 bytes, so the length limit above loses
    // none.
    for (auto w : sql_completion::kFromEnders) {
      if (ascii_iequals(token, w)) {
        in_from = false;
        break;
      }
    }
  }
}

// Remembers the last clause word outside brackets before the anchor. "update t set a = 1," gives
// true; "set a = f(" gives false because a bracket is open, and a following WHERE replaces the
// SET.
bool in_update_set_list(std::string_view text, std::span<const SqlToken> significant,
                        std::size_t anchor) {
  static constexpr std::string_view words[] = {"set",    "from",   "where",    "select",
                                               "update", "values", "returning"};
  std::int32_t depth = 0;
  std::string_view last;
  for (const auto& t : significant) {
    if (t.end > anchor) break;
    auto s = t.text(text);
    if (s == "(") {
      ++depth;
    } else if (s == ")") {
      --depth;
    } else if (depth == 0) {
      for (auto w : words) {
        if (ascii_iequals(s, w)) last = w;
      }
    }
  }
  return last == "set" && depth == 0;
}

// Recognises a common table expression by its shape alone: an identifier directly followed by AS
// and an opening bracket. Fewer than three tokens give an empty list.
std::vector<std::string> collect_cte_names(std::span<const SqlToken> significant,
                                           std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k + 2 < significant.size(); ++k) {
    const auto& a = significant[k];
    if ((a.kind == TokenKind::Identifier || a.kind == TokenKind::QuotedIdentifier) &&
        ascii_iequals(significant[k + 1].text(text), "as") &&
        significant[k + 2].text(text) == "(") {
      out.push_back(unquote_ident(a.text(text)));
    }
  }
  return out;
}

}  // namespace tavoln::db
