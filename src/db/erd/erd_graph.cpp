// The diagram's graph from the loaded structures.
#include "db/erd/erd_graph.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "db/base/text_case.h"

namespace tavoln::db {
namespace {

// Turns loaded table structures into the nodes and links of a diagram and works out which rows of
// a box a link can meet. build_erd_graph numbers the non-view tables, resolves each foreign key to
// such a number, walks outward from the focus over erd_adjacency and then renumbers what stays, so
// edge indices point into the returned tables. erd_visible_columns and erd_column_anchor_y apply
// the same key-column test, so an anchor falls on a row that the box shows. The functions share no
// state beyond their arguments.
struct NameLookup {
  std::unordered_map<std::string, std::size_t> exact;
  std::unordered_map<std::string, std::size_t> lower;

  std::optional<std::size_t> resolve(std::string_view name) const {
    if (auto it = exact.find(std::string(name)); it != exact.end()) return it->second;
    if (auto it = lower.find(unicode_lower(name)); it != lower.end()) return it->second;
    return std::nullopt;
  }
};

const ColumnInfo* find_column(const TableStructure& t, std::string_view name) {
  for (const ColumnInfo& c : t.columns)
    if (c.name.view() == name) return &c;
  return nullptr;
}

// The key in key order, not column order: with b at position 2 declared before a at position 1,
// the result is a, b. Empty when the table has no primary key.
std::vector<std::string> referenced_key(const TableStructure& target) {
  std::vector<const ColumnInfo*> keyed;
  for (const ColumnInfo& c : target.columns)
    if (c.pk_position >= 1) keyed.push_back(&c);
  std::stable_sort(keyed.begin(), keyed.end(), [](const ColumnInfo* a, const ColumnInfo* b) {
    return a->pk_position < b->pk_position;
  });
  std::vector<std::string> out;
  out.reserve(keyed.size());
  for (const ColumnInfo* c : keyed) out.push_back(c->name.str());
  return out;
}

ErdTable node_of(const TableStructure& t) {
  // The views point into the texts of `t`, which outlives this set.
  std::unordered_set<std::string_view> fk_columns;
  for (const ForeignKeyInfo& fk : t.foreign_keys)
    for (const SharedText& c : fk.columns) fk_columns.insert(c.view());
  ErdTable node;
  node.name = t.name.str();
  node.columns.reserve(t.columns.size());
  for (const ColumnInfo& c : t.columns) {
    ErdColumn col;
    col.name = c.name.str();
    col.type = c.data_type.str();
    col.is_pk = c.pk_position >= 1;
    col.is_fk = fk_columns.contains(c.name.view());
    col.required = col.is_pk || c.not_null;
    node.columns.push_back(std::move(col));
  }
  return node;
}

}  // namespace

std::vector<std::vector<std::size_t>> erd_adjacency(std::size_t table_count,
                                                    const std::vector<ErdEdge>& edges) {
  std::vector<std::vector<std::size_t>> out(table_count);
  for (const ErdEdge& e : edges) {
    // An index past the table count would write outside `out`, so such edges are dropped together
    // with self-references.
    if (e.from == e.to || e.from >= table_count || e.to >= table_count) continue;
    out[e.from].push_back(e.to);
    out[e.to].push_back(e.from);
  }
  // Two keys between the same tables, or keys in both directions, add the same neighbour twice.
  for (auto& list : out) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return out;
}

ErdGraph build_erd_graph(const std::vector<TableStructure>& structures,
                         const std::optional<std::string>& focus, std::size_t depth) {
  depth = std::max<std::size_t>(depth, 1);
  std::vector<const TableStructure*> candidates;
  for (const TableStructure& t : structures)
    if (!t.is_view) candidates.push_back(&t);

  NameLookup lookup;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string name = candidates[i]->name.str();
    // When two names collide, here or after lower-casing, the later table wins.
    lookup.exact[name] = i;
    lookup.lower[unicode_lower(name)] = i;
  }

