// Table structure and design helpers, CREATE TABLE text and the MySQL column clauses.
#include "db/schema/model.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

#include <fmt/format.h>

#include "db/base/text_case.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "db/sql/tokenizer.h"

namespace tavoln::db {

namespace {

// Turns a loaded TableStructure into an editable TableDesign, checks a design, and writes it as
// CREATE TABLE text or as MySQL column and foreign key clauses. design_from_structure gathers
// keys, checks, unique constraints and references through the smaller helpers;
// create_table_from_design goes the other way, one column_definition per row followed by the table
// constraints. Validation and writing both go through collect_non_blank, so a row without a name
// takes no part. The functions share no state and work only on their arguments.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// Joins the white-space separated pieces of the text with single spaces.
std::string collapse_space(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) {
      if (!out.empty()) out += ' ';
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

// Optional sign, then inf / infinity / nan, or digits with an optional point and exponent.
bool parses_as_float(std::string_view s) {
  // The sign is cut only for the word test, so that -inf and +nan pass; is_decimal_number_text
  // gets the text with its sign.
  std::string_view rest = s;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
  if (ascii_iequals(rest, "inf") || ascii_iequals(rest, "infinity") || ascii_iequals(rest, "nan"))
    return true;
  return is_decimal_number_text(s);
}

// The whole text has to equal a word. CURRENT_TIMESTAMP(3) is not found here but is accepted by
// is_call_default.
bool is_default_keyword(std::string_view s) {
  static constexpr std::string_view kWords[] = {
      "NULL",          "TRUE", "FALSE", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
      "LOCALTIMESTAMP"};
  for (std::string_view w : kWords)
    if (ascii_iequals(s, w)) return true;
  return false;
}

// Judges by the opening alone: 'abc', (1 + 2) and X'41' count as SQL already written out, and
// default_value_sql passes them on unchanged.
bool is_quoted_default(std::string_view s) {
  return (!s.empty() && (s[0] == '\'' || s[0] == '(')) || starts_with_ci(s, "X'");
}

// name(...): a word of letters, digits, "." and "_" (any script) directly followed by "(",
// and the text ends with ")".
bool is_call_default(std::string_view s) {
  if (s.empty() || s.back() != ')') return false;
  std::int32_t i = 0;
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  bool first = true;
  while (i < n) {
    std::int32_t at = i;
    UChar32 c;
    // U8_NEXT moves i past a whole code point, so letters of several bytes are tested as one, and
    // sets c negative on malformed UTF-8. For now() the scan takes n, o, w and succeeds at the
    // parenthesis; 1+f() fails at its first character.
    U8_NEXT(bytes, i, n, c);
    if (c < 0) return false;
    if (first) {
      if (!(u_isalpha(c) || c == '_')) return false;
      first = false;
      continue;
    }
    if (c == '(') return at > 0;
    if (!(u_isalnum(c) || c == '.' || c == '_')) return false;
  }
  return false;
}

// Doubles each single quote, so it's becomes 'it''s'. Backslashes stay as they are.
std::string string_literal(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// INTEGER only, not INT: in SQLite just that exact type makes a primary key the row id, and
// AUTOINCREMENT is accepted nowhere else.
bool is_integer_type(std::string_view type) { return ascii_iequals(trim_space(type), "integer"); }

}  // namespace

// The result is a view into the caller's text and must not outlive it.
std::string_view trim_space(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Returns the key in key order, not table order: with a at position 2 and b at position 1 the
// result is b, a. The pointers lead into the vector passed in.
std::vector<const ColumnInfo*> primary_key_columns(const std::vector<ColumnInfo>& columns) {
  std::vector<const ColumnInfo*> key;
  for (const ColumnInfo& c : columns)
    if (c.pk_position > 0) key.push_back(&c);
  std::stable_sort(key.begin(), key.end(), [](const ColumnInfo* a, const ColumnInfo* b) {
    return a->pk_position < b->pk_position;
  });
  return key;
}

// Finds a name by which the row id can still be reached. A real column of the same name hides it,
// so a table with a column ROWID gets _rowid_. There is none for views, WITHOUT ROWID tables and
// other engines, or when all three names are taken.
std::optional<std::string_view> sqlite_rowid_alias(const TableStructure& table) {
  if (table.is_view || table.without_rowid || table.engine != DbKind::Sqlite) return std::nullopt;
  for (std::string_view alias :
       {std::string_view("rowid"), std::string_view("_rowid_"), std::string_view("oid")}) {
    bool taken = std::any_of(table.columns.begin(), table.columns.end(), [&](const ColumnInfo& c) {
      return ascii_iequals(c.name.view(), alias);
    });
    if (!taken) return alias;
  }
  return std::nullopt;
}

// Looks at tokens and not at raw text, so the word inside a string literal does not count: DEFAULT
// 'AUTOINCREMENT' is no match. Without stored DDL the answer is false.
bool sql_has_word(const TableStructure& table, std::string_view word) {
  if (!table.ddl) return false;
  const std::string& ddl = *table.ddl;
  for (const SqlToken& t : tokenize_sql(ddl, DbKind::Sqlite)) {
    if (t.kind != TokenKind::Keyword && t.kind != TokenKind::Identifier) continue;
    std::string_view text = t.text(ddl);
    if (text.size() == word.size() && ascii_iequals(text, word)) return true;
  }
  return false;
}

// Cuts the conditions of the CHECK constraints out of the table's DDL, without their outer
// parentheses and with white space runs reduced to one space. The result is empty when there is no
// DDL.
std::vector<std::string> check_constraints(const TableStructure& table) {
  std::vector<std::string> out;
  if (!table.ddl) return out;
  const std::string& ddl = *table.ddl;
  // Filtered first, so that tokens[i + 1] below is the next token that matters, even when white
  // space stands between CHECK and its parenthesis.
  std::vector<SqlToken> tokens;
  for (const SqlToken& t : tokenize_sql(ddl, DbKind::Sqlite))
    if (is_significant(t.kind)) tokens.push_back(t);
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i].kind != TokenKind::Keyword || !ascii_iequals(tokens[i].text(ddl), "check"))
      continue;
    if (tokens[i + 1].text(ddl) != "(") continue;
    const std::size_t open = i + 1;
    int depth = 0;
    std::optional<std::size_t> close;
    // Finds the parenthesis that closes the one at open. For (a > (b)) depth goes 1, 2, back to 1
    // at the inner close, and the last one, met at depth 1, is the end.
    for (std::size_t j = open; j < tokens.size(); ++j) {
      std::string_view text = tokens[j].text(ddl);
      if (text == "(") {
        ++depth;
      } else if (text == ")") {
        if (depth == 1) {
          close = j;
          break;
        }
        --depth;
      }
    }
    // An unclosed parenthesis runs to the end of the text, so nothing after it can be cut out
    // either.
    if (!close) break;
    std::string_view body =
        std::string_view(ddl).substr(tokens[open].end, tokens[*close].start - tokens[open].end);
    out.push_back(collapse_space(body));
    // Goes on behind the closing parenthesis, so the body is not searched again.
    i = *close;
  }
  return out;
}

// Only constraints over a single column, which a design row can carry as its unique flag. Those
// over several columns become table constraints in design_from_structure, and indexes of another
// origin are left out.
std::unordered_set<std::string> unique_constraint_columns(const TableStructure& table) {
  std::unordered_set<std::string> out;
  for (const IndexInfo& ix : table.indexes)
    if (ix.origin == "u" && ix.columns.size() == 1) out.insert(ix.columns[0].str());
  return out;
}

// NO ACTION is what SQL assumes anyway, so it is not written: CASCADE on delete with NO ACTION on
// update gives just ON DELETE CASCADE, and two NO ACTION give an empty text.
std::string foreign_key_actions(const ForeignKeyInfo& key) {
  std::string out;
  if (key.on_delete != "NO ACTION") out = "ON DELETE " + key.on_delete;
  if (key.on_update != "NO ACTION") {
    if (!out.empty()) out += ' ';
    out += "ON UPDATE " + key.on_update;
  }
  return out;
}

std::string quoted_name_list(DbKind dialect, const std::vector<SharedText>& names) {
  std::string out;
  for (const SharedText& n : names) {
    if (!out.empty()) out += ", ";
    out += quote_ident(dialect, n.view());
  }
  return out;
}

std::string quoted_name_list(DbKind dialect, const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += quote_ident(dialect, n);
  }
  return out;
}

