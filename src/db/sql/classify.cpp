// Statement classification over tokens: caret statement, read-only and transaction
// tests, CREATE object names.
#include "db/sql/classify.h"

#include <algorithm>
#include <array>

namespace tavoln::db {

namespace {

// Statements are judged from their tokens and not from a full parse, so a doubtful case is meant
// to come out as not read-only. The lexer's tokens, stripped of insignificant ones, feed helpers
// that look at words outside parentheses, at calls, and at names after CREATE. The caret search
// first splits the text into spans, then cuts a span again where a new line starts a new
// statement. This table holds the functions a read-only statement may call; the names must be
// lower case and sorted. Tokens store offsets, so they must be used with the text they came from.
constexpr std::array<std::string_view, 403> kReadOnlyFunctions = {
    "abs",
    "acos",
    "against",
    "age",
    "any",
    "any_value",
    "array",
    "array_agg",
    "array_append",
    "array_cat",
    "array_dims",
    "array_length",
    "array_lower",
    "array_position",
    "array_prepend",
    "array_remove",
    "array_to_json",
    "array_to_string",
    "array_upper",
    "ascii",
    "asin",
    "atan",
    "atan2",
    "avg",
    "bigint",
    "bin_to_uuid",
    "binary",
    "bit",
    "bit_and",
    "bit_count",
    "bit_length",
    "bit_or",
    "bool_and",
    "bool_or",
    "btrim",
    "cardinality",
    "cbrt",
    "ceil",
    "ceiling",
    "changes",
    "char",
    "char_length",
    "character",
    "character_length",
    "chr",
    "clock_timestamp",
    "coalesce",
    "col_description",
    "concat",
    "concat_ws",
    "connection_id",
    "conv",
    "convert",
    "convert_tz",
    "cos",
    "count",
    "crc32",
    "cube",
    "cume_dist",
    "curdate",
    "current_database",
    "current_schema",
    "current_schemas",
    "current_setting",
    "current_user",
    "curtime",
    "database",
    "date",
    "date_add",
    "date_bin",
    "date_format",
    "date_part",
    "date_sub",
    "date_trunc",
    "datediff",
    "datetime",
    "day",
    "dayname",
    "dayofmonth",
    "dayofweek",
    "dayofyear",
    "decode",
    "degrees",
    "dense_rank",
    "div",
    "double",
    "elt",
    "encode",
    "every",
    "exp",
    "export_set",
    "extract",
    "factorial",
    "field",
    "find_in_set",
    "first_value",
    "float",
    "floor",
    "format",
    "format_type",
    "found_rows",
    "from_days",
    "from_unixtime",
    "gcd",
    "generate_series",
    "generate_subscripts",
    "glob",
    "greatest",
    "group_concat",
    "grouping",
    "has_column_privilege",
    "has_database_privilege",
    "has_schema_privilege",
    "has_table_privilege",
    "hex",
    "hour",
    "if",
    "ifnull",
    "iif",
    "inet",
    "inet_aton",
    "inet_client_addr",
    "inet_ntoa",
    "inet_server_addr",
    "initcap",
    "instr",
    "int",
    "integer",
    "interval",
    "isfinite",
    "isnull",
    "json",
    "json_agg",
    "json_array",
    "json_array_elements",
    "json_array_elements_text",
    "json_array_length",
    "json_arrayagg",
    "json_build_array",
    "json_build_object",
    "json_contains",
    "json_depth",
    "json_each",
    "json_extract",
    "json_extract_path",
    "json_extract_path_text",
    "json_group_array",
    "json_group_object",
    "json_insert",
    "json_keys",
    "json_length",
    "json_merge_patch",
    "json_merge_preserve",
    "json_object",
    "json_object_agg",
    "json_object_keys",
    "json_objectagg",
    "json_overlaps",
    "json_patch",
    "json_pretty",
    "json_query",
    "json_quote",
    "json_remove",
    "json_replace",
    "json_search",
    "json_set",
    "json_strip_nulls",
    "json_table",
    "json_tree",
    "json_type",
    "json_typeof",
    "json_unquote",
    "json_valid",
    "json_value",
    "jsonb",
    "jsonb_agg",
    "jsonb_array_elements",
    "jsonb_array_elements_text",
    "jsonb_array_length",
    "jsonb_build_array",
    "jsonb_build_object",
    "jsonb_each",
    "jsonb_extract_path",
    "jsonb_extract_path_text",
    "jsonb_insert",
    "jsonb_object_agg",
    "jsonb_object_keys",
    "jsonb_path_exists",
    "jsonb_path_query",
    "jsonb_path_query_first",
    "jsonb_pretty",
    "jsonb_set",
    "jsonb_strip_nulls",
    "jsonb_typeof",
    "julianday",
    "justify_days",
    "justify_hours",
    "justify_interval",
    "lag",
    "last_day",
    "last_insert_id",
    "last_insert_rowid",
    "last_value",
    "lateral",
    "lcase",
    "lcm",
    "lead",
    "least",
    "left",
    "length",
    "like",
    "likelihood",
    "ln",
    "localtime",
    "localtimestamp",
    "locate",
    "log",
    "log10",
    "log2",
    "lower",
    "lpad",
    "ltrim",
    "make_date",
    "make_interval",
    "make_time",
    "make_timestamp",
    "make_timestamptz",
    "makedate",
    "maketime",
    "max",
    "md5",
    "mid",
    "min",
    "minute",
    "mod",
    "month",
    "monthname",
    "now",
    "nth_value",
    "ntile",
    "nullif",
    "numeric",
    "nvarchar",
    "nvl",
    "nvl2",
    "obj_description",
    "octet_length",
    "overlay",
    "percent_rank",
    "percentile_cont",
    "percentile_disc",
    "period_add",
    "period_diff",
    "pg_backend_pid",
    "pg_column_size",
    "pg_database_size",
    "pg_encoding_to_char",
    "pg_get_constraintdef",
    "pg_get_expr",
    "pg_get_functiondef",
    "pg_get_indexdef",
    "pg_get_serial_sequence",
    "pg_get_triggerdef",
    "pg_get_userbyid",
    "pg_get_viewdef",
    "pg_indexes_size",
    "pg_is_in_recovery",
    "pg_postmaster_start_time",
    "pg_relation_size",
    "pg_size_pretty",
    "pg_table_size",
    "pg_total_relation_size",
    "pg_typeof",
    "phraseto_tsquery",
    "pi",
    "plainto_tsquery",
    "position",
    "pow",
    "power",
    "printf",
    "quarter",
    "quote",
    "quote_ident",
    "quote_literal",
    "quote_nullable",
    "radians",
    "random",
    "randomblob",
    "rank",
    "real",
    "regexp_instr",
    "regexp_like",
    "regexp_match",
    "regexp_matches",
    "regexp_replace",
    "regexp_split_to_array",
    "regexp_split_to_table",
    "regexp_substr",
    "repeat",
    "reverse",
    "right",
    "rollup",
    "round",
    "row_count",
    "row_number",
    "row_to_json",
    "rpad",
    "rtrim",
    "scale",
    "schema",
    "sec_to_time",
    "second",
    "session_user",
    "sets",
    "sha1",
    "sha2",
    "shobj_description",
    "sign",
    "sin",
    "smallint",
    "some",
    "soundex",
    "space",
    "split_part",
    "sqlite_version",
    "sqrt",
    "statement_timestamp",
    "stddev",
    "stddev_pop",
    "stddev_samp",
    "str_to_date",
    "strcmp",
    "strftime",
    "string_agg",
    "string_to_array",
    "string_to_table",
    "strpos",
    "substr",
    "substring",
    "substring_index",
    "sum",
    "sysdate",
    "tan",
    "text",
    "time",
    "time_format",
    "time_to_sec",
    "timediff",
    "timestamp",
    "timestampadd",
    "timestampdiff",
    "to_char",
    "to_date",
    "to_days",
    "to_hex",
    "to_json",
    "to_jsonb",
    "to_number",
    "to_regclass",
    "to_regtype",
    "to_timestamp",
    "to_tsquery",
    "to_tsvector",
    "total",
    "total_changes",
    "transaction_timestamp",
    "translate",
    "trim",
    "trim_scale",
    "trunc",
    "truncate",
    "ts_headline",
    "ts_rank",
    "ts_rank_cd",
    "typeof",
    "ucase",
    "unhex",
    "unicode",
    "unix_timestamp",
    "unixepoch",
    "unnest",
    "upper",
    "user",
    "utc_date",
    "utc_time",
    "utc_timestamp",
    "uuid",
    "uuid_short",
    "uuid_to_bin",
    "var_pop",
    "var_samp",
    "varbinary",
    "varchar",
    "variance",
    "version",
    "websearch_to_tsquery",
    "week",
    "weekday",
    "weekofyear",
    "width_bucket",
    "year",
    "yearweek",
    "zeroblob",
};
// std::binary_search needs sorted input, so a name inserted in the wrong place stops the build.
// The test also catches an array size larger than the list: the unfilled entries would be empty
// strings after "zeroblob".
static_assert(std::is_sorted(kReadOnlyFunctions.begin(), kReadOnlyFunctions.end()));

// Compares exactly, so `up` must already be upper case, like the words in the lists.
bool is_one_of(std::string_view up, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), up) != words.end();
}

