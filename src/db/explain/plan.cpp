// The plan readers per engine and the EXPLAIN statements they read.
#include "db/explain/plan.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/json_scan.h"
#include "db/base/messages.h"
#include "db/script.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// A small JSON tree over the one scanner: enough for a plan document.
struct Json {
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // String; Number: its literal
  std::vector<Json> items;
  std::vector<std::string> keys;  // Object: keys[i] names values[i]
  std::vector<Json> values;

  // The first of duplicate keys wins. Anything but an object has no keys and gives null, and the
  // pointer is valid only while this node's values are left unchanged.
  const Json* get(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return &values[i];
    return nullptr;
  }
  // A missing key and a value of another type both give null, so callers treat the two alike.
  const std::string* string_at(std::string_view key) const {
    const Json* v = get(key);
    return v && v->kind == Kind::String ? &v->text : nullptr;
  }
  std::optional<double> number_at(std::string_view key) const {
    const Json* v = get(key);
    if (!v || v->kind != Kind::Number) return std::nullopt;
    return v->number;
  }
};

// Builds one value by recursion. `first` has already been taken from the scanner by the caller,
// and on success the scanner stands just past the value's last event.
std::expected<Json, std::string> build_json(JsonScanner& scanner, const JsonEvent& first) {
  Json out;
  switch (first.kind) {
    case JsonEvent::Kind::Null: return out;
    case JsonEvent::Kind::True:
    case JsonEvent::Kind::False:
      out.kind = Json::Kind::Bool;
      out.boolean = first.kind == JsonEvent::Kind::True;
      return out;
    case JsonEvent::Kind::Number:
      out.kind = Json::Kind::Number;
      // The literal is kept beside the parsed number so that compact_json can write it back digit
      // for digit; strtod also needs the terminated copy.
      out.text = std::string(first.text);
      out.number = std::strtod(out.text.c_str(), nullptr);
      return out;
    case JsonEvent::Kind::String:
      out.kind = Json::Kind::String;
      out.text = std::string(first.text);
      return out;
    case JsonEvent::Kind::BeginArray:
      out.kind = Json::Kind::Array;
      for (;;) {
        auto ev = scanner.next();
        if (!ev) return std::unexpected(json_error_message_pt(ev.error()));
        // The end must be tested before recursing: handed to build_json as the start of an item,
        // it would land in the default case and fail the document.
        if (ev->kind == JsonEvent::Kind::EndArray) return out;
        TAVOLN_TRY(auto item, build_json(scanner, *ev));
        out.items.push_back(std::move(item));
      }
    case JsonEvent::Kind::BeginObject:
      out.kind = Json::Kind::Object;
      for (;;) {
        auto ev = scanner.next();
        if (!ev) return std::unexpected(json_error_message_pt(ev.error()));
        if (ev->kind == JsonEvent::Kind::EndObject) return out;
        std::string key(ev->text);
        auto value_ev = scanner.next();
        if (!value_ev) return std::unexpected(json_error_message_pt(value_ev.error()));
        TAVOLN_TRY(auto value, build_json(scanner, *value_ev));
        out.keys.push_back(std::move(key));
        out.values.push_back(std::move(value));
      }
    default: return std::unexpected(std::string("valor inesperado"));
  }
}

std::expected<Json, std::string> parse_json(std::string_view text) {
  JsonScanner scanner(text);
  auto first = scanner.next();
  if (!first) return std::unexpected(json_error_message_pt(first.error()));
  TAVOLN_TRY(auto value, build_json(scanner, *first));
  // Reads once past the value so that an error the scanner reports there fails the parse too.
  auto end = scanner.next();
  if (!end) return std::unexpected(json_error_message_pt(end.error()));
  return value;
}

void compact_json(const Json& v, std::string& out) {
  switch (v.kind) {
    case Json::Kind::Null: out += "null"; return;
    case Json::Kind::Bool: out += v.boolean ? "true" : "false"; return;
    case Json::Kind::Number: out += v.text; return;
    case Json::Kind::String: {
      out.push_back('"');
      for (char c : v.text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
      }
      out.push_back('"');
      return;
    }
    case Json::Kind::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i) out.push_back(',');
        compact_json(v.items[i], out);
      }
      out.push_back(']');
      return;
    case Json::Kind::Object:
      out.push_back('{');
      for (std::size_t i = 0; i < v.keys.size(); ++i) {
        if (i) out.push_back(',');
        // The key is wrapped in a string node so it gets the same quoting and escaping as a value.
        Json key;
        key.kind = Json::Kind::String;
        key.text = v.keys[i];
        compact_json(key, out);
        out.push_back(':');
        compact_json(v.values[i], out);
      }
      out.push_back('}');
      return;
  }
}

