// Part of the SQL completion module (completion.h): the keywords and functions offered, common
// and per dialect.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/text_case.h"
#include "db/sql/completion.h"
#include "db/sql/completion_parts.h"

namespace tavoln::db {

namespace sql_completion {

namespace {

// Supplies the fixed keyword and function candidates for a general completion. The word lists are
// compile-time tables, one common and one per dialect for keywords and again for functions; two
// small helpers turn a table into completion items, and the entry point picks the tables and the
// letter case. Nothing is filtered here: the typed prefix decides only the case, and matching
// against it is left to the later scoring step. Keywords must be listed in upper case, since the
// helper can only lower them or leave them as they are. A phrase such as "IS NOT NULL" is one
// entry and is inserted whole.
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
// Added after the common keywords when the dialect is SQLite, so an entry here should not repeat
// one of the common list.
constexpr std::string_view kSqliteKeywords[] = {
    "PRAGMA",        "VACUUM", "ATTACH DATABASE", "INSERT OR REPLACE INTO", "AUTOINCREMENT",
    "WITHOUT ROWID", "GLOB"};
// A word may stand in two dialect tables, as TRUNCATE does here and in the MySQL one, because a
// call reads just one of them.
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
// Function names are listed in lower case and without parentheses: the helper can only raise the
// case, and it appends "()" itself, so an entry written "count()" would insert "count()()".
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

// Appends one item per entry and leaves what `out` already holds. The tables are views over
// literals, but each item gets its own strings, so a changed case never touches the table.
void add_keywords(std::vector<CompletionItem>& out, std::span<const std::string_view> list,
                  bool lower) {
  for (auto k : list) {
    // The whole phrase changes case together: "GROUP BY" becomes "group by", not just its first
    // word.
    std::string w = lower ? ascii_lower(k) : std::string(k);
    // The values follow the field order of CompletionItem: match range, label, inserted text,
    // detail, caret_back, kind. Several neighbours are strings, so swapping two would still
    // compile. The match range stays empty at this stage.
    out.push_back({std::nullopt, w, w, "palavra-chave", 0, CompletionKind::Keyword});
  }
}

// Mirror of add_keywords with the case flag reversed, because these tables are lower case: true
// raises the name, false keeps it as listed.
void add_functions(std::vector<CompletionItem>& out, std::span<const std::string_view> list,
                   bool upper) {
  for (auto f : list) {
    std::string w = upper ? ascii_upper(f) : std::string(f);
    // The label is the bare name while the inserted text carries the parentheses: "count" is shown
    // and "count()" inserted. The caret_back of 1 is the length of ")", which puts the caret
    // between the two parentheses.
    out.push_back({std::nullopt, w, w + "()", "função", 1, CompletionKind::Function});
  }
}

}  // namespace

// Appends in a fixed order: common keywords, the dialect's keywords, common functions, the
// dialect's functions. An empty prefix is valid and yields every entry as listed.
void add_keywords_and_functions(std::vector<CompletionItem>& cands, DbKind dialect,
                                std::string_view prefix) {
  // Written as the word is being typed: all lower case, all upper case, or as listed.
  bool has_lower = false, has_upper = false;
  // Only ASCII letters count. Digits, underscores and the bytes of accented letters set neither
  // flag, so "_1" behaves like an empty prefix.
  for (char c : prefix) {
    has_lower |= c >= 'a' && c <= 'z';
    has_upper |= c >= 'A' && c <= 'Z';
  }
  // Both flags need an unmixed word. "sel" gives "select" and "count()"; "SEL" gives "SELECT" and
  // "COUNT()"; "Sel" sets both flags, so each list keeps its own case: "SELECT" and "count()".
  const bool keywords_lower = has_lower && !has_upper;
  const bool functions_upper = has_upper && !has_lower;
  add_keywords(cands, kCommonKeywords, keywords_lower);
  // There is no default branch: a dialect without a case here would get the common keywords alone,
  // so a new DbKind value needs a branch in both switches.
  switch (dialect) {
    case DbKind::Sqlite: add_keywords(cands, kSqliteKeywords, keywords_lower); break;
    case DbKind::Postgres: add_keywords(cands, kPostgresKeywords, keywords_lower); break;
    case DbKind::Mysql: add_keywords(cands, kMysqlKeywords, keywords_lower); break;
  }
  add_functions(cands, kCommonFunctions, functions_upper);
  // A second switch, rather than one that adds both kinds, keeps all keywords ahead of all
  // functions in `cands`.
  switch (dialect) {
    case DbKind::Sqlite: add_functions(cands, kSqliteFunctions, functions_upper); break;
    case DbKind::Postgres: add_functions(cands, kPostgresFunctions, functions_upper); break;
    case DbKind::Mysql: add_functions(cands, kMysqlFunctions, functions_upper); break;
  }
}

}  // namespace sql_completion

}  // namespace tavoln::db
