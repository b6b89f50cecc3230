// The ER diagram's boxes: their sizes from the texts they show (through a measurer the caller
// gives), the layered automatic arrangement of each connected group packed into rows, and the
// pass that merges it with stored and previous positions. Called by the diagram tab's model,
// on the UI thread or on the pool for large graphs; pure and deterministic, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/erd/erd_graph.h"

namespace tavoln::db {

// The three text styles a box is measured in: the table name (13 px, weight 600), column
// names (12 px) and type texts (monospace, 11 px).
enum class ErdFont : std::uint8_t { Title = 0, Column = 1, Type = 2 };

// Width in pixels of one line of text; 0 for an empty text. Implementations must be callable
// from the thread the sizing runs on.
class ErdTextMeasurer {
 public:
  virtual ~ErdTextMeasurer() = default;
  virtual double width(ErdFont font, std::string_view text) const = 0;
};

// Widths measured once per distinct text and read back by the sizing; a text never measured
// reads as 0. Read-only sharing across threads is safe.
class ErdMeasureTable : public ErdTextMeasurer {
 public:
  double width(ErdFont font, std::string_view text) const override;
  bool contains(ErdFont font, std::string_view text) const;
  void set(ErdFont font, std::string text, double width);
  std::size_t size() const;

 private:
  std::array<std::map<std::string, double, std::less<>>, 3> widths_;  // per ErdFont
};

// Every distinct text the sizing of these tables measures (names, column names, short types),
// with its style; `skip` leaves out those already in that table.
std::vector<std::pair<ErdFont, std::string>> erd_texts_to_measure(
    const std::vector<ErdTable>& tables, const ErdMeasureTable* skip = nullptr);

struct ErdSize {
  float w = 0, h = 0;
  bool operator==(const ErdSize&) const = default;
};
struct ErdPoint {
  float x = 0, y = 0;
  bool operator==(const ErdPoint&) const = default;
};
struct ErdBox {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ErdBox&) const = default;
};

inline constexpr float kErdMinBoxWidth = 170.0f;
inline constexpr float kErdMaxBoxWidth = 340.0f;
inline constexpr float kErdLayerGap = 120.0f;
inline constexpr float kErdBoxGap = 36.0f;
inline constexpr float kErdGroupGap = 90.0f;
// A group wider than this is folded into bands about this wide per unit of their height.
inline constexpr float kErdFoldWidth = 8000.0f;
inline constexpr double kErdFoldAspect = 1.6;

std::vector<ErdSize> erd_box_sizes(const std::vector<ErdTable>& tables, bool keys_only,
                                   const ErdTextMeasurer& measure);

// One position (top-left) per table; the same graph and sizes always give the same result.
std::vector<ErdPoint> erd_auto_layout(const std::vector<ErdTable>& tables,
                                      const std::vector<ErdEdge>& edges,
                                      const std::vector<ErdSize>& sizes);

// Table name to stored [x, y]: the shape of a diagram's saved arrangement.
using ErdStoredLayout = std::map<std::string, std::array<float, 2>>;

// A box of the arrangement shown before, under its table's name.
struct ErdNamedBox {
  std::string name;
  ErdBox box;
};

struct ErdPlacement {
  std::vector<ErdBox> boxes;
  bool manual_layout = false;
};

// Sizes and places the boxes: with a manual arrangement or a stored layout, each table takes
// its stored position, else its previous one (both by table name); the tables that get neither
// keep their automatic arrangement, moved as a block beside the placed ones.
ErdPlacement erd_place_boxes(const std::vector<ErdTable>& tables, const std::vector<ErdSize>& sizes,
                             const std::vector<ErdPoint>& automatic, const ErdStoredLayout* stored,
                             const std::vector<ErdNamedBox>& previous, bool manual_layout);

// The arrangement as stored: positions rounded half away from zero, by table name.
ErdStoredLayout erd_layout_to_store(const std::vector<ErdTable>& tables,
                                    const std::vector<ErdBox>& boxes);

// "*" for the whole database, else the focus table's name.
std::string erd_diagram_key(const std::optional<std::string>& focus);

}  // namespace tavoln::db
