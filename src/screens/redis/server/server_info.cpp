// INFO text into sections, and the cards and tables derived from it.
#include "screens/redis/server/server_info.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "db/base/utf8.h"

namespace tavoln::ui {

// Turns INFO text into ordered sections, then derives from them what the server pane shows:
// summary cards, statistics tables, collapsed-name sets and display strings. parse_info_sections
// runs first; the functions after it take its result as const and share no state. Card values go
// through look_up_info, and those used in arithmetic also through parse_info_number, before the
// text helpers format them. metric_table is all or nothing for a section, and it relies on
// shared_key_prefix to shorten the row names.
InfoSections parse_info_sections(std::string_view text) {
  InfoSections out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // On a last line without a newline `end` is npos, and end + 1 would wrap to 0 and hand back
    // the same text for ever; the empty view ends the loop instead.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = db::trim_unicode_whitespace(line);  // the CR of a CR LF end too
    if (line.starts_with('#')) {
      out.push_back({std::string(db::trim_unicode_whitespace(line.substr(1))), {}});
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // back() needs an element, so an item ahead of the first header gets a nameless section to go
    // into.
    if (out.empty()) out.emplace_back();
    out.back().items.emplace_back(std::string(line.substr(0, colon)),
                                  std::string(line.substr(colon + 1)));
  }
  return out;
}

namespace {

// Roughly the power of ten of a decimal text ("123.4e5" gives 8, "0.001" gives -2).
long decimal_magnitude(std::string_view text) {
  // The text has already been accepted whole by from_chars, so digits follow the exponent's
  // optional sign. For "123.4e5" the parts are "123.4" and 5; three whole digits plus 5 give 8.
  const std::size_t e = text.find_first_of("eE");
  std::string_view digits = text.substr(0, e);
  long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view ex = text.substr(e + 1);
    const bool minus = ex.starts_with('-');
    if (ex.starts_with('-') || ex.starts_with('+')) ex.remove_prefix(1);
    for (char c : ex) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000L);
    if (minus) exponent = -exponent;
  }
  const std::size_t dot = digits.find('.');
  std::string_view whole = digits.substr(0, dot);
  while (whole.starts_with('0')) whole.remove_prefix(1);
  if (!whole.empty()) return static_cast<long>(whole.size()) + exponent;
  std::string_view fraction = dot == std::string_view::npos ? "" : digits.substr(dot + 1);
  const std::size_t first = fraction.find_first_not_of('0');
  // Without whole digits, each zero after the point lowers the result by one: "0.001" has two
  // before its 1, so 0 - 2 = -2.
  return exponent - static_cast<long>(first == std::string_view::npos ? fraction.size() : first);
}

}  // namespace

// The returned view points into the strings of `sections`, so it is valid only until they are
// changed or destroyed.
std::optional<std::string_view> look_up_info(const InfoSections& sections, std::string_view key) {
  for (const InfoSection& s : sections)
    for (const auto& [k, v] : s.items)
      if (k == key) return std::string_view(v);
  return std::nullopt;
}

std::optional<double> parse_info_number(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  // from_chars takes a '-' but no '+', so the sign is removed here and put back at the end. The
  // check below refuses a second sign; without it "+-5" would be read as -5.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars takes "nan(…)" and hexadecimal forms too; neither is a number here.
  if (text.empty() || text.front() == '+' || text.front() == '-' ||
      text.find_first_of("()xXpP") != std::string_view::npos)
    return std::nullopt;
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The number must use up the whole text: "12abc" stops at 'a' and is refused. An out-of-range
  // number still moves `end` past its last character, so it passes on to the next test.
  if (end != text.data() + text.size()) return std::nullopt;
  // from_chars leaves `value` unchanged here, so it is set by hand: "1e400" has magnitude 401 and
  // becomes infinity, "1e-400" has -399 and becomes zero.
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double, still a number: infinity or zero by its magnitude.
    value = decimal_magnitude(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::uint64_t saturating_u64(double value) {
  // Casting a double outside the range of the integer type is undefined, so NaN, negatives and too
  // large values must return before the cast.
  if (std::isnan(value) || value <= 0) return 0;
  // 2^64 is exactly representable; anything at or above it saturates.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::string hit_ratio_text(double hits, double misses) {
  const double total = hits + misses;
  // The negated test also catches NaN, which `total <= 0` would let through.
  if (!(total > 0)) return "—";
  // A finite double in fixed notation has at most 309 digits before the point, so sign, digits,
  // point and one decimal fit.
  std::array<char, 400> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), hits / total * 100.0,
                               std::chars_format::fixed, 1);
  std::string text(buf.data(), r.ptr);
  // to_chars ignores the locale and writes a point: 935 hits and 65 misses give "93.5", shown as
  // "93,5%".
  std::ranges::replace(text, '.', ',');
  return text + "%";
}