bool tok_is(std::string_view text, const SqlToken& t, std::string_view upper_word) {
  return ascii_iequals(t.text(text), upper_word);
}

// Indices into `sig` of the tokens outside every parenthesis ("(" and ")" excluded).
std::vector<std::size_t> top_level_indices(std::span<const SqlToken> sig, std::string_view text) {
  std::vector<std::size_t> out;
  std::size_t depth = 0;
  // For SELECT f(a) FROM t the tokens are numbered 0 to 6 and the result is 0, 1, 5, 6: the
  // function name is kept, its argument is not.
  for (std::size_t i = 0; i < sig.size(); ++i) {
    std::string_view s = sig[i].text(text);
    if (sig[i].kind == TokenKind::Punctuation && s == "(") {
      ++depth;
    } else if (sig[i].kind == TokenKind::Punctuation && s == ")") {
      // The depth is unsigned; without the test a stray ")" would wrap it to a huge value and hide
      // the rest of the statement.
      if (depth > 0) --depth;
    } else if (depth == 0) {
      out.push_back(i);
    }
  }
  return out;
}

// Looks for two line feeds with nothing but blanks between them. "\n  \n" is a blank line, while
// "\n-- note\n" is not, because the comment text stands in between.
bool has_blank_line(std::string_view gap) {
  std::size_t last_lf = std::string_view::npos;
  for (std::size_t i = 0; i < gap.size(); ++i) {
    if (gap[i] != '\n') continue;
    if (last_lf != std::string_view::npos) {
      bool blank = true;
      for (std::size_t k = last_lf + 1; k < i && blank; ++k) {
        char c = gap[k];
        blank = c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
      }
      if (blank) return true;
    }
    // Moves on to the latest line feed, so just neighbouring line feeds are compared.
    last_lf = i;
  }
  return false;
}

