// type_affinity: substring tests in SQLite's order; whole-word lookups elsewhere.
#include "db/sql/type_affinity.h"

#include <string>

#include "db/base/ascii.h"
#include "db/base/utf8.h"
#include "db/sql/splitter.h"

namespace tavoln::db {

namespace {

// Sorts a declared column type into an affinity, with one routine per rule set behind a single
// dialect switch. The SQLite path upper-cases the text and looks for fragments anywhere in it, so
// the order of its tests decides the result. The PostgreSQL and MySQL paths lower-case the text,
// cut out the type word and compare it whole. A type that matches nothing still gets an answer:
// Numeric for SQLite, Text for the other two.
bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

bool in_list(std::string_view word, std::initializer_list<std::string_view> list) {
  for (std::string_view w : list)
    if (w == word) return true;
  return false;
}

TypeAffinity sqlite_affinity(std::string_view declared) {
  const std::string t = ascii_upper(declared);
  // INT is tested first and beats the later fragments: CHARINT is Integer although it also holds
  // CHAR.
  if (has(t, "INT")) return TypeAffinity::Integer;
  if (has(t, "CHAR") || has(t, "CLOB") || has(t, "TEXT")) return TypeAffinity::Text;
  if (has(t, "BLOB")) return TypeAffinity::Blob;
  if (trim_unicode_whitespace(declared).empty()) return TypeAffinity::Blob;
  if (has(t, "REAL") || has(t, "FLOA") || has(t, "DOUB")) return TypeAffinity::Real;
  return TypeAffinity::Numeric;
}

TypeAffinity postgres_affinity(std::string_view declared) {
  const std::string t = ascii_lower(trim_unicode_whitespace(declared));
  // Has to run before the cut at '(': numeric(10,2)[] would otherwise be looked up as numeric and
  // lose its array suffix.
  if (!t.empty() && t.back() == ']') return TypeAffinity::Text;
  // Cuts at '(' but not at spaces, because "double precision" is matched as one entry.
  std::string_view word = std::string_view(t).substr(0, t.find('('));
  word = trim_unicode_whitespace(word);
  if (in_list(word, {"oid", "int2", "int4", "int8", "smallint", "integer", "bigint"}))
    return TypeAffinity::Integer;
  if (in_list(word, {"real", "float4", "float8", "double precision"})) return TypeAffinity::Real;
  if (in_list(word, {"money", "numeric", "decimal"})) return TypeAffinity::Numeric;
  return TypeAffinity::Text;
}

TypeAffinity mysql_affinity(std::string_view declared) {
  const std::string t = ascii_lower(trim_unicode_whitespace(declared));
  if (t.empty()) return TypeAffinity::Text;
  // Stops at the first parenthesis or space, so "int(10) unsigned" is looked up as int and "double
  // precision" as double.
  std::size_t end = 0;
  while (end < t.size() && t[end] != '(' && unicode_space_at(t, end) == 0) ++end;
  std::string_view word = std::string_view(t).substr(0, end);
  if (in_list(word, {"bit", "int", "bool", "year", "bigint", "boolean", "integer", "tinyint",
                     "smallint", "mediumint"}))
    return TypeAffinity::Integer;
  if (in_list(word, {"real", "float", "double"})) return TypeAffinity::Real;
  if (in_list(word, {"dec", "fixed", "decimal", "numeric"})) return TypeAffinity::Numeric;
  return TypeAffinity::Text;
}

}  // namespace

TypeAffinity type_affinity(DbKind dialect, std::string_view declared_type) {
  switch (dialect) {
    case DbKind::Sqlite: return sqlite_affinity(declared_type);
    case DbKind::Postgres: return postgres_affinity(declared_type);
    default: return mysql_affinity(declared_type);
  }
}

}  // namespace tavoln::db
