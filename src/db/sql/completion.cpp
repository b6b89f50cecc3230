// SQL completion: context from the tokens of the caret's statement (qualified, table
// or general), candidates gathered in a fixed order, de-duplicated, scored against the
// typed prefix and ranked; snippets go in front.
#include "db/sql/completion.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <algorithm>
#include <unordered_set>

#include "db/base/text_case.h"
#include "db/sql/classify.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "db/sql/splitter.h"

namespace tavoln::db {

namespace {

constexpr std::string_view kCommonKeywords[] = {"SELECT",
                                                "FROM",
                                                "WHERE",
                                                "AND",
                                                "OR",
                                                "NOT",
                                                "IN",
                                                "IS NULL",
                                                "IS NOT NULL",
                                                "NULL",
                                                "LIKE",
                                                "BETWEEN",
                                                "EXISTS",
                                                "JOIN",
                                                "INNER JOIN",
                                                "LEFT JOIN",
                                                "RIGHT JOIN",
                                                "FULL JOIN",
                                                "CROSS JOIN",
                                                "ON",
                                                "USING",
                                                "AS",
                                                "GROUP BY",
                                                "ORDER BY",
                                                "HAVING",
                                                "LIMIT",
                                                "OFFSET",
                                                "DISTINCT",
                                                "ASC",
                                                "DESC",
                                                "UNION",
                                                "UNION ALL",
                                                "EXCEPT",
                                                "INTERSECT",
                                                "CASE",
                                                "WHEN",
                                                "THEN",
                                                "ELSE",
                                                "END",
                                                "WITH",
                                                "RECURSIVE",
                                                "INSERT INTO",
                                                "VALUES",
                                                "UPDATE",
                                                "SET",
                                                "DELETE FROM",
                                                "RETURNING",
                                                "DEFAULT",
                                                "CREATE TABLE",
                                                "CREATE VIEW",
                                                "CREATE INDEX",
                                                "CREATE UNIQUE INDEX",
                                                "ALTER TABLE",
                                                "DROP TABLE",
                                                "DROP VIEW",
                                                "DROP INDEX",
                                                "ADD COLUMN",
                                                "PRIMARY KEY",
                                                "FOREIGN KEY",
                                                "REFERENCES",
                                                "UNIQUE",
                                                "CHECK",
                                                "CONSTRAINT",
                                                "IF EXISTS",
                                                "IF NOT EXISTS",
                                                "BEGIN",
                                                "COMMIT",
                                                "ROLLBACK",
                                                "TRUE",
                                                "FALSE"};
constexpr std::string_view kSqliteKeywords[] = {
    "PRAGMA",        "VACUUM", "ATTACH DATABASE", "INSERT OR REPLACE INTO", "AUTOINCREMENT",
    "WITHOUT ROWID", "GLOB"};
constexpr std::string_view kPostgresKeywords[] = {
    "ILIKE", "TRUNCATE",     "ON CONFLICT",     "DO NOTHING", "DO UPDATE SET", "LATERAL", "FILTER",
    "OVER",  "PARTITION BY", "EXPLAIN ANALYZE", "GRANT",      "REVOKE",        "SERIAL"};
constexpr std::string_view kMysqlKeywords[] = {"SHOW TABLES",
                                               "SHOW DATABASES",
                                               "SHOW CREATE TABLE",
                                               "DESCRIBE",
                                               "USE",
                                               "AUTO_INCREMENT",
                                               "ON DUPLICATE KEY UPDATE",
                                               "INSERT IGNORE INTO",
                                               "REPLACE INTO",
                                               "ENGINE",
                                               "UNSIGNED",
                                               "TRUNCATE",
                                               "REGEXP"};
constexpr std::string_view kCommonFunctions[] = {
    "count", "sum",    "avg",  "min",     "max",    "coalesce", "nullif", "lower",
    "upper", "length", "trim", "replace", "substr", "round",    "abs",    "cast"};
constexpr std::string_view kSqliteFunctions[] = {
    "ifnull",       "date",   "datetime", "strftime", "julianday", "group_concat",
    "json_extract", "printf", "instr",    "random",   "typeof"};
constexpr std::string_view kPostgresFunctions[] = {"now",       "date_trunc", "to_char",
                                                   "to_date",   "extract",    "string_agg",
                                                   "array_agg", "json_agg",   "jsonb_build_object",
                                                   "concat",    "substring",  "gen_random_uuid",
                                                   "age",       "greatest",   "least"};
constexpr std::string_view kMysqlFunctions[] = {
    "ifnull",      "now",           "curdate", "date_format", "str_to_date",    "date_add",
    "date_sub",    "datediff",      "concat",  "concat_ws",   "group_concat",   "json_extract",
    "json_object", "json_arrayagg", "if",      "uuid",        "last_insert_id", "substring_index",
    "greatest",    "least"};

constexpr std::string_view kFromEnders[] = {
    "WHERE", "GROUP",  "ORDER", "HAVING", "LIMIT",     "OFFSET",    "ON",     "USING",
    "SET",   "VALUES", "UNION", "EXCEPT", "INTERSECT", "RETURNING", "SELECT", "WINDOW"};

bool is_ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ident_byte(unsigned char c) {
  return c == '_' || is_ascii_alpha(c) || is_ascii_digit(c) || c >= 0x80;
}
bool is_name_kind(TokenKind k) {
  return k == TokenKind::Function || k == TokenKind::Identifier || k == TokenKind::QuotedIdentifier;
}

char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char c0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c0 < 0x80) return c0;
  std::size_t n = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC0 ? 2 : 1;
  if (n == 1 || i + n > s.size()) return 0xFFFD;
  char32_t cp = c0 & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  len = n;
  return cp;
}