// Tells whether `head`, found at the start of a line, may still belong to the statement before it.
// `prev` is the token just before it and `first` the word that opened the current piece; all three
// are upper case.
bool head_continues(std::string_view head, std::string_view prev, std::string_view first) {
  // Covers UNION followed by SELECT on the next line, and INSERT INTO t followed by SELECT, where
  // `first` is INSERT.
  if (head == "SELECT")
    return is_one_of(prev, {"(", ")", "AS", "ALL", "UNION", "MINUS", "EXCEPT", "DISTINCT",
                            "INTERSECT"}) ||
           is_one_of(first, {"WITH", "INSERT", "CREATE", "EXPLAIN"});
  // These words also occur inside clauses, as in ON DELETE CASCADE, FOR UPDATE, ON DUPLICATE KEY
  // UPDATE or a trigger's AFTER INSERT. A ")" before them continues the statement just when it
  // began with WITH, as after a CTE body.
  if (head == "INSERT" || head == "UPDATE" || head == "DELETE")
    return is_one_of(prev, {"DO", "ON", "OF", "OR", "FOR", "KEY", "AFTER", "BEFORE", "INSTEAD"}) ||
           (prev == ")" && first == "WITH") || first == "EXPLAIN";
  // ALTER TABLE t with DROP COLUMN c on the next line is one statement.
  if (head == "DROP") return first == "ALTER";
  return first == "EXPLAIN";
}