namespace {

std::string two_digits(std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::string uptime_text(std::uint64_t s) {
  // The remainder after whole days is counted in hours: 93784 s is one day and 7384 s, and 7384 /
  // 3600 is 2, so the text is "1 d 02 h".
  if (s >= 86400) return std::to_string(s / 86400) + " d " + two_digits(s % 86400 / 3600) + " h";
  if (s >= 3600) return std::to_string(s / 3600) + " h " + two_digits(s % 3600 / 60) + " min";
  return std::to_string(s / 60) + " min";
}

std::vector<SummaryCard> summary_cards(const InfoSections& sections) {
  std::vector<SummaryCard> cards;
  const auto find = [&](std::string_view key) { return look_up_info(sections, key); };
  if (auto used = find("used_memory_human")) {
    auto max = find("maxmemory_human");
    // Redis reports no memory limit as "0B", so that value gets the same subtitle as a missing
    // key.
    cards.push_back({std::string(*used), "Memória",
                     max && *max != "0B" ? "de " + std::string(*max) : "sem limite (maxmemory)"});
  }
  if (auto clients = find("connected_clients")) {
    auto blocked = find("blocked_clients");
    cards.push_back({std::string(*clients), "Clientes",
                     blocked && *blocked != "0" ? std::string(*blocked) + " bloqueados" : ""});
  }
  if (auto ops = find("instantaneous_ops_per_sec"))
    cards.push_back({std::string(*ops), "Comandos/s", ""});
  // A key found whose value parses as a number.
  const auto number = [&](std::string_view key, double& out) {
    const auto text = find(key);
    const auto value = text ? parse_info_number(*text) : std::nullopt;
    // `out` becomes 0 on failure too, so a caller must go by the returned bool to tell a real zero
    // from a missing or unreadable value.
    out = value.value_or(0.0);
    return value.has_value();
  };
  double hits = 0, misses = 0, uptime = 0;
  if (number("keyspace_hits", hits) && number("keyspace_misses", misses))
    cards.push_back({hit_ratio_text(hits, misses), "Acertos",
                     std::to_string(saturating_u64(hits + misses)) + " leituras"});
  if (number("uptime_in_seconds", uptime)) {
    auto role = find("role");
    cards.push_back({uptime_text(saturating_u64(uptime)), "No ar há",
                     role ? "papel: " + std::string(*role) : ""});
  }
  return cards;
}

namespace {

bool has_items(const InfoSection& s) { return !s.items.empty(); }

}  // namespace

bool all_sections_collapsed(const InfoSections& sections, const SectionNames& collapsed) {
  // all_of is true over nothing, so without this guard a report with no items would count as fully
  // collapsed.
  if (collapsed.empty() || std::ranges::none_of(sections, has_items)) return false;
  return std::ranges::all_of(
      sections, [&](const InfoSection& s) { return !has_items(s) || collapsed.contains(s.name); });
}

// A partly collapsed report collapses fully first and expands at the next call. The set is built
// anew, so names of sections no longer in the report drop out.
SectionNames toggled_all_sections(const InfoSections& sections, const SectionNames& collapsed) {
  SectionNames out;
  if (all_sections_collapsed(sections, collapsed)) return out;
  for (const InfoSection& s : sections)
    if (has_items(s)) out.insert(s.name);
  return out;
}

std::string shared_key_prefix(const std::vector<std::pair<std::string, std::string>>& items) {
  // A single key shares all of itself, so cutting at its last '_' would remove part of its own
  // name.
  if (items.size() < 2) return {};
  std::string_view common = items.front().first;
  for (const auto& [key, value] : items) {
    // Keeps what each key has in common with those before it: "cmdstat_get" and "cmdstat_geoadd"
    // leave "cmdstat_ge", which the cut below takes back to "cmdstat_".
    const auto [a, b] = std::ranges::mismatch(common, key);
    common = common.substr(0, static_cast<std::size_t>(a - common.begin()));
  }
  // A cut just after an ASCII '_' always falls between whole characters.
  const std::size_t underscore = common.rfind('_');
  if (underscore == std::string_view::npos) return {};
  return std::string(common.substr(0, underscore + 1));
}

std::optional<MetricTable> metric_table(const InfoSection& section) {
  // A section without items gives an empty table, not nullopt, so a returned table may have no
  // rows.
  MetricTable table;
  // Per item, its parts as (name, value), before any column is known.
  std::vector<std::vector<std::pair<std::string_view, std::string_view>>> parts;
  // The views in `parts` point into the section's strings, which outlive this call; the returned
  // table holds copies.
  parts.reserve(section.items.size());
  for (const auto& [key, value] : section.items) {
    auto& mine = parts.emplace_back();
    std::string_view rest = value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      const std::string_view part = rest.substr(0, comma);
      const std::size_t eq = part.find('=');
      // One part without '=' rejects the whole section. An empty value does so too, as does a
      // trailing comma: "a=1," ends with an empty part.
      if (eq == std::string_view::npos) return std::nullopt;
      mine.emplace_back(part.substr(0, eq), part.substr(eq + 1));
      if (std::ranges::find(table.columns, part.substr(0, eq)) == table.columns.end())
        table.columns.emplace_back(part.substr(0, eq));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  const std::string prefix = shared_key_prefix(section.items);
  for (std::size_t i = 0; i < section.items.size(); ++i) {
    const std::string& key = section.items[i].first;
    MetricTable::Row row;
    // A key equal to the prefix keeps its full name, since cutting it would leave the row unnamed.
    row.name = !prefix.empty() && key.starts_with(prefix) && key.size() > prefix.size()
                   ? key.substr(prefix.size())
                   : key;
    for (const std::string& column : table.columns) {
      // Takes the first match, so a name repeated inside one value shows its first value.
      auto hit = std::ranges::find_if(parts[i], [&](const auto& p) { return p.first == column; });
      row.cells.emplace_back(hit == parts[i].end() ? std::string_view() : hit->second);
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

std::string metric_column_label(std::string_view column) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"usec", "µs no total"},
      {"usec_per_call", "µs por chamada"},
      {"calls", "chamadas"},
      {"rejected_calls", "recusadas"},
      {"failed_calls", "falharam"},
      {"keys", "chaves"},
      {"expires", "com validade"},
      {"avg_ttl", "validade média (ms)"},
      {"subexpiry", "com validade nos campos"},
      {"count", "vezes"},
  };
  for (const auto& [name, label] : kLabels)
    if (name == column) return std::string(label);
  return std::string(column);
}

std::string info_value_text(std::string_view value) {
  // "a,b" becomes "a, b", but text that already has a space is left alone, or "a, b" would get a
  // second one.
  if (value.find(' ') != std::string_view::npos) return std::string(value);
  std::string out;
  out.reserve(value.size() + 8);
  for (char c : value) {
    out += c;
    if (c == ',') out += ' ';
  }
  return out;
}

std::string section_line_count_text(std::size_t lines) {
  return std::to_string(lines) + (lines == 1 ? " linha" : " linhas");
}

}  // namespace tavoln::ui