// Tests both ends, so the ALWAYS and the BY DEFAULT forms fit alike. Such a text sits in the
// default's place but is a clause of its own, which column_definition writes without DEFAULT.
bool is_identity_default(std::string_view text) {
  std::string upper = ascii_upper(trim_space(text));
  return upper.size() > 10 && upper.starts_with("GENERATED ") && upper.ends_with("AS IDENTITY");
}

// The pointers lead into the vector passed in, so it must stay alive and unchanged while they are
// used. A name of white space only counts as blank.
std::vector<const ColumnDesign*> collect_non_blank(const std::vector<ColumnDesign>& columns) {
  std::vector<const ColumnDesign*> out;
  for (const ColumnDesign& c : columns)
    if (!trim_space(c.name).empty()) out.push_back(&c);
  return out;
}

// For MySQL the text is split at its first dot, shop.orders into shop and orders; without a dot
// the first part stays empty.
QualifiedName relation_of_reference(std::string_view ref_table, DbKind dialect) {
  if (dialect != DbKind::Mysql) return relation_of_display_name(ref_table, dialect);
  const std::size_t dot = ref_table.find('.');
  if (dot == std::string_view::npos) return {"", std::string(ref_table)};
  return {std::string(ref_table.substr(0, dot)), std::string(ref_table.substr(dot + 1))};
}