// One span cut where a new statement clearly starts on a new line.
// `backslash_quotes` as the splitter read the span.
std::vector<StatementSpan> pieces_of(std::string_view text, StatementSpan span, DbKind dialect,
                                     bool backslash_quotes) {
  // The tokens are offsets into this substring, so span.start is added whenever a piece is cut
  // from `text`.
  std::string_view st = span.text(text);
  const std::vector<SqlToken> toks = tokenize_sql(st, dialect, backslash_quotes);
  std::vector<StatementSpan> out;
  std::size_t piece_start = 0;
  std::optional<std::string> first;
  BlockTracker tracker;
  std::size_t parens = 0;
  const SqlToken* prev = nullptr;
  std::string prev_up;
  for (const SqlToken& t : toks) {
    if (!is_significant(t.kind)) continue;
    std::string up = token_text_upper(st, t);
    // A cut needs an earlier token in the piece and a place outside parentheses and blocks, so
    // subqueries and the statements of a trigger body stay with their owner.
    if (prev && first && parens == 0 && tracker.depth == 0 &&
        (t.kind == TokenKind::Keyword || t.kind == TokenKind::Identifier) &&
        is_one_of(up, {"WITH", "DROP", "ALTER", "SELECT", "INSERT", "UPDATE", "DELETE", "CREATE",
                       "PRAGMA", "EXPLAIN", "TRUNCATE"})) {
      // Tokens skipped as insignificant, such as comments, lie inside this gap, so it can hold
      // more than white space.
      std::string_view gap = st.substr(prev->end, t.start - prev->end);
      // Two heads on the same line are never cut apart. After a line feed, a blank line is enough
      // to cut; without one, head_continues decides. "SELECT 1\nSELECT 2" gives the pieces 0 to 8
      // and 9 to 17.
      if (gap.find('\n') != std::string_view::npos &&
          (has_blank_line(gap) || !head_continues(up, prev_up, *first))) {
        out.push_back(trim_range(text, span.start + piece_start, span.start + prev->end));
        piece_start = t.start;
        tracker = BlockTracker{};
        parens = 0;
        // Clearing `first` lets the head word just found become the opening word of the new piece
        // further down.
        first.reset();
      }
    }
    // Fed after the cut test, so a head word that starts a piece is counted by the fresh tracker
    // and not by the old one.
    tracker.feed(t.text(st));
    if (t.kind == TokenKind::Punctuation && up == "(") ++parens;
    if (t.kind == TokenKind::Punctuation && up == ")" && parens > 0) --parens;
    if (!first) first = up;
    prev = &t;
    // `up` is moved last because the tests and the copy into `first` above still read it.
    prev_up = std::move(up);
  }
  // The rest is added even when no cut was made, so the result has at least one piece;
  // statement_at_cursor relies on that when it calls front() and back().
  out.push_back(trim_range(text, span.start + piece_start, span.end));
  return out;
}

