// SQL completion: context from the tokens of the caret's statement (qualified, table
// or general), candidates gathered in a fixed order, de-duplicated, scored against the
// typed prefix and ranked; snippets go in front. The steps live in completion_*.cpp
// (completion.h lists them).
#include "db/sql/completion.h"

#include <algorithm>
#include <unordered_set>

#include "db/base/text_case.h"
#include "db/sql/classify.h"
#include "db/sql/completion_parts.h"
#include "db/sql/splitter.h"

namespace tavoln::db {

using namespace sql_completion;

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
  std::vector<Reference> refs = statement_references(text, sig, word_start, word_end);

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
        if (ascii_istarts_with(t.name, want) && icontains(after_first_dot(t.name), lprefix)) {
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
    add_keywords_and_functions(cands, dialect, keywords_lower, functions_upper);
    if (!prefix.empty()) add_tables();
    if (prev) {
      auto k = prev->kind;
      after_value = k == TokenKind::String || k == TokenKind::Number ||
                    k == TokenKind::Identifier || k == TokenKind::QuotedIdentifier ||
                    str(*prev) == ")";
    }
  }

  std::vector<ScoredCompletion> scored = score_candidates(cands, lprefix, after_value);

  // Ranking.
  rank_candidates(scored, lprefix);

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

}  // namespace tavoln::db