// Text for the detail line: a string comes without quotes, an array as its string items joined, so
// ["a","b"] reads "a, b", and other kinds as compact JSON. Array items that are not strings are
// left out.
std::string detail_value(const Json& v) {
  if (v.kind == Json::Kind::String) return v.text;
  if (v.kind == Json::Kind::Array) {
    std::string out;
    for (const Json& item : v.items) {
      if (item.kind != Json::Kind::String) continue;
      if (!out.empty()) out += ", ";
      out += item.text;
    }
    return out;
  }
  std::string out;
  compact_json(v, out);
  return out;
}

// The order here is the order of the parts in a node's detail, whatever the order in the JSON.
constexpr std::pair<std::string_view, std::string_view> kDetailKeys[] = {
    {"Index Cond", "índice"},  {"Hash Cond", "hash"}, {"Merge Cond", "merge"},
    {"Join Filter", "junção"}, {"Filter", "filtro"},  {"Sort Key", "ordem"},
    {"Group Key", "grupo"}};

// Builds the title piece by piece, as in "Index Scan em orders (o) usando orders_pk", then the
// detail, then the figures: estimates without `analyze`, measured totals with it.
PlanNode parse_pg_node(const Json& node, bool analyze, int depth) {
  PlanNode out;
  // A malformed child becomes a "?" node, so the rest of the plan is still shown.
  if (node.kind != Json::Kind::Object) {
    out.title = "?";
    return out;
  }
  const std::string* type = node.string_at("Node Type");
  out.title = type ? *type : "?";
  // "Nested Loop" needs its own test because its name does not contain "Join".
  if (const std::string* join = node.string_at("Join Type");
      join && (out.title.find("Join") != std::string::npos || out.title == "Nested Loop"))
    out.title += " (" + *join + ")";
  if (const std::string* rel = node.string_at("Relation Name")) {
    out.title += " em " + *rel;
    // The alias is added only when it tells more than the table name.
    if (const std::string* alias = node.string_at("Alias"); alias && *alias != *rel)
      out.title += " (" + *alias + ")";
  }
  if (const std::string* index = node.string_at("Index Name")) out.title += " usando " + *index;
  for (const auto& [key, label] : kDetailKeys) {
    const Json* v = node.get(key);
    if (!v) continue;
    if (!out.detail.empty()) out.detail += " · ";
    out.detail += fmt::format("{}: {}", label, detail_value(*v));
  }
  if (!analyze) {
    out.metric = node.number_at("Total Cost");
    out.rows = node.number_at("Plan Rows");
  } else {
    double loops = 1;
    // PostgreSQL reports time and rows as averages per loop, so both are multiplied: 0.5 ms over
    // 200 loops is 100 ms. A missing count, or 0 for a node that never ran, counts as 1.
    if (auto l = node.number_at("Actual Loops"); l && *l > 1) loops = *l;
    if (auto t = node.number_at("Actual Total Time")) out.metric = *t * loops;
    const std::optional<double> actual = node.number_at("Actual Rows");
    if (actual) out.rows = *actual * loops;
    const std::optional<double> planned = node.number_at("Plan Rows");
    if (actual && planned) {
      // Compares the figures per loop, before multiplying, because the planned rows are per loop
      // as well.
      const double a = *actual, p = *planned;
      // Notes a gap of more than ten times, and only when the larger side exceeds 100 rows.
      // Planned 5 and actual 120 is noted; planned 1 and actual 50 is not.
      if ((a > 10 * p && a > 100) || (p > 100 && p > 10 * a))
        out.note = fmt::format("estimativa ruim: o banco esperava {} linha{} e vieram {}",
                               format_plan_number(p), plural_s(p), format_plan_number(a));
    }
  }
  // The depth limit bounds the recursion: a node at depth 200 is kept but its children are
  // dropped.
  if (const Json* plans = node.get("Plans");
      plans && plans->kind == Json::Kind::Array && depth < 200)
    for (const Json& child : plans->items)
      out.children.push_back(parse_pg_node(child, analyze, depth + 1));
  return out;
}

// Only a cell held as an integer counts; text that looks like a number gives none, and
// read_sqlite_plan then skips the row.
std::optional<std::int64_t> cell_integer(const CellValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v.v)) return *i;
  return std::nullopt;
}

struct SqliteRow {
  std::int64_t id;
  std::int64_t parent;
  std::string detail;
};

