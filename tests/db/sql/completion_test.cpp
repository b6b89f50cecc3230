// SQL completion: contexts, scope, quoting per dialect, guards and ranking.
#include "db/sql/completion.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavoln::db {
namespace {

// Checks SQL completion by asking for suggestions at a "|" mark in a short statement, over three
// small tables that share the column id. env() bundles tables, snippets, dialect and caches, at()
// turns the marked text into a caret and asks, and labels() and find() read the result. The first
// tests pin contexts, ranking and quoting. The last three compare an environment that has a scan
// cache with one that has none, and both must give the same answers. Where edits are reported, the
// cache has to hear of each one before the next request.
std::shared_ptr<const std::vector<CompletionTable>> schema() {
  return std::make_shared<const std::vector<CompletionTable>>(std::vector<CompletionTable>{
      {"users",
       {{"id", "INTEGER"}, {"name", "TEXT"}, {"nickname", "Text"}, {"hobby", "text"}},
       false},
      {"orders", {{"id", "INTEGER"}, {"user_id", "INTEGER"}, {"order", "TEXT"}}, false},
      {"active_users", {{"id", "INTEGER"}}, true},
  });
}

// There is no scan cache at first, so each request scans the text afresh; the tests that need a
// cache set one. The name index is made anew on each call, so only copies of one environment share
// it.
CompletionEnv env(DbKind dialect = DbKind::Sqlite,
                  std::shared_ptr<const std::vector<CompletionTable>> tables = schema(),
                  std::vector<CompletionSnippet> snippets = {}) {
  return {std::move(tables),
          std::make_shared<const std::vector<CompletionSnippet>>(std::move(snippets)), dialect,
          nullptr, std::make_shared<CompletionNameIndex>()};
}

// Completes at the "|" of `marked` (removed first).
std::optional<CompletionResult> at(const CompletionEnv& e, std::string marked,
                                   bool explicit_request = false) {
  // Only the first "|" is the mark, so a statement under test cannot use "||" before it. Removing
  // the mark moves what followed into its place, which keeps the offset right as the caret:
  // "SELECT |" becomes "SELECT " with the caret at 7. Without a mark the caret goes to the end.
  auto bar = marked.find('|');
  if (bar == std::string::npos) bar = marked.size();
  else marked.erase(bar, 1);
  return sql_completions(e, marked, bar, explicit_request);
}

// No result and a result without items both give an empty list, so tests that care about the
// difference check the optional itself.
std::vector<std::string> labels(const std::optional<CompletionResult>& r) {
  std::vector<std::string> out;
  if (r)
    for (const auto& i : r->items) out.push_back(i.label);
  return out;
}

// The pointer refers to an item inside the result and lives no longer than it. A temporary result
// is enough within a single expression, but a pointer that is kept needs a named result, as with
// co_result below.
const CompletionItem* find(const std::optional<CompletionResult>& r, std::string_view label) {
  if (!r) return nullptr;
  for (const auto& i : r->items)
    if (i.label == label) return &i;
  return nullptr;
}

TEST(SqlCompletion, DotAfterAliasListsColumnsThenNarrows) {
  auto r = at(env(), "SELECT * FROM users u WHERE u.|");
  EXPECT_EQ(labels(r), (std::vector<std::string>{"id", "name", "nickname", "hobby"}));
  // The column was declared as "Text"; types are shown in lower case.
  EXPECT_EQ(r->items[2].detail, "text");
  EXPECT_EQ(r->items[0].kind, CompletionKind::Column);
  r = at(env(), "SELECT * FROM users u WHERE u.na|");
  EXPECT_EQ(labels(r), (std::vector<std::string>{"name", "nickname"}));
  // Only the part after the dot is replaced: "SELECT * FROM users u WHERE u." is 30 characters
  // long, so accepting "name" leaves the alias alone.
  EXPECT_EQ(r->replace_start, 30u);
}

TEST(SqlCompletion, TableContexts) {
  struct Case {
    const char* sql;
    bool table_context;
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM |", true},
      {"SELECT a FROM t1, |", true},
      {"SELECT * FROM t1 JOIN |", true},
      {"INSERT INTO |", true},
      {"UPDATE |", true},
      {"SELECT f(a, |", false},
      {"SELECT |", false},
  };
  for (const auto& c : cases) {
    // These cases have nothing typed at the caret, so the request must be explicit to get an
    // answer.
    auto r = at(env(), c.sql, true);
    ASSERT_TRUE(r) << c.sql;
    // Keywords tell the contexts apart: where a table is expected none may be offered, and
    // elsewhere at least one must be. The comma in "f(a, " separates arguments, so unlike the one
    // after "FROM t1" it does not ask for a table.
    bool has_keyword = std::any_of(r->items.begin(), r->items.end(),
                                   [](const auto& i) { return i.kind == CompletionKind::Keyword; });
    EXPECT_EQ(!has_keyword, c.table_context) << c.sql;
    if (c.table_context) {
      EXPECT_TRUE(find(r, "users") && find(r, "active_users")) << c.sql;
    }
  }
  // With no tables, a snippet by itself does not open the list, even on an explicit request.
  auto empty = env(DbKind::Sqlite, std::make_shared<const std::vector<CompletionTable>>(),
                   {{"sel", "SELECT 1"}});
  EXPECT_FALSE(at(empty, "SELECT * FROM |", true));
}

TEST(SqlCompletion, ExplicitTableContextPutsSnippetsFirstAndSchemasOnPostgres) {
  // The schema is not listed anywhere by itself: "sales" is derived from the dotted table name.
  auto tables = std::make_shared<const std::vector<CompletionTable>>(std::vector<CompletionTable>{
      {"users", {{"id", "int4"}}, false}, {"sales.orders", {{"id", "int4"}}, false}});
  auto r = at(env(DbKind::Postgres, tables, {{"Top", "SELECT 1"}}), "SELECT * FROM |", true);
  EXPECT_EQ(labels(r), (std::vector<std::string>{"Top", "users", "sales.orders", "sales"}));
  // The inserted text ends with the dot, so that the tables of the schema can be completed next.
  EXPECT_EQ(r->items[3].insert_text, "sales.");
  EXPECT_EQ(r->items[3].kind, CompletionKind::Schema);
  // The schema's tables after the dot.
  r = at(env(DbKind::Postgres, tables), "SELECT * FROM sales.|");
  EXPECT_EQ(labels(r), (std::vector<std::string>{"orders"}));
}

TEST(SqlCompletion, CteNamesAndAliases) {
  auto r = at(env(), "WITH recent AS (SELECT 1) SELECT * FROM |", true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->items[0].label, "recent");
  EXPECT_EQ(r->items[0].detail, "CTE");
  // The caret stands before FROM, so the aliases have to be found in the text after it.
  r = at(env(), "SELECT | FROM users AS u JOIN orders o ON 1", true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->items[0].label, "u");  // aliases rank first, in statement order
  EXPECT_EQ(r->items[0].kind, CompletionKind::Alias);
  EXPECT_EQ(r->items[0].detail, "users");
  EXPECT_EQ(r->items[1].label, "o");
}

TEST(SqlCompletion, SharedColumnsAreQualified) {
  // Both joined tables have an id, and the bare name would be ambiguous, so each is offered with
  // its table and the bare one is left out.
  auto r = at(env(), "SELECT i| FROM users JOIN orders ON 1");
  ASSERT_TRUE(find(r, "users.id"));
  EXPECT_EQ(find(r, "orders.id")->insert_text, "orders.id");
  EXPECT_FALSE(find(r, "id"));

  auto tables = std::make_shared<const std::vector<CompletionTable>>(
      std::vector<CompletionTable>{{"t1", {{"id", "INT"}}, false}, {"t2", {{"id", "INT"}}, false}});
  // PostgreSQL takes no table name before a column being set, so the column of the updated table
  // stays bare although t2 has an id too. In the MySQL statement further down either joined table
  // can be updated, so both are qualified.
  r = at(env(DbKind::Postgres, tables), "UPDATE t1 SET i| = 1 FROM t2");
  ASSERT_TRUE(find(r, "id"));
  EXPECT_EQ(find(r, "id")->detail, "int · t1");
  EXPECT_TRUE(find(r, "t2.id"));
  r = at(env(DbKind::Mysql, tables), "UPDATE t1 JOIN t2 ON 1 SET i|");
  EXPECT_TRUE(find(r, "t1.id") && find(r, "t2.id"));
}

// With no table in scope, every table's columns are offered: a name many tables share once,
// with the first table that has it; an index kept for one table list is not read for another.
TEST(SqlCompletion, ColumnsOfEveryTableOnceEachWithTheFirstTable) {
  auto r = at(env(), "SELECT id|");
  ASSERT_TRUE(r);
  EXPECT_EQ(std::count_if(r->items.begin(), r->items.end(),
                          [](const CompletionItem& i) {
                            return i.kind == CompletionKind::Column && i.label == "id";
                          }),
            1);
  // All three tables have an id, and users comes first in the list.
  EXPECT_EQ(find(r, "id")->detail, "integer · users");
  EXPECT_TRUE(find(r, "user_id"));
  // "id" may match inside a name, as in user_id, but hobby does not contain it.
  EXPECT_FALSE(find(r, "hobby"));

  CompletionEnv shared = env();
  // This request fills the name index from the first table list. The next one keeps the index but
  // swaps the tables, so a stale index would show up as hobby instead of hobbit.
  ASSERT_TRUE(at(shared, "SELECT hob|"));
  shared.tables = std::make_shared<const std::vector<CompletionTable>>(
      std::vector<CompletionTable>{{"pets", {{"hobbit", "TEXT"}}, false}});
  r = at(shared, "SELECT hob|");
  ASSERT_TRUE(find(r, "hobbit"));
  EXPECT_EQ(find(r, "hobbit")->detail, "text · pets");
  EXPECT_FALSE(find(r, "hobby"));
}

TEST(SqlCompletion, KeywordAndFunctionCaseFollowsThePrefix) {
  EXPECT_TRUE(find(at(env(), "sel|"), "select"));
  EXPECT_TRUE(find(at(env(), "SEL|"), "SELECT"));
  auto co_result = at(env(), "SELECT CO|");
  auto co = find(co_result, "COUNT");
  ASSERT_TRUE(co);
  EXPECT_EQ(co->insert_text, "COUNT()");
  // The caret goes back one character from the end of "COUNT()", which puts it between the
  // parentheses.
  EXPECT_EQ(co->caret_back, 1u);
  // Only the typed word left: nothing implicitly, the item when asked.
  auto only = at(env(), "xx intersect|", true);
  ASSERT_TRUE(only);
  EXPECT_EQ(only->items.size(), 1u);
  EXPECT_FALSE(at(env(), "xx intersect|", false));
}

TEST(SqlCompletion, MatchScoresAndTies) {
  auto r = at(env(), "SELECT * FROM users WHERE by|");
  auto l = labels(r);
  // Keywords match at word boundaries only; the column matches inside its name.
  EXPECT_EQ(l, (std::vector<std::string>{"group by", "order by", "hobby"}));
  // The range is half-open and counts within the label: in "group by" the matched "by" takes
  // positions 6 and 7. In hobby it starts at 3, inside a word, which is enough for a column but
  // not for a keyword.
  EXPECT_EQ(find(r, "group by")->match_range, (std::pair<std::size_t, std::size_t>{6, 8}));
  ASSERT_TRUE(find(r, "hobby"));
  EXPECT_EQ(l.back(), "hobby");
  EXPECT_FALSE(find(at(env(), "SELECT ect|"), "SELECT"));
  auto pg = at(env(DbKind::Postgres), "SELECT * FROM users WHERE BY|");
  EXPECT_TRUE(find(pg, "PARTITION BY"));
  // Equal score and kind: shorter labels first, then alphabetical; keywords keep list order.
  r = at(env(), "SELECT n| FROM users");
  // Both names start with the typed letter, so the length decides: four characters before eight.
  l = labels(r);
  EXPECT_LT(std::find(l.begin(), l.end(), "name"), std::find(l.begin(), l.end(), "nickname"));
  r = at(env(), "SELECT * FROM users u WHERE u.id = 1 |", true);
  EXPECT_EQ(r->items[0].kind, CompletionKind::Keyword);  // after a value keywords come first
  EXPECT_EQ(r->items[0].label, "SELECT");
}

TEST(SqlCompletion, QuotingPerDialect) {
  auto tables = std::make_shared<const std::vector<CompletionTable>>(
      std::vector<CompletionTable>{{"Users", {{"order", "TEXT"}, {"Mixed", "TEXT"}}, false}});
  // PostgreSQL would fold a bare Users to users and miss the table, so the capital forces quotes.
  // SQLite compares names without regard to case and needs none.
  EXPECT_EQ(find(at(env(DbKind::Postgres, tables), "SELECT * FROM Us|"), "Users")->insert_text,
            "\"Users\"");
  EXPECT_EQ(find(at(env(DbKind::Sqlite, tables), "SELECT * FROM Us|"), "Users")->insert_text,
            "Users");
  // This column is a reserved word, so it is quoted whatever its case, with the quote character of
  // the dialect.
  EXPECT_EQ(find(at(env(DbKind::Mysql, tables), "SELECT Users.|"), "order")->insert_text,
            "`order`");
  EXPECT_EQ(find(at(env(DbKind::Sqlite, tables), "SELECT Users.|"), "order")->insert_text,
            "\"order\"");
  EXPECT_EQ(find(at(env(DbKind::Postgres, tables), "SELECT \"Users\".|"), "Mixed")->insert_text,
            "\"Mixed\"");
  // Each part is judged by itself: only the one with a capital gets quotes, and the dot stays
  // outside them.
  EXPECT_EQ(quote_qualified_if_needed("Sales.orders", DbKind::Postgres), "\"Sales\".orders");
  // A doubled quote inside a quoted name stands for one, so "a""b" is read as a"b.
  EXPECT_EQ(unquote_ident("\"a\"\"b\""), "a\"b");
  EXPECT_EQ(unquote_ident("[x]"), "x");
  EXPECT_EQ(unquote_ident("`t`"), "t");
}

TEST(SqlCompletion, PublicPrefixResolvesOnPostgres) {
  auto r = at(env(DbKind::Postgres), "SELECT * FROM public.users x WHERE x.|");
  EXPECT_EQ(labels(r).size(), 4u);
  r = at(env(DbKind::Postgres), "SELECT * FROM users x WHERE x.|");
  EXPECT_EQ(labels(r).size(), 4u);
  // The public prefix may be dropped only on PostgreSQL; in SQLite it would name some other
  // database, so nothing is found.
  EXPECT_FALSE(find_table_by_name(*schema(), "public.users", DbKind::Sqlite));
}

TEST(SqlCompletion, NothingInsideStringsOrComments) {
  // A double quote left open blocks completion just like a single one, and so does a number. In
  // 'us|er' the string is closed, but only after the caret.
  const std::vector<std::string> blocked = {
      "SELECT 'us|",     "SELECT 'us|er'", "SELECT 1 -- us|", "SELECT \"us|",
      "SELECT 1 /* us|", "SELECT 9|",      "SELECT |",  // implicit with nothing typed
  };
  for (const auto& s : blocked) EXPECT_FALSE(at(env(), s)) << s;
  EXPECT_FALSE(at(env(DbKind::Mysql), "SELECT \"us|"));
  // Here "#" starts a comment, as it does in MySQL.
  EXPECT_FALSE(at(env(DbKind::Mysql), "SELECT 1 # us|"));
  // A comment or string that is closed before the caret no longer blocks, even when the typed word
  // touches it.
  EXPECT_TRUE(at(env(), "SELECT /* c */us|"));
  EXPECT_TRUE(at(env(), "SELECT 'x', us|"));
}

TEST(SqlCompletion, GeneralContextWithNothingTypedKeepsGroupOrder) {
  auto r = at(env(), "SELECT | FROM users u", true);
  ASSERT_TRUE(r);
  std::vector<CompletionKind> kinds;
  for (const auto& i : r->items) {
    // Neighbours of the same kind are folded into one entry. A kind that came back after another
    // would be listed twice, so the comparison below also proves that the groups do not mix.
    if (kinds.empty() || kinds.back() != i.kind) kinds.push_back(i.kind);
  }
  EXPECT_EQ(kinds, (std::vector<CompletionKind>{CompletionKind::Alias, CompletionKind::Column,
                                                CompletionKind::Keyword}));
  EXPECT_EQ(r->items.size(), 50u);
  EXPECT_EQ(r->replace_start, 7u);
}

TEST(SqlCompletion, SnippetsMatchByLowerCasedName) {
  auto e = env(DbKind::Sqlite, schema(), {{"Ótimo", "SELECT 2"}, {"select all", "SELECT *"}});
  auto r = at(e, "óti|");
  // Nothing ranked for this prefix: snippets alone do not open the popup.
  EXPECT_FALSE(r);
  // This prefix also matches the keyword, which opens the list, and the snippet is then placed
  // ahead of it.
  r = at(e, "sel|");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->items[0].label, "select all");
  EXPECT_EQ(r->items[0].kind, CompletionKind::Snippet);
  EXPECT_EQ(r->items[0].insert_text, "SELECT *");
}

