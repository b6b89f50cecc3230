// The Redis server pane's report without widgets: the INFO text (db/redis/server_info fetches
// it) split into sections, the summary cards, the statistics tables and the texts the view
// draws. Used by ServerModel and ServerView; pure functions, any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavoln::ui {

// One "# Name" block of the report; keys repeat as the server sent them.
struct InfoSection {
  std::string name;  // may be empty: lines before any header
  std::vector<std::pair<std::string, std::string>> items;
  friend bool operator==(const InfoSection&, const InfoSection&) = default;
};

using InfoSections = std::vector<InfoSection>;
using SectionNames = std::set<std::string, std::less<>>;

// Lines trimmed of Unicode white space (CR LF ends as LF); "#" opens a section, other lines
// split at their first ':' into the last section; lines without ':' are skipped.
InfoSections parse_info_sections(std::string_view text);

// The value of the first item named `key`, sections and items in order.
std::optional<std::string_view> look_up_info(const InfoSections& sections, std::string_view key);

// A decimal floating-point text (optional sign, optional exponent) or inf/infinity/nan in any
// case, surrounding spaces allowed.
std::optional<double> parse_info_number(std::string_view text);
// The fraction dropped; 0 for negatives and NaN, the largest value beyond the range.
std::uint64_t saturating_u64(double value);

struct SummaryCard {
  std::string value;
  std::string label;
  std::string subtitle;  // empty when there is nothing to say
  friend bool operator==(const SummaryCard&, const SummaryCard&) = default;
};

// Memória, Clientes, Comandos/s, Acertos, No ar há: each only when its keys are there.
std::vector<SummaryCard> summary_cards(const InfoSections& sections);
// "93,5%" of hits among hits + misses; "—" when there were none.
std::string hit_ratio_text(double hits, double misses);
// "{} d {:02} h", "{} h {:02} min" or "{} min".
std::string uptime_text(std::uint64_t seconds);

// Whether every section with items is collapsed (false when none has items or nothing is).
bool all_sections_collapsed(const InfoSections& sections, const SectionNames& collapsed);
// What the collapse-all toggle leaves: nothing when all were collapsed, else the names of
// the sections with items.
SectionNames toggled_all_sections(const InfoSections& sections, const SectionNames& collapsed);

// A section whose every value is a list of name=value parts (command, keyspace and error
// statistics), as columns and rows.
struct MetricTable {
  struct Row {
    std::string name;  // the key without the prefix all keys share
    std::vector<std::string> cells;  // one per column; empty where the item lacks it
    friend bool operator==(const Row&, const Row&) = default;
  };
  std::vector<std::string> columns;  // part names in order of first appearance
  std::vector<Row> rows;
  friend bool operator==(const MetricTable&, const MetricTable&) = default;
};

// None when some part of some value has no '='.
std::optional<MetricTable> metric_table(const InfoSection& section);
// The longest common prefix of the keys cut back to just after its last '_'; empty with one
// key or without '_'.
std::string shared_key_prefix(const std::vector<std::pair<std::string, std::string>>& items);
// The Portuguese label of a statistics column; other names unchanged.
std::string metric_column_label(std::string_view column);

// A value as a key/value row shows it: without spaces, each ',' gets one after it.
std::string info_value_text(std::string_view value);
// "1 linha", "12 linhas".
std::string section_line_count_text(std::size_t lines);

}  // namespace tavoln::ui
