// Box sizing, the layered arrangement and the merge with stored positions.
#include "db/erd/erd_layout.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <set>

namespace tavoln::db {
namespace {

// Computes where the boxes of a diagram go, in steps that the caller chains: texts to measure, box
// sizes, automatic positions, then the merge with stored or previous positions. erd_auto_layout
// splits the graph into connected groups, has lay_out_group arrange each one from its own origin,
// and packs the results into rows. Within a group, references decide the layers, sweeps decide the
// order and height inside a layer, and fold_long_group may cut the result into bands. Tables are
// addressed by their index in the input vectors throughout, except inside a group, where `slot`
// translates to local indices.
constexpr float kHeaderExtra = 31.0f + 12.0f;
constexpr float kRowExtra = 30.0f + 16.0f + 10.0f;
// Even sweeps run left to right and odd ones right to left, so an even count gives both directions
// the same number of passes.
constexpr int kOrderSweeps = 8;
constexpr int kAlignSweeps = 4;

// One connected group laid out alone, in local coordinates.
struct Group {
  std::vector<std::size_t> members;  // discovery order
  std::vector<ErdPoint> local;       // per member
  float width = 0, height = 0;
};

// std::max alone would return its first argument when either one is NaN, so a NaN in `a` would
// stick. Here the result is NaN only if both are.
float max_ignoring_nan(float a, float b) {
  if (std::isnan(b)) return a;
  if (std::isnan(a)) return b;
  return std::max(a, b);
}

// A group far wider than tall (a long chain of references) is cut between layers into bands,
// one under the other like lines of text, so that a fit can show it; other groups keep one band.
void fold_long_group(Group& g, const std::vector<std::vector<std::size_t>>& layers,
                     const std::vector<float>& layer_start, const std::vector<float>& layer_end,
                     const std::vector<ErdSize>& sizes) {
  // Written as negated comparisons so that a NaN width or height also leaves the group unfolded.
  if (!(g.width > kErdFoldWidth) || !(g.height >= 0)) return;
  // For a width of 16000 and a height of 160 this is sqrt(16000 / (1.6 * 250)), about 6.3, so 6
  // bands some 2667 wide. Cuts fall only between layers, so the actual number of bands can differ.
  const double bands =
      std::floor(std::sqrt(double(g.width) / (kErdFoldAspect * double(g.height + kErdGroupGap))));
  if (bands < 2) return;
  const auto band_width = float(double(g.width) / bands);
  float band_top = 0, new_width = 0, new_height = 0;
  std::size_t first = 0;
  while (first < layers.size()) {
    // Layers [band, end) form it: at least one, and none that would end past its width.
    const std::size_t band = first;
    std::size_t end = first + 1;
    while (end < layers.size() && layer_end[end] - layer_start[first] <= band_width) ++end;
    float lowest = std::numeric_limits<float>::infinity(), deepest = band_top;
    for (std::size_t l = band; l < end; ++l)
      for (std::size_t m : layers[l]) lowest = std::min(lowest, g.local[m].y);
    // Advanced before the `continue` below, so that a band without boxes cannot stall the loop.
    first = end;
    if (!std::isfinite(lowest)) continue;  // empty layers only
    for (std::size_t l = band; l < end; ++l)
      for (std::size_t m : layers[l]) {
        const ErdSize& s = sizes[g.members[m]];
        // Moves the band's first layer to x = 0 and its topmost box to `band_top`, keeping the
        // arrangement within the band.
        g.local[m].x -= layer_start[band];
        g.local[m].y += band_top - lowest;
        new_width = max_ignoring_nan(new_width, g.local[m].x + s.w);
        deepest = max_ignoring_nan(deepest, g.local[m].y + s.h);
      }
    new_height = deepest;
    band_top = deepest + kErdGroupGap;
  }
  g.width = new_width;
  g.height = new_height;
}

// Fills `local`, `width` and `height` of the group. `slot` is scratch space shared by all groups:
// only the entries of this group's members are set, which suffices because neighbours and
// references never leave a connected group.
void lay_out_group(Group& g, const std::vector<std::vector<std::size_t>>& adjacency,
                   const std::vector<std::vector<std::size_t>>& references,
                   const std::vector<ErdSize>& sizes, std::vector<std::size_t>& slot) {
  const std::size_t n = g.members.size();
  g.local.assign(n, {});
  for (std::size_t k = 0; k < n; ++k) slot[g.members[k]] = k;
  if (n == 1) {
    g.width = sizes[g.members[0]].w;
    g.height = sizes[g.members[0]].h;
    return;
  }

  // Cycle breaking: a depth-first walk in group order drops the references back onto its path.
  enum : std::uint8_t { Unvisited, OnPath, Finished };
  std::vector<std::uint8_t> state(n, Unvisited);
  std::vector<std::vector<std::size_t>> kept(n);  // local indices
  // Members in the order the walk leaves them, so the target of a kept reference comes before the
  // table that references it. Both layer passes below depend on this.
  std::vector<std::size_t> finishing;
  finishing.reserve(n);
  // An explicit stack replaces recursion, so a long chain of references cannot exhaust the call
  // stack.
  struct Frame {
    std::size_t member;
    std::size_t next_ref;
  };
  std::vector<Frame> stack;
  for (std::size_t start = 0; start < n; ++start) {
    if (state[start] != Unvisited) continue;
    state[start] = OnPath;
    stack.push_back({start, 0});
    while (!stack.empty()) {
      Frame& f = stack.back();
      const auto& refs = references[g.members[f.member]];
      if (f.next_ref == refs.size()) {
        state[f.member] = Finished;
        finishing.push_back(f.member);
        stack.pop_back();
        continue;
      }
      // The push below may reallocate the stack and invalidate `f`, so the index is advanced and
      // the reference kept before it.
      const std::size_t target = slot[refs[f.next_ref++]];
      if (state[target] == Unvisited) {
        kept[f.member].push_back(target);
        state[target] = OnPath;
        stack.push_back({target, 0});
      } else if (state[target] == Finished) {
        kept[f.member].push_back(target);
      }
    }
  }

  // Layers: referenced tables lie left of the tables that reference them.
  std::vector<long> layer(n, 0);
  std::vector<std::vector<std::size_t>> referenced_by(n);
  for (std::size_t m = 0; m < n; ++m)
    for (std::size_t t : kept[m]) referenced_by[t].push_back(m);
  // Each table goes one layer right of the furthest table it references; those are already final
  // in this order.
  for (std::size_t m : finishing) {
    long l = 0;
    for (std::size_t t : kept[m]) l = std::max(l, layer[t] + 1);
    layer[m] = kept[m].empty() ? 0 : l;
  }
  // In reverse order the referencing tables are settled first, and each referenced table moves
  // right until it is next to the nearest of them. With A to B to C and A to D, D starts in layer
  // 0 and moves to 1, beside A in layer 2.
  for (auto it = finishing.rbegin(); it != finishing.rend(); ++it) {
    if (referenced_by[*it].empty()) continue;
    long lowest = std::numeric_limits<long>::max();
    for (std::size_t r : referenced_by[*it]) lowest = std::min(lowest, layer[r]);
    layer[*it] = lowest - 1;
  }
  const long base = *std::min_element(layer.begin(), layer.end());
  long top_layer = 0;
  for (long& l : layer) {
    l -= base;
    top_layer = std::max(top_layer, l);
  }
  // No layer is empty, because a longest chain of kept references has a table in each one. The
  // divisions by layer size below rely on that.
  std::vector<std::vector<std::size_t>> layers(static_cast<std::size_t>(top_layer) + 1);
  for (std::size_t m = 0; m < n; ++m) layers[static_cast<std::size_t>(layer[m])].push_back(m);
  std::vector<std::size_t> order(n, 0);
  auto renumber = [&](std::size_t l) {
    for (std::size_t k = 0; k < layers[l].size(); ++k) order[layers[l][k]] = k;
  };
  for (std::size_t l = 0; l < layers.size(); ++l) renumber(l);

  // Neighbours in local indices.
  std::vector<std::vector<std::size_t>> near(n);
  for (std::size_t m = 0; m < n; ++m)
    for (std::size_t t : adjacency[g.members[m]]) near[m].push_back(slot[t]);

  const std::size_t last = layers.size() - 1;
  auto visit_layers = [&](int sweep, auto&& fn) {
    if (last == 0) return;
    if (sweep % 2 == 0) {
      for (std::size_t l = 1; l <= last; ++l) fn(l, true);
    } else {
      // The test decrements first, so the body sees last - 1 down to 0 and the unsigned index
      // never wraps inside it.
      for (std::size_t l = last; l-- > 0;) fn(l, false);
    }
  };
  std::vector<std::pair<double, std::size_t>> keyed;
  // Reduces crossings by sorting each layer by the mean position of its neighbours on the side
  // already visited. Neighbours at positions 0 and 3 give 1.5.
  for (int sweep = 0; sweep < kOrderSweeps; ++sweep) {
    visit_layers(sweep, [&](std::size_t l, bool lower) {
      keyed.clear();
      for (std::size_t m : layers[l]) {
        double sum = 0;
        std::size_t count = 0;
        for (std::size_t o : near[m]) {
          const auto ol = static_cast<std::size_t>(layer[o]);
          if (lower ? ol < l : ol > l) {
            sum += double(order[o]);
            ++count;
          }
        }
        // A table without neighbours on that side sorts by its own current position.
        keyed.emplace_back(count ? sum / double(count) : double(order[m]), m);
      }
      std::stable_sort(keyed.begin(), keyed.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t k = 0; k < keyed.size(); ++k) layers[l][k] = keyed[k].second;
      // The next layer of this sweep reads these positions, so they must be refreshed right away.
      renumber(l);
    });
  }

  // Horizontal: one column per layer.
  float start = 0;
  std::vector<float> layer_start(layers.size(), 0), layer_end(layers.size(), 0);
  for (std::size_t l = 0; l < layers.size(); ++l) {
    float widest = 0;
    layer_start[l] = start;
    for (std::size_t m : layers[l]) {
      g.local[m].x = start;
      widest = max_ignoring_nan(widest, sizes[g.members[m]].w);
    }
    layer_end[l] = start + widest;
    // With a widest box of 200, a layer starting at 0 is followed by one starting at 320.
    start += widest + kErdLayerGap;
  }

  // Vertical: stacked and centred, then pulled towards the neighbours' centres.
  std::vector<float> top(n, 0);
  auto height_of = [&](std::size_t m) { return sizes[g.members[m]].h; };
  for (const auto& members : layers) {
    float total = 0;
    for (std::size_t m : members) total += height_of(m);
    total += kErdBoxGap * float(members.size() - 1);
    // Centres every layer on y = 0. Heights 60 and 100 total 196 with the gap, so the tops are -98
    // and -2.
    float y = -total / 2;
    for (std::size_t m : members) {
      top[m] = y;
      y += height_of(m) + kErdBoxGap;
    }
  }
  std::vector<float> wanted;
  for (int sweep = 0; sweep < kAlignSweeps; ++sweep) {
    visit_layers(sweep, [&](std::size_t l, bool lower) {
      const auto& members = layers[l];
      wanted.assign(members.size(), 0);
      for (std::size_t k = 0; k < members.size(); ++k) {
        const std::size_t m = members[k];
        double sum = 0;
        std::size_t count = 0;
        for (std::size_t o : near[m]) {
          const auto ol = static_cast<std::size_t>(layer[o]);
          if (lower ? ol < l : ol > l) {
            sum += double(top[o] + height_of(o) / 2);
            ++count;
          }
        }
        // The top that would put this box's centre level with the mean centre of its neighbours on
        // the visited side.
        wanted[k] = count ? float(sum / double(count)) - height_of(m) / 2 : top[m];
      }
      std::vector<float> placed(members.size());
      double drift = 0;
      for (std::size_t k = 0; k < members.size(); ++k) {
        // Boxes keep their order and are pushed down until the gap above them is kept.
        placed[k] =
            k == 0 ? wanted[k]
                   : std::max(wanted[k], placed[k - 1] + height_of(members[k - 1]) + kErdBoxGap);
        drift += double(wanted[k] - placed[k]);
      }
      // Pushing only moves boxes down, so the whole layer is moved back by the mean displacement.
      // Two boxes of height 100 that both want 0 are placed at 0 and 136, then shifted by -68 to
      // -68 and 68; the gap is unchanged.
      const auto shift = float(drift / double(members.size()));
      for (std::size_t k = 0; k < members.size(); ++k) top[members[k]] = placed[k] + shift;
    });
  }

  // Tops can be negative after centring, while the packing expects a group to start at y = 0.
  const float lowest = *std::min_element(top.begin(), top.end());
  g.width = 0;
  g.height = 0;
  for (std::size_t m = 0; m < n; ++m) {
    g.local[m].y = top[m] - lowest;
    g.width = max_ignoring_nan(g.width, g.local[m].x + sizes[g.members[m]].w);
    g.height = max_ignoring_nan(g.height, g.local[m].y + sizes[g.members[m]].h);
  }
  // Comes last because folding reads the finished positions and the group's total size, and
  // replaces both.
  fold_long_group(g, layers, layer_start, layer_end, sizes);
}

}  // namespace

double ErdMeasureTable::width(ErdFont font, std::string_view text) const {
  if (text.empty()) return 0;
  const auto& widths = widths_[static_cast<std::size_t>(font)];
  auto it = widths.find(text);
  return it == widths.end() ? 0 : it->second;
}

// Tells a text measured as 0 from one never measured, which width() cannot.
bool ErdMeasureTable::contains(ErdFont font, std::string_view text) const {
  const auto& widths = widths_[static_cast<std::size_t>(font)];
  return widths.find(text) != widths.end();
}

void ErdMeasureTable::set(ErdFont font, std::string text, double width) {
  widths_[static_cast<std::size_t>(font)][std::move(text)] = width;
}

std::size_t ErdMeasureTable::size() const {
  return widths_[0].size() + widths_[1].size() + widths_[2].size();
}

std::vector<std::pair<ErdFont, std::string>> erd_texts_to_measure(
    const std::vector<ErdTable>& tables, const ErdMeasureTable* skip) {
  // The set removes repeats and orders the result by style, then text. "character varying" and
  // "varchar" shorten to the same text and are listed once.
  std::set<std::pair<ErdFont, std::string>> seen;
  auto add = [&](ErdFont font, std::string text) {
    if (text.empty() || (skip && skip->contains(font, text))) return;
    seen.emplace(font, std::move(text));
  };
  for (const ErdTable& t : tables) {
    add(ErdFont::Title, t.name);
    for (const ErdColumn& c : t.columns) {
      add(ErdFont::Column, c.name);
      // Must be the same shortened text that erd_box_sizes looks up, or the measure table would
      // answer 0.
      add(ErdFont::Type, erd_short_type_name(c.type));
    }
  }
  return {seen.begin(), seen.end()};
}

std::vector<ErdSize> erd_box_sizes(const std::vector<ErdTable>& tables, bool keys_only,
                                   const ErdTextMeasurer& measure) {
  std::vector<ErdSize> out;
  out.reserve(tables.size());
  for (const ErdTable& t : tables) {
    double widest = measure.width(ErdFont::Title, t.name) + kHeaderExtra;
    const auto shown = erd_visible_columns(t, keys_only);
    for (std::size_t i : shown) {
      const ErdColumn& c = t.columns[i];
      const double row = measure.width(ErdFont::Column, c.name) + kRowExtra +
                         measure.width(ErdFont::Type, erd_short_type_name(c.type));
      // A NaN row is ignored, and a NaN title width gives way to the first row that has a number.
      if (!std::isnan(row)) widest = std::isnan(widest) ? row : std::max(widest, row);
    }
    if (std::isnan(widest)) widest = 0;
    const auto width = std::clamp(float(std::ceil(widest)), kErdMinBoxWidth, kErdMaxBoxWidth);
    // When columns are hidden, one extra row is counted. A table of 5 columns with 2 keys, shown
    // with `keys_only`, has 3 rows and a height of 66 + 34 + 8 = 108.
    const std::size_t rows = shown.size() + (shown.size() < t.columns.size() ? 1 : 0);
    out.push_back({width, float(rows) * kErdRowHeight + kErdHeaderHeight + 2 * kErdListPadding});
  }
  return out;
}

std::vector<ErdPoint> erd_auto_layout(const std::vector<ErdTable>& tables,
                                      const std::vector<ErdEdge>& edges,
                                      const std::vector<ErdSize>& sizes) {
  // Tables without a size stay at (0, 0), and edges that touch them are left out.
  const std::size_t n = std::min(tables.size(), sizes.size());
  std::vector<ErdPoint> out(tables.size());
  if (n == 0) return out;
  std::vector<ErdEdge> inside;
  inside.reserve(edges.size());
  for (const ErdEdge& e : edges)
    if (e.from < n && e.to < n) inside.push_back(e);
  const auto adjacency = erd_adjacency(n, inside);
  std::vector<std::vector<std::size_t>> references(n);
  for (const ErdEdge& e : inside) {
    if (e.from == e.to) continue;
    auto& refs = references[e.from];
    // Repeated references are dropped but edge order is kept; the cycle-breaking walk follows that
    // order.
    if (std::find(refs.begin(), refs.end(), e.to) == refs.end()) refs.push_back(e.to);
  }

  std::vector<Group> groups;
  std::vector<bool> grouped(n, false);
  // Collects connected groups breadth-first, ignoring the direction of references. Each group
  // starts at its lowest table index.
  for (std::size_t i = 0; i < n; ++i) {
    if (grouped[i]) continue;
    Group g;
    std::deque<std::size_t> queue{i};
    grouped[i] = true;
    while (!queue.empty()) {
      const std::size_t at = queue.front();
      queue.pop_front();
      g.members.push_back(at);
      for (std::size_t next : adjacency[at]) {
        if (grouped[next]) continue;
        grouped[next] = true;
        queue.push_back(next);
      }
    }
    groups.push_back(std::move(g));
  }
  std::vector<std::size_t> slot(n, 0);
  for (Group& g : groups) lay_out_group(g, adjacency, references, sizes, slot);

  // Larger groups come first; the stable sort keeps groups of equal size in the order of their
  // first table.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    return a.members.size() > b.members.size();
  });
  double area = 0;
  float widest = 0;
  for (const Group& g : groups) {
    area += double(g.width + kErdGroupGap) * double(g.height + kErdGroupGap);
    widest = std::max(widest, g.width);
  }
  // Four groups of 310 by 210 have a padded area of 480000, which gives a limit of about 1039. Two
  // fit in a row, since a third would end at 1110. Taking at least the widest group lets each one
  // fit on a row of its own.
  const float limit = std::max(float(1.5 * std::sqrt(area)), widest);
  float x = 0, row_top = 0, row_height = 0;
  for (const Group& g : groups) {
    if (x > 0 && x + g.width > limit) {
      row_top += row_height + kErdGroupGap;
      x = 0;
      row_height = 0;
    }
    for (std::size_t k = 0; k < g.members.size(); ++k)
      out[g.members[k]] = {g.local[k].x + x, g.local[k].y + row_top};
    x += g.width + kErdGroupGap;
    row_height = std::max(row_height, g.height);
  }
  return out;
}