// Decides by the first word outside parentheses, then rules out the clauses and calls that can
// write or lock. `nesting` counts how often EXPLAIN ANALYZE has led into the statement it runs.
bool read_only_impl(std::string_view text, DbKind dialect, int nesting) {
  const std::vector<SqlToken> sig = significant_token_list(text, dialect);
  bool writes = false;
  bool analyze = false;
  // Looks at tokens at every depth, since a WITH can hide a DELETE inside a parenthesised CTE,
  // where the top-level words would miss it.
  for (const SqlToken& t : sig) {
    std::string_view s = t.text(text);
    // The words searched for run from MERGE with 5 letters to ANALYZE with 7, so other tokens are
    // passed over before an upper-case copy is made.
    if (s.size() < 5 || s.size() > 7) continue;
    std::string up = ascii_upper(s);
    if (is_one_of(up, {"INSERT", "UPDATE", "DELETE", "MERGE"})) writes = true;
    // EXPLAIN (ANALYZE) puts the option inside parentheses; ANALYSE is the same option.
    if (up == "ANALYZE" || up == "ANALYSE") analyze = true;
  }
  const std::vector<std::size_t> top = top_level_indices(sig, text);
  // Without a token outside parentheses there is no verb to judge, and words[0] below would not
  // exist.
  if (top.empty()) return true;
  std::vector<std::string> words;
  words.reserve(top.size());
  for (std::size_t i : top) words.push_back(token_text_upper(text, sig[i]));
  auto has_word = [&](std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
  };
  const std::string& verb = words[0];
  if (verb == "SHOW" || verb == "DESC" || verb == "DESCRIBE") return true;
  if (verb == "EXPLAIN") {
    // Plain EXPLAIN shows a plan without running the statement, so even EXPLAIN DELETE is
    // read-only.
    if (!analyze) return true;
    if (writes) return false;
    // EXPLAIN ANALYZE runs the statement: it reads only when that statement does.
    for (std::size_t k = 1; k < words.size(); ++k) {
      const std::string& w = words[k];
      if (is_one_of(w, {"ANALYZE", "ANALYSE", "VERBOSE", "EXTENDED", "PARTITIONS"})) continue;
      // Skips the option's value, with or without "=". In EXPLAIN ANALYZE FORMAT=TREE SELECT 1, k
      // goes from 2 at FORMAT to 4 at TREE, and the loop then moves to SELECT at 5.
      if (w == "FORMAT") {
        if (k + 1 < words.size() && words[k + 1] == "=") ++k;
        ++k;
        continue;
      }
      // The first word that is not an option must open a query. The depth bound keeps the
      // recursion finite and answers false past it.
      if (!is_one_of(w, {"SELECT", "WITH", "VALUES", "TABLE"}) || nesting > 4) return false;
      // `top` maps the word's position back to its token, whose start is where the inner statement
      // begins. That text is tokenized and judged anew.
      return read_only_impl(text.substr(sig[top[k]].start), dialect, nesting + 1);
    }
    return true;
  }
  bool query = verb == "SELECT" || verb == "VALUES" || verb == "TABLE";
  if (verb == "WITH") {
    // Stricter than needed on purpose of the flag: an unquoted column called "update" inside a
    // WITH is enough to answer false.
    if (writes) return false;
    query = true;
  } else if (!query) {
    return false;
  }
  // SELECT ... INTO can create a table or write a file, depending on the engine.
  if (has_word("INTO")) return false;
  // FOR UPDATE and FOR SHARE lock the rows they read. Both words must be present, so FOR alone, as
  // in SUBSTRING without parentheses, does not decide.
  if (has_word("FOR") && (has_word("UPDATE") || has_word("SHARE"))) return false;
  return !calls_unlisted_function(text, sig);
}

// Gives the form used for the lookup in kReadOnlyFunctions: "Abs" in double quotes stays Abs and
// is not found, while `ABS` in backquotes becomes abs and is.
std::string unquote_name(std::string_view s) {
  if (s.size() < 2) return std::string(s);
  char open = s.front();
  char close = open == '[' ? ']' : open;
  // If the closing quote is absent, just the opening one is removed and the last character is
  // kept.
  std::string_view inner = s.substr(1, s.back() == close ? s.size() - 2 : s.size() - 1);
  if (open == '[') return ascii_lower(inner);
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out.push_back(inner[i]);
    // A doubled quote stands for one: the first is copied and the second skipped, so a""b becomes
    // a"b.
    if (inner[i] == open && i + 1 < inner.size() && inner[i + 1] == open) ++i;
  }
  // Backquoted names of functions are case-insensitive; double-quoted ones are exact.
  return open == '`' ? ascii_lower(out) : out;
}

// Keywords, function names and strings are accepted too, since an object may be named with a word
// the lexer puts in one of those kinds.
bool is_name_kind(TokenKind k) {
  return k == TokenKind::Keyword || k == TokenKind::Function || k == TokenKind::String ||
         k == TokenKind::Identifier || k == TokenKind::QuotedIdentifier;
}

}  // namespace

std::vector<SqlToken> significant_token_list(std::string_view text, DbKind dialect) {
  std::vector<SqlToken> out;
  SqlLexer lexer(text, dialect);
  SqlToken t;
  while (lexer.next(t))
    if (is_significant(t.kind)) out.push_back(t);
  return out;
}

std::string token_text_upper(std::string_view text, const SqlToken& token) {
  return ascii_upper(token.text(text));
}

// Keeps the order of the statement and leaves out what stands in parentheses, so a word from a
// subquery does not appear.
std::vector<std::string> top_level_words(std::span<const SqlToken> significant,
                                         std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i : top_level_indices(significant, text))
    out.push_back(token_text_upper(text, significant[i]));
  return out;
}