bool alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }
bool numeric(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

// Whether `s` holds `lower` (already lower case) in any ASCII case.
bool icontains(std::string_view s, std::string_view lower) {
  if (lower.empty()) return true;
  if (s.size() < lower.size()) return false;
  const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; };
  for (std::size_t i = 0; i + lower.size() <= s.size(); ++i) {
    if (low(s[i]) != lower[0]) continue;
    std::size_t k = 1;
    while (k < lower.size() && low(s[i + k]) == lower[k]) ++k;
    if (k == lower.size()) return true;
  }
  return false;
}

std::string_view after_first_dot(std::string_view name) {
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

struct Tok {
  SqlToken t;
  std::string_view s;
};

std::string table_detail(const CompletionTable& t) { return t.is_view ? "view" : "tabela"; }
CompletionKind table_kind(const CompletionTable& t) {
  return t.is_view ? CompletionKind::View : CompletionKind::Table;
}

// A string, quoted identifier or comment ending at the caret only allows completion
// when it is closed.
bool closed_at_caret(const SqlToken& t, std::string_view s) {
  if (t.kind == TokenKind::Comment) {
    return s.size() >= 4 && s.substr(0, 2) != "--" && s.substr(s.size() - 2) == "*/";
  }
  if (s.size() <= 1) return false;
  char open = s.front();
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
    return std::pair{std::string(text.substr(q + 1, end - 1 - (q + 1))), q};
  }
  std::size_t s = end;
  while (s > 0 && is_ident_byte(static_cast<unsigned char>(text[s - 1]))) --s;
  if (s == end || is_ascii_digit(static_cast<unsigned char>(text[s]))) return std::nullopt;
  return std::pair{std::string(text.substr(s, end - s)), s};
}

void add_keywords(std::vector<CompletionItem>& out, std::span<const std::string_view> list,
                  bool lower) {
  for (auto k : list) {
    std::string w = lower ? ascii_lower(k) : std::string(k);
    out.push_back({std::nullopt, w, w, "palavra-chave", 0, CompletionKind::Keyword});
  }
}

void add_functions(std::vector<CompletionItem>& out, std::span<const std::string_view> list,
                   bool upper) {
  for (auto f : list) {
    std::string w = upper ? ascii_upper(f) : std::string(f);
    out.push_back({std::nullopt, w, w + "()", "função", 1, CompletionKind::Function});
  }
}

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