// `sizes` and `automatic` need an entry for every table, as they are read by table index.
ErdPlacement erd_place_boxes(const std::vector<ErdTable>& tables, const std::vector<ErdSize>& sizes,
                             const std::vector<ErdPoint>& automatic, const ErdStoredLayout* stored,
                             const std::vector<ErdNamedBox>& previous, bool manual_layout) {
  const std::size_t n = tables.size();
  // The keys are views into the names in `previous`, which must stay unchanged while the map is
  // used.
  std::map<std::string_view, ErdPoint> before;
  for (const ErdNamedBox& b : previous) before[b.name] = {b.box.x, b.box.y};

  std::vector<std::optional<ErdPoint>> placed(n);
  // A stored layout, even an empty one, also brings the previous positions into play. Without it
  // and without `manual_layout`, `previous` has no effect.
  if (manual_layout || stored) {
    for (std::size_t i = 0; i < n; ++i) {
      if (stored) {
        if (auto it = stored->find(tables[i].name); it != stored->end()) {
          placed[i] = ErdPoint{it->second[0], it->second[1]};
          continue;
        }
      }
      if (auto it = before.find(tables[i].name); it != before.end()) placed[i] = it->second;
    }
  }
  ErdPlacement out;
  // Reports whether a position was actually reused, so a manual layout in which no table name
  // matches comes back as automatic.
  out.manual_layout = std::any_of(placed.begin(), placed.end(), [](const auto& p) { return p; });

  float dx = 0, dy = 0;
  if (out.manual_layout) {
    float right = -std::numeric_limits<float>::infinity();
    float placed_top = std::numeric_limits<float>::infinity();
    float auto_left = std::numeric_limits<float>::infinity();
    float auto_top = std::numeric_limits<float>::infinity();
    bool any_unplaced = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (placed[i]) {
        right = std::max(right, placed[i]->x + sizes[i].w);
        placed_top = std::min(placed_top, placed[i]->y);
      } else {
        any_unplaced = true;
        auto_left = std::min(auto_left, automatic[i].x);
        auto_top = std::min(auto_top, automatic[i].y);
      }
    }
    // Puts the left edge of the unplaced block one layer gap right of the placed boxes and aligns
    // the tops. If the placed boxes end at 500 and the block starts at 0, `dx` is 620. Without
    // unplaced tables the minima are still infinite and must not be used.
    if (any_unplaced) {
      dx = right + kErdLayerGap - auto_left;
      dy = placed_top - auto_top;
    }
  }
  out.boxes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ErdPoint p = placed[i] ? *placed[i] : ErdPoint{automatic[i].x + dx, automatic[i].y + dy};
    out.boxes.push_back({p.x, p.y, sizes[i].w, sizes[i].h});
  }
  return out;
}

ErdStoredLayout erd_layout_to_store(const std::vector<ErdTable>& tables,
                                    const std::vector<ErdBox>& boxes) {
  ErdStoredLayout out;
  // Boxes are paired with tables by index, and entries past the shorter list are ignored.
  const std::size_t n = std::min(tables.size(), boxes.size());
  for (std::size_t i = 0; i < n; ++i)
    out[tables[i].name] = {std::round(boxes[i].x), std::round(boxes[i].y)};
  return out;
}

// The focus is used as given, without the name lookup that build_erd_graph applies.
std::string erd_diagram_key(const std::optional<std::string>& focus) {
  return focus ? *focus : std::string("*");
}

}  // namespace tavoln::db