// Walks the tokens for a name followed by "(" and answers true at the first one that is not in the
// list. Two look-alikes are passed over: names right after AS, and CTE names with columns.
bool calls_unlisted_function(std::string_view text, std::span<const SqlToken> sig) {
  // The range check is inside, so callers may ask about i + 1 or k beyond the last token and get
  // false.
  auto is_punct = [&](std::size_t i, char c) {
    return i < sig.size() && sig[i].kind == TokenKind::Punctuation &&
           sig[i].end - sig[i].start == 1 && text[sig[i].start] == c;
  };
  for (std::size_t i = 0; i < sig.size(); ++i) {
    const SqlToken& t = sig[i];
    // An Identifier or QuotedIdentifier counts when "(" follows, which brings in functions the
    // lexer does not know. A Keyword token is not a candidate.
    bool candidate = t.kind == TokenKind::Function ||
                     ((t.kind == TokenKind::Identifier || t.kind == TokenKind::QuotedIdentifier) &&
                      is_punct(i + 1, '('));
    if (!candidate || !is_punct(i + 1, '(')) continue;
    // Covers the type in CAST(a AS decimal(10,2)) and an alias with columns, as in AS t(a);
    // neither is a call.
    if (i > 0 && tok_is(text, sig[i - 1], "AS")) continue;
    // A CTE name with a column list: t(a) AS [NOT] [MATERIALIZED] (
    std::size_t depth = 0, j = i + 1;
    // Finds the ")" that matches the "(" at i + 1. For t(a) AS (SELECT 1) with t at 0, j stops at
    // 3, AS is at 4 and "(" at 5, so t is taken as a CTE name.
    for (; j < sig.size(); ++j) {
      if (is_punct(j, '(')) ++depth;
      else if (is_punct(j, ')') && --depth == 0) break;
    }
    // When the parenthesis is never closed, j has reached the end; the CTE test is skipped and the
    // name is looked up like a call.
    if (j < sig.size()) {
      std::size_t k = j + 1;
      if (k < sig.size() && tok_is(text, sig[k], "AS")) {
        ++k;
        if (k < sig.size() && tok_is(text, sig[k], "NOT")) ++k;
        if (k < sig.size() && tok_is(text, sig[k], "MATERIALIZED")) ++k;
        if (is_punct(k, '(')) continue;
      }
    }
    std::string name = t.kind == TokenKind::QuotedIdentifier ? unquote_name(t.text(text))
                                                             : ascii_lower(t.text(text));
    // A name that is not listed is treated as able to write. For example nextval is absent, so a
    // query calling it is not read-only.
    if (!std::binary_search(kReadOnlyFunctions.begin(), kReadOnlyFunctions.end(),
                            std::string_view(name)))
      return true;
  }
  return false;
}

// Tests the tokens it is given at whatever depth they stand, so the caller decides how much of the
// statement counts. ORDER and LIMIT are not in the list and do not break it.
bool breaks_plain_select(std::string_view text, std::span<const SqlToken> tokens) {
  for (const SqlToken& t : tokens) {
    std::string up = token_text_upper(text, t);
    if (is_one_of(up, {",", "JOIN", "GROUP", "UNION", "WHERE", "EXCEPT", "WINDOW", "HAVING",
                       "INTERSECT"}))
      return true;
  }
  return false;
}

std::optional<StatementSpan> statement_at_cursor(std::string_view text, std::size_t caret,
                                                 DbKind dialect) {
  std::vector<bool> backslash;
  // `backslash` runs parallel to `spans`, one flag per span. pieces_of needs the flag so that it
  // reads string quotes the way the splitter did and does not cut inside a string.
  const std::vector<StatementSpan> spans = split_statements_until(text, dialect, caret, &backslash);
  if (spans.empty()) return std::nullopt;
  const StatementSpan& last = spans.back();
  if (last.start <= caret) {
    // The caret's span (or the caret lies past every statement).
    std::vector<StatementSpan> pieces = pieces_of(text, last, dialect, backslash.back());
    const StatementSpan* before = nullptr;
    for (const StatementSpan& p : pieces) {
      // Both ends are included, so a caret right behind the last character still selects the
      // statement. In "SELECT 1\nSELECT 2", caret 8 gives the first and caret 9 the second.
      if (p.start <= caret && caret <= p.end) return p;
      if (p.end < caret) before = &p;
    }
    // A caret between two pieces, or behind the last, goes to the nearest piece that ends before
    // it.
    if (before) return *before;
    return pieces.front();
  }
  // The last span starts after the caret, so the caret lies before it; the statement just above
  // wins, in the form of its last piece.
  if (spans.size() >= 2)
    return pieces_of(text, spans[spans.size() - 2], dialect, backslash[spans.size() - 2]).back();
  // The caret lies before the first statement, so there is nothing above it and the first piece is
  // chosen.
  return pieces_of(text, last, dialect, backslash.back()).front();
}

