// Joining filter rows into one WHERE text.
#include "db/sql/filter_where.h"

#include <algorithm>

#include "db/sql/completion.h"
#include "db/sql/tokenizer.h"

namespace tavoln::db {

// Row values, In items and free SQL are all trimmed by this one function, so "blank" means the
// same for each of them. White space inside the text stays.
std::string trim_filter_value(std::string_view s) {
  auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

namespace {

// Splits the way the In case of filter_condition_sql does, and the two must agree, or a row could
// pass here and still produce "IN ()". " , ," has no item; ", 5" has one.
bool has_in_item(std::string_view value) {
  std::size_t from = 0;
  while (from <= value.size()) {
    std::size_t comma = value.find(',', from);
    if (comma == std::string_view::npos) comma = value.size();
    if (!trim_filter_value(value.substr(from, comma - from)).empty()) return true;
    from = comma + 1;
  }
  return false;
}

}  // namespace

// Skipped rows leave no gap, so the result can be shorter than rows and its positions need not
// match theirs.
std::vector<std::string> filter_conditions_sql(std::span<const FilterColumn> columns,
                                               std::span<const FilterCondition> rows,
                                               DbKind dialect) {
  std::vector<std::string> out;
  for (const FilterCondition& row : rows) {
    // The bounds test must precede the subscript below; a stale index drops the row instead of
    // reading past the columns.
    if (!row.column || *row.column >= columns.size()) continue;
    const FilterColumn& column = columns[*row.column];
    std::string value = trim_filter_value(row.value);
    const bool null_test = row.op == FilterOp::IsNull || row.op == FilterOp::NotNull;
    if (!null_test && value.empty()) continue;
    // A lone "," is not blank and passes the test above, yet it holds no item.
    if (row.op == FilterOp::In && !has_in_item(value)) continue;
    out.push_back(filter_condition_sql(row.op, column.name, value, column.affinity, dialect));
  }
  return out;
}

// With match_any, conditions A and B give "(A OR B)"; a single condition needs no parentheses, and
// neither does "A AND B", which can be extended with AND as it is.
std::optional<std::string> conditions_where(std::span<const FilterColumn> columns,
                                            std::span<const FilterCondition> rows, bool match_any,
                                            DbKind dialect) {
  std::vector<std::string> parts = filter_conditions_sql(columns, rows, dialect);
  if (parts.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += match_any ? " OR " : " AND ";
    joined += parts[i];
  }
  // The owner appends its own conditions with AND; OR binds looser, so keep ours together.
  if (match_any && parts.size() > 1) return "(" + joined + ")";
  return joined;
}

// free_sql_text undoes exactly this wrapping, so the two must change together.
std::optional<std::string> free_sql_where(std::string_view sql) {
  std::string trimmed = trim_filter_value(sql);
  if (trimmed.empty()) return std::nullopt;
  return "(" + trimmed + "\n)";
}

std::string free_sql_text(std::string_view where) {
  // Three characters are the least the wrapping adds: "(" in front, a line feed and ")" behind.
  if (where.size() >= 3 && where.front() == '(' && where.ends_with("\n)")) {
    const std::string_view body = where.substr(1, where.size() - 3);
    // Unwraps only if wrapping the body again gives the same text. "( a\n)" would come back as
    // "(a\n)", so it was not made by free_sql_where and is returned whole.
    if (free_sql_where(body) == where) return std::string(body);
  }
  return std::string(where);
}

bool free_sql_matches(std::string_view sql, const std::optional<std::string>& applied) {
  const std::optional<std::string> where = free_sql_where(sql);
  // With one side missing, they match only if both are: a blank box asks for no filter.
  if (!where || !applied) return where == applied;
  // The second test covers a WHERE built from condition rows. The box shows "a = 1" unwrapped, and
  // applied holds the same, while wrapping it gives "(a = 1\n)".
  return where == applied || trim_filter_value(sql) == *applied;
}

// Looks at tokens, not grammar: each token marked as an identifier is looked up, whatever its role
// in the condition. A text without identifiers names nothing unknown.
bool filter_names_unknown_column(std::string_view where, DbKind dialect,
                                 std::span<const std::string_view> columns, bool quoted_only) {
  for (const SqlToken& t : tokenize_sql(where, dialect)) {
    const bool quoted = t.kind == TokenKind::QuotedIdentifier;
    if (!quoted && (quoted_only || t.kind != TokenKind::Identifier)) continue;
    const std::string name = quoted ? unquote_ident(t.text(where)) : std::string(t.text(where));
    const bool known = std::ranges::any_of(
        columns, [&](std::string_view c) { return quoted ? c == name : ascii_iequals(c, name); });
    if (!known) return true;
  }
  return false;
}

}  // namespace tavoln::db