// Starts past edited bytes moved with the text. For each edited region in turn, the first
// start after it still starts a statement when a split from the last start before it says so,
// and then the text after it reads as before, so the starts up to the next region hold. Each
// split covers the edited statements and little more.
void confirm_moved_starts(CompletionScanCache& cache, std::string_view text, DbKind dialect) {
  auto& starts = cache.starts;
  for (std::size_t i = 0; i < cache.dirty.size(); ++i) {
    const auto [from, to] = cache.dirty[i];
    auto moved = std::lower_bound(starts.begin(), starts.end(), to);
    if (moved != starts.end() && *moved == from) ++moved;
    if (moved == starts.end()) break;
    auto before = std::upper_bound(starts.begin(), starts.end(), from);
    const std::size_t v = before == starts.begin() ? 0 : *std::prev(before);
    const std::size_t first = *moved;
    bool holds = false;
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

// The edit-reporting cache's place to scan from for `caret`: the last statement start known
// at or before it (none past a DELIMITER line).
std::size_t reported_safe_start(CompletionScanCache& cache, std::string_view text,
                                std::size_t full_size, std::size_t caret, DbKind dialect) {
  // A text of another size than the reported edits leave was changed behind the cache's back.
  if (cache.text_size != SIZE_MAX && cache.text_size != full_size) cache.reset();
  cache.text_size = full_size;
  // The looked-at text for DELIMITER changed only in the edited regions: those are read again.
  static constexpr std::string_view kWord = "delimiter";
  auto find_word = [&](std::size_t from, std::size_t until) {
    for (std::size_t i = from; i + kWord.size() <= until; ++i) {
      if ((text[i] | 0x20) == 'd' && ascii_iequals(text.substr(i, kWord.size()), kWord)) return i;
    }
    return SIZE_MAX;
  };
  for (const auto& [f, t] : cache.dirty) {
    if (f >= cache.delimiter_free) break;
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
    if (cache.delimiter_at == SIZE_MAX) cache.delimiter_free = until;
  }
  return cache.delimiter_at < until ? 0 : start;
}

// A long way from the last known start to the caret: the statement starts on the way are
// kept, one every kCheckpointGap bytes or so, so that confirming moved starts after an edit,
// or a request further back, reads at most about that much. Returns the last before `caret`.
constexpr std::size_t kCheckpointGap = 16 << 10;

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
  std::merge(cache.starts.begin(), cache.starts.end(), found.begin(), found.end(),
             std::back_inserter(merged));
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  cache.starts = std::move(merged);
  // Past a DELIMITER line the starts still serve confirmation, never as a place to scan from.
  return reported_safe_start(cache, text, full_size, caret, dialect);
}

}  // namespace

void CompletionScanCache::text_changed(std::size_t at, std::size_t removed, std::size_t inserted) {
  if (text_size != SIZE_MAX) text_size = text_size - std::min(removed, text_size) + inserted;
  // Starts after the replaced bytes move with the text, and so do the regions edited since the
  // last request; this edit's region joins those it touches.
  const std::size_t old_end = at + removed, new_end = at + inserted;
  if (removed > 0) {
    starts.erase(std::upper_bound(starts.begin(), starts.end(), at),
                 std::lower_bound(starts.begin(), starts.end(), old_end));
  }
  auto moved = [&](std::size_t p) {
    return p >= old_end && p > at ? p - removed + inserted : p > at ? new_end : p;
  };
  for (std::size_t& st : starts) st = moved(st);
  std::pair<std::size_t, std::size_t> region{at, new_end};
  std::vector<std::pair<std::size_t, std::size_t>> regions;
  for (auto [f, t] : dirty) {
    f = moved(f);
    t = moved(t);
    if (t < region.first || f > region.second) {
      regions.emplace_back(f, t);
    } else {
      region = {std::min(region.first, f), std::max(region.second, t)};
    }
  }
  regions.push_back(region);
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
  if (delimiter_at != SIZE_MAX)
    delimiter_at = delimiter_at >= old_end ? delimiter_at - removed + inserted
                   : delimiter_at + 9 > at ? SIZE_MAX
                                           : delimiter_at;
}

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
    if (in_from && depth < from_depth) in_from = false;
  } else if (token.size() <= 15 && in_from && depth == from_depth) {
    for (auto w : kFromEnders) {
      if (ascii_iequals(token, w)) {
        in_from = false;
        break;
      }
    }
  }
}