// `path` holds the ids on the way down, so a row that is its own ancestor is not followed.
std::vector<PlanNode> sqlite_nodes(const std::vector<SqliteRow>& rows, std::int64_t parent,
                                   std::set<std::int64_t>& path) {
  std::vector<PlanNode> out;
  for (const SqliteRow& row : rows) {
    // Every level goes through all the rows, so the input may come in any order and siblings keep
    // the order they had in it.
    if (row.parent != parent || path.contains(row.id)) continue;
    PlanNode node;
    node.title = row.detail;
    // The upper-case copy serves the tests only; the title keeps its spelling. "SCAN t" gets the
    // note, while "SCAN t USING INDEX i" and "SCAN CONSTANT ROW" do not.
    const std::string up = ascii_upper(row.detail);
    if (up.starts_with("SCAN") && up.find("USING") == std::string::npos &&
        up.find("CONSTANT") == std::string::npos)
      node.note = kFullScanNote;
    // The id is on the path only while its own subtree is built. Without the erase below, later
    // branches would wrongly treat it as an ancestor.
    path.insert(row.id);
    node.children = sqlite_nodes(rows, row.id, path);
    path.erase(row.id);
    out.push_back(std::move(node));
  }
  return out;
}

// A single top node is the root itself. Several, or none, go under a "Consulta" node, so a plan
// always has a root.
PlanNode root_of(std::vector<PlanNode> top) {
  if (top.size() == 1) return std::move(top.front());
  PlanNode root;
  root.title = "Consulta";
  root.children = std::move(top);
  return root;
}

std::optional<double> read_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // strtod needs a terminated string, which a view does not promise.
  std::string copy(s);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  // Fails when no number could be read or when it is not finite, as with "1e999". Text after the
  // number is ignored.
  if (end == copy.c_str() || !std::isfinite(v)) return std::nullopt;
  return v;
}

PlanNode read_tree_node(std::string_view line, bool analyze) {
  PlanNode node;
  // The two-space form is tried first because a title can hold parentheses of its own: "Filter:
  // (t.a > 1)  (cost=..." must be cut before the cost, not at the condition. With no figures the
  // whole line is the title and `rest` is empty.
  std::size_t cut = line.find("  (");
  if (cut == std::string_view::npos) cut = line.find(" (cost=");
  if (cut == std::string_view::npos) cut = line.find(" (actual");
  if (cut == std::string_view::npos) cut = line.size();
  std::string_view title = line.substr(0, cut);
  while (!title.empty() && (title.back() == ' ' || title.back() == '\t')) title.remove_suffix(1);
  while (!title.empty() && (title.front() == ' ' || title.front() == '\t')) title.remove_prefix(1);
  node.title = std::string(title);
  const std::string_view rest = line.substr(cut);
  if (!analyze) {
    // Searched in `rest` only, so a condition in the title that contains "rows=" is not taken for
    // a figure.
    node.metric = number_after(rest, "cost=");
    node.rows = number_after(rest, "rows=");
  } else {
    double loops = 1;
    if (auto l = number_after(rest, "loops="); l && *l > 1) loops = *l;
    // A measured line can carry the estimate's "rows=" before the measured one, so the search for
    // rows starts at the actual time.
    const std::size_t at = rest.find("actual time=");
    if (at != std::string_view::npos) {
      const std::string_view after = rest.substr(at);
      // The time is a pair, first row..last row, and the second is the total per loop. "(actual
      // time=0.1..2.5 rows=10 loops=4)" gives 10 ms and 40 rows.
      if (std::size_t dots = after.find(".."); dots != std::string_view::npos) {
        std::string_view t = after.substr(dots + 2);
        std::size_t stop = t.find_first_of(") ");
        if (auto v = read_number(t.substr(0, stop))) node.metric = *v * loops;
      }
      if (std::size_t r = after.find("rows="); r != std::string_view::npos) {
        std::string_view t = after.substr(r + 5);
        std::size_t n = 0;
        while (n < t.size() && ((t[n] >= '0' && t[n] <= '9') || t[n] == '.')) ++n;
        if (auto v = read_number(t.substr(0, n))) node.rows = *v * loops;
      }
    }
  }
  if (node.title.starts_with("Table scan")) node.note = kFullScanNote;
  return node;
}

// An answer without rows becomes empty text, from which read_mysql_tree_plan makes a lone
// "Consulta" root.
std::string first_cell_text(const QueryRows& rows) {
  if (rows.rows.empty() || rows.rows.front().empty()) return {};
  return value_to_string(rows.rows.front().front());
}

}  // namespace