  std::vector<ErdEdge> links;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const TableStructure& t = *candidates[i];
    for (const ForeignKeyInfo& fk : t.foreign_keys) {
      const auto target = lookup.resolve(fk.ref_table.view());
      // A key to a view or to a table that was not loaded gives no edge.
      if (!target) continue;
      ErdEdge e;
      e.from = i;
      e.to = *target;
      for (const SharedText& c : fk.columns) {
        e.from_columns.push_back(c.str());
        const ColumnInfo* col = find_column(t, c.view());
        // One nullable column outside the primary key is enough: with a NOT NULL and b nullable,
        // the whole link is optional.
        if (col && !col->not_null && col->pk_position < 1) e.optional = true;
      }
      // A key declared without target columns refers to the primary key of its target.
      if (fk.ref_columns.empty()) {
        e.to_columns = referenced_key(*candidates[*target]);
      } else {
        for (const SharedText& c : fk.ref_columns) e.to_columns.push_back(c.str());
      }
      links.push_back(std::move(e));
    }
  }

  ErdGraph graph;
  // Everything stays included when there is no focus or its name does not resolve.
  std::vector<bool> included(candidates.size(), true);
  std::optional<std::size_t> focus_candidate;
  if (focus) focus_candidate = lookup.resolve(*focus);
  if (focus_candidate) {
    const auto adjacency = erd_adjacency(candidates.size(), links);
    std::vector<std::optional<std::size_t>> distance(candidates.size());
    std::deque<std::size_t> queue{*focus_candidate};
    distance[*focus_candidate] = 0;
    while (!queue.empty()) {
      const std::size_t at = queue.front();
      queue.pop_front();
      const std::size_t d = *distance[at];
      for (std::size_t n : adjacency[at]) {
        if (distance[n]) continue;
        // The walk is breadth-first, so every table within the depth already has a distance here,
        // and an unreached neighbour truly lies beyond. In the chain A-B-C with focus A and depth
        // 1, B gets distance 1 and C sets the flag.
        if (d >= depth) {
          graph.more_beyond = true;
          break;
        }
        distance[n] = d + 1;
        queue.push_back(n);
      }
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) included[i] = distance[i].has_value();
  }

  std::vector<std::size_t> renumbered(candidates.size(), 0);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!included[i]) continue;
    renumbered[i] = graph.tables.size();
    graph.tables.push_back(node_of(*candidates[i]));
  }
  // Links still carry candidate numbers. If only candidates 2 and 5 stay, they become 0 and 1, and
  // an edge from 5 to 2 becomes one from 1 to 0.
  for (ErdEdge& e : links) {
    if (!included[e.from] || !included[e.to]) continue;
    e.from = renumbered[e.from];
    e.to = renumbered[e.to];
    graph.edges.push_back(std::move(e));
  }
  if (focus_candidate) graph.focus_index = renumbered[*focus_candidate];
  return graph;
}

std::vector<std::size_t> erd_visible_columns(const ErdTable& table, bool keys_only) {
  std::vector<std::size_t> out;
  out.reserve(table.columns.size());
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const ErdColumn& c = table.columns[i];
    if (!keys_only || c.is_pk || c.is_fk) out.push_back(i);
  }
  return out;
}

// The first match in column order counts, not the first in `names`. With `box_y` 100, a match on
// the second shown row gives 100 + 34 + 4 + 22 + 11 = 171, and no match gives 117.
float erd_column_anchor_y(const ErdTable& table, float box_y, bool keys_only,
                          const std::vector<std::string>& names) {
  if (!names.empty()) {
    std::size_t shown = 0;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      const ErdColumn& c = table.columns[i];
      // Hidden columns neither match nor advance `shown`, which keeps the row number equal to the
      // drawn one.
      if (keys_only && !c.is_pk && !c.is_fk) continue;
      if (std::find(names.begin(), names.end(), c.name) != names.end())
        return box_y + kErdHeaderHeight + kErdListPadding + kErdRowHeight * float(shown) +
               kErdRowHeight / 2;
      ++shown;
    }
  }
  return box_y + kErdHeaderHeight / 2;
}

// Replaces inside the text, so a suffix survives: "Character Varying(255)" becomes "varchar(255)".
std::string erd_short_type_name(std::string_view type) {
  std::string out = unicode_lower(type);
  static constexpr std::pair<std::string_view, std::string_view> kShort[] = {
      {"character varying", "varchar"},
      {"timestamp without time zone", "timestamp"},
      {"timestamp with time zone", "timestamptz"},
      {"double precision", "double"},
  };
  for (const auto& [from, to] : kShort) {
    std::string replaced;
    std::size_t at = 0;
    for (std::size_t hit; (hit = out.find(from, at)) != std::string::npos; at = hit + from.size())
      replaced.append(out, at, hit - at).append(to);
    replaced.append(out, at, std::string::npos);
    out = std::move(replaced);
  }
  return out;
}

}  // namespace tavoln::db