// Constraints over one column become fields of that column's row, while checks and constraints
// over several columns become finished SQL text in table_constraints. Each constraint must land in
// just one of the two places, or create_table_from_design would write it twice.
TableDesign design_from_structure(const TableStructure& table) {
  const DbKind dialect = table.engine;
  std::int64_t key_count = 0;
  const ColumnInfo* key_column = nullptr;
  for (const ColumnInfo& c : table.columns)
    if (c.pk_position > 0) {
      ++key_count;
      key_column = &c;
    }
  bool auto_numbering = false;
  const ColumnInfo* numbered = nullptr;
  if (dialect == DbKind::Postgres) {
    // The count is tested first because key_column is null for a table without a key. SQLite keeps
    // no such mark in the default, so its case below searches the DDL.
    auto_numbering = key_count == 1 && key_column->default_value &&
                     is_identity_default(key_column->default_value->view());
  } else if (dialect == DbKind::Mysql) {
    auto_numbering = key_count == 1 && key_column->default_value &&
                     key_column->default_value->view() == "auto_increment";
  } else {
    auto_numbering = sql_has_word(table, "AUTOINCREMENT");
  }
  // Remembers that the key's default is only the mark of auto numbering. The row loop then leaves
  // it out, since d.auto_numbering already brings the clause back; a kept MySQL mark would be read
  // as a default and quoted into 'auto_increment'.
  if (auto_numbering && dialect != DbKind::Sqlite) numbered = key_column;

  TableDesign d;
  for (const std::string& body : check_constraints(table))
    d.table_constraints.push_back("CHECK (" + body + ")");
  for (const IndexInfo& ix : table.indexes)
    if (ix.origin == "u" && ix.columns.size() > 1)
      d.table_constraints.push_back("UNIQUE (" + quoted_name_list(dialect, ix.columns) + ")");
  for (const ForeignKeyInfo& fk : table.foreign_keys) {
    // Single-column keys are left to the row loop, which stores them as the column's reference.
    if (fk.columns.size() <= 1) continue;
    std::string target =
        quote_relation(dialect, relation_of_reference(fk.ref_table.view(), dialect));
    // Without a column list the reference means the parent's primary key, so none is written.
    if (!fk.ref_columns.empty()) target += "(" + quoted_name_list(dialect, fk.ref_columns) + ")";
    std::string actions = foreign_key_actions(fk);
    d.table_constraints.push_back(fmt::format("FOREIGN KEY ({}) REFERENCES {}{}",
                                              quoted_name_list(dialect, fk.columns), target,
                                              actions.empty() ? "" : " " + actions));
  }
  const auto unique = unique_constraint_columns(table);
  for (const ColumnInfo& c : table.columns) {
    ColumnDesign row;
    row.name = c.name.str();
    row.data_type = c.data_type.str();
    // Keeps the loaded name while the user edits name; match_columns recognises a renamed column
    // by it.
    row.original_name = row.name;
    if (c.default_value && !(numbered && c.pk_position > 0))
      row.default_value = c.default_value->str();
    for (const ForeignKeyInfo& fk : table.foreign_keys) {
      if (fk.columns.size() != 1 || fk.columns[0].view() != c.name.view()) continue;
      row.reference = ColumnReference{fk.ref_table.str(),
                                      fk.ref_columns.empty() ? "" : fk.ref_columns[0].str()};
      row.ref_actions = foreign_key_actions(fk);
      // A row holds one reference, so the first single-column key on the column is taken.
      break;
    }
    row.primary_key = c.pk_position > 0;
    row.not_null = c.not_null;
    // A sole key column is unique already, and the flag would ask for a second index. A member of
    // a composite key keeps it, because there only the combination is unique.
    row.unique = unique.contains(row.name) && !(key_count == 1 && c.pk_position > 0);
    d.columns.push_back(std::move(row));
  }
  d.name = table.name.str();
  d.auto_numbering = auto_numbering;
  d.without_rowid = table.without_rowid;
  d.strict = table.strict;
  d.engine = dialect;
  return d;
}

