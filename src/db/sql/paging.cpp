// ORDER BY, keyset WHERE and OFFSET texts of table reads.
#include "db/sql/paging.h"

#include "db/sql/quoting.h"
#include "db/sql/splitter.h"

namespace tavoln::db {

// A filter that is absent and one that trims to nothing both come back as none, so callers have a
// single case to test.
std::optional<std::string> trimmed_filter(const std::optional<std::string>& filter) {
  if (!filter) return std::nullopt;
  StatementSpan span = trim_range(*filter, 0, filter->size());
  if (span.end <= span.start) return std::nullopt;
  return std::string(span.text(*filter));
}

// The parentheses hold an OR in the filter together when more is appended, and the line feed ends
// a trailing "--" comment before the ")". The text starts with a blank, so it can directly follow
// a table name.
std::string filter_where_text(const std::optional<std::string>& filter) {
  auto f = trimmed_filter(filter);
  if (!f) return {};
  return " WHERE (" + *f + "\n)";
}

// Expressions are pasted as they are, so they must already be valid SQL. The directions have to
// agree with the "<" and ">" of the keyset condition, or pages would skip or repeat rows.
std::string page_order_by(const std::vector<SortKey>& keys) {
  if (keys.empty()) return {};
  std::string out = " ORDER BY ";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += keys[i].expression;
    out += keys[i].descending ? " DESC" : " ASC";
  }
  return out;
}

// Branch i says that the first i keys are equal and key i lies beyond its value. For a ascending
// at 1 and b descending at 2: "(a > 1)" and "(a = 1 AND b < 2)". Joined by OR they select the rows
// after the cursor.
std::vector<std::string> keyset_predicate(const std::vector<SortKey>& keys,
                                          const std::vector<std::string>& literals) {
  std::vector<std::string> branches;
  for (std::size_t i = 0; i < keys.size() && i < literals.size(); ++i) {
    std::string b = "(";
    for (std::size_t j = 0; j < i; ++j) b += keys[j].expression + " = " + literals[j] + " AND ";
    b += keys[i].expression + (keys[i].descending ? " < " : " > ") + literals[i] + ")";
    branches.push_back(std::move(b));
  }
  return branches;
}

// Continues after the last row by comparing keys where possible, else by counting rows with
// OFFSET. The offset is returned apart because ORDER BY has to stand between it and the WHERE.
std::pair<std::string, std::string> page_where_clause(DbKind dialect,
                                                      const std::optional<std::string>& filter,
                                                      const std::vector<SortKey>& keys,
                                                      const KeysetCursor& cursor) {
  const auto f = trimmed_filter(filter);
  std::string condition;
  bool keyset = cursor.values && !keys.empty() && cursor.values->size() == keys.size();
  if (keyset) {
    for (const SortKey& k : keys) keyset = keyset && k.usable;
    for (const CellValue& v : *cursor.values) {
      const std::size_t t = v.tag();
      // One value of another kind is enough to give up the keyset for the whole page; a NULL, for
      // instance, compares as true with nothing and would end the reading early.
      keyset = keyset && (t == 1 || t == 3 || t == 4);  // Int, Numeric, Text
    }
  }
  if (keyset) {
    std::vector<std::string> literals;
    for (const CellValue& v : *cursor.values) {
      // PostgreSQL lets a quoted literal take the type of the expression it is compared with, so
      // the number's text is passed as a string.
      if (dialect == DbKind::Postgres && v.tag() == 3)
        literals.push_back(sql_literal(dialect, CellValue::text(value_to_string(v))));
      else literals.push_back(sql_literal(dialect, v));
    }
    bool same_direction = true;
    // A row comparison has one operator for all keys, so it can only serve keys that share a
    // direction.
    for (const SortKey& k : keys)
      same_direction = same_direction && k.descending == keys[0].descending;
    const char* op = keys[0].descending ? " < " : " > ";
    if (keys.size() == 1) {
      condition = keys[0].expression + op + literals[0];
    } else if (same_direction) {
      std::string exprs, lits;
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) {
          exprs += ", ";
          lits += ", ";
        }
        exprs += keys[i].expression;
        lits += literals[i];
      }
      // "(a, b) > (1, 2)" holds when a > 1, or when a = 1 and b > 2, which is the sort order
      // itself.
      condition = "(" + exprs + ")" + op + "(" + lits + ")";
    } else {
      // The outer parentheses make the AND with the filter apply to all branches, not just the
      // first.
      condition = "(";
      std::vector<std::string> branches = keyset_predicate(keys, literals);
      for (std::size_t i = 0; i < branches.size(); ++i) {
        if (i) condition += " OR ";
        condition += branches[i];
      }
      condition += ")";
    }
  }
  std::string where;
  if (f && !condition.empty()) where = " WHERE (" + *f + "\n) AND " + condition;
  else if (f) where = " WHERE (" + *f + "\n)";
  else if (!condition.empty()) where = " WHERE " + condition;
  std::string offset;
  // The keyset condition already leaves out the rows shown, so an offset on top of it would skip
  // rows twice.
  if (condition.empty() && cursor.shown > 0) offset = " OFFSET " + std::to_string(cursor.shown);
  return {where, offset};
}

std::optional<std::vector<CellValue>> keyset_cursor(const std::vector<SortKey>& keys,
                                                    const QueryRows& page,
                                                    std::uint64_t page_size) {
  // A page shorter than page_size was the last one, so there is nothing to continue from.
  if (keys.empty() || page.rows.empty() || page.rows.size() < page_size) return std::nullopt;
  for (const SortKey& k : keys)
    if (!k.usable) return std::nullopt;
  const Row& last = page.rows.back();
  std::vector<CellValue> values;
  for (const SortKey& k : keys) {
    std::size_t pos;
    if (const auto* idx = std::get_if<std::size_t>(&k.column)) {
      pos = *idx;
    } else {
      const std::string& name = std::get<std::string>(k.column);
      // Starts past the last column, so with one cell per column a name that is not found fails
      // the bounds test below. With duplicate names the first column wins.
      pos = page.columns.size();
      for (std::size_t i = 0; i < page.columns.size(); ++i) {
        if (page.columns[i].name.view() == name) {
          pos = i;
          break;
        }
      }
    }
    if (pos >= last.size()) return std::nullopt;
    // Values go out in key order, since page_where_clause pairs them with the keys by position.
    values.push_back(last[pos]);
  }
  return values;
}

// The page is searched for the bare column name, while the SQL uses the qualified one: "t" and "c"
// give "t.c". Nothing is quoted here, so table_ref must come ready for use.
SortKey system_column_sort_key(std::string_view table_ref, std::string_view column) {
  return SortKey{std::string(column), std::string(table_ref) + "." + std::string(column), false,
                 true};
}

}  // namespace tavoln::db