TEST(SqlCompletion, ScanCacheGivesTheSameAnswers) {
  // The script hides a ";" in a string, in a line comment and in a block comment. A cache that cut
  // the text at one of them would start its scan in the wrong state and answer differently.
  const std::string script =
      "SELECT 'a;b' FROM users;\n-- x; y\nSELECT u.na FROM users u WHERE u.id = 1;\n"
      "/* ; */ SELECT * FROM orders o WHERE o.us";
  for (DbKind dialect : {DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql}) {
    auto plain = env(dialect);
    auto cached = env(dialect);
    cached.scan_cache = std::make_shared<CompletionScanCache>();
    // Walk the caret forwards and back, as typing and moving around does.
    std::vector<std::size_t> carets;
    for (std::size_t c = 0; c <= script.size(); ++c) carets.push_back(c);
    // The test reads c before lowering it, so the unsigned count runs from the last character down
    // to 0 and stops without wrapping.
    for (std::size_t c = script.size(); c-- > 0;) carets.push_back(c);
    for (std::size_t c : carets) {
      auto a = sql_completions(plain, script, c, true);
      auto b = sql_completions(cached, script, c, true);
      ASSERT_EQ(a.has_value(), b.has_value()) << c;
      if (a) {
        ASSERT_EQ(a->items, b->items) << c;
        ASSERT_EQ(a->replace_start, b->replace_start);
      }
    }
    // A changed beginning is noticed.
    std::string edited = "SELECT '" + script;
    auto a = sql_completions(plain, edited, edited.size(), true);
    auto b = sql_completions(cached, edited, edited.size(), true);
    EXPECT_EQ(a.has_value(), b.has_value());
  }
}

