// Views from queries: single-SELECT check, plain select-star test, view names.
#include "db/sql/view_sql.h"

#include <algorithm>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "db/base/text_case.h"
#include "db/sql/classify.h"

namespace tavoln::db {

namespace {

// Decides whether a query can become a view, whether offering one is worthwhile, and what to call
// it. The offer builds on the check: text that fails the single-statement test is never offered,
// and what passes is read token by token to spot a bare select-star from one table. The name
// suggestion is independent of both and works on code points instead of SQL tokens.
bool is_one_of(std::string_view up, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), up) != words.end();
}

}  // namespace

std::expected<std::string, std::string> single_select_for_view(std::string_view query,
                                                               DbKind dialect) {
  const std::vector<StatementSpan> spans = split_statements(query, dialect);
  if (spans.empty()) return std::unexpected(std::string("A consulta está vazia"));
  if (spans.size() > 1)
    return std::unexpected(
        fmt::format("Uma view é feita de UM comando SELECT, e esta consulta tem {}", spans.size()));
  std::string_view st = spans[0].text(query);
  // One significant token is enough to tell the statement type, and comments ahead of it are
  // skipped. The token arrives upper-cased, so the list holds upper-case words only.
  const std::vector<std::string> first = significant_tokens(st, 1, dialect);
  if (first.empty() || !is_one_of(first[0], {"SELECT", "WITH", "VALUES"}))
    return std::unexpected(std::string("Uma view só pode ser criada a partir de um SELECT"));
  return std::string(st);
}

// Returning st means "offer the view"; nullopt means the text is no single SELECT or is just a
// plain look at one table. Each early return of st marks a shape that is more than that, such as a
// column list or a missing FROM.
std::optional<std::string> view_candidate_sql(std::string_view statement, DbKind dialect) {
  auto single = single_select_for_view(statement, dialect);
  if (!single) return std::nullopt;
  const std::string& st = *single;
  const std::vector<SqlToken> sig = significant_token_list(st, dialect);
  if (sig.empty()) return st;
  // Gives an empty string past the end, so the fixed positions below can be compared without
  // checking the token count first.
  auto word = [&](std::size_t i) {
    return i < sig.size() ? token_text_upper(st, sig[i]) : std::string();
  };
  if (word(0) != "SELECT") return st;
  // Index where FROM must stand: 2 for "SELECT * FROM t", 4 for "SELECT t.* FROM t".
  std::size_t from = 0;
  if (word(1) == "*") from = 2;
  else if (word(2) == "." && word(3) == "*") from = 4;
  else return st;
  if (word(from) != "FROM") return st;
  auto name = qualified_name_span_at(st, sig, from + 1);
  if (!name) return st;
  std::size_t k = std::get<2>(*name);
  auto is_stop = [&](std::size_t i) {
    return is_one_of(word(i), {";", "FETCH", "LIMIT", "ORDER", "OFFSET"});
  };
  // Steps over an optional alias, with or without AS. The stop-word test keeps a word such as
  // OFFSET from being swallowed as an alias if it was lexed as an identifier.
  if (k < sig.size()) {
    if (word(k) == "AS" && k + 1 < sig.size()) {
      k += 2;
    } else if ((sig[k].kind == TokenKind::Identifier ||
                sig[k].kind == TokenKind::QuotedIdentifier) &&
               !is_stop(k)) {
      k += 1;
    }
  }
  // Only the end of the text or a stop word may follow the table. "SELECT * FROM t x LIMIT 10"
  // gets here with k on LIMIT, while a WHERE or JOIN falls through and is offered.
  if (k >= sig.size() || is_stop(k)) {
    std::span<const SqlToken> rest(sig.data() + std::min(k, sig.size()),
                                   sig.size() - std::min(k, sig.size()));
    if (breaks_plain_select(st, rest)) return st;
    return std::nullopt;
  }
  return st;
}

std::string view_name_suggestion(std::string_view name) {
  std::string out = "v_";
  StatementSpan trimmed = trim_range(name, 0, name.size());
  std::string_view s = trimmed.text(name);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::int32_t len = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  // Letters and digits are kept, the listed accented letters lose their accent, and any run of
  // other characters becomes one "_". "São Paulo 2024!" gives v_sao_paulo_2024. U8_NEXT advances i
  // itself and yields a negative c for malformed bytes, which therefore act as separators.
  while (i < len) {
    UChar32 c;
    U8_NEXT(bytes, i, len, c);
    // The combining dot a lower-cased U+0130 also gives adds nothing to a name.
    if (c >= 0) c = static_cast<UChar32>(lower_code_point(static_cast<char32_t>(c)).first);
    char mapped = 0;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) mapped = static_cast<char>(c);
    else if (c >= 0xE0 && c <= 0xE4) mapped = 'a';
    else if (c == 0xE7) mapped = 'c';
    else if (c >= 0xE8 && c <= 0xEB) mapped = 'e';
    else if (c >= 0xEC && c <= 0xEF) mapped = 'i';
    else if (c == 0xF1) mapped = 'n';
    else if (c >= 0xF2 && c <= 0xF6) mapped = 'o';
    else if (c >= 0xF9 && c <= 0xFC) mapped = 'u';
    // out starts as "v_", so back() always has a character to read and leading separators add
    // nothing. A name with no usable character ends up as "v" after the trailing trim.
    if (mapped) out.push_back(mapped);
    else if (out.back() != '_') out.push_back('_');
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

}  // namespace tavoln::db