// Starts with a key column and one unnamed row, which is ignored until it gets a name. Neither has
// an original_name, so both count as new.
TableDesign new_table_design(DbKind dialect) {
  TableDesign d;
  d.engine = dialect;
  ColumnDesign id;
  id.name = "id";
  id.data_type = dialect == DbKind::Sqlite     ? "INTEGER"
                 : dialect == DbKind::Postgres ? "integer"
                                               : "INT";
  id.primary_key = true;
  id.not_null = true;
  ColumnDesign next;
  next.data_type = dialect == DbKind::Sqlite     ? "TEXT"
                   : dialect == DbKind::Postgres ? "text"
                                                 : "VARCHAR(255)";
  d.columns = {id, next};
  // An INTEGER primary key in SQLite gets its numbers without AUTOINCREMENT, so the flag starts
  // off there.
  d.auto_numbering = dialect != DbKind::Sqlite;
  return d;
}

// Returns the message for the first rule broken, or nothing when the design can be written.
std::optional<std::string> validate_design(const TableDesign& design) {
  if (trim_space(design.name).empty()) return "Dê um nome para a tabela.";
  auto named = collect_non_blank(design.columns);
  if (named.empty()) return "A tabela precisa de pelo menos uma coluna.";
  std::unordered_set<std::string> seen;
  for (const ColumnDesign* c : named) {
    std::string_view name = trim_space(c->name);
    // Compared trimmed and in lower case, so "Nome " and "nome" count as the same column.
    if (!seen.insert(unicode_lower(name)).second)
      return fmt::format("A coluna \"{}\" aparece mais de uma vez.", name);
  }
  if (design.without_rowid && std::none_of(named.begin(), named.end(),
                                           [](const ColumnDesign* c) { return c->primary_key; }))
    return "Tabelas WITHOUT ROWID precisam de chave primária.";
  return std::nullopt;
}