std::string format_plan_number(double value) {
  if (!std::isfinite(value)) return value > 0 ? "∞" : (value < 0 ? "-∞" : "?");
  std::string s = fmt::format("{:.2f}", value);
  // A tiny negative such as -0.001 rounds to "-0.00", which must not show a sign.
  if (s == "-0.00") s = "0.00";
  std::string_view sign;
  std::string_view body = s;
  if (body.starts_with('-')) {
    sign = "-";
    body.remove_prefix(1);
  }
  std::string_view whole = body.substr(0, body.find('.'));
  // Skipping one character past the whole part relies on the "." that the two-decimal format above
  // always writes.
  std::string decimals(body.substr(whole.size() + 1));
  while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A "." goes in wherever the digits left are a multiple of three: 1234567 gets one with 6 and
    // one with 3 left, giving 1.234.567.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back('.');
    grouped.push_back(whole[i]);
  }
  if (grouped == "0" && decimals.empty()) sign = {};
  std::string out = std::string(sign) + grouped;
  if (!decimals.empty()) out += "," + decimals;
  return out;
}

std::optional<double> number_after(std::string_view text, std::string_view key) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + key.size());
  std::size_t n = 0;
  // Signs and "e" are accepted so that an exponent such as 1.2e+6 is read whole. If nothing
  // matches, read_number gets an empty view and returns none.
  while (n < rest.size() && ((rest[n] >= '0' && rest[n] <= '9') || rest[n] == '+' ||
                             rest[n] == '-' || rest[n] == '.' || rest[n] == 'e'))
    ++n;
  return read_number(rest.substr(0, n));
}

QueryPlan read_sqlite_plan(const QueryRows& rows) {
  std::vector<SqliteRow> kept;
  for (const Row row : rows.rows) {  // each batch row read out as a Row
    // Guards the reads of cells 0 to 3 below; cell 2 is not used.
    if (row.size() < 4) continue;
    auto id = cell_integer(row[0]);
    auto parent = cell_integer(row[1]);
    if (!id || !parent) continue;
    kept.push_back({*id, *parent, row[3].is_null() ? std::string() : value_to_string(row[3])});
  }
  std::set<std::int64_t> path;
  QueryPlan plan;
  // The walk starts from rows whose parent is 0, so a row whose chain never leads there is not
  // reached.
  plan.root = root_of(sqlite_nodes(kept, 0, path));
  plan.notes.emplace_back(
      "O SQLite não estima custos: destacamos as leituras da tabela inteira (SCAN sem índice)");
  return plan;
}

std::expected<QueryPlan, std::string> read_pg_plan(std::string_view json, bool analyze) {
  auto doc = parse_json(json);
  if (!doc) return std::unexpected("plano em JSON inválido: " + doc.error());
  // `top` and `plan_json` point into `doc`, which must stay alive and unchanged until the tree is
  // built.
  const Json* top = &*doc;
  // PostgreSQL wraps its answer in an array; a bare object is accepted as well. An empty array
  // stays an array here and ends as kNoPlan.
  if (top->kind == Json::Kind::Array && !top->items.empty()) top = &top->items.front();
  const Json* plan_json = top->kind == Json::Kind::Object ? top->get("Plan") : nullptr;
  if (!plan_json) return std::unexpected(std::string(kNoPlan));
  QueryPlan plan;
  if (auto t = top->number_at("Planning Time"))
    plan.notes.push_back("Planejamento: " + format_plan_number(*t) + " ms");
  if (auto t = top->number_at("Execution Time"))
    plan.notes.push_back("Execução: " + format_plan_number(*t) + " ms");
  plan.root = parse_pg_node(*plan_json, analyze, 0);
  plan.with_execution = analyze;
  return plan;
}

