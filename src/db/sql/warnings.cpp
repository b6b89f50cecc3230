// Dangerous-statement warnings from the top-level words of one statement.
#include "db/sql/warnings.h"

#include <algorithm>

#include "db/sql/classify.h"

namespace tavoln::db {

namespace {

constexpr std::string_view kDrop = "DROP: apaga o objeto (e os dados dele) de vez";
constexpr std::string_view kTruncate = "TRUNCATE: esvazia a tabela inteira";
constexpr std::string_view kUpdate = "UPDATE sem WHERE: altera TODAS as linhas da tabela";
constexpr std::string_view kDelete = "DELETE sem WHERE: apaga TODAS as linhas da tabela";
constexpr std::string_view kAlterDrop =
    "ALTER ... DROP: remove uma coluna ou restrição (e os dados dela)";

bool is_punct(std::string_view text, const SqlToken& t, char c) {
  return t.kind == TokenKind::Punctuation && t.end - t.start == 1 && text[t.start] == c;
}

std::optional<std::string_view> warn(std::string_view text, DbKind dialect, int nesting) {
  const std::vector<SqlToken> sig = significant_token_list(text, dialect);
  const std::vector<std::string> words = top_level_words(sig, text);
  if (words.empty()) return std::nullopt;
  std::string verb = words[0];
  std::size_t verb_at = 0;
  if (verb == "WITH") {
    // A data-modifying CTE warns like the statement inside it.
    if (nesting < 16) {
      std::size_t depth = 0, open = 0;
      for (std::size_t i = 0; i < sig.size(); ++i) {
        if (is_punct(text, sig[i], '(')) {
          if (depth++ == 0) open = i;
        } else if (is_punct(text, sig[i], ')') && depth > 0) {
          if (--depth == 0) {
            std::size_t from = sig[open].end, to = sig[i].start;
            if (auto w = warn(text.substr(from, to - from), dialect, nesting + 1)) return w;
          }
        }
      }
    }
    auto it = std::find_if(words.begin(), words.end(), [](const std::string& w) {
      return w == "MERGE" || w == "SELECT" || w == "INSERT" || w == "UPDATE" || w == "DELETE";
    });
    if (it == words.end()) return std::nullopt;
    verb = *it;
    verb_at = static_cast<std::size_t>(it - words.begin());
  }
  auto after = [&](std::string_view w) {
    return std::find(words.begin() + static_cast<std::ptrdiff_t>(verb_at) + 1, words.end(), w) !=
           words.end();
  };
  if (verb == "DROP") return kDrop;
  if (verb == "TRUNCATE") return kTruncate;
  if (verb == "UPDATE") return after("WHERE") ? std::nullopt : std::optional(kUpdate);
  if (verb == "DELETE") return after("WHERE") ? std::nullopt : std::optional(kDelete);
  if (verb == "ALTER") return after("DROP") ? std::optional(kAlterDrop) : std::nullopt;
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> dangerous_statement_warnings(std::string_view statement,
                                                             DbKind dialect) {
  return warn(statement, dialect, 0);
}

}  // namespace tavoln::db