std::string unquote_ident(std::string_view t) {
  if (t.empty()) return {};
  auto strip = [&](char q) {
    std::size_t a = 0, b = t.size();
    while (a < b && t[a] == q) ++a;
    while (b > a && t[b - 1] == q) --b;
    std::string out;
    for (std::size_t i = a; i < b; ++i) {
      out.push_back(t[i]);
      if (t[i] == q && i + 1 < b && t[i + 1] == q) ++i;
    }
    return out;
  };
  if (t.front() == '"') return strip('"');
  if (t.front() == '`') return strip('`');
  if (t.front() == '[') {
    std::size_t a = 0, b = t.size();
    while (a < b && t[a] == '[') ++a;
    while (b > a && t[b - 1] == ']') --b;
    return std::string(t.substr(a, b - a));
  }
  return std::string(t);
}

const CompletionTable* find_table_by_name(std::span<const CompletionTable> tables,
                                          std::string_view name, DbKind dialect) {
  if (dialect == DbKind::Postgres && name.size() > 7 && istarts_with(name, "public."))
    name.remove_prefix(7);
  for (const auto& t : tables) {
    if (ascii_iequals(t.name, name)) return &t;
  }
  if (dialect == DbKind::Postgres) {
    for (const auto& t : tables) {
      if (ascii_iequals(after_first_dot(t.name), name)) return &t;
    }
  }
  return nullptr;
}

std::string quote_ident_if_needed(std::string_view name, DbKind dialect) {
  bool plain = !name.empty();
  for (std::size_t i = 0; plain && i < name.size();) {
    std::size_t len = 1;
    char32_t c = decode(name, i, len);
    bool ascii_letter = c < 0x80 && is_ascii_alpha(static_cast<unsigned char>(c));
    bool alpha = ascii_letter || c == '_' || (c >= 0xAA && alphabetic(c));
    if (i == 0 && !alpha) plain = false;
    if (!alpha && !(c < 0x80 && is_ascii_digit(static_cast<unsigned char>(c))) &&
        !(c >= 0xB2 && numeric(c))) {
      plain = false;
    }
    if (dialect == DbKind::Postgres) {
      if (c >= 'A' && c <= 'Z') plain = false;
      if (c >= 0xC0 && c <= 0x1F3FF && u_isUUppercase(static_cast<UChar32>(c))) plain = false;
    }
    i += len;
  }
  if (plain && is_sql_keyword(name)) plain = false;
  return plain ? std::string(name) : quote_ident(dialect, name);
}

std::string quote_qualified_if_needed(std::string_view name, DbKind dialect) {
  const QualifiedName relation = relation_of_display_name(name, dialect);
  if (relation.schema.empty()) return quote_ident_if_needed(relation.name, dialect);
  return quote_ident_if_needed(relation.schema, dialect) + "." +
         quote_ident_if_needed(relation.name, dialect);
}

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

std::weak_ordering compare_completion_items(const ScoredCompletion& a, const ScoredCompletion& b) {
  if (auto c = a.match_score <=> b.match_score; c != 0) return c;
  if (auto c = a.sub_priority <=> b.sub_priority; c != 0) return c;
  if (a.item.kind == CompletionKind::Keyword && b.item.kind == CompletionKind::Keyword) {
    return a.ordinal <=> b.ordinal;
  }
  if (auto c = a.item.label.size() <=> b.item.label.size(); c != 0) return c;
  // Byte order of the lower-cased labels, without making them: the sort asks this often.
  const auto low = [](char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? char(c | 0x20) : c);
  };
  for (std::size_t i = 0; i < a.item.label.size(); ++i) {
    if (auto c = low(a.item.label[i]) <=> low(b.item.label[i]); c != 0) return c;
  }
  return std::weak_ordering::equivalent;
}

std::optional<CompletionResult> sql_completions(const CompletionEnv& env, std::string_view text,
                                                std::size_t caret, bool explicit_request) {
  bool more = false;
  return sql_completions(env, text, text.size(), caret, explicit_request, more);
}