// Turns indentation into a tree with a stack holding the latest node and its ancestors. A node
// joins its parent only when it is closed, by which time its children are complete.
QueryPlan read_mysql_tree_plan(std::string_view text, bool analyze) {
  struct Open {
    std::size_t depth;
    PlanNode node;
  };
  std::vector<Open> stack;
  std::vector<PlanNode> top;
  // Closes each open node at `depth` or deeper. For lines at depths 0, 1, 2, 1 the last line first
  // moves the 2 into the earlier 1, then that 1 into the 0, before it is pushed itself.
  auto close_levels = [&](std::size_t depth) {
    while (!stack.empty() && stack.back().depth >= depth) {
      // Moved out before pop_back, which destroys the stack entry.
      PlanNode node = std::move(stack.back().node);
      stack.pop_back();
      if (stack.empty()) top.push_back(std::move(node));
      else stack.back().node.children.push_back(std::move(node));
    }
  };
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
    // Four leading characters make one level, and a tab counts as one character.
    const std::size_t depth = lead / 4;
    const std::string_view body = line.substr(lead);
    if (body.starts_with("-> ")) {
      close_levels(depth);
      stack.push_back({depth, read_tree_node(body.substr(3), analyze)});
    } else if (!body.empty() && !stack.empty()) {
      // A line without an arrow continues the node opened last; text before the first arrow has no
      // node and is ignored.
      PlanNode& n = stack.back().node;
      n.detail += " ";
      n.detail += body;
    }
    if (end == text.size()) break;
  }
  // Depth 0 closes whatever is still open; without it the last branch, and the root with it, would
  // never reach `top`.
  close_levels(0);
  QueryPlan plan;
  plan.root = root_of(std::move(top));
  plan.with_execution = analyze;
  return plan;
}

QueryPlan read_mysql_table_plan(const QueryRows& rows) {
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < rows.columns.size(); ++i)
    index.emplace(ascii_lower(rows.columns[i].name.view()), i);
  // An absent column, a short row and a null all read as empty text, so servers with different
  // columns share the code below. `name` must be lower case, like the keys of the index.
  auto cell = [&](const Row& row, std::string_view name) -> std::string {
    auto it = index.find(std::string(name));
    if (it == index.end() || it->second >= row.size() || row[it->second].is_null()) return {};
    return value_display_text(row[it->second]).str();
  };
  // The column r_rows comes with MariaDB's ANALYZE, so its presence, not a parameter, tells
  // measured rows from estimated ones.
  const bool measured = index.contains("r_rows");
  QueryPlan plan;
  plan.with_execution = measured;
  plan.root.title = "Consulta";
  for (const Row row : rows.rows) {  // each batch row read out as a Row
    PlanNode node;
    std::string type = cell(row, "type");
    node.title = (type.empty() ? std::string("leitura") : type) + " em " + cell(row, "table");
    if (std::string key = cell(row, "key"); !key.empty()) node.title += " usando " + key;
    node.detail = cell(row, "extra");
    // An empty cell gives no row count rather than zero.
    node.rows = read_number(cell(row, measured ? "r_rows" : "rows"));
    if (ascii_lower(type) == "all") node.note = kFullScanNote;
    plan.root.children.push_back(std::move(node));
  }
  plan.notes.emplace_back(
      measured ? "Este servidor só tem o EXPLAIN em tabela: sem custos; as linhas são as lidas de "
                 "verdade"
               : "Este servidor só tem o EXPLAIN em tabela: sem custos, só as linhas estimadas");
  return plan;
}

std::expected<QueryPlan, std::string> explain_plan(const Connection& connection,
                                                   std::string_view statement, bool analyze) {
  const std::string text(statement);
  return on_engine(
      connection,
      [&](const SqliteConnection&) -> std::expected<QueryPlan, std::string> {
        // Refused before anything is sent to the database.
        if (analyze) return std::unexpected(std::string(kSqliteNoAnalyze));
        TAVOLN_TRY(auto rows, run_script(connection, "EXPLAIN QUERY PLAN " + text, 0, 10000));
        return read_sqlite_plan(rows);
      },
      [&](const PostgresConnection&) -> std::expected<QueryPlan, std::string> {
        // With ANALYZE the server really runs the statement, hence the precondition on
        // explain_plan.
        const char* options = analyze ? "FORMAT JSON, ANALYZE, BUFFERS" : "FORMAT JSON";
        TAVOLN_TRY(auto rows,
                   run_script(connection, fmt::format("EXPLAIN ({}) {}", options, text), 0, 10));
        return read_pg_plan(first_cell_text(rows), analyze);
      },
      [&](const MysqlConnection&) -> std::expected<QueryPlan, std::string> {
        // Any failure of the tree form, not just an unsupported syntax, leads to the table form
        // below. If that fails too, its error is the one returned and the first is dropped.
        auto tree = run_script(
            connection, (analyze ? "EXPLAIN ANALYZE " : "EXPLAIN FORMAT=TREE ") + text, 0, 10);
        if (tree) return read_mysql_tree_plan(first_cell_text(*tree), analyze);
        TAVOLN_TRY(auto table,
                   run_script(connection, (analyze ? "ANALYZE " : "EXPLAIN ") + text, 0, 1000));
        return read_mysql_table_plan(table);
      });
}

}  // namespace tavoln::db