// Names the column that gets automatic numbers: the flag must be set, the key must be a single
// column, and its type must be an integer type.
std::optional<std::string> auto_numbered_column(const TableDesign& design) {
  std::vector<const ColumnDesign*> keys;
  for (const ColumnDesign* c : collect_non_blank(design.columns))
    if (c->primary_key) keys.push_back(c);
  if (!design.auto_numbering || keys.size() != 1) return std::nullopt;
  std::string type = ascii_upper(trim_space(keys[0]->data_type));
  for (std::string_view base : {"INT", "INTEGER", "BIGINT", "SMALLINT", "MEDIUMINT", "TINYINT"}) {
    if (type == base) return std::string(trim_space(keys[0]->name));
    // The character after the base word decides: INT(11) and INT UNSIGNED pass, while INTERVAL
    // begins with INT but goes on with E and is refused.
    if (type.size() > base.size() && type.starts_with(base) &&
        (type[base.size()] == '(' || type[base.size()] == ' '))
      return std::string(trim_space(keys[0]->name));
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------

std::optional<std::string> default_value_sql(std::string_view text, DbKind dialect) {
  // Decides whether the typed text is SQL or a plain value. Numbers, keywords, quoted texts and
  // calls go out as SQL, anything else as a string literal, so abc becomes 'abc'. Blank text means
  // no default; an empty string has to be typed as ''.
  std::string_view t = trim_space(text);
  if (t.empty()) return std::nullopt;
  const bool number = parses_as_float(t);
  const bool keyword = is_default_keyword(t);
  const bool quoted = is_quoted_default(t);
  const bool call = is_call_default(t);
  switch (dialect) {
    case DbKind::Postgres:
      // A text with :: is a cast, such as 'a'::text, and must not be quoted again.
      if (call || t.find("::") != std::string_view::npos || number || quoted || keyword)
        return std::string(t);
      break;
    case DbKind::Sqlite:
      // SQLite accepts an expression as default only in parentheses, so datetime('now') is
      // wrapped. A text that already starts with one is no call by is_call_default and is not
      // wrapped twice.
      if (call) return "(" + std::string(t) + ")";
      if (keyword || quoted || number) return std::string(t);
      break;
    case DbKind::Mysql:
      if (call || keyword || quoted || number) return std::string(t);
      break;
  }
  // A PostgreSQL literal must read the same whatever standard_conforming_strings says.
  if (dialect == DbKind::Postgres)
    return sql_literal(DbKind::Postgres, CellValue::text(std::string(t)));
  return string_literal(t);
}

// Collects the clauses in order and joins them with spaces: name, type, key or constraints,
// default, reference. An empty type is left out.
std::string column_definition(const ColumnDesign& column, bool inline_key, bool auto_numbering,
                              DbKind dialect) {
  std::vector<std::string> parts;
  parts.push_back(quote_ident(dialect, trim_space(column.name)));
  std::string_view type = trim_space(column.data_type);
  if (!type.empty()) parts.emplace_back(type);
  // inline_key is set by create_table_from_design when the key has exactly one column. Members of
  // a longer key take the other branch, since their PRIMARY KEY is a separate item of the table.
  if (inline_key && column.primary_key) {
    parts.emplace_back("PRIMARY KEY");
    if (auto_numbering) {
      if (dialect == DbKind::Postgres) parts.emplace_back("GENERATED BY DEFAULT AS IDENTITY");
      else if (dialect == DbKind::Mysql) parts.emplace_back("AUTO_INCREMENT");
      else if (is_integer_type(type)) parts.emplace_back("AUTOINCREMENT");
    }
    // SQLite lets a non-INTEGER primary key hold NULL, so the flag is written out there; an
    // INTEGER key needs no such word. UNIQUE is not written, as the key implies it.
    if (column.not_null && !is_integer_type(type)) parts.emplace_back("NOT NULL");
  } else {
    if (column.not_null) parts.emplace_back("NOT NULL");
    if (column.unique) parts.emplace_back("UNIQUE");
  }
  if (is_identity_default(column.default_value)) {
    parts.emplace_back(trim_space(column.default_value));
  } else if (auto d = default_value_sql(column.default_value, dialect)) {
    parts.push_back("DEFAULT " + *d);
  }
  if (column.reference && !column.reference->ref_table.empty()) {
    std::string ref =
        "REFERENCES " +
        quote_relation(dialect, relation_of_reference(column.reference->ref_table, dialect));
    if (!column.reference->ref_column.empty())
      ref += "(" + quote_ident(dialect, column.reference->ref_column) + ")";
    parts.push_back(std::move(ref));
    if (!column.ref_actions.empty()) parts.push_back(column.ref_actions);
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// Takes the name separately from design.name, so one design can also be written under a temporary
// name. Columns come first, then a key of several columns, the MySQL foreign keys and the finished
// table constraints.
std::string create_table_from_design(const TableDesign& design, std::string_view table_name) {
  const DbKind dialect = design.engine;
  auto named = collect_non_blank(design.columns);
  std::vector<std::string> key;
  for (const ColumnDesign* c : named)
    if (c->primary_key) key.push_back(std::string(trim_space(c->name)));
  const bool inline_key = key.size() == 1;
  std::vector<std::string> items;
  for (const ColumnDesign* c : named) {
    // MySQL may read REFERENCES on a column without creating the key, so it is taken off a copy of
    // the row here and written as its own FOREIGN KEY item below.
    if (dialect == DbKind::Mysql && c->reference) {
      ColumnDesign copy = *c;
      copy.reference.reset();
      items.push_back(column_definition(copy, inline_key, design.auto_numbering, dialect));
    } else {
      items.push_back(column_definition(*c, inline_key, design.auto_numbering, dialect));
    }
  }
  if (key.size() > 1) items.push_back("PRIMARY KEY (" + quoted_name_list(dialect, key) + ")");
  if (dialect == DbKind::Mysql)
    for (const ColumnDesign* c : named)
      if (c->reference && !c->reference->ref_table.empty())
        items.push_back(mysql_foreign_key_clause(*c));
  for (const std::string& k : design.table_constraints) items.push_back(k);
  std::string options;
  if (dialect == DbKind::Sqlite) {
    if (design.without_rowid) options = "WITHOUT ROWID";
    // Both options together give WITHOUT ROWID, STRICT; the comma is needed only when the first is
    // there.
    if (design.strict) options += options.empty() ? "STRICT" : ", STRICT";
  }
  std::string body;
  for (const std::string& item : items) {
    if (!body.empty()) body += ",\n  ";
    body += item;
  }
  return fmt::format(
      "CREATE TABLE {} (\n  {}\n){}",
      quote_relation(dialect, relation_of_display_name(trim_space(table_name), dialect)), body,
      options.empty() ? "" : " " + options);
}

// ---------------------------------------------------------------------------------------

std::string mysql_column_definition(const ColumnDesign& column, bool auto_numbered,
                                    const std::optional<MysqlColumnExtras>& extras) {
  // Writes the column in full, because a MySQL column change drops each attribute that is not
  // stated again. What a design row cannot hold, the collation, ON UPDATE and comment, comes in
  // through extras.
  std::vector<std::string> parts;
  parts.push_back(quote_ident(DbKind::Mysql, trim_space(column.name)));
  std::string_view type = trim_space(column.data_type);
  parts.emplace_back(type.empty() ? std::string_view("TEXT") : type);
  const std::string lower = ascii_lower(type);
  // COLLATE is valid only for character types, so it is dropped when a varchar(50) column is
  // turned into int.
  if (extras && extras->collation &&
      (lower.find("char") != std::string::npos || lower.find("text") != std::string::npos ||
       lower.starts_with("enum") || lower.starts_with("set")))
    parts.push_back("COLLATE " + *extras->collation);
  // NULL is spelled out because, depending on its settings, a server may take a TIMESTAMP without
  // it as NOT NULL.
  parts.emplace_back(auto_numbered || column.not_null || column.primary_key ? "NOT NULL" : "NULL");
  // MySQL refuses a default on an AUTO_INCREMENT column.
  if (!auto_numbered)
    if (auto d = default_value_sql(column.default_value, DbKind::Mysql))
      parts.push_back("DEFAULT " + *d);
  if (extras && extras->on_update &&
      (lower.starts_with("timestamp") || lower.starts_with("datetime")))
    parts.push_back("ON UPDATE " + *extras->on_update);
  if (auto_numbered) parts.emplace_back("AUTO_INCREMENT");
  if (extras && extras->comment) {
    std::string c;
    // MySQL by default reads a backslash in a literal as an escape, so C:\new would turn its \n
    // into a line break. Doubling it keeps the comment's text; string_literal then takes care of
    // the quotes.
    for (char ch : *extras->comment) {
      if (ch == '\\') c += '\\';
      c += ch;
    }
    parts.push_back("COMMENT " + string_literal(c));
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// Returns an empty text for a column without a reference. An empty ref_table is not tested here;
// create_table_from_design does so before the call.
std::string mysql_foreign_key_clause(const ColumnDesign& column) {
  if (!column.reference) return "";
  std::string target = quote_relation(
      DbKind::Mysql, relation_of_reference(column.reference->ref_table, DbKind::Mysql));
  if (!column.reference->ref_column.empty())
    target += "(" + quote_ident(DbKind::Mysql, column.reference->ref_column) + ")";
  std::string out = fmt::format("FOREIGN KEY ({}) REFERENCES {}",
                                quote_ident(DbKind::Mysql, trim_space(column.name)), target);
  if (!column.ref_actions.empty()) out += " " + column.ref_actions;
  return out;
}

// Ends the text with exactly one semicolon: trailing white space goes first, then the semicolons
// before it, so "SELECT 1;; " becomes "SELECT 1;". Leading white space stays unless trim_start is
// set, and an empty text gives a lone semicolon.
std::string close_sql_statement(std::string_view text, bool trim_start) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::size_t begin = 0;
  std::size_t end = text.size();
  if (trim_start)
    while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  while (end > begin && text[end - 1] == ';') --end;
  std::string out(text.substr(begin, end - begin));
  out += ';';
  return out;
}

}  // namespace tavoln::db