TEST(SqlCompletion, ReportedEditsCacheGivesTheSameAnswersAsAFullScan) {
  // Edits reported to the cache, among them ones that turn the statements after them into a
  // string or a comment and back, and a MySQL DELIMITER line typed in and removed: at every
  // caret the answer is the one a scan of the whole text gives.
  const std::string script =
      "SELECT 'a;b' FROM users;\n-- x; y\nSELECT u.na FROM users u WHERE u.id = 1;\n"
      "/* ; */ SELECT * FROM orders o WHERE o.us;\nUPDATE users SET ni";
  struct Edit {
    const char* insert;
    std::size_t at;  // in the text before the edit; SIZE_MAX: the end
    std::size_t remove;
  };
  // Each group is applied whole before the caret walks the text (from the end first).
  const std::vector<std::vector<Edit>> groups = {
      {{"", 0, 0}},
      {{"'", 25, 0}},
      {{"", 25, 1}},
      {{"/* ", 8, 0}},
      {{"", 8, 3}},
      {{"SELECT o.", SIZE_MAX, 0}},
      {{"DELIMITER $$\n", 25, 0}},
      {{"", 25, 13}},
      {{"x", 60, 0}, {"y", 3, 0}, {"", 40, 5}},
      {{"'", 2, 0}, {"'", 70, 0}},
      {{"", 2, 1}, {"", 69, 1}},
      {{"SELECT 1;", 0, 0}, {"", 100, 20}},
      {{"DELIM", 25, 0}},
      {{"ITER $$\n", 30, 0}},
      {{"", 25, 13}},
      {{"", 0, 24}},
  };
  for (DbKind dialect : {DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql}) {
    auto plain = env(dialect);
    auto cached = env(dialect);
    cached.scan_cache = std::make_shared<CompletionScanCache>();
    // From here on the cache is told about edits through text_changed, and the loop below reports
    // each one.
    cached.scan_cache->edits_reported = true;
    std::string text = script;
    // The edits add up: each group works on the text the earlier ones left. An undo therefore has
    // to allow for its own shifts: quotes put in at 2 and then at 70 are taken out at 2 and then
    // at 69, since the first removal moves the second quote back by one.
    for (const auto& group : groups) {
      for (const Edit& e : group) {
        const std::size_t at = std::min(e.at, text.size());
        // Both values are cut to the current text and worked out before it changes, so the cache
        // hears what was really removed. A position of SIZE_MAX turns into the end of the text.
        const std::size_t removed = std::min(e.remove, text.size() - at);
        text.replace(at, removed, e.insert);
        cached.scan_cache->text_changed(at, removed, std::string_view(e.insert).size());
      }
      // Asking at the end first makes the cache catch up with the whole group in one step, not
      // gradually as the caret walks.
      std::vector<std::size_t> carets = {text.size()};
      for (std::size_t c = 0; c <= text.size(); ++c) carets.push_back(c);
      for (std::size_t c = text.size(); c-- > 0;) carets.push_back(c);
      for (std::size_t c : carets) {
        auto a = sql_completions(plain, text, c, true);
        auto b = sql_completions(cached, text, c, true);
        ASSERT_EQ(a.has_value(), b.has_value()) << text << " @" << c;
        if (a) {
          ASSERT_EQ(labels(a), labels(b)) << static_cast<int>(dialect) << " " << text << " @" << c;
          ASSERT_TRUE(a->items == b->items) << text << " @" << c;
          ASSERT_EQ(a->replace_start, b->replace_start);
          ASSERT_EQ(a->replace_end, b->replace_end);
        }
      }
    }
    // An edit left unreported that changes the size is noticed.
    text.insert(0, "SELECT '");
    auto a = sql_completions(plain, text, text.size(), true);
    auto b = sql_completions(cached, text, text.size(), true);
    EXPECT_EQ(a.has_value(), b.has_value());
  }
}