bool is_read_only_statement(std::string_view statement, DbKind dialect) {
  return read_only_impl(statement, dialect, 0);
}

TransactionEffect transaction_control_kind(std::string_view statement, DbKind dialect) {
  // Six tokens are enough for the forms tested here, such as ROLLBACK WORK TO SAVEPOINT a.
  const std::vector<std::string> six = significant_tokens(statement, 6, dialect);
  if (six.empty()) return TransactionEffect::NoEffect;
  auto has = [&](std::string_view w) { return std::find(six.begin(), six.end(), w) != six.end(); };
  // COMMIT AND CHAIN starts a new transaction at once, so it counts as opening one; AND NO CHAIN
  // does not.
  const bool chain = has("CHAIN") && !has("NO");
  const std::string& first = six[0];
  // BEGIN NOT ATOMIC opens a compound statement in MariaDB, not a transaction.
  if (first == "BEGIN") return has("NOT") ? TransactionEffect::NoEffect : TransactionEffect::Opens;
  if (first == "START")
    return six.size() > 1 && six[1] == "TRANSACTION" ? TransactionEffect::Opens
                                                     : TransactionEffect::NoEffect;
  if (first == "COMMIT" || first == "END" || first == "ABORT")
    return chain ? TransactionEffect::Opens : TransactionEffect::Closes;
  if (first == "ROLLBACK") {
    // Going back to a savepoint leaves the transaction open. This test has to come before the one
    // for a full rollback.
    if (has("TO")) return TransactionEffect::NoEffect;
    return chain ? TransactionEffect::Opens : TransactionEffect::Closes;
  }
  return TransactionEffect::NoEffect;
}

// Reads a name or a two-part name starting at token i. The third value returned is the index of
// the token after it, where the caller can read on.
std::optional<NameSpan> qualified_name_span_at(std::string_view text, std::span<const SqlToken> sig,
                                               std::size_t i) {
  if (i >= sig.size() || !is_name_kind(sig[i].kind)) return std::nullopt;
  if (i + 1 < sig.size() && sig[i + 1].text(text) == ".") {
    // A dot without a name behind it gives no span instead of half a name.
    if (i + 2 >= sig.size() || !is_name_kind(sig[i + 2].kind)) return std::nullopt;
    // In CREATE TABLE main.t (a) with i = 2, the span runs from 13 to 19, quotes included if there
    // are any, and the next index is 5.
    return NameSpan{sig[i].start, sig[i + 2].end, i + 3};
  }
  return NameSpan{sig[i].start, sig[i].end, i + 1};
}

std::optional<NameSpan> create_statement_name_span(std::string_view text,
                                                   std::span<const SqlToken> sig) {
  if (sig.empty() || !tok_is(text, sig[0], "CREATE")) return std::nullopt;
  std::size_t i = 1;
  while (i < sig.size() &&
         is_one_of(token_text_upper(text, sig[i]), {"TEMP", "TEMPORARY", "UNIQUE", "VIRTUAL"}))
    ++i;
  // Other kinds of object, such as CREATE FUNCTION, give no span.
  if (i >= sig.size() ||
      !is_one_of(token_text_upper(text, sig[i]), {"TABLE", "INDEX", "VIEW", "TRIGGER"}))
    return std::nullopt;
  ++i;
  // Jumps over IF NOT EXISTS without checking the last two words. If the text ends early, i lies
  // past the end and qualified_name_span_at returns nothing.
  if (i < sig.size() && tok_is(text, sig[i], "IF")) i += 3;
  return qualified_name_span_at(text, sig, i);
}

}  // namespace tavoln::db
