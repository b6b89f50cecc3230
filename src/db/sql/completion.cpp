// SQL completion: context from the tokens of the caret's statement (qualified, table
// or general), candidates gathered in a fixed order, de-duplicated, scored against the
// typed prefix and ranked; snippets go in front. This file is the flow; the steps live in
// completion_*.cpp (completion.h lists them).
#include "db/sql/completion.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/base/ascii.h"
#include "db/sql/classify.h"
#include "db/sql/completion_parts.h"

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
  CompletionScanCache* cache = env.scan_cache.get();
  // Only a part of the text: any read that reaches its end asks for more.
  more = false;
  TextReach reach{text.size(), text.size() < full_size, &more};

  if (caret > text.size()) return std::nullopt;
  if (caret < text.size() && (static_cast<unsigned char>(text[caret]) & 0xC0) == 0x80)
    return std::nullopt;
  // A statement start of an earlier call is a clean place to scan from while the text
  // before it is unchanged (MySQL DELIMITER lines would change how the rest splits).
  const std::optional<std::size_t> safe = scan_start(cache, text, full_size, caret, dialect, reach);
  if (!safe) return std::nullopt;

  const TypedWord word = typed_word(text, caret);
  if (reach.short_of(word.end)) return std::nullopt;
  const std::string_view prefix = word.prefix;
  if (!prefix.empty() && is_ascii_digit(static_cast<unsigned char>(prefix[0]))) return std::nullopt;
  const std::optional<Qualifier> qualifier = qualifier_before(text, word.start);
  const std::size_t anchor = qualifier ? qualifier->start : word.start;
  // An automatic request needs something typed.
  if (!explicit_request && prefix.empty() && !qualifier) return std::nullopt;

  const std::optional<StatementWindow> window =
      statement_window(cache, text, *safe, caret, anchor, word.end, dialect, reach);
  if (!window) return std::nullopt;
  if (inside_string_or_comment(text, window->guard_from, caret, dialect)) return std::nullopt;
  const std::vector<SqlToken> sig = significant_tokens(text, *window, dialect);
  const std::vector<Reference> refs = statement_references(text, sig, word.start, word.end);
  const std::vector<std::string> ctes = collect_cte_names(sig, text);
  const SqlToken* prev = token_before(sig, anchor);

  std::vector<CompletionItem> cands;
  const std::string lprefix = ascii_lower(prefix);
  bool after_value = false;
  switch (completion_context(text, sig, prev, anchor, qualifier.has_value())) {
    case Context::Qualified:
      add_qualified_names(cands, tables, refs, qualifier->name, lprefix, dialect);
      break;
    case Context::Table:
      add_ctes(cands, ctes, dialect);
      add_tables(cands, tables, lprefix, dialect);
      if (dialect == DbKind::Postgres) add_schemas(cands, tables, lprefix, dialect);
      break;
    case Context::General: {
      const bool set_list = dialect != DbKind::Mysql && in_update_set_list(text, sig, anchor);
      const std::vector<InScope> scope = tables_in_scope(tables, refs, dialect);
      if (!scope.empty()) add_scope_columns(cands, scope, set_list, dialect);
      else if (prefix.size() >= 2)
        add_named_columns(cands, env.names.get(), tables, lprefix, dialect);
      add_aliases_and_scope_tables(cands, refs, scope, dialect);
      add_ctes(cands, ctes, dialect);
      add_keywords_and_functions(cands, dialect, prefix);
      if (!prefix.empty()) add_tables(cands, tables, lprefix, dialect);
      after_value = prev && follows_value(*prev, text);
      break;
    }
  }

  std::vector<ScoredCompletion> scored = score_candidates(cands, lprefix, after_value);
  rank_candidates(scored, lprefix);
  // Nothing, or only the word already typed.
  if (scored.empty()) return std::nullopt;
  if (!explicit_request && scored.size() == 1 && ascii_iequals(scored[0].item.insert_text, prefix))
    return std::nullopt;

  CompletionResult result;
  if ((explicit_request || !prefix.empty()) && env.snippets)
    result.items = snippet_items(*env.snippets, prefix);
  for (auto& s : scored) result.items.push_back(std::move(s.item));
  result.replace_start = word.start;
  result.replace_end = word.end;
  return result;
}

}  // namespace tavoln::db
