// The server pane's report without widgets: INFO text into sections (a report captured from
// the test Redis, and odd lines), the summary cards, the collapse-all rule, the statistics
// tables and the texts the view shows.
#include "screens/redis/server/server_info.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/golden.h"

namespace tavoln::ui {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> names(const InfoSections& sections) {
  std::vector<std::string> out;
  for (const InfoSection& s : sections) out.push_back(s.name);
  return out;
}

TEST(ServerInfoParse, CapturedReportKeepsSectionsAndLinesInReplyOrder) {
  const std::string text = test::golden("redis/info-everything.txt");
  // This guards the checks below: in a capture that had lost its CR LF ends, the searches for '\r'
  // and the comparison with the LF text would pass without proving anything.
  ASSERT_NE(text.find("\r\n"), std::string::npos) << "the capture keeps the server's CR LF";
  const InfoSections s = parse_info_sections(text);
  // Later lines index sections by position, here 7 for Modules, 8 for Commandstats and 12 for
  // Keyspace, and CapturedReportTables uses 8 and 10. A new capture with another set of sections
  // moves those indexes.
  EXPECT_EQ(names(s),
            (std::vector<std::string>{"Server", "Clients", "Memory", "Persistence", "Stats",
                                      "Replication", "CPU", "Modules", "Commandstats", "Errorstats",
                                      "Latencystats", "Cluster", "Keyspace"}));
  ASSERT_GE(s[0].items.size(), 3u);
  EXPECT_EQ(s[0].items[0], (std::pair<std::string, std::string>{"redis_version", "7.0.15"}));
  EXPECT_TRUE(s[7].items.empty()) << "Modules has no lines and stays";
  EXPECT_EQ(s[12].items, (Items{{"db0", "keys=3,expires=1,avg_ttl=3599900"},
                                {"db1", "keys=1,expires=0,avg_ttl=0"}}));
  // The same capture also holds cmdstat_get, which a sorted list would put ahead of cmdstat_set.
  EXPECT_EQ(s[8].items.front().first, "cmdstat_set") << "never sorted";
  for (const InfoSection& section : s)
    for (const auto& [k, v] : section.items) {
      EXPECT_EQ(k.find('\r'), std::string::npos);
      EXPECT_EQ(v.find('\r'), std::string::npos) << k;
    }
  // "config_file:" is there with an empty value; "executable:/…" keeps the colon-free path.
  EXPECT_EQ(look_up_info(s, "config_file"), "");
  // The same report with LF ends reads the same.
  std::string lf = text;
  // Dropping each '\r' turns CR LF into LF and changes nothing else, so the whole parsed structure
  // must compare equal.
  std::erase(lf, '\r');
  EXPECT_EQ(parse_info_sections(lf), s);
}

TEST(ServerInfoParse, OddLines) {
  struct Case {
    const char* text;
    InfoSections expected;
  };
  // Lines ahead of a header, or under a bare "#", land in a section with an empty name. A line
  // splits at its first colon, so "a:b:c" gives key "a" and value "b:c"; "x:" keeps an empty
  // value, while a line with no colon or only blanks is dropped. White space goes from the ends of
  // the line but not from around the colon: "\tkey : value\t" gives "key " and " value". A
  // repeated header opens a second section instead of merging, which is why a section name is not
  // a unique key.
  const Case cases[] = {
      {"", {}},
      {"a:1\nb:2\n", {{"", {{"a", "1"}, {"b", "2"}}}}},
      {"# Server\n# Keyspace\n", {{"Server", {}}, {"Keyspace", {}}}},
      {"#Keyspace\r\ndb0:keys=1\r\n", {{"Keyspace", {{"db0", "keys=1"}}}}},
      {"#\nx:1", {{"", {{"x", "1"}}}}},
      {"#   Two words  \n", {{"Two words", {}}}},
      {"# S\nrole:master\na:b:c\nx:\nno colon here\n\n   \n",
       {{"S", {{"role", "master"}, {"a", "b:c"}, {"x", ""}}}}},
      {"# S\n  key:value  \n\tkey : value\t\n", {{"S", {{"key", "value"}, {"key ", " value"}}}}},
      {"# S\r\nk:v\r\n", {{"S", {{"k", "v"}}}}},
      {"# S\nk:v", {{"S", {{"k", "v"}}}}},
      {"# S\nk:1\n# S\nk:2\n", {{"S", {{"k", "1"}}}, {"S", {{"k", "2"}}}}},
      // U+00A0 and U+3000 are white space too.
      {"\u00a0# S\u3000\n\u00a0k:v\u00a0\n", {{"S", {{"k", "v"}}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_info_sections(c.text), c.expected) << c.text;
}

TEST(ServerInfoNumbers, ParseAndConvert) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // An empty optional marks text that is not a number. Blanks around the number are allowed, but
  // the rest must be used up entirely, so "12kb" and "1 2" fail. Out of range is not a failure:
  // "1e999" becomes infinity and "1e-999" becomes 0. "0x10" and "nan(1)" are forms that strtod
  // accepts, so swapping the parser for a bare strtod would break these two cases.
  const Case cases[] = {
      {"42", 42},     {" 42 ", 42},   {"-3.5", -3.5},   {"+7", 7},    {".5", 0.5},
      {"5.", 5},      {"1e3", 1000},  {"2.5E-1", 0.25}, {"inf", inf}, {"-Infinity", -inf},
      {"1e999", inf}, {"1e-999", 0},  {"", {}},         {"abc", {}},  {"1.2.3", {}},
      {"0x10", {}},   {"nan(1)", {}}, {"+-1", {}},      {"12kb", {}}, {"1 2", {}},
      {"e5", {}},     {"-", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_info_number(c.text), c.value) << c.text;
  // NaN stands outside the table because it never compares equal, not even to itself, so EXPECT_EQ
  // could not check it.
  auto nan = parse_info_number("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));

  // The fraction is cut, not rounded: 3.9 gives 3. Negative numbers and NaN give 0, and anything
  // too large gives the maximum. A plain cast of those out-of-range doubles to an unsigned integer
  // would be undefined behaviour.
  EXPECT_EQ(saturating_u64(3.9), 3u);
  EXPECT_EQ(saturating_u64(-2), 0u);
  EXPECT_EQ(saturating_u64(std::nan("")), 0u);
  EXPECT_EQ(saturating_u64(inf), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_u64(1e30), std::numeric_limits<std::uint64_t>::max());
}

TEST(ServerInfoTexts, UptimeRatioValuesAndCounts) {
  // At most two units are shown and the rest is cut off. 90061 s is 1 day, 1 hour, 1 minute and 1
  // second, and reads "1 d 01 h". The second unit is padded to two digits; below one hour the
  // minutes stand alone without padding. The pairs 3599/3600 and 86399/86400 sit on either side of
  // a change of unit.
  const std::pair<std::uint64_t, const char*> uptimes[] = {
      {0, "0 min"},         {59, "0 min"},        {3599, "59 min"},
      {3600, "1 h 00 min"}, {3661, "1 h 01 min"}, {86399, "23 h 59 min"},
      {86400, "1 d 00 h"},  {90061, "1 d 01 h"},  {10 * 86400 + 9 * 3600, "10 d 09 h"},
  };
  for (const auto& [s, text] : uptimes) EXPECT_EQ(uptime_text(s), text) << s;

  // The arguments are hits, then misses. With no reads there is nothing to divide by, so a dash
  // appears instead of a percentage. 187 hits and 13 misses give 187 / 200 = 0.935, written with a
  // decimal comma as "93,5%".
  EXPECT_EQ(hit_ratio_text(0, 0), "—");
  EXPECT_EQ(hit_ratio_text(1, 2), "33,3%");
  EXPECT_EQ(hit_ratio_text(187, 13), "93,5%");
  EXPECT_EQ(hit_ratio_text(5, 0), "100,0%");
  EXPECT_EQ(hit_ratio_text(0, 5), "0,0%");

  EXPECT_EQ(info_value_text("a,b,c"), "a, b, c");
  // A value that already contains a comma followed by a space comes back untouched, even though
  // its second comma has no space after it.
  EXPECT_EQ(info_value_text("a, b,c"), "a, b,c");
  EXPECT_EQ(info_value_text(""), "");

  EXPECT_EQ(section_line_count_text(1), "1 linha");
  // Only 1 takes the singular; zero is plural like the larger counts.
  EXPECT_EQ(section_line_count_text(0), "0 linhas");
  EXPECT_EQ(section_line_count_text(12), "12 linhas");

  EXPECT_EQ(metric_column_label("usec_per_call"), "µs por chamada");
  EXPECT_EQ(metric_column_label("count"), "vezes");
  // A column without a translation keeps its raw name, so fields the label table does not know
  // still get a heading.
  EXPECT_EQ(metric_column_label("p99.9"), "p99.9");
}

// Puts the items into a single section. Its name is arbitrary, since the cards find their values
// by key.
InfoSections report(const Items& items) { return {{"S", items}}; }

TEST(ServerInfoCards, EachCardFromItsKeys) {
  struct Case {
    const char* what;
    Items items;
    std::vector<SummaryCard> expected;
  };
  // Each expected card lists value, label and subtitle. A card whose key is missing or whose
  // number does not parse is left out, not shown empty; the hit card needs both counters, so hits
  // alone give nothing. Hits 1 and misses 2 give 1 / 3, "33,3%", over 3 reads. A limit of "0B"
  // reads the same as no limit line, and zero blocked clients leave the subtitle blank. The "fixed
  // order" case feeds the keys backwards to show that card order does not follow the report.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"memory without a limit",
       {{"used_memory_human", "1.05M"}, {"maxmemory_human", "0B"}},
       {{"1.05M", "Memória", "sem limite (maxmemory)"}}},
      {"memory, no maxmemory line",
       {{"used_memory_human", "9K"}},
       {{"9K", "Memória", "sem limite (maxmemory)"}}},
      {"memory with a limit",
       {{"maxmemory_human", "1.00G"}, {"used_memory_human", "2M"}},
       {{"2M", "Memória", "de 1.00G"}}},
      {"clients", {{"connected_clients", "4"}, {"blocked_clients", "0"}}, {{"4", "Clientes", ""}}},
      {"blocked clients",
       {{"connected_clients", "4"}, {"blocked_clients", "2"}},
       {{"4", "Clientes", "2 bloqueados"}}},
      {"ops", {{"instantaneous_ops_per_sec", "17"}}, {{"17", "Comandos/s", ""}}},
      {"no reads",
       {{"keyspace_hits", "0"}, {"keyspace_misses", "0"}},
       {{"—", "Acertos", "0 leituras"}}},
      {"reads",
       {{"keyspace_hits", "1"}, {"keyspace_misses", "2"}},
       {{"33,3%", "Acertos", "3 leituras"}}},
      {"hits not a number", {{"keyspace_hits", "x"}, {"keyspace_misses", "2"}}, {}},
      {"misses missing", {{"keyspace_hits", "1"}}, {}},
      {"uptime", {{"uptime_in_seconds", "3661"}}, {{"1 h 01 min", "No ar há", ""}}},
      {"uptime and role",
       {{"role", "master"}, {"uptime_in_seconds", "59"}},
       {{"0 min", "No ar há", "papel: master"}}},
      {"uptime not a number", {{"uptime_in_seconds", "soon"}}, {}},
      {"the first of repeated keys",
       {{"connected_clients", "1"}, {"connected_clients", "9"}},
       {{"1", "Clientes", ""}}},
      {"fixed order",
       {{"uptime_in_seconds", "86400"},
        {"keyspace_misses", "1"},
        {"keyspace_hits", "1"},
        {"instantaneous_ops_per_sec", "0"},
        {"connected_clients", "1"},
        {"used_memory_human", "1M"}},
       {{"1M", "Memória", "sem limite (maxmemory)"},
        {"1", "Clientes", ""},
        {"0", "Comandos/s", ""},
        {"50,0%", "Acertos", "2 leituras"},
        {"1 d 00 h", "No ar há", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(summary_cards(report(c.items)), c.expected) << c.what;
  // Keys are looked up across sections, in order.
  const InfoSections two = {{"A", {{"x", "1"}}}, {"B", {{"connected_clients", "3"}}}};
  EXPECT_EQ(summary_cards(two), (std::vector<SummaryCard>{{"3", "Clientes", ""}}));
}

TEST(ServerInfoCards, CapturedReportGivesAllFive) {
  const InfoSections s = parse_info_sections(test::golden("redis/info-everything.txt"));
  const std::vector<SummaryCard> cards = summary_cards(s);
  // Stops the test here on a wrong count, because the lines below index up to cards[4].
  ASSERT_EQ(cards.size(), 5u);
  const char* labels[] = {"Memória", "Clientes", "Comandos/s", "Acertos", "No ar há"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(cards[i].label, labels[i]);
  EXPECT_EQ(cards[0].subtitle, "sem limite (maxmemory)");
  EXPECT_EQ(cards[0].value, look_up_info(s, "used_memory_human"));
  EXPECT_EQ(cards[3].value, "50,0%") << "one hit (GET user:1), one miss (GET nope)";
  EXPECT_EQ(cards[3].subtitle, "2 leituras");
  EXPECT_EQ(cards[4].subtitle, "papel: master");
}

TEST(ServerInfoCollapse, AllCollapsedAndToggleAll) {
  // One section with lines and one without: the second must never affect whether everything counts
  // as collapsed.
  const InfoSections with_empty = {{"Server", {{"a", "1"}}}, {"Keyspace", {}}};
  struct Case {
    const char* what;
    InfoSections sections;
    SectionNames collapsed;
    bool all;
    SectionNames after_toggle;
  };
  // "All collapsed" needs at least one section with items, and the name of every such section in
  // the set. When it holds, the toggle returns an empty set; otherwise it returns exactly the
  // names of the sections with items. The result is built anew, so stale names vanish: {"B",
  // "Gone"} over A and B becomes {"A", "B"}. With no sections, or only empty ones, the answer is
  // false and the toggle gives an empty set.
  const Case cases[] = {
      {"no sections", {}, {}, false, {}},
      {"no sections, stale names", {}, {"Server"}, false, {}},
      {"only empty sections", {{"A", {}}, {"B", {}}}, {"A"}, false, {}},
      {"nothing collapsed", with_empty, {}, false, {"Server"}},
      {"the empty section never enters", with_empty, {"Keyspace"}, false, {"Server"}},
      {"all with items collapsed", with_empty, {"Server"}, true, {}},
      {"an unknown name beside", with_empty, {"Server", "Gone"}, true, {}},
      {"one of two", {{"A", {{"a", "1"}}}, {"B", {{"b", "1"}}}}, {"B", "Gone"}, false, {"A", "B"}},
      {"repeated names share one entry",
       {{"A", {{"a", "1"}}}, {"A", {{"b", "1"}}}},
       {"A"},
       true,
       {}},
      {"an unnamed section", {{"", {{"a", "1"}}}}, {}, false, {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(all_sections_collapsed(c.sections, c.collapsed), c.all) << c.what;
    EXPECT_EQ(toggled_all_sections(c.sections, c.collapsed), c.after_toggle) << c.what;
  }
  // Twice over Server + empty Keyspace: collapse Server only, then expand everything.
  SectionNames once = toggled_all_sections(with_empty, {});
  EXPECT_EQ(once, (SectionNames{"Server"}));
  EXPECT_TRUE(all_sections_collapsed(with_empty, once));
  EXPECT_TRUE(toggled_all_sections(with_empty, once).empty());
}

TEST(ServerInfoTables, SectionsAsMetricTables) {
  using Row = MetricTable::Row;
  struct Case {
    const char* what;
    Items items;
    std::optional<MetricTable> expected;
  };
  // Columns appear in the order they are first met, and each value goes under its own name:
  // "q=2,p=3" after "p=1" fills the row p=3, q=2 and leaves r blank. A part splits at its first
  // '=', so "r=x=y" holds "x=y". A single malformed part, including the empty one after a trailing
  // comma, rejects the whole section with nullopt. No items is different: it gives an empty table.
  // Row names lose the shared prefix unless nothing would remain, as with "cmd_".
  const Case cases[] = {
      {"keyspace",
       {{"db0", "keys=10,expires=2,avg_ttl=0"}, {"db1", "keys=3,expires=0,avg_ttl=0"}},
       MetricTable{{"keys", "expires", "avg_ttl"},
                   {Row{"db0", {"10", "2", "0"}}, Row{"db1", {"3", "0", "0"}}}}},
      {"command statistics",
       {{"cmdstat_get", "calls=5,usec=20,usec_per_call=4.00,rejected_calls=0,failed_calls=0"},
        {"cmdstat_set", "calls=1,usec=3,usec_per_call=3.00,rejected_calls=0,failed_calls=1"}},
       MetricTable{
           {"calls", "usec", "usec_per_call", "rejected_calls", "failed_calls"},
           {Row{"get", {"5", "20", "4.00", "0", "0"}}, Row{"set", {"1", "3", "3.00", "0", "1"}}}}},
      {"one item keeps its key",
       {{"errorstat_ERR", "count=3"}},
       MetricTable{{"count"}, {Row{"errorstat_ERR", {"3"}}}}},
      {"a value without '=' makes rows",
       {{"role", "master"}, {"slave0", "ip=10.0.0.2,port=6380"}},
       std::nullopt},
      {"two commas in a row", {{"a_x", "p=1,,q=2"}}, std::nullopt},
      {"a trailing comma", {{"a_x", "p=1,"}}, std::nullopt},
      {"an empty value", {{"a_x", ""}}, std::nullopt},
      {"missing and late columns",
       {{"s_a", "p=1"}, {"s_b", "q=2,p=3"}, {"s_c", "r=x=y"}},
       MetricTable{{"p", "q", "r"},
                   {Row{"a", {"1", "", ""}}, Row{"b", {"3", "2", ""}}, Row{"c", {"", "", "x=y"}}}}},
      {"a key equal to the prefix",
       {{"cmd_", "n=1"}, {"cmd_x", "n=2"}},
       MetricTable{{"n"}, {Row{"cmd_", {"1"}}, Row{"x", {"2"}}}}},
      {"the first of repeated part names",
       {{"k", "a=1,a=2"}},
       MetricTable{{"a"}, {Row{"k", {"1"}}}}},
      {"no items", {}, MetricTable{}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(metric_table(InfoSection{"S", c.items}), c.expected) << c.what;

  // The prefix ends at an underscore, not at the last common character. "…usec_get" and
  // "…usec_geo" also share "ge", yet the cut falls after "usec_"; db0 and db1 share "db" but no
  // underscore, so nothing is removed. A lone item has nothing to share a prefix with and gives an
  // empty one.
  const std::pair<Items, const char*> prefixes[] = {
      {{{"cmdstat_get", ""}, {"cmdstat_set", ""}}, "cmdstat_"},
      {{{"db0", ""}, {"db1", ""}}, ""},
      {{{"latency_percentiles_usec_get", ""}, {"latency_percentiles_usec_geo", ""}},
       "latency_percentiles_usec_"},
      {{{"a_b_c", ""}, {"a_b_d", ""}, {"a_x", ""}}, "a_"},
      {{{"only_one", ""}}, ""},
      {{{"x_1", ""}, {"y_1", ""}}, ""},
  };
  for (const auto& [items, prefix] : prefixes)
    EXPECT_EQ(shared_key_prefix(items), prefix) << items.front().first;
}

TEST(ServerInfoTables, CapturedReportTables) {
  const InfoSections s = parse_info_sections(test::golden("redis/info-everything.txt"));
  std::vector<std::string> tables;
  // The check for items is needed because metric_table returns an empty table, not nullopt, for a
  // section without lines; Modules would otherwise be listed here.
  for (const InfoSection& section : s)
    if (!section.items.empty() && metric_table(section)) tables.push_back(section.name);
  EXPECT_EQ(tables,
            (std::vector<std::string>{"Commandstats", "Errorstats", "Latencystats", "Keyspace"}));
  auto commands = metric_table(s[8]);
  ASSERT_TRUE(commands);
  ASSERT_EQ(commands->rows.size(), 5u);
  // Rows follow the report's order, and "cmdstat_" has been removed from their names.
  EXPECT_EQ(commands->rows[0].name, "set");
  EXPECT_EQ(commands->rows[3].name, "get");
  EXPECT_EQ(commands->rows[3].cells[0], "2") << "two GETs in the capture";
  auto latency = metric_table(s[10]);
  ASSERT_TRUE(latency);
  EXPECT_EQ(latency->columns, (std::vector<std::string>{"p50", "p99", "p99.9"}));
  EXPECT_EQ(latency->rows[0].name, "set");
}

}  // namespace
}  // namespace tavoln::ui