std::optional<CompletionResult> sql_completions(const CompletionEnv& env, std::string_view text,
                                                std::size_t full_size, std::size_t caret,
                                                bool explicit_request, bool& more) {
  const DbKind dialect = env.db_kind;
  static const std::vector<CompletionTable> kNoTables;
  const auto& tables = env.tables ? *env.tables : kNoTables;
  // Only a part of the text: any read that reaches its end asks for more.
  const bool partial = text.size() < full_size;
  more = false;
  auto short_of = [&](std::size_t end) {
    if (partial && end + 1 >= text.size()) more = true;
    return more;
  };

  if (caret > text.size()) return std::nullopt;
  if (caret < text.size() && (static_cast<unsigned char>(text[caret]) & 0xC0) == 0x80)
    return std::nullopt;
  // A statement start of an earlier call is a clean place to scan from while the text
  // before it is unchanged (MySQL DELIMITER lines would change how the rest splits).
  std::size_t safe = 0;
  if (auto* cache = env.scan_cache.get(); cache && cache->edits_reported) {
    // Confirming the starts moved by an edit reads up to the first start after it.
    for (const auto& region : cache->dirty) {
      auto first = std::lower_bound(cache->starts.begin(), cache->starts.end(), region.second);
      if (first != cache->starts.end() && *first == region.first) ++first;
      if (first != cache->starts.end() && short_of(*first)) return std::nullopt;
    }
    safe = reported_safe_start(*cache, text, full_size, caret, dialect);
    if (caret - safe > kCheckpointGap)
      safe = learn_checkpoints(*cache, text, full_size, safe, caret, dialect);
  } else if (cache) {
    if (cache->prefix.size() <= caret && text.starts_with(cache->prefix) &&
        !(dialect == DbKind::Mysql && cache->prefix_has_delimiter)) {
      safe = cache->prefix.size();
    }
  }

  // The typed word.
  std::size_t word_start = caret, word_end = caret;
  while (word_start > 0 && is_ident_byte(static_cast<unsigned char>(text[word_start - 1])))
    --word_start;
  while (word_end < text.size() && is_ident_byte(static_cast<unsigned char>(text[word_end])))
    ++word_end;
  if (short_of(word_end)) return std::nullopt;
  std::string_view prefix = text.substr(word_start, caret - word_start);
  if (!prefix.empty() && is_ascii_digit(static_cast<unsigned char>(prefix[0]))) return std::nullopt;

  // The qualifier before a dot.
  std::optional<std::string> qualifier;
  std::size_t anchor = word_start;
  if (word_start > 0 && text[word_start - 1] == '.') {
    if (auto first = read_part(text, word_start - 1)) {
      std::string q = first->first;
      std::size_t start = first->second;
      bool ok = true;
      if (start > 0 && text[start - 1] == '.') {
        if (auto second = read_part(text, start - 1)) {
          q = second->first + "." + q;
          start = second->second;
        } else {
          ok = false;
        }
      }
      if (ok) {
        qualifier = std::move(q);
        anchor = start;
      }
    }
  }

  // An automatic request needs something typed.
  if (!explicit_request && prefix.empty() && !qualifier) return std::nullopt;

  // The statement window and its significant tokens.
  std::size_t w0 = 0, w1 = text.size();
  std::size_t guard_from = safe;
  auto span = statement_at_cursor(text.substr(safe), caret - safe, dialect);
  if (short_of(span ? safe + span->end : text.size())) return std::nullopt;
  if (span) {
    std::size_t span_start = safe + span->start, span_end = safe + span->end;
    w0 = std::min<std::size_t>(anchor, span_start);
    w1 = std::max<std::size_t>(span_end, word_end);
    // The statement's start is a clean place to lex from: only the statement's own text can
    // put the caret inside a string or comment.
    if (span_start <= caret) guard_from = span_start;
    if (auto* cache = env.scan_cache.get(); cache && cache->edits_reported) {
      auto at = std::lower_bound(cache->starts.begin(), cache->starts.end(), span_start);
      if (at == cache->starts.end() || *at != span_start) cache->starts.insert(at, span_start);
    } else if (cache && span_start != cache->prefix.size()) {
      cache->prefix.assign(text.substr(0, span_start));
      cache->prefix_has_delimiter =
          ascii_lower(cache->prefix).find("delimiter") != std::string::npos;
    }
  }

  // Guards: no completion inside strings, quoted names or open comments.
  {
    SqlLexer lex(text, dialect, guard_from, false);
    SqlToken t;
    while (lex.next(t) && t.start < caret) {
      if (t.kind != TokenKind::String && t.kind != TokenKind::Comment &&
          t.kind != TokenKind::QuotedIdentifier) {
        continue;
      }
      if (caret < t.end) return std::nullopt;
      if (caret == t.end && !closed_at_caret(t, t.text(text))) return std::nullopt;
    }
  }

  std::vector<SqlToken> sig;
  {
    SqlLexer lex(text.substr(0, w1), dialect, w0, true);
    SqlToken t;
    while (lex.next(t)) {
      if (is_significant(t.kind)) sig.push_back(t);
    }
  }
  auto str = [&](const SqlToken& t) { return t.text(text); };

  // The table references of the statement.
  std::vector<Reference> refs;
  {
    FromClauseTracker tracker;
    std::size_t i = 0;
    while (i < sig.size()) {
      auto s = str(sig[i]);
      bool write = ascii_iequals(s, "into") || ascii_iequals(s, "update");
      bool intro = ascii_iequals(s, "from") || ascii_iequals(s, "join") || write ||
                   (s == "," && tracker.in_own_from());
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
      bool touches_name = name_start <= word_end && name_end >= word_start;
      if (!touches_name) {
        Reference r{name, std::nullopt, write};
        if (alias_tok && !(alias_tok->start <= word_end && alias_tok->end >= word_start)) {
          r.alias = unquote_ident(str(*alias_tok));
        }
        refs.push_back(std::move(r));
      }
      i = j;
    }
  }

  // Common table expressions, and the token before the anchor.
  std::vector<std::string> ctes = collect_cte_names(sig, text);
  const SqlToken* prev = nullptr;
  for (const auto& t : sig) {
    if (t.end <= anchor) prev = &t;
  }

  // The context.
  enum class Context { Qualified, Table, General } context = Context::General;
  if (qualifier) {
    context = Context::Qualified;
  } else if (prev) {
    auto p = str(*prev);
    static constexpr std::string_view table_words[] = {"from",  "into",   "join",    "view",
                                                       "table", "update", "truncate"};
    if (prev->kind == TokenKind::Keyword || prev->kind == TokenKind::Identifier) {
      for (auto w : table_words) {
        if (ascii_iequals(p, w)) context = Context::Table;
      }
    }
    if (p == ",") {
      FromClauseTracker tr;
      for (const auto& t : sig) {
        if (t.end <= anchor) tr.feed(str(t));
      }
      if (tr.in_own_from()) context = Context::Table;
    }
  }

  bool has_lower = false, has_upper = false;
  for (char c : prefix) {
    has_lower |= c >= 'a' && c <= 'z';
    has_upper |= c >= 'A' && c <= 'Z';
  }
  const bool keywords_lower = has_lower && !has_upper;
  const bool functions_upper = has_upper && !has_lower;

  std::vector<CompletionItem> cands;
  auto add_ctes = [&] {
    for (const auto& c : ctes)
      cands.push_back(
          {std::nullopt, c, quote_ident_if_needed(c, dialect), "CTE", 0, CompletionKind::Table});
  };
  // A typed word keeps only the names that hold it, as the scoring below would: with tens of
  // thousands of tables, building every candidate at each keystroke is what costs.
  const std::string lprefix = ascii_lower(prefix);
  auto add_tables = [&] {
    for (const auto& t : tables) {
      if (!icontains(t.name, lprefix)) continue;
      cands.push_back({std::nullopt, t.name, quote_qualified_if_needed(t.name, dialect),
                       table_detail(t), 0, table_kind(t)});
    }
  };
  bool after_value = false;

  if (context == Context::Qualified) {
    const CompletionTable* found = nullptr;
    const Reference* match = nullptr;
    for (const auto& r : refs) {
      if (r.alias && ascii_iequals(*r.alias, *qualifier)) {
        match = &r;
        break;
      }
    }
    if (!match) {
      for (const auto& r : refs) {
        if (!r.alias && (ascii_iequals(r.name, *qualifier) ||
                         ascii_iequals(after_first_dot(r.name), *qualifier))) {
          match = &r;
          break;
        }
      }
    }
    if (match) found = find_table_by_name(tables, match->name, dialect);
    if (!found) found = find_table_by_name(tables, *qualifier, dialect);
    if (found) {
      for (const auto& c : found->columns) {
        cands.push_back({std::nullopt, c.name, quote_ident_if_needed(c.name, dialect),
                         ascii_lower(c.data_type), 0, CompletionKind::Column});
      }
    } else {
      std::string want = ascii_lower(*qualifier) + ".";
      for (const auto& t : tables) {
        if (istarts_with(t.name, want) && icontains(after_first_dot(t.name), lprefix)) {
          std::string part(after_first_dot(t.name));
          cands.push_back({std::nullopt, part, quote_ident_if_needed(part, dialect),
                           table_detail(t), 0, table_kind(t)});
        }
      }
    }
  } else if (context == Context::Table) {
    add_ctes();
    add_tables();
    if (dialect == DbKind::Postgres) {
      std::vector<std::string_view> seen;
      for (const auto& t : tables) {
        auto dot = t.name.find('.');
        if (dot == std::string::npos) continue;
        std::string_view schema = std::string_view(t.name).substr(0, dot);
        if (std::find(seen.begin(), seen.end(), schema) != seen.end()) continue;
        seen.push_back(schema);
        if (!icontains(schema, lprefix)) continue;
        cands.push_back({std::nullopt, std::string(schema),
                         quote_ident_if_needed(schema, dialect) + ".", "schema", 0,
                         CompletionKind::Schema});
      }
    }
  } else {
    bool set_list = dialect != DbKind::Mysql && in_update_set_list(text, sig, anchor);
    std::vector<InScope> scope;
    for (const auto& r : refs) {
      if (const auto* t = find_table_by_name(tables, r.name, dialect)) {
        scope.push_back(
            {r.alias ? *r.alias : std::string(after_first_dot(t->name)), t, r.is_write_target});
      }
    }
    if (!scope.empty()) {
      std::vector<std::pair<std::string, int>> counts;
      for (const auto& s : scope) {
        for (const auto& c : s.table->columns) {
          std::string l = ascii_lower(c.name);
          auto it = std::find_if(counts.begin(), counts.end(),
                                 [&](const auto& p) { return p.first == l; });
          if (it == counts.end()) {
            counts.push_back({l, 1});
          } else {
            ++it->second;
          }
        }
      }
      for (const auto& s : scope) {
        for (const auto& c : s.table->columns) {
          std::string l = ascii_lower(c.name);
          int n = std::find_if(counts.begin(), counts.end(), [&](const auto& p) {
                    return p.first == l;
                  })->second;
          std::string type = ascii_lower(c.data_type);
          if (n > 1 && !(set_list && s.is_write_target)) {
            cands.push_back({std::nullopt, s.qualifier + "." + c.name,
                             quote_ident_if_needed(s.qualifier, dialect) + "." +
                                 quote_ident_if_needed(c.name, dialect),
                             type, 0, CompletionKind::Column});
          } else {
            std::string detail = scope.size() == 1 ? type : type + " · " + s.qualifier;
            cands.push_back({std::nullopt, c.name, quote_ident_if_needed(c.name, dialect), detail,
                             0, CompletionKind::Column});
          }
        }
      }
    } else if (prefix.size() >= 2) {
      // A name shared by many tables is offered once, with the first table that has it.
      CompletionNameIndex local;
      CompletionNameIndex& index = env.names ? *env.names : local;
      if (index.built_for != &tables || (index.columns.empty() && !tables.empty())) {
        index.built_for = &tables;
        index.columns.clear();
        std::unordered_set<std::string_view> offered;
        for (std::size_t i = 0; i < tables.size(); ++i) {
          for (const auto& c : tables[i].columns)
            if (offered.insert(c.name).second) index.columns.emplace_back(c.name, i);
        }
      }
      for (const auto& [name, i] : index.columns) {
        if (!icontains(name, lprefix)) continue;
        const CompletionTable& t = tables[i];
        const auto c = std::find_if(t.columns.begin(), t.columns.end(),
                                    [&](const CompletionColumn& col) { return col.name == name; });
        cands.push_back({std::nullopt, c->name, quote_ident_if_needed(c->name, dialect),
                         ascii_lower(c->data_type) + " · " + t.name, 0, CompletionKind::Column});
      }
    }
    for (const auto& r : refs) {
      if (r.alias)
        cands.push_back({std::nullopt, *r.alias, quote_ident_if_needed(*r.alias, dialect), r.name,
                         0, CompletionKind::Alias});
    }
    for (const auto& s : scope) {
      bool is_alias = std::any_of(refs.begin(), refs.end(), [&](const Reference& r) {
        return r.alias && *r.alias == s.qualifier;
      });
      if (!is_alias) {
        cands.push_back({std::nullopt, s.qualifier, quote_ident_if_needed(s.qualifier, dialect),
                         "em uso", 0, table_kind(*s.table)});
      }
    }
    add_ctes();
    add_keywords(cands, kCommonKeywords, keywords_lower);
    switch (dialect) {
      case DbKind::Sqlite: add_keywords(cands, kSqliteKeywords, keywords_lower); break;
      case DbKind::Postgres: add_keywords(cands, kPostgresKeywords, keywords_lower); break;
      case DbKind::Mysql: add_keywords(cands, kMysqlKeywords, keywords_lower); break;
    }
    add_functions(cands, kCommonFunctions, functions_upper);
    switch (dialect) {
      case DbKind::Sqlite: add_functions(cands, kSqliteFunctions, functions_upper); break;
      case DbKind::Postgres: add_functions(cands, kPostgresFunctions, functions_upper); break;
      case DbKind::Mysql: add_functions(cands, kMysqlFunctions, functions_upper); break;
    }
    if (!prefix.empty()) add_tables();
    if (prev) {
      auto k = prev->kind;
      after_value = k == TokenKind::String || k == TokenKind::Number ||
                    k == TokenKind::Identifier || k == TokenKind::QuotedIdentifier ||
                    str(*prev) == ")";
    }
  }

  // Scoring.
  std::vector<ScoredCompletion> scored;
  std::unordered_set<std::string> seen;
  seen.reserve(cands.size());
  std::size_t ordinal = 0;
  for (auto& item : cands) {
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

  // Ranking.
  if (!lprefix.empty()) {
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
      return compare_completion_items(a, b) < 0;
    });
  } else {
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.sub_priority < b.sub_priority; });
  }
  if (scored.size() > 50) scored.resize(50);

  // Nothing, or only the word already typed.
  if (scored.empty()) return std::nullopt;
  if (!explicit_request && scored.size() == 1 && ascii_iequals(scored[0].item.insert_text, prefix))
    return std::nullopt;

  // Snippets in front.
  CompletionResult result;
  if ((explicit_request || !prefix.empty()) && env.snippets) {
    std::string low_prefix = unicode_lower(prefix);
    for (const auto& s : *env.snippets) {
      if (!unicode_lower(s.name).starts_with(low_prefix)) continue;
      CompletionItem item{std::nullopt, s.name, s.body, "snippet", 0, CompletionKind::Snippet};
      std::size_t n = low_prefix.size();
      if (n > 0 && n <= s.name.size() &&
          (n == s.name.size() || (static_cast<unsigned char>(s.name[n]) & 0xC0) != 0x80)) {
        item.match_range = std::pair{std::size_t{0}, n};
      }
      result.items.push_back(std::move(item));
    }
  }
  for (auto& s : scored) result.items.push_back(std::move(s.item));
  result.replace_start = word_start;
  result.replace_end = word_end;
  return result;
}

void add_completion_column(std::vector<CompletionTable>& out, std::string table, bool view,
                           const std::optional<CompletionColumn>& column) {
  if (out.empty() || out.back().name != table)
    out.push_back(CompletionTable{std::move(table), {}, view});
  if (column) out.back().columns.push_back(*column);
}

}  // namespace tavoln::db