// Completing over the start of a text: the answer is the whole text's answer, or it asks for
// more of the text; given all of it, it never asks.
TEST(SqlCompletion, PartOfTheTextAnswersAsTheWholeOrAsksForMore) {
  // The 300 names take 1690 characters and push "FROM users u" far beyond the caret, so a short
  // piece of the text cannot tell what u stands for.
  std::string filler;
  for (int i = 0; i < 300; ++i) filler += "c" + std::to_string(i) + ", ";
  // The single quote in the last comment must not open a string, or the final statement would be
  // swallowed.
  const std::string script = "SELECT 1;\nSELECT u.| " + filler + "u.id FROM users u;\n" +
                             "UPDATE orders SET us WHERE id = 1;\n-- '\nSELECT * FROM o";
  struct Case {
    const char* name;
    std::size_t caret;
    std::size_t edit_at;  // a reported edit there before asking; SIZE_MAX: none
  };
  std::string text = script;
  const std::size_t bar = text.find('|');
  text.erase(bar, 1);
  const std::vector<Case> cases = {
      {"alias before a long select list", bar, SIZE_MAX},
      {"set list", text.find("SET us") + 6, SIZE_MAX},
      {"after a comment, at the end", text.size(), SIZE_MAX},
      {"edited far after the caret", bar, text.size() - 3},
      {"edited right at the caret", bar, bar},
  };
  for (DbKind dialect : {DbKind::Sqlite, DbKind::Postgres, DbKind::Mysql}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto plain = env(dialect);
      const auto whole = sql_completions(plain, text, c.caret, false);
      // The smallest piece ends right at the caret, so the text before the caret is always there;
      // 97 only spaces out the sizes tried.
      for (std::size_t part = c.caret; part <= text.size(); part += 97) {
        auto cached = env(dialect);
        cached.scan_cache = std::make_shared<CompletionScanCache>();
        cached.scan_cache->edits_reported = true;
        // Learn the statement starts first, then report the edit (which changes nothing).
        (void)sql_completions(cached, text, c.caret, true);
        if (c.edit_at != SIZE_MAX) cached.scan_cache->text_changed(c.edit_at, 1, 1);
        bool more = false;
        std::optional<CompletionResult> got;
        // The piece doubles, up to the whole text, each time more is asked for: from a caret at 19
        // it goes 19, 38, 76 and so on. It cannot stay at zero, because no caret in the table is
        // at the start.
        for (std::size_t reach = part;; reach = std::min(text.size(), reach * 2)) {
          // The full length is passed next to the piece, so the call can tell a cut-off text from
          // one that really ends there.
          got = sql_completions(cached, std::string_view(text).substr(0, reach), text.size(),
                                c.caret, false, more);
          if (!more) break;
          // This also ends the loop: at full length the piece can grow no further, and another
          // request for more would repeat forever.
          ASSERT_LT(reach, text.size()) << "asked for more with the whole text";
        }
        ASSERT_EQ(whole.has_value(), got.has_value()) << part;
        if (whole) {
          EXPECT_EQ(labels(whole), labels(got)) << part;
          EXPECT_EQ(whole->replace_start, got->replace_start);
          EXPECT_EQ(whole->replace_end, got->replace_end);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavoln::db
